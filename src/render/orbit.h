// One orbit of z := z^2 + c: where it ends, and the one-orbit loop every faster loop must match bit for bit.
#pragma once

#include <cstdint>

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
