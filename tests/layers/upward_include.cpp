// Must not build: a render source that reaches up into the app layer.
#include "app/script_run.h"
#include "render/renderers.h"
