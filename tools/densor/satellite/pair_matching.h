#pragma once
// Matching of one satellite stereo pair: both scenes resampled through their
// RPC sensors into epipolar rasters, semi-global matching in two passes (a
// coarse one that narrows the height range, then one at the matching level)
// and every matched pixel triangulated into a ground point. Disparity 0 stands
// for the lowest height of the range; one level-0 pixel of parallax is
// 1 / ppm metres, ppm = base-to-height ratio / ground sample distance.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pg/footprint.h"
#include "pg/stereo_pair.h"
#include "tools/densor/dense_point.h"
#include "tools/densor/dense_report.h"
#include "tools/densor/satellite/scene_level.h"

namespace lumetra::dense {

// One usable pair of scenes of a satellite block.
struct SatellitePair {
  int first = 0, second = 0;  // image indices as found, first < second
  std::shared_ptr<const pg::StereoPair> stereo;
  pg::Polygon polygon;  // ground area common to both scenes at the reference height
  double height = 0;     // reference height, m
  double halfRange = 0;  // half the height search range, m
};

// Every pair of enabled scenes with both sensors, a stereo base of at least
// minBaseToHeight and a common area, in index order.
std::vector<SatellitePair> PlanSatellitePairs(const pg::PhotoBlock& block, double minBaseToHeight);

// One pass of one pair: the resampled scenes and where they were sampled
// (`valid`: both at the same column; `leftValid`, `rightValid`: each scene).
struct PairRaster {
  int columns = 0, rows = 0;
  std::vector<uint8_t> left, right, valid, leftValid, rightValid;
  double originX = 0, originY = 0;  // epipolar point of column `disparities`, row 0
  double step = 1;                  // epipolar units (level-0 pixels) per raster pixel
  double offset = 0;                // parallax that disparity 0 stands for
  int disparities = 0;
};

// 16 x ceil(x / 16), at least 16; a count a broken sensor model makes too
// large for an int (a zero ground pixel gives an infinite one) stays at 2^26.
int RoundUpTo16(double x);

// The height range [*low, *high] narrowed to the heights a coarse pass found:
// with more than 200 of them, their 2nd to 98th percentile widened by half its
// span, at least 15 m, on each side, and never beyond the range it had.
void NarrowHeightRange(std::vector<double> heights, double* low, double* high);

// The rasters of the epipolar box [minX, maxX] x [minY, maxY] of eye 0, with
// `disparities` extra columns west of it; the right scene is sampled at the
// parallax `offset`. Empty (no columns) when the box is not finite or too large.
// The rows are sampled on `threads` threads (0: every core).
PairRaster BuildPairRaster(const pg::StereoPair& model, const SceneLevel& left, const SceneLevel& right, double minX,
                           double minY, double maxX, double maxY, double step, int disparities, double offset,
                           unsigned threads = 0);

// Semi-global matching of the raster (the GPU engine first when asked and
// usable, else OpenCV's three-way matcher on the processor), then the median
// and speckle filters; a disparity whose cost read, around the left pixel or
// the right pixel it names, a sample outside either scene is dropped. out:
// sixteenths of a disparity, negative for none. deviceText: "GPU: <label>" or
// "CPU"; gpuError: the engine's failure when it was tried and failed. The
// processor matches on `threads` threads (0: OpenCV's own count).
bool MatchPairRaster(const PairRaster& raster, int count, bool useGpu, std::vector<int16_t>& out,
                     std::string* deviceText, std::string* gpuError, unsigned threads = 0);

struct PairMatchResult {
  std::vector<DensePoint> points;
  double low = 0, high = 0;  // final height range
  int disparities = 0;       // of the matching pass
  bool ok = false;           // false: a scene level could not be read (error set)
  std::string error;
};

// The points of one pair. leftImage/rightImage follow the model's eyes;
// `cellFactor` = 2^clamp(level, 0, 3). Updates sgmPairs, matchedMpx,
// clampedPairs, sgmDevice and gpuError of the report.
PairMatchResult MatchSatellitePair(const SatellitePair& pair, int leftImage, int rightImage, SceneLevelCache& coarse,
                                   SceneLevelCache& matching, int level, bool useGpu, int cellFactor,
                                   const pg::Polygon& area, DenseReport& report, unsigned threads = 0);

}  // namespace lumetra::dense
