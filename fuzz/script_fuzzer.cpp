// libFuzzer entry: each input is a whole script, parsed and rendered in memory block by block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/diagnostics.h"
#include "display/console.h"
#include "display/video_modes.h"
#include "render/render_command.h"
#include "render/render_context.h"
#include "render/renderers.h"
#include "script/parser.h"

namespace {

// A block whose work (point iterations plus plotted pixels, roughly) is above
// this is parsed but not rendered: a full-screen picture takes a large part of
// a second under the sanitizers, and a fuzzer needs thousands of inputs a
// second. Small rectangles still reach every renderer, the stamp and the
// wrapping offsets.
constexpr int64_t default_work_budget = int64_t{1} << 18;

int64_t work_budget() {
  // ZELVOR_FUZZ_BUDGET raises or lowers it for a run that looks at larger pictures.
  static const int64_t budget = [] {
    const char* text = std::getenv("ZELVOR_FUZZ_BUDGET");
    if (text == nullptr) return default_work_budget;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value > 0 ? static_cast<int64_t>(value) : default_work_budget;
  }();
  return budget;
}

// An upper bound of what rendering the block costs. A relief point may draw a
// span as tall as the rectangle, hence the height beside the iterations.
int64_t block_work(const Fractal& f) {
  const int64_t width = std::max<int64_t>(f.screen_width, 0);
  const int64_t height = std::max<int64_t>(f.screen_height, 0);
  const int64_t iterations = f.maxiter;
  switch (f.renderer) {
    case Renderer::flat_2d:
      return height * (width * (iterations + 1) + 1);
    case Renderer::relief_3d: {
      const int64_t stride = std::max<int64_t>(f.step, 1);
      const int64_t rows = (height + stride - 1) / stride;
      return rows * (width * (iterations + height) + 1);
    }
    case Renderer::relief_3ds: {
      const int64_t rows = std::max<int64_t>(f.requested_step, 0);
      return rows * (width * (iterations + height) + 1);
    }
    case Renderer::bsm:
      return (width + 1) * (height + 1) * (iterations + 1);
  }
  return 0;
}

// The render command without its TGA file, key wait and elapsed line. Rows
// are evaluated on the fuzzing thread: workers would only add scheduling noise.
class FuzzActions : public ScriptActions {
 public:
  explicit FuzzActions(RenderTarget& target) : target_(target) {}
  void block_finished(const Fractal& fractal, int32_t) override {
    if (block_work(fractal) > work_budget()) return;
    OpenDisplay display(target_.display, !fractal.no_display);
    DisplayContext context(fractal, target_);
    if (run_renderer(fractal, context)) draw_stamp(fractal, context);
  }
  void wait_for_key(int32_t) override {}
  void unaccepted_character(unsigned char) override {}

 private:
  RenderTarget& target_;
};

}  // namespace

// Each input is a run of its own: everything it changes is made for it here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Diagnostics diagnostics("fuzz.scr");
  Console console;
  Display display(&console);
  RenderTarget target{display, console, 1};
  TextInput input(std::string(reinterpret_cast<const char*>(data), size));
  FuzzActions actions(target);
  try {
    parse_script(input, actions, diagnostics);
  } catch (const FatalError& error) {
    // Fatal errors of the script are expected; a failed internal check is a
    // bug, and leaving uncaught makes libFuzzer report it as a crash.
    if (error.form() == FatalError::Form::internal) {
      diagnostics.fatal(error);
      throw;
    }
  }
  return 0;
}
