// zelvor-explore's command line and set-up: the starting view, the window or the terminal, the outputs.
#pragma once

class Console;

// zelvor-explore [-k FILE] [-o NAME.tga] [script]. Shows the script's last
// block (or the default picture) and explores from there on `console` until
// q or the window closes. Returns the exit status: 0 after q, 1 when the
// script cannot be read or there is neither a window nor a terminal, 2 for a
// command line it does not understand.
int run_explore_command(int argc, char** argv, Console& console);
