// Keys and clock: key_waiting, read_key and clock_seconds over pluggable key sources.
#include "display/console.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "display/presenter.h"
#include "display/terminal_keys.h"

namespace {

std::vector<std::unique_ptr<KeySource>> sources;
std::deque<int> pending;
bool stretch_active = false;   // sources have been told begin()
double next_look = 0.0;        // coarse time of the next look at the sources

// The real sources are looked at every few milliseconds at most, so that a
// poll after every pixel stays nearly free.
constexpr double look_interval = 0.004;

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
}

void restore_all() {
  for (auto& source : sources) source->restore();
  stretch_active = false;
}

extern "C" void restore_on_signal(int signal_number) {
  restore_all();
  presenter_close();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void restore_at_exit() { console_shutdown(); }

}  // namespace

void console_init() {
  static bool done = false;
  if (done) return;
  done = true;
  if (auto terminal = open_terminal_keys()) sources.push_back(std::move(terminal));
  std::atexit(restore_at_exit);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal_number, restore_on_signal);
}

void console_shutdown() {
  restore_all();
  presenter_close();
}

void console_idle() {
  if (!stretch_active) return;
  for (auto& source : sources) source->end();
  stretch_active = false;
}

void console_add_key_source(std::unique_ptr<KeySource> source) { sources.push_back(std::move(source)); }

void console_remove_key_source(KeySource* source) {
  std::erase_if(sources, [source](const auto& held) { return held.get() == source; });
}

void console_reset() {
  restore_all();
  sources.clear();
  pending.clear();
  next_look = 0.0;
}

bool console_has_keyboard() { return !sources.empty(); }

int key_waiting() {
  if (!pending.empty()) return 1;
  if (sources.empty()) return 0;
  double now = coarse_seconds();
  if (now < next_look) return 0;
  next_look = now + look_interval;
  look_at_sources();
  return pending.empty() ? 0 : 1;
}

int read_key() {
  if (pending.empty() && sources.empty()) return 0;
  while (pending.empty()) {
    look_at_sources();
    if (!pending.empty() || sources.empty()) break;
    std::vector<pollfd> descriptors;
    for (auto& source : sources)
      if (source->wait_descriptor() >= 0) descriptors.push_back({source->wait_descriptor(), POLLIN, 0});
    // Wake at least every 16 ms so that a window keeps being refreshed and polled.
    if (descriptors.empty()) {
      timespec pause{0, 16'000'000};
      nanosleep(&pause, nullptr);
    } else {
      ::poll(descriptors.data(), descriptors.size(), 16);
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
