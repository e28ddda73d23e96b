#pragma once
// An offscreen OpenGL framebuffer with an RGBA8 colour texture and a 24-bit
// depth texture. A pass: Begin (creates or re-creates the target at the size),
// clear and draw, MarkValid, EndRenderTarget; then Blit, or draw colorTexture.
//
// Every call needs the context in which the target was made to be current. The
// target does not free its objects by itself: the owner calls Release (or
// Forget) before it goes away. Failures are written to standard error and leave
// the target without objects.
#include <cstdint>

#include "app/foundation/pixel_rect.h"

struct GlRenderTarget {
  uint32_t framebuffer = 0;
  uint32_t colorTexture = 0;  // GL_RGBA8, linear filtering, colour attachment 0
  uint32_t depthTexture = 0;  // GL_DEPTH_COMPONENT24, nearest filtering, clamped
  int32_t width = 0;
  int32_t height = 0;
  bool valid = false;  // the colour texture holds a finished image

  // The target exists at w x h; a target of that size already is kept as it is
  // (valid included); another size is re-created and not valid.
  bool Ensure(int32_t w, int32_t h);
  // Ensure, then draws go into the target with the viewport (0, 0, w, h). The
  // content is not cleared.
  bool Begin(int32_t w, int32_t h);
  void MarkValid() { valid = true; }
  // Copies the colour image into dest of the window's framebuffer, whose height
  // is h (w is unused), scaled to fit; mirror flips it left to right. Nothing
  // unless valid.
  void Blit(const PixelRect& dest, int32_t w, int32_t h, bool mirror) const;
  // Deletes the framebuffer and the textures.
  void Release();
  // Deletes the textures but not the framebuffer: for a framebuffer whose
  // context is about to end while another context that shares the textures is
  // current.
  void Forget();
};

// Draws go to the window's framebuffer again, with the viewport (0, 0, w, h)
// when both are positive; the scissor test is off.
void EndRenderTarget(GlRenderTarget& target, int32_t w, int32_t h);
