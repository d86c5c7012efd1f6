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

#include "base/diagnostics.h"
#include "display/console.h"
#include "display/terminal_keys.h"

namespace {

// Back to the start of the row and clear it.
constexpr char erase_sequence[] = "\r\033[K";
// The same for the bar's row and the block's line above it, ending where that line began.
constexpr char erase_both_rows[] = "\r\033[K\033[A\r\033[K";
// A person reads a bar updated ten times a second as live; more only costs writes.
constexpr double redraw_interval = 0.1;
constexpr int fallback_columns = 80;
constexpr int bar_width = 30;

struct StatusLine {
  bool active = false;
  bool drawn = false;  // the two rows stand on the terminal
  int fd = STDERR_FILENO;
  std::string description;
  std::string stop_hint;
  double started = 0.0;
  double next_draw = 0.0;
  int64_t done = 0;
  int64_t total = 0;
};

StatusLine status;
int forced_fd = -1;
int forced_columns = 0;
int64_t draws = 0;

double coarse_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void write_text(int fd, const std::string& text) { terminal_write(fd, text.data(), text.size()); }

int columns_of(int fd) {
  if (forced_fd >= 0 && forced_columns > 0) return forced_columns;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return fallback_columns;
}

// The controlling terminal for writing, opened once; -1 when the process has none.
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

// The bar as it stands at `now`.
std::string progress_row(double now) {
  double fraction = 0.0;
  if (status.total > 0)
    fraction = std::clamp(static_cast<double>(status.done) / static_cast<double>(status.total), 0.0, 1.0);
  int filled = static_cast<int>(fraction * bar_width);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "] %3d%%  %s left", static_cast<int>(fraction * 100.0),
                time_left(now - status.started, status.done, status.total).c_str());
  std::string row = "[" + std::string(filled, '#') + std::string(bar_width - filled, '-') + numbers;
  if (!status.stop_hint.empty()) row += "  " + status.stop_hint;
  return row;
}

// The first drawing writes both rows, the block's line and the bar below it;
// later ones rewrite the bar alone.
void draw(double now) {
  int columns = columns_of(status.fd);
  std::string text = "\r";
  if (!status.drawn) text += fit(status.description, columns) + "\033[K\n";
  text += fit(progress_row(now), columns) + "\033[K";
  write_text(status.fd, text);
  status.drawn = true;
  status.next_draw = now + redraw_interval;
  ++draws;
}

}  // namespace

void status_start(const std::string& description, const char* stop_hint) {
  status_finish();
  int fd = forced_fd >= 0 ? forced_fd : STDERR_FILENO;
  if (forced_fd < 0 && !isatty(fd)) return;
  before_diagnostic = status_erase;
  // What the program wrote before stays above the line.
  std::fflush(stdout);
  status = StatusLine{};
  status.active = true;
  status.fd = fd;
  status.description = description;
  if (forced_fd < 0 && terminal_keys_ready()) status.stop_hint = stop_hint;
  status.started = coarse_seconds();
  draw(status.started);
}

void status_progress(int64_t done, int64_t total) {
  if (!status.active) return;
  status.done = done;
  status.total = total;
  double now = coarse_seconds();
  if (now < status.next_draw) return;
  draw(now);
}

void status_erase() {
  if (!status.drawn) return;
  terminal_write(status.fd, erase_both_rows, sizeof erase_both_rows - 1);
  status.drawn = false;
}

void status_finish() {
  status_erase();
  status.active = false;
}

int64_t status_draw_count() { return draws; }

void terminal_write(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

int read_key_with_prompt(const char* prompt) {
  if (!terminal_keys_ready()) return read_key();
  int fd = isatty(STDERR_FILENO) ? STDERR_FILENO : controlling_terminal();
  std::fflush(stdout);
  write_text(fd, prompt);
  int key = read_key();
  terminal_write(fd, erase_sequence, sizeof erase_sequence - 1);
  return key;
}

void status_use_descriptor(int fd, int columns) {
  status_finish();
  forced_fd = fd;
  forced_columns = columns;
}
