// StandardOutputs: blocks written with the block writer; the picture rendered as a fresh run's first block.
#include "app/explore_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/view_picture.h"
#include "script/block_writer.h"

// Passing tga_name_ means the printed block saves its picture under that name. A write failure is
// caught only by the flush. The returned text becomes the status notice.
std::string StandardOutputs::print_block(const Fractal& view) {
  const std::string block = write_block(view, tga_name_);
  std::fputs(block.c_str(), stdout);
  if (std::fflush(stdout) != 0) return "the block could not be written to standard output";
  return "block written to standard output";
}

// The file is opened for appending on each k, so earlier keyframes stay. The count covers only
// appends that succeeded during this run.
std::string StandardOutputs::append_keyframe(const Fractal& view) {
  if (keyframe_file_.empty()) return "no keyframe file: start with -k FILE";
  std::FILE* file = std::fopen(keyframe_file_.c_str(), "a");
  if (file == nullptr) return "cannot open " + keyframe_file_ + ": " + std::strerror(errno);
  const std::string block = write_block(view, "");
  const bool written = std::fputs(block.c_str(), file) >= 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return "could not write " + keyframe_file_;
  ++keyframes_;
  return "keyframe " + std::to_string(keyframes_) + " appended to " + keyframe_file_;
}

std::string StandardOutputs::save_picture(const Fractal& view) {
  // save_first_block_picture gives an empty string on success, and otherwise the message to show.
  const std::string failure = save_first_block_picture(write_block(view, tga_name_));
  return failure.empty() ? "saved " + tga_name_ : failure;
}
