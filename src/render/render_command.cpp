// render: a block's picture from opening the display to the elapsed-time line.
#include "render/render_command.h"

#include <cstdio>

#include "display/console.h"
#include "display/terminal_preview.h"
#include "display/video_modes.h"
#include "render/renderers.h"

namespace {

// 5 rows of 16 cells, row after row; '*' is drawn, '-' left alone.
const char stamp_pattern[] = "--*----*----*----*-*--*-*--*-*--*---**---**---*--*-*--*-*--*-*----*----*----*---";

}  // namespace

OpenDisplay::OpenDisplay(bool wanted) : open_(wanted) {
  if (open_) display_open(render_mode_name);
}

void OpenDisplay::close() {
  if (open_) display_close();
  open_ = false;
}

void draw_stamp(const Fractal& f, RenderContext& context) {
  const int left = f.screen_x + f.screen_width - 17;
  const int top = f.screen_y + f.screen_height - 6;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 16; ++c)
      if (stamp_pattern[16 * r + c] == '*')
        context.plot_rgb(static_cast<int16_t>(left + c), static_cast<int16_t>(top + r), 255, 255, 255);
}

void render(const Fractal& fractal) {
  OpenDisplay display(!fractal.no_display);
  DisplayContext context(fractal);
  double t0 = clock_seconds();
  int complete = run_renderer(fractal, context);
  console_idle();
  double elapsed;
  if (complete) {
    draw_stamp(fractal, context);
    fractal.save_tga();
    elapsed = clock_seconds() - t0;
    if (console_has_keyboard()) {
      TerminalPreview preview(fractal.screen_x, fractal.screen_y, fractal.screen_width, fractal.screen_height);
      read_key();
    }
  } else {
    elapsed = clock_seconds() - t0;
  }
  display.close();
  std::printf("Elapsed: %f seconds\n", elapsed);
  std::fflush(stdout);
}
