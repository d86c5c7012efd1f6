// What shows the framebuffer to a person: an SDL2 window when one can be had, nothing otherwise.
#pragma once

#include <deque>
#include <string>

#include "display/pointer_event.h"

class Display;

// Shows video memory while a display mode is open.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Appends what the pointer did on what is shown since the last call, oldest
  // first; never blocks. Nothing is kept before the first call, so a program
  // that takes only keys gathers none.
  virtual void collect_pointer(std::deque<PointerEvent>& events) { (void)events; }
  // What the window's title says.
  virtual void set_title(const std::string& title) { (void)title; }
  // A mode of this size opened on `display`: show its picture (black at
  // first). The display outlives the mode.
  virtual void open(const Display& display, int width, int height) = 0;
  // Shows what changed in video memory; rate-limited unless forced.
  virtual void refresh(bool force) = 0;
  // The mode closed: stop showing it.
  virtual void close() = 0;
  // True while something a person can see is shown.
  virtual bool visible() const = 0;
  // Appends the keys pressed on what is shown; never blocks.
  virtual void collect_keys(std::deque<int>& keys) = 0;
  // True once the person closed what is shown (a window's close button).
  virtual bool close_requested() const { return false; }
};
