// write_block: every setting of a Fractal as modifiers whose numbers read back to the same bits.
#include "script/block_writer.h"

#include <algorithm>
#include <cstdint>

#include "script/script_number.h"

namespace {

std::string integer(int64_t value) { return std::to_string(value); }

std::string screen_modifier(int x0, int y0, int width, int height) {
  // The parser takes each end to 16 bits and subtracts in 16 bits: the ends
  // written in range give back the same width and height.
  const auto x1 = static_cast<int16_t>(x0 + width);
  const auto y1 = static_cast<int16_t>(y0 + height);
  return "  screen(" + integer(x0) + ", " + integer(y0) + ", " + integer(x1) + ", " + integer(y1) + ");\n";
}

std::string show_modifier(const Fractal& f, int step) {
  return std::string("  show(") + renderer_name(f.renderer) + ", " + script_number(f.phi) + ", " + integer(step) +
         ");\n";
}

// SHOW takes a step only up to the rectangle's height at that moment, and a
// refused one still becomes the "3ds" profile count. The usual case is one
// SHOW after the rectangle; otherwise rectangles of the heights that accept
// the step and refuse the profile count stand before the real one.
std::string rectangle_and_renderer(const Fractal& f) {
  const std::string screen = screen_modifier(f.screen_x, f.screen_y, f.screen_width, f.screen_height);
  if (f.requested_step == f.step && f.step <= f.screen_height) return screen + show_modifier(f, f.step);
  std::string text = screen_modifier(0, 0, 0, f.step) + show_modifier(f, f.step);
  if (f.requested_step != f.step)
    text += screen_modifier(0, 0, 0, std::max(0, f.requested_step - 1)) + show_modifier(f, f.requested_step);
  return text + screen;
}

}  // namespace

bool is_plain_tga_name(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
  });
}

std::string write_block(const Fractal& f, const std::string& tga_name) {
  std::string text = std::string(method_name(f.method)) + " {\n";
  text += "  xrange(" + script_number(f.x0) + ", " + script_number(f.x1) + ");\n";
  text += "  yrange(" + script_number(f.y0) + ", " + script_number(f.y1) + ");\n";
  text += "  maxiter(" + integer(f.maxiter) + ");\n";
  for (const PaletteSpread& s : f.spreads)
    text += "  spread_colours(" + integer(s.start) + ", " + integer(s.end) + ", " + integer(s.r0) + ", " +
            integer(s.g0) + ", " + integer(s.b0) + ", " + integer(s.r1) + ", " + integer(s.g1) + ", " +
            integer(s.b1) + ");\n";
  text += rectangle_and_renderer(f);
  text += "  zrange(" + script_number(f.z0) + ", " + script_number(f.z1) + ");\n";
  text += "  set_lightpos(" + script_number(f.light_given.x) + ", " + script_number(f.light_given.y) + ", " +
          script_number(f.light_given.z) + ");\n";
  if (f.no_display) text += "  no_display();\n";
  if (!tga_name.empty()) text += "  save_tga(\"" + tga_name + "\");\n";
  return text + "};\n";
}
