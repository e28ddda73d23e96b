// The checks call OpenGL directly (linked), through the core profile header.
#define GL_GLEXT_PROTOTYPES 1
#include "app/stereo/tile_cache.h"

#include <chrono>
#include <thread>

#include "app/foundation/gl_test_context.h"
#include "pg/image_test_rasters.h"
#include "tests/support/wait_until.h"

namespace lumetra::imagestereo {
namespace {

using pg::testfx::TempFolder;
using pg::testfx::WriteRaster;

// 1 GiB, far above the 14 MiB of the largest image here (2048 x 1792 x 4 bytes), so nothing is
// evicted in the tests that use it.
constexpr std::size_t kPlenty = std::size_t{1} << 30;

class TileCacheTest : public GlTest {
 protected:
  // The pixel value depends on position, band and salt, so two images of one size with salts 0 and
  // 101 differ at every pixel and a tile of the wrong image shows.
  std::shared_ptr<const ImageTileSource> Image(const std::string& name, int w, int h, int salt) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteRaster(path, w, h, 3, GDT_Byte, [salt](int x, int y, int b) {
      return (x * 3 + y * 7 + b * 11 + salt) % 256;
    }, {"TILED=YES"}));
    return ImageTileSource::Open(path);
  }
  // Level 0 only, row by row: a 600 x 500 image gives 3 columns and 2 rows, the last ones narrower
  // or lower than 256.
  static std::vector<TileKey> AllTiles(const ImageTileSource& source, int image) {
    std::vector<TileKey> keys;
    for (int ty = 0; ty < source.TileRows(0); ++ty) {
      for (int tx = 0; tx < source.TileColumns(0); ++tx) keys.push_back({image, 0, tx, ty});
    }
    return keys;
  }
  // Requests and uploads as the panel does each frame until done() holds.
  template <class Done>
  static bool Frames(TileCache& cache, const std::vector<TileKey>& keys, Done done) {
    // The condition is tested after each Upload. Repeating the request matters, since a key
    // skipped while an old read was in flight is queued only by a later one.
    return lumetra::testing::WaitUntil(
        [&] {
          cache.Request(keys);
          cache.Upload(16);
          return done();
        },
        lumetra::testing::NoStep{}, std::chrono::milliseconds(2));
  }
  // Looking a tile up also marks it as drawn, so this changes the eviction order.
  static bool AllResident(TileCache& cache, const std::vector<TileKey>& keys) {
    for (const TileKey& k : keys) {
      if (!cache.Texture(k)) return false;
    }
    return true;
  }
  // The texture's pixels are the source's tile.
  static bool HoldsTile(unsigned texture, const ImageTileSource& source, const TileKey& key) {
    // The tile is read from the source again, independently of the cache, and compared in size and
    // in every byte.
    std::vector<std::uint8_t> expected;
    int w = 0, h = 0;
    if (!source.ReadTile(key.level, key.tx, key.ty, expected, w, h)) return false;
    std::vector<std::uint8_t> pixels(expected.size() + 16, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Cuts off the spare bytes, as vectors of different length never compare equal.
    pixels.resize(expected.size());
    return tw == w && th == h && pixels == expected;
  }

  TempFolder dir;
};

TEST_F(TileCacheTest, LoadersBringTheRequestedTilesAsTextures) {
  auto source = Image("a.tif", 600, 500, 0);
  ASSERT_TRUE(source);
  TileCache cache(3, kPlenty);
  EXPECT_EQ(cache.FindSource(source->Path()), -1);
  ASSERT_EQ(cache.AddSource(source), 0);
  EXPECT_EQ(cache.FindSource(source->Path()), 0);
  const std::vector<TileKey> keys = AllTiles(*source, 0);
  ASSERT_EQ(keys.size(), 6u);
  // A texture of the test's own stays bound while the cache uploads. The binding is checked before
  // HoldsTile, which binds 0.
  GLuint bound = 0;
  glGenTextures(1, &bound);
  glBindTexture(GL_TEXTURE_2D, bound);
  ASSERT_TRUE(Frames(cache, keys, [&] { return AllResident(cache, keys); }));
  GLint after = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &after);
  EXPECT_EQ(static_cast<GLuint>(after), bound);  // the caller's binding survives
  for (const TileKey& k : keys) EXPECT_TRUE(HoldsTile(cache.Texture(k), *source, k));
  // Edge tiles count at their real size: columns of 256, 256 and 88 and rows of 256 and 244 add up
  // to the image's 1,200,000 bytes.
  EXPECT_EQ(cache.UsedBytes(), 600u * 500 * 4);
  const TileCacheStats s = cache.Stats();
  EXPECT_EQ(s.resident, 6u);
  // Six reads although Frames repeated the request: keys in flight, finished or resident are not
  // queued again.
  EXPECT_EQ(s.reads, 6u);
  // Resident tiles are not read again.
  cache.Request(keys);
  EXPECT_EQ(cache.Stats().queue, 0u);
  cache.Clear();
  EXPECT_EQ(cache.Texture(keys[0]), 0u);
  EXPECT_EQ(cache.UsedBytes(), 0u);
  EXPECT_EQ(cache.Stats().sources, 0u);
  glDeleteTextures(1, &bound);
}

TEST_F(TileCacheTest, ReadsStartedBeforeClearNeverBecomeTextures) {
  auto first = Image("first.tif", 2048, 1536, 0);
  auto second = Image("second.tif", 2048, 1536, 101);
  TileCache cache(3, kPlenty);
  // The rounds wait 0, 1 and 2 ms and upload up to as many tiles, so that Clear meets the loaders
  // at different stages.
  for (int round = 0; round < 3; ++round) {
    cache.AddSource(first);
    const std::vector<TileKey> keys = AllTiles(*first, 0);
    cache.Request(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(round));
    cache.Upload(round);  // some of the first image may already be textures
    cache.Clear();
    // The same keys now name the second image.
    cache.AddSource(second);
    // Clear emptied the source list, so second has index 0 as first had, and both images have the
    // same 48 keys.
    ASSERT_TRUE(Frames(cache, keys, [&] { return AllResident(cache, keys); }));
    for (const TileKey& k : keys) {
      ASSERT_TRUE(HoldsTile(cache.Texture(k), *second, k)) << k.tx << ", " << k.ty;
    }
    cache.Clear();
  }
}

TEST_F(TileCacheTest, FailedTilesAreRememberedAndNeverReadAgain) {
  auto source = Image("f.tif", 300, 200, 0);
  TileCache cache(2, kPlenty);
  cache.AddSource(source);
  // At 300 x 200 the image has two columns and one row: column 5 is outside it, level 3 cannot be
  // read, and column 1 is a good tile 44 pixels wide.
  const std::vector<TileKey> keys{{0, 0, 5, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}};
  ASSERT_TRUE(Frames(cache, keys, [&] { return cache.Stats().failed == 2 && cache.Texture(keys[2]); }));
  const std::size_t reads = cache.Stats().reads;
  for (int i = 0; i < 5; ++i) {
    cache.Request(keys);
    EXPECT_EQ(cache.Stats().queue, 0u);
    cache.Upload(16);
  }
  EXPECT_EQ(cache.Stats().reads, reads);
  EXPECT_EQ(cache.Texture(keys[0]), 0u);
  // A key of a source that is not there is dropped by the loaders.
  cache.Request({{7, 0, 0, 0}});
  // The queue is filled anew in each round, so this waits for a moment when a loader has already
  // taken the key.
  ASSERT_TRUE(Frames(cache, {{7, 0, 0, 0}}, [&] { return cache.Stats().queue == 0; }));
  EXPECT_EQ(cache.Stats().done, 0u);
  // The loader drops the key before it counts as in flight, so no read is made and no failure
  // recorded.
  EXPECT_EQ(cache.Stats().reads, reads);
}

TEST_F(TileCacheTest, ARequestQueuesEachKeyOnceInOrder) {
  TileCache cache(0, kPlenty);  // no loaders: the queue stays as requested
  // The third key repeats the first and is skipped; the fourth has the same column and row at
  // level 1 and is a tile of its own, which leaves three.
  cache.Request({{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}});
  EXPECT_EQ(cache.Stats().queue, 3u);
  cache.Request({{0, 0, 1, 1}});
  EXPECT_EQ(cache.Stats().queue, 1u);
  // Nothing has finished, so the one pending tile is the queued key.
  EXPECT_EQ(cache.Upload(16), 1);
}

TEST_F(TileCacheTest, UnwantedFinishedTilesAreBoundedAndWantedOnesGoFirst) {
  auto source = Image("w.tif", 2048, 1792, 0);  // 8 x 7 readable tiles
  TileCache cache(3, kPlenty);
  cache.AddSource(source);
  std::vector<TileKey> wanted = AllTiles(*source, 0), all;
  // 50 of the 56 readable tiles.
  wanted.resize(50);
  all = wanted;
  for (int i = 0; i < 550; ++i) all.push_back({0, 0, 100 + i, 0});  // out of range: fail
  cache.Request(all);
  // Upload is not called while waiting, so all 600 results, failed ones included, collect in
  // done_.
  lumetra::testing::WaitUntil([&] { return cache.Stats().done >= 600; });
  ASSERT_EQ(cache.Stats().done, 600u);
  cache.Request(wanted);  // all finished already: nothing to queue
  EXPECT_EQ(cache.Stats().queue, 0u);
  // 88 of the 550 unwanted go (600 - 512), then the first 16 wanted are uploaded.
  EXPECT_EQ(cache.Upload(16), 600 - 88 - 16);
  const TileCacheStats s = cache.Stats();
  EXPECT_EQ(s.resident, 16u);
  // A failure is recorded only when Upload takes it; the 88 were dropped unrecorded and the 16
  // taken were readable.
  EXPECT_EQ(s.failed, 0u);
  EXPECT_EQ(s.done, 496u);
  EXPECT_EQ(s.doneKeys, 496u);
  // Wanted tiles are never dropped: the other 34 follow.
  EXPECT_EQ(cache.Upload(34), 462);
  // 496 finished tiles are under the bound of 512, so nothing more is dropped and 496 - 34 = 462
  // remain.
  EXPECT_EQ(cache.Stats().resident, 50u);
  cache.Clear();
}

TEST_F(TileCacheTest, OverBudgetTheTileDrawnLongestAgoGoes) {
  auto source = Image("e.tif", 1024, 256, 0);
  // Room for exactly three full tiles, 786,432 bytes; the fourth puts the cache over budget.
  TileCache cache(1, 3 * 256 * 256 * 4);
  cache.AddSource(source);
  const std::vector<TileKey> keys = AllTiles(*source, 0);
  ASSERT_EQ(keys.size(), 4u);
  // One tile at a time, so that the upload order, and with it the eviction order, is known.
  for (int i = 0; i < 3; ++i) {
    const TileKey k = keys[static_cast<std::size_t>(i)];
    ASSERT_TRUE(Frames(cache, {k}, [&] { return cache.Stats().resident == static_cast<std::size_t>(i + 1); }));
  }
  ASSERT_NE(cache.Texture(keys[0]), 0u);  // drawn now: the most recent
  // The resident count is 3 before and after, so the wait looks for the fourth read to be finished
  // and taken. Only tile 3 is requested, or the evicted tile would be loaded again.
  ASSERT_TRUE(Frames(cache, {keys[3]}, [&] { return cache.Stats().reads == 4 && cache.Stats().done == 0; }));
  EXPECT_EQ(cache.Stats().resident, 3u);
  EXPECT_EQ(cache.UsedBytes(), 3u * 256 * 256 * 4);
  // Tile 1 was drawn longest ago (uploaded before tile 2, never looked up).
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cache.Texture(keys[i]) != 0, i != 1) << i;
  cache.Clear();
}

}  // namespace
}  // namespace lumetra::imagestereo
