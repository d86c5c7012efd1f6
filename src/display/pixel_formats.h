// Pixel formats: the four writers and read-back.
#pragma once

#include <cstdint>

#include "display/video_modes.h"

void put_pixel_15(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_16(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_24_aligned(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);
void put_pixel_24_split(Display& display, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b);

PixelWriter choose_pixel_writer(PixelKind kind, uint16_t line_bytes);
