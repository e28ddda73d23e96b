/*
 * Measures how far one height surface lies from another and writes the findings as a report.
 * LoadSurface turns a raster or a point cloud into a north-up SurfaceGrid; CompareSurfaces samples
 * two such grids on a common grid, takes product minus reference, and derives statistics, a
 * histogram and the horizontal shift that fits best. Its CompareResult goes to
 * WriteComparisonReport, which writes a GeoTIFF, a picture, a JSON file and an HTML page. The
 * product and reference names in the result are not set by the comparison, so the caller fills
 * them in before the report. Missing heights carry one marker value through all these steps, and
 * long steps stop when the progress callback returns false.
 */
#include "pg/terrain/surface_compare.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include "base/json.h"
#include <sstream>

#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/text.h"
#include "pg/gdal_quiet.h"
#include "pg/image_pyramid.h"
#include "pg/geoid.h"
#include "pg/las_file.h"
#include "pg/proj_data.h"
#include "pg/mapupdate/report_charts.h"
#include "pg/terrain/comparison_report_texts.h"
#include "pg/terrain/dtm_raster.h"

namespace lumetra::dense {

namespace {

// Marks a cell without a height in the grids here, and is the no-data value of difference.tif.
constexpr float kNoValue = -32767.0f;

// The limit sits 1 m above the marker, so rounding cannot make a missing cell look valid. NaN
// fails the comparison and counts as missing too.
bool Valid(float v) { return v > -32766.0f; }

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// False means that the callback asked to stop; callers then set the error "cancelled" and return.
// Without a callback the work simply goes on.
bool Report(const CompareProgress& p, double f, const char* phase) {
  return !p || p(std::clamp(f, 0.0, 1.0), phase);
}

// Null for empty text and for text that cannot be read, which CompareSurfaces takes as an unknown
// system, not as a failure. The traditional axis order puts east or longitude first whatever order
// the system itself defines; without it Transform would get x and y swapped for systems such as
// EPSG:4326.
std::unique_ptr<OGRSpatialReference> SpatialReferenceFromText(const std::string& text) {
  if (text.empty()) return nullptr;
  auto srs = std::make_unique<OGRSpatialReference>();
  pg::QuietGdalErrors quiet;
  if (!pg::ReadCrsText(text, *srs)) return nullptr;
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// Counts the polygon edges that a ray from the point towards larger x crosses; an odd number means
// inside. The ring closes itself, as j starts at the last vertex. A horizontal edge has both ends
// on the same side of y and is skipped, so yj - yi is never zero in the division. An empty polygon
// contains nothing.
bool PointInPolygon(const std::vector<std::array<double, 2>>& poly, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// The index of a cell or bin, v truncated towards zero and held in 0 .. last;
// taken in double first, so a point or difference far outside lands at the
// nearer end rather than wrapping round.
int ClampedIndex(double v, int last) {
  // The negated test also sends NaN to 0. With last = 99, -3 gives 0, 42.7 gives 42 and 250 gives
  // 99.
  if (!(v > 0)) return 0;
  return v >= last ? last : static_cast<int>(v);
}

// The stream's default format keeps six significant digits and drops trailing zeros, so 0.50 reads
// as 0.5 in the notes.
std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// The output grid is replaced only once the header has passed its checks; if reading the band
// fails after that, it is left with the new size and unusable heights.
bool LoadRaster(const SurfaceSource& source, SurfaceGrid& grid, std::string* error) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  pg::QuietGdalErrors quiet;
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(source.path.c_str(), GA_ReadOnly));
  if (!ds) {
    SetError(error, "cannot open " + source.path);
    return false;
  }
  // Closes the dataset on each return below.
  std::unique_ptr<GDALDataset, void (*)(GDALDataset*)> guard(ds, [](GDALDataset* d) { GDALClose(d); });
  double gt[6];
  if (ds->GetRasterCount() < 1 || ds->GetGeoTransform(gt) != CE_None) {
    SetError(error, "no georeferenced band in " + source.path);
    return false;
  }
  // SampleGrid uses only the origin and the two cell sizes, so rotation terms would be lost
  // without notice. Writing the size tests in negated form refuses NaN as well.
  if (gt[2] != 0 || gt[4] != 0 || !(gt[1] > 0) || !(gt[5] < 0)) {
    SetError(error, "the raster is rotated or not north-up: " + source.path);
    return false;
  }
  const int cols = ds->GetRasterXSize(), rows = ds->GetRasterYSize();
  // Checked before the heights are allocated, so a small file with a huge claimed size costs no
  // memory.
  if (!terrain::RasterSizeReadable(cols, rows)) {
    SetError(error, "the raster is too large to read (" + std::to_string(cols) + " x " + std::to_string(rows) +
                        " cells): " + source.path);
    return false;
  }
  grid = SurfaceGrid{};
  grid.cols = cols;
  grid.rows = rows;
  std::copy(gt, gt + 6, grid.transform.begin());
  grid.heights.assign(static_cast<size_t>(grid.cols) * grid.rows, kNoValue);
  GDALRasterBand* band = ds->GetRasterBand(1);
  if (band->RasterIO(GF_Read, 0, 0, grid.cols, grid.rows, grid.heights.data(), grid.cols, grid.rows, GDT_Float32, 0,
                     0) != CE_None) {
    SetError(error, "cannot read " + source.path);
    return false;
  }
  int has = 0;
  const double nd = band->GetNoDataValue(&has);
  // Several kinds of missing value become the one marker. A declared no-data value of -9999 lies
  // within the accepted range of -10000 .. 100000 and is caught by the comparison with nd; the
  // tolerance there allows for the rounding of a decimal value to float.
  for (float& v : grid.heights)
    if (!std::isfinite(v) || (has && std::abs(v - nd) <= 0.001) || v < -10000 || v > 100000) v = kNoValue;
  const char* wkt = ds->GetProjectionRef();
  // A system given with the source overrides the one in the file.
  grid.crs = !source.crs.empty() ? source.crs : (wkt ? wkt : "");
  return true;
}

namespace {
// The tops of a cloud: each cell keeps its highest point.
bool LoadCloud(const SurfaceSource& source, double cell, SurfaceGrid& grid, const CompareProgress& progress,
               std::string* error) {
  pg::LasFileReader reader;
  std::string why;
  if (!reader.Open(source.path, &why) || reader.info().pointCount == 0) {
    // A compressed cloud says why it cannot be read rather than seeming empty.
    SetError(error, "empty or unreadable cloud: " + source.path +
                        (reader.Compressed() ? ": LAZ decompression is not available in this build" : ""));
    return false;
  }
  const auto& info = reader.info();
  // The extent comes from the bounds in the cloud's header. The density formula and the row and
  // column counts below need it to be positive in both directions.
  const double W = info.max[0] - info.min[0], H = info.max[1] - info.min[1];
  if (!(W > 0) || !(H > 0)) {
    SetError(error, "the cloud has no extent in plan");
    return false;
  }
  const double n = static_cast<double>(info.pointCount);
  // Without a given cell, the side is twice the mean point spacing, so a cell holds about four
  // points. A cloud of 100 x 100 m with 40000 points has 0.25 m² per point, spacing 0.5 m, and
  // gets cells of 1 m. The side does not go below 0.05 m.
  if (!(cell > 0)) cell = std::max(0.05, 2 * std::sqrt(W * H / n));
  // The counts stay in double until the limit has been checked, so a tiny cell cannot overflow an
  // integer first.
  const double cols = std::max(1.0, std::ceil(W / cell)), rows = std::max(1.0, std::ceil(H / cell));
  if (cols * rows > 4e8) {
    SetError(error, "the grid of the cloud would be too large: choose a coarser cell");
    return false;
  }
  grid = SurfaceGrid{};
  grid.cols = static_cast<int32_t>(cols);
  grid.rows = static_cast<int32_t>(rows);
  // The grid starts at the south-west corner of the cloud, and the part of a cell left over by
  // rounding up sticks out to the north and east. A cloud 10.2 m high with 1 m cells gets 11 rows
  // and a north edge at min + 11.
  grid.transform = {info.min[0], cell, 0, info.min[1] + rows * cell, 0, -cell};
  grid.heights.assign(static_cast<size_t>(grid.cols) * grid.rows, kNoValue);
  std::vector<pg::LasPoint> pts;
  uint64_t count = 0;
  // Reading in batches keeps memory bounded however large the cloud is.
  for (uint64_t first = 0; first < info.pointCount; first += 100000) {
    pts.clear();
    if (!reader.Read(first, 100000, pts, &why)) {
      SetError(error, "cannot read the cloud: " + why);
      return false;
    }
    for (const auto& p : pts) {
      // Points on the far edges need the clamp: with a width of 10 m and cells of 1 m, a point at
      // the maximum x computes column 10 and belongs in column 9. The same happens in the rows at
      // the minimum y.
      const int c = ClampedIndex((p.x - grid.transform[0]) / cell, grid.cols - 1);
      const int r = ClampedIndex((grid.transform[3] - p.y) / cell, grid.rows - 1);
      float& h = grid.heights[static_cast<size_t>(r) * grid.cols + c];
      // The marker is lower than real heights, so the first point in a cell replaces it and no
      // separate test for an empty cell is needed.
      h = std::max(h, static_cast<float>(p.z));
      // Loading a cloud reports from 0.05 to 0.30, and CompareSurfaces carries on from 0.3. The
      // callback is asked once in 2^20 points, which is also how soon a cancel takes effect.
      if (++count % 1048576 == 0 && !Report(progress, 0.05 + 0.25 * count / n, "cloud")) {
        SetError(error, "cancelled");
        return false;
      }
    }
  }
  // The declared system, else the one the cloud's file declares.
  grid.crs = !source.crs.empty() ? source.crs : info.crs;
  return true;
}
}  // namespace

bool LoadSurface(const SurfaceSource& source, double cell, SurfaceGrid& grid, const CompareProgress& progress,
                 std::string* error) {
  // The projection data has to be set up before any coordinate system is read. The file extension
  // alone decides between cloud and raster; the cell size matters only to a cloud, and a raster
  // loads without reporting progress.
  pg::ConfigureProjData();
  const std::string ext = lumetra::base::AsciiLower(std::filesystem::path(source.path).extension().string());
  if (ext == ".las" || ext == ".laz") return LoadCloud(source, cell, grid, progress, error);
  return LoadRaster(source, grid, error);
}

// Height of the surface at a point in the grid's own system, or nothing. When the square of
// half-side radius is clearly larger than a cell, the cells in it are averaged, which keeps a fine
// surface from being judged by single cells. Otherwise the height is interpolated between the four
// nearest centres.
std::optional<double> SampleGrid(const SurfaceGrid& g, double x, double y, double radius) {
  const double x0 = g.transform[0], dx = g.transform[1], y0 = g.transform[3], dy = g.transform[5];
  const double a = std::abs(dx);
  auto at = [&](int r, int c) { return g.heights[static_cast<size_t>(r) * g.cols + c]; };
  if (radius > 0.75 * a) {
    // Selects the cells whose centres fall within the square. With the origin at 0, cells of 1 m,
    // x = 5 and radius 2, the columns are 3 .. 6 with centres 3.5 .. 6.5. Rows count from the
    // north edge down, so the northern side of the square gives the first row.
    const int c0 = std::max(0, static_cast<int>(std::ceil((x - radius - x0) / a - 0.5)));
    const int c1 = std::min(g.cols - 1, static_cast<int>(std::floor((x + radius - x0) / a - 0.5)));
    const int r0 = std::max(0, static_cast<int>(std::ceil((y0 - (y + radius)) / a - 0.5)));
    const int r1 = std::min(g.rows - 1, static_cast<int>(std::floor((y0 - (y - radius)) / a - 0.5)));
    // No cell centre in the square means the point is at or beyond the border; the interpolation
    // below then decides.
    if (c0 <= c1 && r0 <= r1) {
      int k = 0, m = 0;
      double sum = 0;
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          ++k;
          if (Valid(at(r, c))) sum += at(r, c), ++m;
        }
      // At least half of the cells in the square must have a height: 8 of 16 are enough, 7 give no
      // value. Cells beyond the border are not counted in either number.
      if (m > 0 && 2 * m >= k) return sum / m;
      return std::nullopt;
    }
  }
  // Subtracting half a cell makes whole numbers fall on cell centres. The row size is negative, so
  // fy grows towards the south like the row number.
  const double fx = (x - x0) / dx - 0.5, fy = (y - y0) / dy - 0.5;
  const int c0 = static_cast<int>(std::floor(fx)), r0 = static_cast<int>(std::floor(fy));
  // An index of -1 is let through because column or row 0 can still serve a point just outside the
  // first centres.
  if (c0 < -1 || r0 < -1 || c0 >= g.cols || r0 >= g.rows) return std::nullopt;
  double wsum = 0, hsum = 0, bestD = 1e300;
  std::optional<double> nearest;
  for (int dr = 0; dr <= 1; ++dr)
    for (int dc = 0; dc <= 1; ++dc) {
      const int r = r0 + dr, c = c0 + dc;
      if (r < 0 || c < 0 || r >= g.rows || c >= g.cols || !Valid(at(r, c))) continue;
      const double w = (dc ? fx - c0 : 1 - (fx - c0)) * (dr ? fy - r0 : 1 - (fy - r0));
      wsum += w;
      hsum += w * at(r, c);
      const double d = std::hypot(fx - c, fy - r);
      if (d < bestD) bestD = d, nearest = at(r, c);
    }
  // The four weights add up to 1, so a smaller sum means that a cell which matters is missing.
  // With a gap of weight 0.25 the sum is 0.75 and the blend is not used.
  if (wsum > 0.999) return hsum / wsum;
  // Next to a gap or the border the nearest valid cell stands in, up to 0.75 cells away. Half a
  // cell's diagonal is about 0.71, so a point anywhere within a valid cell still gets a height.
  if (nearest && bestD <= 0.75) return nearest;
  return std::nullopt;
}

// Takes the value at the nearest rank without interpolating: for 11 values and p = 0.9 the index
// is 10 * 0.9 = 9, the second largest. The list is passed by value because nth_element reorders
// it. An empty list gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(std::floor((v.size() - 1) * p + 0.5)));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

// Works on its own copy, since the median search reorders it. An empty list returns the defaults
// with no cells. The le68, le90 and le95 fields are not filled here; FillLinearErrors does that.
ErrorStats ComputeErrorStats(std::vector<float> d) {
  ErrorStats s;
  if (d.empty()) return s;
  const size_t n = d.size();
  double sum = 0, sum2 = 0;
  size_t w05 = 0, w1 = 0, w2 = 0;
  s.min = s.max = d[0];
  for (float v : d) {
    sum += v, sum2 += static_cast<double>(v) * v;
    const float a = std::abs(v);
    // These shares are measured from zero and include the limit itself, so a constant height
    // offset lowers them.
    w05 += a <= 0.5f, w1 += a <= 1.0f, w2 += a <= 2.0f;
    s.min = std::min(s.min, static_cast<double>(v));
    s.max = std::max(s.max, static_cast<double>(v));
  }
  s.cells = static_cast<int64_t>(n);
  s.mean = sum / n;
  s.rmse = std::sqrt(sum2 / n);
  // Rounding can make the variance of nearly equal values slightly negative; the max keeps the
  // root from becoming NaN.
  s.stddev = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
  // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  std::nth_element(d.begin(), d.begin() + n / 2, d.end());
  s.median = d[n / 2];
  std::vector<float> dev(n);
  size_t shape = 0;
  for (size_t i = 0; i < n; ++i) {
    dev[i] = std::abs(d[i] - static_cast<float>(s.median));
    // Counts the cells within 1 m of the median, so a constant offset does not matter. If every
    // difference is 3 m, within1 is 0 and shape1 is 1.
    shape += dev[i] <= 1.0f;
  }
  std::nth_element(dev.begin(), dev.begin() + n / 2, dev.end());
  // The median absolute deviation times 1.4826 equals the standard deviation for normally
  // distributed errors, yet a few gross outliers hardly move it.
  s.nmad = 1.4826 * dev[n / 2];
  s.within05 = static_cast<double>(w05) / n;
  s.within1 = static_cast<double>(w1) / n;
  s.within2 = static_cast<double>(w2) / n;
  s.shape1 = static_cast<double>(shape) / n;
  return s;
}

// Percentiles of the absolute differences, so a constant offset counts as error. The shift search
// calls ComputeErrorStats alone and is spared these three selections. An empty list leaves the
// statistics as they were.
void FillLinearErrors(ErrorStats& s, const std::vector<float>& d) {
  if (d.empty()) return;
  std::vector<double> a(d.size());
  for (size_t i = 0; i < d.size(); ++i) a[i] = std::abs(d[i]);
  s.le68 = Percentile(a, 0.68);
  s.le90 = Percentile(a, 0.90);
  s.le95 = Percentile(a, 0.95);
}

// Position of the lowest point of the parabola through a, b and c at -1, 0 and 1. For 3, 1, 2 the
// denominator is 3 and the offset (3 - 2) / 6 = 0.17, towards the smaller neighbour. A flat or
// downward-opening curve has no minimum and gives 0.
double ParabolaOffset(double a, double b, double c) {
  const double den = a - 2 * b + c;
  if (den <= 1e-12) return 0;
  return std::clamp((a - c) / (2 * den), -0.5, 0.5);
}

// Both grids must be north-up. Pass a fresh result: referenceCells is counted up from the value it
// has, and the flags are only ever set to true. After a failure the result may be partly filled.
// The order of the stages matters: overlap, common grid, geoid, sampling, terrain classes,
// statistics, then the shift, which reuses the sampled heights.
bool CompareSurfaces(const SurfaceGrid& product, bool productAboveSea, const SurfaceGrid& reference,
                     bool referenceAboveSea, const CompareSettings& settings, CompareResult& result,
                     const CompareProgress& progress, std::string* error) {
  pg::ConfigureProjData();
  std::ostringstream notes;
  auto note = [&](const std::string& s) { notes << s << "\n"; };
  const auto ps = SpatialReferenceFromText(product.crs);
  const auto rs = SpatialReferenceFromText(reference.crs);
  std::unique_ptr<OGRCoordinateTransformation> toRef, toProduct;
  // A missing system does not stop the comparison; the coordinates are used as they stand, and the
  // flag makes the report mention it.
  if (!ps || !rs) {
    note("a system is unknown: both taken in the same one");
    result.systemUnknown = true;
  } else if (!ps->IsSame(rs.get())) {
    pg::QuietGdalErrors quiet;
    toRef.reset(OGRCreateCoordinateTransformation(ps.get(), rs.get()));
    if (!toRef) {
      SetError(error, "no transformation between the product's and the reference's systems");
      return false;
    }
    note("reference reprojected into the product's system");
    result.reprojected = true;
    toProduct.reset(OGRCreateCoordinateTransformation(rs.get(), ps.get()));
  }
  const auto& pt = product.transform;
  const auto& rt = reference.transform;
  double fw = rt[0], fe = rt[0] + reference.cols * rt[1], fn = rt[3], fs = rt[3] + reference.rows * rt[5];
  if (toProduct) {
    // The reference's outline in the product's system. Straight edges can bend when reprojected,
    // so each edge is followed at 21 points instead of taking the corners only. Points that cannot
    // be transformed are skipped; if all fail, the reversed limits end in the "do not overlap"
    // error.
    fw = fs = 1e300, fe = fn = -1e300;
    const double x0 = rt[0], x1 = rt[0] + reference.cols * rt[1], y0 = rt[3], y1 = rt[3] + reference.rows * rt[5];
    const double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int edge = 0; edge < 4; ++edge)
      for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        double x = corners[edge][0] + t * (corners[edge + 1][0] - corners[edge][0]);
        double y = corners[edge][1] + t * (corners[edge + 1][1] - corners[edge][1]);
        if (!toProduct->Transform(1, &x, &y)) continue;
        fw = std::min(fw, x), fe = std::max(fe, x), fs = std::min(fs, y), fn = std::max(fn, y);
      }
  }
  double west = std::max(pt[0], fw), east = std::min(pt[0] + product.cols * pt[1], fe);
  double south = std::max(pt[3] + product.rows * pt[5], fs), north = std::min(pt[3], fn);
  // Only the bounding box of the area limits the grid here. The polygon itself is tested for each
  // cell during sampling.
  if (!settings.area.empty()) {
    double ax0 = 1e300, ay0 = 1e300, ax1 = -1e300, ay1 = -1e300;
    for (const auto& v : settings.area) {
      ax0 = std::min(ax0, v[0]), ax1 = std::max(ax1, v[0]);
      ay0 = std::min(ay0, v[1]), ay1 = std::max(ay1, v[1]);
    }
    west = std::max(west, ax0), east = std::min(east, ax1), south = std::max(south, ay0), north = std::min(north, ay1);
  }
  if (east <= west || north <= south) {
    SetError(error, "the product and the reference do not overlap (check their systems)");
    return false;
  }
  // The reference's cell size in the product's units, found by transforming a 100-unit step at the
  // middle of the overlap. If 100 m become 0.0009 degrees, a reference cell of 0.000009 degrees
  // measures 1 m.
  double refCell = std::abs(rt[1]);
  if (toRef) {
    double x[2] = {(west + east) / 2, (west + east) / 2 + 100}, y[2] = {(south + north) / 2, (south + north) / 2};
    if (toRef->Transform(2, x, y)) refCell = std::abs(rt[1]) * 100 / std::max(std::hypot(x[1] - x[0], y[1] - y[0]), 1e-9);
  }
  // Unless a cell size is set, the coarser surface decides: 0.1 m against 1 m is compared at 1 m.
  const double cell = settings.cell > 0 ? settings.cell : std::max(std::abs(pt[1]), refCell);
  // The grid is anchored at the north-west corner, and part cells left over at the east and south
  // are dropped. Three cells a side are the least that the 3 x 3 neighbourhoods below can work
  // with.
  const double colsD = std::floor((east - west) / cell), rowsD = std::floor((north - south) / cell);
  if (colsD < 3 || rowsD < 3) {
    SetError(error, "the overlap is smaller than three cells");
    return false;
  }
  if (colsD * rowsD > 3e8) {
    SetError(error, "the common grid would be too large: choose a coarser cell");
    return false;
  }
  const int cols = static_cast<int>(colsD), rows = static_cast<int>(rowsD);
  result.cell = cell;
  result.gridCols = cols;
  result.gridRows = rows;
  note("common grid " + std::to_string(cols) + " x " + std::to_string(rows) + " cells of " + Num(cell) + " m");
  // Heights above the sea are carried to the ellipsoid with the EGM2008 geoid,
  // looked up on a 17 x 17 lattice over the overlap and interpolated per cell.
  std::vector<double> lattice;
  if (productAboveSea || referenceAboveSea) {
    std::unique_ptr<OGRCoordinateTransformation> toGeo;
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (ps) {
      pg::QuietGdalErrors quiet;
      toGeo.reset(OGRCreateCoordinateTransformation(ps.get(), &wgs84));
    }
    if (!toGeo) {
      SetError(error, "heights above the sea need the product's system, to find the geoid");
      return false;
    }
    lattice.resize(17 * 17);
    for (int i = 0; i <= 16; ++i)
      for (int j = 0; j <= 16; ++j) {
        // Lattice row 0 is at the south, unlike the rows of the grids, and undulation counts the
        // same way.
        double lon = west + (east - west) * j / 16, lat = south + (north - south) * i / 16;
        std::string why;
        std::optional<double> N;
        if (toGeo->Transform(1, &lon, &lat)) N = pg::GeoidUndulationAt(lat, lon, &why);
        // One lattice point without a geoid value fails the whole comparison, since each inner
        // point feeds the four squares round it.
        if (!N) {
          SetError(error, "geoid not available: " + why);
          return false;
        }
        lattice[i * 17 + j] = *N;
      }
    result.geoidMin = *std::min_element(lattice.begin(), lattice.end());
    result.geoidMax = *std::max_element(lattice.begin(), lattice.end());
    note("heights compared as ellipsoidal (EGM2008 geoid " + Num(result.geoidMin) + " .. " + Num(result.geoidMax) +
         " m)");
  }
  // Bilinear in the lattice, and 0 when both surfaces are already ellipsoidal. The limit of
  // 15.9999 keeps the lower index at 15 on the east and north edges, so that index + 1 still
  // exists.
  auto undulation = [&](double x, double y) {
    if (lattice.empty()) return 0.0;
    const double fx = std::clamp(16 * (x - west) / (east - west), 0.0, 15.9999);
    const double fy = std::clamp(16 * (y - south) / (north - south), 0.0, 15.9999);
    const int j = static_cast<int>(fx), i = static_cast<int>(fy);
    const double u = fx - j, v = fy - i;
    return (lattice[i * 17 + j] * (1 - u) + lattice[i * 17 + j + 1] * u) * (1 - v) +
           (lattice[(i + 1) * 17 + j] * (1 - u) + lattice[(i + 1) * 17 + j + 1] * u) * v;
  };
  const size_t n = static_cast<size_t>(cols) * rows;
  // These arrays share one index, row * cols + column with row 0 at the north: whether the cell is
  // in the area, its terrain class, the product's height and the reference's.
  std::vector<uint8_t> inside(n, 1), cls(n, 0);
  std::vector<float> pv(n, kNoValue), rv(n, kNoValue);
  // Half a common cell expressed in the reference's own units. Without reprojection the ratio is 1
  // and this is simply cell / 2.
  const double rRadius = (cell / 2) * std::abs(rt[1]) / std::max(refCell, 1e-12);
  for (int r = 0; r < rows; ++r) {
    if (r % 64 == 0 && !Report(progress, 0.3 + 0.4 * r / rows, "grid")) {
      SetError(error, "cancelled");
      return false;
    }
    for (int c = 0; c < cols; ++c) {
      const size_t k = static_cast<size_t>(r) * cols + c;
      const double x = west + (c + 0.5) * cell, y = north - (r + 0.5) * cell;
      if (!settings.area.empty() && !PointInPolygon(settings.area, x, y)) {
        inside[k] = 0;
        continue;
      }
      const double N = undulation(x, y);
      // The undulation is added to each surface that is given above the sea, so both end up above
      // the ellipsoid before they are subtracted.
      if (auto v = SampleGrid(product, x, y, cell / 2)) pv[k] = static_cast<float>(*v + (productAboveSea ? N : 0.0));
      double xr = x, yr = y;
      // The cell keeps the marker as its reference height, so it counts neither as a reference
      // cell nor as a gap in the product.
      if (toRef && !toRef->Transform(1, &xr, &yr)) continue;
      if (auto v = SampleGrid(reference, xr, yr, rRadius))
        rv[k] = static_cast<float>(*v + (referenceAboveSea ? N : 0.0));
    }
  }
  // 0 none, 1 flat, 2 slope, 3 edge: from the reference's 3 x 3 neighbourhoods.
  for (int r = 1; r + 1 < rows; ++r)
    for (int c = 1; c + 1 < cols; ++c) {
      float lo = 1e30f, hi = -1e30f;
      bool ok = true;
      for (int dr = -1; dr <= 1 && ok; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const float v = rv[static_cast<size_t>(r + dr) * cols + c + dc];
          // One missing neighbour leaves the cell in class 0, as does a place on the outer rim of
          // the grid. Such cells count in the overall statistics but not among flat, slope or
          // edge.
          if (!Valid(v)) {
            ok = false;
            break;
          }
          lo = std::min(lo, v), hi = std::max(hi, v);
        }
      if (!ok) continue;
      const size_t k = static_cast<size_t>(r) * cols + c;
      // The step test comes before the gradient, so a wall or roof edge is not taken for a steep
      // slope.
      if (hi - lo > settings.edgeStep) {
        cls[k] = 3;
        continue;
      }
      // Central differences over two cells: a rise of 0.4 m between the neighbours of a 1 m cell
      // is a gradient of 0.2. Rows run southwards, which flips the sign of gy but not the length
      // used below.
      const double gx = (rv[k + 1] - rv[k - 1]) / (2 * cell), gy = (rv[k + cols] - rv[k - cols]) / (2 * cell);
      cls[k] = std::hypot(gx, gy) < settings.flatGradient ? 1 : 2;
    }
  if (!Report(progress, 0.72, "statistics")) {
    SetError(error, "cancelled");
    return false;
  }
  result.difference = SurfaceGrid{};
  result.difference.cols = cols;
  result.difference.rows = rows;
  result.difference.transform = {west, cell, 0, north, 0, -cell};
  result.difference.heights.assign(n, kNoValue);
  result.difference.crs = product.crs;
  std::vector<float> all, byClass[4];
  for (size_t k = 0; k < n; ++k) {
    if (!inside[k] || !Valid(rv[k])) continue;
    // Counted before the product is looked at, because completeness is the share of reference
    // cells that the product covers: 900 of 1000 gives 0.9.
    ++result.referenceCells;
    if (!Valid(pv[k])) continue;
    // Positive where the product lies above the reference.
    const float d = pv[k] - rv[k];
    result.difference.heights[k] = d;
    all.push_back(d);
    byClass[cls[k]].push_back(d);
  }
  if (all.empty()) {
    SetError(error, "no cell where both surfaces have a value");
    return false;
  }
  result.completeness = result.referenceCells < 1 ? 0 : static_cast<double>(all.size()) / result.referenceCells;
  result.all = ComputeErrorStats(all);
  FillLinearErrors(result.all, all);
  result.flat = ComputeErrorStats(byClass[1]);
  FillLinearErrors(result.flat, byClass[1]);
  result.slopes = ComputeErrorStats(byClass[2]);
  FillLinearErrors(result.slopes, byClass[2]);
  result.edges = ComputeErrorStats(byClass[3]);
  FillLinearErrors(result.edges, byClass[3]);
  // The first and last bins also collect the differences beyond the range, so the counts add up to
  // all compared cells. The 100 here, the last index 99 below and the bin count in HistogramSvg
  // belong together.
  result.histogramCounts.assign(100, 0);
  for (float d : all)
    ++result.histogramCounts[ClampedIndex((d - result.histogramMin) / result.histogramStep, 99)];
  // Search radius in whole common cells. With 0 or less there is no search, and the statistics
  // after the shift are those before it.
  const int R = settings.shiftRadius;
  if (R <= 0) {
    result.after = result.all;
  } else {
    // Thins the cells used in the search, since they are visited once for each offset tried. A
    // million cells give a stride of 3 and about 333000 samples; the count stays below 600000.
    const size_t stride = std::max<size_t>(1, all.size() / 300000);
    std::vector<size_t> samples;
    size_t counted = 0;
    for (size_t k = 0; k < n; ++k) {
      if (!Valid(result.difference.heights[k])) continue;
      if (counted++ % stride == 0) samples.push_back(k);
    }
    // Spread of the differences when the reference is read dx columns east and dy rows south of
    // the product's cell. The nmad ignores a constant height offset, so only the fit of the shapes
    // decides.
    auto cost = [&](int dx, int dy) {
      std::vector<float> d;
      for (size_t k : samples) {
        const int r = static_cast<int>(k / cols) + dy, c = static_cast<int>(k % cols) + dx;
        if (r < 0 || c < 0 || r >= rows || c >= cols) continue;
        const float ref = rv[static_cast<size_t>(r) * cols + c];
        if (Valid(ref)) d.push_back(pv[k] - ref);
      }
      // An offset that leaves less than half of the samples gets a prohibitive cost, so it cannot
      // win on a small remainder that happens to fit.
      if (d.size() < samples.size() / 2) return 1e9;
      return ComputeErrorStats(std::move(d)).nmad;
    };
    // Costs of all offsets, row by row with dy outermost. For R = 2 there are 25, and no offset
    // sits at index 12.
    std::vector<double> costs((2 * R + 1) * (2 * R + 1));
    double best = 1e18;
    int bx = 0, by = 0;
    for (int dy = -R; dy <= R; ++dy) {
      if (!Report(progress, 0.75 + 0.2 * (R + dy) / (2 * R + 1), "shift")) {
        SetError(error, "cancelled");
        return false;
      }
      for (int dx = -R; dx <= R; ++dx) {
        const double cst = cost(dx, dy);
        costs[(dy + R) * (2 * R + 1) + dx + R] = cst;
        if (cst < best) best = cst, bx = dx, by = dy;
      }
    }
    auto C = [&](int dx, int dy) { return costs[(dy + R) * (2 * R + 1) + dx + R]; };
    // Refines the best offset to a fraction of a cell from its two neighbours. On the rim of the
    // search one neighbour does not exist, so the whole-cell offset stands.
    const double ox = std::abs(bx) < R ? ParabolaOffset(C(bx - 1, by), C(bx, by), C(bx + 1, by)) : 0;
    const double oy = std::abs(by) < R ? ParabolaOffset(C(bx, by - 1), C(bx, by), C(bx, by + 1)) : 0;
    // The result tells where the product lies relative to the reference. If product cells match
    // the reference 2 columns further east, the product sits 2 cells too far west: with cells of
    // 0.5 m that is -1 m. Rows count southwards, which is why the north part has the opposite
    // sign.
    result.shiftEast = -(bx + ox) * cell;
    result.shiftNorth = (by + oy) * cell;
    std::vector<float> after;
    // Recomputed over all cells, not just the samples. Only the whole-cell offset is applied; the
    // fraction appears in the reported shift alone.
    for (size_t k = 0; k < n; ++k) {
      if (!inside[k] || !Valid(pv[k])) continue;
      const int r = static_cast<int>(k / cols) + by, c = static_cast<int>(k % cols) + bx;
      if (r < 0 || c < 0 || r >= rows || c >= cols) continue;
      const float ref = rv[static_cast<size_t>(r) * cols + c];
      if (Valid(ref)) after.push_back(pv[k] - ref);
    }
    result.after = ComputeErrorStats(after);
    FillLinearErrors(result.after, after);
    // A best offset on the rim means the cost may go on falling outside the search, so the shift
    // is flagged as possibly larger.
    if (std::abs(bx) == R || std::abs(by) == R) {
      note("the best shift is at the edge of the search: it may be larger");
      result.shiftAtEdge = true;
    }
  }
  result.notes = notes.str();
  Report(progress, 1.0, "done");
  return true;
}

namespace {
// The within and shape values are written as fractions from 0 to 1; only the HTML page turns them
// into percent.
nlohmann::json StatsJson(const ErrorStats& s) {
  return {{"cells", s.cells}, {"mean", s.mean},   {"median", s.median}, {"stddev", s.stddev},
          {"rmse", s.rmse},   {"nmad", s.nmad},   {"le68", s.le68},     {"le90", s.le90},
          {"le95", s.le95},   {"within05", s.within05}, {"within1", s.within1}, {"within2", s.within2},
          {"shape1", s.shape1}, {"min", s.min},   {"max", s.max}};
}
std::string Html(const std::string& s) { return base::HtmlEscape(s); }
}  // namespace

// Fixed decimals without grouping: 1234.5 with two decimals and a comma gives 1234,50. Text longer
// than the buffer is cut off, not overrun.
std::string FormatNumber(double value, int decimals, bool decimalComma) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 20), value);
  if (decimalComma)
    for (char* c = text; *c; ++c)
      if (*c == '.') *c = ',';
  return text;
}

// 3 * nmad rounded up to the next half: 0.4 gives ceil(2.4) / 2 = 1.5, while 0.1 gives 0.5 and is
// raised to 1.
double DifferenceScale(double nmad) { return std::max(1.0, std::ceil(6 * nmad) / 2); }

std::string HistogramSvg(const CompareResult& r) {
  const size_t bins = 100;
  // Starting at 1 avoids a division by zero when all the bins are empty.
  int64_t largest = 1;
  for (const int64_t c : r.histogramCounts) largest = std::max(largest, c);
  std::ostringstream svg;
  svg << "<svg viewBox='-24 0 " << 748 << " " << 250 << "' width='100%' xmlns='http://www.w3.org/2000/svg'>";
  for (size_t i = 0; i < bins; ++i) {
    const double count = i < r.histogramCounts.size() ? static_cast<double>(r.histogramCounts[i]) : 0.0;
    // The fullest bin is 220 units high. SVG's y grows downwards, so a bar starts at 220 - height
    // to stand on the base line. Bins missing from a short list are drawn as empty.
    const double height = count * 220 / static_cast<double>(largest);
    const double centre = r.histogramMin + (static_cast<double>(i) + 0.5) * r.histogramStep;
    svg << "<rect x='" << static_cast<double>(i) * 700 / bins << "' y='" << 220 - height << "' width='"
        << 700.0 / bins - 1 << "' height='" << height << "' fill='" << (centre < 0 ? "#4a7bd0" : "#d0584a")
        << "'/>";
  }
  const double span = static_cast<double>(bins) * r.histogramStep;
  for (int m = -5; m <= 5; ++m) {
    // Places the metre marks on the same scale as the bars: over a range of -5 .. 5 m, 0 m falls
    // at 350 of 700.
    const double x = span > 0 ? (m - r.histogramMin) / span * 700 : 0;
    svg << "<line x1='" << x << "' y1='" << 220 << "' x2='" << x << "' y2='" << 226 << "' stroke='#888'/>"
        << "<text x='" << x << "' y='" << 242 << "' font-size='12' text-anchor='middle' fill='#555'>" << m
        << " m</text>";
  }
  svg << "</svg>";
  return svg.str();
}

// Draws the grid with one pixel for each step-th cell, without averaging. It returns false for an
// empty grid, for heights that do not match its size, or if the file cannot be written.
bool WriteDifferencePng(const SurfaceGrid& grid, double scale, const std::string& path, int maxSize) {
  if (grid.cols <= 0 || grid.rows <= 0 || maxSize <= 0 ||
      grid.heights.size() != static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows))
    return false;
  const int64_t side = std::max(grid.cols, grid.rows);
  // Rounded up so that the longer side fits in maxSize: 5000 cells with a limit of 1600 give a
  // step of 4 and 1250 pixels.
  const int64_t step = std::max<int64_t>(1, (side + maxSize - 1) / maxSize);
  mapupdate::RgbaImage image;
  image.width = static_cast<int32_t>((grid.cols + step - 1) / step);
  image.height = static_cast<int32_t>((grid.rows + step - 1) / step);
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  for (int32_t i = 0; i < image.height; ++i) {
    const int64_t row = std::min<int64_t>(i * step, grid.rows - 1);
    for (int32_t j = 0; j < image.width; ++j) {
      const int64_t col = std::min<int64_t>(j * step, grid.cols - 1);
      const float v = grid.heights[static_cast<size_t>(row * grid.cols + col)];
      uint8_t* p = &image.pixels[(static_cast<size_t>(i) * static_cast<size_t>(image.width) + j) * 4];
      if (!(v > kNoValue + 1) || !std::isfinite(v)) {
        p[0] = p[1] = p[2] = 128;
      } else {
        const double t = std::clamp(scale > 0 ? v / scale : 0.0, -1.0, 1.0);
        // White at zero, fading to full red above and full blue below once the difference reaches
        // the scale. At half the scale upwards c is 147 and the pixel is (255, 147, 147). Grey is
        // kept for missing cells, so they differ from a zero difference.
        const auto c = static_cast<uint8_t>((1 - std::abs(t)) * 215 + 40);
        p[0] = t > 0 ? 255 : c;
        p[1] = c;
        p[2] = t < 0 ? 255 : c;
      }
      p[3] = 255;
    }
  }
  const std::vector<uint8_t> png = mapupdate::EncodePngRgba(image);
  return base::WriteFileAtomic(std::filesystem::path(path),
                               std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))
      .ok();
}

// A class without cells shows a dash, because its statistics are zeros that would read as a
// perfect match. The label goes into the page unescaped, so it must already be valid HTML.
std::ostream& ComparisonTable::ComparisonStatRow(const std::string& label, double (*statistic)(const ErrorStats&),
                                                int decimals, const char* unit) {
  html << "<tr><td>" << label << "</td>";
  for (const ErrorStats* column : columns) {
    html << "<td>";
    if (!column || column->cells <= 0) {
      html << "-";
    } else {
      html << FormatNumber(statistic(*column), decimals, decimalComma) << unit;
    }
    html << "</td>";
  }
  return html << "</tr>";
}

namespace {

// The thirteen statistic rows of the comparison table: the entry of the
// report's texts that labels the row, the statistic, its decimals and unit.
struct StatRow {
  int label;
  double (*statistic)(const ErrorStats&);
  int decimals;
  const char* unit;
};
// The order here is the order on the page, which is not that of the label numbers. The shares are
// turned into percent at this point.
const StatRow kStatRows[] = {
    {10, [](const ErrorStats& s) { return static_cast<double>(s.cells); }, 0, ""},
    {11, [](const ErrorStats& s) { return s.mean; }, 2, " m"},
    {12, [](const ErrorStats& s) { return s.median; }, 2, " m"},
    {15, [](const ErrorStats& s) { return s.nmad; }, 2, " m"},
    {13, [](const ErrorStats& s) { return s.stddev; }, 2, " m"},
    {14, [](const ErrorStats& s) { return s.rmse; }, 2, " m"},
    {16, [](const ErrorStats& s) { return s.le68; }, 2, " m"},
    {17, [](const ErrorStats& s) { return s.le90; }, 2, " m"},
    {18, [](const ErrorStats& s) { return s.le95; }, 2, " m"},
    {19, [](const ErrorStats& s) { return 100 * s.within05; }, 1, " %"},
    {20, [](const ErrorStats& s) { return 100 * s.within1; }, 1, " %"},
    {21, [](const ErrorStats& s) { return 100 * s.within2; }, 1, " %"},
    {32, [](const ErrorStats& s) { return 100 * s.shape1; }, 1, " %"},
};

}  // namespace

// Writes difference.tif, difference.png, report.json and report.html in that order. A failure of
// the TIFF, the JSON or the page stops the work and leaves the files already written in the
// folder. The picture is optional: its result is not checked.
bool WriteComparisonReport(const std::string& folder, const CompareResult& r, const std::string& language,
                           std::string* error) {
  namespace fs = std::filesystem;
  const fs::path dir(folder);
  std::error_code ec;
  // The error code is not looked at; if the folder cannot be made, creating difference.tif fails
  // and reports it.
  fs::create_directories(dir, ec);
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  {
    pg::QuietGdalErrors quiet;
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", nullptr};
    pg::GdalDatasetPtr ds(gtiff ? gtiff->Create((dir / "difference.tif").string().c_str(), r.difference.cols,
                                                r.difference.rows, 1, GDT_Float32, const_cast<char**>(options))
                                : nullptr);
    if (!ds) {
      SetError(error, std::string("cannot write difference.tif: ") + CPLGetLastErrorMsg());
      return false;
    }
    double gt[6];
    std::copy(r.difference.transform.begin(), r.difference.transform.end(), gt);
    ds->SetGeoTransform(gt);
    if (auto srs = SpatialReferenceFromText(r.difference.crs)) {
      char* wkt = nullptr;
      srs->exportToWkt(&wkt);
      if (wkt) ds->SetProjection(wkt);
      // exportToWkt allocates the text, and the caller has to release it with CPLFree.
      CPLFree(wkt);
    }
    GDALRasterBand* band = ds->GetRasterBand(1);
    band->SetNoDataValue(kNoValue);
    // RasterIO takes a non-const buffer even for writing, so the heights of the const result are
    // copied.
    std::vector<float> h = r.difference.heights;
    const bool ok = band->RasterIO(GF_Write, 0, 0, r.difference.cols, r.difference.rows, h.data(), r.difference.cols,
                                   r.difference.rows, GDT_Float32, 0, 0) == CE_None;
    std::string why = ok ? std::string() : CPLGetLastErrorMsg();
    // GDAL may hold blocks back until the file is closed, so a full disk can show only here. The
    // close stands first in the condition so that it runs even after a failed write; the message
    // of that write is saved beforehand, as closing could replace it.
    if (!pg::CloseWrittenDataset(ds, &why) || !ok) {
      SetError(error, "cannot write difference.tif: " + why);
      return false;
    }
  }
  // The colour scale of the difference picture and overlay: three spreads
  // around the median, rounded up to half a metre, at least 1 m.
  const double differenceScale = DifferenceScale(r.all.nmad);
  {
    // Only the picture is centred on the median, so that a constant offset does not tint all of
    // it. The TIFF and the figures keep the offset.
    SurfaceGrid centred = r.difference;
    for (float& v : centred.heights)
      if (v > kNoValue + 1) v = static_cast<float>(v - r.all.median);
    WriteDifferencePng(centred, differenceScale, (dir / "difference.png").string(), 1600);
  }
  // The to-dos (an unknown system, a shift at the edge of the search) are in
  // the notes and on the page.
  nlohmann::json j = {{"product", r.productName},
                      {"reference", r.referenceName},
                      {"cell", r.cell},
                      {"referenceCells", r.referenceCells},
                      {"completeness", r.completeness},
                      {"all", StatsJson(r.all)},
                      {"flat", StatsJson(r.flat)},
                      {"slopes", StatsJson(r.slopes)},
                      {"edges", StatsJson(r.edges)},
                      {"shift", {{"x", r.shiftEast}, {"y", r.shiftNorth}, {"after", StatsJson(r.after)}}},
                      {"geoid", {{"min", r.geoidMin}, {"max", r.geoidMax}}},
                      {"histogram", {{"min", r.histogramMin}, {"step", r.histogramStep}, {"counts", r.histogramCounts}}},
                      {"differenceScale", differenceScale},
                      {"notes", r.notes}};
  if (const base::Status written = base::WriteFileAtomic(dir / "report.json", j.dump(2) + "\n"); !written) {
    SetError(error, "cannot write report.json: " + written.message());
    return false;
  }
  const ComparisonReportTexts& text = ReportTextsFor(language);
  // Numbers get a decimal comma in every language but English. The first two letters decide, so
  // en-GB counts as English.
  const bool comma = lumetra::base::AsciiLower(language.substr(0, 2)) != "en";
  const auto n = [comma](double value, int decimals) { return FormatNumber(value, decimals, comma); };
  // Both limits remain 0 when no geoid was applied.
  const bool geoid = r.geoidMin != 0 || r.geoidMax != 0;
  std::ostringstream h;
  h << "<!doctype html><html lang='" << Html(language) << "'><head><meta charset='utf-8'><title>" << text[0] << " - "
    << Html(r.productName)
    << "</title><style>body{font-family:Segoe UI,Arial,sans-serif;max-width:980px;margin:24px auto;color:#222;"
       "padding:0 16px}h1{font-size:24px}h2{font-size:18px;margin-top:28px}table{border-collapse:collapse;width:100%}"
       "td,th{border-bottom:1px solid #ddd;padding:6px 8px;text-align:right}td:first-child,th:first-child{text-align:"
       "left}th{background:#f2f5f5}.big{font-size:20px;font-weight:600}.muted{color:#666;font-size:13px}.todo{color:"
       "#b26a00}img{max-width:100%;border:1px solid #ccc}</style></head><body>";
  h << "<h1>" << text[0] << "</h1>";
  h << "<table><tr><td>" << text[1] << "</td><td>" << Html(r.productName) << "</td></tr><tr><td>" << text[2]
    << "</td><td>" << Html(r.referenceName) << "</td></tr><tr><td>" << text[3] << "</td><td>" << n(r.cell, 2)
    << " m</td></tr><tr><td>" << text[4] << "</td><td>" << n(100 * r.completeness, 1) << " %</td></tr>";
  if (geoid)
    h << "<tr><td>" << text[30] << "</td><td>" << n(r.geoidMin, 2) << " .. " << n(r.geoidMax, 2) << " m</td></tr>";
  h << "</table>";
  h << "<h2>" << text[33] << "</h2><table><tr><th>" << text[5] << "</th><th>" << text[6] << "</th><th>" << text[7]
    << "</th><th>" << text[8] << "</th><th>" << text[9] << "</th></tr>";
  // The table writes its rows into the same stream as the rest of the page, so they land between
  // the surrounding tags.
  ComparisonTable table{h, {&r.all, &r.flat, &r.slopes, &r.edges}, comma};
  for (const StatRow& row : kStatRows) table.ComparisonStatRow(text[row.label], row.statistic, row.decimals, row.unit);
  h << "</table>";
  h << "<h2>" << text[22] << "</h2><p class='big'>X " << n(r.shiftEast, 2) << " m, Y " << n(r.shiftNorth, 2)
    << " m</p><p>" << text[23] << ": " << text[12] << " " << n(r.after.median, 2) << " m, " << text[15] << " "
    << n(r.after.nmad, 2) << " m, " << text[20] << " " << n(100 * r.after.within1, 1) << " %</p>";
  h << "<h2>" << text[24] << "</h2>" << HistogramSvg(r);
  char line[1024];
  // Some of the report's texts are printf formats: number 34 takes one string, 35 two integers and
  // a string, 39 two strings. Each language must keep these placeholders in this order.
  std::snprintf(line, 512, text[34], n(r.all.median, 2).c_str());
  h << "<h2>" << text[25] << "</h2><p class='muted'>" << text[26] << " (&plusmn;" << n(differenceScale, 1) << " m), "
    << line << "</p>";
  std::string png;
  // The picture is embedded as base64 so the page can be passed on as a single file. If it cannot
  // be read, the page goes without it.
  if (!base::ReadFile(dir / "difference.png", png)) png.clear();
  if (!png.empty()) h << "<img alt='difference' src='data:image/png;base64," << base::Base64Encode(png) << "'/>";
  h << "<h2>" << text[28] << "</h2><p>" << text[29] << "</p>";
  h << "<h2>" << text[27] << "</h2><ul class='muted'>";
  std::snprintf(line, sizeof line, text[35], static_cast<int>(r.gridCols), static_cast<int>(r.gridRows),
                n(r.cell, 2).c_str());
  h << "<li>" << line << "</li>";
  if (r.reprojected) h << "<li>" << text[36] << "</li>";
  if (geoid) {
    std::snprintf(line, sizeof line, text[39], n(r.geoidMin, 2).c_str(), n(r.geoidMax, 2).c_str());
    h << "<li>" << line << "</li>";
  } else {
    h << "<li>" << text[40] << "</li>";
  }
  if (r.systemUnknown) h << "<li class='todo'>" << text[37] << "</li>";
  if (r.shiftAtEdge) h << "<li class='todo'>" << text[38] << "</li>";
  h << "</ul>";
  h << "<p class='muted'>" << text[31] << "</p></body></html>";
  if (const base::Status written = base::WriteFileAtomic(dir / "report.html", h.str()); !written) {
    SetError(error, "cannot write report.html: " + written.message());
    return false;
  }
  return true;
}

}  // namespace lumetra::dense
