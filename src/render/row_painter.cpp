// RowPainter: a row's colours, dithered from the generator state its first pixel finds.
#include "render/row_painter.h"

#include "display/pixel_formats.h"

RowPainter::RowPainter(const Fractal& fractal, bool dithered, uint32_t first_state, int width)
    : fractal_(fractal), dithered_(dithered), first_state_(first_state), width_(width) {}

void RowPainter::paint(int row, const float* values, uint16_t* words) const {
  // Row `row` begins width * row pixels into the picture, so its starting state is jumped to
  // directly and rows can be painted on any thread, in any order.
  uint32_t state = state_after(static_cast<uint64_t>(width_) * static_cast<uint64_t>(row));
  for (int c = 0; c < width_; ++c) {
    const Rgb& entry = fractal_.palette[fractal_.palette_index_of_value(values[c])];
    words[c] = pack_pixel_16(entry.red, entry.green, entry.blue, dithered_ ? &state : nullptr);
  }
}

uint32_t RowPainter::state_after(uint64_t pixels) const {
  // Each pixel takes three draws, so row 2 of width 640 starts 3840 draws in; an undithered
  // picture never moves the state.
  return dithered_ ? dither_state_after(first_state_, 3 * pixels) : first_state_;
}
