// Speed in one run: the orbit kernel against the one-orbit loop and this machine's x87 ceiling,
// then whole renders on every core against the serial reference, by the wall clock, and Escape's delay.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "display/video_modes.h"
#include "render/boundary_scan.h"
#include "render/orbit.h"
#include "render/orbit_kernel.h"
#include "render/point_methods.h"
#include "render/relief.h"
#include "render/renderers.h"
#include "render/row_pipeline.h"
#include "scene/fractal.h"
#include "bench_run.h"

namespace {

constexpr int width = 1024, height = 768;
constexpr uint16_t maxiter = 1000;
constexpr int repetitions = 3;

struct Window {
  std::vector<float> xs, ys;
};

// The coordinates as the renderer forms them: repeated addition of the step in double.
Window default_window() {
  Window w;
  const double dx = 2.8 / width, dy = 2.5 / height;
  double x = -2.1, y = -1.25;
  for (int i = 0; i < width; ++i, x += dx) w.xs.push_back(static_cast<float>(x));
  for (int j = 0; j < height; ++j, y += dy) w.ys.push_back(static_cast<float>(y));
  return w;
}

struct Method {
  const char* name;
  uint16_t start;
  long double bound;
  bool need_final_z;
};

struct Run {
  double seconds = 1e30;
  uint64_t steps = 0;
  int mismatches = 0;
};

bool same_end(const OrbitEnd& a, const OrbitEnd& b, bool values) {
  if (a.count != b.count) return false;
  if (!values) return true;
  return std::memcmp(&a.zx, &b.zx, 10) == 0 && std::memcmp(&a.zy, &b.zy, 10) == 0 &&
         std::memcmp(&a.xx, &b.xx, 10) == 0 && std::memcmp(&a.yy, &b.yy, 10) == 0;
}

// The whole picture one point at a time; the reference results land in `ends`.
Run time_reference(const Window& w, const Method& m, std::vector<OrbitEnd>& ends) {
  Run run;
  for (int r = 0; r < repetitions; ++r) {
    const double start = thread_cpu_seconds();
    uint64_t steps = 0;
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        OrbitEnd& end = ends[static_cast<std::size_t>(j) * width + i];
        end = iterate_orbit(w.xs[i], w.ys[j], m.start, m.bound, maxiter);
        steps += end.count - m.start;
      }
    run.seconds = std::min(run.seconds, thread_cpu_seconds() - start);
    run.steps = steps;
  }
  return run;
}

// The whole picture a row per call.
Run time_kernel(const Window& w, const Method& m, OrbitLoop loop, const std::vector<OrbitEnd>& want) {
  Run run;
  std::vector<OrbitEnd> ends(width);
  for (int r = 0; r < repetitions; ++r) {
    OrbitWork work;
    int mismatches = 0;
    const double start = thread_cpu_seconds();
    for (int j = 0; j < height; ++j) {
      iterate_orbits_using(loop, w.xs.data(), w.ys[j], width, m.start, m.bound, maxiter, m.need_final_z, ends.data(),
                           &work);
      for (int i = 0; i < width; ++i) {
        const OrbitEnd& ref = want[static_cast<std::size_t>(j) * width + i];
        mismatches += !same_end(ref, ends[i], m.need_final_z || ref.count < maxiter);
      }
    }
    run.seconds = std::min(run.seconds, thread_cpu_seconds() - start);
    run.steps = work.steps;
    run.mismatches = mismatches;
  }
  return run;
}

// x87 multiplies and adds (3 : 5, as in one step with its bailout sum) on seven
// independent chains: the rate of the floating-point pipe, in operations per second.
double x87_operations_per_second() {
#if defined(__x86_64__) || defined(__i386__)
  const long rounds = 20000000;
  double best = 0;
  for (int r = 0; r < repetitions; ++r) {
    long n = rounds;
    const double start = thread_cpu_seconds();
    // st(0) = 1: multiplying by it keeps a chain, adding it grows the chain slowly.
    asm volatile(
        "fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n fld1\n"
        "1:\n"
        "fmul %%st, %%st(1)\n fadd %%st, %%st(2)\n fadd %%st, %%st(3)\n fmul %%st, %%st(4)\n"
        "fadd %%st, %%st(5)\n fadd %%st, %%st(6)\n fmul %%st, %%st(7)\n fadd %%st, %%st(1)\n"
        "fmul %%st, %%st(2)\n fadd %%st, %%st(3)\n fadd %%st, %%st(4)\n fmul %%st, %%st(5)\n"
        "fadd %%st, %%st(6)\n fadd %%st, %%st(7)\n fmul %%st, %%st(1)\n fadd %%st, %%st(2)\n"
        "dec %0\n jnz 1b\n"
        "fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n"
        "fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n fstp %%st(0)\n"
        : "+r"(n)
        :
        : "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    best = std::max(best, 16.0 * rounds / (thread_cpu_seconds() - start));
  }
  return best;
#else
  return 0;
#endif
}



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
  bench_run().display.open("1024x768 64kr");
  DisplayContext context(f, bench_run().target);
  const double start = wall_seconds();
  run_renderer(f, context);
  const double elapsed = wall_seconds() - start;
  bench_run().display.close();
  return elapsed;
}

// Presses Escape once `delay` seconds have passed, and notes when it did.
class EscapeAfter : public DisplayContext {
 public:
  EscapeAfter(const Fractal& f, double delay) : DisplayContext(f, bench_run().target), due_(wall_seconds() + delay) {}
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
  const Window w = default_window();
  const double ops = x87_operations_per_second();
  std::printf("orbit kernel benchmark: default window, %dx%d, MAXITER %u, one thread\n", width, height, maxiter);
  std::printf("  x87 ceiling: %.3f G operations/s = %.3f G steps/s at 8 operations a step (7 with the pre-check: %.3f)\n",
              ops * 1e-9, ops / 8 * 1e-9, ops / 7 * 1e-9);
  std::printf("  x87 pair loop usable: %s\n", x87_orbit_loop_usable() ? "yes" : "no");

  const Method methods[] = {{"cpm (start 1, bound 10000)", 1, 10000.0L, false},
                            {"cpmarg (start 2, bound 4, final z)", 2, 4.0L, true}};
  for (const Method& m : methods) {
    std::vector<OrbitEnd> want(static_cast<std::size_t>(width) * height);
    const Run ref = time_reference(w, m, want);
    const double plain = static_cast<double>(ref.steps);
    std::printf("  %s: %.0f steps in the one-orbit loop\n", m.name, plain);
    std::printf("    %-24s %6.3f s  %.3f G steps/s\n", "one-orbit loop:", ref.seconds, plain / ref.seconds * 1e-9);
    for (OrbitLoop loop : {OrbitLoop::cpp, OrbitLoop::cpp_pair, OrbitLoop::x87_run, OrbitLoop::x87}) {
      const Run k = time_kernel(w, m, loop, want);
      std::printf("    %-24s %6.3f s  steps computed %5.1f%%, %.3f G steps/s computed (%.0f%% of the ceiling), "
                  "%.3f G one-orbit steps/s, speed-up %.2f, results unlike %d\n",
                  loop == OrbitLoop::cpp        ? "kernel, C++ one orbit:"
                  : loop == OrbitLoop::cpp_pair ? "kernel, C++ pair loop:"
                  : loop == OrbitLoop::x87_run  ? "x87 run loop, no cycles:"
                                                : "kernel, x87 pair loop:",
                  k.seconds,
                  100.0 * static_cast<double>(k.steps) / plain, static_cast<double>(k.steps) / k.seconds * 1e-9,
                  100.0 * static_cast<double>(k.steps) / k.seconds / (ops / 8), plain / k.seconds * 1e-9,
                  ref.seconds / k.seconds, k.mismatches);
    }
  }

  std::printf("whole renders: default cpm window, 1024x768, %d threads (wall clock, best of %d)\n", configured_threads(),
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
      bench_run().target.expansion_mode = 1;
      render = std::min(render, whole_render(f));
    }
    std::printf("  bsm, MAXITER 1000: whole render %7.3f s\n", render);
  }

  // Escape at MAXITER 65535: from the key to the render's return.
  for (const char* renderer : {"2d", "3d"}) {
    Fractal f = picture(renderer, 65535);
    bench_run().display.open("1024x768 64kr");
    EscapeAfter context(f, 0.3);
    run_renderer(f, context);
    const double returned = wall_seconds();
    bench_run().display.close();
    std::printf("  %s, MAXITER 65535: Escape to return %6.1f ms (target <= 50)\n", renderer,
                1000 * (returned - context.pressed()));
  }
  return 0;
}
