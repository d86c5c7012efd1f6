// Speed in one run: the orbit kernel against the one-orbit loop and this machine's x87 ceiling;
// whole renders on every core against the serial reference and against the floor the computed
// steps set, by the wall clock; Escape's delay; the program's start time and peak memory; and
// demo.scr with the exact shortcuts against the same script without them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/script_run.h"
#include "base/options.h"
#include "bench_clock.h"
#include "bench_process.h"
#include "display/console.h"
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

// A picture of the whole-render table: cpm on 1024x768 at one limit, in one window.
struct Picture {
  const char* what;
  const char* renderer;
  uint16_t maxiter;
  double x0, x1, y0, y1;
  double target;       // the whole render against the serial reference; 0: none set
  int reference_runs;  // the serial reference takes seconds at high limits: fewer runs there
};

constexpr double default_x0 = -2.1, default_x1 = 0.7, default_y0 = -1.25, default_y1 = 1.25;

Fractal picture(const char* renderer, uint16_t maxiter) {
  Fractal f("cpm");
  f.set_maxiter(maxiter);
  f.spread(0, maxiter - 1, 0, 0, 64, 255, 255, 0);
  f.set_show(renderer, 0.8, 1);
  return f;
}

Fractal picture(const Picture& p) {
  Fractal f = picture(p.renderer, p.maxiter);
  f.x0 = p.x0;
  f.x1 = p.x1;
  f.y0 = p.y0;
  f.y1 = p.y1;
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

// The single-precision y of the rows the row pipeline evaluates, one per key as
// RowPipeline::find_echoes forms them (this mirrors it): a nonzero finite y and
// its negation share a key, every other y is keyed by its bits. The other rows
// take their values from these.
std::vector<float> evaluated_rows(const std::vector<double>& ys) {
  std::unordered_set<uint64_t> keys;
  std::vector<float> rows;
  for (double y : ys) {
    const auto cy = static_cast<float>(y);
    const uint32_t bits = std::bit_cast<uint32_t>(cy);
    const bool mirrorable = std::isfinite(cy) && cy != 0.0f;
    const uint64_t key = mirrorable ? (bits & 0x7FFFFFFFu) : (uint64_t{1} << 32 | bits);
    if (keys.insert(key).second) rows.push_back(cy);
  }
  return rows;
}

// The orbit steps a whole render computes: the x87 kernel over the rows it
// evaluates. (cpm does not read zy's sign, so no point is iterated again for a
// mirror row.)
uint64_t computed_steps(const Fractal& f, const Method& m) {
  const std::vector<double> columns = sample_columns(f.x0, (f.x1 - f.x0) / f.screen_width, f.screen_width);
  const std::vector<float> cx(columns.begin(), columns.end());
  std::vector<OrbitEnd> ends(cx.size());
  OrbitWork work;
  for (float cy : evaluated_rows(sample_rows(f)))
    iterate_orbits_using(OrbitLoop::x87, cx.data(), cy, static_cast<int>(cx.size()), m.start, m.bound, f.maxiter,
                         m.need_final_z, ends.data(), &work);
  return work.steps;
}

// The boundary scan of the default picture at MAXITER 1000, each as a run's
// later scan (eight neighbours): the scan as it was (no shortcuts: every
// corner counted on the drawing thread, none from its mirror corner) and as
// it runs now, taken in turn so that both see the same load; best of each.
std::pair<double, double> bsm_renders() {
  const Fractal f = picture("bsm", 1000);
  double as_it_was = 1e30, now = 1e30;
  for (int r = 0; r < 2 * repetitions; ++r) {
    for (bool shortcuts : {false, true}) {
      bench_run().target.shortcuts = shortcuts;
      bench_run().target.expansion_mode = 1;
      double& best = shortcuts ? now : as_it_was;
      best = std::min(best, whole_render(f));
    }
  }
  bench_run().target.shortcuts = true;
  return {as_it_was, now};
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

// The program as built beside this bench, and the project's examples.
constexpr const char* zelvor_binary = ZELVOR_BINARY;
constexpr const char* demo_script = ZELVOR_SOURCE_DIR "/examples/demo.scr";

void write_file(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

struct StartTimes {
  double median = 0, best = 0;
};

// Wall times of `runs` runs of the program, each from its spawn to its exit.
StartTimes start_times(const std::vector<std::string>& arguments, int runs) {
  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) seconds.push_back(run_child(arguments).seconds);
  std::sort(seconds.begin(), seconds.end());
  const std::size_t middle = seconds.size() / 2;
  const double median = seconds.size() % 2 != 0 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
  return {median, seconds.front()};
}

// The largest peak resident size of `runs` runs, in KiB; -1 when a run failed.
long peak_kib(const std::vector<std::string>& arguments, int runs) {
  long peak = 0;
  for (int r = 0; r < runs; ++r) {
    const ChildRun run = run_child(arguments);
    if (run.status != 0) return -1;
    peak = std::max(peak, run.peak_kib);
  }
  return peak;
}

// Standard output goes to /dev/null for as long as the object lives.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// One run of a script in this process, as `zelvor -b` runs it, by the wall
// clock; negative when it failed.
double script_in_process(const std::string& script, bool shortcuts) {
  RunOptions options;
  options.batch = true;
  options.shortcuts = shortcuts;
  Console console;
  console.work_in_batch();
  QuietStdout quiet;
  const double start = wall_seconds();
  const int status = run_script(&script, options, console);
  const double elapsed = wall_seconds() - start;
  return status == 0 ? elapsed : -1;
}

// The program's start time and peak memory, run as a person runs it, in a
// folder of its own for the files it writes. A spawned child's peak counts
// the peak of this process, whose memory it shares until its exec: so this
// comes first, while this process is small, and its own peak is printed beside.
void report_program_runs() {
  ScratchFolder scratch;
  write_file("empty.scr", "");
  // The default picture (MAXITER 50 is the default; a block takes at least one setting).
  write_file("default.scr", "mandelbrot { maxiter(50); };\n");

  constexpr int start_runs = 20;
  std::printf("process start: %s, %d runs each (wall clock from the spawn to the exit)\n", zelvor_binary,
              start_runs);
  struct Start {
    const char* what;
    std::vector<std::string> arguments;
  };
  for (const Start& start : {Start{"-b on an empty script", {zelvor_binary, "-b", "empty.scr"}},
                             Start{"--version", {zelvor_binary, "--version"}}}) {
    const StartTimes t = start_times(start.arguments, start_runs);
    std::printf("  %-22s median %6.2f ms, best %6.2f ms\n", start.what, t.median * 1e3, t.best * 1e3);
  }

  constexpr int memory_runs = 3;
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("peak resident size: ru_maxrss of zelvor -b, largest of %d runs (MB = 1024 KiB; this bench's own "
              "peak, below which no figure can go: %.2f MB)\n",
              memory_runs, static_cast<double>(self.ru_maxrss) / 1024);
  struct Peak {
    const char* what;
    std::string script;
    double limit_mb;
  };
  for (const Peak& peak : {Peak{"examples/demo.scr", demo_script, 16.0}, Peak{"default picture", "default.scr", 15.75}}) {
    const long kib = peak_kib({zelvor_binary, "-b", peak.script}, memory_runs);
    if (kib < 0) {
      std::printf("  %-18s the run failed\n", peak.what);
      continue;
    }
    const double mb = static_cast<double>(kib) / 1024;
    std::printf("  %-18s %6.2f MB (%ld KiB), ratio %.2f to the limit %.2f MB\n", peak.what, mb, kib,
                mb / peak.limit_mb, peak.limit_mb);
  }
}

// The same script with and without the exact shortcuts (whatever
// RunOptions::shortcuts switches), in a folder of its own for its files.
void report_shortcuts() {
  ScratchFolder scratch;
  std::printf("examples/demo.scr in this process, %d threads (wall clock, best of %d)\n", configured_threads(),
              repetitions);
  double without = 1e30, with = 1e30;
  for (int r = 0; r < repetitions; ++r) {
    without = std::min(without, script_in_process(demo_script, false));
    with = std::min(with, script_in_process(demo_script, true));
  }
  if (without < 0 || with < 0)
    std::printf("  the script failed\n");
  else
    std::printf("  shortcuts off %6.3f s, on %6.3f s, ratio %5.3f (target <= 0.75)\n", without, with, with / without);
}

}  // namespace

int main() {
  report_program_runs();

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

  std::printf("whole renders: cpm, 1024x768, %d threads (wall clock, best of %d); the floor is the steps "
              "computed at the x87 ceiling (%.3f G steps/s) on every thread\n",
              configured_threads(), repetitions, ops / 8 * 1e-9);
  // The seahorse valley: off the axis, so no row has a mirror; a quarter of
  // its points run to the limit, and so close to the set's boundary that
  // hardly any orbit is cut short as a cycle (1076 M of 1098 M steps computed).
  const Picture pictures[] = {
      {"2d, MAXITER 1000", "2d", 1000, default_x0, default_x1, default_y0, default_y1, 0.10, repetitions},
      {"2d, MAXITER 50", "2d", 50, default_x0, default_x1, default_y0, default_y1, 0.30, repetitions},
      {"3d, MAXITER 1000", "3d", 1000, default_x0, default_x1, default_y0, default_y1, 0.12, repetitions},
      {"2d, MAXITER 5000", "2d", 5000, default_x0, default_x1, default_y0, default_y1, 0, 1},
      {"2d, MAXITER 5000, seahorse valley", "2d", 5000, -0.7530, -0.7400, 0.0950, 0.1050, 0, 1},
  };
  const double ceiling = ops / 8 * configured_threads();
  for (const Picture& p : pictures) {
    const Fractal f = picture(p);
    double reference = 1e30, render = 1e30;
    for (int r = 0; r < p.reference_runs; ++r) reference = std::min(reference, serial_reference(f));
    for (int r = 0; r < repetitions; ++r) render = std::min(render, whole_render(f));
    const double steps = static_cast<double>(computed_steps(f, methods[0]));
    const double floor = steps / ceiling;
    std::printf("  %s: serial reference %7.3f s (best of %d), whole render %7.3f s, ratio %5.3f", p.what, reference,
                p.reference_runs, render, render / reference);
    if (p.target > 0) std::printf(" (target <= %.2f)", p.target);
    std::printf("\n    %.1f M steps computed, floor %.3f s, wall / floor %.2f\n", steps * 1e-6, floor, render / floor);
  }

  // The boundary scan against the scan as it was, in the same run.
  const auto [as_it_was, now] = bsm_renders();
  std::printf("  bsm, MAXITER 1000: the scan as it was %7.3f s, now %7.3f s, ratio %5.3f (target <= 0.50)\n", as_it_was,
              now, now / as_it_was);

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

  report_shortcuts();
  return 0;
}
