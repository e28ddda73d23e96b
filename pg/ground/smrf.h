#pragma once
// Ground classification of an octree cloud with the simple morphological
// filter: a grid of lowest heights, a low-point mask and an object mask from
// progressive openings, a provisional surface over the unmasked cells and a
// slope-dependent height test of every point. From the ground points it builds
// the ground model (lowest ground height per cell, a margin cleared around
// object cells, every other cell filled) and, unless it runs dry, writes class
// 2 (ground) or 1 (other) into every point of octree.bin in place.
// The cloud is never held in memory: every pass is a parallel scan of the
// octree's nodes with one reader per worker.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/terrain/dtm_raster.h"

namespace lumetra::pg {

struct SmrfParams {
  double cell = 1.0;        // lowest-height grid cell, m; > 0
  double slope = 0.15;      // slope of the object filter; > 0
  double window = 40.0;     // largest window of the object filter, m; > 0
  double threshold = 0.25;  // height threshold of the point test, m; >= 0
  double scalar = 1.25;     // growth of the threshold with the local slope; >= 0
  double dtmCell = 0.5;     // cell of the ground model, m; > 0
  double margin = 0.5;      // cleared margin around object cells, m; >= 0
  double marginTolerance = 0.0;  // > 0: margin cells close to the first fill get their heights back
  int32_t threads = 0;           // < 1: every core
  bool writeClasses = true;      // false: dry run, the octree stays as it is
  bool elmPrefilter = false;     // keep deep low outliers out of every grid
  // Photogrammetric clouds: large regions bounded by steep walls on a
  // half-metre grid of highest heights join the object mask whole. The cell
  // must then be a whole multiple of 0.5 m.
  bool wallGate = false;
  double wallMaxElongation = 0.0;  // 0: no elongation test
  double wallGentleEdge = 40.0;    // m; 0: no gentle-edge test
  double wallMinSteepShare = 0.0;
  bool raisedIslands = false;  // empty flat raised islands of the ground model and fill them again
  bool colorZones = false;     // empty raised zones of uniform colour of the ground model and fill them again
  bool membraneFill = false;   // smooth the filled cells of the ground model as a membrane
  // LiDAR in towns: measured ground standing apart above the streets leaves
  // the ground model, and ground points more than cityHeight above the final
  // model are written as other.
  bool cityGround = false;
  double cityHeight = 2.0;
  double cityStepTolerance = 0.3;
  double elmCell = 10.0;      // m; > 0 when the prefilter runs
  double elmThreshold = 1.0;  // m below the lowest neighbouring coarse cell; >= 0 when it runs
  // > 0: points and ground points counted per cell of this size (coverage rasters of the result).
  double coverageCell = 0.0;
  std::function<void(float, const std::string&)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct SmrfResult {
  bool ok = false;
  std::string message;  // "ok..." or "<stage>: <reason>"
  int32_t threadsUsed = 0;
  uint64_t totalPoints = 0, groundPoints = 0, otherPoints = 0, outsidePoints = 0;
  uint64_t writtenGround = 0, writtenOther = 0, writtenSkipped = 0, elmRejected = 0;
  int32_t gridWidth = 0, gridHeight = 0;
  uint64_t zminHoles = 0, lowCells = 0, objectCells = 0;
  uint64_t wallComponents = 0, wallAccepted = 0, wallCellsAdded = 0, wallRejectedGentle = 0,
           wallRejectedElongated = 0;
  int32_t dtmWidth = 0, dtmHeight = 0;
  uint64_t dtmGroundCells = 0, dtmObjectCells = 0, dtmMarginCells = 0, dtmEmptyCells = 0, marginRestored = 0;
  uint64_t islandsFound = 0, islandCells = 0;
  uint64_t colorZonesFound = 0, colorZoneCells = 0;
  uint64_t cityPieces = 0, cityCells = 0, cityPoints = 0;
  double secondsOpen = 0, secondsElm = 0, secondsScan = 0, secondsZminFill = 0, secondsLowMask = 0,
         secondsObjectMask = 0, secondsZproFill = 0, secondsThreshold = 0, secondsClassify = 0, secondsWrite = 0,
         secondsGroundModel = 0, secondsTotal = 0;
  // With coverageCell > 0: points and ground points per cell, row-major, row 0 the southern row,
  // on the ground model's lower-left corner.
  double coverageOriginX = 0, coverageOriginY = 0, coverageCellSize = 0;
  int32_t coverageWidth = 0, coverageHeight = 0;
  std::vector<uint32_t> coveragePoints, coverageGround;
};

// True exactly when result.ok. On failure the raster is not valid and
// result.message holds the failed stage, ": " and the reason.
bool SmrfClassifyGroundInOctree(const std::filesystem::path& cloud, const SmrfParams& params,
                                terrain::GroundDtmRaster& raster, SmrfResult& result);

}  // namespace lumetra::pg
