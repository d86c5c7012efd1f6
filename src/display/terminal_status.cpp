// Terminal status: a block's progress line on standard error and the prompts of key waits.
#include "display/terminal_status.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "display/console.h"
#include "display/terminal_keys.h"

namespace {

// Back to the start of the row and clear it.
constexpr char erase_sequence[] = "\r\033[K";
// The same for the bar's row and the block's line above it, ending where that line began.
constexpr char erase_both_rows[] = "\r\033[K\033[A\r\033[K";
// A person reads a bar updated ten times a second as live; more only costs writes.
constexpr double redraw_interval = 0.1;
// Plain progress lines stay on the terminal: one every few seconds is enough.
constexpr double plain_report_interval = 5.0;
constexpr int fallback_columns = 80;
constexpr int bar_width = 30;

// The controlling terminal for prompts, opened once for the process (it has
// one controlling terminal) and never blocking; -1 when the process has none.
int controlling_terminal() {
  static const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  return fd;
}

// How long the end of a status may wait for a terminal that takes nothing:
// long enough for one that is only slow, short enough not to be noticed.
constexpr double erase_patience = 0.1;

std::string time_left(double elapsed, int64_t done, int64_t total) {
  if (done <= 0 || elapsed <= 0.0) return "--:--";
  long seconds = std::lround(elapsed * static_cast<double>(total - done) / static_cast<double>(done));
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

// Fitted to one row less its last column, so that the terminal never wraps it
// and a carriage return always reaches its start.
std::string fit(const std::string& text, int columns) {
  return text.substr(0, static_cast<size_t>(std::max(columns - 1, 1)));
}

}  // namespace

int TerminalStatus::columns_of(int fd) const {
  if (forced_fd_ >= 0 && forced_columns_ > 0) return forced_columns_;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return fallback_columns;
}

// The bar as it stands at `now`.
std::string TerminalStatus::progress_row(double now) const {
  double fraction = 0.0;
  if (total_ > 0) fraction = std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0);
  int filled = static_cast<int>(fraction * bar_width);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "] %3d%%  %s left", static_cast<int>(fraction * 100.0),
                time_left(now - started_, done_, total_).c_str());
  std::string row = "[" + std::string(filled, '#') + std::string(bar_width - filled, '-') + numbers;
  if (!stop_hint_.empty()) row += "  " + stop_hint_;
  return row;
}

// The first drawing writes both rows, the block's line and the bar below it;
// later ones rewrite the bar alone.
void TerminalStatus::draw(double now) {
  int columns = columns_of(fd_);
  std::string text = "\r";
  if (!drawn_) text += fit(description_, columns) + "\033[K\n";
  text += fit(progress_row(now), columns) + "\033[K";
  // A drawing the terminal takes nothing of is dropped: the next one replaces it.
  if (send(fd_, text, 0.0)) drawn_ = true;
  next_draw_ = now + redraw_interval;
  ++draws_;
}

int TerminalStatus::own_descriptor(int fd) {
  if (fd != STDERR_FILENO) return fd;
  if (stderr_copy_ < 0) {
    // A descriptor of our own on standard error's terminal: it may be made
    // non-blocking without changing standard error for the diagnostics or
    // for the shell that shares it.
    stderr_copy_ = ::open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (stderr_copy_ < 0) return fd;
  }
  return stderr_copy_;
}

bool TerminalStatus::send(int fd, const std::string& text, double patience) {
  if (fd != pending_fd_) pending_.clear();
  pending_fd_ = fd;
  if (!pending_.empty()) {
    pending_.erase(0, terminal_write_within(fd, pending_.data(), pending_.size(), patience));
    if (!pending_.empty()) return false;
  }
  const size_t sent = terminal_write_within(fd, text.data(), text.size(), patience);
  if (sent == 0 && !text.empty()) return false;
  // The rest of a sequence the terminal began to take goes out before anything else.
  pending_.assign(text, sent);
  return true;
}

TerminalStatus::~TerminalStatus() {
  if (stderr_copy_ >= 0) ::close(stderr_copy_);
}

void TerminalStatus::start(const std::string& description, const char* stop_hint) {
  finish();
  if (!enabled_) return;
  int fd = forced_fd_ >= 0 ? forced_fd_ : STDERR_FILENO;
  if (forced_fd_ < 0 && !isatty(fd)) return;
  fd = own_descriptor(fd);
  // What the program wrote before stays above the line.
  std::fflush(stdout);
  active_ = true;
  drawn_ = false;
  fd_ = fd;
  description_ = description;
  stop_hint_ = forced_fd_ < 0 && terminal_keys_ready() ? stop_hint : "";
  done_ = 0;
  total_ = 0;
  started_ = coarse_seconds();
  if (plain_) {
    std::string line = description_;
    if (!stop_hint_.empty()) line += "  (" + stop_hint_ + ")";
    send(fd_, line + "\n", 0.0);
    next_draw_ = started_ + plain_report_interval;
    return;
  }
  draw(started_);
}

// "  37%  0:12 left" on a line of its own.
void TerminalStatus::report_plainly(double now) {
  double fraction = 0.0;
  if (total_ > 0) fraction = std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0);
  char line[64];
  std::snprintf(line, sizeof line, "  %3d%%  %s left\n", static_cast<int>(fraction * 100.0),
                time_left(now - started_, done_, total_).c_str());
  send(fd_, line, 0.0);
  next_draw_ = now + plain_report_interval;
  ++draws_;
}

void TerminalStatus::progress(int64_t done, int64_t total) {
  if (!active_) return;
  done_ = done;
  total_ = total;
  double now = coarse_seconds();
  if (now < next_draw_) return;
  if (plain_)
    report_plainly(now);
  else
    draw(now);
}

void TerminalStatus::erase() {
  if (!drawn_) return;
  send(fd_, erase_both_rows, erase_patience);
  drawn_ = false;
}

void TerminalStatus::finish() {
  erase();
  active_ = false;
}

void TerminalStatus::disable() {
  finish();
  enabled_ = false;
}

void TerminalStatus::use_descriptor(int fd, int columns) {
  finish();
  forced_fd_ = fd;
  forced_columns_ = columns;
}

int TerminalStatus::prompt_descriptor() {
  return isatty(STDERR_FILENO) ? own_descriptor(STDERR_FILENO) : controlling_terminal();
}

void TerminalStatus::write_prompt(int fd, const char* prompt) {
  std::fflush(stdout);
  // A prompt the terminal has no room for is dropped: the key is awaited all the same.
  if (send(fd, prompt, 0.0)) prompt_shown_ = true;
}

// A plain terminal cannot erase the prompt: the line is ended instead.
void TerminalStatus::erase_prompt(int fd) {
  if (!prompt_shown_) return;
  prompt_shown_ = false;
  send(fd, plain_ ? "\n" : erase_sequence, erase_patience);
}

size_t terminal_write_within(int fd, const char* data, size_t size, double seconds) {
  size_t sent = 0;
  const double deadline = coarse_seconds() + seconds;
  while (sent < size) {
    ssize_t written = ::write(fd, data + sent, size - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return size;  // a terminal gone takes nothing more: nothing is owed
    const double left = deadline - coarse_seconds();
    if (left <= 0.0) break;
    pollfd room{fd, POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(left * 1000.0) + 1);
  }
  return sent;
}

void terminal_write(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}
