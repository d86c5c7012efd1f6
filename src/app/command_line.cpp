// The command line: banner, option scan, default TGA name, then one script run.
#include "app/command_line.h"

#include <cstdio>

#include "app/script_run.h"
#include "base/diagnostics.h"
#include "base/options.h"

namespace {

const char usage_text[] =
    "Usage: zelvor [-v?] scriptfile\n"
    "Option:\n"
    "? : This text\n"
    "v : Be verbose\n"
    "t : Generate tga-file named scriptfile.tga\n";

const char option_letters[] = "vt";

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
      } else {
        tga_requested = true;
      }
    }
    if (unknown) {
      std::fputs(usage_text, stdout);
      return 0;
    }
  }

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
