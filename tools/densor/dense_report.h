#pragma once
// What a dense build and an orthophoto mosaic report back to the program entry,
// which prints them as the run summary.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/roof_fill.h"
#include "tools/densor/surface/sam_edges.h"
#include "tools/densor/surface/water.h"

namespace lumetra::dense {

struct OrthoReport {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  double pixel = 0;
  int64_t validPixels = 0, noFreeView = 0;
  int images = 0;
  int64_t balancePoints = 0;
  double seconds = 0;
  int tilesTakenOver = 0;
  int hiddenImages = 0;
  double hiddenArea = 0, hiddenGrid = 0, hiddenPenalty = 0;
  int64_t gridChoicePixels = 0;
  // m2 of assignment cells given an image, and of those given one other than the nearest.
  double assignedArea = 0, notNearestArea = 0;
  double hiddenSeconds = 0;
  int edgeLines = 0;
  int leftOutImages = 0;
  double reassignedArea = 0, seamSeconds = 0, seamPairsSeconds = 0, seamDifferencesEnd = 0;
  double bandGrowth = 0, bandMeanDifference = 0, bandOver25 = 0;
  int64_t minCutCells = 0;
  double minCutGrowth = 0, minCutMeanDifference = 0, minCutOver25 = 0, minCutSeconds = 0;
  int differenceBlobs = 0;
  int64_t reassignedCells = 0;
  double medianSeconds = 0;
  // Assignment cells on a seam, and those of them outside their two images' overlap.
  int64_t seamCells = 0, seamCellsOutsideOverlap = 0;
};

struct DenseReport {
  bool ok = false;
  bool cancelled = false;
  std::string message;
  // Pairs.
  int images = 0, sgmPairs = 0, pairsFromDisk = 0, pairsRangeCut = 0;
  int64_t coarsePixels = 0;  // map pixels filled by the coarse reserve
  int64_t coarsePoints = 0;  // fused points from coarse depths
  int64_t waterPoints = 0;   // fusion candidates dropped in water-coloured areas
  // Satellite pairs: megapixels matched at the matching level, pairs whose
  // disparity count was cut to the engine's largest, the last pair's device
  // and the run's first GPU failure.
  double matchedMpx = 0;
  int clampedPairs = 0;
  std::string sgmDevice, gpuError;
  // PatchMatch.
  bool patchMatchRan = false;
  int pmMaps = 0, pmResumed = 0, pmFailed = 0;
  int64_t pmPixels = 0, pmCoarsePixels = 0;
  double pmGpuSeconds = 0;  // kernel time, on the device named below
  std::string pmNote;
  std::string pmError;  // the PatchMatch run's first failure
  // Solid surface.
  bool solidMade = false;
  std::string solidNote;
  int64_t solidPoints = 0;
  double solidVoxel = 0;
  int64_t tetrahedra = 0, solidVertices = 0, triangles = 0;
  double deformation[3] = {0, 0, 0};  // mm
  double smoothDeviation = 0;  // mm
  int64_t pitVertices = 0;
  double znccFirst = 0, znccLast = 0;
  int64_t cloudOnSurface = 0;
  double solidSeconds = 0;
  bool solidCoreComputed = false;
  int64_t coreTiePointsSeen = 0, coreTiePointsTotal = 0;
  double coreMin[3] = {0, 0, 0}, coreMax[3] = {0, 0, 0};
  int64_t corePointsInside = 0;
  double estimatedPoints = 0;
  int solidTiles = 0;
  double voxelGrowth = 1;
  bool estimateOverCap = false;
  // 3D mode.
  bool mode3dRan = false;
  int imagesWithTiePoints = 0;
  int64_t axisPoints[3] = {0, 0, 0};
  // Hierarchical matching.
  int bandPairs = 0;
  double bandWidthSum = 0;
  int64_t widestRangePixels = 0;
  // Devices.
  std::string matcherText;
  int gpuPairs = 0;      // pairs matched on the graphics card
  int gpuFallbacks = 0;  // pairs whose graphics card failed them: matched on the CPU
  std::string gpuNote;
  // Stereo network.
  std::string networkDevice, networkError;
  int networkPairs = 0, networkSgmPairs = 0, failedPairs = 0;
  int64_t networkTiles = 0;
  double networkSeconds = 0;
  // Fusion.
  int64_t depthPixels = 0, candidates = 0, kept = 0, fewRays = 0, otherImage = 0, hidden = 0, isolated = 0,
          outsideArea = 0;
  // Grid merge.
  bool mergeRan = false;
  int64_t contributions = 0, mergedPoints = 0;
  double mergeVoxel = 0;
  int mergeTiles = 0;
  double mergeSeconds = 0;
  int gainImages = 0;
  double gainP10 = 0, gainP90 = 0;
  // Stray points.
  int64_t strayRemoved = 0, detachedGroups = 0;
  double strayVoxel = 0, typicalNeighbours = 0, strayThreshold = 0;
  // Cloud and surface.
  int64_t points = 0;
  double gsd = 0, dsmCell = 0;
  int64_t cellsWithValue = 0, cells = 0;  // cells of the surface model as written, cells of its grid
  int64_t gridCellsFilled = 0;              // cells of the grid that received a height (report.json "dsmFilled")
  // The ground that two or more images see, and how much of it the written
  // surface model leaves without a height; the setting that would measure
  // more of it when a large share stays empty (empty when none would).
  // The run's memory: the estimate of its peak at its level and what the
  // machine had available when the plan was made (0 when unknown), bytes.
  uint64_t memoryEstimate = 0, memoryAvailable = 0;
  // The images the depth and fusion stages took at once (0: not planned),
  // and the line that says so when the memory held fewer than the threads.
  int imagesAtOnce = 0;
  std::string memoryNote;
  bool coverageMeasured = false;
  double stereoArea = 0, stereoEmptyArea = 0, coveredShare = 1;
  // Empty cells (of the sampled grid) seen by a planned pair, by a pair the
  // least overlap would add, and by no pair of the plan's images.
  int64_t emptyByCause[3] = {0, 0, 0};
  std::string coverageHint;
  // Regularisation.
  bool regularizeRan = false;
  double dsmNoise = 0, planeLimit = 0;
  int64_t cellsLargePlanes = 0, cellsMediumPlanes = 0, cellsSmallPlanes = 0;
  double medianShare = 0;  // 0..1
  int64_t regularizeValidCells = 0, regularizeMedianCells = 0, cloudSnapPoints = 0;
  double cloudDispersion = 0, cloudTolerance = 0;
  int64_t pointsOnSurfaces = 0, facadePoints = 0, fogRemoved = 0, surfaceAdded = 0;
  int64_t needlesAbove = 0, needlesBelow = 0;
  // Tree crowns taken from the classic surface.
  int64_t vegetationCells = 0, vegetationFlatSkipped = 0;
  // Straightened building outlines (dsm_edges.bin).
  bool edgesRan = false;
  int edgeRuns = 0;
  double edgeRunM = 0, edgeSeconds = 0;
  int64_t edgeToRoof = 0, edgeToGround = 0;
  // Roof edges lifted from the images (kept in report.json when the pass ran).
  bool roofEdgesRan = false;
  SamRoofEdgeReport roofEdges;
  // Three-dimensional mode.
  int64_t tiePoints = 0, sceneTiePoints = 0;
  int unmeasuredZones = 0;
  double unmeasuredAreaM2 = 0;
  // Orientation check.
  int checkedPairs = 0;
  double checkSeconds = 0;
  std::vector<std::string> leftOutImages;
  // Roof filling.
  bool roofFillRan = false;
  RoofFillReport roofFill;
  bool waterUsed = false;
  WaterFlattenResult water;
  std::string waterZones;
  int terraces = 0;
  double terraceArea = 0;
  int wideBuildings = 0;
  int roofsRebuilt = 0, roofsCurved = 0, roofsDiscarded = 0;
  double holesFilled = 0, uncertainReplaced = 0, offPitchKept = 0;
  int64_t cellsNotLowered = 0;
  double roofSeconds = 0, grainFreeShare = 0;
  int64_t syntheticPoints = 0, syntheticOnRoofs = 0, offPitchRemoved = 0;
  int64_t cloudPunched = 0;  // cloud points removed below the local ground
  int64_t pitCells = 0;      // surface cells emptied as pits
  bool cloudCompleted = false;
  // Orthophoto.
  bool orthoMade = false;
  int orthoWidth = 0, orthoHeight = 0;
  double orthoPixel = 0;
  int orthoImages = 0;
  double orthoSeconds = 0;
  std::string orthoReason;
  OrthoReport ortho;  // the orthophoto builder's record when it ran
  bool holeFillRan = false;
  HoleFillStats holeFill;
  // Thread-second profiles and phase times.
  double mapProfile[9] = {};
  double fusionProfile[5] = {};
  double phaseSeconds[5] = {};  // plan, depth, fusion, outputs, total
  // The products in the output folder; the orthophoto's only when it was made.
  std::string cloudLas, cloudLaz, dsmTif, dsmFillTif, reportJson, orthoTif;
};


// The statistics of "--sgm-check": matching on both devices compared pair by
// pair, one record for the whole run, changed only under its mutex.
struct SgmCheckStats {
  mutable std::mutex mutex;
  int pairs = 0;
  uint64_t bothValid = 0, cpuOnly = 0, gpuOnly = 0, overOnePixel = 0;
  std::vector<uint64_t> histogram = std::vector<uint64_t>(4097, 0);  // |difference| in 1/16 px, last bin open
  double cpuMs = 0, gpuMs = 0;
};

}  // namespace lumetra::dense
