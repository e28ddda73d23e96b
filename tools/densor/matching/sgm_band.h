#pragma once
// Semi-global matching of an epipolar raster pair on the processor.
//
// Every matched pixel searches its own band of disparities (all bands have the
// same width n, a multiple of 16); a full-range run is the case of one band
// start for the whole raster. One pass over the rows aggregates three paths
// (left to right, right to left, top to bottom), picks the winner with the
// uniqueness and band-edge checks, refines it to a sixteenth of a pixel and
// runs the left-right check. Output: int16 disparity x 16, absolute (band start
// + index), or -16 where no disparity was kept. All cost arithmetic is signed
// 16-bit.
#include <cstdint>
#include <vector>

namespace lumetra::dense {

// Parameters of the semi-global matchers.
struct SgmParams {
  int32_t numDisparities = 64;  // band width n: a positive multiple of 16
  int32_t blockSize = 5;        // matching window of the BT cost
  int32_t p1 = 200;             // small smoothness penalty
  int32_t p2 = 800;             // large smoothness penalty and cost bias
  int32_t uniquenessRatio = 10; // percent
  int32_t disp12MaxDiff = 1;    // left-right tolerance, pixels
  int32_t preFilterCap = 63;    // cap of the x-Sobel plane
  int32_t adaptiveP2 = 0;       // >= 1: grey-level scale of the intensity-adaptive p2
  bool useCensus = false;       // census cost instead of the BT cost
};

// The two planes (capped x-Sobel, raw grey) of one raster for the BT cost, with
// the half-sample minimum and maximum per pixel. Each array holds plane 0 then
// plane 1, width x height each; a mirrored raster stores column x at width-1-x.
struct BtPlanes {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> value, lower, upper;
};

BtPlanes BuildBtPlanes(const uint8_t* raster, int width, int height, int cap, bool mirrored);

// One 64-bit word per pixel: bit i set when the i-th neighbour of the 9 x 7
// window (row by row, centre skipped, coordinates clamped) is darker than the
// centre.
std::vector<uint64_t> CensusTransform9x7(const uint8_t* raster, int width, int height);

// Matches columns xStart .. width-1 of every row. bandStart holds the lowest
// disparity of each matched pixel's band ((width - xStart) x height, row-major,
// all >= 0, with x - (bandStart + n - 1) >= 0 for every column x the pixel's
// cost reads: the pixel's own with the census, every column of its window,
// clamped to the matched ones, with the BT cost). A band that breaks this
// leaves out all -16, as an invalid band width does. out receives width x
// height values. Runs on the calling thread.
void SgmBandMatch(const uint8_t* left, const uint8_t* right, int width, int height, int xStart,
                  const int16_t* bandStart, const SgmParams& params, int16_t* out);

// SgmBandMatch over horizontal strips on `threads` threads (0: every core).
// Each strip starts its top-to-bottom path `warmRows` rows above its first row
// (the first strip, which has none, is that much taller),
// so strip seams carry a settled vertical path; one thread is exactly
// SgmBandMatch.
void SgmBandMatchParallel(const uint8_t* left, const uint8_t* right, int width, int height, int xStart,
                          const int16_t* bandStart, const SgmParams& params, int16_t* out, unsigned threads,
                          int warmRows = 48);

// The matcher keeps its buffers with the calling thread between matches of
// the same raster shape; this frees them (for the thread that calls it).
void ReleaseSgmScratch();

// Post-filter of semi-global disparities, in place: a 3 x 3 median (edges
// replicated), then speckles of at most `maxSpeckle` 4-connected pixels whose
// neighbours differ by at most `maxDiff` become -16. On `threads` threads (0:
// every core); the result does not depend on their number.
void FilterDisparities(int16_t* disparity, int width, int height, int maxSpeckle = 100, int maxDiff = 32,
                       unsigned threads = 1);

// The speckle step of FilterDisparities on its own (pixels equal to newValue
// take no part).
void FilterSpeckles(int16_t* disparity, int width, int height, int16_t newValue, int maxSpeckle, int maxDiff,
                    unsigned threads = 1);

// Half sizes of the samples one matching cost reads around a pixel: the census
// transform's 9 x 7 window, or the block of Birchfield-Tomasi costs, each of
// which reads one more pixel either way (the interpolated neighbours) on top
// of the 3 x 3 derivative filter.
int SgmCostHalfWidth(int blockSize, bool census);
int SgmCostHalfHeight(int blockSize, bool census);

// Drops (to -16) every disparity of a width x height raster whose matching
// read samples that do not exist: where the (2 rx + 1) x (2 ry + 1) window
// around the left pixel, or around the right pixel x - d it names, reaches a
// sample whose valid flag is 0 or the raster's edge. There the matcher
// compared real texture with the fill of the raster's empty part, and what it
// chose is no measurement.
void DropDisparitiesOffValid(int16_t* disparity, const uint8_t* leftValid, const uint8_t* rightValid, int width,
                             int height, int rx, int ry);

}  // namespace lumetra::dense
