/*
 * Fills the renderers' table of GL functions, builds their shader programs and prepares off-screen
 * targets. LoadGlCalls has to succeed first, since the other two take the table it fills. A
 * RenderTarget keeps its GL names and size between calls, so BindRenderTarget allocates storage
 * only on first use or when the size changes.
 */
#include "app/dense/gl_calls.h"

#include <string>

#include "app/dense/mesh_renderer.h"
#include "app/foundation/log.h"

namespace lumetra::cloudview {

bool LoadGlCalls(GlCalls& gl, void* (*loader)(const char*)) {
  if (!loader || !GlContextCurrent()) return false;
  // The table is overwritten before the check, so after a false return it may hold null entries.
  gl = platform::CurrentGl();
  return gl.createShader && gl.shaderSource && gl.compileShader && gl.getShaderiv && gl.deleteShader &&
         gl.createProgram && gl.attachShader && gl.linkProgram && gl.getProgramiv && gl.deleteProgram &&
         gl.useProgram && gl.getUniformLocation && gl.uniform1i && gl.uniform1f && gl.uniform2f && gl.uniform3f &&
         gl.uniform4f && gl.uniformMatrix3fv && gl.activeTexture && gl.getShaderInfoLog && gl.getProgramInfoLog &&
         gl.genVertexArrays && gl.bindVertexArray && gl.deleteVertexArrays && gl.genBuffers && gl.bindBuffer &&
         gl.bufferData && gl.deleteBuffers && gl.enableVertexAttribArray && gl.vertexAttribPointer &&
         gl.genFramebuffers && gl.bindFramebuffer && gl.framebufferTexture2D && gl.checkFramebufferStatus &&
         gl.deleteFramebuffers && gl.genRenderbuffers && gl.bindRenderbuffer && gl.renderbufferStorage &&
         gl.framebufferRenderbuffer && gl.deleteRenderbuffers;
}

GLuint BuildProgram(const GlCalls& gl, const char* vertexSource, const char* fragmentSource) {
  // The callback logs through "%s" so that a percent sign in the message is not read as a format.
  return platform::BuildGlProgram(gl, vertexSource, fragmentSource,
                                  [](const std::string& why) { LogError("dense", "%s", why.c_str()); });
}

bool BindRenderTarget(const GlCalls& gl, RenderTarget& t, int width, int height, bool withDepth) {
  if (!t.colour || t.width != width || t.height != height) {
    GLint texture = 0;
    // The caller's 2D texture binding is saved here and put back below.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    if (!t.colour) glGenTextures(1, &t.colour);
    glBindTexture(GL_TEXTURE_2D, t.colour);
    // Null data allocates storage without setting pixels; a new size replaces the storage under
    // the same name.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists and GL's default minifying filter needs mipmaps, so without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    if (withDepth) {
      if (!t.depth) gl.genRenderbuffers(1, &t.depth);
      gl.bindRenderbuffer(GL_RENDERBUFFER, t.depth);
      gl.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
      gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (!t.framebuffer) gl.genFramebuffers(1, &t.framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour, 0);
    if (withDepth) gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    t.width = width;
    t.height = height;
  }
  // Runs on each call, rebuilt or not; the framebuffer stays bound for the caller, even on false.
  gl.bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  return gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace lumetra::cloudview
