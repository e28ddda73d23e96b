// Records of a photo block: cameras, images with their poses, tie points and
// the block itself, with the small vector and matrix types they are made of.
//
// Frames used by every number below:
//  - world: x easting, y northing, z height, metres, in the block's CRS;
//  - camera: x right, y up, looking along -z;
//  - rotation: camera to world, R = Rx(omega) Ry(phi) Rz(kappa), row-major;
//  - pixels: corner origin (centre of the first pixel is (0.5, 0.5)), x right,
//    y down;
//  - normalised image coordinates (lens distortion): x right, y down; the
//    camera-frame direction of (x, y) is (x, -y, -1).
#pragma once

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/vec3.h"

namespace lumetra::pg {

struct RpcModel;
struct GeoGrid;
struct ImagePose;

struct Vec2 {
  double x = 0;
  double y = 0;
  bool operator==(const Vec2&) const = default;
};

using Vec3 = base::Vec3;
using base::Cross;
using base::Dot;
using base::Length;
using base::Normalized;

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
inline double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double Length(Vec2 a) { return std::hypot(a.x, a.y); }

// 3x3 matrix, row-major m[row][column]; default-constructed it is the identity.
struct Mat3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  static Mat3 Multiply(const Mat3& a, const Mat3& b);
  // Empty when |det| <= 1e-300.
  static std::optional<Mat3> Inverse(const Mat3& m);
  static Mat3 Transpose(const Mat3& m);
  static Mat3 FromColumns(Vec3 c0, Vec3 c1, Vec3 c2);

  Vec3 Column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
  Vec3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  Vec3 operator*(Vec3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  bool operator==(const Mat3&) const = default;

  // R^T v without forming the transpose.
  Vec3 TransposeTimes(Vec3 v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
            m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  }
};

// Correction of map coordinates to true metres (see frame_camera.h).
struct MetricFrame {
  bool active = false;
  double e0 = 0;          // reference easting, m
  double n0 = 0;          // reference northing, m
  double k = 1.0;         // map scale factor at the reference point
  double curvature = 0;   // Earth-curvature drop per squared distance, 1/m
  bool refraction = false;
  double groundZ = 0;     // reference ground height, m
  double kE = 0;          // change of k per metre of easting
  double kN = 0;          // change of k per metre of northing

  bool operator==(const MetricFrame&) const = default;
};

// One interior orientation. Default: empty name, every number 0.
struct FrameCamera {
  std::string name;
  int widthPx = 0;
  int heightPx = 0;
  double pixelSizeMm = 0;  // 0 when unknown
  double fxPx = 0;
  double fyPx = 0;
  double skewPx = 0;
  double cxPx = 0;  // principal point, corner origin
  double cyPx = 0;
  double k1 = 0;  // radial terms of r^2, r^4, r^6, r^8
  double k2 = 0;
  double k3 = 0;
  double k4 = 0;
  double p1 = 0;  // tangential terms
  double p2 = 0;
  // Radial correction table: node i (from 0) is the correction at normalised
  // radius (i + 1) * radialStep; radialStep <= 0 switches it off.
  double radialStep = 0;
  std::array<double, 12> radialNodes{};

  // Geometry of the camera; bodies in frame_camera.cpp.
  Vec2 Distort(double x, double y) const;
  Vec2 NormalizedToPixel(Vec2 normalized, bool withDistortion) const;
  // Empty when the undistortion meets a singular Jacobian or does not
  // converge within 50 Newton updates.
  std::optional<Vec2> PixelToNormalized(Vec2 pixel, bool undistort) const;
  // k1..k4, p1, p2 and radialStep all exactly 0 (nodes not looked at).
  bool IsDistortionFree() const;
  // The point projects without distortion into the image less a margin
  // (fraction of width and height) on every side, limits included.
  bool ProjectsInside(const ImagePose& pose, Vec3 point, double margin) const;

  bool operator==(const FrameCamera&) const = default;
};

// Exterior orientation of one image.
struct ImagePose {
  Vec3 center;
  Mat3 rotation;             // camera to world
  MetricFrame metricFrame;   // a copy of the block's frame

  // Frame active and any of curvature > 0, refraction, kE != 0, kN != 0
  // (NaN counts as non-zero).
  bool HasMetricCorrections() const;

  bool operator==(const ImagePose&) const = default;
};

struct BlockImage {
  std::string label;
  std::string sourcePath;  // UTF-8
  int camera = -1;         // index into PhotoBlock::cameras; outside the range: none
  ImagePose pose;
  bool enabled = true;
  std::string stereoPath;  // UTF-8; prepared stereo image, empty when none
  bool hasRollingShutter = false;
  Vec3 rsTranslation;      // camera translation over the whole readout
  Vec3 rsRotation;         // rotation vector (axis * radians) over the readout
  int gridW = 0;
  int gridH = 0;
  std::vector<float> inverseDepth;  // gridW * gridH values (1/m), rows from the top
  std::shared_ptr<const RpcModel> rpc;

  bool operator==(const BlockImage&) const = default;
};

struct TieObservation {
  int image = -1;  // index into PhotoBlock::images
  Vec2 pixel;

  bool operator==(const TieObservation&) const = default;
};

struct TiePoint {
  Vec3 position;
  bool triangulated = false;
  double error = -1;  // mean reprojection error in pixels; -1 unknown
  std::vector<TieObservation> observations;

  bool operator==(const TiePoint&) const = default;
};

// Two image indices of a block, (lower, higher) where order does not matter.
using ImagePair = std::pair<int, int>;

struct PhotoBlock {
  std::string sourceFormat;  // "satellite" for the satellite block reader
  std::string sourcePath;    // UTF-8
  std::optional<int> epsg;
  std::string crsWkt;        // preferred over epsg when both are given
  bool adjustedInTrueMetres = false;    // import hint, not stored
  bool adjustedWithRefraction = false;  // import hint, not stored
  bool crsFromSource = false;           // import hint, not stored: the source declared its CRS
  MetricFrame metricFrame;
  std::vector<FrameCamera> cameras;
  std::vector<BlockImage> images;
  std::vector<TiePoint> tiePoints;      // not stored (only their count)
  std::vector<TiePoint> controlPoints;  // not stored
  bool heightsAboveSea = true;
  std::shared_ptr<const GeoGrid> geoGrid;  // not stored

  // Sets the block's frame and copies it into every image pose.
  void SetMetricFrame(const MetricFrame& frame);
  // True when any image carries an RPC model.
  bool IsSatellite() const;
  // The camera of image i, or null when the image or its camera index is out
  // of range.
  const FrameCamera* CameraOf(int image) const;

  // Layout of the strips, derived from the poses of the usable images
  // (enabled, with a prepared stereo image and a camera index >= 0); see
  // block_layout.h.
  double NadirCosine() const;
  bool StripsAlongCameraY() const;
  double TypicalBase(bool alongCameraY) const;
  std::vector<int> StripLabels(bool alongCameraY) const;
  Vec2 ScreenAxis(double snapDeg) const;

  // How deep a ground point lies inside both images of a pair, through their
  // ideal cameras: at most 0.5 (the centre of both); -1 when outside either.
  double PairCentrality(ImagePair pair, Vec3 groundPoint) const;

  // Intersects the untriangulated tie points with at least minObservations
  // observations (every (n / maxPoints)-th of them when 0 < maxPoints < n) and
  // keeps only triangulated points. Returns how many got a position.
  int TriangulateTiePoints(int minObservations, int maxPoints);

  // Inverse-depth grids of the rolling-shutter images from the triangulated
  // tie points; returns how many images got one.
  int BuildInverseDepthGrids(int columns, int rows, int minObservations);

  // Writes block.json through a temporary file renamed into place. On failure
  // returns false and sets *error when given; *error is untouched on success.
  bool Write(const std::filesystem::path& path, std::string* error = nullptr) const;
};

// Reads block.json. On failure returns no block and sets *error when given.
std::optional<PhotoBlock> ReadPhotoBlock(const std::filesystem::path& path,
                                         std::string* error = nullptr);

}  // namespace lumetra::pg
