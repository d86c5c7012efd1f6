// libFuzzer entry: each input is a whole script, run as the program runs it: workers, keys, TGA files.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "display/console.h"
#include "display/video_modes.h"
#include "render/orbit_end_store.h"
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

// A person at the keyboard who answers every wait with a space, a key that
// stops no renderer: the waits end at once, whenever the console looks.
class SpaceBar : public KeySource {
 public:
  void collect(std::deque<int>& keys) override { keys.push_back(' '); }
};

// The display and console of the run, on two threads, pressing the abort key
// at a poll fixed by the input (or never), so that a run is the same each time.
class FuzzContext : public DisplayContext {
 public:
  FuzzContext(const Fractal& fractal, RenderTarget& target, int64_t abort_at)
      : DisplayContext(fractal, target), abort_at_(abort_at) {}
  bool abort_requested(int abort_key) override {
    if (++polls_ == abort_at_) return true;
    return DisplayContext::abort_requested(abort_key);
  }

 private:
  int64_t abort_at_;
  int64_t polls_ = 0;
};

// The render command as the program carries it out, but for blocks too large to fuzz.
class FuzzActions : public ScriptActions {
 public:
  FuzzActions(RenderTarget& target, int64_t abort_at) : target_(target), abort_at_(abort_at) {}
  void block_finished(const Fractal& fractal, int32_t) override {
    if (block_work(fractal) > work_budget()) return;
    FuzzContext context(fractal, target_, abort_at_);
    render(fractal, target_, false, context);
  }
  void wait_for_key(int32_t) override { target_.console.read_key_with_prompt("waitkey: press a key"); }
  void unaccepted_character(unsigned char) override {}

 private:
  RenderTarget& target_;
  int64_t abort_at_;
};

// Half the inputs stop every picture at a poll between 1 and 4096, chosen by
// the input's bytes; the other half never stop one.
int64_t abort_poll(std::string_view input) {
  uint64_t hash = 14695981039346656037u;
  for (unsigned char c : input) hash = (hash ^ c) * 1099511628211u;
  return (hash & 1) != 0 ? static_cast<int64_t>((hash >> 1) % 4096) + 1 : 0;
}

}  // namespace

// The folder the pictures go to, for the whole fuzzing process.
const std::filesystem::path& picture_folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                            : std::filesystem::temp_directory_path();
    return base / ("zelvor-fuzz-" + std::to_string(::getpid()));
  }();
  return folder;
}

// The pictures go to a folder of their own, on a memory file system where
// there is one: a file synced for every picture would otherwise dominate.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code error;
  std::filesystem::create_directories(picture_folder(), error);
  std::filesystem::current_path(picture_folder(), error);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(picture_folder(), ignored);
  });
  return 0;
}

// Each input is a run of its own: everything it changes is made for it here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  Diagnostics diagnostics("fuzz.scr");
  Console console;
  console.add_key_source(std::make_unique<SpaceBar>());
  Display display(&console);
  // The run keeps orbit ends between its blocks, as the program's runs do.
  OrbitEndStore orbit_ends;
  RenderTarget target{display, console, 2, 0, nullptr, true, &orbit_ends};
  TextInput input(script);
  FuzzActions actions(target, abort_poll(script));
  try {
    parse_script(input, actions, diagnostics, "fuzz.tga");
  } catch (const FatalError& error) {
    // Fatal errors of the script are expected; a failed internal check is a
    // bug, and leaving uncaught makes libFuzzer report it as a crash.
    if (error.form() == FatalError::Form::internal) {
      diagnostics.fatal(error);
      throw;
    }
  }
  // Each input starts with an empty folder, and the names it chose do not pile up.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(picture_folder(), error))
    std::filesystem::remove_all(entry.path(), error);
  return 0;
}
