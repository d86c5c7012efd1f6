// Surface shading for the relief renderers: brightness and palette entry of a height.
#include "scene/fractal.h"

float Fractal::shade(const float*, const float*, int) const { return 1.0f; }
int16_t Fractal::height_to_index(float) const { return 0; }
