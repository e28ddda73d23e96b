// Pictures of what the operator sees in stereo, for automated checks: both
// eyes rendered at a fixed size with the CAD drawing and a mark cross drawn
// in, written as left, right and red-cyan anaglyph 24-bit BMP files, and the
// "mark invariant" (how far, in screen pixels, the mark's ground point lands
// from the cursor in either eye). Pictures are RGBA, rows bottom-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

class ImageStereoPanel;

using RgbaPicture = std::vector<std::uint8_t>;  // width * height * 4, bottom row first

// The mark cross (40, 255, 120): four arms 5 to 14 pixels from (x, y) (screen
// pixels, y down), 3 pixels wide, open centre; clipped at the border.
void DrawMarkCross(RgbaPicture& picture, int width, int height, int x, int y);
// Red: mean of the left pixel's channels; green and blue: of the right one's.
RgbaPicture Anaglyph(const RgbaPicture& left, const RgbaPicture& right);
// An uncompressed 24-bit BMP, through a temporary file; false on failure.
bool WriteBmp24(const std::filesystem::path& path, const RgbaPicture& picture, int width, int height);
// An uncompressed 32-bit BMP with top-down rows, pixels given as RGBA rows
// from the top; false when the picture is empty or cannot be written.
bool WriteHintPicture(const std::string& path, const std::vector<unsigned char>& rgbaTopDown, int width,
                      int height);

// The texture's pixels (GL order, bottom row first), the current context's;
// empty for texture 0 or a size without pixels.
RgbaPicture ReadTextureRgba(unsigned texture, int width, int height);

// What the caller can add to the pictures: the engine projection switched on
// before rendering, the dense cloud, and the drawing baked for an eye into an
// RGBA layer of the picture's size (false when nothing was baked).
struct EyePictureHooks {
  std::function<void()> enableEngineProjection;
  // On the cloud, when the dense cloud is not already under the stereo: the
  // eye's picture with the cloud drawn over the eye texture (false: none).
  std::function<bool(int eye, unsigned eyeTexture, const imagestereo::EyeWindow& window, RgbaPicture& picture)>
      drawCloud;
  std::function<bool(int eye, const imagestereo::EyeWindow& window, RgbaPicture& layer)> bakeDrawing;
};

// Renders both eyes at width x height centred on the cursor and measures the
// mark invariant (1e9 for an eye that does not see the mark's ground point).
// An empty name measures only. Otherwise writes name + "_L.bmp", "_R.bmp"
// and "_anaglyph.bmp", each only when the one before was written, and logs
// the result. False without a pair or set-up view, or when rendering or a
// file fails.
bool SaveEyePictures(ImageStereoPanel& panel, const std::string& name, int width, int height,
                     double* markInvariant = nullptr, const EyePictureHooks& hooks = {});

// Moves the view to the middle of the pair's model area at the mark's height,
// magnification 1; renders once at 1200 x 800 first when the view is not set
// up. False without a pair or when the model area is empty.
bool CenterStereoOnModelArea(ImageStereoPanel& panel);

}  // namespace lumetra
