// Pixel formats: the four writers and read-back.
#include "display/pixel_formats.h"

namespace {

// The word goes in low byte first, at `o`, and high byte at `o + 1`; the caller has already
// selected the bank that holds `o`.
void store_word(Display& d, uint32_t o, uint16_t word) {
  d.memory[o] = static_cast<uint8_t>(word);
  d.memory[o + 1] = static_cast<uint8_t>(word >> 8);
}

// Reads back what store_word wrote: low byte at `o`, high byte at `o + 1`.
uint16_t load_word(const Display& d, uint32_t o) {
  return static_cast<uint16_t>(d.memory[o] | (d.memory[o + 1] << 8));
}

// A candidate outside 0..255 is dropped and the component kept.
uint8_t perturb(uint8_t component, int delta) {
  // For example, component 254 with delta 3 gives 257, so 254 is returned unchanged.
  int candidate = component + delta;
  return (candidate >= 0 && candidate <= 255) ? static_cast<uint8_t>(candidate) : component;
}

// Next byte of a 3-byte pixel: a bank that begins there is selected first.
uint32_t next_byte_offset(Display& d, uint32_t o) {
  // The mask wraps the offset within video memory. A bank is 64 KiB, so a bank boundary shows as
  // zero low 16 bits: 0xFFFF steps to 0x10000 and bank 1 is selected.
  o = (o + 1) & (video_memory_size - 1);
  if ((o & 0xFFFF) == 0) d.vesa_select_bank(static_cast<uint16_t>(o >> 16));
  return o;
}

}  // namespace

void put_pixel_15(Display& d, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) {
  uint32_t o = d.pixel_offset(x, y, 2);
  d.select_bank_of(o);
  // Each component keeps its top five bits. For r=255, g=128, b=0: 31*1024 + 16*32 + 0 = 32256.
  store_word(d, o, static_cast<uint16_t>((r / 8) * 1024 + (g / 8) * 32 + b / 8));
}

uint16_t pack_pixel_16(uint8_t r, uint8_t g, uint8_t b, uint32_t* dither) {
  if (dither != nullptr) {
    // All three draws are made whether or not their candidates are used.
    r = perturb(r, (dither_step(*dither) & 5) - 3);
    g = perturb(g, (dither_step(*dither) & 3) - 1);
    b = perturb(b, (dither_step(*dither) & 5) - 3);
  }
  return static_cast<uint16_t>((r / 8) * 2048 + (g / 4) * 32 + b / 8);
}

void put_pixel_16(Display& d, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) {
  // The shared dither state advances only in the dithered kind.
  const uint16_t word = pack_pixel_16(r, g, b, d.pixel_kind == PIXEL_16_DITHERED ? &d.dither_state : nullptr);
  d.put_packed_16(x, y, word);
}

void Display::put_packed_16(uint16_t x, uint16_t y, uint16_t word) {
  uint32_t o = pixel_offset(x, y, 2);
  select_bank_of(o);
  store_word(*this, o, word);
}

uint32_t dither_state_after(uint32_t state, uint64_t draws) {
  // The generator's step is the affine map s -> a s + c; its n-th power is
  // s -> A s + C, found by squaring the map for each bit of n.
  uint32_t a = 1103515245u, c = 12345u;
  uint32_t power_a = 1, power_c = 0;
  // For draws=2, bit 0 is clear, so only the map is squared (c becomes ac+c, a becomes a²). Bit 1
  // then sets A=a² and C=ac+c, which is two steps. All arithmetic wraps mod 2^32.
  for (; draws != 0; draws >>= 1) {
    if (draws & 1) {
      power_a = a * power_a;
      power_c = a * power_c + c;
    }
    c = a * c + c;
    a = a * a;
  }
  return power_a * state + power_c;
}

// Chosen only when the row length divides 65536, so a bank boundary always begins a row. A pixel's
// three bytes then share one bank.
void put_pixel_24_aligned(Display& d, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) {
  uint32_t o = d.pixel_offset(x, y, 3);
  d.select_bank_of(o);
  d.memory[o] = b;
  d.memory[(o + 1) & (video_memory_size - 1)] = g;
  d.memory[(o + 2) & (video_memory_size - 1)] = r;
}

// Any byte of the pixel may start a new bank, so each later byte goes through next_byte_offset.
void put_pixel_24_split(Display& d, uint16_t x, uint16_t y, uint8_t r, uint8_t g, uint8_t b) {
  uint32_t o = d.pixel_offset(x, y, 3);
  d.select_bank_of(o);
  d.memory[o] = b;
  o = next_byte_offset(d, o);
  d.memory[o] = g;
  o = next_byte_offset(d, o);
  d.memory[o] = r;
}

PixelWriter choose_pixel_writer(PixelKind kind, uint16_t line_bytes) {
  switch (kind) {
    case PIXEL_15: return put_pixel_15;
    case PIXEL_16:
    case PIXEL_16_DITHERED: return put_pixel_16;
    // A 2048-byte row divides 65536 and gets the aligned writer. A 1920-byte row (640×3) leaves
    // 256 and gets the split one.
    case PIXEL_24: return (65536 % line_bytes == 0) ? put_pixel_24_aligned : put_pixel_24_split;
    default: return nullptr;
  }
}

void Display::get_pixel(uint16_t x, uint16_t y, uint8_t& r, uint8_t& g, uint8_t& b) {
  Display& d = *this;
  switch (d.pixel_kind) {
    case PIXEL_15: {
      uint32_t o = d.pixel_offset(x, y, 2);
      d.select_bank_of(o);
      uint16_t w = load_word(d, o);
      // The low bits are lost: a red of 255 written in 15 bits reads back as 248.
      r = static_cast<uint8_t>(((w / 1024) & 31) * 8);
      g = static_cast<uint8_t>(((w / 32) & 31) * 8);
      b = static_cast<uint8_t>((w & 31) * 8);
      break;
    }
    case PIXEL_16:
    case PIXEL_16_DITHERED: {
      uint32_t o = d.pixel_offset(x, y, 2);
      d.select_bank_of(o);
      uint16_t w = load_word(d, o);
      r = static_cast<uint8_t>((w / 2048) * 8);
      // Green has six bits, so it is scaled by 4 rather than 8.
      g = static_cast<uint8_t>(((w / 32) & 63) * 4);
      b = static_cast<uint8_t>((w & 31) * 8);
      break;
    }
    case PIXEL_24: {
      uint32_t o = d.pixel_offset(x, y, 3);
      d.select_bank_of(o);
      b = d.memory[o];
      o = next_byte_offset(d, o);
      g = d.memory[o];
      o = next_byte_offset(d, o);
      r = d.memory[o];
      break;
    }
    // For other kinds, r, g and b are left as the caller passed them.
    default:
      break;
  }
}
