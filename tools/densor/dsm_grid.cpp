/*
 * Gathers points into a grid whose row 0 lies at the north edge, and turns the cells into rasters
 * and GeoTIFFs. AddPoints finds a point's cell and updates its point count, a small sample of
 * heights, the colour and luma sums and the highest ray count. Points with coarseClass set are a
 * fallback: the first other point in a cell discards what they left there. The raster methods
 * derive medians, means and spreads from this state, so they reflect the points added so far.
 */
#include "tools/densor/dsm_grid.h"

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tools/densor/geotiff.h"

namespace lumetra::dense {

namespace {

constexpr int kSamples = 8;
// The top bit of a count word marks a cell that has received a point without coarseClass; the
// lower 31 bits hold the number of points.
constexpr uint32_t kPrimary = 0x80000000u;
// Caps the points that enter a cell's colour and luma sums. With channels up to 255, the squared
// luma sum stays within 16384 * 255 * 255 = 1,065,369,600, which fits 32 bits.
constexpr uint16_t kColourLimit = 16384;

// Mixes the height's bits and the low half of the cell index into a repeatable pseudo-random key.
// Each mixing step is reversible, so different heights in one cell get different keys. Keeping the
// smallest keys thus samples the heights independently of the order in which they arrive.
uint64_t SampleKey(float z, uint64_t cell) {
  uint32_t bits;
  std::memcpy(&bits, &z, 4);
  uint64_t x = (uint64_t(bits) << 32) | (cell & 0xFFFFFFFFu);
  x += 0x9E3779B97F4A7C15ull;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

// Whether sample (keyA, a) orders before (keyB, b).
bool Before(uint64_t keyA, float a, uint64_t keyB, float b) { return keyA < keyB || (keyA == keyB && a < b); }

int Side(double extent, double cell) {
  // Rounds up so that a partial cell is covered: 10.1 m at 0.5 m gives 21 cells. An extent that is
  // zero, negative or NaN falls back to one cell.
  const double n = std::ceil(extent / cell);
  return n >= 1 ? static_cast<int>(n) : 1;
}

}  // namespace

DsmGrid::DsmGrid(double minX, double minY, double maxX, double maxY, double cell)
    : west_(minX), north_(maxY), cell_(cell), width_(Side(maxX - minX, cell)), height_(Side(maxY - minY, cell)) {
  const size_t cells = static_cast<size_t>(width_) * height_;
  samples_.assign(cells * kSamples, 0.0f);
  counts_.assign(cells, 0);
  colourSums_.assign(cells * 3, 0);
  colourCount_.assign(cells, 0);
  lumaSum_.assign(cells, 0);
  lumaSquareSum_.assign(cells, 0);
  supportMax_.assign(cells, 0);
}

void DsmGrid::AddPoints(const std::vector<DensePoint>& points) {
  for (const DensePoint& p : points) {
    const double col = std::floor((p.x - west_) / cell_);
    const double row = std::floor((north_ - p.y) / cell_);
    // Checked on doubles before the casts, so NaN and far-off coordinates are dropped instead of
    // overflowing an integer. A point exactly on the outer east or south edge of the grid is
    // dropped too.
    if (!(col >= 0 && col < width_ && row >= 0 && row < height_)) continue;
    const int64_t c = static_cast<int64_t>(row) * width_ + static_cast<int64_t>(col);
    uint32_t word = static_cast<uint32_t>(counts_[c]);
    if (p.coarseClass) {
      if (word & kPrimary) continue;
    } else if (!(word & kPrimary)) {
      // Setting the word to the bare flag makes the count 0, which triggers the reset below and
      // lets the new samples overwrite the coarse ones.
      word = kPrimary;
    }
    const uint32_t count = word & 0x7FFFFFFFu;
    if (count == 0) {
      std::fill_n(&colourSums_[c * 3], 3, 0u);
      colourCount_[c] = 0;
      lumaSum_[c] = lumaSquareSum_[c] = 0;
      supportMax_[c] = 0;
    }
    if (colourCount_[c] < kColourLimit) {
      colourSums_[c * 3] += p.red;
      colourSums_[c * 3 + 1] += p.green;
      colourSums_[c * 3 + 2] += p.blue;
      // The weights add up to 1000, and the 500 rounds to the nearest integer: pure red 255 gives
      // (76245 + 500) / 1000 = 76.
      const uint32_t luma = (114u * p.blue + 299u * p.red + 587u * p.green + 500u) / 1000u;
      lumaSum_[c] += luma;
      lumaSquareSum_[c] += luma * luma;
      ++colourCount_[c];
    }
    supportMax_[c] = std::max(supportMax_[c], p.rays);
    // The key must come from the stored float, not from the double, because the keys of kept
    // samples are recomputed from their floats during insertion.
    const float z = static_cast<float>(p.z);
    const uint64_t key = SampleKey(z, static_cast<uint64_t>(c));
    float* s = &samples_[c * kSamples];
    const int kept = static_cast<int>(std::min<uint32_t>(count, kSamples));
    // Samples stay sorted by key. The search walks back from the end to the insertion point; at =
    // kSamples means the key is too large for a full cell, and the height is not kept.
    int at = kept;
    while (at > 0 && Before(key, z, SampleKey(s[at - 1], c), s[at - 1])) --at;
    if (at < kSamples) {
      // In a full cell the last sample falls out: with at = 3, entries 3 to 6 move to 4 to 7 and z
      // takes slot 3.
      const int last = std::min(kept, kSamples - 1);
      for (int i = last; i > at; --i) s[i] = s[i - 1];
      s[at] = z;
    }
    counts_[c] = static_cast<int32_t>((word & kPrimary) | (count + 1));
  }
}

float DsmGrid::MedianOf(int64_t c) const {
  const int n = std::min(PointCount(c), kSamples);
  if (n == 0) return kEmptyHeight;
  // Works on a copy because nth_element reorders its input, and AddPoints relies on the stored key
  // order. Above kSamples points this is the median of the sample; an even n takes the upper
  // middle, so 8 samples give the fifth smallest.
  float s[kSamples];
  std::copy_n(&samples_[c * kSamples], n, s);
  std::nth_element(s, s + n / 2, s + n);
  return s[n / 2];
}

std::vector<float> DsmGrid::HeightRaster() const {
  std::vector<float> out(counts_.size());
  for (size_t c = 0; c < out.size(); ++c) out[c] = MedianOf(static_cast<int64_t>(c));
  return out;
}

std::vector<float> DsmGrid::HeightSpreadRaster() const {
  std::vector<float> out(counts_.size(), std::nanf(""));
  for (size_t c = 0; c < out.size(); ++c) {
    const int n = std::min(PointCount(static_cast<int64_t>(c)), kSamples);
    if (n < 2) continue;
    double sum = 0, square = 0;
    for (int k = 0; k < n; ++k) {
      const double z = samples_[c * kSamples + k];
      sum += z, square += z * z;
    }
    const double mean = sum / n;
    // Rounding can push the variance of nearly equal heights slightly below zero, and the square
    // root would then be NaN; hence the clamp.
    out[c] = static_cast<float>(std::sqrt(std::max(0.0, square / n - mean * mean)));
  }
  return out;
}

std::vector<float> DsmGrid::LumaRaster() const {
  std::vector<float> out(counts_.size(), std::numeric_limits<float>::quiet_NaN());
  for (size_t c = 0; c < out.size(); ++c) {
    if (colourCount_[c] == 0) continue;
    out[c] = static_cast<float>(
        (0.299 * colourSums_[c * 3] + 0.587 * colourSums_[c * 3 + 1] + 0.114 * colourSums_[c * 3 + 2]) /
        colourCount_[c]);
  }
  return out;
}

std::vector<float> DsmGrid::LumaSpreadRaster() const {
  std::vector<float> out(counts_.size(), std::numeric_limits<float>::quiet_NaN());
  for (size_t c = 0; c < out.size(); ++c) {
    const double n = colourCount_[c];
    if (n < 2) continue;
    // Uses the sum of the same rounded lumas that were squared, so mean and squares match; a mean
    // taken from the colour sums would differ slightly.
    const double mean = lumaSum_[c] / n;
    out[c] = static_cast<float>(std::sqrt(std::max(0.0, lumaSquareSum_[c] / n - mean * mean)));
  }
  return out;
}

bool DsmGrid::CellColour(int64_t c, uint8_t rgb[3]) const {
  if (c < 0 || c >= static_cast<int64_t>(counts_.size()) || colourCount_[c] == 0) return false;
  const uint32_t n = colourCount_[c];
  // Adding n / 2 rounds the integer division to nearest: a sum of 7 over 2 points gives (7 + 1) /
  // 2 = 4.
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((colourSums_[c * 3 + i] + n / 2) / n);
  return true;
}

int64_t DsmGrid::CountFilledCells() const {
  // Compares with != because a word with the top bit set is negative as int32_t.
  return std::count_if(counts_.begin(), counts_.end(), [](int32_t w) { return w != 0; });
}

int64_t DsmGrid::CountHeights(const std::vector<float>& heights) {
  return std::count_if(heights.begin(), heights.end(), [](float h) { return h != kEmptyHeight && !std::isnan(h); });
}

bool DsmGrid::WriteDsm(const std::filesystem::path& path, std::optional<int> epsg, const std::string& wkt,
                       std::string* error) const {
  GDALDatasetH ds = CreateGeoTiff(path, width_, height_, west_, north_, cell_, GDT_Float32, kEmptyHeight, epsg, wkt, error);
  if (!ds) return false;
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  std::vector<float> row(width_);
  bool ok = true;
  for (int r = 0; r < height_ && ok; ++r) {
    for (int col = 0; col < width_; ++col) row[col] = MedianOf(static_cast<int64_t>(r) * width_ + col);
    ok = GDALRasterIO(band, GF_Write, 0, r, width_, 1, row.data(), width_, 1, GDT_Float32, 0, 0) == CE_None;
  }
  std::string reason;
  // The close call comes first in the expression so that it also runs after a failed row; with the
  // operands swapped, the dataset would stay open.
  ok = CloseWrittenDataset(ds, &reason) && ok;
  if (!ok && error) *error = "DSM write failed" + (reason.empty() ? std::string() : ": " + reason);
  return ok;
}

bool DsmGrid::WriteRaster(const std::filesystem::path& path, const std::vector<float>* heights,
                          const std::vector<uint8_t>* mask, uint8_t maskNodata, std::optional<int> epsg,
                          const std::string& wkt, std::string* error) const {
  const size_t cells = counts_.size();
  // The first comparison is true when both rasters are given or neither is, so exactly one must be
  // present, with one value per cell.
  if ((heights != nullptr) == (mask != nullptr) || (heights && heights->size() != cells) ||
      (mask && mask->size() != cells)) {
    if (error) *error = "raster size mismatch: " + path.string();
    return false;
  }
  const bool floats = heights != nullptr;
  GDALDatasetH ds = CreateGeoTiff(path, width_, height_, west_, north_, cell_, floats ? GDT_Float32 : GDT_Byte,
                                  floats ? kEmptyHeight : maskNodata, epsg, wkt, error);
  if (!ds) return false;
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  bool ok = true;
  for (int r = 0; r < height_ && ok; ++r) {
    // GDALRasterIO takes a non-const buffer for reading and writing alike; with GF_Write it only
    // reads from it, so the const data is not modified.
    void* data = floats ? static_cast<void*>(const_cast<float*>(heights->data() + static_cast<size_t>(r) * width_))
                        : static_cast<void*>(const_cast<uint8_t*>(mask->data() + static_cast<size_t>(r) * width_));
    ok = GDALRasterIO(band, GF_Write, 0, r, width_, 1, data, width_, 1, floats ? GDT_Float32 : GDT_Byte, 0, 0) ==
         CE_None;
  }
  std::string reason;
  ok = CloseWrittenDataset(ds, &reason) && ok;
  if (!ok && error) *error = "raster write failed: " + path.string() + (reason.empty() ? "" : ": " + reason);
  return ok;
}

}  // namespace lumetra::dense
