// The six point methods: a point of the plane becomes a value, normally in [0, 1].
#include "render/point_methods.h"

#include <cmath>


namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// ln |z|^2 of the final z: the sum in extended precision, the logarithm in double.
double log_modulus_squared(const OrbitEnd& end) { return std::log(static_cast<double>(end.xx + end.yy)); }

using PointMethodFunction = float (*)(const Fractal&, double, double);

// Indexed by PointMethod.
constexpr PointMethodFunction point_methods[] = {eval_cpm, eval_cpm2, eval_cpmarg, eval_cpmnum, eval_cpmi, eval_lsm};

}  // namespace

float eval_cpm(const Fractal& fractal, double x, double y) {
  OrbitEnd end = iterate_orbit(x, y, 1, 10000.0L, fractal.maxiter);
  if (end.count == fractal.maxiter) return 1.0f;
  double g = std::sqrt(std::sqrt(0.5 * log_modulus_squared(end)));
  return static_cast<float>(0.999999 - g / std::pow(2.0, end.count * 0.25));
}

float eval_cpm2(const Fractal& fractal, double x, double y) {
  OrbitEnd end = iterate_orbit(x, y, 1, 10000.0L, fractal.maxiter);
  if (end.count == fractal.maxiter) return 1.0f;
  double g = std::sqrt(0.5 * log_modulus_squared(end));
  return static_cast<float>(0.99999 - g / std::pow(2.0, end.count * 0.5));
}

float eval_cpmarg(const Fractal& fractal, double x, double y) {
  OrbitEnd end = iterate_orbit(x, y, 2, 4.0L, fractal.maxiter);
  // The real part is the first argument.
  double a = std::atan2(static_cast<double>(end.zx), static_cast<double>(end.zy));
  return static_cast<float>((a + pi) / two_pi);
}

float eval_cpmnum(const Fractal& fractal, double x, double y) {
  OrbitEnd end = iterate_orbit(x, y, 2, 4.0L, fractal.maxiter);
  float v = static_cast<float>(std::sqrt(static_cast<double>(end.xx + end.yy)) / 2);
  return v > 1 ? 0.0f : v;
}

float eval_cpmi(const Fractal& fractal, double x, double y) {
  return static_cast<float>(1.0 - static_cast<double>(eval_cpm(fractal, x, y)));
}

float eval_lsm(const Fractal& fractal, double x, double y) {
  OrbitEnd end = iterate_orbit(x, y, 2, 4.0L, fractal.maxiter);
  return static_cast<float>(static_cast<double>(end.count) / fractal.maxiter);
}

float evaluate(const Fractal& fractal, double x, double y) {
  return point_methods[static_cast<int>(fractal.method)](fractal, x, y);
}

void evaluate_points(const Fractal& fractal, const double* xs, double y, int count, float* values) {
  for (int k = 0; k < count; ++k) values[k] = evaluate(fractal, xs[k], y);
}
