// render_2d: the flat picture, one point-method value per pixel through the palette.
#include <vector>

#include "base/key_codes.h"
#include "render/renderers.h"
#include "render/row_pipeline.h"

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
  std::vector<float> values(width);
  RowPipeline rows(f, f.x0, dx, width, std::move(ys), context, KEY_ESCAPE);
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
