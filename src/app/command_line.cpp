// The command line: help and version, banner, option scan, default TGA name, then one script run.
#include "app/command_line.h"

#include <cstdio>
#include <string_view>

#include "app/script_run.h"
#include "base/diagnostics.h"
#include "base/options.h"
#include "display/console.h"

namespace {

const char usage_text[] =
    "Usage: zelvor [-v?] scriptfile\n"
    "Option:\n"
    "? : This text\n"
    "v : Be verbose\n"
    "t : Generate tga-file named scriptfile.tga\n";

// The usage text above is the original program's and stays as it is; the
// help names everything the command line and the environment offer.
const char help_text[] =
    "Usage: zelvor [-v] [-t] [-b] [scriptfile]\n"
    "       zelvor --help | --version\n"
    "\n"
    "Renders pictures of the Mandelbrot set from a script, each block the moment\n"
    "its closing brace is read. Without a scriptfile the script is read from\n"
    "standard input (command mode).\n"
    "\n"
    "Options (letters may be combined, as in -vt):\n"
    "  -v          verbose: on a terminal, each block's settings and its progress\n"
    "  -t          write every block without a save_tga of its own to one TGA file\n"
    "              named after the script (demo.scr gives demo.tga)\n"
    "  -b          batch: no window, no preview, no key waits, no progress; the\n"
    "              run is the one a batch job without a terminal gets\n"
    "  -?          print the short usage text\n"
    "  --help      print this help\n"
    "  --version   print the version\n"
    "\n"
    "Environment:\n"
    "  ZELVOR_THREADS=N          threads evaluating rows, 1 to 64 (default: one per core)\n"
    "  ZELVOR_PREVIEW=0          no preview of finished pictures on the terminal\n"
    "  COLORTERM                 truecolor or 24bit: the preview in full colour\n"
    "  DISPLAY, WAYLAND_DISPLAY  where the window goes; with neither, no window\n"
    "  TERM                      dumb or unset: plain text on the terminal\n"
    "  NO_COLOR                  set: plain text on the terminal\n"
    "\n"
    "Everything else (the script language, messages, keys): man zelvor\n";

const char version_text[] = "zelvor 2.0\n";

const char option_letters[] = "vtb";

// --help or --version anywhere on the command line: its text, or null.
const char* informational_text(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--help") return help_text;
    if (argument == "--version") return version_text;
  }
  return nullptr;
}

}  // namespace

std::string derive_tga_name(const std::string& script_name) {
  std::string name = script_name;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '.' && name[i - 1] != '.') {
      name.resize(i);
      break;
    }
  }
  return name + ".tga";
}

int run_command_line(int argc, char** argv, Console& console) {
  if (const char* text = informational_text(argc, argv)) {
    std::fputs(text, stdout);
    return 0;
  }
  std::fputs("Zelvor v2.0\n", stdout);
  std::fflush(stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);

  RunOptions options;
  bool tga_requested = false;
  bool have_script = false;
  std::string script_name;

  for (int index = 1; index < argc; ++index) {
    std::string argument = argv[index];
    if (argument.empty() || argument[0] != '-' || argument.rfind("--", 0) == 0) {
      // "--x.scr" names the file "-x.scr".
      std::string text = argument.rfind("--", 0) == 0 ? argument.substr(1) : argument;
      if (!have_script) {
        script_name = text;
        have_script = true;
      }
      continue;
    }
    // A lone "-" has no letter: unknown, like any letter outside the option set.
    bool unknown = argument.size() == 1;
    for (size_t k = 1; k < argument.size() && !unknown; ++k) {
      char letter = argument[k];
      if (std::string_view(option_letters).find(letter) == std::string_view::npos) {
        unknown = true;
      } else if (letter == 'v') {
        options.verbose = true;
      } else if (letter == 'b') {
        options.batch = true;
      } else {
        tga_requested = true;
      }
    }
    if (unknown) {
      std::fputs(usage_text, stdout);
      return 0;
    }
  }

  if (options.batch) console.work_in_batch();
  if (tga_requested) {
    if (have_script) {
      options.default_tga_name = derive_tga_name(script_name);
    } else {
      // Said before any script is named or read: no file name, the first line.
      Diagnostics diagnostics("");
      diagnostics.warning(1, "No scriptfile name given. Cannot save as tga.");
    }
  }
  if (!have_script) {
    std::fputs("Command mode entered\n", stdout);
    std::fflush(stdout);
    options.verbose = true;
  }
  return run_script(have_script ? &script_name : nullptr, options, console);
}
