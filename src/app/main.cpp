// Entry point: banner, option scan, default TGA name, then one script run.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/script_run.h"
#include "base/allocation.h"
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

const std::string option_letters = "vt";

// The terminal and the window, put back when main returns, whatever the path.
class ConsoleSession {
 public:
  ConsoleSession() : started_(console_init()) {}
  ~ConsoleSession() {
    std::fflush(stdout);
    console_shutdown();
  }
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

int run(int argc, char** argv) {
  std::fputs("Zelvor v2.0\n", stdout);
  std::fflush(stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  default_tga_name.clear();
  verbose = 0;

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
      if (option_letters.find(letter) == std::string::npos) {
        unknown = true;
      } else if (letter == 'v') {
        verbose = 1;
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
    if (have_script)
      default_tga_name = derive_tga_name(script_name);
    else
      report_warning("No scriptfile name given. Cannot save as tga.");
  }
  if (!have_script) {
    std::fputs("Command mode entered\n", stdout);
    std::fflush(stdout);
    verbose = 1;
  }
  return run_script(have_script ? &script_name : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleSession console;
  if (!console.started()) {
    // Not even the console's few blocks could be had; this error needs none.
    write_fatal_error(out_of_memory_error());
    return 1;
  }
  int status = run(argc, argv);
  // Lines lost on standard output (a full disk, a reader gone) fail the run.
  return console_output_failed() ? 1 : status;
}
