// The explorer's state machine: keys and pointer events in, views and requests out; no window needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/explorer_view.h"
#include "display/pointer_event.h"
#include "scene/fractal.h"

// What the explorer asks of the program after an input.
enum class ExplorerRequest {
  none,             // nothing changed (or only the notice)
  draw,             // the view changed: draw it
  stop,             // Escape: leave the picture as far as it is drawn
  print_block,      // s or Enter: write the view's block to standard output
  append_keyframe,  // k: append the view's block to the keyframe file
  save_picture,     // w: save the view as zelvor saves the first block of a run
  quit,             // q or the window closed
};

class Explorer {
 public:
  explicit Explorer(Fractal start);

  // One key (Console codes) or pointer event.
  ExplorerRequest key(int code);
  ExplorerRequest pointer(const PointerEvent& event);

  const Fractal& view() const { return view_; }
  // Earlier views that Backspace goes back to.
  size_t history_depth() const { return history_.size(); }
  // What the last input had to say ("" when nothing): a limit, a refusal.
  const std::string& notice() const { return notice_; }
  void set_notice(std::string text) { notice_ = std::move(text); }
  // The status line: the view, then the notice.
  std::string status() const;

  // Factors of the zooms: a wheel notch, and + or -.
  static constexpr double wheel_factor = 0.8;
  static constexpr double key_factor = 0.5;
  // A drag shorter than this many pixels either way is a click, and does nothing.
  static constexpr int least_drag = 4;

 private:
  ExplorerRequest take(const ViewChange& change);
  ExplorerRequest take(const Fractal& next);

  Fractal view_;
  std::vector<Fractal> history_;
  std::optional<ScreenPoint> left_press_;
  std::optional<ScreenPoint> right_press_;
  std::string notice_;
};
