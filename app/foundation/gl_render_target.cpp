/*
 * Creates an offscreen framebuffer with colour and depth textures, directs drawing into it and
 * copies the result to the window. Begin goes through Ensure, which reuses a target of the same
 * size or releases and rebuilds it; Blit copies only once the image has been marked valid. The
 * calls share one function table, fetched on first use with a current context. Creation and
 * blitting leave framebuffer 0 bound, while a successful Begin leaves the target bound until
 * EndRenderTarget.
 */
#include "app/foundation/gl_render_target.h"

#include <GL/glcorearb.h>

#include <cstdio>
#include <mutex>

#include "app/platform/gl_entries.h"

namespace {

// The framebuffer, texture and state calls, all from the context's table:
// nothing here links the system's OpenGL library directly.
using FramebufferApi = lumetra::platform::GlEntries;

// Ensure checks this before it creates anything, so the creation code can call through these
// pointers without testing each one.
bool Complete(const FramebufferApi& gl) {
  return gl.genFramebuffers && gl.bindFramebuffer && gl.framebufferTexture2D && gl.checkFramebufferStatus &&
         gl.blitFramebuffer && gl.deleteFramebuffers && gl.genTextures && gl.bindTexture && gl.texParameteri &&
         gl.texImage2D && gl.deleteTextures && gl.viewport && gl.disable;
}

// Taken once, the first time a context is current when they are needed.
const FramebufferApi& FramebufferGl() {
  static const FramebufferApi none{};
  static const FramebufferApi* api = &none;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // While no context is current the empty table is returned and the lookup is tried again next
  // time; once a real table is found it is kept.
  if (api == &none && GlContextCurrent()) api = &lumetra::platform::CurrentGl();
  return *api;
}

// Zeroing the names afterwards makes a second call harmless. Without the delete function the names
// are kept.
void DeleteTextures(const FramebufferApi& gl, GlRenderTarget& t) {
  if (!gl.deleteTextures) return;
  if (t.colorTexture) gl.deleteTextures(1, &t.colorTexture);
  if (t.depthTexture) gl.deleteTextures(1, &t.depthTexture);
  t.colorTexture = 0;
  t.depthTexture = 0;
}

}  // namespace

bool GlRenderTarget::Ensure(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return false;
  const FramebufferApi& gl = FramebufferGl();
  if (!Complete(gl)) {
    std::fputs("OpenGL framebuffer functions unavailable.\n", stderr);
    return false;
  }
  // An unchanged size keeps the objects, the image and the valid flag, and does not touch the
  // framebuffer binding.
  if (framebuffer && width == w && height == h) return true;

  Release();
  width = w;
  height = h;
  valid = false;
  gl.genFramebuffers(1, &framebuffer);
  gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);

  gl.genTextures(1, &colorTexture);
  gl.bindTexture(GL_TEXTURE_2D, colorTexture);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // The null pointer allocates storage without filling it, so the texels are undefined until
  // something is drawn.
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);

  gl.genTextures(1, &depthTexture);
  gl.bindTexture(GL_TEXTURE_2D, depthTexture);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture, 0);
  gl.bindTexture(GL_TEXTURE_2D, 0);

  const GLenum status = gl.checkFramebufferStatus(GL_FRAMEBUFFER);
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  std::fprintf(stderr, "VTK viewport FBO incomplete: 0x%x\n", static_cast<unsigned>(status));
  // Deletes the partly built objects and resets the size, so the next Ensure starts afresh.
  Release();
  return false;
}

bool GlRenderTarget::Begin(int32_t w, int32_t h) {
  if (!Ensure(w, h)) return false;
  const FramebufferApi& gl = FramebufferGl();
  gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.viewport(0, 0, w, h);
  return true;
}

void EndRenderTarget(GlRenderTarget& /*target*/, int32_t w, int32_t h) {
  const FramebufferApi& gl = FramebufferGl();
  if (gl.bindFramebuffer) gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  if (w > 0 && h > 0 && gl.viewport) gl.viewport(0, 0, w, h);
  if (gl.disable) gl.disable(GL_SCISSOR_TEST);
}

void GlRenderTarget::Blit(const PixelRect& dest, int32_t /*w*/, int32_t h, bool mirror) const {
  const FramebufferApi& gl = FramebufferGl();
  if (!valid || !framebuffer || !gl.blitFramebuffer) return;
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const GLint left = dest.x;
  const GLint right = dest.x + dest.width;
  // PixelRect counts y from the top, OpenGL from the bottom. With h 48, dest.y 6 and dest.height
  // 4, the rows run from 38 up to 42.
  const GLint bottom = h - dest.y - dest.height;
  const GLint top = h - dest.y;
  // Swapping the destination's x edges makes the blit mirror the image.
  gl.blitFramebuffer(0, 0, width, height, mirror ? right : left, bottom, mirror ? left : right, top,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl.disable) gl.disable(GL_SCISSOR_TEST);
}

void GlRenderTarget::Release() {
  // A target that was never created has nothing to delete, so this path needs no context or
  // function table.
  if (!framebuffer && !colorTexture && !depthTexture) {
    valid = false;
    return;
  }
  const FramebufferApi& gl = FramebufferGl();
  if (gl.deleteFramebuffers) {
    if (framebuffer) gl.deleteFramebuffers(1, &framebuffer);
    DeleteTextures(gl, *this);
    framebuffer = 0;
    width = 0;
    height = 0;
  }
  valid = false;
}

// Framebuffer names are not shared between contexts, so deleting this one under another context
// could hit an unrelated framebuffer. Its name is only dropped here; textures are shared and can
// be deleted.
void GlRenderTarget::Forget() {
  if (colorTexture || depthTexture) DeleteTextures(FramebufferGl(), *this);
  framebuffer = 0;
  width = 0;
  height = 0;
  valid = false;
}
