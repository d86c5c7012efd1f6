// Test helpers shared by the unit tests: recorded pixels and keys handed to the console.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

#include "display/console.h"
#include "display/video_modes.h"
#include "render/render_context.h"
#include "render/renderers.h"

// Set in a build with the address sanitizer, which owns allocation itself.
#if defined(__SANITIZE_ADDRESS__)
#define ZELVOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVOR_ASAN 1
#endif
#endif

struct Put {
  int x, y, r, g, b;
  bool operator==(const Put&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Put& p) {
  return out << "(" << p.x << "," << p.y << ": " << p.r << "," << p.g << "," << p.b << ")";
}

// One run's console and display for a test: headless, and no keys until the test adds them.
struct TestRun {
  Console console;
  Display display{&console};
  RenderTarget target{display, console, 1};
};

// Every pixel drawn while a RecordingTest runs, in drawing order.
inline std::vector<Put> drawn;

// Draws into `drawn` instead of video memory, and starts without keys.
class RecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    run_.display.put_pixel_writer = [](Display&, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) {
      drawn.push_back({x, y, r, g, b});
    };
    drawn.clear();
  }

  // Runs a renderer on the run's display and console, as the render command does.
  int draw_with(int (*renderer)(const Fractal&, RenderContext&), const Fractal& fractal) {
    DisplayContext context(fractal, run_.target);
    return renderer(fractal, context);
  }

  TestRun run_;
};

// Keys a person would press, handed over when the console looks; `ready` lets
// a test hold them back until the render has got somewhere.
class ScriptedKeys : public KeySource {
 public:
  explicit ScriptedKeys(std::deque<int> keys, std::function<bool()> ready = [] { return true; })
      : keys_(std::move(keys)), ready_(std::move(ready)) {}
  void collect(std::deque<int>& out) override {
    if (!ready_()) return;
    out.insert(out.end(), keys_.begin(), keys_.end());
    keys_.clear();
  }

 private:
  std::deque<int> keys_;
  std::function<bool()> ready_;
};
