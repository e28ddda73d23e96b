/*
 * Turns CRS text into GDAL spatial references and moves points between a CRS and geocentric
 * coordinates. ReadCrsWkt is the shared way in for WKT: the metric frame, the geocentric transform
 * and the point conversion build on it, each after pointing PROJ at its database. Points then go
 * through TransformPoint, which turns a failed or non-finite result into a plain false, so that
 * callers can choose the error text or give up quietly. Orthonormalize stands apart and is pure
 * matrix arithmetic.
 */
#include "pg/import/crs.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include <ogr_spatialref.h>

#include "pg/gdal_quiet.h"
#include "pg/proj_data.h"

namespace lumetra::importers {

namespace {

// The digits go through atoi, so "EPSG:" and "EPSG:abc" match the prefix and give code 0; callers
// must be ready for that. Mixed case such as "Epsg:" does not match even with anyCase.
bool ParseEpsgPrefix(const std::string& crs, bool anyCase, int& code) {
  if (crs.size() <= 4) return false;
  const std::string prefix = crs.substr(0, 5);
  if (prefix != "EPSG:" && !(anyCase && prefix == "epsg:")) return false;
  code = std::atoi(crs.c_str() + 5);
  return true;
}

struct TransformDeleter {
  void operator()(OGRCoordinateTransformation* t) const {
    OGRCoordinateTransformation::DestroyCT(t);
  }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// Works on copies of the coordinates, so p keeps its value on failure. The finite check is needed
// as well as the return value, because a coordinate that cannot be transformed may come back as
// infinity.
bool TransformPoint(OGRCoordinateTransformation& t, pg::Vec3& p) {
  double x = p.x, y = p.y, z = p.z;
  if (!t.Transform(1, &x, &y, &z) || !std::isfinite(x) || !std::isfinite(y) ||
      !std::isfinite(z)) {
    return false;
  }
  p = {x, y, z};
  return true;
}

// Geocentric system of the datum of crs.
bool GeocentricOf(const OGRSpatialReference& crs, OGRSpatialReference& geocentric,
                  std::string* error) {
  geocentric.SetGeocCS("geocentric of the source datum");
  if (geocentric.CopyGeogCSFrom(&crs) != OGRERR_NONE) {
    if (error) *error = "cannot build the geocentric system of the source datum";
    return false;
  }
  geocentric.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

// Scale factor at (x, y): 50 units of plan length over the true 3-D length.
std::optional<double> ScaleFactorAt(OGRCoordinateTransformation& t, double x, double y,
                                    double z, pg::Vec3* points = nullptr) {
  // Two crossing segments of 50 units, west to east and south to north, centred on the point. With
  // true lengths of 50.02 m each, the factor is 50 / 50.02 = 0.9996.
  pg::Vec3 p[4] = {{x - 25, y, z}, {x + 25, y, z}, {x, y - 25, z}, {x, y + 25, z}};
  for (pg::Vec3& q : p)
    if (!TransformPoint(t, q)) return std::nullopt;
  const double r = (pg::Length(p[1] - p[0]) + pg::Length(p[3] - p[2])) / 2;
  // Written as a negation so that NaN is refused along with zero.
  if (!(r > 0)) return std::nullopt;
  if (points)
    for (int i = 0; i < 4; ++i) points[i] = p[i];
  return 50.0 / r;
}

}  // namespace

bool ReadCrsWkt(const std::string& wkt, OGRSpatialReference& srs, std::string& label,
                std::string* error) {
  pg::QuietGdalErrors quiet;
  const std::string repaired = RepairCrsWkt(wkt);
  label = repaired == wkt ? "wkt" : "wkt-repaired";
  if (srs.importFromWkt(repaired.c_str()) != OGRERR_NONE) {
    if (error) *error = "a CRS WKT is not readable";
    return false;
  }
  // The exported text is thrown away; only whether the export succeeds matters. CPLFree accepts
  // the null left by a failure.
  char* proj4 = nullptr;
  const bool exportsProj4 = srs.exportToProj4(&proj4) == OGRERR_NONE;
  CPLFree(proj4);
  const char* force = std::getenv("LUMETRA_CRS_FORCE_EPSG");
  const bool forced = force && force[0] == '1';
  const char* authority = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  if ((!exportsProj4 || forced) && authority && std::string(authority) == "EPSG" && code) {
    // The shift must be read before srs is replaced, since a definition built from the code alone
    // need not carry the parameters given in the WKT.
    double towgs84[7] = {};
    const bool hasShift = srs.GetTOWGS84(towgs84, 7) == OGRERR_NONE;
    OGRSpatialReference rebuilt;
    // If the code is unknown to the database, srs and label stay as the WKT gave them and the read
    // still succeeds.
    if (rebuilt.importFromEPSG(std::atoi(code)) == OGRERR_NONE) {
      if (hasShift) {
        rebuilt.SetTOWGS84(towgs84[0], towgs84[1], towgs84[2], towgs84[3], towgs84[4],
                           towgs84[5], towgs84[6]);
      }
      // Composed before srs is overwritten, because code points into text owned by srs.
      label = std::string("epsg:") + code + (hasShift ? "+towgs84" : "");
      srs = rebuilt;
    }
  }
  if (!srs.IsCompound() && srs.GetAxesCount() < 3) srs.PromoteTo3D(nullptr);
  // Set last so that it also holds for a reference replaced by the rebuilt one.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

std::string CrsDisplayName(const std::string& crs) {
  static std::mutex mutex;
  static std::map<std::string, std::string> names;
  // The lock is held through the parse too, so concurrent callers wait and a text is resolved
  // once. Failures are cached as an empty name, and entries are not removed.
  std::lock_guard lock(mutex);
  if (const auto it = names.find(crs); it != names.end()) return it->second;
  pg::ConfigureProjData();
  pg::QuietGdalErrors quiet;
  OGRSpatialReference srs;
  bool ok = false;
  int code = 0;
  if (ParseEpsgPrefix(crs, true, code)) {
    ok = code > 0 && srs.importFromEPSG(code) == OGRERR_NONE;
  } else if (!crs.empty()) {
    ok = pg::ReadCrsText(crs, srs);
  }
  const char* name = ok ? srs.GetName() : nullptr;
  return names[crs] = name ? name : "";
}

std::string EpsgToWkt(int code) {
  if (code <= 0) return {};
  pg::ConfigureProjData();
  pg::QuietGdalErrors quiet;
  OGRSpatialReference srs;
  if (srs.importFromEPSG(code) != OGRERR_NONE) return {};
  char* wkt = nullptr;
  std::string out;
  if (srs.exportToWkt(&wkt) == OGRERR_NONE && wkt) out = wkt;
  CPLFree(wkt);
  return out;
}

// Measures the projection numerically: small crosses of points are sent to geocentric coordinates
// and their lengths compared with the plan. Any failure at the anchor itself ends the call, while
// failing side points only cost the gradient.
std::optional<pg::MetricFrame> MetricFrameForCrs(const std::string& crs, double e0, double n0,
                                                 double groundZ, std::string* error) {
  pg::ConfigureProjData();
  pg::QuietGdalErrors quiet;
  OGRSpatialReference srs;
  int code = 0;
  // Only the upper-case prefix counts here, so "epsg:32632" is handed to the WKT reader and fails
  // there.
  if (ParseEpsgPrefix(crs, false, code)) {
    if (srs.importFromEPSG(code) != OGRERR_NONE) {
      if (error) *error = "unknown " + crs;
      return std::nullopt;
    }
    if (srs.GetAxesCount() < 3) srs.PromoteTo3D(nullptr);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  } else {
    std::string label;
    if (!ReadCrsWkt(crs, srs, label, error)) return std::nullopt;
  }
  if (!srs.IsProjected()) {
    if (error) *error = "not a projected CRS: no metric frame";
    return std::nullopt;
  }
  OGRSpatialReference ecef;
  TransformPtr t;
  // EPSG 4978 is geocentric WGS 84 in metres, so the lengths measured below are metres. An unknown
  // code and a missing transformation both leave t null and share one error.
  if (ecef.importFromEPSG(4978) == OGRERR_NONE) {
    ecef.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    t.reset(OGRCreateCoordinateTransformation(&srs, &ecef));
  }
  if (!t) {
    if (error) *error = "no transformation from the CRS to geocentric";
    return std::nullopt;
  }
  pg::Vec3 centre[4];
  const std::optional<double> k = ScaleFactorAt(*t, e0, n0, groundZ, centre);
  if (!k) {
    if (error) *error = "the CRS does not transform the block's centre";
    return std::nullopt;
  }
  pg::MetricFrame frame;
  frame.active = true;
  frame.e0 = e0;
  frame.n0 = n0;
  frame.k = *k;
  frame.groundZ = groundZ;
  // Each probe runs only if the one before it succeeded, so kSouth has a value only when all four
  // do. The gradient is thus set as a pair or not at all.
  const auto kEast = ScaleFactorAt(*t, e0 + 2000, n0, groundZ);
  const auto kWest = kEast ? ScaleFactorAt(*t, e0 - 2000, n0, groundZ) : std::nullopt;
  const auto kNorth = kWest ? ScaleFactorAt(*t, e0, n0 + 2000, groundZ) : std::nullopt;
  const auto kSouth = kNorth ? ScaleFactorAt(*t, e0, n0 - 2000, groundZ) : std::nullopt;
  if (kSouth) {
    // The probes lie 4000 units apart: a difference of 4e-6 in scale gives 1e-9 per unit.
    frame.kE = (*kEast - *kWest) / 4000;
    frame.kN = (*kNorth - *kSouth) / 4000;
  }
  // The mean of the four transformed points stands in for the anchor and spares another
  // transformation.
  const pg::Vec3 mean = 0.25 * (centre[0] + centre[1] + centre[2] + centre[3]);
  const double e2 = 0.00669437999014;
  // Geodetic latitude from geocentric coordinates, exact on the ellipsoid and very close at
  // terrain heights.
  const double phi = std::atan2(mean.z, (1 - e2) * std::hypot(mean.x, mean.y));
  const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  const double n = 6378137.0 / w;
  const double m = 6335439.327292829 / (w * w * w);
  // n is the radius of curvature across the meridian and m the one along it; their geometric mean
  // serves as the earth radius. At 45 degrees it is about 6378100 m, giving 7.84e-8, so a point
  // 1000 m away drops by 0.078 m.
  frame.curvature = 1 / (2 * std::sqrt(m * n));
  return frame;
}

GeocentricTransform::GeocentricTransform(std::unique_ptr<OGRCoordinateTransformation> transform,
                                         std::string description)
    : transform_(std::move(transform)), description_(std::move(description)) {}

// Defined here because deleting the transformation needs its complete type, which the header only
// forward-declares.
GeocentricTransform::~GeocentricTransform() = default;

std::optional<pg::Vec3> GeocentricTransform::Apply(const pg::Vec3& point) const {
  pg::Vec3 p = point;
  if (!transform_ || !TransformPoint(*transform_, p)) return std::nullopt;
  return p;
}

// Fills one column per input axis from two Apply calls, one unit either side; halving their
// difference divides by the step of 2. A failure on either side drops the whole matrix.
std::optional<pg::Mat3> GeocentricTransform::Jacobian(const pg::Vec3& point) const {
  pg::Mat3 j;
  for (int i = 0; i < 3; ++i) {
    pg::Vec3 step;
    (i == 0 ? step.x : i == 1 ? step.y : step.z) = 1;
    const auto plus = Apply(point + step);
    const auto minus = plus ? Apply(point - step) : std::nullopt;
    if (!minus) return std::nullopt;
    const pg::Vec3 d = 0.5 * (*plus - *minus);
    j.m[0][i] = d.x;
    j.m[1][i] = d.y;
    j.m[2][i] = d.z;
  }
  return j;
}

std::unique_ptr<GeocentricTransform> MakeGeocentricTransform(const std::string& sourceWkt,
                                                             const std::string& targetWkt,
                                                             std::string* error) {
  pg::ConfigureProjData();
  OGRSpatialReference source, target, geocentric;
  std::string sourceLabel, targetLabel;
  // The checks run in order and stop at the first failure, so error describes that one.
  if (!ReadCrsWkt(sourceWkt, source, sourceLabel, error) ||
      !ReadCrsWkt(targetWkt, target, targetLabel, error) ||
      !GeocentricOf(source, geocentric, error)) {
    return nullptr;
  }
  pg::QuietGdalErrors quiet;
  std::unique_ptr<OGRCoordinateTransformation> t(
      OGRCreateCoordinateTransformation(&geocentric, &target));
  if (!t) {
    if (error) *error = "no coordinate transformation from the source datum to the target CRS";
    return nullptr;
  }
  return std::make_unique<GeocentricTransform>(
      std::move(t), targetLabel + " (from geocentric in the datum of " + sourceLabel + ")");
}

bool ToGeocentric(std::vector<pg::Vec3>& points, const std::string& wkt, std::string* error) {
  pg::ConfigureProjData();
  OGRSpatialReference crs, geocentric;
  std::string label;
  if (!ReadCrsWkt(wkt, crs, label, error) || !GeocentricOf(crs, geocentric, error)) return false;
  pg::QuietGdalErrors quiet;
  TransformPtr t(OGRCreateCoordinateTransformation(&crs, &geocentric));
  if (!t) {
    if (error) *error = "no transformation from the geographic CRS to geocentric";
    return false;
  }
  // Transforming a copy keeps the caller's points intact when a later one fails.
  std::vector<pg::Vec3> copy = points;
  for (pg::Vec3& p : copy) {
    if (!TransformPoint(*t, p)) {
      if (error) *error = "a point does not transform to geocentric";
      return false;
    }
  }
  points = std::move(copy);
  return true;
}

pg::Mat3 Orthonormalize(const pg::Mat3& input) {
  pg::Mat3 r = input;
  for (int iteration = 0; iteration < 30; ++iteration) {
    // A reference into r, so r may only be replaced once next is complete.
    const auto& a = r.m;
    // Cofactor matrix over the determinant is the inverse transpose.
    pg::Mat3 cof;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Cyclic indices give the cofactors their signs without a separate sign factor: for i = 0,
        // j = 1 the product is a[1][2] * a[2][0] - a[1][0] * a[2][2].
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        cof.m[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
      }
    }
    const double det = a[0][0] * cof.m[0][0] + a[0][1] * cof.m[0][1] + a[0][2] * cof.m[0][2];
    // A zero, NaN or infinite determinant stops the loop and returns the last matrix reached,
    // which is the input itself on the first pass.
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) break;
    pg::Mat3 next;
    double change = 0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // A rotation scaled by 1.01 becomes (1.01 + 1 / 1.01) / 2 = 1.00005 times the rotation
        // after one step, and about 1.000000001 after two.
        next.m[i][j] = 0.5 * (a[i][j] + cof.m[i][j] / det);
        change = std::fmax(change, std::fabs(next.m[i][j] - a[i][j]));
      }
    }
    r = next;
    if (change < 1e-15) break;
  }
  return r;
}

}  // namespace lumetra::importers
