// save_first_block_picture: a run of one block on a display of its own, without keys, window or output lines.
#include "app/view_picture.h"

#include <new>

#include "base/diagnostics.h"
#include "display/video_modes.h"
#include "render/render_command.h"
#include "render/renderers.h"
#include "render/row_pipeline.h"
#include "script/block_reader.h"

namespace {

// Plots into a display of its own; nobody can stop the picture.
class PictureContext : public RenderContext {
 public:
  PictureContext(const Fractal& fractal, Display& display) : fractal_(fractal), display_(display) {}
  void plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) override {
    fractal_.plot_rgb(display_, x, y, r, g, b);
  }
  void plot_index(int16_t x, int16_t y, int32_t index) override { fractal_.plot_index(display_, x, y, index); }
  void plot_value(int16_t x, int16_t y, float value) override { fractal_.plot_value(display_, x, y, value); }
  bool abort_requested(int) override { return false; }
  void progress(int64_t, int64_t) override {}
  int threads() const override { return threads_; }
  // Plotting goes straight to the display, so a flat picture's rows may be made ahead.
  Display* display_for_rows() override { return fractal_.no_display ? nullptr : &display_; }

 private:
  const Fractal& fractal_;
  Display& display_;
  int threads_ = configured_threads();
};

}  // namespace

std::string save_first_block_picture(const std::string& script) {
  Diagnostics diagnostics("view");
  TextInput input(script);
  ScriptBlocks blocks = read_blocks(input, diagnostics);
  if (!blocks.ok || blocks.blocks.empty()) return "the view's block could not be read";
  const Fractal& fractal = blocks.blocks.front();
  try {
    Display display;
    OpenDisplay open(display, !fractal.no_display);
    PictureContext context(fractal, display);
    run_renderer(fractal, context);
    draw_stamp(fractal, context);
    fractal.save_tga(display);
  } catch (const FatalError& error) {
    return error.text();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
  return "";
}
