#pragma once
// Roof edges from the images through the segmentation network
// (surface/sam_model.h): roofs found in the aerial images get a plane fitted
// in the surface model, and the sagging cells along their borders are lifted
// back onto it. Where the network cannot be loaded the pass says why and
// leaves the surface model as it is.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/surface/sam_model.h"

namespace lumetra::dense {

struct SamRoofEdgeOptions {
  double edgeBand = 1.0;           // m: only roof cells this close to the roof border are lifted
  double raiseMargin = 0.5;        // m: a cell is lifted only when its plane lies this far above it
  double minHeight = 2.5;          // m above the ground model for a building cell
  double maxPlaneRms = 0.35;       // m: largest RMS of a roof plane's inliers
  double minInlierFraction = 0.7;  // smallest share of inliers in a roof plane
  double minArea = 8.0;            // m2: smallest roof
  double maxArea = 3000.0;         // m2: largest roof
  double minSamPixel = 0.045;      // m: smallest ground size of one network pixel
  int pointsPerSide = 32;          // prompt grid side
  double groundMinWindow = 30.0;   // m: minimum filter of the ground model
  double groundMeanWindow = 20.0;  // m: mean filter of the ground model
};

struct SamRoofEdgeReport {
  bool ok = false;  // usable images were found
  std::string error;
  std::string model;
  int tiles = 0, tilesSkipped = 0, tilesNoImage = 0;
  int64_t segments = 0, roofs = 0, points = 0, pointsFull = 0, cellsRaised = 0;
  double raisedM2 = 0, samPixel = 0, seconds = 0, netSeconds = 0;
};

// Lifts the sagging cells along roof borders onto the roof planes the
// network finds in the images; lifted cells get code 5 in the fill mask.
// Without the network the call fails with its load text and changes nothing.
SamRoofEdgeReport SamRoofEdges(std::vector<float>& dsm, std::vector<uint8_t>& mask, int width, int height,
                               double cellSize, double originX, double originY, float nodata,
                               const pg::PhotoBlock& block, const SamRoofEdgeOptions& options,
                               std::atomic<bool>* cancel, const std::function<void(int, int)>& progress);

// The report's one-line summary, as the file tool prints it.
std::string SamRoofEdgeSummary(const SamRoofEdgeReport& report);

// The network as the pass sees it; SamRoofEdges uses the process's SamModel.
struct SamSegmenter {
  std::function<bool(std::string* error)> load;
  std::function<std::string()> describe;
  std::function<bool(const uint8_t* rgb, int width, int height, const SamOptions& options,
                     std::vector<SamSegment>& segments, std::string* error, double* networkMs, int* pointsUsed)>
      segment;
};

// SamRoofEdges over a given network.
SamRoofEdgeReport SamRoofEdgesWith(const SamSegmenter& network, std::vector<float>& dsm, std::vector<uint8_t>& mask,
                                   int width, int height, double cellSize, double originX, double originY,
                                   float nodata, const pg::PhotoBlock& block, const SamRoofEdgeOptions& options,
                                   std::atomic<bool>* cancel, const std::function<void(int, int)>& progress);

// densor --sam-edges-files <project folder> <dsm.tif> <out.tif>; the exit code.
int SamEdgesFiles(const std::string& project, const std::string& dsm, const std::string& out, std::FILE* log);

}  // namespace lumetra::dense
