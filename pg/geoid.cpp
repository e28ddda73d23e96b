/*
 * Looks up geoid undulations in a raster by bilinear interpolation and takes them off the heights
 * of points given in some CRS. Open returns an object even on failure; it then has no band, and
 * UndulationAt reports the stored message. UndulationsAt carries each point to longitude and
 * latitude and asks UndulationAt, whose mutex keeps threads from using the one dataset handle at
 * once. The free functions at the end share a single grid.
 */
#include "pg/geoid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <system_error>

#include <gdal.h>
#include <ogr_spatialref.h>

#include "pg/gdal_quiet.h"

#include "pg/proj_data.h"

namespace lumetra::pg {

std::filesystem::path GeoidGridPath() { return ProjFolder() / "us_nga_egm08_25.tif"; }

std::unique_ptr<GeoidGrid> GeoidGrid::Open(const std::filesystem::path& path) {
  std::unique_ptr<GeoidGrid> grid(new GeoidGrid);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    grid->message_ = "the EGM2008 geoid grid is missing: " + path.string();
    return grid;
  }
  const std::string unreadable = "the EGM2008 geoid grid is not readable: " + path.string();
  QuietGdalErrors quiet;
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  double gt[6] = {0, 1, 0, 0, 0, 1};
  // The terms gt[2] and gt[4] must be 0 because lookups take the column from longitude alone and
  // the row from latitude alone; the pixel sizes must not be 0 because lookups divide by them. A
  // null dataset ends the test before the later calls use it.
  if (dataset == nullptr || GDALGetRasterCount(dataset) < 1 ||
      GDALGetGeoTransform(dataset, gt) != CE_None || gt[2] != 0.0 || gt[4] != 0.0 ||
      !(gt[1] != 0.0 && gt[5] != 0.0 && std::isfinite(gt[0]) && std::isfinite(gt[1]) &&
        std::isfinite(gt[3]) && std::isfinite(gt[5]))) {
    if (dataset != nullptr) GDALClose(dataset);
    grid->message_ = unreadable;
    return grid;
  }
  grid->dataset_ = dataset;
  grid->band_ = GDALGetRasterBand(dataset, 1);
  grid->width_ = GDALGetRasterXSize(dataset);
  grid->height_ = GDALGetRasterYSize(dataset);
  grid->dx_ = gt[1];
  grid->dy_ = gt[5];
  // The geotransform gives the outer corner of the first pixel, while its value belongs to the
  // middle. A corner at -180 with 0.5 degree pixels gives x0_ = -179.75.
  grid->x0_ = gt[0] + grid->dx_ / 2;
  grid->y0_ = gt[3] + grid->dy_ / 2;
  return grid;
}

GeoidGrid::~GeoidGrid() {
  if (dataset_ != nullptr) GDALClose(static_cast<GDALDatasetH>(dataset_));
}

std::optional<double> GeoidGrid::UndulationAt(double latitude, double longitude,
                                              std::string* error) const {
  std::lock_guard lock(mutex_);
  auto fail = [&](const std::string& text) -> std::optional<double> {
    if (error) *error = text;
    return std::nullopt;
  };
  if (band_ == nullptr) return fail(message_);
  QuietGdalErrors quiet;
  if (!(latitude >= -90.0 && latitude <= 90.0) || !std::isfinite(longitude))
    return fail("latitude / longitude out of range");

  // fmod keeps the sign of its first argument, hence the added turn. With x0_ = -179.75, 0.5
  // degree pixels and 720 columns, longitude -180 gives wrapped = 359.75 and c = 719.5: the cell
  // runs from column 719 to 720, which read wraps to 0.
  double wrapped = std::fmod(longitude - x0_, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  const double c = wrapped / dx_;
  const double r = (latitude - y0_) / dy_;
  if (!(std::abs(c) < 1e9 && std::abs(r) < 1e9)) return fail("the EGM2008 geoid grid could not be read");
  const long long col = static_cast<long long>(std::floor(c));
  long long row = static_cast<long long>(std::floor(r));
  // Between a pole and the nearest row centre, r can fall outside the rows. The row is held at the
  // edge and fr is clamped below, so the edge row's value applies unchanged.
  if (row > height_ - 2) row = height_ - 2;
  if (row < 0) row = 0;

  auto read = [&](long long column, long long line, float* value) {
    long long x = column % width_;
    if (x < 0) x += width_;
    return GDALRasterIO(static_cast<GDALRasterBandH>(band_), GF_Read, static_cast<int>(x),
                        static_cast<int>(line), 1, 1, value, 1, 1, GDT_Float32, 0,
                        0) == CE_None;
  };
  float s00 = 0, s01 = 0, s10 = 0, s11 = 0;
  if (!read(col, row, &s00) || !read(col + 1, row, &s01) || !read(col, row + 1, &s10) ||
      !read(col + 1, row + 1, &s11))
    return fail("the EGM2008 geoid grid could not be read");

  const double fc = c - static_cast<double>(col);
  const double top = s00 + static_cast<double>(s01 - s00) * fc;
  const double bottom = s10 + static_cast<double>(s11 - s10) * fc;
  double fr = r - static_cast<double>(row);
  if (fr < 0) fr = 0;
  if (fr > 1) fr = 1;
  return top + (bottom - top) * fr;
}

bool GeoidGrid::UndulationsAt(const std::string& crs, std::span<Vec3* const> points,
                              GeoidStats* stats, std::string* error) const {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  ConfigureProjData();
  QuietGdalErrors quiet;
  OGRSpatialReference source;
  const bool ok = crs.rfind("EPSG:", 0) == 0
                      ? source.importFromEPSG(std::atoi(crs.c_str() + 5)) == OGRERR_NONE
                      : source.importFromWkt(RepairCrsWkt(crs).c_str()) == OGRERR_NONE;
  if (!ok) return fail("the CRS of the heights is not readable: " + crs);
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  // Makes x longitude and y latitude; EPSG:4326 by itself puts latitude first.
  source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation*)> transform(
      nullptr, OGRCoordinateTransformation::DestroyCT);
  if (!(source.IsGeographic() && source.IsSameGeogCS(&wgs84))) {
    transform.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
    if (!transform) return fail("no transformation from " + crs + " to latitude / longitude");
  }
  // Undulations are gathered first and heights change only after the last lookup succeeds, so a
  // failure leaves the points as they were.
  std::vector<double> n;
  n.reserve(points.size());
  for (const Vec3* p : points) {
    double lon = p->x, lat = p->y;
    if (transform && !transform->Transform(1, &lon, &lat))
      return fail("a point could not be carried to latitude / longitude");
    std::optional<double> u = UndulationAt(lat, lon, error);
    if (!u) return false;
    n.push_back(*u);
  }
  GeoidStats s;
  for (size_t i = 0; i < points.size(); ++i) {
    // A height of 345 m with an undulation of 45 m becomes 300 m. A point listed twice is lowered
    // twice.
    points[i]->z -= n[i];
    s.minimum = i == 0 ? n[i] : std::min(s.minimum, n[i]);
    s.maximum = i == 0 ? n[i] : std::max(s.maximum, n[i]);
    s.mean += n[i];
  }
  s.count = static_cast<int32_t>(points.size());
  if (s.count > 0) s.mean /= s.count;
  if (stats) *stats = s;
  return true;
}

// The first caller opens the grid, and concurrent first callers wait for it. A failed open is kept
// too, so a grid file added later is not picked up by the running process.
const GeoidGrid& OpenGeoidGrid() {
  static const std::unique_ptr<GeoidGrid> grid = GeoidGrid::Open(GeoidGridPath());
  return *grid;
}

bool GeoidAvailable() { return OpenGeoidGrid().Usable(); }

std::optional<double> GeoidUndulationAt(double latitude, double longitude, std::string* error) {
  return OpenGeoidGrid().UndulationAt(latitude, longitude, error);
}

bool GeoidUndulationsAt(const std::string& crs, std::span<Vec3* const> points, GeoidStats* stats,
                        std::string* error) {
  return OpenGeoidGrid().UndulationsAt(crs, points, stats, error);
}

}  // namespace lumetra::pg
