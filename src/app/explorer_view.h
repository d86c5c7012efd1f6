// The explorer's view arithmetic: zooms at a pixel, zooms to a rectangle, pans, and the single-precision limit.
#pragma once

#include <string>

#include "scene/fractal.h"

// A pixel of video memory (the window's pixel under the pointer).
struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// A new view and what the person should be told about it ("" when all went as
// asked). A zoom deeper than the single-precision limit allows stops at the
// limit; one at the limit is refused.
struct ViewChange {
  Fractal view;
  bool changed = false;
  std::string notice;
};

// Pixel (i, j) of the rectangle shows x0 + i (x1 - x0) / width, y0 + j (y1 - y0) / height.
// The zoom by `factor` (the new width over the old) that keeps the point
// under pixel `at` where it is: each end e of each range becomes p + (e - p) factor.
ViewChange zoom_at(const Fractal& view, ScreenPoint at, double factor);
// The zoom by `factor` about the middle of the window, ((x0 + x1) / 2, (y0 + y1) / 2).
ViewChange zoom_at_centre(const Fractal& view, double factor);
// The zoom to the rectangle of pixels with corners `a` and `b`, widened to
// the screen rectangle's aspect about its middle, so that every pixel keeps
// its shape: with p the point at the middle of those pixels (pixel
// coordinates (left + right + 1) / 2, as above) and f the larger of the
// rectangle's width / screen width and height / screen height, each range
// becomes p - (e1 - e0) / 2 f to p + (e1 - e0) / 2 f.
ViewChange zoom_to_rectangle(const Fractal& view, ScreenPoint a, ScreenPoint b);
// The window moved by (columns, rows) pixels: what was at pixel (i + columns, j + rows) comes to (i, j).
ViewChange pan(const Fractal& view, double columns, double rows);

// True when neighbouring pixels of the view are closer together than
// neighbouring single-precision numbers, on either axis: the point method
// rounds each point to single precision, so the picture would turn to blocks.
bool beyond_single_precision(const Fractal& view);

// The view for a status line: centre, width, MAXITER, method and renderer,
// the numbers with enough digits to tell neighbouring pixels apart.
std::string describe_view(const Fractal& view);
