// Pixel formats: the four writers and read-back.
#pragma once

#include <cstdint>

#include "display/video_modes.h"

void put_pixel_15(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_16(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_24_aligned(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_24_split(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);

PixelWriter choose_pixel_writer(PixelKind kind, uint16_t line_bytes);

// The word put_pixel_16 stores for a colour; `dither`, when given, is the
// generator's state, advanced by the three draws of a dithered pixel. Rows of
// words can so be made ahead, on any thread, from the state their first
// pixel will find, and stored in order with Display::put_packed_16.
uint16_t pack_pixel_16(uint8_t r, uint8_t g, uint8_t b, uint32_t* dither);
// The dither generator's state `draws` draws after `state`, without making them.
uint32_t dither_state_after(uint32_t state, uint64_t draws);
