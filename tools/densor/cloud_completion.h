#pragma once
// Brings a finished cloud in line with the final surface model, in place:
// points that contradict the surface go, and synthetic points (with the LAS
// synthetic bit) fill every quarter cell the surface covers and the cloud
// does not, so that seen from above the cloud covers the surface.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/densor/dsm_grid.h"

namespace lumetra::dense {

// The local floor of a surface: about the 5th percentile of each block of
// factor x factor cells, then the minimum over the 3 x 3 blocks around.
class FloorGrid {
 public:
  FloorGrid(const std::vector<float>& heights, int width, int height, float empty, int factor);
  // The floor at a surface cell; 3e38 outside the grid or where too few
  // heights were found.
  float At(int column, int row) const;

 private:
  int factor_, columns_, rows_;
  std::vector<float> floor_;
};

struct CompletionResult {
  int64_t removed = 0;
  int64_t added = 0;
  int64_t addedOnRoofs = 0;
  int64_t removedBelow = 0;
};

// Colours the listed cells (ascending) from the images: writes red, green,
// blue at 3 x cell into colours and sets flags[cell] for each cell it colours.
using CellColourProvider =
    std::function<void(const std::vector<int64_t>& cells, std::vector<uint8_t>& colours, std::vector<uint8_t>& flags)>;

struct CompletionInputs {
  const std::vector<float>* surface = nullptr;  // valid above -9000
  const std::vector<uint8_t>* classes = nullptr;  // 1, 2 roof; 4 water
  double tolerance = 0.15;
  CellColourProvider colours;
  const std::vector<uint8_t>* flatCells = nullptr;
  double marginBelowFlat = 0.5;
  const FloorGrid* floor = nullptr;
  double depthBelowFloor = 5.0;
};

// False with "roof fill: raster size mismatch" (file untouched), "cannot open ",
// "not a LAS: ", "LAS read failed: " or "LAS write failed: " and the path.
bool CompleteCloudFromDsm(const std::filesystem::path& las, const DsmGrid& grid, const CompletionInputs& inputs,
                          CompletionResult* result, std::string* error = nullptr);

}  // namespace lumetra::dense
