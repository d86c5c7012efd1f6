// plan_zoom: widths in geometric progression, centres at an even pace on the screen, keyframes kept exactly.
#include "app/zoom_frames.h"

#include <cmath>

#include "base/diagnostics.h"
#include "scene/palette_scaling.h"

namespace {

// One axis of the window, from a to b at t; extended precision inside, a
// double for the script.
struct AxisEnds {
  double low;
  double high;
};

AxisEnds interpolate_axis(double a0, double a1, double b0, double b1, long double t) {
  const long double width_a = static_cast<long double>(a1) - a0;
  const long double width_b = static_cast<long double>(b1) - b0;
  const long double log_ratio = std::log(width_b / width_a);
  const long double width = width_a * std::exp(t * log_ratio);
  const long double centre_a = (static_cast<long double>(a0) + a1) / 2;
  const long double centre_b = (static_cast<long double>(b0) + b1) / 2;
  // The centre's share of its way: (1 - r^t) / (1 - r), written with expm1
  // so that it stays exact as r comes near 1, and t itself at r = 1.
  const long double share = log_ratio == 0 ? t : std::expm1(t * log_ratio) / std::expm1(log_ratio);
  const long double centre = centre_a + (centre_b - centre_a) * share;
  return {static_cast<double>(centre - width / 2), static_cast<double>(centre + width / 2)};
}

// Why the segment between keyframes k and k + 1 (counted from 1) cannot be interpolated, or "".
std::string segment_fault(const Fractal& a, const Fractal& b, int k) {
  for (const Fractal* f : {&a, &b}) {
    const int number = f == &a ? k : k + 1;
    if (!(f->x1 - f->x0 != 0) || !(f->y1 - f->y0 != 0) || !std::isfinite(f->x1 - f->x0) ||
        !std::isfinite(f->y1 - f->y0))
      return format_text("keyframe %d has a window of width or height 0, or an infinite one", number);
  }
  if ((a.x1 - a.x0 > 0) != (b.x1 - b.x0 > 0) || (a.y1 - a.y0 > 0) != (b.y1 - b.y0 > 0))
    return format_text("keyframes %d and %d run their ranges in opposite directions (one mirrors the other)", k,
                       k + 1);
  return "";
}

Fractal frame_between(const Fractal& a, const Fractal& b, long double t) {
  Fractal frame = a;
  const AxisEnds x = interpolate_axis(a.x0, a.x1, b.x0, b.x1, t);
  const AxisEnds y = interpolate_axis(a.y0, a.y1, b.y0, b.y1, t);
  frame.x0 = x.low;
  frame.x1 = x.high;
  frame.y0 = y.low;
  frame.y1 = y.high;
  const long double maxiter = a.maxiter + (static_cast<long double>(b.maxiter) - a.maxiter) * t;
  set_maxiter_keeping_palette(frame, static_cast<uint16_t>(std::lround(maxiter)));
  return frame;
}

}  // namespace

std::vector<int> keyframe_positions(int keyframes, int frames) {
  std::vector<int> positions;
  const int64_t gaps = keyframes - 1;
  for (int64_t k = 0; k < keyframes; ++k)
    positions.push_back(static_cast<int>((2 * k * (frames - 1) + gaps) / (2 * gaps)));
  return positions;
}

ZoomFrames plan_zoom(const std::vector<Fractal>& keyframes, int frames) {
  ZoomFrames result;
  const int count = static_cast<int>(keyframes.size());
  if (count < 2) {
    result.error = format_text("a zoom needs at least two keyframe blocks; the script has %d", count);
    return result;
  }
  if (frames < count) {
    result.error = format_text("%d frames cannot hold %d keyframes: give at least one frame each", frames, count);
    return result;
  }
  for (int k = 0; k + 1 < count; ++k) {
    result.error = segment_fault(keyframes[k], keyframes[k + 1], k + 1);
    if (!result.error.empty()) return result;
  }
  const std::vector<int> at = keyframe_positions(count, frames);
  for (int k = 0; k + 1 < count; ++k) {
    result.frames.push_back(keyframes[k]);
    for (int f = at[k] + 1; f < at[k + 1]; ++f) {
      const long double t = static_cast<long double>(f - at[k]) / (at[k + 1] - at[k]);
      result.frames.push_back(frame_between(keyframes[k], keyframes[k + 1], t));
    }
  }
  result.frames.push_back(keyframes.back());
  return result;
}
