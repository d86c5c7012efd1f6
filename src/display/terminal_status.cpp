// Terminal status: a block's progress line on standard error and the prompts of key waits.
#include "display/terminal_status.h"

#include <fcntl.h>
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

void write_text(int fd, const std::string& text) { terminal_write(fd, text.data(), text.size()); }

// The controlling terminal for writing, opened once for the process (it has
// one controlling terminal); -1 when the process has none.
int controlling_terminal() {
  static const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd;
}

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
  write_text(fd_, text);
  drawn_ = true;
  next_draw_ = now + redraw_interval;
  ++draws_;
}

void TerminalStatus::start(const std::string& description, const char* stop_hint) {
  finish();
  if (!enabled_) return;
  int fd = forced_fd_ >= 0 ? forced_fd_ : STDERR_FILENO;
  if (forced_fd_ < 0 && !isatty(fd)) return;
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
    write_text(fd_, line + "\n");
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
  write_text(fd_, line);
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
  terminal_write(fd_, erase_both_rows, sizeof erase_both_rows - 1);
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

int TerminalStatus::prompt_descriptor() const { return isatty(STDERR_FILENO) ? STDERR_FILENO : controlling_terminal(); }

void TerminalStatus::write_prompt(int fd, const char* prompt) {
  std::fflush(stdout);
  write_text(fd, prompt);
  prompt_shown_ = true;
}

// A plain terminal cannot erase the prompt: the line is ended instead.
void TerminalStatus::erase_prompt(int fd) {
  if (!prompt_shown_) return;
  prompt_shown_ = false;
  if (plain_)
    write_text(fd, "\n");
  else
    terminal_write(fd, erase_sequence, sizeof erase_sequence - 1);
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
