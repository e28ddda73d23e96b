// The solid build's reading, sizing and footprint steps on small files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <tuple>

#include "base/json.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/solid/mesh_test_support.h"
#include "tools/densor/solid/point_cleaning.h"
#include "tools/densor/solid/solid_build.h"
#include "tools/densor/solid/solid_progress.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

class SolidBuild : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("solid_build");
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }
};

// A header alone: only its count and bounds are read when sizing.
void WriteHeaderOnly(const fs::path& path, std::uint32_t count, const double lo[3], const double hi[3]) {
  std::uint8_t h[227] = {};
  std::memcpy(h, "LASF", 4);
  std::memcpy(h + 107, &count, 4);
  const int maxAt[3] = {179, 195, 211}, minAt[3] = {187, 203, 219};
  for (int a = 0; a < 3; ++a) {
    std::memcpy(h + maxAt[a], &hi[a], 8);
    std::memcpy(h + minAt[a], &lo[a], 8);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h), sizeof h);
}

TEST_F(SolidBuild, SceneSizingRefusesOrGrowsTheVoxel) {
  const fs::path cloud = folder_ / "cloud.las";
  const double lo[3] = {0, 0, 0}, hi[3] = {300, 200, 40};
  WriteHeaderOnly(cloud, 9'000'000, lo, hi);
  pg::PhotoBlock block;
  SolidOptions options;
  options.voxel = 0.15;
  options.maxPoints = 400'000;
  // A refused scene hands back an empty mesh, whatever was passed in.
  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.triangles = {{0, 1, 2}};
  double offset[3];
  SolidReport r = BuildSolid(block, {}, folder_, cloud, {}, 0, 0.1, options, mesh, offset, {});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.tooLarge);
  EXPECT_TRUE(mesh.vertices.empty());
  EXPECT_TRUE(mesh.triangles.empty());
  EXPECT_EQ(r.estimatedPoints, 4'000'000);
  EXPECT_EQ(r.error,
            "solid surface not built: the scene (300 x 200 x 40 m) needs about 4 million points at 15.0 cm, more "
            "than 0 million even at 45.0 cm - draw an area around the object");
  // Within the growth the voxel grows by the square root of the excess; the
  // header-only file then fails at the reading step.
  options.maxPoints = 2'000'000;
  r = BuildSolid(block, {}, folder_, cloud, {}, 0, 0.1, options, mesh, offset, {});
  EXPECT_FALSE(r.tooLarge);
  EXPECT_NEAR(r.voxelGrowth, std::sqrt(2.0), 1e-9);
  EXPECT_EQ(r.error, "LAS point format 0 not supported");
  // Missing or foreign files.
  r = BuildSolid(block, {}, folder_, folder_ / "none.las", {}, 0, 0.1, options, mesh, offset, {});
  EXPECT_EQ(r.error, "cannot read the header of " + (folder_ / "none.las").string());
}

// The bounds of a written LAS header replaced, its points left as they are.
void OverwriteHeaderBounds(const fs::path& path, const double lo[3], const double hi[3]) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  const int maxAt[3] = {179, 195, 211}, minAt[3] = {187, 203, 219};
  for (int a = 0; a < 3; ++a) {
    f.seekp(maxAt[a]);
    f.write(reinterpret_cast<const char*>(&hi[a]), 8);
    f.seekp(minAt[a]);
    f.write(reinterpret_cast<const char*>(&lo[a]), 8);
  }
}

// The scene of a cloud built with no image and a GSD of 10 cm.
SolidReport BuildWithoutImages(const fs::path& cloud, const SolidOptions& options) {
  SurfaceMesh mesh;
  double offset[3];
  return BuildSolid(pg::PhotoBlock(), {}, cloud.parent_path(), cloud, {}, 0, 0.1, options, mesh, offset, {});
}

// Bounds in a damaged header (no numbers, or a minimum above its maximum)
// neither size the scene nor plan its tiles: the points themselves do.
TEST_F(SolidBuild, DamagedHeaderBoundsAreTakenFromThePoints) {
  const fs::path cloud = folder_ / "damaged.las";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double lo[3], hi[3];
  };
  const Case cases[] = {{"not numbers", {nan, nan, nan}, {nan, nan, nan}},
                        {"infinite", {0, 0, 0}, {std::numeric_limits<double>::infinity(), 18, 3}},
                        {"inverted", {19, 18, 3}, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LasWriter writer;
    ASSERT_TRUE(writer.Open(cloud, 0, 0, 0, std::nullopt));
    std::vector<DensePoint> points(200);
    for (int i = 0; i < 200; ++i)
      points[static_cast<size_t>(i)] = {.x = double(i % 20), .y = 2.0 * (i / 20), .z = double(i % 4)};
    writer.Append(points, -1);
    ASSERT_TRUE(writer.Close());
    OverwriteHeaderBounds(cloud, c.lo, c.hi);
    SolidOptions options;
    options.voxel = 0.15;
    options.maxPoints = 1;
    const SolidReport r = BuildWithoutImages(cloud, options);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_EQ(r.pointsInCore, 200);
    EXPECT_EQ(r.error,
              "solid surface not built: the scene (19 x 18 x 3 m) needs about 0 million points at 15.0 cm, more "
              "than 0 million even at 45.0 cm - draw an area around the object");
  }
}

// Header bounds far wider than the points (a thin strip a billion metres
// long) plan no more tiles than the points can fill: a hundred points each.
TEST_F(SolidBuild, HeaderBoundsFarFromThePointsPlanABoundedTileCount) {
  const fs::path cloud = folder_ / "strip.las";
  LasWriter writer;
  ASSERT_TRUE(writer.Open(cloud, 0, 0, 0, std::nullopt));
  std::vector<DensePoint> points(40'000);
  for (int i = 0; i < 40'000; ++i)
    points[static_cast<size_t>(i)] = {.x = 0.5 * (i % 200), .y = 0.5 * (i / 200), .z = 0.1 * (i % 7)};
  writer.Append(points, -1);
  ASSERT_TRUE(writer.Close());
  const double lo[3] = {0, 0, 0}, hi[3] = {1e12, 0.001, 1};
  OverwriteHeaderBounds(cloud, lo, hi);
  SolidOptions options;
  options.voxel = 0.5;
  options.rayVoxels = 50;
  options.threads = 2;
  const SolidReport r = BuildWithoutImages(cloud, options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "solid surface: no tile gave a surface");
  EXPECT_GT(r.tiles, 1);
  EXPECT_LE(r.tiles, 40'000 / 100);
}

// A core box, an area or a minimum support makes the build count the points
// of the scene's core first, and fewer than 100 there end it.
TEST_F(SolidBuild, TheScenesCoreNeedsAHundredPoints) {
  const fs::path cloud = folder_ / "core.las";
  struct Case {
    const char* what;
    int points;
    bool core, area;
    int minSupport;
    std::int64_t inCore;
  };
  // Points 1 m apart along x, from x = 0.
  const Case cases[] = {{"99 points, a minimum support", 99, false, false, 1, 99},
                        {"100 points, a minimum support", 100, false, false, 1, 100},
                        {"a core box around 99 of 150", 150, true, false, 0, 99},
                        {"an area around 100 of 150", 150, false, true, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LasWriter writer;
    ASSERT_TRUE(writer.Open(cloud, 0, 0, 0, std::nullopt));
    std::vector<DensePoint> points;
    for (int i = 0; i < c.points; ++i) points.push_back({.x = i + 0.5, .y = 0.5, .z = 1, .rays = 5});
    writer.Append(points, -1);
    ASSERT_TRUE(writer.Close());
    SolidOptions options;
    options.voxel = 0.25;
    options.minSupport = c.minSupport;
    if (c.core) {
      options.hasCore = true;
      const double box[6] = {0, 0, 0, 99, 1, 2};
      std::copy(box, box + 6, options.coreBox);
    }
    const Polygon2 area = c.area ? Polygon2{{0, 0}, {100, 0}, {100, 1}, {0, 1}} : Polygon2{};
    const pg::PhotoBlock block;
    SurfaceMesh mesh;
    double offset[3];
    const SolidReport r = BuildSolid(block, {}, folder_, cloud, area, 0, 0.1, options, mesh, offset, {});
    if (c.inCore < 100) {
      EXPECT_EQ(r.error, "solid surface: too few points inside the scene's core");
      EXPECT_EQ(r.pointsInCore, 0);
    } else {
      EXPECT_NE(r.error, "solid surface: too few points inside the scene's core");
      EXPECT_EQ(r.pointsInCore, c.inCore);
    }
  }
}

TEST_F(SolidBuild, ReadingKeepsOnePointPerVoxelAndFilters) {
  const fs::path cloud = folder_ / "points.las";
  LasWriter writer;
  ASSERT_TRUE(writer.Open(cloud, 0, 0, 0, std::nullopt));
  std::vector<DensePoint> points(5);
  points[0] = {.x = 0.1, .y = 0.1, .z = 0.1, .red = 10};
  points[1] = {.x = 0.2, .y = 0.2, .z = 0.2, .red = 20};  // same voxel: dropped
  points[2] = {.x = 1.5, .y = 0.1, .z = 0.1, .red = 30};
  points[3] = {.x = 5.0, .y = 5.0, .z = 0.1, .red = 40};   // outside the polygon
  points[4] = {.x = 1.0, .y = 1.0, .z = 9.0, .red = 50};   // above the core box
  writer.Append(points, -1);
  ASSERT_TRUE(writer.Close());
  VoxelPoints set;
  std::string error;
  const Polygon2 square = {{-1, -1}, {3, -1}, {3, 3}, {-1, 3}};
  const double core[6] = {-10, -10, -10, 10, 10, 1};
  ASSERT_TRUE(ReadSolidPoints(cloud, 1.0, square, core, set, &error, nullptr, 0)) << error;
  ASSERT_EQ(set.positions.size(), 2u);
  EXPECT_EQ(set.colours[0].r, 10);
  EXPECT_EQ(set.colours[1].r, 30);
  EXPECT_TRUE(set.weak.empty());
  std::int64_t count = 0;
  double lo[3], hi[3];
  ASSERT_TRUE(ScanSolidCloud(cloud, {}, core, count, lo, hi, &error, nullptr));
  EXPECT_EQ(count, 4);
  EXPECT_DOUBLE_EQ(hi[0], 5.0);
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(ReadSolidPoints(cloud, 1.0, {}, nullptr, set, &error, &cancel, 0));
  EXPECT_EQ(error, "cancelled");
  // A truncated file: the points it counts are not there.
  fs::resize_file(cloud, fs::file_size(cloud) - 10);
  EXPECT_FALSE(ScanSolidCloud(cloud, {}, nullptr, count, lo, hi, &error, nullptr));
  EXPECT_EQ(error, "LAS read failed");
}

// With a minimum support each voxel keeps its best supported point (a
// building's synthetic point above all, a single-ray point below all), ties
// keep the first, and the set comes ordered by that priority with the weak
// points flagged.
TEST_F(SolidBuild, ReadingByPriorityKeepsTheBestSupportedPoint) {
  const fs::path cloud = folder_ / "points.las";
  LasWriter writer;
  ASSERT_TRUE(writer.Open(cloud, 0, 0, 0, std::nullopt));
  std::vector<DensePoint> points = {
      {.x = 0.5, .y = 0.5, .z = 0.5, .red = 1, .rays = 3},
      {.x = 0.6, .y = 0.5, .z = 0.5, .red = 2, .rays = 5},  // replaces the first
      {.x = 0.7, .y = 0.5, .z = 0.5, .red = 3, .rays = 5},  // a tie: does not
      {.x = 2.5, .y = 0.5, .z = 0.5, .red = 4, .rays = 9},
      {.x = 2.6, .y = 0.5, .z = 0.5, .red = 5, .rays = 0, .classification = 6, .synthetic = 1},
      {.x = 4.5, .y = 0.5, .z = 0.5, .red = 6, .rays = 7, .classification = 2, .synthetic = 1},  // skipped
      {.x = 4.6, .y = 0.5, .z = 0.5, .red = 7, .rays = 1},  // priority 2: weak at a minimum of 2
      {.x = 6.5, .y = 0.5, .z = 0.5, .red = 8, .rays = 2},  // priority 3: not weak
      {.x = 8.5, .y = 0.5, .z = 0.5, .red = 9, .rays = 50, .coarseClass = 1},  // one ray: always weak
  };
  writer.Append(points, -1);
  ASSERT_TRUE(writer.Close());
  {
    // The writer gives a point of support 1 the single-ray intensity too: make
    // it an ordinary intensity so that its priority comes from its support.
    std::fstream f(cloud, std::ios::in | std::ios::out | std::ios::binary);
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    f.seekg(96);
    f.read(reinterpret_cast<char*>(&offset), 4);
    f.seekg(105);
    f.read(reinterpret_cast<char*>(&length), 2);
    const std::uint16_t intensity = 7;
    f.seekp(offset + 6 * length + 12);
    f.write(reinterpret_cast<const char*>(&intensity), 2);
  }
  VoxelPoints set;
  std::string error;
  ASSERT_TRUE(ReadSolidPoints(cloud, 1.0, {}, nullptr, set, &error, nullptr, 2)) << error;
  std::vector<int> reds, weak(set.weak.begin(), set.weak.end());
  for (const Rgb8& c : set.colours) reds.push_back(c.r);
  EXPECT_EQ(reds, (std::vector<int>{5, 2, 8, 7, 9}));
  EXPECT_EQ(weak, (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(set.synthetic, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(set.positions[1].x, 0.6);
  ASSERT_EQ(set.positions.size(), set.colours.size());

  // Without a minimum the first point of each voxel stays and nothing is weak.
  ASSERT_TRUE(ReadSolidPoints(cloud, 1.0, {}, nullptr, set, &error, nullptr, 0)) << error;
  reds.clear();
  for (const Rgb8& c : set.colours) reds.push_back(c.r);
  EXPECT_EQ(reds, (std::vector<int>{1, 4, 7, 8, 9}));
  EXPECT_TRUE(set.weak.empty());

  // Another point format: the reading pass has no colour to take, the scan
  // still counts (all but the synthetic point that is not a building).
  {
    std::fstream f(cloud, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(104);
    f.put(6);
  }
  EXPECT_FALSE(ReadSolidPoints(cloud, 1.0, {}, nullptr, set, &error, nullptr, 2));
  EXPECT_EQ(error, "LAS point format 6 not supported");
  std::int64_t count = 0;
  double lo[3], hi[3];
  ASSERT_TRUE(ScanSolidCloud(cloud, {}, nullptr, count, lo, hi, &error, nullptr)) << error;
  EXPECT_EQ(count, 8);
}

// The box scene as the set of a scene: its points moved to LAS coordinates,
// up to eight views each (nearest first is left to the build), and the block
// of its cameras, image k at camera k.
struct BoxSet {
  SurfaceInput box = meshcheck::BoxScene(0.1);
  base::Vec3 shift{500, 300, 20};
  pg::PhotoBlock block;
  std::vector<std::int32_t> ids;
  VoxelPoints set;
  BoxSet() {
    block.images.resize(box.cameras.size());
    for (size_t k = 0; k < box.cameras.size(); ++k) {
      block.images[k].pose.center = box.cameras[k] + shift;
      ids.push_back(static_cast<std::int32_t>(k));
    }
    set.images = ids;
    set.viewsPerPoint = 8;
    for (size_t p = 0; p < box.points.size(); ++p) {
      set.positions.push_back(box.points[p] + shift);
      set.colours.push_back(box.colours[p]);
      set.synthetic.push_back(0);
      std::vector<PointView> slots(8);
      for (std::uint32_t k = box.viewOffsets[p]; k < box.viewOffsets[p + 1] && k - box.viewOffsets[p] < 8; ++k) {
        const std::uint32_t c = box.viewCameras[k];
        slots[k - box.viewOffsets[p]] = {static_cast<float>(Length(box.cameras[c] - box.points[p])),
                                         static_cast<std::int32_t>(c)};
      }
      set.views.insert(set.views.end(), slots.begin(), slots.end());
    }
  }
};

// A scene built in one tile shows the photometric deformation as it goes: the
// build's preview gets the mesh after every pass, with or without a progress
// folder, and the progress file gets the passes as the tile's steps. The
// images cannot be read here, so every pass only smooths.
TEST_F(SolidBuild, DeformationPassesReachThePreview) {
  const BoxSet scene;
  const pg::PhotoBlock& block = scene.block;
  const std::vector<std::int32_t>& ids = scene.ids;
  const VoxelPoints& set = scene.set;
  SolidOptions options;
  options.voxel = 0.1;
  options.smoothGeometry = false;
  options.refine = true;
  options.finishSmoothing = false;
  options.threads = 2;
  for (const bool withFolder : {false, true}) {
    SCOPED_TRACE(withFolder ? "with a progress folder" : "without one");
    std::vector<int> passes;
    SurfaceMesh last;
    const SolidPreviewFn preview = [&](const SurfaceMesh& step, int pass) {
      passes.push_back(pass);
      last = step;
    };
    std::unique_ptr<PreviewSink> sink;
    if (withFolder) sink = std::make_unique<PreviewSink>(folder_, 1, nullptr);
    SurfaceMesh mesh;
    double offset[3];
    const SolidReport r =
        BuildSolidOne(block, ids, nullptr, 0, 0.1, options, mesh, offset, {}, preview, set, 0, sink.get(), nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GT(mesh.triangles.size(), 100u);
    ASSERT_EQ(passes.size(), 16u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(passes[static_cast<size_t>(k)], k + 1);
    // The last pass is the mesh handed back, with everything but its positions.
    EXPECT_EQ(last.triangles, mesh.triangles);
    EXPECT_EQ(last.vertexViews, mesh.vertexViews);
    ASSERT_EQ(last.vertices.size(), mesh.vertices.size());
    for (size_t v = 0; v < mesh.vertices.size(); ++v) EXPECT_EQ(last.vertices[v], mesh.vertices[v]);
    if (withFolder) {
      std::ifstream in(folder_ / "solid_progress.json");
      const nlohmann::json steps = nlohmann::json::parse(in)["steps"];
      ASSERT_EQ(steps.size(), 16u);
      EXPECT_EQ(steps.back()["label"], "tassello 1: deformazione, passo 16 di 16");
    }
  }
}

// The box scene's settings: 0.1 m voxels, no geometric smoothing.
SolidOptions BoxOptions(int threads) {
  SolidOptions options;
  options.voxel = 0.1;
  options.smoothGeometry = false;
  options.threads = threads;
  return options;
}

SolidReport BuildWholeScene(const BoxSet& scene, const std::vector<std::int32_t>& ids, const SolidOptions& options,
                            SurfaceMesh& mesh, double offset[3], const SolidProgressFn& progress = {}) {
  return BuildSolidOne(scene.block, ids, nullptr, 0, 0.1, options, mesh, offset, progress, {}, scene.set, 0, nullptr,
                       nullptr);
}

// Images "img0", "img1", ... straight above the origin at the given heights.
pg::PhotoBlock NadirStack(const std::vector<double>& heights) {
  pg::PhotoBlock block;
  block.cameras.push_back(TestCamera(400, 300, 150));
  for (size_t k = 0; k < heights.size(); ++k) {
    pg::BlockImage image;
    image.camera = 0;
    image.label = "img" + std::to_string(k);
    image.pose.center = {0, 0, heights[k]};
    block.images.push_back(image);
  }
  return block;
}

// Who sees a point: the images whose depth map agrees with its depth, nearest
// first, two at most here; a synthetic point that no map confirms takes every
// image above it in whose frame it falls, by distance; free slots come last.
TEST_F(SolidBuild, PointViewsKeepTheNearestImagesTheirMapsConfirm) {
  const std::vector<std::int32_t> ids = {0, 1, 2, 3};
  const pg::PhotoBlock block = NadirStack({90, 70, 100, 80});
  VoxelPoints set;
  // 0 under every camera; 1 off its depth by 1.5 % in image 0's map and by
  // 0.5 % in image 1's, in no other map; 2 (synthetic) and 3 in no map.
  set.positions = {{0, 0, 0}, {5, 0, 0}, {0, 8, 0}, {0, -8, 0}};
  set.synthetic = {0, 0, 1, 0};
  for (int k = 0; k < 4; ++k) {
    DepthMap map = DepthMap::Blank(100, 75, 2, 4, 4);
    auto put = [&](const base::Vec3& p, double factor) {
      const std::optional<pg::Vec2> at = LevelPixelOf(block, k, map, p);
      ASSERT_TRUE(at);
      const long c = std::lround(at->x), r = std::lround(at->y);
      ASSERT_TRUE(c >= 0 && r >= 0 && c < map.width && r < map.height);
      map.depth[static_cast<size_t>(r) * map.width + static_cast<size_t>(c)] =
          static_cast<float>(DepthOf(block.images[k].pose, p) * factor);
    };
    put(set.positions[0], 1.0);
    if (k < 2) put(set.positions[1], k == 0 ? 1.015 : 1.005);
    ASSERT_TRUE(WriteDepthMap(map, folder_ / (std::to_string(k) + ".lmdm")));
  }
  std::vector<std::pair<int, std::string>> calls;
  ASSERT_TRUE(ComputePointViews(block, ids, folder_, set, 0.01, 2, 3, nullptr,
                                [&](int done, int total, const std::string& text) {
                                  EXPECT_EQ(total, 4);
                                  calls.emplace_back(done, text);
                                }));
  ASSERT_EQ(set.views.size(), 8u);
  auto slot = [&](size_t point, size_t k) { return std::make_pair(set.views[point * 2 + k].image, set.views[point * 2 + k].depth); };
  using Slot = std::pair<std::int32_t, float>;
  EXPECT_EQ(slot(0, 0), Slot(1, 70.0f));
  EXPECT_EQ(slot(0, 1), Slot(3, 80.0f));
  EXPECT_EQ(slot(1, 0), Slot(1, 70.0f));
  EXPECT_EQ(slot(1, 1), Slot(-1, 1e30f));
  EXPECT_EQ(slot(2, 0), Slot(1, static_cast<float>(std::hypot(8.0, 70.0))));
  EXPECT_EQ(slot(2, 1), Slot(3, static_cast<float>(std::hypot(8.0, 80.0))));
  EXPECT_EQ(slot(3, 0), Slot(-1, 1e30f));
  ASSERT_EQ(calls.size(), 4u);
  std::set<int> counts;
  for (const auto& [done, text] : calls) {
    counts.insert(done);
    EXPECT_EQ(text.rfind("superficie solida: chi vede i punti, img", 0), 0u) << text;
  }
  EXPECT_EQ(counts, (std::set<int>{1, 2, 3, 4}));
}

// Two images at the same distance compete for the last slot: the smaller
// image position keeps it, whichever thread delivers its view first.
TEST_F(SolidBuild, PointViewsBreakEqualDepthsByImagePositionOnAnyThreadCount) {
  const std::vector<std::int32_t> ids = {0, 1, 2, 3};
  const pg::PhotoBlock block = NadirStack({80, 90, 80, 70});
  const base::Vec3 point{0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    DepthMap map = DepthMap::Blank(100, 75, 2, 4, 4);
    const std::optional<pg::Vec2> at = LevelPixelOf(block, k, map, point);
    ASSERT_TRUE(at);
    map.depth[static_cast<size_t>(std::lround(at->y)) * map.width + static_cast<size_t>(std::lround(at->x))] =
        static_cast<float>(DepthOf(block.images[k].pose, point));
    ASSERT_TRUE(WriteDepthMap(map, folder_ / (std::to_string(k) + ".lmdm")));
  }
  for (const int threads : {0, 1, 4, 8}) {
    for (int round = 0; round < 4; ++round) {
      VoxelPoints set;
      set.positions.assign(64, point);
      set.synthetic.assign(64, 0);
      ASSERT_TRUE(ComputePointViews(block, ids, folder_, set, 0.01, 2, threads, nullptr, nullptr));
      ASSERT_EQ(set.views.size(), 128u);
      for (size_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(set.views[2 * i].image, 3);
        EXPECT_FLOAT_EQ(set.views[2 * i].depth, 70.0f);
        EXPECT_EQ(set.views[2 * i + 1].image, 0);
        EXPECT_FLOAT_EQ(set.views[2 * i + 1].depth, 80.0f);
      }
    }
  }
}

// A tile takes the points of its rectangle with its minimum edges and without
// its maximum ones, and refuses fewer than 100 of them.
TEST(SolidTile, TheRectangleTakesItsMinimumEdgesAndNeedsAHundredPoints) {
  VoxelPoints set;
  for (int i = 0; i < 100; ++i)
    set.positions.push_back({static_cast<double>(i % 10), static_cast<double>(i / 10), 0.1 * (i * 7 % 5)});
  set.positions.back().x = 10;  // the last point of the row y = 9 moves to x = 10
  const pg::PhotoBlock block;
  struct Case {
    double rect[4];
    std::int64_t points;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, 99},    // (10, 9) lies on the maximum x edge
      {{0, 0, 10.5, 10}, 100},  // x = 0 and y = 0 lie on the minimum edges
      {{0, 0, 10.5, 9}, 90},   // the row y = 9 lies on the maximum y edge
      {{1, 0, 10.5, 10}, 90},
  };
  SolidOptions options;
  options.smoothGeometry = false;
  options.threads = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    SurfaceMesh mesh;
    double offset[3];
    const SolidReport r =
        BuildSolidOne(block, {}, c.rect, 0, 0.1, options, mesh, offset, {}, {}, set, 0, nullptr, c.rect);
    EXPECT_EQ(r.points, c.points);
    EXPECT_DOUBLE_EQ(r.voxel, 0.15);  // 1.5 x the GSD
    if (c.points < 100) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, "solid surface: too few points");
    } else {
      EXPECT_NE(r.error, "solid surface: too few points");
      EXPECT_EQ(r.pointsWithoutView, c.points);  // the set has no views
    }
  }
}

// The views of a tile are those of its own image list: a point that only
// images outside it see gets no line of sight, and the images that see a
// vertex are positions in that list, nearest first.
TEST(SolidTile, ViewsFollowTheTilesImageList) {
  const BoxSet scene;
  std::vector<std::int32_t> tileIds;  // the even cameras: none sees the box's base
  for (std::int32_t id : scene.ids)
    if (id % 2 == 0) tileIds.push_back(id);
  const VoxelPoints& set = scene.set;
  std::int64_t unseen = 0, rays = 0;
  for (size_t p = 0; p < set.positions.size(); ++p) {
    std::int64_t seen = 0;
    for (size_t j = 0; j < 8; ++j) seen += set.views[p * 8 + j].image >= 0 && set.views[p * 8 + j].image % 2 == 0;
    unseen += seen == 0;
    rays += seen;
  }
  ASSERT_GT(unseen, 0);
  SolidOptions options = BoxOptions(2);
  SurfaceMesh mesh;
  double offset[3];
  const SolidReport r = BuildWholeScene(scene, tileIds, options, mesh, offset);
  EXPECT_EQ(r.pointsWithoutView, unseen);
  EXPECT_EQ(r.rays, rays);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_FALSE(mesh.vertices.empty());
  ASSERT_EQ(mesh.vertexViews.size(), mesh.vertices.size());
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const auto source = static_cast<size_t>(mesh.sourcePoints[v]);
    float nearer = 0;
    for (const std::int16_t w : mesh.vertexViews[v]) {
      if (w < 0) continue;
      ASSERT_LT(static_cast<size_t>(w), tileIds.size());
      const PointView* slot = nullptr;
      for (size_t j = 0; j < 8; ++j)
        if (set.views[source * 8 + j].image == tileIds[static_cast<size_t>(w)]) slot = &set.views[source * 8 + j];
      ASSERT_NE(slot, nullptr) << "vertex " << v << " names an image that does not see its point";
      EXPECT_GE(slot->depth, nearer);
      nearer = slot->depth;
    }
  }
}

// Vertices sunk more than the tolerance below a cell of the surface model are
// lifted onto it; those within the tolerance, and any over an empty cell, stay.
TEST(SolidTile, PitsBelowTheSurfaceModelAreLiftedOntoIt) {
  const BoxSet scene;
  SolidOptions options = BoxOptions(1);
  SurfaceMesh plain;
  double plainOffset[3];
  const SolidReport r0 = BuildWholeScene(scene, scene.ids, options, plain, plainOffset);
  ASSERT_TRUE(r0.ok) << r0.error;
  EXPECT_EQ(r0.pitVertices, 0);
  // One cell over the whole box (x 500 to 502, y 300 to 302, z 20 to 21).
  options.dsmOrigin[0] = 499;
  options.dsmOrigin[1] = 303;
  options.dsmCell = 4;
  options.dsmWidth = options.dsmHeight = 1;
  options.dsmTolerance = 0.15;
  for (const float cell : {20.52f, -9999.0f}) {
    SCOPED_TRACE(cell);
    const std::vector<float> dsm{cell};
    options.dsm = &dsm;
    SurfaceMesh mesh;
    double offset[3];
    const SolidReport r = BuildWholeScene(scene, scene.ids, options, mesh, offset);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(mesh.vertices.size(), plain.vertices.size());
    std::int64_t lifted = 0, within = 0;
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
      const double before = plain.vertices[v].z + plainOffset[2], after = mesh.vertices[v].z + offset[2];
      if (cell > -9000 && cell - 0.15 > before) {
        EXPECT_NEAR(after, cell, 1e-6);
        ++lifted;
      } else {
        EXPECT_EQ(mesh.vertices[v], plain.vertices[v]);
        within += before < cell;
      }
    }
    EXPECT_EQ(r.pitVertices, lifted);
    if (cell > -9000) {
      EXPECT_GT(lifted, 0);
      EXPECT_GT(within, 0);  // the points 0.07 m below the cell
    }
  }
}

// A tile's permille only rises: the noise removal, reported as nothing done
// of the surface's stage, keeps the value the cut reached.
TEST(SolidTile, TheTilesProgressOnlyRises) {
  const BoxSet scene;
  SolidOptions options = BoxOptions(2);
  options.smoothNoise = true;
  std::vector<std::pair<int, std::string>> seen;
  const SolidProgressFn progress = [&](const std::string& key, int done, int total, const std::string& text) {
    EXPECT_EQ(key, "solid");
    EXPECT_EQ(total, 1000);
    seen.emplace_back(done, text);
  };
  SurfaceMesh mesh;
  double offset[3];
  const SolidReport r = BuildWholeScene(scene, scene.ids, options, mesh, offset, progress);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_GE(seen.size(), 2u);
  EXPECT_GE(seen.front().first, 200);
  for (size_t k = 1; k < seen.size(); ++k) EXPECT_GE(seen[k].first, seen[k - 1].first) << seen[k].second;
  EXPECT_EQ(seen.back().second, "superficie solida: rumore tolto dalle superfici lisce");
  EXPECT_GE(seen.back().first, 570);
  EXPECT_LE(seen.back().first, 600);
}

// A sloping roof of 60 x 40 m (its tiles 2 cm rough), synthetic building points every 0.5 m
// (seen by projection, so no depth maps are needed), under four nadir
// images that each see all of it.
struct RoofScene {
  static constexpr double kWidth = 60, kDepth = 40, kStep = 0.5;
  static double Height(double x, double y) { return 10 + 0.1 * x + 0.05 * y; }
  pg::PhotoBlock block;
  std::vector<std::int32_t> ids;
  std::int64_t points = 0;
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  explicit RoofScene(const fs::path& cloud) {
    block.cameras.push_back(TestCamera(400, 300, 150));
    const double centres[4][2] = {{15, 10}, {45, 10}, {15, 30}, {45, 30}};
    for (const auto& c : centres) {
      pg::BlockImage image;
      image.camera = 0;
      image.pose.center = {c[0], c[1], 90};
      ids.push_back(static_cast<std::int32_t>(block.images.size()));
      block.images.push_back(image);
    }
    LasWriter writer;
    EXPECT_TRUE(writer.Open(cloud, 0, 0, 0, std::nullopt));
    std::vector<DensePoint> row;
    // Points off a regular lattice and off the plane, so that no four lie
    // on one circle and no four in one plane.
    std::uint32_t seed = 12345;
    auto jitter = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return 0.3 * ((seed >> 8) / 16777216.0 - 0.5);
    };
    for (double x0 = 0; x0 < kWidth; x0 += kStep)
      for (double y0 = 0; y0 < kDepth; y0 += kStep) {
        const double x = std::clamp(x0 + jitter(), 0.0, kWidth), y = std::clamp(y0 + jitter(), 0.0, kDepth);
        row.push_back({.x = x, .y = y, .z = Height(x, y) + 0.1 * jitter(), .red = 150, .green = 90, .blue = 60,
                       .classification = 6, .synthetic = 1});
      }
    points = static_cast<std::int64_t>(row.size());
    for (const DensePoint& p : row) {
      const double xyz[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], xyz[a]);
        hi[a] = std::max(hi[a], xyz[a]);
      }
    }
    writer.Append(row, -1);
    EXPECT_TRUE(writer.Close());
  }
};

// Plan area of the triangles facing up, and the largest distance of their
// vertices from the roof plane.
void RoofCover(const SurfaceMesh& mesh, const double offset[3], double& area, double& worst) {
  area = 0;
  worst = 0;
  for (const auto& t : mesh.triangles) {
    const base::Vec3 a = mesh.vertices[static_cast<size_t>(t[0])], b = mesh.vertices[static_cast<size_t>(t[1])],
                     c = mesh.vertices[static_cast<size_t>(t[2])];
    const base::Vec3 n = Cross(b - a, c - a);
    if (n.z <= 0.5 * Length(n)) continue;
    area += 0.5 * n.z;
    for (const base::Vec3& v : {a, b, c})
      worst = std::max(worst, std::abs(v.z + offset[2] - RoofScene::Height(v.x + offset[0], v.y + offset[1])));
  }
}

// Built in one tile or cut into tiles by the point budget of a tile, the roof
// comes back as one cover: every triangle kept once, a tiled build's none
// beyond the scene's bounds, the views numbered in the scene's images, the
// progress summed over the tiles and the progress file closed with every
// tile done. Tiles that fewer than two images see give no surface.
TEST_F(SolidBuild, TiledSceneCoversTheRoofOnce) {
  const fs::path cloud = folder_ / "roof.las";
  const RoofScene scene(cloud);
  const fs::path run = folder_ / "run";
  fs::create_directories(run);
  const double* lo = scene.lo;
  const double* hi = scene.hi;
  const double sceneArea = (hi[0] - lo[0]) * (hi[1] - lo[1]);
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "one tile");
    SolidOptions options;
    options.voxel = 0.5;
    options.smoothGeometry = false;
    options.finishSmoothing = false;
    options.threads = 2;
    options.maxTilePoints = tiled ? scene.points / 4 : 16'000'000;
    options.progressFolder = run.string();
    std::vector<std::tuple<int, int, std::string>> calls;
    const SolidProgressFn progress = [&](const std::string& key, int done, int total, const std::string& text) {
      EXPECT_EQ(key, "solid");
      calls.emplace_back(done, total, text);
    };
    SurfaceMesh mesh;
    double offset[3];
    const SolidReport r = BuildSolid(scene.block, scene.ids, folder_, cloud, {}, 0, 0.25, options, mesh, offset,
                                     progress);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.tiles > 1, tiled) << r.tiles;
    EXPECT_EQ(r.triangles, static_cast<std::int64_t>(mesh.triangles.size()));
    EXPECT_EQ(r.vertices, static_cast<std::int64_t>(mesh.vertices.size()));
    ASSERT_EQ(mesh.vertexViews.size(), mesh.vertices.size());
    for (const auto& views : mesh.vertexViews)
      for (const std::int16_t w : views) EXPECT_LT(w, static_cast<std::int16_t>(scene.ids.size()));
    // The roof's top is there, on the roof, and only once.
    double area = 0, worst = 0;
    RoofCover(mesh, offset, area, worst);
    EXPECT_LT(worst, 0.05);
    EXPECT_GT(area, 0.75 * sceneArea);
    EXPECT_LT(area, 1.001 * sceneArea);
    std::set<std::array<std::int64_t, 3>> centroids;
    for (const auto& t : mesh.triangles) {
      const base::Vec3 c = (1.0 / 3) * (mesh.vertices[static_cast<size_t>(t[0])] +
                                        mesh.vertices[static_cast<size_t>(t[1])] +
                                        mesh.vertices[static_cast<size_t>(t[2])]);
      EXPECT_TRUE(centroids.insert({std::llround(c.x * 1e4), std::llround(c.y * 1e4), std::llround(c.z * 1e4)}).second)
          << "a triangle kept twice at " << c.x + offset[0] << ", " << c.y + offset[1];
      if (!tiled) continue;
      EXPECT_TRUE(lo[0] <= c.x + offset[0] && c.x + offset[0] < hi[0]) << c.x + offset[0];
      EXPECT_TRUE(lo[1] <= c.y + offset[1] && c.y + offset[1] < hi[1]) << c.y + offset[1];
    }
    if (!tiled) continue;
    // The offset is the middle of the scene's bounds, halves away from zero.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(offset[a], std::round((lo[a] + hi[a]) / 2)) << a;
    bool summed = false;
    const std::string tiles = std::to_string(r.tiles);
    for (const auto& [done, total, text] : calls) {
      if (text.rfind("tasselli finiti ", 0) != 0) continue;
      summed = true;
      EXPECT_EQ(total, 1000 * r.tiles);
      EXPECT_LE(done, total);
      EXPECT_NE(text.find(" di " + tiles + ", in corso "), std::string::npos) << text;
    }
    EXPECT_TRUE(summed);
    std::ifstream in(run / "solid_progress.json");
    const nlohmann::json file = nlohmann::json::parse(in);
    EXPECT_EQ(file["tiles"], r.tiles);
    EXPECT_EQ(file["tilesDone"], r.tiles);
    EXPECT_EQ(file["phase"], "fatto");
    EXPECT_FALSE(fs::exists(run / "solid_tiles"));
  }
  // Seen by one image, no tile is built; each still counts as done.
  SolidOptions options;
  options.voxel = 0.5;
  options.threads = 2;
  options.maxTilePoints = scene.points / 4;
  options.progressFolder = run.string();
  SurfaceMesh mesh;
  double offset[3];
  const SolidReport r = BuildSolid(scene.block, {scene.ids[0]}, folder_, cloud, {}, 0, 0.25, options, mesh, offset, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "solid surface: no tile gave a surface");
  EXPECT_GT(r.tiles, 1);
  EXPECT_TRUE(mesh.triangles.empty());
  std::ifstream in(run / "solid_progress.json");
  const nlohmann::json file = nlohmann::json::parse(in);
  EXPECT_EQ(file["tilesDone"], r.tiles);
  EXPECT_EQ(file["triangles"], 0);
  EXPECT_EQ(file["phase"], "non fatta");
}

TEST(SolidFootprint, OutsideMapFloodsFromTheEdge) {
  // One point does not cover its cell: the whole 5 x 5 map is outside.
  OutsideMap single = BuildOutsideMap({{0.5, 0.5, 0}}, 1.0);
  ASSERT_EQ(single.width, 5);
  ASSERT_EQ(single.height, 5);
  for (std::uint8_t c : single.cells) EXPECT_EQ(c, 2);
  // A ring of covered cells keeps its courtyard enclosed.
  std::vector<base::Vec3> ring;
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y)
      if (x == 0 || y == 0 || x == 4 || y == 4)
        for (int k = 0; k < 4; ++k) ring.push_back({x + 0.5, y + 0.5, 0});
  const OutsideMap map = BuildOutsideMap(ring, 1.0);
  auto at = [&](double x, double y) {
    return map.cells[static_cast<size_t>(static_cast<int>((y - map.originY) / map.cell)) * map.width +
                     static_cast<int>((x - map.originX) / map.cell)];
  };
  EXPECT_EQ(at(2.5, 2.5), 0);
  EXPECT_EQ(at(0.5, 2.5), 1);
  EXPECT_EQ(at(-0.5, 2.5), 2);
  // A gap of one cell in the wall lets the flood in; a courtyard open only at
  // a corner, where two covered cells meet diagonally, stays enclosed.
  auto ringWithout = [](std::vector<std::pair<int, int>> left) {
    std::vector<base::Vec3> points;
    for (int x = 0; x < 7; ++x)
      for (int y = 0; y < 7; ++y) {
        const bool wall = x == 0 || y == 0 || x == 6 || y == 6;
        const bool gap = std::find(left.begin(), left.end(), std::make_pair(x, y)) != left.end();
        if (wall && !gap)
          for (int k = 0; k < 4; ++k) points.push_back({x + 0.5, y + 0.5, 0});
      }
    return BuildOutsideMap(points, 1.0);
  };
  const OutsideMap gap = ringWithout({{3, 0}});
  const OutsideMap corner = ringWithout({{0, 0}});
  auto cell = [](const OutsideMap& m, int x, int y) {
    return m.cells[static_cast<size_t>(y + 2) * m.width + static_cast<size_t>(x + 2)];
  };
  ASSERT_EQ(gap.width, 11);
  for (int x = 1; x <= 5; ++x)
    for (int y = 1; y <= 5; ++y) {
      EXPECT_EQ(cell(gap, x, y), 2) << x << "," << y;
      EXPECT_EQ(cell(corner, x, y), 0) << x << "," << y;
    }
  EXPECT_EQ(cell(gap, 3, 0), 2);
  EXPECT_EQ(cell(corner, 0, 0), 2);
  EXPECT_EQ(cell(corner, 1, 0), 1);
  EXPECT_TRUE(BuildOutsideMap({}, 1.0).cells.empty());
}

// A cell needs more than three points to be covered; a footprint of more than
// 400,000,000 cells gives the empty map, which drops no triangle.
TEST(SolidFootprint, CoveredCellsAndOversizedFootprints) {
  for (const int count : {3, 4}) {
    const std::vector<base::Vec3> points(static_cast<size_t>(count), base::Vec3{0.5, 0.5, 0});
    const OutsideMap map = BuildOutsideMap(points, 1.0);
    ASSERT_EQ(map.cells.size(), 25u) << count;
    EXPECT_EQ(map.cells[2 * 5 + 2], count == 4 ? 1 : 2) << count;
    EXPECT_EQ(map.cells[0], 2) << count;
  }
  const OutsideMap wide = BuildOutsideMap({{0, 0, 0}, {20000, 30000, 0}}, 1.0);
  EXPECT_TRUE(wide.cells.empty());
  EXPECT_EQ(wide.width, 0);
  EXPECT_EQ(wide.height, 0);
  EXPECT_EQ(wide.cell, 0.0);
  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.triangles = {{0, 1, 2}};
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(DropOutsideTriangles(mesh, wide, zero), 0);
  EXPECT_EQ(mesh.triangles.size(), 1u);
}

// Each point becomes three triangles centred on it, one flat in each
// coordinate plane; complete source and view arrays run on beside the vertices.
TEST(SolidPointCleaning, MarkersOfTenPointsWithCompleteArrays) {
  VegetationPoints points;
  for (int k = 0; k < 10; ++k) {
    points.positions.push_back({100.0 + k, 200.0 - k, 10.0 + 0.5 * k});
    points.colours.push_back({static_cast<std::uint8_t>(k), 200, 40});
    points.views.push_back({static_cast<std::int16_t>(k), -1, -1, -1});
  }
  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}};
  mesh.colours = {{1, 2, 3}};
  mesh.sourcePoints = {5};
  mesh.vertexViews = {{1, 2, 3, 4}};
  const double offset[3] = {100, 200, 10};
  AddPointMarkers(mesh, offset, points, 0.4);
  ASSERT_EQ(mesh.vertices.size(), 91u);
  ASSERT_EQ(mesh.triangles.size(), 30u);
  ASSERT_EQ(mesh.colours.size(), 91u);
  ASSERT_EQ(mesh.sourcePoints.size(), 91u);
  ASSERT_EQ(mesh.vertexViews.size(), 91u);
  EXPECT_EQ(mesh.sourcePoints[0], 5);
  for (int t = 0; t < 30; ++t) {
    const int k = t / 3, plane = t % 3;
    const auto& tri = mesh.triangles[static_cast<size_t>(t)];
    EXPECT_EQ(tri, (std::array<std::int32_t, 3>{1 + 3 * t, 2 + 3 * t, 3 + 3 * t}));
    const base::Vec3 a = mesh.vertices[tri[0]], b = mesh.vertices[tri[1]], c = mesh.vertices[tri[2]];
    const base::Vec3 want{k + 0.0, -k + 0.0, 0.5 * k};
    EXPECT_NEAR((a.x + b.x + c.x) / 3, want.x, 1e-12) << t;
    EXPECT_NEAR((a.y + b.y + c.y) / 3, want.y, 1e-12) << t;
    EXPECT_NEAR((a.z + b.z + c.z) / 3, want.z, 1e-12) << t;
    // The axis a plane leaves out stays at the point's coordinate.
    const double flat[3][3] = {{a.z, b.z, c.z}, {a.y, b.y, c.y}, {a.x, b.x, c.x}};
    const double at[3] = {want.z, want.y, want.x};
    for (double f : flat[plane]) EXPECT_NEAR(f, at[plane], 1e-12) << t;
    EXPECT_NEAR(std::hypot(a.x - want.x, a.y - want.y, a.z - want.z), 0.2, 1e-12) << t;
    for (int corner : tri) {
      EXPECT_EQ(mesh.colours[corner].r, k);
      EXPECT_EQ(mesh.sourcePoints[corner], -1);
      EXPECT_EQ(mesh.vertexViews[corner][0], k);
    }
  }
}

// The ground grid: each cell's 10th-percentile height (its lowest below ten
// points), then the lowest of its 3 x 3 neighbourhood; points off the grid
// read the nearest border cell; a grid too large is refused and left empty.
TEST(SolidGroundGrid, LowestPercentileOverTheNeighbourhoodAndBorderCells) {
  constexpr float kNone = 1e30f;
  std::vector<base::Vec3> points;
  for (int k = 0; k < 20; ++k) points.push_back({0, 0, static_cast<double>(k)});  // cell (0, 0): rank 2 of 20
  for (int k = 7; k < 12; ++k) points.push_back({9, 1, static_cast<double>(k)});   // cell (4, 0): its lowest
  points.push_back({9, 9, 50});                                                    // cell (4, 4)
  GroundGrid grid;
  ASSERT_TRUE(BuildGroundGrid(grid, points));
  EXPECT_EQ(grid.cell, 2.0);
  ASSERT_EQ(grid.width, 5);
  ASSERT_EQ(grid.height, 5);
  const struct {
    double x, y;
    float want;
  } cases[] = {{0.5, 0.5, 2},     {3.99, 0, 2},      {4.5, 0.5, kNone}, {6.5, 0.5, 7},    {9, 3, 7},
               {4.5, 4.5, kNone}, {7, 7, 50},        {-100, -100, 2},   {-1.5, 0, 2},     {100, 0, 7},
               {100, 100, 50},    {0, 100, kNone}};
  for (const auto& c : cases) EXPECT_EQ(grid.HeightAt(c.x, c.y), c.want) << c.x << " " << c.y;

  GroundGrid wide = grid;
  EXPECT_FALSE(BuildGroundGrid(wide, {{0, 0, 0}, {20000, 20002, 0}}));  // 10001 x 10002 cells
  EXPECT_TRUE(wide.heights.empty());
  EXPECT_EQ(wide.HeightAt(0, 0), -1e30f);
  GroundGrid none;
  EXPECT_FALSE(BuildGroundGrid(none, {}));
  EXPECT_EQ(none.HeightAt(0, 0), -1e30f);
}

// Green points high above the ground are vegetation unless twelve or more of
// them in one 0.4 m voxel lie on a plane (a green roof, a painted wall).
TEST(SolidPointCleaning, GreenPlanesAreNotVegetation) {
  VoxelPoints set;
  auto add = [&](base::Vec3 p, Rgb8 c) {
    set.positions.push_back(p);
    set.colours.push_back(c);
    set.synthetic.push_back(0);
  };
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) add({x * 0.5, y * 0.5, 0}, {120, 120, 120});
  const size_t ground = set.positions.size();
  const Rgb8 green{40, 200, 40};
  // In the voxel [2.0, 2.4) x [2.0, 2.4) x [1.2, 1.6): sixteen points on a
  // level plane, tilted a little so that no axis is exactly flat.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) add({2.05 + 0.1 * i, 2.05 + 0.1 * j, 1.3 + 0.02 * i + 0.01 * j}, green);
  // Twelve points filling a box: not a plane.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) add({4.05 + 0.1 * i, 4.05 + 0.2 * j, 1.25 + 0.2 * k}, green);
  // Eleven points on a plane: too few to tell.
  for (int i = 0; i < 11; ++i) add({6.05 + 0.03 * i, 6.05 + 0.01 * (i % 3), 1.5}, green);
  // A synthetic green point and a green point 0.5 m up.
  add({8.2, 8.2, 1.5}, green);
  set.synthetic.back() = 1;
  add({8.2, 2.2, 0.5}, green);
  const VegetationPoints vegetation = SplitVegetation(set, 0.06, 1.0);
  ASSERT_EQ(vegetation.positions.size(), 12u + 11u);
  for (const base::Vec3& p : vegetation.positions) EXPECT_TRUE(p.x > 4 && p.x < 6.5) << p.x;
  ASSERT_EQ(set.positions.size(), ground + 16 + 2);
  for (size_t i = ground; i < ground + 16; ++i) EXPECT_LT(set.positions[i].x, 2.4);
  EXPECT_EQ(set.synthetic[ground + 16], 1);
  EXPECT_NEAR(set.positions[ground + 17].z, 0.5, 1e-12);
  // Nothing far above the ground: every point stays.
  VoxelPoints low;
  for (int x = 0; x < 10; ++x) {
    low.positions.push_back({x * 0.5, 0, 0.2 * (x % 2)});
    low.colours.push_back(green);
    low.synthetic.push_back(0);
  }
  EXPECT_TRUE(SplitVegetation(low, 0.06, 1.0).positions.empty());
  EXPECT_EQ(low.positions.size(), 10u);
}

TEST(SolidPointCleaning, FarWeakPointsVegetationAndMarkers) {
  VoxelPoints set;
  set.viewsPerPoint = 1;
  auto add = [&](base::Vec3 p, Rgb8 c, std::uint8_t weak) {
    set.positions.push_back(p);
    set.colours.push_back(c);
    set.synthetic.push_back(0);
    set.weak.push_back(weak);
    set.views.push_back({10.0f, static_cast<std::int32_t>(set.positions.size() % 3)});
  };
  // Grey ground on a 0.5 m lattice, strong.
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) add({x * 0.5, y * 0.5, 0}, {120, 120, 120}, 0);
  add({4.2, 4.2, 0.9}, {120, 120, 120}, 1);   // weak, next to a strong cell: kept
  add({4.2, 4.2, 3.5}, {120, 120, 120}, 1);   // weak, three cells up: removed
  add({3.0, 3.0, 0.5}, {40, 200, 40}, 0);     // green, 0.5 m up: stays
  add({6.0, 6.0, 1.5}, {40, 200, 40}, 0);     // green, 1.5 m up: vegetation
  add({7.0, 7.0, 2.0}, {9, 11, 9}, 0);        // green but dark: stays
  const size_t before = set.positions.size();
  EXPECT_EQ(RemoveFarWeakPoints(set, 0.5, 1.0), 1);
  ASSERT_EQ(set.positions.size(), before - 1);
  EXPECT_EQ(set.views.size(), set.positions.size());
  const VegetationPoints green = SplitVegetation(set, 0.06, 1.0);
  ASSERT_EQ(green.positions.size(), 1u);
  EXPECT_EQ(green.positions[0], (base::Vec3{6.0, 6.0, 1.5}));
  EXPECT_EQ(set.positions.size(), before - 2);
  // All weak: nothing to be far from, nothing goes.
  VoxelPoints allWeak = set;
  std::fill(allWeak.weak.begin(), allWeak.weak.end(), 1);
  EXPECT_EQ(RemoveFarWeakPoints(allWeak, 0.5, 1.0), 0);
  // No weak flags: nothing goes.
  VoxelPoints plain = set;
  plain.weak.clear();
  EXPECT_EQ(RemoveFarWeakPoints(plain, 0.5, 1.0), 0);
  // Colours, synthetic flags or view slots that do not run beside the
  // positions: both steps leave the set as it is.
  for (const int shortArray : {0, 1, 2}) {
    VoxelPoints torn = set;
    torn.positions.push_back({6.0, 6.5, 1.5});  // green, 1.5 m up
    torn.colours.push_back({40, 200, 40});
    torn.positions.push_back({4.2, 4.2, 3.5});  // weak, three cells up
    torn.colours.push_back({120, 120, 120});
    torn.synthetic.resize(torn.positions.size(), 0);
    torn.weak.resize(torn.positions.size(), 0);
    torn.weak.back() = 1;
    torn.views.resize(torn.positions.size(), {10.0f, 0});
    if (shortArray == 0) torn.colours.pop_back();
    if (shortArray == 1) torn.synthetic.pop_back();
    if (shortArray == 2) torn.views.pop_back();
    const size_t count = torn.positions.size();
    EXPECT_EQ(RemoveFarWeakPoints(torn, 0.5, 1.0), 0) << shortArray;
    EXPECT_TRUE(SplitVegetation(torn, 0.06, 1.0).positions.empty()) << shortArray;
    EXPECT_EQ(torn.positions.size(), count) << shortArray;
  }

  // A weak array shorter than the set: the points it does not reach stay
  // strong when the vegetation ahead of them leaves.
  VoxelPoints partial;
  partial.positions = {{6.0, 6.0, 1.5}};
  partial.colours = {{40, 200, 40}};
  for (int k = 0; k < 10; ++k) {
    partial.positions.push_back({5.5 + 0.1 * k, 6.0, 0});
    partial.colours.push_back({120, 120, 120});
  }
  partial.synthetic.assign(partial.positions.size(), 0);
  partial.weak = {0, 1, 1};
  ASSERT_EQ(SplitVegetation(partial, 0.06, 1.0).positions.size(), 1u);
  EXPECT_EQ(partial.weak, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

  SurfaceMesh mesh;
  mesh.vertices = {{0, 0, 0}};
  mesh.colours = {{1, 2, 3}};
  const double offset[3] = {1, 1, 1};
  AddPointMarkers(mesh, offset, green, 0.4);
  EXPECT_EQ(mesh.vertices.size(), 10u);
  EXPECT_EQ(mesh.triangles.size(), 3u);
  EXPECT_TRUE(mesh.sourcePoints.empty());  // it was shorter than the vertices: left as it is
  EXPECT_NEAR(mesh.vertices[1].x, 5.0, 1e-12);
  EXPECT_NEAR(mesh.vertices[1].y, 5.2, 1e-12);
}

// The plan-polygon tests of the build: even-odd for a point (a concave area's
// notch is outside), and a footprint meets the area through a vertex either
// way or a proper crossing of edges; touching or collinear edges do not count.
TEST(AreaPolygon, PointsInsideAndFootprintsThatMeetTheArea) {
  const Polygon2 notched{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 4}, {4, 4}, {4, 10}, {0, 10}};
  EXPECT_TRUE(AreaContains(notched, 2, 8));
  EXPECT_FALSE(AreaContains(notched, 5, 8));
  EXPECT_TRUE(AreaContains(notched, 5, 2));
  EXPECT_FALSE(AreaContains(notched, 11, 5));
  EXPECT_FALSE(AreaContains({}, 0, 0));

  const Polygon2 square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  auto box = [](double x0, double y0, double x1, double y1) { return Polygon2{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; };
  const struct {
    const char* what;
    Polygon2 footprint;
    bool touches;
  } cases[] = {
      {"a footprint vertex inside the area", box(8, 8, 12, 12), true},
      {"the area inside the footprint", box(-5, -5, 15, 15), true},
      {"edges crossing, no vertex inside either", Polygon2{{-2, 4}, {12, 4}, {12, 6}, {-2, 6}}, true},
      {"beside the area", box(11, 0, 15, 10), false},
      {"on the area's edge from outside", box(10, 2, 14, 8), false},
      {"no vertices", Polygon2{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(AreaTouchesPolygon(c.footprint, square), c.touches) << c.what;
}

}  // namespace
}  // namespace lumetra::dense
