// Draws one eye of the stereo view: the eye's textured tile quads into an
// offscreen texture of the size the stereo output needs, with the operator's
// brightness and contrast. OpenGL 3.3 core, on the thread that owns the
// context; the caller's GL state is saved and put back around each render.
#pragma once

#include <array>
#include <vector>

#include "app/stereo/eye_tiles.h"
#include "app/stereo/gl_lookup.h"

namespace lumetra::imagestereo {

// The tone of an image: a texel value t becomes
// contrast * t + (1 - contrast) / 2 + brightness, clamped to 0..1.
struct ImageTone {
  float brightness = 0;
  float contrast = 1;
  bool operator==(const ImageTone&) const = default;
};

// An image's tone in the view: the panel's tone for all images with the
// image's own brightness added and its own contrast multiplied in.
inline ImageTone CombineTone(const ImageTone& all, const ImageTone& image) {
  return {all.brightness + image.brightness, all.contrast * image.contrast};
}

// The eye texture's clear colour: RGB 16, 22, 26.
inline constexpr float kEyeClearColour[3] = {16 / 255.0f, 22 / 255.0f, 26 / 255.0f};

class TileProgram {
 public:
  // True at once when already made; false when the lookup is missing, an
  // entry point is missing, or the shaders do not compile or link.
  bool Init(GlProcLookup lookup);
  // Clears to the colour (RGB 0..1) and draws the quads in order; quads
  // without a texture are skipped. The eye texture, or 0 on failure (no
  // program, a size below 1 x 1, an incomplete framebuffer). The texture's
  // first row is the bottom of the screen (GL's order). The same size,
  // quads, textures, colour and tone as the last render give its texture
  // again without drawing: a tile's texture is never written after it is
  // made (a tile loaded again comes in a texture of its own).
  unsigned Render(int width, int height, const std::vector<TileDraw>& draws,
                  const float clearColour[3], const ImageTone& tone);
  // The next render draws whatever it is given: for when the tile keys start
  // again (a cleared tile cache numbers its images anew, and a texture name
  // freed with it may come back for another image's tile).
  void Forget() {
    drawn_ = false;
    drawnQuads_.clear();
  }
  // Deletes every GL object; a later Init starts again.
  void Release();

  unsigned Texture() const { return texture_; }

 private:
  unsigned program_ = 0;
  unsigned vertexArray_ = 0;
  unsigned vertexBuffer_ = 0;
  unsigned framebuffer_ = 0;
  unsigned texture_ = 0;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int uViewport_ = -1;
  int uTile_ = -1;
  int uTone_ = -1;
  // What the eye texture holds, while `drawn_`.
  bool drawn_ = false;
  std::vector<TileDraw> drawnQuads_;
  std::array<float, 3> drawnClear_{};
  ImageTone drawnTone_;
};

}  // namespace lumetra::imagestereo
