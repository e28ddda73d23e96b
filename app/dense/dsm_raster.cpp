/*
 * Reads a one-band height grid through GDAL into a float array and answers questions from that
 * array alone, without going back to the file. Read fills the grid fields and the cells, and
 * ApplyMask may then blank cells by writing NaN into them. The remaining methods are const and
 * pass each height through Valid, so masked, nodata and very low cells drop out alike. An empty
 * cell array means no heights, and each query then returns nothing, false or a transparent
 * picture.
 */
#include "app/dense/dsm_raster.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumetra::cloudview {

namespace {

struct Closer {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, Closer>;

Dataset Open(const std::filesystem::path& path) {
  // Drivers are registered on the first open only, when GDAL still has none. The quiet handler
  // keeps GDAL's own messages off the error output, and each push needs its pop.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  Dataset d(static_cast<GDALDataset*>(GDALOpen(reinterpret_cast<const char*>(path.u8string().c_str()), GA_ReadOnly)));
  CPLPopErrorHandler();
  return d;
}

// Returns false so that a caller can set the text and leave in one statement; a null error pointer
// is allowed.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool DsmRaster::Read(const std::filesystem::path& file, std::string* error) {
  Dataset d = Open(file);
  if (!d || d->GetRasterCount() < 1) return Fail(error, "cannot open the DSM");
  double g[6];
  // With both rotation terms zero, a column depends on x alone and a row on y alone, which every
  // later coordinate calculation relies on.
  if (d->GetGeoTransform(g) != CE_None || g[2] != 0 || g[4] != 0) return Fail(error, "the DSM is not a north-up grid");
  // The grid is the file's from here on, whether its heights can be read or not.
  width = d->GetRasterXSize();
  height = d->GetRasterYSize();
  originX = g[0];
  originY = g[3];
  cellWidth = g[1];
  cellHeight = g[5];
  GDALRasterBand* band = d->GetRasterBand(1);
  int has = 0;
  const double nd = band->GetNoDataValue(&has);
  hasNoData = has != 0;
  // Narrowed to float like the cells, since Valid compares the two for equality.
  noData = static_cast<float>(nd);
  cells.clear();
  // A grid larger than memory can hold, whatever the file claims, is unreadable.
  std::vector<float> data;
  // Multiplied in 64 bits: 100000 x 100000 cells would overflow a 32-bit int.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (width <= 0 || height <= 0 || count > data.max_size()) return Fail(error, "cannot read the DSM");
  try {
    data.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return Fail(error, "cannot read the DSM");
  }
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const CPLErr read = band->RasterIO(GF_Read, 0, 0, width, height, data.data(), width, height, GDT_Float32, 0, 0);
  CPLPopErrorHandler();
  if (read != CE_None) return Fail(error, "cannot read the DSM");
  // Swapped in only after a complete read, so a failed one leaves the cells empty rather than half
  // filled.
  cells.swap(data);
  path = file;
  return true;
}

bool DsmRaster::ApplyMask(const std::filesystem::path& maskPath, uint8_t value, std::string* error) {
  // A raster whose heights were not read has a grid but no cells to mask.
  if (width <= 0 || height <= 0 || cells.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return Fail(error, "the mask is missing or on another grid");
  Dataset d = Open(maskPath);
  if (!d || d->GetRasterCount() < 1 || d->GetRasterXSize() != width || d->GetRasterYSize() != height)
    return Fail(error, "the mask is missing or on another grid");
  std::vector<uint8_t> row(static_cast<size_t>(width));
  GDALRasterBand* band = d->GetRasterBand(1);
  for (int32_t r = 0; r < height; ++r) {
    if (band->RasterIO(GF_Read, 0, r, width, 1, row.data(), width, 1, GDT_Byte, 0, 0) != CE_None)
      return Fail(error, "cannot read the mask");
    for (int32_t c = 0; c < width; ++c)
      if (row[c] == value) cells[static_cast<size_t>(r) * width + c] = std::nanf("");
  }
  return true;
}

// Bilinear between the four nearest cell centres. Neighbours that are outside or invalid are left
// out and the rest reweighted: with one of four equal weights missing, the sum is divided by 0.75.
std::optional<double> DsmRaster::HeightAt(double x, double y) const {
  if (cells.empty() || cellWidth == 0 || cellHeight == 0) return std::nullopt;
  // The half cell moves the origin from the corner to the first cell's centre: with originX 100
  // and cellWidth 2, x = 103 gives px = 1, the centre of column 1.
  const double px = (x - originX) / cellWidth - 0.5, py = (y - originY) / cellHeight - 0.5;
  const double fi = std::floor(px), fj = std::floor(py);
  // Written as a negation so that NaN fails too; the casts below need a finite value in range.
  if (!(std::fabs(fi) < 1e9 && std::fabs(fj) < 1e9)) return std::nullopt;
  const int64_t i = static_cast<int64_t>(fi), j = static_cast<int64_t>(fj);
  const double fx = px - fi, fy = py - fj;
  double sum = 0, weights = 0;
  const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const int64_t di[4] = {0, 1, 0, 1}, dj[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; ++k) {
    const int64_t c = i + di[k], r = j + dj[k];
    if (c < 0 || r < 0 || c >= width || r >= height) continue;
    const float v = cells[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
    if (!Valid(v)) continue;
    sum += w[k] * v;
    weights += w[k];
  }
  // No usable neighbour carries weight, as at the exact centre of an empty cell.
  if (!(weights > 1e-12)) return std::nullopt;
  return sum / weights;
}

bool DsmRaster::HeightRange(double& low, double& high) const {
  // One million cells give a stride of 5 and at most 200000 samples; below 400000 cells every cell
  // is looked at.
  const size_t stride = std::max<size_t>(1, cells.size() / 200000);
  std::vector<float> samples;
  for (size_t i = 0; i < cells.size(); i += stride)
    if (Valid(cells[i])) samples.push_back(cells[i]);
  if (samples.empty()) return false;
  std::sort(samples.begin(), samples.end());
  // With 1000 samples these are indices 20 and 980; a single sample gives low equal to high.
  low = samples[samples.size() * 2 / 100];
  high = samples[samples.size() * 98 / 100];
  return true;
}

bool DsmRaster::Downsample(int64_t maxCells, DsmOverview& out) const {
  out = DsmOverview{};
  if (cells.empty() || width <= 0 || height <= 0) return false;
  const double m = static_cast<double>(std::max<int64_t>(maxCells, 16));
  // The block side in cells, rounded up: 1000 x 500 cells with maxCells 5000 give 10, hence 100 x
  // 50 blocks.
  int64_t g = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(width) * height / m)));
  if (g < 2) g = 1;
  // Rounded up so that a partial block at the east or south edge is kept: 1001 columns in blocks
  // of 10 make 101, the last averaging a single column. The bottom edge below can therefore lie
  // south of the source grid.
  out.width = static_cast<int32_t>((width + g - 1) / g);
  out.height = static_cast<int32_t>((height + g - 1) / g);
  out.cellWidth = static_cast<double>(g) * cellWidth;
  out.cellHeight = static_cast<double>(g) * std::fabs(cellHeight);
  out.left = originX;
  out.bottom = originY - out.height * out.cellHeight;
  out.cells.assign(static_cast<size_t>(out.width) * out.height, std::nanf(""));
  for (int32_t t = 0; t < out.height; ++t)
    for (int32_t u = 0; u < out.width; ++u) {
      double sum = 0;
      int64_t count = 0;
      for (int64_t r = t * g; r < std::min<int64_t>(height, (t + 1) * g); ++r)
        for (int64_t c = u * g; c < std::min<int64_t>(width, (u + 1) * g); ++c) {
          const float v = cells[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
          if (!Valid(v)) continue;
          sum += v;
          ++count;
        }
      // Block rows are counted from the north but stored from the south, hence the flipped index.
      if (count) out.cells[static_cast<size_t>(out.height - 1 - t) * out.width + u] = static_cast<float>(sum / count);
    }
  return true;
}

void DsmRaster::ShadedImage(double left, double bottom, double right, double top, int32_t w, int32_t h, double zLow,
                            double zHigh, std::vector<uint8_t>& rgba) const {
  // Sized and cleared before the early return, so the caller gets a full transparent picture even
  // when nothing can be drawn.
  rgba.assign(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)) * 4, 0);
  if (cells.empty() || w <= 0 || h <= 0 || !(left < right) || !(bottom < top) || cellWidth == 0 || cellHeight == 0)
    return;
  static const double kStops[5][3] = {
      {43, 131, 186}, {171, 221, 164}, {255, 255, 191}, {253, 174, 97}, {215, 25, 28}};
  const double stepX = (right - left) / w, stepY = (top - bottom) / h;
  const double span = zHigh > zLow ? zHigh - zLow : 1.0;
  // A missing neighbour takes the centre's height, so edges and holes flatten the slope instead of
  // spreading NaN into the shade.
  auto at = [&](int64_t c, int64_t r, float centre) {
    if (c < 0 || r < 0 || c >= width || r >= height) return static_cast<double>(centre);
    const float v = cells[static_cast<size_t>(r) * width + static_cast<size_t>(c)];
    return static_cast<double>(Valid(v) ? v : centre);
  };
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const double x = left + stepX * (c + 0.5), y = top - stepY * (r + 0.5);
      const double fc = std::floor((x - originX) / cellWidth), fr = std::floor((y - originY) / cellHeight);
      // Tested as doubles before the casts, which also skips NaN.
      if (!(fc >= 0 && fr >= 0 && fc < width && fr < height)) continue;
      const int64_t col = static_cast<int64_t>(fc), row = static_cast<int64_t>(fr);
      const float z = cells[static_cast<size_t>(row) * width + static_cast<size_t>(col)];
      if (!Valid(z)) continue;
      const double sx = (at(col + 1, row, z) - at(col - 1, row, z)) / (2 * cellWidth);
      const double sy = (at(col, row - 1, z) - at(col, row + 1, z)) / (2 * std::fabs(cellHeight));
      // The dot product of the unit surface normal with the light direction (-0.5, 0.5, 0.7071).
      // Flat ground gives 0.7071 and so a factor of about 0.81; slopes turned away from the light
      // go no darker than 0.35.
      const double s = (0.5 * sx - 0.5 * sy + 0.7071) / std::sqrt(1 + sx * sx + sy * sy);
      const double factor = std::max(s, 0.0) * 0.65 + 0.35;
      const double t = std::clamp((z - zLow) / span, 0.0, 1.0);
      const double u = 4 * t;
      // Capped at 3 so that t = 1 ends on the last stop instead of reading past it. For t = 0.6, u
      // is 2.4 and the colour lies 40 % of the way from stop 2 to stop 3.
      const int k = std::min(3, static_cast<int>(u));
      uint8_t* px = &rgba[(static_cast<size_t>(r) * w + c) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        const double v = factor * (kStops[k][ch] + (u - k) * (kStops[k + 1][ch] - kStops[k][ch]));
        px[ch] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      px[3] = 255;
    }
}

}  // namespace lumetra::cloudview
