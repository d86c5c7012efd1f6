// Must build: a render source that uses its own layer and the ones below it.
#include "base/diagnostics.h"
#include "display/console.h"
#include "render/renderers.h"
#include "scene/fractal.h"
