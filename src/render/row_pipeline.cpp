// The row pipeline: workers evaluate rows ahead into a ring of slots; the drawing thread takes them in order.
#include "render/row_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "base/signals_held.h"

namespace {

// Points evaluated between two looks at the cancel flag (or, on the drawing
// thread, two key polls): short enough that a render stops within
// milliseconds of Escape even at the largest limit.
constexpr int points_per_look = 64;
// How often the drawing thread polls the keyboard while it waits for a row.
constexpr auto poll_interval = std::chrono::milliseconds(10);
// Rows held per thread: enough to keep every worker busy while one row is drawn.
constexpr int rows_per_thread = 4;

}  // namespace

int configured_threads() {
  if (const char* text = std::getenv("ZELVOR_THREADS")) {
    char* end = nullptr;
    long count = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && count >= 1 && count <= 64) return static_cast<int>(count);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

std::vector<double> sample_columns(double x_start, double dx, int width) {
  std::vector<double> xs(static_cast<size_t>(std::max(width, 0)));
  double x = x_start;
  for (double& column : xs) {
    column = x;
    x = x + dx;
  }
  return xs;
}

RowPipeline::RowPipeline(const Fractal& fractal, double x_start, double dx, int width, std::vector<double> ys,
                         RenderContext& context, int abort_key)
    : evaluator_(fractal),
      xs_(sample_columns(x_start, dx, width)),
      ys_(std::move(ys)),
      width_(width),
      context_(context),
      abort_key_(abort_key) {
  const int threads = context.threads();
  if (threads <= 1 || ys_.size() <= 1 || width_ == 0) return;
  depth_ = rows_per_thread * threads;
  slots_.resize(static_cast<size_t>(depth_) * width_);
  slot_row_.assign(static_cast<size_t>(depth_), -1);
  // Workers start with every signal held back, so that the handlers, which
  // put the terminal back, run on the drawing thread alone.
  SignalsHeld held;
  for (int t = 1; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers than asked for still finish every row
    }
  }
}

RowPipeline::~RowPipeline() {
  cancel();
  for (std::thread& worker : workers_) worker.join();
}

void RowPipeline::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  slot_freed_.notify_all();
}

bool RowPipeline::stopped(bool poll_keys) {
  if (!poll_keys) return cancelled_.load(std::memory_order_relaxed);
  if (!context_.abort_requested(abort_key_)) return false;
  cancel();
  return true;
}

bool RowPipeline::evaluate(int row, float* out, bool poll_keys) {
  const double y = ys_[static_cast<size_t>(row)];
  for (int c = 0; c < width_; c += points_per_look) {
    if (stopped(poll_keys)) return false;
    const int count = std::min(points_per_look, width_ - c);
    evaluator_.evaluate_points(xs_.data() + c, y, count, out + c);
    context_.points_evaluated(count);
  }
  return true;
}

void RowPipeline::work() {
  const int rows = static_cast<int>(ys_.size());
  for (;;) {
    int row;
    {
      std::unique_lock lock(mutex_);
      slot_freed_.wait(lock, [&] { return cancelled_ || next_row_ >= rows || next_row_ < consumed_ + depth_; });
      if (cancelled_ || next_row_ >= rows) return;
      row = next_row_++;
    }
    const int slot = row % depth_;
    if (!evaluate(row, slots_.data() + static_cast<size_t>(slot) * width_, false)) return;
    std::lock_guard lock(mutex_);
    slot_row_[static_cast<size_t>(slot)] = row;
    row_finished_.notify_all();
  }
}

bool RowPipeline::take(int k, float* out) {
  if (depth_ == 0) {
    evaluate(k, out, false);
    return true;
  }
  const int rows = static_cast<int>(ys_.size());
  const int slot = k % depth_;
  std::unique_lock lock(mutex_);
  while (slot_row_[static_cast<size_t>(slot)] != k) {
    if (next_row_ <= k) {
      // Nobody has taken row k yet: evaluate it straight into `out`.
      next_row_ = k + 1;
      lock.unlock();
      if (!evaluate(k, out, true)) return false;
      lock.lock();
      consumed_ = k + 1;
      slot_freed_.notify_all();
      return true;
    }
    if (next_row_ < rows && next_row_ < consumed_ + depth_) {
      // Row k is under way on a worker: evaluate a later one meanwhile.
      const int row = next_row_++;
      const int later = row % depth_;
      lock.unlock();
      if (!evaluate(row, slots_.data() + static_cast<size_t>(later) * width_, true)) return false;
      lock.lock();
      slot_row_[static_cast<size_t>(later)] = row;
      continue;
    }
    if (row_finished_.wait_for(lock, poll_interval) == std::cv_status::timeout &&
        slot_row_[static_cast<size_t>(slot)] != k) {
      lock.unlock();
      if (stopped(true)) return false;
      lock.lock();
    }
  }
  std::memcpy(out, slots_.data() + static_cast<size_t>(slot) * width_, sizeof(float) * width_);
  slot_row_[static_cast<size_t>(slot)] = -1;
  consumed_ = k + 1;
  slot_freed_.notify_all();
  return true;
}
