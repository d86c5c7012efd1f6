// The script run: the parse's actions carried out by rendering, the summary, fatal errors.
#include "app/script_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/allocation.h"
#include "base/diagnostics.h"
#include "display/console.h"
#include "display/terminal_status.h"
#include "render/render_command.h"
#include "script/parser.h"

namespace {

// What a script asks for, carried out on the display and the console.
class RenderingActions : public ScriptActions {
 public:
  void block_finished(const Fractal& fractal) override { render(fractal); }
  void wait_for_key() override { read_key_with_prompt("waitkey: press a key"); }
  void unaccepted_character(unsigned char c) override { std::fputc(c, stdout); }
};

// The script file, closed when the run ends however it ends.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ScriptFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void write_summary() {
  std::fflush(stdout);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::fprintf(stderr, "Found %d errors and %d warnings..\n", error_count, warning_count);
  std::fflush(stderr);
}

}  // namespace

int run_script(const std::string* name) {
  warning_count = 0;
  error_count = 0;
  current_file_name = "stdin";
  line_number = 1;
  try {
    std::unique_ptr<ScriptFile> file;
    if (name != nullptr) {
      file = std::make_unique<ScriptFile>(*name);
      if (file->fd() < 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "Could not open file '%s'\n", name->c_str());
        std::fflush(stderr);
        return 1;
      }
      current_file_name = *name;
    }
    DescriptorInput input(file ? file->fd() : STDIN_FILENO);
    RenderingActions actions;
    parse_script(input, actions);
  } catch (const FatalError& error) {
    write_fatal_error(error);
    return 1;
  } catch (const std::bad_alloc&) {
    write_fatal_error(out_of_memory_error());
    return 1;
  }

  if (error_count != 0 || warning_count != 0) {
    write_summary();
    // A failed run must look failed to a shell; warnings only wait for a key as before.
    if (error_count != 0) return 1;
    read_key_with_prompt("Warnings above: press a key");
  }
  return 0;
}
