// Surface shading: brightness of flat and turned-away surfaces, palette entry of a height.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/relief.h"
#include "scene/fractal.h"

namespace {

class ShadingTest : public testing::Test {
 protected:
  Fractal f{"cpm"};
};

TEST_F(ShadingTest, FlatSurfaceWithDefaultLight) {
  // Normal (0, 0, 1): I = 1/sqrt(3), S = (cos 0.8 + sin 0.8)/sqrt(3).
  const float row[] = {0.3f, 0.3f, 0.3f};
  const double i = 1.0 / std::sqrt(3.0);
  const double s = (std::cos(0.8) + std::sin(0.8)) * i;
  EXPECT_NEAR(shade(f, row, row, 1), 0.1 + 0.7 * i + 0.2 * s * s * s, 1e-6);
  EXPECT_NEAR(shade(f, row, row, 1), 0.613, 5e-4);
}

TEST_F(ShadingTest, FlatSurfaceLitFromAbove) {
  f.set_light(0, 0, 1);
  const float current[] = {0.5f, 0.5f};
  const float previous[] = {0.5f, 0.5f};
  EXPECT_NEAR(shade(f, current, previous, 1), 0.1 + 0.7 + 0.2 * std::pow(std::sin(0.8), 3), 1e-6);
  EXPECT_NEAR(shade(f, current, previous, 1), 0.874, 5e-4);
}

TEST_F(ShadingTest, SurfaceFacingAwayGetsAmbientOnly) {
  // The previous row climbs steeply to the right: the normal points away from a light at (1,1,1).
  const float previous[] = {0.0f, 10.0f};
  const float current[] = {0.0f, 10.0f};
  EXPECT_EQ(shade(f, current, previous, 1), 0.1f);
}

TEST_F(ShadingTest, ColumnZeroShadesLikeColumnOne) {
  const float previous[] = {0.5f, 0.501f, 0.5f};
  const float current[] = {0.5f, 0.502f, 0.4995f};
  EXPECT_EQ(shade(f, current, previous, 0), shade(f, current, previous, 1));
  EXPECT_NE(shade(f, current, previous, 1), shade(f, current, previous, 2));
}

TEST_F(ShadingTest, SlopesChangeTheBrightness) {
  // A surface rising toward the viewer's side faces the default light more than
  // a flat one; the row spacing 1/(H - 1) sets how steep a height step is.
  const float previous[] = {0.5f, 0.5f};
  const float current[] = {0.5f, 0.5f + 1.0f / 767};
  const float flat = shade(f, previous, previous, 1);
  const float sloped = shade(f, current, previous, 1);
  EXPECT_GT(sloped, flat);
  EXPECT_LE(sloped, 1.0f);
}

TEST_F(ShadingTest, OneRowRectangleShadesAmbientOnly) {
  // The row spacing 1/(H - 1) is infinite: the normal has no meaningful
  // direction, so every point gets the ambient 0.1 whatever its slope and the
  // light, where a two-row rectangle shades the same rows by their slopes.
  const float flat[] = {0.5f, 0.5f};
  const float rising[] = {0.2f, 0.7f};
  const float falling[] = {0.7f, 0.2f};
  for (const Vector3 light : {Vector3{1, 1, 1}, Vector3{0, 0, 1}, Vector3{0, 0, -1}, Vector3{-1, 2, 0.5}}) {
    f.set_light(light.x, light.y, light.z);
    f.set_screen(0, 0, 10, 1);
    EXPECT_EQ(shade(f, flat, flat, 1), 0.1f);
    EXPECT_EQ(shade(f, rising, flat, 1), 0.1f);
    EXPECT_EQ(shade(f, falling, rising, 1), 0.1f);
  }
  f.set_light(1, 1, 1);
  f.set_screen(0, 0, 10, 2);
  EXPECT_GT(shade(f, rising, flat, 1), 0.1f);
  EXPECT_NE(shade(f, rising, flat, 1), shade(f, flat, flat, 1));
}

TEST_F(ShadingTest, HeightToIndex) {
  struct Case {
    float height;
    int index;
  } cases[] = {
      {0.0f, 0},    {1.0f, 0},    // fixed results of inside and escaping points
      {0.5f, 26},   {0.98f, 49},  {0.01f, 1},
      {-0.3f, 1},   {-1e30f, 1},  // below z0
      {1.5f, 49},   {1e30f, 49},  // above z1
      {std::numeric_limits<float>::quiet_NaN(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(height_to_index(f, c.height), c.index) << c.height;
}

TEST_F(ShadingTest, HeightToIndexFollowsTheZRange) {
  f.set_zrange(0.25, 0.75);
  EXPECT_EQ(height_to_index(f, 0.25f), 1);  // at z0
  EXPECT_EQ(height_to_index(f, 0.2f), 1);
  EXPECT_EQ(height_to_index(f, 0.5f), 26);
  EXPECT_EQ(height_to_index(f, 0.76f), 49);
  f.set_maxiter(10);
  EXPECT_EQ(height_to_index(f, 0.5f), 6);
}

TEST_F(ShadingTest, HeightToIndexStaysInsideThePalette) {
  // A one-entry palette has no entry 1 for low heights.
  f.set_maxiter(1);
  EXPECT_EQ(height_to_index(f, -0.5f), 0);
  EXPECT_EQ(height_to_index(f, 0.5f), 0);
  // Entries beyond 32767 come back as their 16-bit pattern.
  f.set_maxiter(40000);
  EXPECT_EQ(static_cast<uint16_t>(height_to_index(f, 0.99f)), 39601);
  EXPECT_EQ(static_cast<uint16_t>(height_to_index(f, 2.0f)), 39999);
}

}  // namespace
