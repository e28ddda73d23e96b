#include "pg/rectify.h"

#include <gdal.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pg/image_pyramid.h"
#include "pg/rolling_shutter.h"
#include "pg/stereo_images.h"

namespace lumetra::pg {

namespace {

std::string SizeMessage(int w, int h, const FrameCamera& camera) {
  return "image size " + std::to_string(w) + "x" + std::to_string(h) + " differs from its camera " +
         std::to_string(camera.widthPx) + "x" + std::to_string(camera.heightPx);
}

// Positions and weights are fixed-point with kFracBits fractional bits:
// 255 * 2^11 * 2^11 plus the rounding stays within 32 bits, and the quantised
// weights move a sample by at most 255 / 2^11 of a level.
constexpr int kFracBits = 11;
constexpr std::uint32_t kOne = 1u << kFracBits;

// The fixed-point positions of a run of pixels inside the window, -1 for one
// outside it: a plain loop over doubles that the compiler vectorises.
void FixedPositions(const double* sx, const double* sy, std::size_t count, int x0, int y0, int w, int h,
                    std::int32_t* fu, std::int32_t* fv) {
  const double lastU = w - 1, lastV = h - 1;
  const double scale = kOne;
  for (std::size_t i = 0; i < count; ++i) {
    const double u = sx[i] - x0;
    const double v = sy[i] - y0;
    const bool inside = u >= 0 && v >= 0 && u <= lastU && v <= lastV;
    // Clamped first, so that the conversion of a far position stays defined.
    const auto cu = static_cast<std::int32_t>(std::clamp(u, 0.0, lastU) * scale + 0.5);
    const auto cv = static_cast<std::int32_t>(std::clamp(v, 0.0, lastV) * scale + 0.5);
    fu[i] = inside ? cu : -1;
    fv[i] = cv;
  }
}

// Bilinear samples of a window (w x h pixels of K interleaved bands, its corner at
// x0, y0) at the source positions sx, sy, into `strip`; positions outside the
// window are left as they are. The positions go through FixedPositions in runs,
// the samples are read one pixel at a time.
template <int K>
void Resample(const double* sx, const double* sy, std::size_t count, int x0, int y0, int w, int h,
              const GByte* window, GByte* strip) {
  const int lastC = std::max(w - 2, 0);
  const int lastD = std::max(h - 2, 0);
  const int stepC = w > 1 ? K : 0;
  const std::size_t stepD = h > 1 ? static_cast<std::size_t>(w) * K : 0;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * K;
  constexpr std::size_t kRun = 512;
  std::int32_t fu[kRun], fv[kRun];
  for (std::size_t first = 0; first < count; first += kRun) {
    const std::size_t n = std::min(kRun, count - first);
    FixedPositions(sx + first, sy + first, n, x0, y0, w, h, fu, fv);
    for (std::size_t j = 0; j < n; ++j) {
      if (fu[j] < 0) continue;
      // At the last column or row the weight of the far pixel reaches kOne.
      const int c = std::min(lastC, fu[j] >> kFracBits);
      const int d = std::min(lastD, fv[j] >> kFracBits);
      const auto wx = static_cast<std::uint32_t>(fu[j] - (c << kFracBits));
      const auto wy = static_cast<std::uint32_t>(fv[j] - (d << kFracBits));
      const GByte* p0 = window + static_cast<std::size_t>(d) * rowBytes + static_cast<std::size_t>(c) * K;
      const GByte* p1 = p0 + stepD;
      GByte* q = strip + (first + j) * K;
      for (int b = 0; b < K; ++b) {
        const std::uint32_t top = p0[b] * (kOne - wx) + p0[b + stepC] * wx;
        const std::uint32_t bottom = p1[b] * (kOne - wx) + p1[b + stepC] * wx;
        const std::uint32_t value = top * (kOne - wy) + bottom * wy + (1u << (2 * kFracBits - 1));
        q[b] = static_cast<GByte>(value >> (2 * kFracBits));
      }
    }
  }
}

}  // namespace

bool RectifyFrameImage(GDALDataset& source, const FrameCamera& camera, const BlockImage& image,
                       const std::filesystem::path& outputPath, const StereoImageOptions& options,
                       std::string& message) {
  const int width = source.GetRasterXSize();
  const int height = source.GetRasterYSize();
  if (width != camera.widthPx || height != camera.heightPx || width < 1 || height < 1) {
    message = SizeMessage(width, height, camera);
    return false;
  }
  GDALRasterBand* first = source.GetRasterBand(1);
  if (!first || first->GetRasterDataType() != GDT_Byte) {
    message = "only 8-bit images are rectified for now";
    return false;
  }
  const int k = UsedBandCount(source);
  const int tile = std::max(1, options.tileSize);

  std::vector<std::string> creation = {"TILED=YES",
                                       "BLOCKXSIZE=" + std::to_string(tile),
                                       "BLOCKYSIZE=" + std::to_string(tile),
                                       "COMPRESS=JPEG",
                                       "JPEG_QUALITY=" + std::to_string(options.jpegQuality),
                                       "BIGTIFF=IF_SAFER"};
  if (source.GetRasterCount() >= 3) creation.push_back("PHOTOMETRIC=YCBCR");
  std::vector<char*> argv;
  for (std::string& o : creation) argv.push_back(o.data());
  argv.push_back(nullptr);
  GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLErrorReset();
  GdalDatasetPtr out(gtiff ? gtiff->Create(outputPath.c_str(), width, height, k, GDT_Byte,
                                           argv.data())
                           : nullptr);
  if (!out) {
    message = "cannot create " + outputPath.string() + ": " + CPLGetLastErrorMsg();
    return false;
  }

  const std::size_t stripPixels = static_cast<std::size_t>(width) * tile;
  std::vector<double> sx(stripPixels), sy(stripPixels);
  std::vector<GByte> strip(stripPixels * k);
  std::vector<GByte> window;
  std::vector<int> bandMap(k);
  for (int b = 0; b < k; ++b) bandMap[b] = b + 1;

  for (int r0 = 0; r0 < height; r0 += tile) {
    const int n = std::min(tile, height - r0);
    double minX = width, maxX = -1, minY = height, maxY = -1;
    bool missing = false;
    IdealToSourceRows(camera, image, r0, n, width, sx.data(), sy.data());
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * width; ++i) {
      // Pixel-index coordinates: pixel centres at whole numbers.
      if (std::isnan(sx[i]) || std::isnan(sy[i])) {
        sx[i] = sy[i] = -1e9;
        missing = true;
        continue;
      }
      sx[i] -= 0.5;
      sy[i] -= 0.5;
      minX = std::min(minX, sx[i]);
      maxX = std::max(maxX, sx[i]);
      minY = std::min(minY, sy[i]);
      maxY = std::max(maxY, sy[i]);
    }
    // The window spans the positions clamped to a pixel beyond the frame; a
    // missing position counts as one left of and above it.
    minX = missing ? -1.0 : std::clamp(minX, -1.0, static_cast<double>(width));
    maxX = std::clamp(maxX, -1.0, static_cast<double>(width));
    minY = missing ? -1.0 : std::clamp(minY, -1.0, static_cast<double>(height));
    maxY = std::clamp(maxY, -1.0, static_cast<double>(height));
    const int x0 = std::clamp(static_cast<int>(std::floor(minX)), 0, width - 1);
    const int x1 = std::clamp(static_cast<int>(std::floor(maxX)) + 2, 1, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(minY)), 0, height - 1);
    const int y1 = std::clamp(static_cast<int>(std::floor(maxY)) + 2, 1, height);
    const int w = std::max(1, x1 - x0);
    const int h = std::max(1, y1 - y0);
    window.assign(static_cast<std::size_t>(w) * h * k, 0);
    CPLErrorReset();
    if (source.RasterIO(GF_Read, x0, y0, w, h, window.data(), w, h, GDT_Byte, k, bandMap.data(),
                        k, static_cast<GSpacing>(k) * w, 1, nullptr) != CE_None) {
      message = std::string("read failed: ") + CPLGetLastErrorMsg();
      return false;
    }

    std::fill(strip.begin(), strip.end(), 0);
    const std::size_t count = static_cast<std::size_t>(n) * width;
    // The band count as a constant of the loop, so that the band loop unrolls.
    if (k == 1) {
      Resample<1>(sx.data(), sy.data(), count, x0, y0, w, h, window.data(), strip.data());
    } else {
      Resample<3>(sx.data(), sy.data(), count, x0, y0, w, h, window.data(), strip.data());
    }
    CPLErrorReset();
    if (out->RasterIO(GF_Write, 0, r0, width, n, strip.data(), width, n, GDT_Byte, k,
                      bandMap.data(), k, static_cast<GSpacing>(k) * width, 1,
                      nullptr) != CE_None) {
      message = std::string("write failed: ") + CPLGetLastErrorMsg();
      return false;
    }
  }
  if (!BuildInternalOverviews(*out, message)) return false;
  // GDALClose reports nothing, so a failed final write would pass unnoticed.
  CPLErrorReset();
  out->FlushCache(false);
  if (CPLGetLastErrorType() >= CE_Failure) {
    message = std::string("write failed: ") + CPLGetLastErrorMsg();
    return false;
  }
  return true;
}

}  // namespace lumetra::pg
