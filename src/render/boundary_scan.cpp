// render_bsm: the escape-time picture by boundary scanning.
#include "scene/fractal.h"

int Fractal::render_bsm() { return 1; }
