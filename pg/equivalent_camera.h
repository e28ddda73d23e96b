#pragma once
// The pinhole camera and pose that reproduce an RPC scene over its image and a
// range of heights: a projective camera (normalised DLT) or, when that fits worse
// or fails, an affine camera placed 1e8 m away along its viewing direction.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "pg/rpc_sensor.h"

namespace lumetra::pg {

struct EquivalentCamera {
  FrameCamera camera;  // "rpc-equivalent", the scene's size, no distortion
  ImagePose pose;      // camera to world, metric frame inactive
  double rmsPx = 0;    // over the fit samples
  double maxPx = 0;
};

// A ground point (project coordinates) and the image position that sees it.
struct CameraFitSample {
  Vec3 ground;
  Vec2 image;
};

// Samples the sensor on three heights (min, middle, max; a range of 1 m or less
// becomes its middle +- 100 m) x a 9 x 9 image lattice reaching the far edges, and
// keeps the better-fitting of the projective and affine cameras (the projective on
// a tie). No threshold on the error applies here. Errors: "equivalent camera: the
// RPC inverse fails over the image", "equivalent camera: neither a projective nor an
// affine camera fits the RPC". A refused projective fit writes its own reason first,
// and that text stays when the affine camera is then returned.
std::optional<EquivalentCamera> FitEquivalentCamera(const RpcSensor& sensor, double minHeight,
                                                    double maxHeight,
                                                    std::string* error = nullptr);

// The two fits, without errors filled in. The projective fit fails with
// "equivalent camera: singular DLT", "... singular camera matrix", "... no
// perspective in the DLT", "... a mirrored image" or "... the scene is behind the
// camera"; the affine fit fails silently.
std::optional<EquivalentCamera> FitProjectiveCamera(std::span<const CameraFitSample> samples,
                                                    int widthPx, int heightPx,
                                                    std::string* error = nullptr);
std::optional<EquivalentCamera> FitAffineCamera(std::span<const CameraFitSample> samples,
                                                int widthPx, int heightPx);

// Reprojects every sample through the candidate (no distortion) and fills rmsPx and
// maxPx; false when a projection fails or the RMS is not finite.
bool CheckEquivalentCamera(EquivalentCamera& candidate, std::span<const CameraFitSample> samples);

// Gaussian elimination with partial pivoting on n rows of n + 1 values (the last
// column is the right side; the first row of the largest magnitude is the pivot).
// Empty when a pivot is `singularPivot` or smaller in magnitude.
std::optional<std::vector<double>> SolveLinearSystem(std::vector<std::vector<double>> augmented,
                                                     double singularPivot = 1e-300);

}  // namespace lumetra::pg
