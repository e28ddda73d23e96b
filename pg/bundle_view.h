// bundle_view.bin, the binary summary of a triangulated block that trianor
// writes: its reader, and the confidence grade of each oriented image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct BundleViewImage {
  std::string name;
  bool oriented = false;
  Vec3 centre;             // block CRS units
  Mat3 rotation;           // camera to block, row-major
  int widthPx = 0;
  int heightPx = 0;
  double fxPx = 0;
  double fyPx = 0;         // 0: equal to fxPx
  double cxPx = 0;
  double cyPx = 0;
  double gsd = 0;          // metres per pixel
  bool hasSigma = false;
  Vec3 sigmaCentre;        // metres
  Vec3 sigmaOpk;           // degrees
  bool hasGnss = false;
  Vec3 gnssResidual;       // metres
  int observations = 0;
  double rmsPx = 0;
};

struct BundleViewTiePoint {
  double x = 0;
  double y = 0;
  double z = 0;
  float rmsPx = 0;
  std::uint16_t rays = 0;
};

struct BundleViewGroundPoint {
  std::string name;
  bool checkPoint = false;  // check point rather than control point
  Vec3 position;
  Vec3 sigmaPrior;          // metres
  bool estimated = false;   // residuals present
  Vec3 residual;            // metres
  double rmsPx = 0;
  int imageCount = 0;
};

// Limits of bundle_view.bin: longer texts and larger lists are not written,
// and a file claiming more is refused as damaged.
inline constexpr std::uint32_t kBundleViewMaxText = 65536;
inline constexpr std::uint32_t kBundleViewMaxImages = 1u << 20;
inline constexpr std::uint32_t kBundleViewMaxTiePoints = 1u << 27;
inline constexpr std::uint32_t kBundleViewMaxGroundPoints = 1u << 20;

struct BundleView {
  std::string crs;  // header text
  double gsd = 0;
  double sigma0 = 0;
  double rmsPx = 0;
  int verdict = 0;
  std::vector<BundleViewImage> images;
  std::vector<BundleViewTiePoint> tiePoints;
  std::vector<BundleViewGroundPoint> groundPoints;
};
using BundleViewData = BundleView;

// Reads bundle_view.bin into `view` (reset first). On failure returns false
// and sets *message to one of "missing", "not a bundle view file",
// "unsupported version N", "damaged (images)", "damaged (tie points)",
// "damaged (ground points)", "truncated"; `view` then holds what was read.
// No count makes it allocate more than the file could hold. The file's folder
// is opened as a published set first (base::OpenOutputSetForReading): a set
// that a stopped run left half published is completed, or refused with that
// function's message.
bool ReadBundleView(const std::filesystem::path& path, BundleView& view, std::string* message = nullptr);

// One length-prefixed text (32-bit little-endian count, at most 65,536 bytes).
// A longer count or a failed read sets the stream's failbit and gives "".
std::string ReadSizedString(std::istream& in);

// Confidence grade of an oriented image: score 0 (good) to 1 (to improve).
struct ImageGrade {
  enum Reason { kNone = 0, kNotOriented, kRms, kObservations, kCenterSigma };
  double score = 0;
  int reason = kNone;
};

// (value - good) / (bad - good) clamped to [0, 1]; 1 for a value that is not finite.
double ConfidenceRamp(double value, double good, double bad);
// The larger of |sigma Z| and the plan sigma of the projection centre.
double CenterSigma(const BundleViewImage& image);
// Upper median of CenterSigma over the oriented images with precisions; 0 if none.
double MedianCenterSigma(const BundleView& view);
// Worst of the RMS, observation and centre-sigma ramps (the earlier reason on a tie).
ImageGrade GradeBundleImage(const BundleViewImage& image, double blockMedian);

}  // namespace lumetra::pg
