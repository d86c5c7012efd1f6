// DisplayContext: a renderer's pixels go to the run's display, its key polls to the run's console.
#include "render/render_context.h"

#include "display/console.h"
#include "scene/fractal.h"

void DisplayContext::plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) {
  fractal_.plot_rgb(target_.display, x, y, r, g, b);
}

void DisplayContext::plot_index(int16_t x, int16_t y, int32_t index) {
  fractal_.plot_index(target_.display, x, y, index);
}

void DisplayContext::plot_value(int16_t x, int16_t y, float value) {
  fractal_.plot_value(target_.display, x, y, value);
}

bool DisplayContext::abort_requested(int abort_key) {
  if (!target_.console.key_waiting()) return false;
  // The end of the run stops the picture whatever its abort key.
  if (target_.console.quit_requested()) return true;
  return target_.console.read_key() == abort_key;
}

bool DisplayContext::abort_requested_after_work(int abort_key) {
  target_.console.look_at_next_poll();
  return abort_requested(abort_key);
}

void DisplayContext::progress(int64_t done, int64_t total) { target_.console.status().progress(done, total); }

Display* DisplayContext::display_for_rows() { return fractal_.no_display ? nullptr : &target_.display; }
