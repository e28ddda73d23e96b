#pragma once
// The configuration of one dense build and of one orthophoto, filled from
// densor's command line. Options are exact, case-sensitive whole arguments. A
// number is the whole argument, and one outside its option's range (its own
// limits, else what its measure can be: a pyramid level, a thread count,
// metres on the ground) is refused with a message naming the option.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace lumetra::dense {

struct PlanPoint {
  double x = 0;
  double y = 0;
  bool operator==(const PlanPoint&) const = default;
};

// Options of the surface regularisation (RegularizeDsm, SnapCloudToSurfaces);
// the dense builds only pass their copy. The regularize file tool sets
// threshold, cloud tolerance, maximum slope and step distance.
struct RegularizeOptions {
  std::vector<double> windows{3.0, 1.5, 0.75};  // m, window radii in order of preference (first three used)
  double noiseFactor = 2.5;
  double cellFactor = 2.0;
  double minThreshold = 0.08;
  double maxThreshold = 1.0;
  double stepDistance = 3.0;
  double smoothRadius = 0.75;
  int smoothPasses = 3;
  double maxSlope = 1.0;
  double cloudNoiseFactor = 3.0;
  double minCloudTolerance = 0.15;
  double cloudThresholdFactor = 2.0;
  bool syntheticPoints = true;
  int syntheticPerCell = 1;
  double threshold = 0;       // m; 0 or less: from the surface's own noise
  double cloudTolerance = 0;  // m; 0: from the cloud's own dispersion
};

// The options of an orthophoto mosaic, in the orthophoto run and inside
// DenseOptions.
struct OrthoOptions {
  double pixel = 0;  // m; 0: half the DSM cell; negative: from the images' resolution
  int level = 1;
  double occlusionTol = 0.5;
  int surfaceMedian = 7;
  int occlusionGrow = 0;
  double wallStep = 1.0;
  double wallSpeck = 20.0;
  double feather = 4.0;
  double blind = 5.0;
  double blindPenalty = 0;
  float seamObject = 25.0f;
  // A whole object on a seam (a car seen differently by the two images) goes
  // to one image: m2 of its area, m of its height range.
  double objectMinArea = 1.5;
  double objectMaxArea = 25.0;
  float objectMaxRelief = 0.8f;
  bool ghostOwner = true;
  bool seamCut = true;
  float seamLength = 2.0f;
  float seamContrast = 10.0f;
  bool balance = true;
  std::vector<std::string> excludedImages;
  int jpegQuality = 90;
  int threads = 0;
  // Where the tiles of a stopped run are kept for the next one; empty: beside
  // the orthophoto ("<stem>_tasselli"). A run that writes its products into a
  // staging folder keeps them in the output folder itself.
  std::filesystem::path tileCache;
};

struct SgmCheckStats;

// The complete configuration of one dense build, in the order of its fields.
struct DenseOptions {
  bool orientationCheck = true;
  bool needles = true;
  bool unmeasured = true;
  bool mode3d = false;
  int matcher = 0;  // 0 semi-global matching, 1 PatchMatch, 2 stereo network
  bool netLimitRange = true;
  bool netCheck = false;
  bool dsmFilters = true;
  bool straightenEdges = true;
  bool samEdges = true;
  std::filesystem::path crownSurface;  // dsm.tif of the classical pass for tree crowns; empty when none
  double netVegFlat = 0.06;
  double netVegAbove = 2.5;
  double netVegCrown = 0;
  int regularize = -1;  // -1 automatic, 1 on, 0 off
  double regularizeMinGsd = 0.08;  // m: automatic mode regularises from this full-resolution GSD up
  RegularizeOptions regularizeOptions;
  int pmPyramid = 1;
  int pmFineIterations = 2;
  bool pmCoarseFill = true;
  int pmSources = 10;
  bool pmGeometric = true;
  int pmIterations = 4;
  float pmMinStd = 2.0f;
  float pmMaxCost = 0.6f;
  bool solidSurface = false;
  double meshVoxel = 0;
  double meshScale3d = 1.5;
  int64_t meshMaxPoints = 16'000'000;
  double meshMaxEdge = 8.0;
  bool meshEdges2d = false;
  double meshEdgeSpan = 0;
  bool meshAerial = false;
  bool meshRefine = true;
  int64_t meshMaxTotal = 0;
  std::string outputFolder;  // UTF-8
  std::atomic<bool>* enough = nullptr;
  int meshMinRays = 0;
  bool meshDropVegetation = false;
  double meshRayVoxels = 0;
  double meshWeakRadius = 0;
  double meshGroundGap = 0;
  double meshCoreGsd = 2.0;
  double meshCoreMargin = 2.0;  // m around the core box (no option)
  int partners = 3;
  int neighbours = 8;
  // Least footprint overlap of a stereo partner in the aerial plan: below the
  // side overlap of the strips, images of neighbouring strips pair too.
  double pairOverlap = 0.4;
  int level = 1;
  int blockSize = 5;
  int edgeP2 = 0;
  bool census = false;
  int minRays = 3;
  bool raysFromCoverage = true;
  bool viewsOutsideFrame = true;
  double fusionConsist = 1.0;
  double fusionStrict = 1.0;
  int minSupport = 4;
  bool visibility = true;
  bool average = true;
  int blendViews = 3;
  int threads = 0;
  std::vector<int> images;
  std::vector<PlanPoint> area;
  bool resume = true;
  bool laz = true;
  bool keepLas = false;
  std::function<void(const std::filesystem::path&)> lasReady;
  double mergeVoxel = 1.0;
  double mergeGap = 3.0;
  double voxelFactor = 2.0;  // the surface model's cell, in ground sample distances
  double rangeMargin = 3.0;  // metres added below and above each image's ground height range
  bool equalize = true;
  int coarseFill = 2;
  double strayRadius = 40.0;  // voxel of the stray-point filter, in ground sample distances (no option)
  double strayFraction = 0.005;
  int device = 0;  // 0 automatic, 1 CPU, 2 GPU
  int tsgm = 1;
  SgmCheckStats* sgmCheck = nullptr;
  bool roofFill = true;
  double roofGroundWindow = 0;
  bool waterFlatten = true;
  std::filesystem::path waterZones;
  bool ortho = true;
  OrthoOptions orthoOptions;
};

// Settings of the dense run that stay with the program entry.
struct DenseRunSettings {
  std::filesystem::path outputFolder;
  std::filesystem::path cancelFile;
  std::filesystem::path enoughFile;
  bool surfaceWanted = true;
  bool orthoIn3d = false;
  std::optional<int> matcherChoice;
  bool netVegetation = true;
  bool alignPairs = true;
  int maxImages = 0;
  std::optional<bool> mesh;
  std::optional<bool> meshRefine;
  bool meshEdges3d = false;
  std::optional<double> meshMaxEdge;
  std::optional<double> meshWeakRadius;
  std::optional<double> meshGroundGap;
  std::optional<double> meshRayVoxels;
  bool meshKeepVegetation = false;
  std::optional<int64_t> meshMaxPoints;
  std::optional<int64_t> meshMaxTotal;
  std::optional<int> meshMinRays;
  bool noOrtho = false;  // "--no-ortho" given
  bool lasReadyWanted = false;
  bool sgmCheckWanted = false;
};

enum class ParseStatus { Ok, Usage, BadArea, BadNumber };

struct ParseResult {
  ParseStatus status = ParseStatus::Ok;
  std::string areaArgument;  // the argument of the area option that failed
  std::string message;       // BadNumber: the option, its range and the value given
};

// Reads the dense run's options (the arguments after the project folder).
ParseResult ParseDenseArguments(const std::vector<std::string>& args, DenseOptions& options,
                                DenseRunSettings& settings);

// Reads the orthophoto run's options (the arguments after the layer folder).
// A failure with a message is a number out of its range; one without a
// message is any other usage error.
base::Status ParseOrthoArguments(const std::vector<std::string>& args, OrthoOptions& options,
                                 std::filesystem::path& cancelFile);

// The settings that follow from the mode, applied once the block is read.
// Returns true when a stereo network choice was replaced by PatchMatch in the
// 3D mode (the caller prints the notice).
bool ApplyDerivedSettings(DenseOptions& options, const DenseRunSettings& settings);

// The mesh totals given on the command line, applied after the reference surface.
void ApplyMeshTotals(DenseOptions& options, const DenseRunSettings& settings);

// The usage text, ending with a line break.
const char* UsageText();

// Appends the vertices of an area given inline ("x,y;x,y;...") or as a file
// (one pair per line, "#" starts a comment); true when the polygon then has at
// least three vertices. An unreadable file leaves the polygon unchanged.
bool ReadAreaPolygon(const std::string& text, bool isFile, std::vector<PlanPoint>& polygon);

}  // namespace lumetra::dense
