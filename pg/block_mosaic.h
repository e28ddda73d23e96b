// A small plan picture of a whole photo block: every image cast onto a
// horizontal plane at one height and seen from above, each canvas pixel taken
// from the image whose plan position is nearest. Images are read as
// thumbnails no larger than the part of the canvas they cover.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct BlockMosaic {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // RGBA, row by row from the top (largest northing), each row west to east.
  std::vector<std::uint8_t> rgba;
  std::int32_t imagesDrawn = 0;  // images that painted at least one pixel
  bool ok = false;
};

// Paints the enabled images of the block (prepared images with ideal cameras
// where they exist, else sources with their own cameras) on a width x height
// canvas whose block extent fills 92 % of the tighter side, centred. cancel
// (may be empty) is asked before each image. On failure ok is false and
// *error (when given) holds the reason.
BlockMosaic RenderBlockMosaic(const PhotoBlock& block, double groundZ, int width, int height,
                              const std::function<bool()>& cancel, std::string* error);

}  // namespace lumetra::pg
