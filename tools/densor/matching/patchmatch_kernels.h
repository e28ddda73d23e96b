#pragma once
// Multi-view PatchMatch with slanted planes for one reference image: the pass
// options, the images and results, and the host run that drives the three
// kernels (initialisation, checkerboard propagation with per-pixel view
// selection and refinement, final filter; patchmatch_pixel.h) on the processor.
#include <cstdint>
#include <atomic>
#include <string>
#include <vector>

#include "tools/densor/matching/patchmatch_pixel.h"

namespace lumetra::dense {

// The options of one image in one pass.
struct PmPassOptions {
  int32_t iterations = 4;
  int32_t geometricIterations = 2;
  float geometricWeight = 0.2f;
  float maxReprojection = 3.0f;
  float goodCost = 0.8f;
  float badCost = 1.2f;
  float goodDecay = 90.0f;
  float viewSigma = 0.3f;
  int32_t minGood = 2;
  int32_t maxBad = 3;
  float minStd = 2.0f;
  float maxCost = 0.6f;
  float supportCost = 0.5f;
  uint32_t seed = 1;
};

struct PmImage {
  int32_t width = 0, height = 0;
  const uint8_t* grey = nullptr;  // width x height, row-major
  const float* depth = nullptr;   // depths of an earlier pass, or null
};

struct PmResult {
  std::vector<float> depth;            // 0 where rejected
  std::vector<uint8_t> supportCount;
  std::vector<float> hypothesisDepth;  // unfiltered
  std::vector<float> normals;          // 3 per pixel
  double milliseconds = 0;
};

// The kernels' 32-bit hash and one draw of a stream.
uint32_t PmHash(uint32_t x);
float PmDraw(uint32_t& state);

// What a run of one reference image and pass uploads: the views with their
// offsets into the grey and depth arrays, the grey levels as floats, the
// depths of the views that have them (at least one value), the parameter
// block and the pass's schedule. False with the reason when the views,
// images or depth range cannot be run.
struct PmUpload {
  std::vector<PmCamera> views;
  std::vector<float> grey, depths;
  PmParams params;
  size_t area = 0;       // reference pixels
  int initialFlag = 0;   // the initial hypotheses hold 4 values per pixel
  int iterations = 0, firstIteration = 0;
  float maxCost = 0, supportCost = 0;
};
bool PreparePmRun(const std::vector<PmCamera>& views, const std::vector<PmImage>& images, float depthMin,
                  float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                  PmUpload& upload, std::string* message);
// The final hypotheses (4 per pixel) into the result's normals and depths.
void SplitPmHypotheses(const std::vector<float>& hypotheses, PmResult& result);

// The whole run of one reference image and pass on the processor, one image
// at a time, its pixels on all threads (threads 0: all cores). Fails with
// "PatchMatch: 1 to 12 source views" when views and images do not fit. A pass
// of a large image takes many seconds on a processor: a cancel is looked at
// on every row, and the run then fails with kPmCancelled.
inline constexpr const char* kPmCancelled = "PatchMatch: cancelled";
bool RunPmKernelsOnCpu(const std::vector<PmCamera>& views, const std::vector<PmImage>& images, float depthMin,
                       float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                       PmResult& result, std::string* message, unsigned threads = 0,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace lumetra::dense
