// set_maxiter_keeping_palette: the palette's spreads replayed over a new number of entries.
#include "scene/palette_scaling.h"

#include <algorithm>
#include <vector>

void set_maxiter_keeping_palette(Fractal& fractal, uint16_t maxiter) {
  if (maxiter == 0) return;
  const int64_t old_size = fractal.maxiter;
  const int64_t new_size = maxiter;
  const std::vector<PaletteSpread> spreads = fractal.spreads;
  (void)fractal.set_maxiter(maxiter);
  for (PaletteSpread s : spreads) {
    const auto start = static_cast<int32_t>(s.start * new_size / old_size);
    const auto end = s.end == old_size - 1 ? static_cast<int32_t>(new_size - 1)
                                           : static_cast<int32_t>((s.end + int64_t{1}) * new_size / old_size - 1);
    // Every recorded spread was accepted over the old entries, so the scaled
    // one lies within the new ones.
    (void)fractal.spread(start, std::max(start, end), s.r0, s.g0, s.b0, s.r1, s.g1, s.b1);
  }
}
