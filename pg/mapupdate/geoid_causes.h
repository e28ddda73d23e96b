#pragma once
// Height-datum causes of the map update: the differences that a map and a
// surface model show when one is on the ellipsoid and the other above the
// geoid, or each above a different geoid. Values are in the sense of
// MapMeasure::dz (model minus map), metres.
#include <string>
#include <vector>

#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/map_correction.h"
#include "pg/mapupdate/map_measures.h"

namespace lumetra::mapupdate {

// A named geoid grid: a raster whose band 1 holds the undulation in metres.
struct GeoidGrid {
  std::string name;
  std::string path;
};

// The EGM2008 causes (when asked for and the CRS is known) and, with two
// grids or more, one cause per ordered pair of grids. *note says why causes
// are missing.
std::vector<KnownCause> BuildKnownCauses(const std::vector<MapMeasure>& measures, const std::string& crs,
                                         bool useEgm2008, const std::vector<GeoidGrid>& grids,
                                         std::string* note = nullptr);

// The grid's undulation at every measure, bilinear between nodes.
bool SampleGeoidGrid(const std::string& gridPath, const std::string& crs, const std::vector<MapMeasure>& measures,
                     std::vector<double>& values, std::string* error = nullptr);

// The function that computes an EGM2008 cause at the vertices of a drawing;
// it answers false for any other cause or without a CRS.
KnownCauseFunction GeoidKnown(const std::string& label, const std::string& crs);

// True when the label names an EGM2008 cause that GeoidKnown can compute; the
// sign of its values: -N for a map on the ellipsoid, +N otherwise.
bool IsComputableGeoidCause(const std::string& label);
double GeoidCauseSign(const std::string& label);

}  // namespace lumetra::mapupdate
