// Rows of point values evaluated ahead on worker threads and handed to the drawing thread in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/orbit_end_store.h"
#include "render/point_methods.h"
#include "render/render_context.h"
#include "render/row_painter.h"
#include "scene/fractal.h"

// The number of threads that evaluate rows: ZELVOR_THREADS when it holds a
// count from 1 to 64, otherwise one per core. 1 evaluates each row on the
// drawing thread when it is needed, with no worker at all.
int configured_threads();

// The x of each column of a row: x_start advanced by repeated addition of dx,
// as every renderer walks it.
std::vector<double> sample_columns(double x_start, double dx, int width);

// The sample points of a picture: the same column x values on every row (x0
// advanced by repeated addition of dx) and one y per row, in drawing order.
// With N threads, N - 1 workers evaluate rows ahead, and the drawing thread
// evaluates rows too whenever the one it is to draw next is not ready: it
// never sits idle while there is a row to evaluate, and it is not woken for
// every row. The values are bit for bit those of the serial walk, whatever the
// thread count. Workers only compute: storage is obtained here, on the
// drawing thread, and nothing on a worker can fail. The destructor cancels
// and joins them, so no worker outlives the render.
//
// Rows that sample the same points are evaluated once: a row whose single-
// precision y is that of an earlier row gets that row's values, and one whose
// y is its exact negation gets the values of the conjugate points, which the
// earlier row's evaluation yields at the same time (see PointEvaluator).
//
// Points that an earlier block of the run sampled with the same iteration
// take their orbit ends from the record it left (see OrbitEndStore); a render
// that cannot, and whose values follow from such ends, leaves a record of its
// own, kept once its last row has been taken.
class RowPipeline {
 public:
  // With a painter, each row's pixel words are made beside its values, on
  // the thread that evaluates it.
  RowPipeline(const Fractal& fractal, double x_start, double dx, int width, std::vector<double> ys,
              RenderContext& context, int abort_key, const RowPainter* painter = nullptr);
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // Copies row k (k = 0, 1, ... in turn) into `out`. While it waits for a
  // worker, or evaluates a row itself, it keeps polling for the abort key, so
  // that even a row of very long orbits can be stopped at once: false when
  // the key came, and the workers are then cancelled.
  // With a painter, the row's words go to `words`.
  bool take(int k, float* out, uint16_t* words = nullptr);

 private:
  bool take_row(int k, float* out, uint16_t* words);
  // Takes the kept record when it covers these points, otherwise lets it go
  // and makes a record of this render's ends where one would serve later.
  void plan_record();
  void work();
  // Evaluates a row a group of points at a time, asking stopped(poll_keys)
  // between groups: false when stopped before the row was complete.
  bool evaluate(int row, float* out, bool poll_keys, uint16_t* words);
  // For a worker: whether the render was cancelled. For the drawing thread
  // (`poll_keys`): whether the abort key came, which cancels the workers.
  bool stopped(bool poll_keys);
  void cancel();

  // For each row: -1 when it is evaluated, otherwise where in `echoes_` its
  // values wait; and for each evaluated row the rows it fills too.
  struct Echo {
    int row;
    bool mirrored;  // the conjugate points' values, not a copy
  };
  void find_echoes();
  // Fills the later rows that share row `row`'s points, its values in `out`
  // and the mirrored ones in `mirrored` (null when it has no mirror row).
  void fill_echoes(int row, const float* out, const float* mirrored);
  float* echo_values(int row) { return echoes_.data() + static_cast<size_t>(echo_slot_[row]) * width_; }
  uint16_t* echo_words(int row) { return echo_words_.data() + static_cast<size_t>(echo_slot_[row]) * width_; }
  uint16_t* slot_words(int slot) { return slot_words_.data() + static_cast<size_t>(slot) * width_; }
  // Under the mutex: the next row from next_row_ on that is evaluated, or the row count.
  int claim_row();

  PointEvaluator evaluator_;
  std::vector<double> xs_;
  std::vector<double> ys_;
  int width_;
  RenderContext& context_;
  int abort_key_;

  int depth_ = 0;                // rows held at once
  std::vector<float> slots_;     // depth_ rows of width_ values
  std::vector<int> slot_row_;    // the finished row a slot holds, or -1
  int next_row_ = 0;             // the next row a worker takes
  int consumed_ = 0;             // rows the drawing thread has taken
  std::mutex mutex_;
  std::condition_variable row_finished_;
  std::condition_variable slot_freed_;
  std::atomic<bool> cancelled_{false};
  std::vector<std::thread> workers_;
  std::vector<int> echo_slot_;                 // per row: -1, or its row of `echoes_`
  std::vector<std::vector<Echo>> echoes_of_;   // per row: the rows it fills
  std::vector<float> echoes_;                  // values of rows filled from earlier ones
  const RowPainter* painter_;
  std::vector<uint16_t> slot_words_;           // with a painter: the words of the rows in the slots
  std::vector<uint16_t> echo_words_;           // and of the rows filled from earlier ones
  OrbitEndStore* store_ = nullptr;             // the run's kept ends, when it keeps any
  const OrbitEndRecord* taken_ = nullptr;      // the kept record this render reads its ends from
  std::unique_ptr<OrbitEndRecord> making_;     // the record this render writes, kept when all is done
  std::vector<int> record_row_;                // per row: its row in taken_ or making_
};
