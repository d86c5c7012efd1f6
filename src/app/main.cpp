// Entry point: the process's signal set-up, the console, then one command line's run.
#include <cstdio>

#include "app/command_line.h"
#include "base/allocation.h"
#include "base/diagnostics.h"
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
  int status = 1;
  bool output_lost = false;
  {
    // The terminal and the window are put back when the console goes, whatever the path.
    Console console;
    console.attach_terminal_and_window(start.standard_output_closed);
    status = run_command_line(argc, argv, console);
    std::fflush(stdout);
    console.shutdown();
    // Lines lost on standard output (a full disk, a reader gone) fail the run.
    output_lost = console.output_failed();
  }
  return output_lost ? 1 : status;
}
