// zelvor-zoom: reads the keyframe blocks, plans the frames and writes their scripts into the output folder.
#include "app/zoom_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/zoom_frames.h"
#include "script/block_reader.h"
#include "script/block_writer.h"

namespace {

// Printed to standard output for --help and to standard error after a complaint; the frame names
// it shows are four digits, longer when the count needs more.
constexpr char usage_text[] =
    "usage: zelvor-zoom [--script] KEYFRAMES.scr FRAMES OUTDIR\n"
    "  writes OUTDIR/0001.scr ... one block per frame, each saving its own NNNN.tga;\n"
    "  --script writes OUTDIR/frames.scr, one script of all frames, instead\n";

// The most frames: four digits and more are fine, but not an accident of a hundred million files.
constexpr int most_frames = 1'000'000;

// Writes the complaint, when there is one, and then the usage text, all to standard error; returns
// 2, the status for a command line that is not understood.
int usage(const char* complaint) {
  if (complaint != nullptr) std::fprintf(stderr, "zelvor-zoom: %s\n", complaint);
  std::fputs(usage_text, stderr);
  return 2;
}

// Flushes standard output first so that anything already printed stands above the message; returns
// 1, the status for a failed file or failed keyframes.
int fail(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "zelvor-zoom: %s\n", text.c_str());
  return 1;
}

// "0007" for frame 7 of up to 9999; as many digits as the last frame needs beyond that.
std::string frame_name(int number, int frames) {
  // Every name has the width of the last frame's number, and at least four digits: with 20 frames,
  // frame 7 is "0007"; with 12345 frames it is "00007".
  const int digits = std::max(4, static_cast<int>(std::to_string(frames).size()));
  std::string text = std::to_string(number);
  return std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0') + text;
}

// The script text written in full, or false.
bool write_file(const std::string& path, const std::string& text) {
  // An existing file is replaced. The stream's state after close() is false when the open, the
  // write or the close failed.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

struct Arguments {
  bool one_script = false;
  std::string keyframes;
  int frames = 0;
  std::string folder;
};

}  // namespace

int run_zoom_command(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string> positional;
  // Options may stand anywhere among the positional arguments; a lone "-" is taken as positional.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--script") {
      arguments.one_script = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usage(("unknown option " + argument).c_str());
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 3) return usage(nullptr);
  arguments.keyframes = positional[0];
  const std::string& count = positional[1];
  // The whole text must be a number: "12x" fails on ptr, and a value too big for int fails with
  // result_out_of_range.
  const auto parsed = std::from_chars(count.data(), count.data() + count.size(), arguments.frames);
  if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() || arguments.frames < 2 ||
      arguments.frames > most_frames)
    return usage(("FRAMES must be a whole number from 2 to " + std::to_string(most_frames) + ", not " + count).c_str());
  arguments.folder = positional[2];

  const int fd = ::open(arguments.keyframes.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + arguments.keyframes + ": " + std::strerror(errno));
  // The diagnostics of the read name the keyframes file.
  Diagnostics diagnostics(arguments.keyframes);
  DescriptorInput input(fd);
  ScriptBlocks keyframes = read_blocks(input, diagnostics);
  ::close(fd);
  if (!keyframes.ok) return fail("the keyframes could not be read: " + arguments.keyframes);

  const ZoomFrames plan = plan_zoom(keyframes.blocks, arguments.frames);
  if (!plan.error.empty()) return fail(plan.error);

  // An existing folder is accepted, so the stat below must check that the path really is a folder
  // and not a file.
  if (::mkdir(arguments.folder.c_str(), 0777) != 0 && errno != EEXIST)
    return fail("cannot make the folder " + arguments.folder + ": " + std::strerror(errno));
  struct stat folder{};
  if (::stat(arguments.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    return fail(arguments.folder + " is not a folder");

  // Names are padded to the planned count of frames.
  const int frames = static_cast<int>(plan.frames.size());
  std::string all;
  // Frame k + 1 (from 1) writes a block that saves its own NNNN.tga, headed by a "// frame k of n"
  // line.
  for (int k = 0; k < frames; ++k) {
    const std::string name = frame_name(k + 1, frames);
    const std::string block = write_block(plan.frames[k], name + ".tga");
    const std::string header = "// frame " + std::to_string(k + 1) + " of " + std::to_string(frames) + "\n";
    if (arguments.one_script) {
      all += header + block;
    } else if (!write_file(arguments.folder + "/" + name + ".scr", header + block)) {
      return fail("could not write " + arguments.folder + "/" + name + ".scr");
    }
  }
  if (arguments.one_script && !write_file(arguments.folder + "/frames.scr", all))
    return fail("could not write " + arguments.folder + "/frames.scr");
  // For example "20 frames: out/0001.scr to 0020.scr".
  std::printf("%d frames: %s/%s\n", frames, arguments.folder.c_str(),
              arguments.one_script ? "frames.scr" : (frame_name(1, frames) + ".scr to " + frame_name(frames, frames) + ".scr").c_str());
  // A flush that fails also fails the command.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
