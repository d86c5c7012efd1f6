// Diagnostics: reporters, counts, script position and how a fatal error is written.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>

int32_t error_count = 0;
int32_t warning_count = 0;
std::string current_file_name;
int32_t line_number = 1;
void (*before_diagnostic)() = nullptr;

namespace {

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
  if (before_diagnostic != nullptr) before_diagnostic();
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: %s: %s\n", current_file_name.c_str(), line_number, kind, text.c_str());
  std::fflush(stderr);
}

}  // namespace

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

void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  throw FatalError(FatalError::Form::positioned, std::move(text));
}

void fatal_plain(std::string text) { throw FatalError(FatalError::Form::plain, std::move(text)); }

void write_fatal_error(const FatalError& error) {
  if (error.form() == FatalError::Form::positioned) {
    write_diagnostic("Error", error.text());
    ++error_count;
    return;
  }
  if (before_diagnostic != nullptr) before_diagnostic();
  std::fflush(stdout);
  std::fputs(error.text().c_str(), stderr);
  std::fflush(stderr);
}
