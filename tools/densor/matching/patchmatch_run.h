#pragma once
// The multi-view PatchMatch of a whole block: every image gets one depth map
// ("<index>.lmdm" in the work folder) from several source views at once,
// coarse to fine over a few pyramid levels, each level in a photometric and an
// optional geometric pass. The kernels run on the graphics card: without a
// usable card the run makes nothing and says why.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/matching/patchmatch_kernels.h"

namespace lumetra::dense {

// The run's own settings beside the pass settings it hands every pass; each
// pass sets its own iteration count and seed.
struct PatchMatchOptions : PmPassOptions {
  int32_t level = 1;
  int32_t pyramidLevels = 1;
  int32_t fineIterations = 2;
  bool coarseFill = true;
  int32_t sources = 10;
  bool geometricPass = true;
  int32_t threads = 3;
  int32_t cacheImages = 96;
  bool resume = true;
};

struct PatchMatchStats {
  int32_t maps = 0;
  int32_t reused = 0;
  int32_t failed = 0;
  int64_t pixels = 0;
  int64_t coarsePixels = 0;
  double gpuSeconds = 0;  // time of the kernel runs on the card
  std::string message;
};

// One reference image: its candidate source views in order and the depth
// range of its random hypotheses.
struct PmWorkItem {
  int image = -1;
  std::vector<int> neighbours;
  double nearDepth = 0;
  double farDepth = 0;
};

// The depth range of an aerial image over the ground heights low .. high:
// nine rays through the corners, edge middles and centre of the image meet
// the three heights; the extremes widened by 5 %. Not valid when no ray
// reaches the ground.
struct PmDepthRange {
  bool valid = false;
  double nearDepth = 0, farDepth = 0, medianDepth = 0;
};
PmDepthRange PmDepthRangeFromHeights(const pg::PhotoBlock& block, int image, double low, double high, double center);

using PmProgressFn = std::function<void(int done, int total, const std::string& text)>;

// imagePath: the image file of a block index; empty: the image's stereoPath.
// False when no depth map was written and none was reused; the reason is in
// stats->message.
bool RunPatchMatch(const pg::PhotoBlock& block, const std::vector<PmWorkItem>& items,
                   const std::filesystem::path& folder, const PatchMatchOptions& options, const PmProgressFn& progress,
                   std::atomic<bool>* cancel, PatchMatchStats* stats,
                   const std::function<std::string(int)>& imagePath = nullptr);

std::vector<int> SelectPmSources(const PatchMatchOptions& options, const PmWorkItem& item);

struct Grey;
// The view record of view k for reference r at the level of the view's grey image.
PmCamera PmCameraFor(const pg::PhotoBlock& block, int reference, int view, const Grey& grey);
// From the reference's camera vectors to the source's: M (row-major) and t.
void PmRelativeFrame(const pg::PhotoBlock& block, int reference, int source, double rotation[9],
                     double translation[3]);

// Grid files: int32 width, int32 height, then width x height float32.
bool ReadPmGrid(const std::filesystem::path& path, int width, int height, std::vector<float>& values);
bool ReadPmGridAnySize(const std::filesystem::path& path, int& width, int& height, std::vector<float>& values);
bool WritePmGrid(const std::filesystem::path& path, int width, int height, const std::vector<float>& values);

std::vector<float> DepthsToHypotheses(const std::vector<float>& depths, int width, int height,
                                      const PmCamera& reference);
std::vector<float> ResampleDepthGrid(const std::vector<float>& values, int sourceWidth, int sourceHeight, int width,
                                     int height);

// job(i) for i = 0 .. count - 1 on max(1, threads) threads, no new job once
// cancel is set.
void RunOnWorkers(int count, int threads, std::atomic<bool>* cancel, const std::function<void(int)>& job);

}  // namespace lumetra::dense
