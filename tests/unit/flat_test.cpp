// Flat renderer: the sampling walk and empty rectangles (keys: render_context_test).
#include <gtest/gtest.h>

#include <vector>

#include "display/console.h"
#include "display/video_modes.h"
#include "scene/fractal.h"
#include "test_support.h"

namespace {

using FlatTest = RecordingTest;

TEST_F(FlatTest, DrawsTheRectangleRowByRowFromItsTopLeft) {
  Fractal f("lsm");
  f.set_screen(100, 50, 104, 52);
  EXPECT_EQ(draw_with(render_2d, f), 1);
  ASSERT_EQ(drawn.size(), 8u);
  EXPECT_EQ(drawn.front().x, 100);
  EXPECT_EQ(drawn.front().y, 50);
  EXPECT_EQ(drawn[4].x, 100);
  EXPECT_EQ(drawn[4].y, 51);
  EXPECT_EQ(drawn.back().x, 103);
}

TEST_F(FlatTest, EmptyRectangles) {
  Fractal f("cpm");
  f.set_screen(0, 0, 0, 10);
  EXPECT_EQ(draw_with(render_2d, f), 1);
  f.set_screen(0, 0, 10, 0);
  EXPECT_EQ(draw_with(render_2d, f), 1);
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
