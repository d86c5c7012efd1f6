// Explorer: what each key and pointer event does to the view, with the views before it kept for Backspace.
#include "app/explorer.h"

#include <cstdlib>

#include "base/key_codes.h"
#include "scene/palette_scaling.h"

namespace {

// The order that m steps through; after lsm it comes back to cpm.
constexpr PointMethod method_cycle[] = {PointMethod::cpm,    PointMethod::cpm2, PointMethod::cpmarg,
                                        PointMethod::cpmnum, PointMethod::cpmi, PointMethod::lsm};
constexpr Renderer renderer_cycle[] = {Renderer::flat_2d, Renderer::relief_3d, Renderer::relief_3ds, Renderer::bsm};

// Gives the entry after current, wrapping at the end, so bsm goes to flat_2d. A value that is not
// in the cycle goes to the first entry.
template <typename T, size_t N>
T next_in(const T (&cycle)[N], T current) {
  for (size_t k = 0; k < N; ++k)
    if (cycle[k] == current) return cycle[(k + 1) % N];
  return cycle[0];
}

// A history as deep as anyone goes back, without growing without end.
constexpr size_t most_history = 10000;

}  // namespace

Explorer::Explorer(Fractal start) : view_(std::move(start)) {}

// The current view is pushed before it is replaced. Past 10000 entries the oldest is dropped from
// the front. Every accepted change asks for a draw.
ExplorerRequest Explorer::take(const Fractal& next) {
  history_.push_back(view_);
  if (history_.size() > most_history) history_.erase(history_.begin());
  view_ = next;
  return ExplorerRequest::draw;
}

// The notice is kept even when the change is refused, for example at the single-precision limit. A
// refused change asks for nothing and adds no history.
ExplorerRequest Explorer::take(const ViewChange& change) {
  notice_ = change.notice;
  return change.changed ? take(change.view) : ExplorerRequest::none;
}

ExplorerRequest Explorer::key(int code) {
  // Cleared first, so the status shows only what this key says. The print, keyframe and picture
  // requests get their notice afterwards through set_notice.
  notice_.clear();
  // The arrow keys pan by a quarter of the screen rectangle: a width of 640 moves 160 columns.
  const int quarter_width = view_.screen_width / 4;
  const int quarter_height = view_.screen_height / 4;
  switch (code) {
    case '+':
    case '=':
      return take(zoom_at_centre(view_, key_factor));
    case '-':
    case '_':
      return take(zoom_at_centre(view_, 1 / key_factor));
    case KEY_LEFT:
      return take(pan(view_, -quarter_width, 0));
    case KEY_RIGHT:
      return take(pan(view_, quarter_width, 0));
    case KEY_UP:
      return take(pan(view_, 0, -quarter_height));
    case KEY_DOWN:
      return take(pan(view_, 0, quarter_height));
    case '[':
    case ']': {
      // The arithmetic is unsigned, then clamped. Halving 1 gives 0, which becomes 1; doubling
      // 40000 gives 80000, which becomes 65535. A clamp that leaves maxiter unchanged sets a
      // notice and adds no history.
      const unsigned limit = code == '[' ? view_.maxiter / 2u : view_.maxiter * 2u;
      const auto maxiter = static_cast<uint16_t>(limit < 1 ? 1 : limit > 65535 ? 65535 : limit);
      if (maxiter == view_.maxiter) {
        notice_ = code == '[' ? "maxiter is at its least, 1" : "maxiter is at its most, 65535";
        return ExplorerRequest::none;
      }
      Fractal next = view_;
      set_maxiter_keeping_palette(next, maxiter);
      return take(next);
    }
    case 'm': {
      Fractal next = view_;
      next.method = next_in(method_cycle, view_.method);
      return take(next);
    }
    case 'r': {
      Fractal next = view_;
      next.renderer = next_in(renderer_cycle, view_.renderer);
      return take(next);
    }
    // Code 8 restores the previous view without pushing the current one, so the step cannot be
    // redone.
    case 8:
      if (history_.empty()) {
        notice_ = "no earlier view";
        return ExplorerRequest::none;
      }
      view_ = history_.back();
      history_.pop_back();
      return ExplorerRequest::draw;
    case 's':
    case 13:
    case 10:
      return ExplorerRequest::print_block;
    case 'k':
      return ExplorerRequest::append_keyframe;
    case 'w':
      return ExplorerRequest::save_picture;
    case 'q':
    case 'Q':
      return ExplorerRequest::quit;
    // run_explorer treats stop as already drawn, so an interrupted picture stays as it is until
    // the view changes.
    case KEY_ESCAPE:
      return ExplorerRequest::stop;
    default:
      return ExplorerRequest::none;
  }
}

ExplorerRequest Explorer::pointer(const PointerEvent& event) {
  const ScreenPoint at{event.x, event.y};
  switch (event.kind) {
    case PointerEvent::Kind::close:
      return ExplorerRequest::quit;
    case PointerEvent::Kind::wheel: {
      notice_.clear();
      // Each notch away from the person zooms in, each one towards zooms out.
      double factor = 1;
      // The factor is 0.8 to the power of the notch count. Two notches away give 0.64, a zoom in;
      // two towards give 1/0.64 = 1.5625, a zoom out. A wheel value of 0 gives a factor of 1.
      for (int n = 0; n < std::abs(event.wheel); ++n) factor *= wheel_factor;
      return take(zoom_at(view_, at, event.wheel > 0 ? factor : 1 / factor));
    }
    case PointerEvent::Kind::press:
      // A press only records where it happened, and only for buttons 1 and 3; other buttons are
      // ignored.
      if (event.button == 1) left_press_ = at;
      if (event.button == 3) right_press_ = at;
      return ExplorerRequest::none;
    case PointerEvent::Kind::release:
      if (event.button == 1 && left_press_) {
        const ScreenPoint from = *left_press_;
        left_press_.reset();
        notice_.clear();
        // The press is forgotten either way. Pressing at (100,100) and releasing at (103,97) is
        // under 4 pixels on both axes, so it counts as a click and does nothing.
        if (std::abs(at.x - from.x) < least_drag && std::abs(at.y - from.y) < least_drag) return ExplorerRequest::none;
        return take(zoom_to_rectangle(view_, from, at));
      }
      if (event.button == 3 && right_press_) {
        const ScreenPoint from = *right_press_;
        right_press_.reset();
        notice_.clear();
        // What was under the pointer when pressed comes to where it was released.
        return take(pan(view_, from.x - at.x, from.y - at.y));
      }
      // A release with no recorded press, or from any other button, does nothing.
      return ExplorerRequest::none;
  }
  return ExplorerRequest::none;
}

std::string Explorer::status() const {
  // The text is built in this order: the view, then the single-precision warning, then any notice
  // in brackets.
  std::string text = describe_view(view_);
  if (beyond_single_precision(view_)) text += "  (finer than single precision: blocks)";
  if (!notice_.empty()) text += "  [" + notice_ + "]";
  return text;
}
