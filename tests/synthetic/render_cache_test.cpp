// The rendered pixels kept between processes: what the cache gives back is
// what a render makes, and a damaged entry is rendered again.
#include "render_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <utility>
#include <iterator>
#include <string>

#include "pg/image_test_rasters.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {
namespace {

namespace fs = std::filesystem;
using pg::testfx::TempFolder;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A key no earlier run has stored.
std::uint32_t FreshSeed() {
  return static_cast<std::uint32_t>(fs::file_time_type::clock::now().time_since_epoch().count() ^ ::getpid());
}

TEST(RenderCache, GivesBackWhatWasRenderedAndRendersADamagedEntryAgain) {
  if (RenderCacheFolder().empty()) GTEST_SKIP() << "no LUMETRA_BIN_DIR: the cache is off";
  RenderKey key("render cache test");
  key.Add(FreshSeed());
  int renders = 0;
  auto render = [&](std::vector<std::uint8_t>& pixels) {
    ++renders;
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  };
  const std::vector<std::uint8_t> first = CachedRender(key, 1000, render);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(CachedRender(key, 1000, render), first);
  EXPECT_EQ(renders, 1);
  // The same key asked for another size, or a longer key, is another entry.
  EXPECT_EQ(CachedRender(key, 999, render).size(), 999u);
  EXPECT_EQ(renders, 2);
  RenderKey longer = key;
  longer.Add(1);
  CachedRender(longer, 1000, render);
  EXPECT_EQ(renders, 3);

  // An entry cut short, emptied, grown, or with a byte of its key or of its
  // pixels changed: rendered again and stored whole.
  const fs::path entry = RenderCacheEntry(key);
  const std::vector<std::function<void()>> damages = {
      [&] { fs::resize_file(entry, fs::file_size(entry) / 2); },
      [&] { fs::resize_file(entry, 0); },
      [&] { std::ofstream(entry, std::ios::binary | std::ios::app) << "more"; },
      [&] {
        std::string bytes = Bytes(entry);
        bytes[40] ^= 0x55;  // in the key
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;
      },
      [&] {
        std::string bytes = Bytes(entry);
        bytes[bytes.size() - 10] ^= 0x01;  // a pixel
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;
      },
  };
  for (std::size_t d = 0; d < damages.size(); ++d) {
    damages[d]();
    const int before = renders;
    EXPECT_EQ(CachedRender(key, 1000, render), first) << "damage " << d;
    EXPECT_EQ(renders, before + 1) << "damage " << d;
    EXPECT_EQ(CachedRender(key, 1000, render), first) << "damage " << d;
    EXPECT_EQ(renders, before + 1) << "damage " << d;
  }
}

// A project made from the cache has the images of one rendered anew, band
// for band, for frame images and satellite scenes alike.
TEST(RenderCache, ProjectsFromTheCacheMatchFreshRenders) {
  if (RenderCacheFolder().empty()) GTEST_SKIP() << "no LUMETRA_BIN_DIR: the cache is off";
  SyntheticOptions o;
  o.imageCount = 2;
  o.widthPx = 96;
  o.heightPx = 64;
  o.bands = 3;
  o.seed = FreshSeed();
  SyntheticSatelliteOptions so;
  so.widthPx = so.heightPx = 48;
  so.seed = o.seed;
  TempFolder fresh, cached;
  std::string error;
  const auto a = MakeSyntheticProject(fresh.path() / "frame", o, &error);
  ASSERT_TRUE(a) << error;
  const auto sa = MakeSyntheticSatelliteProject(fresh.path() / "satellite", so, &error);
  ASSERT_TRUE(sa) << error;
  const auto b = MakeSyntheticProject(cached.path() / "frame", o, &error);
  ASSERT_TRUE(b) << error;
  const auto sb = MakeSyntheticSatelliteProject(cached.path() / "satellite", so, &error);
  ASSERT_TRUE(sb) << error;
  for (std::size_t k = 0; k < a->block.images.size(); ++k)
    EXPECT_EQ(Bytes(a->block.images[k].sourcePath), Bytes(b->block.images[k].sourcePath)) << k;
  for (std::size_t k = 0; k < sa->block.images.size(); ++k)
    EXPECT_EQ(Bytes(sa->block.images[k].sourcePath), Bytes(sb->block.images[k].sourcePath)) << k;
  // Another seed is another picture.
  ++o.seed;
  const auto c = MakeSyntheticProject(cached.path() / "other", o, &error);
  ASSERT_TRUE(c) << error;
  EXPECT_NE(Bytes(a->block.images[0].sourcePath), Bytes(c->block.images[0].sourcePath));
}

// Images are kept under what their pixels are made of: a block that shares an
// image with another (the first images of a longer strip) is given the same
// pixels, and every option that changes the pixels makes another picture, not
// a stale one from the cache.
TEST(RenderCache, BlocksShareAnImageOnlyWhereItsPixelsAgree) {
  if (RenderCacheFolder().empty()) GTEST_SKIP() << "no LUMETRA_BIN_DIR: the cache is off";
  SyntheticOptions base;
  base.imageCount = 3;
  base.widthPx = 64;
  base.heightPx = 48;
  base.seed = FreshSeed();
  TempFolder folder;
  std::string error;
  const auto strip = MakeSyntheticProject(folder.path() / "strip", base, &error);
  ASSERT_TRUE(strip) << error;
  SyntheticOptions shorter = base;
  shorter.imageCount = 2;
  const auto part = MakeSyntheticProject(folder.path() / "part", shorter, &error);
  ASSERT_TRUE(part) << error;
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_EQ(Bytes(part->block.images[k].sourcePath), Bytes(strip->block.images[k].sourcePath)) << k;

  const std::pair<const char*, std::function<void(SyntheticOptions&)>> variants[] = {
      {"no distortion", [](SyntheticOptions& o) { o.distortion = false; }},
      {"focal length", [](SyntheticOptions& o) { o.focalPx = 290; }},
      {"relief", [](SyntheticOptions& o) { o.reliefM = 9; }},
      {"fields", [](SyntheticOptions& o) { o.fields = true; }},
      {"rolling shutter", [](SyntheticOptions& o) { o.rollingShutter = true; }},
      {"supersampling", [](SyntheticOptions& o) { o.supersampling = 1; }},
      {"heading", [](SyntheticOptions& o) { o.headingDeg = 10; }},
      {"flying height", [](SyntheticOptions& o) { o.flyingHeight = 110; }},
      {"jitter", [](SyntheticOptions& o) { o.attitudeJitterDeg = 1.5; }},
  };
  for (const auto& [name, change] : variants) {
    SyntheticOptions o = base;
    change(o);
    const auto other = MakeSyntheticProject(folder.path() / name, o, &error);
    ASSERT_TRUE(other) << name << ": " << error;
    EXPECT_NE(Bytes(other->block.images[0].sourcePath), Bytes(strip->block.images[0].sourcePath)) << name;
  }
}

}  // namespace
}  // namespace lumetra::synthetic
