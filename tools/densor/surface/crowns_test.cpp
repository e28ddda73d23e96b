#include "tools/densor/surface/crowns.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/densor/surface/grid_window.h"

namespace lumetra::dense {
namespace {

TEST(GridWindow, PlaneResidualCases) {
  const int w = 9, h = 9;
  std::vector<float> tilted(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) tilted[y * w + x] = static_cast<float>(10 + 0.3 * x - 0.2 * y);
  }
  EXPECT_NEAR(PlaneResidual(tilted, w, h, -9999.0f, 4, 4, 2), 0.0, 1e-5);
  EXPECT_NEAR(PlaneResidual(tilted, w, h, -9999.0f, 0, 0, 2), 0.0, 1e-5);  // corner window, clipped
  // Five valid cells are too few.
  std::vector<float> sparse(w * h, -9999.0f);
  for (int x = 2; x <= 6; ++x) sparse[4 * w + x] = 1.0f;
  EXPECT_EQ(PlaneResidual(sparse, w, h, -9999.0f, 4, 4, 2), 1e9);
  // All valid cells on one row: the plain spread of their heights.
  const float row[7] = {1, 3, 1, 3, 1, 3, 1};
  for (int x = 1; x <= 7; ++x) sparse[4 * w + x] = row[x - 1];
  const double mean = 13.0 / 7, spread = std::sqrt(4 * (1 - mean) * (1 - mean) / 7 + 3 * (3 - mean) * (3 - mean) / 7);
  EXPECT_NEAR(PlaneResidual(sparse, w, h, -9999.0f, 4, 4, 3), spread, 1e-6);
  // Window sums clipped at a corner.
  const BoxSums ones(w, h, [](size_t) { return 1.0; });
  EXPECT_EQ(ones.Around(0, 0, 2), 9.0);
  EXPECT_EQ(ones.Around(4, 4, 2), 25.0);
}


// The running minimum along a strided line: radius 0 keeps the line, windows
// are cut at both ends, a line shorter than the window gives its minimum
// everywhere, and the values between the strided ones are never touched.
TEST(GridWindow, WindowMinimumCases) {
  const float x = 99;  // between the strided values
  struct Case {
    int r;
    std::vector<float> in, out;
  } cases[] = {
      {0, {5, x, 3, x, 4}, {5, x, 3, x, 4}},
      {1, {5, x, 3, x, 4, x, 9, x, 1}, {3, x, 3, x, 3, x, 1, x, 1}},
      {2, {5, x, 3, x, 4, x, 9, x, 1, x, 7, x, 8, x, 6}, {3, x, 3, x, 1, x, 1, x, 1, x, 1, x, 1, x, 6}},
      {9, {5, x, 3, x, 4}, {3, x, 3, x, 3}},
  };
  WindowScratch scratch;
  for (Case& c : cases) {
    std::vector<float> line = c.in;
    WindowMinimum(line.data(), static_cast<int>((line.size() + 1) / 2), 2, c.r, scratch);
    EXPECT_EQ(line, c.out) << "r " << c.r;
  }
  // A window cut at the line's end is taken in line order, like every other
  // one: the unordered value that starts it stays, and one inside it never
  // wins over a number.
  const float nan = std::nanf("");
  std::vector<float> line = {1, 1, 1, 1, nan, 2};
  WindowMinimum(line.data(), 6, 1, 1, scratch);
  EXPECT_EQ(line[3], 1.0f);
  EXPECT_EQ(line[4], 1.0f);
  EXPECT_TRUE(std::isnan(line[5]));
  line = {4, 4, 4, 4, 3, nan};
  WindowMinimum(line.data(), 6, 1, 1, scratch);
  EXPECT_EQ(line[5], 3.0f);
}
// 30 x 30 m of 0.5 m cells over ground at 100 m: a green tree whose fused
// heights run 1 m over the ground and whose classic heights stand 6 m up,
// rough; a grey roof at 108 m that the classic surface sees 2 m higher; a
// green flat terrace at 110 m under a rough classic canopy.
struct CrownScene {
  static constexpr int kSide = 60;
  std::vector<float> fused = std::vector<float>(kSide * kSide, 100.0f);
  std::vector<float> classic = fused;
  std::vector<float> green = std::vector<float>(kSide * kSide, 0.0f);
  static bool Tree(int x, int y) { return std::hypot(x - 15, y - 15) < 6; }
  static bool Roof(int x, int y) { return x >= 35 && x < 50 && y >= 5 && y < 20; }
  static bool Terrace(int x, int y) { return x >= 30 && x < 50 && y >= 35 && y < 55; }
  CrownScene() {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const size_t i = static_cast<size_t>(y) * kSide + x;
        const float rough = ((x * 7 + y * 3) % 5) * 0.5f;
        if (Tree(x, y)) {
          fused[i] = 101.0f;
          classic[i] = 106.0f + rough;
          green[i] = 60.0f;
        } else if (Roof(x, y)) {
          fused[i] = 108.0f;
          classic[i] = 110.0f + rough;
        } else if (Terrace(x, y)) {
          fused[i] = 110.0f;
          classic[i] = 114.0f + rough;
          green[i] = 60.0f;
        }
      }
    }
  }
};

TEST(Crowns, GreenRoughCanopyTakesTheClassicHeight) {
  CrownScene scene;
  const CrownStats s = TakeCrownsFromClassic(scene.fused, scene.classic, scene.green, CrownScene::kSide,
                                             CrownScene::kSide, 0.5, CrownSettings{});
  int64_t treeTaken = 0, treeCells = 0;
  for (int y = 0; y < CrownScene::kSide; ++y) {
    for (int x = 0; x < CrownScene::kSide; ++x) {
      const size_t i = static_cast<size_t>(y) * CrownScene::kSide + x;
      if (CrownScene::Tree(x, y)) {
        ++treeCells;
        treeTaken += scene.fused[i] == scene.classic[i];
      } else if (CrownScene::Roof(x, y)) {
        EXPECT_EQ(scene.fused[i], 108.0f) << "grey roof changed at " << x << "," << y;
      } else if (CrownScene::Terrace(x, y)) {
        // The smooth terrace stands high above the ground: it keeps its height
        // except along its rough border.
        if (x > 32 && x < 47 && y > 37 && y < 52) {
          EXPECT_EQ(scene.fused[i], 110.0f) << x << "," << y;
        }
      }
    }
  }
  EXPECT_GE(treeTaken * 10, treeCells * 9) << treeTaken << " of " << treeCells;
  EXPECT_GT(s.flatSkipped, 0);
  EXPECT_GE(s.cells, treeTaken);

  // With no smoothness test every candidate takes the classic height, the terrace too.
  CrownScene open;
  CrownSettings always;
  always.flat = 0;
  const CrownStats t = TakeCrownsFromClassic(open.fused, open.classic, open.green, CrownScene::kSide,
                                             CrownScene::kSide, 0.5, always);
  EXPECT_EQ(t.flatSkipped, 0);
  EXPECT_EQ(open.fused[45 * CrownScene::kSide + 40], open.classic[45 * CrownScene::kSide + 40]);
  // A classic surface of another size changes nothing.
  std::vector<float> small(10, 120.0f);
  EXPECT_EQ(TakeCrownsFromClassic(open.fused, small, open.green, CrownScene::kSide, CrownScene::kSide, 0.5, {}).cells,
            0);
}

}  // namespace
}  // namespace lumetra::dense
