// What shows the framebuffer to a person: an SDL2 window when one can be had, nothing otherwise.
#pragma once

#include <deque>
#include <memory>

#include "display/console.h"

// Shows video memory while a display mode is open.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // A mode of this size opened: show its picture (black at first).
  virtual void open(int width, int height) = 0;
  // Shows what changed in video memory; rate-limited unless forced.
  virtual void refresh(bool force) = 0;
  // The mode closed: stop showing it.
  virtual void close() = 0;
  // True while something a person can see is shown.
  virtual bool visible() const = 0;
  // Appends the keys pressed on what is shown; never blocks.
  virtual void collect_keys(std::deque<int>& keys) = 0;
};

// The display calls these; they go to the presenter in use, if any.
void presenter_open(int width, int height);
void presenter_refresh(bool force);
void presenter_close();
bool presenter_visible();

// Lets the first presenter_open try for a window. Only the program asks for
// one: library users such as the unit tests stay headless unless they ask.
void presenter_enable_window();
// Replaces the presenter in use (nullptr: headless); tests and benchmarks.
void presenter_use(std::unique_ptr<Presenter> presenter);
// Closes the window and lets go of the display server; idempotent.
void presenter_shutdown();

// A key source that reads whatever the presenter shows; ready only while it is visible.
std::unique_ptr<KeySource> presenter_keys();
