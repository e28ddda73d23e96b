#pragma once
// The build stages the program entry drives: the dense build of aerial, 3D and
// satellite blocks, the orthophoto mosaic, the reference surface, the file
// tools and the self-tests of the surface post-processing. A stage that this
// build of densor does not hold answers with a failure that names it, never
// with an empty success.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/ground/coarse_surface.h"
#include "pg/photo_block.h"
#include "tools/densor/dense_report.h"
#include "tools/densor/options.h"
#include "tools/densor/progress.h"

namespace lumetra::dense {

using DenseProgressFn = std::function<void(const DenseProgress&)>;
using OrthoProgressFn = std::function<void(int done, int total, const char* text)>;

// The coarse reference surface of a block (surface.json, or measured on a few
// prepared pairs).
struct CoarseSurface {
  surface::CoarseSurface grid;
};

// The dense build of a satellite block (whole scenes with RPC models).
struct SatelliteDenseOptions {
  int level = 1;                 // pyramid level of the matching; the grid cell uses it clamped to 0..3
  bool useGpu = true;            // the GPU matching engine first
  bool laz = true;               // also write cloud.laz
  std::vector<PlanPoint> area;   // when not empty: the grid covers its box, points and cells outside it go
  double minBaseToHeight = 0.15; // least base-to-height ratio of a usable pair
  bool denoise = true;           // denoise the DSM when it is not regularised
  double denoiseTolerance = 0.5; // metres
  bool regularize = true;        // regularise the DSM and snap the cloud to its surfaces
  bool alignPairs = true;        // bring the pairs to a common height
  RegularizeOptions regularizeOptions;
  std::function<void(const std::filesystem::path&)> onLasReady;
  int threads = 0;               // worker threads of the matching and the surface passes; < 1: every core
};

struct PairDepthStats;
// One matched pair's device figures in the report: gpuPairs when the graphics
// card matched it, gpuFallbacks when the card failed it and the CPU took over
// (a pair may count in both when the card failed it at one level only).
void CountPairDevice(const PairDepthStats& stats, DenseReport& report);

DenseReport BuildDense(const pg::PhotoBlock& block, const CoarseSurface* surface,
                       const std::filesystem::path& outputFolder, const DenseOptions& options,
                       const DenseProgressFn& progress, std::atomic<bool>* cancel);

DenseReport BuildSatelliteDense(const pg::PhotoBlock& block, const std::filesystem::path& outputFolder,
                                const SatelliteDenseOptions& options, const DenseProgressFn& progress,
                                std::atomic<bool>* cancel);

OrthoReport BuildOrthoMosaic(const pg::PhotoBlock& block, const std::filesystem::path& dsm,
                             const std::filesystem::path& output, const OrthoOptions& options,
                             const OrthoProgressFn& progress, std::atomic<bool>* cancel);

// surface.json of the active orientation; nothing with the reason.
std::shared_ptr<CoarseSurface> ReadCoarseSurface(const std::filesystem::path& path, std::string* error);

// The surface measured now on up to five prepared pairs of the block. nothing
// with the reason; *notMeasurable is set when the pairs could not be prepared.
std::shared_ptr<CoarseSurface> MeasureCoarseSurface(const pg::PhotoBlock& block, std::string* error,
                                                    bool* notMeasurable);

// A self-test: its report text and verdict.
struct SelfTestResult {
  bool passed = false;
  std::string report;
};
enum class SelfTest { Curvature, Regularize, RoofFill, DsmHoleFill, EdgeStraighten, DsmUrbanZones, WaterFlatten };
SelfTestResult RunSelfTest(SelfTest test);

// A file tool on its own arguments (the first is the tool's option); its
// result is the exit code.
int RunFileTool(const std::vector<std::string>& args, std::FILE* out);

}  // namespace lumetra::dense
