// Point methods: the exact values of the six methods at points whose orbits are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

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

// The 80 bits of an x87 long double as memory holds them: the 64-bit mantissa,
// then the sign and the exponent.
struct Bits80 {
  uint64_t mantissa;
  uint16_t sign_exponent;
  bool operator==(const Bits80&) const = default;
};
static_assert(std::numeric_limits<long double>::digits == 64);

Bits80 bits_of(long double v) {
  Bits80 bits;
  std::memcpy(&bits.mantissa, &v, sizeof bits.mantissa);
  std::memcpy(&bits.sign_exponent, reinterpret_cast<const unsigned char*>(&v) + 8, sizeof bits.sign_exponent);
  return bits;
}

std::ostream& operator<<(std::ostream& out, const Bits80& bits) {
  return out << std::hex << "{0x" << bits.mantissa << ", 0x" << bits.sign_exponent << "}" << std::dec;
}

TEST(PointMethods, OrbitStepKeepsItsOperationOrder) {
  // The end of each orbit to the bit, as zy = t + (t + cy) and
  // zx = (xx - yy) + cx in long double give it (taken once from the loop).
  // Every one of these ends on other bits when zy is formed as (t + t) + cy,
  // that is 2 zx zy + cy, when zx is formed as xx - (yy - cx) or
  // (xx + cx) - yy, or when the steps run in double.
  struct Case {
    double x, y;
    uint16_t start;
    long double bound;
    uint16_t limit, count;
    Bits80 zx, zy, xx, yy;
  };
  const Case cases[] = {
      // cpm, cpm2 and cpmi: an orbit that escapes, one that runs to the limit.
      {-0.14, -1.0, 1, 10000.0L, 40, 17,
       {0xcd37c23e227f6070u, 0x4007}, {0xb765d271c59e5441u, 0x4003},
       {0xa482593c8d550e8du, 0x4010}, {0x8362bb5e634d262bu, 0x4008}},
      {-0.21, -0.72, 1, 10000.0L, 120, 120,
       {0x96a4310667e0fcacu, 0x3ffc}, {0xbd6484fbabe5c980u, 0xbffb},
       {0xb149a584b6a86895u, 0x3ff9}, {0x8c1d93d3c58417bcu, 0x3ff8}},
      // cpmarg, cpmnum and lsm, likewise.
      {-0.7, 0.3, 2, 4.0L, 50, 25,
       {0x8772ff8a8095cb90u, 0xbfff}, {0xb5cbaa9a4a339b7fu, 0x4000},
       {0x8f54fa59541b7269u, 0x3fff}, {0x8119a1462f4fef44u, 0x4002}},
      {0.3, 0.5, 2, 4.0L, 100, 100,
       {0xb1c3e0b04975ef10u, 0xbffd}, {0xbd4643720389e910u, 0x3ffe},
       {0xf6e0e527aeb3f064u, 0x3ffb}, {0x8bf0d2df4d58722eu, 0x3ffe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "c = (" << c.x << ", " << c.y << "), start " << c.start << ", limit "
                                    << c.limit);
    const OrbitEnd end = iterate_orbit(c.x, c.y, c.start, c.bound, c.limit);
    EXPECT_EQ(end.count, c.count);
    EXPECT_EQ(bits_of(end.zx), c.zx);
    EXPECT_EQ(bits_of(end.zy), c.zy);
    EXPECT_EQ(bits_of(end.xx), c.xx);
    EXPECT_EQ(bits_of(end.yy), c.yy);
  }
}

TEST(PointMethods, ArgumentOfTheFinalPoint) {
  Fractal f = with_limit(2);  // no step: z = c
  EXPECT_EQ(eval_cpmarg(f, 0, 1), 0.5f);           // atan2(0, 1) = 0
  EXPECT_EQ(eval_cpmarg(f, 1, 0), 0.75f);          // atan2(1, 0) = pi/2
  EXPECT_EQ(eval_cpmarg(f, 0, 0), 0.5f);           // atan2(0, 0) = 0: an exact zero stays zero
  EXPECT_EQ(eval_cpmnum(f, 2, 0), 1.0f);           // exactly on radius 2
}

TEST(PointMethods, MirroredPointsGiveTheValuesOfTheirOwnEvaluation) {
  // Columns through x = -0.5, where zy cancels to +0 after one step, and rows
  // on both sides of the axis; limits that stop orbits at that step and later.
  const std::vector<double> xs = {-2.1, -1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.3, 0.7};
  const std::vector<double> ys = {0.1, 0.5, 0.64, 1.0, 1.25, 1e-30};
  const char* methods[] = {"cpm", "cpm2", "cpmarg", "cpmnum", "cpmi", "lsm"};
  for (const char* method : methods) {
    for (uint16_t limit : {3, 4, 20, 300}) {
      Fractal f(method);
      (void)f.set_maxiter(limit);
      const PointEvaluator evaluator(f);
      for (double y : ys) {
        std::vector<float> values(xs.size()), mirrored(xs.size());
        evaluator.evaluate_points(xs.data(), y, static_cast<int>(xs.size()), values.data(), mirrored.data());
        for (size_t k = 0; k < xs.size(); ++k) {
          const float direct = evaluate(f, xs[k], -y);
          EXPECT_EQ(std::memcmp(&mirrored[k], &direct, sizeof direct), 0)
              << method << " limit " << limit << " at (" << xs[k] << ", " << -y << "): " << mirrored[k] << " against "
              << direct;
          EXPECT_EQ(values[k], evaluate(f, xs[k], y));
        }
      }
    }
  }
}

}  // namespace
