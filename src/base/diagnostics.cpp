// Diagnostics: reporters, counts and how a fatal error is written.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The first vsnprintf measures on a copy, because it uses up the va_list. The second writes size +
// 1 bytes, the text and its terminating null, into the string's buffer. A negative size, from a
// formatting error, leaves the text empty.
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(size > 0 ? size : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

void fatal_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  throw FatalError(FatalError::Form::positioned, std::move(text));
}

// Plain errors carry no position and are written exactly as given.
void fatal_plain(std::string text) { throw FatalError(FatalError::Form::plain, std::move(text)); }

// Output of both streams must appear in the order it was produced.
void Diagnostics::write_line(int32_t line, const char* kind, const std::string& text) {
  if (before_write) before_write();
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: %s: %s\n", file_name_.c_str(), line, kind, text.c_str());
  std::fflush(stderr);
}

void Diagnostics::error(int32_t line, const std::string& text) {
  ++errors_;
  write_line(line, "Error", text);
}

void Diagnostics::warning(int32_t line, const std::string& text) {
  write_line(line, "Warning", text);
  ++warnings_;
}

// Notes have no file or line prefix and are dropped entirely when notes are not wanted.
void Diagnostics::note(const std::string& text) {
  if (!notes_wanted_) return;
  if (before_write) before_write();
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// A positioned error is written like any error, counted, and followed by its detail as an indented
// note. Any other form is written verbatim, so its text must supply its own line end, and it is
// not counted.
void Diagnostics::fatal(const FatalError& error) {
  if (error.form() == FatalError::Form::positioned) {
    write_line(error.line(), "Error", error.text());
    ++errors_;
    if (!error.detail().empty()) note("  " + error.detail());
    return;
  }
  if (before_write) before_write();
  std::fflush(stdout);
  std::fputs(error.text().c_str(), stderr);
  std::fflush(stderr);
}
