// Test helper of the stereo GL tests: reads one pixel of a texture. Include
// after the core profile header with GL_GLEXT_PROTOTYPES defined.
#pragma once

#include <vector>

#include "app/foundation/gl_test_context.h"

namespace lumetra::imagestereo {

// The pixel at (x, y) of a w x h texture, y counted from the top of the
// screen (the texture's last row).
inline Rgba8 TexturePixel(unsigned texture, int w, int h, int x, int y) {
  std::vector<Rgba8> pixels(static_cast<std::size_t>(w) * h);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return pixels[static_cast<std::size_t>(h - 1 - y) * w + x];
}

}  // namespace lumetra::imagestereo
