// Boundary scan: escape counts, the scan's phases, the 'q' poll and storage failure.
#include "render/boundary_scan.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "display/console.h"
#include "scene/fractal.h"
#include "test_support.h"

namespace {

// The count as the orbit defines it: k + 1 for the first z_k (z_1 = c) outside
// radius 2, looking no further than z_(limit-2); otherwise the limit (at least 2).
uint16_t reference_count(float x, float y, uint16_t limit) {
  const long double cx = x, cy = y;
  long double zx = cx, zy = cy;
  for (int k = 1; k <= static_cast<int>(limit) - 2; ++k) {
    if (zx * zx + zy * zy > 4.0L) return static_cast<uint16_t>(k + 1);
    const long double next_x = zx * zx - zy * zy + cx;
    zy = 2.0L * zx * zy + cy;
    zx = next_x;
  }
  return limit < 2 ? 2 : limit;
}

TEST(EscapeCount, MatchesTheOrbitForATableOfPoints) {
  const float points[][2] = {
      {0.0f, 0.0f},     {-1.0f, 0.0f},   {-0.1f, 0.2f},    // inside
      {3.0f, 0.0f},     {-2.5f, 1.0f},   {1.5f, 1.5f},     // outside radius 2
      {2.0f, 0.0f},     {0.0f, -2.0f},   {-2.0f, 0.0f},    // exactly on radius 2
      {0.3f, 0.0f},     {-0.75f, 0.1f},  {0.26f, 0.0f},    // escape after a while
      {-0.75f, 0.00009f}, {0.3f, 0.5f},  {-1.3f, 0.07f},
  };
  const uint16_t limits[] = {1, 2, 3, 4, 5, 10, 50, 1000, 65535};
  for (const auto& p : points)
    for (uint16_t limit : limits)
      EXPECT_EQ(escape_count_at(p[0], p[1], limit), reference_count(p[0], p[1], limit))
          << "c = (" << p[0] << ", " << p[1] << "), limit " << limit;
}

TEST(EscapeCount, MatchesTheOrbitOverWholeWindows) {
  // Inside points stop early when their orbit repeats exactly; that must never
  // change a count, near the boundary where orbits settle slowly included.
  struct Window {
    double x0, x1, y0, y1;
    int width, height;
    uint16_t limit;
  };
  const Window windows[] = {
      {-2.1, 0.7, -1.25, 1.25, 96, 72, 1000},
      {-0.76, -0.74, -0.01, 0.01, 30, 30, 10000},
      {0.24, 0.26, -0.01, 0.01, 30, 30, 10000},
  };
  for (const auto& w : windows) {
    int mismatches = 0;
    for (int j = 0; j <= w.height; ++j) {
      for (int i = 0; i <= w.width; ++i) {
        const auto x = static_cast<float>(w.x0 + i * (w.x1 - w.x0) / w.width);
        const auto y = static_cast<float>(w.y0 + j * (w.y1 - w.y0) / w.height);
        mismatches += escape_count_at(x, y, w.limit) != reference_count(x, y, w.limit);
      }
    }
    EXPECT_EQ(mismatches, 0) << "window at " << w.x0 << ", " << w.y0 << ", limit " << w.limit;
  }
}

TEST(EscapeCount, PinnedValues) {
  struct Case {
    float x, y;
    uint16_t limit;
    uint16_t count;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 1, 2},     {0.0f, 0.0f, 2, 2},   {0.0f, 0.0f, 3, 3},  {0.0f, 0.0f, 50, 50},
      {3.0f, 0.0f, 50, 2},    {3.0f, 0.0f, 3, 2},
      // |c| = 2 stays (the test is strict); z_2 = 6 leaves: count 3.
      {2.0f, 0.0f, 3, 3},     {2.0f, 0.0f, 4, 3},   {2.0f, 0.0f, 50, 3},
      // z_2 = -4 + 2i leaves at the first step that may look at it.
      {0.0f, 2.0f, 4, 3},
      // -2 is fixed at radius 2 after one step: never escapes.
      {-2.0f, 0.0f, 100, 100},
      // c = 1: z = 1, 2, 5: z_3 leaves, count 4; with limit 4 z_3 is not looked at.
      {1.0f, 0.0f, 5, 4},     {1.0f, 0.0f, 4, 4},   {1.0f, 0.0f, 3, 3},
      {0.0f, 0.0f, 65535, 65535},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_count_at(c.x, c.y, c.limit), c.count) << "c = (" << c.x << ", " << c.y << "), limit " << c.limit;
}

// A Fractal that draws nothing stands in for the block being rendered.
class BoundaryScanTest : public ::testing::Test {
 protected:
  void SetUp() override { fractal_.set_no_display(); }

  Grid<int16_t> values(int16_t width, int16_t height) { return *alloc_grid<int16_t>(width, height); }

  Fractal fractal_{"cpm"};
  TestRun run_;
  DisplayContext context_{fractal_, run_.target};
  int16_t& expansion_mode = run_.target.expansion_mode;
};

struct Window {
  double x0, x1, y0, y1;
  int16_t width, height;
  uint16_t limit;
};

const Window default_window{-2.1, 0.7, -1.25, 1.25, 64, 48, 50};

std::unique_ptr<BoundaryScan> make_scan(const Window& w, Grid<int16_t>& values, RenderContext& context) {
  return std::make_unique<BoundaryScan>(w.x0, w.x1, w.y0, w.y1, w.width, w.height, w.limit, values, context);
}

int unvisited_cells(const Grid<int16_t>& values) {
  int count = 0;
  for (int i = 0; i < values.rows(); ++i)
    for (int j = 0; j < values.columns(); ++j) count += values(i, j) == 0;
  return count;
}

TEST_F(BoundaryScanTest, CornerCoordinatesReachTheFarEndWithoutDrift) {
  // A running sum in single precision drifts by several units in the last place over 1024 steps.
  Grid<int16_t> v = values(1024, 768);
  BoundaryScan scan(-2.1, 0.7, -1.25, 1.25, 1024, 768, 50, v, context_);
  EXPECT_EQ(scan.corner_x(0), -2.1f);
  EXPECT_EQ(scan.corner_x(1024), 0.7f);
  EXPECT_EQ(scan.corner_y(0), -1.25f);
  EXPECT_EQ(scan.corner_y(768), 1.25f);
  EXPECT_EQ(scan.corner_x(512), static_cast<float>(-2.1L + 512 * ((0.7L - -2.1L) / 1024)));
}

TEST_F(BoundaryScanTest, EveryCornerIsComputedAtMostOnce) {
  const Window windows[] = {
      default_window,
      {-0.8, -0.7, 0.05, 0.15, 40, 30, 200},  // mostly boundary
      {-2.1, 0.7, -1.25, 1.25, 16, 12, 65535},
  };
  for (int mode : {0, 1}) {
    for (const auto& w : windows) {
      expansion_mode = static_cast<int16_t>(mode);
      Grid<int16_t> v = values(w.width, w.height);
      auto scan = make_scan(w, v, context_);
      scan->seed_border();
      ASSERT_EQ(scan->drain_cells(), 1);
      uint64_t computed = 0;
      for (int i = 0; i <= w.width; ++i)
        for (int j = 0; j <= w.height; ++j) computed += scan->corner(i, j) != BoundaryScan::not_computed;
      // Counted once each: by the kernel, or taken from the mirror corner.
      EXPECT_EQ(scan->evaluations() + scan->mirrored(), computed) << "mode " << mode << ", limit " << w.limit;
      if (w.y0 == -w.y1) {
        EXPECT_GT(scan->mirrored(), 0u) << "a window symmetric about the axis";
      }
      EXPECT_LT(computed, static_cast<uint64_t>(w.width + 1) * (w.height + 1));
    }
  }
}

TEST_F(BoundaryScanTest, CompletedScanMatchesTheEscapeTimePicture) {
  // Windows whose level sets are large and simple: boundary scanning must
  // reproduce every cell of the full escape-time picture.
  const Window windows[] = {
      {0.5, 1.5, 0.5, 1.5, 48, 40, 30},
      {-2.1, 0.7, -1.25, 1.25, 56, 40, 12},
      {-0.3, -0.1, -0.1, 0.1, 10, 10, 65535},  // inside: the limit everywhere
  };
  for (int mode : {0, 1}) {
    for (const auto& w : windows) {
      expansion_mode = static_cast<int16_t>(mode);
      Grid<int16_t> v = values(w.width, w.height);
      auto scan = make_scan(w, v, context_);
      ASSERT_EQ(scan->run(), 1);
      int mismatches = 0;
      for (int i = 0; i < w.width; ++i)
        for (int j = 0; j < w.height; ++j)
          mismatches += static_cast<uint16_t>(v(i, j)) != escape_count_at(scan->corner_x(i), scan->corner_y(j), w.limit);
      EXPECT_EQ(mismatches, 0) << "mode " << mode << ", limit " << w.limit;
    }
  }
}

TEST_F(BoundaryScanTest, FirstDrainFollowsEdgesAndLaterOnesAllNeighbours) {
  Grid<int16_t> first_values = values(default_window.width, default_window.height);
  auto first = make_scan(default_window, first_values, context_);
  ASSERT_EQ(first->run(), 1);
  EXPECT_EQ(expansion_mode, 1);

  Grid<int16_t> second_values = values(default_window.width, default_window.height);
  auto second = make_scan(default_window, second_values, context_);
  ASSERT_EQ(second->run(), 1);
  EXPECT_EQ(expansion_mode, 1);

  // Following diagonals and ignoring the edge test reaches more corners.
  EXPECT_GT(second->evaluations(), first->evaluations());
  EXPECT_EQ(unvisited_cells(first_values), 0);
  EXPECT_EQ(unvisited_cells(second_values), 0);
}

TEST_F(BoundaryScanTest, WindowOutsideTheDiscPushesNothingAndFillsWithTwo) {
  Grid<int16_t> v = values(20, 10);
  BoundaryScan scan(3.0, 4.0, 3.0, 4.0, 20, 10, 50, v, context_);
  scan.seed_border();
  EXPECT_FALSE(scan.pop_cell().has_value());
  // Only the border cells' corners were computed: two full corner rows at the
  // top and at the bottom, two corner columns on each side between them.
  EXPECT_EQ(scan.evaluations(), 4u * 21 + 4u * 7);
  ASSERT_EQ(scan.drain_cells(), 1);
  scan.fill_unvisited();
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 10; ++j) EXPECT_EQ(v(i, j), 2);
}

TEST_F(BoundaryScanTest, ThinPicturesAreAllBorder) {
  for (auto [width, height] : {std::pair<int16_t, int16_t>{1, 30}, {30, 1}, {1, 1}}) {
    Grid<int16_t> v = values(width, height);
    BoundaryScan scan(-2.1, 0.7, -1.25, 1.25, width, height, 50, v, context_);
    scan.seed_border();
    EXPECT_EQ(unvisited_cells(v), 0);
    EXPECT_EQ(scan.drain_cells(), 1);
  }
}

TEST_F(BoundaryScanTest, EmptyRectangleCompletesWithoutComputing) {
  for (auto [width, height] : {std::pair<int16_t, int16_t>{0, 10}, {10, 0}, {0, 0}}) {
    Grid<int16_t> v = values(width, height);
    BoundaryScan scan(-2.1, 0.7, -1.25, 1.25, width, height, 50, v, context_);
    EXPECT_EQ(scan.run(), 1);
    EXPECT_EQ(scan.evaluations(), 0u);
  }
}

TEST_F(BoundaryScanTest, PushIgnoresCellsOutsideTheCornerRange) {
  Grid<int16_t> v = values(4, 3);
  BoundaryScan scan(-2.1, 0.7, -1.25, 1.25, 4, 3, 50, v, context_);
  for (auto [i, j] : {std::pair{-1, 0}, {0, -1}, {5, 0}, {0, 4}}) scan.push_cell(i, j);
  EXPECT_FALSE(scan.pop_cell().has_value());
  scan.push_cell(4, 3);
  scan.push_cell(1, 2);
  auto top = scan.pop_cell();
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->i, 1);
  EXPECT_EQ(top->j, 2);
  top = scan.pop_cell();
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->i, 4);
  EXPECT_EQ(top->j, 3);
  EXPECT_FALSE(scan.pop_cell().has_value());
}

// A 3 x 3 picture whose 4 x 4 corner counts are all 5 but for the ones a case
// changes; nothing is computed, so the neighbours a cell's expansion reaches
// and pushes follow from the counts alone.
class ExpansionTest : public BoundaryScanTest {
 protected:
  using Cells = std::vector<std::pair<int, int>>;

  void shape(const std::vector<std::tuple<int, int, uint16_t>>& changed) {
    for (int i = 0; i <= 3; ++i)
      for (int j = 0; j <= 3; ++j) scan_.set_corner(i, j, 5);
    for (auto [i, j, count] : changed) scan_.set_corner(i, j, count);
    scan_.scan_cell(1, 1);
  }
  Cells scanned_neighbours() const {
    Cells cells;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if ((i != 1 || j != 1) && values_(i, j) != 0) cells.emplace_back(i, j);
    return cells;
  }
  Cells popped() {
    Cells cells;
    while (auto cell = scan_.pop_cell()) cells.emplace_back(cell->i, cell->j);
    return cells;
  }

  Grid<int16_t> values_ = values(3, 3);
  BoundaryScan scan_{-2.1, 0.7, -1.25, 1.25, 3, 3, 50, values_, context_};
};

TEST_F(ExpansionTest, EdgesAreCrossedOnlyWhereTheirCornersDiffer) {
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, uint16_t>> changed;
    Cells scanned;  // row by row of the grid [i][j]
    Cells popped;   // last pushed first
  };
  const Case cases[] = {
      {"uniform", {}, {}, {}},
      {"corner (1,1): left and top edges", {{1, 1, 7}}, {{0, 1}, {1, 0}}, {{1, 0}, {0, 1}}},
      {"corner (2,1): top and right edges", {{2, 1, 7}}, {{1, 0}, {2, 1}}, {{2, 1}, {1, 0}}},
      {"corner (1,2): left and bottom edges", {{1, 2, 7}}, {{0, 1}, {1, 2}}, {{1, 2}, {0, 1}}},
      {"corner (2,2): bottom and right edges", {{2, 2, 7}}, {{1, 2}, {2, 1}}, {{2, 1}, {1, 2}}},
      // The far corners of the left neighbour differ, but the shared edge agrees.
      {"beyond the left edge", {{0, 1, 7}, {0, 2, 7}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) values_(i, j) = 0;
    shape(c.changed);
    scan_.expand_edges(1, 1);
    EXPECT_EQ(scanned_neighbours(), c.scanned);
    EXPECT_EQ(popped(), c.popped);
  }
}

TEST_F(ExpansionTest, AllNeighboursAreScannedInColumnOrder) {
  shape({});
  scan_.expand_all(1, 1);
  EXPECT_EQ(scanned_neighbours().size(), 8u);
  EXPECT_TRUE(popped().empty()) << "no neighbour has differing corners";

  // Every corner distinct: every neighbour is pushed, in the order visited.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) values_(i, j) = 0;
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 3; ++j) scan_.set_corner(i, j, static_cast<uint16_t>(2 + i + 4 * j));
  values_(2, 2) = 9;  // already drawn: skipped
  scan_.expand_all(1, 1);
  EXPECT_EQ(popped(), (Cells{{2, 1}, {2, 0}, {1, 2}, {1, 0}, {0, 2}, {0, 1}, {0, 0}}));
}


TEST_F(BoundaryScanTest, ADrainOfFewerThan256CellsNeverPolls) {
  run_.console.add_key_source(std::make_unique<ScriptedKeys>(std::deque<int>{'q'}));
  const Window tiny{-2.1, 0.7, -1.25, 1.25, 8, 6, 50};
  Grid<int16_t> v = values(tiny.width, tiny.height);
  EXPECT_EQ(make_scan(tiny, v, context_)->run(), 1);
  EXPECT_EQ(unvisited_cells(v), 0);
  EXPECT_NE(run_.console.key_waiting(), 0) << "the key is still there";
}

// Records the scan's drawing and polls, with a thread count and shortcuts of
// its own, and answers 'q' at a chosen poll.
class TracingContext : public RenderContext {
 public:
  TracingContext(int threads, bool shortcuts, int64_t quit_at_poll)
      : threads_(threads), shortcuts_(shortcuts), quit_at_poll_(quit_at_poll) {}
  void plot_rgb(int16_t, int16_t, uint8_t, uint8_t, uint8_t) override {}
  void plot_index(int16_t x, int16_t y, int32_t index) override { trace.push_back({x, y, index}); }
  void plot_value(int16_t, int16_t, float) override {}
  bool abort_requested(int) override {
    trace.push_back({-1, -1, static_cast<int32_t>(polls)});
    return polls++ == quit_at_poll_;
  }
  void progress(int64_t done, int64_t) override { trace.push_back({-2, -2, static_cast<int32_t>(done)}); }
  int threads() const override { return threads_; }
  bool shortcuts() const override { return shortcuts_; }

  std::vector<std::tuple<int, int, int32_t>> trace;
  int64_t polls = 0;

 private:
  int threads_;
  bool shortcuts_;
  int64_t quit_at_poll_;
};

TEST(BoundaryScanAhead, CountingCornersOnWorkersChangesNoPixelNorPoll) {
  // The scan without any shortcut is the reference: the same pixels in the
  // same order, the same polls and progress, the same result, whether corners
  // are counted ahead on 1 or 3 workers, taken from the mirror corner or not,
  // and wherever 'q' stops the scan.
  const Window windows[] = {
      {-2.1, 0.7, -1.25, 1.25, 240, 180, 500},   // symmetric: mirror corners
      {-2.1, 0.7, 1.25, -1.25, 200, 150, 300},   // reversed
      {-0.8, -0.7, 0.05, 0.15, 160, 120, 2000},  // mostly boundary, no mirror
      {-1.0, 0.5, -0.2, 0.6, 99, 1, 200},         // one row
      {-0.3, -0.1, -0.1, 0.1, 30, 30, 65535},     // inside: the limit everywhere
  };
  for (const Window& w : windows) {
    for (int16_t mode : {0, 1}) {
      for (int64_t quit_at : {int64_t{-1}, int64_t{0}, int64_t{3}, int64_t{40}}) {
        auto scan_with = [&](int threads, bool shortcuts, std::vector<int16_t>& cells) {
          TracingContext context(threads, shortcuts, quit_at);
          context.expansion_mode() = mode;
          Grid<int16_t> v = *alloc_grid<int16_t>(w.width, w.height);
          const int result = make_scan(w, v, context)->run();
          for (int i = 0; i < w.width; ++i)
            for (int j = 0; j < w.height; ++j) cells.push_back(v(i, j));
          context.trace.push_back({-3, result, context.expansion_mode()});
          return context.trace;
        };
        std::vector<int16_t> want_cells;
        const auto want = scan_with(1, false, want_cells);
        for (auto [threads, shortcuts] : {std::pair{1, true}, {2, true}, {4, true}, {3, false}}) {
          SCOPED_TRACE(testing::Message() << "window at " << w.x0 << ", " << w.y0 << ", mode " << mode << ", q at poll "
                                          << quit_at << ", " << threads << " threads, shortcuts " << shortcuts);
          std::vector<int16_t> cells;
          EXPECT_EQ(scan_with(threads, shortcuts, cells) == want, true);
          EXPECT_EQ(cells == want_cells, true);
        }
      }
    }
  }
}

TEST(BoundaryScanStorage, FailureIsTheFatalOutOfMemory) {
#ifdef ZELVOR_ASAN
  GTEST_SKIP() << "the address sanitizer reports impossible allocations itself";
#else
  const std::size_t impossible = (std::size_t{1} << 60) / sizeof(uint16_t);
  EXPECT_FALSE(alloc_grid<int16_t>(1 << 30, 1 << 30).has_value());
  try {
    allocate_or_fail<uint16_t>(impossible);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.form(), FatalError::Form::positioned);
    EXPECT_EQ(error.text(), "Out of memory");
  }
#endif
}

}  // namespace
