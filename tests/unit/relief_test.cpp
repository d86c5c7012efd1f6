// Relief renderers: levels of the default view, spans, clipping, row sampling, storage and an aborted block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

#include "base/diagnostics.h"
#include "display/console.h"
#include "display/video_modes.h"
#include "render/relief.h"
#include "render/render_command.h"
#include "scene/fractal.h"
#include "test_support.h"

// Counts the working buffers obtained with new (std::nothrow) and refuses the
// one chosen, so that each storage failure of the relief walk can be seen.
// (The address sanitizer owns operator new itself: there the test is skipped.)
namespace {
int nothrow_arrays_left = -1;  // refuse when it reaches 0; -1: never
}

#ifndef ZELVOR_ASAN
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (nothrow_arrays_left >= 0 && nothrow_arrays_left-- == 0) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
#endif

namespace {


// ---- levels and row sampling ----

TEST(ReliefView, DefaultViewLevels) {
  Fractal f("cpm");
  const ReliefView view(f);
  // cos 0.8, sin 0.8 and the vertical scale, each held in single precision.
  EXPECT_NEAR(view.cos_phi, 0.6967067, 5e-8);
  EXPECT_NEAR(view.sin_phi, 0.7173561, 5e-8);
  EXPECT_NEAR(view.u, 0.7071822, 5e-8);

  const RowSampling rows = sampling_3d(f);
  EXPECT_EQ(rows.depth(0), 1.0f);
  EXPECT_EQ(view.level(rows.depth(0), 0.0f), 390);
  EXPECT_EQ(view.screen_row(f.screen_y, 390), 378);
  EXPECT_EQ(view.level(rows.depth(0), 0.5f), 579);
  EXPECT_EQ(view.level(rows.depth(0), 1.0f), 768);
  EXPECT_FALSE(view.drawable(768));
  EXPECT_EQ(view.level(rows.depth(767), 0.0f), 1);
  EXPECT_TRUE(view.drawable(1));
  EXPECT_EQ(view.screen_row(f.screen_y, 1), 767);
  EXPECT_FALSE(view.drawable(0));
}

TEST(ReliefView, RowCountSamplingWithFourRows) {
  Fractal f("cpm");
  f.set_show("3ds", 0.8, 4);
  const ReliefView view(f);
  const RowSampling rows = sampling_3ds(f);
  const int levels[] = {390, 292, 195, 97};
  const int screen_rows[] = {378, 476, 573, 671};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows.depth(i), (4 - i) / 4.0f);
    EXPECT_EQ(view.level(rows.depth(i), 0.0f), levels[i]) << i;
    EXPECT_EQ(view.screen_row(f.screen_y, levels[i]), screen_rows[i]);
  }
}

TEST(ReliefView, LevelsOfHeightsFarOutsideTheRangeSaturate) {
  Fractal f("cpm");
  const ReliefView view(f);
  EXPECT_EQ(view.level(1.0f, 1e30f), 2147483647);
  EXPECT_EQ(view.level(1.0f, -1e30f), -2147483647 - 1);
  EXPECT_EQ(view.level(1.0f, -1000.0f), static_cast<int>(0.7071822 * 768 * (0.7173561 - 1000 * 0.6967067) + 0.5));
}

TEST(ReliefView, SpanChannelsAreTruncatedInExtendedPrecision) {
  // 22·5/6 + 0.5 + 7/6 is 20 exactly, but falls just short of it in extended
  // precision: the truncation sees 19.999... and gives 19.
  EXPECT_EQ(span_channel(22, 7, 1.0L / 6), 19);
  EXPECT_EQ(span_channel(100, 200, 0.5L), 150);
  EXPECT_EQ(span_channel(255, 255, 1.0L / 3), 255);
  EXPECT_EQ(span_channel(0, 255, 1.0L), 255);
}

// ---- rendering, observed through the pixel writer ----

class ReliefRender : public RecordingTest {
 protected:

  // lsm at x = 0: inside points (y = 0) have height 1, points outside the
  // disc of radius 2 (|y| = 3) height 2/50 = 0.04. Edge-on (phi 0) with the
  // z range 0 to 2 the level is H·h/2: 0.04 gives 2, 1 gives 50.
  static std::unique_ptr<Fractal> two_row_scene(double y_first, double y_second, int height) {
    auto f = std::make_unique<Fractal>("lsm");
    f->x0 = f->x1 = 0.0;
    f->y1 = y_first;
    f->y0 = y_first - 2 * (y_first - y_second);
    f->set_zrange(0, 2);
    f->set_screen(0, 0, 4, static_cast<int16_t>(height));
    f->set_show("3ds", 0.0, 2);
    return f;
  }
  // Levels drawn in column 1, in drawing order.
  static std::vector<int> column_1_levels(int height) {
    std::vector<int> levels;
    for (const Put& p : drawn)
      if (p.x == 1) levels.push_back(height - p.y);
    return levels;
  }
  static std::vector<int> join(std::vector<int> head, const std::vector<int>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  static std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int m = from; from <= to ? m <= to : m >= to; from <= to ? ++m : --m) out.push_back(m);
    return out;
  }
};

TEST_F(ReliefRender, FlatSurfaceFillsEachColumnWithFallingSpans) {
  // cpmnum outside the disc gives height 0 everywhere: four rows of the default
  // view land on levels 390, 292, 195, 97, joined by three falling spans.
  Fractal f("cpmnum");
  f.x0 = 3;
  f.x1 = 4;
  f.y0 = 3;
  f.y1 = 4;
  f.set_screen(0, 0, 8, 768);
  f.set_show("3ds", 0.8, 4);
  f.spread(0, 0, 200, 100, 50, 200, 100, 50);
  const float lit = shade(f, std::vector<float>(2, 0.0f).data(), std::vector<float>(2, 0.0f).data(), 1);
  const Put colour{0, 0, int(lit * 200.0), int(lit * 100.0), int(lit * 50.0)};

  ASSERT_EQ(draw_with(render_3ds, f), 1);
  std::vector<Put> expected;
  for (int row = 0; row < 4; ++row) {
    for (int c = 1; c < 8; ++c) {
      // Row 0 draws its own level; each later row falls from below the last level to its own.
      const int levels[] = {390, 292, 195, 97};
      const auto span = row == 0 ? range(390, 390) : range(levels[row - 1] - 1, levels[row]);
      for (int m : span) expected.push_back({c, 768 - m, colour.r, colour.g, colour.b});
    }
  }
  EXPECT_EQ(drawn, expected);
}

TEST_F(ReliefRender, RisingSpanLeavesItsTopUndrawn) {
  auto f = two_row_scene(3.0, 0.0, 100);
  ASSERT_EQ(draw_with(render_3ds, *f), 1);
  EXPECT_EQ(column_1_levels(100), join({2}, range(3, 49)));
}

TEST_F(ReliefRender, FallingSpanDrawsItsBottom) {
  auto f = two_row_scene(0.0, 3.0, 100);
  ASSERT_EQ(draw_with(render_3ds, *f), 1);
  EXPECT_EQ(column_1_levels(100), join({50}, range(49, 2)));
}

TEST_F(ReliefRender, SpansAreClippedToTheRectangleWithoutEnding) {
  struct Case {
    double z0, z1;
    double y_first, y_second;
    std::vector<int> levels;  // column 1
  } cases[] = {
      // levels 80 -> 3 and 3 -> 80 with H = 40: only 39 .. 1 are inside
      {0.0, 0.5, 0.0, 3.0, range(39, 3)},
      {0.0, 0.5, 3.0, 0.0, join({3}, range(4, 39))},
      // level 40 -> -36: the bottom levels 0 and below are skipped
      {0.5, 1.0, 0.0, 3.0, range(39, 1)},
      // heights millions of ranges away: nothing inside, nothing drawn
      {1e30, 1e30 + 1e15, 0.0, 3.0, {}},
      {-1e30, -1e30 + 1e15, 0.0, 3.0, {}},
  };
  for (const auto& c : cases) {
    drawn.clear();
    auto f = two_row_scene(c.y_first, c.y_second, 40);
    f->set_zrange(c.z0, c.z1);
    ASSERT_EQ(draw_with(render_3ds, *f), 1);
    EXPECT_EQ(column_1_levels(40), c.levels) << c.z0 << " " << c.y_first;
    for (const Put& p : drawn) EXPECT_TRUE(p.y >= 1 && p.y <= 39) << p;
  }
}

TEST_F(ReliefRender, SameLevelAveragesTheColours) {
  // lsm with maxiter 10 at x = 0: y = 3 gives 0.2, y = 1.5 gives 0.3 (one step).
  // Edge-on with H = 4 both land on level 1, in palette entries 3 and 4.
  Fractal f("lsm");
  f.set_maxiter(10);
  f.spread(0, 9, 0, 250, 10, 90, 70, 250);
  f.x0 = f.x1 = 0.0;
  f.y1 = 3.0;
  f.y0 = 0.0;
  f.set_screen(0, 0, 3, 4);
  f.set_show("3ds", 0.0, 2);
  const float back[] = {0.2f, 0.2f};
  const float front[] = {0.3f, 0.3f};
  auto lit = [&](float i, int k) {
    const Rgb& e = f.palette[k];
    const double brightness = i;
    return Put{1, 3, int(brightness * e.red), int(brightness * e.green), int(brightness * e.blue)};
  };
  const Put first = lit(shade(f, back, back, 1), 3);
  const Put second = lit(shade(f, front, back, 1), 4);
  ASSERT_NE(first, second);

  ASSERT_EQ(draw_with(render_3ds, f), 1);
  const Put average{1, 3, (first.r + second.r) / 2, (first.g + second.g) / 2, (first.b + second.b) / 2};
  std::vector<Put> column_1;
  for (const Put& p : drawn)
    if (p.x == 1) column_1.push_back(p);
  EXPECT_EQ(column_1, (std::vector<Put>{first, average}));
}

TEST_F(ReliefRender, RowSamplingDecidesWhatIsDrawn) {
  // Height 0 everywhere (cpmnum outside the disc): every row's level is inside the rectangle.
  auto draw = [this](std::function<void(Fractal&)> configure, int (*renderer)(const Fractal&, RenderContext&)) {
    drawn.clear();
    Fractal f("cpmnum");
    f.x0 = f.y0 = 3;
    f.x1 = f.y1 = 4;
    f.set_screen(0, 0, 6, 30);
    configure(f);
    EXPECT_EQ(draw_with(renderer, f), 1);
    return drawn;
  };
  // A step of H samples only the back row: one pixel in each column but the first.
  EXPECT_EQ(draw([](Fractal& f) { f.set_show("3d", 0.8, 30); }, render_3d).size(), 5u);
  EXPECT_EQ(draw([](Fractal& f) { f.set_show("3ds", 0.8, 1); }, render_3ds).size(), 5u);
  // Empty rectangles and row counts of zero or less draw nothing and count as complete.
  EXPECT_EQ(draw([](Fractal& f) { f.set_screen(0, 0, 6, 0); }, render_3d).size(), 0u);
  EXPECT_EQ(draw([](Fractal& f) { f.set_screen(0, 0, 0, 30); }, render_3d).size(), 0u);
  EXPECT_EQ(draw([](Fractal& f) { f.set_show("3ds", 0.8, 0); }, render_3ds).size(), 0u);
  EXPECT_EQ(draw([](Fractal& f) { f.set_show("3ds", 0.8, -7); }, render_3ds).size(), 0u);
  // "3ds" ignores the step; more rows than H are all drawn.
  const auto by_rows = draw([](Fractal& f) { f.set_show("3ds", 0.8, 45); }, render_3ds);
  EXPECT_GT(by_rows.size(), 30u * 5);
  const auto with_step = draw(
      [](Fractal& f) {
        f.set_show("3d", 0.8, 2);
        f.requested_step = 45;
      },
      render_3ds);
  EXPECT_EQ(with_step, by_rows);
}

TEST_F(ReliefRender, ScreenOriginMovesThePictureWithTheRectangle) {
  Fractal at_origin("cpm");
  at_origin.set_screen(0, 0, 40, 30);
  at_origin.set_show("3d", 0.8, 1);
  ASSERT_EQ(draw_with(render_3d, at_origin), 1);
  const std::vector<Put> reference = drawn;

  drawn.clear();
  Fractal moved("cpm");
  moved.set_screen(100, 50, 140, 80);
  moved.set_show("3d", 0.8, 1);
  ASSERT_EQ(draw_with(render_3d, moved), 1);
  ASSERT_EQ(drawn.size(), reference.size());
  for (size_t j = 0; j < drawn.size(); ++j) {
    const Put& p = reference[j];
    ASSERT_EQ(drawn[j], (Put{p.x + 100, p.y + 50, p.r, p.g, p.b})) << j;
    EXPECT_TRUE(p.x >= 1 && p.x < 40 && p.y >= 1 && p.y < 30) << p;
  }
}

// ---- storage ----

TEST(ReliefStorage, EachBufferThatCannotBeObtainedIsAFatalError) {
#ifdef ZELVOR_ASAN
  GTEST_SKIP() << "the address sanitizer owns operator new";
#else
  // Height rows A and B, then the colour, level and brightness rows.
  for (int refused = 0; refused < 5; ++refused) {
    Fractal f("cpm");
    f.set_no_display();
    f.set_screen(0, 0, 16, 12);
    f.set_show("3d", 0.8, 1);
    TestRun run;
    DisplayContext context(f, run.target);
    nothrow_arrays_left = refused;
    try {
      render_3d(f, context);
      ADD_FAILURE() << "no fatal error when buffer " << refused << " is refused";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.form(), FatalError::Form::positioned);
      EXPECT_EQ(error.text(), "Out of memory") << "buffer " << refused;
    }
    nothrow_arrays_left = -1;
  }
#endif
}

// ---- an aborted block ----

TEST_F(ReliefRender, EscapedBlockWritesNoFileAndStillReportsItsTime) {
  const auto dir = std::filesystem::temp_directory_path() / ("relief_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto tga = dir / "aborted.tga";
  run_.console.add_key_source(std::make_unique<ScriptedKeys>(std::deque<int>{KEY_ESCAPE}));
  Fractal f("cpm");
  f.set_no_display();
  f.set_output_file(tga.string());
  f.set_screen(0, 0, 32, 24);
  f.set_show("3d", 0.8, 1);
  testing::internal::CaptureStdout();
  render(f, run_.target, false);  // a completed picture would wait here for a key that never comes
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("Elapsed: ")) << out;
  EXPECT_TRUE(out.ends_with(" seconds\n")) << out;
  EXPECT_FALSE(std::filesystem::exists(tga));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
