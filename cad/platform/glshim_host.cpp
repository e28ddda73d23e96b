/*
 * Draws the shim's immediate-mode calls through the host's OpenGL context, into a framebuffer
 * texture made here or into whatever the caller has bound. HostBind selects the target and a pixel
 * projection before drawing; HostRead copies the picture out. The drawing calls take no HostGL, so
 * the current context and its binding decide where pixels land.
 */
#include "platform/glshim_host.h"

#include "platform/glshim_types.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <vector>


namespace gls {

struct HostGL {
  GLuint fbo = 0, tex = 0;
  int w = 0, h = 0;
  // Set for a target the caller owns: fbo, tex and the sizes stay 0, and HostBind and HostRead
  // return at once.
  bool caller = false;
};

HostGL* HostCreateCaller() {
  HostGL* h = new HostGL;
  h->caller = true;
  return h;
}

HostGL* HostCreate(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  HostGL* h = new HostGL;
  h->w = width;
  h->h = height;
  glGenTextures(1, &h->tex);
  glBindTexture(GL_TEXTURE_2D, h->tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenFramebuffers(1, &h->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, h->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h->tex, 0);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) {
    HostDestroy(h);
    return nullptr;
  }
  return h;
}

// Needs the context that made the names to be current. A caller target has both names 0, so just
// the struct is freed.
void HostDestroy(HostGL* h) {
  if (!h) return;
  if (h->fbo) glDeleteFramebuffers(1, &h->fbo);
  if (h->tex) glDeleteTextures(1, &h->tex);
  delete h;
}

unsigned HostTexture(const HostGL* h) { return h ? h->tex : 0; }

void HostBind(HostGL* h) {
  if (h->caller) return;
  glBindFramebuffer(GL_FRAMEBUFFER, h->fbo);
  glViewport(0, 0, h->w, h->h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom is h and top is 0, so y grows downwards and vertex y = 0 lands on the top row.
  glOrtho(0, h->w, h->h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Pixel centres: integer vertices then rasterise like the software back end.
  glTranslatef(0.5f, 0.5f, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
}

void HostRead(HostGL* h, std::uint32_t* out) {
  if (h->caller) return;
  glBindFramebuffer(GL_FRAMEBUFFER, h->fbo);
  // GL returns the bottom row first, so the copy flips them: with h = 3, output row 0 comes from
  // row 2. The OR makes pixels opaque whatever alpha was drawn.
  std::vector<std::uint32_t> rows(std::size_t(h->w) * h->h);
  glReadPixels(0, 0, h->w, h->h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  for (int y = 0; y < h->h; ++y)
    for (int x = 0; x < h->w; ++x) out[std::size_t(y) * h->w + x] = rows[std::size_t(h->h - 1 - y) * h->w + x] | 0xFF000000u;
}

void HostBegin(int mode) {
  // Indexed by the shim's mode number, so the order must match Mode: kQuads = 7 picks GL_QUADS. A
  // number outside 0..9 draws as lines.
  static const GLenum kModes[] = {GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES,
                                  GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON};
  glBegin(mode >= 0 && mode <= 9 ? kModes[mode] : GL_LINES);
}
void HostVertex2d(double x, double y) { glVertex2d(x, y); }
void HostEnd() { glEnd(); }
void HostColor3d(double r, double g, double b) { glColor3d(r, g, b); }
void HostLineWidth(float w) { glLineWidth(w); }
void HostPointSize(float s) { glPointSize(s); }
float HostGetPointSize() {
  GLfloat s = 1;
  glGetFloatv(GL_POINT_SIZE, &s);
  return s;
}
void HostCaps(bool stipple, int factor, unsigned short pattern, bool pointSmooth) {
  glLineStipple(factor, pattern);
  if (stipple) glEnable(GL_LINE_STIPPLE);
  else glDisable(GL_LINE_STIPPLE);
  if (pointSmooth) glEnable(GL_POINT_SMOOTH);
  else glDisable(GL_POINT_SMOOTH);
}
void HostViewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }
void HostClearColor(double r, double g, double b, double a) { glClearColor(GLclampf(r), GLclampf(g), GLclampf(b), GLclampf(a)); }
void HostClear(int bits) {
  // The shim's bits differ from GL's, so each is translated: 5 clears colour and accumulation.
  GLbitfield m = 0;
  if (bits & kColorBuffer) m |= GL_COLOR_BUFFER_BIT;
  if (bits & kDepthBuffer) m |= GL_DEPTH_BUFFER_BIT;
  if (bits & kAccumBuffer) m |= GL_ACCUM_BUFFER_BIT;
  glClear(m);
}
void HostColorMask(bool r, bool g, bool b, bool a) { glColorMask(r, g, b, a); }
void HostAccum(int op, float value) { glAccum(op == kLoad ? GL_LOAD : op == kReturn ? GL_RETURN : GL_ACCUM, value); }
void HostFlush() { glFlush(); }
void HostFinish() { glFinish(); }

}  // namespace gls
