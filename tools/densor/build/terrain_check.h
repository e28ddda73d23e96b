#pragma once
// Checks of a dense build against a known terrain, for the tests and the
// benchmarks: height errors of the cloud's points and completeness of the
// surface model over the cells that two images see.
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pg/las_file.h"
#include "pg/photo_block.h"

namespace lumetra::dense {

struct TerrainFigures {
  double median = 0, p95 = 0;  // absolute height error of the cloud's points, m
  int64_t points = 0;
  int64_t stereoCells = 0, filledCells = 0;
  double dsmRmse = 0, dsmP95 = 0;  // height error of the filled stereo cells of the surface model, m
  // Every filled cell of the surface model, however few images see it: the
  // cells at the edge of the coverage are there too.
  int64_t allCells = 0, cellsOverOneMetre = 0;
  double allRmse = 0, allMax = 0;
  std::string error;
  double Completeness() const { return stereoCells > 0 ? static_cast<double>(filledCells) / stereoCells : 0.0; }
};

// How many images of the block see the point inside their frame less the
// margin (a fraction of the frame), counting up to `enough`.
inline int ViewsInside(const pg::PhotoBlock& block, const pg::Vec3& point, double margin, int enough) {
  int views = 0;
  for (size_t i = 0; i < block.images.size() && views < enough; ++i) {
    const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
    views += camera && camera->ProjectsInside(block.images[i].pose, point, margin);
  }
  return views;
}

inline TerrainFigures CompareWithTerrain(const std::filesystem::path& las, const std::filesystem::path& dsm,
                                         const pg::PhotoBlock& block, const std::function<double(double, double)>& height) {
  TerrainFigures f;
  pg::LasFileReader reader;
  std::vector<pg::LasPoint> points;
  if (!reader.Open(las, &f.error) || !reader.Read(0, reader.info().pointCount, points, &f.error)) return f;
  std::vector<double> errors;
  errors.reserve(points.size());
  for (const pg::LasPoint& p : points) errors.push_back(std::abs(p.z - height(p.x, p.y)));
  f.points = static_cast<int64_t>(errors.size());
  if (!errors.empty()) {
    std::sort(errors.begin(), errors.end());
    f.median = errors[errors.size() / 2];
    f.p95 = errors[errors.size() * 95 / 100];
  }
  GDALDatasetH data = GDALOpen(dsm.string().c_str(), GA_ReadOnly);
  if (!data) {
    f.error = "cannot open " + dsm.string();
    return f;
  }
  double gt[6];
  GDALGetGeoTransform(data, gt);
  const int w = GDALGetRasterXSize(data), h = GDALGetRasterYSize(data);
  std::vector<float> heights(static_cast<size_t>(w) * h);
  const CPLErr read = GDALRasterIO(GDALGetRasterBand(data, 1), GF_Read, 0, 0, w, h, heights.data(), w, h,
                                   GDT_Float32, 0, 0);
  GDALClose(data);
  if (read != CE_None) {
    f.error = "cannot read " + dsm.string();
    return f;
  }
  std::vector<double> cellErrors;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const double x = gt[0] + (c + 0.5) * gt[1], y = gt[3] + (r + 0.5) * gt[5];
      const pg::Vec3 ground{x, y, height(x, y)};
      const float z = heights[static_cast<size_t>(r) * w + c];
      if (z != -9999.0f) {
        const double e = std::abs(z - ground.z);
        ++f.allCells;
        f.cellsOverOneMetre += e > 1.0;
        f.allRmse += e * e;
        f.allMax = std::max(f.allMax, e);
      }
      if (ViewsInside(block, ground, 0.03, 2) < 2) continue;
      ++f.stereoCells;
      if (z == -9999.0f) continue;
      ++f.filledCells;
      cellErrors.push_back(std::abs(z - ground.z));
    }
  }
  if (f.allCells > 0) f.allRmse = std::sqrt(f.allRmse / static_cast<double>(f.allCells));
  if (!cellErrors.empty()) {
    double sum = 0;
    for (double e : cellErrors) sum += e * e;
    f.dsmRmse = std::sqrt(sum / static_cast<double>(cellErrors.size()));
    std::sort(cellErrors.begin(), cellErrors.end());
    f.dsmP95 = cellErrors[cellErrors.size() * 95 / 100];
  }
  return f;
}

// How an orthophoto's first band lines up with a known ground texture: the
// shift of the texture (output pixels, quarter steps within +-2) with the
// highest zero-normalised cross-correlation over the coloured pixels.
struct OrthoFigures {
  double zncc = -2, shiftX = 0, shiftY = 0;
  int width = 0, height = 0;
  int64_t coloured = 0;
  std::string error;
  double Shift() const { return std::hypot(shiftX, shiftY); }
};

inline OrthoFigures CompareOrthoWithTexture(const std::filesystem::path& ortho,
                                            const std::function<double(double, double)>& texture) {
  OrthoFigures f;
  GDALDatasetH data = GDALOpen(ortho.string().c_str(), GA_ReadOnly);
  if (!data) {
    f.error = "cannot open " + ortho.string();
    return f;
  }
  double gt[6];
  GDALGetGeoTransform(data, gt);
  const int w = GDALGetRasterXSize(data), h = GDALGetRasterYSize(data);
  f.width = w, f.height = h;
  std::vector<uint8_t> band(static_cast<size_t>(w) * h), mask(band.size());
  GDALRasterBandH first = GDALGetRasterBand(data, 1);
  const bool read = GDALRasterIO(first, GF_Read, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0) == CE_None &&
                    GDALRasterIO(GDALGetMaskBand(first), GF_Read, 0, 0, w, h, mask.data(), w, h, GDT_Byte, 0, 0) == CE_None;
  GDALClose(data);
  if (!read) {
    f.error = "cannot read " + ortho.string();
    return f;
  }
  for (uint8_t m : mask) f.coloured += m != 0;
  const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(w) * h / 40000.0)));
  for (double dy = -2; dy <= 2; dy += 0.25) {
    for (double dx = -2; dx <= 2; dx += 0.25) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      int64_t n = 0;
      for (int r = 8; r < h - 8; r += step) {
        for (int c = 8; c < w - 8; c += step) {
          const size_t at = static_cast<size_t>(r) * w + c;
          if (!mask[at]) continue;
          const double a = band[at];
          const double b = texture(gt[0] + (c + 0.5 + dx) * gt[1], gt[3] + (r + 0.5 + dy) * gt[5]);
          sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, ++n;
        }
      }
      if (n < 2) continue;
      const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
      const double zncc = va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : -1;
      if (zncc > f.zncc) f.zncc = zncc, f.shiftX = dx, f.shiftY = dy;
    }
  }
  return f;
}

// A known terrain as a surface model: Float32 GeoTIFF of w x h cells from
// (west, north), nodata -9999, in the given coordinate system. False when the
// file cannot be written.
inline bool WriteTerrainSurface(const std::filesystem::path& path, const std::function<double(double, double)>& height,
                                double west, double north, int w, int h, double cell, const char* crs) {
  std::vector<float> heights(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      heights[static_cast<size_t>(r) * w + c] = static_cast<float>(height(west + (c + 0.5) * cell, north - (r + 0.5) * cell));
    }
  }
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.string().c_str(), w, h, 1, GDT_Float32, nullptr);
  if (!ds) return false;
  double transform[6] = {west, cell, 0, north, 0, -cell};
  GDALSetGeoTransform(ds, transform);
  if (crs) GDALSetProjection(ds, crs);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, -9999);
  const bool ok = GDALRasterIO(band, GF_Write, 0, 0, w, h, heights.data(), w, h, GDT_Float32, 0, 0) == CE_None;
  GDALClose(ds);
  return ok;
}

}  // namespace lumetra::dense
