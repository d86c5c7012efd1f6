// Boundary scanning: the escape-time picture, iterating only where the count changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/allocation.h"
#include "render/corners_ahead.h"
#include "render/render_context.h"

// A rows x columns table in one block, indexed [row][column]; released with the object.
template <typename T>
class Grid {
 public:
  Grid(std::unique_ptr<T[]> cells, int rows, int columns)
      : cells_(std::move(cells)), rows_(rows), columns_(columns) {}

  T& operator()(int row, int column) { return cells_[index(row, column)]; }
  const T& operator()(int row, int column) const { return cells_[index(row, column)]; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column);
  }

  std::unique_ptr<T[]> cells_;
  int rows_;
  int columns_;
};

// A grid whose elements are not initialised, or nothing when the storage cannot be obtained.
template <typename T>
std::optional<Grid<T>> alloc_grid(int rows, int columns) {
  std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  std::unique_ptr<T[]> cells(new (std::nothrow) T[count]);
  if (!cells) return std::nullopt;
  return Grid<T>(std::move(cells), rows, columns);
}

// Iteration count of c = (cx, cy): 2 when |c| > 2, k + 1 when z_k (z_1 = c) is
// the first orbit point outside radius 2, and `limit` when none of
// z_1 .. z_(limit-2) leaves the disc. Never below 2. The one-orbit reference
// of the scan's kernel (escape_count_bsm), which computes the corners.
uint16_t escape_count_at(float cx, float cy, uint16_t limit);

// One boundary scan over a W x H picture: corner coordinates, the corner counts,
// the value grid of the cells (owned by the caller) and the stack of cells whose
// neighbours remain to be examined. Cell (i, j) is screen pixel (i, j) and is
// drawn with the count of its corner (i, j) through the render context.
class BoundaryScan {
 public:
  struct Cell {
    int16_t i;
    int16_t j;
  };

  // Corner counts hold this until computed; a count is never below 2.
  static constexpr uint16_t not_computed = 0;

  BoundaryScan(double x0, double x1, double y0, double y1, int16_t width, int16_t height, uint16_t limit,
               Grid<int16_t>& values, RenderContext& context);

  // Seed, drain and fill: 1 when the picture is complete, 0 when 'q' stopped it.
  int run();

  // The phases of run, in order; the fill runs only after a complete drain.
  void seed_border();
  int drain_cells();
  void fill_unvisited();

  uint16_t escape_count(int i, int j);
  // Computes the missing corners of a cell and draws it; true when its corners differ.
  bool scan_cell(int i, int j);
  void push_cell(int i, int j);
  std::optional<Cell> pop_cell();
  void expand_edges(int i, int j);
  void expand_all(int i, int j);

  uint16_t corner(int i, int j) const { return counts_(i, j); }
  // Presets a corner count, so that tests can shape the grid around a cell.
  void set_corner(int i, int j, uint16_t count) { counts_(i, j) = count; }
  float corner_x(int i) const { return xs_[i]; }
  float corner_y(int j) const { return ys_[j]; }
  // How many corner counts the scan had the kernel compute on its own
  // thread, how many it took from the mirror corner instead, and how many
  // from the workers that count ahead of it.
  uint64_t evaluations() const { return evaluations_; }
  uint64_t mirrored() const { return mirrored_; }
  uint64_t taken_ahead() const { return taken_ahead_; }

 private:
  void draw_cell(int i, int j, uint16_t count);
  bool is_cell(int i, int j) const { return i >= 0 && j >= 0 && i < width_ && j < height_; }
  // Examines one neighbour: scanned, and pushed when its corners differ.
  void visit(int i, int j);

  int16_t width_;
  int16_t height_;
  uint16_t limit_;
  Grid<int16_t>& values_;
  RenderContext& context_;
  int64_t cells_done_ = 0;
  std::unique_ptr<float[]> xs_;
  std::unique_ptr<float[]> ys_;
  std::unique_ptr<Cell[]> stack_;
  std::size_t stack_size_ = 0;
  std::size_t stack_capacity_;
  Grid<uint16_t> counts_;
  std::vector<int> mirror_row_;  // per row of corners: the row of its negated y, or -1
  // While run drains the cells, with more than one thread: corners counted
  // ahead (it reads xs_, ys_ and mirror_row_, so it comes after them).
  std::unique_ptr<CornersAhead> ahead_;
  uint64_t evaluations_ = 0;
  uint64_t mirrored_ = 0;
  uint64_t taken_ahead_ = 0;
};

// One scan into the value grid V (W x H, indexed [i][j]); 1 complete, 0 aborted.
int bsm_scan(double x0, double x1, double y0, double y1, int16_t width, int16_t height, uint16_t limit,
             Grid<int16_t>& values, RenderContext& context);
