#pragma once
// The surface accumulation grid of a dense run: points binned into a north-up
// grid, each cell keeping a pseudo-random sample of 8 heights (independent of
// the order the points arrive in), its point count, colour and luma sums and
// the largest support. Cells are stored row by row from the north edge; the
// cell of (x, y) is column floor((x - west) / cell), row floor((north - y) / cell).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/densor/dense_point.h"

namespace lumetra::dense {

inline constexpr float kEmptyHeight = -9999.0f;

class DsmGrid {
 public:
  // west = minX, north = maxY; each side ceil(extent / cell), at least 1.
  DsmGrid(double minX, double minY, double maxX, double maxY, double cell);

  // A secondary point (fill flag set) never displaces primary points: it is
  // ignored in a cell that holds primary points, and the first primary point
  // of a cell drops what secondary points had brought.
  void AddPoints(const std::vector<DensePoint>& points);

  // The upper median of each cell's sample, -9999 for an empty cell.
  std::vector<float> HeightRaster() const;
  // Standard deviation of the heights kept for each cell; NaN below two.
  std::vector<float> HeightSpreadRaster() const;
  // Luma of the mean colour; NaN without colour.
  std::vector<float> LumaRaster() const;
  // Standard deviation of the integer luma; NaN below two coloured points.
  std::vector<float> LumaSpreadRaster() const;
  bool CellColour(int64_t cell, uint8_t rgb[3]) const;
  int64_t CountFilledCells() const;
  // The cells of a raster of this grid's layout that hold a height (neither
  // -9999 nor NaN): what a surface model written from it counts as valid.
  static int64_t CountHeights(const std::vector<float>& heights);

  // The surface model straight from the samples (Float32, nodata -9999);
  // false with "DSM write failed" or the creation message.
  bool WriteDsm(const std::filesystem::path& path, std::optional<int> epsg, const std::string& wkt,
                std::string* error = nullptr) const;
  // A raster the caller computed whole: exactly one of heights (Float32,
  // nodata -9999) and mask (bytes, nodata maskNodata) of width x height values.
  bool WriteRaster(const std::filesystem::path& path, const std::vector<float>* heights,
                   const std::vector<uint8_t>* mask, uint8_t maskNodata, std::optional<int> epsg,
                   const std::string& wkt, std::string* error = nullptr) const;

  double west() const { return west_; }
  double north() const { return north_; }
  double cell() const { return cell_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int PointCount(int64_t cell) const { return counts_[cell] & 0x7FFFFFFF; }
  // The largest support (confirming views) of the cell's points, 0 when empty.
  uint8_t SupportOf(int64_t cell) const { return supportMax_[cell]; }

 private:
  float MedianOf(int64_t cell) const;

  double west_, north_, cell_;
  int width_, height_;
  std::vector<float> samples_;       // 8 per cell, in key order
  std::vector<int32_t> counts_;      // bits 0-30: points; bit 31: primary points
  std::vector<uint32_t> colourSums_; // 3 per cell
  std::vector<uint16_t> colourCount_;
  std::vector<uint32_t> lumaSum_;
  std::vector<uint32_t> lumaSquareSum_;
  std::vector<uint8_t> supportMax_;
};

}  // namespace lumetra::dense
