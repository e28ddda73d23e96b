/*
 * Checks the reading, the matching and the caching of rasters with small files written to a
 * temporary folder. The cache test replaces the texture functions by counting ones, so it needs no
 * graphics context. It acts as the user-interface thread: it requests, waits until the worker is
 * idle, then uploads with frame numbers of its own choice, which makes eviction repeatable.
 */
#include "app/triangulation/bundle_view_rasters.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace lumetra::triangulation {
namespace {

namespace fs = std::filesystem;

// A GeoTIFF of the given size whose band b holds the value values[b] everywhere.
void WriteTiff(const fs::path& path, int width, int height, const std::vector<unsigned char>& values) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height,
                               static_cast<int>(values.size()), GDT_Byte, nullptr);
  ASSERT_NE(ds, nullptr);
  for (size_t b = 0; b < values.size(); ++b) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height, values[b]);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, static_cast<int>(b) + 1), GF_Write, 0, 0, width, height,
                           pixels.data(), width, height, GDT_Byte, 0, 0),
              CE_None);
  }
  GDALClose(ds);
}

// Once this is true the answers lie in the results, so the next Upload is sure to see them.
bool WaitIdle(BundleRasters& rasters) {
  return lumetra::testing::WaitUntil([&] { return rasters.Idle(); });
}

TEST(BundleRasters, ReadSizeAndBands) {
  struct Case {
    int W, H, w, h;
  } cases[] = {{20000, 15000, 1024, 768}, {6000, 4000, 1024, 682}, {800, 600, 800, 600}, {3000, 1, 1024, 1}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    RasterReadSize(c.W, c.H, w, h);
    EXPECT_EQ(w, c.w) << c.W << " x " << c.H;
    EXPECT_EQ(h, c.h) << c.W << " x " << c.H;
  }
  TestFolder dir;
  WriteTiff(dir / "two.tif", 1500, 10, {10, 200});
  RasterResult r;
  ASSERT_TRUE(ReadRasterPicture((dir / "two.tif").string(), r));
  EXPECT_EQ(r.width, 1024);
  // 10 rows * 1024 / 1500 gives 6.83, and the cast cuts it to 6.
  EXPECT_EQ(r.height, 6);
  ASSERT_EQ(r.rgba.size(), 1024u * 6 * 4);
  // Band 1 red, band 2 green, band 1 again blue.
  EXPECT_EQ(r.rgba[0], 10);
  EXPECT_EQ(r.rgba[1], 200);
  EXPECT_EQ(r.rgba[2], 10);
  EXPECT_EQ(r.rgba[3], 255);
  std::ofstream(dir / "broken.tif") << "II*\0not a tiff";
  // r still holds the pixels of the good read here, so the empty rgba shows that a failing call
  // clears what it was given.
  for (const char* name : {"missing.tif", "broken.tif"}) {
    EXPECT_FALSE(ReadRasterPicture((dir / name).string(), r)) << name;
    EXPECT_TRUE(r.rgba.empty());
  }
}

TEST(BundleRasters, NamesMatchTheBlockLabels) {
  TestFolder dir;
  std::ofstream(dir / "stereo_b.tif") << "x";
  pg::BundleView view;
  for (const char* name : {"IMG_A.JPG", "img_b.jpg", "other.jpg"}) {
    pg::BundleViewImage image;
    image.name = name;
    view.images.push_back(image);
  }
  pg::PhotoBlock block;
  const auto add = [&](const char* label, const std::string& source, const std::string& stereo) {
    pg::BlockImage image;
    image.label = label;
    image.sourcePath = source;
    image.stereoPath = stereo;
    block.images.push_back(image);
  };
  add("img_a.jpg", "/first/a.jpg", "");
  add("Img_A.jpg", "/later/a.jpg", (dir / "deleted.tif").string());  // a later repeat wins; its stereo file is gone
  add("IMG_B.jpg", "/src/b.jpg", (dir / "stereo_b.tif").string());
  // Starts at a value the function cannot produce, so a count left unwritten would be noticed.
  int hits = -1;
  const std::vector<std::string> paths = MatchRasterPaths(view, &block, &hits);
  EXPECT_EQ(hits, 2);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/later/a.jpg");
  EXPECT_EQ(paths[1], (dir / "stereo_b.tif").string());
  EXPECT_EQ(paths[2], "");
  // Without a block there is still one path per image, each empty, so indexing by image keeps
  // working.
  EXPECT_EQ(MatchRasterPaths(view, nullptr, &hits), std::vector<std::string>(3));
  EXPECT_EQ(hits, 0);
}

// Textures counted instead of made, so the cache runs without graphics.
struct CountedTextures {
  // Starts at 1 because 0 means no texture.
  unsigned next = 1;
  std::set<unsigned> live;
  void Attach(BundleRasters& r) {
    // The functions hold a pointer to this object, and the cache calls deleteTexture in its
    // destructor, so this object has to be declared before the cache.
    r.makeTexture = [this](unsigned existing, int, int, const unsigned char*) {
      if (existing) return existing;
      live.insert(next);
      return next++;
    };
    r.deleteTexture = [this](unsigned t) { live.erase(t); };
  }
};

TEST(BundleRasters, RequestsFailuresGenerationsAndEviction) {
  TestFolder dir;
  WriteTiff(dir / "grey.tif", 8, 6, {90});
  const std::string good = (dir / "grey.tif").string(), bad = (dir / "none.tif").string();
  CountedTextures textures;  // outlives the cache, which deletes its textures on the way out
  BundleRasters rasters;
  textures.Attach(rasters);
  // A negative index and an empty path are turned away before an entry is made, so neither can
  // take up a place in the cache.
  EXPECT_EQ(rasters.Request(-1, good, 1), 0u);
  EXPECT_EQ(rasters.Request(0, "", 1), 0u);
  EXPECT_TRUE(rasters.textures.empty());
  EXPECT_EQ(rasters.Request(0, good, 1), 0u);
  EXPECT_EQ(rasters.Request(1, bad, 1), 0u);
  // This does not race with the worker: loading falls only in Upload, however early the read is
  // done.
  EXPECT_TRUE(rasters.textures.at(0).loading);
  ASSERT_TRUE(WaitIdle(rasters));
  rasters.Upload(1);
  EXPECT_NE(rasters.Request(0, good, 2), 0u);
  EXPECT_TRUE(rasters.textures.at(1).failed);
  EXPECT_FALSE(rasters.textures.at(1).loading);
  EXPECT_EQ(rasters.Request(1, bad, 2), 0u) << "a failed image is not asked for again";
  ASSERT_TRUE(WaitIdle(rasters));

  // A clearing empties the answers and deletes the textures; the image is asked for again.
  rasters.Request(2, good, 3);
  // The wait puts the answer among the results before Clear runs, so the clearing of finished
  // answers is tested and not just that of the queue.
  ASSERT_TRUE(WaitIdle(rasters));
  rasters.Clear();
  EXPECT_TRUE(textures.live.empty());
  EXPECT_TRUE(rasters.textures.empty());
  rasters.Request(2, good, 4);
  ASSERT_TRUE(WaitIdle(rasters));
  rasters.Upload(4);
  EXPECT_FALSE(rasters.textures.at(2).loading);
  // An answer of an older generation is dropped.
  rasters.Request(3, good, 5);
  ASSERT_TRUE(WaitIdle(rasters));
  // Raising the number by hand leaves the answer in place but makes it stale, as if it had come in
  // after a Clear. Upload then skips it and the entry keeps loading.
  ++rasters.generation;
  rasters.Upload(5);
  EXPECT_TRUE(rasters.textures.at(3).loading);
  EXPECT_EQ(rasters.textures.at(3).texture, 0u);
  rasters.Clear();

  // 60 images drawn selected keep their 60 textures; once only 10 are drawn,
  // the others go until 48 remain.
  int frame = 10;
  for (int i = 0; i < 60; ++i) rasters.Request(i, good, frame);
  ASSERT_TRUE(WaitIdle(rasters));
  // All 60 entries carry frame 10, which is not older than 10 - 1, so none is evicted although
  // there are more than 48.
  rasters.Upload(frame);
  EXPECT_EQ(textures.live.size(), 60u);
  ++frame;
  for (int i = 0; i < 60; ++i) rasters.Request(i, good, frame);
  rasters.Upload(frame);
  EXPECT_EQ(rasters.textures.size(), 60u);
  // At frame 12 the 50 images no longer drawn carry 11 and still count as in use. At frame 13 they
  // are older than 12, so 12 of them go and 48 entries remain. Frame 14 finds nothing more to
  // evict.
  for (frame = 12; frame < 15; ++frame) {
    for (int i = 0; i < 10; ++i) rasters.Request(i, good, frame);
    rasters.Upload(frame);
  }
  EXPECT_EQ(rasters.textures.size(), 48u);
  EXPECT_EQ(textures.live.size(), 48u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(rasters.textures.count(i)) << i;
}

}  // namespace
}  // namespace lumetra::triangulation
