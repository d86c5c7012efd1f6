// render: a block's picture from opening the display to the elapsed-time line.
#include "render/render_command.h"

#include <cstdio>
#include <string>

#include "base/diagnostics.h"
#include "display/console.h"
#include "display/video_modes.h"
#include "render/renderers.h"

namespace {

// 5 rows of 16 cells, row after row; '*' is drawn, '-' left alone.
const char stamp_pattern[] = "--*----*----*----*-*--*-*--*-*--*---**---**---*--*-*--*-*--*-*----*----*----*---";

// "a..b" with as many digits as it takes to tell the ends apart, so that a
// deep zoom does not show as a window of width 0.
std::string range_text(double a, double b) {
  for (int digits = 6;; ++digits) {
    char low[40], high[40];
    std::snprintf(low, sizeof low, "%.*g", digits, a);
    std::snprintf(high, sizeof high, "%.*g", digits, b);
    if (std::string(low) != high || digits >= 17) return std::string(low) + ".." + high;
  }
}

// What the progress line says about a block: its picture (the file, or the
// method when there is none), renderer, window, rectangle, limit.
std::string describe_block(const Fractal& f) {
  char rectangle[64];
  std::snprintf(rectangle, sizeof rectangle, "screen %d,%d %dx%d  maxiter %u", f.screen_x, f.screen_y,
                f.screen_width, f.screen_height, static_cast<unsigned>(f.maxiter));
  const std::string method = method_name(f.method);
  const std::string picture = f.tga_name.empty() ? method : f.tga_name + ": " + method;
  return picture + " " + renderer_name(f.renderer) + "  x " + range_text(f.x0, f.x1) + "  y " +
         range_text(f.y0, f.y1) + "  " + rectangle;
}

// Video memory is 1024 pixels wide and 1024 rows high: a rectangle reaching
// past either edge wraps (pixel_offset), which garbles the picture without a word.
constexpr int memory_columns = 1024;
constexpr int memory_rows = 1024;

// A note on a picture that wraps in video memory, or "".
std::string wrap_note(const Fractal& f) {
  if (f.no_display || f.screen_width <= 0 || f.screen_height <= 0) return "";
  const int right = f.screen_x + f.screen_width;
  const int bottom = f.screen_y + f.screen_height;
  if (f.screen_x < 0 || right > memory_columns)
    return format_text("note: columns %d to %d do not fit the %d columns of video memory: the picture's rows "
                       "wrap into each other",
                       f.screen_x, right - 1, memory_columns);
  if (f.screen_y < 0 || bottom > memory_rows)
    return format_text("note: rows %d to %d do not fit the %d rows of video memory: the picture wraps "
                       "from bottom to top",
                       f.screen_y, bottom - 1, memory_rows);
  return "";
}

std::string stopped_note(const Fractal& f) {
  if (f.tga_name.empty()) return "stopped: the picture was not finished";
  return "stopped: " + f.tga_name + " not written";
}

}  // namespace

OpenDisplay::OpenDisplay(Display& display, bool wanted) : display_(display), open_(wanted) {
  if (open_) display_.open(render_mode_name);
}

void OpenDisplay::close() {
  if (open_) display_.close();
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

void render(const Fractal& fractal, RenderTarget& target, bool verbose) {
  DisplayContext context(fractal, target);
  render(fractal, target, verbose, context);
}

void render(const Fractal& fractal, RenderTarget& target, bool verbose, RenderContext& context) {
  Diagnostics* notes = target.diagnostics != nullptr && target.diagnostics->notes_wanted() ? target.diagnostics
                                                                                             : nullptr;
  if (notes != nullptr) {
    const std::string wraps = wrap_note(fractal);
    if (!wraps.empty()) notes->note(wraps);
  }
  OpenDisplay display(target.display, !fractal.no_display);
  Console& console = target.console;
  BlockStatus status(console.status(), verbose, verbose ? describe_block(fractal) : std::string(),
                     fractal.renderer == Renderer::bsm ? "q stops" : "Esc stops");
  double t0 = clock_seconds();
  int complete = run_renderer(fractal, context);
  console.status().finish();
  console.idle();
  double elapsed;
  if (complete) {
    draw_stamp(fractal, context);
    fractal.save_tga(target.display);
    elapsed = clock_seconds() - t0;
    console.wait_after_picture(target.display, fractal.screen_x, fractal.screen_y, fractal.screen_width,
                               fractal.screen_height);
  } else {
    elapsed = clock_seconds() - t0;
    if (notes != nullptr) notes->note(stopped_note(fractal));
  }
  display.close();
  std::printf("Elapsed: %f seconds\n", elapsed);
  std::fflush(stdout);
}
