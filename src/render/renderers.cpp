// The renderer selection: what each Renderer value runs.
#include "render/renderers.h"

namespace {

using RendererFunction = int (*)(const Fractal&, RenderContext&);

// Indexed by Renderer.
constexpr RendererFunction renderers[] = {render_2d, render_3d, render_3ds, render_bsm};

}  // namespace

int run_renderer(const Fractal& fractal, RenderContext& context) {
  return renderers[static_cast<int>(fractal.renderer)](fractal, context);
}
