// The command line: options, the script's name, the TGA name rule, and the run they make.
#pragma once

#include <string>

class Console;

// "demo.scr" -> "demo.tga": cut at the first '.' that follows a character other
// than '.', then append ".tga". Leading dots are kept.
std::string derive_tga_name(const std::string& script_name);

// Everything one invocation of zelvor does after the process is set up: the
// banner, the options, then one script run on `console`. Returns the exit
// status (lost standard output is the caller's to add).
int run_command_line(int argc, char** argv, Console& console);
