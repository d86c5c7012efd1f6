// Renderers seen through a test context: progress, aborts and the keys that cause them, over all four.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "display/console.h"
#include "render/boundary_scan.h"
#include "render/renderers.h"
#include "scene/fractal.h"
#include "test_support.h"

namespace {

// Records what a renderer draws and reports; asks it to stop at a chosen poll.
class TestContext : public RenderContext {
 public:
  struct Plot {
    char kind;  // 'r'gb, 'i'ndex or 'v'alue
    int x, y;
    double value;
    bool operator==(const Plot&) const = default;
  };

  void plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) override {
    plots.push_back({'r', x, y, static_cast<double>(r << 16 | g << 8 | b)});
  }
  void plot_index(int16_t x, int16_t y, int32_t index) override { plots.push_back({'i', x, y, double(index)}); }
  void plot_value(int16_t x, int16_t y, float value) override { plots.push_back({'v', x, y, value}); }
  bool abort_requested(int key) override {
    keys_asked.push_back(key);
    if (++polls != abort_at_poll) return false;
    aborted = true;
    return true;
  }
  void progress(int64_t done, int64_t total) override { reports.push_back({done, total}); }
  int threads() const override { return thread_count; }
  void points_evaluated(int count) override {
    points += count;
    if (aborted) points_after_abort += count;
  }

  int thread_count = 1;
  long abort_at_poll = -1;  // never
  long polls = 0;
  std::vector<int> keys_asked;
  std::vector<Plot> plots;
  std::vector<std::pair<int64_t, int64_t>> reports;
  std::atomic<bool> aborted{false};
  std::atomic<int> points{0};
  std::atomic<int> points_after_abort{0};
};

struct RendererCase {
  const char* name;
  int (*renderer)(const Fractal&, RenderContext&);
  int abort_key;
  int64_t total;  // progress units of the picture below
};

// 64 x 48 pixels of the default window: enough for the boundary scan to poll.
Fractal picture(const char* renderer) {
  Fractal f("cpm");
  f.set_screen(0, 0, 64, 48);
  f.set_show(renderer, 0.8, std::string(renderer) == "3ds" ? 20 : 1);
  return f;
}

const RendererCase renderer_cases[] = {
    {"2d", render_2d, KEY_ESCAPE, 48},
    {"3d", render_3d, KEY_ESCAPE, 48},
    {"3ds", render_3ds, KEY_ESCAPE, 20},
    {"bsm", render_bsm, 'q', 64 * 48},
};

using RenderContextTest = testing::Test;

TEST_F(RenderContextTest, ProgressClimbsToTheTotalAndPollsAskForTheRenderersKey) {
  for (const auto& c : renderer_cases) {
    TestContext context;
    const Fractal f = picture(c.name);
    ASSERT_EQ(c.renderer(f, context), 1) << c.name;
    ASSERT_FALSE(context.reports.empty()) << c.name;
    EXPECT_EQ(context.reports.back(), (std::pair<int64_t, int64_t>{c.total, c.total})) << c.name;
    EXPECT_TRUE(std::is_sorted(context.reports.begin(), context.reports.end())) << c.name;
    EXPECT_GT(context.polls, 0) << c.name;
    EXPECT_TRUE(std::all_of(context.keys_asked.begin(), context.keys_asked.end(),
                            [&](int key) { return key == c.abort_key; }))
        << c.name;
  }
}

TEST_F(RenderContextTest, AnAbortStopsTheRenderAtThatPollAndLeavesAPrefixOfTheWholePicture) {
  // On two threads the drawing thread also polls while it evaluates rows
  // itself, so the polls fall differently; what is drawn is still a prefix.
  for (const auto& c : renderer_cases) {
    TestContext whole;
    ASSERT_EQ(c.renderer(picture(c.name), whole), 1) << c.name;
    ASSERT_GE(whole.polls, 3) << c.name;
    for (int threads : {1, 2}) {
      for (long n : {1L, whole.polls / 3, whole.polls - 1}) {
        TestContext stopped;
        stopped.thread_count = threads;
        stopped.abort_at_poll = n;
        EXPECT_EQ(c.renderer(picture(c.name), stopped), 0) << c.name << " at poll " << n << " on " << threads;
        EXPECT_EQ(stopped.polls, n) << c.name << ": no poll after the abort";
        ASSERT_LT(stopped.plots.size(), whole.plots.size()) << c.name;
        EXPECT_TRUE(std::equal(stopped.plots.begin(), stopped.plots.end(), whole.plots.begin()))
            << c.name << " at poll " << n << " on " << threads;
        if (c.renderer == render_2d && threads == 1) {
          EXPECT_EQ(stopped.plots.size(), static_cast<size_t>(n)) << "a poll per pixel";
        }
      }
    }
  }
}

TEST_F(RenderContextTest, RowsEvaluatedAheadOnWorkersDrawTheSamePicture) {
  for (const auto& c : renderer_cases) {
    TestContext serial;
    ASSERT_EQ(c.renderer(picture(c.name), serial), 1) << c.name;
    for (int threads : {2, 3, 8}) {
      TestContext threaded;
      threaded.thread_count = threads;
      ASSERT_EQ(c.renderer(picture(c.name), threaded), 1) << c.name;
      EXPECT_EQ(threaded.plots, serial.plots) << c.name << " on " << threads << " threads";
      EXPECT_EQ(threaded.reports, serial.reports) << c.name << " on " << threads << " threads";
    }
  }
}

TEST_F(RenderContextTest, AnAbortCancelsWorkersBusyWithLongOrbits) {
  // Points just left of the cusp at c = 1/4 converge to the fixed point so
  // slowly that no orbit comes back to an exact earlier state within the
  // limit, and those just right of it escape only after tens of thousands of
  // steps: every row is long work that no cycle cut shortens. A row is 16
  // groups of 64 points, and a worker looks for the cancel between groups.
  constexpr int width = 1024, group = 64;
  for (const char* renderer : {"2d", "3d"}) {
    Fractal f = picture(renderer);
    f.set_screen(0, 0, width, 48);
    f.x0 = 0.2499990;
    f.x1 = 0.2500002;
    f.y0 = -1e-7;
    f.y1 = 1e-7;
    f.set_maxiter(65535);
    for (int threads : {2, 3}) {
      TestContext context;
      context.thread_count = threads;
      context.abort_at_poll = 2;  // once the workers are under way
      EXPECT_EQ((std::string(renderer) == "2d" ? render_2d : render_3d)(f, context), 0) << renderer;
      EXPECT_EQ(context.polls, 2) << renderer;
      // After the key, each worker finishes at most the group it is in (and
      // one it may have begun while the cancel was being set), not the rest
      // of its row, let alone further rows.
      EXPECT_LE(context.points_after_abort, 2 * group * (threads - 1)) << renderer << " on " << threads;
      EXPECT_LT(context.points, width * 4) << renderer << " on " << threads;
    }
  }
}

// The real keys, through the console and the display: each renderer stops on
// its own abort key only, and other keys are consumed without changing the picture.
using AbortKeyTest = RecordingTest;

TEST_F(AbortKeyTest, EachRendererStopsOnItsOwnKeyOnly) {
  struct Case {
    const char* renderer;
    int key;
    bool stops;
  } cases[] = {
      {"2d", KEY_ESCAPE, true}, {"2d", 'q', false},  {"2d", KEY_UP, false},
      {"3d", KEY_ESCAPE, true}, {"3d", 'q', false},  {"3ds", KEY_ESCAPE, true},
      {"3ds", 'x', false},      {"bsm", 'q', true},  {"bsm", 'Q', false},
      {"bsm", KEY_ESCAPE, false},
  };
  run_.target.expansion_mode = 1;  // every scan but the first of a run follows all neighbours
  for (const auto& c : cases) {
    const RendererCase& r = *std::find_if(std::begin(renderer_cases), std::end(renderer_cases),
                                          [&](const RendererCase& rc) { return std::string(rc.name) == c.renderer; });
    run_.console.reset();
    drawn.clear();
    ASSERT_EQ(draw_with(r.renderer, picture(c.renderer)), 1);
    const std::vector<Put> whole = drawn;

    run_.console.reset();
    drawn.clear();
    run_.console.add_key_source(std::make_unique<ScriptedKeys>(std::deque<int>{c.key}));
    EXPECT_EQ(draw_with(r.renderer, picture(c.renderer)), c.stops ? 0 : 1) << c.renderer << " key " << c.key;
    if (c.stops) {
      EXPECT_LT(drawn.size(), whole.size()) << c.renderer;
      EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), whole.begin())) << c.renderer;
    } else {
      EXPECT_EQ(drawn, whole) << c.renderer << " key " << c.key;
      EXPECT_EQ(run_.console.key_waiting(), 0) << "the key was consumed";
    }
  }
}

}  // namespace
