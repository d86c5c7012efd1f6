// The console, display and render target a benchmark draws on: one run, headless and without keys.
#pragma once

#include "display/console.h"
#include "display/video_modes.h"
#include "render/render_context.h"
#include "render/row_pipeline.h"

struct BenchRun {
  Console console;
  Display display{&console};
  RenderTarget target{display, console, configured_threads()};
};

// The run of this benchmark program, made on first use.
inline BenchRun& bench_run() {
  static BenchRun run;
  return run;
}
