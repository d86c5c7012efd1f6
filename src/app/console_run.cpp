// run_on_console: the console's life around a program's command.
#include "app/console_run.h"

#include <cstdio>

// The console is built and torn down inside this block, so terminal and window are put back before
// returning; lost output overrides the command's own status.
int run_on_console(const ProcessStart& start, int argc, char** argv, int (*command)(int, char**, Console&)) {
  int status = 1;
  bool output_lost = false;
  {
    Console console;
    console.attach_terminal_and_window(start.standard_output_closed);
    status = command(argc, argv, console);
    std::fflush(stdout);
    console.shutdown();
    output_lost = console.output_failed();
  }
  return output_lost ? 1 : status;
}
