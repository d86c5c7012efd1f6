// render_3d and render_3ds: the shaded relief of the point method's values, drawn from the back.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "base/allocation.h"
#include "base/assert.h"
#include "base/key_codes.h"
#include "render/relief.h"
#include "render/renderers.h"
#include "render/row_pipeline.h"

namespace {

// The brightness lies between 0.1 and 1 (a few units of 2^-24 above at most),
// so the product with a byte, exact in double, truncates well inside int.
uint8_t lit_channel(float intensity, uint8_t entry) {
  return static_cast<uint8_t>(static_cast<int>(static_cast<double>(intensity) * entry));
}

int16_t saturate16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// One relief render: the shared walk of "3d" and "3ds", which differ only in
// their row sampling. Rows are evaluated whole, then shaded and drawn column
// by column with a key poll after each drawn point; drawing column c reads
// only heights c - 1 and c, so the result does not depend on how far ahead
// the row was evaluated.
class ReliefWalk {
 public:
  ReliefWalk(const Fractal& fractal, RenderContext& context, RowSampling rows)
      : f_(fractal), context_(context), rows_(rows), view_(fractal), shader_(fractal) {}

  int run() {
    const int width = f_.screen_width > 0 ? f_.screen_width : 0;
    const auto count = static_cast<size_t>(width);
    std::unique_ptr<float[]> row_a = allocate_or_fail<float>(count);
    std::unique_ptr<float[]> row_b = allocate_or_fail<float>(count);
    colours_ = allocate_or_fail<Rgb>(count);
    levels_ = allocate_or_fail<int16_t>(count);
    std::unique_ptr<float[]> brightness = allocate_or_fail<float>(count);
    if (rows_.empty()) return 1;

    ZELVOR_ASSERT(rows_.stride >= 1);
    const double dx = width > 0 ? (f_.x1 - f_.x0) / width : 0.0;
    const double dy = (f_.y1 - f_.y0) / rows_.span;
    const double y_step = rows_.stride * dy;
    // Sampled rows from the back edge, y stepped down by repeated subtraction.
    std::vector<double> ys;
    double y = f_.y1;
    for (int r = 0; r < rows_.span; r += rows_.stride, y -= y_step) ys.push_back(y);
    const auto total = static_cast<int64_t>(ys.size());
    RowPipeline sampled_rows(f_, f_.x0, dx, width, std::move(ys), context_, KEY_ESCAPE);

    float* current = row_a.get();
    float* previous = row_a.get();
    bool aborted = false;
    for (int r = 0, n = 0; r < rows_.span && !aborted; ++n, r += rows_.stride) {
      const float depth = rows_.depth(r);
      if (!sampled_rows.take(n, current)) {
        aborted = true;
        break;
      }
      shader_.shade_row(current, previous, width, brightness.get());
      for (int c = 1; c < width; ++c) {
        draw_point(c, current[c], brightness[c], depth, r == 0);
        if (context_.abort_requested(KEY_ESCAPE)) {
          aborted = true;
          break;
        }
      }
      if (!aborted) context_.progress(n + 1, total);
      previous = current;
      current = n % 2 == 0 ? row_b.get() : row_a.get();
      ZELVOR_ASSERT(previous != current);
    }
    return aborted ? 0 : 1;
  }

 private:
  void draw_point(int c, float h, float intensity, float depth, bool first_row) {
    // The index is 16-bit; palettes longer than 32767 entries need it unsigned.
    const Rgb& entry = f_.palette[static_cast<uint16_t>(height_to_index(f_, h))];
    const Rgb lit{lit_channel(intensity, entry.red), lit_channel(intensity, entry.green),
                  lit_channel(intensity, entry.blue)};
    const int level = view_.level(depth, h);

    Rgb& stored = colours_[c];
    int16_t& stored_level = levels_[c];
    if (first_row) {
      stored_level = saturate16(level);
      stored = lit;
    }
    const int from = stored_level;
    if (level == from) {
      stored = {static_cast<uint8_t>((stored.red + lit.red) / 2), static_cast<uint8_t>((stored.green + lit.green) / 2),
                static_cast<uint8_t>((stored.blue + lit.blue) / 2)};
      plot(c, level, stored);
      return;
    }
    // Levels outside the rectangle are skipped without ending the span, so
    // only the drawable part of it is walked, in the same order.
    const long double run = static_cast<long double>(level) - from;
    // Where the stored colour and the new one agree, every blend gives that
    // colour again: no fraction needs to be worked out.
    const bool uniform = stored.red == lit.red && stored.green == lit.green && stored.blue == lit.blue;
    auto span_colour = [&](int m) { return uniform ? lit : blend(stored, lit, (m - from) / run); };
    if (level > from) {
      const int last = std::min(level - 1, view_.height - 1);
      for (int m = std::max(from + 1, 1); m <= last; ++m) plot(c, m, span_colour(m));
    } else {
      const int last = std::max(level, 1);
      for (int m = std::min(from - 1, view_.height - 1); m >= last; --m) plot(c, m, span_colour(m));
    }
    stored_level = saturate16(level);
    stored = lit;
  }

  static Rgb blend(const Rgb& from, const Rgb& to, long double t) {
    return {span_channel(from.red, to.red, t), span_channel(from.green, to.green, t),
            span_channel(from.blue, to.blue, t)};
  }

  void plot(int c, int level, const Rgb& colour) {
    if (!view_.drawable(level)) return;
    context_.plot_rgb(static_cast<int16_t>(f_.screen_x + c), static_cast<int16_t>(view_.screen_row(f_.screen_y, level)),
                colour.red, colour.green, colour.blue);
  }

  const Fractal& f_;
  RenderContext& context_;
  const RowSampling rows_;
  const ReliefView view_;
  const SurfaceShader shader_;
  std::unique_ptr<Rgb[]> colours_;
  std::unique_ptr<int16_t[]> levels_;
};

}  // namespace

int render_3d(const Fractal& fractal, RenderContext& context) {
  return ReliefWalk(fractal, context, sampling_3d(fractal)).run();
}

int render_3ds(const Fractal& fractal, RenderContext& context) {
  return ReliefWalk(fractal, context, sampling_3ds(fractal)).run();
}
