// Command mode on a terminal: the script typed line by line after a prompt, with editing and history where libedit is.
#pragma once

#include <memory>
#include <string>

#include "script/parser.h"

class Console;

// Lines a person types on the terminal that is standard input. Before each
// line a prompt stands on the terminal ("zelvor> ", and "   ...> " while a
// command is open). Where the build has libedit, standard error is that
// terminal and the terminal takes escape sequences, the line is edited with
// libedit (arrow keys, history of the run's lines); otherwise it is read as
// the terminal hands it over, and libedit is never loaded.
class TypedInput : public ScriptInput {
 public:
  explicit TypedInput(Console& console);
  ~TypedInput() override;
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;

  int read(char* buffer, int max_size) override;
  void set_continuation(bool inside_command) override { inside_command_ = inside_command; }

  // The prompt the next line is read with.
  const char* prompt() const;

 private:
  // The next line, its line end included; false at the end of input.
  bool next_line(std::string& line);
  bool read_plain_line(std::string& line);

  Console& console_;
  class Editor;
  std::unique_ptr<Editor> editor_;  // null: plain reading
  bool inside_command_ = false;
  std::string pending_;  // what a line gave beyond what the scanner took
  size_t pending_at_ = 0;
};
