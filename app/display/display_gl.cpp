/*
 * Keeps one checked table of OpenGL entries for the stereo output and offers a clear and an error
 * drain on top of it.
 */
#include "app/display/display_gl.h"

#include <GL/gl.h>

#include "app/platform/gl_entries.h"

namespace lumetra {

// The static is set after the check has passed, so a call without a current context fails for now
// and a later one tries again.
const DisplayGl* Gl() {
  static const DisplayGl* loaded = nullptr;
  if (loaded) return loaded;
  if (!GlContextCurrent()) return nullptr;
  const DisplayGl& g = platform::CurrentGl();
  const bool ok = g.getBooleanv && g.drawBuffer && g.getError && g.viewport && g.disable && g.clearColor &&
                  g.clear && g.genTextures && g.bindTexture && g.deleteTextures && g.texParameteri &&
                  g.texImage2D && g.pixelStorei && g.bindFramebuffer && g.finish;
  if (!ok) return nullptr;
  loaded = &g;
  return loaded;
}

void ClearTo(float r, float g, float b, float a) {
  const DisplayGl* gl = Gl();
  if (!gl) return;
  gl->clearColor(r, g, b, a);
  gl->clear(GL_COLOR_BUFFER_BIT);
}

void DrainGlErrors(const DisplayGl& gl) {
  for (int k = 0; k < 64 && gl.getError() != GL_NO_ERROR; ++k) {
  }
}

}  // namespace lumetra
