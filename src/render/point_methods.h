// The six point methods, one point at a time or many at once.
#pragma once

#include <cstdint>
#include <vector>

#include "render/orbit.h"
#include "render/orbit_end_store.h"
#include "scene/fractal.h"

// The point methods: a point of the plane becomes a value, normally in [0, 1].
float eval_cpm(const Fractal& fractal, double x, double y);
float eval_cpm2(const Fractal& fractal, double x, double y);
float eval_cpmarg(const Fractal& fractal, double x, double y);
float eval_cpmnum(const Fractal& fractal, double x, double y);
float eval_cpmi(const Fractal& fractal, double x, double y);
float eval_lsm(const Fractal& fractal, double x, double y);

// The method the Fractal has selected.
float evaluate(const Fractal& fractal, double x, double y);

// Many points of one Fractal, with what its points share worked out once (the
// tails' powers of two). Storage is taken when it is made; evaluate_points
// allocates nothing and may run on several threads at once.
class PointEvaluator {
 public:
  explicit PointEvaluator(const Fractal& fractal);
  // values[k] = evaluate(fractal, xs[k], y) for k = 0 .. count-1; with
  // `mirrored`, also mirrored[k] = evaluate(fractal, xs[k], y') for the y'
  // whose single-precision value is the exact negation of y's (not 0).
  // With `kept`, each point's end also goes there (see OrbitEndRecord).
  void evaluate_points(const double* xs, double y, int count, float* values, float* mirrored = nullptr,
                       const KeptEnds* kept = nullptr) const;
  // The same values with the ends taken from a record that covers these
  // points (OrbitEndRecord::covers): only the orbits whose final z at the
  // limit the tail reads and the record lacks are iterated.
  void take_points(const double* xs, double y, int count, const TakenEnds& taken, float* values,
                   float* mirrored = nullptr) const;

  // How the method's orbits run, and whether its values follow from ends as
  // a record keeps them (not cpmarg's: it reads the final z itself).
  OrbitIteration iteration() const;
  bool values_from_kept_ends() const;

 private:
  float value_of(const OrbitEnd& end) const;

  const Fractal& fractal_;
  std::vector<double> scales_;  // 2^(count * k) by count, for the methods that divide by it
};
