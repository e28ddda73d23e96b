/*
 * Opens a raster through GDAL, checks that it is a north-up grid and lets RasterIO resample each
 * band straight to the small size, one plane at a time, into interleaved RGBA. Alpha starts opaque
 * and is then taken from the mask. The picture is built in a local and moved to the caller last,
 * so a refused file leaves the caller's picture as it was.
 */
#include "app/dense/ortho_picture.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace lumetra::cloudview {

namespace {

struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};

bool FailPicture(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ReadOrthoPicture(const std::filesystem::path& file, int32_t maxSide, OrthoPicture* out, std::string* error) {
  if (!out || maxSide < 1) return FailPicture(error, "no room for the orthophoto");
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  // Keeps GDAL from printing its own messages. Handlers stack, so each push needs its pop.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<GDALDataset, DatasetCloser> d(
      static_cast<GDALDataset*>(GDALOpen(reinterpret_cast<const char*>(file.u8string().c_str()), GA_ReadOnly)));
  CPLPopErrorHandler();
  if (!d) return FailPicture(error, "cannot open the orthophoto");
  const int bands = d->GetRasterCount();
  if (bands < 1) return FailPicture(error, "the orthophoto has no bands");
  double g[6];
  // The negated comparisons refuse NaN as well as a wrong sign.
  if (d->GetGeoTransform(g) != CE_None || g[2] != 0 || g[4] != 0 || !(g[1] > 0) || !(g[5] < 0) ||
      !std::isfinite(g[0]) || !std::isfinite(g[3]))
    return FailPicture(error, "the orthophoto is not a north-up grid");
  const int w = d->GetRasterXSize(), h = d->GetRasterYSize();
  if (w < 1 || h < 1) return FailPicture(error, "the orthophoto has no pixels");
  // The longer side becomes at most maxSide pixels; the other keeps the aspect.
  const double shrink = std::max(1.0, static_cast<double>(std::max(w, h)) / maxSide);
  // A 10000 x 10 strip with maxSide 50 shrinks by 200; its height rounds to 0 and is raised to 1.
  const int ow = std::max(1, static_cast<int>(std::lround(w / shrink)));
  const int oh = std::max(1, static_cast<int>(std::lround(h / shrink)));
  const size_t pixels = static_cast<size_t>(ow) * static_cast<size_t>(oh);
  OrthoPicture p;
  std::vector<uint8_t> plane;
  try {
    p.rgba.assign(pixels * 4, 255);
    plane.resize(pixels);
  } catch (const std::bad_alloc&) {
    return FailPicture(error, "no memory for the orthophoto");
  }
  CPLPushErrorHandler(CPLQuietErrorHandler);
  bool ok = true;
  // Grey files give the same plane to red, green and blue.
  for (int c = 0; c < 3 && ok; ++c) {
    // Bands are numbered from 1. Two bands count as grey and read band 1 three times; four give 1,
    // 2 and 3.
    GDALRasterBand* band = d->GetRasterBand(std::min(c + 1, bands < 3 ? 1 : bands));
    ok = band && band->RasterIO(GF_Read, 0, 0, w, h, plane.data(), ow, oh, GDT_Byte, 0, 0) == CE_None;
    for (size_t i = 0; ok && i < pixels; ++i) p.rgba[4 * i + c] = plane[i];
  }
  // The mask covers no-data values, an alpha band and a mask of the dataset.
  GDALRasterBand* first = d->GetRasterBand(1);
  if (ok && first && !(first->GetMaskFlags() & GMF_ALL_VALID)) {
    GDALRasterBand* mask = first->GetMaskBand();
    ok = mask && mask->RasterIO(GF_Read, 0, 0, w, h, plane.data(), ow, oh, GDT_Byte, 0, 0) == CE_None;
    for (size_t i = 0; ok && i < pixels; ++i) p.rgba[4 * i + 3] = plane[i] ? 255 : 0;
  }
  CPLPopErrorHandler();
  if (!ok) return FailPicture(error, "cannot read the orthophoto");
  p.width = ow;
  p.height = oh;
  p.left = g[0];
  p.top = g[3];
  // The ground size uses the full w and h, not ow and oh: 200 columns of 0.5 from 500 end at 600.
  p.right = g[0] + g[1] * w;
  p.bottom = g[3] + g[5] * h;
  *out = std::move(p);
  return true;
}

}  // namespace lumetra::cloudview
