/*
 * Builds a satellite block's geographic grid from its CRS and the ground boxes of its RPC scenes.
 * The box corners are carried from WGS84 into the block's CRS to find the extent, and BuildGeoGrid
 * then calls back for nodes, which are carried the other way and given an undulation if heights
 * are above the sea. The block is written to in the last step alone, which is what keeps it
 * unchanged on failure.
 */
#include "pg/satellite_geo.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ogr_spatialref.h>

#include "pg/gdal_quiet.h"
#include "pg/geo_grid.h"
#include "pg/geoid.h"
#include "pg/proj_data.h"
#include "pg/rpc_model.h"

namespace lumetra::pg {
namespace {

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using Transform = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// Works in place, so x and y no longer hold the input afterwards. The finite check catches
// coordinates that come back as infinity.
bool Carry(const Transform& t, double& x, double& y) {
  double z = 0;
  return t->Transform(1, &x, &y, &z) && std::isfinite(x) && std::isfinite(y);
}

}  // namespace

bool AttachSatelliteGeo(PhotoBlock& block, std::string* error) {
  return AttachSatelliteGeo(
      block, [](double lat, double lon, std::string* e) { return GeoidUndulationAt(lat, lon, e); },
      error);
}

bool AttachSatelliteGeo(PhotoBlock& block, const GeoidSampler& geoid, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  // The WKT text wins over the EPSG code; an empty text with code 32633 gives "EPSG:32633".
  const std::string crs = !block.crsWkt.empty() ? block.crsWkt
                          : block.epsg          ? "EPSG:" + std::to_string(*block.epsg)
                                                : std::string();
  if (crs.empty()) return fail("the satellite block has no CRS");
  ConfigureProjData();
  QuietGdalErrors quiet;

  OGRSpatialReference blockSrs;
  if (!pg::ReadCrsText(crs, blockSrs)) return fail("unknown CRS " + crs);
  if (blockSrs.IsGeographic())
    return fail("the satellite block needs a projected CRS (metres), not " + crs);
  OGRSpatialReference wgs84;
  if (wgs84.importFromEPSG(4326) != OGRERR_NONE)
    return fail("no transformation between " + crs + " and WGS84");
  // Makes x the longitude and y the latitude on the WGS84 side; EPSG:4326 itself puts latitude
  // first. It has to precede the creation of the transformations.
  blockSrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  Transform toWgs(OGRCreateCoordinateTransformation(&blockSrs, &wgs84));
  Transform fromWgs(OGRCreateCoordinateTransformation(&wgs84, &blockSrs));
  if (!toWgs || !fromWgs) return fail("no transformation between " + crs + " and WGS84");

  bool any = false;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const BlockImage& image : block.images) {
    if (!image.rpc) continue;
    const RpcModel& r = *image.rpc;
    for (int corner = 0; corner < 4; ++corner) {
      // Bit 0 of the corner picks east or west, bit 1 north or south. With an offset of 15.2 and a
      // scale of -0.02 the longitudes are 15.18 and 15.22; abs keeps the sides in place for a
      // negative scale.
      double x = r.longOff + (corner & 1 ? 1 : -1) * std::abs(r.longScale);
      double y = r.latOff + (corner & 2 ? 1 : -1) * std::abs(r.latScale);
      if (!Carry(fromWgs, x, y)) return fail("the scene's area cannot be carried into " + crs);
      // The first corner seeds the box. Starting from the zeros would stretch it to the CRS
      // origin.
      if (!any) {
        minX = maxX = x;
        minY = maxY = y;
        any = true;
      }
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  if (!any) return fail("no satellite scene in the block");

  const bool aboveSea = block.heightsAboveSea;
  std::string geoidError;
  bool geoidFailed = false;
  auto node = [&](double x, double y) -> std::optional<GeoGrid::Node> {
    double lon = x, lat = y;
    if (!Carry(toWgs, lon, lat)) return std::nullopt;
    GeoGrid::Node n{lat, lon, 0};
    if (aboveSea) {
      std::optional<double> u = geoid(lat, lon, &geoidError);
      if (!u) {
        // The grid builder just sees an empty node, so the flag records that the geoid was the
        // cause and the geoid's own reason can be reported.
        geoidFailed = true;
        return std::nullopt;
      }
      n.z = *u;
    }
    return n;
  };
  std::string gridError;
  std::optional<GeoGrid> grid =
      BuildGeoGrid(minX - 1000, minY - 1000, maxX + 1000, maxY + 1000, 100, node, &gridError);
  if (!grid) {
    if (geoidFailed) return fail("the EGM2008 geoid is needed for heights above the sea: " + geoidError);
    return fail(gridError);
  }
  grid->heightsAboveSea = aboveSea;
  // A new grid object replaces the pointer, so sensors that share the earlier grid keep it
  // unchanged.
  block.geoGrid = std::make_shared<const GeoGrid>(std::move(*grid));
  return true;
}

}  // namespace lumetra::pg
