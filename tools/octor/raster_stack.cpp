/*
 * Gathers points into a grid of cells and writes the grid as GeoTIFF layers and previews through
 * GDAL. Allocate must come first, as it fixes the cell size and clears the accumulators; Add then
 * folds in one point at a time, and Write turns the sums into values. Write finds the rectangle
 * that holds data and sends each layer through Create, which opens a temporary file, and
 * WriteRows, which fills it, closes it and renames it. Grid rows count up from the south edge,
 * while file rows run down from the north.
 */
#include "tools/octor/raster_stack.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <system_error>

#include "pg/gdal_quiet.h"

namespace lumetra::octree {

namespace {

// The smallest rectangle of cells holding every cell with a point; every file
// covers it only.
struct DataWindow {
  // Column and row are indices in the whole grid; row0 is the southernmost row with data.
  int32_t col0 = 0, row0 = 0, width = 0, height = 0;
};

// Both functions take a cell's index in the whole grid, row * width + column, not in the data
// window. Some values divide by the cell's count, so value may be asked for only where hasData is
// true.
struct RasterLayer {
  const char* name;  // also the file name's stem
  std::function<double(size_t)> value;
  std::function<bool(size_t)> hasData;
};

// Counts GDAL's failures on this thread while it lives (quietly): a write
// that fails only when a block is flushed or the file is closed (a full disk)
// shows here, not in the result of any call.
class GdalFailures {
 public:
  // GDAL keeps the address of this object as the handler's user data, which is why it cannot be
  // copied and why Created holds it through a pointer. Handlers form a stack on each thread, so
  // these objects must end in the reverse order of their creation.
  GdalFailures() { CPLPushErrorHandlerEx(&GdalFailures::Handler, this); }
  ~GdalFailures() { CPLPopErrorHandler(); }
  GdalFailures(const GdalFailures&) = delete;
  GdalFailures& operator=(const GdalFailures&) = delete;
  bool any() const { return count_ > 0; }
  const std::string& first() const { return first_; }

 private:
  static void CPL_STDCALL Handler(CPLErr level, CPLErrorNum, const char* message) {
    // Warnings and debug messages are dropped; only CE_Failure and worse count.
    if (level < CE_Failure) return;
    auto* self = static_cast<GdalFailures*>(CPLGetErrorHandlerUserData());
    // The first message is kept because later ones are often just consequences of it.
    if (self->count_++ == 0 && message) self->first_ = message;
  }
  int count_ = 0;
  std::string first_;
};

// A raster being written: GDAL writes "<name>.part" beside the target, which
// replaces the target only once every row is written and the file closed
// without a failure, so a failed run leaves an earlier raster as it was.
struct Created {
  // A part path that is not empty means that there may be a temporary file to remove.
  std::filesystem::path target, part;
  GDALDataset* dataset = nullptr;
  std::unique_ptr<GdalFailures> failures;
  ~Created() {
    // The file is closed before it is removed. The failures member is destroyed after this body,
    // so errors raised by the close still reach its handler.
    if (dataset) GDALClose(dataset);
    if (!part.empty()) {
      // The error code overload keeps remove from throwing inside a destructor.
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
    }
  }
};

bool Create(const std::filesystem::path& path, const RasterStack& s, const DataWindow& w, const SceneOrigin& o, int bands,
            GDALDataType type, Created& out, std::string* error) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) {
    if (error) *error = "GDAL GTiff driver not available";
    return false;
  }
  char** options = nullptr;
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "TILED", "YES");
  // The compressed size is not known in advance, so GDAL is told to choose BigTIFF whenever the
  // file might outgrow the classic format.
  options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  out.target = path;
  // Set before the file is created, so that the destructor also clears up after a creation that
  // fails halfway. For count.tif the temporary file is count.tif.part.
  out.part = path;
  out.part += ".part";
  // The handler has to be in place before the driver's Create, or the reason for a failure would
  // be lost.
  out.failures = std::make_unique<GdalFailures>();
  out.dataset = driver->Create(out.part.c_str(), w.width, w.height, bands, type, options);
  CSLDestroy(options);
  if (!out.dataset) {
    if (error) *error = "cannot create " + path.string() + (out.failures->any() ? ": " + out.failures->first() : "");
    return false;
  }
  // The transform starts at the north-west corner and steps south by a negative cell height. With
  // a grid origin plus scene origin of 100 in y, row0 2, height 3 and cells of 0.5, the top edge
  // is 100 + 5 * 0.5 = 102.5.
  double transform[6] = {s.originX + o.x + w.col0 * s.cell, s.cell, 0,
                         s.originY + o.y + (w.row0 + w.height) * s.cell, 0, -s.cell};
  out.dataset->SetGeoTransform(transform);
  if (bands == 4) out.dataset->GetRasterBand(4)->SetColorInterpretation(GCI_AlphaBand);
  return true;
}

// Rows from the north edge down; fill(row index of the grid, band, row buffer).
template <typename T, typename Fill>
bool WriteRows(const std::filesystem::path& path, Created& c, const DataWindow& w, int bands, GDALDataType type,
               Fill&& fill, std::string* error) {
  std::vector<T> row(static_cast<size_t>(w.width));
  bool ok = true;
  for (int32_t j = 0; j < w.height && ok; ++j) {
    // With row0 2 and height 3, file rows 0, 1 and 2 take grid rows 4, 3 and 2, which agrees with
    // the negative step in the transform.
    const int32_t gridRow = w.row0 + w.height - 1 - j;
    for (int b = 1; b <= bands && ok; ++b) {
      fill(gridRow, b, row);
      ok = c.dataset->GetRasterBand(b)->RasterIO(GF_Write, 0, j, w.width, 1, row.data(), w.width, 1, type, 0, 0) ==
           CE_None;
    }
  }
  // Closing writes out what GDAL still holds in memory, so failures can be judged only afterwards.
  // The dataset is closed here whether or not the rows went well, and the null pointer keeps the
  // destructor from closing it again.
  GDALClose(c.dataset);
  c.dataset = nullptr;
  if (ok && !c.failures->any()) {
    std::error_code ec;
    // The temporary file lies in the target's own folder, so this is a rename and not a copy.
    std::filesystem::rename(c.part, c.target, ec);
    if (!ec) {
      // Tells the destructor that nothing is left to remove.
      c.part.clear();
      return true;
    }
    if (error) *error = "failed writing " + path.string() + ": " + ec.message();
    return false;
  }
  if (error) {
    *error = "failed writing " + path.string();
    if (c.failures->any()) *error += ": " + c.failures->first();
  }
  return false;
}


// One band of 32-bit floats, -9999 where the layer has no data.
bool WriteLayerTiff(const std::filesystem::path& path, const RasterStack& s, const DataWindow& w,
                    const SceneOrigin& origin, const RasterLayer& layer, std::string* error) {
  Created c;
  if (!Create(path, s, w, origin, 1, GDT_Float32, c, error)) return false;
  // Must stay equal to the value that the row filler below writes for cells without data.
  c.dataset->GetRasterBand(1)->SetNoDataValue(-9999);
  return WriteRows<float>(
      path, c, w, 1, GDT_Float32,
      [&](int32_t r, int, std::vector<float>& row) {
        for (int32_t k = 0; k < w.width; ++k) {
          // The row offset uses the width of the whole grid; only the column is shifted by the
          // window.
          const size_t i = static_cast<size_t>(r) * s.width + (w.col0 + k);
          row[k] = layer.hasData(i) ? static_cast<float>(layer.value(i)) : -9999.0f;
        }
      },
      error);
}

// Grey and alpha, the layer stretched between the 2nd and 98th percentiles of
// at most about 2,000,000 cells sampled over the whole grid, or over a fixed
// range; cells without data transparent.
bool WritePreviewTiff(const std::filesystem::path& path, const RasterStack& s, const DataWindow& w,
                      const SceneOrigin& origin, const RasterLayer& layer, std::string* error,
                      std::optional<std::pair<double, double>> fixedRange = std::nullopt) {
  double low = 0, high = 1;
  if (fixedRange) {
    low = fixedRange->first, high = fixedRange->second;
  } else {
    const size_t cells = static_cast<size_t>(s.width) * s.height;
    std::vector<float> sample;
    // For 10,000,000 cells the stride is 5, which visits 2,000,000 of them; a small grid has a
    // stride of 1.
    const size_t stride = std::max<size_t>(1, cells / 2'000'000);
    for (size_t i = 0; i < cells; i += stride)
      if (layer.hasData(i)) sample.push_back(static_cast<float>(layer.value(i)));
    if (!sample.empty()) {
      const size_t n = sample.size();
      // A partial sort is enough to put one rank in place. With 1000 samples, low is the value of
      // rank 20 and high that of rank 980, counted from 0. The second call reorders the sample, so
      // low is read before it.
      std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n * 2 / 100), sample.end());
      low = sample[n * 2 / 100];
      std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(n * 98 / 100), sample.end());
      high = sample[n * 98 / 100];
    }
  }
  // A layer with a single value gives low == high; the widened range avoids a division by zero and
  // shows such cells as opaque black.
  if (!(high > low)) high = low + 1;
  Created c;
  if (!Create(path, s, w, origin, 4, GDT_Byte, c, error)) return false;
  return WriteRows<uint8_t>(
      path, c, w, 4, GDT_Byte,
      [&](int32_t r, int band, std::vector<uint8_t>& row) {
        for (int32_t k = 0; k < w.width; ++k) {
          const size_t i = static_cast<size_t>(r) * s.width + (w.col0 + k);
          // Cells without data get 0 in all four bands, alpha included.
          if (!layer.hasData(i)) {
            row[k] = 0;
          } else if (band == 4) {
            row[k] = 255;
          } else {
            // The value is narrowed to float like the samples that set the range. With low 10 and
            // high 30, a value of 25 gives 0.75 and is stored as 191; values beyond the range are
            // clamped to black or white. The first three bands get the same number, which makes
            // grey.
            const double t = std::clamp((static_cast<float>(layer.value(i)) - low) / (high - low), 0.0, 1.0);
            row[k] = static_cast<uint8_t>(255 * t);
          }
        }
      },
      error);
}

// The mean colour of each cell with a point, opaque; other cells transparent.
bool WriteRgbPreviewTiff(const std::filesystem::path& path, const RasterStack& s, const DataWindow& w,
                         const SceneOrigin& origin, std::string* error) {
  // Needs a stack allocated with colour, since the colour sums are sized only then; Write checks
  // this before the call.
  Created c;
  if (!Create(path, s, w, origin, 4, GDT_Byte, c, error)) return false;
  return WriteRows<uint8_t>(
      path, c, w, 4, GDT_Byte,
      [&](int32_t r, int band, std::vector<uint8_t>& row) {
        // Bands 1 to 3 pick their sum by band - 1. The mean is an integer division, so a sum of
        // 500 over 3 points gives 166, and means of 8-bit values fit in a byte.
        const std::vector<uint64_t>* sums[3] = {&s.sumRed, &s.sumGreen, &s.sumBlue};
        for (int32_t k = 0; k < w.width; ++k) {
          const size_t i = static_cast<size_t>(r) * s.width + (w.col0 + k);
          if (s.count[i] == 0) row[k] = 0;
          else if (band == 4) row[k] = 255;
          else row[k] = static_cast<uint8_t>((*sums[band - 1])[i] / s.count[i]);
        }
      },
      error);
}

}  // namespace

// Twice v, held between 0.1 and 1.0: 0.03 gives 0.1, 0.2 gives 0.4 and 3 gives 1.0. Zero or less
// gives 0.5.
double AutoRasterRes(double v) { return v <= 0 ? 0.5 : std::clamp(2 * v, 0.1, 1.0); }

// Enlarges the cell until the accumulators fit the budget. A 10,000 by 10,000 m extent with colour
// at 0.5 m needs about 24 GB and ends after five steps at about 1.526 m, where the grid is 6555
// cells on each side.
double CoarsenRasterCell(double spanX, double spanY, double cell, bool colour) {
  // Bytes per cell over all accumulators; the three 64-bit colour sums account for the difference
  // of 24. A new accumulator in Allocate has to be added here and to the figure there.
  const double b = colour ? 60 : 36;
  constexpr double kBudget = 3221225472.0;  // 3 GiB, itself accepted
  // Must count cells just as Allocate does. The arithmetic is in double, so a huge extent cannot
  // wrap around to a small size.
  auto bytes = [&] { return (std::ceil(spanX / cell) + 1) * (std::ceil(spanY / cell) + 1) * b; };
  // Each step makes the grid about 1.56 times smaller, so even the widest
  // extent a double holds fits after a few thousand steps.
  for (double need = bytes(); need > kBudget; need = bytes()) {
    cell *= 1.25;
    std::printf("  NOTE: raster would need %.1f GB at that resolution; coarsened to %.3f m\n", need / 1073741824.0,
                cell);
    std::fflush(stdout);
  }
  return cell;
}

bool RasterStack::Allocate(double minX, double maxX, double minY, double maxY, double requested, bool withColour,
                           std::string* error) {
  // A request that is zero, negative, tiny or NaN fails the comparison and falls back to 0.5.
  cell = requested > 1e-6 ? requested : 0.5;
  const double W = std::max(maxX - minX, 1.0), H = std::max(maxY - minY, 1.0);
  // Comes before the sizes are cast to integers, because casting NaN or infinity is undefined. A
  // NaN in maxX or maxY passes through the subtraction and std::max into W or H and is caught
  // there.
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(W) || !std::isfinite(H) ||
      !std::isfinite(cell)) {
    if (error) *error = "the raster's bounds are not finite numbers";
    return false;
  }
  cell = CoarsenRasterCell(W, H, cell, withColour);
  // The extra cell takes points on the upper edge: a span of 10 with cells of 0.5 puts x = maxX at
  // column 20, which needs 21 columns.
  const uint64_t w = static_cast<uint64_t>(std::ceil(W / cell)) + 1, h = static_cast<uint64_t>(std::ceil(H / cell)) + 1;
  // Fits in 32 bits: the budget allows fewer than 90 million cells in all, and each side has at
  // least two.
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  originX = minX;
  originY = minY;
  colour = withColour;
  const double b = withColour ? 60 : 36;
  const size_t n = w * h;
  count.assign(n, 0);
  // Starts at the far end of the float range, so the first point in a cell replaces both this and
  // the maximum below.
  minZ.assign(n, FLT_MAX);
  maxZ.assign(n, -FLT_MAX);
  sumZ.assign(n, 0);
  sumZ2.assign(n, 0);
  sumIntensity.assign(n, 0);
  if (colour) {
    sumRed.assign(n, 0);
    sumGreen.assign(n, 0);
    sumBlue.assign(n, 0);
  }
  std::printf("  raster %dx%d cells @ %.3f m, rgb=%d (%.0f MB accumulators)\n", width, height, cell, colour ? 1 : 0,
              static_cast<double>(n) * b / 1048576.0);
  std::fflush(stdout);
  return true;
}

void RasterStack::Add(double x, double y, double z, uint8_t intensity, uint8_t red, uint8_t green, uint8_t blue) {
  const double cf = (x - originX) / cell, rf = (y - originY) / cell;
  // The range is tested on doubles because casting one that is too large for the integer is
  // undefined. The negated comparisons also drop NaN. A point just below the origin still counts:
  // 0.2 below with cells of 0.5 gives -0.4, which becomes column 0.
  if (!(cf > -1) || !(rf > -1) || cf >= width || rf >= height) return;  // truncation toward zero
  const int64_t c = static_cast<int64_t>(cf), r = static_cast<int64_t>(rf);
  if (c < 0 || r < 0 || c >= width || r >= height) return;
  const size_t i = static_cast<size_t>(r) * width + static_cast<size_t>(c);
  ++count[i];
  const float zf = static_cast<float>(z);
  minZ[i] = std::min(minZ[i], zf);
  maxZ[i] = std::max(maxZ[i], zf);
  // Summed from the double, not the narrowed float, since the spread is later a small difference
  // between two large sums.
  sumZ[i] += z;
  sumZ2[i] += z * z;
  sumIntensity[i] += intensity;
  if (colour) {
    sumRed[i] += red;
    sumGreen[i] += green;
    sumBlue[i] += blue;
  }
}

bool RasterStack::Write(const std::filesystem::path& folder, const SceneOrigin& origin, std::string* error) const {
  // A stack without cells has nothing to write, which counts as success; a grid that received no
  // point is an error further down.
  if (width < 1 || height < 1) return true;
  const pg::QuietGdalErrors quiet;
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  DataWindow w;
  // The bounds start inverted, so the first cell with data sets all four.
  int32_t c0 = width, c1 = -1, r0 = height, r1 = -1;
  size_t withData = 0;
  for (int32_t r = 0; r < height; ++r)
    for (int32_t c = 0; c < width; ++c)
      if (count[static_cast<size_t>(r) * width + c] > 0) {
        ++withData;
        c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
      }
  if (withData == 0) {
    if (error) *error = "raster is empty: no cell received a point";
    return false;
  }
  // The last column and row are inclusive, hence the + 1: columns 3 to 7 make a width of 5.
  w = {c0, r0, c1 - c0 + 1, r1 - r0 + 1};
  auto any = [&](size_t i) { return count[i] >= 1; };
  // The three layers that also have a preview.
  const RasterLayer intensity{"intensity", [&](size_t i) { return static_cast<double>(sumIntensity[i]) / count[i]; },
                              any};
  const RasterLayer hrange{"hrange", [&](size_t i) { return static_cast<double>(maxZ[i] - minZ[i]); }, any};
  const RasterLayer zstd{"zstd",
                         [&](size_t i) {
                           // The spread is the root of the mean square less the squared mean:
                           // heights 1, 1, 3, 3 give 20 / 4 - 2 * 2 = 1. Rounding can push the
                           // difference slightly below zero, so it is held at 0 before the root.
                           // Cells with fewer than four points count as having no data in this
                           // layer.
                           const double m = sumZ[i] / count[i];
                           return std::sqrt(std::max(0.0, sumZ2[i] / count[i] - m * m));
                         },
                         [&](size_t i) { return count[i] >= 4; }};
  std::vector<RasterLayer> layers = {
      {"count", [&](size_t i) { return static_cast<double>(count[i]); }, any},
      {"minz", [&](size_t i) { return static_cast<double>(minZ[i]); }, any},
      {"maxz", [&](size_t i) { return static_cast<double>(maxZ[i]); }, any},
      {"meanz", [&](size_t i) { return sumZ[i] / count[i]; }, any},
      intensity,
      hrange,
      zstd,
  };
  if (colour) {
    layers.push_back({"red", [&](size_t i) { return static_cast<double>(sumRed[i]) / count[i]; }, any});
    layers.push_back({"green", [&](size_t i) { return static_cast<double>(sumGreen[i]) / count[i]; }, any});
    layers.push_back({"blue", [&](size_t i) { return static_cast<double>(sumBlue[i]) / count[i]; }, any});
  }
  // Each file is put in place on its own, so a failure ends the run but leaves the layers already
  // finished in the folder.
  for (const RasterLayer& layer : layers)
    if (!WriteLayerTiff(folder / (std::string(layer.name) + ".tif"), *this, w, origin, layer, error)) return false;
  // The previews of intensity, height range and height spread; the spread on
  // the fixed range 0 to 0.15 m.
  if (!WritePreviewTiff(folder / "preview_intensity.tif", *this, w, origin, intensity, error) ||
      !WritePreviewTiff(folder / "preview_hrange.tif", *this, w, origin, hrange, error) ||
      !WritePreviewTiff(folder / "preview_zstd.tif", *this, w, origin, zstd, error, std::make_pair(0.0, 0.15)))
    return false;
  if (colour && !WriteRgbPreviewTiff(folder / "preview_rgb.tif", *this, w, origin, error)) return false;
  // The share is of the window, not of the whole grid. At least one cell has data by now, so the
  // divisor is not zero.
  const size_t windowCells = static_cast<size_t>(w.width) * w.height;
  std::printf("  rasters written to %s (%dx%d window, %zu/%zu cells with data, %.1f%%)\n", folder.c_str(), w.width,
              w.height, withData, windowCells, 100.0 * withData / windowCells);
  std::fflush(stdout);
  return true;
}

}  // namespace lumetra::octree
