// What shows the framebuffer to a person: an SDL2 window when one can be had, nothing otherwise.
#pragma once

#include <deque>

class Display;

// Shows video memory while a display mode is open.
class Presenter {
 public:
  virtual ~Presenter() = default;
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
