#include "tools/densor/matching/patchmatch_run.h"

#include <gtest/gtest.h>
#include <gdal.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/json.h"

#include "base/process.h"
#include "base/text.h"
#include "synthetic_project.h"
#include "tools/densor/build/dense_build.h"
#include "tools/densor/build/terrain_check.h"
#include "tools/densor/build_stages.h"
#include "tools/densor/kernel_images.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/matching/patchmatch_engine.h"
#include "tools/densor/matching/patchmatch_grey.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

// A slanted, textured plane z = 10 + 0.15 x seen by a reference camera and
// sources displaced sideways (same orientation), in the kernels' camera
// coordinates. The texture is flat grey above y = -1.5, so the top rows of
// every view have nothing to match.
struct PlaneScene {
  static constexpr int kWidth = 128, kHeight = 96;
  static constexpr float kFocal = 160, kSlope = 0.15f, kDistance = 10;
  std::vector<PmCamera> views;
  std::vector<std::vector<uint8_t>> grey;
  std::vector<std::vector<float>> depth;  // true depth of every pixel of every view

  static float Noise(double x, double y) {
    const double cell = 0.12;
    const double gx = x / cell, gy = y / cell;
    const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
    auto value = [](int a, int b) {
      return static_cast<float>(PmHash(static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u) &
                                0xFFFF) /
             65535.0f;
    };
    const float fx = static_cast<float>(gx - ix), fy = static_cast<float>(gy - iy);
    const float top = value(ix, iy) + fx * (value(ix + 1, iy) - value(ix, iy));
    const float bottom = value(ix, iy + 1) + fx * (value(ix + 1, iy + 1) - value(ix, iy + 1));
    return top + fy * (bottom - top);
  }

  explicit PlaneScene(const std::vector<std::array<float, 3>>& centres) {
    for (const auto& c : centres) {
      PmCamera cam;
      cam.fx = cam.fy = kFocal;
      cam.cx = (kWidth - 1) / 2.0f;
      cam.cy = (kHeight - 1) / 2.0f;
      cam.width = kWidth;
      cam.height = kHeight;
      for (int i = 0; i < 3; ++i) cam.t[i] = -c[i];
      views.push_back(cam);
      std::vector<uint8_t> g(kWidth * kHeight);
      std::vector<float> d(kWidth * kHeight);
      for (int v = 0; v < kHeight; ++v) {
        for (int u = 0; u < kWidth; ++u) {
          const double rx = (u - cam.cx) / kFocal, ry = (v - cam.cy) / kFocal;
          // Point c + s r on the plane z - slope x = distance.
          const double s = (kDistance - c[2] + kSlope * c[0]) / (1 - kSlope * rx);
          const double x = c[0] + s * rx, y = c[1] + s * ry;
          const float n = y < -1.5 ? 0.5f : 0.7f * Noise(x, y) + 0.3f * Noise(x * 0.37 + 5, y * 0.37 - 3);
          g[v * kWidth + u] = static_cast<uint8_t>(std::lround(30 + 190 * n));
          d[v * kWidth + u] = static_cast<float>(s);
        }
      }
      grey.push_back(std::move(g));
      depth.push_back(std::move(d));
    }
  }

  std::vector<PmImage> Images(bool withDepths) const {
    std::vector<PmImage> out;
    for (size_t i = 0; i < views.size(); ++i) {
      out.push_back({kWidth, kHeight, grey[i].data(), withDepths && i > 0 ? depth[i].data() : nullptr});
    }
    return out;
  }
};

struct Figures {
  double accepted = 0;       // share of textured interior pixels with a depth
  double medianError = 1;    // relative depth error
  double p90Error = 1;
  double medianNormalDot = 0;
  int facingAway = 0;
  int flatAccepted = 0;      // pixels of the flat band with a depth
};

Figures Measure(const PlaneScene& scene, const PmResult& r) {
  Figures f;
  const float nl = std::sqrt(PlaneScene::kSlope * PlaneScene::kSlope + 1);
  const float truth[3] = {PlaneScene::kSlope / nl, 0, -1 / nl};
  std::vector<double> errors, dots;
  int interior = 0;
  for (int y = 0; y < PlaneScene::kHeight; ++y) {
    for (int x = 0; x < PlaneScene::kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * PlaneScene::kWidth + x;
      const float* n = &r.normals[3 * i];
      const float ray[3] = {(x - scene.views[0].cx) / PlaneScene::kFocal, (y - scene.views[0].cy) / PlaneScene::kFocal,
                            1};
      if (r.depth[i] > 0 && n[0] * ray[0] + n[1] * ray[1] + n[2] * ray[2] > 0) ++f.facingAway;
      if (y < 12 && x > 8 && x < PlaneScene::kWidth - 8) f.flatAccepted += r.depth[i] > 0;
      // Interior of the textured part that every source sees.
      if (y < 36 || y > PlaneScene::kHeight - 8 || x < 30 || x > PlaneScene::kWidth - 30) continue;
      ++interior;
      if (!(r.depth[i] > 0)) continue;
      errors.push_back(std::fabs(r.depth[i] - scene.depth[0][i]) / scene.depth[0][i]);
      dots.push_back(n[0] * truth[0] + n[1] * truth[1] + n[2] * truth[2]);
    }
  }
  if (errors.empty()) return f;
  std::sort(errors.begin(), errors.end());
  std::sort(dots.begin(), dots.end());
  f.accepted = static_cast<double>(errors.size()) / interior;
  f.medianError = errors[errors.size() / 2];
  f.p90Error = errors[errors.size() * 9 / 10];
  f.medianNormalDot = dots[dots.size() / 2];
  return f;
}

PmPassOptions PassOptions() {
  PmPassOptions pass;
  pass.iterations = 4;
  pass.seed = 1;
  return pass;
}

// The slanted plane from three views: depths within half a percent, plane
// normals facing the camera along the true normal, the flat band rejected;
// the geometric pass against the sources' true depths keeps the result.
TEST(PatchMatchKernels, SlantedPlaneFromThreeViews) {
  const PlaneScene scene({{0, 0, 0}, {1.5f, 0, 0}, {-1.5f, 0, 0.3f}});
  PmResult photometric;
  std::string message;
  ASSERT_TRUE(RunPmKernelsOnCpu(scene.views, scene.Images(false), 5, 20, PassOptions(), false, nullptr, photometric,
                                &message))
      << message;
  const Figures f = Measure(scene, photometric);
  RecordProperty("median_depth_error", std::to_string(f.medianError));
  std::printf("accepted %.3f median %.5f p90 %.5f normal %.4f\n", f.accepted, f.medianError, f.p90Error,
              f.medianNormalDot);
  EXPECT_GT(f.accepted, 0.85);
  EXPECT_LT(f.medianError, 0.005);
  EXPECT_LT(f.p90Error, 0.02);
  EXPECT_GT(f.medianNormalDot, 0.97);
  EXPECT_EQ(f.facingAway, 0);
  EXPECT_EQ(f.flatAccepted, 0);

  // Geometric pass, started from the photometric depths.
  PmResult geometric;
  const std::vector<float> start = DepthsToHypotheses(photometric.hypothesisDepth, PlaneScene::kWidth,
                                                      PlaneScene::kHeight, scene.views[0]);
  PmPassOptions pass = PassOptions();
  pass.seed = 104730;
  ASSERT_TRUE(RunPmKernelsOnCpu(scene.views, scene.Images(true), 5, 20, pass, true, &start, geometric, &message))
      << message;
  const Figures g = Measure(scene, geometric);
  EXPECT_GT(g.accepted, 0.85);
  EXPECT_LT(g.medianError, 0.005);
  EXPECT_GT(g.medianNormalDot, 0.97);
}

// A cancel is seen inside the pass of an image, not after it: the pass ends
// without its result.
TEST(PatchMatchKernels, ACancelEndsThePassOfAnImage) {
  const PlaneScene scene({{0, 0, 0}, {1.5f, 0, 0}, {-1.5f, 0, 0.3f}});
  std::atomic<bool> cancel{true};
  PmResult result;
  std::string message;
  EXPECT_FALSE(RunPmKernelsOnCpu(scene.views, scene.Images(false), 5, 20, PassOptions(), false, nullptr, result,
                                 &message, 0, &cancel));
  EXPECT_EQ(message, kPmCancelled);
  EXPECT_TRUE(result.depth.empty());
  cancel = false;
  EXPECT_TRUE(RunPmKernelsOnCpu(scene.views, scene.Images(false), 5, 20, PassOptions(), false, nullptr, result,
                                &message, 0, &cancel))
      << message;
}

TEST(PatchMatchKernels, RefusesWhatItCannotRun) {
  const PlaneScene scene({{0, 0, 0}, {1.5f, 0, 0}});
  PmResult result;
  std::string message;
  std::vector<PmCamera> one(scene.views.begin(), scene.views.begin() + 1);
  std::vector<PmImage> images = scene.Images(false);
  std::vector<PmImage> oneImage(images.begin(), images.begin() + 1);
  EXPECT_FALSE(RunPmKernelsOnCpu(one, oneImage, 5, 20, PassOptions(), false, nullptr, result, &message));
  EXPECT_EQ(message, "PatchMatch: 1 to 12 source views");
  std::vector<PmCamera> many(14, scene.views[0]);
  std::vector<PmImage> manyImages(14, images[0]);
  EXPECT_FALSE(RunPmKernelsOnCpu(many, manyImages, 5, 20, PassOptions(), false, nullptr, result, &message));
  EXPECT_EQ(message, "PatchMatch: 1 to 12 source views");
  // A view whose image does not have its camera's size.
  std::vector<PmImage> wrong = images;
  wrong[1].width = 10;
  EXPECT_FALSE(RunPmKernelsOnCpu(scene.views, wrong, 5, 20, PassOptions(), false, nullptr, result, &message));
  EXPECT_FALSE(RunPmKernelsOnCpu(scene.views, images, 0, 20, PassOptions(), false, nullptr, result, &message));
}

// One pixel's work on a 32 x 32 reference and sources of the same intrinsics
// and orientation, each moved by `t`; every view shows the same picture, a
// noise texture or a uniform grey.
struct PixelScene {
  static constexpr int kSide = 32, kX = 16, kY = 16;
  std::vector<PmCamera> views;
  std::vector<float> grey;
  std::vector<float> hypotheses = std::vector<float>(4 * kSide * kSide, 0.0f);
  std::vector<float> costs = std::vector<float>(kSide * kSide, 0.0f);
  PmParams params;

  PixelScene(int sources, bool textured, std::array<float, 3> t) {
    for (int k = 0; k <= sources; ++k) {
      PmCamera c;
      c.fx = c.fy = 40;
      c.cx = c.cy = 15.5f;
      c.width = c.height = kSide;
      c.pixelOffset = k * kSide * kSide;
      for (int i = 0; i < 3 && k > 0; ++i) c.t[i] = t[i];
      views.push_back(c);
      for (int p = 0; p < kSide * kSide; ++p)
        grey.push_back(textured ? static_cast<float>(PmHash(static_cast<uint32_t>(p)) % 200 + 20) : 100.0f);
    }
    params.width = params.height = kSide;
    params.sources = sources;
    params.depthMin = 5;
    params.depthMax = 20;
    params.seed = 7;
  }
  PmBuffers Buffers() { return {grey.data(), views.data(), nullptr, hypotheses.data(), costs.data()}; }
  float* Hypothesis() { return &hypotheses[4 * (kY * kSide + kX)]; }
  // The fronto-parallel plane at depth 10 as the pixel's hypothesis.
  void FrontPlane() {
    const float h[4] = {0, 0, -1, 10};
    std::copy(h, h + 4, Hypothesis());
  }
};

// The cost of one view, the mean of the three best views when no view is
// selected (missing views counting as the worst cost, and the geometric term
// lifting a cost above it), the initial planes kept or drawn, and the filter.
TEST(PatchMatchKernels, ViewCostsAggregationStartsAndFilter) {
  const float front[3] = {0, 0, -1};
  struct Case {
    const char* name;
    bool textured;
    std::array<float, 3> t;
    float photometric;
  };
  const Case cases[] = {
      {"the same view", true, {0, 0, 0}, 0},
      {"the plane behind the source", true, {0, 0, -20}, 2},
      {"outside the source's image", true, {50, 0, 0}, 2},
      {"a uniform area", false, {0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    PixelScene s(1, c.textured, c.t);
    const PmBuffers b = s.Buffers();
    const pm::Window win = pm::WindowAt(b, s.params, PixelScene::kX, PixelScene::kY);
    EXPECT_NEAR(pm::PhotoCost(b, win, 1, front, 10, PixelScene::kX, PixelScene::kY), c.photometric, 1e-3) << c.name;
    // No depths of the view: the geometric term adds its weight times the cap.
    s.params.geometricWeight = 0.2f;
    s.params.maxReprojection = 3;
    EXPECT_NEAR(pm::ViewCost(b, s.params, win, 1, front, 10, PixelScene::kX, PixelScene::kY), c.photometric + 0.6f,
                1e-3)
        << c.name;
  }

  // pm_init on a given plane: one source and two missing, or three sources.
  for (const int sources : {1, 3}) {
    for (const bool geometric : {false, true}) {
      PixelScene s(sources, false, {0, 0, 0});
      s.params.geometricWeight = geometric ? 0.2f : 0.0f;
      s.FrontPlane();
      PmInitPixel(s.Buffers(), s.params, 1, PixelScene::kX, PixelScene::kY);
      const float view = geometric ? 2.6f : 2.0f;
      const float expected = sources == 3 ? view : (view + 2 + 2) / 3;
      EXPECT_NEAR(s.costs[PixelScene::kY * PixelScene::kSide + PixelScene::kX], expected, 1e-5)
          << sources << " sources, geometric " << geometric;
    }
  }
  {
    PixelScene s(1, true, {0, 0, 0});
    s.FrontPlane();
    PmInitPixel(s.Buffers(), s.params, 1, PixelScene::kX, PixelScene::kY);
    EXPECT_NEAR(s.costs[PixelScene::kY * PixelScene::kSide + PixelScene::kX], 4.0f / 3, 1e-3);
  }

  // The initial flag keeps a plane with a depth, even one facing away, and
  // draws one for a pixel without; without the flag every plane is drawn.
  for (const int initial : {1, 0}) {
    for (const float given : {7.0f, 0.0f}) {
      PixelScene s(1, true, {0, 0, 0});
      const float away[4] = {0, 0, 1, given};
      std::copy(away, away + 4, s.Hypothesis());
      PmInitPixel(s.Buffers(), s.params, initial, PixelScene::kX, PixelScene::kY);
      const float* h = s.Hypothesis();
      if (initial && given > 0) {
        EXPECT_EQ(std::vector<float>(h, h + 4), std::vector<float>(away, away + 4));
        continue;
      }
      EXPECT_GE(h[3], 5.0f) << initial << " " << given;
      EXPECT_LE(h[3], 20.0f) << initial << " " << given;
      float ray[3];
      pm::RayOf(s.views[0], PixelScene::kX, PixelScene::kY, ray);
      EXPECT_LE(pm::Dot(h, ray), 0.0f) << "a drawn normal faces the camera";
      EXPECT_NEAR(pm::Dot(h, h), 1.0f, 1e-5);
    }
  }

  // pm_finish: a depth with its support count, also a count of 0; a uniform
  // area is rejected by its window's deviation whatever its stored cost.
  struct Finish {
    const char* name;
    bool textured;
    std::array<float, 3> t;
    float depth;
    int support;
  };
  const Finish finishes[] = {
      {"supported", true, {0, 0, 0}, 10, 1},
      {"no support", true, {0, 0, -20}, 10, 0},
      {"uniform", false, {0, 0, 0}, 0, 0},
  };
  for (const Finish& f : finishes) {
    PixelScene s(1, f.textured, f.t);
    s.FrontPlane();
    std::vector<float> depth(s.costs.size(), -1);
    std::vector<uint8_t> support(s.costs.size(), 9);
    PmFinishPixel(s.Buffers(), s.params, 0.6f, 0.5f, depth.data(), support.data(), PixelScene::kX, PixelScene::kY);
    const size_t p = PixelScene::kY * PixelScene::kSide + PixelScene::kX;
    EXPECT_EQ(depth[p], f.depth) << f.name;
    EXPECT_EQ(support[p], f.support) << f.name;
  }
}

TEST(PatchMatchGrids, FilesResamplingAndHypotheses) {
  const fs::path folder = ScratchPath("pm_grids");
  fs::create_directories(folder);
  const std::vector<float> values{1, 2, 0, 4, 5, 6};
  ASSERT_TRUE(WritePmGrid(folder / "3.pm1", 3, 2, values));
  std::vector<float> read;
  EXPECT_TRUE(ReadPmGrid(folder / "3.pm1", 3, 2, read));
  EXPECT_EQ(read, values);
  EXPECT_FALSE(ReadPmGrid(folder / "3.pm1", 2, 3, read));
  int w = 0, h = 0;
  EXPECT_TRUE(ReadPmGridAnySize(folder / "3.pm1", w, h, read));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Truncated values, a header that promises billions of values, no header.
  for (const std::string& bytes : {std::string("\x03\0\0\0\x02\0\0\0\0\0\x80\x3f", 12),
                                   std::string("\xff\xff\0\x7f\xff\xff\0\x7f", 8), std::string("\x03\0", 2)}) {
    std::ofstream(folder / "bad.pmg", std::ios::binary) << bytes;
    EXPECT_FALSE(ReadPmGridAnySize(folder / "bad.pmg", w, h, read));
  }
  // Resampling counts only corners with a value: a target whose weight lies
  // all on the empty corner stays empty, every other one takes the value.
  const std::vector<float> up = ResampleDepthGrid({10, 0, 10, 10}, 2, 2, 4, 4);
  EXPECT_EQ(std::count(up.begin(), up.end(), 10.0f), 15);
  EXPECT_EQ(up[3], 0.0f);
  EXPECT_EQ(ResampleDepthGrid({0, 0, 0, 0}, 2, 2, 3, 3), std::vector<float>(9, 0.0f));
  // A fronto-parallel depth grid gives normals towards the camera; the edges
  // too, pixels without depth stay empty.
  PmCamera cam;
  cam.fx = cam.fy = 100;
  cam.cx = cam.cy = 2;
  std::vector<float> depths(25, 7.0f);
  depths[12] = 0;
  const std::vector<float> hyp = DepthsToHypotheses(depths, 5, 5, cam);
  EXPECT_FLOAT_EQ(hyp[3], 7.0f);
  EXPECT_NEAR(hyp[2], -1.0f, 1e-5);
  EXPECT_EQ(hyp[4 * 12 + 3], 0.0f);
  EXPECT_NEAR(hyp[4 * 7 + 2], -1.0f, 1e-6);  // a neighbour without depth: the default normal
  fs::remove_all(folder);
}

TEST(PatchMatchRun, SourcesAndWorkers) {
  PatchMatchOptions options;
  options.sources = 3;
  EXPECT_EQ(SelectPmSources(options, {0, {4, 2, 4, 7, 9, 1}, 1, 2}), (std::vector<int>{4, 2, 7}));
  std::vector<std::atomic<int>> seen(50);
  RunOnWorkers(50, 4, nullptr, [&](int i) { ++seen[static_cast<size_t>(i)]; });
  for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
  std::atomic<bool> cancel{true};
  int ran = 0;
  RunOnWorkers(5, 1, &cancel, [&](int) { ++ran; });
  EXPECT_EQ(ran, 0);
}

class PatchMatchBlock : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("pm_block");
  std::optional<synthetic::SyntheticProject> project_;
  void SetUp() override {
    fs::create_directories(folder_);
    std::string error;
    project_ = synthetic::MakeSyntheticProject(folder_ / "project", SmallStripOptions(320, 240), &error);
    ASSERT_TRUE(project_) << error;
    ASSERT_EQ(AddHalfResolutionLevel(project_->block), "");
  }
  void TearDown() override { fs::remove_all(folder_); }
  // The block as the project's active orientation and densor run on it at
  // level 1 with "--matcher pm" into `out`; a failed run fails the case.
  void RunDensorWithPatchMatch(const fs::path& out, base::ProcessResult& run) {
    const fs::path orientation = folder_ / "dataset" / "orientamenti" / "o1";
    fs::create_directories(orientation);
    std::ofstream(folder_ / "dataset" / "attivo.txt") << "o1\n";
    std::string error;
    ASSERT_TRUE(project_->block.Write(orientation / "block.json", &error)) << error;
    const char* bin = std::getenv("LUMETRA_BIN_DIR");
    run = base::RunProcess({(fs::path(bin ? bin : "bin") / "densor").string(), folder_.string(), "--out",
                            out.string(), "--level", "1", "--threads", "2", "--no-laz", "--no-ortho", "--matcher",
                            "pm"});
    ASSERT_TRUE(run.Succeeded()) << run.error << run.output << run.errors;
  }

  // The four images of the strip, each with its neighbours as sources.
  static std::vector<PmWorkItem> ChainOfFour() {
    std::vector<PmWorkItem> items;
    for (int i = 0; i < 4; ++i) items.push_back({i, {i == 0 ? 1 : i - 1, i == 3 ? 2 : i + 1}, 80, 160});
    return items;
  }
  // Level 1 only, one photometric iteration: quick runs of the passes.
  static PatchMatchOptions OneLevelOneIteration() {
    PatchMatchOptions options;
    options.level = 1;
    options.pyramidLevels = 0;
    options.iterations = 1;
    return options;
  }

  // PatchMatch runs on the graphics card. Where none is usable the case runs
  // again in a child on the stand-in driver (fake_cuda.cpp), which runs the
  // kernels' own source on the processor. True: the case is done here.
  static bool RanOnTheStandInDriver() {
    std::string why;
    if (PatchMatchGpu::Instance().Init(&why)) return false;
    if (std::getenv("LUMETRA_FAKE_CUDA")) {
      ADD_FAILURE() << "the stand-in driver is not taken: " << why;
      return true;
    }
    if (PatchMatchModuleImages().empty()) {
      std::printf("this build carries no kernels: not run\n");
      return true;
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base::ProcessOptions options;
    options.argv = {self.string(), std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
    options.environment = {{"LD_LIBRARY_PATH", (self.parent_path() / "fake_cuda").string()},
                           {"LUMETRA_FAKE_CUDA", "1"}};
    const base::ProcessResult run = base::RunProcess(options);
    EXPECT_TRUE(run.Succeeded()) << run.error << run.output << run.errors;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    return true;
  }
};

// densor's dense run with "--matcher pm" and no usable card: the pairs are
// matched instead, and the run says so; no PatchMatch figures in the report.
TEST_F(PatchMatchBlock, WithoutACardThePairsAreMatched) {
  std::string why;
  if (PatchMatchGpu::Instance().Init(&why)) GTEST_SKIP() << "a graphics card is usable here";
  const fs::path out = folder_ / "out";
  base::ProcessResult run;
  ASSERT_NO_FATAL_FAILURE(RunDensorWithPatchMatch(out, run));
  EXPECT_NE(run.output.find("PatchMatch non disponibile: correlazione a coppie"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" - PatchMatch not available (" + why + "): SGM per pair"), std::string::npos)
      << run.output;
  std::ifstream in(out / "report.json");
  const nlohmann::json j = nlohmann::json::parse(in);
  EXPECT_EQ(j["ok"], true);
  EXPECT_FALSE(j.contains("patchMatch"));
  EXPECT_GT(j["pairs"].get<int>(), 0);
  // The run itself, asked without a card, makes nothing and says why.
  PatchMatchStats stats;
  EXPECT_FALSE(RunPatchMatch(project_->block, {{0, {1}, 80, 160}}, folder_ / "depth", PatchMatchOptions(), nullptr,
                             nullptr, &stats, [&](int i) { return StereoImagePath(project_->block, i); }));
  EXPECT_EQ(stats.message, "PatchMatch needs an NVIDIA GPU: " + why);
  EXPECT_EQ(stats.maps, 0);
}

// densor's dense run with "--matcher pm" on the synthetic strip: one map per
// image, fused into a cloud that lies on the truth terrain.
TEST_F(PatchMatchBlock, DenseRunAgainstTheTerrain) {
  if (RanOnTheStandInDriver()) return;
  const fs::path out = folder_ / "out";
  base::ProcessResult run;
  ASSERT_NO_FATAL_FAILURE(RunDensorWithPatchMatch(out, run));
  // Two levels, each photometric and geometric.
  EXPECT_NE(run.output.find(": PatchMatch geometrico, livello 1"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(": PatchMatch fotometrico, livello 2"), std::string::npos) << run.output;
  {
    std::ifstream in(out / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["pairs"], 0);
    EXPECT_EQ(j["patchMatch"]["images"], 4);
    EXPECT_EQ(j["patchMatch"]["failed"], 0);
    EXPECT_EQ(j["patchMatch"]["error"], "");
    EXPECT_EQ(j["patchMatch"]["geometric"], true);
    EXPECT_GT(j["patchMatch"]["pixels"].get<int64_t>(), 0);
  }
  // No temporary grids stay behind.
  for (const auto& entry : fs::directory_iterator(out / "work" / "depth")) {
    EXPECT_EQ(entry.path().extension(), ".lmdm") << entry.path();
  }
  const TerrainFigures f = CompareWithTerrain(out / "cloud.las", out / "dsm.tif", project_->block,
                                              [&](double x, double y) { return project_->terrain.Height(x, y); });
  ASSERT_TRUE(f.error.empty()) << f.error;
  RecordProperty("cloud_median_m", std::to_string(f.median));
  RecordProperty("cloud_p95_m", std::to_string(f.p95));
  RecordProperty("completeness", std::to_string(f.Completeness()));
  std::printf("cloud median %.3f p95 %.3f completeness %.3f, %lld points, dsm rmse %.3f\n", f.median, f.p95,
              f.Completeness(), static_cast<long long>(f.points), f.dsmRmse);
  EXPECT_LT(f.median, 0.15) << f.points << " points";
  EXPECT_LT(f.p95, 0.5);
  EXPECT_GT(f.Completeness(), 0.85) << f.filledCells << " of " << f.stereoCells;
}

// The 3D mode searches each image's depth range along its axis, which the
// plan takes from the tie points.
TEST_F(PatchMatchBlock, SceneModeAgainstTheTerrain) {
  if (RanOnTheStandInDriver()) return;
  DenseOptions options;
  options.mode3d = true;
  options.matcher = 1;
  options.level = 1;
  options.threads = 2;
  options.ortho = false;
  const DenseReport report = BuildDense(project_->block, nullptr, folder_ / "out", options, {}, nullptr);
  ASSERT_TRUE(report.ok) << report.message;
  EXPECT_TRUE(report.patchMatchRan);
  EXPECT_EQ(report.pmMaps, 4);
  const TerrainFigures f = CompareWithTerrain(folder_ / "out" / "cloud.las", folder_ / "out" / "dsm.tif",
                                              project_->block,
                                              [&](double x, double y) { return project_->terrain.Height(x, y); });
  ASSERT_TRUE(f.error.empty()) << f.error;
  std::printf("3d: cloud median %.3f p95 %.3f completeness %.3f\n", f.median, f.p95, f.Completeness());
  EXPECT_LT(f.median, 0.15) << f.points << " points";
  EXPECT_LT(f.p95, 0.5);
  EXPECT_GT(f.Completeness(), 0.8) << f.filledCells << " of " << f.stereoCells;
}

// Between two images of a flat block the relative frame carries the
// reference's camera vectors to the source's by the centres alone (M = I,
// t = Cr - Ck); the view record carries a ground point from the reference's
// kernel coordinates (z forward, y down) to the source's, at the level's scale.
TEST_F(PatchMatchBlock, TheRelativeFrameAndTheViewRecordCarryAGroundPoint) {
  const pg::PhotoBlock& block = project_->block;
  const pg::ImagePose& r = block.images[0].pose;
  const pg::ImagePose& k = block.images[1].pose;
  ASSERT_FALSE(r.HasMetricCorrections());
  double M[9], t[3];
  PmRelativeFrame(block, 0, 1, M, t);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(M[i], i % 4 == 0 ? 1.0 : 0.0) << i;
  EXPECT_DOUBLE_EQ(t[0], r.center.x - k.center.x);
  EXPECT_DOUBLE_EQ(t[1], r.center.y - k.center.y);
  EXPECT_DOUBLE_EQ(t[2], r.center.z - k.center.z);

  Grey grey;
  grey.width = 160;
  grey.height = 120;
  grey.scaleX = grey.scaleY = 2;
  const PmCamera self = PmCameraFor(block, 0, 0, grey);
  const PmCamera view = PmCameraFor(block, 0, 1, grey);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(self.R[i], i % 4 == 0 ? 1.0 : 0.0, 1e-6) << i;
  for (float c : self.t) EXPECT_EQ(c, 0.0f);
  // A point below the middle of the pair, in each camera's kernel coordinates.
  const pg::Vec3 ground{(r.center.x + k.center.x) / 2 + 3, (r.center.y + k.center.y) / 2 - 2, 0};
  auto kernel = [&](const pg::ImagePose& pose) {
    const pg::Vec3 v = pg::Mat3::Transpose(pose.rotation) * (ground - pose.center);
    return pg::Vec3{v.x, -v.y, -v.z};
  };
  const pg::Vec3 a = kernel(r), b = kernel(k);
  ASSERT_GT(a.z, 0);
  const double moved[3] = {view.R[0] * a.x + view.R[1] * a.y + view.R[2] * a.z + view.t[0],
                           view.R[3] * a.x + view.R[4] * a.y + view.R[5] * a.z + view.t[1],
                           view.R[6] * a.x + view.R[7] * a.y + view.R[8] * a.z + view.t[2]};
  const double tolerance = 1e-5 * a.z;
  EXPECT_NEAR(moved[0], b.x, tolerance);
  EXPECT_NEAR(moved[1], b.y, tolerance);
  EXPECT_NEAR(moved[2], b.z, tolerance);
  const pg::FrameCamera& camera = *block.CameraOf(1);
  EXPECT_FLOAT_EQ(view.fx, static_cast<float>(camera.fxPx / 2));
  EXPECT_FLOAT_EQ(view.cx, static_cast<float>(camera.cxPx / 2 - 0.5));
  EXPECT_EQ(view.width, 160.0f);
}

// Resume keeps complete sets of maps; an unreadable reference or one without
// readable sources fails by name while the others go on.
TEST_F(PatchMatchBlock, ResumeAndFailures) {
  if (RanOnTheStandInDriver()) return;
  const pg::PhotoBlock& block = project_->block;
  const auto pathOf = [&](int i) { return StereoImagePath(block, i); };
  const fs::path depth = folder_ / "depth";
  fs::create_directories(depth);
  std::vector<PmWorkItem> items = ChainOfFour();
  for (int i = 0; i < 4; ++i) std::ofstream(depth / (std::to_string(i) + ".lmdm")) << "x";
  PatchMatchOptions options = OneLevelOneIteration();
  options.geometricPass = false;
  PatchMatchStats stats;
  EXPECT_TRUE(RunPatchMatch(block, items, depth, options, nullptr, nullptr, &stats, pathOf));
  EXPECT_EQ(stats.reused, 4);
  EXPECT_EQ(stats.maps, 4);

  // Image 0 cannot be read; image 1 has only image 0 as a source.
  fs::remove(depth / "2.lmdm");
  fs::remove(block.images[0].sourcePath);
  items[1].neighbours = {0};
  std::vector<int> progressDone;
  EXPECT_TRUE(RunPatchMatch(
      block, items, depth, options, [&](int done, int total, const std::string&) {
        progressDone.push_back(done);
        EXPECT_EQ(total, 4);
      },
      nullptr, &stats, pathOf));
  EXPECT_EQ(stats.reused, 0);
  EXPECT_EQ(stats.maps, 2);
  EXPECT_EQ(stats.failed, 2);
  EXPECT_EQ(progressDone.size(), 2u);
  EXPECT_EQ(stats.message.rfind(block.images[0].label + ": ", 0), 0u) << stats.message;
  const auto map = ReadDepthMap(depth / "3.lmdm");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->level, 1);
  EXPECT_EQ(map->width, 160);

  items = {items[1]};
  fs::remove(depth / "1.lmdm");
  EXPECT_FALSE(RunPatchMatch(block, items, depth, options, nullptr, nullptr, &stats, pathOf));
  EXPECT_EQ(stats.message, block.images[1].label + ": no source image");
}

// The message is the first failure's: image 3, unreadable, fails in the
// photometric pass already; image 1 fails only when its final map cannot be
// written, in the geometric pass after it, although it comes first in work order.
TEST_F(PatchMatchBlock, TheMessageNamesTheFirstFailure) {
  if (RanOnTheStandInDriver()) return;
  const pg::PhotoBlock& block = project_->block;
  const auto pathOf = [&](int i) { return StereoImagePath(block, i); };
  const fs::path depth = folder_ / "depth";
  fs::create_directories(depth / "1.lmdm");  // a folder where the map should go
  const std::vector<PmWorkItem> items = ChainOfFour();
  fs::remove(block.images[3].sourcePath);
  PatchMatchOptions options = OneLevelOneIteration();
  options.geometricIterations = 1;
  options.resume = false;
  PatchMatchStats stats;
  EXPECT_TRUE(RunPatchMatch(block, items, depth, options, nullptr, nullptr, &stats, pathOf));
  EXPECT_EQ(stats.maps, 2);
  EXPECT_EQ(stats.failed, 3);  // image 3 in both passes, image 1 once
  EXPECT_EQ(stats.message.rfind(block.images[3].label + ": ", 0), 0u) << stats.message;
}

// Every image advances the progress once per pass, with a line that names it,
// the pass and the level; the whole line fits 95 bytes, so a long name is cut,
// never inside a character.
TEST_F(PatchMatchBlock, ProgressLinesNameTheImagePassAndLevel) {
  if (RanOnTheStandInDriver()) return;
  pg::PhotoBlock block = project_->block;
  std::string longName;
  for (int i = 0; i < 4; ++i) longName += "Strisciata_nord_città_";
  longName += "Giò_Ponti_0003";  // "ò" takes bytes 94 and 95
  block.images[2].label = longName;
  const auto pathOf = [&](int i) { return StereoImagePath(block, i); };
  PatchMatchOptions options = OneLevelOneIteration();
  options.geometricIterations = 1;
  options.resume = false;
  std::vector<std::string> lines;
  std::vector<int> done;
  EXPECT_TRUE(RunPatchMatch(
      block, ChainOfFour(), folder_ / "depth", options,
      [&](int d, int total, const std::string& text) {
        EXPECT_EQ(total, 8);
        done.push_back(d);
        lines.push_back(text);
      },
      nullptr, nullptr, pathOf));
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], static_cast<int>(i) + 1);
  const std::string first = block.images[0].label;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), first + ": PatchMatch fotometrico, livello 1"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), first + ": PatchMatch geometrico, livello 1"), 1);
  const std::string cut = longName.substr(0, 94);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), cut), 2);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 95u) << line;
    EXPECT_TRUE(base::IsValidUtf8(line)) << line;
  }
}

TEST(GreyCacheTest, LevelsClampAndRecencyEvicts) {
  const fs::path folder = ScratchPath("pm_grey");
  fs::create_directories(folder);
  // A 300 x 10 grey image: two tiles in one row, values kept as they are.
  const fs::path path = folder / "wide.tif";
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  GDALDatasetH data = GDALCreate(driver, path.c_str(), 300, 10, 1, GDT_Byte, nullptr);
  ASSERT_NE(data, nullptr);
  std::vector<uint8_t> row(300 * 10);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(data, 1), GF_Write, 0, 0, 300, 10, row.data(), 300, 10, GDT_Byte, 0, 0),
            CE_None);
  GDALClose(data);
  pg::PhotoBlock block;
  block.images.resize(4);
  for (auto& image : block.images) image.stereoPath = path.string();
  block.images[3].stereoPath = (folder / "missing.tif").string();
  for (int level : {-2, 0, 7}) {
    GreyCache cache(block, level, 2);
    std::string message;
    const auto grey = cache.Get(1, &message);
    ASSERT_TRUE(grey) << message;
    EXPECT_EQ(grey->width, 300);
    EXPECT_EQ(grey->pixels, row);
  }
  GreyCache cache(block, 0, 2);
  const auto first = cache.Get(1);
  const auto second = cache.Get(2);
  EXPECT_EQ(cache.Get(1), first);
  cache.Get(0);
  EXPECT_EQ(cache.Get(1), first);    // kept: used more recently than 2
  EXPECT_NE(cache.Get(2), second);   // read again after its eviction
  std::string message;
  EXPECT_FALSE(cache.Get(3, &message));
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(cache.Get(9, &message));
  fs::remove_all(folder);
}

TEST(GreyCacheTest, ColourLevelsReadInOrderAndClampToTheCoarsest) {
  const fs::path folder = ScratchPath("pm_grey_rgb");
  fs::create_directories(folder);
  // A 300 x 10 colour image with one 2x overview: levels 300 x 10 and 150 x 5.
  const fs::path path = folder / "colour.tif";
  GDALAllRegister();
  GDALDatasetH data = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 300, 10, 3, GDT_Byte, nullptr);
  ASSERT_NE(data, nullptr);
  std::vector<std::vector<uint8_t>> bands(3, std::vector<uint8_t>(300 * 10));
  for (size_t i = 0; i < bands[0].size(); ++i) {
    bands[0][i] = static_cast<uint8_t>(i % 256);
    bands[1][i] = static_cast<uint8_t>((7 * i + 3) % 256);
    bands[2][i] = static_cast<uint8_t>(255 - i % 200);
  }
  for (int b = 0; b < 3; ++b)
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(data, b + 1), GF_Write, 0, 0, 300, 10, bands[b].data(), 300, 10, GDT_Byte,
                           0, 0),
              CE_None);
  int factor = 2;
  ASSERT_EQ(GDALBuildOverviews(data, "NEAREST", 1, &factor, 0, nullptr, nullptr, nullptr), CE_None);
  GDALClose(data);

  // Level 0 against the bytes written: red, green, blue per pixel across both tiles.
  PmRgbLevel rgb;
  std::string message;
  ASSERT_TRUE(ReadImageLevelRgb(path.string(), -3, rgb, &message)) << message;
  ASSERT_EQ(rgb.width, 300);
  ASSERT_EQ(rgb.height, 10);
  for (size_t i = 0; i < bands[0].size(); ++i)
    for (int b = 0; b < 3; ++b) ASSERT_EQ(rgb.rgb[3 * i + b], bands[b][i]) << "pixel " << i << " band " << b;

  // The coarsest level against GDAL's own read of the overview.
  data = GDALOpen(path.c_str(), GA_ReadOnly);
  ASSERT_NE(data, nullptr);
  std::vector<std::vector<uint8_t>> coarse(3, std::vector<uint8_t>(150 * 5));
  for (int b = 0; b < 3; ++b) {
    GDALRasterBandH overview = GDALGetOverview(GDALGetRasterBand(data, b + 1), 0);
    ASSERT_NE(overview, nullptr);
    ASSERT_EQ(GDALRasterIO(overview, GF_Read, 0, 0, 150, 5, coarse[b].data(), 150, 5, GDT_Byte, 0, 0), CE_None);
  }
  GDALClose(data);

  pg::PhotoBlock block;
  block.images.resize(1);
  block.images[0].stereoPath = path.string();
  for (int level : {0, 1, 9}) {
    GreyCache cache(block, level, 2);
    const auto grey = cache.Get(0, &message);
    ASSERT_TRUE(grey) << message;
    const bool fine = level == 0;
    ASSERT_EQ(grey->width, fine ? 300 : 150);
    ASSERT_EQ(grey->height, fine ? 10 : 5);
    EXPECT_DOUBLE_EQ(grey->scaleX, fine ? 1.0 : 2.0);
    EXPECT_DOUBLE_EQ(grey->scaleY, fine ? 1.0 : 2.0);
    const auto& source = fine ? bands : coarse;
    for (size_t i = 0; i < grey->pixels.size(); ++i) {
      const double y = 0.299 * source[0][i] + 0.587 * source[1][i] + 0.114 * source[2][i];
      ASSERT_EQ(grey->pixels[i], std::lround(y)) << "level " << level << " pixel " << i;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
