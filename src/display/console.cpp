// Keys, window and clock: one run's console over pluggable key sources, and the process's signal set-up.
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
#include "display/terminal_kind.h"
#include "display/terminal_preview.h"
#include "display/window_presenter.h"

namespace {

// Work a terminating signal does before the process ends: plain function
// pointers in fixed storage, so a handler never meets a destroyed object.
// Static because the signal handlers must reach it.
constexpr int cleanup_capacity = 4;
constinit std::atomic<void (*)()> signal_cleanups[cleanup_capacity] = {};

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

// While stopped the terminal is the shell's, with the settings it had.
extern "C" void restore_and_stop(int signal_number) {
  int saved_errno = errno;
  terminal_restore_from_signal();
  ::signal(signal_number, SIG_DFL);
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, signal_number);
  ::raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &stop_set, nullptr);  // stops here until continued
  install_handler(signal_number, restore_and_stop);
  terminal_resume_from_signal();
  errno = saved_errno;
}

// Continued after any stop, SIGSTOP included, which no handler sees: raw mode
// comes back where it was in force, whatever the shell set meanwhile.
extern "C" void resume_after_continue(int) {
  int saved_errno = errno;
  terminal_resume_from_signal();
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
  catch_signal(SIGCONT, resume_after_continue);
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
// True when standard output was one of them.
bool hold_closed_standard_descriptors() {
  bool output_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
    if (fd == 1) output_closed = true;
  }
  return output_closed;
}

// An exit that bypasses main's return (a library calling exit) still leaves
// the terminal as it was found.
void restore_at_exit() { restore_from_signal(); }

}  // namespace

ProcessStart console_start_process() {
  ProcessStart start;
  start.standard_output_closed = hold_closed_standard_descriptors();
  catch_terminating_signals();
  // Where not even a small block can be had, the C++ runtime could not throw
  // std::bad_alloc either (its reserve for exceptions is missing too): say so now.
  void* volatile probe = std::malloc(64);
  if (probe == nullptr) {
    start.ok = false;
    return start;
  }
  std::free(probe);
  std::atexit(restore_at_exit);
  return start;
}

void console_at_signal(void (*cleanup)()) {
  for (auto& slot : signal_cleanups) {
    void (*empty)() = nullptr;
    if (slot.load() == cleanup || slot.compare_exchange_strong(empty, cleanup)) return;
  }
}

double clock_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double coarse_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

// The real sources are looked at every few milliseconds at most, and the
// clock is read only every few polls, so that a poll after every pixel stays
// nearly free. Renderers poll at least every few microseconds, so the look
// is late by far less than a person can notice.
constexpr double look_interval = 0.004;
constexpr int polls_per_clock_reading = 16;
// A wait wakes this often to keep a window drawn and its events read.
constexpr int wait_tick_ms = 16;

class PresenterKeys : public KeySource {
 public:
  explicit PresenterKeys(Console& console) : console_(console) {}
  void collect(std::deque<int>& keys) override { console_.collect_presenter_keys(keys); }
  bool ready() const override { return console_.presenter_visible(); }
  bool quit_requested() const override { return console_.presenter_close_requested(); }

 private:
  Console& console_;
};

}  // namespace

Console::Console() = default;

Console::~Console() { shutdown(); }

void Console::attach_terminal_and_window(bool standard_output_closed) {
  standard_output_closed_ = standard_output_closed;
  attached_ = true;
  plain_terminal_ = terminal_is_plain();
  if (plain_terminal_) status_.use_plain_text();
  if (auto terminal = open_terminal_keys()) sources_.push_back(std::move(terminal));
  enable_window();
  sources_.push_back(presenter_keys());
}

void Console::shutdown() {
  restore_sources();
  stretch_active_ = false;
  presenter_.reset();
  output_failed();
}

bool Console::output_failed() {
  bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || standard_output_closed_;
  if (failed && !output_failure_reported_) {
    output_failure_reported_ = true;
    std::fputs("Could not write standard output\n", stderr);
    std::fflush(stderr);
  }
  return failed;
}

void Console::work_in_batch() {
  reset();
  if (presenter_) presenter_->close();
  presenter_.reset();
  window_enabled_ = false;
  batch_ = true;
  status_.disable();
}

bool Console::on_terminal(int fd) const { return attached_ && !batch_ && ::isatty(fd) != 0; }

void Console::begin_stretch() {
  if (stretch_active_) return;
  stretch_active_ = true;
  for (auto& source : sources_) source->begin();
}

void Console::look_at_sources() {
  begin_stretch();
  presenter_refresh(false);
  for (auto& source : sources_) {
    source->collect(pending_);
    if (source->quit_requested()) quit_requested_ = true;
  }
  // A key without a code is no keystroke.
  std::erase(pending_, 0);
}

// Sleeps until a source's descriptor turns readable or one tick has passed.
void Console::wait_for_sources() {
  std::vector<pollfd> descriptors;
  for (auto& source : sources_)
    if (source->ready() && source->wait_descriptor() >= 0)
      descriptors.push_back({source->wait_descriptor(), POLLIN, 0});
  if (descriptors.empty()) {
    timespec pause{0, wait_tick_ms * 1'000'000L};
    nanosleep(&pause, nullptr);
  } else {
    ::poll(descriptors.data(), descriptors.size(), wait_tick_ms);
  }
}

void Console::restore_sources() {
  for (auto& source : sources_) source->restore();
}

void Console::idle() {
  if (!stretch_active_) return;
  for (auto& source : sources_) source->end();
  stretch_active_ = false;
}

void Console::add_key_source(std::unique_ptr<KeySource> source) { sources_.push_back(std::move(source)); }

void Console::reset() {
  restore_sources();
  stretch_active_ = false;
  sources_.clear();
  pending_.clear();
  next_look_ = 0.0;
  polls_before_clock_ = 0;
}

bool Console::has_keyboard() const {
  if (quit_requested_) return false;
  return std::any_of(sources_.begin(), sources_.end(), [](const auto& source) { return source->ready(); });
}

int Console::key_waiting() {
  if (!pending_.empty() || quit_requested_) return 1;
  if (sources_.empty() || --polls_before_clock_ > 0) return 0;
  polls_before_clock_ = polls_per_clock_reading;
  double now = coarse_seconds();
  if (now < next_look_) return 0;
  next_look_ = now + look_interval;
  look_at_sources();
  return pending_.empty() && !quit_requested_ ? 0 : 1;
}

int Console::read_key() {
  if (quit_requested_) return 0;
  if (pending_.empty()) {
    if (!has_keyboard()) return 0;
    begin_stretch();
    // The person is about to look at the picture: show all of it now.
    presenter_refresh(true);
    for (;;) {
      look_at_sources();
      if (!pending_.empty() || !has_keyboard()) break;
      wait_for_sources();
    }
  }
  int key = 0;
  if (!pending_.empty()) {
    key = pending_.front();
    pending_.pop_front();
  }
  idle();
  return key;
}

int Console::read_key_with_prompt(const char* prompt) {
  if (!terminal_keys_ready() || !has_keyboard()) return read_key();
  const int fd = status_.prompt_descriptor();
  status_.write_prompt(fd, prompt);
  int key = read_key();
  status_.erase_prompt(fd);
  return key;
}

void Console::wait_after_picture(Display& display, int x, int y, int width, int height) {
  if (!has_keyboard()) return;
  TerminalPreview preview(display, *this, x, y, width, height);
  read_key_with_prompt("Picture done: press a key");
}

void Console::presenter_open(const Display& display, int width, int height) {
  if (!presenter_ && window_enabled_ && !window_tried_) {
    window_tried_ = true;
    presenter_ = connect_window_presenter();
  }
  if (presenter_) presenter_->open(display, width, height);
}

void Console::presenter_refresh(bool force) {
  if (presenter_) presenter_->refresh(force);
}

void Console::presenter_close() {
  if (presenter_) presenter_->close();
}

bool Console::presenter_visible() const { return presenter_ && presenter_->visible(); }

void Console::use_presenter(std::unique_ptr<Presenter> presenter) {
  if (presenter_) presenter_->close();
  presenter_ = std::move(presenter);
  window_tried_ = true;
}

void Console::collect_presenter_keys(std::deque<int>& keys) {
  if (presenter_) presenter_->collect_keys(keys);
}

bool Console::presenter_close_requested() const { return presenter_ && presenter_->close_requested(); }

std::unique_ptr<KeySource> Console::presenter_keys() { return std::make_unique<PresenterKeys>(*this); }

bool Console::wait_for_input(const std::function<bool()>& other_input) {
  if (!pending_.empty()) return true;
  if (!has_keyboard()) return false;
  begin_stretch();
  presenter_refresh(true);
  for (;;) {
    look_at_sources();
    if (!pending_.empty() || other_input()) return true;
    if (!has_keyboard()) return false;
    wait_for_sources();
  }
}
