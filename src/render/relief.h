// Relief projection: how the relief renderers sample rows and place a height on the screen.
#pragma once

#include <cmath>
#include <cstdint>

#include "scene/fractal.h"

// Rows r = 0, stride, 2·stride, ... below `span` divide the window's depth:
// row r lies at depth fraction (span - r) / span, and consecutive sampled rows
// are stride · (y1 - y0) / span apart in the plane. "3d" divides by the screen
// height and strides by SHOW's step; "3ds" divides by SHOW's row count.
struct RowSampling {
  int span;
  int stride;

  bool empty() const { return span <= 0; }
  // 1 for the back row, falling toward 0 at the front.
  float depth(int r) const { return static_cast<float>(static_cast<double>(span - r) / span); }
};

inline RowSampling sampling_3d(const Fractal& fractal) { return {fractal.screen_height, fractal.step}; }
inline RowSampling sampling_3ds(const Fractal& fractal) { return {fractal.requested_step, 1}; }

// Brightness of current[i] from its own row and the previous one, lit from
// the Fractal's light and seen from its viewer.
float shade(const Fractal& fractal, const float* current, const float* previous, int i);
// Palette entry of a height within the z range (inside points use entry 0).
int16_t height_to_index(const Fractal& fractal, float v);

// Truncates toward zero; values beyond int saturate and NaN gives 0, so any
// height, however far outside the z range, yields a defined level.
inline int truncate_to_int(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int>(v);
  if (std::isnan(v)) return 0;
  return v > 0 ? 2147483647 : -2147483647 - 1;
}

// Shading with what stays fixed over a render (light, viewer, row spacing)
// taken once; shade is this for a single point.
class SurfaceShader {
 public:
  explicit SurfaceShader(const Fractal& fractal);
  // Brightness of current[i] from its own row and the previous one (i 0 counts as 1).
  float operator()(const float* current, const float* previous, int i) const {
    if (i == 0) i = 1;
    const double dx = static_cast<double>(previous[i - 1]) - previous[i];
    const double dy = static_cast<double>(current[i]) - previous[i];
    // Level ground is the commonest surface (inside the set every height is 1):
    // its brightness is worked out once.
    if (dx == 0.0 && dy == 0.0) return level_ground_;
    return brightness(dx, dy);
  }
  // The brightness of columns 1 .. count - 1 of a row into out[1 ..]. A whole
  // row at once keeps this latency-bound arithmetic of many columns in flight.
  void shade_row(const float* current, const float* previous, int count, float* out) const;

 private:
  float brightness(double dx, double dy) const;

  Vector3 light_;
  Vector3 viewer_;
  double spacing_;  // 1/(H - 1), held in single precision
  float level_ground_;
};

// A channel of a span pixel at fraction t from the column's stored colour to
// the new point's: (1 - t)·from + 0.5 + t·to, truncated toward zero straight
// from extended precision (19.99999999999999999826 gives 19, where a trip
// through double would give 20). The value lies in [0.5, 255.5].
inline uint8_t span_channel(uint8_t from, uint8_t to, long double t) {
  // Equal ends give from + 0.5 within a few units of 2^-64: the truncation is from.
  if (from == to) return from;
  const long double v = (1.0L - t) * from + 0.5L + t * to;
  // The double conversion truncates cheaply (an x87 truncation switches the
  // rounding mode twice); rounding to double can only carry v up to the next
  // integer, never below one, so one correction makes it exact.
  const double rounded = static_cast<double>(v);
  int k = static_cast<int>(rounded);
  if (rounded == k && k > v) --k;
  return static_cast<uint8_t>(k);
}

// The fixed values of one relief render. A level counts pixels upward from the
// bottom edge of the screen rectangle; the back row at height z1 reaches level H.
struct ReliefView {
  float cos_phi;
  float sin_phi;
  float u;  // vertical scale: fits the relief into the rectangle's height
  int height;
  double z0;

  explicit ReliefView(const Fractal& fractal)
      : cos_phi(static_cast<float>(std::cos(fractal.phi))),
        sin_phi(static_cast<float>(std::sin(fractal.phi))),
        // A zero denominator (flat view of an empty z range, refused by ZRANGE)
        // gives infinity here and saturated or zero levels, never a trap.
        u(static_cast<float>(1.0 / (std::fabs(static_cast<double>(sin_phi)) +
                                    std::fabs((fractal.z1 - fractal.z0) * cos_phi)))),
        height(fractal.screen_height),
        z0(fractal.z0) {}

  int level(float depth, float h) const {
    return truncate_to_int(static_cast<double>(u) * height *
                               (static_cast<double>(depth) * sin_phi + (static_cast<double>(h) - z0) * cos_phi) +
                           0.5);
  }

  // Level 0 would be the row below the rectangle and level H its top row:
  // only the levels strictly between are drawn.
  bool drawable(int level) const { return level > 0 && level < height; }
  int screen_row(int screen_y, int level) const { return screen_y + height - level; }
};
