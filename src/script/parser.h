// The script language's entry points: a scanner over any input, and the parse
// whose actions call a ScriptActions interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "scene/fractal.h"

// A token's value: a number for NUM, a text for NAME and FILE_NAME.
struct TokenValue {
  double number = 0.0;
  std::string text;
};

// Where the scanner's bytes come from: whatever has arrived, up to max_size;
// 0 at the end. A failed read is a fatal error.
class ScriptInput {
 public:
  virtual ~ScriptInput() = default;
  virtual int read(char* buffer, int max_size) = 0;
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
  // The block's closing brace has been read.
  virtual void block_finished(const Fractal& fractal) = 0;
  // waitkey();
  virtual void wait_for_key() = 0;
  // A character the scanner does not accept.
  virtual void unaccepted_character(unsigned char c) = 0;
};

// What the scanner's actions reach.
struct ScannerExtra {
  ScriptInput* input;
  ScriptActions* actions;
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
  void* handle() const { return state_; }

 private:
  ScannerExtra extra_;
  void* state_ = nullptr;
};

// Parses the whole script, calling `actions` as each command completes; 0 when
// its end was accepted, 1 after a syntax error. Fatal errors leave as FatalError.
int parse_script(ScriptInput& input, ScriptActions& actions);

// Conversions of script numbers: truncation toward zero to 32 bits (out of range
// gives the machine's "indefinite" INT32_MIN), then the low 16 bits.
int32_t to_int32(double value);
int16_t to_int16(double value);

// Value of a NUM token: the decimal number at its start, 0 when there is none.
double number_value(const char* text);
