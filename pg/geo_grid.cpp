/*
 * Samples a caller's position function on a regular grid, then reads values between the nodes and
 * inverts the latitude and longitude. BuildGeoGrid fixes the spacing and fills the nodes row by
 * row, in the order Interpolate indexes them. Locate runs Newton's method on Interpolate, so it
 * inverts the grid's interpolation, not the function behind the nodes.
 */
#include "pg/geo_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra::pg {

GeoGrid::Node GeoGrid::Interpolate(double x, double y) const {
  const double u = (x - x0) / step;
  const double v = (y - y0) / step;
  // A position that is not a number takes the first cell: its value stays not
  // a number, and no node outside the grid is read.
  const auto cell = [](double w, int32_t count) {
    // Stopping at count - 2 keeps the cell's far node inside the grid: with 21 columns the right
    // edge, w = 20, uses cell 19 at fraction 1. Clamping before the cast keeps huge positions from
    // overflowing the int.
    return !std::isnan(w) ? static_cast<int>(std::clamp(std::floor(w), 0.0, static_cast<double>(count - 2))) : 0;
  };
  const int i = cell(u, columns);
  const int j = cell(v, rows);
  // Outside the grid the fractions leave 0 to 1: with 11 columns 100 m apart, a position 1050 m
  // from x0 gives cell 9 and fx = 1.5, so weights of -0.5 and 1.5.
  const double fx = u - i;
  const double fy = v - j;
  const Node& a = nodes[static_cast<size_t>(j) * columns + i];
  const Node& b = nodes[static_cast<size_t>(j) * columns + i + 1];
  const Node& c = nodes[static_cast<size_t>(j + 1) * columns + i];
  const Node& d = nodes[static_cast<size_t>(j + 1) * columns + i + 1];
  const double wa = (1 - fx) * (1 - fy), wb = fx * (1 - fy), wc = (1 - fx) * fy, wd = fx * fy;
  return {wa * a.latitude + wb * b.latitude + wc * c.latitude + wd * d.latitude,
          wa * a.longitude + wb * b.longitude + wc * c.longitude + wd * d.longitude,
          wa * a.z + wb * b.z + wc * c.z + wd * d.z};
}

std::optional<Vec2> GeoGrid::Locate(double latitude, double longitude) const {
  if (nodes.empty()) return std::nullopt;
  double x = x0 + (columns - 1) * step / 2;
  double y = y0 + (rows - 1) * step / 2;
  for (int iteration = 0; iteration < 40; ++iteration) {
    const Node n = Interpolate(x, y);
    const Node nx = Interpolate(x + 1, y);
    const Node ny = Interpolate(x, y + 1);
    // d(lat, lon) / d(X, Y) by one-metre forward differences.
    const double a = nx.latitude - n.latitude, b = ny.latitude - n.latitude;
    const double c = nx.longitude - n.longitude, d = ny.longitude - n.longitude;
    const double det = a * d - b * c;
    // A target that is not a number ends here too: it spoils x and y in one pass, and the next
    // determinant is not finite.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double rLat = latitude - n.latitude, rLon = longitude - n.longitude;
    const double dx = (d * rLat - b * rLon) / det;
    const double dy = (a * rLon - c * rLat) / det;
    x += dx;
    y += dy;
    if (std::abs(dx) + std::abs(dy) < 1e-7) return Vec2{x, y};
  }
  return std::nullopt;
}

std::optional<GeoGrid> BuildGeoGrid(double minX, double minY, double maxX, double maxY,
                                    double step, const GeoNodeFunction& node, std::string* error) {
  // The spans are tested too, since two finite ends can lie further apart than a double holds.
  const bool finite = std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) &&
                      std::isfinite(maxY) && std::isfinite(step) && std::isfinite(maxX - minX) &&
                      std::isfinite(maxY - minY);
  if (!(finite && minX < maxX && minY < maxY && step > 0)) {
    if (error) *error = "geo grid: empty area";
    return std::nullopt;
  }
  // One spacing serves both axes: a side of 500000 m at step 100 widens it to 488.76 m.
  const double spacing = std::max({step, (maxX - minX) / 1023, (maxY - minY) / 1023});
  GeoGrid grid;
  grid.x0 = minX;
  grid.y0 = minY;
  grid.step = spacing;
  grid.columns = static_cast<int32_t>(std::ceil((maxX - minX) / spacing)) + 1;
  grid.rows = static_cast<int32_t>(std::ceil((maxY - minY) / spacing)) + 1;
  grid.nodes.reserve(static_cast<size_t>(grid.columns) * grid.rows);
  for (int32_t j = 0; j < grid.rows; ++j) {
    for (int32_t i = 0; i < grid.columns; ++i) {
      const double x = grid.x0 + i * spacing;
      const double y = grid.y0 + j * spacing;
      std::optional<GeoGrid::Node> n = node(x, y);
      if (!n) {
        if (error) {
          char text[160];
          std::snprintf(text, sizeof text, "geo grid: the coordinate transformation failed at %f %f", x, y);
          *error = text;
        }
        return std::nullopt;
      }
      grid.nodes.push_back(*n);
    }
  }
  return grid;
}

}  // namespace lumetra::pg
