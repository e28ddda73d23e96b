#pragma once
// Water on a surface model: matching measures a water surface as a mix of
// empty cells, deep reflections and scattered bumps. FlattenWater finds such
// areas, decides which are water and sets each water body to one level.
// Grids are row-major from the north-west corner; a cell is valid when its
// height differs from the empty marker.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::dense {

// True when at least 8 of the 24 cells of the 5 x 5 square around the cell
// hold a height and at least half of those lie within 0.3 m of it.
bool HasSimilarNeighbours(const std::vector<float>& grid, int width, int height, float empty, size_t cell);

// Sorts the heights and returns the middle of the longest run spanning at
// most `span` metres (the first such run on ties).
double DensestClusterHeight(std::vector<float>& heights, double span);

// 1 where the square window of radius r holds at least half a full window of
// selected cells whose heights have a variance below sigma^2.
void BuildFlatnessMask(const std::vector<float>& grid, const std::function<bool(size_t)>& selected, int width,
                       int height, int radius, double sigma, double reference, std::vector<uint8_t>& mask);

// 1 where the window of radius r holds at least half a full window of counted
// cells and the values of those sum to at least fraction times their count.
void WindowMajority(const std::vector<float>& values, const std::function<bool(size_t)>& counted, int width,
                    int height, int radius, double fraction, std::vector<uint8_t>& out);

// Square dilation or erosion of radius r with the border values repeated.
void CloseMask(std::vector<uint8_t>& mask, int width, int height, int radius, bool dilate);

struct WaterFlattenOptions {
  double maxSpread = 4.0;
  double maxFlatStdDev = 0.15;
  double minArea = 50.0;
  int32_t closeRadius = 2;
  double planeTolerance = 0.5;
  double minBrokenFraction = 0.1;
  double maxAboveShore = 0.3;
  double lowerLandFraction = 0.1;
  double raisedFraction = 0.8;
  int32_t growRadius = 3;
  double minPlaneFraction = 0.9;
  double minPlaneFractionZone = 0.6;
  std::function<int32_t(int, int)> zoneAt;  // (column, row) -> zone number, 0 or less for none
  double maxGrowth = 25.0;
  double deepDrop = 2.0;
};

struct WaterFlattenResult {
  int32_t groups = 0;
  int32_t water = 0;
  double waterM2 = 0;
  double brokenM2 = 0;
  double seconds = 0;
};

// spread: the standard deviation of the heights measured in each cell (NaN
// when unknown). waterMask gets 1 on every cell set to a water level.
WaterFlattenResult FlattenWater(std::vector<float>& heights, std::vector<uint8_t>& waterMask,
                                const std::vector<float>& spread, int width, int height, double cell, float empty,
                                const WaterFlattenOptions& options);

// Colours of the cells set in both masks replaced by a smooth blend of block
// means (blocks of length / 2).
void SmoothWaterColours(std::vector<uint8_t>& rgb, const std::vector<uint8_t>& maskA, const std::vector<uint8_t>& maskB,
                        int width, int height, double cell, double length);

// The water zones file: "water <n>" (water seen when n is not 0), "zone"
// starting a polygon, vertex lines "x y"; '#' comments. True when the file
// was read and held a "water" line; polygons under 3 vertices are dropped.
bool ReadWaterZones(const std::string& path, bool& water, std::vector<std::vector<std::array<double, 2>>>& polygons);

}  // namespace lumetra::dense
