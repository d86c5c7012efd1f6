// Keys and clock: key_waiting, read_key and clock_seconds over pluggable key sources.
#pragma once

#include <deque>
#include <memory>

// Key codes: characters as their code, Escape 27, keys without a character 256 + PC scan code.
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_UP = 256 + 0x48;
constexpr int KEY_DOWN = 256 + 0x50;
constexpr int KEY_LEFT = 256 + 0x4B;
constexpr int KEY_RIGHT = 256 + 0x4D;
constexpr int KEY_HOME = 256 + 0x47;
constexpr int KEY_END = 256 + 0x4F;
constexpr int KEY_PAGE_UP = 256 + 0x49;
constexpr int KEY_PAGE_DOWN = 256 + 0x51;
constexpr int KEY_INSERT = 256 + 0x52;
constexpr int KEY_DELETE = 256 + 0x53;
constexpr int KEY_F1 = 256 + 0x3B;  // F1..F10 are consecutive: KEY_F1 + 9 is F10
constexpr int KEY_F11 = 256 + 0x85;
constexpr int KEY_F12 = 256 + 0x86;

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
};

// Opens the controlling terminal as a key source (when there is one), lets the
// display show a window, and installs the exit and signal handlers that put
// the terminal back: every signal that would end the program restores the
// terminal, runs the console_at_signal work and ends the program by that
// signal. SIGPIPE and SIGXFSZ are ignored, so a failed write reports itself.
// False when memory ran out before the console could start: the caller ends
// the run with the out-of-memory error.
bool console_init();
// Restores the terminal, closes the window and reports lost standard output
// (see console_output_failed); idempotent.
void console_shutdown();
// Flushes standard output and tells whether anything written to it was lost
// (a full disk, a reader gone, a descriptor closed at start). The first call
// that finds it lost says "Could not write standard output" on standard error.
bool console_output_failed();
// Adds work for a terminating signal to do before the program ends (say,
// removing a file half written). It runs inside the signal handler, so it must
// be async-signal-safe and touch only static storage that lives until the
// process ends. Adding the same function again does nothing; room for four.
void console_at_signal(void (*cleanup)());
// Ends a stretch of polling: the terminal goes back to canonical mode.
void console_idle();

void console_add_key_source(std::unique_ptr<KeySource> source);
// Drops every source and pending key (tests).
void console_reset();
// True when any source can deliver keys now; without one, waits return at once.
bool console_has_keyboard();

// Nonzero when a key is waiting; the key stays waiting. Costs next to nothing between looks.
int key_waiting();
// Waits for one key and removes it; returns at once (with 0) when there is no keyboard.
int read_key();
// Monotonic clock in seconds.
double clock_seconds();
