// A new MAXITER for a Fractal whose palette keeps its shape: each spread covers the same share of it.
#pragma once

#include <cstdint>

#include "scene/fractal.h"

// Sets MAXITER to `maxiter` (not 0) and replays the palette's spreads scaled
// to it: a spread over entries s to e of M becomes one over s*N/M to
// (e+1)*N/M - 1 of N (rounded down, at least one entry), and one that ended at
// the last entry still does. The same MAXITER leaves the palette as it is.
void set_maxiter_keeping_palette(Fractal& fractal, uint16_t maxiter);
