// CornersAhead: workers follow the boundary scan's cells many at a time and count their corners in batches.
#include "render/corners_ahead.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>

#include "base/signals_held.h"
#include "render/orbit_kernel.h"

namespace {

// Cells a worker pops at once: their missing corners go to the kernel in one
// call, enough to keep both lanes of the pair loop busy.
constexpr int cells_per_batch = 32;

// The mirror rows that pair up: a row repeated in single precision has one
// mirror row, whose own mirror is only one of the repeats.
std::vector<int> partner_rows(const std::vector<int>& mirror_row) {
  std::vector<int> partner(mirror_row.size(), -1);
  for (size_t j = 0; j < mirror_row.size(); ++j) {
    const int mirror = mirror_row[j];
    if (mirror >= 0 && mirror_row[static_cast<size_t>(mirror)] == static_cast<int>(j)) partner[j] = mirror;
  }
  return partner;
}

}  // namespace

CornersAhead::CornersAhead(const float* xs, const float* ys, const std::vector<int>& mirror_row, int16_t width,
                           int16_t height, uint16_t limit, bool edges_only, int workers)
    : xs_(xs),
      ys_(ys),
      partner_row_(partner_rows(mirror_row)),
      width_(width),
      height_(height),
      limit_(limit),
      edges_only_(edges_only),
      counts_(new std::atomic<uint16_t>[(static_cast<size_t>(width) + 1) * (static_cast<size_t>(height) + 1)]()),
      claimed_(new std::atomic<uint8_t>[static_cast<size_t>(width) * static_cast<size_t>(height)]()) {
  working_ = workers;
  // Workers start with every signal held back, so that the handlers, which
  // put the terminal back, run on the drawing thread alone.
  SignalsHeld held;
  for (int w = 0; w < workers; ++w) {
    try {
      workers_.emplace_back([this, w, workers] {
        try {
          work(w, workers);
        } catch (const std::bad_alloc&) {
          // A worker whose stack cannot grow stops: the scan counts what it left.
          leave();
        }
      });
    } catch (const std::system_error&) {
      // The scan counts whatever no worker has; the others do not wait for these.
      for (int missing = w; missing < workers; ++missing) leave();
      break;
    }
  }
}

CornersAhead::~CornersAhead() {
  {
    std::lock_guard lock(shared_mutex_);
    cancelled_.store(true, std::memory_order_relaxed);
  }
  shared_changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CornersAhead::leave() {
  {
    std::lock_guard lock(shared_mutex_);
    --working_;
  }
  shared_changed_.notify_all();
}

bool CornersAhead::take_shared(std::vector<Cell>& stack) {
  std::unique_lock lock(shared_mutex_);
  --working_;
  for (;;) {
    if (cancelled_.load(std::memory_order_relaxed) || finished_) return false;
    if (!shared_.empty()) {
      ++working_;
      const size_t take = std::min(shared_.size(), static_cast<size_t>(4 * cells_per_batch));
      stack.assign(shared_.end() - static_cast<std::ptrdiff_t>(take), shared_.end());
      shared_.resize(shared_.size() - take);
      return true;
    }
    if (working_ == 0) {
      // Nobody holds a cell: every cell of the scan has been followed.
      finished_ = true;
      shared_changed_.notify_all();
      return false;
    }
    someone_waits_.store(true, std::memory_order_relaxed);
    shared_changed_.wait(lock);
  }
}

void CornersAhead::share(std::vector<Cell>& stack) {
  {
    std::lock_guard lock(shared_mutex_);
    const auto half = static_cast<std::ptrdiff_t>(stack.size() / 2);
    shared_.insert(shared_.end(), stack.begin(), stack.begin() + half);
    stack.erase(stack.begin(), stack.begin() + half);
    someone_waits_.store(false, std::memory_order_relaxed);
  }
  shared_changed_.notify_all();
}

bool CornersAhead::claim_cell(int i, int j) {
  if (i < 0 || j < 0 || i >= width_ || j >= height_) return false;
  return claimed_[static_cast<size_t>(j) * static_cast<size_t>(width_) + i].exchange(1, std::memory_order_relaxed) == 0;
}

uint16_t CornersAhead::wait_for(size_t corner) const {
  // Another worker is counting it: its batch ends soon.
  for (;;) {
    const uint16_t count = counts_[corner].load(std::memory_order_relaxed);
    if (count > queued || cancelled_.load(std::memory_order_relaxed)) return count;
    std::this_thread::yield();
  }
}

void CornersAhead::store(int i, int j, uint16_t count) {
  publish(i, j, count);
  // The mirror corner has the same count.
  const int partner = partner_row_[static_cast<size_t>(j)];
  if (partner >= 0) publish(i, partner, count);
}

void CornersAhead::work(int worker, int workers) {
  std::vector<Cell> stack;
  // The border, shared out among the workers and pushed in the scan's order.
  int seed = 0;
  auto seed_cell = [&](int i, int j) {
    if (seed++ % workers == worker && claim_cell(i, j)) stack.push_back({static_cast<int16_t>(i), static_cast<int16_t>(j)});
  };
  for (int i = 0; i < width_; ++i) {
    seed_cell(i, 0);
    seed_cell(i, height_ - 1);
  }
  for (int j = 1; j < height_ - 1; ++j) {
    seed_cell(0, j);
    seed_cell(width_ - 1, j);
  }

  Cell cells[cells_per_batch];
  float cx[4 * cells_per_batch], cy[4 * cells_per_batch];
  uint16_t found[4 * cells_per_batch];
  Cell corners[4 * cells_per_batch];
  for (;;) {
    if (cancelled_.load(std::memory_order_relaxed)) return;
    if (stack.empty() && !take_shared(stack)) return;
    if (stack.size() >= 2 * cells_per_batch && someone_waits_.load(std::memory_order_relaxed)) share(stack);
    int n_cells = 0;
    while (n_cells < cells_per_batch && !stack.empty()) {
      cells[n_cells++] = stack.back();
      stack.pop_back();
    }
    int n = 0;
    for (int c = 0; c < n_cells; ++c) {
      for (int di = 0; di <= 1; ++di) {
        for (int dj = 0; dj <= 1; ++dj) {
          const int i = cells[c].i + di, j = cells[c].j + dj;
          std::atomic<uint16_t>& count = counts_[index(i, j)];
          uint16_t nobody = 0;
          if (!count.compare_exchange_strong(nobody, queued, std::memory_order_relaxed)) continue;
          const int partner = partner_row_[static_cast<size_t>(j)];
          if (partner >= 0) {
            const uint16_t mirrored = counts_[index(i, partner)].load(std::memory_order_relaxed);
            if (mirrored > queued) {
              count.store(mirrored, std::memory_order_relaxed);
              continue;
            }
            // Of a pair queued at once, the corner in the lower row is counted
            // and stored for both; the other waits for it.
            if (mirrored == queued && partner < j) continue;
          }
          corners[n] = {static_cast<int16_t>(i), static_cast<int16_t>(j)};
          cx[n] = xs_[i];
          cy[n] = ys_[j];
          ++n;
        }
      }
    }
    if (n > 0) {
      escape_counts_bsm(cx, cy, n, limit_, found);
      for (int k = 0; k < n; ++k) store(corners[k].i, corners[k].j, found[k]);
    }
    // Each cell is expanded as the scan would, pushing in its order.
    for (int c = 0; c < n_cells; ++c) {
      const int i = cells[c].i, j = cells[c].j;
      const uint16_t c00 = wait_for(index(i, j)), c10 = wait_for(index(i + 1, j));
      const uint16_t c01 = wait_for(index(i, j + 1)), c11 = wait_for(index(i + 1, j + 1));
      if (cancelled_.load(std::memory_order_relaxed)) return;
      if (c10 == c00 && c01 == c00 && c11 == c00) continue;
      auto push = [&](int ni, int nj) {
        if (claim_cell(ni, nj)) stack.push_back({static_cast<int16_t>(ni), static_cast<int16_t>(nj)});
      };
      if (edges_only_) {
        // An edge whose two corners agree is not crossed.
        if (c00 != c01) push(i - 1, j);
        if (c00 != c10) push(i, j - 1);
        if (c01 != c11) push(i, j + 1);
        if (c10 != c11) push(i + 1, j);
      } else {
        for (int di = -1; di <= 1; ++di)
          for (int dj = -1; dj <= 1; ++dj)
            if (di != 0 || dj != 0) push(i + di, j + dj);
      }
    }
  }
}
