// Keys and clock: key_waiting, read_key and clock_seconds over pluggable key sources.
#include "display/console.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "display/presenter.h"
#include "display/terminal_keys.h"

namespace {

// Room for every source the program can have (terminal, window and a few in
// tests), so that adding one never moves the vector under a signal handler.
constexpr size_t source_capacity = 8;

std::vector<std::unique_ptr<KeySource>> sources;
std::deque<int> pending;
bool stretch_active = false;   // sources have been told begin()
double next_look = 0.0;        // coarse time of the next look at the sources
int polls_before_clock = 0;    // polls left before the clock is read again

// The real sources are looked at every few milliseconds at most, and the
// clock is read only every few polls, so that a poll after every pixel stays
// nearly free. Renderers poll at least every few microseconds, so the look
// is late by far less than a person can notice.
constexpr double look_interval = 0.004;
constexpr int polls_per_clock_reading = 16;
// A wait wakes this often to keep a window drawn and its events read.
constexpr int wait_tick_ms = 16;

double coarse_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void begin_stretch() {
  if (stretch_active) return;
  stretch_active = true;
  for (auto& source : sources) source->begin();
}

void look_at_sources() {
  begin_stretch();
  presenter_refresh(false);
  for (auto& source : sources) source->collect(pending);
  // A key without a code is no keystroke.
  std::erase(pending, 0);
}

// Sleeps until a source's descriptor turns readable or one tick has passed.
void wait_for_sources() {
  std::vector<pollfd> descriptors;
  for (auto& source : sources)
    if (source->ready() && source->wait_descriptor() >= 0)
      descriptors.push_back({source->wait_descriptor(), POLLIN, 0});
  if (descriptors.empty()) {
    timespec pause{0, wait_tick_ms * 1'000'000L};
    nanosleep(&pause, nullptr);
  } else {
    ::poll(descriptors.data(), descriptors.size(), wait_tick_ms);
  }
}

// Only async-signal-safe work: the sources' restore() is written that way.
void restore_sources() {
  for (size_t i = 0; i < sources.size(); ++i) sources[i]->restore();
}

// SA_RESTART: a script line being read when the program is stopped and
// continued is read on, not failed with EINTR.
void install_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

extern "C" void restore_and_die(int signal_number) {
  restore_sources();
  // The window goes with the process: the display server drops a dead client's windows.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

extern "C" void restore_and_stop(int signal_number) {
  int saved_errno = errno;
  restore_sources();  // the next look makes the terminal raw again once we are back in front
  ::signal(signal_number, SIG_DFL);
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, signal_number);
  ::raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &stop_set, nullptr);  // stops here until continued
  install_handler(signal_number, restore_and_stop);
  errno = saved_errno;
}

// Leaves a signal alone when the program was started with it ignored (nohup, background jobs).
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction previous{};
  if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  install_handler(signal_number, handler);
}

void restore_at_exit() { console_shutdown(); }

}  // namespace

void console_init() {
  static bool done = false;
  if (done) return;
  done = true;
  sources.reserve(source_capacity);
  if (auto terminal = open_terminal_keys()) sources.push_back(std::move(terminal));
  presenter_enable_window();
  sources.push_back(presenter_keys());
  std::atexit(restore_at_exit);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) catch_signal(signal_number, restore_and_die);
  catch_signal(SIGTSTP, restore_and_stop);
}

void console_shutdown() {
  restore_sources();
  stretch_active = false;
  presenter_shutdown();
}

void console_idle() {
  if (!stretch_active) return;
  for (auto& source : sources) source->end();
  stretch_active = false;
}

void console_add_key_source(std::unique_ptr<KeySource> source) {
  if (sources.capacity() < source_capacity) sources.reserve(source_capacity);
  sources.push_back(std::move(source));
}

void console_reset() {
  restore_sources();
  stretch_active = false;
  sources.clear();
  pending.clear();
  next_look = 0.0;
  polls_before_clock = 0;
}

bool console_has_keyboard() {
  return std::any_of(sources.begin(), sources.end(), [](const auto& source) { return source->ready(); });
}

int key_waiting() {
  if (!pending.empty()) return 1;
  if (sources.empty() || --polls_before_clock > 0) return 0;
  polls_before_clock = polls_per_clock_reading;
  double now = coarse_seconds();
  if (now < next_look) return 0;
  next_look = now + look_interval;
  look_at_sources();
  return pending.empty() ? 0 : 1;
}

int read_key() {
  if (pending.empty()) {
    if (!console_has_keyboard()) return 0;
    begin_stretch();
    // The person is about to look at the picture: show all of it now.
    presenter_refresh(true);
    for (;;) {
      look_at_sources();
      if (!pending.empty() || !console_has_keyboard()) break;
      wait_for_sources();
    }
  }
  int key = 0;
  if (!pending.empty()) {
    key = pending.front();
    pending.pop_front();
  }
  console_idle();
  return key;
}

double clock_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
