// The script language's entry points: a scanner over any input, and the parse
// whose actions call a ScriptActions interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/diagnostics.h"
#include "scene/fractal.h"

// A token's value: a number for NUM, a text for NAME and FILE_NAME. Plain
// data, so that the parser may copy and move its stack as it likes; the
// text itself stays with the scanner (Scanner::text).
struct TokenValue {
  double number;
  uint32_t text;  // which of the scanner's recent texts
};

// Where the scanner's bytes come from: whatever has arrived, up to max_size;
// 0 at the end. A failed read is a fatal error.
class ScriptInput {
 public:
  virtual ~ScriptInput() = default;
  virtual int read(char* buffer, int max_size) = 0;
  // Told before each read whether a command has begun and not yet ended
  // (an input that prompts a person prompts differently then).
  virtual void set_continuation(bool inside_command) { (void)inside_command; }
};

// Raw reads of a descriptor, so that a script typed or piped line by line
// runs as its lines come in.
class DescriptorInput : public ScriptInput {
 public:
  explicit DescriptorInput(int fd) : fd_(fd) {}
  int read(char* buffer, int max_size) override;

 private:
  int fd_;
};

// Bytes held in memory (tests, fuzzing).
class TextInput : public ScriptInput {
 public:
  explicit TextInput(std::string bytes) : bytes_(std::move(bytes)) {}
  int read(char* buffer, int max_size) override;

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// What the script asks for, command by command. The parse creates each
// block's Fractal and applies its modifiers; what a block means beyond its
// settings is the implementation's business (the script run renders it).
class ScriptActions {
 public:
  virtual ~ScriptActions() = default;
  // A modifier of the block being read has just acted.
  virtual void settings_changed(const Fractal&) {}
  // The block's closing brace has been read, on script line `line`.
  virtual void block_finished(const Fractal& fractal, int32_t line) = 0;
  // waitkey(); on script line `line`.
  virtual void wait_for_key(int32_t line) = 0;
  // A character the scanner does not accept.
  virtual void unaccepted_character(unsigned char c) = 0;
  // True once the run is to end after the command just carried out (the
  // person closed the window); the parse then ends as at the script's end.
  virtual bool run_ended() const { return false; }
};

// The texts of the last few NAME and FILE_NAME tokens. A parser action reads
// a text within a few tokens of its scanning, so a small ring holds every one
// still wanted; each slot knows which token it holds, and a text asked for
// after its slot was reused is a failed check, never a wrong name.
class TokenTexts {
 public:
  uint32_t add(const char* text, size_t length);
  const std::string& at(uint32_t id) const;

 private:
  struct Slot {
    uint32_t id = UINT32_MAX;
    std::string text;
  };
  std::array<Slot, 16> slots_;
  uint32_t next_id_ = 0;
};

// Where a token stands on its line.
struct TokenPlace {
  int code = 0;       // the token's code; 0 before the first
  size_t column = 0;  // bytes before it on its line
  std::string text;   // as written (empty for the end of the script)
};

// What the scanner's actions reach: its input, where unaccepted characters
// go, the line it stands on and the texts it has read, and the current line
// as scanned so far (for pointing at a token after a syntax error).
struct ScannerExtra {
  ScriptInput* input;
  ScriptActions* actions;
  int32_t line = 1;
  TokenTexts texts;
  std::string line_text;    // the current line up to its last match, at most line_text_limit bytes
  size_t column = 0;        // bytes of the current line scanned so far
  size_t match_column = 0;  // where the last match began
  std::string match_text;   // the last match
  TokenPlace last;          // the last token
  TokenPlace previous;      // the one before it
  bool block_open = false;  // a '{' was read and its '}' not yet
  // Every match passes here, the line ends included.
  void scanned(const char* text, size_t length);
};


// The scanner over one input; its state lives and dies with the object.
class Scanner {
 public:
  Scanner(ScriptInput& input, ScriptActions& actions);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The code of the next token; NUM, NAME and FILE_NAME leave their value in `value`.
  int next_token(TokenValue& value);
  // The line the scanner stands on: that of the last token it read.
  int32_t line() const { return extra_.line; }
  // The text of a NAME or FILE_NAME token.
  const std::string& text(const TokenValue& value) const { return extra_.texts.at(value.text); }
  void* handle() const { return state_; }

  // The last token read and the one before it.
  const TokenPlace& last_token() const { return extra_.last; }
  const TokenPlace& previous_token() const { return extra_.previous; }
  // The line the last token stands on: what was scanned of it and what has
  // already been read beyond it (the rest of a script's line, of a typed line).
  // Empty when the line is longer than the scanner keeps.
  std::string current_line() const;
  // Drops what has been read of the current line beyond the last token, its
  // line end included (counted), so that reading goes on with the next line;
  // the next command starts afresh.
  void skip_rest_of_line();

 private:
  ScannerExtra extra_;
  void* state_ = nullptr;
};

// What a syntax error does to the parse: ends it (a script), or drops the
// command it stands in, with the rest of its line, and the parse goes on
// (a person typing commands).
enum class AfterSyntaxError { end_the_parse, drop_the_command };

// Parses the whole script, calling `actions` as each command completes and
// reporting to `diagnostics` at the scanner's line; every new block writes to
// `default_tga_name` unless it says otherwise. 0 when its end was accepted, 1
// after a syntax error that ended it. Fatal errors leave as FatalError, placed
// at the line the scanner stood on; storage that ran out leaves as the
// out-of-memory error.
int parse_script(ScriptInput& input, ScriptActions& actions, Diagnostics& diagnostics,
                 const std::string& default_tga_name = "",
                 AfterSyntaxError after_error = AfterSyntaxError::end_the_parse);

// Conversions of script numbers: truncation toward zero to 32 bits (out of range
// gives the machine's "indefinite" INT32_MIN), then the low 16 bits.
int32_t to_int32(double value);
int16_t to_int16(double value);

// Value of a NUM token: the decimal number at its start, 0 when there is none.
double number_value(const char* text);
