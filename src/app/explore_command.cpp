// zelvor-explore: reads the starting view, connects the window (or falls back to the terminal) and runs the explorer.
#include "app/explore_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/explore_outputs.h"
#include "app/explore_screen.h"
#include "display/console.h"
#include "display/presenter.h"
#include "display/window_presenter.h"
#include "render/row_pipeline.h"
#include "script/block_reader.h"
#include "script/block_writer.h"

namespace {

// Printed on standard output for --help (status 0), and on standard error after a complaint.
constexpr char usage_text[] =
    "usage: zelvor-explore [-k FILE] [-o NAME.tga] [script]\n"
    "  shows the script's last block (or the default picture) to explore from;\n"
    "  s or Enter writes the view's block to standard output, k appends it to FILE,\n"
    "  w saves it as NAME.tga (default explore.tga), q quits\n";

// Prefixes the complaint, if there is one, with the program's name, then adds the usage text. It
// returns 2, the status for a command line that is not understood.
int usage(const std::string& complaint) {
  if (!complaint.empty()) std::fprintf(stderr, "zelvor-explore: %s\n", complaint.c_str());
  std::fputs(usage_text, stderr);
  return 2;
}

// An empty script means the default picture. An empty keyframe_file leaves k to say how to name
// one. tga_name keeps explore.tga unless -o gives another.
struct Arguments {
  std::string script;
  std::string keyframe_file;
  std::string tga_name = "explore.tga";
};

// The script's last block, or false after its diagnostics.
bool read_start(const std::string& name, Fractal& start) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zelvor-explore: cannot open %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  Diagnostics diagnostics(name);
  DescriptorInput input(fd);
  // read_blocks reports its own errors through diagnostics. The descriptor is closed whatever it
  // returned.
  ScriptBlocks blocks = read_blocks(input, diagnostics);
  ::close(fd);
  if (!blocks.ok) return false;
  // A script that reads without errors but holds no blocks leaves start as given, the default
  // "cpm" picture, and still counts as success.
  if (!blocks.blocks.empty()) start = blocks.blocks.back();
  return true;
}

}  // namespace

int run_explore_command(int argc, char** argv, Console& console) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    // Both options take the next argument as their value. A trailing "-k" with nothing after it
    // ends with status 2.
    if (argument == "-k" || argument == "-o") {
      if (i + 1 >= argc) return usage(argument + " needs a name");
      (argument == "-k" ? arguments.keyframe_file : arguments.tga_name) = argv[++i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usage("unknown option " + argument);
    } else if (arguments.script.empty()) {
      arguments.script = argument;
    } else {
      return usage("one script at most");
    }
  }
  // The name is checked, the default included, before any file is read or any window is opened.
  if (!is_plain_tga_name(arguments.tga_name))
    return usage("the picture's name (-o) may hold letters, digits, '.' and '_' only: it is written in this folder");

  Fractal start("cpm");
  if (!arguments.script.empty() && !read_start(arguments.script, start)) return 1;
  // The explorer is for looking: a view is always drawn, and saved under the name given here.
  start.no_display = 0;
  start.tga_name.clear();

  std::unique_ptr<Presenter> window = connect_window_presenter();
  // The raw pointer is taken before ownership passes to the console; it is null when no window
  // could be connected.
  Presenter* shown = window.get();
  console.use_presenter(std::move(window));
  // With no window, keys can come only from the terminal, so a console without a keyboard has no
  // input at all.
  if (shown == nullptr && !console.has_keyboard()) {
    std::fputs("zelvor-explore: no window and no terminal to take keys from\n", stderr);
    return 1;
  }

  ConsoleScreen screen(console, shown, configured_threads());
  Explorer explorer(start);
  StandardOutputs outputs(arguments.keyframe_file, arguments.tga_name);
  // Status 0 whether the explorer ended with q, a closed window or input that ran out.
  run_explorer(explorer, screen, outputs);
  return 0;
}
