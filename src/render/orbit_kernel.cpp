// Orbit kernel: the C++ loops, the cycle cuts and the choice of loop; the x87 loops are in orbit_kernel_x87.cpp.
#include "render/orbit_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "render/orbit_kernel_x87.h"

namespace {

using orbit_kernel::Lane;
using orbit_kernel::RunRest;
#ifdef ZELVOR_X87_PAIR_LOOP
using orbit_kernel::pair_loop_x87;
using orbit_kernel::run_loop_x87;
#endif

// iterate_orbit's step and bailout.
struct PointOrbit {
  static long double next_zy(long double t, float cy) { return t + (t + cy); }
  static bool escaped(long double xx, long double yy, long double bound) { return !(xx + yy < bound); }
};

// escape_count_at's step and bailout (tested before the step there, which is
// the same as after the previous one).
struct ScanOrbit {
  static long double next_zy(long double t, float cy) { return (t + t) + cy; }
  static bool escaped(long double xx, long double yy, long double bound) { return xx + yy > bound; }
};

template <class F>
inline void step(long double& zx, long double& zy, long double& xx, long double& yy, float cx, float cy) {
  const long double t = zx * zy;
  zy = F::next_zy(t, cy);
  zx = (xx - yy) + cx;
  xx = zx * zx;
  yy = zy * zy;
}

// Below this in both squares the orbit cannot escape: each square is then at
// most half - 1 ulp, their exact sum at most bound - 2 ulp(half), which is
// representable, so the rounded sum stays below the bound (and not above it).
// 0 disables the pre-check where that reasoning does not hold.
long double quick_half(long double bound) {
  const long double half = bound / 2;
  if (!(bound > 0) || !std::isfinite(bound) || half * 2 != bound || !std::isnormal(half)) return 0;
  return half;
}

bool same_bits(long double a, long double b) {
  return std::memcmp(&a, &b, 10) == 0;  // sign, exponent, 64-bit mantissa
}

// The points of one call and what is done with them.
struct Job {
  const float* cx;
  const float* cy;
  bool one_cy;  // cy[0] for every point, else cy[k]
  int count;
  int next = 0;  // the next point to take
  uint32_t start, limit;
  long double bound, half;
  bool need_final_z;
  OrbitEnd* ends = nullptr;    // where the results go: the ends when set,
  uint16_t* counts = nullptr;  // else the counts alone
  uint64_t steps = 0;          // steps computed so far
  const OrbitEnd* from = nullptr;  // when set, point k goes on from from[k]'s state and counter
};

template <class F>
void finish(Job& job, const Lane& lane, uint32_t count) {
  job.steps += lane.i - lane.first_i;
  if (job.ends)
    job.ends[lane.point] = {static_cast<uint16_t>(count), lane.xx, lane.yy, lane.zx, lane.zy};
  else
    job.counts[lane.point] = static_cast<uint16_t>(count);
}

// Puts the next point that needs any step into the lane; false when none is left.
template <class F>
bool fill(Job& job, Lane& lane) {
  while (job.next < job.count) {
    const int k = job.next++;
    lane.cx = job.cx[k];
    lane.cy = job.one_cy ? job.cy[0] : job.cy[k];
    if (job.from) {
      lane.zx = job.from[k].zx;
      lane.zy = job.from[k].zy;
      lane.i = job.from[k].count;
    } else {
      lane.zx = lane.cx;
      lane.zy = lane.cy;
      lane.i = job.start;
    }
    lane.xx = lane.zx * lane.zx;
    lane.yy = lane.zy * lane.zy;
    lane.first_i = lane.i;
    lane.bx = lane.zx;
    lane.by = lane.zy;
    lane.block_i = lane.i;
    lane.point = k;
    lane.limit = job.limit;
    if (job.limit > lane.i && !F::escaped(lane.xx, lane.yy, job.bound)) {
      lane.sx = lane.zx;
      lane.sy = lane.zy;
      lane.saved_i = lane.i;
      lane.window = 1;
      lane.stop = std::min(job.limit, lane.i + lane.window);
      return true;
    }
    finish<F>(job, lane, lane.i);
  }
  return false;
}

// Decides on a lane the pair loop handed back, in the order of the one-orbit
// loop: limit, bailout, cycle; then renews the saved state. True when finished.
template <class F>
bool settle(Job& job, Lane& lane) {
  if (lane.i >= job.limit || (!(lane.xx < job.half && lane.yy < job.half) && F::escaped(lane.xx, lane.yy, job.bound))) {
    finish<F>(job, lane, lane.i);
    return true;
  }
  // Equal values give equal squares and so the same counts for ever; the final
  // z can still differ in the sign of a zero (c_y = -0), hence the bits.
  // Two earlier states are kept: Brent's saved one and the start of the x87
  // loop's block. (A lane that has not moved since either is no cycle yet.)
  auto returns_to = [&](long double x, long double y, uint32_t at) {
    return lane.i != at && lane.zx == x && lane.zy == y &&
           (!job.need_final_z || (same_bits(lane.zx, x) && same_bits(lane.zy, y)));
  };
  uint32_t period = 0;
  if (returns_to(lane.sx, lane.sy, lane.saved_i))
    period = lane.i - lane.saved_i;
  else if (returns_to(lane.bx, lane.by, lane.block_i))
    period = lane.i - lane.block_i;
  if (period != 0) {
    finish<F>(job, lane, job.limit);
    if (job.need_final_z && job.ends) {
      // The state at the limit is the one (limit - i) mod period steps on.
      Lane end = lane;
      const uint32_t rest = (job.limit - lane.i) % period;
      for (uint32_t r = 0; r < rest; ++r) step<F>(end.zx, end.zy, end.xx, end.yy, end.cx, end.cy);
      job.steps += rest;
      job.ends[lane.point] = {static_cast<uint16_t>(job.limit), end.xx, end.yy, end.zx, end.zy};
    }
    return true;
  }
  if (lane.i - lane.saved_i == lane.window) {
    lane.sx = lane.zx;
    lane.sy = lane.zy;
    lane.saved_i = lane.i;
    lane.window *= 2;
  }
  lane.stop = std::min(job.limit, lane.saved_i + lane.window);
  return false;
}

// True when the lane must be looked at: counter at its stop, bailout possible, or a cycle possible.
inline bool attention(uint32_t i, uint32_t stop, long double half, long double xx, long double yy, long double zx,
                      long double zy, long double sx, long double sy) {
  return i == stop || !(xx < half && yy < half) || (zx == sx && zy == sy);
}

// Steps one lane until it needs attention; returns 1.
template <class F>
unsigned lane_loop(Lane& a, long double half) {
  long double zx = a.zx, zy = a.zy, xx = a.xx, yy = a.yy;
  const long double sx = a.sx, sy = a.sy;
  uint32_t i = a.i;
  do {
    step<F>(zx, zy, xx, yy, a.cx, a.cy);
    ++i;
  } while (!attention(i, a.stop, half, xx, yy, zx, zy, sx, sy));
  a.zx = zx, a.zy = zy, a.xx = xx, a.yy = yy, a.i = i;
  return 1;
}

// Steps two lanes together until one of them needs attention; bit n set for lane n.
template <class F>
unsigned pair_loop_cpp(Lane& a, Lane& b, long double half) {
  long double azx = a.zx, azy = a.zy, axx = a.xx, ayy = a.yy;
  long double bzx = b.zx, bzy = b.zy, bxx = b.xx, byy = b.yy;
  const long double asx = a.sx, asy = a.sy, bsx = b.sx, bsy = b.sy;
  const float acx = a.cx, acy = a.cy, bcx = b.cx, bcy = b.cy;
  uint32_t ai = a.i, bi = b.i;
  unsigned events = 0;
  while (events == 0) {
    step<F>(azx, azy, axx, ayy, acx, acy);
    step<F>(bzx, bzy, bxx, byy, bcx, bcy);
    ++ai;
    ++bi;
    events = static_cast<unsigned>(attention(ai, a.stop, half, axx, ayy, azx, azy, asx, asy)) |
             static_cast<unsigned>(attention(bi, b.stop, half, bxx, byy, bzx, bzy, bsx, bsy)) << 1;
  }
  a.zx = azx, a.zy = azy, a.xx = axx, a.yy = ayy, a.i = ai;
  b.zx = bzx, b.zy = bzy, b.xx = bxx, b.yy = byy, b.i = bi;
  return events;
}

using PairLoop = unsigned (*)(Lane&, Lane&, long double);

// One orbit at a time: lane b waits until the points run out.
template <class F>
unsigned single_loop_cpp(Lane& a, Lane&, long double half) {
  return lane_loop<F>(a, half);
}

template <class F>
void run(Job& job, PairLoop pair_loop) {
  Lane lanes[2];
  bool busy[2];
  busy[0] = fill<F>(job, lanes[0]);
  busy[1] = fill<F>(job, lanes[1]);
  while (busy[0] || busy[1]) {
    unsigned events;
    if (busy[0] && busy[1])
      events = pair_loop(lanes[0], lanes[1], job.half);
    else if (busy[0])
      events = lane_loop<F>(lanes[0], job.half);
    else
      events = lane_loop<F>(lanes[1], job.half) << 1;
    // A lane handed back for the other one's sake is settled too: the x87
    // loop's first round relies on both states having been checked.
    (void)events;
    for (int n = 0; n < 2; ++n)
      if (busy[n] && settle<F>(job, lanes[n])) busy[n] = fill<F>(job, lanes[n]);
  }
}

}  // namespace

bool x87_orbit_loop_usable() {
#ifdef ZELVOR_X87_PAIR_LOOP
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  // Exceptions masked, 64-bit mantissa, round to nearest (infinity control ignored).
  return (control & 0x0F3F) == 0x033F;
#else
  return false;
#endif
}

namespace {

// The loop for one job: x87 where it is usable and the pre-check threshold
// is a double, as the loop loads it from one; otherwise one of the C++ loops.
template <class F>
PairLoop choose_pair_loop(OrbitLoop loop, long double half) {
#ifdef ZELVOR_X87_PAIR_LOOP
  if (loop == OrbitLoop::x87 && half != 0 && static_cast<long double>(static_cast<double>(half)) == half &&
      x87_orbit_loop_usable())
    return pair_loop_x87<std::is_same_v<F, ScanOrbit>>;
#endif
  (void)half;
  return loop == OrbitLoop::cpp_pair ? pair_loop_cpp<F> : single_loop_cpp<F>;
}

// iterate_orbit's loop taken up from a state whose counter has been checked
// against the limit and whose bailout has not been tested yet.
OrbitEnd finish_orbit(long double zx, long double zy, uint32_t i, float cx, float cy, long double bound,
                      uint32_t limit) {
  long double xx = zx * zx, yy = zy * zy;
  if (xx + yy < bound) {
    for (;;) {
      step<PointOrbit>(zx, zy, xx, yy, cx, cy);
      ++i;
      if (!(i < limit)) break;
      if (!(xx + yy < bound)) break;
    }
  }
  return {static_cast<uint16_t>(i), xx, yy, zx, zy};
}

// True when the run loop can take these orbits: x87 usable, and the bound and
// its half (for the pre-check) doubles, as the loop compares with doubles.
bool run_loop_usable(long double bound, long double half) {
#ifdef ZELVOR_X87_PAIR_LOOP
  return half != 0 && static_cast<long double>(static_cast<double>(half)) == half &&
         static_cast<long double>(static_cast<double>(bound)) == bound && x87_orbit_loop_usable();
#else
  (void)bound, (void)half;
  return false;
#endif
}

// The points whose orbit takes a step at all go through the run loop, a group
// at a time (the list lives on the stack: nothing here allocates).
void run_short(const float* cx, float cy, int count, uint32_t start, long double bound,
               [[maybe_unused]] long double half, uint32_t limit, OrbitEnd* ends) {
  constexpr int group = 64;
  long todo[group];
  for (int first = 0; first < count; first += group) {
    const int n = std::min(group, count - first);
    int pending = 0;
    for (int k = first; k < first + n; ++k) {
      const long double zx = cx[k], zy = cy;
      const long double xx = zx * zx, yy = zy * zy;
      if (limit > start && xx + yy < bound)
        todo[pending++] = k;
      else
        ends[k] = {static_cast<uint16_t>(start), xx, yy, zx, zy};
    }
    if (pending == 0) continue;
    RunRest rest{.zx = cx[todo[0]], .zy = cy, .i = start, .pad = 0, .point = todo[0]};
#ifdef ZELVOR_X87_PAIR_LOOP
    if (pending >= 2)
      run_loop_x87(cx, cy, todo, todo + pending, start, limit, static_cast<double>(half), static_cast<double>(bound),
                   ends, rest);
#endif
    ends[rest.point] = finish_orbit(rest.zx, rest.zy, rest.i, cx[rest.point], cy, bound, limit);
  }
}

// Long limits: every orbit's first steps in the run loop, where the many that
// escape early cost no trip out of a loop; the orbits still going on after
// them continue in the pair loop, which looks for cycles.
uint64_t run_then_pair(const float* cx, float cy, int count, uint32_t start, long double bound, long double half,
                       uint32_t limit, bool need_final_z, OrbitEnd* ends) {
  constexpr uint32_t run_first_steps = 64;
  constexpr int group = 64;
  const uint32_t first_limit = std::min(limit, start + run_first_steps);
  uint64_t steps = 0;
  for (int first = 0; first < count; first += group) {
    const int n = std::min(group, count - first);
    run_short(cx + first, cy, n, start, bound, half, first_limit, ends + first);
    float going_cx[group];
    OrbitEnd going[group];
    int where[group];
    int m = 0;
    for (int k = first; k < first + n; ++k) {
      steps += ends[k].count - start;
      if (ends[k].count == first_limit && first_limit < limit) {
        going_cx[m] = cx[k];
        going[m] = ends[k];
        where[m++] = k;
      }
    }
    if (m == 0) continue;
    Job job{.cx = going_cx, .cy = &cy, .one_cy = true, .count = m, .start = start, .limit = limit, .bound = bound,
            .half = half, .need_final_z = need_final_z, .ends = going, .from = going};
    run<PointOrbit>(job, choose_pair_loop<PointOrbit>(OrbitLoop::x87, half));
    steps += job.steps;
    for (int j = 0; j < m; ++j) ends[where[j]] = going[j];
  }
  return steps;
}

}  // namespace

void iterate_orbits_using(OrbitLoop loop, const float* cx, float cy, int count, uint16_t start, long double bound,
                          uint16_t limit, bool need_final_z, OrbitEnd* ends, OrbitWork* work) {
  const long double half = quick_half(bound);
  if (loop == OrbitLoop::x87_run && run_loop_usable(bound, half)) {
    run_short(cx, cy, count, start, bound, half, limit, ends);
    if (work)
      for (int k = 0; k < count; ++k) work->steps += ends[k].count - start;
    return;
  }
  if (loop == OrbitLoop::x87 && run_loop_usable(bound, half)) {
    const uint64_t steps = run_then_pair(cx, cy, count, start, bound, half, limit, need_final_z, ends);
    if (work) work->steps += steps;
    return;
  }
  Job job{.cx = cx, .cy = &cy, .one_cy = true, .count = count, .start = start, .limit = limit, .bound = bound,
          .half = half, .need_final_z = need_final_z, .ends = ends};
  run<PointOrbit>(job, choose_pair_loop<PointOrbit>(loop, half));
  if (work) work->steps += job.steps;
}

void iterate_orbits(const float* cx, float cy, int count, uint16_t start, long double bound, uint16_t limit,
                    bool need_final_z, OrbitEnd* ends) {
  // Below a few hundred steps an orbit rarely settles into an exact cycle
  // soon enough to pay for looking: short limits take the run loop.
  const OrbitLoop loop = limit < run_loop_below_limit ? OrbitLoop::x87_run : OrbitLoop::x87;
  iterate_orbits_using(loop, cx, cy, count, start, bound, limit, need_final_z, ends);
}

void escape_counts_bsm(const float* cx, const float* cy, int count, uint16_t limit, uint16_t* counts,
                       OrbitLoop loop, OrbitWork* work) {
  Job job{.cx = cx, .cy = cy, .one_cy = false, .count = count, .start = 2, .limit = limit, .bound = 4.0L,
          .half = 2.0L, .need_final_z = false, .counts = counts};
  run<ScanOrbit>(job, choose_pair_loop<ScanOrbit>(loop, job.half));
  if (work) work->steps += job.steps;
}

uint16_t escape_count_bsm(float cx, float cy, uint16_t limit) {
  // One point: the one-orbit loop, with the pre-check and the cycle cut.
  uint16_t count;
  escape_counts_bsm(&cx, &cy, 1, limit, &count, OrbitLoop::cpp);
  return count;
}
