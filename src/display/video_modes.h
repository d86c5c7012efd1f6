// Video modes and banked video memory: mode table, the display's state, offsets and banks.
#pragma once

#include <cstdint>

#include "display/video_memory.h"

enum PixelKind : uint16_t {
  PIXEL_NONE = 0,
  PIXEL_15 = 0x15,
  PIXEL_16 = 0x16,
  PIXEL_16_DITHERED = 0x116,
  PIXEL_24 = 0x24,
};

struct VideoMode {
  const char* name;
  uint16_t vesa_mode;
  PixelKind kind;
};

// Searched in order; ends with a row whose name is null.
extern const VideoMode mode_table[];

constexpr uint32_t video_memory_size = 1u << 21;
constexpr uint16_t no_bank = 0xFFFF;
constexpr uint16_t text_mode = 3;

class Display;
class Console;

// The dither generator: the state advanced once, and the draw it gives.
inline uint16_t dither_step(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<uint16_t>(state);
}
using PixelWriter = void (*)(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);

// One run's display: the adapter's mode, its video memory and the dither
// generator that runs on across all blocks of the run.
class Display {
 public:
  // `console`, when given, shows the memory to a person while a mode is open.
  explicit Display(Console* console = nullptr);
  ~Display() {
    if (open_mode != 0) close();
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Opens the display in the named mode; 1 when set and usable, 0 otherwise.
  int open(const char* name);
  void close();
  int vesa_get_mode() const { return current_vesa_mode_; }
  int vesa_set_mode(uint16_t mode);
  void vesa_select_bank(uint16_t bank);

  // Byte offset of pixel (x, y) with the given bytes per pixel, modulo 2^21.
  uint32_t pixel_offset(uint16_t x, uint16_t y, uint32_t bytes_per_pixel) const {
    return (static_cast<uint32_t>(y) * bytes_per_line + static_cast<uint32_t>(x) * bytes_per_pixel) &
           (video_memory_size - 1);
  }
  // Selects the bank of offset o if another one is selected.
  void select_bank_of(uint32_t o) {
    uint16_t bank = static_cast<uint16_t>(o >> 16);
    if (bank != selected_bank) vesa_select_bank(bank);
  }

  void put_pixel(uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) { put_pixel_writer(*this, x, y, r, g, b); }
  // Reads pixel (x, y) back as red, green, blue; fills nothing when no pixel kind is set.
  void get_pixel(uint16_t x, uint16_t y, uint8_t& r, uint8_t& g, uint8_t& b);

  // The dither generator's next draw.
  uint16_t dither_draw() { return dither_step(dither_state); }
  // Stores a 16-bit pixel word made ahead (pack_pixel_16) as put_pixel_16 stores it.
  void put_packed_16(uint16_t x, uint16_t y, uint16_t word);

  int16_t open_mode = 0;   // VESA mode set by open; 0 while closed
  int16_t saved_mode = 0;  // mode current before open
  uint16_t bytes_per_line = 0;
  PixelKind pixel_kind = PIXEL_NONE;
  PixelWriter put_pixel_writer = nullptr;
  uint16_t selected_bank = no_bank;
  uint32_t bank_selections = 0;  // how many times a bank was selected (tests and benchmarks)
  uint32_t dither_state = 1;     // 1 when the run starts
  VideoMemory memory{video_memory_size};

 private:
  uint16_t current_vesa_mode_ = text_mode;  // what the adapter shows
  Console* console_;
};
