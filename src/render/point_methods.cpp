// The six point methods: a point of the plane becomes a value, normally in [0, 1].
#include "render/point_methods.h"

#include <cmath>

#include "scene/fractal.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// ln |z|^2 of the final z: the sum in extended precision, the logarithm in double.
double log_modulus_squared(const OrbitEnd& end) { return std::log(static_cast<double>(end.xx + end.yy)); }

}  // namespace

float Fractal::eval_cpm(double x, double y) const {
  OrbitEnd end = iterate_orbit(x, y, 1, 10000.0L, maxiter);
  if (end.count == maxiter) return 1.0f;
  double g = std::sqrt(std::sqrt(0.5 * log_modulus_squared(end)));
  return static_cast<float>(0.999999 - g / std::pow(2.0, end.count * 0.25));
}

float Fractal::eval_cpm2(double x, double y) const {
  OrbitEnd end = iterate_orbit(x, y, 1, 10000.0L, maxiter);
  if (end.count == maxiter) return 1.0f;
  double g = std::sqrt(0.5 * log_modulus_squared(end));
  return static_cast<float>(0.99999 - g / std::pow(2.0, end.count * 0.5));
}

float Fractal::eval_cpmarg(double x, double y) const {
  OrbitEnd end = iterate_orbit(x, y, 2, 4.0L, maxiter);
  // The real part is the first argument.
  double a = std::atan2(static_cast<double>(end.zx), static_cast<double>(end.zy));
  return static_cast<float>((a + pi) / two_pi);
}

float Fractal::eval_cpmnum(double x, double y) const {
  OrbitEnd end = iterate_orbit(x, y, 2, 4.0L, maxiter);
  float v = static_cast<float>(std::sqrt(static_cast<double>(end.xx + end.yy)) / 2);
  return v > 1 ? 0.0f : v;
}

float Fractal::eval_cpmi(double x, double y) const {
  return static_cast<float>(1.0 - static_cast<double>(eval_cpm(x, y)));
}

float Fractal::eval_lsm(double x, double y) const {
  OrbitEnd end = iterate_orbit(x, y, 2, 4.0L, maxiter);
  return static_cast<float>(static_cast<double>(end.count) / maxiter);
}
