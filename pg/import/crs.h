// Coordinate reference helpers over GDAL's spatial references: reading a CRS
// given as "EPSG:<code>" or WKT (repairing two known defects of foreign WKT),
// naming it, the metric frame of a projected CRS at a block's centre, and the
// transforms between a datum's geocentric system and a CRS.
//
// Every spatial reference built here uses the traditional GIS axis order
// (easting or longitude first). Points are pg::Vec3 in that order. Errors are
// assigned to *error when given; nothing is logged. Any thread may call these;
// PROJ is pointed at its database first (pg::ConfigureProjData).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "pg/proj_data.h"

class OGRSpatialReference;
class OGRCoordinateTransformation;

namespace lumetra::importers {

// The repair of foreign WKT (pg/proj_data.h).
using pg::RepairCrsWkt;

// Reads the (repaired) WKT into srs, 3-D unless compound. When the CRS cannot
// be written as PROJ.4, or LUMETRA_CRS_FORCE_EPSG starts with '1', and it has
// an EPSG authority code, it is rebuilt from that code (keeping TOWGS84).
// label: "wkt", "wkt-repaired" or "epsg:<code>[+towgs84]".
bool ReadCrsWkt(const std::string& wkt, OGRSpatialReference& srs, std::string& label,
                std::string* error);

// Name of a CRS given as "EPSG:<code>", "epsg:<code>" or any text GDAL's
// user-input parser takes; empty when unreadable or unnamed. Cached per text.
std::string CrsDisplayName(const std::string& crs);

// WKT of an EPSG code; empty for a code <= 0 or an unknown code.
std::string EpsgToWkt(int code);


// Local metric frame of a projected CRS ("EPSG:<code>" or WKT) anchored at
// (e0, n0), with its scale factor, its gradient over +-2000 units (0 when
// those points fail) and the curvature 1/(2R) at the anchor's latitude.
std::optional<pg::MetricFrame> MetricFrameForCrs(const std::string& crs, double e0, double n0,
                                                 double groundZ, std::string* error);

// A transformation from the geocentric system of one CRS's datum to another CRS.
class GeocentricTransform {
 public:
  GeocentricTransform(std::unique_ptr<OGRCoordinateTransformation> transform,
                      std::string description);
  ~GeocentricTransform();
  GeocentricTransform(const GeocentricTransform&) = delete;
  GeocentricTransform& operator=(const GeocentricTransform&) = delete;

  // "<target label> (from geocentric in the datum of <source label>)".
  const std::string& Description() const { return description_; }
  std::optional<pg::Vec3> Apply(const pg::Vec3& point) const;
  // Central differences with a step of one input unit; m[r][i] = d out_r / d in_i.
  std::optional<pg::Mat3> Jacobian(const pg::Vec3& point) const;

 private:
  std::unique_ptr<OGRCoordinateTransformation> transform_;
  std::string description_;
};

// Only the datum of sourceWkt matters, not its projection.
std::unique_ptr<GeocentricTransform> MakeGeocentricTransform(const std::string& sourceWkt,
                                                             const std::string& targetWkt,
                                                             std::string* error);

// Replaces the points (in the CRS of wkt) by geocentric coordinates of its own
// datum; all or nothing.
bool ToGeocentric(std::vector<pg::Vec3>& points, const std::string& wkt, std::string* error);

// The rotation nearest to m: at most 30 steps of (R + R^-T) / 2.
pg::Mat3 Orthonormalize(const pg::Mat3& m);

}  // namespace lumetra::importers
