#pragma once
// Geometry read from a bundle view (bundle_view.bin): the camera of each
// image, its viewing direction, whether the block was photographed obliquely,
// and a ground height from the tie points. Shared by the plan and the stereo
// view, which both judge the same block.
#include <optional>
#include <vector>

#include "pg/bundle_view.h"
#include "pg/photo_block.h"

namespace lumetra::pg {

// The frame camera (no distortion) and pose of an image of the bundle view;
// false for an image without a usable size or focal length.
bool BundleImageCamera(const BundleViewImage& image, FrameCamera& camera, ImagePose& pose);
// The world direction of an image's principal ray; nothing for an image
// without a usable camera.
std::optional<Vec3> OpticalAxis(const BundleViewImage& image);
// Strictly more than half of the oriented images with an axis look more than
// 30 degrees away from straight down.
bool IsObliqueBlock(const BundleView& view);
// The value at index floor(q * (n - 1)) of the values in ascending order; 0 when empty.
double Quantile(std::vector<double> values, double q);
// A ground height from the tie points near the images: the 10th percentile of
// the heights within max(3 x median distance, 50 m) of the images' mean
// position; nothing with no oriented image or fewer than 20 points.
std::optional<double> GroundHeightFromTies(const BundleView& view);

}  // namespace lumetra::pg
