// The six point methods: a point of the plane becomes a value, normally in [0, 1].
#include "render/point_methods.h"

#include <algorithm>
#include <cmath>

#include "render/orbit.h"
#include "render/orbit_kernel.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// ln |z|^2 of the final z: the sum in extended precision, the logarithm in double.
double log_modulus_squared(const OrbitEnd& end) { return std::log(static_cast<double>(end.xx + end.yy)); }

// The tails: each method's value from the end of its orbit. `scale` is
// 2^(count * k) for the methods that divide by it (the MethodRule's
// scale_exponent k), worked out by the caller.
float cpm_tail(const OrbitEnd& end, uint16_t maxiter, double scale) {
  if (end.count == maxiter) return 1.0f;
  double g = std::sqrt(std::sqrt(0.5 * log_modulus_squared(end)));
  return static_cast<float>(0.999999 - g / scale);
}

float cpm2_tail(const OrbitEnd& end, uint16_t maxiter, double scale) {
  if (end.count == maxiter) return 1.0f;
  double g = std::sqrt(0.5 * log_modulus_squared(end));
  return static_cast<float>(0.99999 - g / scale);
}

float cpmarg_tail(const OrbitEnd& end, uint16_t, double) {
  // The real part is the first argument.
  double a = std::atan2(static_cast<double>(end.zx), static_cast<double>(end.zy));
  return static_cast<float>((a + pi) / two_pi);
}

float cpmnum_tail(const OrbitEnd& end, uint16_t, double) {
  float v = static_cast<float>(std::sqrt(static_cast<double>(end.xx + end.yy)) / 2);
  return v > 1 ? 0.0f : v;
}

float cpmi_tail(const OrbitEnd& end, uint16_t maxiter, double scale) {
  return static_cast<float>(1.0 - static_cast<double>(cpm_tail(end, maxiter, scale)));
}

float lsm_tail(const OrbitEnd& end, uint16_t maxiter, double) {
  return static_cast<float>(static_cast<double>(end.count) / maxiter);
}

// How a method iterates and what it reads of the end: the counter's start, the
// bailout bound, whether the final z matters for an orbit that never escapes,
// the k of the tail's 2^(count * k) (0: the tail has none), and whether the
// tail reads the sign of the final zy (the others read only the count and
// |z|, which the mirror point shares: the count and double(xx + yy), as an
// OrbitEndRecord keeps them).
struct MethodRule {
  uint16_t start;
  long double bound;
  bool needs_final_z;
  double scale_exponent;
  float (*tail)(const OrbitEnd&, uint16_t maxiter, double scale);
  bool reads_zy_sign;
};

// Indexed by PointMethod.
constexpr MethodRule method_rules[] = {
    {1, 10000.0L, false, 0.25, cpm_tail, false}, {1, 10000.0L, false, 0.5, cpm2_tail, false},
    {2, 4.0L, true, 0, cpmarg_tail, true},       {2, 4.0L, true, 0, cpmnum_tail, false},
    {1, 10000.0L, false, 0.25, cpmi_tail, false}, {2, 4.0L, false, 0, lsm_tail, false},
};

// An end as a tail that reads only the count and double(xx + yy) sees it:
// the sum stands in xx, and adding yy = +0 gives it back unchanged.
OrbitEnd end_from(uint16_t count, double sum) { return {count, sum, 0.0L, 0.0L, 0.0L}; }

double scale_of(const MethodRule& rule, uint16_t count) {
  return rule.scale_exponent == 0 ? 1.0 : std::pow(2.0, count * rule.scale_exponent);
}

float evaluate_with(const MethodRule& rule, const Fractal& fractal, double x, double y) {
  const OrbitEnd end = iterate_orbit(x, y, rule.start, rule.bound, fractal.maxiter);
  return rule.tail(end, fractal.maxiter, end.count < fractal.maxiter ? scale_of(rule, end.count) : 1.0);
}

const MethodRule& rule_of(PointMethod method) { return method_rules[static_cast<int>(method)]; }

}  // namespace

float eval_cpm(const Fractal& f, double x, double y) { return evaluate_with(rule_of(PointMethod::cpm), f, x, y); }
float eval_cpm2(const Fractal& f, double x, double y) { return evaluate_with(rule_of(PointMethod::cpm2), f, x, y); }
float eval_cpmarg(const Fractal& f, double x, double y) {
  return evaluate_with(rule_of(PointMethod::cpmarg), f, x, y);
}
float eval_cpmnum(const Fractal& f, double x, double y) {
  return evaluate_with(rule_of(PointMethod::cpmnum), f, x, y);
}
float eval_cpmi(const Fractal& f, double x, double y) { return evaluate_with(rule_of(PointMethod::cpmi), f, x, y); }
float eval_lsm(const Fractal& f, double x, double y) { return evaluate_with(rule_of(PointMethod::lsm), f, x, y); }

float evaluate(const Fractal& fractal, double x, double y) {
  return evaluate_with(rule_of(fractal.method), fractal, x, y);
}

PointEvaluator::PointEvaluator(const Fractal& fractal) : fractal_(fractal) {
  const MethodRule& rule = rule_of(fractal.method);
  if (rule.scale_exponent == 0) return;
  // One pow per count instead of one per point: the same values.
  scales_.resize(fractal.maxiter);
  for (uint16_t count = 0; count < fractal.maxiter; ++count) scales_[count] = scale_of(rule, count);
}

OrbitIteration PointEvaluator::iteration() const {
  const MethodRule& rule = rule_of(fractal_.method);
  return {rule.start, rule.bound, fractal_.maxiter, rule.needs_final_z};
}

bool PointEvaluator::values_from_kept_ends() const { return !rule_of(fractal_.method).reads_zy_sign; }

float PointEvaluator::value_of(const OrbitEnd& end) const {
  const uint16_t maxiter = fractal_.maxiter;
  return rule_of(fractal_.method)
      .tail(end, maxiter, end.count < maxiter && !scales_.empty() ? scales_[end.count] : 1.0);
}

void PointEvaluator::evaluate_points(const double* xs, double y, int count, float* values, float* mirrored,
                                     const KeptEnds* kept) const {
  const MethodRule& rule = rule_of(fractal_.method);
  const uint16_t maxiter = fractal_.maxiter;
  constexpr int batch = 64;
  float cx[batch];
  OrbitEnd ends[batch];
  const auto cy = static_cast<float>(y);
  for (int first = 0; first < count; first += batch) {
    const int n = std::min(batch, count - first);
    for (int k = 0; k < n; ++k) cx[k] = static_cast<float>(xs[first + k]);
    iterate_orbits(cx, cy, n, rule.start, rule.bound, maxiter, rule.needs_final_z, ends);
    for (int k = 0; k < n; ++k) values[first + k] = value_of(ends[k]);
    if (kept != nullptr) {
      for (int k = 0; k < n; ++k) {
        kept->counts[first + k] = ends[k].count;
        // The squares of an orbit stopped at the limit without its final z
        // are unspecified, and never read back.
        const bool sum_known = ends[k].count < maxiter || rule.needs_final_z;
        kept->sums[first + k] = sum_known ? static_cast<double>(ends[k].xx + ends[k].yy) : 0.0;
      }
    }
    if (mirrored == nullptr) continue;
    // The orbit of the conjugate point is the conjugate orbit, bit for bit:
    // round to nearest is symmetric, so t = zx * zy and t + (t + cy) only
    // change sign, and zx, the squares and the count stay as they are.
    if (!rule.reads_zy_sign) {
      std::copy_n(values + first, n, mirrored + first);
      continue;
    }
    for (int k = 0; k < n; ++k) {
      OrbitEnd conjugate = ends[k];
      if (conjugate.zy == 0) {
        // A zy that cancels to 0 is +0 in both orbits, not the conjugate's
        // -0: that point is iterated for itself.
        iterate_orbits(cx + k, -cy, 1, rule.start, rule.bound, maxiter, rule.needs_final_z, &conjugate);
      } else {
        conjugate.zy = -conjugate.zy;
      }
      mirrored[first + k] = value_of(conjugate);
    }
  }
}

void PointEvaluator::take_points(const double* xs, double y, int count, const TakenEnds& taken, float* values,
                                 float* mirrored) const {
  const MethodRule& rule = rule_of(fractal_.method);
  const uint16_t maxiter = fractal_.maxiter;
  // An orbit the record saw escape before this limit escaped at the same
  // step here; any other is stopped at this limit, where only cpmnum's tail
  // reads more than the count: the final z, which the record holds only when
  // it was made with it at this very limit.
  const bool limit_ends_kept = !rule.needs_final_z || (taken.final_z && taken.limit == maxiter);
  constexpr int batch = 64;
  float cx[batch];
  int column[batch];
  OrbitEnd ends[batch];
  const auto cy = static_cast<float>(y);
  for (int first = 0; first < count; first += batch) {
    const int n = std::min(batch, count - first);
    int fresh = 0;
    for (int k = first; k < first + n; ++k) {
      const uint16_t kept_count = taken.counts[k];
      if (kept_count < maxiter) {
        values[k] = value_of(end_from(kept_count, taken.sums[k]));
      } else if (limit_ends_kept) {
        values[k] = value_of(end_from(maxiter, taken.sums[k]));
      } else {
        cx[fresh] = static_cast<float>(xs[k]);
        column[fresh++] = k;
      }
    }
    if (fresh > 0) {
      iterate_orbits(cx, cy, fresh, rule.start, rule.bound, maxiter, rule.needs_final_z, ends);
      for (int j = 0; j < fresh; ++j) values[column[j]] = value_of(ends[j]);
    }
    // The conjugate points share the count and the modulus (see evaluate_points).
    if (mirrored != nullptr) std::copy_n(values + first, n, mirrored + first);
  }
}
