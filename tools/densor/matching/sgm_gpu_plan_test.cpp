#include "tools/densor/matching/sgm_gpu_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/densor/gpu_sgm.h"

namespace lumetra::dense {
namespace {

constexpr uint64_t kMiB = 1ull << 20;

TEST(GpuSgmPlan, SizesAndParameterRules) {
  // Full range: D a multiple of 16 up to 1024 and one matched column at least.
  EXPECT_TRUE(FullSgmSizeOk(17, 1, 16));
  EXPECT_FALSE(FullSgmSizeOk(16, 1, 16));
  EXPECT_FALSE(FullSgmSizeOk(100, 10, 24));
  EXPECT_FALSE(FullSgmSizeOk(2000, 10, 1040));
  EXPECT_TRUE(BandSgmSizeOk(300, 10, 200, 256));
  EXPECT_FALSE(BandSgmSizeOk(300, 10, 200, 48));
  EXPECT_FALSE(BandSgmSizeOk(300, 10, 300, 32));
  EXPECT_TRUE(UseFastSgmKernels(512, false));
  EXPECT_FALSE(UseFastSgmKernels(528, false));
  EXPECT_FALSE(UseFastSgmKernels(64, true));

  SgmParams p;
  p.blockSize = 1;
  p.p1 = 0;
  p.p2 = 0;
  p.uniquenessRatio = -1;
  p.disp12MaxDiff = 0;
  p.preFilterCap = 20;
  const SgmRunParams r = CorrectSgmParams(p);
  EXPECT_EQ(r.r, 1);
  EXPECT_EQ(r.params.p1, 2);
  EXPECT_EQ(r.params.p2, 5);
  EXPECT_EQ(r.params.uniquenessRatio, 10);
  EXPECT_EQ(r.params.disp12MaxDiff, 1);
  EXPECT_EQ(r.params.preFilterCap, 21);
  p.p1 = 900;
  p.p2 = 800;
  p.preFilterCap = 3;
  EXPECT_EQ(CorrectSgmParams(p).params.p2, 901);
  EXPECT_EQ(CorrectSgmParams(p).params.preFilterCap, 15);
}

TEST(GpuSgmPlan, MemoryPlanHoldsStripsOrSaysWhy) {
  // 4000 x 3000 raster, 256 disparities on an 8 GiB card: fixed buffers plus
  // 256 MiB stay out, 70 % of the rest holds the two volumes.
  const SgmMemoryPlan plan = PlanFullSgmMemory(4000, 3000, 256, 2, 8192 * kMiB);
  const uint64_t f = 256ull * 3744;
  EXPECT_EQ(plan.fixedBytes, (2 * 256 + 4) * 3744ull + 20ull * 4000 * 3000);
  EXPECT_EQ(plan.budget, (7 * (8192 * kMiB - plan.fixedBytes) - 7 * 256 * kMiB) / 10);
  EXPECT_EQ(plan.stripRows, int(std::min<uint64_t>(plan.budget, 6000 * kMiB) / (4 * f)) - 4);
  EXPECT_TRUE(plan.error.empty());
  // A card too small for eight rows.
  const SgmMemoryPlan tight = PlanFullSgmMemory(4000, 3000, 256, 2, 500 * kMiB);
  EXPECT_EQ(tight.stripRows, 0);
  EXPECT_EQ(tight.error, "not enough GPU memory (500 MB free; raster 4000 x 3000, 256 disparities, fixed 230 MB, "
                         "1872 KB per row)");
  // A small raster takes all its rows at once.
  EXPECT_EQ(PlanFullSgmMemory(200, 100, 64, 2, 4096 * kMiB).stripRows, 100);
  EXPECT_EQ(PlanBandSgmMemory(200, 100, 80, 64, 4096 * kMiB).stripRows, 100);
  EXPECT_EQ(PlanBandSgmMemory(20000, 20000, 80, 256, 300 * kMiB).error,
            "not enough GPU memory for the band SGM (300 MB free; raster 20000 x 20000, band 256)");
}

TEST(GpuSgmPlan, QuartersAndStripsCoverEveryRowOnce) {
  // Every row is written by exactly one strip (rows from q0 on), whatever the strip height.
  for (const int H : {1, 3, 10, 97, 400}) {
    for (const int s : {8, 13, 1000}) {
      std::vector<int> written(H, 0);
      for (const SgmStrip& st : SplitFullSgmRows(H, s, 5, 2)) {
        EXPECT_LE(st.n, s);
        EXPECT_LE(st.S, std::max(st.C, st.P));
        EXPECT_GE(st.Q, std::min(H - 1, st.P + st.n - 1));
        for (int y = st.P; y < st.P + st.n; ++y) {
          if (y >= st.q0) ++written[y];
        }
      }
      for (int y = 0; y < H; ++y) ASSERT_EQ(written[y], 1) << "H " << H << " s " << s << " row " << y;
    }
  }
  // H = 3: quarters of one row each; H = 1: one row in the first quarter only.
  const std::vector<SgmStrip> three = SplitFullSgmRows(3, 100, 5, 2);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].q0, 1);
  EXPECT_EQ(three[1].C, 0);  // restarted 2 + 1 + 1 rows early, clamped to the top
  const std::vector<SgmStrip> one = SplitFullSgmRows(1, 100, 5, 2);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].quarter, 0);
  // The band run: plain strips.
  const std::vector<SgmBandStrip> band = SplitBandSgmRows(20, 8);
  ASSERT_EQ(band.size(), 3u);
  EXPECT_EQ(band[2].O, 16);
  EXPECT_EQ(band[2].R, 4);
}

TEST(GpuSgm, KernelImageChoiceLabelAndProcessorRoad) {
  const int data = 0;
  const std::vector<SgmModuleImage> table = {{75, &data, 1}, {80, &data, 1}, {86, &data, 1},
                                             {89, &data, 1}, {120, &data, 1}, {0, &data, 1}};
  const struct {
    int capability, architecture;
  } cases[] = {{75, 75}, {86, 86}, {87, 86}, {89, 89}, {90, 0}, {100, 0}, {120, 120}, {80, 80}};
  for (const auto& c : cases) {
    const SgmModuleImage* image = ChooseSgmModuleImage(c.capability, table);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->architecture, c.architecture) << c.capability;
  }
  EXPECT_EQ(ChooseSgmModuleImage(90, {{86, &data, 1}}), nullptr);
  EXPECT_EQ(SgmDeviceLabel("RTX A", 12ull << 30, 86, 86), "RTX A, 12 GB, sm_86 (cubin sm_86)");
  EXPECT_EQ(SgmDeviceLabel("H100", 80ull << 30, 90, 0), "H100, 80 GB, sm_90 (PTX)");

  // Here the engine cannot run: Match says why and leaves the output alone.
  std::string why;
  if (GpuSgm::Instance().Init(&why)) GTEST_SKIP() << "a usable GPU is present";
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(GpuSgm::Instance().DeviceLabel(), "");
  EXPECT_EQ(GpuSgm::Instance().ProfileText(), "");
  std::vector<uint8_t> grey(64 * 8, 9);
  std::vector<int16_t> out(64 * 8, 3);
  std::string error;
  SgmParams p;
  p.numDisparities = 16;
  EXPECT_FALSE(GpuSgm::Instance().Match(grey.data(), grey.data(), 64, 8, p, out.data(), &error, nullptr));
  EXPECT_EQ(error, why);
  EXPECT_EQ(out, std::vector<int16_t>(64 * 8, 3));
}

}  // namespace
}  // namespace lumetra::dense
