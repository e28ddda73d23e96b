// An old map of a surface model's terrain, as a DXF that the map update reads:
// contours and spot heights drawn a known amount below the ground, two spot
// heights displaced further, and a layer of boundaries without heights.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace lumetra::synthetic {

struct SyntheticOldMap {
  double heightError = 0.6;   // every height drawn this far below the ground
  int contours = 0;           // the first entities: contours every 2 m
  int spotHeights = 0;        // then the spot heights on a 12 m grid
  int boundaries = 0;         // last, the lines on CONFINI, at Z 0
  std::set<int> displaced;    // 1-based numbers among the entities with heights
};

// Writes the map of the GeoTIFF surface model `dsm` to `dxf`. Fails with
// *error set when the model cannot be read, gives too few features or the
// file cannot be written.
bool WriteSyntheticOldMap(const std::filesystem::path& dsm, const std::filesystem::path& dxf, SyntheticOldMap& map,
                          std::string* error);

}  // namespace lumetra::synthetic
