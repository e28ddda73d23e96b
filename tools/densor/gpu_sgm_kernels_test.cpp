// The graphics card's semi-global matching, checked on the processor: the
// kernels' per-thread functions run in plain loops, in the order and strips of
// the engine's runs, against the processor matcher on a small synthetic pair.
// The warp exchanges of the kernels themselves only run on a card.
#include "tools/densor/gpu_sgm_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "tools/densor/matching/sgm_band.h"
#include "tools/densor/matching/sgm_gpu_plan.h"

namespace lumetra::dense {
namespace {

// A textured pair whose right image sees the scene shifted by 8 or 12 pixels
// (lower half), 6 more on a box: right(x, y) = scene(x + d(x, y), y).
struct StereoFixture {
  int width = 0, height = 0;
  std::vector<uint8_t> left, right;
  int RightShift(int xr, int y) const {
    return 8 + (y >= height / 2 ? 4 : 0) + (xr >= width / 3 && xr < width / 2 && y > 2 && y < height - 4 ? 6 : 0);
  }
  // The disparity of left pixel (x, y), -1 where the right image does not see it.
  int truth(int x, int y) const {
    for (int d : {8, 12, 14, 18}) {
      if (x - d >= 0 && RightShift(x - d, y) == d) return d;
    }
    return -1;
  }
};

StereoFixture MakeStereoFixture(int width, int height, uint32_t seed) {
  StereoFixture f;
  f.width = width;
  f.height = height;
  const int span = width + 40;
  std::vector<uint8_t> scene(size_t(span) * height);
  std::mt19937 rng(seed);
  // Blobs of 2 x 2 pixels, so the texture survives the half-sample terms.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < span; ++x) {
      scene[size_t(y) * span + x] = (y % 2 == 0 && x % 2 == 0) ? uint8_t(rng() % 200 + 20)
                                    : x % 2                    ? scene[size_t(y) * span + x - 1]
                                                               : scene[size_t(y - 1) * span + x];
    }
  }
  f.left.resize(size_t(width) * height);
  f.right.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      f.left[size_t(y) * width + x] = scene[size_t(y) * span + x];
      f.right[size_t(y) * width + x] = scene[size_t(y) * span + x + f.RightShift(x, y)];
    }
  }
  return f;
}

// The device buffers of one run, on the processor.
struct Device {
  int W = 0, H = 0;
  std::vector<uint8_t> image[2], planes[2], lower[2], upper[2];
  std::vector<uint64_t> census[2];
  std::vector<int16_t> sum, window, previousCost, disparity;
  std::vector<int> previousMin, previousGuide;
  std::vector<uint32_t> claims;

  Device(const StereoFixture& f, int cap) : W(f.width), H(f.height) {
    const size_t g = size_t(W) * H;
    image[0] = f.left;
    image[1] = f.right;
    for (int i = 0; i < 2; ++i) {
      planes[i].assign(2 * g, 0);
      lower[i].assign(2 * g, 0);
      upper[i].assign(2 * g, 0);
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) SgmPrefilterPixel(image[i].data(), W, H, cap, planes[i].data(), x, y);
      }
      for (int plane = 0; plane < 2; ++plane) {
        for (int y = 0; y < H; ++y) {
          for (int x = 0; x < W; ++x) {
            SgmBoundsPixel(planes[i].data(), W, H, lower[i].data(), upper[i].data(), x, y, plane);
          }
        }
      }
    }
    disparity.assign(g, -16);
    claims.assign(g, kSgmNoClaim);
  }
  SgmPlanes Planes() const {
    return {planes[0].data(), lower[0].data(), upper[0].data(), planes[1].data(), lower[1].data(), upper[1].data()};
  }
  void Decide(const int16_t* sums, int D, int uniqueness, int offset, int first, int x, int y) {
    const SgmDecision decision = SgmDecide(sums, D, uniqueness, x);
    if (decision.value == -16) return;
    const int disp = decision.disparity + offset;
    uint32_t& claim = claims[size_t(y) * W + first + x - disp];
    claim = std::min(claim, decision.key);
    disparity[size_t(y) * W + first + x] = int16_t(decision.value + 16 * offset);
  }
  void Lrcheck(int first, int y0, int rows, int q0, int maxDiff) {
    for (int y = std::max(y0, q0); y < y0 + rows; ++y) {
      for (int x1 = first; x1 < W; ++x1) SgmLrcheckPixel(disparity.data(), claims.data(), W, first, maxDiff, x1, y);
    }
  }
};

// One horizontal path over a strip row of the full-range volumes: writes the
// sum volume (left to right) or adds to it (right to left).
void FullRowPath(Device& dev, int z, int Wd, int D, int P1, int P2, int dir) {
  std::vector<int> previous(D, 0), next(D);
  int m = 0;
  for (int step = 0; step < Wd; ++step) {
    const int x = dir > 0 ? step : Wd - 1 - step;
    const size_t row = (size_t(z) * Wd + x) * D;
    for (int d = 0; d < D; ++d) {
      next[d] = SgmPathCell(dev.window[row + d], previous[d], d > 0 ? previous[d - 1] : kSgmFar,
                            d + 1 < D ? previous[d + 1] : kSgmFar, m, P1, P2);
      dev.sum[row + d] = int16_t(dir > 0 ? next[d] : dev.sum[row + d] + next[d]);
    }
    previous = next;
    m = *std::min_element(previous.begin(), previous.end());
  }
}

// GpuSgm::Match's kernels in plain loops: the plain set, or the fast set
// (running sums, the fused vertical pass and decision).
std::vector<int16_t> EmulateFullRun(const StereoFixture& f, const SgmParams& params, int stripRows, bool fast) {
  const SgmRunParams rp = CorrectSgmParams(params);
  const int W = f.width, H = f.height, D = params.numDisparities, Wd = W - D, r = rp.r;
  const int P1 = rp.params.p1, P2 = rp.params.p2;
  Device dev(f, rp.params.preFilterCap);
  const size_t volume = size_t(stripRows + 2 * r) * Wd * D;
  dev.sum.assign(volume, 0);
  dev.window.assign(volume, 0);
  dev.previousCost.assign(size_t(Wd) * D, 0);
  dev.previousMin.assign(Wd, 0);
  const SgmPlanes planes = dev.Planes();
  for (const SgmStrip& st : SplitFullSgmRows(H, stripRows, params.blockSize, r)) {
    const int rows = st.Q - st.S + 1;
    for (int z = 0; z < rows; ++z) {
      for (int d = 0; d < D; ++d) {
        if (fast) {
          SgmHsumSlideWalk(planes, W, H, D, Wd, D, r, st.S, dev.sum.data(), d, z);
        } else {
          for (int x = 0; x < Wd; ++x) SgmHsumCell(planes, W, H, D, Wd, D, r, st.S, dev.sum.data(), x, d, z);
        }
      }
    }
    if (fast) {
      for (int cell = 0; cell < Wd * D; ++cell) {
        SgmVboxSlideWalk(dev.sum.data(), st.S, Wd, D, r, H, st.C, st.P, st.n, P2, dev.window.data(), cell);
      }
    } else {
      for (int z = 0; z < st.n; ++z) {
        for (int x = 0; x < Wd; ++x) {
          for (int d = 0; d < D; ++d) {
            SgmVboxCell(dev.sum.data(), st.S, Wd, D, r, H, st.C, st.P, P2, dev.window.data(), x, d, z);
          }
        }
      }
    }
    for (int z = 0; z < st.n; ++z) {
      FullRowPath(dev, z, Wd, D, P1, P2, +1);
      FullRowPath(dev, z, Wd, D, P1, P2, -1);
    }
    // The top-to-bottom path, one column at a time, carried across the strips of a quarter.
    std::vector<int16_t> sums(size_t(st.n) * Wd * D);
    for (int x = 0; x < Wd; ++x) {
      const bool fresh = st.P == st.C;
      std::vector<int> previous(D), next(D);
      for (int d = 0; d < D; ++d) previous[d] = fresh ? 0 : dev.previousCost[size_t(x) * D + d];
      int m = fresh ? 0 : dev.previousMin[x];
      for (int z = 0; z < st.n; ++z) {
        const size_t row = (size_t(z) * Wd + x) * D;
        for (int d = 0; d < D; ++d) {
          next[d] = SgmPathCell(dev.window[row + d], previous[d], d > 0 ? previous[d - 1] : kSgmFar,
                                d + 1 < D ? previous[d + 1] : kSgmFar, m, P1, P2);
          sums[row + d] = int16_t(dev.sum[row + d] + next[d]);
        }
        previous = next;
        m = *std::min_element(previous.begin(), previous.end());
        // The fused pass decides row by row; the plain one after the whole strip (same sums).
        if (fast && st.P + z >= st.q0) dev.Decide(&sums[row], D, rp.params.uniquenessRatio, 0, D, x, st.P + z);
      }
      for (int d = 0; d < D; ++d) dev.previousCost[size_t(x) * D + d] = int16_t(previous[d]);
      dev.previousMin[x] = m;
    }
    if (!fast) {
      for (int z = 0; z < st.n; ++z) {
        if (st.P + z < st.q0) continue;
        for (int x = 0; x < Wd; ++x) {
          dev.Decide(&sums[(size_t(z) * Wd + x) * D], D, rp.params.uniquenessRatio, 0, D, x, st.P + z);
        }
      }
    }
    dev.Lrcheck(D, st.P, st.n, st.q0, rp.params.disp12MaxDiff);
  }
  return dev.disparity;
}

// GpuSgm::MatchBand's kernels in plain loops.
std::vector<int16_t> EmulateBandRun(const StereoFixture& f, int c, const std::vector<int16_t>& guide,
                                    const SgmParams& params, int stripRows) {
  const SgmRunParams rp = CorrectSgmParams(params);
  const int W = f.width, H = f.height, B = params.numDisparities, Wd = W - c, r = rp.r;
  const int P1 = rp.params.p1, P2 = rp.params.p2, G = rp.params.adaptiveP2;
  Device dev(f, rp.params.preFilterCap);
  for (int i = 0; i < 2; ++i) {
    dev.census[i].assign(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) BandCensusPixel(dev.image[i].data(), W, H, dev.census[i].data(), x, y);
    }
  }
  const size_t volume = size_t(stripRows) * Wd * B;
  dev.sum.assign(volume, 0);
  dev.window.assign(volume, 0);
  dev.previousCost.assign(size_t(Wd) * B, 0);
  dev.previousMin.assign(Wd, 0);
  dev.previousGuide.assign(Wd, 0);
  const uint8_t* I = dev.image[0].data();
  for (const SgmBandStrip& st : SplitBandSgmRows(H, stripRows)) {
    const BandCostInputs in{dev.Planes(), guide.data(), dev.census[0].data(), dev.census[1].data(),
                            W, H, c, Wd, B, r, r, st.O, P2, rp.params.useCensus ? 1 : 0};
    for (int z = 0; z < st.R; ++z) {
      for (int x = 0; x < Wd; ++x) {
        for (int b = 0; b < B; ++b) BandCostCell(in, dev.window.data(), x, b, z);
      }
    }
    for (int dir : {+1, -1}) {
      for (int z = 0; z < st.R; ++z) {
        const int y = st.O + z;
        std::vector<int> previous(B, 0), next(B);
        int m = 0;
        for (int step = 0; step < Wd; ++step) {
          const int x = dir > 0 ? step : Wd - 1 - step, q = step == 0 ? x : x - dir;
          const int shift = guide[size_t(y) * Wd + x] - guide[size_t(y) * Wd + q];
          const int P2eff = BandStepP2(P1, P2, G, I[size_t(y) * W + c + x], I[size_t(y) * W + c + q]);
          const size_t row = (size_t(z) * Wd + x) * B;
          for (int b = 0; b < B; ++b) {
            next[b] = BandPathCell(previous.data(), B, b, shift, m, dev.window[row + b], P1, P2eff);
            dev.sum[row + b] = int16_t(dir > 0 ? next[b] : dev.sum[row + b] + next[b]);
          }
          previous = next;
          m = *std::min_element(previous.begin(), previous.end());
        }
      }
    }
    std::vector<int16_t> sums(B);
    for (int x = 0; x < Wd; ++x) {
      const bool fresh = st.O == 0;
      std::vector<int> previous(B), next(B);
      for (int b = 0; b < B; ++b) previous[b] = fresh ? 0 : dev.previousCost[size_t(x) * B + b];
      int m = fresh ? 0 : dev.previousMin[x];
      int gq = fresh ? guide[x] : dev.previousGuide[x];
      for (int z = 0; z < st.R; ++z) {
        const int y = st.O + z, gp = guide[size_t(y) * Wd + x];
        const int P2eff =
            BandStepP2(P1, P2, G, I[size_t(y) * W + c + x], I[size_t(y > 0 ? y - 1 : 0) * W + c + x]);
        const size_t row = (size_t(z) * Wd + x) * B;
        for (int b = 0; b < B; ++b) {
          next[b] = BandPathCell(previous.data(), B, b, gp - gq, m, dev.window[row + b], P1, P2eff);
          sums[b] = int16_t(dev.sum[row + b] + next[b]);
        }
        previous = next;
        m = *std::min_element(previous.begin(), previous.end());
        gq = gp;
        dev.Decide(sums.data(), B, rp.params.uniquenessRatio, gp, c, x, y);
      }
      for (int b = 0; b < B; ++b) dev.previousCost[size_t(x) * B + b] = int16_t(previous[b]);
      dev.previousMin[x] = m;
      dev.previousGuide[x] = gq;
    }
    dev.Lrcheck(c, st.O, st.R, 0, rp.params.disp12MaxDiff);
  }
  return dev.disparity;
}

SgmParams Params(int disparities, int blockSize) {
  SgmParams p;
  p.numDisparities = disparities;
  p.blockSize = blockSize;
  p.p1 = 8 * blockSize * blockSize;
  p.p2 = 32 * blockSize * blockSize;
  return p;
}

std::vector<int16_t> CpuMatch(const StereoFixture& f, int c, const std::vector<int16_t>& guide, const SgmParams& p) {
  std::vector<int16_t> out(size_t(f.width) * f.height);
  SgmBandMatch(f.left.data(), f.right.data(), f.width, f.height, c, guide.data(), p, out.data());
  return out;
}

int Valid(const std::vector<int16_t>& v) { return int(std::count_if(v.begin(), v.end(), [](int16_t d) { return d != -16; })); }

TEST(GpuSgmKernels, PlanesAndCensusAreTheProcessorMatchers) {
  const StereoFixture f = MakeStereoFixture(61, 23, 7);
  const Device dev(f, 63);
  const BtPlanes left = BuildBtPlanes(f.left.data(), f.width, f.height, 63, false);
  const BtPlanes right = BuildBtPlanes(f.right.data(), f.width, f.height, 63, true);
  EXPECT_EQ(dev.planes[0], left.value);
  EXPECT_EQ(dev.lower[0], left.lower);
  EXPECT_EQ(dev.upper[0], left.upper);
  // The processor stores the right raster mirrored.
  const size_t g = size_t(f.width) * f.height;
  for (size_t i = 0; i < 2 * g; ++i) {
    const size_t plane = i / g, y = (i % g) / f.width, x = i % f.width;
    const size_t mirrored = plane * g + y * f.width + (f.width - 1 - x);
    ASSERT_EQ(dev.planes[1][i], right.value[mirrored]) << i;
    ASSERT_EQ(dev.lower[1][i], right.lower[mirrored]) << i;
    ASSERT_EQ(dev.upper[1][i], right.upper[mirrored]) << i;
  }
  std::vector<uint64_t> codes(g);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) BandCensusPixel(f.left.data(), f.width, f.height, codes.data(), x, y);
  }
  EXPECT_EQ(codes, CensusTransform9x7(f.left.data(), f.width, f.height));
}

// With every band starting at 0 and the margin equal to the band, the band
// run is the processor matcher's full-range case: the same disparities, for
// the window cost and the census cost, with and without the adaptive P2, and
// whatever the strips.
TEST(GpuSgmKernels, BandRunIsTheProcessorMatcher) {
  const StereoFixture f = MakeStereoFixture(120, 37, 11);
  const int B = 32;
  const std::vector<int16_t> guide(size_t(f.width - B) * f.height, 0);
  struct Case {
    bool census;
    int adaptive, stripRows;
  } cases[] = {{false, 0, 37}, {false, 12, 8}, {true, 0, 9}, {true, 20, 37}};
  for (const Case& c : cases) {
    SgmParams p = Params(B, 5);
    p.useCensus = c.census;
    p.adaptiveP2 = c.adaptive;
    if (c.census) p.p1 = 448, p.p2 = 1600;
    const std::vector<int16_t> cpu = CpuMatch(f, B, guide, p);
    const std::vector<int16_t> gpu = EmulateBandRun(f, B, guide, p, c.stripRows);
    EXPECT_GT(Valid(cpu), int(cpu.size()) / 2) << c.census;
    EXPECT_EQ(gpu, cpu) << "census " << c.census << " adaptive " << c.adaptive << " strips " << c.stripRows;
  }
}

// A guide that moves the bands (by up to 3 between neighbours and rows): the
// card keeps a winner on a band edge that the processor rejects, so only the
// validity of those pixels (and of the pixels their claims check) may differ;
// where both keep a value it is the same.
TEST(GpuSgmKernels, ShiftedBandsAgreeWhereBothKeepAValue) {
  const StereoFixture f = MakeStereoFixture(140, 30, 5);
  const int B = 32, c = 48, Wd = f.width - c;
  std::vector<int16_t> guide(size_t(Wd) * f.height);
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < Wd; ++x) guide[size_t(y) * Wd + x] = int16_t(std::clamp(f.truth(x + c, y) - 12 + (x % 7 == 3 ? 3 : 0), 0, 16));
  }
  SgmParams p = Params(B, 5);
  p.adaptiveP2 = 10;
  const std::vector<int16_t> cpu = CpuMatch(f, c, guide, p);
  const std::vector<int16_t> gpu = EmulateBandRun(f, c, guide, p, 7);
  int both = 0, differ = 0;
  for (size_t i = 0; i < cpu.size(); ++i) {
    if (cpu[i] != -16 && gpu[i] != -16) {
      ++both;
      ASSERT_EQ(gpu[i], cpu[i]) << "pixel " << i % f.width << ", " << i / f.width;
    } else if ((cpu[i] == -16) != (gpu[i] == -16)) {
      ++differ;
    }
  }
  EXPECT_GT(both, int(cpu.size()) / 2);
  EXPECT_LT(differ, int(cpu.size()) / 50);
}

// The full-range run: both kernel sets give the same disparities whatever the
// strips; its first quarter (the rows whose top-to-bottom path starts at row
// 0, above the bottom window rows) is the processor matcher's.
TEST(GpuSgmKernels, FullRunKernelSetsAndFirstQuarter) {
  const StereoFixture f = MakeStereoFixture(100, 44, 3);
  const int D = 32;
  const SgmParams p = Params(D, 5);
  const std::vector<int16_t> plain = EmulateFullRun(f, p, 44, false);
  EXPECT_EQ(EmulateFullRun(f, p, 8, false), plain);
  EXPECT_EQ(EmulateFullRun(f, p, 44, true), plain);
  EXPECT_EQ(EmulateFullRun(f, p, 9, true), plain);

  const std::vector<int16_t> cpu = CpuMatch(f, D, std::vector<int16_t>(size_t(f.width - D) * f.height, 0), p);
  const int quarter = (f.height + 3) / 4;
  const std::vector<int16_t> top(plain.begin(), plain.begin() + size_t(quarter) * f.width);
  EXPECT_EQ(top, std::vector<int16_t>(cpu.begin(), cpu.begin() + size_t(quarter) * f.width));
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < D; ++x) ASSERT_EQ(plain[size_t(y) * f.width + x], -16);
  }
  // The later quarters restart their vertical path and still find the scene.
  int right = 0, valid = 0;
  for (int y = quarter; y < f.height - 3; ++y) {
    for (int x = D; x < f.width; ++x) {
      const int v = plain[size_t(y) * f.width + x];
      if (v == -16 || f.truth(x, y) < 0) continue;
      ++valid;
      right += std::abs(v - 16 * f.truth(x, y)) <= 16;
    }
  }
  EXPECT_GT(right, valid * 9 / 10);
}

// One matched column (D = 16, W = 17) and a raster of one row.
TEST(GpuSgmKernels, SmallestRasters) {
  for (const auto& [W, H] : {std::pair{17, 6}, std::pair{40, 1}, std::pair{40, 3}}) {
    const StereoFixture f = MakeStereoFixture(W, H, 2);
    const SgmParams p = Params(16, 3);
    const std::vector<int16_t> plain = EmulateFullRun(f, p, H, false);
    EXPECT_EQ(EmulateFullRun(f, p, H, true), plain) << W << " x " << H;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < 16; ++x) ASSERT_EQ(plain[size_t(y) * W + x], -16);
    }
  }
}

}  // namespace
}  // namespace lumetra::dense
