// What the verbose progress line costs a picture: drawn to a pseudo-terminal against not drawn at all.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_clock.h"
#include "display/console.h"
#include "display/terminal_status.h"
#include "display/video_modes.h"
#include "render/renderers.h"
#include "scene/fractal.h"
#include "bench_run.h"

namespace {

// Best of several runs, alternating, so that other work on the machine
// disturbs both sides alike and the fastest run of each is compared.
constexpr int repetitions = 15;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

// A pseudo-terminal whose far end the benchmark reads, so that the line's
// writes go through a real terminal driver and never block on a full buffer.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
  }
  void drain() const {
    char buffer[4096];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
  }
  ~PseudoTerminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

// The default flat picture with maxiter 1000 (about a second here on two cores), with
// the progress line started first when `with_line` is set, as a verbose run does.
Timing time_picture(bool with_line) {
  Fractal fractal("cpm");
  fractal.set_maxiter(1000);
  fractal.spread(0, 999, 0, 0, 90, 255, 230, 40);
  bench_run().display.open("1024x768 64kr");
  DisplayContext context(fractal, bench_run().target);
  double cpu = process_cpu_seconds();
  double start = seconds_now();
  if (with_line) bench_run().console.status().start("cpm 2d  x -2.1..0.7  y -1.25..1.25  screen 0,0 1024x768  maxiter 1000", "Esc stops");
  render_2d(fractal, context);
  bench_run().console.status().finish();
  Timing timing{seconds_now() - start, process_cpu_seconds() - cpu};
  bench_run().display.close();
  return timing;
}

// Cost of one progress call between redraws, in nanoseconds, with the line shown.
double nanoseconds_per_progress_call() {
  constexpr int calls = 20'000'000;
  TerminalStatus& status = bench_run().console.status();
  status.start("bench", "");
  double start = seconds_now();
  for (int i = 0; i < calls; ++i) status.progress(i, calls);
  double seconds = seconds_now() - start;
  status.finish();
  return seconds * 1e9 / calls;
}

// Cost of drawing both rows and erasing them, in microseconds: more than a redraw of the bar.
// The terminal is read after every few, which is not part of the time.
double microseconds_per_drawing(const PseudoTerminal& terminal) {
  constexpr int rounds = 100;
  constexpr int drawings_per_round = 10;  // well within the terminal's buffer
  double seconds = 0.0;
  for (int round = 0; round < rounds; ++round) {
    double start = seconds_now();
    for (int i = 0; i < drawings_per_round; ++i) {
      bench_run().console.status().start("cpm 2d  x -2.1..0.7  y -1.25..1.25  screen 0,0 1024x768  maxiter 1000",
                                         "Esc stops");
      bench_run().console.status().finish();
    }
    seconds += seconds_now() - start;
    terminal.drain();
  }
  return seconds * 1e6 / (rounds * drawings_per_round);
}

Timing best(const std::vector<Timing>& timings) {
  Timing result = timings.front();
  for (const Timing& t : timings) {
    result.wall = std::min(result.wall, t.wall);
    result.cpu = std::min(result.cpu, t.cpu);
  }
  return result;
}

}  // namespace

int main() {
  TerminalStatus& status = bench_run().console.status();
  PseudoTerminal terminal;
  if (!terminal.open()) {
    std::printf("progress line: skipped (no pseudo-terminal to draw on)\n");
    return 0;
  }
  status.use_descriptor(terminal.slave, 80);

  std::vector<Timing> bare_times, line_times;
  int64_t draws_before = status.draw_count();
  for (int i = 0; i < repetitions; ++i) {
    bare_times.push_back(time_picture(false));
    line_times.push_back(time_picture(true));
    terminal.drain();
  }
  int64_t draws = status.draw_count() - draws_before;
  double per_call = nanoseconds_per_progress_call();
  terminal.drain();
  double per_drawing = microseconds_per_drawing(terminal);
  terminal.drain();
  status.use_descriptor(-1, 0);

  Timing bare = best(bare_times);
  Timing line = best(line_times);
  std::printf("default 2d picture at maxiter 1000, best of %d (goal: the progress line costs under 1 %%):\n",
              repetitions);
  std::printf("  progress line drawn %.1f times per picture (at most about 10 a second)\n",
              static_cast<double>(draws) / repetitions);
  // The line's own work in a picture: one call per row, and the drawings.
  double own = (768.0 * per_call * 1e-9 + static_cast<double>(draws) / repetitions * per_drawing * 1e-6) / bare.wall;
  std::printf("  one progress call %.1f ns, one drawing and erasing of both rows %.1f us:\n", per_call, per_drawing);
  std::printf("  the line's own work = %.5f of the picture without it\n", own);
  std::printf("  whole pictures (these ratios carry the noise of a shared machine, far above the line's share):\n");
  std::printf("  wall time    without %.3f s, with the line %.3f s: with/without = %.4f\n", bare.wall, line.wall,
              line.wall / bare.wall);
  std::printf("  process CPU  without %.3f s, with the line %.3f s: with/without = %.4f\n", bare.cpu, line.cpu,
              line.cpu / bare.cpu);
  return 0;
}
