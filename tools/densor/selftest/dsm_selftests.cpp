#include "tools/densor/selftest/dsm_selftests.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/outlines.h"

namespace lumetra::dense {

namespace {

constexpr float kEmptyCell = -9999.0f;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

void ReportCheck(std::string& report, bool& passed, bool ok, const std::string& text) {
  report += ok ? "  ok    " : "  FAIL  ";
  report += text;
  report += '\n';
  passed = passed && ok;
}

bool HoleFillSelfTest(std::string* report) {
  const int W = 300, H = 240;
  const double cell = 0.1;
  std::vector<double> truth(static_cast<size_t>(W) * H);
  std::vector<float> input(truth.size());
  std::vector<uint8_t> area(truth.size(), 1), mask;
  auto at = [&](int r, int c) { return static_cast<size_t>(r) * W + c; };
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      truth[at(r, c)] = static_cast<float>(100 + 0.02 * c - 0.01 * r);
      input[at(r, c)] = static_cast<float>(truth[at(r, c)]);
      if (c >= 280) area[at(r, c)] = 0;
    }
  }
  auto empty = [&](int r0, int r1, int c0, int c1) {
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) input[at(r, c)] = kEmptyCell;
    }
  };
  auto raise = [&](int r0, int r1, int c0, int c1, auto by) {
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        truth[at(r, c)] = static_cast<float>(truth[at(r, c)] + by(r));
        input[at(r, c)] = static_cast<float>(truth[at(r, c)]);
      }
    }
  };
  auto inRound = [](int r, int c) { return std::hypot(r - 150.0, c - 170.0) < 45; };
  empty(100, 104, 50, 54);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      if (inRound(r, c)) input[at(r, c)] = kEmptyCell;
    }
  }
  empty(0, 9, 0, W - 1);
  empty(10, 59, 20, 23);
  empty(0, H - 1, 280, 299);
  raise(215, 239, 10, 39, [](int) { return 12.0; });
  empty(205, 214, 10, 39);
  raise(125, 194, 60, 84, [](int) { return 12.0; });
  raise(125, 194, 85, 99, [](int) { return 6.0; });
  empty(150, 157, 62, 69);
  empty(170, 177, 81, 88);
  raise(20, 79, 150, 229, [](int r) { return 10 + 3 * (1 - std::fabs(r + 0.5 - 50) / 30); });
  empty(40, 59, 180, 199);
  empty(135, 142, 60, 67);

  const HoleFillStats s = FillDsmHoles(input, mask, area, W, H, cell, kEmptyCell);
  auto largestError = [&](int r0, int r1, int c0, int c1, auto inside) {
    double worst = 0;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        if (inside(r, c)) worst = std::max(worst, std::fabs(static_cast<double>(input[at(r, c)]) - truth[at(r, c)]));
      }
    }
    return worst;
  };
  auto all = [](int, int) { return true; };
  std::string text;
  bool passed = true;
  const double small = largestError(100, 104, 50, 54, all);
  ReportCheck(text, passed, small < 0.01, Format("small hole filled, max error %.4f m", small));
  const double round = largestError(0, H - 1, 0, W - 1, inRound);
  ReportCheck(text, passed, round < 0.02, Format("big round hole (64 m2) filled, max error on a plane %.4f m", round));
  const double street = largestError(205, 214, 10, 39, all);
  ReportCheck(text, passed, street < 2.0,
              Format("the street hidden by a 12 m wall near street level, max error %.3f m", street));
  const double eave = largestError(150, 157, 62, 69, all);
  ReportCheck(text, passed, eave < 0.05, Format("a hole inside a roof near the eave stays on the roof, max error %.3f m", eave));
  double lowest = 1e30;
  for (int r = 170; r <= 177; ++r) {
    for (int c = 81; c <= 88; ++c) {
      lowest = std::min(lowest, static_cast<double>(input[at(r, c)]) - (truth[at(r, c)] - (c <= 84 ? 12 : 6)));
    }
  }
  ReportCheck(text, passed, lowest > 5.5,
              Format("a hole on the step between two roofs, lowest %.2f m over the street (low roof 6 m)", lowest));
  const double ridge = largestError(40, 59, 180, 199, all);
  ReportCheck(text, passed, ridge < 0.1,
              Format("a hole across a ridge filled with the two pitches, max error %.3f m (%d hole(s) with pitches)", ridge,
                     s.pitchHoles));
  std::vector<double> overStreet;
  for (int r = 135; r <= 142; ++r) {
    for (int c = 60; c <= 67; ++c) overStreet.push_back(static_cast<double>(input[at(r, c)]) - (truth[at(r, c)] - 12));
  }
  std::nth_element(overStreet.begin(), overStreet.begin() + 32, overStreet.end());
  ReportCheck(text, passed, overStreet[32] > 9.0,
              Format("a pitch empty down to the eave stays on the roof: median %.2f m over the street (roof 12 m)",
                     overStreet[32]));
  int filledOutside = 0;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const bool outside = r <= 9 || (r >= 10 && r <= 59 && c >= 20 && c <= 23) || c >= 280;
      filledOutside += outside && input[at(r, c)] != kEmptyCell;
    }
  }
  ReportCheck(text, passed, filledOutside == 0,
              Format("empty space round the block and outside the area left empty: %d cells filled", filledOutside));
  text += Format("%d holes, %lld cells, largest %.1f m2, %.2f s\n", s.holes, static_cast<long long>(s.holeCells),
                 s.largestHoleM2, s.holeSeconds);
  if (report) *report = text;
  return passed;
}

bool OutlineSelfTest(std::string* report) {
  const int W = 400, H = 300;
  const double cell = 0.2;
  std::mt19937 engine(7);
  auto uniform = [&] {
    const double u1 = engine(), u2 = engine();
    return (u2 * 2097152.0 + std::floor(u1 / 2048.0)) * std::ldexp(1.0, -53);
  };
  const double sn = std::sin(20 * M_PI / 180), cs = std::cos(20 * M_PI / 180);
  std::vector<float> grid(static_cast<size_t>(W) * H);
  std::vector<uint8_t> trueBuilding(grid.size(), 0);
  std::vector<double> groundOf(grid.size());
  auto treeDistance = [](int i, int j) { return std::hypot(j + 0.5 - 320, i + 0.5 - 220); };
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const size_t k = static_cast<size_t>(i) * W + j;
      const double t = 100 + 0.002 * j;
      groundOf[k] = t;
      const double u = sn * (i + 0.5 - 150) + cs * (j + 0.5 - 150);
      const double v = cs * (i + 0.5 - 150) - sn * (j + 0.5 - 150);
      trueBuilding[k] = std::fabs(u) <= 60 && std::fabs(v) <= 35;
      const double uBound = 60 + (std::sin(2 * M_PI * v / 15) >= 0 ? 2.5 : -2.5);
      const double vBound = 35 + (std::sin(2 * M_PI * u / 15) >= 0 ? 2.5 : -2.5);
      double z = t;
      if (std::fabs(u) <= uBound && std::fabs(v) <= vBound) z = t + 8 + 3 * (1 - std::min(std::fabs(v) / 35, 1.0));
      const double r1 = uniform();
      if (treeDistance(i, j) < 15 + 3 * (r1 - 0.5)) z = t + 7 + (uniform() - 0.5);
      grid[k] = static_cast<float>(z);
    }
  }
  const std::vector<float> before = grid;
  const StraightenResult s = StraightenOutlinesPass(grid, W, H, cell, kEmptyCell, StraightenOptions{}, 1);
  auto wrong = [&](const std::vector<float>& g, size_t k) {
    return (g[k] - groundOf[k] > 4) != static_cast<bool>(trueBuilding[k]);
  };
  int wrongBefore = 0, wrongAfter = 0, treeChanged = 0;
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const size_t k = static_cast<size_t>(i) * W + j;
      if (treeDistance(i, j) >= 25) {
        wrongBefore += wrong(before, k);
        wrongAfter += wrong(grid, k);
      } else {
        treeChanged += grid[k] != before[k];
      }
    }
  }
  int cornerBefore = 0, cornerAfter = 0;
  for (int su : {-1, 1}) {
    for (int sv : {-1, 1}) {
      const int row = static_cast<int>(150 + 60 * sn * su + 35 * cs * sv);
      const int column = static_cast<int>(150 + 60 * cs * su - 35 * sn * sv);
      for (int i = row - 5; i <= row + 5; ++i) {
        for (int j = column - 5; j <= column + 5; ++j) {
          if (i < 0 || j < 0 || i >= H || j >= W) continue;
          const size_t k = static_cast<size_t>(i) * W + j;
          cornerBefore += wrong(before, k);
          cornerAfter += wrong(grid, k);
        }
      }
    }
  }
  std::string text;
  bool passed = true;
  ReportCheck(text, passed, wrongBefore >= 3 * wrongAfter,
              Format("building outline: %d cells on the wrong side before, %d after (%d runs, %.1f m)", wrongBefore,
                     wrongAfter, static_cast<int>(s.runCount), s.lengthM));
  ReportCheck(text, passed, cornerBefore >= cornerAfter,
              Format("corners not worse: %d cells on the wrong side within 1 m of them before, %d after", cornerBefore,
                     cornerAfter));
  ReportCheck(text, passed, treeChanged == 0, Format("tree untouched: %d cells changed", treeChanged));
  text += Format("%d outlines; runs: %d short, %d two-sided, %d rough; %lld cells to the roof, %lld to the ground, %.2f s\n",
                 static_cast<int>(s.outlines), s.shortRuns, s.twoSidedRuns, s.roughRuns,
                 static_cast<long long>(s.cellsToRoof), static_cast<long long>(s.cellsToGround), s.seconds);
  if (report) *report = text;
  return passed;
}

}  // namespace lumetra::dense
