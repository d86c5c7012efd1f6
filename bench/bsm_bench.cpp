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

// Each configuration is timed this many times and only its fastest run is kept.
constexpr int repetitions = 3;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three counts are corners; main divides each by the (width+1)*(height+1) corners of the grid
// to print percentages.
struct ScanResult {
  double seconds;
  uint64_t evaluations;  // on the drawing thread
  uint64_t taken_ahead;
  uint64_t mirrored;
  int differing_cells;
};

// One scan as render_bsm runs it, its corners counted, its cells compared with `full`;
// `mode` 0 is the first scan of a run (edge neighbours), 1 a later one (all eight).
// Without shortcuts it is the scan as it was: every corner counted on the drawing thread.
ScanResult time_scan(const Fractal& f, const Grid<uint16_t>& full, int16_t mode, bool shortcuts) {
  // The target is the one shared by the whole program, so this setting lasts past the call; main
  // sets it back after the last scan.
  bench_run().target.shortcuts = shortcuts;
  DisplayContext context(f, bench_run().target);
  context.expansion_mode() = mode;
  auto start = std::chrono::steady_clock::now();
  auto values = alloc_grid<int16_t>(f.screen_width, f.screen_height);
  if (!values) out_of_memory();
  BoundaryScan scan(f.x0, f.x1, f.y0, f.y1, f.screen_width, f.screen_height, f.maxiter, *values, context);
  scan.run();
  // differing_cells starts at 0 and grows by one for each cell whose scanned value differs from
  // the full picture's corner count.
  ScanResult result{seconds_since(start), scan.evaluations(), scan.taken_ahead(), scan.mirrored(), 0};
  // The int16 cell value is read as uint16 to match the counts; only the width*height cells are
  // compared, not the last row and column of corners.
  for (int i = 0; i < f.screen_width; ++i)
    for (int j = 0; j < f.screen_height; ++j)
      result.differing_cells += static_cast<uint16_t>((*values)(i, j)) != full(i, j);
  return result;
}

// The escape-time picture with every corner computed: each cell drawn with its corner (i, j).
double time_full(const Fractal& f, Grid<uint16_t>& counts) {
  // The time covers computing every corner and plotting every cell, both on this thread.
  DisplayContext context(f, bench_run().target);
  auto start = std::chrono::steady_clock::now();
  auto values = alloc_grid<int16_t>(f.screen_width, f.screen_height);
  if (!values) out_of_memory();
  BoundaryScan scan(f.x0, f.x1, f.y0, f.y1, f.screen_width, f.screen_height, f.maxiter, *values, context);
  // The bounds are inclusive because there is one more corner than cells each way: for 1024x768
  // that is 1025*769 = 788,225 corners.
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
  // The extra row and column hold the corners on the far edges that time_full writes.
  auto counts = alloc_grid<uint16_t>(width + 1, height + 1);
  if (!counts) out_of_memory();

  // The large start value means the first run's time always becomes the minimum.
  double full_seconds = 1e30;
  // Each repetition writes the same counts, so the grid left behind serves as the reference for
  // every scan.
  for (int r = 0; r < repetitions; ++r) full_seconds = std::min(full_seconds, time_full(fractal, *counts));

  // Indexed by mode and by shortcuts as 0 or 1.
  ScanResult scans[2][2];  // [mode][shortcuts]
  for (int r = 0; r < repetitions; ++r)
    for (int16_t mode : {0, 1})
      for (bool shortcuts : {false, true}) {
        const ScanResult scan = time_scan(fractal, *counts, mode, shortcuts);
        ScanResult& best = scans[mode][shortcuts];
        // On the first round the entry is still unset, so it is taken whatever its time.
        if (r == 0 || scan.seconds < best.seconds) best = scan;
      }
  bench_run().target.shortcuts = true;
  bench_run().display.close();

  // The denominator for every percentage printed below.
  const double corners = static_cast<double>(width + 1) * (height + 1);
  std::printf("bsm benchmark: default window, %dx%d, MAXITER %u, %d threads\n", width, height, fractal.maxiter,
              bench_run().target.threads);
  std::printf("  full escape time:        %8.3f s, corners computed 100.0%%\n", full_seconds);
  for (int16_t mode : {0, 1}) {
    for (bool shortcuts : {false, true}) {
      const ScanResult& scan = scans[mode][shortcuts];
      std::printf("  bsm, %s, %s %8.3f s, corners counted on the drawing thread %5.1f%%, ahead %5.1f%%, mirrored %5.1f%%, "
                  "cells unlike the full picture %d, full/bsm %.2f",
                  mode == 0 ? "edges (first scan)" : "all (later scans) ", shortcuts ? "shortcuts:   " : "as it was:   ",
                  scan.seconds, 100.0 * static_cast<double>(scan.evaluations) / corners,
                  100.0 * static_cast<double>(scan.taken_ahead) / corners,
                  100.0 * static_cast<double>(scan.mirrored) / corners, scan.differing_cells, full_seconds / scan.seconds);
      // Below 1 means the shortcuts won; for example 0.6 s against 1.2 s prints 0.50x.
      if (shortcuts) std::printf(", %.2fx the scan as it was", scan.seconds / scans[mode][false].seconds);
      std::printf("\n");
    }
  }
  return 0;
}
