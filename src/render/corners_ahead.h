// The boundary scan's corner counts worked out ahead of the scan on worker threads, in batches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Which cells a boundary scan visits does not depend on the order it visits
// them in: a cell is scanned when it is on the border or a neighbour (by the
// scan's rule) of a scanned cell whose corners differ, and a corner's count
// depends on nothing but its point. So workers can follow the same rule in an
// order of their own, popping many cells at a time and counting their corners
// in one batch that keeps the kernel's lanes full, while the scan runs in its
// own order on the drawing thread and takes the counts that are ready. Its
// course, drawing and polls stay exactly as they were: the workers only save
// it kernel calls. Like the scan, each worker takes the cell pushed last, so
// it works where the scan is about to go; a worker with cells to spare hands
// its oldest half to one that has none.
class CornersAhead {
 public:
  // `xs`, `ys` and `mirror_row` are the scan's own and must outlive this.
  // `edges_only`: the scan crosses only the edges whose corners differ,
  // otherwise it visits all eight neighbours of a cell whose corners differ.
  CornersAhead(const float* xs, const float* ys, const std::vector<int>& mirror_row, int16_t width, int16_t height,
               uint16_t limit, bool edges_only, int workers);
  // Stops the workers and waits for them.
  ~CornersAhead();
  CornersAhead(const CornersAhead&) = delete;
  CornersAhead& operator=(const CornersAhead&) = delete;

  // The count of corner (i, j) when a worker has it, otherwise 0.
  uint16_t count(int i, int j) const {
    const uint16_t count = counts_[index(i, j)].load(std::memory_order_relaxed);
    return count == queued ? 0 : count;
  }
  // A count the scan worked out itself, so that the workers need not.
  void publish(int i, int j, uint16_t count) { counts_[index(i, j)].store(count, std::memory_order_relaxed); }

 private:
  struct Cell {
    int16_t i;
    int16_t j;
  };
  // A corner a worker is counting; a count is never below 2.
  static constexpr uint16_t queued = 1;

  size_t index(int i, int j) const { return static_cast<size_t>(j) * (static_cast<size_t>(width_) + 1) + i; }
  void work(int worker, int workers);
  // Refills an empty stack from the cells other workers handed over, waiting
  // for some while any worker may still hand over more; false when none is
  // left anywhere, or the workers are cancelled.
  bool take_shared(std::vector<Cell>& stack);
  // Hands the oldest half of `stack` to the idle workers.
  void share(std::vector<Cell>& stack);
  // A worker that stopped early is no longer waited for.
  void leave();
  bool claim_cell(int i, int j);
  uint16_t wait_for(size_t corner) const;
  void store(int i, int j, uint16_t count);

  const float* xs_;
  const float* ys_;
  std::vector<int> partner_row_;  // per corner row: the mirror row that pairs with it, or -1
  int16_t width_;
  int16_t height_;
  uint16_t limit_;
  bool edges_only_;
  std::unique_ptr<std::atomic<uint16_t>[]> counts_;  // 0: nobody's yet, 1: queued by a worker
  std::unique_ptr<std::atomic<uint8_t>[]> claimed_;  // per cell: taken by a worker
  std::atomic<bool> cancelled_{false};
  std::mutex shared_mutex_;
  std::condition_variable shared_changed_;
  std::vector<Cell> shared_;  // cells handed over, claimed already
  int working_ = 0;           // workers that may still hand cells over (not waiting in take_shared)
  bool finished_ = false;     // every cell followed: no worker has any left
  std::atomic<bool> someone_waits_{false};  // a hint, set by a worker that found nothing to take
  std::vector<std::thread> workers_;
};
