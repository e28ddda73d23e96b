#include "tools/densor/ortho/orthophoto.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "base/json.h"

#include "base/process.h"
#include "pg/frame_camera.h"
#include "synthetic_project.h"
#include "tools/densor/build/terrain_check.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/ortho/mosaic_surface.h"
#include "tools/densor/ortho/rgb_raster.h"
#include "tools/densor/ortho/tile_cache.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

// A flat 10 x 10 surface of 0.5 m cells at height 10, north-west corner (0, 5).
MosaicSurface FlatSurface() {
  MosaicSurface s;
  s.width = s.height = 10;
  s.cellSize = 0.5;
  s.originX = 0;
  s.originY = 5;
  s.heights.assign(100, 10.0f);
  return s;
}

TEST(MosaicSurface, HeightsBesideEmptyCellsAndEdges) {
  MosaicSurface s = FlatSurface();
  s.heights[2 * 10 + 3] = 14.0f;      // a raised cell west of an empty one
  s.heights[2 * 10 + 4] = s.nodata;
  s.Prepare(0);
  double z = 0;
  // Point in cell (2, 3) towards its east neighbour: the three remaining cells
  // share the weight, the empty one is not read as low ground.
  ASSERT_TRUE(s.MosaicHeightAt(1.95, 3.65, z));
  EXPECT_GT(z, 10.0);
  EXPECT_LT(z, 14.0);
  // The empty cell itself has no height even with valid neighbours.
  EXPECT_FALSE(s.MosaicHeightAt(2.25, 3.75, z));
  EXPECT_FALSE(s.MosaicHeightAt(-0.1, 3.0, z));

  // A roof (columns 0..4 at 20 m) beside ground at 10 m, with its straightened
  // edge at x = 2.5 (normal pointing east, to the ground).
  MosaicSurface roof = FlatSurface();
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 5; ++c) roof.heights[r * 10 + c] = 20.0f;
  }
  roof.edges.push_back({2.5, 0.0, 2.5, 5.0, 1.0, 0.0, 1.2});
  roof.Prepare(0);
  ASSERT_TRUE(roof.MosaicHeightAt(2.8, 2.6, z));
  EXPECT_DOUBLE_EQ(z, 10.0);  // 0.3 m on the ground side: the cell one step beyond the edge
  ASSERT_TRUE(roof.MosaicHeightAt(2.2, 2.6, z));
  EXPECT_DOUBLE_EQ(z, 20.0);  // the roof side takes the roof
  // Damaged records ahead of the real edge (a normal that is not a number,
  // coordinates out of any range) place no edge and do not hide the real one.
  MosaicSurface damaged = roof;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  damaged.edges.insert(damaged.edges.begin(), {{2.5, 0.0, 2.5, 5.0, nan, 0.0, 1.2},
                                               {-1e300, 2.0, 1e300, 2.0, 0.0, 1.0, 1.2},
                                               {2.5, 0.0, 2.5, 5.0, 1.0, 0.0, 1e308}});
  damaged.Prepare(0);
  ASSERT_TRUE(damaged.MosaicHeightAt(2.6, 2.6, z));
  EXPECT_DOUBLE_EQ(z, 10.0);
  MosaicSurface plain = roof;
  plain.edges.clear();
  plain.Prepare(0);
  ASSERT_TRUE(plain.MosaicHeightAt(2.6, 2.6, z));
  EXPECT_GT(z, 10.0);  // without the edge the interpolation smears the roof

  // A band as wide as the world is binned only where a height can take it
  // (one cell from its line: bin column 0, rows 0 and 1 of the 3 x 3 bins)...
  MosaicSurface wide = roof;
  wide.edges = {{2.5, 0.0, 2.5, 5.0, 1.0, 0.0, 1e308}};
  wide.Prepare(0);
  size_t entries = 0;
  for (const auto& bin : wide.edgeBins) entries += bin.size();
  EXPECT_EQ(entries, 2u);
  ASSERT_TRUE(wide.MosaicHeightAt(2.8, 2.6, z));
  EXPECT_DOUBLE_EQ(z, 10.0);
  // ...and edges that would fill the bins beyond the bound are a damaged
  // file: dropped, the heights stand as interpolated.
  MosaicSurface flooded = roof;
  flooded.Prepare(0, 1);
  EXPECT_TRUE(flooded.edges.empty());
  EXPECT_TRUE(flooded.edgeBins.empty());
  ASSERT_TRUE(flooded.MosaicHeightAt(2.6, 2.6, z));
  EXPECT_GT(z, 10.0);
}

TEST(MosaicSurface, LinesOfSightAndTheGrownSurface) {
  MosaicSurface s = FlatSurface();
  s.width = s.height = 40;
  s.heights.assign(1600, 10.0f);
  s.originY = 20;
  s.heights[20 * 40 + 20] = 30.0f;  // a chimney in cell (20, 20), centre (10.25, 9.75)
  s.Prepare(2);
  float h = 0;
  ASSERT_TRUE(s.OcclusionHeight(10.25 + 1.0, 9.75 - 1.0, h));
  EXPECT_EQ(h, 30.0f);  // grown two cells for lines of sight
  ASSERT_TRUE(s.OcclusionHeight(10.25 + 1.5, 9.75, h));
  EXPECT_EQ(h, 10.0f);
  double z = 0;
  ASSERT_TRUE(s.MosaicHeightAt(10.25 + 1.0, 9.75, z));
  EXPECT_DOUBLE_EQ(z, 10.0);  // colour heights keep the ungrown surface
  const float ceiling = 30.0f;
  // Ground 3 m east of the chimney, camera far to the west and 40 m up: hidden.
  EXPECT_FALSE(s.HasLineOfSight(13.25, 9.75, 10, -20, 9.75, 50, ceiling));
  // The same camera over the point, one below it, and one to the east: seen.
  EXPECT_TRUE(s.HasLineOfSight(13.25, 9.75, 10, 13.25, 9.75, 50, ceiling));
  EXPECT_TRUE(s.HasLineOfSight(13.25, 9.75, 10, -20, 9.75, 5, ceiling));
  EXPECT_TRUE(s.HasLineOfSight(13.25, 9.75, 10, 40, 9.75, 50, ceiling));
}

TEST(MosaicSurface, MedianKeepsValidityAndTakesTheUpperMiddle) {
  const float n = -9999.0f;
  const std::vector<float> grid = {1, 2, n,  //
                                   4, 100, 6,  //
                                   n, 8, 9};
  const std::vector<float> out = MedianFilterSurface(grid, 3, 3, n, 3, 2);
  EXPECT_EQ(out[2], n);
  EXPECT_EQ(out[6], n);
  EXPECT_EQ(out[4], 6.0f);  // 1 2 4 6 8 9 100: rank 3
  EXPECT_EQ(out[0], 4.0f);  // 1 2 4 100: rank 2, the upper middle
}

TEST(OrthoRaster, SamplingClampsAndTheCacheLoadsOnce) {
  RgbRaster raster;
  raster.width = 500;
  raster.height = 2;
  raster.pixels.assign(500 * 2 * 3, 0);
  for (int c = 0; c < 500; ++c) {
    for (int r = 0; r < 2; ++r) raster.pixels[(r * 500 + c) * 3] = static_cast<uint8_t>(c % 256);
  }
  double rgb[3];
  raster.Sample(1000, 4, 0.0, 1.0, rgb);
  EXPECT_DOUBLE_EQ(rgb[0], 0.0);  // column 0 with weight 1
  raster.Sample(1000, 4, 999.9, 1.0, rgb);
  EXPECT_GT(rgb[0], 498 % 256);   // between columns 498 and 499, never beyond
  EXPECT_LE(rgb[0], 499 % 256);

  GDALAllRegister();
  const fs::path folder = ScratchPath("ortho_cache");
  fs::create_directories(folder);
  const fs::path image = folder / "a.tif";
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), image.c_str(), 300, 200, 3, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    std::vector<uint8_t> bytes(300 * 200 * 3, 77);
    ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 0, 300, 200, bytes.data(), 300, 200, GDT_Byte, 3, nullptr, 0, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  std::vector<std::string> paths(200, image.string());
  paths[1] = (folder / "missing.tif").string();
  RgbRasterCache cache(paths, 0, 160);
  std::shared_ptr<const RgbRaster> a, b;
  std::thread one([&] { a = cache.Get(0); });
  std::thread two([&] { b = cache.Get(0); });
  one.join();
  two.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.Loads(), 1);
  EXPECT_EQ(a->width, 300);
  EXPECT_EQ(a->pixels[0], 77);
  EXPECT_FALSE(cache.Get(1));
  EXPECT_FALSE(cache.Get(1));
  EXPECT_EQ(cache.Loads(), 2);  // the failure is remembered
  for (int i = 2; i < 162; ++i) cache.Get(i);
  const int before = cache.Loads();
  cache.Get(0);  // evicted by 160 newer images: read again
  EXPECT_EQ(cache.Loads(), before + 1);
  fs::remove_all(folder);
}

TEST(OrthoTileCache, RoundTripAndRejectedFiles) {
  const fs::path folder = ScratchPath("ortho_tiles");
  fs::create_directories(folder);
  const fs::path file = OrthoTilePath(folder, 3);
  EXPECT_EQ(file.filename(), "3.tile");
  const int w = 488, h = 188;  // the last tile of a 1000 x 700 orthophoto
  std::vector<uint8_t> payload(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  OrthoTileStats stats{11, 2, 3, {4, 0}};
  WriteOrthoTile(file, 42, w, h, payload, stats);
  std::vector<uint8_t> colours, mask;
  OrthoTileStats read;
  ASSERT_TRUE(ReadOrthoTile(file, 42, w, h, colours, mask, read));
  EXPECT_EQ(colours.size(), static_cast<size_t>(w) * h * 3);
  EXPECT_TRUE(std::equal(colours.begin(), colours.end(), payload.begin()));
  EXPECT_TRUE(std::equal(mask.begin(), mask.end(), payload.begin() + static_cast<std::ptrdiff_t>(colours.size())));
  EXPECT_EQ(read.validPixels, 11);
  EXPECT_EQ(read.images, (std::vector<int32_t>{4, 0}));
  EXPECT_FALSE(ReadOrthoTile(file, 43, w, h, colours, mask, read));   // another run's key
  EXPECT_FALSE(ReadOrthoTile(file, 42, w, 187, colours, mask, read));  // another size
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto rewrite = [&](const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  rewrite(bytes.substr(0, bytes.size() - 10));  // truncated
  EXPECT_FALSE(ReadOrthoTile(file, 42, w, h, colours, mask, read));
  std::string huge = bytes;
  const uint64_t size = (64ull << 20) + 1;
  std::memcpy(&huge[56 + 8], &size, 8);  // the compressed size field after two image indices
  rewrite(huge);
  EXPECT_FALSE(ReadOrthoTile(file, 42, w, h, colours, mask, read));
  std::string many = bytes;
  const uint32_t count = 100001;
  std::memcpy(&many[44], &count, 4);
  rewrite(many);
  EXPECT_FALSE(ReadOrthoTile(file, 42, w, h, colours, mask, read));
  EXPECT_FALSE(fs::exists(folder / "3.tile.tmp"));
  // A touched file changes its stamp.
  const uint64_t stamp = HashFileStamp(kOrthoKeySeed, file);
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_NE(HashFileStamp(kOrthoKeySeed, file), stamp);
  fs::remove_all(folder);
}

TEST(Orthophoto, PixelSizeAndOverviewFactors) {
  pg::PhotoBlock block;
  block.cameras.push_back(TestCamera(1000, 1000, 1000));
  pg::BlockImage image;
  image.camera = 0;
  image.pose.center = {0, 0, 180};  // 80 m above ground 100: 0.08 m per pixel
  block.images.push_back(image);
  const std::vector<float> heights(400, 100.0f);
  OrthoOptions o;
  o.pixel = 0;
  EXPECT_DOUBLE_EQ(ChooseOrthoPixel(block, heights, -9999, 0.5, 10, 19, 0, 19, o), 0.25);
  o.pixel = -1;
  o.level = 1;
  EXPECT_NEAR(ChooseOrthoPixel(block, heights, -9999, 1.0, 0, 19, 0, 19, o), 0.16, 1e-12);
  o.level = 0;
  EXPECT_NEAR(ChooseOrthoPixel(block, heights, -9999, 1.0, 0, 19, 0, 19, o), 0.08, 1e-12);
  EXPECT_NEAR(ChooseOrthoPixel(block, heights, -9999, 1.0, 0, 99999, 0, 99999, o), std::sqrt(1e10 / 4e9), 1e-9);
  o.pixel = 0.3;
  EXPECT_DOUBLE_EQ(ChooseOrthoPixel(block, heights, -9999, 1.0, 0, 19, 0, 19, o), 0.3);

  EXPECT_EQ(OrthoOverviewFactors(511, 100), std::vector<int>{});
  EXPECT_EQ(OrthoOverviewFactors(512, 100), std::vector<int>{2});
  EXPECT_EQ(OrthoOverviewFactors(2048, 10), (std::vector<int>{2, 4, 8}));
}

// The synthetic strip over its true terrain: the surface model is the truth,
// so every departure of the orthophoto from the truth texture is the mosaic's.
class OrthoSynthetic : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("ortho_synthetic");
  std::optional<synthetic::SyntheticProject> project_;
  fs::path dsm_, ortho_;
  void SetUp() override {
    fs::create_directories(folder_);
    synthetic::SyntheticOptions o = SmallStripOptions(480, 360);
    o.bands = 3;
    std::string error;
    project_ = synthetic::MakeSyntheticProject(folder_ / "project", o, &error);
    ASSERT_TRUE(project_) << error;
    fs::create_directories(folder_ / "layer");
    dsm_ = folder_ / "layer" / "dsm.tif";
    ortho_ = folder_ / "layer" / "ortho.tif";
    // The true surface on 0.5 m cells, over a rectangle a little wider than
    // the strip's ground (its rim stays empty of colour: no image sees it).
    ASSERT_TRUE(WriteTerrainSurface(dsm_, [&](double x, double y) { return project_->terrain.Height(x, y); }, 499880,
                                    5000100, 1000, 400, 0.5, "EPSG:32632"));
  }
  void TearDown() override { fs::remove_all(folder_); }
};

TEST_F(OrthoSynthetic, MatchesTheTruthTextureWithoutHoles) {
  OrthoOptions options;
  options.pixel = 0.4;  // the images' ground pixel
  options.level = 0;
  options.threads = 2;
  std::vector<std::string> stages;
  std::vector<int> tilesDone;
  std::vector<std::pair<int, int>> pyramid;
  const OrthoResult result = BuildOrthophoto(project_->block, dsm_, ortho_, options,
                                             [&](int done, int total, const char* what) {
                                               const std::string stage = what;
                                               if (stages.empty() || stages.back() != stage) stages.push_back(stage);
                                               if (stage == "tasselli") tilesDone.push_back(done);
                                               if (stage == "piramide") pyramid.emplace_back(done, total);
                                             },
                                             nullptr);
  ASSERT_TRUE(result.ok) << result.error;
  // Each stage reports under its own label, in the order the stages run, and
  // the pyramid counts in thousandths up to its end.
  const auto at = [&](const char* stage) { return std::find(stages.begin(), stages.end(), stage) - stages.begin(); };
  const std::ptrdiff_t median = at("superficie dell'ortofoto ripulita ai bordi"),
                       balance = at("bilanciamento dei colori"), hidden = at("zone nascoste delle immagini"),
                       tiles = at("tasselli"), pyramidAt = at("piramide");
  EXPECT_TRUE(median < balance && balance < hidden && hidden < tiles && tiles < pyramidAt &&
              pyramidAt < static_cast<std::ptrdiff_t>(stages.size()))
      << ::testing::PrintToString(stages);
  ASSERT_FALSE(pyramid.empty());
  EXPECT_TRUE(std::all_of(pyramid.begin(), pyramid.end(), [](const auto& p) { return p.second == 1000; }));
  EXPECT_EQ(pyramid.back().first, 1000);
  EXPECT_EQ(result.width, 1250);
  EXPECT_EQ(result.height, 500);
  EXPECT_EQ(result.images, 4);
  EXPECT_EQ(tilesDone.back(), 3);
  // Every image has its hidden-zone raster and the assignment grid colours
  // nearly every pixel (the rest by distance where the grid's choice is out of frame).
  EXPECT_EQ(result.hiddenImages, 4);
  EXPECT_GT(result.balancePoints, 1000);
  // Three joins across the strip, each about as long as the strip is wide,
  // laid where the images agree (the images differ only by resampling).
  EXPECT_GT(result.bandGrowth, 3 * 100.0);
  EXPECT_LT(result.bandMeanDifference, 12.0);
  EXPECT_GT(result.minCutCells, 0);
  EXPECT_LE(result.minCutMeanDifference, result.bandMeanDifference + 1.0);  // the cut never makes the joins much worse  // ground seen by two images or more, sampled every 1.5 m
  EXPECT_GT(result.gridChoicePixels, result.validPixels * 9 / 10);
  // The ground the grid gives an image, in square metres, is the ground its
  // choices colour: 0.16 m2 per pixel of the 0.4 m orthophoto.
  const double gridGround = static_cast<double>(result.gridChoicePixels) * 0.4 * 0.4;
  EXPECT_NEAR(result.assignedArea, gridGround, 0.15 * gridGround);
  EXPECT_LE(result.notNearestArea, result.assignedArea);
  // The seams lie inside the overlaps: where the image changes, one cell of
  // the two at least is seen by both images. The few exceptions are at the
  // rim, where two frames' edges meet without overlap.
  EXPECT_GT(result.seamCells, 100);
  std::printf("seams: %lld assignment cells, %lld outside the overlaps\n", static_cast<long long>(result.seamCells),
              static_cast<long long>(result.seamCellsOutsideOverlap));
  EXPECT_LE(result.seamCellsOutsideOverlap, result.seamCells / 100) << "of " << result.seamCells << " seam cells";
  EXPECT_FALSE(fs::exists(folder_ / "layer" / "ortho_tasselli"));

  GDALDatasetH ds = GDALOpen(ortho_.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  std::vector<uint8_t> red(static_cast<size_t>(w) * h), mask(red.size());
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, w, h, red.data(), w, h, GDT_Byte, 0, 0), CE_None);
  EXPECT_EQ(GDALGetMaskFlags(GDALGetRasterBand(ds, 1)), GMF_PER_DATASET);
  ASSERT_EQ(GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(ds, 1)), GF_Read, 0, 0, w, h, mask.data(), w, h, GDT_Byte, 0, 0),
            CE_None);
  EXPECT_EQ(GDALGetOverviewCount(GDALGetRasterBand(ds, 1)), 2);  // 1250 / 4 > 255, 1250 / 8 is not
  // The suite's stamp for this product, and the program that wrote the file.
  const char* software = GDALGetMetadataItem(ds, "TIFFTAG_SOFTWARE", nullptr);
  const char* stamp = GDALGetMetadataItem(ds, "ALVENTOKITS_PROVENANCE", nullptr);
  EXPECT_EQ(std::string(software ? software : "").rfind("Lumetra ", 0), 0u);
  EXPECT_NE(std::string(stamp ? stamp : "").find(";prod=ortho"), std::string::npos) << (stamp ? stamp : "");
  double transform[6];
  GDALGetGeoTransform(ds, transform);
  GDALClose(ds);

  // No holes where the truth has ground that an image sees well inside its frame.
  const pg::FrameCamera camera = pg::IdealCamera(project_->block.cameras[0]);
  int64_t seen = 0, holes = 0;
  for (int r = 2; r < h; r += 3) {
    for (int c = 2; c < w; c += 3) {
      const double x = transform[0] + (c + 0.5) * transform[1], y = transform[3] - (r + 0.5) * 0.4;
      const pg::Vec3 p{x, y, project_->terrain.Height(x, y)};
      bool inside = false;
      for (const pg::BlockImage& image : project_->block.images) {
        const auto px = pg::WorldToPixel(camera, image.pose, p, false);
        inside |= px && px->x > 0.05 * camera.widthPx && px->x < 0.95 * camera.widthPx &&
                  px->y > 0.05 * camera.heightPx && px->y < 0.95 * camera.heightPx;
      }
      if (!inside) continue;
      ++seen;
      holes += mask[static_cast<size_t>(r) * w + c] == 0;
    }
  }
  EXPECT_GT(seen, 20000);
  EXPECT_EQ(holes, 0);

  // Geometric error: the texture shift that best matches the orthophoto.
  const OrthoFigures f = CompareOrthoWithTexture(ortho_, [&](double x, double y) { return project_->terrain.Texture(x, y, 0); });
  ASSERT_TRUE(f.error.empty()) << f.error;
  std::printf("orthophoto against the truth texture: ZNCC %.3f at shift (%.2f, %.2f) px; %lld of %lld seen samples empty\n",
              f.zncc, f.shiftX, f.shiftY, static_cast<long long>(holes), static_cast<long long>(seen));
  EXPECT_GT(f.zncc, 0.8);
  EXPECT_LE(f.Shift(), 0.5);

  // gdalinfo, when installed, sees the coordinate system, the geotransform,
  // the per-dataset mask, the JPEG tiles and the overviews.
  const base::ProcessResult info = base::RunProcess({"gdalinfo", "-json", ortho_.string()});
  if (info.started && info.exitCode == 0) {
    const nlohmann::json j = nlohmann::json::parse(info.output);
    EXPECT_NE(j["coordinateSystem"]["wkt"].get<std::string>().find("32632"), std::string::npos);
    EXPECT_DOUBLE_EQ(j["geoTransform"][1].get<double>(), 0.4);
    EXPECT_EQ(j["bands"][0]["block"], (nlohmann::json{512, 512}));
    EXPECT_EQ(j["bands"][0]["mask"]["flags"], (nlohmann::json{"PER_DATASET"}));
    EXPECT_EQ(j["bands"][0]["overviews"].size(), 2u);
    EXPECT_EQ(j["metadata"]["IMAGE_STRUCTURE"]["COMPRESSION"], "YCbCr JPEG");
  }
}

TEST_F(OrthoSynthetic, CancelKeepsTheTilesForTheNextRun) {
  OrthoOptions options;
  options.pixel = 0.4;
  options.level = 0;
  options.threads = 1;
  std::atomic<bool> cancel{false};
  // Stopped when the last tile reports: the tiles are drawn, the file is not kept.
  const OrthoResult stopped = BuildOrthophoto(project_->block, dsm_, ortho_, options,
                                              [&](int, int, const char* what) {
                                                if (std::string(what) == "tasselli") cancel = true;
                                              },
                                              &cancel);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.error, "annullato");
  EXPECT_FALSE(fs::exists(ortho_));
  EXPECT_TRUE(fs::exists(folder_ / "layer" / "ortho_tasselli" / "2.tile"));
  // A cancel seen before the first tile draws nothing.
  const OrthoResult none = BuildOrthophoto(project_->block, dsm_, ortho_, options, {}, &cancel);
  EXPECT_EQ(none.error, "annullato");
  EXPECT_EQ(none.tilesTakenOver, 0);
  cancel = false;
  const OrthoResult again = BuildOrthophoto(project_->block, dsm_, ortho_, options, {}, &cancel);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.tilesTakenOver, 3);  // the first run's tiles, same inputs
  EXPECT_EQ(again.images, 4);
  EXPECT_GT(again.validPixels, 0);

  // The tiles of a stopped run serve only a run with the same inputs: another
  // feather, one more image or a touched surface model draws every tile
  // again; another thread count takes them over.
  auto stopAfterTiles = [&](const pg::PhotoBlock& block, const OrthoOptions& o) {
    cancel = false;
    const OrthoResult r = BuildOrthophoto(block, dsm_, ortho_, o,
                                          [&](int, int, const char* what) {
                                            if (std::string(what) == "tasselli") cancel = true;
                                          },
                                          &cancel);
    cancel = false;
    return r;
  };
  OrthoOptions feather = options;
  feather.feather += 1;
  OrthoOptions threads = options;
  threads.threads = 2;
  pg::PhotoBlock moreImages = project_->block;
  moreImages.images.push_back(moreImages.images.front());
  moreImages.images.back().label += "_bis";
  stopAfterTiles(project_->block, options);
  EXPECT_EQ(BuildOrthophoto(project_->block, dsm_, ortho_, threads, {}, &cancel).tilesTakenOver, 3);
  stopAfterTiles(project_->block, options);
  EXPECT_EQ(BuildOrthophoto(project_->block, dsm_, ortho_, feather, {}, &cancel).tilesTakenOver, 0);
  stopAfterTiles(project_->block, options);
  EXPECT_EQ(BuildOrthophoto(moreImages, dsm_, ortho_, options, {}, &cancel).tilesTakenOver, 0);
  stopAfterTiles(project_->block, options);
  fs::last_write_time(dsm_, fs::last_write_time(dsm_) + std::chrono::seconds(5));
  EXPECT_EQ(BuildOrthophoto(project_->block, dsm_, ortho_, options, {}, &cancel).tilesTakenOver, 0);
  stopAfterTiles(project_->block, options);
  EXPECT_EQ(BuildOrthophoto(project_->block, dsm_, ortho_, options, {}, &cancel).tilesTakenOver, 3);

  // An empty surface model and a missing one.
  const OrthoResult missing = BuildOrthophoto(project_->block, folder_ / "none.tif", ortho_, options, {}, nullptr);
  EXPECT_EQ(missing.error, "DSM non leggibile: " + (folder_ / "none.tif").string());
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), (folder_ / "empty.tif").c_str(), 8, 8, 1, GDT_Float32, nullptr);
    double transform[6] = {0, 1, 0, 8, 0, -1};
    GDALSetGeoTransform(ds, transform);
    GDALFillRaster(GDALGetRasterBand(ds, 1), -9999, 0);
    GDALClose(ds);
  }
  const fs::path emptyOut = folder_ / "empty_ortho.tif";
  const OrthoResult empty = BuildOrthophoto(project_->block, folder_ / "empty.tif", emptyOut, options, {}, nullptr);
  EXPECT_EQ(empty.error, "DSM vuoto");
  EXPECT_FALSE(fs::exists(emptyOut));
  // The same with NaN as the declared marker: its cells are empty too.
  {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), (folder_ / "nan.tif").c_str(), 8, 8, 1, GDT_Float32, nullptr);
    double transform[6] = {0, 1, 0, 8, 0, -1};
    GDALSetGeoTransform(ds, transform);
    GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), std::nan(""));
    GDALFillRaster(GDALGetRasterBand(ds, 1), std::nan(""), 0);
    GDALClose(ds);
  }
  EXPECT_EQ(BuildOrthophoto(project_->block, folder_ / "nan.tif", emptyOut, options, {}, nullptr).error, "DSM vuoto");
  EXPECT_FALSE(fs::exists(emptyOut));
  // A small sparse file whose header claims 200000 x 200000 cells: refused
  // before the grid is allocated.
  {
    char** sparse = CSLSetNameValue(nullptr, "SPARSE_OK", "TRUE");
    sparse = CSLSetNameValue(sparse, "TILED", "YES");
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), (folder_ / "huge.tif").c_str(), 200000, 200000, 1, GDT_Float32, sparse);
    CSLDestroy(sparse);
    ASSERT_NE(ds, nullptr);
    double transform[6] = {0, 1, 0, 200000, 0, -1};
    GDALSetGeoTransform(ds, transform);
    GDALClose(ds);
  }
  const OrthoResult huge = BuildOrthophoto(project_->block, folder_ / "huge.tif", emptyOut, options, {}, nullptr);
  EXPECT_EQ(huge.error, "DSM non leggibile: " + (folder_ / "huge.tif").string());
  EXPECT_FALSE(fs::exists(emptyOut));
}

// A pyramid that cannot be written leaves the full-resolution image complete
// and the tiles in their cache. The overviews are sent to an external file
// whose name a folder already holds, so building them fails.
TEST_F(OrthoSynthetic, FailedPyramidKeepsTheImageAndTheTiles) {
  OrthoOptions options;
  options.pixel = 0.8;
  options.level = 1;
  fs::create_directories(ortho_.string() + ".ovr");
  CPLSetConfigOption("TIFF_USE_OVR", "YES");
  const OrthoResult result = BuildOrthophoto(project_->block, dsm_, ortho_, options, {}, nullptr);
  CPLSetConfigOption("TIFF_USE_OVR", nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "piramide dell'ortofoto non creata");
  EXPECT_TRUE(fs::exists(folder_ / "layer" / "ortho_tasselli" / "0.tile"));
  GDALDatasetH ds = GDALOpen(ortho_.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(ds), result.width);
  EXPECT_EQ(GDALGetRasterYSize(ds), result.height);
  std::vector<uint8_t> mask(static_cast<size_t>(result.width) * result.height);
  EXPECT_EQ(GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(ds, 1)), GF_Read, 0, 0, result.width, result.height,
                         mask.data(), result.width, result.height, GDT_Byte, 0, 0),
            CE_None);
  GDALClose(ds);
  EXPECT_GT(std::count(mask.begin(), mask.end(), 255), static_cast<std::ptrdiff_t>(mask.size() / 2));
}

// On its own the orthophoto takes the misoriented images from the report of
// its layer's dense run; a dense run hands over this run's list, and the
// report on disk is the previous run's, so it is not read then.
TEST_F(OrthoSynthetic, MisorientedImagesFromTheReportAreLeftOut) {
  std::ofstream(folder_ / "layer" / "report.json")
      << R"({"orientationCheck": {"misoriented": ["IMG_001", 7]}})";
  OrthoOptions options;
  options.pixel = 0.8;
  options.level = 1;
  options.excludedImages = {"IMG_002"};
  const OrthoResult result = BuildOrthoMosaic(project_->block, dsm_, ortho_, options, {}, nullptr);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.leftOutImages, 2);
  EXPECT_EQ(result.images, 2);
  const OrthoResult inRun = BuildOrthophoto(project_->block, dsm_, ortho_, options, {}, nullptr);
  ASSERT_TRUE(inRun.ok) << inRun.error;
  EXPECT_EQ(inRun.leftOutImages, 1);
  EXPECT_EQ(inRun.images, 3);
  std::ofstream(folder_ / "layer" / "report.json") << "{ broken";
  const OrthoResult broken = BuildOrthoMosaic(project_->block, dsm_, ortho_, options, {}, nullptr);
  EXPECT_EQ(broken.leftOutImages, 1);
}

}  // namespace
}  // namespace lumetra::dense
