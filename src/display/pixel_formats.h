// Pixel formats: the four writers, read-back and the dither generator.
#pragma once

#include <cstdint>

#include "display/video_modes.h"

// Dither generator: 1 at program start, runs on across all blocks of a run.
extern uint32_t dither_state;
inline uint16_t dither_draw() {
  dither_state = dither_state * 1103515245u + 12345u;
  return static_cast<uint16_t>(dither_state);
}

void put_pixel_15(uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_16(uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_24_aligned(uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_24_split(uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);

PixelWriter choose_pixel_writer(PixelKind kind, uint16_t line_bytes);

// Reads pixel (x, y) back as red, green, blue; fills nothing when no pixel kind is set.
void display_get_pixel(uint16_t x, uint16_t y, uint8_t& r, uint8_t& g, uint8_t& b);
