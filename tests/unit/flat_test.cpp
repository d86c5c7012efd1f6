// Flat renderer: sampling walk, Escape and other keys.
#include <gtest/gtest.h>

#include <vector>

#include "display/console.h"
#include "display/video_modes.h"
#include "scene/fractal.h"

namespace {

struct Put {
  int x, y, r;
};
std::vector<Put> puts;
void record_put(uint16_t x, uint16_t y, uint8_t r, uint8_t, uint8_t) { puts.push_back({x, y, r}); }

// Keys that are there from the start.
class QueuedKeys : public KeySource {
 public:
  explicit QueuedKeys(std::vector<int> keys) : keys_(std::move(keys)) {}
  void collect(std::deque<int>& keys) override {
    keys.insert(keys.end(), keys_.begin(), keys_.end());
    keys_.clear();
  }

 private:
  std::vector<int> keys_;
};

class FlatTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = display_put_pixel;
    display_put_pixel = record_put;
    puts.clear();
    console_reset();
  }
  void TearDown() override {
    display_put_pixel = saved_;
    console_reset();
  }
  PixelWriter saved_;
};

TEST_F(FlatTest, DrawsTheRectangleRowByRowFromItsTopLeft) {
  Fractal f("lsm");
  f.set_screen(100, 50, 104, 52);
  EXPECT_EQ(f.render_2d(), 1);
  ASSERT_EQ(puts.size(), 8u);
  EXPECT_EQ(puts.front().x, 100);
  EXPECT_EQ(puts.front().y, 50);
  EXPECT_EQ(puts[4].x, 100);
  EXPECT_EQ(puts[4].y, 51);
  EXPECT_EQ(puts.back().x, 103);
}

TEST_F(FlatTest, EmptyRectangles) {
  Fractal f("cpm");
  f.set_screen(0, 0, 0, 10);
  EXPECT_EQ(f.render_2d(), 1);
  f.set_screen(0, 0, 10, 0);
  EXPECT_EQ(f.render_2d(), 1);
  EXPECT_TRUE(puts.empty());
}

TEST_F(FlatTest, EscapeStopsAfterThePixelBeingDrawn) {
  console_add_key_source(std::make_unique<QueuedKeys>(std::vector<int>{KEY_ESCAPE}));
  Fractal f("cpm");
  f.set_screen(0, 0, 8, 8);
  EXPECT_EQ(f.render_2d(), 0);
  EXPECT_EQ(puts.size(), 1u);
}

TEST_F(FlatTest, OtherKeysAreConsumedAndIgnored) {
  console_add_key_source(std::make_unique<QueuedKeys>(std::vector<int>{'q', KEY_UP}));
  Fractal f("cpm");
  f.set_screen(0, 0, 8, 8);
  EXPECT_EQ(f.render_2d(), 1);
  EXPECT_EQ(puts.size(), 64u);
  EXPECT_EQ(key_waiting(), 0);
}

}  // namespace
