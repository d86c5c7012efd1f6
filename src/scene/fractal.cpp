// Fractal: defaults and the setting operations with their warnings and fatal errors.
#include "scene/fractal.h"

#include <cmath>

#include "base/diagnostics.h"

namespace {

struct MethodName {
  const char* name;
  PointMethod method;
};

// Several names may map to one method ("cpm" and "mandelbrot"), so lookups by method take the
// first matching entry.
const MethodName method_table[] = {
    {"cpm", PointMethod::cpm},       {"mandelbrot", PointMethod::cpm}, {"cpm2", PointMethod::cpm2},
    {"cpmarg", PointMethod::cpmarg}, {"cpmnum", PointMethod::cpmnum},  {"cpmi", PointMethod::cpmi},
    {"lsm", PointMethod::lsm},
};

struct RendererName {
  const char* name;
  Renderer renderer;
};

const RendererName renderer_table[] = {
    {"2d", Renderer::flat_2d},
    {"3d", Renderer::relief_3d},
    {"3ds", Renderer::relief_3ds},
    {"bsm", Renderer::bsm},
};

const MethodName* find_method(PointMethod method) {
  for (const auto& entry : method_table)
    if (entry.method == method) return &entry;
  return nullptr;
}

// 32-bit signed arithmetic as the machine does it: wraps instead of overflowing.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// Every PointMethod value has an entry, so the lookup finds one; for cpm the first entry, "cpm",
// is returned and never "mandelbrot".
const char* method_name(PointMethod method) { return find_method(method)->name; }

// Any value without a table entry gives the empty string.
const char* renderer_name(Renderer renderer) {
  for (const auto& entry : renderer_table)
    if (entry.renderer == renderer) return entry.name;
  return "";
}

Fractal::Fractal(const std::string& method_name) {
  // A name that is no method still renders: with cpm, after the warning.
  method = PointMethod::cpm;
  (void)set_method(method_name);
  x0 = -2.1;
  x1 = 0.7;
  y0 = -1.25;
  y1 = 1.25;
  z0 = 0.0;
  z1 = 1.0;
  // The same zscale set_zrange computes for this range, 1 / (1.0 - 0.0), which keeps
  // height_to_index consistent with the defaults.
  zscale = 1.0;
  (void)set_maxiter(50);
  (void)spread(0, 49, 0, 0, 0, 255, 255, 255);
  phi = 0.8;
  step = 1;
  no_display = 0;
  screen_x = 0;
  screen_y = 0;
  screen_width = 1024;
  screen_height = 768;
  renderer = Renderer::flat_2d;
  // Each component is 1/sqrt(3), about 0.577, so the light is a unit vector: the normalised form
  // of the default light_given (1, 1, 1).
  double component = 1.0 / std::sqrt(3.0);
  light = {component, component, component};
  // Built from phi, so it must follow phi's assignment: with phi 0.8 the viewer is about (0,
  // -0.697, 0.717), a unit vector.
  viewer = {0.0, -std::cos(phi), std::sin(phi)};
}

void Fractal::set_output_file(const std::string& name) { tga_name = name; }

SettingWarning Fractal::set_method(const std::string& name) {
  for (const auto& entry : method_table) {
    if (name == entry.name) {
      method = entry.method;
      return nullptr;
    }
  }
  return "Unknown method.";
}

// On success the palette becomes n black entries and the recorded spreads are dropped, so spreads
// given before a MAXITER are lost.
SettingWarning Fractal::set_maxiter(uint16_t n) {
  // A limit of 0 leaves no palette entry and no meaningful value.
  if (n == 0) return "Illegal maxiter-value (ignored).";
  maxiter = n;
  palette.assign(n, Rgb{});
  spreads.clear();
  return nullptr;
}

void Fractal::set_screen(int16_t sx0, int16_t sy0, int16_t sx1, int16_t sy1) {
  screen_x = sx0;
  screen_y = sy0;
  // Width and height are differences of corners: (0, 0) to (1024, 768) gives 1024 by 768; equal
  // corners give an accepted zero size.
  screen_width = static_cast<int16_t>(sx1 - sx0);
  screen_height = static_cast<int16_t>(sy1 - sy0);
  if (screen_width < 0 || screen_height < 0) fatal_error("Illegal screen size");
}

void Fractal::set_no_display() { no_display = 1; }

SettingWarning Fractal::set_light(double x, double y, double z) {
  double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0) || !std::isfinite(length)) return "Illegal light-vector (ignored).";
  light = {x / length, y / length, z / length};
  light_given = {x, y, z};
  return nullptr;
}

// An unknown renderer name leaves the renderer unchanged, with no warning.
SettingWarning Fractal::set_show(const std::string& name, double angle, int16_t new_step) {
  for (const auto& entry : renderer_table) {
    if (name == entry.name) {
      renderer = entry.renderer;
      break;
    }
  }
  // phi must lie in [0, 3.14); NaN fails the upper test and is fatal too.
  if (angle < 0 || !(angle < 3.14)) fatal_error("Illegal phi-value");
  phi = angle;
  // The requested step is recorded even when refused; step changes only for values from 1 to
  // screen_height.
  requested_step = new_step;
  if (new_step < 1 || new_step > screen_height) return "Illegal step-value (ignored).";
  step = new_step;
  return nullptr;
}

SettingWarning Fractal::spread(int32_t start, int32_t end, int32_t r0, int32_t g0, int32_t b0, int32_t r1,
                               int32_t g1, int32_t b1) {
  // Accepted only when 0 <= start <= end < maxiter, so every palette index written below is in
  // range.
  if (start > end || end >= static_cast<int32_t>(maxiter) || start < 0) return "Illegal arguments to spread";
  spreads.push_back({start, end, r0, g0, b0, r1, g1, b1});
  // Components are cut to their low 8 bits: 256 becomes 0.
  palette[start] = {static_cast<uint8_t>(r0), static_cast<uint8_t>(g0), static_cast<uint8_t>(b0)};
  // Linear interpolation in wrapped 32-bit arithmetic, truncated toward zero: spread(0, 49, 0,0,0,
  // 255,255,255) gives entry 1 = 255*1/49 = 5 and entry 49 = 255.
  auto ramp = [start, end](int32_t c0, int32_t c1, int32_t j) {
    int32_t product = wrap32(static_cast<int64_t>(wrap32(static_cast<int64_t>(c1) - c0)) * (j - start));
    return static_cast<uint8_t>(wrap32(static_cast<int64_t>(c0) + product / (end - start)));
  };
  // Starting after `start` means a one-entry spread never divides by end - start = 0.
  for (int32_t j = start + 1; j <= end; ++j) {
    palette[j] = {ramp(r0, r1, j), ramp(g0, g1, j), ramp(b0, b1, j)};
  }
  return nullptr;
}

SettingWarning Fractal::set_zrange(double a, double b) {
  if (!(a != b)) return "Illegal zrange-values (ignored).";
  z0 = a;
  z1 = b;
  // For example set_zrange(0, 2) gives zscale 0.5.
  zscale = 1.0 / (b - a);
  return nullptr;
}
