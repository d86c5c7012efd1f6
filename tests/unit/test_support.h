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

// Every pixel drawn while a RecordingTest runs, in drawing order.
inline std::vector<Put> drawn;

// Draws into `drawn` instead of video memory, and starts without keys.
class RecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_writer_ = display_put_pixel;
    display_put_pixel = [](uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) {
      drawn.push_back({x, y, r, g, b});
    };
    drawn.clear();
    console_reset();
  }
  void TearDown() override {
    display_put_pixel = saved_writer_;
    console_reset();
  }

 private:
  PixelWriter saved_writer_ = nullptr;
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

// Runs a renderer on the display and the console, as the render command does.
inline int draw_with(int (*renderer)(const Fractal&, RenderContext&), const Fractal& fractal) {
  DisplayContext context(fractal);
  return renderer(fractal, context);
}
