// Video modes and banked video memory: mode table, display state, offsets and banks.
#pragma once

#include <cstdint>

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

using PixelWriter = void (*)(uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);

// The one display of the program.
extern int16_t open_mode;          // VESA mode set by display_open; 0 while closed
extern int16_t saved_mode;         // mode current before display_open
extern uint16_t bytes_per_line;
extern PixelKind pixel_kind;
extern PixelWriter display_put_pixel;
extern uint16_t selected_bank;
extern uint32_t bank_selections;   // how many times a bank was selected (for tests and benchmarks)
extern uint8_t video_memory[video_memory_size];

// Opens the display in the named mode; 1 when set and usable, 0 otherwise.
int display_open(const char* name);
void display_close();
int vesa_get_mode();
int vesa_set_mode(uint16_t mode);
void vesa_select_bank(uint16_t bank);

// Byte offset of pixel (x, y) with the given bytes per pixel, modulo 2^21.
inline uint32_t pixel_offset(uint16_t x, uint16_t y, uint32_t bytes_per_pixel) {
  return (static_cast<uint32_t>(y) * bytes_per_line + static_cast<uint32_t>(x) * bytes_per_pixel) &
         (video_memory_size - 1);
}

// Selects the bank of offset o if another one is selected.
inline void select_bank_of(uint32_t o) {
  uint16_t bank = static_cast<uint16_t>(o >> 16);
  if (bank != selected_bank) vesa_select_bank(bank);
}
