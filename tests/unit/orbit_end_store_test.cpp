// Orbit ends kept between blocks: a block that takes them draws the values of the same block evaluated afresh.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "render/orbit_end_store.h"
#include "render/render_context.h"
#include "render/renderers.h"
#include "scene/fractal.h"

namespace {

// Records every value and colour a renderer draws, bit for bit, and stops
// the picture at a chosen poll (0: never).
class CapturingContext : public RenderContext {
 public:
  CapturingContext(OrbitEndStore* store, int threads, long stop_at = 0)
      : store_(store), threads_(threads), stop_at_(stop_at) {}
  void plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) override {
    drawn.push_back(static_cast<uint32_t>(x) << 16 ^ static_cast<uint32_t>(y));
    drawn.push_back(static_cast<uint32_t>(r) << 16 | g << 8 | b);
  }
  void plot_index(int16_t, int16_t, int32_t) override {}
  void plot_value(int16_t, int16_t, float value) override { drawn.push_back(std::bit_cast<uint32_t>(value)); }
  bool abort_requested(int) override { return ++polls_ == stop_at_; }
  void progress(int64_t, int64_t) override {}
  int threads() const override { return threads_; }
  OrbitEndStore* orbit_end_store() override { return store_; }

  std::vector<uint32_t> drawn;

 private:
  OrbitEndStore* store_;
  int threads_;
  long stop_at_;
  long polls_ = 0;
};

// The default window (its rows mirror each other about the real axis, and
// its inside points run into cycles above the limit where the kernel looks
// for them) on a small rectangle.
Fractal block(const char* method, uint16_t maxiter, const char* show = "2d", int16_t step = 1) {
  Fractal f(method);
  (void)f.set_maxiter(maxiter);
  f.set_screen(0, 0, 48, 36);
  if (std::string(show) != "2d") (void)f.set_show(show, 0.8, step);
  return f;
}

std::vector<uint32_t> drawn_afresh(const Fractal& f, int threads) {
  CapturingContext context(nullptr, threads);
  EXPECT_EQ(run_renderer(f, context), 1);
  return context.drawn;
}

std::vector<uint32_t> drawn_after(OrbitEndStore& store, const Fractal& f, int threads, long stop_at = 0) {
  CapturingContext context(&store, threads, stop_at);
  EXPECT_EQ(run_renderer(f, context), stop_at == 0 ? 1 : 0);
  return context.drawn;
}

struct Iteration {
  uint16_t start;
  bool final_z;
};

Iteration iteration_of(const std::string& method) {
  if (method == "cpm" || method == "cpm2" || method == "cpmi") return {1, false};
  return {2, method == "cpmnum" || method == "cpmarg"};
}

// Every method after every method, at a longer, the same, a shorter limit and
// one that ends every orbit at its start: the second block takes the first
// one's ends exactly when both iterate alike and the first went as far, and
// draws what it draws alone in every case, on one thread and on three.
TEST(OrbitEnds, TakenOrNotTheValuesAreThoseEvaluatedAfresh) {
  const char* methods[] = {"cpm", "cpm2", "cpmarg", "cpmnum", "cpmi", "lsm"};
  struct Limits {
    uint16_t first, second;
  } limits[] = {{600, 300}, {300, 300}, {300, 600}, {300, 2}};
  for (int threads : {1, 3}) {
    for (const char* first : methods) {
      for (const char* second : methods) {
        for (const Limits& limit : limits) {
          const std::string what = std::string(first) + " at " + std::to_string(limit.first) + ", then " +
                                   second + " at " + std::to_string(limit.second) + " on " +
                                   std::to_string(threads);
          const Iteration a = iteration_of(first), b = iteration_of(second);
          const bool first_keeps = std::string(first) != "cpmarg" && limit.first > a.start;
          const bool second_keeps = std::string(second) != "cpmarg" && limit.second > b.start;
          const bool taken = first_keeps && second_keeps && a.start == b.start && limit.second <= limit.first;

          OrbitEndStore store;
          drawn_after(store, block(first, limit.first), threads);
          ASSERT_EQ(store.kept() != nullptr, first_keeps) << what;
          const Fractal f = block(second, limit.second);
          EXPECT_EQ(drawn_after(store, f, threads), drawn_afresh(f, threads)) << what;
          // The record that stays tells which block made it.
          if (!taken && !second_keeps) {
            EXPECT_EQ(store.kept(), nullptr) << what;
            continue;
          }
          ASSERT_NE(store.kept(), nullptr) << what;
          EXPECT_EQ(store.kept()->iteration().limit, taken ? limit.first : limit.second) << what;
          EXPECT_EQ(store.kept()->iteration().final_z, taken ? a.final_z : b.final_z) << what;
        }
      }
    }
  }
}

// A relief of the window a flat picture sampled takes its rows from the
// flat one's record, its rows from the top being the mirrors of the flat
// rows from the bottom. One that strides by 3·dy meets other points, and
// "3ds" divides the window otherwise: those keep their own.
TEST(OrbitEnds, ReliefAfterAFlatPictureOfTheSameWindow) {
  struct Case {
    const char* show;
    int16_t step;
    bool taken;
  } cases[] = {{"3d", 1, true}, {"3d", 3, false}, {"3ds", 24, false}};
  for (int threads : {1, 3}) {
    for (const Case& c : cases) {
      OrbitEndStore store;
      drawn_after(store, block("cpm", 400), threads);
      const OrbitEndRecord* flat = store.kept();
      const Fractal relief = block("cpm2", 300, c.show, c.step);
      EXPECT_EQ(drawn_after(store, relief, threads), drawn_afresh(relief, threads)) << c.show << " " << c.step;
      ASSERT_NE(store.kept(), nullptr);
      EXPECT_EQ(store.kept() == flat && store.kept()->iteration().limit == 400, c.taken) << c.show << " " << c.step;
    }
  }
}

// A block stopped before its last row was taken leaves no record, not even
// the one kept before it, which it let go to make its own; one stopped while
// its last row is drawn may leave its whole record. Either way the next
// block of its points draws what it draws alone.
TEST(OrbitEnds, AStoppedBlockLeavesNoPartialRecord) {
  for (int threads : {1, 3}) {
    for (long stop_at : {1L, 48L * 20 + 5, 48L * 36 - 1}) {
      OrbitEndStore store;
      drawn_after(store, block("lsm", 300), threads);
      drawn_after(store, block("cpm", 500), threads, stop_at);
      if (stop_at < 48 * 35) {
        EXPECT_EQ(store.kept(), nullptr) << stop_at;
      }
      const Fractal f = block("cpmi", 400);
      EXPECT_EQ(drawn_after(store, f, threads), drawn_afresh(f, threads)) << stop_at;
      EXPECT_NE(store.kept(), nullptr);
    }
  }
}

// With the shortcuts off nothing is taken or kept; the scan lets the record go.
TEST(OrbitEnds, NoRecordWithoutShortcutsOrAcrossAScan) {
  class Plain : public CapturingContext {
   public:
    using CapturingContext::CapturingContext;
    bool shortcuts() const override { return false; }
  };
  OrbitEndStore store;
  drawn_after(store, block("cpm", 300), 1);
  const OrbitEndRecord* kept = store.kept();
  ASSERT_NE(kept, nullptr);
  Plain plain(&store, 1);
  EXPECT_EQ(run_renderer(block("lsm", 200), plain), 1);
  EXPECT_EQ(store.kept(), kept);
  drawn_after(store, block("cpm", 300, "bsm"), 1);
  EXPECT_EQ(store.kept(), nullptr);
}

}  // namespace
