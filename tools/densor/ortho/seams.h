#pragma once
// Seams between images: inside the band along each boundary of the assignment
// grid, the colour difference of the two images per cell, a priority flood
// that lays the join along the cells where the images agree, and small flat
// objects that differ strongly (vehicles) given whole to one image.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "tools/densor/options.h"
#include "tools/densor/ortho/assignment_grid.h"
#include "tools/densor/ortho/mosaic_surface.h"

namespace lumetra::dense {

struct SeamStats {
  double growthSeamLength = 0, growthMeanDiff = 0, growthOver25 = 0;
  double movedArea = 0;
  int wholeObjects = 0;
  int64_t wholeObjectCells = 0;
  int64_t cutCells = 0;
  double cutSeamLength = 0, cutMeanDiff = 0, cutOver25 = 0, cutSeconds = 0;
  double pairSeconds = 0, diffSeconds = 0, seconds = 0;
};

struct SeamMeasure {
  double length = 0, meanDiff = 0, over25 = 0;
};

// Seam links between different images of neighbouring band cells.
SeamMeasure MeasureSeam(const AssignmentGrid& grid, const std::vector<int32_t>& assignment,
                        const std::vector<float>& colourDiff, const std::vector<uint8_t>& inBand);

// Runs on a smoothed assignment grid: builds the band of the seams (the
// times include it), rewrites grid.assignment and, for whole objects,
// grid.owner.
SeamStats BuildSeams(AssignmentGrid& grid, const MosaicSurface& surface, const pg::PhotoBlock& block,
                     const std::vector<pg::FrameCamera>& cameras, const std::vector<std::string>& paths,
                     const std::vector<double>& gains, const OrthoOptions& options, unsigned threads,
                     std::atomic<bool>* cancel);

}  // namespace lumetra::dense
