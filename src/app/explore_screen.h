// The explorer's screen on the console: the view drawn in the window, or on the terminal by the preview.
#pragma once

#include <deque>
#include <string>

#include "app/explore_session.h"
#include "display/video_modes.h"
#include "render/orbit_end_store.h"
#include "render/render_context.h"

class Console;
class Presenter;

// Draws each view into video memory with the row pipeline, stopping as soon
// as a key or a pointer event (other than a button going down) arrives.
// With `window` (the console's presenter), the picture shows in the window
// while it is drawn and the status is the window's title; without, a
// finished picture is previewed on the terminal, the status line under it,
// and a progress line stands on the terminal while a picture is drawn.
class ConsoleScreen : public ExplorerScreen {
 public:
  ConsoleScreen(Console& console, Presenter* window, int threads);
  ~ConsoleScreen() override;
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  bool draw(const Fractal& view) override;
  bool next_input(ExplorerInput& input, bool drawn) override;
  void show_status(const std::string& text) override;

  // True when input that ends a draw is waiting; cheap enough to ask after every pixel.
  bool input_waiting();

 private:
  void collect_pointer();
  bool decisive_pointer() const;
  void write_status_line(int fd);

  Console& console_;
  Presenter* window_;
  Display display_;
  OrbitEndStore orbit_ends_;  // a redraw of the same points takes their ends from the last draw
  RenderTarget target_;
  std::deque<PointerEvent> pointer_;
  std::string status_;
  int polls_ = 0;
  struct Rectangle {
    int x, y, width, height;
  };
  Rectangle shown_{0, 0, 0, 0};  // the last view's screen rectangle
};
