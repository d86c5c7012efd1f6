// zelvor-explore: find a view with the mouse or the keys and get its exact block.
#include <cstdio>

#include "app/console_run.h"
#include "app/explore_command.h"
#include "display/console.h"

int main(int argc, char** argv) {
  const ProcessStart start = console_start_process();
  if (!start.ok) {
    std::fputs("Out of memory\n", stderr);
    return 1;
  }
  return run_on_console(start, argc, argv, run_explore_command);
}
