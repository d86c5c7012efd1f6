// The seam between a renderer and the platform: plotting, the abort key and progress.
#pragma once

#include <cstdint>

class Console;
class Diagnostics;
class Display;
class Fractal;
class OrbitEndStore;

// What a renderer draws through and asks. The display, the window and the
// console stand behind `DisplayContext`; tests supply their own.
class RenderContext {
 public:
  virtual ~RenderContext() = default;

  virtual void plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) = 0;
  // A palette entry; indices outside the palette draw entry 0.
  virtual void plot_index(int16_t x, int16_t y, int32_t index) = 0;
  // A point-method value through the palette.
  virtual void plot_value(int16_t x, int16_t y, float value) = 0;
  // Looks for a waiting key and consumes it; true when it is `abort_key`, or
  // when the run is to end.
  virtual bool abort_requested(int abort_key) = 0;
  // The same after a long stretch of work without a poll (a group of orbits,
  // a wait for a row, a stretch of the boundary scan): the keyboard is looked
  // at now, not after the many polls that pace the cheap per-pixel ones.
  virtual bool abort_requested_after_work(int abort_key) { return abort_requested(abort_key); }
  // `done` units (rows or cells) of `total` are finished.
  virtual void progress(int64_t done, int64_t total) = 0;
  // How many threads may evaluate rows; 1 keeps everything on the drawing thread.
  virtual int threads() const { return 1; }
  // `count` point values of a row have been evaluated, on whichever thread
  // did it (so an override must be thread-safe); for tests and measurements.
  virtual void points_evaluated(int count) { (void)count; }
  // The display whose pixels plotting goes straight to, for a renderer that
  // makes whole rows of pixel words ahead; null where plotting does anything
  // else (a test's context, a block that draws nothing).
  virtual Display* display_for_rows() { return nullptr; }
  // Clear until the first boundary scan of the run has drained its stack:
  // that one follows the four edge neighbours, every later one all eight.
  // A context of its own starts a run of its own.
  virtual int16_t& expansion_mode() { return expansion_mode_; }
  // Whether work that gives the same bytes may be skipped or shared (see
  // RunOptions::shortcuts).
  virtual bool shortcuts() const { return true; }
  // Where the run keeps orbit ends for later blocks; null: nowhere.
  virtual OrbitEndStore* orbit_end_store() { return nullptr; }

 private:
  int16_t expansion_mode_ = 0;
};

// What one run's blocks render with: its display and console, how many
// threads evaluate rows, what a boundary scan leaves for the next one, and
// where notes for a person go (none when null).
struct RenderTarget {
  Display& display;
  Console& console;
  int threads = 1;
  int16_t expansion_mode = 0;
  Diagnostics* diagnostics = nullptr;
  bool shortcuts = true;
  OrbitEndStore* orbit_ends = nullptr;  // owned by the run; null: no ends are kept
};

// Plots into the run's display through the block's palette and polls its console.
class DisplayContext : public RenderContext {
 public:
  DisplayContext(const Fractal& fractal, RenderTarget& target) : fractal_(fractal), target_(target) {}

  void plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) override;
  void plot_index(int16_t x, int16_t y, int32_t index) override;
  void plot_value(int16_t x, int16_t y, float value) override;
  bool abort_requested(int abort_key) override;
  bool abort_requested_after_work(int abort_key) override;
  // Feeds the terminal's progress line (when one is shown).
  void progress(int64_t done, int64_t total) override;
  int threads() const override { return target_.threads; }
  Display* display_for_rows() override;
  int16_t& expansion_mode() override { return target_.expansion_mode; }
  bool shortcuts() const override { return target_.shortcuts; }
  OrbitEndStore* orbit_end_store() override { return target_.orbit_ends; }

 private:
  const Fractal& fractal_;
  RenderTarget& target_;
};
