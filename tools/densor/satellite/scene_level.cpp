/*
 * Reads band 1 of a raster through GDAL at a power-of-two reduction, turns it into 8-bit grey and
 * samples it by level-0 position. The loader fills its output after the last failure exit, so a
 * failed call leaves the caller's SceneLevel as it was. The cache relies on this order: Get loads
 * into a local and moves it into the slot on success, so a failed image stays empty and is tried
 * again at the next call.
 */
#include "tools/densor/satellite/scene_level.h"

#include <algorithm>
#include <cmath>

#include <gdal.h>

namespace lumetra::dense {

double SceneLevel::SampleLevel0(double u, double v) const {
  if (image.empty() || width < 2 || height < 2) return -1;
  // Pixel centres lie at half positions. With scale 2, u = 2 gives gx = 0.5, halfway between
  // columns 0 and 1.
  const double gx = u / scale - 0.5, gy = v / scale - 0.5;
  // The negated form also turns away NaN positions, which fail each comparison.
  if (!(gx >= 0 && gx <= width - 1 && gy >= 0 && gy <= height - 1)) return -1;
  // At gx = width - 1 the cell is moved back by one, so row0[1] stays inside the row and fx
  // becomes 1.
  const int x0 = std::min(static_cast<int>(gx), width - 2);
  const int y0 = std::min(static_cast<int>(gy), height - 2);
  const double fx = gx - x0, fy = gy - y0;
  const uint8_t* row0 = image.data() + static_cast<size_t>(y0) * width + x0;
  const uint8_t* row1 = row0 + width;
  const double top = row0[0] + fx * (row0[1] - row0[0]);
  const double bottom = row1[0] + fx * (row1[1] - row1[0]);
  return top + fy * (bottom - top);
}

bool LoadSceneLevel(const std::string& path, int level, SceneLevel& out, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  // The upper bound keeps k, at most 2^30, within the int arguments GDAL takes.
  if (level < 0 || level > 30) return fail("cannot read " + path + " at level " + std::to_string(level));
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!dataset) return fail("cannot open " + path);
  const int64_t k = int64_t{1} << level;
  const int64_t rasterW = GDALGetRasterXSize(dataset), rasterH = GDALGetRasterYSize(dataset);
  // The remainder of the division is dropped. A raster 3 wide at level 1 gives 1, raised to the 2
  // that sampling needs; the window check below then refuses it because 2 x 2 > 3.
  const int64_t width = std::max<int64_t>(rasterW / k, 2), height = std::max<int64_t>(rasterH / k, 2);
  if (width * height > kMaxSceneLevelPixels) {
    GDALClose(dataset);
    return fail("the scene is too large for the satellite DSM at this level (" + std::to_string(width) + " x " +
                std::to_string(height) + "): the tiled reading comes with the whole scenes (docs/RAV_OVAZEZ.md F-S2)");
  }
  GDALRasterBandH band = GDALGetRasterCount(dataset) >= 1 ? GDALGetRasterBand(dataset, 1) : nullptr;
  std::vector<float> buffer;
  bool read = band != nullptr && width * k <= rasterW && height * k <= rasterH;
  if (read) {
    buffer.resize(static_cast<size_t>(width * height));
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = level > 0 ? GRIORA_Average : GRIORA_NearestNeighbour;
    read = GDALRasterIOEx(band, GF_Read, 0, 0, static_cast<int>(width * k), static_cast<int>(height * k),
                          buffer.data(), static_cast<int>(width), static_cast<int>(height), GDT_Float32, 0, 0,
                          &extra) == CE_None;
  }
  // The type is read before the close because the band belongs to the dataset.
  const GDALDataType type = band ? GDALGetRasterDataType(band) : GDT_Unknown;
  GDALClose(dataset);
  if (!read) return fail("cannot read " + path);

  double gain = 1, offset = 0;
  if (type != GDT_Byte) {
    std::vector<float> samples;
    for (int64_t y = 0; y < height; y += 4) {
      for (int64_t x = 0; x < width; x += 4) {
        const float v = buffer[static_cast<size_t>(y * width + x)];
        // Zero, negative and NaN values stay out of the percentiles.
        if (v > 0) samples.push_back(v);
      }
    }
    double lo = 0, hi = 255;
    // With 100 samples or fewer, lo and hi stay 0 and 255, which gives gain 1 and offset 0.
    if (samples.size() > 100) {
      const size_t n = samples.size();
      std::nth_element(samples.begin(), samples.begin() + n / 50, samples.end());
      lo = samples[n / 50];
      std::nth_element(samples.begin(), samples.begin() + n * 49 / 50, samples.end());
      hi = samples[n * 49 / 50];
    }
    if (hi > lo) {
      gain = 255 / (hi - lo);
      offset = -lo * 255 / (hi - lo);
    }
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.image.resize(buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i) {
    const double v = std::nearbyint(buffer[i] * gain + offset);
    // NaN must be caught before the cast, since converting it to an integer is undefined.
    out.image[i] = static_cast<uint8_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0));
  }
  out.scale = static_cast<double>(k);
  return true;
}

const SceneLevel* SceneLevelCache::Get(int image, int level) {
  if (image < 0 || static_cast<size_t>(image) >= slots_.size()) {
    error_ = "no scene " + std::to_string(image) + " in the block";
    return nullptr;
  }
  SceneLevel& slot = slots_[static_cast<size_t>(image)];
  if (!slot.Empty()) return &slot;
  SceneLevel loaded;
  if (!LoadSceneLevel(block_.images[static_cast<size_t>(image)].sourcePath, level, loaded, &error_)) return nullptr;
  slot = std::move(loaded);
  return &slot;
}

}  // namespace lumetra::dense
