#include "pg/image_tile_source.h"

#include <gdal_priv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "pg/gdal_quiet.h"
#include "pg/image_pyramid.h"

namespace lumetra::imagestereo {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Each thread reads through its own datasets, so no handle is ever shared
// between threads and the source needs no lock. A dataset opened for another
// file at the same path (the file replaced or rewritten since) is opened
// again, so that no source reads the pixels of an earlier file. A failed open
// is not remembered: the next read tries again. The datasets close when the
// thread ends.
GDALDataset* OpenDatasetForThread(const std::string& path, const std::array<std::int64_t, 5>& file) {
  struct Opened {
    pg::GdalDatasetPtr dataset;
    std::array<std::int64_t, 5> file;
  };
  thread_local std::unordered_map<std::string, Opened> datasets;
  const auto found = datasets.find(path);
  if (found != datasets.end()) {
    if (found->second.file == file) return found->second.dataset.get();
    datasets.erase(found);
  }
  pg::GdalDatasetPtr opened(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!opened) return nullptr;
  GDALDataset* raw = opened.get();
  datasets.emplace(path, Opened{std::move(opened), file});
  return raw;
}

std::array<std::int64_t, 5> FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The samples the stretch reads at most: a larger band (a file without
// overviews) is read decimated to about this many, so that a huge or hostile
// size cannot exhaust the memory.
constexpr double kMaxStretchSamples = 4096.0 * 4096.0;

// The 2 % and 98 % values of the whole band map to 0 and 255; a flat band gets
// a range of one sample unit. The default stretch stays on a read error and
// for a band without a finite sample.
ImageTileSource::Stretch StretchOf(GDALRasterBand& band) {
  ImageTileSource::Stretch s;
  const int w = band.GetXSize(), h = band.GetYSize();
  if (w <= 0 || h <= 0) return s;
  const double samples = static_cast<double>(w) * h;
  const double shrink = samples > kMaxStretchSamples ? std::sqrt(samples / kMaxStretchSamples) : 1.0;
  const int bw = std::max(1, static_cast<int>(w / shrink)), bh = std::max(1, static_cast<int>(h / shrink));
  std::vector<float> values(static_cast<std::size_t>(bw) * bh);
  if (band.RasterIO(GF_Read, 0, 0, w, h, values.data(), bw, bh, GDT_Float32, 0, 0, nullptr) !=
      CE_None) {
    return s;
  }
  // Samples without a value (NaN, infinities: a border without data) take no
  // part; they would also break the sort's order.
  values.erase(std::remove_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); }),
               values.end());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double lo = values[n * 2 / 100];
  const double hi = values[n * 98 / 100];
  s.offset = lo;
  s.scale = 255.0 / (std::max(hi, lo + 1) - lo);
  return s;
}

}  // namespace

std::shared_ptr<const ImageTileSource> ImageTileSource::Open(const std::string& path,
                                                             std::string* error,
                                                             int baseLevel) {
  pg::EnsureRasterDrivers();
  pg::QuietGdalErrors quiet;
  pg::GdalDatasetPtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds || ds->GetRasterCount() < 1) {
    SetError(error, "cannot open " + path);
    return nullptr;
  }
  std::shared_ptr<ImageTileSource> source(new ImageTileSource());
  source->path_ = path;
  source->file_ = FileIdentity(path);
  source->bands_ = ds->GetRasterCount() >= 3 ? 3 : 1;
  GDALRasterBand* first = ds->GetRasterBand(1);
  source->byteData_ = first->GetRasterDataType() == GDT_Byte;

  const int baseW = ds->GetRasterXSize(), baseH = ds->GetRasterYSize();
  source->levels_.push_back({baseW, baseH, 1, 1});
  for (int i = 0; i < first->GetOverviewCount(); ++i) {
    GDALRasterBand* ov = first->GetOverview(i);
    if (!ov || ov->GetXSize() <= 0 || ov->GetYSize() <= 0) break;
    source->levels_.push_back({ov->GetXSize(), ov->GetYSize(),
                               static_cast<double>(baseW) / ov->GetXSize(),
                               static_cast<double>(baseH) / ov->GetYSize()});
  }
  std::stable_sort(source->levels_.begin() + 1, source->levels_.end(),
                   [](const Level& a, const Level& b) { return a.width > b.width; });

  if (!source->byteData_) {
    const int levelCount = static_cast<int>(source->levels_.size());
    for (int b = 0; b < source->bands_; ++b) {
      GDALRasterBand* band = ds->GetRasterBand(b + 1);
      if (band && levelCount > 1) band = band->GetOverview(levelCount - 2);
      if (band) source->stretch_[b] = StretchOf(*band);
    }
  }
  ds.reset();

  const int skip = std::clamp(baseLevel, 0, static_cast<int>(source->levels_.size()) - 1);
  if (skip > 0) {
    source->levels_.erase(source->levels_.begin(), source->levels_.begin() + skip);
    const Level base = source->levels_.front();
    for (Level& level : source->levels_) {
      level.scaleX = static_cast<double>(base.width) / level.width;
      level.scaleY = static_cast<double>(base.height) / level.height;
    }
    source->baseLevel_ = skip;
  }
  return source;
}

int ImageTileSource::TileColumns(int level) const {
  if (level < 0 || level >= LevelCount()) return 0;
  return (levels_[static_cast<std::size_t>(level)].width + kTileSize - 1) / kTileSize;
}

int ImageTileSource::TileRows(int level) const {
  if (level < 0 || level >= LevelCount()) return 0;
  return (levels_[static_cast<std::size_t>(level)].height + kTileSize - 1) / kTileSize;
}

bool ImageTileSource::ReadTile(int level, int tx, int ty, std::vector<std::uint8_t>& rgba,
                               int& width, int& height, std::string* error) const {
  if (level < 0 || level >= LevelCount() || tx < 0 || ty < 0 || tx >= TileColumns(level) ||
      ty >= TileRows(level)) {
    SetError(error, "tile out of range");
    return false;
  }
  pg::QuietGdalErrors quiet;
  GDALDataset* ds = OpenDatasetForThread(path_, file_);
  if (!ds) {
    SetError(error, "cannot open " + path_);
    return false;
  }
  const Level& lv = levels_[static_cast<std::size_t>(level)];
  const int x0 = tx * kTileSize, y0 = ty * kTileSize;
  width = std::min(lv.width - x0, kTileSize);
  height = std::min(lv.height - y0, kTileSize);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  rgba.assign(pixels * 4, 255);
  const int fileLevel = level + baseLevel_;
  std::vector<float> scratch;
  for (int b = 0; b < bands_; ++b) {
    GDALRasterBand* band = ds->GetRasterBand(b + 1);
    if (band && fileLevel != 0) band = band->GetOverview(fileLevel - 1);
    if (!band) {
      SetError(error, "missing band or overview");
      return false;
    }
    if (byteData_) {
      if (band->RasterIO(GF_Read, x0, y0, width, height, rgba.data() + b, width, height,
                         GDT_Byte, 4, static_cast<GSpacing>(width) * 4, nullptr) != CE_None) {
        SetError(error, "read error in " + path_);
        return false;
      }
      continue;
    }
    scratch.resize(pixels);
    if (band->RasterIO(GF_Read, x0, y0, width, height, scratch.data(), width, height,
                       GDT_Float32, 0, 0, nullptr) != CE_None) {
      SetError(error, "read error in " + path_);
      return false;
    }
    const Stretch& s = stretch_[b];
    for (std::size_t i = 0; i < pixels; ++i) {
      double v = (scratch[i] - s.offset) * s.scale;
      v = v >= 0 ? std::min(v, 255.0) : 0.0;  // NaN samples are black
      rgba[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v + 0.5);
    }
  }
  if (bands_ == 1) {
    for (std::size_t i = 0; i < pixels; ++i) rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4];
  }
  return true;
}

}  // namespace lumetra::imagestereo
