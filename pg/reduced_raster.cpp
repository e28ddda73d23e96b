/*
 * Opens an image with GDAL, works out the reduced size and leaves both the scaling and the
 * conversion to bytes to a single raster read.
 */
#include "pg/reduced_raster.h"

#include <algorithm>
#include <cmath>

#include <gdal.h>

#include "pg/gdal_quiet.h"

namespace lumetra::pg {

bool LoadReducedRaster(const std::string& path, int longestSide, ReducedRaster& out) {
  QuietGdalErrors quiet;
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  if (dataset == nullptr) return false;
  const int width = GDALGetRasterXSize(dataset);
  const int height = GDALGetRasterYSize(dataset);
  const int bands = GDALGetRasterCount(dataset);
  bool ok = width >= 1 && height >= 1 && bands >= 1;
  if (ok) {
    // The cap of 1.0 prevents enlarging. For 300 x 200 and longestSide 100, s is 1/3 and the sides
    // become 100 and 67.
    const double s = std::min(static_cast<double>(longestSide) / std::max(width, height), 1.0);
    out.width = std::max(1, static_cast<int>(std::lround(width * s)));
    out.height = std::max(1, static_cast<int>(std::lround(height * s)));
    out.channels = bands >= 3 ? 3 : 1;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * out.channels, 0);
    int bandList[3] = {1, 2, 3};
    const int c = out.channels;
    // Spacings of c bytes per pixel and 1 per band interleave the channels.
    ok = GDALDatasetRasterIO(dataset, GF_Read, 0, 0, width, height, out.pixels.data(), out.width,
                             out.height, GDT_Byte, c, bandList, c, c * out.width,
                             1) == CE_None;
  }
  GDALClose(dataset);
  return ok;
}

}  // namespace lumetra::pg
