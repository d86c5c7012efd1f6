// Keys, window and clock: one run's console over pluggable key sources, and the process's signal set-up.
#pragma once

#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/key_codes.h"
#include "display/terminal_status.h"

class Display;
class Presenter;

// Something a person can press keys on: the controlling terminal or a window.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Appends the keys that have arrived; never blocks for long.
  virtual void collect(std::deque<int>& keys) = 0;
  // False while the source cannot deliver keys (no window shown, terminal in the background).
  virtual bool ready() const { return true; }
  // A stretch of polling or waiting starts or ends (the terminal goes raw only then).
  virtual void begin() {}
  virtual void end() {}
  // Puts the source back as the program found it (the signal handlers restore
  // the terminal on their own, without going through the sources).
  virtual void restore() {}
  // A descriptor that becomes readable when keys arrive, or -1.
  virtual int wait_descriptor() const { return -1; }
  // True once the person asked through this source to end the run (a window closed).
  virtual bool quit_requested() const { return false; }
};

// What the process sets up once, before any run: the exit and signal handlers
// that put the terminal back (every signal that would end the program restores
// the terminal, runs the console_at_signal work and ends the program by that
// signal; SIGPIPE and SIGXFSZ are ignored, so a failed write reports itself),
// and descriptors held in place of closed standard ones.
struct ProcessStart {
  bool ok = true;                       // false when memory ran out before anything could start
  bool standard_output_closed = false;  // standard output was closed when the process began
};
ProcessStart console_start_process();

// Adds work for a terminating signal to do before the program ends (say,
// removing a file half written). It runs inside the signal handler, so it must
// be async-signal-safe and touch only static storage that lives until the
// process ends. Adding the same function again does nothing; room for four.
void console_at_signal(void (*cleanup)());

// Monotonic clock in seconds.
double clock_seconds();
// The same at the kernel's tick (a few milliseconds), for the cheap looks
// that decide whether the precise work is due.
double coarse_seconds();

// The block's status rows for as long as the object lives (a fatal error
// included), when `wanted`.
class BlockStatus {
 public:
  BlockStatus(TerminalStatus& status, bool wanted, const std::string& description, const char* stop_hint)
      : status_(status) {
    if (wanted) status_.start(description, stop_hint);
  }
  ~BlockStatus() { status_.finish(); }
  BlockStatus(const BlockStatus&) = delete;
  BlockStatus& operator=(const BlockStatus&) = delete;

 private:
  TerminalStatus& status_;
};

// The keyboard, the window and the terminal's status rows of one run. A new
// console has no key source and shows nothing: tests and library users add
// what they need, the program attaches the terminal and the window.
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Opens the controlling terminal as a key source (when there is one) and
  // lets the display show a window. `standard_output_closed` comes from
  // console_start_process and counts as lost output.
  void attach_terminal_and_window(bool standard_output_closed);
  // Restores the terminal, closes the window and reports lost standard output
  // (see output_failed); idempotent.
  void shutdown();
  // Flushes standard output and tells whether anything written to it was lost
  // (a full disk, a reader gone, a descriptor closed at start). The first call
  // that finds it lost says "Could not write standard output" on standard error.
  bool output_failed();
  // Waits, as read_key does, until a key is waiting (it stays waiting) or
  // `other_input`, asked after each look at the sources, finds input of
  // another kind; false at once when there is no keyboard.
  bool wait_for_input(const std::function<bool()>& other_input);

  // Ends a stretch of polling: the terminal goes back to canonical mode.
  void idle();
  void add_key_source(std::unique_ptr<KeySource> source);
  // Drops every source and pending key.
  void reset();
  // True when any source can deliver keys now and the run goes on; otherwise waits return at once.
  bool has_keyboard() const;
  // Nonzero when a key is waiting (or the run is to end); the key stays
  // waiting. Costs next to nothing between looks.
  int key_waiting();
  // The next key_waiting reads the clock (and looks at the sources if a look
  // is due) instead of counting down the polls that pace it: for a poll that
  // follows long work rather than one pixel.
  void look_at_next_poll() { polls_before_clock_ = 1; }
  // Waits for one key and removes it; returns at once (with 0) when there is
  // no keyboard or the run is to end.
  int read_key();
  // Waits for a key like read_key. While it waits, and only when the terminal
  // can deliver the key, `prompt` stands on the terminal (standard error when
  // that is one, otherwise the controlling terminal); it is erased after the key.
  int read_key_with_prompt(const char* prompt);
  // After a complete picture, when there is a keyboard: shows the rectangle
  // on the terminal where no window shows it, and waits for a key.
  void wait_after_picture(Display& display, int x, int y, int width, int height);

  // The presenter: what shows video memory to a person while a mode is open.
  void presenter_open(const Display& display, int width, int height);
  void presenter_refresh(bool force);
  void presenter_close();
  bool presenter_visible() const;
  // Lets the first presenter_open try for a window.
  void enable_window() { window_enabled_ = true; }
  // -b: no keyboard, no window, no status rows, no preview and no notes for
  // a person; the run is the one a batch job without a terminal gets.
  void work_in_batch();
  bool batch() const { return batch_; }
  // True when standard error is a terminal a person reads (the console is
  // attached and the run is no batch run): hints and notes go there.
  bool notes_wanted() const { return on_terminal(STDERR_FILENO); }
  // True when descriptor `fd` is a terminal a person reads, as above.
  bool on_terminal(int fd) const;
  // True when the terminal takes plain text only (terminal_is_plain): no
  // escape sequences, no preview.
  bool plain_terminal() const { return plain_terminal_; }

  // The person asked to end the run (the window's close button): from then
  // on key polls report it, waits return at once, and the script run ends
  // after the block in progress.
  bool quit_requested() const { return quit_requested_; }
  // Replaces the presenter in use (nullptr: headless); tests and benchmarks.
  void use_presenter(std::unique_ptr<Presenter> presenter);
  // A key source that reads whatever the presenter shows; ready only while it is visible.
  std::unique_ptr<KeySource> presenter_keys();
  // Appends the keys pressed on what the presenter shows; never blocks.
  void collect_presenter_keys(std::deque<int>& keys);
  // True once the person closed what the presenter shows.
  bool presenter_close_requested() const;

  // The block's progress rows on the terminal.
  TerminalStatus& status() { return status_; }

 private:
  void begin_stretch();
  void look_at_sources();
  void wait_for_sources();
  void restore_sources();

  std::vector<std::unique_ptr<KeySource>> sources_;
  std::deque<int> pending_;
  bool stretch_active_ = false;  // sources have been told begin()
  double next_look_ = 0.0;       // coarse time of the next look at the sources
  int polls_before_clock_ = 0;   // polls left before the clock is read again
  std::unique_ptr<Presenter> presenter_;
  bool window_enabled_ = false;
  bool window_tried_ = false;  // a display server that did not answer is not asked again
  bool standard_output_closed_ = false;
  bool output_failure_reported_ = false;
  bool attached_ = false;
  bool batch_ = false;
  bool plain_terminal_ = false;
  bool quit_requested_ = false;
  TerminalStatus status_;
};
