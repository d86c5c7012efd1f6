// render_2d: the flat picture, one point-method value per pixel through the palette.
#include <vector>

#include "base/key_codes.h"
#include "display/pixel_formats.h"
#include "display/video_modes.h"
#include "render/renderers.h"
#include "render/row_painter.h"
#include "render/row_pipeline.h"

namespace {

// Plots each value through the context, polling for Escape after every pixel.
int plot_rows(const Fractal& f, RenderContext& context, RowPipeline& rows, int width) {
  std::vector<float> values(width);
  for (int row = 0; row < f.screen_height; ++row) {
    if (!rows.take(row, values.data())) return 0;
    for (int column = 0; column < width; ++column) {
      context.plot_value(static_cast<int16_t>(f.screen_x + column), static_cast<int16_t>(f.screen_y + row),
                         values[column]);
      if (context.abort_requested(KEY_ESCAPE)) return 0;
    }
    context.progress(row + 1, f.screen_height);
  }
  return 1;
}

// The same on a 16-bit display: the words of each row are made ahead with
// its values, and the drawing thread only stores them, in the same order, with
// the same polls. The generator ends where drawing each pixel would have left
// it, however the picture ends.
int store_rows(const Fractal& f, RenderContext& context, RowPipeline& rows, int width, Display& display,
               const RowPainter& painter) {
  std::vector<float> values(width);
  std::vector<uint16_t> words(width);
  uint64_t drawn = 0;
  struct Settle {
    Display& display;
    const RowPainter& painter;
    const uint64_t& drawn;
    ~Settle() { display.dither_state = painter.state_after(drawn); }
  } settle{display, painter, drawn};
  for (int row = 0; row < f.screen_height; ++row) {
    if (!rows.take(row, values.data(), words.data())) return 0;
    for (int column = 0; column < width; ++column) {
      display.put_packed_16(static_cast<uint16_t>(f.screen_x + column), static_cast<uint16_t>(f.screen_y + row),
                            words[column]);
      ++drawn;
      if (context.abort_requested(KEY_ESCAPE)) return 0;
    }
    context.progress(row + 1, f.screen_height);
  }
  return 1;
}

}  // namespace

int render_2d(const Fractal& f, RenderContext& context) {
  if (f.screen_height <= 0) return 1;
  const int width = f.screen_width > 0 ? f.screen_width : 0;
  const double dx = (f.x1 - f.x0) / f.screen_width;
  const double dy = (f.y1 - f.y0) / f.screen_height;
  // Rows from the top, y advanced by repeated addition.
  std::vector<double> ys(static_cast<size_t>(f.screen_height));
  double y = f.y0;
  for (double& row_y : ys) {
    row_y = y;
    y = y + dy;
  }
  Display* display = context.display_for_rows();
  if (display == nullptr || display->put_pixel_writer != put_pixel_16) {
    RowPipeline rows(f, f.x0, dx, width, std::move(ys), context, KEY_ESCAPE);
    return plot_rows(f, context, rows, width);
  }
  const RowPainter painter(f, display->pixel_kind == PIXEL_16_DITHERED, display->dither_state, width);
  RowPipeline rows(f, f.x0, dx, width, std::move(ys), context, KEY_ESCAPE, &painter);
  return store_rows(f, context, rows, width, *display, painter);
}
