// The orbit end record and the store that keeps one between the blocks of a run.
#include "render/orbit_end_store.h"

#include <bit>
#include <cmath>
#include <cstring>

uint64_t row_key(float cy) {
  const uint32_t bits = std::bit_cast<uint32_t>(cy);
  const bool mirrorable = std::isfinite(cy) && cy != 0.0f;
  return mirrorable ? (bits & 0x7FFFFFFFu) : (uint64_t{1} << 32 | bits);
}

OrbitEndRecord::OrbitEndRecord(const OrbitIteration& iteration, std::vector<float> columns,
                               const std::vector<float>& row_cys)
    : iteration_(iteration), columns_(std::move(columns)) {
  for (float cy : row_cys) rows_.try_emplace(row_key(cy), static_cast<int>(rows_.size()));
  // Left unset: every entry is written before the record is kept.
  const size_t points = rows_.size() * columns_.size();
  counts_.reset(new uint16_t[points]);
  sums_.reset(new double[points]);
}

int OrbitEndRecord::row_of(float cy) const {
  const auto found = rows_.find(row_key(cy));
  return found == rows_.end() ? -1 : found->second;
}

bool OrbitEndRecord::covers(const OrbitIteration& iteration, const std::vector<float>& columns,
                            const std::vector<float>& row_cys) const {
  // At a limit up to the start every count is the start, whatever the orbit.
  if (iteration.start != iteration_.start || iteration.bound != iteration_.bound ||
      iteration.limit > iteration_.limit || iteration.limit <= iteration.start)
    return false;
  // Compared as bits: -0 is not +0 to an orbit.
  if (columns.size() != columns_.size() ||
      std::memcmp(columns.data(), columns_.data(), columns.size() * sizeof(float)) != 0)
    return false;
  for (float cy : row_cys)
    if (row_of(cy) < 0) return false;
  return true;
}

KeptEnds OrbitEndRecord::kept(int row, int column) {
  return {counts_.get() + at(row, column), sums_.get() + at(row, column)};
}

TakenEnds OrbitEndRecord::taken(int row, int column) const {
  return {counts_.get() + at(row, column), sums_.get() + at(row, column), iteration_.limit, iteration_.final_z};
}

const OrbitEndRecord* OrbitEndStore::record_for(const OrbitIteration& iteration, const std::vector<float>& columns,
                                                const std::vector<float>& row_cys) const {
  return record_ != nullptr && record_->covers(iteration, columns, row_cys) ? record_.get() : nullptr;
}
