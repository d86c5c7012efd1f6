// The six point methods and the orbit iteration they share.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/fractal.h"

struct OrbitEnd {
  uint16_t count;      // i: the counter when the iteration stopped
  long double xx, yy;  // squares of the final z
  long double zx, zy;  // final z
};

// Iterates z := z^2 + c from z = c, c rounded to single precision, counting from
// `start` up to `limit`; stops on the limit first, then when xx + yy reaches `bound`.
inline OrbitEnd iterate_orbit(double x, double y, uint16_t start, long double bound, uint16_t limit) {
  const long double cx = static_cast<float>(x);
  const long double cy = static_cast<float>(y);
  long double zx = cx, zy = cy;
  long double xx = zx * zx, yy = zy * zy;
  uint16_t i = start;
  if (limit > start && xx + yy < bound) {
    for (;;) {
      long double t = zx * zy;
      zy = t + (t + cy);
      zx = (xx - yy) + cx;
      xx = zx * zx;
      yy = zy * zy;
      ++i;
      if (!(i < limit)) break;
      if (!(xx + yy < bound)) break;
    }
  }
  return {i, xx, yy, zx, zy};
}

// The point methods: a point of the plane becomes a value, normally in [0, 1].
float eval_cpm(const Fractal& fractal, double x, double y);
float eval_cpm2(const Fractal& fractal, double x, double y);
float eval_cpmarg(const Fractal& fractal, double x, double y);
float eval_cpmnum(const Fractal& fractal, double x, double y);
float eval_cpmi(const Fractal& fractal, double x, double y);
float eval_lsm(const Fractal& fractal, double x, double y);

// The method the Fractal has selected.
float evaluate(const Fractal& fractal, double x, double y);

// Many points of one Fractal, with what its points share worked out once (the
// tails' powers of two). Storage is taken when it is made; evaluate_points
// allocates nothing and may run on several threads at once.
class PointEvaluator {
 public:
  explicit PointEvaluator(const Fractal& fractal);
  // values[k] = evaluate(fractal, xs[k], y) for k = 0 .. count-1.
  void evaluate_points(const double* xs, double y, int count, float* values) const;

 private:
  const Fractal& fractal_;
  std::vector<double> scales_;  // 2^(count * k) by count, for the methods that divide by it
};
