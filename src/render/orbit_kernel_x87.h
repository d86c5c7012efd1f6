// The orbit kernel's own header for its x87 loops: the records they read and write by offset, and the loops.
#pragma once

#include <cstdint>

#include "render/orbit.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define ZELVOR_X87_PAIR_LOOP 1
#endif

// Only orbit_kernel.cpp and orbit_kernel_x87.cpp include this.
namespace orbit_kernel {

// One orbit in flight. The x87 pair loop reads and writes it by offset.
struct Lane {
  long double zx, zy;  // state after i counts
  long double xx, yy;  // their squares
  long double sx, sy;  // state saved for the cycle check
  float cx, cy;
  uint32_t i;        // the counter
  uint32_t stop;     // the pair loop hands the lane back when i reaches this
  uint32_t saved_i;  // counter at the save
  uint32_t window;   // steps from that save to the next one; doubles each time
  int point;         // index of the point
  uint32_t limit;
  long double bx, by;  // an earlier state of the orbit: where the x87 loop's current block began
  uint32_t block_i;    // its counter
  uint32_t first_i;    // the counter when the lane took the point, for counting steps
};

// The lane the run loop hands back when the points run out.
struct RunRest {
  long double zx, zy;
  uint32_t i;
  uint32_t pad;
  long point;
};

#ifdef ZELVOR_X87_PAIR_LOOP
// Steps lanes a and b, both just settled, until one of them needs attention
// (counter at its stop, bailout possible, or a cycle possible); bit n set for
// lane n. `half` must be a double. zy' as escape_count_at forms it when `scan`,
// else as iterate_orbit does. Needs x87_orbit_loop_usable().
template <bool scan>
unsigned pair_loop_x87(Lane& a, Lane& b, long double half);

// ends[k] = iterate_orbit(cx[k], cy, start, bound, limit) for the points k
// taken in turn from next .. end (at least two; limit > start; half is half
// the bound). When the points run out, the lane still going is left in `rest`
// (its counter checked against the limit, its bailout not yet tested). Needs
// x87_orbit_loop_usable().
void run_loop_x87(const float* cx, float cy, const long* next, const long* end, uint32_t start, uint32_t limit,
                  double half, double bound, OrbitEnd* ends, RunRest& rest);
#endif

}  // namespace orbit_kernel
