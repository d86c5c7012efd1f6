// Keys from the controlling terminal, raw only while the program polls or waits.
#include "display/terminal_keys.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Scan codes of the keys a terminal sends as "ESC [ x" or "ESC O x".
int scan_code_of(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return 0x48;  // up
    case 'B': return 0x50;  // down
    case 'C': return 0x4D;  // right
    case 'D': return 0x4B;  // left
    case 'H': return 0x47;  // home
    case 'F': return 0x4F;  // end
    case 'P': return 0x3B;  // F1
    case 'Q': return 0x3C;  // F2
    case 'R': return 0x3D;  // F3
    case 'S': return 0x3E;  // F4
    default: return 0;
  }
}

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd) : fd_(fd) {}
  ~TerminalKeys() override {
    restore();
    ::close(fd_);
  }

  void begin() override {
    if (raw_) return;
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl-C still interrupts
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;
  }

  void end() override { restore(); }

  void restore() override {
    if (!raw_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    raw_ = false;
  }

  void collect(std::deque<int>& keys) override {
    if (!raw_) begin();
    unsigned char bytes[64];
    for (;;) {
      ssize_t got = ::read(fd_, bytes, sizeof bytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      decode_terminal_bytes(bytes, static_cast<int>(got), keys);
      if (got < static_cast<ssize_t>(sizeof bytes)) return;
    }
  }

  int wait_descriptor() const override { return fd_; }

 private:
  int fd_;
  bool raw_ = false;
  termios saved_{};
};

}  // namespace

void decode_terminal_bytes(const unsigned char* bytes, int count, std::deque<int>& keys) {
  for (int i = 0; i < count; ++i) {
    unsigned char byte = bytes[i];
    if (byte == 27 && i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      // An escape sequence arrives in one piece; skip its parameters up to the final byte.
      int k = i + 2;
      while (k < count && bytes[k] >= 0x20 && bytes[k] < 0x40) ++k;
      if (k < count) {
        int scan = scan_code_of(bytes[k]);
        if (scan != 0) keys.push_back(256 + scan);
        i = k;
        continue;
      }
    }
    keys.push_back(byte);
  }
}

std::unique_ptr<KeySource> open_terminal_keys() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalKeys>(fd);
}
