// render_3d and render_3ds: the shaded relief of the point method's values.
#include "scene/fractal.h"

int Fractal::render_3d() { return 1; }
int Fractal::render_3ds() { return 1; }
