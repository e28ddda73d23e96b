#include "tools/densor/matching/sgm_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace lumetra::dense {
namespace {

// A textured pair: left x shows what right x - shift shows, with fresh
// texture where the right image sees past the left one.
struct Pair {
  int width, height;
  std::vector<uint8_t> left, right;
};

Pair ShiftedPair(int width, int height, int shift, uint32_t seed = 7) {
  Pair p{width, height, std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height)};
  std::mt19937 rng(seed);
  std::vector<uint8_t> scene((width + shift) * height);
  // Blobs of 2 x 2 pixels, so the texture survives the half-sample terms.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width + shift; ++x) {
      scene[y * (width + shift) + x] = (y % 2 == 0 && x % 2 == 0) ? static_cast<uint8_t>(rng() % 200 + 20)
                                       : x % 2 ? scene[y * (width + shift) + x - 1]
                                               : scene[(y - 1) * (width + shift) + x];
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.left[y * width + x] = scene[y * (width + shift) + x];
      p.right[y * width + x] = scene[y * (width + shift) + x + shift];
    }
  }
  return p;
}

SgmParams Params(int n, bool census) {
  SgmParams p;
  p.numDisparities = n;
  p.blockSize = 5;
  p.p1 = census ? 448 : 200;
  p.p2 = census ? 1600 : 800;
  p.useCensus = census;
  return p;
}

std::vector<int16_t> Match(const Pair& pair, int xStart, const std::vector<int16_t>& band, const SgmParams& p) {
  std::vector<int16_t> out(pair.width * pair.height, 123);
  SgmBandMatch(pair.left.data(), pair.right.data(), pair.width, pair.height, xStart, band.data(), p, out.data());
  return out;
}

double ShareAt(const std::vector<int16_t>& out, const Pair& pair, int xStart, int disparity16) {
  int hit = 0, all = 0;
  for (int y = 0; y < pair.height; ++y) {
    for (int x = xStart; x < pair.width; ++x, ++all) hit += std::abs(out[y * pair.width + x] - disparity16) <= 4;
  }
  return static_cast<double>(hit) / all;
}

TEST(SgmBandMatch, FindsAConstantShiftWithEitherCost) {
  const Pair pair = ShiftedPair(96, 40, 9);
  for (bool census : {false, true}) {
    const int n = 32, xStart = n - 1;
    const std::vector<int16_t> band((pair.width - xStart) * pair.height, 0);
    const std::vector<int16_t> out = Match(pair, xStart, band, Params(n, census));
    EXPECT_GT(ShareAt(out, pair, xStart, 9 * 16), 0.95) << (census ? "census" : "BT");
    for (int y = 0; y < pair.height; ++y) {
      for (int x = 0; x < xStart; ++x) ASSERT_EQ(out[y * pair.width + x], -16);
    }
  }
}

TEST(SgmBandMatch, BandsOfTheirOwnStartsMatchTheSameShift) {
  // Band starts of 0 and 4 in a checker of blocks: the shift 9 lies in both
  // bands (0..15 and 4..19), so the absolute result is the same everywhere.
  const Pair pair = ShiftedPair(96, 40, 9);
  const int n = 16, xStart = 4 + n;
  std::vector<int16_t> band((pair.width - xStart) * pair.height);
  for (int y = 0; y < pair.height; ++y) {
    for (int j = 0; j < pair.width - xStart; ++j) band[y * (pair.width - xStart) + j] = ((y / 8 + j / 8) % 2) * 4;
  }
  EXPECT_GT(ShareAt(Match(pair, xStart, band, Params(n, false)), pair, xStart, 9 * 16), 0.9);
}

TEST(SgmBandMatch, OneBandRasterAgreesWithThePerPixelBandPath) {
  // A different band start in the last row sends the raster through the
  // per-pixel cost; every row above it depends only on rows before it and on
  // windows that use their centre's band, so it must not change by one bit.
  const Pair pair = ShiftedPair(80, 24, 5);
  const int n = 16, xStart = n + 2;
  std::vector<int16_t> flat((pair.width - xStart) * pair.height, 1);
  std::vector<int16_t> mixed = flat;
  mixed.back() = 2;
  for (bool census : {false, true}) {
    const std::vector<int16_t> a = Match(pair, xStart, flat, Params(n, census));
    const std::vector<int16_t> b = Match(pair, xStart, mixed, Params(n, census));
    for (int i = 0; i < pair.width * (pair.height - 1); ++i) ASSERT_EQ(a[i], b[i]) << i;
  }
}

TEST(SgmBandMatch, InvalidBandWidthsAndBandEdges) {
  const Pair pair = ShiftedPair(64, 16, 3);
  const std::vector<int16_t> band((pair.width - 20) * pair.height, 0);
  for (int n : {0, 8, 24}) {
    const std::vector<int16_t> out = Match(pair, 20, band, Params(n, false));
    for (int16_t v : out) ASSERT_EQ(v, -16) << n;
  }
  // The true shift 3 sits on index 0 of a band starting at 3: kept where the
  // band touches disparity 0 only, so a band start of 3 rejects it and a band
  // start of 0 (index 3) keeps it.
  const int n = 16, xStart = 3 + n;
  const std::vector<int16_t> atEdge((pair.width - xStart) * pair.height, 3);
  const std::vector<int16_t> inside((pair.width - xStart) * pair.height, 0);
  EXPECT_LT(ShareAt(Match(pair, xStart, atEdge, Params(n, false)), pair, xStart, 3 * 16), 0.05);
  EXPECT_GT(ShareAt(Match(pair, xStart, inside, Params(n, false)), pair, xStart, 3 * 16), 0.9);

  // Bands whose costs would read right columns left of the raster: every
  // pixel's own partner exists, but the BT window of the columns near the
  // margin starts a column further left (and a negative start reaches past
  // the right edge). Nothing is matched then; the census, which reads the
  // pixel alone, matches the first band.
  const int margin = 20;
  std::vector<int16_t> tight((pair.width - margin) * pair.height, 6);
  for (int y = 0; y < pair.height; ++y) tight[y * (pair.width - margin)] = 5;
  std::vector<int16_t> negative((pair.width - margin) * pair.height, 0);
  negative[7] = -1;
  for (const auto& [bands, census, matched] :
       {std::tuple{&tight, false, false}, std::tuple{&tight, true, true}, std::tuple{&negative, false, false}}) {
    const std::vector<int16_t> out = Match(pair, margin, *bands, Params(n, census));
    const bool any = std::any_of(out.begin(), out.end(), [](int16_t v) { return v != -16; });
    EXPECT_EQ(any, matched) << "census " << census;
  }
}

TEST(SgmBandMatch, StripsAgreeWithTheSingleThreadRun) {
  const Pair pair = ShiftedPair(120, 200, 11);
  const int n = 32, xStart = n - 1;
  const std::vector<int16_t> band((pair.width - xStart) * pair.height, 0);
  const SgmParams p = Params(n, false);
  const std::vector<int16_t> one = Match(pair, xStart, band, p);
  std::vector<int16_t> single(one.size()), strips(one.size());
  SgmBandMatchParallel(pair.left.data(), pair.right.data(), pair.width, pair.height, xStart, band.data(), p,
                       single.data(), 1);
  EXPECT_EQ(single, one);
  SgmBandMatchParallel(pair.left.data(), pair.right.data(), pair.width, pair.height, xStart, band.data(), p,
                       strips.data(), 4, 16);
  int same = 0;
  for (size_t i = 0; i < one.size(); ++i) same += one[i] == strips[i];
  EXPECT_GT(same, 0.99 * one.size());
  // A warm-up as tall as the raster leaves one strip: the data terms that four
  // threads prepare, in bands of rows, give exactly the single-thread result.
  for (bool census : {false, true}) {
    const SgmParams q = Params(n, census);
    const std::vector<int16_t> alone = Match(pair, xStart, band, q);
    std::vector<int16_t> shared(alone.size());
    SgmBandMatchParallel(pair.left.data(), pair.right.data(), pair.width, pair.height, xStart, band.data(), q,
                         shared.data(), 4, pair.height);
    EXPECT_EQ(shared, alone) << (census ? "census" : "bt");
  }
}

// A plain, one-pixel-at-a-time reading of the matcher's rules (16-bit sums,
// the neighbour padding of 16383, restarts, the winner's checks, the
// right-match record and the left-right check), for comparison bit for bit.
// The top-to-bottom path starts at row yFirst; rows from yOut on are written.
std::vector<int16_t> ReferenceBandMatch(const Pair& pair, int xStart, const std::vector<int16_t>& band,
                                        const SgmParams& in, int yFirst = 0, int yOut = 0) {
  const int W = pair.width, H = pair.height, w = W - xStart, n = in.numDisparities;
  std::vector<int16_t> out(static_cast<size_t>(W) * H, -16);
  const int h = std::max(1, in.blockSize / 2);
  const int p1 = in.p1 <= 0 ? 2 : in.p1;
  const int p2 = std::max(in.p2 <= 0 ? 5 : in.p2, p1 + 1);
  const int u = in.uniquenessRatio < 0 ? 10 : in.uniquenessRatio;
  const int lr = in.disp12MaxDiff <= 0 ? 1 : in.disp12MaxDiff;
  const int cap = std::max(15, in.preFilterCap) | 1;
  const auto planes = [&](const std::vector<uint8_t>& I, int p, int y, int x, int part) {
    auto value = [&](int xx) {
      if (xx == 0 || xx == W - 1) return cap;
      if (p == 1) return static_cast<int>(I[y * W + xx]);
      const int up = std::max(0, y - 1), down = std::min(H - 1, y + 1);
      const int g = 2 * (I[y * W + xx + 1] - I[y * W + xx - 1]) + I[up * W + xx + 1] - I[up * W + xx - 1] +
                    I[down * W + xx + 1] - I[down * W + xx - 1];
      return cap + std::clamp(g, -cap, cap);
    };
    const int v = value(x);
    const int a = x == 0 ? v : (value(x - 1) + v) >> 1, b = x == W - 1 ? v : (v + value(x + 1)) >> 1;
    return part == 0 ? v : part == 1 ? std::min({v, a, b}) : std::max({v, a, b});
  };
  const std::vector<uint64_t> cl = CensusTransform9x7(pair.left.data(), W, H);
  const std::vector<uint64_t> cr = CensusTransform9x7(pair.right.data(), W, H);
  const auto bandAt = [&](int j, int y) { return static_cast<int>(band[static_cast<size_t>(y) * w + j]); };
  const auto cost = [&](int j, int y, int k) {
    const int s = bandAt(j, y), x = xStart + j;
    if (in.useCensus) return p2 + 16 * __builtin_popcountll(cl[y * W + x] ^ cr[y * W + x - s - k]);
    int sum = 0;
    for (int dy = -h; dy <= h; ++dy) {
      const int yy = std::clamp(y + dy, 0, H - 1);
      for (int dx = -h; dx <= h; ++dx) {
        const int xl = xStart + std::clamp(j + dx, 0, w - 1), xr = xl - s - k;
        int bt[2];
        for (int p = 0; p < 2; ++p) {
          const int uL = planes(pair.left, p, yy, xl, 0), loL = planes(pair.left, p, yy, xl, 1),
                    hiL = planes(pair.left, p, yy, xl, 2);
          const int vR = planes(pair.right, p, yy, xr, 0), loR = planes(pair.right, p, yy, xr, 1),
                    hiR = planes(pair.right, p, yy, xr, 2);
          bt[p] = std::min(std::max({0, uL - hiR, loR - uL}), std::max({0, vR - hiL, loL - vR}));
        }
        sum += std::min(255, bt[0] + (bt[1] >> 2));  // byte arithmetic saturates
      }
    }
    return static_cast<int>(static_cast<int16_t>(p2 + sum));
  };
  const auto penalty = [&](int a, int b) {
    return in.adaptiveP2 < 1 ? p2 : p1 + 1 + (in.adaptiveP2 * (p2 - p1 - 1)) / (in.adaptiveP2 + std::abs(a - b));
  };
  // One step: L(k) from C(k), the previous path cost Lp, the band shift and the previous minimum.
  const auto step = [&](const std::vector<int>& C, const std::vector<int>& Lp, int d, int m, int P2, bool start,
                        std::vector<int>& L) {
    if (!start && (d < -n || d > n)) {
      L = C;
    } else {
      const auto at = [&](int i) { return i < 0 || i >= n ? 16383 : Lp[i]; };
      for (int k = 0; k < n; ++k) {
        const int best = std::min({at(k + d), at(k + d - 1) + p1, at(k + d + 1) + p1, m + P2});
        L[k] = static_cast<int16_t>(C[k] + best - (m + P2));
      }
    }
    return *std::min_element(L.begin(), L.end());
  };
  std::vector<std::vector<int>> prevL(w, std::vector<int>(n, 0)), curL = prevL;
  std::vector<int> prevMin(w, 0), prevBand(w, 0);
  for (int y = yFirst; y < H; ++y) {
    const auto I = [&](int j, int yy) { return static_cast<int>(pair.left[yy * W + xStart + j]); };
    std::vector<std::vector<int>> C(w, std::vector<int>(n)), S(w, std::vector<int>(n, 0));
    for (int j = 0; j < w; ++j) {
      for (int k = 0; k < n; ++k) C[j][k] = cost(j, y, k);
    }
    for (int dir : {1, -1}) {
      std::vector<int> Lp(n, 0), L(n);
      int m = 0, prevS = 0, prevJ = -1;
      for (int t = 0; t < w; ++t) {
        const int j = dir > 0 ? t : w - 1 - t;
        const int s = bandAt(j, y);
        const int P2 = t == 0 ? p2 : penalty(I(j, y), I(prevJ, y));
        m = step(C[j], Lp, t == 0 ? 0 : s - prevS, m, P2, t == 0, L);
        for (int k = 0; k < n; ++k) S[j][k] = static_cast<int16_t>(S[j][k] + L[k]);
        Lp = L;
        prevS = s;
        prevJ = j;
      }
    }
    for (int j = 0; j < w; ++j) {
      const int s = bandAt(j, y);
      std::vector<int> zero(n, 0);
      const bool first = y == yFirst;
      curL[j].assign(n, 0);
      const int m = step(C[j], first ? zero : prevL[j], first ? 0 : s - prevBand[j], first ? 0 : prevMin[j],
                         penalty(I(j, y), I(j, first ? y : y - 1)), first, curL[j]);
      for (int k = 0; k < n; ++k) S[j][k] = static_cast<int16_t>(S[j][k] + curL[j][k]);
      prevMin[j] = m;
    }
    prevL = curL;
    for (int j = 0; j < w; ++j) prevBand[j] = bandAt(j, y);
    if (y < yOut) continue;
    std::vector<uint32_t> record(W, 0xFFFFFFFFu);
    for (int j = w - 1; j >= 0; --j) {
      const std::vector<int>& s16 = S[j];
      const int best = static_cast<int>(std::min_element(s16.begin(), s16.end()) - s16.begin());
      const int smin = s16[best];
      bool reject = false;
      for (int k = 0; k < n; ++k) reject = reject || (std::abs(k - best) > 1 && s16[k] * (100 - u) < smin * 100);
      const int s = bandAt(j, y), x = xStart + j;
      if (reject || (best == 0 && s > 0) || (best == n - 1 && s + n < xStart)) continue;
      const int r = x - (s + best);
      record[r] = std::min(record[r], (static_cast<uint32_t>(smin + 32768) << 16) | static_cast<uint32_t>(65535 - j));
      int D = (s + best) * 16;
      if (best > 0 && best < n - 1) {
        const int a = s16[best - 1], b = s16[best + 1], den = std::max(1, a + b - 2 * smin);
        D += (den + 16 * (a - b)) / (2 * den);
      }
      out[y * W + x] = static_cast<int16_t>(D);
    }
    for (int x = xStart; x < W; ++x) {
      const int D = out[y * W + x];
      if (D == -16) continue;
      const int r0 = x - (D >> 4), r1 = x - ((D + 15) >> 4);
      if (r0 < 0 || r0 >= W || r1 < 0 || r1 >= W || record[r0] == 0xFFFFFFFFu || record[r1] == 0xFFFFFFFFu) continue;
      const auto winner = [&](int r) { return xStart + (65535 - static_cast<int>(record[r] & 0xFFFFu)); };
      if (std::abs(winner(r0) - x) > lr && std::abs(winner(r1) - x) > lr) out[y * W + x] = -16;
    }
  }
  return out;
}

TEST(SgmBandMatch, EveryRuleAgreesWithAPlainReadingBitForBit) {
  // Textured pairs with per-pixel bands that drift, jump by more than the band
  // width (restarting the paths) or by exactly the band width (still joined),
  // and sit on disparity 0; both costs, a fixed and an intensity-adaptive
  // large penalty, several uniqueness margins.
  const Pair pair = ShiftedPair(100, 14, 7, 11);
  const int n = 16;
  struct Case {
    bool census;
    int adaptive, uniqueness, bands;
  } cases[] = {{false, 0, 10, 0}, {false, 0, 10, 1}, {true, 0, 10, 1}, {false, 30, 0, 2},
               {true, 20, 15, 2}, {false, 0, 10, 3}, {true, 0, 5, 3},  {false, 0, 10, 4}, {true, 10, 10, 4}};
  for (const Case& c : cases) {
    const int xStart = 3 * n + 4;  // window columns stay inside the raster for every band
    const int w = pair.width - xStart;
    std::vector<int16_t> band(static_cast<size_t>(w) * pair.height);
    for (int y = 0; y < pair.height; ++y) {
      for (int j = 0; j < w; ++j) {
        const int pattern[5] = {0, (j / 5 + y / 3) % 3, j < w / 2 ? 0 : 2 * n - 4 + y % 2, (j * 7 + y) % 5,
                                (j / 6 + y / 4) % 2 * n};
        band[static_cast<size_t>(y) * w + j] = static_cast<int16_t>(pattern[c.bands]);
      }
    }
    SgmParams p = Params(n, c.census);
    p.adaptiveP2 = c.adaptive;
    p.uniquenessRatio = c.uniqueness;
    const std::vector<int16_t> expected = ReferenceBandMatch(pair, xStart, band, p);
    const std::vector<int16_t> got = Match(pair, xStart, band, p);
    int differ = 0, kept = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      differ += got[i] != expected[i];
      kept += expected[i] != -16;
    }
    EXPECT_EQ(differ, 0) << "census " << c.census << " adaptive " << c.adaptive << " bands " << c.bands;
    EXPECT_GT(kept, 0);
  }
}

TEST(SgmBandMatch, ACapAbove63SaturatesThePixelCost) {
  // Rising ramps of 25 grey levels a pixel on the left, falling ones on the
  // right: the x-Sobel plane is 2 x cap on the one and 0 on the other, so with
  // a cap above 63 every pixel cost starts at 2 x cap, and the grey plane's
  // quarter takes it past 255. Saturated, those costs stay at 255 and the
  // disparities where the grey values agree cost least; wrapped round, grey
  // values some 10 levels apart would look like matches.
  const int width = 96, height = 10;
  Pair pair{width, height, std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pair.left[y * width + x] = static_cast<uint8_t>(25 * (x % 8) + y % 3);
      pair.right[y * width + x] = static_cast<uint8_t>(175 - 25 * ((x + 3) % 8) + y % 3);
    }
  }
  const int n = 16, xStart = n + 4;
  const std::vector<int16_t> band(static_cast<size_t>(width - xStart) * height, 0);
  for (int cap : {101, 127}) {
    SgmParams p = Params(n, false);
    p.preFilterCap = cap;
    const std::vector<int16_t> expected = ReferenceBandMatch(pair, xStart, band, p);
    const std::vector<int16_t> got = Match(pair, xStart, band, p);
    int differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
    EXPECT_EQ(differ, 0) << "cap " << cap;
  }
}

TEST(SgmBandMatch, EachStripOfAParallelMatchIsItsWarmedUpRowsBitForBit) {
  // Four strips with a warm-up of 8 rows: each strip's rows are the plain
  // reading whose top-to-bottom path starts 8 rows above the strip (the first
  // strip, which has none, is 8 rows taller), with per-pixel bands that drift
  // and restart the paths, on both costs.
  const Pair pair = ShiftedPair(60, 72, 7, 5);
  const int n = 16, warm = 8, strips = 4;
  const int xStart = 3 * n + 4;
  const int w = pair.width - xStart;
  std::vector<int16_t> band(static_cast<size_t>(w) * pair.height);
  for (int y = 0; y < pair.height; ++y) {
    for (int j = 0; j < w; ++j) band[static_cast<size_t>(y) * w + j] = static_cast<int16_t>((j / 6 + y / 4) % 2 * n);
  }
  const int total = pair.height + (strips - 1) * warm;
  const auto rowOf = [&](int i) { return i == 0 ? 0 : i == strips ? pair.height : total * i / strips - (i - 1) * warm; };
  for (bool census : {false, true}) {
    const SgmParams p = Params(n, census);
    std::vector<int16_t> got(static_cast<size_t>(pair.width) * pair.height, 123);
    SgmBandMatchParallel(pair.left.data(), pair.right.data(), pair.width, pair.height, xStart, band.data(), p,
                         got.data(), 4, warm);
    int kept = 0;
    for (int i = 0; i < strips; ++i) {
      const int y0 = rowOf(i), y1 = rowOf(i + 1);
      const std::vector<int16_t> expected = ReferenceBandMatch(pair, xStart, band, p, std::max(0, y0 - warm), y0);
      int differ = 0;
      for (size_t k = static_cast<size_t>(y0) * pair.width; k < static_cast<size_t>(y1) * pair.width; ++k) {
        differ += got[k] != expected[k];
        kept += got[k] != -16;
      }
      EXPECT_EQ(differ, 0) << (census ? "census" : "bt") << " strip " << i << " rows " << y0 << " .. " << y1;
    }
    EXPECT_GT(kept, 0);
  }
}

TEST(SgmFilters, SpecklesGoLargeRegionsStay) {
  const int w = 12, h = 10;
  std::vector<int16_t> d(w * h, 160);
  // A 2 x 2 island of another disparity and an isolated pixel.
  d[2 * w + 2] = d[2 * w + 3] = d[3 * w + 2] = d[3 * w + 3] = 480;
  d[7 * w + 8] = 800;
  FilterSpeckles(d.data(), w, h, -16, 4, 32);
  EXPECT_EQ(d[2 * w + 2], -16);
  EXPECT_EQ(d[7 * w + 8], -16);
  EXPECT_EQ(d[0], 160);
  EXPECT_EQ(d[w * h - 1], 160);
  // The median step removes a single outlier before the speckles are looked at.
  std::vector<int16_t> e(w * h, 160);
  e[5 * w + 5] = 900;
  FilterDisparities(e.data(), w, h);
  EXPECT_EQ(e[5 * w + 5], 160);
}

// The post-filter is OpenCV's 3 x 3 median followed by its speckle filter
// (new value -16, 100 pixels, difference 32), here on a raster of patches of
// assorted sizes, with noise and holes, on any number of threads: the strips
// that threads flood meet inside patches, and two bars cross them, one of 160
// pixels that no strip holds whole (kept) and one of 20 (a speckle).
TEST(SgmFilters, SameAsOpenCvsMedianAndSpeckleFilter) {
  const int w = 97, h = 200;
  std::mt19937 random(7);
  std::vector<int16_t> d(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int patch = (x / (3 + y % 11)) * 7 + y / 5;
      int16_t v = static_cast<int16_t>(160 + 40 * (patch % 9) + static_cast<int>(random() % 24));
      if (random() % 13 == 0) v = -16;
      if (random() % 29 == 0) v = static_cast<int16_t>(random() % 2000);
      d[static_cast<size_t>(y) * w + x] = v;
    }
  }
  for (int y = 30; y < 110; ++y) d[static_cast<size_t>(y) * w + 90] = d[static_cast<size_t>(y) * w + 91] = 3000;
  for (int y = 61; y < 71; ++y) d[static_cast<size_t>(y) * w + 60] = d[static_cast<size_t>(y) * w + 61] = 3500;
  cv::Mat expected(h, w, CV_16SC1, d.data());
  expected = expected.clone();
  cv::medianBlur(expected, expected, 3);
  cv::filterSpeckles(expected, -16, 100, 32);
  ASSERT_EQ(expected.at<int16_t>(70, 90), 3000);
  ASSERT_EQ(expected.at<int16_t>(66, 60), -16);
  for (unsigned threads : {1u, 3u, 6u}) {
    std::vector<int16_t> filtered = d;
    FilterDisparities(filtered.data(), w, h, 100, 32, threads);
    int differ = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) differ += filtered[static_cast<size_t>(y) * w + x] != expected.at<int16_t>(y, x);
    }
    EXPECT_EQ(differ, 0) << threads << " threads";
  }
}

TEST(SgmCost, CensusBitsAndClampedNeighbours) {
  // A bright centre on a dark ground sets all 62 bits; at a corner the
  // clamped neighbours repeat the centre, which is not darker than itself.
  std::vector<uint8_t> image(15 * 11, 10);
  image[5 * 15 + 7] = 200;
  image[0] = 200;
  const std::vector<uint64_t> census = CensusTransform9x7(image.data(), 15, 11);
  EXPECT_EQ(__builtin_popcountll(census[5 * 15 + 7]), 62);
  EXPECT_EQ(__builtin_popcountll(census[0]), 62 - 19);  // 4 x 5 clamped reads of the corner itself, less the centre
  const BtPlanes bt = BuildBtPlanes(image.data(), 15, 11, 63, true);
  EXPECT_EQ(bt.value.size(), 2u * 15 * 11);
  EXPECT_EQ(bt.value[0], 63);  // column 0 (mirrored: last stored column) holds the cap
}

}  // namespace
}  // namespace lumetra::dense
