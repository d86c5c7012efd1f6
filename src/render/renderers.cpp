// The renderer selection: what each Renderer value runs.
#include "render/renderers.h"

#include "render/orbit_end_store.h"

namespace {

using RendererFunction = int (*)(const Fractal&, RenderContext&);

// Indexed by Renderer.
constexpr RendererFunction renderers[] = {render_2d, render_3d, render_3ds, render_bsm};

}  // namespace

int run_renderer(const Fractal& fractal, RenderContext& context) {
  // The scan keeps no ends, and needs its memory for itself.
  if (fractal.renderer == Renderer::bsm)
    if (OrbitEndStore* store = context.orbit_end_store()) store->release();
  return renderers[static_cast<int>(fractal.renderer)](fractal, context);
}
