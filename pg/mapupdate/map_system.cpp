/*
 * Loads a map's correction and applies it to points in both directions, between the map's system
 * and the true one. Load samples the known geoid cause once onto a grid, and HeightAt interpolates
 * that grid instead of querying the geoid per point. The two conversions build on HeightAt and
 * leave points unchanged until a Load has succeeded.
 */
#include "pg/mapupdate/map_system.h"

#include <algorithm>
#include <cmath>

#include "pg/geoid.h"
#include "pg/mapupdate/geoid_causes.h"

namespace lumetra::mapupdate {

void MapSystem::Clear() { *this = MapSystem{}; }

void MapSystem::Assign(const MapCorrection& c) { correction = c; }

bool MapSystem::Load(const std::string& path, std::string* error) {
  const auto fail = [this, error](const std::string& text) {
    // Later failures come after Assign, so clearing here keeps a half-built system from remaining.
    Clear();
    if (error) *error = text;
    return false;
  };
  Clear();
  MapCorrection c;
  std::string readError;
  if (!ReadMapCorrection(path, c, &readError)) return fail(readError);
  if (!c.height.valid && !c.plan.valid) return fail("la correzione non contiene nulla da applicare");
  Assign(c);
  const HeightCorrection& h = correction.height;
  if (h.valid && !h.known.empty()) {
    if (!IsComputableGeoidCause(h.known) || correction.crs.empty())
      return fail("la correzione contiene una causa nota (" + h.known + ") che qui non si sa calcolare");
    const double g = 1.25 * h.halfSize;
    // At most about 32 cells per side, none finer than 1 unit: halfSize 1000 gives g = 1250, step
    // 78.125 and 33 nodes; halfSize 10 gives step 1 and 26 nodes.
    gridStep = std::max(1.0, 2 * g / 32);
    gridX0 = h.x0 - g;
    gridY0 = h.y0 - g;
    gridColumns = gridRows = static_cast<int>(std::ceil(2 * g / gridStep)) + 1;
    std::vector<pg::Vec3> nodes;
    nodes.reserve(static_cast<size_t>(gridColumns) * gridRows);
    for (int r = 0; r < gridRows; ++r)
      for (int c = 0; c < gridColumns; ++c) nodes.push_back({gridX0 + c * gridStep, gridY0 + r * gridStep, 0});
    // Pointers are taken only once nodes is full, since growth could move its elements.
    std::vector<pg::Vec3*> pointers;
    for (pg::Vec3& n : nodes) pointers.push_back(&n);
    std::string geoidError;
    if (!pg::GeoidUndulationsAt(correction.crs, pointers, nullptr, &geoidError))
      return fail("geoide non disponibile: " + geoidError);
    const double sign = GeoidCauseSign(h.known);
    gridValues.reserve(nodes.size());
    for (const pg::Vec3& n : nodes) gridValues.push_back(sign * -n.z);  // z came back as -N
  }
  sourcePath = path;
  active = true;
  return true;
}

double MapSystem::HeightAt(double x, double y, double z) const {
  const HeightCorrection& h = correction.height;
  if (!active || !h.valid) return 0;
  const double g = 1.25 * h.halfSize;
  // Outside the area the border value applies; z is not limited.
  x = std::clamp(x, h.x0 - g, h.x0 + g);
  y = std::clamp(y, h.y0 - g, h.y0 + g);
  double known = 0;
  if (!gridValues.empty() && gridColumns >= 2 && gridRows >= 2) {
    const double u = std::clamp((x - gridX0) / gridStep, 0.0, gridColumns - 1.0);
    const double v = std::clamp((y - gridY0) / gridStep, 0.0, gridRows - 1.0);
    // Stopping at the second-last node keeps i + 1 in range: with 33 columns, u = 32 gives i = 31,
    // fu = 1.
    const int i = std::min(gridColumns - 2, static_cast<int>(u));
    const int j = std::min(gridRows - 2, static_cast<int>(v));
    const double fu = u - i, fv = v - j;
    const auto G = [this](int c, int r) { return gridValues[static_cast<size_t>(r) * gridColumns + c]; };
    known = ((1 - fu) * G(i, j) + fu * G(i + 1, j)) * (1 - fv) + ((1 - fu) * G(i, j + 1) + fu * G(i + 1, j + 1)) * fv;
  }
  return HeightCorrectionAt(h, x, y, z, known);
}

void MapSystem::MapToWorld(double& x, double& y, double& z) const {
  if (!active) return;
  // Height goes first because HeightAt expects map coordinates, which the plan step overwrites.
  z += HeightAt(x, y, z);
  if (correction.plan.valid) {
    const auto p = correction.plan.Forward(x, y);
    x = p[0], y = p[1];
  }
}

void MapSystem::WorldToMap(double& x, double& y, double& z) const {
  if (!active) return;
  if (correction.plan.valid) {
    const auto p = correction.plan.Inverse(x, y);
    x = p[0], y = p[1];
  }
  double m = z;
  // The correction depends on the unknown map height, so it is solved by repeated substitution,
  // starting from the world height.
  for (int step = 0; step < 4; ++step) m = z - HeightAt(x, y, m);
  z = m;
}

}  // namespace lumetra::mapupdate
