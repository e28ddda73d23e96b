/*
 * Turns the map's entities into height measures against a surface model. LoadDsmGrid reads the
 * raster, thinned when large, into a grid whose Sample interpolates between pixel centres;
 * SampleMapMeasures walks the drawing and asks a HeightSampler callback, so it also runs on a
 * synthetic surface. Vegetation polygons are collected before the walk because they may come later
 * in the drawing than the lines they exclude. Each candidate ends as a measure or in one of three
 * rejection counts.
 */
#include "pg/mapupdate/map_measures.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "pg/gdal_quiet.h"

namespace lumetra::mapupdate {

bool DsmGrid::Sample(double x, double y, double* z) const {
  // The half pixel moves the origin to the centre of the first pixel: with originX 100 and
  // pixelWidth 2, x = 101 gives u = 0. All four surrounding centres must exist, so the outer half
  // pixel of the raster yields false.
  const double u = (x - originX) / pixelWidth - 0.5;
  const double v = (y - originY) / pixelHeight - 0.5;
  if (!std::isfinite(u) || !std::isfinite(v)) return false;
  const double fi = std::floor(u), fj = std::floor(v);
  if (fi < 0 || fj < 0 || fi + 1 >= width || fj + 1 >= height) return false;
  const int i = static_cast<int>(fi), j = static_cast<int>(fj);
  const size_t k = static_cast<size_t>(j) * width + i;
  const float h[4] = {values[k], values[k + 1], values[k + width], values[k + width + 1]};
  for (float v4 : h) {
    if (!std::isfinite(v4)) return false;
    if (hasNoData && std::abs(v4 - noData) <= 0.001) return false;
    if (v4 < -1000) return false;
  }
  const double fu = u - i, fv = v - j;
  *z = ((1 - fu) * h[0] + fu * h[1]) * (1 - fv) + ((1 - fu) * h[2] + fu * h[3]) * fv;
  return true;
}

bool LoadDsmGrid(DsmGrid& grid, const std::string& path) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  pg::QuietGdalErrors quiet;
  GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
  if (!ds) return false;
  bool ok = false;
  double gt[6] = {0, 1, 0, 0, 0, -1};
  if (ds->GetRasterCount() >= 1) {
    ds->GetGeoTransform(gt);
    GDALRasterBand* band = ds->GetRasterBand(1);
    int has = 0;
    const double nd = band->GetNoDataValue(&has);
    const int X = ds->GetRasterXSize(), Y = ds->GetRasterYSize();
    // Caps the grid near 80 million cells: 40000 x 20000 pixels give g = sqrt(10) = 3.16 and a
    // grid of 12649 x 6324. Pixel sizes are later derived from the truncated w and h, not from g,
    // so the grid still spans the raster's exact extent.
    const double g = std::max(1.0, std::sqrt(static_cast<double>(X) * Y / 80000000.0));
    const int w = static_cast<int>(X / g), h = static_cast<int>(Y / g);
    if (w > 0 && h > 0) {
      grid = DsmGrid{};
      grid.values.resize(static_cast<size_t>(w) * h);
      GDALRasterIOExtraArg extra;
      INIT_RASTERIO_EXTRA_ARG(extra);
      if (g > 1) extra.eResampleAlg = GRIORA_Average;
      ok = band->RasterIO(GF_Read, 0, 0, X, Y, grid.values.data(), w, h, GDT_Float32, 0, 0, &extra) == CE_None;
      grid.width = w;
      grid.height = h;
      grid.originX = gt[0];
      grid.originY = gt[3];
      grid.pixelWidth = gt[1] * X / w;
      grid.pixelHeight = gt[5] * Y / h;
      grid.noData = has ? nd : -1e30;
      grid.hasNoData = has != 0;
    }
  }
  GDALClose(ds);
  return ok;
}

namespace {

// More samples than this along one segment (20,000 km at the smallest spacing)
// stand for no real map line.
constexpr double kMostSamplesPerSegment = 1e7;

struct ExclusionArea {
  std::vector<MapPoint> poly;
  double minX, minY, maxX, maxY;
};

bool InsideArea(const ExclusionArea& a, double x, double y) {
  if (x < a.minX || x > a.maxX || y < a.minY || y > a.maxY) return false;
  bool inside = false;
  // Even-odd rule: a ray towards greater x flips the state at each edge it crosses. The half-open
  // test on y skips horizontal edges, so yj - yi is never zero in the division.
  for (size_t i = 0, j = a.poly.size() - 1; i < a.poly.size(); j = i++) {
    const double xi = a.poly[i].x, yi = a.poly[i].y, xj = a.poly[j].x, yj = a.poly[j].y;
    if ((y < yi) != (y < yj) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace

std::vector<MapMeasure> SampleMapMeasures(const std::vector<MapEntity>& entities, const LayerSurvey& survey,
                                          const HeightSampler& sampler, const SamplingOptions& options,
                                          SamplingStats* statsOut) {
  SamplingStats stats;
  std::vector<MapMeasure> out;
  const double S = survey.scale > 0 ? survey.scale : 5000;
  const double step = options.step > 0 ? options.step : std::max(S / 1000, 2.0);
  const double corr = options.correlationLength > 0 ? options.correlationLength : S / 100;
  std::map<std::string, const LayerInfo*> table;
  for (const auto& l : survey.layers) table[l.name] = &l;
  std::vector<ExclusionArea> areas;
  for (const auto& e : entities) {
    auto it = table.find(e.layer);
    if (it == table.end() || it->second->role != Vegetation || e.points.size() < 3) continue;
    ExclusionArea a{e.points, e.points[0].x, e.points[0].y, e.points[0].x, e.points[0].y};
    for (const auto& p : e.points) {
      a.minX = std::min(a.minX, p.x), a.maxX = std::max(a.maxX, p.x);
      a.minY = std::min(a.minY, p.y), a.maxY = std::max(a.maxY, p.y);
    }
    areas.push_back(std::move(a));
  }
  const double d = options.gradientStep;
  auto sampleOne = [&](double x, double y, double mapZ, int cls, int feature, double weight) {
    ++stats.candidates;
    // Areas are tested first, so a sample in a wood costs no surface readings.
    for (const auto& a : areas)
      if (InsideArea(a, x, y)) {
        ++stats.raised;
        return;
      }
    double z0, zE, zW, zN, zS;
    if (!sampler(x, y, &z0) || !sampler(x + d, y, &zE) || !sampler(x - d, y, &zW) || !sampler(x, y + d, &zN) ||
        !sampler(x, y - d, &zS)) {
      ++stats.outsideModel;
      return;
    }
    double sum = 0;
    int n = 0;
    for (int j = 0; j < 8; ++j) {
      double z;
      const double th = j * M_PI / 4;
      if (sampler(x + options.ringRadius * std::cos(th), y + options.ringRadius * std::sin(th), &z)) {
        sum += z;
        ++n;
      }
    }
    // A centre standing above the mean of its ring by more than the threshold is taken for a crown
    // or a similar bump. With fewer than six of the eight readings the mean says too little and
    // the test is skipped.
    if (n >= 6 && z0 - sum / n > options.raisedThreshold) {
      ++stats.raised;
      return;
    }
    MapMeasure m;
    m.x = x, m.y = y, m.mapZ = mapZ, m.dz = z0 - mapZ;
    m.gx = (zE - zW) / (2 * d), m.gy = (zN - zS) / (2 * d);
    m.curv = (zE + zW + zN + zS - 4 * z0) / (d * d);
    m.cls = cls, m.feature = feature, m.weight = weight;
    out.push_back(m);
  };
  int counter = 0;
  for (const auto& e : entities) {
    ++counter;
    if (counter % 64 == 0) {
      // A cancelled run still returns the measures and counts gathered so far.
      if (options.cancel && options.cancel->load()) break;
      if (options.progress) options.progress(counter, static_cast<int>(entities.size()));
    }
    auto it = table.find(e.layer);
    if (it == table.end() || !it->second->used) continue;
    const int cls = it->second->role == Contours ? 0 : it->second->role == SpotHeights ? 1 : 2;
    const int feature = ++stats.features;
    if (e.points.size() == 1) {
      // A single point is a spot height with full weight whatever its layer's role.
      sampleOne(e.points[0].x, e.points[0].y, e.points[0].z, 1, feature, 1);
      continue;
    }
    if (e.points.empty()) continue;
    // Neighbouring samples share the error of one drawn line: step 5 m over a correlation length
    // of 50 m gives weight 0.1, so ten samples count as one.
    const double weight = std::min(step / corr, 1.0);
    const size_t nseg = e.closed ? e.points.size() : e.points.size() - 1;
    double o = 0;
    for (size_t s = 0; s < nseg; ++s) {
      const MapPoint& a = e.points[s];
      const MapPoint& b = e.points[(s + 1) % e.points.size()];
      const double L = std::hypot(b.x - a.x, b.y - a.y);
      if (!(L > 0)) continue;
      bool bend = false;
      if (cls == 0 && (s > 0 || e.closed)) {
        const MapPoint& p = e.points[(s + e.points.size() - 1) % e.points.size()];
        double turn = std::abs(std::atan2(b.y - a.y, b.x - a.x) - std::atan2(a.y - p.y, a.x - p.x));
        if (turn > M_PI) turn = 2 * M_PI - turn;
        bend = turn * 180 / M_PI > options.bendAngle;
      }
      // The samples at o, o + step, ... below L, counted first so that a segment
      // of absurd length (a damaged or hostile drawing) cannot run the loop without
      // end: one longer than any surface model, kMostSamplesPerSegment steps, is
      // passed over.
      const double span = (L - o) / step;
      if (!(span < kMostSamplesPerSegment)) {
        // Carries the spacing across the vertex: with step 5, o = 0 and L = 7 the samples fall at
        // 0 and 5, and fmod(-7, 5) = -2 becomes 3, which is 10 m along the line.
        o = std::fmod(o - L, step);
        if (o < 0) o += step;
        continue;
      }
      const auto samples = o < L ? static_cast<int64_t>(std::floor(span)) + 1 : int64_t{0};
      for (int64_t k = 0; k < samples; ++k) {
        const double t = o + static_cast<double>(k) * step;
        if (!(t < L)) break;
        // Only the samples within one step after a sharp vertex are dropped; those just before it
        // are kept.
        if (bend && t < step) {
          ++stats.candidates;
          ++stats.bends;
          continue;
        }
        const double f = t / L;
        sampleOne(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z), cls, feature, weight);
      }
      o = std::fmod(o - L, step);
      if (o < 0) o += step;
    }
  }
  stats.measured = static_cast<int32_t>(out.size());
  if (statsOut) *statsOut = stats;
  return out;
}

}  // namespace lumetra::mapupdate
