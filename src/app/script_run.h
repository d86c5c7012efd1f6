// The script run: opens the script, carries it out block by block and writes the summary.
#pragma once

#include <string>

// Runs one whole script (standard input when name is null), rendering each
// block as it completes; writes the summary, and any fatal error with its
// position. Returns the exit status: 1 when the script cannot be opened, after
// a fatal error and after a summary with errors, 0 otherwise.
int run_script(const std::string* name);
