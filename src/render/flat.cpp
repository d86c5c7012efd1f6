// render_2d: the flat picture, one point-method value per pixel through the palette.
#include <vector>

#include "display/console.h"
#include "render/row_evaluation.h"
#include "scene/fractal.h"

bool abort_key_pressed(int abort_key) {
  if (!key_waiting()) return false;
  return read_key() == abort_key;
}

int Fractal::render_2d() {
  if (screen_height <= 0) return 1;
  const int width = screen_width > 0 ? screen_width : 0;
  const double dx = (x1 - x0) / screen_width;
  const double dy = (y1 - y0) / screen_height;
  std::vector<float> values(width);
  double y = y0;
  bool aborted = false;
  for (int row = 0; row < screen_height; ++row) {
    evaluate_row(*this, x0, dx, y, width, values.data());
    for (int column = 0; column < width; ++column) {
      plot_value(static_cast<int16_t>(screen_x + column), static_cast<int16_t>(screen_y + row), values[column]);
      if (abort_key_pressed(KEY_ESCAPE)) {
        aborted = true;
        break;
      }
    }
    y = y + dy;
    if (aborted) break;
  }
  return aborted ? 0 : 1;
}
