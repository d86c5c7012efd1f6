// plan_zoom: keyframes kept to the bit, widths in geometric progression, the centre at an even pace on the screen.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "app/zoom_frames.h"
#include "script/block_reader.h"

namespace {

std::vector<Fractal> blocks_of(const std::string& script) {
  Diagnostics diagnostics("test");
  TextInput input(script);
  return read_blocks(input, diagnostics).blocks;
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Three keyframes: the whole set, the seahorse valley (zooming 28 times), a
// detail in it (a hundred times more, with the y range reversed throughout).
const char keyframes[] =
    "lsm { xrange(-2.1, 0.7); yrange(1.25, -1.25); maxiter(100); spread_colours(0, 99, 0, 0, 64, 255, 255, 255); };\n"
    "lsm { xrange(-0.8, -0.7); yrange(0.15, 0.075); maxiter(400); spread_colours(0, 99, 0, 0, 64, 255, 255, 255); "
    "spread_colours(100, 399, 255, 255, 255, 0, 90, 0); show(3d, 1, 2); };\n"
    "cpmarg { xrange(-0.7453, -0.7443); yrange(0.11325, 0.1125); maxiter(1000); };\n";

TEST(ZoomFrames, KeyframesLandOnEvenlySpreadFrames) {
  EXPECT_EQ(keyframe_positions(3, 48), (std::vector<int>{0, 24, 47}));
  EXPECT_EQ(keyframe_positions(2, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(keyframe_positions(4, 4), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(keyframe_positions(4, 11), (std::vector<int>{0, 3, 7, 10}));
}

TEST(ZoomFrames, KeyframesComeOutExactlyAndWidthsRunGeometrically) {
  const std::vector<Fractal> keys = blocks_of(keyframes);
  ASSERT_EQ(keys.size(), 3u);
  const ZoomFrames zoom = plan_zoom(keys, 48);
  ASSERT_EQ(zoom.error, "");
  ASSERT_EQ(zoom.frames.size(), 48u);
  const std::vector<int> at = {0, 24, 47};
  for (int k = 0; k < 3; ++k) {
    const Fractal& frame = zoom.frames[at[k]];
    for (auto [a, b] : {std::pair{frame.x0, keys[k].x0}, {frame.x1, keys[k].x1}, {frame.y0, keys[k].y0},
                        {frame.y1, keys[k].y1}})
      EXPECT_EQ(bits(a), bits(b)) << "keyframe " << k;
    EXPECT_EQ(frame.maxiter, keys[k].maxiter);
    EXPECT_EQ(frame.method, keys[k].method);
  }
  for (int k = 0; k < 2; ++k) {
    const Fractal& a = keys[k];
    const Fractal& b = keys[k + 1];
    const int frames = at[k + 1] - at[k];
    // Every frame zooms by the same factor on both axes: the frame's share of the whole zoom.
    const double step_x = std::pow((b.x1 - b.x0) / (a.x1 - a.x0), 1.0 / frames);
    const double step_y = std::pow((b.y1 - b.y0) / (a.y1 - a.y0), 1.0 / frames);
    double pace = 0;
    for (int f = at[k]; f < at[k + 1]; ++f) {
      const Fractal& now = zoom.frames[f];
      const Fractal& next = zoom.frames[f + 1];
      const double width = now.x1 - now.x0;
      EXPECT_NEAR((next.x1 - next.x0) / width, step_x, 1e-9) << f;
      EXPECT_NEAR((next.y1 - next.y0) / (now.y1 - now.y0), step_y, 1e-9) << f;
      // The centre moves the same share of the frame's own width every frame.
      const double moved = ((next.x0 + next.x1) / 2 - (now.x0 + now.x1) / 2) / width;
      if (f == at[k]) pace = moved;
      EXPECT_NEAR(moved, pace, 1e-7) << f;
      // Between keyframes: the earlier keyframe's settings, its palette over the frame's limit.
      if (f > at[k]) {
        EXPECT_EQ(now.method, a.method) << f;
        EXPECT_EQ(now.renderer, a.renderer) << f;
        EXPECT_EQ(now.phi, a.phi) << f;
        ASSERT_EQ(now.palette.size(), now.maxiter) << f;
        EXPECT_EQ(now.spreads.size(), a.spreads.size()) << f;
        // MAXITER in even steps from one keyframe's to the next.
        const double t = static_cast<double>(f - at[k]) / frames;
        EXPECT_EQ(now.maxiter, std::lround(a.maxiter + (b.maxiter - a.maxiter) * t)) << f;
      }
    }
  }
}

TEST(ZoomFrames, RefusesWhatCannotBeInterpolated) {
  struct Case {
    const char* script;
    int frames;
    const char* error;
  };
  const Case cases[] = {
      {"cpm { maxiter(10); };", 10, "a zoom needs at least two keyframe blocks; the script has 1"},
      {"cpm { maxiter(10); }; cpm { maxiter(10); }; cpm { maxiter(10); };", 2,
       "2 frames cannot hold 3 keyframes: give at least one frame each"},
      {"cpm { maxiter(10); }; cpm { xrange(1, -1); };", 10,
       "keyframes 1 and 2 run their ranges in opposite directions (one mirrors the other)"},
      {"cpm { maxiter(10); }; cpm { yrange(1, 1); };", 10,
       "keyframe 2 has a window of width or height 0, or an infinite one"},
  };
  for (const Case& c : cases) {
    const ZoomFrames zoom = plan_zoom(blocks_of(c.script), c.frames);
    EXPECT_EQ(zoom.error, c.error) << c.script;
    EXPECT_TRUE(zoom.frames.empty());
  }
}

TEST(ZoomFrames, APanAtOneWidthMovesInEvenSteps) {
  const ZoomFrames zoom = plan_zoom(blocks_of("cpm { xrange(0, 1); }; cpm { xrange(4, 5); };"), 5);
  ASSERT_EQ(zoom.error, "");
  ASSERT_EQ(zoom.frames.size(), 5u);
  for (int f = 0; f < 5; ++f) {
    EXPECT_DOUBLE_EQ(zoom.frames[f].x0, f);
    EXPECT_DOUBLE_EQ(zoom.frames[f].x1, f + 1);
  }
}

}  // namespace
