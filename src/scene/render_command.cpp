// render: a block's picture from opening the display to the elapsed-time line.
#include <cstdio>

#include "display/console.h"
#include "display/video_modes.h"
#include "scene/fractal.h"

namespace {

// 5 rows of 16 cells, row after row; '*' is drawn, '-' left alone.
const char stamp_pattern[] = "--*----*----*----*-*--*-*--*-*--*---**---**---*--*-*--*-*--*-*----*----*----*---";

// The mode requested from the display when one is opened.
const char render_mode_name[] = "1024x768 64kr";

}  // namespace

void Fractal::open_display() {
  if (!no_display) display_open(render_mode_name);
}

void Fractal::close_display() {
  if (!no_display) display_close();
}

// A 16 by 5 mark in the bottom-right corner, one pixel in from the edges: columns end at screen_x
// + screen_width - 2.
void Fractal::draw_stamp() {
  const int left = screen_x + screen_width - 17;
  const int top = screen_y + screen_height - 6;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 16; ++c)
      if (stamp_pattern[16 * r + c] == '*')
        plot_rgb(static_cast<int16_t>(left + c), static_cast<int16_t>(top + r), 255, 255, 255);
}

void render(Fractal& fractal) {
  fractal.open_display();
  double t0 = clock_seconds();
  // Nonzero when the picture was finished.
  int complete = fractal.run_renderer();
  console_idle();
  double elapsed;
  if (complete) {
    // Only a finished picture gets the mark and the file, and the time is taken before read_key so
    // waiting for the key is not counted.
    fractal.draw_stamp();
    fractal.save_tga();
    elapsed = clock_seconds() - t0;
    read_key();
  } else {
    elapsed = clock_seconds() - t0;
  }
  fractal.close_display();
  std::printf("Elapsed: %f seconds\n", elapsed);
  std::fflush(stdout);
}
