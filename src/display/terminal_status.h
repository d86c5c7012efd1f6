// What a person at a terminal sees besides the output: a block's progress rows and key prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of `data` to a terminal descriptor, again after an interrupted
// write; any other failure ends it (a terminal gone takes nothing more).
// Async-signal-safe.
void terminal_write(int fd, const char* data, size_t size);
// Writes what a non-blocking terminal descriptor takes within `seconds` (0:
// only what it takes at once) and returns how much that was; a descriptor
// that fails otherwise counts as having taken everything.
size_t terminal_write_within(int fd, const char* data, size_t size, double seconds);

// A block's status on standard error when that is a terminal: a row with the
// block's description and below it a progress bar, the percentage and the time left.
// Its writes never wait for a terminal that is not read: what it has no room
// for is dropped, and the next drawing replaces it.
// On a plain terminal (no escape sequences) the description is a line of its
// own and the progress a line every few seconds, and nothing is erased.
class TerminalStatus {
 public:
  TerminalStatus() = default;
  ~TerminalStatus();
  TerminalStatus(const TerminalStatus&) = delete;
  TerminalStatus& operator=(const TerminalStatus&) = delete;

  // Starts the rows. `stop_hint` ("Esc stops") is shown while the terminal can deliver that key.
  void start(const std::string& description, const char* stop_hint);
  // `done` of `total` units are finished. Redraws at most about ten times a
  // second; between redraws it costs one look at a coarse clock.
  void progress(int64_t done, int64_t total);
  // Erases both rows, leaving the cursor where they began; the next redraw of the same block draws it again.
  void erase();
  // Erases them for good: nothing is drawn until the next start.
  void finish();
  // No rows from now on (a batch run).
  void disable();
  // Plain text only from now on.
  void use_plain_text() { plain_ = true; }
  // How often the status has been drawn (benchmark).
  int64_t draw_count() const { return draws_; }
  // Draws the status to `fd` as if it were a terminal `columns` wide
  // (0: ask it); -1 returns to standard error (benchmark).
  void use_descriptor(int fd, int columns);

  // Where a key prompt goes: standard error when that is a terminal, otherwise the controlling terminal.
  int prompt_descriptor();
  void write_prompt(int fd, const char* prompt);
  void erase_prompt(int fd);

 private:
  std::string progress_row(double now) const;
  void report_plainly(double now);
  void draw(double now);
  int columns_of(int fd) const;
  // The non-blocking descriptor of our own that writes meant for `fd` go to.
  int own_descriptor(int fd);
  // Sends `text` after anything still owed, waiting at most `patience`
  // seconds for room; false when it was dropped whole.
  bool send(int fd, const std::string& text, double patience);

  bool enabled_ = true;
  bool plain_ = false;
  bool prompt_shown_ = false;
  bool active_ = false;
  bool drawn_ = false;  // the two rows stand on the terminal
  int fd_ = 2;
  std::string description_;
  std::string stop_hint_;
  double started_ = 0.0;
  double next_draw_ = 0.0;
  int64_t done_ = 0;
  int64_t total_ = 0;
  int forced_fd_ = -1;
  int forced_columns_ = 0;
  int64_t draws_ = 0;
  int stderr_copy_ = -1;
  std::string pending_;  // the rest of a sequence the terminal began to take
  int pending_fd_ = -1;
};
