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

class Fractal;
using PointMethod = float (Fractal::*)(double x, double y) const;
using Renderer = int (Fractal::*)();

class Fractal {
 public:
  explicit Fractal(const std::string& method_name);

  // Setting operations, one per script modifier.
  void set_output_file(const std::string& name);
  void set_method(const std::string& name);
  void set_maxiter(uint16_t n);
  void set_screen(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void set_no_display();
  void set_light(double x, double y, double z);
  void set_show(const std::string& name, double angle, int16_t step);
  void spread(int32_t start, int32_t end, int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1,
              int32_t b1);
  // ZRANGE: z0, z1 and zscale together.
  void set_zrange(double a, double b);

  // Point methods.
  float eval_cpm(double x, double y) const;
  float eval_cpm2(double x, double y) const;
  float eval_cpmarg(double x, double y) const;
  float eval_cpmnum(double x, double y) const;
  float eval_cpmi(double x, double y) const;
  float eval_lsm(double x, double y) const;
  float evaluate(double x, double y) const { return (this->*method)(x, y); }

  // Renderers: nonzero when the picture was completed, 0 when the user aborted it.
  int render_2d();
  int render_3d();
  int render_3ds();
  int render_bsm();
  int run_renderer() { return (this->*renderer)(); }

  // Plotting.
  void plot_rgb(int16_t x, int16_t y, uint8_t r, uint8_t g, uint8_t b) const;
  // The index is wide enough for every count up to the largest limit (65535).
  void plot_index(int16_t x, int16_t y, int32_t index) const;
  void plot_value(int16_t x, int16_t y, float value) const;
  // Palette entry that plot_value draws for a value.
  int palette_index_of_value(float value) const;

  // Shading for the relief renderers.
  float shade(const float* current, const float* previous, int i) const;
  int16_t height_to_index(float v) const;

  // Used by render.
  void open_display();
  void close_display();
  void draw_stamp();
  void save_tga();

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
  PointMethod method = &Fractal::eval_cpm;
  Renderer renderer = &Fractal::render_2d;
};

// The Fractal of the block being read.
extern Fractal* current_fractal;

// Draws a palette entry of current_fractal.
void plot_index_current(int16_t x, int16_t y, int32_t index);

// Runs a block's picture: display, renderer, stamp, TGA file, key wait, elapsed time.
void render(Fractal& fractal);
