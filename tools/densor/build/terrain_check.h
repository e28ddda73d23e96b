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
  std::string error;
  double Completeness() const { return stereoCells > 0 ? static_cast<double>(filledCells) / stereoCells : 0.0; }
};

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
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const double x = gt[0] + (c + 0.5) * gt[1], y = gt[3] + (r + 0.5) * gt[5];
      const pg::Vec3 ground{x, y, height(x, y)};
      int views = 0;
      for (size_t i = 0; i < block.images.size() && views < 2; ++i) {
        const pg::FrameCamera* camera = block.CameraOf(static_cast<int>(i));
        views += camera && camera->ProjectsInside(block.images[i].pose, ground, 0.03);
      }
      if (views < 2) continue;
      ++f.stereoCells;
      f.filledCells += heights[static_cast<size_t>(r) * w + c] != -9999.0f;
    }
  }
  return f;
}

}  // namespace lumetra::dense
