// Diagnostics: the reporters, their counts, the script position and the one fatal-error type.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

extern int32_t error_count;
extern int32_t warning_count;
extern std::string current_file_name;
extern int32_t line_number;

// Called before any diagnostic is written, so that whatever stands on the
// terminal's current line (a progress line) is cleared out of its way; set by
// the display layer, which base cannot name.
extern void (*before_diagnostic)();

// A fatal error on its way up to the script run, which writes it and ends the
// run with status 1. A positioned one is written as an error line with the
// script position; a plain one (scanner, assertion, storage) as its text alone.
class FatalError : public std::exception {
 public:
  enum class Form { positioned, plain };

  FatalError(Form form, std::string text) : form_(form), text_(std::move(text)) {}
  Form form() const { return form_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Form form_;
  std::string text_;
};

// Writes "file:line: Error: text" and counts one error.
void report_error(const char* text);
// printf-style; writes "file:line: Warning: text" and counts one warning.
void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style; throws a positioned FatalError.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Throws a plain FatalError whose text is written as it stands.
[[noreturn]] void fatal_plain(std::string text);

// Writes a fatal error the way its form asks (an error line counts one error).
void write_fatal_error(const FatalError& error);
