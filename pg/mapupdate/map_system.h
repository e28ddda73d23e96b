#pragma once
// A map's own coordinate system made usable point by point: the correction a
// diagnosis found for the map, applied from the map to the true system of the
// survey and back, with its known geoid cause on a small grid over the map's
// area and the height correction held at the border outside that area.
#include <string>
#include <vector>

#include "pg/mapupdate/map_correction.h"

namespace lumetra::mapupdate {

struct MapSystem {
  MapCorrection correction;
  std::string sourcePath;
  bool active = false;
  std::vector<double> gridValues;  // known-cause value at the nodes, row by row
  double gridX0 = 0, gridY0 = 0;
  double gridStep = 1;
  int gridColumns = 0, gridRows = 0;

  void Clear();
  void Assign(const MapCorrection& c);
  // Builds the system from a correction file; inactive on failure.
  bool Load(const std::string& path, std::string* error = nullptr);
  // The height correction (true minus map) at a point of the map's system.
  double HeightAt(double x, double y, double z) const;
  void MapToWorld(double& x, double& y, double& z) const;
  void WorldToMap(double& x, double& y, double& z) const;
};

}  // namespace lumetra::mapupdate
