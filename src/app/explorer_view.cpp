// View arithmetic in double, as the renderers read the window, with a stop at the single-precision limit.
#include "app/explorer_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The distance from `value`, rounded to single precision, to the next single-precision number away from 0.
double float_spacing(double value) {
  const float rounded = std::fabs(static_cast<float>(value));
  return static_cast<double>(std::nextafter(rounded, std::numeric_limits<float>::infinity())) - rounded;
}

double pixel_width(const Fractal& v) { return std::fabs((v.x1 - v.x0) / v.screen_width); }
double pixel_height(const Fractal& v) { return std::fabs((v.y1 - v.y0) / v.screen_height); }

bool usable(const Fractal& v) {
  return std::isfinite(v.x0) && std::isfinite(v.x1) && std::isfinite(v.y0) && std::isfinite(v.y1) && v.x0 != v.x1 &&
         v.y0 != v.y1;
}

// The smallest zoom factor the view can take before its pixels pass the
// single-precision limit. The window shrinks about a point inside it, so its
// ends come no farther from 0 than they are now and the spacing of floats there
// is no larger than at the present ends.
double smallest_factor(const Fractal& v) {
  const double x_limit = std::max(float_spacing(v.x0), float_spacing(v.x1)) / pixel_width(v);
  const double y_limit = std::max(float_spacing(v.y0), float_spacing(v.y1)) / pixel_height(v);
  return std::max(x_limit, y_limit);
}

// A zoom factor cut at the single-precision limit of `v`: a factor that would
// pass it is cut to the limit, and a view already there does not zoom in (0).
double limited_factor(const Fractal& v, double factor, std::string& notice) {
  if (!(factor > 0) || !std::isfinite(factor)) return 0;
  if (factor >= 1) return factor;
  // A hair above the limit, so that the ends, rounded to doubles, still keep
  // the pixels apart; a view within 1 % of it counts as there.
  const double smallest = smallest_factor(v) * (1 + 1e-6);
  if (smallest >= 0.99) {
    notice = "single-precision limit: no deeper zoom here";
    return 0;
  }
  if (factor < smallest) {
    notice = "stopped at the single-precision limit";
    return smallest;
  }
  return factor;
}

ViewChange accepted(const Fractal& v, const Fractal& next, const std::string& notice) {
  if (!usable(next)) return {v, false, "no wider view"};
  return {next, true, notice};
}

bool has_rectangle(const Fractal& v) { return v.screen_width > 0 && v.screen_height > 0 && usable(v); }

// Each end e of both ranges becomes p + (e - p) factor, for the point (px, py) of the plane.
ViewChange zoom_about(const Fractal& v, double px, double py, double factor) {
  if (!has_rectangle(v)) return {v, false, ""};
  std::string notice;
  factor = limited_factor(v, factor, notice);
  if (factor == 0) return {v, false, notice};
  Fractal next = v;
  next.x0 = px + (v.x0 - px) * factor;
  next.x1 = px + (v.x1 - px) * factor;
  next.y0 = py + (v.y0 - py) * factor;
  next.y1 = py + (v.y1 - py) * factor;
  return accepted(v, next, notice);
}

// Enough significant digits for `value` to move when it moves by `resolution`.
std::string number_to(double value, double resolution) {
  int digits = 4;
  if (resolution > 0 && std::isfinite(value) && value != 0)
    digits = std::clamp(static_cast<int>(std::ceil(std::log10(std::fabs(value) / resolution))) + 1, 4, 17);
  char text[48];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

}  // namespace

ViewChange zoom_at(const Fractal& v, ScreenPoint at, double factor) {
  const int i = at.x - v.screen_x;
  const int j = at.y - v.screen_y;
  const double px = v.x0 + i * ((v.x1 - v.x0) / v.screen_width);
  const double py = v.y0 + j * ((v.y1 - v.y0) / v.screen_height);
  return zoom_about(v, px, py, factor);
}

ViewChange zoom_at_centre(const Fractal& v, double factor) {
  // The middle as (x0 + x1) / 2: round windows give round numbers again.
  return zoom_about(v, (v.x0 + v.x1) / 2, (v.y0 + v.y1) / 2, factor);
}

ViewChange zoom_to_rectangle(const Fractal& v, ScreenPoint a, ScreenPoint b) {
  if (!has_rectangle(v)) return {v, false, ""};
  const int width = v.screen_width;
  const int height = v.screen_height;
  // Columns left to right - 1 and rows top to bottom - 1, relative to the rectangle.
  const int left = std::min(a.x, b.x) - v.screen_x;
  const int right = std::max(a.x, b.x) + 1 - v.screen_x;
  const int top = std::min(a.y, b.y) - v.screen_y;
  const int bottom = std::max(a.y, b.y) + 1 - v.screen_y;
  // The shape of the screen rectangle: the narrower side grows.
  std::string notice;
  const double factor = limited_factor(
      v, std::max(static_cast<double>(right - left) / width, static_cast<double>(bottom - top) / height), notice);
  if (factor == 0) return {v, false, notice};
  // The new window centred on the rectangle's middle (px, py): ends p -+ half * factor.
  const double px = v.x0 + (left + right) / 2.0 * ((v.x1 - v.x0) / width);
  const double py = v.y0 + (top + bottom) / 2.0 * ((v.y1 - v.y0) / height);
  const double half_x = (v.x1 - v.x0) / 2;
  const double half_y = (v.y1 - v.y0) / 2;
  Fractal next = v;
  next.x0 = px - half_x * factor;
  next.x1 = px + half_x * factor;
  next.y0 = py - half_y * factor;
  next.y1 = py + half_y * factor;
  return accepted(v, next, notice);
}

ViewChange pan(const Fractal& v, double columns, double rows) {
  if (!has_rectangle(v)) return {v, false, ""};
  const double dx = columns * ((v.x1 - v.x0) / v.screen_width);
  const double dy = rows * ((v.y1 - v.y0) / v.screen_height);
  if (dx == 0 && dy == 0) return {v, false, ""};
  Fractal next = v;
  next.x0 = v.x0 + dx;
  next.x1 = v.x1 + dx;
  next.y0 = v.y0 + dy;
  next.y1 = v.y1 + dy;
  return accepted(v, next, "");
}

bool beyond_single_precision(const Fractal& v) {
  if (v.screen_width <= 0 || v.screen_height <= 0) return false;
  return pixel_width(v) < std::max(float_spacing(v.x0), float_spacing(v.x1)) ||
         pixel_height(v) < std::max(float_spacing(v.y0), float_spacing(v.y1));
}

std::string describe_view(const Fractal& v) {
  const double width = v.x1 - v.x0;
  const double pixel = v.screen_width > 0 ? std::fabs(width) / v.screen_width : std::fabs(width);
  const double pixel_y = v.screen_height > 0 ? std::fabs(v.y1 - v.y0) / v.screen_height : std::fabs(v.y1 - v.y0);
  const double cx = v.x0 + width / 2;
  const double cy = v.y0 + (v.y1 - v.y0) / 2;
  char limit[32];
  std::snprintf(limit, sizeof limit, "%u", static_cast<unsigned>(v.maxiter));
  return "centre " + number_to(cx, pixel) + ", " + number_to(cy, pixel_y) + "  width " + number_to(width, 0) +
         "  maxiter " + limit + "  " + method_name(v.method) + " " + renderer_name(v.renderer);
}
