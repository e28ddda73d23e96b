#pragma once
// The depth map of one image of a block as seen together with one stereo
// partner: the stereo model of the two images, the epipolar raster at the
// matching level, semi-global matching over the pair's disparity range and
// the conversion of disparities into depths on the reference image's grid.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/epipolar_sampler.h"
#include "pg/photo_block.h"
#include "pg/stereo_pair.h"
#include "tools/densor/matching/depth_map.h"

namespace lumetra::dense {

struct SgmCheckStats;

struct MatchOptions {
  int32_t level = 1;             // wanted pyramid level (clamped to the levels both images have)
  int32_t blockSize = 5;         // matching window, used as max(3, blockSize | 1)
  int32_t maxDisparities = 512;  // widest full-range run; wider ranges are cut around their centre
  double mergeTolerance = 1.0;   // read by the depth stage
  bool gpu = false;
  bool hierarchical = false;     // coarse-to-fine: each level searches per-pixel bands from the next coarser one
  int32_t bandMargin = 3;        // raster pixels added on both sides of each pixel's coarse range
  int32_t adaptiveP2 = 0;
  bool useCensus = false;
  SgmCheckStats* sgmCheck = nullptr;  // GPU against CPU comparison at the wanted level
  bool depthRange = false;       // low and high are depths along the reference axis, not heights
  bool network = false;               // the stereo network is tried first at the wanted level
  bool networkLocalParallax = true;   // the network runs inside bands from the next coarser level
  bool networkRightPass = false;      // the network's left-right check
  // Looked at before each level is sampled and matched: a pair at full
  // resolution takes seconds. The pair then fails with kPairCancelled.
  const std::atomic<bool>* cancel = nullptr;
};
inline constexpr const char* kPairCancelled = "cancelled";

struct PairDepthStats {
  int32_t disparities = 0;
  double minDisparity = 0;
  bool rangeClamped = false;
  int32_t depthPixels = 0;
  double totalMs = 0, sampleMs = 0;
  double rasterMs = 0;  // the depth stage's "convert" figure; the pair's matching converts nothing itself
  double gpuWaitMs = 0;  // waiting for the GPU engine
  double matchMs = 0, filterMs = 0, depthMs = 0;
  bool gpuUsed = false;
  int32_t band = 0;               // band width at the wanted level, 0 without bands
  int32_t bandClampedPixels = 0;  // pixels whose coarse range was wider than the band
  std::string gpuError;
  bool networkUsed = false;     // the network produced the disparities
  std::string networkNote;      // why the network was not used, or its failure
  double networkMs = 0;         // inference time, summed
  int32_t networkTiles = 0;
  bool networkBandUsed = false; // the network ran inside bands
  std::string error;
};

// One level of one pair: both images on a common epipolar grid. Left column j
// lies at epipolar x = originX + j step, right column j at originX -
// minDisparity + j step; the first `disparities` columns are room for the
// right image and carry no result.
struct EpiRaster {
  int32_t width = 0, height = 0, disparities = 0;
  double step = 1.0, minDisparity = 0, originX = 0, originY = 0;
  std::vector<uint8_t> left, right, leftValid, rightValid;
  std::vector<int16_t> disparity;  // x16, negative where none
};

// Fills the raster from the two samplers (W + n columns, H rows).
bool SampleEpiRaster(const pg::StereoPair& pair, imagestereo::EpipolarSampler& reference,
                     imagestereo::EpipolarSampler& partner, int level, const pg::EpipolarRect& rect, int W, int H,
                     int n, double step, double minDisparity, EpiRaster& out, std::string* message);

// Per-pixel disparity bands of a level from the disparities of the next
// coarser one.
struct BandGuide {
  double minDisparity = 0;
  int32_t disparities = 0;
  int32_t band = 64;
  std::vector<int16_t> bandStart;  // W x H
  int32_t clampedPixels = 0;
  int32_t validPixels = 0;
};

// False when the coarse raster has no valid disparity.
bool BuildBandGuide(const EpiRaster& coarse, const pg::EpipolarRect& rect, int W, int H, double step, int margin,
                    BandGuide& guide);

// Disparity in raster pixels, or -1 where there is none.
float ValidDisparityAt(const EpiRaster& raster, int x, int y);

// Half size, in raster pixels, of what the stereo network's disparity at a
// pixel rests on: the network compares features of 4 x 4 pixel cells, each
// made with its neighbouring cells.
inline constexpr int kNetworkSupportRadius = 8;

// The stereo network's disparities of a raster as they are kept: speckles
// removed and, as after semi-global matching, none whose input around the left
// pixel or around the right pixel it names held samples missing from either
// image (the network saw the fill there, not the scene).
void FinishNetworkRaster(EpiRaster& raster);

// Semi-global matching of the whole raster on the processor, then the
// disparity post-filter.
void MatchFullRaster(EpiRaster& raster, const MatchOptions& options, PairDepthStats& stats);

// Semi-global matching inside the guide's per-pixel bands, then the post-filter.
void MatchBandRaster(EpiRaster& raster, const BandGuide& guide, const MatchOptions& options, PairDepthStats& stats);

// The disparity range of the pair at raster step s for ground heights (or
// reference depths) low .. high: count (a multiple of 16, at most maxCount)
// and smallest disparity in full-resolution epipolar units. Sets *clamped when
// the range had to be cut around its centre.
bool DisparityRange(const pg::StereoPair& pair, const pg::EpipolarRect& rect, const pg::ImagePose& reference,
                    double low, double high, bool depthRange, double step, int maxCount, int& count,
                    double& minDisparity, bool* clamped = nullptr);

DepthMap ComputePairDepth(const pg::PhotoBlock& block, int reference, int partner, double low, double high,
                          imagestereo::EpipolarSampler& referenceSampler, imagestereo::EpipolarSampler& partnerSampler,
                          const MatchOptions& options, PairDepthStats* stats);

}  // namespace lumetra::dense
