// The block records of a triangulation run: cameras, images, features, verified
// pairs, tie points, ground points and flight strips. Plain values that refer to
// each other by index into the run's vectors (-1: none), never by pointer.
//
// Units: metres and radians unless a name says degrees; image coordinates are
// pixels of the full-size image, origin at the corner of the first pixel, x right,
// y down. Matrices are nine doubles, row-major. An image rotation maps world
// offsets into the camera frame (x right, y down, z along the view): a point P is
// seen at R (P - C).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::at {

using Vec3d = std::array<double, 3>;
using Mat9 = std::array<double, 9>;

inline constexpr Mat9 kIdentity9 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// The 22 geometry parameters of a camera. The first nine (f, cx, cy, k1, k2, k3,
// p1, p2, b1) are the intrinsic parameters that hold masks, sigmas and the
// correlation matrix refer to, in that order.
struct CameraParams {
  double f = 0;   // focal length, pixels
  double cx = 0;  // principal point, pixels
  double cy = 0;
  double k1 = 0, k2 = 0, k3 = 0;  // radial terms on normalised coordinates
  double p1 = 0, p2 = 0;          // decentring terms
  double b1 = 0;                  // affinity: fy = f (1 + b1)
  double radialStep = 0;          // node spacing in normalised radius; 0: no table
  std::array<double, 12> radialNodes{};

  // Intrinsic parameter i (0..8) in the order above.
  double Intrinsic(int i) const;
  void SetIntrinsic(int i, double value);
};

// Names of the nine intrinsic parameters: "f", "cx", ..., "b1".
extern const char* const kIntrinsicNames[9];

// f, cx, cy and b1 held: "focal length and principal point held as calibrated".
inline constexpr std::uint32_t kHeldAsCalibrated = 263;

struct AtCamera {
  std::string name;
  std::int32_t widthPx = 0;
  std::int32_t heightPx = 0;
  double focalMm = 0;
  double pixelSizeMm = 0;
  CameraParams prior;
  CameraParams params;
  bool fromCameraFile = false;
  bool fromDewarpData = false;
  std::uint32_t heldMask = 0;
  bool hasCovariance = false;
  std::array<double, 9> sigmas{};
  std::array<double, 81> correlation{};
  std::int32_t imageCount = 0;
  Vec3d lever{};
  Vec3d leverPrior{};
  Vec3d boresight{};
  double boresightPrior = 0;
  Vec3d leverSigma{};
  Vec3d boresightSigma{};
  bool leverEstimated = false;
  bool boresightEstimated = false;
  bool rollingShutter = false;
};

struct AtImage {
  std::string name;
  std::string rasterPath;  // absolute, UTF-8
  std::string sourcePath;  // relative to the image folder, "/" separators
  std::int32_t cameraIndex = -1;
  std::int32_t widthPx = 0;
  std::int32_t heightPx = 0;
  std::string captureText;
  bool hasGnss = false;
  Vec3d gnssRaw{};  // latitude, longitude (degrees), height
  Vec3d gnss{};     // computation frame
  Vec3d gnssSigma = {1, 1, 1};
  // 0 none, 1..3 RTK flag classes, 4 GNSS file row with sigmas, 5 approximate
  // position from the raster's georeference.
  std::int32_t gnssClass = 0;
  bool hasTime = false;
  double time = 0;  // seconds since 1970-01-01, camera clock
  std::int32_t stripIndex = -1;
  double stripTau = 0;
  Vec3d antennaOffset{};
  bool hasAttitude = false;
  Vec3d attitudeDeg{};  // omega, phi, kappa as read
  Mat9 attitude = kIdentity9;
  Vec3d attitudeSigma = {0.0017, 0.0017, 0.0017};
  Vec3d rsVelocity{};
  Vec3d rsAngular{};
  std::array<double, 6> rsSigma{};  // a-posteriori, velocity then angular; 0 when held
  double refraction = 0;
  bool oriented = false;
  Mat9 rotation = kIdentity9;
  Vec3d centre{};
  bool hasPoseCovariance = false;
  std::array<double, 6> poseSigma{};
  std::array<double, 18> poseCovariance{};
  std::int32_t tieObservations = 0;
  double rmsPx = 0;
};

struct FeatureKeypoint {
  float x = 0, y = 0, size = 0;
};

struct ImageFeatures {
  std::vector<FeatureKeypoint> keypoints;
  std::vector<std::uint8_t> descriptors;  // 128 bytes per keypoint
};

struct FeatureMatch {
  std::int32_t a = -1;
  std::int32_t b = -1;
};

struct PairGeometry {
  std::int32_t imageA = -1;
  std::int32_t imageB = -1;
  std::int32_t putativeMatches = 0;
  Mat9 rotation = kIdentity9;
  Vec3d translation{};
  std::vector<FeatureMatch> matches;
};

struct TrackObservation {
  std::int32_t imageIndex = -1;
  std::int32_t keypointIndex = -1;  // -1 for a ground point's measurement
  double x = 0;
  double y = 0;
};

struct Track {
  std::vector<TrackObservation> observations;
  Vec3d position{};
  bool valid = false;
};

struct GroundPoint {
  std::string name;
  Vec3d surveyed{};
  Vec3d local{};
  Vec3d sigma = {0.02, 0.02, 0.03};
  bool isCheck = false;
  std::vector<TrackObservation> measurements;
  bool solved = false;
  Vec3d adjusted{};
  Vec3d residual{};
  double imageRmsPx = 0;
  bool crossValidated = false;
  Vec3d crossPosition{};
  Vec3d crossResidual{};
  double crossImageRmsPx = 0;
};

struct Strip {
  std::vector<std::int32_t> images;
  std::vector<double> tau;
  Vec3d offset{};
  Vec3d drift{};  // or the small rotation of a rigid strip
  Vec3d centre{};  // mean GNSS position of its images, as of the last adjustment
  std::array<double, 6> sigmas{};  // a-posteriori: offset then drift; 0 when held
};

enum class Georeference : std::int32_t { Gnss = 0, GroundPoints = 1, None = 2 };

// "GNSS", "ground points" or "none (free block)".
const char* GeoreferenceName(Georeference g);

// The settings a stage of the bundle adjustment solved with (opaque here).
struct StageSnapshot;

// One stage of the bundle adjustment as it reports itself.
struct AdjustStageResult {
  AdjustStageResult() = default;
  AdjustStageResult(std::int32_t iterations, std::int32_t rounds, bool converged, double rmsPx, double sigma0)
      : iterations(iterations), rounds(rounds), converged(converged), rmsPx(rmsPx), sigma0(sigma0) {}

  std::int32_t iterations = 0;  // over all rounds
  std::int32_t lastIterations = 0;  // of the last solve
  std::int32_t rounds = 0;
  bool converged = false;
  double rmsPx = 0;
  double sigma0 = 0;
  std::string name;
  std::int32_t images = 0;
  std::int32_t points = 0;
  std::int32_t observations = 0;
  std::int32_t rejected = 0;
  double thresholdPx = 0;
  double robustSigmaPx = 0;
  double seconds = 0;
  std::shared_ptr<const StageSnapshot> snapshot;
};

// Settings handed to the bundle adjustment, and what it leaves in them.
struct AdjustmentOptions {
  double imageSigmaPx = 1.0;
  bool selfCalibration = true;
  bool distortion = true;
  bool adaptiveWeights = true;
  std::int32_t threads = 0;
  std::array<std::int32_t, 2> datumImages = {-1, -1};
  bool lever = false;
  bool imu = false;
  bool stripDrift = false;
  double stripOffsetSigma = 1.0;
  double stripDriftSigma = 0.5;
  bool rollingShutter = false;
  double rsSigmaM = 1.0;
  double rsSigmaRad = 0.0017453292519943296;
  std::vector<Strip> strips;
  bool hasStrips = false;
  bool controlRules = false;
  double controlSigma = 0.001;
  bool gnssShapeOnly = false;
  bool radialTable = false;

  // Left by the adjustment.
  std::vector<AdjustStageResult> stages;
  std::vector<Strip> adjustedStrips;
  Vec3d gnssSigmaUsed{};
  double imageSigmaUsed = 1.0;
  std::vector<std::string> notes;
  std::string error;
};

inline double Dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The element at n/2 of the values in ascending order, 0 for none.
inline double UpperMedian(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Whether image i names one of the cameras.
inline bool HasCamera(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, int i) {
  const int c = images[i].cameraIndex;
  return c >= 0 && c < static_cast<int>(cameras.size());
}

}  // namespace lumetra::at
