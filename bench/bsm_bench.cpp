// Boundary scanning against the full escape-time picture of the same window.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "display/video_modes.h"
#include "render/boundary_scan.h"
#include "scene/fractal.h"
#include "bench_run.h"

namespace {

constexpr int repetitions = 3;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ScanResult {
  double seconds;
  uint64_t evaluations;
  int differing_cells;
};

// One scan as render_bsm runs it, its corners counted, its cells compared with `full`;
// `mode` 0 is the first scan of a run (edge neighbours), 1 a later one (all eight).
ScanResult time_scan(const Fractal& f, const Grid<uint16_t>& full, int16_t mode) {
  DisplayContext context(f, bench_run().target);
  context.expansion_mode() = mode;
  auto start = std::chrono::steady_clock::now();
  auto values = alloc_grid<int16_t>(f.screen_width, f.screen_height);
  if (!values) out_of_memory();
  BoundaryScan scan(f.x0, f.x1, f.y0, f.y1, f.screen_width, f.screen_height, f.maxiter, *values, context);
  scan.run();
  ScanResult result{seconds_since(start), scan.evaluations(), 0};
  for (int i = 0; i < f.screen_width; ++i)
    for (int j = 0; j < f.screen_height; ++j)
      result.differing_cells += static_cast<uint16_t>((*values)(i, j)) != full(i, j);
  return result;
}

// The escape-time picture with every corner computed: each cell drawn with its corner (i, j).
double time_full(const Fractal& f, Grid<uint16_t>& counts) {
  DisplayContext context(f, bench_run().target);
  auto start = std::chrono::steady_clock::now();
  auto values = alloc_grid<int16_t>(f.screen_width, f.screen_height);
  if (!values) out_of_memory();
  BoundaryScan scan(f.x0, f.x1, f.y0, f.y1, f.screen_width, f.screen_height, f.maxiter, *values, context);
  for (int j = 0; j <= f.screen_height; ++j)
    for (int i = 0; i <= f.screen_width; ++i) counts(i, j) = scan.escape_count(i, j);
  for (int j = 0; j < f.screen_height; ++j)
    for (int i = 0; i < f.screen_width; ++i)
      context.plot_index(static_cast<int16_t>(i), static_cast<int16_t>(j), static_cast<int16_t>(counts(i, j)));
  return seconds_since(start);
}

}  // namespace

int main() {
  Fractal fractal("mandelbrot");
  fractal.set_maxiter(1000);
  fractal.spread(0, 999, 0, 0, 0, 255, 255, 255);
  bench_run().display.open("1024x768 64kr");

  const int width = fractal.screen_width;
  const int height = fractal.screen_height;
  auto counts = alloc_grid<uint16_t>(width + 1, height + 1);
  if (!counts) out_of_memory();

  double full_seconds = 1e30;
  for (int r = 0; r < repetitions; ++r) full_seconds = std::min(full_seconds, time_full(fractal, *counts));

  ScanResult edges = time_scan(fractal, *counts, 0);
  ScanResult all = time_scan(fractal, *counts, 1);
  for (int r = 1; r < repetitions; ++r) {
    edges.seconds = std::min(edges.seconds, time_scan(fractal, *counts, 0).seconds);
    all.seconds = std::min(all.seconds, time_scan(fractal, *counts, 1).seconds);
  }

  bench_run().display.close();

  const double corners = static_cast<double>(width + 1) * (height + 1);
  std::printf("bsm benchmark: default window, %dx%d, MAXITER %u\n", width, height, fractal.maxiter);
  std::printf("  full escape time:        %8.3f s, corners computed 100.0%%\n", full_seconds);
  for (auto [label, scan] : {std::pair{"bsm, edges (first scan):", edges}, std::pair{"bsm, all (later scans): ", all}}) {
    std::printf("  %s %8.3f s, corners computed %5.1f%%, cells unlike the full picture %d, full/bsm %.2f\n",
                label, scan.seconds, 100.0 * static_cast<double>(scan.evaluations) / corners, scan.differing_cells,
                full_seconds / scan.seconds);
  }
  return 0;
}
