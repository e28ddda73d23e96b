// Resampling of a frame image into the image of its ideal camera: same size
// and intrinsics, no lens distortion, no rolling-shutter motion.
#pragma once

#include <filesystem>
#include <string>

#include "pg/photo_block.h"

class GDALDataset;

namespace lumetra::pg {

struct StereoImageOptions;

// Writes outputPath as a tiled (tileSize), JPEG (jpegQuality) GeoTIFF of k
// Byte bands (3 for sources with 3 or more bands, YCbCr; else 1) with internal
// overviews, resampled bilinearly from the 8-bit source; output pixels without
// a source position are 0. The source must be exactly the camera's size.
// Of `image` only the rolling-shutter model is read. The output is closed on
// return; after a failure it may exist, incomplete, for the caller to remove.
bool RectifyFrameImage(GDALDataset& source, const FrameCamera& camera, const BlockImage& image,
                       const std::filesystem::path& outputPath,
                       const StereoImageOptions& options, std::string& message);

}  // namespace lumetra::pg
