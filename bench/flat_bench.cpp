// Benchmark: the whole flat render (display, plotting, dithering, polling, TGA file)
// against the bare evaluation of the same point method over the same pixels.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench_clock.h"
#include "display/console.h"
#include "render/point_methods.h"
#include "render/row_pipeline.h"
#include "render/render_command.h"
#include "scene/fractal.h"
#include "bench_run.h"

namespace {

Fractal make_picture() {
  Fractal f("cpm");
  f.set_maxiter(1000);
  f.spread(0, 999, 0, 0, 64, 255, 255, 0);
  return f;
}

// The same x, y walk as the flat renderer, a row at a time through the same
// evaluation, without drawing or polling.
double bare_evaluation(const Fractal& f) {
  double t0 = thread_cpu_seconds();
  const double dx = (f.x1 - f.x0) / f.screen_width;
  const double dy = (f.y1 - f.y0) / f.screen_height;
  const std::vector<double> xs = sample_columns(f.x0, dx, f.screen_width);
  std::vector<float> values(f.screen_width);
  const PointEvaluator evaluator(f);
  volatile float sink = 0;
  double y = f.y0;
  for (int row = 0; row < f.screen_height; ++row) {
    evaluator.evaluate_points(xs.data(), y, f.screen_width, values.data());
    sink = values.back();
    y = y + dy;
  }
  (void)sink;
  return thread_cpu_seconds() - t0;
}

double whole_render(const std::string& tga) {
  Fractal f = make_picture();
  f.set_output_file(tga);
  double t0 = thread_cpu_seconds();
  render(f, bench_run().target, false);
  return thread_cpu_seconds() - t0;
}

}  // namespace

int main() {
  // The cost of drawing against evaluating, both on this one thread.
  setenv("ZELVOR_THREADS", "1", 1);
  const std::string tga = (std::filesystem::temp_directory_path() / "zelvor_flat_bench.tga").string();
  const Fractal f = make_picture();
  double bare = 1e9, whole = 1e9;
  for (int run = 0; run < 3; ++run) {
    bare = std::min(bare, bare_evaluation(f));
    whole = std::min(whole, whole_render(tga));
  }
  std::filesystem::remove(tga);
  std::printf("flat cpm 1024x768, maxiter 1000 (thread CPU time, best of 3)\n");
  std::printf("  bare evaluation : %8.3f s\n", bare);
  std::printf("  whole render    : %8.3f s  (display, plot, dither, poll, stamp, TGA)\n", whole);
  std::printf("  ratio           : %8.3f  (target <= 1.10)\n", whole / bare);
  return 0;
}
