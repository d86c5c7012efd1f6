// The explorer's latencies, headless: a key to a whole new view of the default
// picture at MAXITER 1000, and a key during a long draw to that draw's end.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "app/explore_screen.h"
#include "app/explore_session.h"
#include "app/explorer.h"
#include "base/key_codes.h"
#include "display/console.h"
#include "render/row_pipeline.h"

namespace {

// Hands over its keys one at a time, each once the moment the bench set has
// come (a little after a draw's end, or during a draw), and notes that moment.
class TimedKeys : public KeySource {
 public:
  void collect(std::deque<int>& keys) override {
    if (next_ >= keys_.size() || clock_seconds() < due_) return;
    keys.push_back(keys_[next_++]);
    // From the moment the key could first be seen: the console's looks at its sources are part of the latency.
    handed_over = due_;
    due_ = 1e300;
  }
  void schedule(double at) { due_ = at; }
  std::vector<int> keys_;
  double handed_over = 0;

 private:
  size_t next_ = 0;
  double due_ = 1e300;
};

// The console screen, with each draw's start and end clocked and the next key scheduled.
class ClockedScreen : public ExplorerScreen {
 public:
  ClockedScreen(ConsoleScreen& screen, TimedKeys& keys, bool key_during_draw)
      : screen_(screen), keys_(keys), key_during_draw_(key_during_draw) {}
  bool draw(const Fractal& view) override {
    const double start = clock_seconds();
    if (key_during_draw_) keys_.schedule(start + 0.05);  // well inside the draw, which takes a fifth of a second or more
    const bool complete = screen_.draw(view);
    const double end = clock_seconds();
    if (keys_.handed_over > 0) latencies.push_back(end - keys_.handed_over);
    keys_.handed_over = 0;
    if (!key_during_draw_) keys_.schedule(end + 0.02);
    draws.push_back(end - start);
    return complete;
  }
  bool next_input(ExplorerInput& input, bool drawn) override {
    if (key_during_draw_) keys_.schedule(clock_seconds());
    return screen_.next_input(input, drawn);
  }
  void show_status(const std::string&) override {}
  std::vector<double> latencies;
  std::vector<double> draws;

 private:
  ConsoleScreen& screen_;
  TimedKeys& keys_;
  bool key_during_draw_;
};

class NoOutputs : public ExplorerOutputs {
 public:
  std::string print_block(const Fractal&) override { return ""; }
  std::string append_keyframe(const Fractal&) override { return ""; }
  std::string save_picture(const Fractal&) override { return ""; }
};

std::vector<double> measure(Fractal start, std::vector<int> keys, bool key_during_draw) {
  Console console;
  auto source = std::make_unique<TimedKeys>();
  TimedKeys& timed = *source;
  timed.keys_ = std::move(keys);
  console.add_key_source(std::move(source));
  ConsoleScreen screen(console, nullptr, configured_threads());
  ClockedScreen clocked(screen, timed, key_during_draw);
  Explorer explorer(std::move(start));
  NoOutputs outputs;
  run_explorer(explorer, clocked, outputs);
  return clocked.latencies;
}

void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  if (times.empty()) return;
  std::printf("%-62s best %.4f s, median %.4f s, worst %.4f s (%zu)\n", what, times.front(), times[times.size() / 2],
              times.back(), times.size());
}

}  // namespace

int main() {
  std::printf("explore_bench: %d threads\n", configured_threads());
  Fractal picture("cpm");
  (void)picture.set_maxiter(1000);
  (void)picture.spread(0, 999, 0, 0, 90, 255, 230, 40);
  std::vector<int> arrows;
  for (int k = 0; k < 8; ++k) arrows.push_back(k % 2 == 0 ? KEY_RIGHT : KEY_LEFT);
  arrows.push_back('q');
  report("key to the whole new view, default picture at maxiter 1000:", measure(picture, arrows, false));

  // Deep in the seahorse valley at the largest limit: seconds of drawing.
  Fractal slow("cpm");
  slow.x0 = -0.7455;
  slow.x1 = -0.7445;
  slow.y0 = 0.1125;
  slow.y1 = 0.11325;
  (void)slow.set_maxiter(65535);
  std::vector<int> cuts = {'m', 'm', 'm', 'm', 'm', 'q'};
  report("key during a long draw to the draw's end (cut short):", measure(slow, cuts, true));
  return 0;
}
