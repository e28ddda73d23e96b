#include "tools/densor/solid/photo_refine.h"

#include <gtest/gtest.h>
#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;
using base::Vec3;

// A nadir view at the origin of the working frame, 5 m above the ground:
// pixel (x, y) sees ground point ((x - 4) / 2, -(y - 3) / 2).
RefineView NadirView(int width, int height) {
  RefineView view;
  view.width = width;
  view.height = height;
  view.fx = view.fy = 10;
  view.cx = 4;
  view.cy = 3;
  view.rotation = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  view.centre = {0, 0, 5};
  return view;
}

TEST(RefineRasterizer, DepthIdsCullingAndSharedEdges) {
  const RefineView view = NadirView(9, 7);
  // Two triangles facing up over a square (shared diagonal from (-1, -1) to
  // (1, 1)), the second 1 m higher; one facing down; one with a vertex behind
  // the camera; one degenerate.
  const std::vector<Vec3> positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 1}, {1, 1, 1},
                                       {-1, -1, 1}, {0, 0, 6}, {0.5, 0.5, 0}};
  const Triangles triangles = {{0, 1, 2}, {5, 4, 3}, {0, 2, 1}, {0, 1, 6}, {0, 2, 7}};
  std::vector<float> depth;
  std::vector<std::int32_t> ids;
  RasterizeMesh(view, 1.0, 9, 7, positions, triangles, depth, &ids);
  auto at = [&](int x, int y) { return static_cast<size_t>(y * 9 + x); };
  // Below the diagonal (image: right and down) only the first triangle.
  EXPECT_EQ(ids[at(6, 4)], 0);
  EXPECT_FLOAT_EQ(depth[at(6, 4)], 5.0f);
  // Above it only the second, 4 m away.
  EXPECT_EQ(ids[at(2, 2)], 1);
  EXPECT_FLOAT_EQ(depth[at(2, 2)], 4.0f);
  // On the shared diagonal both are drawn and the nearer one wins.
  EXPECT_EQ(ids[at(4, 3)], 1);
  EXPECT_EQ(ids[at(6, 1)], 1);
  // Outside the square nothing; nothing from the back face, the triangle
  // behind the camera or the degenerate one.
  EXPECT_EQ(ids[at(0, 0)], -1);
  EXPECT_EQ(depth[at(0, 0)], 1e30f);
  for (std::int32_t id : ids) EXPECT_TRUE(id == -1 || id == 0 || id == 1);

  // Equal depth on a shared edge: the earlier triangle keeps the pixel.
  const std::vector<Vec3> flat = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  RasterizeMesh(view, 1.0, 9, 7, flat, {{0, 2, 3}, {0, 1, 2}}, depth, &ids);
  EXPECT_EQ(ids[at(4, 3)], 0);
  RasterizeMesh(view, 1.0, 9, 7, flat, {{0, 1, 2}, {0, 2, 3}}, depth, &ids);
  EXPECT_EQ(ids[at(4, 3)], 0);

  // Half resolution: odd sizes round up, the visible set has one bit per
  // triangle seen; a view looking away sees nothing; an empty view stays empty.
  std::vector<RefineView> views = {NadirView(5, 3), NadirView(9, 7), RefineView()};
  views[1].rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // looking up
  RenderRefineViews(views, positions, triangles, true, 2);
  EXPECT_EQ(views[0].halfWidth, 3);
  EXPECT_EQ(views[0].halfHeight, 2);
  ASSERT_EQ(views[0].halfDepth.size(), 6u);
  ASSERT_EQ(views[0].visible.size(), 1u);
  EXPECT_NE(views[0].visible[0] & 3u, 0u);
  EXPECT_EQ(views[0].visible[0] & ~std::uint64_t{3}, 0u);
  EXPECT_EQ(views[1].visible, std::vector<std::uint64_t>(1, 0));
  for (float d : views[1].halfDepth) EXPECT_EQ(d, 1e30f);
  EXPECT_TRUE(views[2].halfDepth.empty());
  EXPECT_TRUE(views[2].visible.empty());
}

TEST(RefineBoxSum, MatchesTheWindowSumsUpToTheBorders) {
  const int w = 7, h = 5;
  std::vector<float> image(w * h);
  std::mt19937 random(7);
  for (float& v : image) v = static_cast<float>(random() % 100);
  for (int r : {0, 1, 2, 4}) {
    std::vector<float> out;
    BoxSum(image, w, h, r, out);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int b = y - r; b <= y + r; ++b)
          for (int a = x - r; a <= x + r; ++a)
            if (a >= 0 && a < w && b >= 0 && b < h) sum += image[static_cast<size_t>(b * w + a)];
        EXPECT_FLOAT_EQ(out[static_cast<size_t>(y * w + x)], static_cast<float>(sum)) << r << " " << x << " " << y;
      }
  }
}

TEST(RefinePartners, SharedTrianglesThenTheAngle) {
  // View 0 looks at 10 m; the others share a number of its 300 triangles and
  // stand at a baseline giving the angle in degrees.
  struct Case {
    int shared;
    double angle;
  };
  const std::vector<Case> cases = {{300, 50}, {280, 2.9}, {250, 30}, {199, 20}, {220, 10}, {210, 40}, {0, 0}};
  std::vector<RefineView> views(cases.size() + 1);
  for (RefineView& v : views) {
    v.width = v.height = 4;
    v.visible.assign(5, 0);
  }
  views[0].halfDepth.assign(6, 10.0f);
  views[0].halfDepth[0] = 1e30f;  // nothing drawn there: not part of the median
  for (int t = 0; t < 300; ++t) views[0].visible[static_cast<size_t>(t / 64)] |= std::uint64_t{1} << (t % 64);
  for (size_t c = 0; c < cases.size(); ++c) {
    RefineView& v = views[c + 1];
    for (int t = 0; t < cases[c].shared; ++t) v.visible[static_cast<size_t>(t / 64)] |= std::uint64_t{1} << (t % 64);
    v.centre = {10 * std::tan(cases[c].angle * 3.14159265358979 / 180), 0, 0};
  }
  views.back().width = 0;  // unreadable
  for (const auto& [most, expected] : std::vector<std::pair<int, std::vector<std::int32_t>>>{
           {2, {3, 5}}, {3, {3, 5, 6}}, {9, {3, 5, 6}}, {0, {}}}) {
    std::int32_t pairs = 0;
    const auto partners = ChooseRefinePartners(views, most, pairs);
    EXPECT_EQ(partners[0], expected) << most;
    EXPECT_EQ(pairs, static_cast<std::int32_t>(expected.size()));
    for (size_t i = 1; i < partners.size(); ++i) EXPECT_TRUE(partners[i].empty());  // no depths of their own
  }
}

TEST(RefineZncc, FlatImagesAndViewsWithoutPartnersGiveNothing) {
  // Two nadir views 1 m apart over a 4 x 4 m square on the ground.
  std::vector<RefineView> views = {NadirView(9, 7), NadirView(9, 7)};
  views[1].centre.x = 1;
  const std::vector<Vec3> positions = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
  const Triangles triangles = {{0, 1, 2}, {0, 2, 3}};
  const std::vector<Vec3> normals(2, Vec3{0, 0, 1});
  std::mt19937 random(3);
  for (bool flat : {true, false})
    for (bool withPartner : {true, false}) {
      for (RefineView& v : views) {
        v.grey.resize(63);
        for (float& g : v.grey) g = flat ? 100.0f : static_cast<float>(random() % 200);
      }
      RenderRefineViews(views, positions, triangles, false, 1);
      ZnccAccumulator acc;
      acc.gradient.assign(4, 0);
      acc.weight.assign(4, 0);
      acc.footprint.assign(4, 0);
      AccumulateZnccGradient(views, {withPartner ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{}, {}},
                             positions, triangles, normals, 1, 2, acc);
      const bool counted = !flat && withPartner;
      EXPECT_EQ(acc.znccCount > 0, counted) << flat << withPartner;
      // Flat windows still weigh their pixels but move nothing.
      double weight = 0, gradient = 0;
      for (double w : acc.weight) weight += w;
      for (double g : acc.gradient) gradient += std::abs(g);
      EXPECT_EQ(weight > 0, withPartner) << flat << withPartner;
      EXPECT_EQ(gradient > 0, counted) << flat << withPartner;
    }
}

// A textured plane at height 12 seen by nadir cameras 20 m above it; the mesh
// is a grid over the plane, stored relative to the origin (500, 800, 10).
class RefinePlane : public ::testing::Test {
 protected:
  static constexpr int kWidth = 240, kHeight = 200;
  static constexpr double kFocal = 200, kGround = 12;
  const double origin_[3] = {500, 800, 10};
  fs::path folder_ = ScratchPath("photo_refine");
  pg::PhotoBlock block_;

  static double Value(int a, int b) {
    std::uint32_t h = static_cast<std::uint32_t>(a) * 73856093u ^ static_cast<std::uint32_t>(b) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
  }
  static double Noise(double x, double y, double cell) {
    const double gx = x / cell, gy = y / cell;
    const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
    const double fx = gx - ix, fy = gy - iy;
    const double top = Value(ix, iy) + fx * (Value(ix + 1, iy) - Value(ix, iy));
    const double bottom = Value(ix, iy + 1) + fx * (Value(ix + 1, iy + 1) - Value(ix, iy + 1));
    return top + fy * (bottom - top);
  }

  void AddImage(double dx, const std::string& name, bool write = true) {
    pg::BlockImage image;
    image.camera = 0;
    image.pose.center = {origin_[0] + dx, origin_[1], kGround + 20};
    image.stereoPath = (folder_ / name).string();
    if (write) {
      std::vector<std::uint8_t> grey(kWidth * kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          // Camera looking down, image up = north.
          const double nx = (x + 0.5 - kWidth / 2.0) / kFocal, ny = (y + 0.5 - kHeight / 2.0) / kFocal;
          const double X = image.pose.center.x + nx * 20, Y = image.pose.center.y - ny * 20;
          const double n = 0.7 * Noise(X, Y, 0.35) + 0.3 * Noise(X + 3.1, Y - 1.7, 1.1);
          grey[static_cast<size_t>(y * kWidth + x)] = static_cast<std::uint8_t>(std::lround(25 + 200 * n));
        }
      GDALAllRegister();
      GDALDatasetH data =
          GDALCreate(GDALGetDriverByName("GTiff"), image.stereoPath.c_str(), kWidth, kHeight, 1, GDT_Byte, nullptr);
      EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(data, 1), GF_Write, 0, 0, kWidth, kHeight, grey.data(), kWidth, kHeight,
                             GDT_Byte, 0, 0),
                CE_None);
      GDALClose(data);
    }
    block_.images.push_back(image);
  }

  void SetUp() override {
    fs::create_directories(folder_);
    block_.cameras.push_back(TestCamera(kWidth, kHeight, kFocal));
    AddImage(-4, "a.tif");
    AddImage(0, "b.tif");
    AddImage(4, "c.tif");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // 31 x 26 vertices 0.4 m apart, counter-clockwise from above, lifted by a
  // known amount: 0.15 m plus a gentle wave.
  SurfaceMesh Grid() const {
    SurfaceMesh mesh;
    const int nx = 31, ny = 26;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const double x = -6 + 0.4 * i, y = -5 + 0.4 * j;
        mesh.vertices.push_back({x, y, kGround - origin_[2] + 0.15 + 0.05 * std::sin(0.8 * x) * std::cos(0.6 * y)});
        mesh.colours.push_back({128, 128, 128});
      }
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        const int a = j * nx + i, b = a + 1, c = a + nx + 1, d = a + nx;
        mesh.triangles.push_back({a, b, c});
        mesh.triangles.push_back({a, c, d});
      }
    return mesh;
  }
  // Mean height error of the vertices inside the 10 x 8 m middle (the rim is
  // pulled inwards by the smoothing and seen by fewer pairs).
  double MeanError(const SurfaceMesh& mesh) const {
    double sum = 0;
    int n = 0;
    for (const Vec3& v : mesh.vertices) {
      if (std::abs(v.x) > 5 || std::abs(v.y) > 4) continue;
      sum += std::abs(v.z + origin_[2] - kGround);
      ++n;
    }
    return n ? sum / n : 1e9;
  }
};

TEST_F(RefinePlane, LoadsTheViewsInTheWorkingFrame) {
  AddImage(0, "missing.tif", false);
  std::vector<RefineView> views;
  for (int level : {-1, 0, 5}) {
    LoadRefineViews(block_, {1, 3}, level, RefineFrame(block_.metricFrame, origin_), views, nullptr, 2);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].width, kWidth) << level;
    EXPECT_EQ(views[0].height, kHeight);
    EXPECT_DOUBLE_EQ(views[0].cx, kWidth / 2.0 - 0.5);
    EXPECT_NEAR(views[0].centre.z, kGround + 20 - origin_[2], 1e-12);
    EXPECT_NEAR(views[0].centre.x, 0, 1e-12);
    EXPECT_EQ(views[1].width, 0);
    EXPECT_TRUE(views[1].grey.empty());
  }
  // The plan coordinates go through the block's metric frame.
  pg::MetricFrame metric;
  metric.active = true;
  metric.e0 = 400;
  metric.n0 = 700;
  metric.k = 0.9996;
  const RefineFrame frame(metric, origin_);
  const Vec3 p = frame.FromMesh({3, -2, 1});
  EXPECT_NEAR(p.x, 3 / 0.9996, 1e-9);
  EXPECT_NEAR(p.y, -2 / 0.9996, 1e-9);
  const Vec3 back = frame.ToMesh(p);
  EXPECT_NEAR(back.x, 3, 1e-9);
  EXPECT_NEAR(back.y, -2, 1e-9);
  EXPECT_EQ(back.z, 1);
}

// A prepared image with one overview of half the size: levels above it read
// the overview, negative levels the full image, with the camera in the
// pixels of the level read.
TEST_F(RefinePlane, LevelsAreClampedIntoTheImagesPyramid) {
  GDALDatasetH data = GDALOpen(block_.images[1].stereoPath.c_str(), GA_Update);
  ASSERT_NE(data, nullptr);
  int factor = 2;
  ASSERT_EQ(GDALBuildOverviews(data, "AVERAGE", 1, &factor, 0, nullptr, nullptr, nullptr), CE_None);
  GDALClose(data);
  struct Case {
    int level, width, height;
    double fx, cx;
  };
  const Case cases[] = {{-3, kWidth, kHeight, kFocal, kWidth / 2.0 - 0.5},
                        {0, kWidth, kHeight, kFocal, kWidth / 2.0 - 0.5},
                        {1, kWidth / 2, kHeight / 2, kFocal / 2, kWidth / 4.0 - 0.5},
                        {7, kWidth / 2, kHeight / 2, kFocal / 2, kWidth / 4.0 - 0.5}};
  std::vector<RefineView> views;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    LoadRefineViews(block_, {1}, c.level, RefineFrame(block_.metricFrame, origin_), views, nullptr, 1);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].width, c.width);
    EXPECT_EQ(views[0].height, c.height);
    EXPECT_EQ(views[0].grey.size(), static_cast<size_t>(c.width) * c.height);
    EXPECT_DOUBLE_EQ(views[0].fx, c.fx);
    EXPECT_DOUBLE_EQ(views[0].fy, c.fx);
    EXPECT_DOUBLE_EQ(views[0].cx, c.cx);
  }
}

TEST_F(RefinePlane, PullsAPerturbedMeshBackToThePlane) {
  // A fourth image sees nothing of the mesh (its camera looks away).
  AddImage(0, "d.tif");
  block_.images.back().pose.rotation.m[1][1] = -1;
  block_.images.back().pose.rotation.m[2][2] = -1;
  SurfaceMesh mesh = Grid();
  mesh.triangles.push_back({0, 0, 1});  // degenerate
  const double before = MeanError(mesh);
  RefineOptions options;
  options.levels = {0};
  options.iterations = {30};
  options.threads = 2;
  RefineReport report;
  std::vector<std::string> lines;
  int calls = 0;
  std::string error;
  ASSERT_TRUE(RefineSurface(
      mesh, origin_, block_, {0, 1, 2, 3}, options, &report, [&](const std::string& l) { lines.push_back(l); },
      &error, [&](const SurfaceMesh& copy, int pass) {
        ++calls;
        EXPECT_EQ(pass, calls);
        EXPECT_EQ(copy.triangles.size(), mesh.triangles.size());
      }))
      << error;
  const double after = MeanError(mesh);
  // 0.15 m off at 0.1 m per pixel: more than four times closer after 30 steps.
  EXPECT_LT(after, before / 4) << before << " -> " << after;
  ASSERT_EQ(report.zncc.size(), 30u);
  EXPECT_GT(report.zncc.back(), report.zncc.front());
  EXPECT_GT(report.zncc.back(), 0.8);
  // Pairs one way: a-b, a-c, b-a, b-c, c-a, c-b; the blind view has none.
  EXPECT_EQ(report.pairs, 6);
  EXPECT_GT(report.meanMove, 0.05);
  EXPECT_EQ(calls, 30);
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "livello 0: immagini lette");
  EXPECT_EQ(lines[1].rfind("livello 0, iterazione 1/30: ZNCC media 0.", 0), 0u) << lines[1];

  // Without readable images only the smoothing acts: the offset stays.
  SurfaceMesh blind = Grid();
  for (auto& image : block_.images) image.stereoPath = (folder_ / "none.tif").string();
  options.iterations = {5};
  ASSERT_TRUE(RefineSurface(blind, origin_, block_, {0, 1, 2}, options, &report, nullptr, &error, nullptr));
  EXPECT_EQ(report.zncc, std::vector<double>(5, 0.0));
  EXPECT_EQ(report.pairs, 0);
  EXPECT_NEAR(MeanError(blind), before, 0.02);
}

// The views' sums do not depend on how many threads share them: the same
// bytes on 1, 3 and 8 threads.
TEST_F(RefinePlane, TheSameMeshOnAnyThreadCount) {
  std::vector<std::vector<Vec3>> meshes;
  for (int threads : {1, 3, 8}) {
    SurfaceMesh mesh = Grid();
    RefineOptions options;
    options.levels = {0};
    options.iterations = {10};
    options.threads = threads;
    RefineReport report;
    std::string error;
    ASSERT_TRUE(RefineSurface(mesh, origin_, block_, {0, 1, 2}, options, &report, nullptr, &error, nullptr)) << error;
    meshes.push_back(mesh.vertices);
  }
  for (size_t k = 1; k < meshes.size(); ++k) {
    ASSERT_EQ(meshes[k].size(), meshes[0].size());
    EXPECT_EQ(std::memcmp(meshes[k].data(), meshes[0].data(), meshes[0].size() * sizeof(Vec3)), 0) << k;
  }
}

TEST_F(RefinePlane, FailuresAndStops) {
  std::string error;
  RefineOptions options;
  options.threads = 1;
  SurfaceMesh empty;
  EXPECT_FALSE(RefineSurface(empty, origin_, block_, {0, 1}, options, nullptr, nullptr, &error, nullptr));
  EXPECT_EQ(error, "refinement: no mesh or fewer than 2 images");
  SurfaceMesh mesh = Grid();
  const SurfaceMesh start = mesh;
  error.clear();
  EXPECT_FALSE(RefineSurface(mesh, origin_, block_, {1}, options, nullptr, nullptr, &error, nullptr));
  EXPECT_EQ(error, "refinement: no mesh or fewer than 2 images");

  // Cancelled: the mesh keeps its input positions.
  std::atomic<bool> cancel{true};
  options.cancel = &cancel;
  EXPECT_FALSE(RefineSurface(mesh, origin_, block_, {0, 1, 2}, options, nullptr, nullptr, &error, nullptr));
  EXPECT_EQ(error, "cancelled");
  EXPECT_EQ(mesh.vertices, start.vertices);
  options.cancel = nullptr;

  // Enough raised during the second iteration: that one finishes, the
  // refinement stops with the positions reached and succeeds.
  std::atomic<bool> enough{false};
  options.enough = &enough;
  options.levels = {0, 0};
  options.iterations = {4};
  RefineReport report;
  ASSERT_TRUE(RefineSurface(mesh, origin_, block_, {0, 1, 2}, options, &report, nullptr, &error,
                            [&](const SurfaceMesh&, int pass) {
                              if (pass == 2) enough = true;
                            }));
  EXPECT_TRUE(report.stoppedEarly);
  EXPECT_EQ(report.zncc.size(), 2u);
  EXPECT_NE(mesh.vertices, start.vertices);

  // No levels: nothing to do.
  options.enough = nullptr;
  options.levels.clear();
  mesh = start;
  ASSERT_TRUE(RefineSurface(mesh, origin_, block_, {0, 1, 2}, options, &report, nullptr, &error, nullptr));
  EXPECT_TRUE(report.zncc.empty());
  EXPECT_EQ(report.meanMove, 0);
  EXPECT_EQ(mesh.vertices, start.vertices);
}

// Images that cannot be read leave every view empty: no pair, a ZNCC mean of
// 0 for every iteration, and the vertices move by the smoothing alone. A
// level beyond the iterations list runs the list's last count; the log has
// one line per level and one per iteration, numbered from 1.
TEST_F(RefinePlane, UnreadableImagesLeaveOnlyTheSmoothing) {
  RefineOptions options;
  options.threads = 2;
  options.levels = {3, 2};
  options.iterations = {2};
  const std::string missing = (folder_ / "missing.tif").string();
  options.imagePath = [&](std::int32_t) { return missing; };
  SurfaceMesh mesh = Grid();
  const SurfaceMesh start = mesh;
  RefineReport report;
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(RefineSurface(mesh, origin_, block_, {0, 1, 2}, options, &report,
                            [&](const std::string& line) { lines.push_back(line); }, &error, nullptr))
      << error;
  EXPECT_EQ(report.pairs, 0);
  EXPECT_EQ(report.zncc, (std::vector<double>{0, 0, 0, 0}));
  ASSERT_EQ(report.moves.size(), 4u);
  EXPECT_GT(report.moves[0], 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"livello 3: immagini lette", "livello 3, iterazione 1/2: ZNCC media 0.000",
                                             "livello 3, iterazione 2/2: ZNCC media 0.000", "livello 2: immagini lette",
                                             "livello 2, iterazione 1/2: ZNCC media 0.000",
                                             "livello 2, iterazione 2/2: ZNCC media 0.000"}));

  // One iteration: an inner vertex goes 0.15 of the way to the mean of its
  // six neighbours on the grid (left, right, below, above, and the two along
  // the diagonal of its squares).
  options.levels = {3};
  options.iterations = {1};
  mesh = start;
  ASSERT_TRUE(RefineSurface(mesh, origin_, block_, {0, 1, 2}, options, nullptr, nullptr, &error, nullptr)) << error;
  const int nx = 31, v = 10 * nx + 12;
  Vec3 mean{};
  for (int o : {-1, 1, -nx, nx, nx + 1, -nx - 1}) mean = mean + start.vertices[static_cast<size_t>(v + o)];
  mean = (1.0 / 6) * mean;
  const Vec3 was = start.vertices[static_cast<size_t>(v)];
  const Vec3 expected = was + 0.15 * (mean - was);
  EXPECT_NEAR(mesh.vertices[static_cast<size_t>(v)].x, expected.x, 1e-9);
  EXPECT_NEAR(mesh.vertices[static_cast<size_t>(v)].y, expected.y, 1e-9);
  EXPECT_NEAR(mesh.vertices[static_cast<size_t>(v)].z, expected.z, 1e-9);
}

}  // namespace
}  // namespace lumetra::dense
