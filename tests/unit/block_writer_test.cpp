// write_block: a block read, written back and read again gives the same bits in every setting the picture depends on.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/palette_scaling.h"
#include "script/block_reader.h"
#include "script/block_writer.h"

namespace {

struct Read {
  std::vector<Fractal> blocks;
  int warnings = 0;
  int errors = 0;
};

// Parses with the diagnostics captured away from standard error.
Read read(const std::string& script) {
  Diagnostics diagnostics("test");
  TextInput input(script);
  testing::internal::CaptureStderr();
  ScriptBlocks blocks = read_blocks(input, diagnostics);
  testing::internal::GetCapturedStderr();
  return {blocks.blocks, diagnostics.warnings(), diagnostics.errors()};
}

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

void expect_same_picture_settings(const Fractal& a, const Fractal& b, const std::string& text) {
  SCOPED_TRACE(text);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.renderer, b.renderer);
  for (auto [x, y] : {std::pair{a.x0, b.x0}, {a.x1, b.x1}, {a.y0, b.y0}, {a.y1, b.y1}, {a.z0, b.z0}, {a.z1, b.z1},
                      {a.zscale, b.zscale}, {a.phi, b.phi}, {a.light.x, b.light.x}, {a.light.y, b.light.y},
                      {a.light.z, b.light.z}, {a.viewer.y, b.viewer.y}, {a.viewer.z, b.viewer.z}})
    EXPECT_EQ(bits(x), bits(y));
  EXPECT_EQ(a.step, b.step);
  EXPECT_EQ(a.requested_step, b.requested_step);
  EXPECT_EQ(a.maxiter, b.maxiter);
  EXPECT_EQ(a.no_display, b.no_display);
  EXPECT_EQ(a.screen_x, b.screen_x);
  EXPECT_EQ(a.screen_y, b.screen_y);
  EXPECT_EQ(a.screen_width, b.screen_width);
  EXPECT_EQ(a.screen_height, b.screen_height);
  ASSERT_EQ(a.palette.size(), b.palette.size());
  for (size_t k = 0; k < a.palette.size(); ++k) {
    EXPECT_EQ(a.palette[k].red, b.palette[k].red) << k;
    EXPECT_EQ(a.palette[k].green, b.palette[k].green) << k;
    EXPECT_EQ(a.palette[k].blue, b.palette[k].blue) << k;
  }
}

TEST(BlockWriter, BlocksReadBackToTheSameSettings) {
  // Each case: a block as a person writes it, and whether it warns.
  struct Case {
    const char* script;
    bool warns;
  };
  const Case cases[] = {
      {"cpm { maxiter(50); };", false},
      {"mandelbrot { xrange(-0.7975, -0.7325); yrange(0.105, 0.15375); maxiter(300); "
       "spread_colours(0, 299, 0, 0, 64, 255, 255, 255); };",
       false},
      // Overlapping spreads, colours that wrap, entries left black.
      {"lsm { maxiter(600); spread_colours(30, 599, 300, -5, 64, 0, 255, 1000); spread_colours(100, 120, 1, 2, 3, 4, "
       "5, 6); spread_colours(7, 7, 9, 9, 9, 9, 9, 9); };",
       false},
      // The limit at its largest, written as 65535 or wrapped from 131071.
      {"cpmarg { maxiter(131071); spread_colours(0, 65534, 0, 0, 0, 255, 128, 64); };", false},
      // Reversed and negative ranges, a deep window near 2, a window near 0.
      {"cpm2 { xrange(1.9999999999, 1.99999999989); yrange(-1, -0.99999999999); };", false},
      {"cpmi { xrange(0.0000000000001, -0.0000000000001); yrange(-0.00000000000007, 0.00000000000008); };", false},
      // Relief settings: angle, step, height range, light, rectangle.
      {"cpm { show(3d, 1.2, 3); zrange(0.6, 1); set_lightpos(2, -1, 1); screen(10, 20, 500, 400); };", false},
      {"cpm2 { screen(0, 0, 640, 480); show(3ds, 0.35, 40); set_lightpos(0.3, 0.0000001, -7); };", false},
      // A step refused after a good one: 3ds draws the refused count, 3d strides by the good one.
      {"cpm { show(3ds, 1, 5); show(3ds, 1, 900); };", true},
      {"cpm { show(3d, 1, 0); };", true},
      // A step accepted on a tall rectangle that later shrank below it.
      {"cpm { show(3d, 0.8, 300); screen(0, 0, 200, 100); };", false},
      {"cpmnum { screen(-5, 700, 1030, 900); no_display(); method(lsm); show(bsm); };", false},
      // Refused settings keep the earlier ones.
      {"cpm { maxiter(90); spread_colours(0, 89, 1, 1, 1, 2, 2, 2); maxiter(0); zrange(3, 3); set_lightpos(0, 0, 0); "
       "spread_colours(5, 95, 0, 0, 0, 0, 0, 0); };",
       true},
  };
  for (const Case& c : cases) {
    const Read original = read(c.script);
    ASSERT_EQ(original.errors, 0) << c.script;
    ASSERT_EQ(original.blocks.size(), 1u) << c.script;
    EXPECT_EQ(original.warnings != 0, c.warns) << c.script;
    const std::string text = write_block(original.blocks[0], "view.tga");
    const Read again = read(text);
    ASSERT_EQ(again.errors, 0) << text;
    ASSERT_EQ(again.blocks.size(), 1u) << text;
    expect_same_picture_settings(original.blocks[0], again.blocks[0], text);
    EXPECT_EQ(again.blocks[0].tga_name, "view.tga");
    // What the block writes is itself written the same way: the text is a fixed point.
    EXPECT_EQ(write_block(again.blocks[0], "view.tga"), text);
  }
}

TEST(BlockWriter, EveryBlockOfTheExamplesAndTheFuzzCorpusReadsBack) {
  // Scripts people and the fuzzer wrote: every block that parses, written
  // back and read again, gives the same settings.
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  int blocks = 0;
  for (const char* folder : {"examples", "fuzz/corpus"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      if (entry.path().extension() != ".scr") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      for (const Fractal& block : read(text.str()).blocks) {
        const std::string written = write_block(block, "view.tga");
        const Read again = read(written);
        ASSERT_EQ(again.blocks.size(), 1u) << entry.path() << "\n" << written;
        expect_same_picture_settings(block, again.blocks[0], entry.path().string() + "\n" + written);
        ++blocks;
      }
    }
  }
  EXPECT_GT(blocks, 50);
}

TEST(BlockWriter, ABlockWithoutWarningsIsWrittenWithoutWarnings) {
  const Read original = read("lsm { show(3ds, 2, 7); maxiter(1000); spread_colours(0, 999, 0, 0, 0, 9, 9, 9); };");
  ASSERT_EQ(original.warnings, 0);
  EXPECT_EQ(read(write_block(original.blocks[0], "")).warnings, 0);
  EXPECT_EQ(write_block(original.blocks[0], "").find("save_tga"), std::string::npos);
}

TEST(BlockWriter, PlainTgaNames) {
  for (const char* name : {"view.tga", "0001.tga", "a_b.c"}) EXPECT_TRUE(is_plain_tga_name(name)) << name;
  for (const char* name : {"", "../x.tga", "/tmp/x.tga", "a b.tga", "x\".tga", "x-y.tga"})
    EXPECT_FALSE(is_plain_tga_name(name)) << name;
}

TEST(PaletteScaling, TheSameLimitKeepsThePalette) {
  Fractal f = read("lsm { maxiter(600); spread_colours(30, 599, 0, 0, 64, 255, 255, 255); "
                   "spread_colours(0, 29, 9, 9, 9, 1, 1, 1); };")
                  .blocks[0];
  const std::vector<Rgb> before = f.palette;
  set_maxiter_keeping_palette(f, 600);
  ASSERT_EQ(f.palette.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(f.palette[k].green, before[k].green) << k;
}

TEST(PaletteScaling, SpreadsCoverTheSameShareOfTheNewLimit) {
  // Spreads covering 0-29 and 30-599 of 600 cover 0-59 and 60-1199 of 1200, and 0-2, 3-59 of 60.
  const char* script = "lsm { maxiter(600); spread_colours(0, 29, 9, 9, 9, 1, 1, 1); "
                       "spread_colours(30, 599, 0, 0, 64, 255, 255, 255); };";
  struct Case {
    uint16_t maxiter;
    const char* same;
  };
  const Case cases[] = {
      {1200, "lsm { maxiter(1200); spread_colours(0, 59, 9, 9, 9, 1, 1, 1); "
             "spread_colours(60, 1199, 0, 0, 64, 255, 255, 255); };"},
      {60, "lsm { maxiter(60); spread_colours(0, 2, 9, 9, 9, 1, 1, 1); spread_colours(3, 59, 0, 0, 64, 255, 255, 255); };"},
      {1, "lsm { maxiter(1); spread_colours(0, 0, 9, 9, 9, 1, 1, 1); spread_colours(0, 0, 0, 0, 64, 255, 255, 255); };"},
  };
  for (const Case& c : cases) {
    Fractal f = read(script).blocks[0];
    set_maxiter_keeping_palette(f, c.maxiter);
    const Fractal expected = read(c.same).blocks[0];
    expect_same_picture_settings(f, expected, c.same);
  }
}

}  // namespace
