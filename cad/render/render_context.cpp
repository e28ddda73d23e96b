#include "render/render_context.h"

vdRenderContext& vdRender() {
  // Never destroyed, like the engine's own context: a paint may still run while the process ends.
  static vdRenderContext* const render = new vdRenderContext;
  return *render;
}
