// Fractal: every setting of one picture, its defaults and its setting operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// The two selections a block makes by name; src/render holds what each one runs.
enum class PointMethod : uint8_t { cpm, cpm2, cpmarg, cpmnum, cpmi, lsm };
enum class Renderer : uint8_t { flat_2d, relief_3d, relief_3ds, bsm };

// The script's name of a selection ("cpm", "3ds").
const char* method_name(PointMethod method);
const char* renderer_name(Renderer renderer);

// One accepted spread_colours as written: replaying them in order after
// MAXITER rebuilds the palette exactly.
struct PaletteSpread {
  int32_t start, end, r0, g0, b0, r1, g1, b1;
};

class Display;

// What a setting operation has to say: nullptr when it took the setting,
// otherwise the warning that it ignored it with.
using SettingWarning = const char*;

class Fractal {
 public:
  // Every default; a name that is no method selects cpm (set_method tells).
  explicit Fractal(const std::string& method_name);

  // Setting operations, one per script modifier. Those that can refuse a
  // setting return the warning; those whose refusal is fatal throw it.
  void set_output_file(const std::string& name);
  SettingWarning set_method(const std::string& name);
  SettingWarning set_maxiter(uint16_t n);
  void set_screen(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void set_no_display();
  SettingWarning set_light(double x, double y, double z);
  SettingWarning set_show(const std::string& name, double angle, int16_t step);
  SettingWarning spread(int32_t start, int32_t end, int32_t r0, int32_t g0, int32_t b0, int32_t r1,
                                      int32_t g1, int32_t b1);
  // ZRANGE: z0, z1 and zscale together.
  SettingWarning set_zrange(double a, double b);

  // Plotting into the display (nothing under NO_DISPLAY).
  void plot_rgb(Display& display, int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) const;
  // The index is wide enough for every count up to the largest limit (65535).
  void plot_index(Display& display, int16_t x, int16_t y, int32_t index) const;
  void plot_value(Display& display, int16_t x, int16_t y, float value) const;
  // Palette entry that plot_value draws for a value.
  int palette_index_of_value(float value) const;

  // Writes the rectangle, read back from the display, to the TGA file (if one is named).
  void save_tga(Display& display) const;

  double x0, x1, y0, y1;
  double z0, z1, zscale;
  int16_t step;
  std::string tga_name;
  double phi;
  Vector3 light;
  Vector3 viewer;
  uint16_t maxiter = 0;
  int16_t no_display;
  int16_t screen_x, screen_y, screen_width, screen_height;
  int16_t requested_step = 1;
  std::vector<Rgb> palette;
  PointMethod method = PointMethod::cpm;
  Renderer renderer = Renderer::flat_2d;
  // How the settings above were given, so that a block can be written back
  // that reads in to the same bits: the palette's spreads since its MAXITER,
  // and the light's direction before it was normalised.
  std::vector<PaletteSpread> spreads;
  Vector3 light_given{1.0, 1.0, 1.0};
};
