// The blocks of a script as Fractals, read without rendering anything.
#pragma once

#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "scene/fractal.h"
#include "script/parser.h"

// What reading a script gave: every block completed before the end or the
// first error, and whether the script was read without errors.
struct ScriptBlocks {
  std::vector<Fractal> blocks;
  bool ok = false;
};

// Parses the script, keeping each block as its closing brace is read;
// waitkey() and characters the scanner does not accept are ignored. Warnings,
// errors and a fatal error go to `diagnostics` as a run would report them.
ScriptBlocks read_blocks(ScriptInput& input, Diagnostics& diagnostics);
