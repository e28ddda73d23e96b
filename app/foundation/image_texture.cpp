#include "app/foundation/image_texture.h"

#include <stb/stb_image.h>

#include <system_error>

#include "app/foundation/gl_proc.h"

namespace {

constexpr int kMaxSide = 8192;

// The six entry points this file uses, looked up once.
struct GlTextureFunctions {
  void (*genTextures)(int, uint32_t*) = nullptr;
  void (*bindTexture)(uint32_t, uint32_t) = nullptr;
  void (*texParameteri)(uint32_t, uint32_t, int) = nullptr;
  void (*texImage2D)(uint32_t, int, int, int, int, int, uint32_t, uint32_t, const void*) = nullptr;
  void (*deleteTextures)(int, const uint32_t*) = nullptr;
  void (*pixelStorei)(uint32_t, int) = nullptr;
  bool complete() const {
    return genTextures && bindTexture && texParameteri && texImage2D && deleteTextures && pixelStorei;
  }
};

const GlTextureFunctions& Gl() {
  static const GlTextureFunctions functions = [] {
    GlTextureFunctions f;
    LoadGlProc(f.genTextures, "glGenTextures");
    LoadGlProc(f.bindTexture, "glBindTexture");
    LoadGlProc(f.texParameteri, "glTexParameteri");
    LoadGlProc(f.texImage2D, "glTexImage2D");
    LoadGlProc(f.deleteTextures, "glDeleteTextures");
    LoadGlProc(f.pixelStorei, "glPixelStorei");
    return f;
  }();
  return functions;
}

constexpr uint32_t kTexture2D = 0x0DE1, kMinFilter = 0x2801, kMagFilter = 0x2800, kLinear = 0x2601,
                   kWrapS = 0x2802, kWrapT = 0x2803, kClampToEdge = 0x812F, kRgba = 0x1908, kRgba8 = 0x8058,
                   kUnsignedByte = 0x1401, kUnpackAlignment = 0x0CF5;

}  // namespace

void ImageTexture::Release() {
  if (id != 0 && GlContextCurrent() && Gl().deleteTextures) Gl().deleteTextures(1, &id);
  id = 0;
  width = 0;
  height = 0;
}

bool LoadImageTexture(const std::filesystem::path& path, ImageTexture& texture) {
  texture.Release();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (!GlContextCurrent() || !Gl().complete()) return false;
  int width = 0, height = 0, channels = 0;
  // The header first: a picture claiming a huge size is refused before any
  // pixel memory is taken.
  if (!stbi_info(path.c_str(), &width, &height, &channels)) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!pixels) return false;
  const GlTextureFunctions& gl = Gl();
  uint32_t id = 0;
  gl.genTextures(1, &id);
  if (id == 0) {
    stbi_image_free(pixels);
    return false;
  }
  gl.bindTexture(kTexture2D, id);
  gl.texParameteri(kTexture2D, kMinFilter, static_cast<int>(kLinear));
  gl.texParameteri(kTexture2D, kMagFilter, static_cast<int>(kLinear));
  gl.texParameteri(kTexture2D, kWrapS, static_cast<int>(kClampToEdge));
  gl.texParameteri(kTexture2D, kWrapT, static_cast<int>(kClampToEdge));
  gl.pixelStorei(kUnpackAlignment, 1);
  gl.texImage2D(kTexture2D, 0, static_cast<int>(kRgba8), width, height, 0, kRgba, kUnsignedByte, pixels);
  gl.pixelStorei(kUnpackAlignment, 4);
  gl.bindTexture(kTexture2D, 0);
  stbi_image_free(pixels);
  texture.id = id;
  texture.width = width;
  texture.height = height;
  return true;
}
