/*
 * Checks and packs the input of one reference image and pass into flat arrays, then runs the
 * per-pixel kernels over them on the processor. View 0 is the reference, the others are its
 * sources. A run initialises every pixel's plane and cost, sweeps the two checkerboard colours in
 * turn for each iteration, and filters the planes into depths at the end. Each stage finishes all
 * its rows before the next begins, since it reads the planes and costs the previous one left in
 * the shared buffers.
 */
#include "tools/densor/matching/patchmatch_kernels.h"

#include <algorithm>
#include <chrono>

#include "base/parallel_for.h"

namespace lumetra::dense {

uint32_t PmHash(uint32_t x) { return pm::Hash(x); }

// Advances the state and returns its top 24 bits times 2^-24, so the value is at least 0 and below
// 1; the same starting state repeats the same stream.
float PmDraw(uint32_t& state) { return pm::Draw(state); }

// On failure the upload may be partly filled and must not be run.
bool PreparePmRun(const std::vector<PmCamera>& viewsIn, const std::vector<PmImage>& images, float depthMin,
                  float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                  PmUpload& up, std::string* message) {
  auto fail = [&](const std::string& text) {
    if (message) *message = text;
    return false;
  };
  const size_t n = viewsIn.size();
  if (n < 2 || n > pm::kMaxSources + 1 || images.size() != n) return fail("PatchMatch: 1 to 12 source views");
  // Written as negated comparisons so that a NaN bound is refused too.
  if (!(depthMin > 0) || !(depthMax > depthMin)) return fail("PatchMatch: no valid depth range");
  up.views = viewsIn;
  size_t pixels = 0, depthValues = 0;
  for (size_t i = 0; i < n; ++i) {
    const PmImage& im = images[i];
    if (im.width <= 0 || im.height <= 0 || !im.grey || static_cast<float>(im.width) != up.views[i].width ||
        static_cast<float>(im.height) != up.views[i].height) {
      return fail("PatchMatch: a view's image does not match its camera");
    }
    // Views lie one after another: with two views of 640 x 480 the second starts at 307200.
    up.views[i].pixelOffset = static_cast<int32_t>(pixels);
    // A view left at -1 has no depths, and GeometricError then returns its cap. The reference
    // needs none, as only sources are looked up.
    up.views[i].depthOffset = -1;
    if (geometric && i >= 1 && im.depth) {
      up.views[i].depthOffset = static_cast<int32_t>(depthValues);
      depthValues += static_cast<size_t>(im.width) * im.height;
    }
    pixels += static_cast<size_t>(im.width) * im.height;
    // Offsets are 32-bit signed. Depth values never outnumber the pixels, so this one check covers
    // both arrays.
    if (pixels > 0x7FFFFFFF) return fail("PatchMatch: the views are too large");
  }
  up.grey.assign(pixels, 0.0f);
  up.depths.assign(std::max<size_t>(depthValues, 1), 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const PmImage& im = images[i];
    const size_t count = static_cast<size_t>(im.width) * im.height;
    std::transform(im.grey, im.grey + count, up.grey.begin() + up.views[i].pixelOffset,
                   [](uint8_t g) { return static_cast<float>(g); });
    if (up.views[i].depthOffset >= 0) std::copy_n(im.depth, count, up.depths.begin() + up.views[i].depthOffset);
  }
  const int W = images[0].width, H = images[0].height;
  up.area = static_cast<size_t>(W) * H;
  // Initial hypotheses of another size are ignored without an error, and the planes then start at
  // random.
  up.initialFlag = initial && initial->size() == 4 * up.area ? 1 : 0;
  PmParams& p = up.params;
  p = PmParams();
  p.width = W;
  p.height = H;
  p.sources = static_cast<int32_t>(n - 1);
  p.depthMin = depthMin;
  p.depthMax = depthMax;
  p.seed = pass.seed;
  // A weight of 0 makes ViewCost skip the reprojection term.
  p.geometricWeight = geometric ? pass.geometricWeight : 0.0f;
  p.maxReprojection = pass.maxReprojection;
  p.goodCost = pass.goodCost;
  p.badCost = pass.badCost;
  p.goodDecay = pass.goodDecay;
  p.viewSigma = pass.viewSigma;
  p.minGood = pass.minGood;
  p.maxBad = pass.maxBad;
  p.minStd = pass.minStd;
  up.iterations = geometric ? pass.geometricIterations : pass.iterations;
  // The geometric pass goes on counting where the first one ended: with the defaults it runs
  // iterations 4 and 5. The number feeds the random seed, the threshold for a good view and the
  // refinement range, which therefore stays narrow instead of starting wide again.
  up.firstIteration = geometric ? pass.iterations : 0;
  // Costs of a geometric pass include the weighted reprojection error in pixels, so the limit
  // rises by what one pixel of error adds: 0.6 + 0.2 = 0.8 with the defaults.
  up.maxCost = pass.maxCost + (geometric ? pass.geometricWeight : 0.0f);
  up.supportCost = pass.supportCost;
  return true;
}

// Each hypothesis is a normal in three values followed by the depth along z.
void SplitPmHypotheses(const std::vector<float>& hypotheses, PmResult& result) {
  const size_t area = hypotheses.size() / 4;
  result.hypothesisDepth.resize(area);
  result.normals.resize(3 * area);
  for (size_t i = 0; i < area; ++i) {
    std::copy_n(&hypotheses[4 * i], 3, &result.normals[3 * i]);
    result.hypothesisDepth[i] = hypotheses[4 * i + 3];
  }
}

bool RunPmKernelsOnCpu(const std::vector<PmCamera>& viewsIn, const std::vector<PmImage>& images, float depthMin,
                       float depthMax, const PmPassOptions& pass, bool geometric, const std::vector<float>* initial,
                       PmResult& result, std::string* message, unsigned threads,
                       const std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  PmUpload up;
  if (!PreparePmRun(viewsIn, images, depthMin, depthMax, pass, geometric, initial, up, message)) return false;
  const PmParams& p = up.params;
  const int W = p.width, H = p.height;
  const size_t area = up.area;
  std::vector<float> hypotheses(4 * area, 0.0f), costs(area, pm::kWorst);
  // Pixels whose initial depth is not above 0 still get a random plane in PmInitPixel.
  if (up.initialFlag) hypotheses = *initial;
  const int initialFlag = up.initialFlag;
  const PmBuffers buffers{up.grey.data(), up.views.data(), up.depths.data(), hypotheses.data(), costs.data()};
  const unsigned workers = base::ResolveThreadCount(threads);

  base::ParallelFor(static_cast<size_t>(H), workers, [&](size_t y) {
    for (int x = 0; x < W; ++x) PmInitPixel(buffers, p, initialFlag, x, static_cast<int>(y));
  });
  for (int it = 0; it < up.iterations && !cancelled(); ++it) {
    // Every propagation offset has an odd dx + dy, so a pixel reads neighbours of the other colour
    // only, which no thread writes during this half sweep. Rows can thus run in parallel without
    // locks, and the thread count does not change the result.
    for (int parity = 0; parity < 2; ++parity) {
      PmParams q = p;
      q.iteration = up.firstIteration + it;
      q.parity = parity;
      base::ParallelFor(static_cast<size_t>(H), workers, [&](size_t y) {
        if (cancelled()) return;
        const int row = static_cast<int>(y);
        // The first column of this colour: row 3 with parity 0 starts at x = 1.
        for (int x = (row + parity) & 1; x < W; x += 2) PmIteratePixel(buffers, q, x, row);
      });
    }
  }
  // Rows may have been skipped, so the planes are discarded here, before anything is written to
  // the result.
  if (cancelled()) {
    if (message) *message = kPmCancelled;
    return false;
  }
  result.depth.assign(area, 0.0f);
  result.supportCount.assign(area, 0);
  base::ParallelFor(static_cast<size_t>(H), workers, [&](size_t y) {
    for (int x = 0; x < W; ++x) {
      PmFinishPixel(buffers, p, up.maxCost, up.supportCost, result.depth.data(), result.supportCount.data(), x,
                    static_cast<int>(y));
    }
  });
  // These are the planes before the filter, so a pixel whose depth was rejected still has its
  // normal and hypothesis depth.
  SplitPmHypotheses(hypotheses, result);
  result.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace lumetra::dense
