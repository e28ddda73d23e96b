#pragma once
// Geographic grid of a satellite block: a regular grid in project coordinates
// (the block's projected CRS, metres) whose nodes hold latitude, longitude and
// the geoid undulation there. RPC sensors go between project and geographic
// positions through it. Immutable once built; shared as pointer to const.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::pg {

struct GeoGrid {
  struct Node {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    double z = 0;          // undulation, metres (0 for ellipsoidal blocks)
  };

  // Node heights are undulations to add to project heights (the block's own flag).
  bool heightsAboveSea = false;
  double x0 = 0, y0 = 0;  // project position of node (0, 0)
  double step = 0;        // node spacing along X and Y, metres
  int32_t columns = 0, rows = 0;
  std::vector<Node> nodes;  // row-major: node (i, j) at j * columns + i

  // Bilinear value at a project position; outside the grid the nearest edge cell
  // is continued linearly. Needs at least 2 x 2 nodes (every built grid has them).
  Node Interpolate(double x, double y) const;

  // The project position whose interpolated latitude and longitude are the given
  // ones (Newton search from the grid centre); empty for an empty grid, a singular
  // local map or no convergence within 40 steps.
  std::optional<Vec2> Locate(double latitude, double longitude) const;
};

// (X, Y) -> node, or empty when the position cannot be transformed.
using GeoNodeFunction = std::function<std::optional<GeoGrid::Node>(double x, double y)>;

// Builds a grid over [minX, maxX] x [minY, maxY] from (minX, minY), calling `node`
// once per node, rows outer. The spacing is `step`, enlarged so that no side spans
// more than 1023 spacings; the last column and row may overshoot the box by less
// than one spacing. heightsAboveSea is left false for the caller to set.
// Errors: "geo grid: empty area"; "geo grid: the coordinate transformation failed at X Y".
std::optional<GeoGrid> BuildGeoGrid(double minX, double minY, double maxX, double maxY,
                                    double step, const GeoNodeFunction& node,
                                    std::string* error = nullptr);

}  // namespace lumetra::pg
