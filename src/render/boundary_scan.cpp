// render_bsm: the escape-time picture by boundary scanning.
#include "render/boundary_scan.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/assert.h"
#include "render/orbit_kernel.h"
#include "render/renderers.h"

namespace {

constexpr int KEY_QUIT = 'q';

// The corner coordinates of one axis: a running sum in extended precision,
// each element rounded to single precision as it is stored.
std::unique_ptr<float[]> corner_coordinates(double start, double end, int16_t cells) {
  auto coordinates = allocate_or_fail<float>(static_cast<std::size_t>(cells) + 1);
  const long double step = cells > 0 ? (static_cast<long double>(end) - start) / cells : 0.0L;
  long double sum = start;
  for (int k = 0; k <= cells; ++k) {
    coordinates[k] = static_cast<float>(sum);
    sum += step;
  }
  return coordinates;
}

std::size_t corner_count(int16_t width, int16_t height) {
  return (static_cast<std::size_t>(width) + 1) * (static_cast<std::size_t>(height) + 1);
}

// For each row of corners, a row whose y is its exact negation (nonzero and
// finite), or -1: their corners have the same counts, the conjugate orbit
// being the orbit's conjugate bit for bit.
std::vector<int> mirror_rows(const float* ys, int16_t height) {
  std::vector<int> mirror(static_cast<size_t>(height) + 1, -1);
  std::unordered_map<float, int> row_of;
  for (int j = 0; j <= height; ++j)
    if (std::isfinite(ys[j]) && ys[j] != 0.0f) row_of.try_emplace(ys[j], j);
  for (int j = 0; j <= height; ++j) {
    if (!std::isfinite(ys[j]) || ys[j] == 0.0f) continue;
    const auto found = row_of.find(-ys[j]);
    if (found != row_of.end()) mirror[static_cast<size_t>(j)] = found->second;
  }
  return mirror;
}

Grid<uint16_t> corner_grid(int16_t width, int16_t height) {
  auto counts = allocate_or_fail<uint16_t>(corner_count(width, height));
  std::fill_n(counts.get(), corner_count(width, height), BoundaryScan::not_computed);
  return Grid<uint16_t>(std::move(counts), width + 1, height + 1);
}

}  // namespace

uint16_t escape_count_at(float cx_single, float cy_single, uint16_t limit) {
  unsigned n = 2;
  if (limit <= 2) return 2;
  const long double cx = cx_single;
  const long double cy = cy_single;
  long double zx = cx;
  long double zy = cy;
  // An orbit that comes back exactly to an earlier point repeats forever
  // without leaving the disc, so it would run to the limit: stop there at
  // once. The point compared with is renewed at doubling intervals, which
  // finds every cycle; orbits inside the set mostly settle into one.
  long double saved_x = zx;
  long double saved_y = zy;
  unsigned next_save = 4;
  for (;;) {
    const long double xx = zx * zx;
    const long double yy = zy * zy;
    if (xx + yy > 4) return static_cast<uint16_t>(n);
    const long double t = zx * zy;
    zy = (t + t) + cy;  // 2·Re·Im: the doubling is exact
    zx = (xx - yy) + cx;
    if (++n >= limit) return static_cast<uint16_t>(n);
    if (zx == saved_x && zy == saved_y) return limit;
    if (n == next_save) {
      saved_x = zx;
      saved_y = zy;
      next_save *= 2;
    }
  }
}

BoundaryScan::BoundaryScan(double x0, double x1, double y0, double y1, int16_t width, int16_t height,
                           uint16_t limit, Grid<int16_t>& values, RenderContext& context)
    : width_(width),
      height_(height),
      limit_(limit),
      values_(values),
      context_(context),
      xs_(corner_coordinates(x0, x1, width)),
      ys_(corner_coordinates(y0, y1, height)),
      // Every push after the seeding follows the first scan of a cell, and the
      // seeding pushes a border cell at most twice: fewer pushes than corners.
      stack_(allocate_or_fail<Cell>(corner_count(width, height))),
      stack_capacity_(corner_count(width, height)),
      counts_(corner_grid(width, height)),
      // The scan as it was, every corner counted here, when shortcuts are off.
      mirror_row_(context.shortcuts() ? mirror_rows(ys_.get(), height)
                                      : std::vector<int>(static_cast<size_t>(height) + 1, -1)) {
  for (int i = 0; i < width_; ++i)
    for (int j = 0; j < height_; ++j) values_(i, j) = 0;
}

int BoundaryScan::run() {
  const int threads = context_.threads();
  if (context_.shortcuts() && threads > 1 && width_ > 0 && height_ > 0) {
    try {
      ahead_ = std::make_unique<CornersAhead>(xs_.get(), ys_.get(), mirror_row_, width_, height_, limit_,
                                              context_.expansion_mode() == 0, threads - 1);
    } catch (const std::bad_alloc&) {
      // Without room for counting ahead the scan counts every corner itself.
    }
  }
  seed_border();
  const int drained = drain_cells();
  ahead_.reset();  // the fill needs no more corners
  if (!drained) return 0;
  fill_unvisited();
  const int64_t total = static_cast<int64_t>(width_) * height_;
  context_.progress(total, total);
  return 1;
}

void BoundaryScan::seed_border() {
  // An empty rectangle has no cells, and so no border.
  if (width_ == 0 || height_ == 0) return;
  for (int i = 0; i < width_; ++i) {
    if (scan_cell(i, 0)) push_cell(i, 0);
    if (scan_cell(i, height_ - 1)) push_cell(i, height_ - 1);
  }
  for (int j = 1; j < height_ - 1; ++j) {
    if (scan_cell(0, j)) push_cell(0, j);
    if (scan_cell(width_ - 1, j)) push_cell(width_ - 1, j);
  }
}

int BoundaryScan::drain_cells() {
  int16_t& expansion_mode = context_.expansion_mode();
  const bool edges_only = expansion_mode == 0;
  expansion_mode = 1;
  uint8_t expanded = 0;
  while (const auto cell = pop_cell()) {
    if (edges_only)
      expand_edges(cell->i, cell->j);
    else
      expand_all(cell->i, cell->j);
    // The keyboard is looked at once every 256 expanded cells.
    if (++expanded == 0 && context_.abort_requested_after_work(KEY_QUIT)) return 0;
  }
  return 1;
}

void BoundaryScan::fill_unvisited() {
  // After a complete drain every border cell has been scanned, so an unvisited
  // cell's corner (i, j) is known: computed by a scanned cell sharing it, or
  // carried down the diagonal from cell (i - 1, j - 1) earlier in this sweep.
  for (int j = 0; j < height_; ++j) {
    for (int i = 0; i < width_; ++i) {
      if (values_(i, j) != 0) continue;
      const uint16_t count = counts_(i, j);
      ZELVOR_ASSERT(count != not_computed);
      values_(i, j) = static_cast<int16_t>(count);
      counts_(i + 1, j + 1) = count;
      draw_cell(i, j, count);
    }
  }
}

uint16_t BoundaryScan::escape_count(int i, int j) {
  ++evaluations_;
  return escape_count_bsm(xs_[i], ys_[j], limit_);
}

// Draws cell (i, j) with palette entry `count`; every cell is drawn once.
void BoundaryScan::draw_cell(int i, int j, uint16_t count) {
  context_.plot_index(static_cast<int16_t>(i), static_cast<int16_t>(j), count);
  // Progress in whole rows' worth of cells keeps the reports few. A border
  // cell of a one-row or one-column picture is drawn twice, hence the cap.
  const int64_t total = static_cast<int64_t>(width_) * height_;
  if (++cells_done_ % width_ == 0) context_.progress(std::min(cells_done_, total), total);
}

bool BoundaryScan::scan_cell(int i, int j) {
  const int corners[4][2] = {{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}};
  // The missing corners go to the kernel together, so that two orbits run in lockstep.
  float xs[4], ys[4];
  uint16_t counts[4];
  int missing[4];
  int n = 0;
  for (int k = 0; k < 4; ++k) {
    const auto [ci, cj] = corners[k];
    if (counts_(ci, cj) != not_computed) continue;
    // Until the fill, every count in the grid was computed: the mirror
    // corner's is this one's. It is taken only where the scan computes this
    // corner anyway, so the scan's course stays as it is.
    const int mirror = mirror_row_[static_cast<size_t>(cj)];
    if (mirror >= 0 && counts_(ci, mirror) != not_computed) {
      counts_(ci, cj) = counts_(ci, mirror);
      ++mirrored_;
      continue;
    }
    if (ahead_ != nullptr) {
      if (const uint16_t count = ahead_->count(ci, cj); count != not_computed) {
        counts_(ci, cj) = count;
        ++taken_ahead_;
        continue;
      }
    }
    xs[n] = xs_[ci];
    ys[n] = ys_[cj];
    missing[n++] = k;
  }
  if (n > 0) {
    escape_counts_bsm(xs, ys, n, limit_, counts);
    evaluations_ += static_cast<uint64_t>(n);
    for (int m = 0; m < n; ++m) {
      const auto [ci, cj] = corners[missing[m]];
      counts_(ci, cj) = counts[m];
      if (ahead_ != nullptr) ahead_->publish(ci, cj, counts[m]);
    }
  }
  const uint16_t count = counts_(i, j);
  values_(i, j) = static_cast<int16_t>(count);
  draw_cell(i, j, count);
  return counts_(i + 1, j) != count || counts_(i, j + 1) != count || counts_(i + 1, j + 1) != count;
}

void BoundaryScan::push_cell(int i, int j) {
  if (i < 0 || j < 0 || i > width_ || j > height_) return;
  ZELVOR_ASSERT(stack_size_ < stack_capacity_);
  stack_[stack_size_++] = {static_cast<int16_t>(i), static_cast<int16_t>(j)};
}

std::optional<BoundaryScan::Cell> BoundaryScan::pop_cell() {
  if (stack_size_ == 0) return std::nullopt;
  return stack_[--stack_size_];
}

void BoundaryScan::visit(int i, int j) {
  if (!is_cell(i, j) || values_(i, j) != 0) return;
  if (scan_cell(i, j)) push_cell(i, j);
}

void BoundaryScan::expand_edges(int i, int j) {
  // An edge whose two corners agree is not crossed: no boundary passes through it.
  const auto agree = [](uint16_t a, uint16_t b) { return a != not_computed && a == b; };
  if (!agree(counts_(i, j), counts_(i, j + 1))) visit(i - 1, j);
  if (!agree(counts_(i, j), counts_(i + 1, j))) visit(i, j - 1);
  if (!agree(counts_(i, j + 1), counts_(i + 1, j + 1))) visit(i, j + 1);
  if (!agree(counts_(i + 1, j), counts_(i + 1, j + 1))) visit(i + 1, j);
}

void BoundaryScan::expand_all(int i, int j) {
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      if (di != 0 || dj != 0) visit(i + di, j + dj);
}

int bsm_scan(double x0, double x1, double y0, double y1, int16_t width, int16_t height, uint16_t limit,
             Grid<int16_t>& values, RenderContext& context) {
  BoundaryScan scan(x0, x1, y0, y1, width, height, limit, values, context);
  return scan.run();
}

int render_bsm(const Fractal& f, RenderContext& context) {
  auto values = alloc_grid<int16_t>(f.screen_width, f.screen_height);
  if (!values) out_of_memory();
  return bsm_scan(f.x0, f.x1, f.y0, f.y1, f.screen_width, f.screen_height, f.maxiter, *values, context);
}
