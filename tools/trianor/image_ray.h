// The core's camera model of a triangulation camera, and the ray of a pixel of
// an oriented image (the inverse of ProjectPoint for the same camera, pose,
// rolling-shutter motion and refraction).
#pragma once

#include <optional>

#include "pg/photo_block.h"
#include "tools/trianor/at_types.h"

namespace lumetra::at {

// fx = f, fy = f (1 + b1), no skew, no k4; the current params, never the prior.
pg::FrameCamera MakeCameraModel(const AtCamera& camera);

struct ImageRayResult {
  Vec3d origin{};     // projection centre at the pixel's readout time
  Vec3d direction{};  // unit vector, computation frame
};

// Empty when the pixel cannot be brought to normalised coordinates.
std::optional<ImageRayResult> ImageRay(const pg::FrameCamera& model, const AtCamera& camera, const AtImage& image,
                                       double x, double y);

// Normalised, undistorted coordinates of a pixel through the model; empty on failure.
std::optional<std::array<double, 2>> PixelToNormalized(const pg::FrameCamera& model, double x, double y);

}  // namespace lumetra::at
