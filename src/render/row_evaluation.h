// Evaluating one row of sample points, kept apart from drawing so that rows
// can be computed ahead without changing what is drawn.
#pragma once

#include "render/point_methods.h"

// values[c] = method at (x, y) for c = 0 .. count-1, x starting at x_start and
// advanced by repeated addition of dx, exactly as the drawing loops walk it.
inline void evaluate_row(const Fractal& fractal, double x_start, double dx, double y, int count, float* values) {
  double x = x_start;
  for (int c = 0; c < count; ++c) {
    values[c] = evaluate(fractal, x, y);
    x = x + dx;
  }
}
