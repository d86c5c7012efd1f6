// The explorer's loop over small platform interfaces: a screen that draws and delivers input, and the outputs.
#pragma once

#include <string>

#include "app/explorer.h"
#include "display/pointer_event.h"

// One input: a key, or what the pointer did.
struct ExplorerInput {
  bool is_key = true;
  int key = 0;
  PointerEvent pointer;
};

// Where the view is drawn and input comes from: the window, the terminal, or a test.
class ExplorerScreen {
 public:
  virtual ~ExplorerScreen() = default;
  // Draws the view; false when input arrived first and cut it short (the
  // input stays to be read).
  virtual bool draw(const Fractal& view) = 0;
  // Waits for the next input; false when none can come any more (the window
  // was closed, the keyboard is gone). `drawn` tells whether the picture on
  // show is the whole view.
  virtual bool next_input(ExplorerInput& input, bool drawn) = 0;
  // The status: the window's title, or the line under the picture.
  virtual void show_status(const std::string& text) = 0;
};

// What s, k and w do; each returns what the status should say of it.
class ExplorerOutputs {
 public:
  virtual ~ExplorerOutputs() = default;
  virtual std::string print_block(const Fractal& view) = 0;
  virtual std::string append_keyframe(const Fractal& view) = 0;
  virtual std::string save_picture(const Fractal& view) = 0;
};

// Runs the explorer until it quits or input ends: draws each new view
// (again after a draw that input cut short, unless that input was Escape),
// passes every input to the explorer and carries out its requests.
void run_explorer(Explorer& explorer, ExplorerScreen& screen, ExplorerOutputs& outputs);
