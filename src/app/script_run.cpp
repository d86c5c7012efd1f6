// The script run: the parse's actions carried out by rendering, the summary, fatal errors.
#include "app/script_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "app/typed_input.h"
#include "base/allocation.h"
#include "base/diagnostics.h"
#include "display/console.h"
#include "display/video_modes.h"
#include "render/orbit_end_store.h"
#include "render/render_command.h"
#include "render/row_pipeline.h"
#include "script/parser.h"

namespace {

// What a shell reports for a run ended by Ctrl-C (128 + SIGINT).
constexpr int interrupted_status = 130;

// What a script asks for, carried out on the run's display and console.
class RenderingActions : public ScriptActions {
 public:
  RenderingActions(RenderTarget& target, bool verbose)
      : target_(target), verbose_(verbose), controls_shown_(target.console.on_terminal(STDOUT_FILENO)) {}
  void block_finished(const Fractal& fractal, int32_t) override { render(fractal, target_, verbose_); }
  void wait_for_key(int32_t) override { target_.console.read_key_with_prompt("waitkey: press a key"); }
  void unaccepted_character(unsigned char c) override {
    // On a terminal a control character would act instead of showing (an
    // Escape takes the next letter written as part of a sequence): ^[ instead.
    if (controls_shown_ && (c < 0x20 || c == 0x7F) && c != '\n' && c != '\t') {
      std::fputc('^', stdout);
      std::fputc(c ^ 0x40, stdout);
      return;
    }
    std::fputc(c, stdout);
  }

  bool run_ended() const override { return target_.console.quit_requested(); }

 private:
  RenderTarget& target_;
  bool verbose_;
  bool controls_shown_;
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

void write_summary(const Diagnostics& diagnostics) {
  std::fflush(stdout);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::fprintf(stderr, "Found %d errors and %d warnings..\n", diagnostics.errors(), diagnostics.warnings());
  std::fflush(stderr);
}

// Parses the script on a display of the run's own.
void carry_out(ScriptInput& input, const RunOptions& options, Console& console, Diagnostics& diagnostics,
               AfterSyntaxError after_error) {
  Display display(&console);
  OrbitEndStore orbit_ends;
  RenderTarget target{display, console, configured_threads(), 0, &diagnostics, options.shortcuts, &orbit_ends};
  RenderingActions actions(target, options.verbose);
  parse_script(input, actions, diagnostics, options.default_tga_name, after_error);
}

// The run over `input`, whose diagnostics name `file_name`.
int run_with_diagnostics(ScriptInput& input, const std::string& file_name, const RunOptions& options,
                         Console& console, AfterSyntaxError after_error) {
  Diagnostics diagnostics(file_name);
  diagnostics.set_notes_wanted(console.notes_wanted());
  // A diagnostic clears the progress rows out of its way.
  diagnostics.before_write = [&console] { console.status().erase(); };
  try {
    carry_out(input, options, console, diagnostics, after_error);
  } catch (FatalError& error) {
    // Placed by the parse; one from before it stands at the first line.
    error.place_at(1);
    diagnostics.fatal(error);
    return 1;
  } catch (const std::bad_alloc&) {
    FatalError error = out_of_memory_error();
    error.place_at(1);
    diagnostics.fatal(error);
    return 1;
  }

  if (diagnostics.errors() != 0 || diagnostics.warnings() != 0) {
    write_summary(diagnostics);
    // A failed run must look failed to a shell; warnings only wait for a key as before.
    if (diagnostics.errors() != 0 && !console.quit_requested()) return 1;
    console.read_key_with_prompt("Warnings above: press a key");
  }
  // The person ended the run (the window's close button): the status of an interrupted run.
  if (console.quit_requested()) return interrupted_status;
  return 0;
}

}  // namespace

int run_script(ScriptInput& input, const std::string& file_name, const RunOptions& options, Console& console) {
  return run_with_diagnostics(input, file_name, options, console, AfterSyntaxError::end_the_parse);
}

int run_script(const std::string* name, const RunOptions& options, Console& console) {
  if (name == nullptr && console.on_terminal(STDIN_FILENO)) {
    // A person types the script: prompts, editing, and a typing slip costs one command, not the run.
    TypedInput input(console);
    return run_with_diagnostics(input, "stdin", options, console, AfterSyntaxError::drop_the_command);
  }
  if (name == nullptr) {
    DescriptorInput input(STDIN_FILENO);
    return run_script(input, "stdin", options, console);
  }
  ScriptFile file(*name);
  if (file.fd() < 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Could not open file '%s'\n", name->c_str());
    std::fflush(stderr);
    return 1;
  }
  DescriptorInput input(file.fd());
  return run_script(input, *name, options, console);
}
