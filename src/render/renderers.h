// The four renderers: each draws its Fractal through a context and returns
// nonzero when the picture was completed, 0 when the user aborted it.
#pragma once

#include "render/render_context.h"
#include "scene/fractal.h"

int render_2d(const Fractal& fractal, RenderContext& context);
int render_3d(const Fractal& fractal, RenderContext& context);
int render_3ds(const Fractal& fractal, RenderContext& context);
int render_bsm(const Fractal& fractal, RenderContext& context);

// The renderer the Fractal has selected.
int run_renderer(const Fractal& fractal, RenderContext& context);
