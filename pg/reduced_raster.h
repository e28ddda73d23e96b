#pragma once
// Small 8-bit previews of image files, read in one call through the raster library.

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::pg {

struct ReducedRaster {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 3 (bands 1, 2, 3) or 1 (band 1)
  std::vector<uint8_t> pixels;  // channels per pixel, pixel-interleaved, rows from the top
};

// Reads the whole image scaled so that its larger side is at most longestSide pixels
// (never enlarged; each side rounded, at least 1), nearest resampling. False when
// the file does not open, has no pixels or bands, or cannot be read; `out` is then
// left in an unspecified state.
bool LoadReducedRaster(const std::string& path, int longestSide, ReducedRaster& out);

}  // namespace lumetra::pg
