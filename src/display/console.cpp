// Keys and clock: key_waiting, read_key and clock_seconds over pluggable key sources.
#include "display/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "display/presenter.h"
#include "display/terminal_keys.h"

namespace {

// Allocates nothing before main: a namespace-scope std::deque would, and a
// failure there could not be reported. The pending keys are made on first use.
std::vector<std::unique_ptr<KeySource>> sources;
bool stretch_active = false;   // sources have been told begin()
double next_look = 0.0;        // coarse time of the next look at the sources
int polls_before_clock = 0;    // polls left before the clock is read again

std::deque<int>& pending() {
  static std::deque<int> keys;
  return keys;
}

// The real sources are looked at every few milliseconds at most, and the
// clock is read only every few polls, so that a poll after every pixel stays
// nearly free. Renderers poll at least every few microseconds, so the look
// is late by far less than a person can notice.
constexpr double look_interval = 0.004;
constexpr int polls_per_clock_reading = 16;
// A wait wakes this often to keep a window drawn and its events read.
constexpr int wait_tick_ms = 16;

// Work a terminating signal does before the process ends: plain function
// pointers in fixed storage, so a handler never meets a destroyed object.
constexpr int cleanup_capacity = 4;
constinit std::atomic<void (*)()> signal_cleanups[cleanup_capacity] = {};

// Set when standard output was found closed at start; reported like any failed write.
bool standard_output_closed = false;
bool output_failure_reported = false;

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
  auto& keys = pending();
  for (auto& source : sources) source->collect(keys);
  // A key without a code is no keystroke.
  std::erase(keys, 0);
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

void restore_sources() {
  for (auto& source : sources) source->restore();
}

// What every handler does first. Only async-signal-safe work on static storage
// that lives until _exit: the handler may run while exit destroys everything else.
void restore_from_signal() {
  terminal_restore_from_signal();
  for (auto& slot : signal_cleanups)
    if (auto cleanup = slot.load(std::memory_order_acquire)) cleanup();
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

// Ends the process by the same signal, so that the parent sees what ended it.
extern "C" void restore_and_die(int signal_number) {
  restore_from_signal();
  // The window goes with the process: the display server drops a dead client's windows.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered as the handler returns
}

extern "C" void restore_and_stop(int signal_number) {
  int saved_errno = errno;
  terminal_restore_from_signal();  // the next look makes the terminal raw again once we are back in front
  ::signal(signal_number, SIG_DFL);
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, signal_number);
  ::raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &stop_set, nullptr);  // stops here until continued
  install_handler(signal_number, restore_and_stop);
  errno = saved_errno;
}

// Catches a signal only where it still has its default action: one ignored at
// start stays ignored (nohup, background jobs), and one a runtime such as the
// address sanitizer already handles stays with it.
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction previous{};
  if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) return;
  install_handler(signal_number, handler);
}

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP
// that cannot be caught and SIGPIPE and SIGXFSZ that are ignored instead.
void catch_terminating_signals() {
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                            SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGSYS})
    catch_signal(signal_number, restore_and_die);
#ifdef SIGSTKFLT
  catch_signal(SIGSTKFLT, restore_and_die);
#endif
#ifdef SIGPWR
  catch_signal(SIGPWR, restore_and_die);
#endif
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    catch_signal(signal_number, restore_and_die);
  catch_signal(SIGTSTP, restore_and_stop);
  // A write past the file size limit or into a pipe nobody reads fails with an
  // error that is reported, instead of killing the program without a word.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

// A standard descriptor closed at start would be the number the next open
// returns, and a TGA file or the script would take its place: diagnostics would
// land in a picture. Each one closed is held by a descriptor that fails every
// transfer on it as a closed one would (reads from a write-only /dev/null,
// writes to a read-only one).
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
    if (fd == 1) standard_output_closed = true;
  }
}

void restore_at_exit() { console_shutdown(); }

}  // namespace

bool console_init() {
  static bool done = false;
  if (done) return true;
  done = true;
  hold_closed_standard_descriptors();
  catch_terminating_signals();
  // Where not even a small block can be had, the C++ runtime could not throw
  // std::bad_alloc either (its reserve for exceptions is missing too): say so now.
  void* volatile probe = std::malloc(64);
  if (probe == nullptr) return false;
  std::free(probe);
  try {
    pending();
    if (auto terminal = open_terminal_keys()) sources.push_back(std::move(terminal));
    presenter_enable_window();
    sources.push_back(presenter_keys());
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::atexit(restore_at_exit);
  return true;
}

void console_shutdown() {
  restore_sources();
  stretch_active = false;
  presenter_shutdown();
  console_output_failed();
}

bool console_output_failed() {
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || standard_output_closed;
  if (failed && !output_failure_reported) {
    output_failure_reported = true;
    std::fputs("Could not write standard output\n", stderr);
    std::fflush(stderr);
  }
  return failed;
}

void console_at_signal(void (*cleanup)()) {
  for (auto& slot : signal_cleanups) {
    void (*empty)() = nullptr;
    if (slot.load() == cleanup || slot.compare_exchange_strong(empty, cleanup)) return;
  }
}

void console_idle() {
  if (!stretch_active) return;
  for (auto& source : sources) source->end();
  stretch_active = false;
}

void console_add_key_source(std::unique_ptr<KeySource> source) {
  sources.push_back(std::move(source));
}

void console_reset() {
  restore_sources();
  stretch_active = false;
  sources.clear();
  pending().clear();
  next_look = 0.0;
  polls_before_clock = 0;
}

bool console_has_keyboard() {
  return std::any_of(sources.begin(), sources.end(), [](const auto& source) { return source->ready(); });
}

int key_waiting() {
  auto& keys = pending();
  if (!keys.empty()) return 1;
  if (sources.empty() || --polls_before_clock > 0) return 0;
  polls_before_clock = polls_per_clock_reading;
  double now = coarse_seconds();
  if (now < next_look) return 0;
  next_look = now + look_interval;
  look_at_sources();
  return keys.empty() ? 0 : 1;
}

int read_key() {
  auto& keys = pending();
  if (keys.empty()) {
    if (!console_has_keyboard()) return 0;
    begin_stretch();
    // The person is about to look at the picture: show all of it now.
    presenter_refresh(true);
    for (;;) {
      look_at_sources();
      if (!keys.empty() || !console_has_keyboard()) break;
      wait_for_sources();
    }
  }
  int key = 0;
  if (!keys.empty()) {
    key = keys.front();
    keys.pop_front();
  }
  console_idle();
  return key;
}

double clock_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
