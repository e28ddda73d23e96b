#pragma once
// Multi-view PatchMatch with slanted planes for one reference image: the view
// records, the parameter block and the three kernels (initialisation,
// checkerboard propagation with per-pixel view selection and refinement,
// final filter), and the host run that drives them on the processor.
//
// Camera coordinates: x right, y down, z along the view. A view record maps a
// point X of the reference camera to R X + t in its own camera; its pixel
// (u, v), integral at pixel centres, lies on the ray
// y' = (v - cy) / fy, x' = (u - cx - skew y') / fx, z' = 1.
#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::dense {

struct PmCamera {
  float fx = 0, fy = 0, cx = 0, cy = 0, skew = 0;
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
  float t[3] = {0, 0, 0};
  float width = 0, height = 0;
  int32_t pixelOffset = 0;
  int32_t depthOffset = -1;
  uint8_t reserved[12] = {};
};
static_assert(sizeof(PmCamera) == 96, "the view record is read by offset");

struct PmParams {
  int32_t width = 0, height = 0, sources = 0, parity = 0, iteration = 0;
  float depthMin = 0, depthMax = 0;
  uint32_t seed = 0;
  float geometricWeight = 0, maxReprojection = 3.0f, goodCost = 0.8f, badCost = 1.2f, goodDecay = 90.0f,
        viewSigma = 0.3f;
  int32_t minGood = 2, maxBad = 3;
  float minStd = 2.0f;
  int32_t row0 = 0;
};
static_assert(sizeof(PmParams) == 72, "the parameter block is passed by value");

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

// The arrays the kernels work on (one reference image).
struct PmBuffers {
  const float* grey = nullptr;
  const PmCamera* views = nullptr;
  const float* depths = nullptr;
  float* hypotheses = nullptr;  // 4 per reference pixel
  float* costs = nullptr;
};

// One pixel of each kernel; pixels outside the reference are ignored.
void PmInitPixel(const PmBuffers& b, const PmParams& p, int initial, int x, int y);
// The pixel must have the colour ((x + y) mod 2 == parity).
void PmIteratePixel(const PmBuffers& b, const PmParams& p, int x, int y);
void PmFinishPixel(const PmBuffers& b, const PmParams& p, float maxCost, float supportCost, float* outDepth,
                   uint8_t* outSupport, int x, int y);

// The kernels' 32-bit hash and one draw of a stream.
uint32_t PmHash(uint32_t x);
float PmDraw(uint32_t& state);

// The whole run of one reference image and pass on the processor, one image
// at a time, its pixels on all threads (threads 0: all cores). Fails with
// "PatchMatch: 1 to 12 source views" when views and images do not fit.
bool RunPmKernelsOnCpu(const std::vector<PmCamera>& views, const std::vector<PmImage>& images, float depthMin,
                       float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                       PmResult& result, std::string* message, unsigned threads = 0);

}  // namespace lumetra::dense
