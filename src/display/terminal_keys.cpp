// Keys from the controlling terminal, raw only while the program polls or waits.
#include "display/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "base/signals_held.h"

namespace {

constexpr unsigned char escape_byte = 27;
// The bytes of one key's escape sequence arrive together; a lone Escape is
// told from a sequence cut in two by waiting this long for the rest.
constexpr int sequence_wait_ms = 25;

// "ESC [ n ~" keys, by n (VT220 and xterm numbering).
int tilde_key(int parameter) {
  switch (parameter) {
    case 1: case 7: return KEY_HOME;
    case 2: return KEY_INSERT;
    case 3: return KEY_DELETE;
    case 4: case 8: return KEY_END;
    case 5: return KEY_PAGE_UP;
    case 6: return KEY_PAGE_DOWN;
    case 11: case 12: case 13: case 14: case 15: return KEY_F1 + parameter - 11;
    case 17: case 18: case 19: case 20: case 21: return KEY_F1 + 5 + parameter - 17;
    case 23: return KEY_F11;
    case 24: return KEY_F12;
    default: return 0;
  }
}

// Keys of "ESC [ ... x" and "ESC O x" by their final byte x; 0 for keys we do not know.
int final_byte_key(int parameter, unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': case 'Q': case 'R': case 'S': return KEY_F1 + (final_byte - 'P');
    case 'Z': return 256 + 0x0F;  // Shift-Tab
    case 'M': return 13;          // keypad Enter in application mode
    case '~': return tilde_key(parameter);
    default: return 0;
  }
}

// The sequence that starts with the Escape at bytes[0]: sets `key` (0 for an
// unknown key) and returns its length, or 0 when it is cut off at `count`.
size_t escape_sequence(const unsigned char* bytes, size_t count, int& key) {
  key = KEY_ESCAPE;
  if (count < 2) return 0;
  if (bytes[1] == 'O') {
    if (count < 3) return 0;
    key = final_byte_key(0, bytes[2]);
    return 3;
  }
  if (bytes[1] != '[') return 1;  // Escape on its own, then an ordinary key
  if (count < 3) return 0;
  if (bytes[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
    if (count < 4) return 0;
    key = bytes[3] >= 'A' && bytes[3] <= 'E' ? KEY_F1 + (bytes[3] - 'A') : 0;
    return 4;
  }
  size_t k = 2;
  int parameter = 0;
  bool in_first_parameter = true;
  for (; k < count && bytes[k] >= 0x20 && bytes[k] < 0x40; ++k) {
    if (bytes[k] >= '0' && bytes[k] <= '9' && in_first_parameter)
      parameter = std::min(parameter * 10 + (bytes[k] - '0'), 1000);
    else
      in_first_parameter = false;
  }
  if (k == count) return 0;
  if (bytes[k] < 0x40 || bytes[k] > 0x7E) return 1;  // not a sequence after all
  key = final_byte_key(parameter, bytes[k]);
  return k + 1;
}

// A terminal sends Enter as a line feed and Backspace as DEL; the PC keyboard gives 13 and 8.
int key_of_byte(unsigned char byte) {
  if (byte == '\n') return 13;
  if (byte == 127) return 8;
  return byte;
}

// The terminal as the signal handlers see it: plain static storage, constant-initialised
// and never destroyed, so that a handler running while the program exits still finds it.
// There is one controlling terminal, so one record.
struct TerminalRecord {
  std::atomic<int> fd{-1};
  std::atomic<int> raw{0};        // 1 while `saved` holds settings to put back
  std::atomic<int> wanted{0};     // 1 while the program polls or waits: raw mode is in force
  std::atomic<int> switching{0};  // 1 while the program itself changes the settings
  termios saved{};
  termios raw_settings{};
};
constinit TerminalRecord terminal;

// Holds every signal back on this thread while the program switches the
// terminal, so that no handler of this thread sees the record half changed;
// a handler on another thread waits for `switching` to clear instead.
class SwitchHeld {
 public:
  SwitchHeld() { terminal.switching.store(1, std::memory_order_release); }
  ~SwitchHeld() { terminal.switching.store(0, std::memory_order_release); }
  SwitchHeld(const SwitchHeld&) = delete;
  SwitchHeld& operator=(const SwitchHeld&) = delete;

 private:
  SignalsHeld held_;  // made first, undone last
};

// In a handler: lets a switch under way on another thread finish first.
void wait_for_switch() {
  while (terminal.switching.load(std::memory_order_acquire) != 0) {
  }
}

// Sets the terminal's settings even from the background (after a stop): a
// blocked SIGTTOU lets the call through. Async-signal-safe.
void set_settings(int fd, const termios& settings) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Puts the saved settings back; async-signal-safe. The flag is cleared only
// afterwards, so that a signal arriving in between puts them back once more
// rather than not at all.
void put_back_settings() {
  if (terminal.raw.load(std::memory_order_acquire) == 0) return;
  int fd = terminal.fd.load(std::memory_order_acquire);
  if (fd >= 0) set_settings(fd, terminal.saved);
  terminal.raw.store(0, std::memory_order_release);
}

// Only the foreground job may read the terminal or change its settings.
bool in_front(int fd) {
  pid_t group = tcgetpgrp(fd);
  return group != -1 && group == getpgrp();
}

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd) : fd_(fd) { terminal.fd.store(fd, std::memory_order_release); }
  ~TerminalKeys() override {
    restore();
    terminal.fd.store(-1, std::memory_order_release);
    ::close(fd_);
  }

  bool ready() const override { return in_front(fd_); }

  void begin() override {
    if (raw() || !ready()) return;
    SwitchHeld held;
    if (tcgetattr(fd_, &terminal.saved) != 0) return;
    termios settings = terminal.saved;
    settings.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl-C still interrupts
    settings.c_iflag &= ~IXON;             // Ctrl-S is a key, not a pause of the output
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    terminal.raw_settings = settings;
    terminal.raw.store(1, std::memory_order_release);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
      terminal.raw.store(0, std::memory_order_release);
      return;
    }
    terminal.wanted.store(1, std::memory_order_release);
  }

  void end() override { restore(); }

  void restore() override {
    SwitchHeld held;
    terminal.wanted.store(0, std::memory_order_release);
    put_back_settings();
  }

  void collect(std::deque<int>& keys) override {
    if (!raw()) begin();
    if (!raw()) return;
    std::vector<unsigned char> bytes;
    read_available(bytes);
    if (bytes.empty()) return;
    size_t used = decode_terminal_bytes(bytes.data(), bytes.size(), keys, false);
    if (used == bytes.size()) return;
    pollfd descriptor{fd_, POLLIN, 0};
    ::poll(&descriptor, 1, sequence_wait_ms);
    read_available(bytes);
    decode_terminal_bytes(bytes.data() + used, bytes.size() - used, keys, true);
  }

  int wait_descriptor() const override { return fd_; }

 private:
  static bool raw() { return terminal.raw.load(std::memory_order_acquire) != 0; }

  void read_available(std::vector<unsigned char>& bytes) {
    unsigned char chunk[256];
    for (;;) {
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  }

  int fd_;
};

}  // namespace

size_t decode_terminal_bytes(const unsigned char* bytes, size_t count, std::deque<int>& keys, bool final) {
  size_t i = 0;
  while (i < count) {
    if (bytes[i] != escape_byte) {
      keys.push_back(key_of_byte(bytes[i]));
      ++i;
      continue;
    }
    int key = 0;
    size_t length = escape_sequence(bytes + i, count - i, key);
    if (length == 0) {
      if (!final) return i;
      key = KEY_ESCAPE;
      length = 1;
    }
    if (key != 0) keys.push_back(key);
    i += length;
  }
  return count;
}

void terminal_restore_from_signal() {
  wait_for_switch();
  put_back_settings();
}

void terminal_resume_from_signal() {
  wait_for_switch();
  if (terminal.wanted.load(std::memory_order_acquire) == 0) return;
  const int fd = terminal.fd.load(std::memory_order_acquire);
  // In the background the terminal is not ours to set; the next continue in front will be.
  if (fd < 0 || !in_front(fd)) return;
  // The shell that stopped the program may have put its own settings in place
  // meanwhile: raw mode is set again, the settings to put back stay those saved.
  terminal.raw.store(1, std::memory_order_release);
  set_settings(fd, terminal.raw_settings);
}

bool terminal_keys_ready() {
  const int fd = terminal.fd.load(std::memory_order_acquire);
  return fd >= 0 && in_front(fd);
}

std::unique_ptr<KeySource> open_terminal_keys() {
  // One terminal at a time: the signal handlers know only one.
  if (terminal.fd.load(std::memory_order_acquire) >= 0) return nullptr;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalKeys>(fd);
}
