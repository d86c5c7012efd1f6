// Entry point: the process's signal set-up, the console, then one command line's run.
#include <cstdio>

#include "app/command_line.h"
#include "base/allocation.h"
#include "base/diagnostics.h"
#include "app/console_run.h"
#include "display/console.h"

int main(int argc, char** argv) {
  const ProcessStart start = console_start_process();
  if (!start.ok) {
    // Not even the console's few blocks could be had; this error needs none.
    Diagnostics diagnostics("");
    FatalError error = out_of_memory_error();
    error.place_at(1);
    diagnostics.fatal(error);
    return 1;
  }
  return run_on_console(start, argc, argv, run_command_line);
}
