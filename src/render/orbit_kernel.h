// Orbits of many points at once, two in lockstep, exact cycles cut short: bit-identical to the one-orbit loops.
#pragma once

#include <cstdint>

#include "render/orbit.h"

// The loop that advances the orbits. All give the same results.
//  x87:      every orbit's first 64 steps in the run loop below (most of the
//            orbits that escape do so by then), the rest two orbits in
//            lockstep in hand-scheduled x87 code that looks for cycles; the
//            default wherever it is built in and the FPU is in its default mode.
//  cpp:      one orbit at a time in C++; what x87 falls back to.
//  cpp_pair: two orbits in lockstep in C++, x87's logic in plain code. The
//            compiler spills the x87 stack here, so it is slower than cpp.
//  x87_run:  two orbits in lockstep in x87 code, each lane refilled inside the
//            loop, with no cycle detection: for short limits, where leaving
//            the loop at every orbit's end would cost more than the steps.
//            Falls back to cpp where it cannot run.
enum class OrbitLoop : uint8_t { x87, cpp, cpp_pair, x87_run };

// iterate_orbits uses x87_run below this limit and x87 from it on (on the
// default window the two cross at about 220).
constexpr uint16_t run_loop_below_limit = 224;

// What a call did, for measurements: orbit steps actually computed, fast-forward included.
struct OrbitWork {
  uint64_t steps = 0;
};

// For each k < count, ends[k] = iterate_orbit(x_k, y, start, bound, limit) where
// cx[k] == (float)x_k and cy == (float)y. The count is always identical; xx, yy,
// zx, zy are identical when the orbit escaped (count < limit) or need_final_z is
// set, and unspecified otherwise. An orbit that returns exactly to an earlier
// state runs to the limit: it is stopped there, and with need_final_z the final
// state is reached by stepping the remainder of the cycle.
void iterate_orbits(const float* cx, float cy, int count, uint16_t start, long double bound, uint16_t limit,
                    bool need_final_z, OrbitEnd* ends);

// The same with the loop chosen (OrbitLoop::x87 falls back to cpp where
// x87_orbit_loop_usable() is false) and the work counted into *work when given.
void iterate_orbits_using(OrbitLoop loop, const float* cx, float cy, int count, uint16_t start, long double bound,
                          uint16_t limit, bool need_final_z, OrbitEnd* ends, OrbitWork* work = nullptr);

// True when the x87 pair loop is built in and the FPU control word is the
// default one (64-bit mantissa, round to nearest, exceptions masked).
bool x87_orbit_loop_usable();

// The boundary scan's escape count (z_y := (t + t) + c_y, stop when xx + yy > 4
// before the step, count from 2), identical to escape_count_at.
uint16_t escape_count_bsm(float cx, float cy, uint16_t limit);

// The same for count points (cx[k], cy[k]) at once, with the loop chosen.
void escape_counts_bsm(const float* cx, const float* cy, int count, uint16_t limit, uint16_t* counts,
                       OrbitLoop loop = OrbitLoop::x87, OrbitWork* work = nullptr);
