/*
 * Decodes a picture file with stb_image and uploads it as a mipmap-free texture, whose name and
 * size go into the caller's ImageTexture. The old texture is released before any check, so an
 * early return leaves the fields at 0. The struct has no destructor, so whoever holds it must call
 * Release while the context is current.
 */
#include "app/foundation/image_texture.h"

#include <GL/glcorearb.h>
#include <stb/stb_image.h>

#include <system_error>

#include "app/platform/gl_entries.h"

namespace {

constexpr int kMaxSide = 8192;

using GlEntries = lumetra::platform::GlEntries;

const GlEntries& Gl() { return lumetra::platform::CurrentGl(); }

// The six entry points this file uses.
bool Complete(const GlEntries& gl) {
  return gl.genTextures && gl.bindTexture && gl.texParameteri && gl.texImage2D && gl.deleteTextures &&
         gl.pixelStorei;
}

}  // namespace

void ImageTexture::Release() {
  // Without a current context the name is forgotten and no delete call is made. A second call
  // finds id 0 and does nothing.
  if (id != 0 && GlContextCurrent() && Gl().deleteTextures) Gl().deleteTextures(1, &id);
  id = 0;
  width = 0;
  height = 0;
}

bool LoadImageTexture(const std::filesystem::path& path, ImageTexture& texture) {
  texture.Release();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (!GlContextCurrent() || !Complete(Gl())) return false;
  int width = 0, height = 0, channels = 0;
  // The header first: a picture claiming a huge size is refused before any
  // pixel memory is taken.
  if (!stbi_info(path.c_str(), &width, &height, &channels)) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  // The final 4 asks for four bytes per pixel whatever the file stores, which the GL_RGBA upload
  // below relies on; channels receives the file's own count.
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!pixels) return false;
  const GlEntries& gl = Gl();
  uint32_t id = 0;
  gl.genTextures(1, &id);
  if (id == 0) {
    stbi_image_free(pixels);
    return false;
  }
  gl.bindTexture(GL_TEXTURE_2D, id);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // 4 is OpenGL's default, put back for later uploads.
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.bindTexture(GL_TEXTURE_2D, 0);
  stbi_image_free(pixels);
  texture.id = id;
  texture.width = width;
  texture.height = height;
  return true;
}
