#include "tools/trianor/features.h"

#include <gdal.h>
#include <cpl_vsi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <numeric>
#include <sstream>

#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/trianor/binary_io.h"
#include "tools/trianor/mat_pool.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/verdict.h"
#include "base/atomic_file.h"
#include "base/parallel_for.h"
#include "base/resource_usage.h"
#include "base/worker.h"

namespace lumetra::at {

namespace fs = std::filesystem;

namespace {

constexpr int kNoLimit = 1073741824;
constexpr std::int64_t kLargeFile = 268435456;  // 256 MiB
constexpr std::int64_t kChunk = 67108864;       // 64 MiB
constexpr std::uint32_t kMaxCachedKeypoints = 1000000;
constexpr char kFeatureMagic[4] = {'3', 'F', 'T', 'S'};
// The detector's levels per raster pixel (the raster is enlarged twice).
constexpr double kSiftBytesPerPixel = 240;

// At most two whole-file or overview reads at once, whatever the worker count.
base::CountingGate& FileReadGate() {
  static base::CountingGate gate(2);
  return gate;
}

std::atomic<unsigned long long> gMemFileCounter{0};

// GDAL's driver registration may not run on two threads at once, not even
// when the drivers are already registered: a second call rewrites strings of
// the driver registry while another reads or rewrites them, and the feature
// workers all start with an image read. Concurrent calls corrupted the heap
// ("malloc(): unaligned tcache chunk detected") at the start of a run.
void RegisterGdalDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (GDALGetDriverCount() == 0) GDALAllRegister();
  });
}

int Substituted(int maxSize) { return maxSize > 0 ? maxSize : kNoLimit; }

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void KeyBytes(const FeatureCacheKey& key, char out[32]) {
  PutLe(out, key.fileSize);
  PutLe(out + 8, key.writeTime);
  PutLe(out + 16, key.maxSize);
  PutLe(out + 20, key.maxFeatures);
  PutLe(out + 24, key.grid);
  PutLe(out + 28, key.gridFeatures);
}

// The resident memory of this process now, in bytes; 0 when unknown.
std::size_t ResidentMemory() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(page) : 0;
}

cv::Ptr<cv::SIFT> MakeSift(int nfeatures) { return cv::SIFT::create(nfeatures, 3, 0.02, 10.0, 1.6); }

// The images of a photograph's size the stage's budget holds at once: their
// detector runs on tiles small enough for this many in work together.
constexpr int kImagesInBudget = 4;

// The most raster pixels one run of the detector may take under the stage's
// budget: 80 % of the budget's share of one of kImagesInBudget images, the
// rest for the image itself and the features kept. The tiles follow from the
// budget alone, never from the thread count, so that a block's features do
// not depend on --threads.
double SiftRegionPixels(const FeatureOptions& options) {
  return options.memoryBudget > 0 ? 0.8 * options.memoryBudget / kImagesInBudget / kSiftBytesPerPixel : HUGE_VAL;
}

// Grey of a multi-band pixel-interleaved raster of 1..3 bands.
cv::Mat ToGrey(const cv::Mat& bands) {
  if (bands.channels() == 3) {
    cv::Mat grey;
    cv::cvtColor(bands, grey, cv::COLOR_RGB2GRAY);
    return grey;
  }
  if (bands.channels() == 2) {
    cv::Mat grey;
    cv::extractChannel(bands, grey, 0);
    return grey;
  }
  return bands;
}

// 16-bit to 8-bit between the 0.5 and 99.5 percent samples of every seventh row and column.
cv::Mat Stretch16(const cv::Mat& grey) {
  std::vector<std::uint16_t> samples;
  for (int r = 0; r < grey.rows; r += 7)
    for (int c = 0; c < grey.cols; c += 7) samples.push_back(grey.at<std::uint16_t>(r, c));
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  double lo = 0, hi = 0;
  if (n > 0) {
    lo = samples[n / 200];
    hi = samples[n - n / 200 - 1];
  }
  const double range = std::max(hi, lo + 1) - lo;
  cv::Mat out;
  grey.convertTo(out, CV_8U, 255.0 / range, -lo * 255.0 / range);
  return out;
}

// Bands 1..min(N, 3) of `ds` over the full extent into a buffer of bw x bh.
bool ReadBands(GDALDatasetH ds, int bw, int bh, bool byteData, cv::Mat& out) {
  const int n = std::min(GDALGetRasterCount(ds), 3);
  if (n < 1) return false;
  const int type = byteData ? CV_8UC(n) : CV_16UC(n);
  out.create(bh, bw, type);
  const int elem = byteData ? 1 : 2;
  int bandMap[3] = {1, 2, 3};
  const CPLErr err = GDALDatasetRasterIO(ds, GF_Read, 0, 0, GDALGetRasterXSize(ds), GDALGetRasterYSize(ds),
                                         out.data, bw, bh, byteData ? GDT_Byte : GDT_UInt16, n, bandMap,
                                         static_cast<GSpacing>(elem) * n, static_cast<GSpacing>(out.step[0]),
                                         elem);
  return err == CE_None;
}

cv::Mat ToEightBit(const cv::Mat& bands) {
  cv::Mat grey = ToGrey(bands);
  return grey.depth() == CV_8U ? grey : Stretch16(grey);
}

// Reduced read through the file's own 8-bit overviews (only files of 256 MiB or more).
bool ReadImageOverview(const fs::path& path, int maxSide, cv::Mat& out, double& scaleX, double& scaleY) {
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
  if (!ds) return false;
  bool ok = false;
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  const int wf = GDALGetRasterXSize(ds), hf = GDALGetRasterYSize(ds);
  if (band && GDALGetOverviewCount(band) > 0 && GDALGetRasterDataType(band) == GDT_Byte) {
    const double d = std::max(1.0, static_cast<double>(std::max(wf, hf)) / maxSide);
    const int tw = std::max(1L, std::lround(wf / d)), th = std::max(1L, std::lround(hf / d));
    int chosenW = 0, chosenH = 0;
    for (int k = 0; k < GDALGetOverviewCount(band); ++k) {
      GDALRasterBandH ov = GDALGetOverview(band, k);
      if (!ov) continue;
      const int ow = GDALGetRasterBandXSize(ov), oh = GDALGetRasterBandYSize(ov);
      if (ow >= 2 * tw && ow < wf && (chosenW == 0 || ow < chosenW)) {
        chosenW = ow;
        chosenH = oh;
      }
    }
    if (chosenW > 0) {
      cv::Mat bands;
      bool read = false;
      {
        base::CountingGate::Hold hold(FileReadGate());
        read = ReadBands(ds, chosenW, chosenH, true, bands);
      }
      if (read) {
        const cv::Mat grey = ToGrey(bands);
        cv::resize(grey, out, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
        scaleX = static_cast<double>(wf) / tw;
        scaleY = static_cast<double>(hf) / th;
        ok = true;
      }
    }
  }
  GDALClose(ds);
  return ok;
}

bool ReadFileToMemory(const fs::path& path, std::vector<char>& bytes, const ReadProgressFn& progress) {
  base::CountingGate::Hold hold(FileReadGate());
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes.resize(static_cast<std::size_t>(size));
  std::int64_t done = 0;
  while (done < size) {
    const std::int64_t n = std::min<std::int64_t>(kChunk, size - done);
    if (!in.read(bytes.data() + done, n)) return false;
    done += n;
    if (size > kLargeFile && progress) progress(done / 1048576.0, size / 1048576.0);
  }
  return true;
}

struct DetectedFeatures {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;  // CV_32F, one row per keypoint
};

void Append(DetectedFeatures& to, const std::vector<cv::KeyPoint>& kps, const cv::Mat& desc,
            const std::vector<int>& rows) {
  for (int r : rows) {
    to.keypoints.push_back(kps[r]);
    to.descriptors.push_back(desc.row(r));
  }
}

// Indices ordered by response, strongest first, detector order among equals.
std::vector<int> ByStrength(const std::vector<cv::KeyPoint>& kps) {
  std::vector<int> order(kps.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return kps[a].response > kps[b].response; });
  return order;
}

// A raster beyond the stage's memory is described on overlapping tiles. The
// detector enlarges the raster twice before its first octave and takes about
// kSiftBytesPerPixel bytes per raster pixel for its levels; a tile holds at
// most the pixels the budget allows. A keypoint is taken from the one tile
// whose core holds it: it lies at least kSiftTileMargin pixels inside that
// tile's cut edges. The library's blurs reach a few sigmas: on a 3600 x 2700
// survey photograph cut into 3 x 3 tiles, every keypoint of the octaves up to
// the second and 150 of the 153 of the third are the whole raster's (within
// 0.001 px and the response's float precision); of the 61 of the coarser
// octaves about half are, the others moved within their own blur of a cut.
// Cuts lie on multiples of kSiftTileStep and margins on half of it: every
// octave up to the seventh of a tile then samples the same pixels as that
// octave over the whole raster. Cores are kept at least two margins wide.
constexpr int kSiftTileMargin = 128;
constexpr int kSiftTileStep = 256;

// Runs body(0) .. body(count - 1), the tiles of one pass of the detector,
// each once, in any order and on any thread; returns when all have run.
using ForEachTile = std::function<void(int count, const std::function<void(int)>& body)>;

void TilesInOrder(int count, const std::function<void(int)>& body) {
  for (int t = 0; t < count; ++t) body(t);
}

struct SiftTile {
  cv::Rect core;    // the pixels whose keypoints this tile gives
  cv::Rect region;  // the pixels the detector reads: the core grown by the margin
};

std::vector<SiftTile> SiftTilesOf(int width, int height, double maxRegionPixels) {
  const auto cuts = [](int size, int parts) {
    std::vector<int> at{0};
    for (int k = 1; k < parts; ++k)
      at.push_back(static_cast<int>(std::lround(static_cast<double>(size) * k / parts / kSiftTileStep)) *
                   kSiftTileStep);
    at.push_back(size);
    return at;
  };
  const cv::Rect whole(0, 0, width, height);
  int cols = 1, rows = 1;
  std::vector<SiftTile> tiles;
  for (;;) {
    const std::vector<int> xs = cuts(width, cols), ys = cuts(height, rows);
    tiles.clear();
    double largest = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        SiftTile tile;
        tile.core = cv::Rect(xs[c], ys[r], xs[c + 1] - xs[c], ys[r + 1] - ys[r]);
        tile.region = cv::Rect(tile.core.x - kSiftTileMargin, tile.core.y - kSiftTileMargin,
                               tile.core.width + 2 * kSiftTileMargin, tile.core.height + 2 * kSiftTileMargin) &
                      whole;
        largest = std::max(largest, static_cast<double>(tile.region.area()));
        tiles.push_back(tile);
      }
    if (largest <= maxRegionPixels) break;
    // Cut the longer core side next, while the cores stay wide enough.
    const bool moreCols = width / (cols + 1) >= 2 * kSiftTileMargin;
    const bool moreRows = height / (rows + 1) >= 2 * kSiftTileMargin;
    if (moreCols && (width / cols >= height / rows || !moreRows))
      ++cols;
    else if (moreRows)
      ++rows;
    else
      break;
  }
  // The largest first: the smaller tiles then take its freed buffers.
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const SiftTile& a, const SiftTile& b) { return a.region.area() > b.region.area(); });
  return tiles;
}

// The tile whose core holds `pt`, or lies nearest to it.
int TileOf(const std::vector<SiftTile>& tiles, const cv::Point2f& pt) {
  int best = 0;
  double bestDistance = HUGE_VAL;
  for (int t = 0; t < static_cast<int>(tiles.size()); ++t) {
    const cv::Rect& c = tiles[t].core;
    const double dx = std::max({0.0, c.x - static_cast<double>(pt.x), pt.x - (c.x + c.width) + 1e-3});
    const double dy = std::max({0.0, c.y - static_cast<double>(pt.y), pt.y - (c.y + c.height) + 1e-3});
    const double d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = t;
    }
  }
  return best;
}

// What MakeSift(nfeatures)->detect gives over the raster, found tile by tile:
// the union of the tiles' own keypoints in the detector's order and with its
// cut to the strongest `nfeatures` (all when 0 or less).
std::vector<cv::KeyPoint> DetectOnTiles(const cv::Mat& raster, int nfeatures, const std::vector<SiftTile>& tiles,
                                        const ForEachTile& forEachTile) {
  std::vector<cv::KeyPoint> kps;
  if (tiles.size() <= 1) {
    MakeSift(nfeatures)->detect(raster, kps);
    return kps;
  }
  std::vector<std::vector<cv::KeyPoint>> inCore(tiles.size());
  forEachTile(static_cast<int>(tiles.size()), [&](int t) {
    const cv::Rect& region = tiles[t].region;
    std::vector<cv::KeyPoint> found;
    MakeSift(0)->detect(raster(region), found);
    for (cv::KeyPoint kp : found) {
      kp.pt.x += static_cast<float>(region.x);
      kp.pt.y += static_cast<float>(region.y);
      const cv::Rect& core = tiles[t].core;
      if (kp.pt.x >= core.x && kp.pt.x < core.x + core.width && kp.pt.y >= core.y && kp.pt.y < core.y + core.height)
        inCore[t].push_back(kp);
    }
  });
  for (const std::vector<cv::KeyPoint>& own : inCore) kps.insert(kps.end(), own.begin(), own.end());
  cv::KeyPointsFilter::removeDuplicatedSorted(kps);
  if (nfeatures > 0) cv::KeyPointsFilter::retainBest(kps, nfeatures);
  return kps;
}

// The descriptors of `kps` (found by the detector over the raster or its
// tiles), one row each in their order: each keypoint is described on the
// tile whose core holds it. Given keypoints, SIFT starts the pyramid at their
// finest octave, so a keypoint of octave -1 goes with those of every tile,
// and its descriptor is dropped, to describe them on the pyramid they were
// found on (octave -1 is the raster enlarged twice).
cv::Mat DescribeOnTiles(const cv::Mat& raster, const std::vector<cv::KeyPoint>& kps,
                        const std::vector<SiftTile>& tiles, const ForEachTile& forEachTile) {
  cv::Mat out(static_cast<int>(kps.size()), 128, CV_32F);
  std::vector<std::vector<int>> members(tiles.size());
  for (int k = 0; k < static_cast<int>(kps.size()); ++k) members[TileOf(tiles, kps[k].pt)].push_back(k);
  const int octaveMinusOne = 255 | (1 << 8);  // octave -1, layer 1
  // Every tile writes the rows of its own keypoints only.
  forEachTile(static_cast<int>(tiles.size()), [&](int t) {
    if (members[t].empty()) return;
    const cv::Rect& region = tiles[t].region;
    std::vector<cv::KeyPoint> local;
    local.reserve(members[t].size() + 1);
    for (int k : members[t]) {
      cv::KeyPoint kp = kps[k];
      kp.pt.x -= static_cast<float>(region.x);
      kp.pt.y -= static_cast<float>(region.y);
      local.push_back(kp);
    }
    local.emplace_back(cv::Point2f(0.5f * region.width, 0.5f * region.height), 2.f, 0.f, 0.f, octaveMinusOne);
    cv::Mat desc;
    MakeSift(0)->detectAndCompute(raster(region), cv::noArray(), local, desc, true);
    for (std::size_t m = 0; m < members[t].size(); ++m) desc.row(static_cast<int>(m)).copyTo(out.row(members[t][m]));
  });
  return out;
}

// What MakeSift(nfeatures)->detectAndCompute gives over the raster, found
// on the tiles that `maxRegionPixels` allows.
DetectedFeatures DetectAndDescribe(const cv::Mat& raster, int nfeatures, double maxRegionPixels,
                                   const ForEachTile& forEachTile) {
  DetectedFeatures found;
  const std::vector<SiftTile> tiles = SiftTilesOf(raster.cols, raster.rows, maxRegionPixels);
  if (tiles.size() == 1) {
    MakeSift(nfeatures)->detectAndCompute(raster, cv::noArray(), found.keypoints, found.descriptors);
    return found;
  }
  found.keypoints = DetectOnTiles(raster, nfeatures, tiles, forEachTile);
  found.descriptors = DescribeOnTiles(raster, found.keypoints, tiles, forEachTile);
  return found;
}

// SIFT on 3840-pixel tiles (each grown by 128 pixels), `budget` features in all.
DetectedFeatures ExtractTiledFeatures(const cv::Mat& raster, int budget, double maxRegionPixels,
                                      const ForEachTile& forEachTile) {
  const int wd = raster.cols, ht = raster.rows;
  const int cols = std::max(1, (wd + 3839) / 3840), rows = std::max(1, (ht + 3839) / 3840);
  const int quota = std::max(1, budget / (cols * rows));
  DetectedFeatures out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int x0 = c * wd / cols, x1 = (c + 1) * wd / cols, y0 = r * ht / rows, y1 = (r + 1) * ht / rows;
      const int gx0 = std::max(0, x0 - 128), gy0 = std::max(0, y0 - 128);
      const int gx1 = std::min(wd, x1 + 128), gy1 = std::min(ht, y1 + 128);
      const DetectedFeatures tile =
          DetectAndDescribe(raster(cv::Rect(gx0, gy0, gx1 - gx0, gy1 - gy0)), quota + quota / 4, maxRegionPixels,
                            forEachTile);
      std::vector<cv::KeyPoint> inside;
      std::vector<int> insideRows;
      for (int k = 0; k < static_cast<int>(tile.keypoints.size()); ++k) {
        cv::KeyPoint kp = tile.keypoints[k];
        kp.pt.x += gx0;
        kp.pt.y += gy0;
        if (kp.pt.x >= x0 && kp.pt.x < x1 && kp.pt.y >= y0 && kp.pt.y < y1) {
          inside.push_back(kp);
          insideRows.push_back(k);
        }
      }
      std::vector<int> order = ByStrength(inside);
      if (static_cast<int>(order.size()) > quota) order.resize(quota);
      for (int k : order) {
        out.keypoints.push_back(inside[k]);
        out.descriptors.push_back(tile.descriptors.row(insideRows[k]));
      }
    }
  return out;
}

// The full level (from `detectFull`) followed by SIFT on the raster reduced to
// `side` pixels, whose keypoints are carried back to the raster.
template <typename DetectFull>
DetectedFeatures DetectTwoLevels(const cv::Mat& raster, int side, int coarseBudget, double maxRegionPixels,
                                 const ForEachTile& forEachTile, DetectFull detectFull) {
  const int longer = std::max(raster.cols, raster.rows);
  const double d = static_cast<double>(side) / longer;
  const int rw = std::max(1, static_cast<int>(std::lround(raster.cols * d)));
  const int rh = std::max(1, static_cast<int>(std::lround(raster.rows * d)));
  cv::Mat reduced;
  cv::resize(raster, reduced, cv::Size(rw, rh), 0, 0, cv::INTER_AREA);
  DetectedFeatures coarse = DetectAndDescribe(reduced, coarseBudget, maxRegionPixels, forEachTile);
  std::vector<cv::KeyPoint>& small = coarse.keypoints;
  const cv::Mat& smallDesc = coarse.descriptors;
  const double ex = static_cast<double>(raster.cols) / rw, ey = static_cast<double>(raster.rows) / rh;
  for (cv::KeyPoint& kp : small) {
    kp.pt.x = static_cast<float>((kp.pt.x + 0.25) * ex - 0.25);
    kp.pt.y = static_cast<float>((kp.pt.y + 0.25) * ey - 0.25);
    kp.size = static_cast<float>(kp.size * ex);
  }
  DetectedFeatures found = detectFull(raster);
  std::vector<int> all(small.size());
  std::iota(all.begin(), all.end(), 0);
  Append(found, small, smallDesc, all);
  return found;
}

// The raster an image is read into for the detector (longest side at most
// maxSize), from its size in the block.
cv::Size ReadSize(const AtImage& image, const FeatureOptions& options) {
  const double w = std::max(1, image.widthPx), h = std::max(1, image.heightPx);
  const double d = std::max(1.0, std::max(w, h) / Substituted(options.maxSize));
  return {static_cast<int>(std::max(1L, std::lround(w / d))), static_cast<int>(std::max(1L, std::lround(h / d)))};
}

// The most pixels one run of the detector reads for the image, and the tiles
// of its largest run (1: the detector sees its whole raster, or its whole
// 3840-pixel tiles on an image longer than 8000 pixels).
std::pair<double, int> SiftRunPixels(const AtImage& image, const FeatureOptions& options) {
  const cv::Size read = ReadSize(image, options);
  const double maxRegion = SiftRegionPixels(options);
  const auto largest = [&](int w, int h) {
    const std::vector<SiftTile> tiles = SiftTilesOf(w, h, maxRegion);
    double pixels = 0;
    for (const SiftTile& t : tiles) pixels = std::max(pixels, static_cast<double>(t.region.area()));
    return std::make_pair(pixels, static_cast<int>(tiles.size()));
  };
  if (std::max(read.width, read.height) <= 8000) return largest(read.width, read.height);
  // A tile of the full level with its 128-pixel margins, and the 3200-pixel copy.
  const auto full = largest(std::min(read.width, 3840 + 256), std::min(read.height, 3840 + 256));
  const double d = 3200.0 / std::max(read.width, read.height);
  const auto reduced = largest(std::max(1, static_cast<int>(std::lround(read.width * d))),
                               std::max(1, static_cast<int>(std::lround(read.height * d))));
  return {std::max(full.first, reduced.first), std::max(full.second, reduced.second)};
}

// Descriptors of the keypoints `rows` of `kps` (found by DetectOnTiles on
// `raster` and `tiles`), in that order: the values detectAndCompute gives
// them. A full-size photograph has ten times more keypoints than a run keeps,
// and describing them all was most of the feature stage.
DetectedFeatures DescribeDetected(const cv::Mat& raster, const std::vector<cv::KeyPoint>& kps,
                                  const std::vector<int>& rows, const std::vector<SiftTile>& tiles,
                                  const ForEachTile& forEachTile) {
  DetectedFeatures out;
  if (rows.empty()) return out;
  out.keypoints.reserve(rows.size());
  for (int r : rows) out.keypoints.push_back(kps[r]);
  out.descriptors = DescribeOnTiles(raster, out.keypoints, tiles, forEachTile);
  return out;
}

// SIFT over the whole raster keeping at most `budget` keypoints (all when 0
// or less), those of the coarsest octaves first and, within an octave, the
// strongest first. The detector's own cut keeps the strongest responses, which
// on a full-size photograph are mostly fine detail that does not repeat from
// another place (low-textured fields, sensor noise, JPEG blocks): on the
// seneca strips that cut verified 17 of the 23 pairs and no pair across the
// strips. Only the kept keypoints are described.
DetectedFeatures DetectCoarsestFirst(const cv::Mat& raster, int budget, double maxRegionPixels,
                                     const ForEachTile& forEachTile) {
  if (budget <= 0) return DetectAndDescribe(raster, 0, maxRegionPixels, forEachTile);
  const std::vector<SiftTile> tiles = SiftTilesOf(raster.cols, raster.rows, maxRegionPixels);
  DetectedFeatures found;
  found.keypoints = DetectOnTiles(raster, 0, tiles, forEachTile);
  const auto octave = [](const cv::KeyPoint& kp) { return static_cast<int>(static_cast<std::int8_t>(kp.octave & 255)); };
  std::vector<int> order(found.keypoints.size());
  std::iota(order.begin(), order.end(), 0);
  if (static_cast<int>(order.size()) > budget) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int oa = octave(found.keypoints[a]), ob = octave(found.keypoints[b]);
      return oa != ob ? oa > ob : found.keypoints[a].response > found.keypoints[b].response;
    });
    order.resize(budget);
  }
  return DescribeDetected(raster, found.keypoints, order, tiles, forEachTile);
}

// The kept keypoint indices after spreading over the grid (all of them in
// detector order without spreading).
std::vector<int> SpreadOverGrid(const std::vector<cv::KeyPoint>& kps, const FeatureOptions& o, int width,
                                int height) {
  std::vector<int> all(kps.size());
  std::iota(all.begin(), all.end(), 0);
  if (o.grid <= 0) return all;
  std::vector<int> order = ByStrength(kps);
  const int k = o.gridFeatures > 0 ? o.gridFeatures : o.maxFeatures;
  if (!(k > 0 && k < static_cast<int>(kps.size()))) return order;
  const int g = o.grid;
  const int rows = std::max(1, static_cast<int>(std::lround(static_cast<double>(g) * height / width)));
  const int quota = std::max(1, k / (g * rows));
  std::vector<int> cellCount(static_cast<std::size_t>(g) * rows, 0);
  std::vector<char> selected(kps.size(), 0);
  int count = 0;
  for (int i : order) {
    const int c = std::clamp(static_cast<int>(g * kps[i].pt.x / width), 0, g - 1);
    const int r = std::clamp(static_cast<int>(rows * kps[i].pt.y / height), 0, rows - 1);
    if (cellCount[r * g + c] < quota) {
      ++cellCount[r * g + c];
      selected[i] = 1;
      ++count;
    }
  }
  for (int i : order) {
    if (count >= k) break;
    if (!selected[i]) {
      selected[i] = 1;
      ++count;
    }
  }
  std::vector<int> kept;
  for (int i : order)
    if (selected[i]) kept.push_back(i);
  for (int i : order)
    if (!selected[i]) kept.push_back(i);
  if (o.maxFeatures > 0 && static_cast<int>(kept.size()) > o.maxFeatures) kept.resize(o.maxFeatures);
  return kept;
}

// ExtractImageFeatures with the tiles of its detector run by `forEachTile`.
bool ExtractImageFeaturesOn(const AtImage& image, const FeatureOptions& options, ImageFeatures& features,
                            std::string& error, const ReadProgressFn& readProgress, const ForEachTile& forEachTile);

// Finds (or reads from the cache) the features of image i.
void ExtractOne(int i, const std::vector<AtImage>& images, const FeatureOptions& options,
                std::vector<ImageFeatures>& features, std::vector<std::string>& warnings,
                const std::function<void(int, int, const std::string&)>& progress, std::atomic<int>& done,
                std::mutex& mutex, PyramidMemoryGate& gate, TileWork& tiles, const std::atomic<bool>* cancel) {
  const int total = static_cast<int>(images.size());
  auto report = [&](int d, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (progress) progress(d, total, text);
  };
  const AtImage& image = images[i];
  const FeatureCacheKey key = MakeFeatureCacheKey(image, options);
  const fs::path cachePath = options.cacheFolder.empty() ? fs::path() : FeatureCachePath(options, image.name);
  if (cachePath.empty() || !ReadFeatureCache(cachePath, key, features[i])) {
    if (!gate.Enter(cancel)) return;
    struct Leave {
      PyramidMemoryGate& gate;
      ~Leave() { gate.Leave(); }
    } leave{gate};
    report(done.load(), image.name + ": lettura");
    features[i] = ImageFeatures{};
    std::string error;
    bool ok = false;
    try {
      ok = ExtractImageFeaturesOn(
          image, options, features[i], error,
          [&](double readMb, double totalMb) {
            report(done.load(), Format("%s: letti %.0f di %.0f MB", image.name.c_str(), readMb, totalMb));
          },
          [&tiles](int count, const std::function<void(int)>& body) { tiles.Run(count, body); });
    } catch (const std::bad_alloc&) {
      error = "out of memory (lower the image size)";
    } catch (const cv::Exception& e) {
      error = e.code == cv::Error::StsNoMem ? "out of memory (lower the image size)" : e.what();
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!ok) features[i] = ImageFeatures{};
    if (ok && !cachePath.empty()) WriteFeatureCache(cachePath, key, features[i]);
    if (!ok) {
      std::lock_guard<std::mutex> lock(mutex);
      warnings.push_back(image.name + ": " + error + ", no features");
    }
  }
  const int d = done.fetch_add(1) + 1;
  report(d, image.name);
}

}  // namespace

FeatureCacheKey MakeFeatureCacheKey(const std::string& rasterPath, const FeatureOptions& options) {
  FeatureCacheKey key;
  struct stat st {};
  if (::stat(rasterPath.c_str(), &st) == 0) {
    key.fileSize = static_cast<std::int64_t>(st.st_size);
    // Seconds between 1601-01-01 and 1970-01-01.
    key.writeTime = (static_cast<std::int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 100;
  }
  key.maxSize = options.maxSize;
  key.maxFeatures = options.maxFeatures;
  key.grid = options.grid;
  key.gridFeatures = options.gridFeatures;
  return key;
}

FeatureCacheKey MakeFeatureCacheKey(const AtImage& image, const FeatureOptions& options) {
  FeatureCacheKey key = MakeFeatureCacheKey(image.rasterPath, options);
  // Keypoints found on tiles are not quite those of the whole raster: the
  // tile count of the image's largest detector run, less one, goes into bits
  // 58 to 62 of the time (ticks since 1601 stay below 2^58 until 2514), so
  // that a file written for another layout is not taken, and bit 57 is
  // flipped for the 128-pixel margins (files of the earlier 512-pixel
  // margins had it as the time left it). One tile leaves the time as it is.
  const int tiles = SiftRunPixels(image, options).second;
  if (tiles > 1 && key.writeTime != INT64_MIN)
    key.writeTime ^= (static_cast<std::int64_t>(std::min(tiles - 1, 31)) << 58) ^ (std::int64_t{1} << 57);
  return key;
}

fs::path FeatureCachePath(const FeatureOptions& options, const std::string& name) {
  const fs::path own = fs::path(name + ".sift");
  return own.is_absolute() ? own : options.cacheFolder / own;
}

bool ReadFeatureCache(const fs::path& path, const FeatureCacheKey& key, ImageFeatures& features) {
  features = ImageFeatures{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[40];
  if (!in.read(head, sizeof head)) return false;
  char expected[32];
  KeyBytes(key, expected);
  if (std::memcmp(head, kFeatureMagic, 4) != 0 || std::memcmp(head + 4, expected, 32) != 0) return false;
  const std::uint32_t n = GetLe<std::uint32_t>(head + 36);
  if (n > kMaxCachedKeypoints) return false;
  // A file shorter than it claims is refused before anything is allocated for it.
  in.seekg(0, std::ios::end);
  if (static_cast<std::streamoff>(in.tellg()) < 40 + 140 * static_cast<std::streamoff>(n)) return false;
  in.seekg(40);
  std::vector<char> points(static_cast<std::size_t>(n) * 12);
  ImageFeatures read;
  read.descriptors.resize(static_cast<std::size_t>(n) * 128);
  if (!in.read(points.data(), static_cast<std::streamsize>(points.size())) ||
      !in.read(reinterpret_cast<char*>(read.descriptors.data()), static_cast<std::streamsize>(read.descriptors.size())))
    return false;
  read.keypoints.resize(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const char* p = points.data() + 12 * static_cast<std::size_t>(k);
    read.keypoints[k] = {GetLe<float>(p), GetLe<float>(p + 4), GetLe<float>(p + 8)};
  }
  features = std::move(read);
  return true;
}

bool WriteFeatureCache(const fs::path& path, const FeatureCacheKey& key, const ImageFeatures& features) {
  const std::size_t n = features.keypoints.size();
  if (features.descriptors.size() != n * 128) return false;
  std::string bytes(40 + 140 * n, '\0');
  std::memcpy(bytes.data(), kFeatureMagic, 4);
  KeyBytes(key, bytes.data() + 4);
  PutLe(bytes.data() + 36, static_cast<std::uint32_t>(n));
  for (std::size_t k = 0; k < n; ++k) {
    char* p = bytes.data() + 40 + 12 * k;
    PutLe(p, features.keypoints[k].x);
    PutLe(p + 4, features.keypoints[k].y);
    PutLe(p + 8, features.keypoints[k].size);
  }
  if (n) std::memcpy(bytes.data() + 40 + 12 * n, features.descriptors.data(), 128 * n);
  return base::WriteFileAtomic(path, bytes).ok();
}

bool ReadImageForFeatures(const fs::path& path, int maxSide, GreyRaster& raster, double& scaleX, double& scaleY,
                          std::string& error, const ReadProgressFn& readProgress) {
  RegisterGdalDrivers();
  raster = GreyRaster{};
  cv::Mat grey;
  if (!(FileSize(path.string()) >= kLargeFile && ReadImageOverview(path, maxSide, grey, scaleX, scaleY))) {
    std::vector<char> bytes;
    if (!ReadFileToMemory(path, bytes, readProgress)) {
      error = "not readable";
      return false;
    }
    const std::string memName =
        "/vsimem/lumetra_at_" + std::to_string(gMemFileCounter.fetch_add(1)) + "_" + path.filename().string();
    VSILFILE* mem = VSIFileFromMemBuffer(memName.c_str(), reinterpret_cast<GByte*>(bytes.data()),
                                         static_cast<vsi_l_offset>(bytes.size()), FALSE);
    if (!mem) {
      error = "not readable";
      return false;
    }
    VSIFCloseL(mem);
    struct Unlink {
      const std::string& name;
      ~Unlink() { VSIUnlink(name.c_str()); }
    } unlink{memName};
    GDALDatasetH ds = GDALOpenEx(memName.c_str(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
    if (!ds) {
      error = "not readable";
      return false;
    }
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    const bool byteData = band && GDALGetRasterDataType(band) == GDT_Byte;
    cv::Mat bands;
    const bool read = band && ReadBands(ds, w, h, byteData, bands);
    GDALClose(ds);
    if (!read) {
      error = "read failed";
      return false;
    }
    grey = ToEightBit(bands);
    const double d = std::max(1.0, static_cast<double>(std::max(w, h)) / maxSide);
    const int rw = std::max(1L, std::lround(w / d)), rh = std::max(1L, std::lround(h / d));
    scaleX = static_cast<double>(w) / rw;
    scaleY = static_cast<double>(h) / rh;
    if (rw != w || rh != h) {
      cv::Mat reduced;
      cv::resize(grey, reduced, cv::Size(rw, rh), 0, 0, cv::INTER_AREA);
      grey = reduced;
    }
  }
  raster.width = grey.cols;
  raster.height = grey.rows;
  raster.pixels.resize(static_cast<std::size_t>(grey.cols) * grey.rows);
  for (int r = 0; r < grey.rows; ++r) std::memcpy(raster.pixels.data() + r * grey.cols, grey.ptr(r), grey.cols);
  return true;
}

namespace {

bool ExtractImageFeaturesOn(const AtImage& image, const FeatureOptions& options, ImageFeatures& features,
                            std::string& error, const ReadProgressFn& readProgress, const ForEachTile& forEachTile) {
  GreyRaster read;
  double scaleX = 1, scaleY = 1;
  if (!ReadImageForFeatures(image.rasterPath, Substituted(options.maxSize), read, scaleX, scaleY, error, readProgress))
    return false;
  const cv::Mat raster(read.height, read.width, CV_8U, read.pixels.data());
  const int spreadCount = options.gridFeatures > 0 ? options.gridFeatures : options.maxFeatures;
  const bool spreading = options.grid > 0 && spreadCount > 0;
  const int longer = std::max(read.width, read.height);
  DetectedFeatures found;
  std::vector<int> kept;
  const double maxRegion = SiftRegionPixels(options);
  if (longer <= 8000 && spreading && options.maxFeatures > 0) {
    // At most maxFeatures survive the spreading: only they are described.
    const std::vector<SiftTile> tiles = SiftTilesOf(read.width, read.height, maxRegion);
    const std::vector<cv::KeyPoint> detected = DetectOnTiles(raster, 0, tiles, forEachTile);
    found = DescribeDetected(raster, detected, SpreadOverGrid(detected, options, read.width, read.height), tiles,
                             forEachTile);
    kept.resize(found.keypoints.size());
    std::iota(kept.begin(), kept.end(), 0);
  } else {
    if (longer <= 8000) {
      if (spreading)
        found = DetectAndDescribe(raster, 0, maxRegion, forEachTile);
      else
        found = DetectCoarsestFirst(raster, options.maxFeatures, maxRegion, forEachTile);
    } else {
      found = DetectTwoLevels(raster, 3200, options.maxFeatures / 2, maxRegion, forEachTile, [&](const cv::Mat& full) {
        return ExtractTiledFeatures(full, options.maxFeatures - options.maxFeatures / 2, maxRegion, forEachTile);
      });
    }
    kept = SpreadOverGrid(found.keypoints, options, read.width, read.height);
  }
  features.keypoints.resize(kept.size());
  features.descriptors.resize(kept.size() * 128);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const cv::KeyPoint& kp = found.keypoints[kept[k]];
    features.keypoints[k] = {static_cast<float>((kp.pt.x + 0.25) * scaleX), static_cast<float>((kp.pt.y + 0.25) * scaleY),
                             static_cast<float>(kp.size * scaleX)};
    const float* v = found.descriptors.ptr<float>(kept[k]);
    double s = 0;
    for (int j = 0; j < 128; ++j) s += std::fabs(v[j]);
    s = std::max(1e-12, s);
    for (int j = 0; j < 128; ++j)
      features.descriptors[k * 128 + j] =
          static_cast<std::uint8_t>(std::min(std::sqrt(std::fabs(v[j]) / s) * 512 + 0.5, 255.0));
  }
  return true;
}

}  // namespace

bool ExtractImageFeatures(const AtImage& image, const FeatureOptions& options, ImageFeatures& features,
                          std::string& error, const ReadProgressFn& readProgress) {
  return ExtractImageFeaturesOn(image, options, features, error, readProgress, TilesInOrder);
}

double FeaturePeakBytes(const std::vector<AtImage>& images, const FeatureOptions& options) {
  double peak = 0;
  for (const AtImage& image : images) {
    const double w = std::max(1, image.widthPx), h = std::max(1, image.heightPx);
    // A raster longer than 8000 pixels counts as the largest tile of its full
    // level can be, 4096 x 4096 pixels, whatever its short side.
    const cv::Size read = ReadSize(image, options);
    const double pixels = !(options.memoryBudget > 0) && std::max(read.width, read.height) > 8000
                              ? 16777216.0
                              : SiftRunPixels(image, options).first;
    peak = std::max(peak, 4 * w * h + kSiftBytesPerPixel * pixels);
  }
  return peak;
}

int FeatureWorkerCount(const std::vector<AtImage>& images, const FeatureOptions& options, int workers,
                       std::size_t availableBytes, std::vector<std::string>& warnings) {
  if (availableBytes == 0 || images.empty()) return workers;
  const double peak = FeaturePeakBytes(images, options);
  const double fit = 0.8 * static_cast<double>(availableBytes) / std::max(1.0, peak);
  const int n = fit >= workers ? workers : std::max(1, static_cast<int>(fit));
  if (n < workers) {
    warnings.push_back(Format("features on %d images at once instead of %d: %.1f GB each, %.1f GB free", n, workers,
                              peak / 1e9, static_cast<double>(availableBytes) / 1e9));
    return n;
  }
  return workers;
}

int FeatureBudgetCount(const std::vector<AtImage>& images, const FeatureOptions& options, int workers, int asked,
                       std::vector<std::string>& warnings) {
  if (!(options.memoryBudget > 0) || images.empty() || workers <= 1) return workers;
  const double peak = FeaturePeakBytes(images, options);
  const double fit = options.memoryBudget / std::max(1.0, peak);
  if (fit >= workers) return workers;
  const int n = std::max(1, static_cast<int>(fit));
  warnings.push_back(Format("features on %d images at once instead of %d: %.1f GB each, %.1f GB for the stage", n,
                            asked, peak / 1e9, options.memoryBudget / 1e9));
  return n;
}

bool ExtractFeatures(const std::vector<AtImage>& images, const FeatureOptions& options,
                     std::vector<ImageFeatures>& features, std::vector<std::string>& warnings,
                     const std::function<void(int, int, const std::string&)>& progress,
                     const std::atomic<bool>* cancel) {
  const MatPoolScope pool;  // the pyramids of one image are the buffers of the next
  features.assign(images.size(), ImageFeatures{});
  if (!options.cacheFolder.empty()) {
    std::error_code ec;
    fs::create_directories(options.cacheFolder, ec);
  }
  // Every worker holds an image's scale pyramid (about 2 GB for a 12-megapixel
  // photograph without a budget, a quarter of the budget with one): workers
  // beyond the cores the process may run on add nothing but that memory.
  const int threads = static_cast<int>(base::ThreadCountWithinCores(options.threads));
  const std::size_t freeAtStart = static_cast<std::size_t>(lumetra::base::AvailableMemoryBytes());
  const std::size_t warned = warnings.size();
  const int workers = FeatureBudgetCount(images, options,
                                         FeatureWorkerCount(images, options, threads, freeAtStart, warnings),
                                         threads, warnings);
  // The detector's own parallel parts take the threads that the memory
  // leaves without an image; the library's count is the caller's again after.
  const int libraryThreads = cv::getNumThreads();
  cv::setNumThreads(std::max(1, threads / workers));
  struct RestoreThreads {
    int count;
    ~RestoreThreads() { cv::setNumThreads(count); }
  } restoreThreads{libraryThreads};
  std::atomic<int> done{0};
  std::mutex mutex;
  const int total = static_cast<int>(images.size());
  // Fewer images at once than asked is said in the progress at once: the
  // stage then takes several times as long.
  if (warnings.size() > warned && progress) progress(0, total, warnings.back());
  const std::size_t residentAtStart = ResidentMemory();
  PyramidMemoryGate::Memory memory;
  if (freeAtStart > 0) {
    memory.available = [] { return static_cast<std::size_t>(lumetra::base::AvailableMemoryBytes()); };
    memory.held = [residentAtStart] {
      const std::size_t now = ResidentMemory();
      return now > residentAtStart ? now - residentAtStart : std::size_t{0};
    };
  }
  const double peak = FeaturePeakBytes(images, options);
  PyramidMemoryGate gate(workers, peak, memory, [&](int atOnce, double freeBytes) {
    const std::string text = Format("features on %d images at once instead of %d: %.1f GB each, %.1f GB free",
                                    atOnce, threads, peak / 1e9, freeBytes / 1e9);
    std::lock_guard<std::mutex> lock(mutex);
    warnings.push_back(text);
    if (progress) progress(done.load(), total, text);
  });
  // One item per image, then one per worker: a worker that takes one of
  // those has no image left to start and runs the tiles of the images still
  // in work.
  TileWork tiles(total);
  base::ParallelFor(images.size() + static_cast<std::size_t>(workers), static_cast<unsigned>(workers), [&](size_t i) {
    if (i >= images.size()) {
      tiles.Help();
      return;
    }
    struct Finished {
      TileWork& tiles;
      ~Finished() { tiles.ImageDone(); }
    } finished{tiles};
    if (cancel && cancel->load()) return;
    try {
      ExtractOne(static_cast<int>(i), images, options, features, warnings, progress, done, mutex, gate, tiles,
                 cancel);
    } catch (...) {
      // The stage stops at an exception: the images not started would never be finished.
      tiles.Abandon();
      throw;
    }
  });
  return !(cancel && cancel->load());
}

struct TileWork::Job {
  const std::function<void(int)>* body = nullptr;
  int count = 0;
  int started = 0;
  int finished = 0;
  std::exception_ptr error;
};

TileWork::TileWork(int images) : imagesLeft_(images) {}

bool TileWork::RunOne(std::unique_lock<std::mutex>& lock, Job* own) {
  Job* job = own && own->started < own->count ? own : (jobs_.empty() ? nullptr : jobs_.front());
  if (!job) return false;
  const int index = job->started++;
  if (job->started == job->count) std::erase(jobs_, job);
  lock.unlock();
  std::exception_ptr error;
  try {
    (*job->body)(index);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !job->error) job->error = error;
  if (++job->finished == job->count) changed_.notify_all();
  return true;
}

void TileWork::Run(int count, const std::function<void(int)>& body) {
  if (count <= 0) return;
  Job job;
  job.body = &body;
  job.count = count;
  std::unique_lock<std::mutex> lock(mutex_);
  if (count > 1) {
    jobs_.push_back(&job);
    changed_.notify_all();
  }
  while (job.finished < job.count)
    if (!RunOne(lock, &job)) changed_.wait(lock);
  // A job leaves the list when its last tile starts: no one refers to it now.
  lock.unlock();
  if (job.error) std::rethrow_exception(job.error);
}

void TileWork::ImageDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--imagesLeft_ <= 0) changed_.notify_all();
}

void TileWork::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  imagesLeft_ = 0;
  changed_.notify_all();
}

void TileWork::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (imagesLeft_ > 0)
    if (!RunOne(lock, nullptr)) changed_.wait(lock);
}

PyramidMemoryGate::PyramidMemoryGate(int workers, double imageBytes, Memory memory,
                                     std::function<void(int atOnce, double freeBytes)> onShort)
    : workers_(std::max(1, workers)),
      imageBytes_(imageBytes),
      memory_(std::move(memory)),
      onShort_(std::move(onShort)),
      fewest_(workers_) {}

bool PyramidMemoryGate::Fits() const {
  if (inWork_ == 0) return true;
  if (inWork_ >= workers_) return false;
  if (!memory_.available) return true;
  const double available = static_cast<double>(memory_.available());
  const double held = memory_.held ? static_cast<double>(memory_.held()) : 0.0;
  return 0.8 * available + held >= (inWork_ + 1) * imageBytes_;
}

bool PyramidMemoryGate::Enter(const std::atomic<bool>* cancel) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!Fits()) {
    if (cancel && cancel->load()) return false;
    if (inWork_ < fewest_) {
      // Held back by the memory, not by the worker count: a new low.
      fewest_ = inWork_;
      const int atOnce = inWork_;
      const double available = memory_.available ? static_cast<double>(memory_.available()) : 0.0;
      lock.unlock();
      if (onShort_) onShort_(atOnce, available);
      lock.lock();
      continue;
    }
    // Memory given back by other programs wakes no one: look again now and then.
    room_.wait_for(lock, std::chrono::milliseconds(250));
  }
  ++inWork_;
  return true;
}

void PyramidMemoryGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --inWork_;
  }
  room_.notify_all();
}


bool MeasureSiftBias(double& meanDx, double& meanDy, int& spots) {
  double sumX = 0, sumY = 0;
  int count = 0;
  std::uint32_t state = 7;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state;
  };
  auto v = [](std::uint32_t u) { return static_cast<double>((u >> 16) & 32767) / 32767.0; };
  for (const double s : {1.5, 2.5, 4.0, 8.0}) {
    cv::Mat raster = cv::Mat::zeros(600, 800, CV_32F);
    struct Spot {
      double x, y;
    };
    std::vector<Spot> truth;
    for (int row = 40; row < 560; row += 70)
      for (int col = 40; col < 760; col += 70) {
        const double cx = col + v(next()) - 0.5, cy = row + v(next()) - 0.5;
        const double sigma = ((v(next()) - 0.5) * 0.5 + 1.05) * s;
        truth.push_back({cx, cy});
        const int h = static_cast<int>(5 * sigma);
        for (int y = std::max(0, row - h); y < std::min(600, row + h); ++y)
          for (int x = std::max(0, col - h); x < std::min(800, col + h); ++x)
            raster.at<float>(y, x) +=
                static_cast<float>(200 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * sigma * sigma)));
      }
    cv::Mat eight;
    raster.convertTo(eight, CV_8U, 1.0, 20.0);
    std::vector<cv::KeyPoint> kps;
    MakeSift(0)->detect(eight, kps);
    for (const cv::KeyPoint& kp : kps)
      for (const Spot& spot : truth)
        if (std::hypot(kp.pt.x - spot.x, kp.pt.y - spot.y) < 1.5) {
          sumX += kp.pt.x - spot.x;
          sumY += kp.pt.y - spot.y;
          ++count;
          break;
        }
  }
  spots = count;
  meanDx = count ? sumX / count : 0;
  meanDy = count ? sumY / count : 0;
  return count > 0;
}

}  // namespace lumetra::at
