// Speed of whole renders on every core against the serial reference evaluation,
// timed by the wall clock in one run, and the time from Escape to the render's return.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "display/video_modes.h"
#include "render/boundary_scan.h"
#include "render/orbit_kernel.h"
#include "render/point_methods.h"
#include "render/relief.h"
#include "render/renderers.h"
#include "render/row_pipeline.h"
#include "scene/fractal.h"

namespace {

constexpr int repetitions = 3;

double wall_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

Fractal picture(const char* renderer, uint16_t maxiter) {
  Fractal f("cpm");
  f.set_maxiter(maxiter);
  f.spread(0, maxiter - 1, 0, 0, 64, 255, 255, 0);
  f.set_show(renderer, 0.8, 1);
  return f;
}

// The sample rows of a picture, as its renderer walks them.
std::vector<double> sample_rows(const Fractal& f) {
  std::vector<double> ys;
  if (f.renderer == Renderer::flat_2d) {
    double y = f.y0;
    for (int row = 0; row < f.screen_height; ++row, y = y + (f.y1 - f.y0) / f.screen_height) ys.push_back(y);
  } else {
    const RowSampling rows = sampling_3d(f);
    const double y_step = rows.stride * ((f.y1 - f.y0) / rows.span);
    double y = f.y1;
    for (int r = 0; r < rows.span; r += rows.stride, y -= y_step) ys.push_back(y);
  }
  return ys;
}

// Today's serial loop: one point at a time through the one-orbit reference, one thread.
double serial_reference(const Fractal& f) {
  const double dx = (f.x1 - f.x0) / f.screen_width;
  volatile float sink = 0;
  const double start = wall_seconds();
  for (double y : sample_rows(f)) {
    double x = f.x0;
    for (int c = 0; c < f.screen_width; ++c, x = x + dx) sink = evaluate(f, x, y);
  }
  (void)sink;
  return wall_seconds() - start;
}

// The whole render as the program runs it (display, pipeline on every core, plotting, polling).
double whole_render(const Fractal& f) {
  display_open("1024x768 64kr");
  DisplayContext context(f);
  const double start = wall_seconds();
  run_renderer(f, context);
  const double elapsed = wall_seconds() - start;
  display_close();
  return elapsed;
}

// Presses Escape once `delay` seconds have passed, and notes when it did.
class EscapeAfter : public DisplayContext {
 public:
  EscapeAfter(const Fractal& f, double delay) : DisplayContext(f), due_(wall_seconds() + delay) {}
  bool abort_requested(int) override {
    if (pressed_ == 0 && wall_seconds() >= due_) pressed_ = wall_seconds();
    return pressed_ != 0;
  }
  double pressed() const { return pressed_; }

 private:
  double due_;
  double pressed_ = 0;
};

struct Row {
  const char* what;
  const char* renderer;
  uint16_t maxiter;
  double target;
};

}  // namespace

int main() {
  std::printf("speed: default cpm window, 1024x768, %d threads (wall clock, best of %d)\n", configured_threads(),
              repetitions);
  const Row rows[] = {
      {"2d, MAXITER 1000", "2d", 1000, 0.20},
      {"2d, MAXITER 50  ", "2d", 50, 0.55},
      {"3d, MAXITER 1000", "3d", 1000, 0.25},
  };
  for (const Row& row : rows) {
    const Fractal f = picture(row.renderer, row.maxiter);
    double reference = 1e30, render = 1e30;
    for (int r = 0; r < repetitions; ++r) {
      reference = std::min(reference, serial_reference(f));
      render = std::min(render, whole_render(f));
    }
    std::printf("  %s: serial reference %7.3f s, whole render %7.3f s, ratio %5.3f (target <= %.2f)\n", row.what,
                reference, render, render / reference, row.target);
  }

  // bsm: the scan against the same scan with the corners counted by the one-orbit loop.
  {
    const Fractal f = picture("bsm", 1000);
    double render = 1e30;
    for (int r = 0; r < repetitions; ++r) {
      expansion_mode = 1;
      render = std::min(render, whole_render(f));
    }
    std::printf("  bsm, MAXITER 1000: whole render %7.3f s\n", render);
  }

  // Escape at MAXITER 65535: from the key to the render's return.
  for (const char* renderer : {"2d", "3d"}) {
    Fractal f = picture(renderer, 65535);
    display_open("1024x768 64kr");
    EscapeAfter context(f, 0.3);
    run_renderer(f, context);
    const double returned = wall_seconds();
    display_close();
    std::printf("  %s, MAXITER 65535: Escape to return %6.1f ms (target <= 50)\n", renderer,
                1000 * (returned - context.pressed()));
  }
  return 0;
}
