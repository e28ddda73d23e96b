#pragma once
// The photo mosaic of a block draped on its coarse surface: an RGBA raster in
// plan, north up, whose every texel takes its colour from the prepared image
// in which that ground point lies most centrally. Kept beside surface.json as
// surface_texture.tif, stamped with the surface it belongs to.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"

namespace lumetra::pg {

// The image takes part in stereo work on prepared images: enabled, with a
// prepared (distortion-free) image and a camera index of 0 or more.
bool UsableForStereo(const BlockImage& image);

}  // namespace lumetra::pg

namespace lumetra::surface {

struct SurfaceTexture {
  double x0 = 0;     // plan x of the west edge of texel column 0
  double top = 0;    // plan y of the north edge of texel row 0
  double texel = 0;  // side of a square texel (m)
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4, rows from the north-west corner; alpha 0 = no colour
  std::string stamp;          // TextureStamp of the surface it was made from

  bool Empty() const { return width <= 0 || height <= 0 || rgba.empty(); }
  // Red, green and blue in 0..1 at a plan point, blended bilinearly from the
  // painted texels around it; none off the raster or among unpainted texels.
  std::optional<std::array<float, 3>> ColourAt(double x, double y) const;
};

struct TextureOptions {
  int32_t maxSize = 2048;  // texels along the longer side (64 at least)
  double gsdFactor = 2.0;  // a texel is at least this many ground pixels
};

using TextureProgress = std::function<void(int32_t done, int32_t total)>;

// Builds the mosaic from the block's usable prepared images (near-nadir ones
// only in blocks that mix oblique and nadir images). Fails with "no surface"
// or "cancelled".
std::optional<SurfaceTexture> MakeSurfaceTexture(const pg::PhotoBlock& block, const CoarseSurface& surface,
                                                 const TextureOptions& options, const TextureProgress& progress,
                                                 const std::atomic<bool>* cancel, std::string* error);

// The surface's block stamp followed by "|2".
std::string TextureStamp(const CoarseSurface& surface);
// surface_texture.tif beside the given surface.json.
std::filesystem::path SurfaceTexturePath(const std::filesystem::path& surfaceJson);

// GeoTIFF of 4 byte bands (the fourth alpha), deflate, tiled; the stamp in
// the metadata item LUMETRA_SURFACE_STAMP. Written to <name>.part and renamed.
bool WriteSurfaceTexture(const SurfaceTexture& texture, const std::filesystem::path& path, std::string* error);
std::optional<SurfaceTexture> ReadSurfaceTexture(const std::filesystem::path& path, std::string* error);

// The saved texture may serve the surface: it exists, is not older than
// surface.json, reads, and carries the surface's stamp.
bool SavedTextureValid(const SurfaceTexture& texture, const std::filesystem::path& texturePath,
                       const std::filesystem::path& surfaceJson, const CoarseSurface& surface);

// An image's pixels for the mosaic: the smallest overview at least leastWidth
// wide (the full image when none is), three 8-bit channels (grey repeated),
// other sample types stretched per channel between their 2 % and 98 % values.
struct OverviewRgb {
  std::vector<uint8_t> rgb;  // width x height x 3
  int32_t width = 0, height = 0;
  double scaleX = 1, scaleY = 1;  // overview size / full size
};
bool ReadOverviewRgb(const std::string& path, int32_t leastWidth, OverviewRgb& out);

}  // namespace lumetra::surface
