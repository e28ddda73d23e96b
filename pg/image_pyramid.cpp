/*
 * Reads rasters through GDAL, maps them to 8-bit virtual rasters and writes averaged pyramids for
 * them. BuildStretchedVrt drives the work: it measures each band of a non-Byte source with
 * StretchRange, translates the source to a VRT, loads the pixels with LoadIntoMemDataset and has
 * GDAL average the overview file from that copy. When the copy cannot be allocated, it turns to
 * BuildInternalOverviews on the VRT. The caller's load lock is taken inside these functions, so it
 * must not be held on entry. Error texts come from GDAL's per-thread last error.
 */
#include "pg/image_pyramid.h"

#include <gdal.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

namespace lumetra::pg {

namespace {

std::string LastGdalError() { return CPLGetLastErrorMsg(); }

// Sets a thread-local GDAL option for the lifetime of the object and clears it
// again on every path out of the scope.
class ThreadLocalOption {
 public:
  // Only the key's pointer is kept, so the key must outlive the object; the uses below pass string
  // literals.
  ThreadLocalOption(const char* key, const char* value) : key_(key) {
    CPLSetThreadLocalConfigOption(key_, value);
  }
  // A null value removes the thread's setting and does not restore an earlier one; a process-wide
  // value of the same key applies again afterwards.
  ~ThreadLocalOption() { CPLSetThreadLocalConfigOption(key_, nullptr); }
  ThreadLocalOption(const ThreadLocalOption&) = delete;
  ThreadLocalOption& operator=(const ThreadLocalOption&) = delete;

 private:
  const char* key_;
};

// v & (v - 1) drops the lowest set bit: 64 gives 0, 96 gives 64. Zero would pass that test too,
// hence v > 0.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

void GdalDatasetCloser::operator()(GDALDataset* dataset) const {
  if (dataset) GDALClose(GDALDataset::ToHandle(dataset));
}

bool CloseWrittenDataset(GdalDatasetPtr& dataset, std::string* why) {
  // An error left by an earlier call would otherwise be taken for a failed close. A warning during
  // the close does not count as failure.
  CPLErrorReset();
  dataset.reset();
  if (CPLGetLastErrorType() != CE_Failure) return true;
  if (why) *why = LastGdalError();
  return false;
}

void EnsureRasterDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (GDALGetDriverCount() == 0) GDALAllRegister();
  });
}

int UsedBandCount(GDALDataset& dataset) { return dataset.GetRasterCount() >= 3 ? 3 : 1; }

std::vector<std::int32_t> OverviewLevels(int width, int height) {
  std::vector<std::int32_t> levels;
  const int m = std::min(width, height);
  if (m < 512) return levels;
  // m / 2 is at least 256 here, so factor 2 is in every non-empty list. Integer division sets the
  // end: 1023 / 4 = 255 stops after 2, 1024 / 4 = 256 admits 4, and 4000 stops after 8 because
  // 4000 / 16 = 250.
  for (std::int32_t factor = 2; factor == 2 || m / factor >= 256; factor *= 2) {
    levels.push_back(factor);
  }
  return levels;
}

bool BuildInternalOverviews(GDALDataset& dataset, std::string& message) {
  const std::vector<std::int32_t> levels =
      OverviewLevels(dataset.GetRasterXSize(), dataset.GetRasterYSize());
  if (levels.empty()) return true;
  // The process-wide YCbCr overview colour space cannot hold a grey image.
  std::unique_ptr<ThreadLocalOption> grey;
  if (dataset.GetRasterCount() < 3) {
    // Set for this thread alone, so colour overviews built by other threads keep the process-wide
    // setting.
    grey = std::make_unique<ThreadLocalOption>("PHOTOMETRIC_OVERVIEW", "MINISBLACK");
  }
  CPLErrorReset();
  const CPLErr err = dataset.BuildOverviews("AVERAGE", static_cast<int>(levels.size()),
                                            levels.data(), 0, nullptr, nullptr, nullptr,
                                            nullptr);
  if (err != CE_None) {
    message = "overview build failed: " + LastGdalError();
    return false;
  }
  return true;
}

bool StretchRange(GDALRasterBand& band, double& low, double& high) {
  const int width = band.GetXSize();
  const int height = band.GetYSize();
  if (width < 1 || height < 1) return false;
  // 8192 x 2048 gives s = 2 and a 4096 x 1024 read. The minimum of 1 below matters for thin
  // images: 100000 x 10 gives s = 24.4, and 10 / s rounds down to 0.
  const double s = std::max(1.0, std::max(width, height) / 4096.0);
  const int w = std::max(1, static_cast<int>(std::floor(width / s)));
  const int h = std::max(1, static_cast<int>(std::floor(height / s)));
  std::vector<float> samples(static_cast<std::size_t>(w) * h);
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  // Nearest neighbour picks existing samples; an average would blend no-data zeros into valid
  // values at their border.
  extra.eResampleAlg = GRIORA_NearestNeighbour;
  if (band.RasterIO(GF_Read, 0, 0, width, height, samples.data(), w, h, GDT_Float32, 0, 0,
                    &extra) != CE_None) {
    return false;
  }
  std::vector<std::uint64_t> bins(65536, 0);
  std::uint64_t n = 0;
  for (const float v : samples) {
    if (!(v > 0)) continue;  // zero, negative and NaN are no data
    // Fractions are cut off, and larger values share the last bin. The limit is applied before the
    // cast because converting an out-of-range float such as infinity to an integer is undefined.
    const std::size_t bin = v > 65535.0f ? 65535 : static_cast<std::size_t>(v);
    ++bins[bin];
    ++n;
  }
  if (n == 0) return false;
  // For the values 1..10000, each once, tail is 200: the sum first exceeds 200 at bin 201 (low)
  // and reaches 9800 at bin 9800 (high). With fewer than 50 samples nothing is cut.
  const std::uint64_t tail = n / 50;
  std::uint64_t sum = 0;
  bool haveLow = false;
  for (std::size_t i = 0; i < bins.size(); ++i) {
    sum += bins[i];
    if (!haveLow && sum > tail) {
      low = static_cast<double>(i);
      haveLow = true;
    }
    if (sum >= n - tail) {
      high = static_cast<double>(i);
      break;
    }
  }
  // A constant band ends with both in one bin; the added step keeps the later scaling from
  // dividing by a zero range.
  if (high <= low) high = low + 1;
  return true;
}

GdalDatasetPtr LoadIntoMemDataset(GDALDataset& source, int k,
                                  std::unique_ptr<std::byte[]>& buffer, std::mutex& loadLock,
                                  std::string& message) {
  std::lock_guard<std::mutex> lock(loadLock);
  const int width = source.GetRasterXSize();
  const int height = source.GetRasterYSize();
  GDALRasterBand* first = source.GetRasterBand(1);
  if (!first || width < 1 || height < 1 || k < 1) {
    message = "read failed: the source has no pixels";
    return nullptr;
  }
  const GDALDataType type = first->GetRasterDataType();
  const int bytes = GDALGetDataTypeSizeBytes(type);
  // A size whose byte count does not fit in a size_t cannot be had either: it
  // is a failed allocation, not a wrapped-around small buffer.
  const std::size_t perLine = static_cast<std::size_t>(width) * k * bytes;
  // The old buffer goes first, so two whole images are not held at once.
  buffer.reset();
  // Dividing avoids the overflow that perLine * height could have. This return and the one after
  // the allocation leave message untouched, so the caller must pass it in empty to recognise them.
  if (perLine == 0 || static_cast<std::size_t>(height) > SIZE_MAX / perLine) return nullptr;
  const std::size_t total = perLine * height;
  buffer.reset(new (std::nothrow) std::byte[total]);
  if (!buffer) return nullptr;

  GDALDriver* memDriver = GetGDALDriverManager()->GetDriverByName("MEM");
  CPLErrorReset();
  GdalDatasetPtr mem(memDriver ? memDriver->Create("", width, height, 0, type, nullptr)
                               : nullptr);
  if (!mem) {
    message = "MEM dataset: " + LastGdalError();
    return nullptr;
  }
  // Sample (x, y, b) lies at y * lineOffset + x * pixelOffset + b * bytes. For 600 pixels of three
  // 2-byte bands the offsets are 6 and 3600, and the second band starts at byte 2.
  const std::size_t pixelOffset = static_cast<std::size_t>(k) * bytes;
  const std::size_t lineOffset = static_cast<std::size_t>(width) * pixelOffset;
  for (int b = 0; b < k; ++b) {
    char pointer[64] = {};
    // CPLPrintPointer returns the length without terminating the text, so one byte is held back
    // for the zero.
    const int used = CPLPrintPointer(pointer, buffer.get() + static_cast<std::size_t>(b) * bytes,
                                     static_cast<int>(sizeof(pointer)) - 1);
    pointer[used] = '\0';
    const std::string dataPointer = std::string("DATAPOINTER=") + pointer;
    const std::string pixel = "PIXELOFFSET=" + std::to_string(pixelOffset);
    const std::string line = "LINEOFFSET=" + std::to_string(lineOffset);
    const char* options[] = {dataPointer.c_str(), pixel.c_str(), line.c_str(), nullptr};
    if (mem->AddBand(type, const_cast<char**>(options)) != CE_None) {
      message = "MEM dataset: " + LastGdalError();
      return nullptr;
    }
  }

  int blockX = 0, blockY = 0;
  first->GetBlockSize(&blockX, &blockY);
  const int blockHeight = std::max(1, blockY);
  // Strips are whole multiples of the block height, so no block is split between two reads: height
  // 100 gives 200 rows, 1 gives 256, 512 gives 512.
  const int rows = blockHeight * std::max(1, 256 / blockHeight);
  std::vector<int> bandMap(k);
  for (int b = 0; b < k; ++b) bandMap[b] = b + 1;
  for (int y = 0; y < height; y += rows) {
    const int n = std::min(rows, height - y);
    if (source.RasterIO(GF_Read, 0, y, width, n, buffer.get() + y * lineOffset, width, n, type,
                        k, bandMap.data(), static_cast<GSpacing>(pixelOffset),
                        static_cast<GSpacing>(lineOffset), bytes, nullptr) != CE_None) {
      message = "read failed: " + LastGdalError();
      return nullptr;
    }
  }
  return mem;
}

bool BuildStretchedVrt(GDALDataset& source, const std::filesystem::path& vrtPath,
                       std::mutex& loadLock, std::string& message) {
  const int k = UsedBandCount(source);
  GDALRasterBand* first = source.GetRasterBand(1);
  if (!first) {
    message = "VRT creation failed: the source has no band";
    return false;
  }
  const bool isByte = first->GetRasterDataType() == GDT_Byte;

  std::vector<std::string> args = {"-of", "VRT"};
  for (int i = 1; i <= k; ++i) {
    args.push_back("-b");
    args.push_back(std::to_string(i));
  }
  if (!isByte) {
    args.push_back("-ot");
    args.push_back("Byte");
    for (int i = 1; i <= k; ++i) {
      double low = 0, high = 0;
      GDALRasterBand* band = source.GetRasterBand(i);
      bool measured = false;
      if (band) {
        // Held for one band's measurement and released before LoadIntoMemDataset locks the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(loadLock);
        measured = StretchRange(*band, low, high);
      }
      if (!measured) {
        message = "band " + std::to_string(i) + " has no valid pixels to stretch";
        return false;
      }
      char lowText[64], highText[64];
      std::snprintf(lowText, sizeof(lowText), "%.3f", low);
      std::snprintf(highText, sizeof(highText), "%.3f", high);
      // The suffix counts output bands, which match the source bands because -b lists 1..k in
      // order. A sample v becomes 1 + (v - low) * 254 / (high - low).
      args.push_back("-scale_" + std::to_string(i));
      args.push_back(lowText);
      args.push_back(highText);
      args.push_back("1");
      args.push_back("255");
    }
  }

  // A stale overview file would be attached to the new VRT as soon as it is
  // opened, so it goes before the VRT is written.
  const std::filesystem::path ovrPath = vrtPath.string() + ".ovr";
  std::error_code ec;
  std::filesystem::remove(ovrPath, ec);

  // These pointers refer into the strings of args, which must stay unchanged until the options are
  // parsed.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
  CPLErrorReset();
  GdalDatasetPtr vrt(GDALDataset::FromHandle(
      GDALTranslate(vrtPath.c_str(), GDALDataset::ToHandle(&source), options, nullptr)));
  GDALTranslateOptionsFree(options);
  if (!vrt) {
    message = "VRT creation failed: " + LastGdalError();
    return false;
  }

  const std::vector<std::int32_t> levels =
      OverviewLevels(source.GetRasterXSize(), source.GetRasterYSize());
  if (levels.empty()) return true;

  std::unique_ptr<ThreadLocalOption> grey;
  if (k == 1) grey = std::make_unique<ThreadLocalOption>("PHOTOMETRIC_OVERVIEW", "MINISBLACK");

  // Declared before mem, so that it is destroyed after the dataset that points into it.
  std::unique_ptr<std::byte[]> pixels;
  std::string loadMessage;
  GdalDatasetPtr mem =
      LoadIntoMemDataset(isByte ? source : *vrt, k, pixels, loadLock, loadMessage);
  if (mem) {
    int bx = 0, by = 0;
    vrt->GetRasterBand(1)->GetBlockSize(&bx, &by);
    vrt.reset();
    std::unique_ptr<ThreadLocalOption> blockSize;
    // Square power-of-two blocks carry over to the overviews, 128 x 128 as 128; row strips such as
    // 600 x 1 do not qualify.
    if (bx == by && bx >= 64 && bx <= 4096 && IsPowerOfTwo(bx)) {
      blockSize = std::make_unique<ThreadLocalOption>("GDAL_TIFF_OVR_BLOCKSIZE",
                                                      std::to_string(bx).c_str());
    } else {
      CPLSetThreadLocalConfigOption("GDAL_TIFF_OVR_BLOCKSIZE", nullptr);
    }
    std::vector<GDALRasterBand*> bands;
    for (int b = 1; b <= k; ++b) bands.push_back(mem->GetRasterBand(b));
    CPLErrorReset();
    const CPLErr err = GTIFFBuildOverviews(ovrPath.c_str(), k, bands.data(),
                                           static_cast<int>(levels.size()), levels.data(),
                                           "AVERAGE", GDALDummyProgress, nullptr, nullptr);
    blockSize.reset();
    mem.reset();
    if (err != CE_None) {
      message = "overview build failed: " + LastGdalError();
      return false;
    }
    return true;
  }
  // An empty text marks the failed allocation. The VRT is still open on this path, since it is
  // closed only once a copy exists.
  if (loadMessage.empty()) {
    // No memory for a whole copy: build through the VRT, one worker at a time.
    std::lock_guard<std::mutex> lock(loadLock);
    return BuildInternalOverviews(*vrt, message);
  }
  message = loadMessage;
  return false;
}

}  // namespace lumetra::pg
