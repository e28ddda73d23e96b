#include "app/display/display_gl.h"

#include <GL/gl.h>

#include "app/foundation/gl_proc.h"

namespace lumetra {

const DisplayGl* Gl() {
  static DisplayGl gl;
  static bool loaded = false;
  if (loaded) return &gl;
  if (!GlContextCurrent()) return nullptr;
  DisplayGl g;
  const bool ok = LoadGlProc(g.getBooleanv, "glGetBooleanv") && LoadGlProc(g.drawBuffer, "glDrawBuffer") &&
                  LoadGlProc(g.getError, "glGetError") && LoadGlProc(g.viewport, "glViewport") &&
                  LoadGlProc(g.disable, "glDisable") && LoadGlProc(g.clearColor, "glClearColor") &&
                  LoadGlProc(g.clear, "glClear") && LoadGlProc(g.genTextures, "glGenTextures") &&
                  LoadGlProc(g.bindTexture, "glBindTexture") && LoadGlProc(g.deleteTextures, "glDeleteTextures") &&
                  LoadGlProc(g.texParameteri, "glTexParameteri") && LoadGlProc(g.texImage2D, "glTexImage2D") &&
                  LoadGlProc(g.pixelStorei, "glPixelStorei") && LoadGlProc(g.bindFramebuffer, "glBindFramebuffer") &&
                  LoadGlProc(g.finish, "glFinish");
  if (!ok) return nullptr;
  gl = g;
  loaded = true;
  return &gl;
}

void ClearTo(float r, float g, float b, float a) {
  const DisplayGl* gl = Gl();
  if (!gl) return;
  gl->clearColor(r, g, b, a);
  gl->clear(GL_COLOR_BUFFER_BIT);
}

}  // namespace lumetra
