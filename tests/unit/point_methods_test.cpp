// Point methods: the exact values of the six methods at points whose orbits are known.
#include <gtest/gtest.h>

#include <cmath>

#include "render/orbit.h"
#include "render/point_methods.h"
#include "scene/fractal.h"

namespace {

Fractal with_limit(uint16_t n) {
  Fractal f("cpm");
  f.set_maxiter(n);
  return f;
}

TEST(PointMethods, LimitOneStopsBeforeAnyStep) {
  Fractal f = with_limit(1);
  for (double x : {0.0, -1.0, 3.0, 0.3}) {
    EXPECT_EQ(eval_cpm(f, x, 0.1), 1.0f);
    EXPECT_EQ(eval_cpm2(f, x, 0.1), 1.0f);
    EXPECT_EQ(eval_lsm(f, x, 0.1), 2.0f);
  }
}

TEST(PointMethods, InsidePoints) {
  Fractal f = with_limit(50);
  EXPECT_EQ(eval_cpm(f, 0, 0), 1.0f);
  EXPECT_EQ(eval_cpm2(f, 0, 0), 1.0f);
  EXPECT_EQ(eval_cpmi(f, 0, 0), 0.0f);
  EXPECT_EQ(eval_lsm(f, 0, 0), 1.0f);
  EXPECT_EQ(eval_cpmnum(f, 0, 0), 0.0f);
  // c = -1 alternates between -1 and 0 and ends on -1 after 48 steps.
  EXPECT_EQ(eval_cpmnum(f, -1, 0), 0.5f);
  EXPECT_EQ(eval_cpmarg(f, -1, 0), 0.25f);  // atan2(-1, 0) = -pi/2
}

TEST(PointMethods, EscapingPoints) {
  Fractal f = with_limit(50);
  // c = 3: no step for the methods bounded by 4; cpm steps 3 -> 12 -> 147.
  EXPECT_EQ(eval_lsm(f, 3, 0), static_cast<float>(2.0 / 50));
  EXPECT_EQ(eval_cpmnum(f, 3, 0), 0.0f);
  OrbitEnd end = iterate_orbit(3, 0, 1, 10000.0L, 50);
  EXPECT_EQ(end.count, 3);
  EXPECT_EQ(end.xx + end.yy, 21609.0L);
  float cpm3 = eval_cpm(f, 3, 0);
  EXPECT_EQ(cpm3, static_cast<float>(0.999999 - std::sqrt(std::sqrt(0.5 * std::log(21609.0))) / std::pow(2.0, 0.75)));
  EXPECT_NEAR(cpm3, 0.1113, 1e-4);
  EXPECT_EQ(eval_cpmi(f, 3, 0), static_cast<float>(1.0 - cpm3));
  // c = 200: no step at all.
  float cpm200 = eval_cpm(f, 200, 0);
  EXPECT_EQ(cpm200, static_cast<float>(0.999999 - std::sqrt(std::sqrt(0.5 * std::log(40000.0))) / std::pow(2.0, 0.25)));
  EXPECT_NEAR(cpm200, -0.2758, 1e-4);
  EXPECT_NEAR(eval_cpm2(f, 200, 0), 0.99999 - std::sqrt(0.5 * std::log(40000.0)) / std::pow(2.0, 0.5), 1e-6);
}

TEST(PointMethods, TheLimitIsTestedBeforeTheEscape) {
  // c = 3 escapes on the step that reaches i = 3: with a limit of 3 it counts as inside.
  EXPECT_EQ(eval_cpm(with_limit(3), 3, 0), 1.0f);
  EXPECT_NE(eval_cpm(with_limit(4), 3, 0), 1.0f);
}

TEST(PointMethods, TheCounterIsSixteenBitUnsigned) {
  // 40000 read as unsigned: the orbit of 0 runs to the limit.
  OrbitEnd end = iterate_orbit(0, 0, 2, 4.0L, 40000);
  EXPECT_EQ(end.count, 40000);
  EXPECT_EQ(eval_lsm(with_limit(40000), 0, 0), 1.0f);
}

TEST(PointMethods, PointIsRoundedToSinglePrecision) {
  OrbitEnd end = iterate_orbit(0.1, 0.2, 2, 4.0L, 2);
  EXPECT_EQ(end.zx, static_cast<long double>(0.1f));
  EXPECT_EQ(end.zy, static_cast<long double>(0.2f));
  EXPECT_NE(end.zx, static_cast<long double>(0.1));
}

TEST(PointMethods, OrbitStepKeepsItsOperationOrder) {
  // The orbit written out in its documented order. A reordered sum shows only after
  // several steps from inexact points: zy = (t + t) + cy instead of t + (t + cy)
  // changes the last bits of about a third of these orbits. A zero's sign counts too:
  // it turns cpmarg's atan2 by pi.
  auto reference = [](double x, double y, uint16_t start, long double bound, uint16_t limit) {
    const long double cx = static_cast<float>(x);
    const long double cy = static_cast<float>(y);
    long double zx = cx, zy = cy;
    long double xx = zx * zx, yy = zy * zy;
    uint16_t i = start;
    while (i < limit && xx + yy < bound) {
      long double t = zx * zy;
      zy = t + (t + cy);
      zx = (xx - yy) + cx;
      xx = zx * zx;
      yy = zy * zy;
      ++i;
    }
    return OrbitEnd{i, xx, yy, zx, zy};
  };
  auto same = [](long double a, long double b) { return a == b && std::signbit(a) == std::signbit(b); };
  struct Start {
    uint16_t start;
    long double bound;
  } starts[] = {{1, 10000.0L}, {2, 4.0L}};  // cpm and cpm2; cpmarg, cpmnum and lsm
  int differ = 0;
  Start first_start{};
  int first_limit = 0;
  double first_x = 0, first_y = 0;
  for (const Start& s : starts) {
    for (uint16_t limit = 5; limit <= 10; ++limit) {
      // A 99x99 grid over the default window.
      for (int row = 0; row < 99; ++row) {
        for (int col = 0; col < 99; ++col) {
          double x = -2.1 + 2.8 * col / 98;
          double y = -1.25 + 2.5 * row / 98;
          OrbitEnd got = iterate_orbit(x, y, s.start, s.bound, limit);
          OrbitEnd want = reference(x, y, s.start, s.bound, limit);
          if (got.count == want.count && same(got.xx, want.xx) && same(got.yy, want.yy) &&
              same(got.zx, want.zx) && same(got.zy, want.zy))
            continue;
          if (differ++ == 0) first_start = s, first_limit = limit, first_x = x, first_y = y;
        }
      }
    }
  }
  EXPECT_EQ(differ, 0) << "first at start " << first_start.start << ", limit " << first_limit << ", c = ("
                       << first_x << ", " << first_y << ")";
}

TEST(PointMethods, ArgumentOfTheFinalPoint) {
  Fractal f = with_limit(2);  // no step: z = c
  EXPECT_EQ(eval_cpmarg(f, 0, 1), 0.5f);           // atan2(0, 1) = 0
  EXPECT_EQ(eval_cpmarg(f, 1, 0), 0.75f);          // atan2(1, 0) = pi/2
  EXPECT_EQ(eval_cpmarg(f, 0, 0), 0.5f);           // atan2(0, 0) = 0: an exact zero stays zero
  EXPECT_EQ(eval_cpmnum(f, 2, 0), 1.0f);           // exactly on radius 2
}

}  // namespace
