// A finished picture shown on the terminal while its key wait lasts, where no window shows it.
#pragma once

#include <cstdint>

class Console;
class Display;

// Terminals reporting more cells than this either way are taken to report
// nonsense and get no preview.
constexpr int preview_sane_cells = 4000;
// The most cells a preview takes, whatever the terminal offers.
constexpr int preview_most_columns = 1024;
constexpr int preview_most_rows = 512;
// The largest rectangle, in pixels, that is previewed: that of video memory.
constexpr int64_t preview_largest_picture = int64_t{1} << 20;

// The cells a preview of a width x height picture takes on a terminal of that
// size: never more than the picture has pixels either way nor the bounds
// above, one row left for the prompt; 0 x 0 when there is to be no preview.
struct PreviewCells {
  int columns = 0;
  int rows = 0;
};
PreviewCells preview_cells(int width, int height, int terminal_columns, int terminal_rows);

// Shows the rectangle (x, y, width, height) of video memory on standard output
// when that is a terminal, no window of the console is visible, ZELVOR_PREVIEW is not "0" and
// the build has a terminal image library; scaled to the terminal's size, in
// the best form it understands (sixel or kitty graphics, truecolor or 256-colour
// symbols). The terminal's screen comes back as it was when the object goes.
// A terminal that does not take the picture within a second is given up on.
class TerminalPreview {
 public:
  TerminalPreview(Display& display, const Console& console, int x, int y, int width, int height);
  ~TerminalPreview();
  TerminalPreview(const TerminalPreview&) = delete;
  TerminalPreview& operator=(const TerminalPreview&) = delete;

  bool shown() const { return shown_; }

 private:
  bool shown_ = false;
  int out_ = -1;  // a non-blocking descriptor of our own on standard output's terminal
};
