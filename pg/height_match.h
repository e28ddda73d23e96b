// Height measurement by area correlation along epipolar lines: the parameter
// and result records shared by the single-pair, least-squares and multi-view
// measurements, and the small operations on correlation windows and curves.
//
// Conventions:
//  - a window raster is a square of `side` floats, row-major, as
//    EpipolarSampler::Sample delivers it (NaN = no data); the centre window of
//    side b in a raster of side a starts at row and column (a - b) / 2; sides
//    are odd;
//  - a correlation curve holds one value per whole parallax from a base
//    (curve[i] belongs to base + i, in pixels of its level); -2 is "no value",
//    real values lie in -1 .. 1;
//  - parallax is u(left) - u(right) in level-0 epipolar pixels; `point` is
//    always an epipolar position (u, v) of the left eye (eye 0) of the pair.
// Everything here is a pure function of its arguments apart from the image
// reads, may run on any thread, and reports through return values only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {
struct StereoPair;
}

namespace lumetra::imagestereo {

class EpipolarSampler;

enum class HeightMatchReason : int {
  Ok = 0,
  Outside = 1,         // no usable window, range, peak or intersection
  LowTexture = 2,      // too little texture (multi-view: fewer than two views usable)
  LowCorrelation = 3,  // best correlation below its minimum
  Ambiguous = 4,       // a close second peak, a wide peak, or views that disagree
  LeftRight = 5,       // matching back lands too far from the point
  RangeLimit = 6,      // the peak lies at the edge of the searched range
  ReadFailed = 7,      // an image window cannot be read
  FewViews = 8,        // multi-view: too few supporting views
};

// "ok", "outside", "low-texture", "low-correlation", "ambiguous", "left-right",
// "range-limit", "read-failed", "few-views"; "?" for any other value.
const char* HeightMatchReasonName(int reason);
inline const char* HeightMatchReasonName(HeightMatchReason reason) {
  return HeightMatchReasonName(static_cast<int>(reason));
}

struct HeightMatchParams {
  double zMin = 0;  // the height range to search, metres, either order
  double zMax = 0;
  int window = 15;          // first correlation window side (made odd)
  int maxWindow = 41;       // largest window side (made odd)
  double textureSum = 40000;  // the window grows while its texture sum is below this
  double minNcc = 0.7;
  double maxSecond = 0.9;     // second peak / best peak
  double minTexture = 2.0;    // RMS of half-differences, grey levels
  double maxLr = 1.0;         // pixels
  double maxWidth = 5.0;      // samples
  int maxLevels = 4;          // highest pyramid level of the coarse search
  int minRangePx = 24;        // a level is used while the range spans this many of its pixels
  bool useLsm = false;        // refine the peak by least-squares matching
  double lsmMaxShift = 1.5;
  double lsmMaxSigma = 0.15;
  double lsmMinNcc = 0.85;
  double rescueMinNcc = 0.5;
  double lsmAgreement = 0.3;  // <= 0 skips the second refinement of a rescue
  bool lsmRescue = true;      // a good refinement may turn a refused result into a measurement
};

// Every exit of a measurement sets reason, ok (= reason is Ok) and elapsedMs,
// and keeps every value computed up to that point.
struct HeightMatchResult {
  bool ok = false;
  HeightMatchReason reason = HeightMatchReason::ReadFailed;
  double z = 0;        // set when ok
  pg::Vec3 ground;     // set when ok
  double parallax = 0;  // accepted peak, level-0 pixels, sub-pixel
  double matchZ = 0;    // height of the best peak, as soon as it could be intersected
  double ncc = -1;
  double second = 0;    // second / best peak
  double width = 0;     // peak width, samples (multi-view: pixels)
  double texture = 0;
  double lr = 0;        // left-right discrepancy, pixels
  double confidence = 0;  // 0.5 + 0.5 * the smallest quality term (when ok)
  int window = 0;
  int levels = 0;       // pyramid levels used (1 = level 0 only)
  int evaluations = 0;  // window correlations computed
  double elapsedMs = 0;
  bool lsmOk = false;
  double lsmNcc = -1;
  double lsmSigma = 0;
  double lsmShift = 0;
  double lsmScale = 1;
  double lsmShiftY = 0;
  double lsmZ = 0;
  bool lsmApplied = false;
  bool rescued = false;
  HeightMatchReason matchReason = HeightMatchReason::ReadFailed;  // before the refinement
};

// Ends a measurement: sets reason, ok and elapsedMs (since startNs, a
// steady-clock time in nanoseconds from MeasureStartNs).
long long MeasureStartNs();
void StampResult(HeightMatchResult& result, HeightMatchReason reason, long long startNs);

// Normalised cross-correlation of two n x n windows given by their first
// element and row stride: -2 when either holds a NaN, 0 when either is flat.
double CorrelateWindows(const float* a, int strideA, const float* b, int strideB, int n);

// RMS of the half-differences along the rows of the centre b x b window (NaN
// when it touches a NaN); *sum receives their sum of squares.
double WindowTexture(std::span<const float> raster, int side, int b, double* sum = nullptr);
bool CentreHasNaN(std::span<const float> raster, int side, int b);
std::vector<float> CropCentre(std::span<const float> raster, int side, int b);

struct CurvePeak {
  int index = -1;  // -1: none
  double value = -2;
};

// Local maximum: above -2 and not below either neighbour (outside = -2).
// The first highest local maximum with an index in from .. to (clamped).
CurvePeak FirstHighestMaximum(const std::vector<double>& curve, int from, int to);
// The first highest local maximum more than separation from bestIndex that a
// valley of at least 0.05 separates from it; none without a best.
CurvePeak SecondPeak(const std::vector<double>& curve, int bestIndex, int separation);
// Best in from .. to (to < 0 or beyond the end: the last index) and second.
void FindPeaks(const std::vector<double>& curve, int separation, CurvePeak& best,
               CurvePeak& second, int from = 0, int to = -1);
// Parabolic sub-sample offset (-0.5 .. 0.5) and value at a peak; offset 0 and
// the sample itself at the ends or next to a missing value.
void RefinePeak(const std::vector<double>& curve, int index, double& offset, double& value);
// Samples around the peak that stay above value - 0.1.
int PeakWidth(const std::vector<double>& curve, int index, double value);

// u - u(right) of the ground point at height z under the left point; nothing
// when either projection fails.
std::optional<double> ParallaxAtHeight(const pg::StereoPair& pair, pg::Vec2 point, double z);
// The ground point seen at point in the left eye and at epipolar column
// rightX in the right eye (pg::StereoPair::ModelPoint). Plan-levelled frame
// pairs, which that leaves out, are intersected by a secant on the height.
std::optional<pg::Vec3> IntersectParallax(const pg::StereoPair& pair, pg::Vec2 point,
                                          double rightX);
// Height change per parallax pixel about zMid (+- dz); 0 when undefined.
double MetresPerParallaxPixel(const pg::StereoPair& pair, pg::Vec2 point, double zMid,
                              double dz);

// Correlates the side x side template (taken around point on the left eye at
// the level) with the right eye (eye 1) at level parallaxes from .. to (step =
// 2^level); curve[i - from] belongs to parallax i * step. One image read;
// false when it fails.
bool CorrelationCurve(const pg::StereoPair& pair, EpipolarSampler& right, int level, double step,
                      pg::Vec2 point, std::span<const float> tmpl, int side, int from, int to,
                      std::vector<double>& curve, std::string* error = nullptr);

// Matches the right window at point - parallax back onto the left eye over
// parallaxes from .. to (level 0); lr = how far the best back-match lands from
// parallax (1e9 without a peak). Adds the correlations to evaluations.
bool LeftRightDiscrepancy(const pg::StereoPair& pair, EpipolarSampler& left,
                          EpipolarSampler& right, pg::Vec2 point, double parallax, int side,
                          int from, int to, double& lr, int& evaluations,
                          std::string* error = nullptr);

// Reads a left raster of side max window + 2 around the point, grows the
// window by 4 from `window` while its texture sum is below textureSum (and
// the larger one is whole), shrinks it by 2 while it holds no-data. Ok,
// Outside (below the first window), LowTexture or ReadFailed; window,
// texture, raster and rasterSide are set unless the read failed.
HeightMatchReason ChooseMatchWindow(const pg::StereoPair& pair, EpipolarSampler& left,
                                    pg::Vec2 point, const HeightMatchParams& params, int& window,
                                    double& texture, std::vector<float>& raster, int& rasterSide,
                                    std::string* error = nullptr);

}  // namespace lumetra::imagestereo
