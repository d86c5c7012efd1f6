// Diagnostics: reporters, counts, script position and the script run with its summary.
#include "app/diagnostics.h"

#include <cstdarg>
#include <cstdlib>

#include "display/console.h"
#include "script/parser.h"

int32_t error_count = 0;
int32_t warning_count = 0;
std::string current_file_name;
int32_t line_number = 1;
FILE* script_input = nullptr;

namespace {

// vsnprintf consumes a va_list, so the length is measured on a copy first; "%d" with 42 gives size
// 2, and the second call writes those two characters plus the terminating null into the string's
// buffer. A negative size yields empty text.
std::string format_text(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(size > 0 ? size : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// Output of both streams must appear in the order it was produced.
void write_diagnostic(const char* kind, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: %s: %s\n", current_file_name.c_str(), line_number, kind, text.c_str());
  std::fflush(stderr);
}

}  // namespace

// The text is printed as given, not used as a format, so a '%' in it appears verbatim.
void report_error(const char* text) {
  ++error_count;
  write_diagnostic("Error", text);
}

void report_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  write_diagnostic("Warning", text);
  ++warning_count;
}

// Counted like any error, then the process ends with status 1; this call never returns.
void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  write_diagnostic("Error", text);
  ++error_count;
  exit_program(1);
}

// The console is shut down before std::exit, so the terminal is restored whichever path ends the
// program.
void exit_program(int status) {
  std::fflush(stdout);
  console_shutdown();
  std::exit(status);
}

void assertion_failed(const char* expression, int line, const char* file) {
  std::fflush(stdout);
  std::fprintf(stderr, "Failed assertion %s at line %d of `%s'.\n", expression, line, file);
  std::fprintf(stderr, "Abort!\n");
  std::fflush(stderr);
  exit_program(1);
}

void open_script(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    std::fflush(stdout);
    std::fprintf(stderr, "Could not open file '%s'\n", name.c_str());
    std::fflush(stderr);
    exit_program(1);
  }
  script_input = file;
  current_file_name = name;
  line_number = 1;
}

// Counts and position are reset for each run; without a name, diagnostics are reported against
// "stdin" from line one.
void run_script(const std::string* name) {
  warning_count = 0;
  error_count = 0;
  current_file_name = "stdin";
  line_number = 1;
  if (name != nullptr) open_script(*name);

  parse_script();

  // The summary appears only when something was reported; a run with errors exits with 1 instead
  // of waiting.
  if (error_count != 0 || warning_count != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::fprintf(stderr, "Found %d errors and %d warnings..\n", error_count, warning_count);
    std::fflush(stderr);
    // A failed run must look failed to a shell; warnings only wait for a key as before.
    if (error_count != 0) exit_program(1);
    read_key();
  }
}
