// A program's one command run on the process's console, put back however it ends.
#pragma once

#include "display/console.h"

// Attaches the terminal and the window, runs `command`, and puts the terminal
// and window back whatever the path; lines lost on standard output (a full
// disk, a reader gone) fail the run with status 1.
int run_on_console(const ProcessStart& start, int argc, char** argv, int (*command)(int, char**, Console&));
