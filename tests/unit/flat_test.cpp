// Flat renderer: the sampling walk and empty rectangles (keys: render_context_test).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/console.h"
#include "display/video_modes.h"
#include "render/renderers.h"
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

// A display context that stops the picture at a chosen poll; `by_pixel` plots
// each pixel through the context instead of storing rows made ahead.
class StopAtPoll : public DisplayContext {
 public:
  StopAtPoll(const Fractal& f, RenderTarget& target, long stop_at, bool by_pixel, int threads)
      : DisplayContext(f, target), stop_at_(stop_at), by_pixel_(by_pixel), threads_(threads) {}
  bool abort_requested(int) override { return ++polls_ == stop_at_; }
  Display* display_for_rows() override { return by_pixel_ ? nullptr : DisplayContext::display_for_rows(); }
  int threads() const override { return threads_; }

 private:
  long stop_at_;
  bool by_pixel_;
  int threads_;
  long polls_ = 0;
};

// Rows made ahead leave video memory, the bank selections and the dither
// generator as pixel-by-pixel plotting leaves them, complete or stopped
// anywhere, also over a rectangle that wraps in video memory.
TEST(FlatRows, StoredAheadOrPlottedOneByOneTheDisplayIsTheSame) {
  struct Case {
    int x0, y0, x1, y1;
    long stop_at;  // 0: never
  } cases[] = {
      {0, 0, 96, 72, 0}, {0, 0, 96, 72, 1}, {0, 0, 96, 72, 96 * 40 + 17}, {10, 700, 110, 760, 0},
      {900, 0, 1100, 40, 0},  // past the end of the line: wraps into the next
      {0, 1000, 64, 1040, 0},  // past the end of video memory: wraps to its start
      {0, 1000, 64, 1040, 64 * 30 + 3},
  };
  for (const auto& c : cases) {
    // On one thread every poll follows a pixel, so a stop at poll n stops both
    // after pixel n; on more, the drawing thread polls while it evaluates too,
    // as it may, and a stop falls wherever the threads have got to.
    for (int threads : {1, 3}) {
      if (threads > 1 && c.stop_at != 0) continue;
      Fractal f("cpm2");
      (void)f.set_maxiter(90);
      (void)f.spread(0, 89, 3, 200, 40, 250, 20, 130);
      f.set_screen(static_cast<int16_t>(c.x0), static_cast<int16_t>(c.y0), static_cast<int16_t>(c.x1),
                   static_cast<int16_t>(c.y1));
      TestRun by_pixel, by_row;
      for (TestRun* run : {&by_pixel, &by_row}) {
        ASSERT_EQ(run->display.open("1024x768 64kr"), 1);
        run->display.dither_state = 12345;  // as a run leaves it after earlier pictures
        StopAtPoll context(f, run->target, c.stop_at, run == &by_pixel, threads);
        EXPECT_EQ(render_2d(f, context), c.stop_at == 0 ? 1 : 0);
      }
      const std::string what = "rectangle " + std::to_string(c.x0) + "," + std::to_string(c.y0) + " stopped at " +
                               std::to_string(c.stop_at) + " on " + std::to_string(threads);
      EXPECT_EQ(by_row.display.dither_state, by_pixel.display.dither_state) << what;
      EXPECT_EQ(by_row.display.bank_selections, by_pixel.display.bank_selections) << what;
      EXPECT_EQ(by_row.display.selected_bank, by_pixel.display.selected_bank) << what;
      EXPECT_EQ(std::memcmp(by_row.display.memory.data(), by_pixel.display.memory.data(), video_memory_size), 0)
          << what;
    }
  }
}

}  // namespace
