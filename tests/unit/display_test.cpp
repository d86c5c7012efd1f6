// Display: mode table, offsets, banks, pixel writers, read-back and the dither generator.
#include <gtest/gtest.h>

#include "display/pixel_formats.h"
#include "display/terminal_preview.h"
#include "display/video_modes.h"

namespace {

// word_at reads a little-endian 16-bit pixel from video memory at byte offset o.
class DisplayTest : public testing::Test {
 protected:
  uint16_t word_at(uint32_t o) { return static_cast<uint16_t>(d.memory[o] | d.memory[o + 1] << 8); }
  Display d;
};

TEST_F(DisplayTest, TextModeBeforeTheFirstOpen) { EXPECT_EQ(d.vesa_get_mode(), 3); }

// Names must match exactly, so a different letter case or a trailing space fails. The line length
// is width times bytes per pixel: 1024*2 = 2048, 640*2 = 1280, 800*3 = 2400.
TEST_F(DisplayTest, ModesAreFoundByExactName) {
  struct Case {
    const char* name;
    int opens;
    int vesa;
    PixelKind kind;
    uint16_t line;
  } cases[] = {
      {"1024x768 64kr", 1, 0x117, PIXEL_16_DITHERED, 2048}, {"640x480 32k", 1, 0x110, PIXEL_15, 1280},
      {"800x600 16m", 1, 0x115, PIXEL_24, 2400},            {"1024x768 64KR", 0, 0, PIXEL_NONE, 0},
      {"1024x768 64kr ", 0, 0, PIXEL_NONE, 0},              {"", 0, 0, PIXEL_NONE, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.open(c.name), c.opens) << c.name;
    EXPECT_EQ(d.open_mode, c.vesa) << c.name;
    if (c.opens) {
      EXPECT_EQ(d.pixel_kind, c.kind);
      EXPECT_EQ(d.bytes_per_line, c.line);
      EXPECT_EQ(d.vesa_get_mode(), c.vesa);
      d.close();
      EXPECT_EQ(d.vesa_get_mode(), 3);
    }
  }
}

// A second open fails and keeps the first mode. After close the next open saves text mode 3 again
// and has no bank selected yet.
TEST_F(DisplayTest, OpeningTwiceChangesNothing) {
  ASSERT_EQ(d.open("640x480 64k"), 1);
  EXPECT_EQ(d.open("1024x768 64kr"), 0);
  EXPECT_EQ(d.pixel_kind, PIXEL_16);
  d.close();
  ASSERT_EQ(d.open("1024x768 64kr"), 1);
  EXPECT_EQ(d.saved_mode, 3);
  EXPECT_EQ(d.selected_bank, no_bank);  // the first access selects its bank
}

TEST_F(DisplayTest, OpenClearsVideoMemory) {
  d.memory[12345] = 7;
  ASSERT_EQ(d.open("1024x768 64k"), 1);
  EXPECT_EQ(d.memory[12345], 0);
}

// Offset = y*2048 + x*2, for example 767*2048 + 1023*2 = 1572862, which lies in bank 23. Column
// 65535 gives 131070, and 1024*2048 is exactly 2 MiB, which wraps to 0.
TEST_F(DisplayTest, OffsetsWrapWithinTwoMegabytes) {
  ASSERT_EQ(d.open("1024x768 64kr"), 1);
  EXPECT_EQ(d.pixel_offset(1023, 767, 2), 1572862u);
  EXPECT_EQ(d.pixel_offset(1023, 767, 2) >> 16, 23u);
  EXPECT_EQ(d.pixel_offset(65535, 0, 2), 131070u);  // column -1 lands in a later line
  EXPECT_EQ(d.pixel_offset(0, 1024, 2), 0u);        // 2 MiB wraps to the start
}

// 1024*768*2 = 1572864 bytes, or 24 banks of 64 KiB. Raster order changes bank only when it
// crosses a boundary, so each bank is selected once and the last one is 23.
TEST_F(DisplayTest, OneBankSelectionPer64KilobytesInRasterOrder) {
  ASSERT_EQ(d.open("1024x768 64k"), 1);
  uint32_t before = d.bank_selections;
  for (uint16_t y = 0; y < 768; ++y)
    for (uint16_t x = 0; x < 1024; ++x) d.put_pixel(x, y, 1, 2, 3);
  EXPECT_EQ(d.bank_selections - before, 24u);
  EXPECT_EQ(d.selected_bank, 23);
}

// 32k packs 5-5-5 bits, 64k packs 5-6-5 bits, and 16m stores blue, green, red. For (13, 77, 255)
// in 32k: 1<<10 | 9<<5 | 31 = 0x053F, which reads back as 8, 72, 248.
TEST_F(DisplayTest, WritersPackEachKind) {
  struct Case {
    const char* mode;
    uint8_t r, g, b;
    std::vector<uint8_t> bytes;  // at the pixel's offset
    uint8_t rr, rg, rb;          // read back
  } cases[] = {
      {"640x480 32k", 255, 0, 0, {0x00, 0x7C}, 248, 0, 0},
      {"640x480 64k", 255, 0, 0, {0x00, 0xF8}, 248, 0, 0},
      {"640x480 16m", 255, 0, 0, {0x00, 0x00, 0xFF}, 255, 0, 0},
      {"640x480 32k", 13, 77, 255, {0x3F, 0x05}, 8, 72, 248},
      {"640x480 64k", 13, 77, 255, {0x7F, 0x0A}, 8, 76, 248},
      {"640x480 16m", 13, 77, 254, {254, 77, 13}, 13, 77, 254},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(d.open(c.mode), 1);
    d.put_pixel(3, 2, c.r, c.g, c.b);
    uint32_t o = d.pixel_offset(3, 2, c.bytes.size());
    for (size_t k = 0; k < c.bytes.size(); ++k) EXPECT_EQ(d.memory[o + k], c.bytes[k]) << c.mode << " byte " << k;
    uint8_t r = 1, g = 1, b = 1;
    d.get_pixel(3, 2, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.rr, c.rg, c.rb})) << c.mode;
    d.close();
  }
}

// In a 1920-byte line, (85, 34) starts at 34*1920 + 85*3 = 65535, the last byte of bank 0. The
// pixel therefore spans two banks, and the split writer selects each bank in turn.
TEST_F(DisplayTest, ThreeBytePixelsAcrossABankBoundary) {
  EXPECT_EQ(choose_pixel_writer(PIXEL_24, 1920), put_pixel_24_split);
  EXPECT_EQ(choose_pixel_writer(PIXEL_24, 2048), put_pixel_24_aligned);
  ASSERT_EQ(d.open("640x480 16m"), 1);
  EXPECT_EQ(d.put_pixel_writer, put_pixel_24_split);
  EXPECT_EQ(d.pixel_offset(85, 34, 3), 65535u);
  uint32_t before = d.bank_selections;
  d.put_pixel(85, 34, 0x11, 0x22, 0x33);
  EXPECT_EQ(d.memory[65535], 0x33);
  EXPECT_EQ(d.memory[65536], 0x22);
  EXPECT_EQ(d.memory[65537], 0x11);
  EXPECT_EQ(d.bank_selections - before, 2u);  // bank 0 for blue, bank 1 for green
  EXPECT_EQ(d.selected_bank, 1);
  uint8_t r, g, b;
  d.get_pixel(85, 34, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x11, 0x22, 0x33}));
}

// The draw values are pinned exactly. The check on the low three bits only confirms that they
// cycle with period 8 from state 1.
TEST_F(DisplayTest, DitherGenerator) {
  EXPECT_EQ(d.dither_state, 1u) << "a run's generator starts at 1";
  EXPECT_EQ(d.dither_draw(), 0x7EA6);
  EXPECT_EQ(d.dither_draw(), 0xB0E7);
  EXPECT_EQ(d.dither_draw(), 0xE494);
  // Low three bits repeat with period 8.
  d.dither_state = 1;
  const int low_bits[] = {6, 7, 4, 5, 2, 3, 0, 1, 6, 7, 4, 5, 2, 3, 0, 1};
  for (int expected : low_bits) EXPECT_EQ(d.dither_draw() & 7, expected);
}

// dither_state_after must give the state reached by stepping draws times, for several start
// states, including counts in the millions.
TEST(DitherJump, LandsWhereTheDrawsWouldHaveLed) {
  for (uint32_t start : {1u, 0u, 0xDEADBEEFu}) {
    uint32_t stepped = start;
    uint64_t made = 0;
    // The counts ascend, so stepped keeps advancing from the previous count instead of starting
    // again.
    for (uint64_t draws : {0ull, 1ull, 2ull, 3ull, 100ull, 3ull * 1024 * 768 + 5, 5'000'000ull}) {
      for (; made < draws; ++made) dither_step(stepped);
      EXPECT_EQ(dither_state_after(start, draws), stepped) << start << " after " << draws;
    }
  }
}

// In the dithered 64k mode each colour is shifted by the generator before 5-6-5 packing, and the
// expected word is built from the shifted values.
TEST_F(DisplayTest, DitheredWritesPerturbBeforePacking) {
  ASSERT_EQ(d.open("1024x768 64kr"), 1);
  d.dither_state = 1;
  // The first three pixels move by (+1,+2,+1), (+2,+1,-2), (-3,0,+1).
  struct Case {
    uint8_t r, g, b;
    int er, eg, eb;
  } cases[] = {{6, 2, 6, 7, 4, 7}, {6, 2, 6, 8, 3, 4}, {6, 2, 6, 3, 2, 7}};
  uint16_t x = 0;
  for (const auto& c : cases) {
    d.put_pixel(x, 0, c.r, c.g, c.b);
    uint16_t expected = static_cast<uint16_t>((c.er / 8) * 2048 + (c.eg / 4) * 32 + c.eb / 8);
    EXPECT_EQ(word_at(d.pixel_offset(x, 0, 2)), expected) << x;
    ++x;
  }
  // White and black stay put whatever the draws; dropped candidates still draw.
  for (int k = 0; k < 16; ++k) {
    d.put_pixel(10, 10, 255, 255, 255);
    EXPECT_EQ(word_at(d.pixel_offset(10, 10, 2)), 0xFFFF);
    uint8_t r, g, b;
    d.get_pixel(10, 10, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{248, 252, 248}));
    d.put_pixel(11, 10, 0, 0, 0);
    EXPECT_EQ(word_at(d.pixel_offset(11, 10, 2)), 0);
  }
  // 3 pixels + 16*2 writes = 35 writes, and each advances the generator three times, even white
  // and black, whose shift is dropped: 3*35 steps from 1.
  EXPECT_EQ(d.dither_state, [] {
    uint32_t s = 1;
    for (int k = 0; k < 3 * (3 + 32); ++k) s = s * 1103515245u + 12345u;
    return s;
  }());
}

// Reading back needs a pixel kind, so before any open the outputs are left as they were.
TEST_F(DisplayTest, ReadingBackNeedsAPixelKindAndDrawsNothing) {
  // No mode opened yet: no pixel kind, nothing is filled in.
  uint8_t r = 1, g = 2, b = 3;
  d.get_pixel(1, 1, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{1, 2, 3}));

  // In a dithered mode, reading back gives the packed colour and draws nothing
  // from the generator: the next write is perturbed as if no read had happened.
  ASSERT_EQ(d.open("640x480 64kr"), 1);
  d.dither_state = 1;
  d.put_pixel(1, 1, 6, 2, 6);  // moved by (+1,+2,+1): (7, 4, 7) packs to (0, 4, 0)
  const uint32_t state = d.dither_state;
  d.get_pixel(1, 1, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 4, 0}));
  EXPECT_EQ(d.dither_state, state);
  d.put_pixel(2, 1, 6, 2, 6);  // the second draw's move, (+2,+1,-2): (8, 3, 4) packs to (8, 0, 0)
  d.get_pixel(2, 1, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{8, 0, 0}));
}

}  // namespace

namespace {

// The cell count is limited by the picture's pixels, by 1024x512 and by the terminal minus one
// prompt row. Sizes that are too small, implausibly large or empty give no cells. For example, a
// 2x3 terminal gives 2x2, but 2x2 gives none.
TEST(PreviewCells, NeverMoreCellsThanPixelsNorBeyondTheBounds) {
  struct Case {
    int width, height, columns, rows;
    PreviewCells cells;
  } cases[] = {
      {1024, 768, 100, 40, {100, 39}},       // one row left for the prompt
      {64, 48, 200, 100, {64, 48}},          // no more cells than pixels
      {1024, 768, 3000, 3000, {1024, 512}},  // the fixed bounds
      {1024, 768, 4000, 4001, {1024, 512}},
      {64, 48, 20000, 20000, {}},            // a size no terminal has
      {64, 48, 4001, 10, {}},
      {64, 48, 1, 1, {}},                    // too small
      {64, 48, 2, 2, {}},
      {64, 48, 2, 3, {2, 2}},
      {0, 48, 80, 24, {}},                   // an empty picture
      {2048, 1024, 80, 24, {}},              // larger than video memory
  };
  for (const auto& c : cases) {
    const PreviewCells got = preview_cells(c.width, c.height, c.columns, c.rows);
    EXPECT_EQ((std::vector<int>{got.columns, got.rows}), (std::vector<int>{c.cells.columns, c.cells.rows}))
        << c.width << "x" << c.height << " on " << c.columns << "x" << c.rows;
  }
}

}  // namespace
