// Rows of a flat picture made ahead as the 16-bit words their pixels leave in video memory.
#pragma once

#include <cstdint>

#include "scene/fractal.h"

// What plot_value leaves in a 16-bit mode, one row at a time and on any
// thread: row r's first pixel finds the dither generator 3 * width * r draws
// after the picture's first, which a jump gives without the draws between.
class RowPainter {
 public:
  RowPainter(const Fractal& fractal, bool dithered, uint32_t first_state, int width);
  void paint(int row, const float* values, uint16_t* words) const;
  // The generator's state once `pixels` pixels have been drawn in order.
  uint32_t state_after(uint64_t pixels) const;

 private:
  const Fractal& fractal_;
  bool dithered_;
  uint32_t first_state_;
  int width_;
};
