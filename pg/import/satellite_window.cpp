/*
 * Cuts a rectangle out of band 1 of a GDAL raster and stretches it to an 8-bit image.
 * ReadCenteredWindow only chooses the rectangle and leaves the reading and stretching to
 * ReadStretchedWindow. Both report failure through an empty cv::Mat.
 */
#include "pg/import/satellite_window.h"

#include <gdal.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "pg/gdal_quiet.h"

namespace lumetra::importers {

cv::Mat ReadStretchedWindow(GDALDatasetH raster, std::int32_t x0, std::int32_t y0,
                            std::int32_t width, std::int32_t height) {
  if (!raster || width <= 0 || height <= 0) return {};
  GDALRasterBandH band = GDALGetRasterBand(raster, 1);
  if (!band) return {};
  cv::Mat values(height, width, CV_32F);
  pg::QuietGdalErrors quiet;
  if (GDALRasterIO(band, GF_Read, x0, y0, width, height, values.data, width, height, GDT_Float32,
                   0, 0) != CE_None) {
    return {};
  }
  std::vector<float> sorted(values.begin<float>(), values.end<float>());
  const std::size_t count = sorted.size();
  // nth_element reorders only the copy, so the pixels in values keep their places for convertTo.
  std::nth_element(sorted.begin(), sorted.begin() + count / 50, sorted.end());
  const double p2 = sorted[count / 50];
  std::nth_element(sorted.begin(), sorted.begin() + count * 49 / 50, sorted.end());
  const double p98 = sorted[count * 49 / 50];
  double scale = 1, offset = 0;
  // A flat window (p2 == p98) would divide by zero; it keeps scale 1 and its values are merely
  // rounded and saturated to 0..255.
  if (p2 < p98) {
    scale = 255.0 / (p98 - p2);
    offset = -p2 * 255.0 / (p98 - p2);
  }
  cv::Mat out;
  values.convertTo(out, CV_8U, scale, offset);
  return out;
}

cv::Mat ReadCenteredWindow(std::int32_t n, GDALDatasetH raster, double x, double y,
                           std::int32_t& x0, std::int32_t& y0) {
  if (!raster || n <= 0) return {};
  const std::int32_t w0 = GDALGetRasterXSize(raster), h0 = GDALGetRasterYSize(raster);
  const std::int32_t w = std::min(w0, n), h = std::min(h0, n);
  // The negated comparisons also refuse NaN, while a centre exactly on the right or lower edge is
  // accepted.
  if (!(x >= 0) || !(y >= 0) || x > w0 || y > h0) return {};
  x0 = std::clamp(static_cast<std::int32_t>(x) - w / 2, 0, w0 - w);
  y0 = std::clamp(static_cast<std::int32_t>(y) - h / 2, 0, h0 - h);
  return ReadStretchedWindow(raster, x0, y0, w, h);
}

}  // namespace lumetra::importers
