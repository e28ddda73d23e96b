#pragma once
// How much of the ground that two or more photographs see has a height in the
// surface model: the figure that tells an operator whether the plan of pairs
// left bands of the block unmeasured.
#include <cstdint>
#include <functional>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::dense {

struct StereoCoverage {
  int64_t samples = 0;       // grid cells looked at (every step-th cell of every step-th row)
  int64_t seenSamples = 0;   // of those, cells that two or more images see
  int64_t heightSamples = 0; // of the seen ones, cells with a height
  double seenAreaM2 = 0, emptyAreaM2 = 0;
  // The empty seen cells by the class that the caller's classifier gave them
  // from the images that see them (all in class 0 without a classifier).
  int64_t emptyByClass[3] = {0, 0, 0};
  // Share of the seen ground with a height, 0..1; 1 when no ground is seen twice.
  double CoveredShare() const {
    return seenSamples > 0 ? static_cast<double>(heightSamples) / static_cast<double>(seenSamples) : 1.0;
  }
};

// Above this share of the ground seen twice left without a height, the run
// says so and names the setting that would measure more of it.
constexpr double kLargeEmptyShare = 0.05;

struct CoverageGrid {
  const std::vector<float>* heights = nullptr;  // row-major, row 0 north
  const std::vector<uint8_t>* inside = nullptr; // optional: 0 = outside the run's area
  int width = 0, height = 0;
  double west = 0, north = 0, cell = 0;
  float nodata = -9999.0f;
  double groundZ = 0;  // height taken for the empty cells
};

// The images are those of the run (every enabled image with a camera when
// empty). A cell is seen by an image when its point (the cell's height, or
// groundZ where it has none) projects into the image's frame. Grids of more
// than about four million cells are sampled on a regular stride; the areas
// are scaled back to the cells looked at (the area's, or the whole grid).
// The classifier (may be empty) is called, from worker threads, with the
// images that see each empty cell seen twice and returns its class, 0..2.
using EmptyCellClass = std::function<int(const std::vector<int>& views)>;
StereoCoverage MeasureStereoCoverage(const pg::PhotoBlock& block, const std::vector<int>& images,
                                     const CoverageGrid& grid, unsigned threads, const EmptyCellClass& classify = {});

}  // namespace lumetra::dense
