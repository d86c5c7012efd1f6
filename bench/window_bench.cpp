// What showing the window costs a flat picture, and what one key_waiting poll costs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "bench_clock.h"
#include "display/console.h"
#include "display/presenter.h"
#include "display/video_modes.h"
#include "display/window_presenter.h"
#include "render/renderers.h"
#include "scene/fractal.h"
#include "bench_run.h"

namespace {

// Best of several runs, alternating, so that other work on the machine
// disturbs both sides alike and the fastest run of each is compared.
constexpr int repetitions = 7;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window presenter, shown only while switched on so that one connection to
// the display server serves every run; it also clocks the time spent in it.
class SwitchedWindow : public Presenter {
 public:
  explicit SwitchedWindow(std::unique_ptr<Presenter> window) : window_(std::move(window)) {}
  void open(const Display& display, int width, int height) override {
    if (on) window_->open(display, width, height);
  }
  void refresh(bool force) override {
    double start = seconds_now();
    window_->refresh(force);
    inside += seconds_now() - start;
  }
  void close() override { window_->close(); }
  bool visible() const override { return window_->visible(); }
  void collect_keys(std::deque<int>& keys) override {
    double start = seconds_now();
    window_->collect_keys(keys);
    inside += seconds_now() - start;
  }
  bool on = false;
  double inside = 0.0;  // seconds spent showing the picture and reading the window's events

 private:
  std::unique_ptr<Presenter> window_;
};

struct Timing {
  double wall = 0.0;
  double cpu = 0.0;     // this process only, apart from the display server's share
  double window = 0.0;  // inside the presenter
};

// The default flat picture (cpm, maxiter 50, 1024 x 768, the default window of
// the plane) with a palette that colours it, so that every row it draws
// changes what the window must show. Opening and closing the window are not
// part of a picture's time, as in the program.
Timing time_picture(SwitchedWindow* presenter) {
  Fractal fractal("cpm");
  fractal.set_maxiter(50);
  fractal.spread(0, 49, 0, 0, 90, 255, 230, 40);
  bench_run().display.open("1024x768 64kr");
  if (presenter != nullptr) presenter->inside = 0.0;
  DisplayContext context(fractal, bench_run().target);
  double cpu = process_cpu_seconds();
  double start = seconds_now();
  render_2d(fractal, context);
  Timing timing{seconds_now() - start, process_cpu_seconds() - cpu, presenter != nullptr ? presenter->inside : 0.0};
  bench_run().display.close();
  return timing;
}

Timing best(const std::vector<Timing>& timings) {
  Timing result = timings.front();
  for (const Timing& t : timings) {
    result.wall = std::min(result.wall, t.wall);
    result.cpu = std::min(result.cpu, t.cpu);
    result.window = std::min(result.window, t.window);
  }
  return result;
}

// A keyboard nobody types on: every look at it finds nothing.
class SilentKeys : public KeySource {
 public:
  void collect(std::deque<int>&) override {}
};

double nanoseconds_per_poll() {
  constexpr int polls = 20'000'000;
  int seen = 0;
  double start = seconds_now();
  for (int i = 0; i < polls; ++i) seen += bench_run().console.key_waiting();
  double seconds = seconds_now() - start;
  if (seen != 0) std::printf("  (unexpected keys: %d)\n", seen);
  return seconds * 1e9 / polls;
}

}  // namespace

int main() {
  constexpr double pixels = 1024.0 * 768.0;

  Console& console = bench_run().console;
  console.reset();
  double bare = nanoseconds_per_poll();
  console.add_key_source(std::make_unique<SilentKeys>());
  double with_keyboard = nanoseconds_per_poll();
  console.reset();
  std::printf("key_waiting per call: %.2f ns without a keyboard, %.2f ns with one (looked at every 4 ms at most)\n",
              bare, with_keyboard);

  std::unique_ptr<Presenter> window = connect_window_presenter();
  if (!window) {
    Timing headless = best({time_picture(nullptr), time_picture(nullptr), time_picture(nullptr)});
    std::printf("default 2d picture, headless: %.3f s (%.1f ns per pixel; key_waiting with a keyboard = %.1f %%)\n",
                headless.wall, headless.wall * 1e9 / pixels, with_keyboard * pixels / headless.wall * 1e-7);
    std::printf("window: skipped (no display server; run under Xvfb with DISPLAY set to measure it)\n");
    return 0;
  }

  auto switched = std::make_unique<SwitchedWindow>(std::move(window));
  SwitchedWindow& presenter = *switched;
  console.use_presenter(std::move(switched));
  std::vector<Timing> headless_times, window_times;
  for (int i = 0; i < repetitions; ++i) {
    presenter.on = false;
    console.reset();
    headless_times.push_back(time_picture(nullptr));

    presenter.on = true;
    console.add_key_source(console.presenter_keys());
    window_times.push_back(time_picture(&presenter));
  }
  console.reset();
  console.use_presenter(nullptr);

  Timing headless = best(headless_times);
  Timing shown = best(window_times);
  std::printf("default 2d picture, best of %d (goal: the window costs under 5 %% of render time):\n", repetitions);
  std::printf("  inside the window         %.4f s = %.2f %% of the headless picture\n", shown.window,
              shown.window / headless.wall * 100.0);
  std::printf("  wall time    headless %.3f s, window %.3f s: window/headless = %.3f\n", headless.wall, shown.wall,
              shown.wall / headless.wall);
  std::printf("  process CPU  headless %.3f s, window %.3f s: window/headless = %.3f\n", headless.cpu, shown.cpu,
              shown.cpu / headless.cpu);
  return 0;
}
