// DisplayContext: a renderer's pixels go to the display, its key polls to the console.
#include "render/render_context.h"

#include "display/console.h"
#include "display/terminal_status.h"
#include "render/row_pipeline.h"
#include "scene/fractal.h"

void DisplayContext::plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) {
  fractal_.plot_rgb(x, y, r, g, b);
}

void DisplayContext::plot_index(int16_t x, int16_t y, int32_t index) { fractal_.plot_index(x, y, index); }

void DisplayContext::plot_value(int16_t x, int16_t y, float value) { fractal_.plot_value(x, y, value); }

bool DisplayContext::abort_requested(int abort_key) {
  if (!key_waiting()) return false;
  return read_key() == abort_key;
}

void DisplayContext::progress(int64_t done, int64_t total) { status_progress(done, total); }

int DisplayContext::threads() const { return configured_threads(); }
