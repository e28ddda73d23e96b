#include "tools/densor/matching/stereo_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/densor/gpu_sgm.h"
#include "tools/densor/matching/ort_runtime.h"

namespace lumetra::dense {
namespace {

constexpr int kTile = 256;

// A textured pair with a constant disparity d: right(x) = left(x + d), so the
// left pixel x finds its partner at x - d.
struct NetShiftedPair {
  int width, height;
  std::vector<uint8_t> left, right;
  NetShiftedPair(int w, int h, int d) : width(w), height(h), left(size_t(w) * h), right(size_t(w) * h) {
    std::mt19937 random(7);
    std::vector<uint8_t> texture(size_t(w + d) * h);
    for (uint8_t& v : texture) v = static_cast<uint8_t>(random() & 0xFF);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        left[size_t(y) * w + x] = texture[size_t(y) * (w + d) + x];
        right[size_t(y) * w + x] = texture[size_t(y) * (w + d) + x + d];
      }
    }
  }
};

// A stand-in network that really matches: each tile row takes the shift s
// (0 .. maxShift) with the smallest mean absolute difference between left x
// and right x - s; pixels without a partner in the tile are NaN. It sees only
// the two tiles, so a tile placed or shifted wrongly gives wrong disparities.
// Each run reports kNetRunMs as the network's own time.
constexpr double kNetRunMs = 2.5;
NetworkTileFn NetRowMatcher(int T, int maxShift) {
  return [T, maxShift](const float* left, const float* right, float* out) {
    for (int y = 0; y < T; ++y) {
      const float* l = left + size_t(y) * T;
      const float* r = right + size_t(y) * T;
      int best = 0;
      double bestCost = std::numeric_limits<double>::max();
      for (int s = 0; s <= maxShift; ++s) {
        double cost = 0;
        for (int x = s; x < T; ++x) cost += std::fabs(l[x] - r[x - s]);
        cost /= (T - s);
        if (cost < bestCost) {
          bestCost = cost;
          best = s;
        }
      }
      for (int x = 0; x < T; ++x) out[size_t(y) * T + x] = x >= best ? float(best) : std::nanf("");
    }
    return kNetRunMs;
  };
}

TEST(StereoNetwork, ModelInputShapes) {
  const struct {
    std::vector<int64_t> dims;
    int side;
  } cases[] = {
      {{1, 3, 1024, 1024}, 1024}, {{1, 3, 256, 256}, 256},   {{-1, 3, 512, 512}, 512},  // batch not checked
      {{1, 3, 255, 255}, 0},      {{1, 3, 512, 640}, 0},     {{3, 512, 512}, 0},
      {{1, 1, 3, 512, 512}, 0},   {{1, 3, -1, -1}, 0},       {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkTileSide(c.dims), c.side) << c.dims.size();
}

TEST(StereoNetwork, PlainTilingRecoversTheShiftAtTheWidestRange) {
  // R = T - 160 is the widest range the plain tiling takes; the raster needs
  // several tiles across and down.
  const int R = kTile - 160, d = 23;
  const NetShiftedPair pair(700, 300, d);
  std::vector<int16_t> out(pair.left.size(), 7);
  std::string error;
  NetworkMatchResult result;
  ASSERT_TRUE(MatchWithTileNetwork(kTile, NetRowMatcher(kTile, R + 20), pair.left.data(), pair.right.data(), pair.width,
                                   pair.height, R, out.data(), &error, &result, nullptr, true))
      << error;
  EXPECT_GE(result.tiles, 2 * 2 * 6);  // forward and mirrored passes, 2 rows of at least 6 tiles
  // The inference time is the network's own runs, not the tiling around them.
  EXPECT_DOUBLE_EQ(result.inferenceMs, kNetRunMs * result.tiles);
  int wrong = 0;
  for (int y = 0; y < pair.height; ++y) {
    for (int x = 0; x < pair.width; ++x) {
      const int16_t v = out[size_t(y) * pair.width + x];
      if (x < R) {
        ASSERT_EQ(v, -16) << x << "," << y;  // columns left of R are never matched
      } else if (v != 16 * d) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // One more column of range leaves no room in the tile; out is untouched.
  std::vector<int16_t> untouched(pair.left.size(), 7);
  EXPECT_FALSE(MatchWithTileNetwork(kTile, NetRowMatcher(kTile, R), pair.left.data(), pair.right.data(), pair.width,
                                    pair.height, R + 1, untouched.data(), &error, nullptr, nullptr, false));
  EXPECT_EQ(error, "parallax range 97 px leaves no room in the 256 px tile");
  EXPECT_EQ(untouched, std::vector<int16_t>(pair.left.size(), 7));
}

TEST(StereoNetwork, NarrowRasterAndDisparityLimit) {
  // Narrower and lower than one tile: one tile, the outside fed as 0. A
  // disparity of exactly R is not kept.
  const int R = 40;
  for (const int d : {12, R}) {
    const NetShiftedPair pair(200, 120, d);
    std::vector<int16_t> out(pair.left.size(), 0);
    NetworkMatchResult result;
    std::string error;
    ASSERT_TRUE(MatchWithTileNetwork(kTile, NetRowMatcher(kTile, 60), pair.left.data(), pair.right.data(), pair.width,
                                     pair.height, R, out.data(), &error, &result, nullptr, false))
        << error;
    EXPECT_EQ(result.tiles, 1);
    const int16_t expected = d < R ? int16_t(16 * d) : int16_t(-16);
    EXPECT_EQ(out[size_t(60) * pair.width + 150], expected) << d;
  }
}

TEST(StereoNetwork, BandGuidedTilingShiftsTheRightTiles) {
  // A parallax range far wider than the tile allows plain tiling; the band
  // from the coarser level (here around the true shift) moves every right tile.
  const int R = 400, d = 310, n = 16;
  const NetShiftedPair pair(1100, 140, d);
  std::vector<int16_t> bandStart(size_t(pair.width - R) * pair.height, int16_t(d - 8));
  NetworkBand band{bandStart.data(), pair.width - R, n};
  std::vector<int16_t> out(pair.left.size(), 0);
  std::string error;
  NetworkMatchResult result;
  ASSERT_TRUE(MatchWithTileNetwork(kTile, NetRowMatcher(kTile, n + 8), pair.left.data(), pair.right.data(), pair.width,
                                   pair.height, R, out.data(), &error, &result, &band, false))
      << error;
  int right = 0, total = 0;
  for (int y = 0; y < pair.height; ++y) {
    for (int x = R; x < pair.width; ++x) {
      ++total;
      right += out[size_t(y) * pair.width + x] == 16 * d;
    }
  }
  EXPECT_EQ(right, total);

  // A guide of the wrong width, or without a band width, is ignored: the
  // plain tiling then refuses the range.
  for (NetworkBand bad : {NetworkBand{bandStart.data(), pair.width - R - 1, n}, NetworkBand{bandStart.data(), pair.width - R, 0}}) {
    EXPECT_FALSE(MatchWithTileNetwork(kTile, NetRowMatcher(kTile, n), pair.left.data(), pair.right.data(), pair.width,
                                      pair.height, R, out.data(), &error, nullptr, &bad, false));
    EXPECT_EQ(error, "parallax range 400 px leaves no room in the 256 px tile");
  }
  // A band spread wider than the tile can take.
  std::vector<int16_t> spread = bandStart;
  spread[0] = 0;
  band.bandStart = spread.data();
  EXPECT_FALSE(MatchWithTileNetwork(kTile, NetRowMatcher(kTile, n), pair.left.data(), pair.right.data(), pair.width,
                                    pair.height, R, out.data(), &error, nullptr, &band, false));
  EXPECT_EQ(error, "local parallax spread 318 px leaves no room in the 256 px tile");
}

TEST(StereoNetwork, DisagreeingTilesAndRuntimeErrors) {
  // Every tile answers a different constant: pixels that two tiles cover are
  // dropped whatever their weights; pixels one tile owns alone keep its value.
  const int R = 20;
  const NetShiftedPair pair(600, 100, 5);
  int calls = 0;
  NetworkTileFn stepping = [&](const float*, const float*, float* out) {
    std::fill(out, out + kTile * kTile, 30.0f + 3.0f * float(calls++));
    return 0.0;
  };
  std::vector<int16_t> out(pair.left.size(), 0);
  std::string error;
  ASSERT_TRUE(MatchWithTileNetwork(kTile, stepping, pair.left.data(), pair.right.data(), pair.width, pair.height, 1000,
                                   out.data(), &error, nullptr, nullptr, false) == false);
  ASSERT_TRUE(MatchWithTileNetwork(kTile, stepping, pair.left.data(), pair.right.data(), pair.width, pair.height, R + 40,
                                   out.data(), &error, nullptr, nullptr, false))
      << error;
  // First tile owns columns 0 .. 191; the second starts at 192 - 60 - 32 = 100
  // and rises over 192 .. 223, where the first one falls.
  EXPECT_EQ(out[50 * pair.width + 100], 16 * 30);
  EXPECT_EQ(out[50 * pair.width + 200], -16);
  EXPECT_EQ(out[50 * pair.width + 230], 16 * 33);

  NetworkTileFn failing = [](const float*, const float*, float*) -> double { throw OrtError("device lost", 6); };
  std::vector<int16_t> kept(pair.left.size(), 3);
  NetworkMatchResult result;
  EXPECT_FALSE(MatchWithTileNetwork(kTile, failing, pair.left.data(), pair.right.data(), pair.width, pair.height, R,
                                    kept.data(), &error, &result, nullptr, false));
  EXPECT_EQ(error, "network: device lost");
  EXPECT_EQ(kept, std::vector<int16_t>(pair.left.size(), 3));
}

TEST(StereoNetwork, WithoutModelTheLoadFailsOnceForTheProcess) {
  // No model lies next to the test program: the load fails, the next call
  // answers the same at once, Match leaves the output alone.
  std::string first, second;
  StereoNetwork& net = StereoNetwork::Instance();
  ASSERT_FALSE(net.Load(&first));
  EXPECT_EQ(first, "missing raft_stereo_1024_16.onnx next to the executable");
  EXPECT_FALSE(net.Load(&second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(net.TileSize(), 0);
  EXPECT_EQ(net.Label(), "");
  std::vector<uint8_t> grey(64 * 64, 100);
  std::vector<int16_t> out(64 * 64, 5);
  std::string error;
  EXPECT_FALSE(net.Match(grey.data(), grey.data(), 64, 64, 16, out.data(), &error, nullptr, nullptr, false, nullptr));
  EXPECT_EQ(error, first);
  EXPECT_EQ(out, std::vector<int16_t>(64 * 64, 5));
}

TEST(OrtRuntime, MissingRuntimeSaysWhyAndAdapterLabelsAreAscii) {
  std::string first, second;
  if (OrtRuntime::Get().Ensure(&first)) GTEST_SKIP() << "ONNX Runtime and a CUDA card are present here";
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(OrtRuntime::Get().Ensure(&second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(NarrowAscii("GeForce RTX \xC3\xBC" "ber 4090"), "GeForce RTX ?ber 4090");
  EXPECT_EQ(NarrowAscii("plain"), "plain");
}

TEST(OrtRuntime, TheCardWithTheMostOwnMemoryIsTakenTheFirstOfEquals) {
  constexpr size_t kGiB = size_t{1} << 30;
  struct Case {
    const char* name;
    std::vector<CudaDeviceInfo> devices;
    int taken;
    std::string label;
  } cases[] = {
      {"no device", {}, -1, ""},
      {"no memory of its own", {{0, "Tegra", 0}}, -1, ""},
      {"equal memory", {{0, "RTX A", 8 * kGiB}, {1, "RTX B", 8 * kGiB}}, 0, "RTX A, 8 GB"},
      {"larger later", {{0, "GTX 1050", 2 * kGiB}, {1, "RTX 4090", 24 * kGiB}, {2, "RTX 3060", 12 * kGiB}}, 1,
       "RTX 4090, 24 GB"},
      {"description unreadable", {{0, "", 16 * kGiB, 0, 0, false}, {1, "RTX 3060", 12 * kGiB}}, 1, "RTX 3060, 12 GB"},
      {"accented name", {{3, "Carte graphique d\xC3\xA9" "di\xC3\xA9" "e", 12 * kGiB - kGiB / 4}}, 3,
       "Carte graphique d?di?e, 12 GB"},
  };
  for (const Case& c : cases) {
    std::string label;
    EXPECT_EQ(PickLargestDevice(c.devices, &label), c.taken) << c.name;
    EXPECT_EQ(label, c.label) << c.name;
  }
}

}  // namespace
}  // namespace lumetra::dense
