// Palette lookups and the plot operations; every drawn pixel passes through here.
#include "display/video_modes.h"
#include "scene/fractal.h"

void Fractal::plot_rgb(Display& display, int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) const {
  if (no_display) return;
  display.put_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), r, g, b);
}

void Fractal::plot_index(Display& display, int16_t x, int16_t y, int32_t index) const {
  if (index < 0 || index >= maxiter) index = 0;
  const Rgb& entry = palette[index];
  plot_rgb(display, x, y, entry.red, entry.green, entry.blue);
}

int Fractal::palette_index_of_value(float value) const {
  // Scaled, rounded half up and clamped; the clamp happens before the
  // conversion so that huge values cannot overflow it.
  double scaled = static_cast<double>(value) * maxiter + 0.5;
  if (scaled >= maxiter) return maxiter - 1;
  if (!(scaled >= 0.0)) return 0;
  int k = static_cast<int>(scaled);
  return k < maxiter ? k : maxiter - 1;
}

void Fractal::plot_value(Display& display, int16_t x, int16_t y, float value) const {
  const Rgb& entry = palette[palette_index_of_value(value)];
  plot_rgb(display, x, y, entry.red, entry.green, entry.blue);
}
