// What s, k and w write: the view's block on standard output, a keyframe appended to a file, the TGA file.
#pragma once

#include <string>

#include "app/explore_session.h"

class Console;

class StandardOutputs : public ExplorerOutputs {
 public:
  // `keyframe_file` may be empty (k then says how to name one); `tga_name`
  // is the plain file name that printed blocks save and w writes.
  StandardOutputs(std::string keyframe_file, std::string tga_name)
      : keyframe_file_(std::move(keyframe_file)), tga_name_(std::move(tga_name)) {}

  std::string print_block(const Fractal& view) override;
  std::string append_keyframe(const Fractal& view) override;
  std::string save_picture(const Fractal& view) override;

 private:
  std::string keyframe_file_;
  std::string tga_name_;
  int keyframes_ = 0;
};
