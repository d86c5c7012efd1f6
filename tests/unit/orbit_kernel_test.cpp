// Orbit kernel: bit-identical to iterate_orbit and escape_count_at over grids, bounds, limits and loops.
#include "render/orbit_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/boundary_scan.h"
#include "render/orbit.h"

namespace {

// The 10 bytes that hold an x87 long double; the rest is padding.
bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

struct Row {
  std::string name;
  float cy;
  std::vector<float> xs;
};

// x0, x0 + dx, ... as the renderer advances a coordinate: a running sum in double.
std::vector<float> running_sum(double x0, double x1, int n) {
  std::vector<float> xs;
  const double dx = (x1 - x0) / n;
  double x = x0;
  for (int k = 0; k < n; ++k, x += dx) xs.push_back(static_cast<float>(x));
  return xs;
}

// Rows of c = x + i y, odd and even in length so that the lockstep pair is
// refilled unevenly and ends on one lane.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = [] {
    std::vector<Row> r;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Real axis: fixed points, period 2 (-1), 3 (-1.75), 4 (-1.3107), the
    // antenna (-1.9, where xx passes half the bound 4 without escaping), the
    // tip (-2), the cusp (0.25) and escapes; both signs of a zero c_y.
    const std::vector<float> axis = {0.0f, -0.0f, -1.0f, -1.75f, -1.3107f, -1.9f, -2.0f, 0.25f, 0.2f, -0.5f,
                                     -0.75f, 0.26f, 0.3f, 2.0f, 3.0f, 200.0f, -1.401155f, -1.5f, nan, inf, -inf};
    r.push_back({"axis +0", 0.0f, axis});
    r.push_back({"axis -0", -0.0f, axis});
    std::vector<float> axis_run = running_sum(-2.1, 0.7, 65);
    r.push_back({"axis run +0", 0.0f, axis_run});
    r.push_back({"axis run -0", -0.0f, axis_run});
    // Through the period-3 bulb and its neighbourhood.
    r.push_back({"period-3 bulb", 0.7449f, running_sum(-0.30, 0.05, 24)});
    // Close to the boundary: the neck between cardioid and period-2 bulb, and the cardioid's edge.
    r.push_back({"neck", 0.0001f, running_sum(-0.7505, -0.7495, 11)});
    r.push_back({"cardioid edge", 0.64f, running_sum(-0.2, 0.4, 30)});
    // A coarse picture of the default window.
    const std::vector<float> ys = running_sum(-1.25, 1.25, 15);
    for (float y : ys) r.push_back({"window y=" + std::to_string(y), y, running_sum(-2.1, 0.7, 21)});
    return r;
  }();
  return all;
}

std::vector<OrbitLoop> loops() {
  std::vector<OrbitLoop> l = {OrbitLoop::cpp, OrbitLoop::cpp_pair};
  if (x87_orbit_loop_usable()) {
    l.push_back(OrbitLoop::x87);
    l.push_back(OrbitLoop::x87_run);
  }
  return l;
}

const char* loop_name(OrbitLoop loop) {
  switch (loop) {
    case OrbitLoop::cpp: return "cpp";
    case OrbitLoop::cpp_pair: return "cpp_pair";
    case OrbitLoop::x87: return "x87";
    case OrbitLoop::x87_run: return "x87_run";
  }
  return "?";
}

struct Method {
  uint16_t start;
  long double bound;
};
constexpr Method methods[] = {{1, 10000.0L}, {2, 4.0L}};
constexpr uint16_t limits[] = {1, 2, 3, 50, 1000, 65535};

// Compares one kernel result with the reference: the count always, the
// final values when they are specified.
void expect_same(const OrbitEnd& want, const OrbitEnd& got, uint16_t limit, bool need_final_z, float x) {
  ASSERT_EQ(want.count, got.count) << "x=" << x;
  if (want.count < limit || need_final_z) {
    EXPECT_TRUE(same_bits(want.zx, got.zx)) << "x=" << x << " zx " << want.zx << " vs " << got.zx;
    EXPECT_TRUE(same_bits(want.zy, got.zy)) << "x=" << x << " zy " << want.zy << " vs " << got.zy;
    EXPECT_TRUE(same_bits(want.xx, got.xx)) << "x=" << x;
    EXPECT_TRUE(same_bits(want.yy, got.yy)) << "x=" << x;
  }
}

TEST(OrbitKernel, MatchesIterateOrbitBitForBit) {
  for (const Method& m : methods) {
    for (uint16_t limit : limits) {
      for (const Row& row : rows()) {
        std::vector<OrbitEnd> want;
        for (float x : row.xs) want.push_back(iterate_orbit(x, row.cy, m.start, m.bound, limit));
        for (OrbitLoop loop : loops()) {
          for (bool need_final_z : {false, true}) {
            SCOPED_TRACE(std::string(loop_name(loop)) + " " + row.name + " start " + std::to_string(m.start) +
                         " limit " + std::to_string(limit) + (need_final_z ? " final z" : ""));
            std::vector<OrbitEnd> got(row.xs.size());
            iterate_orbits_using(loop, row.xs.data(), row.cy, static_cast<int>(row.xs.size()), m.start, m.bound,
                                 limit, need_final_z, got.data());
            for (std::size_t k = 0; k < row.xs.size(); ++k) expect_same(want[k], got[k], limit, need_final_z, row.xs[k]);
          }
        }
      }
    }
  }
}

TEST(OrbitKernel, RandomPointsNearTheBoundaryMatch) {
  // Seeded random rows of the default window, kept where the orbits are long
  // or end late (near the boundary, where exact cycles and late escapes mix),
  // at limits on both sides of the run loop's range and of its first 64 steps.
  std::mt19937 random(20261212);
  std::uniform_real_distribution<float> along(-2.1f, 0.7f), across(-1.2f, 1.2f);
  std::size_t points = 0;
  for (uint16_t limit : {100, 223, 224, 700}) {
    for (const Method& m : methods) {
      for (int r = 0; r < 40; ++r) {
        const float cy = across(random);
        std::vector<float> xs;
        for (int tries = 0; tries < 20000 && xs.size() < 97; ++tries) {
          const float x = along(random);
          if (iterate_orbit(x, cy, m.start, m.bound, 60).count >= 20) xs.push_back(x);
        }
        std::vector<OrbitEnd> want;
        for (float x : xs) want.push_back(iterate_orbit(x, cy, m.start, m.bound, limit));
        points += xs.size();
        for (OrbitLoop loop : loops()) {
          SCOPED_TRACE(std::string(loop_name(loop)) + " limit " + std::to_string(limit) + " cy " + std::to_string(cy));
          std::vector<OrbitEnd> got(xs.size());
          iterate_orbits_using(loop, xs.data(), cy, static_cast<int>(xs.size()), m.start, m.bound, limit, true,
                               got.data());
          for (std::size_t k = 0; k < xs.size(); ++k) expect_same(want[k], got[k], limit, true, xs[k]);
        }
      }
    }
  }
  EXPECT_GT(points, 20000u);
}

TEST(OrbitKernel, EveryBatchLengthGivesTheSameResults) {
  // Prefixes of one row: 0, 1, 2, 3 ... points, and the default entry point.
  const Row& row = rows()[0];
  for (int n = 0; n <= static_cast<int>(row.xs.size()); ++n) {
    std::vector<OrbitEnd> got(static_cast<std::size_t>(n));
    iterate_orbits(row.xs.data(), row.cy, n, 2, 4.0L, 1000, true, got.data());
    for (int k = 0; k < n; ++k) expect_same(iterate_orbit(row.xs[k], row.cy, 2, 4.0L, 1000), got[k], 1000, true, row.xs[k]);
    for (OrbitLoop loop : loops()) {
      SCOPED_TRACE(loop_name(loop));
      iterate_orbits_using(loop, row.xs.data(), row.cy, n, 2, 4.0L, 50, true, got.data());
      for (int k = 0; k < n; ++k) expect_same(iterate_orbit(row.xs[k], row.cy, 2, 4.0L, 50), got[k], 50, true, row.xs[k]);
    }
  }
}

TEST(OrbitKernel, CyclesKeepTheSignOfAZero) {
  // c = -1 - 0i: the values repeat every 2 steps, the signs of zy's zeros only
  // every 4; the final z at the limit must carry the right one. The second
  // range lies past the x87 loop's first 64 steps, where the cycle is cut.
  std::vector<uint16_t> limits;
  for (uint16_t limit = 3; limit < 20; ++limit) limits.push_back(limit);
  for (uint16_t limit = 66; limit < 140; ++limit) limits.push_back(limit);
  for (OrbitLoop loop : loops()) {
    for (uint16_t limit : limits) {
      SCOPED_TRACE(std::string(loop_name(loop)) + " limit " + std::to_string(limit));
      const float x[] = {-1.0f, 0.0f, -0.0f};
      OrbitEnd got[3];
      iterate_orbits_using(loop, x, -0.0f, 3, 2, 4.0L, limit, true, got);
      for (int k = 0; k < 3; ++k) expect_same(iterate_orbit(x[k], -0.0, 2, 4.0L, limit), got[k], limit, true, x[k]);
    }
  }
}

TEST(OrbitKernel, CyclesAreCutShort) {
  // Interior points stop once their orbit repeats; escaping ones run as they do.
  // (The run loop, for short limits, does not look for cycles.)
  for (OrbitLoop loop : loops()) {
    if (loop == OrbitLoop::x87_run) continue;
    SCOPED_TRACE(loop_name(loop));
    const float inside[] = {0.0f, -1.0f, -0.1f, -1.7549f};
    OrbitEnd ends[4];
    OrbitWork work;
    iterate_orbits_using(loop, inside, 0.0f, 4, 1, 10000.0L, 65535, true, ends, &work);
    EXPECT_LT(work.steps, 4u * 1000u);
    for (const OrbitEnd& end : ends) EXPECT_EQ(end.count, 65535);

    const float outside[] = {0.3f, 3.0f};
    OrbitWork escaping;
    iterate_orbits_using(loop, outside, 0.0f, 2, 1, 10000.0L, 65535, false, ends, &escaping);
    EXPECT_EQ(escaping.steps, static_cast<uint64_t>(ends[0].count - 1) + (ends[1].count - 1));
  }
}

TEST(OrbitKernel, TheGridTellsNearbyFormulasApart) {
  // The table above can only catch a reordered step if its points show one:
  // z_y = (t + t) + c_y and z_x = xx - (yy - c_x) must differ from iterate_orbit somewhere.
  auto differing = [](auto step) {
    int n = 0;
    for (const Row& row : rows()) {
      for (float x : row.xs) {
        const OrbitEnd want = iterate_orbit(x, row.cy, 2, 4.0L, 50);
        long double zx = x, zy = row.cy, xx = zx * zx, yy = zy * zy;
        uint16_t i = 2;
        if (xx + yy < 4.0L) {
          do {
            step(zx, zy, xx, yy, x, row.cy);
            ++i;
          } while (i < 50 && xx + yy < 4.0L);
        }
        n += i != want.count || !same_bits(zx, want.zx) || !same_bits(zy, want.zy);
      }
    }
    return n;
  };
  const int doubled = differing([](long double& zx, long double& zy, long double& xx, long double& yy, long double cx, long double cy) {
    const long double t = zx * zy;
    zy = (t + t) + cy;
    zx = (xx - yy) + cx;
    xx = zx * zx, yy = zy * zy;
  });
  const int regrouped = differing([](long double& zx, long double& zy, long double& xx, long double& yy, long double cx, long double cy) {
    const long double t = zx * zy;
    zy = t + (t + cy);
    zx = xx - (yy - cx);
    xx = zx * zx, yy = zy * zy;
  });
  EXPECT_GT(doubled, 0);
  EXPECT_GT(regrouped, 0);
}

TEST(OrbitKernel, BoundaryScanCountsMatchEscapeCountAt) {
  const uint16_t scan_limits[] = {1, 2, 3, 4, 50, 1000, 65535};
  for (uint16_t limit : scan_limits) {
    for (const Row& row : rows()) {
      SCOPED_TRACE(row.name + " limit " + std::to_string(limit));
      std::vector<float> ys(row.xs.size(), row.cy);
      std::vector<uint16_t> want;
      for (float x : row.xs) want.push_back(escape_count_at(x, row.cy, limit));
      for (std::size_t k = 0; k < row.xs.size(); ++k)
        ASSERT_EQ(want[k], escape_count_bsm(row.xs[k], row.cy, limit)) << "x=" << row.xs[k];
      for (OrbitLoop loop : loops()) {
        std::vector<uint16_t> got(row.xs.size());
        escape_counts_bsm(row.xs.data(), ys.data(), static_cast<int>(row.xs.size()), limit, got.data(), loop);
        for (std::size_t k = 0; k < row.xs.size(); ++k)
          ASSERT_EQ(want[k], got[k]) << loop_name(loop) << " x=" << row.xs[k];
      }
    }
  }
}

TEST(OrbitKernel, BoundaryScanPointsMayDifferInBothCoordinates) {
  // The batch form takes its own c_y per point: a column, and the tip at -2 that
  // sits exactly on radius 2 (4 > 4 is false) and settles on the fixed point 2.
  const float xs[] = {-2.0f, -0.75f, 0.0f, 0.0f, 2.0f, 0.3f, -0.1f};
  const float ys[] = {0.0f, 0.1f, -2.0f, 1.0f, 0.0f, 0.5f, 0.65f};
  for (OrbitLoop loop : loops()) {
    uint16_t got[7];
    escape_counts_bsm(xs, ys, 7, 1000, got, loop);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(escape_count_at(xs[k], ys[k], 1000), got[k]) << loop_name(loop) << " " << k;
    EXPECT_EQ(got[0], 1000);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sets the x87 control word for the life of the object.
class ControlWord {
 public:
  explicit ControlWord(uint16_t word) {
    asm volatile("fnstcw %0" : "=m"(saved_));
    asm volatile("fldcw %0" : : "m"(word));
  }
  ~ControlWord() { asm volatile("fldcw %0" : : "m"(saved_)); }

 private:
  uint16_t saved_;
};

TEST(OrbitKernel, OtherPrecisionsFallBackToTheSameArithmetic) {
  // With a 53-bit mantissa the x87 loop stands aside, and the results still
  // follow iterate_orbit computed in that mode.
  ControlWord double_precision(0x027F);
  EXPECT_FALSE(x87_orbit_loop_usable());
  const Row& row = rows()[2];
  std::vector<OrbitEnd> got(row.xs.size());
  iterate_orbits_using(OrbitLoop::x87, row.xs.data(), row.cy, static_cast<int>(row.xs.size()), 2, 4.0L, 1000, true,
                       got.data());
  for (std::size_t k = 0; k < row.xs.size(); ++k)
    expect_same(iterate_orbit(row.xs[k], row.cy, 2, 4.0L, 1000), got[k], 1000, true, row.xs[k]);
}
#endif

}  // namespace
