// zelvor-explore: find a view with the mouse or the keys and get its exact block.
#include <cstdio>

#include "app/explore_command.h"
#include "display/console.h"

int main(int argc, char** argv) {
  const ProcessStart start = console_start_process();
  if (!start.ok) {
    std::fputs("Out of memory\n", stderr);
    return 1;
  }
  int status = 1;
  bool output_lost = false;
  {
    // The terminal and the window are put back when the console goes, whatever the path.
    Console console;
    console.attach_terminal_and_window(start.standard_output_closed);
    status = run_explore_command(argc, argv, console);
    std::fflush(stdout);
    console.shutdown();
    output_lost = console.output_failed();
  }
  return output_lost ? 1 : status;
}
