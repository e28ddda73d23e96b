// The two graphics-card engines on a stand-in driver (fake_cuda.cpp, loaded
// as libcuda.so.1 in a child run of this test, which runs the kernels' own
// CUDA source on the processor): the set-up finds every kernel in the
// embedded image it chooses, every launch has the shape and the arguments the
// runs plan, the matching runs give the processor matcher's disparities where
// the two agree, and the PatchMatch run gives what the processor road gives.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/kernel_images.h"
#include "tools/densor/matching/patchmatch_engine.h"
#include "tools/densor/matching/sgm_gpu_plan.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

// The stand-in's launches since the last call, one "name gx gy gz block shared" each.
std::vector<std::string> TakeLaunches(size_t& seen) {
  void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(driver, nullptr);
  auto list = reinterpret_cast<const char* (*)()>(driver ? dlsym(driver, "fake_cuda_launches") : nullptr);
  std::vector<std::string> lines;
  if (!list) return lines;
  std::istringstream in(list());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> fresh(lines.begin() + std::min(seen, lines.size()), lines.end());
  seen = lines.size();
  return fresh;
}

// A launch line: the grid, block and shared bytes, then the arguments
// (device buffers as "b<k>", the k-th allocation of the process).
std::string Shape(const char* name, unsigned gx, unsigned gy, unsigned gz, unsigned block, unsigned shared,
                  const std::string& arguments) {
  return std::string(name) + " " + std::to_string(gx) + " " + std::to_string(gy) + " " + std::to_string(gz) + " " +
         std::to_string(block) + " " + std::to_string(shared) + ": " + arguments;
}

std::string Args(std::initializer_list<std::string> values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : " ") + v;
  return out;
}
std::string N(int v) { return std::to_string(v); }

void FailNextAllocation() {
  void* driver = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
  auto fail = reinterpret_cast<void (*)()>(driver ? dlsym(driver, "fake_cuda_fail_next_allocation") : nullptr);
  ASSERT_NE(fail, nullptr);
  fail();
}

unsigned Ceil(unsigned a, unsigned b) { return (a + b - 1) / b; }

std::vector<uint8_t> Texture(int W, int H, int shift) {
  std::vector<uint8_t> image(size_t(W) * H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) image[size_t(y) * W + x] = uint8_t((PmHash(uint32_t((x + shift) / 2) * 7919u + uint32_t(y / 2)) % 200) + 20);
  }
  return image;
}

void CheckSgmRuns() {
  GpuSgm& engine = GpuSgm::Instance();
  std::string why;
  ASSERT_TRUE(engine.Init(&why)) << why;
  EXPECT_EQ(engine.StatusKey(), "");
  EXPECT_EQ(engine.DeviceLabel(), "Fake GPU, 8 GB, sm_86 (cubin sm_86)");
  EXPECT_EQ(engine.ProfileText(), "");
  size_t seen = 0;
  TakeLaunches(seen);

  const int W = 96, H = 20, D = 32;
  const std::vector<uint8_t> left = Texture(W, H, 0), right = Texture(W, H, 9);
  SgmParams p;
  p.numDisparities = D;
  p.blockSize = 5;
  std::vector<int16_t> out(size_t(W) * H, 7);
  std::string error;
  double wait = -1;
  ASSERT_TRUE(engine.Match(left.data(), right.data(), W, H, p, out.data(), &error, &wait)) << error;
  EXPECT_GE(wait, 0);
  // The first quarter of the rows (whose top-to-bottom path starts at row 0)
  // is the processor matcher's; the right image shows the scene 9 pixels on.
  std::vector<int16_t> cpu(out.size());
  const std::vector<int16_t> zero(size_t(W - D) * H, 0);
  SgmBandMatch(left.data(), right.data(), W, H, D, zero.data(), p, cpu.data());
  const size_t quarter = size_t((H + 3) / 4) * W;
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + quarter), std::vector<int16_t>(cpu.begin(), cpu.begin() + quarter));
  int nine = 0;
  for (int16_t v : out) nine += std::abs(v - 16 * 9) <= 8;
  EXPECT_GT(nine, (W - D) * H * 8 / 10);
  // The run's buffers in the order it reserves them: the two volumes, the
  // previous row's costs and minima, then image, planes, lower and upper
  // bounds of each image, the disparity and the claims.
  const std::string sum = "b0", window = "b1", prevCost = "b2", prevMin = "b3", disparity = "b12", claims = "b13";
  const std::string image[2] = {"b4", "b8"}, planes[2] = {"b5", "b9"}, lower[2] = {"b6", "b10"},
                    upper[2] = {"b7", "b11"};
  std::vector<std::string> expected;
  for (int i = 0; i < 2; ++i) {
    expected.push_back(Shape("sgm_prefilter", Ceil(W, 256), H, 1, 256, 0, Args({image[i], N(W), N(H), "63", planes[i]})));
    expected.push_back(
        Shape("sgm_bounds", Ceil(W, 256), H, 2, 256, 0, Args({planes[i], N(W), N(H), lower[i], upper[i]})));
  }
  const unsigned Wd = W - D, f = D * Wd;
  const std::string bt = Args({planes[0], lower[0], upper[0], planes[1], lower[1], upper[1]});
  const bool plain = std::getenv("LUMETRA_SGM_OLD") != nullptr;
  for (const SgmStrip& st : SplitFullSgmRows(H, H, p.blockSize, 2)) {
    if (plain) {
      // One block per row or column of 32 threads (D rounded up to 32) with 4 x 32 + 140 shared bytes.
      const unsigned rows = st.Q - st.S + 1;
      expected.push_back(Shape("sgm_hsum", 1, Wd, rows, D, 0,
                               Args({bt, N(W), N(H), N(D), N(Wd), N(D), "2", N(st.S), sum})));
      expected.push_back(Shape("sgm_vbox", 1, Wd, st.n, D, 0,
                               Args({sum, N(st.S), N(Wd), N(D), "2", N(H), N(st.C), N(st.P), "800", window})));
      for (const char* dir : {"1", "-1"}) {
        expected.push_back(
            Shape("sgm_hpass", st.n, 1, 1, 32, 4 * 32 + 140, Args({window, sum, N(Wd), N(D), "200", "800", dir})));
      }
      expected.push_back(Shape("sgm_vpass", Wd, 1, 1, 32, 4 * 32 + 140,
                               Args({window, sum, N(st.n), N(Wd), N(D), "200", "800", N(st.P), N(st.C), prevCost,
                                     prevMin})));
      expected.push_back(Shape("sgm_wta", Ceil(32 * st.n * Wd, 128), 1, 1, 128, 0,
                               Args({sum, N(st.n), N(Wd), N(D), N(D), N(W), "10", N(st.P), N(st.q0), disparity,
                                     claims})));
      expected.push_back(Shape("sgm_lrcheck", Ceil(Wd, 256), st.n, 1, 256, 0,
                               Args({disparity, claims, N(W), N(D), N(st.P), N(st.q0), "1"})));
      continue;
    }
    expected.push_back(Shape("sgm_hsum_slide", st.Q - st.S + 1, 1, 1, 32, 0,
                             Args({bt, N(W), N(H), N(D), N(Wd), N(D), "2", N(st.S), sum})));
    expected.push_back(Shape("sgm_vbox_slide", Ceil(f, 256), 1, 1, 256, 0,
                             Args({sum, N(st.S), N(Wd), N(D), "2", N(H), N(st.C), N(st.P), N(st.n), "800", window})));
    for (const char* dir : {"1", "-1"}) {
      expected.push_back(Shape("sgm_hpass_w", Ceil(32 * st.n, 128), 1, 1, 128, 0,
                               Args({window, sum, N(st.n), N(Wd), N(D), "200", "800", dir})));
    }
    expected.push_back(Shape("sgm_vpass_wta", Ceil(32 * Wd, 128), 1, 1, 128, 0,
                             Args({window, sum, N(st.n), N(Wd), N(D), "200", "800", N(st.P), N(st.C), prevCost,
                                   prevMin, N(D), N(W), "10", N(st.q0), disparity, claims})));
    expected.push_back(Shape("sgm_lrcheck", Ceil(Wd, 256), st.n, 1, 256, 0,
                             Args({disparity, claims, N(W), N(D), N(st.P), N(st.q0), "1"})));
  }
  EXPECT_EQ(TakeLaunches(seen), expected);

  // The band run, census cost: B = 32, margin 40.
  const int c = 40, B = 32, bandWd = W - c;
  const std::vector<int16_t> guide(size_t(bandWd) * H, 3);
  p.useCensus = true;
  ASSERT_TRUE(engine.MatchBand(left.data(), right.data(), W, H, c, guide.data(), p, out.data(), &error, nullptr))
      << error;
  // Bands from 3: where both keep a value it is the processor's.
  SgmBandMatch(left.data(), right.data(), W, H, c, guide.data(), p, cpu.data());
  int both = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != -16 && cpu[i] != -16) {
      ++both;
      EXPECT_EQ(out[i], cpu[i]) << i;
    }
  }
  EXPECT_GT(both, bandWd * H * 8 / 10);
  // The smaller band volumes fit the buffers of the full run; the previous
  // row's guide, the guide and the two census planes are new.
  const std::string prevGuide = "b14", guideBuffer = "b15", census[2] = {"b16", "b17"};
  expected.clear();
  for (int i = 0; i < 2; ++i) {
    expected.push_back(Shape("sgm_prefilter", 1, H, 1, 256, 0, Args({image[i], N(W), N(H), "63", planes[i]})));
    expected.push_back(Shape("sgm_bounds", 1, H, 2, 256, 0, Args({planes[i], N(W), N(H), lower[i], upper[i]})));
  }
  for (int i = 0; i < 2; ++i) {
    expected.push_back(Shape("band_census", 1, H, 1, 256, 0, Args({image[i], N(W), N(H), census[i]})));
  }
  const unsigned M = 256 / B;
  expected.push_back(Shape("band_cost", Ceil(bandWd, M), H, 1, M * B, 0,
                           Args({bt, guideBuffer, N(W), N(H), N(c), N(bandWd), N(B), "2", "2", "0", N(M), "800",
                                 window, census[0], census[1], "1"})));
  for (const char* dir : {"1", "-1"}) {
    expected.push_back(Shape("band_hpass", Ceil(H, 4), 1, 1, 128, 16 * B,
                             Args({window, sum, guideBuffer, N(H), N(bandWd), N(B), "200", "800", "0", dir, image[0],
                                   N(W), N(c), "0"})));
  }
  expected.push_back(Shape("band_vpass_wta", Ceil(bandWd, 4), 1, 1, 128, 16 * B,
                           Args({window, sum, guideBuffer, N(H), N(bandWd), N(B), "200", "800", "0", prevCost, prevMin,
                                 prevGuide, N(c), N(W), "10", disparity, claims, image[0], "0"})));
  expected.push_back(Shape("sgm_lrcheck", 1, H, 1, 256, 0, Args({disparity, claims, N(W), N(c), "0", "0", "1"})));
  EXPECT_EQ(TakeLaunches(seen), expected);

  // Two slots of 32 disparities per lane, with the exchanges across them:
  // D = 64 for the full run, B = 64 for the band run (no new buffers), on a
  // scene 31 pixels on in the left half and 32 in the right one, where the
  // slots meet.
  const std::vector<uint8_t> far31 = Texture(W, H, 31), far32 = Texture(W, H, 32);
  std::vector<uint8_t> far(far31.size());
  for (size_t i = 0; i < far.size(); ++i) far[i] = int(i % W) < W / 2 ? far31[i] : far32[i];
  p.useCensus = false;
  p.numDisparities = 64;
  ASSERT_TRUE(engine.Match(left.data(), far.data(), W, H, p, out.data(), &error, nullptr)) << error;
  const std::vector<int16_t> zero64(size_t(W - 64) * H, 0);
  SgmBandMatch(left.data(), far.data(), W, H, 64, zero64.data(), p, cpu.data());
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + quarter), std::vector<int16_t>(cpu.begin(), cpu.begin() + quarter));
  const int c64 = 70;
  const std::vector<int16_t> guide64(size_t(W - c64) * H, 1);
  ASSERT_TRUE(engine.MatchBand(left.data(), far.data(), W, H, c64, guide64.data(), p, out.data(), &error, nullptr))
      << error;
  SgmBandMatch(left.data(), far.data(), W, H, c64, guide64.data(), p, cpu.data());
  both = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != -16 && cpu[i] != -16) {
      ++both;
      EXPECT_EQ(out[i], cpu[i]) << i;
    }
  }
  EXPECT_GT(both, (W - c64) * H * 7 / 10);
  TakeLaunches(seen);

  p.numDisparities = 48;
  EXPECT_FALSE(engine.MatchBand(left.data(), right.data(), W, H, c, guide.data(), p, out.data(), &error, nullptr));
  EXPECT_EQ(error, "bad band SGM size");
  EXPECT_TRUE(TakeLaunches(seen).empty());
}

// Two views of a textured plane at depth 10; 130 rows make two bands of rows.
void CheckPatchMatchRun() {
  const int W = 70, H = 130;
  std::vector<PmCamera> views(2);
  std::vector<std::vector<uint8_t>> grey(2);
  std::vector<std::vector<float>> depth(2);
  for (int v = 0; v < 2; ++v) {
    PmCamera& cam = views[v];
    cam.fx = cam.fy = 120;
    cam.cx = (W - 1) / 2.0f;
    cam.cy = (H - 1) / 2.0f;
    cam.width = W;
    cam.height = H;
    cam.t[0] = v == 0 ? 0.0f : -0.8f;
    grey[v].resize(size_t(W) * H);
    depth[v].assign(size_t(W) * H, 10.0f);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // The plane point seen at (x, y): X = 10 (x - cx) / fx - t.
        const double px = 10 * (x - cam.cx) / cam.fx - cam.t[0], py = 10 * (y - cam.cy) / cam.fy;
        const double g = std::sin(px * 7.1) * std::cos(py * 5.3) + 0.5 * std::sin(px * 13.7 + py * 11.1);
        grey[v][size_t(y) * W + x] = uint8_t(std::lround(128 + 80 * g));
      }
    }
  }
  PmPassOptions pass;
  pass.iterations = 1;
  pass.geometricIterations = 1;
  for (bool geometric : {false, true}) {
    std::vector<PmImage> images;
    for (int v = 0; v < 2; ++v) images.push_back({W, H, grey[v].data(), geometric ? depth[v].data() : nullptr});
    PmResult cpu, gpu;
    std::string message;
    ASSERT_TRUE(RunPmKernelsOnCpu(views, images, 5, 20, pass, geometric, nullptr, cpu, &message)) << message;
    size_t seen = 0;
    TakeLaunches(seen);
    ASSERT_TRUE(PatchMatchGpu::Instance().Run(views, images, 5, 20, pass, geometric, nullptr, gpu, &message))
        << message;
    EXPECT_EQ(gpu.depth, cpu.depth);
    EXPECT_EQ(gpu.supportCount, cpu.supportCount);
    EXPECT_EQ(gpu.hypothesisDepth, cpu.hypothesisDepth);
    EXPECT_EQ(gpu.normals, cpu.normals);
    int accepted = 0;
    for (float d : gpu.depth) accepted += d > 0;
    EXPECT_GT(accepted, W * H / 4) << geometric;
    const std::vector<std::string> launches = TakeLaunches(seen);
    // Grey, views, depths, hypotheses, costs, output depths and support counts,
    // after the 18 buffers of the matching runs; the depths of the geometric
    // pass outgrow the photometric pass's one value.
    const std::string buffers = geometric ? "b18 b19 b25 b21 b22" : "b18 b19 b20 b21 b22";
    std::vector<std::string> expected;
    for (int row0 : {0, 128}) {
      expected.push_back(Shape("pm_init", 2, row0 ? 2 : 128, 1, 64, 0, buffers + " row0=" + N(row0) + " 0"));
    }
    for (int k = 0; k < 2; ++k) {
      for (int row0 : {0, 128}) {
        expected.push_back(Shape("pm_iterate", 1, row0 ? 2 : 128, 1, 64, 0, buffers + " row0=" + N(row0)));
      }
    }
    for (int row0 : {0, 128}) {
      expected.push_back(Shape("pm_finish", 2, row0 ? 2 : 128, 1, 64, 0,
                               buffers + " b23 b24 row0=" + N(row0) + (geometric ? " 0.800000" : " 0.600000") +
                                   " 0.500000"));
    }
    EXPECT_EQ(launches, expected);
  }
  // One view only: refused before any buffer is touched.
  PmResult result;
  std::string message;
  const std::vector<PmImage> one = {{W, H, grey[0].data(), nullptr}};
  EXPECT_FALSE(PatchMatchGpu::Instance().Run({views[0]}, one, 5, 20, pass, false, nullptr, result, &message));
  EXPECT_EQ(message, "PatchMatch: 1 to 12 source views");
}

// A failed allocation (a larger raster than the buffers hold) ends the run
// with the driver's error and leaves the output alone; the engine stays usable.
void CheckAllocationFailure() {
  GpuSgm& engine = GpuSgm::Instance();
  int W = 160, H = 20;
  std::vector<uint8_t> grey(size_t(W) * H, 90);
  std::vector<int16_t> out(grey.size(), 5);
  SgmParams p;
  p.numDisparities = 32;
  std::string error;
  FailNextAllocation();
  EXPECT_FALSE(engine.Match(grey.data(), grey.data(), W, H, p, out.data(), &error, nullptr));
  EXPECT_EQ(error, "cuMemAlloc: CUDA_ERROR_OUT_OF_MEMORY");
  EXPECT_EQ(out, std::vector<int16_t>(grey.size(), 5));
  EXPECT_TRUE(engine.Match(grey.data(), grey.data(), W, H, p, out.data(), &error, nullptr)) << error;

  // PatchMatch: a reference image larger than the buffers hold.
  W = 400;
  H = 60;
  grey.assign(size_t(W) * H, 90);
  PmCamera camera;
  camera.fx = camera.fy = 100;
  camera.width = W;
  camera.height = H;
  const std::vector<PmImage> images(2, PmImage{W, H, grey.data(), nullptr});
  PmResult result;
  FailNextAllocation();
  EXPECT_FALSE(PatchMatchGpu::Instance().Run({camera, camera}, images, 5, 20, PmPassOptions(), false, nullptr, result,
                                             &error));
  EXPECT_EQ(error, "cuMemAlloc: CUDA_ERROR_OUT_OF_MEMORY");
  PmPassOptions quick;
  quick.iterations = 0;
  EXPECT_TRUE(PatchMatchGpu::Instance().Run({camera, camera}, images, 5, 20, quick, false, nullptr, result, &error))
      << error;
  EXPECT_EQ(result.depth.size(), grey.size());
}

// The set-up's outcome on stand-in cards of several kinds, each in a child
// run of its own (the engine tries once per process): the status key, the
// message, the device label and the kernel time table, which is empty before
// the engine is up.
TEST(GpuEngines, SetUpOutcomesOnAStandInCard) {
  if (std::getenv("LUMETRA_FAKE_CUDA")) {
    GpuSgm& engine = GpuSgm::Instance();
    // The kernel times do not bring the engine up.
    std::printf("profile-before-init=%zu\n", engine.ProfileText().size());
    std::string why;
    const bool usable = engine.Init(&why);
    const std::string profile = engine.ProfileText();
    int lines = 0, idle = 0;
    std::istringstream in(profile);
    for (std::string line; std::getline(in, line); ++lines) idle += line.find(" 0.0 ms") != std::string::npos;
    std::printf("outcome=%d|%s|%s|%s|%d|%d\n", usable ? 1 : 0, engine.StatusKey().c_str(), why.c_str(),
                engine.DeviceLabel().c_str(), lines, idle);
    return;
  }
  if (SgmModuleImages().empty()) GTEST_SKIP() << "this build carries no kernels";
  bool ptx = false;
  for (const SgmModuleImage& row : SgmModuleImages()) ptx |= row.architecture == 0;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path driver = self.parent_path() / "fake_cuda";
  const std::string mib1500 = std::to_string(1500ull << 20), below = std::to_string((1500ull << 20) - 1);
  const struct {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string outcome;
  } cases[] = {
      {{{"FAKE_CUDA_CAPABILITY", "70"}},
       "0|oldgpu|Fake GPU: compute capability 7.0, at least 7.5 (Turing) is needed||0|0"},
      {{{"FAKE_CUDA_MEMORY", below}}, "0|memory|Fake GPU: 1499 MB of memory, at least 1500 MB are needed||0|0"},
      {{{"FAKE_CUDA_MEMORY", mib1500}}, "1|||Fake GPU, 1 GB, sm_86 (cubin sm_86)|0|0"},
      {{{"FAKE_CUDA_CAPABILITY", "75"}, {"FAKE_CUDA_NO_STREAM", "1"}}, "1|||Fake GPU, 8 GB, sm_75 (cubin sm_75)|0|0"},
      {{{"FAKE_CUDA_CAPABILITY", "87"}, {"LUMETRA_SGM_PROFILE", ""}}, "1|||Fake GPU, 8 GB, sm_87 (cubin sm_86)|16|16"},
      {{{"FAKE_CUDA_CAPABILITY", "90"}}, ptx ? "1|||Fake GPU, 8 GB, sm_90 (PTX)|0|0"
                                             : "0|kernels|Fake GPU: cannot load the SGM kernels: "
                                               "CUDA_ERROR_NO_BINARY_FOR_GPU||0|0"},
  };
  for (const auto& c : cases) {
    base::ProcessOptions options;
    options.argv = {self.string(), "--gtest_filter=GpuEngines.SetUpOutcomesOnAStandInCard"};
    options.environment = {{"LD_LIBRARY_PATH", driver.string()}, {"LUMETRA_FAKE_CUDA", "1"}};
    options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
    const base::ProcessResult run = base::RunProcess(options);
    EXPECT_TRUE(run.Succeeded()) << run.error << run.output << run.errors;
    EXPECT_NE(run.output.find("outcome=" + c.outcome + "\n"), std::string::npos) << c.outcome << "\n" << run.output;
    EXPECT_NE(run.output.find("profile-before-init=0\n"), std::string::npos) << c.outcome << "\n" << run.output;
  }
}

TEST(GpuEngines, HostSidesOnAStandInDriver) {
  if (!std::getenv("LUMETRA_FAKE_CUDA")) {
    if (SgmModuleImages().empty()) GTEST_SKIP() << "this build carries no kernels";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path driver = self.parent_path() / "fake_cuda";
    ASSERT_TRUE(fs::exists(driver / "libcuda.so.1")) << driver;
    // Once with the fast kernels, once with the plain ones.
    for (bool plain : {false, true}) {
      base::ProcessOptions options;
      options.argv = {self.string(), "--gtest_filter=GpuEngines.HostSidesOnAStandInDriver"};
      options.environment = {{"LD_LIBRARY_PATH", driver.string()}, {"LUMETRA_FAKE_CUDA", "1"}};
      if (plain) options.environment.push_back({"LUMETRA_SGM_OLD", "1"});
      const base::ProcessResult run = base::RunProcess(options);
      EXPECT_TRUE(run.Succeeded()) << run.error << run.output << run.errors;
      EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    }
    return;
  }
  std::string why;
  ASSERT_TRUE(PatchMatchGpu::Instance().Init(&why)) << why;
  CheckSgmRuns();
  CheckPatchMatchRun();
  CheckAllocationFailure();
}

}  // namespace
}  // namespace lumetra::dense
