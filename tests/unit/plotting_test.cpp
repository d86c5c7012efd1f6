// Plotting: palette index of a value, index fallback, NO_DISPLAY.
#include <gtest/gtest.h>

#include <vector>

#include "display/video_modes.h"
#include "scene/fractal.h"
#include "test_support.h"

namespace {

class PlottingTest : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    // Entry j becomes {j, 0, j + 100}, so the red channel of a drawn pixel names the entry and
    // blue repeats it plus 100.
    for (int j = 0; j < 50; ++j) f.palette[j] = {static_cast<uint8_t>(j), 0, static_cast<uint8_t>(j + 100)};
  }
  Fractal f{"cpm"};
};

TEST_F(PlottingTest, ValueToPaletteEntry) {
  struct Case {
    float value;
    int entry;
  } cases[] = {{0.0f, 0}, {0.5f, 25}, {0.99f, 49}, {1.0f, 49}, {-0.3f, 0}, {2.0f, 49}, {0.0101f, 1}, {0.01f, 0},
               {1e30f, 49}, {-1e30f, 0}};
  for (const auto& c : cases) {
    drawn.clear();
    f.plot_value(run_.display, 7, 8, c.value);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (Put{7, 8, c.entry, 0, c.entry + 100})) << c.value;
  }
}

TEST_F(PlottingTest, DefaultPaletteHalfWayIsGrey130) {
  Fractal grey("cpm");
  grey.plot_value(run_.display, 0, 0, 0.5f);
  EXPECT_EQ(drawn.back(), (Put{0, 0, 130, 130, 130}));
}

TEST_F(PlottingTest, IndexOutsideThePaletteDrawsEntryZero) {
  // Indexes 50 and -1 both come out as entry 0 ({0, 0, 100}), while 49, the last entry set up
  // here, draws itself.
  f.plot_index(run_.display, 1, 2, 50);
  f.plot_index(run_.display, 1, 2, -1);
  f.plot_index(run_.display, 1, 2, 49);
  EXPECT_EQ(drawn, (std::vector<Put>{{1, 2, 0, 0, 100}, {1, 2, 0, 0, 100}, {1, 2, 49, 0, 149}}));
}

TEST_F(PlottingTest, CoordinatesPassAsUnsignedSixteenBits) {
  f.plot_rgb(run_.display, -1, 3, 1, 2, 3);
  // An x of -1 arrives as 65535.
  EXPECT_EQ(drawn.back(), (Put{65535, 3, 1, 2, 3}));
}

TEST_F(PlottingTest, DisplayContextPlotsThroughTheFractalAndNoDisplay) {
  DisplayContext context(f, run_.target);
  // The context forwards to the fractal's own plotting, so 0.5 again gives entry 25.
  context.plot_index(4, 5, 3);
  context.plot_value(6, 7, 0.5f);
  context.plot_rgb(8, 9, 1, 2, 3);
  EXPECT_EQ(drawn, (std::vector<Put>{{4, 5, 3, 0, 103}, {6, 7, 25, 0, 125}, {8, 9, 1, 2, 3}}));
  // From here no plot, through the fractal or the context, reaches the writer.
  f.set_no_display();
  drawn.clear();
  f.plot_rgb(run_.display, 0, 0, 1, 1, 1);
  f.plot_index(run_.display, 0, 0, 1);
  f.plot_value(run_.display, 0, 0, 0.5f);
  context.plot_index(0, 0, 1);
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
