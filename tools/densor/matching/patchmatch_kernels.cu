// The three PatchMatch kernels of the graphics-card engine
// (patchmatch_engine.cpp launches them). Every thread serves one reference
// pixel; its work is in patchmatch_pixel.h, shared with the processor road.
#include "tools/densor/matching/patchmatch_pixel.h"

using namespace lumetra::dense;

namespace {

__device__ inline PmBuffers Buffers(const float* grey, const PmCamera* views, const float* depths, float* hypotheses,
                                    float* costs) {
  PmBuffers b;
  b.grey = grey;
  b.views = views;
  b.depths = depths;
  b.hypotheses = hypotheses;
  b.costs = costs;
  return b;
}

}  // namespace

extern "C" __global__ void pm_init(const float* grey, const PmCamera* views, const float* depths, float* hypotheses,
                                   float* costs, PmParams p, int initial) {
  PmInitPixel(Buffers(grey, views, depths, hypotheses, costs), p, initial, blockIdx.x * blockDim.x + threadIdx.x,
              p.row0 + blockIdx.y);
}

extern "C" __global__ void pm_iterate(const float* grey, const PmCamera* views, const float* depths,
                                      float* hypotheses, float* costs, PmParams p) {
  int x = 0, y = 0;
  PmIterateThreadPixel(blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y, p.row0, p.parity, x, y);
  PmIteratePixel(Buffers(grey, views, depths, hypotheses, costs), p, x, y);
}

extern "C" __global__ void pm_finish(const float* grey, const PmCamera* views, const float* depths,
                                     float* hypotheses, float* costs, float* outDepth, uint8_t* outSupport,
                                     PmParams p, float maxCost, float supportCost) {
  PmFinishPixel(Buffers(grey, views, depths, hypotheses, costs), p, maxCost, supportCost, outDepth, outSupport,
                blockIdx.x * blockDim.x + threadIdx.x, p.row0 + blockIdx.y);
}
