// The render command: a block's picture from opening the display to the elapsed-time line.
#pragma once

#include "render/render_context.h"
#include "scene/fractal.h"

// The mode every block draws in.
inline constexpr char render_mode_name[] = "1024x768 64kr";

// The display a block opened (unless it said NO_DISPLAY), closed when the
// block's picture is done or a fatal error passes.
class OpenDisplay {
 public:
  OpenDisplay(Display& display, bool wanted);
  ~OpenDisplay() { close(); }
  OpenDisplay(const OpenDisplay&) = delete;
  OpenDisplay& operator=(const OpenDisplay&) = delete;
  void close();

 private:
  Display& display_;
  bool open_;
};

// The stamp in the bottom-right corner of the rectangle, drawn through the context.
void draw_stamp(const Fractal& fractal, RenderContext& context);

// Opens the display (unless NO_DISPLAY), runs the renderer, stamps, saves and
// waits for a key when the picture is complete, closes the display and prints
// the elapsed time. A fatal error on the way closes the display as it passes.
// `verbose` shows the block's progress rows on a terminal.
void render(const Fractal& fractal, RenderTarget& target, bool verbose);
// The same through a context of the caller's, plotting into `target` (the fuzz
// target presses keys through one).
void render(const Fractal& fractal, RenderTarget& target, bool verbose, RenderContext& context);
