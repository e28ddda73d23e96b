#pragma once
// The coarse terrain surface of a block: a regular grid of node heights a few
// metres apart, measured on the block's stereo pairs, kept beside block.json
// as surface.json and shared read-only as the navigation surface (terrain
// height and roughness under a plan point).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::surface {

enum class NodeState : uint8_t { None = 0, Measured = 1, Filled = 2, Water = 3 };

struct CoarseSurface {
  double x0 = 0, y0 = 0;  // plan position of node (0, 0), the south-west node
  double step = 0;        // node spacing in both directions (m)
  int32_t cols = 0, rows = 0;
  std::vector<float> z;        // cols x rows, row 0 the south row; NaN without height
  std::vector<uint8_t> flags;  // one NodeState per node
  int32_t nodes = 0, covered = 0, measured = 0, rejected = 0, filled = 0, none = 0, water = 0, waterAreas = 0,
          reflections = 0;
  double seconds = 0, groundZ = 0, groundMin = 0, groundMax = 0, gsd = 0;
  // Diagnostics of the measurement run (not saved).
  std::array<int32_t, 8> statusCounts{};
  int32_t movedCount = 0, matcherCalls = 0;
  double matcherMilliseconds = 0;
  int32_t imagesOpened = 0, threads = 0, level = 0;
  std::string blockStamp;

  bool Usable() const { return cols > 0 && rows > 0 && !z.empty() && step > 0; }
  // Weighted mean of the non-empty nodes of the cell around the point; none
  // outside the node rectangle or when those nodes weigh 1e-6 or less.
  std::optional<double> HeightAt(double x, double y) const;
  // Highest minus lowest height of the 4 x 4 nodes around the point.
  std::optional<double> ReliefAt(double x, double y) const;
  // measured / covered and filled / covered; 0 when nothing is covered.
  double MeasuredFraction() const { return covered > 0 ? double(measured) / covered : 0.0; }
  double FilledFraction() const { return covered > 0 ? double(filled) / covered : 0.0; }
  // The heights as a one-band float GeoTIFF a quarter of a step per pixel,
  // the first and last pixel centres on the corner nodes, -32768 where there
  // is no height. False with the reason: "surface grid unusable" for an empty
  // grid or one above 2^26 pixels, else the raster library's message.
  bool WriteGeoTiff(const std::string& path, std::string* error) const;
};

// The block file's last-write time in 100 ns intervals since 1601-01-01 UTC,
// as decimal text; empty when it cannot be read.
std::string BlockStamp(const std::filesystem::path& path);
std::optional<CoarseSurface> ReadCoarseSurface(const std::filesystem::path& path, std::string* error);
bool WriteCoarseSurface(const CoarseSurface& surface, const std::filesystem::path& path, std::string* error);
// A copy whose heights went through a median then a mean window of radius
// ceil(radius / step) nodes.
CoarseSurface SmoothCoarseSurface(const CoarseSurface& surface, double radius);
// One window pass over a node grid (median or mean of the non-empty nodes);
// an empty node is written only when half of a full window holds heights.
void FilterGrid(int32_t rows, int32_t cols, int32_t radius, const std::vector<float>& source,
                std::vector<float>& target, bool median);

}  // namespace lumetra::surface
