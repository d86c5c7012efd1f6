// Orbit ends kept from one block of a run, so that a later block sampling the same points iterates no orbit again.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// How the orbits of a block run: counted from `start`, stopped at `limit` or
// when xx + yy reaches `bound`; with `final_z`, an orbit stopped at the limit
// ends with its true final z (see iterate_orbits).
struct OrbitIteration {
  uint16_t start;
  long double bound;
  uint16_t limit;
  bool final_z;
};

// Rows by their single-precision y: a nonzero finite y and its negation share
// a key (its magnitude), since the conjugate points' orbits are the conjugate
// orbits; any other y (a zero, whose sign an orbit may lose, infinities, NaN)
// is keyed by its exact bits apart from them.
uint64_t row_key(float cy);

// Where a stretch of a row's ends is written: per point the count and the
// double of xx + yy, all that the tails of every method but cpmarg read.
struct KeptEnds {
  uint16_t* counts;
  double* sums;
};

// The same stretch read back, with what the record was made with.
struct TakenEnds {
  const uint16_t* counts;
  const double* sums;
  uint16_t limit;
  bool final_z;
};

// The ends of a grid of points: the same single-precision x on every row, one
// row per row key. Made by a render that evaluates every point, whose workers
// write disjoint rows; read by later renders of the same points.
class OrbitEndRecord {
 public:
  // Storage for one row per distinct key of `row_cys`; throws std::bad_alloc.
  OrbitEndRecord(const OrbitIteration& iteration, std::vector<float> columns, const std::vector<float>& row_cys);

  const OrbitIteration& iteration() const { return iteration_; }
  // The row holding the points at cy (or at -cy), or -1.
  int row_of(float cy) const;
  // Whether it holds the ends that every point (columns × row_cys) has under
  // `iteration`: the same start and bound, a limit no longer than its own
  // (an orbit that escaped before the shorter limit did so in both, and one
  // that did not is at the shorter limit), and the same points bit for bit.
  bool covers(const OrbitIteration& iteration, const std::vector<float>& columns,
              const std::vector<float>& row_cys) const;

  KeptEnds kept(int row, int column);
  TakenEnds taken(int row, int column) const;

 private:
  size_t at(int row, int column) const { return static_cast<size_t>(row) * columns_.size() + column; }

  OrbitIteration iteration_;
  std::vector<float> columns_;
  std::unordered_map<uint64_t, int> rows_;  // row key -> row
  std::unique_ptr<uint16_t[]> counts_;
  std::unique_ptr<double[]> sums_;
};

// The one record a run keeps at a time (one is as large as ten bytes a point).
// A render either takes its ends from the kept record, or lets it go before
// making its own, which the store keeps only once every row of it is written.
class OrbitEndStore {
 public:
  // The kept record when it covers these points under `iteration`, or null.
  const OrbitEndRecord* record_for(const OrbitIteration& iteration, const std::vector<float>& columns,
                                   const std::vector<float>& row_cys) const;
  const OrbitEndRecord* kept() const { return record_.get(); }
  void keep(std::unique_ptr<OrbitEndRecord> record) { record_ = std::move(record); }
  void release() { record_.reset(); }

 private:
  std::unique_ptr<OrbitEndRecord> record_;
};
