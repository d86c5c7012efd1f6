// The row pipeline: workers evaluate rows ahead into a ring of slots; the drawing thread takes them in order.
#include "render/row_pipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>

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
                         RenderContext& context, int abort_key, const RowPainter* painter)
    : evaluator_(fractal),
      xs_(sample_columns(x_start, dx, width)),
      ys_(std::move(ys)),
      width_(width),
      context_(context),
      abort_key_(abort_key),
      painter_(painter) {
  find_echoes();
  plan_record();
  if (painter_ != nullptr) echo_words_.resize(echoes_.size());
  const int threads = context.threads();
  if (threads <= 1 || ys_.size() <= 1 || width_ == 0) return;
  depth_ = rows_per_thread * threads;
  slots_.resize(static_cast<size_t>(depth_) * width_);
  if (painter_ != nullptr) slot_words_.resize(slots_.size());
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

void RowPipeline::find_echoes() {
  const auto rows = static_cast<int>(ys_.size());
  echo_slot_.assign(static_cast<size_t>(rows), -1);
  echoes_of_.resize(static_cast<size_t>(rows));
  if (!context_.shortcuts()) return;
  // The first row of each key leads; the later ones echo it.
  std::unordered_map<uint64_t, int> first_row;
  int slots = 0;
  for (int r = 0; r < rows; ++r) {
    const float cy = static_cast<float>(ys_[static_cast<size_t>(r)]);
    const uint32_t bits = std::bit_cast<uint32_t>(cy);
    const auto [found, first] = first_row.try_emplace(row_key(cy), r);
    if (first) continue;
    const int leader = found->second;
    const bool mirrored = bits != std::bit_cast<uint32_t>(static_cast<float>(ys_[static_cast<size_t>(leader)]));
    echoes_of_[static_cast<size_t>(leader)].push_back({r, mirrored});
    echo_slot_[static_cast<size_t>(r)] = slots++;
  }
  echoes_.resize(static_cast<size_t>(slots) * static_cast<size_t>(width_));
}

void RowPipeline::plan_record() {
  store_ = context_.shortcuts() ? context_.orbit_end_store() : nullptr;
  if (store_ == nullptr || ys_.empty() || width_ == 0) return;
  const OrbitIteration iteration = evaluator_.iteration();
  if (!evaluator_.values_from_kept_ends() || iteration.limit <= iteration.start) {
    store_->release();
    return;
  }
  std::vector<float> columns(xs_.size());
  std::transform(xs_.begin(), xs_.end(), columns.begin(), [](double x) { return static_cast<float>(x); });
  std::vector<float> row_cys(ys_.size());
  std::transform(ys_.begin(), ys_.end(), row_cys.begin(), [](double y) { return static_cast<float>(y); });
  taken_ = store_->record_for(iteration, columns, row_cys);
  // The kept record is let go before this one's storage is taken: a run
  // never holds two.
  if (taken_ == nullptr) {
    store_->release();
    try {
      making_ = std::make_unique<OrbitEndRecord>(iteration, std::move(columns), row_cys);
    } catch (const std::bad_alloc&) {
      return;  // the points are evaluated all the same, only not kept
    }
  }
  const OrbitEndRecord& record = taken_ != nullptr ? *taken_ : *making_;
  record_row_.resize(row_cys.size());
  for (size_t r = 0; r < row_cys.size(); ++r) record_row_[r] = record.row_of(row_cys[r]);
}

void RowPipeline::fill_echoes(int row, const float* out, const float* mirrored) {
  for (const Echo& echo : echoes_of_[static_cast<size_t>(row)]) {
    float* target = echo_values(echo.row);
    const float* source = echo.mirrored ? mirrored : out;
    if (target != source) std::copy_n(source, width_, target);
    // Its words differ all the same: its pixels find the generator elsewhere.
    if (painter_ != nullptr) painter_->paint(echo.row, target, echo_words(echo.row));
  }
}

int RowPipeline::claim_row() {
  // Rows filled by an earlier one are nobody's to evaluate.
  while (next_row_ < static_cast<int>(ys_.size()) && echo_slot_[static_cast<size_t>(next_row_)] >= 0) ++next_row_;
  return next_row_;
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
  if (!context_.abort_requested_after_work(abort_key_)) return false;
  cancel();
  return true;
}

bool RowPipeline::evaluate(int row, float* out, bool poll_keys, uint16_t* words) {
  const double y = ys_[static_cast<size_t>(row)];
  // The conjugate points' values go straight to the first mirror row.
  float* mirrored = nullptr;
  for (const Echo& echo : echoes_of_[static_cast<size_t>(row)])
    if (echo.mirrored && mirrored == nullptr) mirrored = echo_values(echo.row);
  for (int c = 0; c < width_; c += points_per_look) {
    if (stopped(poll_keys)) return false;
    const int count = std::min(points_per_look, width_ - c);
    float* mirrored_part = mirrored != nullptr ? mirrored + c : nullptr;
    if (taken_ != nullptr) {
      evaluator_.take_points(xs_.data() + c, y, count, taken_->taken(record_row_[static_cast<size_t>(row)], c),
                             out + c, mirrored_part);
    } else if (making_ != nullptr) {
      const KeptEnds kept = making_->kept(record_row_[static_cast<size_t>(row)], c);
      evaluator_.evaluate_points(xs_.data() + c, y, count, out + c, mirrored_part, &kept);
    } else {
      evaluator_.evaluate_points(xs_.data() + c, y, count, out + c, mirrored_part);
    }
    context_.points_evaluated(count);
  }
  if (painter_ != nullptr && words != nullptr) painter_->paint(row, out, words);
  fill_echoes(row, out, mirrored);
  return true;
}

void RowPipeline::work() {
  const int rows = static_cast<int>(ys_.size());
  for (;;) {
    int row;
    {
      std::unique_lock lock(mutex_);
      slot_freed_.wait(lock, [&] { return cancelled_ || claim_row() >= rows || next_row_ < consumed_ + depth_; });
      if (cancelled_ || next_row_ >= rows) return;
      row = next_row_++;
    }
    const int slot = row % depth_;
    if (!evaluate(row, slots_.data() + static_cast<size_t>(slot) * width_, false,
                  painter_ != nullptr ? slot_words(slot) : nullptr))
      return;
    std::lock_guard lock(mutex_);
    slot_row_[static_cast<size_t>(slot)] = row;
    row_finished_.notify_all();
  }
}

bool RowPipeline::take(int k, float* out, uint16_t* words) {
  if (!take_row(k, out, words)) return false;
  // Every row was evaluated before it was taken, and handed over under the
  // mutex (or on this thread): the record is whole.
  if (making_ != nullptr && k + 1 == static_cast<int>(ys_.size())) store_->keep(std::move(making_));
  return true;
}

bool RowPipeline::take_row(int k, float* out, uint16_t* words) {
  if (words != nullptr && painter_ == nullptr) words = nullptr;
  if (echo_slot_[static_cast<size_t>(k)] >= 0) {
    // Filled when the earlier row with its points was evaluated, which was
    // before that row was taken.
    std::copy_n(echo_values(k), width_, out);
    if (words != nullptr) std::copy_n(echo_words(k), width_, words);
    if (depth_ == 0) return true;
    std::lock_guard lock(mutex_);
    consumed_ = k + 1;
    slot_freed_.notify_all();
    return true;
  }
  if (depth_ == 0) {
    evaluate(k, out, false, words);
    return true;
  }
  const int rows = static_cast<int>(ys_.size());
  const int slot = k % depth_;
  std::unique_lock lock(mutex_);
  while (slot_row_[static_cast<size_t>(slot)] != k) {
    claim_row();
    if (next_row_ <= k) {
      // Nobody has taken row k yet: evaluate it straight into `out`.
      next_row_ = k + 1;
      lock.unlock();
      if (!evaluate(k, out, true, words)) return false;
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
      if (!evaluate(row, slots_.data() + static_cast<size_t>(later) * width_, true,
                    painter_ != nullptr ? slot_words(later) : nullptr))
        return false;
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
  if (words != nullptr) std::copy_n(slot_words(slot), width_, words);
  slot_row_[static_cast<size_t>(slot)] = -1;
  consumed_ = k + 1;
  slot_freed_.notify_all();
  return true;
}
