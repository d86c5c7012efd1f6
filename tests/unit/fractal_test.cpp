// Fractal: defaults, setting operations, their warnings and fatal errors, the TGA name rule.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>

#include "app/command_line.h"
#include "base/diagnostics.h"
#include "scene/fractal.h"

namespace {

// Plain colour triple so palette entries compare with the defaulted == and print through the
// operator<< below when an expectation fails.
struct Rgb3 {
  int r, g, b;
  bool operator==(const Rgb3&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb3& c) { return out << "(" << c.r << "," << c.g << "," << c.b << ")"; }
Rgb3 entry(const Fractal& f, int i) { return {f.palette[i].red, f.palette[i].green, f.palette[i].blue}; }

// Counts the settings refused with a warning.
class FractalTest : public testing::Test {
 protected:
  // A null SettingWarning means the setting was taken; any other value is the refusal text, as
  // set_method's "Unknown method." shows.
  void count(SettingWarning warning) {
    if (warning != nullptr) ++warning_count;
  }
  int warning_count = 0;
};

// The default palette is a 50-entry grey ramp of 255*j/49, truncated: j=1 gives 5, j=25 gives
// 6375/49 = 130, j=48 gives 249, and j=49 gives exactly 255. The viewer lies at (-cos phi, sin
// phi) in y and z for the default phi of 0.8.
TEST_F(FractalTest, Defaults) {
  Fractal f("mandelbrot");
  EXPECT_EQ(warning_count, 0);
  EXPECT_TRUE(f.method == PointMethod::cpm);
  EXPECT_TRUE(f.renderer == Renderer::flat_2d);
  EXPECT_EQ(f.maxiter, 50);
  ASSERT_EQ(f.palette.size(), 50u);
  EXPECT_EQ(entry(f, 0), (Rgb3{0, 0, 0}));
  EXPECT_EQ(entry(f, 1), (Rgb3{5, 5, 5}));
  EXPECT_EQ(entry(f, 25), (Rgb3{130, 130, 130}));
  EXPECT_EQ(entry(f, 48), (Rgb3{249, 249, 249}));
  EXPECT_EQ(entry(f, 49), (Rgb3{255, 255, 255}));
  EXPECT_EQ(f.screen_x, 0);
  EXPECT_EQ(f.screen_y, 0);
  EXPECT_EQ(f.screen_width, 1024);
  EXPECT_EQ(f.screen_height, 768);
  EXPECT_EQ(f.phi, 0.8);
  EXPECT_EQ(f.step, 1);
  EXPECT_EQ(f.x0, -2.1);
  EXPECT_EQ(f.x1, 0.7);
  EXPECT_EQ(f.y0, -1.25);
  EXPECT_EQ(f.y1, 1.25);
  EXPECT_EQ(f.z0, 0.0);
  EXPECT_EQ(f.z1, 1.0);
  EXPECT_EQ(f.zscale, 1.0);
  EXPECT_EQ(f.tga_name, "");
  EXPECT_EQ(f.no_display, 0);
  EXPECT_EQ(f.light.x, 1.0 / std::sqrt(3.0));
  EXPECT_EQ(f.viewer.y, -std::cos(0.8));
  EXPECT_EQ(f.viewer.z, std::sin(0.8));
}

TEST_F(FractalTest, MethodsByName) {
  struct Case {
    const char* name;
    PointMethod method;
  } cases[] = {{"cpm", PointMethod::cpm},       {"mandelbrot", PointMethod::cpm}, {"cpm2", PointMethod::cpm2},
               {"cpmarg", PointMethod::cpmarg}, {"cpmnum", PointMethod::cpmnum},  {"cpmi", PointMethod::cpmi},
               {"lsm", PointMethod::lsm}};
  for (const auto& c : cases) EXPECT_TRUE(Fractal(c.name).method == c.method) << c.name;
  EXPECT_EQ(warning_count, 0);
}

TEST_F(FractalTest, UnknownMethodWarnsAndKeepsTheOldOne) {
  Fractal named("foo");  // a block named with no method renders with cpm
  EXPECT_TRUE(named.method == PointMethod::cpm);
  // Checked directly rather than through count, so warning_count is still 0 on the next line; the
  // two counted refusals follow.
  EXPECT_STREQ(named.set_method("foo"), "Unknown method.");
  EXPECT_EQ(warning_count, 0);
  count(named.set_method("foo"));
  Fractal f("lsm");
  // Names are matched case-sensitively: "LSM" is refused and the method stays lsm.
  count(f.set_method("LSM"));
  EXPECT_EQ(warning_count, 2);
  EXPECT_TRUE(f.method == PointMethod::lsm);
}

TEST_F(FractalTest, ShowChoosesRendererAngleAndStep) {
  Fractal f("cpm");
  count(f.set_show("3d", 0.0, 1));
  EXPECT_TRUE(f.renderer == Renderer::relief_3d);
  EXPECT_EQ(f.phi, 0.0);
  count(f.set_show("unknown", 0.5, 2));  // renderer kept, angle and step taken
  EXPECT_TRUE(f.renderer == Renderer::relief_3d);
  EXPECT_EQ(f.phi, 0.5);
  EXPECT_EQ(f.step, 2);
  // A step equal to the screen height, 768, is accepted; 769 and 0 are refused below, yet
  // requested_step still records them and the renderer still changes.
  count(f.set_show("bsm", 0.5, 768));
  EXPECT_TRUE(f.renderer == Renderer::bsm);
  EXPECT_EQ(f.step, 768);
  EXPECT_EQ(warning_count, 0);
  count(f.set_show("3ds", 0.8, 769));
  EXPECT_EQ(warning_count, 1);
  EXPECT_EQ(f.step, 768);
  EXPECT_EQ(f.requested_step, 769);
  count(f.set_show("2d", 0.8, 0));
  EXPECT_EQ(warning_count, 2);
  EXPECT_EQ(f.step, 768);
  EXPECT_EQ(f.requested_step, 0);
  EXPECT_TRUE(f.renderer == Renderer::flat_2d);
}

TEST_F(FractalTest, StepIsCheckedAgainstTheScreenHeightOfThatMoment) {
  Fractal f("cpm");
  f.set_screen(0, 0, 100, 10);
  // The height here is 10, so 11 is refused and 10 is the largest step accepted.
  count(f.set_show("3d", 0.8, 11));
  EXPECT_EQ(warning_count, 1);
  count(f.set_show("3d", 0.8, 10));
  EXPECT_EQ(f.step, 10);
  f.set_screen(0, 0, 100, 5);  // a later SCREEN does not repeat the test
  EXPECT_EQ(f.step, 10);
  EXPECT_EQ(warning_count, 1);
}

TEST_F(FractalTest, ScreenSizes) {
  Fractal f("cpm");
  // Equal x bounds give width 0, which is accepted; x1 below x0 is fatal further down.
  f.set_screen(10, 10, 10, 20);
  EXPECT_EQ(f.screen_width, 0);
  EXPECT_EQ(f.screen_height, 10);
  f.set_screen(-100, 0, 32000, 1);  // 32100 wraps negative in 16 bits
  EXPECT_EQ(f.screen_x, -100);
}

TEST_F(FractalTest, FatalSettingsThrowPositionedErrors) {
  struct Case {
    std::function<void(Fractal&)> setting;
    const char* text;
  } cases[] = {
      {[](Fractal& f) { f.set_show("3d", 3.14, 1); }, "Illegal phi-value"},
      {[](Fractal& f) { f.set_show("3d", -0.01, 1); }, "Illegal phi-value"},
      {[](Fractal& f) { f.set_show("3d", NAN, 1); }, "Illegal phi-value"},
      {[](Fractal& f) { f.set_screen(10, 10, 5, 20); }, "Illegal screen size"},
      {[](Fractal& f) { f.set_screen(-100, 0, 32700, 1); }, "Illegal screen size"},
  };
  // Each case runs on a fresh Fractal; ADD_FAILURE is reached only when the setting returns
  // without throwing. The 32700 case asks for a width of 32800, past the 32767 an int16_t can
  // hold, while the 32100 width above fits.
  for (const auto& c : cases) {
    Fractal f("cpm");
    try {
      c.setting(f);
      ADD_FAILURE() << "no fatal error for " << c.text;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.form(), FatalError::Form::positioned);
      EXPECT_EQ(error.text(), c.text);
    }
  }
}

// Entries are interpolated with truncation toward zero: going from 255 to 0 over 0..2, entry 1 is
// 255 + (-255)/2 = 128; going from 255 to 0 over 0..3, green at entry 2 is 255 + (-510)/3 = 85.
// Stored components keep only their low 8 bits, so 300, -1 and 256 become 44, 255 and 0.
TEST_F(FractalTest, SpreadRamps) {
  struct Case {
    int start, end, r0, g0, b0, r1, g1, b1;
    std::vector<Rgb3> expected;  // entries start..end
  } cases[] = {
      {0, 2, 0, 0, 0, 255, 0, 0, {{0, 0, 0}, {127, 0, 0}, {255, 0, 0}}},
      {0, 2, 255, 0, 0, 0, 0, 0, {{255, 0, 0}, {128, 0, 0}, {0, 0, 0}}},  // -255/2 truncates to -127
      {5, 5, 1, 2, 3, 9, 9, 9, {{1, 2, 3}}},
      {0, 1, 300, -1, 256, 300, -1, 256, {{44, 255, 0}, {44, 255, 0}}},  // low 8 bits
      {0, 3, 0, 255, 0, 9, 0, 3, {{0, 255, 0}, {3, 170, 1}, {6, 85, 2}, {9, 0, 3}}},
  };
  for (const auto& c : cases) {
    Fractal f("cpm");
    count(f.spread(c.start, c.end, c.r0, c.g0, c.b0, c.r1, c.g1, c.b1));
    for (int j = c.start; j <= c.end; ++j) EXPECT_EQ(entry(f, j), c.expected[j - c.start]) << c.start << ".." << j;
    // Entries outside the range keep their grey-ramp colours.
    auto grey = [](int j) { return Rgb3{255 * j / 49, 255 * j / 49, 255 * j / 49}; };
    // A range starting at 0 has no entry before it to check; end + 1 is at most 6 here, inside the
    // 50 entries.
    if (c.start > 0) {
      EXPECT_EQ(entry(f, c.start - 1), grey(c.start - 1));
    }
    EXPECT_EQ(entry(f, c.end + 1), grey(c.end + 1));
  }
  EXPECT_EQ(warning_count, 0);
}

TEST_F(FractalTest, SpreadOutsideThePaletteWarnsAndChangesNothing) {
  Fractal f("cpm");
  const auto before = f.palette;
  struct Case {
    int start, end;
  } cases[] = {{0, 50}, {10, 5}, {-1, 3}};
  for (const auto& c : cases) count(f.spread(c.start, c.end, 1, 1, 1, 2, 2, 2));
  EXPECT_EQ(warning_count, 3);
  for (int j = 0; j < 50; ++j) EXPECT_EQ(entry(f, j), (Rgb3{before[j].red, before[j].green, before[j].blue}));
}

TEST_F(FractalTest, SpreadWithHugeComponentsWrapsLikeThirtyTwoBitArithmetic) {
  Fractal f("cpm");
  count(f.spread(0, 2, -2000000000, 0, 0, 2000000000, 0, 0));
  // (c1 - c0) wraps to 294967296 - 2^32 ... the stored byte is what 32-bit code stores.
  int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(2000000000) - static_cast<uint32_t>(-2000000000));
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(-2000000000) + static_cast<uint32_t>(diff / 2));
  EXPECT_EQ(f.palette[1].red, static_cast<uint8_t>(value));
}

TEST_F(FractalTest, MaxiterReplacesThePalette) {
  Fractal f("cpm");
  count(f.set_maxiter(100));
  EXPECT_EQ(f.maxiter, 100);
  EXPECT_EQ(f.palette.size(), 100u);
  // Entry 49 was white in the 50-entry default palette, so black here shows the whole palette was
  // replaced.
  EXPECT_EQ(entry(f, 49), (Rgb3{0, 0, 0}));  // the new palette starts black
  count(f.set_maxiter(40000));
  EXPECT_EQ(f.maxiter, 40000);
  // After the refusal both maxiter and the palette size stay at 40000.
  count(f.set_maxiter(0));  // refused: no palette entry would be left
  EXPECT_EQ(warning_count, 1);
  EXPECT_EQ(f.maxiter, 40000);
  EXPECT_EQ(f.palette.size(), 40000u);
}

TEST_F(FractalTest, LightAndZrange) {
  Fractal f("cpm");
  // The direction is normalised, so (0, 0, 2) is stored as (0, 0, 1).
  count(f.set_light(0, 0, 2));
  EXPECT_EQ(f.light.x, 0.0);
  EXPECT_EQ(f.light.z, 1.0);
  count(f.set_light(0, 0, 0));  // no direction: refused
  EXPECT_EQ(f.light.z, 1.0);
  // zscale is 1 / (z1 - z0): a range of 0.5 gives 2.0.
  count(f.set_zrange(0.25, 0.75));
  EXPECT_EQ(f.zscale, 2.0);
  count(f.set_zrange(0.5, 0.5));  // no range: refused
  EXPECT_EQ(f.z0, 0.25);
  EXPECT_EQ(f.zscale, 2.0);
  EXPECT_EQ(warning_count, 2);
}

// Leading dots are skipped, the name is cut at the first dot after them, even one inside a
// directory name, and ".tga" is appended: "a.b.c" gives "a.tga" and "..." gives "....tga".
TEST(TgaName, DerivedFromTheScriptName) {
  struct Case {
    const char* script;
    const char* tga;
  } cases[] = {
      {"demo.scr", "demo.tga"}, {"demo", "demo.tga"},       {"a.b.c", "a.tga"},
      {"../pics/demo.scr", "../pics/demo.tga"},             {".hidden", ".hidden.tga"},
      {"dir.old/demo.scr", "dir.tga"},                      {"...", "....tga"},
      {"..a.b", "..a.tga"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_tga_name(c.script), c.tga) << c.script;
}

}  // namespace
