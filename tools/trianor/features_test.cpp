#include "tools/trianor/features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include <gdal.h>

#include "synthetic_project.h"
#include "base/parallel_for.h"
#include "tests/support/shared_data.h"
#include "tools/trianor/binary_io.h"
#include "tools/trianor/test_fixtures.h"
#include "tests/support/wait_until.h"

namespace lumetra::at {
namespace {

namespace fs = std::filesystem;

std::vector<AtImage> ImagesOf(const synthetic::SyntheticProject& project, const synthetic::SyntheticOptions& o) {
  std::vector<AtImage> images;
  for (const pg::BlockImage& b : project.block.images) {
    AtImage image;
    image.name = b.label;
    image.rasterPath = (project.folder / b.sourcePath).string();
    if (!fs::exists(image.rasterPath)) image.rasterPath = b.sourcePath;
    image.widthPx = o.widthPx;
    image.heightPx = o.heightPx;
    images.push_back(image);
  }
  return images;
}

TEST(Features, ExtractedOnRenderedImagesAndCached) {
  testing::TempFolder folder("features_extract");
  synthetic::SyntheticOptions so;
  so.imageCount = 2;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(folder.path(), so, &error);
  ASSERT_TRUE(project) << error;
  std::vector<AtImage> images = ImagesOf(*project, so);
  images.push_back(images[0]);
  images.back().name = "missing";
  images.back().rasterPath = (folder.path() / "nope.tif").string();

  FeatureOptions options;
  options.maxFeatures = 400;
  options.threads = 2;
  options.cacheFolder = folder.path() / "cache" / "features";
  std::vector<ImageFeatures> features;
  std::vector<std::string> warnings;
  std::vector<std::string> texts;
  ASSERT_TRUE(ExtractFeatures(images, options, features, warnings, [&](int, int total, const std::string& t) {
    EXPECT_EQ(total, 3);
    texts.push_back(t);
  }, nullptr));
  ASSERT_EQ(features.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(features[i].keypoints.size(), 50u);
    EXPECT_LE(features[i].keypoints.size(), 410u);  // the detector keeps ties at its cut
    EXPECT_EQ(features[i].descriptors.size(), 128 * features[i].keypoints.size());
    for (const FeatureKeypoint& k : features[i].keypoints) {
      EXPECT_GE(k.x, 0);
      EXPECT_LT(k.x, so.widthPx);
      EXPECT_GE(k.y, 0);
      EXPECT_LT(k.y, so.heightPx);
    }
    EXPECT_TRUE(fs::exists(options.cacheFolder / (images[i].name + ".sift")));
  }
  EXPECT_TRUE(features[2].keypoints.empty());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "missing: not readable, no features");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), images[0].name + ": lettura"), 1);

  // A second run reads the cache: the same features and no read.
  std::vector<ImageFeatures> again;
  texts.clear();
  warnings.clear();
  ASSERT_TRUE(ExtractFeatures(images, options, again, warnings, [&](int, int, const std::string& t) {
    texts.push_back(t);
  }, nullptr));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), images[0].name + ": lettura"), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(again[i].descriptors, features[i].descriptors);
    ASSERT_EQ(again[i].keypoints.size(), features[i].keypoints.size());
    EXPECT_EQ(again[i].keypoints[3].x, features[i].keypoints[3].x);
  }

  // Other options make the cache stale: extracted again and rewritten.
  options.maxFeatures = 100;
  texts.clear();
  ASSERT_TRUE(ExtractFeatures(images, options, again, warnings, [&](int, int, const std::string& t) {
    texts.push_back(t);
  }, nullptr));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), images[0].name + ": lettura"), 1);
  EXPECT_LE(again[0].keypoints.size(), 110u);
  ImageFeatures cached;
  EXPECT_TRUE(ReadFeatureCache(options.cacheFolder / (images[0].name + ".sift"),
                               MakeFeatureCacheKey(images[0].rasterPath, options), cached));
  EXPECT_EQ(cached.keypoints.size(), again[0].keypoints.size());

  // Spreading on with fewer keypoints than asked keeps every one of them.
  FeatureOptions spread = options;
  spread.maxFeatures = 100000;
  spread.grid = 4;
  spread.cacheFolder.clear();
  FeatureOptions plain = spread;
  plain.grid = 0;
  ImageFeatures a, b;
  ASSERT_TRUE(ExtractImageFeatures(images[0], plain, a, error, {}));
  ASSERT_TRUE(ExtractImageFeatures(images[0], spread, b, error, {}));
  EXPECT_EQ(a.keypoints.size(), b.keypoints.size());
  // Spreading 40 over a 4 x 3 grid keeps 40.
  spread.maxFeatures = 40;
  ASSERT_TRUE(ExtractImageFeatures(images[0], spread, b, error, {}));
  EXPECT_EQ(b.keypoints.size(), 40u);
}

TEST(Features, CappedFeaturesKeepTheCoarsestScales) {
  // The cut keeps the keypoints of the coarsest octaves, not the strongest
  // responses, which on a photograph are mostly the finest scales.
  testing::TempFolder folder("features_coarsest");
  synthetic::SyntheticOptions so;
  so.imageCount = 1;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(folder.path(), so, &error);
  ASSERT_TRUE(project) << error;
  const AtImage image = ImagesOf(*project, so)[0];
  FeatureOptions options;
  options.maxFeatures = 0;
  ImageFeatures all, capped;
  ASSERT_TRUE(ExtractImageFeatures(image, options, all, error, {})) << error;
  options.maxFeatures = 150;
  ASSERT_TRUE(ExtractImageFeatures(image, options, capped, error, {})) << error;
  ASSERT_GT(all.keypoints.size(), 600u);
  ASSERT_EQ(capped.keypoints.size(), 150u);
  // Most of the kept keypoints are among the 150 largest of the uncapped
  // detection (116 here; a cut by response keeps 62 of them).
  std::vector<float> sizes;
  for (const FeatureKeypoint& k : all.keypoints) sizes.push_back(k.size);
  std::sort(sizes.rbegin(), sizes.rend());
  const float cut = sizes[149];
  EXPECT_GE(std::count_if(capped.keypoints.begin(), capped.keypoints.end(),
                          [&](const FeatureKeypoint& k) { return k.size >= cut; }),
            100);
  // Every kept keypoint is one of the uncapped detection, at the same place
  // and with the same descriptor to the last bit (only the kept ones are
  // described, on the pyramid of the whole detection): capped by the octave
  // or spread over a grid.
  FeatureOptions spread;
  spread.maxFeatures = 150;
  spread.grid = 4;
  ImageFeatures spreadOut;
  ASSERT_TRUE(ExtractImageFeatures(image, spread, spreadOut, error, {})) << error;
  ASSERT_EQ(spreadOut.keypoints.size(), 150u);
  for (const ImageFeatures* kept : {&capped, &spreadOut})
    for (size_t k = 0; k < kept->keypoints.size(); ++k) {
      const FeatureKeypoint& p = kept->keypoints[k];
      bool same = false;
      for (size_t a = 0; a < all.keypoints.size() && !same; ++a)
        same = all.keypoints[a].x == p.x && all.keypoints[a].y == p.y && all.keypoints[a].size == p.size &&
               std::equal(all.descriptors.begin() + 128 * a, all.descriptors.begin() + 128 * (a + 1),
                          kept->descriptors.begin() + 128 * k);
      EXPECT_TRUE(same) << p.x << " " << p.y << (kept == &capped ? " capped" : " spread");
    }
}

TEST(Features, WorkersFitTheFreeMemory) {
  std::vector<AtImage> images(3);
  images[0].widthPx = 8000;
  images[0].heightPx = 6000;  // 4 * 48e6 + 240 * 48e6 bytes: 11.7 GB
  FeatureOptions options;
  options.memoryBudget = 0;  // the detector on the whole raster
  std::vector<std::string> warnings;
  EXPECT_EQ(FeatureWorkerCount(images, options, 8, 0, warnings), 8);  // unknown free memory
  EXPECT_EQ(FeatureWorkerCount(images, options, 8, 100000000000ULL, warnings), 6);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "features on 6 images at once instead of 8: 11.7 GB each, 100.0 GB free");
  // More than the free memory for one image still runs one at a time.
  EXPECT_EQ(FeatureWorkerCount(images, options, 8, 1000000000ULL, warnings), 1);
  // Read at 2000 pixels at most, an image costs far less.
  options.maxSize = 2000;
  warnings.clear();
  EXPECT_EQ(FeatureWorkerCount(images, options, 8, 100000000000ULL, warnings), 8);
  EXPECT_TRUE(warnings.empty());
  // A strip longer than 8000 pixels counts a whole 4096 x 4096 tile, also
  // when its short side is narrower: 4 * 36e6 + 240 * 16777216 bytes.
  options.maxSize = 0;
  images[0].widthPx = 12000;
  images[0].heightPx = 3000;
  EXPECT_EQ(FeatureWorkerCount(images, options, 8, 10000000000ULL, warnings), 1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "features on 1 images at once instead of 8: 4.2 GB each, 10.0 GB free");
}

// The stage's own budget caps the images in work whatever the thread count
// and the free memory: the 3600 x 2700 photographs of a small camera take
// 0.4 GB each by the estimate (the detector on 3 x 3 tiles, none over 1.7
// megapixels), so a 2 GB budget keeps four threads busy.
TEST(Features, TheBudgetCapsTheImagesInWork) {
  std::vector<AtImage> images(2);
  images[0].widthPx = 3600;
  images[0].heightPx = 2700;
  struct Case {
    const char* name;
    double budget;
    int maxSize;
    int workers;
    int expected;
    const char* warning;  // none when empty
  };
  const Case cases[] = {
      {"four at once", 2e9, 0, 15, 4, "features on 4 images at once instead of 15: 0.4 GB each, 2.0 GB for the stage"},
      {"four threads", 2e9, 0, 4, 4, ""},
      {"read smaller", 2e9, 2000, 15, 6, "features on 6 images at once instead of 15: 0.3 GB each, 2.0 GB for the stage"},
      {"a tenth of the budget", 2e8, 0, 4, 1, "features on 1 images at once instead of 15: 0.1 GB each, 0.2 GB for the stage"},
      {"within the budget", 10e9, 0, 4, 4, ""},
      {"no budget", 0, 0, 15, 15, ""},
      {"one worker asked", 2e9, 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    FeatureOptions options;
    options.memoryBudget = c.budget;
    options.maxSize = c.maxSize;
    std::vector<std::string> warnings;
    EXPECT_EQ(FeatureBudgetCount(images, options, c.workers, 15, warnings), c.expected) << c.name;
    if (*c.warning) {
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_EQ(warnings[0], c.warning) << c.name;
    } else {
      EXPECT_TRUE(warnings.empty()) << c.name;
    }
  }
}

// The free memory is read again before every image: an image waits while
// the images in work and it would not fit, and the shortage is told once for
// every new low.
TEST(Features, ImagesWaitForTheMemoryTheyNeed) {
  std::atomic<std::size_t> available{10'000'000'000ULL};
  std::mutex mutex;
  std::vector<std::pair<int, double>> told;
  PyramidMemoryGate gate(3, 1e9, {[&] { return available.load(); }, [] { return std::size_t{0}; }},
                         [&](int atOnce, double freeBytes) {
                           std::lock_guard<std::mutex> lock(mutex);
                           told.emplace_back(atOnce, freeBytes);
                         });
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(gate.Enter(nullptr));
  const auto toldCount = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return told.size();
  };
  const auto waitFor = [&](std::size_t n) {
    lumetra::testing::WaitUntil([&] { return toldCount() >= n; });
    return toldCount();
  };
  available = 1'500'000'000ULL;  // other programs took the memory
  gate.Leave();
  std::atomic<bool> entered{false};
  std::thread fourth([&] { entered = gate.Enter(nullptr); });
  ASSERT_EQ(waitFor(1), 1u);
  gate.Leave();
  ASSERT_EQ(waitFor(2), 2u);
  EXPECT_FALSE(entered.load());
  gate.Leave();  // none in work: the waiting image enters whatever the memory
  fourth.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(told[0], std::make_pair(2, 1.5e9));
  EXPECT_EQ(told[1].first, 1);
  // A cancel ends the wait without entering.
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(gate.Enter(&cancel));
  // Memory the images in work already hold counts for them.
  int short_ = 0;
  PyramidMemoryGate holding(4, 1e9,
                            {[] { return std::size_t{1'000'000'000ULL}; }, [] { return std::size_t{2'200'000'000ULL}; }},
                            [&](int, double) { ++short_; });
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(holding.Enter(nullptr));  // 0.8 + 2.2 GB cover three images
  EXPECT_EQ(short_, 0);
}

// Images whose estimate exceeds any machine's memory run one at a time, and
// the progress says so before the first image.
TEST(Features, ShortMemoryIsSaidInTheProgress) {
  if (base::ThreadCountWithinCores(2) < 2) GTEST_SKIP() << "one core";
  std::vector<AtImage> images(3);
  for (AtImage& image : images) {
    image.name = "huge";
    image.widthPx = image.heightPx = 400000;  // 640.4 GB by the estimate; no file to read
  }
  FeatureOptions options;
  options.threads = 2;
  std::vector<std::string> texts;
  std::vector<ImageFeatures> features;
  std::vector<std::string> warnings;
  EXPECT_TRUE(ExtractFeatures(images, options, features, warnings,
                              [&](int, int, const std::string& text) { texts.push_back(text); }, nullptr));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].rfind("features on 1 images at once instead of 2: 640.4 GB each, ", 0), 0u) << texts[0];
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], texts[0]);
}

TEST(Features, CancelStopsTheWorkers) {
  std::vector<AtImage> images(5);
  std::atomic<bool> cancel{true};
  std::vector<ImageFeatures> features;
  std::vector<std::string> warnings;
  EXPECT_FALSE(ExtractFeatures(images, FeatureOptions{}, features, warnings, {}, &cancel));
  EXPECT_EQ(features.size(), 5u);
  EXPECT_TRUE(warnings.empty());
}

TEST(Features, HostileCacheFilesAreIgnored) {
  testing::TempFolder folder("features_cache");
  const fs::path path = folder.path() / "a.sift";
  FeatureCacheKey key;
  key.fileSize = 1234;
  key.writeTime = 99;
  key.maxFeatures = 10000;
  ImageFeatures features;
  features.keypoints = {{1.5f, 2.5f, 3.0f}, {4, 5, 6}};
  features.descriptors.assign(256, 7);
  ASSERT_TRUE(WriteFeatureCache(path, key, features));
  EXPECT_FALSE(fs::exists(folder.path() / "a.sift.tmp"));
  ImageFeatures read;
  ASSERT_TRUE(ReadFeatureCache(path, key, read));
  EXPECT_EQ(read.keypoints[1].y, 5.0f);
  EXPECT_EQ(read.descriptors, features.descriptors);

  const std::string good = testing::ReadText(path);
  ASSERT_EQ(good.size(), 40u + 2 * 140);
  auto patched = [&](size_t offset, std::uint32_t value) {
    std::string s = good;
    PutLe(s.data() + offset, value);
    return s;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"truncated", good.substr(0, good.size() - 1)},
      {"header only", good.substr(0, 20)},
      {"empty", ""},
      {"wrong magic", "XFTS" + good.substr(4)},
      {"other key", patched(4, 1235)},
      {"too many keypoints", patched(36, 1000001)},
      {"more keypoints than bytes", patched(36, 3)},
  };
  for (const auto& [what, bytes] : cases) {
    testing::WriteText(path, bytes);
    read.keypoints = {{1, 1, 1}};
    EXPECT_FALSE(ReadFeatureCache(path, key, read)) << what;
    EXPECT_TRUE(read.keypoints.empty()) << what;
  }
  testing::WriteText(path, good + "trailing bytes");
  EXPECT_TRUE(ReadFeatureCache(path, key, read));
  EXPECT_FALSE(ReadFeatureCache(folder.path() / "none.sift", key, read));
}

TEST(Features, KeyFollowsTheFileAndTheOptions) {
  testing::TempFolder folder("features_key");
  const fs::path file = folder.path() / "img.tif";
  testing::WriteText(file, "12345");
  FeatureOptions o;
  o.maxSize = 0;
  const FeatureCacheKey a = MakeFeatureCacheKey(file.string(), o);
  EXPECT_EQ(a.fileSize, 5);
  EXPECT_EQ(a.maxSize, 0);  // as given, not the substituted limit
  const FeatureCacheKey missing = MakeFeatureCacheKey((folder.path() / "x").string(), o);
  EXPECT_EQ(missing.fileSize, -1);
  EXPECT_EQ(missing.writeTime, INT64_MIN);
  // An image described on tiles has a key of its own; one within the budget
  // keeps the plain key, so its earlier files still serve.
  AtImage image;
  image.rasterPath = file.string();
  image.widthPx = 3600;
  image.heightPx = 2700;
  EXPECT_NE(MakeFeatureCacheKey(image, o).writeTime, a.writeTime);
  EXPECT_EQ(MakeFeatureCacheKey(image, o).fileSize, a.fileSize);
  o.maxSize = 1000;
  EXPECT_EQ(MakeFeatureCacheKey(image, o).writeTime, a.writeTime);
  o.maxSize = 0;
  o.memoryBudget = 0;
  EXPECT_EQ(MakeFeatureCacheKey(image, o).writeTime, a.writeTime);
  o.cacheFolder = "/cache";
  EXPECT_EQ(FeatureCachePath(o, "img"), fs::path("/cache/img.sift"));
  EXPECT_EQ(FeatureCachePath(o, "/abs/img"), fs::path("/abs/img.sift"));
}

TEST(Features, ReadsReducedSixteenBitAndTwoBandImages) {
  testing::TempFolder folder("features_read");
  synthetic::SyntheticOptions so;
  so.imageCount = 1;
  so.sixteenBit = true;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(folder.path(), so, &error);
  ASSERT_TRUE(project) << error;
  const std::vector<AtImage> images = ImagesOf(*project, so);
  GreyRaster raster;
  double sx = 0, sy = 0;
  ASSERT_TRUE(ReadImageForFeatures(images[0].rasterPath, 160, raster, sx, sy, error, {})) << error;
  EXPECT_EQ(raster.width, 160);
  EXPECT_EQ(raster.height, 120);
  EXPECT_DOUBLE_EQ(sx, 2.0);
  EXPECT_DOUBLE_EQ(sy, 2.0);
  const auto [lo, hi] = std::minmax_element(raster.pixels.begin(), raster.pixels.end());
  EXPECT_LE(*lo, 5);  // stretched between its percentiles
  EXPECT_GE(*hi, 250);

  // Two bands: the first one is used.
  const fs::path two = folder.path() / "two.tif";
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), two.c_str(), 8, 4, 2, GDT_Byte, nullptr);
  ASSERT_TRUE(ds);
  std::vector<std::uint8_t> first(32, 90), second(32, 200);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 8, 4, first.data(), 8, 4, GDT_Byte, 0, 0), CE_None);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 2), GF_Write, 0, 0, 8, 4, second.data(), 8, 4, GDT_Byte, 0, 0),
            CE_None);
  GDALClose(ds);
  ASSERT_TRUE(ReadImageForFeatures(two, 1073741824, raster, sx, sy, error, {}));
  EXPECT_EQ(raster.width, 8);
  EXPECT_EQ(raster.pixels, first);

  testing::WriteText(folder.path() / "bad.tif", "not an image");
  EXPECT_FALSE(ReadImageForFeatures(folder.path() / "bad.tif", 100, raster, sx, sy, error, {}));
  EXPECT_EQ(error, "not readable");
}

// The feature workers read their images at the same time. GDAL's driver
// registration is not safe on two threads at once, even with the drivers
// already registered: done on every read, it corrupted the heap at the start
// of some runs.
TEST(Features, ImagesAreReadOnManyThreadsAtOnce) {
  testing::TempFolder folder("features_threads");
  GDALAllRegister();
  const fs::path path = folder.path() / "small.tif";
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 8, 4, 1, GDT_Byte, nullptr);
  ASSERT_TRUE(ds);
  std::vector<std::uint8_t> values(32);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<std::uint8_t>(7 * k);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 8, 4, values.data(), 8, 4, GDT_Byte, 0, 0),
            CE_None);
  GDALClose(ds);
  // Every round starts the eight reads together, as the workers start (a
  // barrier of its own: the toolchain's std::barrier waits on the same atomic
  // wake-ups as its semaphore, which can be missed).
  constexpr int kReaders = 8;
  struct StartLine {
    std::mutex mutex;
    std::condition_variable all;
    int waiting = 0;
    long round = 0;
    void arrive_and_wait() {
      std::unique_lock<std::mutex> lock(mutex);
      const long mine = round;
      if (++waiting == kReaders) {
        waiting = 0;
        ++round;
        all.notify_all();
        return;
      }
      all.wait(lock, [&] { return round != mine; });
    }
  } start;
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t)
    readers.emplace_back([&] {
      for (int round = 0; round < 400; ++round) {
        start.arrive_and_wait();
        GreyRaster raster;
        double sx = 0, sy = 0;
        std::string error;
        if (!ReadImageForFeatures(path, 1073741824, raster, sx, sy, error, {}) || raster.pixels != values) ++wrong;
      }
    });
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// How many keypoints of `b` are one of `a`'s: within 0.5 pixels, of a size
// within 5 % and with a descriptor at most two levels apart.
size_t SharedKeypoints(const ImageFeatures& a, const ImageFeatures& b) {
  std::vector<int> byX(a.keypoints.size());
  for (size_t k = 0; k < byX.size(); ++k) byX[k] = static_cast<int>(k);
  std::sort(byX.begin(), byX.end(), [&](int i, int j) { return a.keypoints[i].x < a.keypoints[j].x; });
  size_t same = 0;
  for (size_t k = 0; k < b.keypoints.size(); ++k) {
    const FeatureKeypoint& p = b.keypoints[k];
    auto it = std::lower_bound(byX.begin(), byX.end(), p.x - 0.5f,
                               [&](int i, float x) { return a.keypoints[i].x < x; });
    for (; it != byX.end() && a.keypoints[*it].x <= p.x + 0.5f; ++it) {
      const FeatureKeypoint& q = a.keypoints[*it];
      if (std::hypot(q.x - p.x, q.y - p.y) > 0.5 || std::fabs(q.size - p.size) > 0.05 * q.size) continue;
      int worst = 0;
      for (int j = 0; j < 128; ++j)
        worst = std::max(worst, std::abs(a.descriptors[128 * *it + j] - b.descriptors[128 * k + j]));
      if (worst <= 2) {
        ++same;
        break;
      }
    }
  }
  return same;
}

TEST(Features, VeryLongImagesAreDescribedOnTwoLevels) {
  // 9000 x 500 pixels of texture: a reduced level of 3200 x 178 and three tiles
  // of the full level, whose features come first, tile by tile.
  testing::TempFolder folder("features_two_levels");
  const fs::path path = folder.path() / "long.tif";
  const int w = 9000, h = 500;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h);
  std::uint32_t state = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = 128 + 60 * std::sin(x * 0.05 + std::sin(y * 0.03) * 3) * std::cos(y * 0.07 + x * 0.011);
      state = state * 1664525u + 1013904223u;
      pixels[static_cast<size_t>(y) * w + x] = static_cast<std::uint8_t>(std::clamp(v + (state >> 29), 0.0, 255.0));
    }
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 1, GDT_Byte, nullptr);
  ASSERT_TRUE(ds);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 0, 0), CE_None);
  GDALClose(ds);
  AtImage image;
  image.rasterPath = path.string();
  FeatureOptions options;
  options.maxFeatures = 400;
  ImageFeatures features;
  std::string error;
  ASSERT_TRUE(ExtractImageFeatures(image, options, features, error, {})) << error;
  ASSERT_GT(features.keypoints.size(), 200u);
  EXPECT_LE(features.keypoints.size(), 3u * 66 + 220);
  // The first tile's quota (200 / 3 = 66) comes first, all from its core.
  for (int k = 0; k < 66; ++k) EXPECT_LT(features.keypoints[k].x, 3000.5f) << k;
  // A budget below a full-level tile (3256 x 500 pixels) describes it on
  // tiles of its own: the same features.
  FeatureOptions small = options;
  small.memoryBudget = 4 * 1e6 * 240 / 0.8;
  image.widthPx = w;
  image.heightPx = h;
  ASSERT_NE(MakeFeatureCacheKey(image, small).writeTime, MakeFeatureCacheKey(image, options).writeTime);
  ImageFeatures tiled;
  ASSERT_TRUE(ExtractImageFeatures(image, small, tiled, error, {})) << error;
  EXPECT_EQ(tiled.keypoints.size(), features.keypoints.size());
  EXPECT_GE(static_cast<double>(SharedKeypoints(features, tiled)), 0.99 * tiled.keypoints.size());
  // With the longest side limited to 8000 one level is used.
  options.maxSize = 8000;
  ASSERT_TRUE(ExtractImageFeatures(image, options, features, error, {}));
  EXPECT_LE(features.keypoints.size(), 420u);
}

// A photograph whose detector levels are beyond the budget is described on
// overlapping tiles: the keypoints and descriptors are those of the whole
// raster but for a few of the coarsest scales near a cut. A 2560 x 1200 crop
// of a survey photograph, cut once at x = 1280 by the budget.
TEST(Features, TiledDetectionAgreesWithTheWholeRaster) {
  LUMETRA_REQUIRE_SHARED(photo, "data/photos/seneca_repeat/IMG_0552.jpg");
  testing::TempFolder folder("features_tiled");
  const fs::path crop = folder.path() / "crop.tif";
  const int w = 2560, h = 1200;
  GDALAllRegister();
  {
    GDALDatasetH src = GDALOpen(photo.c_str(), GA_ReadOnly);
    ASSERT_TRUE(src);
    std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    int bands[3] = {1, 2, 3};
    ASSERT_EQ(GDALDatasetRasterIO(src, GF_Read, 600, 900, w, h, pixels.data(), w, h, GDT_Byte, 3, bands, 0, 0, 0),
              CE_None);
    GDALClose(src);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), crop.c_str(), w, h, 3, GDT_Byte, nullptr);
    ASSERT_TRUE(ds);
    ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 3, bands, 0, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  AtImage image;
  image.rasterPath = crop.string();
  image.widthPx = w;
  image.heightPx = h;
  struct Case {
    const char* name;
    int maxFeatures;
    int grid;
  };
  const Case cases[] = {{"capped, coarsest first", 4000, 0}, {"all keypoints", 0, 0}, {"spread over a grid", 3000, 8}};
  for (const Case& c : cases) {
    FeatureOptions whole;
    whole.maxFeatures = c.maxFeatures;
    whole.grid = c.grid;
    whole.memoryBudget = 0;
    FeatureOptions tiled = whole;
    // The two regions of the cut, 1408 pixels wide, are a quarter of the budget.
    tiled.memoryBudget = 4 * 1408.0 * 1200 * 240 / 0.8;
    ASSERT_NE(MakeFeatureCacheKey(image, tiled).writeTime, MakeFeatureCacheKey(image, whole).writeTime) << c.name;
    ImageFeatures a, b;
    std::string error;
    ASSERT_TRUE(ExtractImageFeatures(image, whole, a, error, {})) << error;
    ASSERT_TRUE(ExtractImageFeatures(image, tiled, b, error, {})) << error;
    ASSERT_GT(a.keypoints.size(), 1000u) << c.name;
    EXPECT_NEAR(static_cast<double>(b.keypoints.size()), static_cast<double>(a.keypoints.size()),
                0.001 * a.keypoints.size())
        << c.name;
    const size_t same = SharedKeypoints(a, b);
    EXPECT_GE(static_cast<double>(same), 0.999 * b.keypoints.size()) << c.name << ": " << same << " of "
                                                                       << b.keypoints.size();
  }
}

TEST(Features, TilesRunOnTheWorkersLeftWithoutAnImage) {
  TileWork work(1);
  std::thread helper([&] { work.Help(); });
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<int> runs(8, 0);
  std::atomic<int> started{0};
  std::atomic<bool> bothSeen{false};
  work.Run(8, [&](int t) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
      ++runs[t];
    }
    ++started;
    // The first two tiles wait for each other: only a second thread ends them.
    if (t < 2 && lumetra::testing::WaitUntil([&] { return started.load() >= 2; })) bothSeen = true;
  });
  work.ImageDone();
  helper.join();
  EXPECT_TRUE(bothSeen.load());
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_EQ(runs, std::vector<int>(8, 1));

  // A tile's exception reaches the image's own thread once every tile has run.
  TileWork failing(1);
  std::atomic<int> ran{0};
  EXPECT_THROW(failing.Run(5,
                           [&](int t) {
                             ++ran;
                             if (t == 1) throw std::runtime_error("tile");
                           }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 5);

  // A stage that stops lets its helpers go although images were never finished.
  TileWork stopped(3);
  std::thread waiting([&] { stopped.Help(); });
  stopped.Abandon();
  waiting.join();
}

// The tiles of a block's images, shared among the stage's threads, give each
// image the features it has when described alone.
TEST(Features, SharedTilesGiveEachImageItsOwnFeatures) {
  if (base::ThreadCountWithinCores(3) < 3) GTEST_SKIP() << "fewer than three cores";
  LUMETRA_REQUIRE_SHARED(photo, "data/photos/seneca_repeat/IMG_0552.jpg");
  testing::TempFolder folder("features_shared_tiles");
  GDALAllRegister();
  const int w = 1800, h = 1300;
  std::vector<AtImage> images;
  for (const int x0 : {0, 1700}) {
    GDALDatasetH src = GDALOpen(photo.c_str(), GA_ReadOnly);
    ASSERT_TRUE(src);
    std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    int bands[3] = {1, 2, 3};
    ASSERT_EQ(GDALDatasetRasterIO(src, GF_Read, x0, 1300, w, h, pixels.data(), w, h, GDT_Byte, 3, bands, 0, 0, 0),
              CE_None);
    GDALClose(src);
    AtImage image;
    image.name = "crop" + std::to_string(x0);
    image.rasterPath = (folder.path() / (image.name + ".tif")).string();
    image.widthPx = w;
    image.heightPx = h;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), image.rasterPath.c_str(), w, h, 3, GDT_Byte, nullptr);
    ASSERT_TRUE(ds);
    ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 3, bands, 0, 0, 0),
              CE_None);
    GDALClose(ds);
    images.push_back(image);
  }
  FeatureOptions options;
  options.threads = 3;
  options.maxFeatures = 3000;
  // Nine tiles, none larger than 1024 x 660 pixels.
  options.memoryBudget = 4 * 1100.0 * 800 * 240 / 0.8;
  std::vector<ImageFeatures> together;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ExtractFeatures(images, options, together, warnings, {}, nullptr));
  ASSERT_EQ(together.size(), 2u);
  for (size_t k = 0; k < images.size(); ++k) {
    ImageFeatures alone;
    std::string error;
    ASSERT_TRUE(ExtractImageFeatures(images[k], options, alone, error, {})) << error;
    ASSERT_GT(alone.keypoints.size(), 1000u);
    ASSERT_EQ(together[k].keypoints.size(), alone.keypoints.size()) << images[k].name;
    size_t moved = 0;
    for (size_t p = 0; p < alone.keypoints.size(); ++p)
      if (together[k].keypoints[p].x != alone.keypoints[p].x || together[k].keypoints[p].y != alone.keypoints[p].y ||
          together[k].keypoints[p].size != alone.keypoints[p].size)
        ++moved;
    EXPECT_EQ(moved, 0u) << images[k].name;
    EXPECT_TRUE(together[k].descriptors == alone.descriptors) << images[k].name;
  }
}

TEST(Features, SiftBiasProbeFindsTheSpots) {
  double dx = 9, dy = 9;
  int spots = 0;
  ASSERT_TRUE(MeasureSiftBias(dx, dy, spots));
  EXPECT_GT(spots, 100);
  EXPECT_LT(std::fabs(dx), 1.0);
  EXPECT_LT(std::fabs(dy), 1.0);
}

}  // namespace
}  // namespace lumetra::at
