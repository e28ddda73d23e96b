// One solve of the bundle adjustment: the block's records become one
// least-squares problem (reprojection of tie and control observations, GNSS
// with lever arm and strip errors, IMU attitudes with boresight, rolling-shutter
// motion, radial-table priors, a free-network datum), solved in place, with the
// a-posteriori covariance on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// Bits 0..8: f, cx, cy, k1, k2, k3, p1, p2, b1 (CameraParams order); bit 9 the
// radial-table step; bits 10..21 the twelve table nodes.
inline constexpr std::uint32_t kClassicMask = 511;
inline constexpr std::uint32_t kNoDistortionMask = 1u | 2u | 4u | 256u;
inline constexpr std::uint32_t kMainCalibrationMask = 1u | 8u | 16u;
inline constexpr std::uint32_t kFocalMask = 1u;
inline constexpr std::uint32_t kTableNodesMask = 0x3FFC00u;
inline constexpr std::uint32_t kRadialPolynomialMask = 8u | 16u | 32u;

// Threads of the least-squares solver itself. Its multithreaded sums (cost,
// gradient, reduced normal equations) come out in a different order at every
// run, so the solver stays on one thread and gives the same numbers bit for bit
// whatever the run's thread count. The residuals and Jacobians of the
// observations, much of a solve, are computed beforehand on
// `AdjustSettings::threads` (see parallel_evaluation.h).
inline constexpr int kSolverThreads = 1;

// 511: the nine classic camera values.
std::uint32_t ClassicCameraMask();

struct AdjustSettings {
  double imageSigma = 1.0;  // pixels; reprojection weight 1 / imageSigma
  double cauchyScale = 0;   // > 0: a Cauchy loss on every reprojection residual
  std::uint32_t freeMask = 0;
  bool useGnss = true;
  int datumImage = -1;  // rotation and centre held
  int scaleImage = -1;  // centre held along the axis of largest separation from datumImage
  int maxIterations = 100;
  double functionTolerance = 1e-9;
  const std::vector<std::uint8_t>* trackEnabled = nullptr;  // none: every valid track
  int threads = 0;  // <= 0: every hardware thread; evaluates the observations and the covariance's blocks
  // Set: the solver stops at its next iteration (the intermediate solves of the
  // incremental orientation; the staged adjustment reads the run's flag between
  // its stages only).
  const std::atomic<bool>* cancel = nullptr;
  bool covariance = false;
  int covarianceImageLimit = 2500;
  int covarianceParameterLimit = 16000;
  bool leverArm = false;
  bool imuAttitude = false;
  std::vector<Strip>* strips = nullptr;  // GNSS strips, adjusted in place; none: no strip costs
  bool stripDrift = false;
  double stripOffsetSigma = 1.0;
  double stripDriftSigma = 0.5;
  bool rigidStrips = false;
  double stripRotationSigma = 0.01;
  bool rollingShutter = false;
  double rsTranslationSigma = 1.0;
  double rsRotationSigma = 0.0017453292519943296;
};

struct AdjustReport {
  bool usable = false;   // solved and written back
  std::string message;   // the solver's brief report, or why nothing was solved
  int iterations = 0;
  double seconds = 0;    // whole call; 0 unless usable
  int images = 0;        // images with reprojection residuals
  int points = 0;        // tracks admitted
  int observations = 0;  // reprojection residuals (tie and control)
  int parameters = 0;    // effective parameters of the reduced problem
  int redundancy = 0;
  double sigma0 = 0;
  double rmsPx = 0;      // over every valid track's observations in oriented images
  bool covarianceDone = false;
  std::string covarianceMessage;
  int systematicParameters = 0;  // free rolling-shutter, lever-arm, boresight and strip values
  bool converged = false;
};

// Builds and solves the problem; the records are changed in place. False (with
// report.message) when fewer than 2 images or 10 tie points take part, when the
// cancel flag stopped the solver ("cancelled"), or when the solver's result is
// not usable; then image rotations are left as they were.
bool SolveAdjustment(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
                     std::vector<GroundPoint>& groundPoints, const AdjustSettings& settings, AdjustReport& report);

// Each image's tieObservations and rmsPx (pixels) over the valid tracks'
// observations that project.
void ComputeImageResiduals(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                           const std::vector<Track>& tracks);

}  // namespace lumetra::at
