// Surface shading for the relief renderers: brightness and palette entry of a height.
#include <cmath>
#include <limits>

#include "render/relief.h"

SurfaceShader::SurfaceShader(const Fractal& fractal) : light_(fractal.light), viewer_(fractal.viewer) {
  // A one-row rectangle has no row spacing: infinity keeps the arithmetic
  // defined, and the NaN it leads to is caught by the facing-away test.
  const int gap = fractal.screen_height - 1;
  spacing_ = gap != 0 ? static_cast<float>(1.0 / gap) : std::numeric_limits<float>::infinity();
  level_ground_ = brightness(0.0, 0.0);
}

// Every intermediate is a double formed from the float inputs; the
// static_cast<float> calls are the roundings that belong to the result.
float SurfaceShader::brightness(double dx, double dy) const {
  double h = spacing_;
  const float len = static_cast<float>(std::sqrt(dx * dx + dy * dy + h * h));
  double inv;
  if (len == 0.0f) {
    dx = dy = h = inv = 0.0;
  } else {
    inv = static_cast<float>(1.0 / len);
  }

  const float intensity = static_cast<float>(inv * (dx * light_.x + dy * light_.y + h * light_.z));
  // Facing away from the light; NaN (no meaningful normal) is treated the same.
  if (!(intensity >= 0.0f)) return 0.1f;

  const double twice = 2.0 * intensity;
  const float rx = static_cast<float>(twice * dx * inv - light_.x);
  const float ry = static_cast<float>(twice * dy * inv - light_.y);
  const float rz = static_cast<float>(twice * h * inv - light_.z);
  const double s = static_cast<float>(std::fabs(viewer_.x * rx + viewer_.y * ry + viewer_.z * rz));
  return static_cast<float>(0.1 + 0.7 * intensity + 0.2 * (s * s * s));
}

void SurfaceShader::shade_row(const float* current, const float* previous, int count, float* out) const {
  for (int i = 1; i < count; ++i) out[i] = (*this)(current, previous, i);
}

float shade(const Fractal& fractal, const float* current, const float* previous, int i) {
  return SurfaceShader(fractal)(current, previous, i);
}

int16_t height_to_index(const Fractal& fractal, float v) {
  // The exact values 0 and 1 are the fixed results of inside or escaping points.
  if (v == 0.0f || v == 1.0f) return 0;
  const int last = fractal.maxiter - 1;
  const double k = (static_cast<double>(v) - fractal.z0) * fractal.zscale * fractal.maxiter + 1.0;
  // Compared before converting, so heights far outside the z range (or NaN)
  // cannot overflow the conversion. A one-entry palette has no entry 1.
  // Indices above 32767 (MAXITER beyond it) come back as their 16-bit pattern:
  // read the result as unsigned.
  if (!(k >= 1.0)) return static_cast<int16_t>(last < 1 ? last : 1);
  if (k >= fractal.maxiter) return static_cast<int16_t>(last);
  return static_cast<int16_t>(static_cast<int>(k));
}
