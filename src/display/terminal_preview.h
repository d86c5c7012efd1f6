// A finished picture shown on the terminal while its key wait lasts, where no window shows it.
#pragma once

#include <cstdint>

class Console;
class Display;

// Shows the rectangle (x, y, width, height) of video memory on standard output
// when that is a terminal, no window of the console is visible, ZELVOR_PREVIEW is not "0" and
// the build has a terminal image library; scaled to the terminal's size, in
// the best form it understands (sixel or kitty graphics, truecolor or 256-colour
// symbols). The terminal's screen comes back as it was when the object goes.
class TerminalPreview {
 public:
  TerminalPreview(Display& display, const Console& console, int x, int y, int width, int height);
  ~TerminalPreview();
  TerminalPreview(const TerminalPreview&) = delete;
  TerminalPreview& operator=(const TerminalPreview&) = delete;

  bool shown() const { return shown_; }

 private:
  bool shown_ = false;
};
