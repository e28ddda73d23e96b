/*
 * Uploads RGBA pixels into a new or existing 2D texture and returns its name, or 0 for null pixels
 * or a non-positive size. The caller's texture binding is saved and put back.
 */
#include "app/foundation/gl_texture.h"

#include <GL/gl.h>

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

uint32_t UploadRgbaTexture(const uint8_t* rgba, int32_t width, int32_t height, bool smooth) {
  return UploadRgbaTextureInto(0, rgba, width, height, smooth);
}

uint32_t UploadRgbaTextureInto(uint32_t texture, const uint8_t* rgba, int32_t width, int32_t height, bool smooth) {
  if (!rgba || width <= 0 || height <= 0) return 0;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint name = texture;
  if (!name) glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // RGBA rows are always a multiple of 4 bytes (width 3 gives 12), so this alignment adds no
  // padding. The setting stays in force afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return name;
}
