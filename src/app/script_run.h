// The script run: opens the script, carries it out block by block and writes the summary.
#pragma once

#include <string>

#include "base/options.h"

class Console;
class ScriptInput;

// Runs one whole script (standard input when name is null) on `console`,
// rendering each block as it completes; writes the summary, and any fatal
// error with its position. Everything the run changes (counts, display,
// dither generator, what a boundary scan leaves for the next) is made afresh
// for it and gone when it returns. Returns the exit status: 1 when the script
// cannot be opened, after a fatal error and after a summary with errors, 0
// otherwise.
int run_script(const std::string* name, const RunOptions& options, Console& console);

// The same over any input, whose diagnostics name `file_name`.
int run_script(ScriptInput& input, const std::string& file_name, const RunOptions& options, Console& console);
