// The explorer without a window: view arithmetic at pointer positions, the single-precision stop, keys, history, the loop.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "app/explore_session.h"
#include "app/explorer.h"
#include "app/explorer_view.h"
#include "base/key_codes.h"

namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

void expect_same_window(const Fractal& a, const Fractal& b) {
  EXPECT_EQ(bits(a.x0), bits(b.x0));
  EXPECT_EQ(bits(a.x1), bits(b.x1));
  EXPECT_EQ(bits(a.y0), bits(b.y0));
  EXPECT_EQ(bits(a.y1), bits(b.y1));
}

// The point pixel (i, j) of the rectangle shows.
double plane_x(const Fractal& v, double i) { return v.x0 + i * ((v.x1 - v.x0) / v.screen_width); }
double plane_y(const Fractal& v, double j) { return v.y0 + j * ((v.y1 - v.y0) / v.screen_height); }

Fractal view_of(double x0, double x1, double y0, double y1, int sx = 0, int sy = 0, int w = 1024, int h = 768) {
  Fractal f("cpm");
  f.x0 = x0;
  f.x1 = x1;
  f.y0 = y0;
  f.y1 = y1;
  f.set_screen(static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<int16_t>(sx + w),
               static_cast<int16_t>(sy + h));
  return f;
}

// Windows near 0, near 2, reversed and negative, on the whole screen and on an offset rectangle.
std::vector<Fractal> views() {
  return {view_of(-2.1, 0.7, -1.25, 1.25),           view_of(1.99, 2.01, -0.0075, 0.0075),
          view_of(0.7, -2.1, 1.25, -1.25),           view_of(-1e-9, 1e-9, -0.75e-9, 0.75e-9),
          view_of(-0.8, -0.7, 0.05, 0.125, 100, 50, 640, 480)};
}

TEST(ExplorerView, AWheelZoomKeepsThePointUnderThePointer) {
  for (const Fractal& v : views()) {
    for (ScreenPoint at : {ScreenPoint{v.screen_x, v.screen_y}, ScreenPoint{v.screen_x + 511, v.screen_y + 300},
                           ScreenPoint{v.screen_x + 7, v.screen_y + 401}}) {
      const double i = at.x - v.screen_x;
      const double j = at.y - v.screen_y;
      for (double factor : {Explorer::wheel_factor, 1 / Explorer::wheel_factor}) {
        const ViewChange change = zoom_at(v, at, factor);
        ASSERT_TRUE(change.changed);
        const Fractal& n = change.view;
        const double px = plane_x(v, i);
        const double py = plane_y(v, j);
        // Each end scaled about the pointer's point, exactly as written.
        EXPECT_EQ(bits(n.x0), bits(px + (v.x0 - px) * factor));
        EXPECT_EQ(bits(n.y1), bits(py + (v.y1 - py) * factor));
        const double width = std::fabs(v.x1 - v.x0);
        EXPECT_NEAR(plane_x(n, i), px, 1e-12 * width);
        EXPECT_NEAR(plane_y(n, j), py, 1e-12 * width);
        EXPECT_NEAR((n.x1 - n.x0) / (v.x1 - v.x0), factor, 1e-12);
        EXPECT_NEAR((n.y1 - n.y0) / (v.y1 - v.y0), factor, 1e-12);
      }
    }
  }
}

TEST(ExplorerView, ARectangleZoomShowsTheRectangleInTheScreensShape) {
  for (const Fractal& v : views()) {
    struct Drag {
      ScreenPoint a, b;
    };
    // Wide, tall and reversed drags.
    const Drag drags[] = {{{v.screen_x + 100, v.screen_y + 100}, {v.screen_x + 355, v.screen_y + 200}},
                          {{v.screen_x + 300, v.screen_y + 400}, {v.screen_x + 250, v.screen_y + 40}},
                          {{v.screen_x + 10, v.screen_y + 10}, {v.screen_x + 9, v.screen_y + 9}}};
    for (const Drag& d : drags) {
      const ViewChange change = zoom_to_rectangle(v, d.a, d.b);
      ASSERT_TRUE(change.changed);
      const Fractal& n = change.view;
      const double left = std::min(d.a.x, d.b.x) - v.screen_x, right = std::max(d.a.x, d.b.x) + 1 - v.screen_x;
      const double top = std::min(d.a.y, d.b.y) - v.screen_y, bottom = std::max(d.a.y, d.b.y) + 1 - v.screen_y;
      // Every dragged pixel is inside the new window, which has the old window's shape.
      const double w = v.x1 - v.x0, h = v.y1 - v.y0;
      EXPECT_NEAR((n.x1 - n.x0) / (n.y1 - n.y0), w / h, 1e-9 * std::fabs(w / h));
      const double factor = std::max((right - left) / v.screen_width, (bottom - top) / v.screen_height);
      if (change.notice.empty()) {
        EXPECT_NEAR((n.x1 - n.x0) / w, factor, 1e-12);
      } else {
        // Too deep for single precision: as deep as it goes, no deeper.
        EXPECT_EQ(change.notice, "stopped at the single-precision limit");
        EXPECT_GT((n.x1 - n.x0) / w, factor);
        EXPECT_FALSE(beyond_single_precision(n));
      }
      const double cx = plane_x(v, (left + right) / 2), cy = plane_y(v, (top + bottom) / 2);
      EXPECT_NEAR((n.x0 + n.x1) / 2, cx, 1e-12 * std::fabs(w));
      EXPECT_NEAR((n.y0 + n.y1) / 2, cy, 1e-12 * std::fabs(w));
      for (double corner_x : {plane_x(v, left), plane_x(v, right)})
        EXPECT_LE(std::fabs(corner_x - cx), std::fabs(n.x1 - n.x0) / 2 * (1 + 1e-12));
      for (double corner_y : {plane_y(v, top), plane_y(v, bottom)})
        EXPECT_LE(std::fabs(corner_y - cy), std::fabs(n.y1 - n.y0) / 2 * (1 + 1e-12));
    }
  }
}

TEST(ExplorerView, APanMovesByWholePixels) {
  const Fractal v = view_of(-2.1, 0.7, -1.25, 1.25);
  const ViewChange change = pan(v, 256, -192);
  ASSERT_TRUE(change.changed);
  EXPECT_EQ(bits(change.view.x0), bits(-2.1 + 256 * (2.8 / 1024)));
  EXPECT_EQ(bits(change.view.y1), bits(1.25 + -192 * (2.5 / 768)));
  EXPECT_FALSE(pan(v, 0, 0).changed);
}

TEST(ExplorerView, ZoomingStopsAtTheSinglePrecisionLimit) {
  for (const Fractal& start : views()) {
    Explorer explorer(start);
    int zooms = 0;
    while (explorer.key('+') == ExplorerRequest::draw) {
      ASSERT_LT(++zooms, 200);
      EXPECT_FALSE(beyond_single_precision(explorer.view()));
    }
    // The last zoom went to the limit: pixels as wide as floats apart, or nearly.
    const Fractal& v = explorer.view();
    EXPECT_EQ(explorer.notice(), "single-precision limit: no deeper zoom here");
    EXPECT_TRUE(beyond_single_precision(zoom_at_centre(v, 0.999).view) || !zoom_at_centre(v, 0.999).changed);
    // A wheel zoom and a rectangle are refused there too; zooming out still works.
    EXPECT_EQ(explorer.pointer({PointerEvent::Kind::wheel, 0, v.screen_x + 5, v.screen_y + 5, 1}),
              ExplorerRequest::none);
    EXPECT_EQ(explorer.key('-'), ExplorerRequest::draw);
  }
}

TEST(ExplorerView, APixelFinerThanAFloatIsBeyondTheLimit) {
  const float centre = 0.75f;
  const double spacing = std::nextafter(centre, 1.0f) - centre;  // 2^-24
  EXPECT_FALSE(beyond_single_precision(view_of(0.75, 0.75 + 1024 * spacing, 0, 768 * 1e-9)));
  EXPECT_TRUE(beyond_single_precision(view_of(0.75, 0.75 + 1000 * spacing, 0, 768 * 1e-9)));
  // Near 0 floats are dense: a tiny window there is fine.
  EXPECT_FALSE(beyond_single_precision(view_of(-1e-20, 1e-20, -1e-20, 1e-20)));
}

TEST(Explorer, AViewAlreadyFinerThanSinglePrecisionSaysSoAndZoomsNoDeeper) {
  // A script's window 1e-9 wide at -0.75: a thousand pixels share a handful of floats.
  Explorer explorer(view_of(-0.75, -0.75 + 1e-9, 0.1, 0.1 + 0.75e-9));
  EXPECT_NE(explorer.status().find("finer than single precision"), std::string::npos) << explorer.status();
  EXPECT_EQ(explorer.key('+'), ExplorerRequest::none);
  EXPECT_EQ(explorer.notice(), "single-precision limit: no deeper zoom here");
  EXPECT_NE(explorer.status().find("[single-precision limit: no deeper zoom here]"), std::string::npos);
  EXPECT_EQ(explorer.key('-'), ExplorerRequest::draw);
}

TEST(Explorer, KeysChangeTheViewAndBackspaceUndoesEachChange) {
  const Fractal start = view_of(-2.1, 0.7, -1.25, 1.25);
  Explorer explorer(start);
  std::vector<Fractal> seen = {start};
  for (int key : std::initializer_list<int>{'+', KEY_RIGHT, KEY_UP, ']', 'm', 'r', '-', KEY_DOWN, KEY_LEFT, '['}) {
    EXPECT_EQ(explorer.key(key), ExplorerRequest::draw) << key;
    seen.push_back(explorer.view());
  }
  EXPECT_EQ(explorer.view().maxiter, 50);
  EXPECT_EQ(explorer.view().method, PointMethod::cpm2);
  EXPECT_EQ(explorer.view().renderer, Renderer::relief_3d);
  // The right arrow shows what was a quarter of the screen to the right; up, what was above.
  EXPECT_EQ(bits(seen[2].x0), bits(seen[1].x0 + 256 * ((seen[1].x1 - seen[1].x0) / 1024)));
  EXPECT_LT(seen[3].y0, seen[2].y0);
  for (size_t k = seen.size() - 1; k > 0; --k) {
    EXPECT_EQ(explorer.key(8), ExplorerRequest::draw);
    expect_same_window(explorer.view(), seen[k - 1]);
    EXPECT_EQ(explorer.view().maxiter, seen[k - 1].maxiter);
    EXPECT_EQ(explorer.view().palette.size(), seen[k - 1].palette.size());
  }
  EXPECT_EQ(explorer.key(8), ExplorerRequest::none);
  EXPECT_EQ(explorer.notice(), "no earlier view");
}

TEST(Explorer, CyclesAndLimits) {
  Explorer explorer(view_of(-2.1, 0.7, -1.25, 1.25));
  std::vector<PointMethod> methods;
  for (int k = 0; k < 6; ++k) {
    explorer.key('m');
    methods.push_back(explorer.view().method);
  }
  EXPECT_EQ(methods, (std::vector<PointMethod>{PointMethod::cpm2, PointMethod::cpmarg, PointMethod::cpmnum,
                                               PointMethod::cpmi, PointMethod::lsm, PointMethod::cpm}));
  std::vector<Renderer> renderers;
  for (int k = 0; k < 4; ++k) {
    explorer.key('r');
    renderers.push_back(explorer.view().renderer);
  }
  EXPECT_EQ(renderers, (std::vector<Renderer>{Renderer::relief_3d, Renderer::relief_3ds, Renderer::bsm,
                                              Renderer::flat_2d}));
  while (explorer.key('[') == ExplorerRequest::draw) {
  }
  EXPECT_EQ(explorer.view().maxiter, 1);
  EXPECT_EQ(explorer.notice(), "maxiter is at its least, 1");
  while (explorer.key(']') == ExplorerRequest::draw) {
  }
  EXPECT_EQ(explorer.view().maxiter, 65535);
  ASSERT_EQ(explorer.view().palette.size(), 65535u);
  // The grey ramp still spans the whole palette.
  EXPECT_EQ(explorer.view().palette.back().red, 255);
}

TEST(Explorer, RequestsAndThePointer) {
  const Fractal start = view_of(-2.1, 0.7, -1.25, 1.25);
  Explorer explorer(start);
  for (int key : std::initializer_list<int>{'s', 13, 'k', 'w', 'q', 'x', 27})
    EXPECT_EQ(explorer.key(key), (key == 's' || key == 13) ? ExplorerRequest::print_block
                                 : key == 'k'               ? ExplorerRequest::append_keyframe
                                 : key == 'w'               ? ExplorerRequest::save_picture
                                 : key == 'q'               ? ExplorerRequest::quit
                                 : key == 27                ? ExplorerRequest::stop
                                                            : ExplorerRequest::none);
  using Kind = PointerEvent::Kind;
  // A click is no drag; a left drag zooms to its rectangle; a right drag pans.
  EXPECT_EQ(explorer.pointer({Kind::press, 1, 100, 100, 0}), ExplorerRequest::none);
  EXPECT_EQ(explorer.pointer({Kind::release, 1, 102, 98, 0}), ExplorerRequest::none);
  expect_same_window(explorer.view(), start);
  EXPECT_EQ(explorer.pointer({Kind::press, 1, 100, 100, 0}), ExplorerRequest::none);
  EXPECT_EQ(explorer.pointer({Kind::release, 1, 355, 291, 0}), ExplorerRequest::draw);
  expect_same_window(explorer.view(), zoom_to_rectangle(start, {100, 100}, {355, 291}).view);
  const Fractal zoomed = explorer.view();
  EXPECT_EQ(explorer.pointer({Kind::press, 3, 500, 400, 0}), ExplorerRequest::none);
  EXPECT_EQ(explorer.pointer({Kind::release, 3, 400, 450, 0}), ExplorerRequest::draw);
  expect_same_window(explorer.view(), pan(zoomed, 100, -50).view);
  // Two wheel notches at once zoom as two in turn would, by the same factor.
  const Fractal before = explorer.view();
  EXPECT_EQ(explorer.pointer({Kind::wheel, 0, 300, 200, 2}), ExplorerRequest::draw);
  expect_same_window(explorer.view(),
                     zoom_at(before, {300, 200}, Explorer::wheel_factor * Explorer::wheel_factor).view);
  EXPECT_EQ(explorer.pointer({Kind::close, 0, 0, 0, 0}), ExplorerRequest::quit);
}

// A screen that takes its inputs from a list; a draw is cut short while an input is "waiting".
class ScriptedScreen : public ExplorerScreen {
 public:
  bool draw(const Fractal& view) override {
    drawn.push_back(view);
    return !cut_next_draw || (cut_next_draw = false);
  }
  bool next_input(ExplorerInput& input, bool) override {
    if (inputs.empty()) return false;
    input = inputs.front();
    inputs.pop_front();
    if (!inputs.empty() && inputs.front().key == -1) {  // a marker: the next draw is cut short
      inputs.pop_front();
      cut_next_draw = true;
    }
    return true;
  }
  void show_status(const std::string& text) override { statuses.push_back(text); }

  std::deque<ExplorerInput> inputs;
  std::vector<Fractal> drawn;
  std::vector<std::string> statuses;
  bool cut_next_draw = false;
};

class RecordingOutputs : public ExplorerOutputs {
 public:
  std::string print_block(const Fractal& view) override { return record("print", view); }
  std::string append_keyframe(const Fractal& view) override { return record("keyframe", view); }
  std::string save_picture(const Fractal& view) override { return record("save", view); }
  std::string record(const std::string& what, const Fractal& view) {
    done.push_back(what + " " + std::to_string(view.x0));
    return what + " done";
  }
  std::vector<std::string> done;
};

ExplorerInput key(int code) { return {true, code, {}}; }

TEST(ExplorerLoop, DrawsEachNewViewAgainAfterACutAndCarriesOutRequests) {
  ScriptedScreen screen;
  RecordingOutputs outputs;
  Explorer explorer(view_of(-2.0, 2.0, -1.5, 1.5));
  // '+', then 'x' arrives while that view is drawn (the draw is cut), then s, k, w, q.
  screen.inputs = {key('+'), key(-1), key('x'), key('s'), key('k'), key('w'), key('q'), key('+')};
  run_explorer(explorer, screen, outputs);
  ASSERT_EQ(screen.drawn.size(), 3u);  // the start, the zoom, the zoom again after the cut
  EXPECT_DOUBLE_EQ(screen.drawn[1].x0, -1.0);
  expect_same_window(screen.drawn[2], screen.drawn[1]);
  EXPECT_EQ(outputs.done, (std::vector<std::string>{"print -1.000000", "keyframe -1.000000", "save -1.000000"}));
  EXPECT_EQ(screen.inputs.size(), 1u);  // q ended it
  EXPECT_NE(screen.statuses.back().find("[save done]"), std::string::npos) << screen.statuses.back();
}

TEST(ExplorerLoop, EscapeLeavesADrawCutShortAsItIs) {
  ScriptedScreen screen;
  RecordingOutputs outputs;
  Explorer explorer(view_of(-2.0, 2.0, -1.5, 1.5));
  // The first draw is cut by Escape; s then prints without another draw; + draws the next view.
  screen.cut_next_draw = true;
  screen.inputs = {key(27), key('s'), key('+'), key('q')};
  run_explorer(explorer, screen, outputs);
  ASSERT_EQ(screen.drawn.size(), 2u);
  EXPECT_DOUBLE_EQ(screen.drawn[1].x0, -1.0);
  EXPECT_EQ(outputs.done, (std::vector<std::string>{"print -2.000000"}));
}

}  // namespace
