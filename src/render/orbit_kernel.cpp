// Orbit kernel: two orbits in lockstep, a cheap exact bailout pre-check, exact cycle cuts, a run loop for short orbits.
#include "render/orbit_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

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
static_assert(offsetof(Lane, zx) == 0 && offsetof(Lane, zy) == 16 && offsetof(Lane, sx) == 64 &&
              offsetof(Lane, cx) == 96 && offsetof(Lane, cy) == 100 && offsetof(Lane, i) == 104 &&
              offsetof(Lane, stop) == 108 && offsetof(Lane, saved_i) == 112 && offsetof(Lane, window) == 116 &&
              offsetof(Lane, limit) == 124 && offsetof(Lane, bx) == 128 && offsetof(Lane, by) == 144 &&
              offsetof(Lane, block_i) == 160);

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

struct Job {
  const float* cx;
  const float* cy;
  bool one_cy;
  int count;
  int next;
  uint32_t start, limit;
  long double bound, half;
  bool need_final_z;
  OrbitEnd* ends;
  uint16_t* counts;
  uint64_t steps;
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

#if defined(__x86_64__) && defined(__GNUC__)
#define ZELVOR_X87_PAIR_LOOP 1

// The x87 pair loop. Between steps the register stack holds
//   st0..st4 = zxA zyA zxB zyB h
// (h = half the bound, for the pre-check); a lane's step needs at most three
// more registers, so both orbits stay on the stack for the whole loop. Every
// operation is the one of step() with the same operands, rounded to the 64-bit
// mantissa by the default control word; + and * are commutative bit for bit,
// the one subtraction keeps its order (AT&T "fsubrp %st, %st(1)" is
// st(1) := st(1) - st(0)). cx and cy are added straight from their floats.
//
// The lanes advance in blocks of x87_block steps each. Every step of a lane
// has the squares of its state, the pre-check xx < h, yy < h, the step and the
// lane's countdown. A failed pre-check leaves before the step; a countdown
// that runs out renews Brent's saved state on the spot (or leaves at the
// limit). The cycle filter (zx against the saved zx, and against zx at the
// start of the block) runs once a block: any earlier state of the orbit
// serves, and a cycle whose period divides the block is caught within a block
// of its start. Each exit sets the lane's bit and stores zx, zy of both lanes.
// The first round skips the pre-check: the caller has just settled both states
// exactly, and this is what lets a state above half the bound but inside it
// move on.
constexpr uint32_t x87_block = 16;

#define X87_SQUARES_A                                                                       \
  "fld %%st(0)\n\t"         /* zxA zxA zyA zxB zyB h */                                    \
  "fmul %%st(0), %%st\n\t"  /* xxA zxA zyA zxB zyB h */
#define X87_SQUARE_YA                                                                       \
  "fld %%st(2)\n\t"         /* zyA xxA zxA zyA zxB zyB h */                                \
  "fmul %%st(0), %%st\n\t"  /* yyA xxA zxA zyA zxB zyB h */
#define X87_SQUARES_B                                                                       \
  "fld %%st(2)\n\t"         /* zxB zxA zyA zxB zyB h */                                    \
  "fmul %%st(0), %%st\n\t"  /* xxB zxA zyA zxB zyB h */
#define X87_SQUARE_YB                                                                       \
  "fld %%st(4)\n\t"         /* zyB xxB zxA zyA zxB zyB h */                                \
  "fmul %%st(0), %%st\n\t"  /* yyB xxB zxA zyA zxB zyB h */
// Leaves to `exit` unless st0 < h, h being in st(at): h is compared with st0,
// and "below or equal" includes unordered.
#define X87_BELOW_H(at, exit)                                                               \
  "fld %%st(" at ")\n\t"                                                                    \
  "fucomip %%st(1), %%st\n\t"                                                               \
  "jbe " exit "\n\t"
// A lane's step from its squares on top of the stack, cx added from the float
// at `cx`; `zy_a`, `zy_b` form zy' from t (X87_POINT_ZY_A and the like).
// Shared by the pair loop and the run loop.
#define X87_LANE_STEP_A(cx, zy_a)                                                           \
  "fsubrp %%st, %%st(1)\n\t"  /* dA zxA zyA zxB zyB h           dA = xxA - yyA */          \
  "fxch %%st(1)\n\t"          /* zxA dA zyA zxB zyB h */                                    \
  "fmulp %%st, %%st(2)\n\t"   /* dA tA zxB zyB h                tA = zyA * zxA */          \
  "fadds " cx "\n\t"          /* zxA' tA zxB zyB h              zxA' = dA + cxA */        \
  zy_a                        /* zxA' zyA' zxB zyB h */
#define X87_LANE_STEP_B(cx, zy_b)                                                           \
  "fsubrp %%st, %%st(1)\n\t"  /* dB zxA zyA zxB zyB h */                                    \
  "fxch %%st(3)\n\t"          /* zxB zxA zyA dB zyB h */                                    \
  "fmulp %%st, %%st(4)\n\t"   /* zxA zyA dB tB h */                                         \
  "fxch %%st(2)\n\t"          /* dB zyA zxA tB h */                                         \
  "fadds " cx "\n\t"          /* zxB' zyA zxA tB h */                                       \
  "fxch %%st(2)\n\t"          /* zxA zyA zxB' tB h */                                       \
  zy_b                        /* zxA zyA zxB' zyB' h */
// zy' = t + (t + cy), iterate_orbit's order, cy added from the float at `cy`.
#define X87_POINT_ZY_A_FROM(cy) "fld %%st(1)\n\t fadds " cy "\n\t faddp %%st, %%st(2)\n\t"
#define X87_POINT_ZY_B_FROM(cy) "fld %%st(3)\n\t fadds " cy "\n\t faddp %%st, %%st(4)\n\t"
#define X87_STEP_A(zy_a)                                                                    \
  X87_LANE_STEP_A("96(%[a])", zy_a)                                                         \
  "decl %[ra]\n\t"                                                                          \
  "jnz 11f\n\t"                                                                             \
  "fldt 64(%[a])\n\t"                                                                       \
  "fucomip %%st(1), %%st\n\t" /* at the stop: zxA' against sxA (unordered counts as equal) */ \
  "je 3f\n\t"                                                                               \
  X87_SAVE("%[a]", "%[ra]", "3f")                                                           \
  "fld %%st(0)\n\t fstpt 64(%[a])\n\t"                                                       \
  "fld %%st(1)\n\t fstpt 80(%[a])\n"                                                         \
  "11:\n\t"
#define X87_STEP_B(zy_b)                                                                    \
  X87_LANE_STEP_B("96(%[b])", zy_b)                                                         \
  "decl %[rb]\n\t"                                                                          \
  "jnz 12f\n\t"                                                                             \
  "fldt 64(%[b])\n\t"                                                                       \
  "fucomip %%st(3), %%st\n\t" /* at the stop: zxB' against sxB */                           \
  "je 6f\n\t"                                                                               \
  X87_SAVE("%[b]", "%[rb]", "6f")                                                           \
  "fld %%st(2)\n\t fstpt 64(%[b])\n\t"                                                       \
  "fld %%st(3)\n\t fstpt 80(%[b])\n"                                                         \
  "12:\n\t"
// The countdown of a lane ran out: at its limit the lane leaves to `exit`;
// otherwise this is Brent's renewal, done here as settle() would: saved_i = i,
// the window doubles, the stop moves to min(limit, i + window), and the state
// is saved (the caller then stores it in memory).
#define X87_SAVE(lane, rest, exit)                                                          \
  "movl 108(" lane "), %%eax\n\t"  /* i (= stop) */                                         \
  "cmpl 124(" lane "), %%eax\n\t"                                                           \
  "je " exit "\n\t"                                                                          \
  "movl %%eax, 112(" lane ")\n\t"                                                           \
  "movl 116(" lane "), %[events]\n\t"                                                       \
  "addl %[events], %[events]\n\t"                                                           \
  "movl %[events], 116(" lane ")\n\t"                                                       \
  "addl %%eax, %[events]\n\t"                                                               \
  "cmpl 124(" lane "), %[events]\n\t"                                                       \
  "cmoval 124(" lane "), %[events]\n\t"                                                     \
  "movl %[events], 108(" lane ")\n\t"                                                       \
  "subl %%eax, %[events]\n\t"                                                               \
  "movl %[events], " rest "\n\t"
// The start of a block: each lane's state and counter (stop - countdown) in memory.
#define X87_BLOCK_START_LANE(lane, zx, zy, rest)                                            \
  "fld %%st(" zx ")\n\t fstpt 128(" lane ")\n\t"                                             \
  "fld %%st(" zy ")\n\t fstpt 144(" lane ")\n\t"                                             \
  "movl 108(" lane "), %%eax\n\t"                                                           \
  "subl " rest ", %%eax\n\t"                                                                \
  "movl %%eax, 160(" lane ")\n\t"
#define X87_BLOCK_START                                                                     \
  X87_BLOCK_START_LANE("%[a]", "0", "1", "%[ra]") X87_BLOCK_START_LANE("%[b]", "2", "3", "%[rb]")
// The end of a block: each zx against its saved zx and its zx at the block's start.
#define X87_BLOCK_END                                                                       \
  "fldt 64(%[a])\n\t fucomip %%st(1), %%st\n\t je 3f\n\t"                                    \
  "fldt 128(%[a])\n\t fucomip %%st(1), %%st\n\t je 3f\n\t"                                   \
  "fldt 64(%[b])\n\t fucomip %%st(3), %%st\n\t je 6f\n\t"                                    \
  "fldt 128(%[b])\n\t fucomip %%st(3), %%st\n\t je 6f\n\t"
#define X87_POINT_ZY_A X87_POINT_ZY_A_FROM("100(%[a])")
#define X87_POINT_ZY_B X87_POINT_ZY_B_FROM("100(%[b])")
// zy' = (t + t) + cy, escape_count_at's order.
#define X87_SCAN_ZY_A "fld %%st(1)\n\t fadd %%st(0), %%st\n\t fadds 100(%[a])\n\t fstp %%st(2)\n\t"
#define X87_SCAN_ZY_B "fld %%st(3)\n\t fadd %%st(0), %%st\n\t fadds 100(%[b])\n\t fstp %%st(4)\n\t"

#define X87_ROUND(zy_a, zy_b)                                                               \
  X87_SQUARES_A X87_BELOW_H("5", "1f") X87_SQUARE_YA X87_BELOW_H("6", "2f") X87_STEP_A(zy_a)  \
  X87_SQUARES_B X87_BELOW_H("5", "4f") X87_SQUARE_YB X87_BELOW_H("6", "5f") X87_STEP_B(zy_b)
#define X87_ROUND_4(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b)

#define X87_PAIR_LOOP(zy_a, zy_b)                                                           \
  "fldl %[h]\n\t"                                                                         \
  "fldt 16(%[b])\n\t"                                                                       \
  "fldt 0(%[b])\n\t"                                                                        \
  "fldt 16(%[a])\n\t"                                                                       \
  "fldt 0(%[a])\n\t"  /* zxA zyA zxB zyB h */                                         \
  X87_BLOCK_START                                                                           \
  X87_SQUARES_A X87_SQUARE_YA X87_STEP_A(zy_a)                                              \
  X87_SQUARES_B X87_SQUARE_YB X87_STEP_B(zy_b)                                              \
  "jmp 20f\n"                                                                                \
  "7:\n\t"                                                                                  \
  X87_BLOCK_START                                                                           \
  X87_ROUND(zy_a, zy_b)                                                                     \
  "20:\n\t"                                                                                 \
  X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b)                         \
  X87_ROUND_4(zy_a, zy_b) X87_ROUND_4(zy_a, zy_b) X87_ROUND_4(zy_a, zy_b)                   \
  X87_BLOCK_END                                                                             \
  "jmp 7b\n"                                                                                \
  "2:\n\t"                                                                                  \
  "fstp %%st(0)\n"                                                                          \
  "1:\n\t"                                                                                  \
  "fstp %%st(0)\n"                                                                          \
  "3:\n\t"                                                                                  \
  "movl $1, %[events]\n\t"                                                                  \
  "jmp 8f\n"                                                                                \
  "5:\n\t"                                                                                  \
  "fstp %%st(0)\n"                                                                          \
  "4:\n\t"                                                                                  \
  "fstp %%st(0)\n"                                                                          \
  "6:\n\t"                                                                                  \
  "movl $2, %[events]\n"                                                                    \
  "8:\n\t"                                                                                  \
  "fstpt 0(%[a])\n\t"                                                                       \
  "fstpt 16(%[a])\n\t"                                                                      \
  "fstpt 0(%[b])\n\t"                                                                       \
  "fstpt 16(%[b])\n\t"                                                                      \
  "fstp %%st(0)\n\t"

template <bool scan>
unsigned pair_loop_x87(Lane& a, Lane& b, long double half) {
  const double h = static_cast<double>(half);
  uint32_t rest_a = a.stop - a.i, rest_b = b.stop - b.i;
  unsigned events;
  if constexpr (scan) {
    asm volatile(X87_PAIR_LOOP(X87_SCAN_ZY_A, X87_SCAN_ZY_B)
                 : [events] "=&r"(events), [ra] "+r"(rest_a), [rb] "+r"(rest_b)
                 : [a] "r"(&a), [b] "r"(&b), [h] "m"(h)
                 : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  } else {
    asm volatile(X87_PAIR_LOOP(X87_POINT_ZY_A, X87_POINT_ZY_B)
                 : [events] "=&r"(events), [ra] "+r"(rest_a), [rb] "+r"(rest_b)
                 : [a] "r"(&a), [b] "r"(&b), [h] "m"(h)
                 : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  }
  a.i = a.stop - rest_a;
  b.i = b.stop - rest_b;
  for (Lane* lane : {&a, &b}) {
    lane->xx = lane->zx * lane->zx;
    lane->yy = lane->zy * lane->zy;
  }
  return events;
}
#endif

// The lane the run loop hands back when the points run out.
struct RunRest {
  long double zx, zy;
  uint32_t i;
  uint32_t pad;
  long point;
};
static_assert(offsetof(RunRest, zy) == 16 && offsetof(RunRest, i) == 32 && offsetof(RunRest, point) == 40);

#ifdef ZELVOR_X87_PAIR_LOOP
// The run loop for short limits: two orbits in lockstep with no cycle
// detection, each lane refilled from the list of points inside the loop, so
// that an orbit of a few dozen steps costs no trip out of it. The stack holds
//   st0..st4 = zxA zyA zxB zyB h
// between steps, as in the pair loop, whose squares, pre-check and step it
// shares; every operation is the one of step(). A lane's step: its squares, the pre-check xx < h and yy < h (on
// failure the exact xx + yy < bound, as iterate_orbit forms it), the step, and
// the counter against the limit; a finished lane writes its OrbitEnd and
// takes the next point. When the list runs out the other lane's state is
// left in `rest` (limit checked, bailout not yet) for the caller to finish.
static_assert(offsetof(OrbitEnd, count) == 0 && offsetof(OrbitEnd, xx) == 16 && offsetof(OrbitEnd, yy) == 32 &&
              offsetof(OrbitEnd, zx) == 48 && offsetof(OrbitEnd, zy) == 64 && sizeof(OrbitEnd) == 80);

// Writes the finished lane's OrbitEnd from st0..st3 = yy xx zx zy (popped) and its counter.
#define X87_RUN_OUTPUT(k, i)                                                                \
  "imulq $80, " k ", %%rdx\n\t"                                                             \
  "movw " i ", (%[ends],%%rdx)\n\t"                                                         \
  "fstpt 32(%[ends],%%rdx)\n\t"                                                             \
  "fstpt 16(%[ends],%%rdx)\n\t"
// The exact bailout test on st0 = yy, st1 = xx: on to `inside` when xx + yy < bound.
#define X87_RUN_EXACT(inside)                                                               \
  "fld %%st(1)\n\t"                                                                         \
  "fadd %%st(1), %%st\n\t"                                                                  \
  "fcompl %[bound]\n\t"                                                                     \
  "fnstsw %%ax\n\t"                                                                         \
  "andb $0x45, %%ah\n\t"                                                                    \
  "cmpb $1, %%ah\n\t"                                                                       \
  "je " inside "\n\t"

void run_loop_x87(const float* cx, float cy, const long* next, const long* end, uint32_t start, uint32_t limit,
                  double half, double bound, OrbitEnd* ends, RunRest& rest) {
  long ka = next[0], kb = next[1];
  next += 2;
  uint32_t ia = start, ib = start;
  asm volatile(
      "fldl %[h]\n\t"
      "flds %[cy]\n\t"
      "flds (%[cx],%[kb],4)\n\t"
      "flds %[cy]\n\t"
      "flds (%[cx],%[ka],4)\n"  // zxA zyA zxB zyB h
      "10:\n\t"
      X87_SQUARES_A X87_BELOW_H("5", "31f") X87_SQUARE_YA X87_BELOW_H("6", "32f")
      "21:\n\t"
      X87_LANE_STEP_A("(%[cx],%[ka],4)", X87_POINT_ZY_A_FROM("%[cy]"))  // zxA' zyA' zxB zyB h
      "incl %[ia]\n\t"
      "cmpl %[limit], %[ia]\n\t"
      "jae 33f\n"
      "22:\n\t"
      X87_SQUARES_B X87_BELOW_H("5", "41f") X87_SQUARE_YB X87_BELOW_H("6", "42f")
      "23:\n\t"
      X87_LANE_STEP_B("(%[cx],%[kb],4)", X87_POINT_ZY_B_FROM("%[cy]"))  // zxA zyA zxB' zyB' h
      "incl %[ib]\n\t"
      "cmpl %[limit], %[ib]\n\t"
      "jb 10b\n\t"
      // Lane B at its limit: the squares of its final state.
      X87_SQUARES_B X87_SQUARE_YB
      "jmp 44f\n"
      // Lane A: the pre-check failed on xx (its yy is formed now), or on yy.
      "31:\n\t"
      X87_SQUARE_YA
      "32:\n\t"
      X87_RUN_EXACT("21b")
      "jmp 34f\n"
      // Lane A at its limit: the squares of its final state.
      "33:\n\t"
      X87_SQUARES_A X87_SQUARE_YA
      "34:\n\t"  // yyA xxA zxA zyA zxB zyB h
      X87_RUN_OUTPUT("%[ka]", "%w[ia]")
      "fstpt 48(%[ends],%%rdx)\n\t"
      "fstpt 64(%[ends],%%rdx)\n\t"  // zxB zyB h
      "cmpq %[end], %[next]\n\t"
      "je 51f\n\t"
      "movq (%[next]), %[ka]\n\t"
      "addq $8, %[next]\n\t"
      "movl %[start], %[ia]\n\t"
      "flds %[cy]\n\t"
      "flds (%[cx],%[ka],4)\n\t"  // zxA zyA zxB zyB h
      "jmp 22b\n"
      // Lane B: the pre-check failed on xx, or on yy.
      "41:\n\t"
      X87_SQUARE_YB
      "42:\n\t"
      X87_RUN_EXACT("23b")
      "44:\n\t"  // yyB xxB zxA zyA zxB zyB h
      X87_RUN_OUTPUT("%[kb]", "%w[ib]")  // zxA zyA zxB zyB h
      "fxch %%st(2)\n\t"
      "fstpt 48(%[ends],%%rdx)\n\t"  // zyA zxA zyB h
      "fxch %%st(2)\n\t"
      "fstpt 64(%[ends],%%rdx)\n\t"  // zxA zyA h
      "cmpq %[end], %[next]\n\t"
      "je 52f\n\t"
      "movq (%[next]), %[kb]\n\t"
      "addq $8, %[next]\n\t"
      "movl %[start], %[ib]\n\t"
      "flds %[cy]\n\t"
      "flds (%[cx],%[kb],4)\n\t"  // zxB zyB zxA zyA h
      "fxch %%st(2)\n\t fxch %%st(1)\n\t fxch %%st(3)\n\t fxch %%st(1)\n\t"  // zxA zyA zxB zyB h
      "jmp 10b\n"
      // The points ran out: the other lane goes back to the caller.
      "51:\n\t"
      "movl %[ib], 32(%[rest])\n\t"
      "movq %[kb], 40(%[rest])\n\t"
      "jmp 53f\n"
      "52:\n\t"
      "movl %[ia], 32(%[rest])\n\t"
      "movq %[ka], 40(%[rest])\n"
      "53:\n\t"
      "fstpt 0(%[rest])\n\t"
      "fstpt 16(%[rest])\n\t"
      "fstp %%st(0)\n\t"
      : [ka] "+r"(ka), [kb] "+r"(kb), [ia] "+r"(ia), [ib] "+r"(ib), [next] "+r"(next)
      : [end] "r"(end), [cx] "r"(cx), [ends] "r"(ends), [rest] "r"(&rest), [h] "m"(half), [bound] "m"(bound),
        [cy] "m"(cy), [limit] "m"(limit), [start] "m"(start)
      : "rax", "rdx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}
#endif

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
    RunRest rest{cx[todo[0]], cy, start, 0, todo[0]};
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
    Job job{going_cx, &cy, true, m, 0, start, limit, bound, half, need_final_z, going, nullptr, 0, going};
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
  Job job{cx, &cy, true, count, 0, start, limit, bound, half, need_final_z, ends, nullptr, 0};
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
  Job job{cx, cy, false, count, 0, 2, limit, 4.0L, 2.0L, false, nullptr, counts, 0};
  run<ScanOrbit>(job, choose_pair_loop<ScanOrbit>(loop, job.half));
  if (work) work->steps += job.steps;
}

uint16_t escape_count_bsm(float cx, float cy, uint16_t limit) {
  // One point: the one-orbit loop, with the pre-check and the cycle cut.
  uint16_t count;
  escape_counts_bsm(&cx, &cy, 1, limit, &count, OrbitLoop::cpp);
  return count;
}
