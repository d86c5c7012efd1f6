// Diagnostics: one run's reporters, counts and script name, and the one fatal-error type.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

// A fatal error on its way up to the script run, which writes it and ends the
// run with status 1. A positioned one is written as an error line with the
// script position; a plain one (scanner, storage) as its text alone; an
// internal one (a failed check of the program's own) as its text too, but
// told apart so that tests and the fuzzer can see a bug.
class FatalError : public std::exception {
 public:
  enum class Form { positioned, plain, internal };

  FatalError(Form form, std::string text) : form_(form), text_(std::move(text)) {}
  Form form() const { return form_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // The script line a positioned error is written with; 0 until the parse,
  // which knows where its scanner stands, places it.
  int32_t line() const { return line_; }
  void place_at(int32_t line) {
    if (line_ == 0) line_ = line;
  }

  // Why, in a few words ("Permission denied"), for a person at a terminal;
  // empty when there is nothing to add.
  const std::string& detail() const { return detail_; }
  void set_detail(std::string detail) { detail_ = std::move(detail); }

 private:
  Form form_;
  std::string text_;
  int32_t line_ = 0;
  std::string detail_;
};

// printf-style; throws a positioned FatalError.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Throws a plain FatalError whose text is written as it stands.
[[noreturn]] void fatal_plain(std::string text);

// printf-style formatting into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What one run reports on standard error: "file:line: Error: text" and
// "file:line: Warning: text", counted, and its fatal error.
class Diagnostics {
 public:
  explicit Diagnostics(std::string file_name = "stdin") : file_name_(std::move(file_name)) {}

  void set_file_name(std::string name) { file_name_ = std::move(name); }
  const std::string& file_name() const { return file_name_; }

  // Writes an error line at `line` and counts one error.
  void error(int32_t line, const std::string& text);
  // Writes a warning line at `line` and counts one warning.
  void warning(int32_t line, const std::string& text);
  // Writes a fatal error the way its form asks (an error line counts one error).
  void fatal(const FatalError& error);

  int32_t errors() const { return errors_; }
  int32_t warnings() const { return warnings_; }

  // Notes for a person reading standard error on a terminal: hints after an
  // error, what a stopped picture did not write. Off unless the run turns
  // them on, so that files and pipes keep their bytes; never counted.
  void set_notes_wanted(bool wanted) { notes_wanted_ = wanted; }
  bool notes_wanted() const { return notes_wanted_; }
  // Writes `text` and a line end when notes are wanted.
  void note(const std::string& text);

  // Runs before anything is written, so that whatever stands on the
  // terminal's current line (a progress line) is cleared out of its way.
  std::function<void()> before_write;

 private:
  void write_line(int32_t line, const char* kind, const std::string& text);

  std::string file_name_;
  int32_t errors_ = 0;
  int32_t warnings_ = 0;
  bool notes_wanted_ = false;
};
