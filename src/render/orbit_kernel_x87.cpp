// The orbit kernel's x87 loops: the pair loop, which looks for cycles, and the run loop for short limits.
#include "render/orbit_kernel_x87.h"

#include <cstddef>
#include <initializer_list>
#include <type_traits>

#ifdef ZELVOR_X87_PAIR_LOOP

namespace orbit_kernel {

// The loops move each field with an instruction of its size: fldt/fstpt for
// long double, fadds for float, movl for uint32_t, movq for long, movw for the
// count. Their offsets come from offsetof, as asm operands.
static_assert(std::is_same_v<decltype(Lane::zx), long double> && std::is_same_v<decltype(Lane::sx), long double> &&
              std::is_same_v<decltype(Lane::bx), long double> && std::is_same_v<decltype(Lane::cx), float> &&
              std::is_same_v<decltype(Lane::stop), uint32_t> && std::is_same_v<decltype(Lane::saved_i), uint32_t> &&
              std::is_same_v<decltype(Lane::window), uint32_t> && std::is_same_v<decltype(Lane::limit), uint32_t> &&
              std::is_same_v<decltype(Lane::block_i), uint32_t>);
static_assert(std::is_same_v<decltype(RunRest::zx), long double> && std::is_same_v<decltype(RunRest::i), uint32_t> &&
              std::is_same_v<decltype(RunRest::point), long>);
static_assert(std::is_same_v<decltype(OrbitEnd::count), uint16_t> &&
              std::is_same_v<decltype(OrbitEnd::xx), long double> && std::is_same_v<decltype(OrbitEnd::zx), long double>);

// The x87 pair loop. Between steps the register stack holds
//   st0..st4 = zxA zyA zxB zyB h
// (h = half the bound, for the pre-check); a lane's step needs at most three
// more registers, so both orbits stay on the stack for the whole loop. Every
// operation is the one of the C++ step() with the same operands, rounded to the
// 64-bit mantissa by the default control word; + and * are commutative bit for
// bit, the one subtraction keeps its order (AT&T "fsubrp %st, %st(1)" is
// st(1) := st(1) - st(0)). cx and cy are added straight from their floats.
//
// The lanes advance in blocks of 24 steps, the rounds of X87_PAIR_LOOP. Every
// step of a lane has the squares of its state, the pre-check xx < h, yy < h,
// the step and the lane's countdown. A failed pre-check leaves before the step; a countdown
// that runs out renews Brent's saved state on the spot (or leaves at the
// limit). The cycle filter (zx against the saved zx, and against zx at the
// start of the block) runs once a block: any earlier state of the orbit
// serves, and a cycle whose period divides the block is caught within a block
// of its start. Each exit sets the lane's bit and stores zx, zy of both lanes.
// The first round skips the pre-check: the caller has just settled both states
// exactly, and this is what lets a state above half the bound but inside it
// move on.
//
// Its labels (lane A's exits are 1-3, lane B's 4-6):
//   1   A's pre-check failed on xx: drops xxA, then on to 3
//   2   A's pre-check failed on yy: drops yyA, then 1
//   3   A leaves, the stack as between steps: its stop, its limit, or a cycle
//   4   B's pre-check failed on xx: drops xxB, then on to 6
//   5   B's pre-check failed on yy: drops yyB, then 4
//   6   B leaves, the stack as between steps
//   7   a block starts (every block after the first)
//   8   both lanes: zx, zy stored, h dropped
//   11  A's step is done (the countdown went on, or the save was made)
//   12  B's step is done
//   20  the first block's second round, after the round without pre-check
// (In X87_BELOW_H("5", ...) and the like, the number is a register of the stack.)

#define X87_SQUARES_A                                                                       \
  "fld %%st(0)\n\t"         /* zxA zxA zyA zxB zyB h */                                     \
  "fmul %%st(0), %%st\n\t"  /* xxA zxA zyA zxB zyB h */
#define X87_SQUARE_YA                                                                       \
  "fld %%st(2)\n\t"         /* zyA xxA zxA zyA zxB zyB h */                                 \
  "fmul %%st(0), %%st\n\t"  /* yyA xxA zxA zyA zxB zyB h */
#define X87_SQUARES_B                                                                       \
  "fld %%st(2)\n\t"         /* zxB zxA zyA zxB zyB h */                                     \
  "fmul %%st(0), %%st\n\t"  /* xxB zxA zyA zxB zyB h */
#define X87_SQUARE_YB                                                                       \
  "fld %%st(4)\n\t"         /* zyB xxB zxA zyA zxB zyB h */                                 \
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
  "fsubrp %%st, %%st(1)\n\t"  /* dA zxA zyA zxB zyB h           dA = xxA - yyA */           \
  "fxch %%st(1)\n\t"          /* zxA dA zyA zxB zyB h */                                    \
  "fmulp %%st, %%st(2)\n\t"   /* dA tA zxB zyB h                tA = zyA * zxA */           \
  "fadds " cx "\n\t"          /* zxA' tA zxB zyB h              zxA' = dA + cxA */          \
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
  X87_LANE_STEP_A("%c[lane_cx](%[a])", zy_a)                                                \
  "decl %[ra]\n\t"                                                                          \
  "jnz 11f\n\t"                                                                             \
  "fldt %c[lane_sx](%[a])\n\t"                                                              \
  "fucomip %%st(1), %%st\n\t" /* at the stop: zxA' against sxA (unordered counts as equal) */ \
  "je 3f\n\t"                                                                               \
  X87_SAVE("%[a]", "%[ra]", "3f")                                                           \
  "fld %%st(0)\n\t fstpt %c[lane_sx](%[a])\n\t"                                             \
  "fld %%st(1)\n\t fstpt %c[lane_sy](%[a])\n"                                               \
  "11:\n\t"
#define X87_STEP_B(zy_b)                                                                    \
  X87_LANE_STEP_B("%c[lane_cx](%[b])", zy_b)                                                \
  "decl %[rb]\n\t"                                                                          \
  "jnz 12f\n\t"                                                                             \
  "fldt %c[lane_sx](%[b])\n\t"                                                              \
  "fucomip %%st(3), %%st\n\t" /* at the stop: zxB' against sxB */                           \
  "je 6f\n\t"                                                                               \
  X87_SAVE("%[b]", "%[rb]", "6f")                                                           \
  "fld %%st(2)\n\t fstpt %c[lane_sx](%[b])\n\t"                                             \
  "fld %%st(3)\n\t fstpt %c[lane_sy](%[b])\n"                                               \
  "12:\n\t"
// The countdown of a lane ran out: at its limit the lane leaves to `exit`;
// otherwise this is Brent's renewal, done here as settle() would: saved_i = i,
// the window doubles, the stop moves to min(limit, i + window), and the state
// is saved (the caller then stores it in memory). %eax holds i, %[scratch]
// the window and then the new stop.
#define X87_SAVE(lane, rest, exit)                                                          \
  "movl %c[lane_stop](" lane "), %%eax\n\t"  /* i (= stop) */                               \
  "cmpl %c[lane_limit](" lane "), %%eax\n\t"                                                \
  "je " exit "\n\t"                                                                         \
  "movl %%eax, %c[lane_saved_i](" lane ")\n\t"                                              \
  "movl %c[lane_window](" lane "), %[scratch]\n\t"                                          \
  "addl %[scratch], %[scratch]\n\t"                                                         \
  "movl %[scratch], %c[lane_window](" lane ")\n\t"                                          \
  "addl %%eax, %[scratch]\n\t"                                                              \
  "cmpl %c[lane_limit](" lane "), %[scratch]\n\t"                                           \
  "cmoval %c[lane_limit](" lane "), %[scratch]\n\t"                                         \
  "movl %[scratch], %c[lane_stop](" lane ")\n\t"                                            \
  "subl %%eax, %[scratch]\n\t"                                                              \
  "movl %[scratch], " rest "\n\t"
// The start of a block: each lane's state and counter (stop - countdown) in memory.
#define X87_BLOCK_START_LANE(lane, zx, zy, rest)                                            \
  "fld %%st(" zx ")\n\t fstpt %c[lane_bx](" lane ")\n\t"                                    \
  "fld %%st(" zy ")\n\t fstpt %c[lane_by](" lane ")\n\t"                                    \
  "movl %c[lane_stop](" lane "), %%eax\n\t"                                                 \
  "subl " rest ", %%eax\n\t"                                                                \
  "movl %%eax, %c[lane_block_i](" lane ")\n\t"
#define X87_BLOCK_START                                                                     \
  X87_BLOCK_START_LANE("%[a]", "0", "1", "%[ra]") X87_BLOCK_START_LANE("%[b]", "2", "3", "%[rb]")
// The end of a block: each zx against its saved zx and its zx at the block's start.
#define X87_BLOCK_END                                                                       \
  "fldt %c[lane_sx](%[a])\n\t fucomip %%st(1), %%st\n\t je 3f\n\t"                          \
  "fldt %c[lane_bx](%[a])\n\t fucomip %%st(1), %%st\n\t je 3f\n\t"                          \
  "fldt %c[lane_sx](%[b])\n\t fucomip %%st(3), %%st\n\t je 6f\n\t"                          \
  "fldt %c[lane_bx](%[b])\n\t fucomip %%st(3), %%st\n\t je 6f\n\t"
#define X87_POINT_ZY_A X87_POINT_ZY_A_FROM("%c[lane_cy](%[a])")
#define X87_POINT_ZY_B X87_POINT_ZY_B_FROM("%c[lane_cy](%[b])")
// zy' = (t + t) + cy, escape_count_at's order.
#define X87_SCAN_ZY_A "fld %%st(1)\n\t fadd %%st(0), %%st\n\t fadds %c[lane_cy](%[a])\n\t fstp %%st(2)\n\t"
#define X87_SCAN_ZY_B "fld %%st(3)\n\t fadd %%st(0), %%st\n\t fadds %c[lane_cy](%[b])\n\t fstp %%st(4)\n\t"

#define X87_ROUND(zy_a, zy_b)                                                               \
  X87_SQUARES_A X87_BELOW_H("5", "1f") X87_SQUARE_YA X87_BELOW_H("6", "2f") X87_STEP_A(zy_a) \
  X87_SQUARES_B X87_BELOW_H("5", "4f") X87_SQUARE_YB X87_BELOW_H("6", "5f") X87_STEP_B(zy_b)
#define X87_ROUND_4(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b)

#define X87_PAIR_LOOP(zy_a, zy_b)                                                           \
  "fldl %[h]\n\t"                                                                           \
  "fldt %c[lane_zy](%[b])\n\t"                                                              \
  "fldt %c[lane_zx](%[b])\n\t"                                                              \
  "fldt %c[lane_zy](%[a])\n\t"                                                              \
  "fldt %c[lane_zx](%[a])\n\t"  /* zxA zyA zxB zyB h */                                     \
  X87_BLOCK_START                                                                           \
  X87_SQUARES_A X87_SQUARE_YA X87_STEP_A(zy_a)                                              \
  X87_SQUARES_B X87_SQUARE_YB X87_STEP_B(zy_b)                                              \
  "jmp 20f\n"                                                                               \
  "7:\n\t"                                                                                  \
  X87_BLOCK_START                                                                           \
  X87_ROUND(zy_a, zy_b)                                                                     \
  "20:\n\t"                                                                                 \
  X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b) X87_ROUND(zy_a, zy_b)                         \
  X87_ROUND_4(zy_a, zy_b) X87_ROUND_4(zy_a, zy_b) X87_ROUND_4(zy_a, zy_b)                   \
  X87_ROUND_4(zy_a, zy_b) X87_ROUND_4(zy_a, zy_b)                                           \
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
  "fstpt %c[lane_zx](%[a])\n\t"                                                             \
  "fstpt %c[lane_zy](%[a])\n\t"                                                             \
  "fstpt %c[lane_zx](%[b])\n\t"                                                             \
  "fstpt %c[lane_zy](%[b])\n\t"                                                             \
  "fstp %%st(0)\n\t"

// The offsets in Lane that the pair loop uses, as operands of its asm.
#define X87_LANE_OFFSETS                                                                    \
  [lane_zx] "n"(offsetof(Lane, zx)), [lane_zy] "n"(offsetof(Lane, zy)),                     \
  [lane_sx] "n"(offsetof(Lane, sx)), [lane_sy] "n"(offsetof(Lane, sy)),                     \
  [lane_cx] "n"(offsetof(Lane, cx)), [lane_cy] "n"(offsetof(Lane, cy)),                     \
  [lane_bx] "n"(offsetof(Lane, bx)), [lane_by] "n"(offsetof(Lane, by)),                     \
  [lane_stop] "n"(offsetof(Lane, stop)), [lane_limit] "n"(offsetof(Lane, limit)),           \
  [lane_saved_i] "n"(offsetof(Lane, saved_i)), [lane_window] "n"(offsetof(Lane, window)),   \
  [lane_block_i] "n"(offsetof(Lane, block_i))

template <bool scan>
unsigned pair_loop_x87(Lane& a, Lane& b, long double half) {
  const double h = static_cast<double>(half);
  uint32_t rest_a = a.stop - a.i, rest_b = b.stop - b.i;
  unsigned events;
  uint32_t scratch;  // for X87_SAVE
  if constexpr (scan) {
    asm volatile(X87_PAIR_LOOP(X87_SCAN_ZY_A, X87_SCAN_ZY_B)
                 : [events] "=&r"(events), [ra] "+r"(rest_a), [rb] "+r"(rest_b), [scratch] "=&r"(scratch)
                 : [a] "r"(&a), [b] "r"(&b), [h] "m"(h), X87_LANE_OFFSETS
                 : "rax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  } else {
    asm volatile(X87_PAIR_LOOP(X87_POINT_ZY_A, X87_POINT_ZY_B)
                 : [events] "=&r"(events), [ra] "+r"(rest_a), [rb] "+r"(rest_b), [scratch] "=&r"(scratch)
                 : [a] "r"(&a), [b] "r"(&b), [h] "m"(h), X87_LANE_OFFSETS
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

template unsigned pair_loop_x87<false>(Lane& a, Lane& b, long double half);
template unsigned pair_loop_x87<true>(Lane& a, Lane& b, long double half);

// The run loop for short limits: two orbits in lockstep with no cycle
// detection, each lane refilled from the list of points inside the loop, so
// that an orbit of a few dozen steps costs no trip out of it. The stack holds
//   st0..st4 = zxA zyA zxB zyB h
// between steps, as in the pair loop, whose squares, pre-check and step it
// shares; every operation is the one of the C++ step(). A lane's step: its
// squares, the pre-check xx < h and yy < h (on failure the exact
// xx + yy < bound, as iterate_orbit forms it), the step, and the counter
// against the limit; a finished lane writes its OrbitEnd and takes the next
// point. When the list runs out the other lane's state is left in `rest`
// (limit checked, bailout not yet) for the caller to finish.
//
// Its labels (lane A's are 2x and 3x, lane B's 2x and 4x):
//   10  a round starts: A's squares and pre-check
//   21  A's step (also after an exact test that finds A inside)
//   22  B's squares and pre-check (also where a newly filled A joins)
//   23  B's step
//   31  A's pre-check failed on xx: yyA is formed, then 32
//   32  A's pre-check failed on yy: the exact test, back to 21 when inside
//   33  A at its limit: the squares of its final state
//   34  A has finished: its OrbitEnd written, the next point taken
//   41  B's pre-check failed on xx: yyB is formed, then 42
//   42  B's pre-check failed on yy: the exact test, back to 23 when inside
//   44  B has finished (or is at its limit): as 34
//   51  no point left for A: B goes back in `rest`
//   52  no point left for B: A goes back in `rest`
//   53  `rest` stored, the stack emptied
// %rdx holds k * sizeof(OrbitEnd) for the lane being written, %ax the FPU
// status word of the exact test.

// Writes the finished lane's OrbitEnd from st0..st3 = yy xx zx zy (popped) and its counter.
#define X87_RUN_OUTPUT(k, i)                                                                \
  "imulq %[out_size], " k ", %%rdx\n\t"                                                     \
  "movw " i ", %c[out_count](%[ends],%%rdx)\n\t"                                            \
  "fstpt %c[out_yy](%[ends],%%rdx)\n\t"                                                     \
  "fstpt %c[out_xx](%[ends],%%rdx)\n\t"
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
      "fstpt %c[out_zx](%[ends],%%rdx)\n\t"
      "fstpt %c[out_zy](%[ends],%%rdx)\n\t"  // zxB zyB h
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
      "fstpt %c[out_zx](%[ends],%%rdx)\n\t"  // zyA zxA zyB h
      "fxch %%st(2)\n\t"
      "fstpt %c[out_zy](%[ends],%%rdx)\n\t"  // zxA zyA h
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
      "movl %[ib], %c[rest_i](%[rest])\n\t"
      "movq %[kb], %c[rest_point](%[rest])\n\t"
      "jmp 53f\n"
      "52:\n\t"
      "movl %[ia], %c[rest_i](%[rest])\n\t"
      "movq %[ka], %c[rest_point](%[rest])\n"
      "53:\n\t"
      "fstpt %c[rest_zx](%[rest])\n\t"
      "fstpt %c[rest_zy](%[rest])\n\t"
      "fstp %%st(0)\n\t"
      : [ka] "+r"(ka), [kb] "+r"(kb), [ia] "+r"(ia), [ib] "+r"(ib), [next] "+r"(next)
      : [end] "r"(end), [cx] "r"(cx), [ends] "r"(ends), [rest] "r"(&rest), [h] "m"(half), [bound] "m"(bound),
        [cy] "m"(cy), [limit] "m"(limit), [start] "m"(start),
        [out_size] "n"(sizeof(OrbitEnd)), [out_count] "n"(offsetof(OrbitEnd, count)),
        [out_xx] "n"(offsetof(OrbitEnd, xx)), [out_yy] "n"(offsetof(OrbitEnd, yy)),
        [out_zx] "n"(offsetof(OrbitEnd, zx)), [out_zy] "n"(offsetof(OrbitEnd, zy)),
        [rest_zx] "n"(offsetof(RunRest, zx)), [rest_zy] "n"(offsetof(RunRest, zy)),
        [rest_i] "n"(offsetof(RunRest, i)), [rest_point] "n"(offsetof(RunRest, point))
      : "rax", "rdx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

}  // namespace orbit_kernel

#endif
