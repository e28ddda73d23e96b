#pragma once
// A surface model of the dense products (dsm.tif, dtm.tif: single-band
// Float32 GeoTIFF, north up) held in memory: reading, masking, the height
// under a plan point, a robust height range and the shaded colour picture of
// a plan rectangle. Any thread may read one; the user-interface thread
// samples and shades it once handed over.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::cloudview {

// A coarser copy of a surface model, stored from the south row up.
struct DsmOverview {
  std::vector<float> cells;  // NaN where a block had no valid cell
  int32_t width = 0, height = 0;
  double cellWidth = 0, cellHeight = 0;  // both positive
  double left = 0, bottom = 0;           // the outer bottom-left corner
};

struct DsmRaster {
  std::filesystem::path path;  // the file read, set on success
  std::vector<float> cells;    // width x height, from the north row, each row west to east
  int32_t width = 0, height = 0;
  double originX = 0, originY = 0;  // the outer top-left corner
  double cellWidth = 0, cellHeight = 0;  // the cell height is negative for a north-up grid
  bool hasNoData = false;
  float noData = 0;

  bool Valid(float v) const { return v == v && v > -10000.0f && !(hasNoData && v == noData); }
  bool Read(const std::filesystem::path& file, std::string* error);
  // Every cell whose mask byte equals value becomes empty.
  bool ApplyMask(const std::filesystem::path& mask, uint8_t value, std::string* error);
  std::optional<double> HeightAt(double x, double y) const;
  // The 2 % and 98 % heights of the valid cells (sampled); false without one.
  bool HeightRange(double& low, double& high) const;
  // Block means of at most about maxCells cells (at least 16); false when empty.
  bool Downsample(int64_t maxCells, DsmOverview& out) const;
  // width x height RGBA pixels of the plan rectangle, shaded from the north
  // west and coloured from zLow (blue) to zHigh (red); transparent outside.
  void ShadedImage(double left, double bottom, double right, double top, int32_t imageWidth, int32_t imageHeight,
                   double zLow, double zHigh, std::vector<uint8_t>& rgba) const;
};

}  // namespace lumetra::cloudview
