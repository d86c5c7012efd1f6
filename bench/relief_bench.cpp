// Benchmark: the "3d" relief render (shading, spans, plotting, dithering, polling) against
// the bare evaluation of the same point method over the same grid points.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_clock.h"
#include "display/video_modes.h"
#include "render/relief.h"
#include "render/renderers.h"
#include "render/point_methods.h"
#include "render/row_pipeline.h"
#include "scene/fractal.h"
#include "bench_run.h"

namespace {

constexpr int repetitions = 5;

Fractal make_picture() {
  Fractal f("cpm");
  f.set_maxiter(200);
  f.spread(0, 199, 30, 20, 90, 255, 220, 110);
  f.set_show("3d", 0.8, 1);
  return f;
}

// The same x, y walk as the relief renderer (from the far edge, row by row), without
// shading, drawing or polling.
double bare_evaluation(const Fractal& f) {
  const double t0 = thread_cpu_seconds();
  const RowSampling rows = sampling_3d(f);
  const double dx = (f.x1 - f.x0) / f.screen_width;
  const double y_step = rows.stride * ((f.y1 - f.y0) / rows.span);
  std::vector<float> heights(f.screen_width);
  const std::vector<double> xs = sample_columns(f.x0, dx, f.screen_width);
  const PointEvaluator evaluator(f);
  volatile float sink = 0;
  double y = f.y1;
  for (int r = 0; r < rows.span; r += rows.stride, y -= y_step) {
    evaluator.evaluate_points(xs.data(), y, f.screen_width, heights.data());
    sink = heights.back();
  }
  (void)sink;
  return thread_cpu_seconds() - t0;
}

double relief_render() {
  Fractal f = make_picture();
  bench_run().display.open("1024x768 64kr");
  DisplayContext context(f, bench_run().target);
  const double t0 = thread_cpu_seconds();
  render_3d(f, context);
  const double elapsed = thread_cpu_seconds() - t0;
  bench_run().display.close();
  return elapsed;
}

}  // namespace

int main() {
  // The cost of drawing against evaluating, both on this one thread.
  setenv("ZELVOR_THREADS", "1", 1);
  const Fractal f = make_picture();
  double bare = 1e9, relief = 1e9;
  for (int run = 0; run < repetitions; ++run) {
    bare = std::min(bare, bare_evaluation(f));
    relief = std::min(relief, relief_render());
  }
  std::printf("3d relief of cpm 1024x768, maxiter 200, step 1 (thread CPU time, best of %d)\n", repetitions);
  std::printf("  bare evaluation : %8.3f s\n", bare);
  std::printf("  relief render   : %8.3f s  (shade, spans, plot, dither, poll)\n", relief);
  std::printf("  ratio           : %8.3f  (target <= 1.25)\n", relief / bare);
  return 0;
}
