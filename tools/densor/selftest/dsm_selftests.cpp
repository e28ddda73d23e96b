/*
 * Builds synthetic height grids whose true surface is known, runs the surface passes on them and
 * compares the outcome with that truth. The grids mix shapes a pass must repair with shapes it
 * must leave alone, so both missed and unwanted changes fail a test. Random draws come from fixed
 * seeds in a fixed order, so adding, removing or moving a draw changes the surface that follows
 * it. The functions return the combined verdict and put the measured numbers in the report.
 */
#include "tools/densor/selftest/dsm_selftests.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

#include "tools/densor/dsm_filters.h"
#include "tools/densor/surface/hole_fill.h"
#include "tools/densor/surface/outlines.h"
#include "tools/densor/surface/roof_fill.h"
#include "tools/densor/surface/water.h"

namespace lumetra::dense {

namespace {

// The value is exact in float, so cells can be compared with it by == and !=.
constexpr float kEmptyCell = -9999.0f;

// The attribute sits on a separate declaration so that the compiler checks the arguments against
// the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

// The flag can go from true to false but not back, and the caller carries on after a failure, so
// the report lists the later checks too.
void ReportCheck(std::string& report, bool& passed, bool ok, const std::string& text) {
  report += ok ? "  ok    " : "  FAIL  ";
  report += text;
  report += '\n';
  passed = passed && ok;
}

// Keeps the full surface in truth and cuts holes into input. FillDsmHoles works on input in place,
// and the error in a hole is the difference between the two afterwards.
bool HoleFillSelfTest(std::string* report) {
  const int W = 300, H = 240;
  const double cell = 0.1;
  std::vector<double> truth(static_cast<size_t>(W) * H);
  std::vector<float> input(truth.size());
  std::vector<uint8_t> area(truth.size(), 1), mask;
  auto at = [&](int r, int c) { return static_cast<size_t>(r) * W + c; };
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      // The plane is rounded to float before it is stored as truth, so untouched cells differ by
      // exactly zero. It rises 2 cm per column and falls 1 cm per row: row 100, column 50 is at
      // 100 m.
      truth[at(r, c)] = static_cast<float>(100 + 0.02 * c - 0.01 * r);
      input[at(r, c)] = static_cast<float>(truth[at(r, c)]);
      // The last 20 columns lie outside the area to be filled.
      if (c >= 280) area[at(r, c)] = 0;
    }
  }
  auto empty = [&](int r0, int r1, int c0, int c1) {
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) input[at(r, c)] = kEmptyCell;
    }
  };
  // Raises truth and input together, which overwrites any hole in the rectangle. A roof must
  // therefore be raised before a hole is cut into it. The height is a function of the row so that
  // a roof can slope.
  auto raise = [&](int r0, int r1, int c0, int c1, auto by) {
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        truth[at(r, c)] = static_cast<float>(truth[at(r, c)] + by(r));
        input[at(r, c)] = static_cast<float>(truth[at(r, c)]);
      }
    }
  };
  // A radius of 45 cells is 4.5 m, which gives the 64 m2 named in the report.
  auto inRound = [](int r, int c) { return std::hypot(r - 150.0, c - 170.0) < 45; };
  empty(100, 104, 50, 54);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      if (inRound(r, c)) input[at(r, c)] = kEmptyCell;
    }
  }
  // This strip touches the grid's edge, and the notch on the next line hangs from it, 4 cells wide
  // and 50 long. Both belong to the space round the block and must stay empty, as must the columns
  // outside the area.
  empty(0, 9, 0, W - 1);
  empty(10, 59, 20, 23);
  empty(0, H - 1, 280, 299);
  raise(215, 239, 10, 39, [](int) { return 12.0; });
  // The strip lies against the 12 m wall on one long side and the street on the other. Its truth
  // is the street, so heights taken from the wall would show as an error of up to 12 m.
  empty(205, 214, 10, 39);
  raise(125, 194, 60, 84, [](int) { return 12.0; });
  // The low roof adjoins the high one at column 85, and the hole cut at columns 81 to 88 lies
  // across that step.
  raise(125, 194, 85, 99, [](int) { return 6.0; });
  // Two columns of measured roof remain between this hole and the eave at column 60.
  empty(150, 157, 62, 69);
  empty(170, 177, 81, 88);
  // The ridge runs between rows 49 and 50. Row 20 is raised by 10 + 3 x (1 - 29.5 / 30) = 10.05 m
  // and row 50 by 12.95 m, so a flat patch across the ridge would miss the truth.
  raise(20, 79, 150, 229, [](int r) { return 10 + 3 * (1 - std::fabs(r + 0.5 - 50) / 30); });
  empty(40, 59, 180, 199);
  // This hole begins at column 60 itself, so no measured roof is left between it and the street.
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
      // Taking off the roof's own height, 12 m up to column 84 and 6 m beyond, gives the street
      // below. Either roof's height is accepted on the step, but not a sink towards the street.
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
  // The hole has 64 cells, so index 32 is the upper median. Using it lets some cells by the open
  // eave come out low.
  std::nth_element(overStreet.begin(), overStreet.begin() + 32, overStreet.end());
  ReportCheck(text, passed, overStreet[32] > 9.0,
              Format("a pitch empty down to the eave stays on the roof: median %.2f m over the street (roof 12 m)",
                     overStreet[32]));
  int filledOutside = 0;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      // These are the three regions emptied above that must not be filled; the loop counts any
      // cell in them that now holds a height.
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

// Draws a building turned by 20 degrees with toothed walls, and a round tree. Straightening must
// bring the walls nearer to the true rectangle without harming its corners or touching the tree.
bool OutlineSelfTest(std::string* report) {
  const int W = 400, H = 300;
  const double cell = 0.2;
  std::mt19937 engine(7);
  auto uniform = [&] {
    const double u1 = engine(), u2 = engine();
    // Two 32-bit draws make one 53-bit fraction in [0, 1), the second draw supplying the high
    // bits.
    return (u2 * 2097152.0 + std::floor(u1 / 2048.0)) * std::ldexp(1.0, -53);
  };
  const double sn = std::sin(20 * M_PI / 180), cs = std::cos(20 * M_PI / 180);
  std::vector<float> grid(static_cast<size_t>(W) * H);
  std::vector<uint8_t> trueBuilding(grid.size(), 0);
  std::vector<double> groundOf(grid.size());
  // The distance is in cells, so the tree's mean radius of 15 is 3 m.
  auto treeDistance = [](int i, int j) { return std::hypot(j + 0.5 - 320, i + 0.5 - 220); };
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const size_t k = static_cast<size_t>(i) * W + j;
      const double t = 100 + 0.002 * j;
      groundOf[k] = t;
      // u and v are the cell centre's offsets along the building's own axes, counted in cells from
      // its middle. Half sizes of 60 and 35 cells make it 24 x 14 m.
      const double u = sn * (i + 0.5 - 150) + cs * (j + 0.5 - 150);
      const double v = cs * (i + 0.5 - 150) - sn * (j + 0.5 - 150);
      trueBuilding[k] = std::fabs(u) <= 60 && std::fabs(v) <= 35;
      // The wall jumps by 2.5 cells outwards or inwards, switching every 7.5 cells along its
      // length. At v = 3 the sine is positive and the limit is 62.5; at v = 10 it is negative and
      // the limit is 57.5.
      const double uBound = 60 + (std::sin(2 * M_PI * v / 15) >= 0 ? 2.5 : -2.5);
      const double vBound = 35 + (std::sin(2 * M_PI * u / 15) >= 0 ? 2.5 : -2.5);
      double z = t;
      // The roof falls from 11 m above ground at the middle to 8 m at the true wall. The min keeps
      // the outward teeth at 8 m rather than lower.
      if (std::fabs(u) <= uBound && std::fabs(v) <= vBound) z = t + 8 + 3 * (1 - std::min(std::fabs(v) / 35, 1.0));
      // One number is drawn for every cell, and a second only inside the tree. The tree's edge
      // thus varies between 13.5 and 16.5 cells and its top between 6.5 and 7.5 m.
      const double r1 = uniform();
      if (treeDistance(i, j) < 15 + 3 * (r1 - 0.5)) z = t + 7 + (uniform() - 0.5);
      grid[k] = static_cast<float>(z);
    }
  }
  // The pass edits grid in place, so the starting heights are kept for the comparison.
  const std::vector<float> before = grid;
  const StraightenResult s = StraightenOutlinesPass(grid, W, H, cell, kEmptyCell, StraightenOptions{}, 1);
  auto wrong = [&](const std::vector<float>& g, size_t k) {
    // A cell counts as building when it is over 4 m above ground, half the lowest roof height. It
    // is wrong when that disagrees with the true rectangle.
    return (g[k] - groundOf[k] > 4) != static_cast<bool>(trueBuilding[k]);
  };
  int wrongBefore = 0, wrongAfter = 0, treeChanged = 0;
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const size_t k = static_cast<size_t>(i) * W + j;
      // The tree reaches 16.5 cells at most, so a limit of 25 keeps it out of the outline counts.
      // Within the limit any change of height is counted instead.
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
      // Turns the corner (60 su, 35 sv) back into grid axes. For su = sv = 1 it falls at row 203,
      // column 194. The window of 5 cells to each side reaches 1 m.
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
  // The wrong cells must fall to a third or less: 300 before allows 100 after.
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



namespace {

// A synthetic surface with its truth, texture and support; x east and y
// north from the south-west corner of the grid.
struct RoofScene {
  int width = 0, height = 0;
  double cell = 0;
  std::vector<double> truth;
  std::vector<float> measured, texture;
  std::vector<uint8_t> support;

  // The other arrays take their size from truth, so truth must stay declared ahead of them;
  // members are initialised in declaration order.
  RoofScene(int w, int h, double c)
      : width(w), height(h), cell(c), truth(static_cast<size_t>(w) * h), measured(truth.size()),
        texture(truth.size()), support(truth.size(), 8) {}
  double X(int col) const { return col * cell; }
  // Row 0 is the north edge: with 500 rows of 0.1 m it has y = 49.9, and the last row has y = 0.
  double Y(int row) const { return (height - 1 - row) * cell; }
  // Calls body(index, x, y) for the cells of [x0, x1) x [y0, y1).
  template <typename Body>
  int ForRect(double x0, double x1, double y0, double y1, Body body) const {
    int n = 0;
    for (int r = 0; r < height; ++r) {
      const double y = Y(r);
      // The upper bounds are excluded, so rectangles that share an edge share no cell.
      if (y < y0 || y >= y1) continue;
      for (int c = 0; c < width; ++c) {
        const double x = X(c);
        if (x < x0 || x >= x1) continue;
        body(static_cast<size_t>(r) * width + c, x, y);
        ++n;
      }
    }
    return n;
  }
  // Overwrites the whole measured surface, so it has to run before holes or objects are added.
  // Truth stays free of noise; the measured heights get 1 cm of it, and the texture varies by 15
  // round 120.
  template <typename Truth>
  void Build(std::mt19937& rng, Truth truthAt) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) {
        const size_t i = static_cast<size_t>(r) * width + c;
        truth[i] = truthAt(X(c), Y(r));
        measured[i] = static_cast<float>(truth[i] + 0.01 * gauss(rng));
        texture[i] = static_cast<float>(120 + 15 * gauss(rng));
      }
    }
  }
  // Clears the measurement alone. Truth keeps the surface that the filling is compared with.
  void Empty(double x0, double x1, double y0, double y1) {
    ForRect(x0, x1, y0, y1, [&](size_t i, double, double) { measured[i] = kEmptyCell; });
  }
  // Largest |result - truth| over the cells whose mask is `expected`, and the
  // share of cells whose mask is not (1 for a rectangle without cells).
  std::pair<double, double> Measure(const std::vector<float>& result, const std::vector<uint8_t>& mask, double x0,
                                    double x1, double y0, double y1, int expected) const {
    double error = 0;
    int other = 0;
    const int n = ForRect(x0, x1, y0, y1, [&](size_t i, double, double) {
      // A negative expected value accepts any non-zero mask. The error covers matching cells only,
      // so a skipped cell does not raise it; callers have to check the returned share as well.
      const bool match = expected < 0 ? mask[i] != 0 : mask[i] == expected;
      if (match) {
        error = std::max(error, std::fabs(static_cast<double>(result[i]) - truth[i]));
      } else {
        ++other;
      }
    });
    return {error, n > 0 ? static_cast<double>(other) / n : 1.0};
  }
  // Goes by the mask and not by the heights.
  int Changed(const std::vector<uint8_t>& mask, double x0, double x1, double y0, double y1, int* total = nullptr) const {
    int changed = 0;
    const int n = ForRect(x0, x1, y0, y1, [&](size_t i, double, double) { changed += mask[i] != 0; });
    if (total) *total = n;
    return changed;
  }
};

}  // namespace

bool RoofFillSelfTest(std::string* report) {
  std::string text;
  bool passed = true;
  // Scene 1: a gable roof and a barrel vault with holes, a speck, a dent and a
  // chimney; a tree, a banked mound and a raised field that are no roofs.
  RoofScene one(700, 500, 0.1);
  std::mt19937 rng(7);
  one.Build(rng, [](double x, double y) {
    // The ground climbs 5 mm per metre. East of x = 62 a field rises one for one until it stands 4
    // m higher at x = 66.
    double z = 100 + 0.005 * x;
    if (x > 62) z += std::min(x - 62, 4.0);
    if (x > 32 && x < 46 && y > 22 && y < 36) {
      // d is the distance to the nearest side of the mound, so its banks climb over 3 m to a flat
      // top 4 m up.
      const double d = std::min(std::min(x - 32, 46 - x), std::min(y - 22, 36 - y));
      z += 4 * std::min(d / 3, 1.0);
    }
    // The ridge is at 109 m along y = 10, and the eaves, 5 m away, are at 106 m.
    if (x >= 5 && x < 25 && y >= 5 && y < 15) z = 109 - 0.6 * std::fabs(y - 10);
    // The vault is an arc of radius 10 m over a half width of 5 m. The constant is sqrt(100 - 25),
    // so the edge starts at 103 m and the crown reaches about 104.34 m.
    if (x >= 5 && x < 25 && y >= 25 && y < 35) z = 103 + std::sqrt(100 - (y - 30) * (y - 30)) - 8.660254037844387;
    return z;
  });
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // Independent heights between 103 and 108 m stand in for a tree. Truth is not changed here,
  // because this region is checked through the mask alone.
  one.ForRect(40, 46, 5, 11, [&](size_t i, double, double) { one.measured[i] = static_cast<float>(103 + 5 * uniform(rng)); });
  one.Empty(8, 20, 11, 12);
  one.Empty(10, 22, 31, 32);
  // The speck and the dent get a constant texture as well as a wrong height. The chimney further
  // down keeps the varied texture from Build, which is the contrast the checks rely on.
  one.ForRect(12, 12.5, 7, 7.5, [&](size_t i, double, double) { one.measured[i] += 0.5f, one.texture[i] = 120; });
  one.ForRect(15, 17, 7, 8.5, [&](size_t i, double, double) { one.measured[i] -= 0.4f, one.texture[i] = 90; });
  one.ForRect(20, 21.5, 12, 13.5, [&](size_t i, double, double) { one.measured[i] += 1.5f; });
  // The 20 northern rows form a 2 m strip along the edge that must not be filled.
  for (size_t i = 0; i < static_cast<size_t>(20) * one.width; ++i) one.measured[i] = kEmptyCell;
  // FillRoofs changes the heights it is given, so it works on a copy.
  std::vector<float> result = one.measured;
  std::vector<uint8_t> mask;
  const RoofFillReport r1 =
      FillRoofs(result, mask, one.texture, one.support, one.width, one.height, one.cell, kEmptyCell, {}, 4);
  // The checks expect mask value 1 where an empty cell was filled and 2 where a measured height
  // was replaced.
  auto [e1, f1] = one.Measure(result, mask, 8, 20, 11, 12, 1);
  ReportCheck(text, passed, e1 < 0.03 && f1 < 0.01,
              Format("gable roof: hole strip filled, max error %.3f m, cells not filled %.1f%%", e1, 100 * f1));
  auto [e2, f2] = one.Measure(result, mask, 12, 12.5, 7, 7.5, 2);
  ReportCheck(text, passed, e2 < 0.03 && f2 < 0.05,
              Format("small raised blob replaced, max error %.3f m, cells left %.1f%%", e2, 100 * f2));
  // The rectangle is drawn in by about 0.2 m, so the dent's edge cells do not count. The chimney
  // is measured in the same way.
  auto [e3, f3] = one.Measure(result, mask, 15.2, 16.8, 7.2, 8.3, 2);
  ReportCheck(text, passed, e3 < 0.03 && f3 < 0.05,
              Format("homogeneous dent (3 m2) replaced, max error %.3f m, cells left %.1f%%", e3, 100 * f3));
  int chimneyCells = 0;
  const int chimneyChanged = one.Changed(mask, 20.2, 21.3, 12.2, 13.3, &chimneyCells);
  ReportCheck(text, passed, chimneyChanged == 0,
              Format("textured chimney kept: %d of %d cells changed", chimneyChanged, chimneyCells));
  auto [e5, f5] = one.Measure(result, mask, 10, 22, 31, 32, 1);
  ReportCheck(text, passed, e5 < 0.05 && f5 < 0.01 && r1.curved > 0,
              Format("barrel vault: holes filled by the curved surface, max error %.3f m, %d curved roof(s)", e5,
                     r1.curved));
  // The three shapes look raised but are not roofs, so a single changed cell in them fails the
  // check.
  const int untouched =
      one.Changed(mask, 40, 46, 5, 11) + one.Changed(mask, 62, 70, 0, 50) + one.Changed(mask, 32, 46, 22, 36);
  ReportCheck(text, passed, untouched == 0,
              Format("tree, raised field and banked mound untouched: %d cells changed", untouched));
  ReportCheck(text, passed, r1.roofs == 2, Format("roofs found: %d (the gable and the vault)", r1.roofs));
  int exteriorFilled = 0;
  for (size_t i = 0; i < static_cast<size_t>(20) * one.width; ++i) exteriorFilled += result[i] != kEmptyCell;
  ReportCheck(text, passed, exteriorFilled == 0,
              Format("exterior empty space left empty: %d cells filled", exteriorFilled));
  text += Format("roofs %d (curved %d), rejected %d; filled %.1f m2, replaced %.1f m2, kept off %.1f m2, %.2f s\n",
                 r1.roofs, r1.curved, r1.rejected, r1.filledM2, r1.replacedM2, r1.keptOffM2, r1.seconds);

  // Scene 2: a 5 m terrace with a house on it, and a hall of 50 x 50 m.
  RoofScene two(600, 400, 0.2);
  std::mt19937 rng2(7);
  two.Build(rng2, [](double x, double y) {
    // The terrace steps up 5 m at x = 70. The house on it has its ridge at 113 m and its eaves at
    // 113 - 0.6 x 6 = 109.4 m, only 4.4 m above the terrace but 9.4 m above the lower ground. The
    // hall is flat at 108 m.
    double z = x < 70 ? 100 : 105;
    if (x >= 85 && x < 105 && y >= 30 && y < 42) z = 113 - 0.6 * std::fabs(y - 36);
    if (x >= 5 && x < 55 && y >= 15 && y < 65) z = 108;
    return z;
  });
  two.Empty(88, 100, 37, 38);
  two.Empty(20, 30, 30, 35);
  std::vector<float> result2 = two.measured;
  std::vector<uint8_t> mask2;
  RoofFillOptions terraceOptions;
  terraceOptions.groundWindow = 40;
  const RoofFillReport r2 = FillRoofs(result2, mask2, two.texture, two.support, two.width, two.height, two.cell,
                                      kEmptyCell, terraceOptions, 4);
  int terraceChanged = 0;
  two.ForRect(70, 120, 0, 80, [&](size_t i, double x, double y) {
    // The house and a margin of 1 m round it are left out, since changes there do not count
    // against the terrace.
    if (x >= 84 && x < 106 && y >= 29 && y < 43) return;
    terraceChanged += mask2[i] != 0;
  });
  ReportCheck(text, passed, terraceChanged == 0 && r2.terraces >= 1,
              Format("terrace untouched: %d cells changed; %d terrace(s), %.0f m2", terraceChanged, r2.terraces,
                     r2.terraceM2));
  // With -1 a cell counts as done whether it was filled or replaced.
  auto [e10, f10] = two.Measure(result2, mask2, 88, 100, 37, 38, -1);
  ReportCheck(text, passed, e10 < 0.05 && f10 < 0.01,
              Format("house on the terrace: hole strip filled, max error %.3f m, cells not filled %.1f%%", e10,
                     100 * f10));
  double eaves = 0;
  // The rectangle reaches 0.4 m past the eaves at y = 30 and y = 42, so it holds terrace cells as
  // well as roof cells. An eave moved by one row would show as an error of more than 4 m.
  two.ForRect(85, 105, 29.6, 42.4, [&](size_t i, double, double) {
    eaves = std::max(eaves, std::fabs(static_cast<double>(result2[i]) - two.truth[i]));
  });
  ReportCheck(text, passed, eaves < 0.1, Format("house on the terrace: eaves where they are, max error %.3f m", eaves));
  auto [e12, f12] = two.Measure(result2, mask2, 20, 30, 30, 35, -1);
  ReportCheck(text, passed, e12 < 0.05 && f12 < 0.01 && r2.bigBuildings > 0,
              Format("hall of 50 x 50 m: hole filled, max error %.3f m, cells not filled %.1f%%; %d big building(s)",
                     e12, 100 * f12, r2.bigBuildings));
  text += Format("terraces scene: roofs %d, rejected %d, filled %.1f m2, replaced %.1f m2, not lowered %lld\n", r2.roofs,
                 r2.rejected, r2.filledM2, r2.replacedM2, static_cast<long long>(r2.notLowered));
  if (report) *report = text;
  return passed;
}

namespace {

// The mean of the urban mask over the cells whose centre lies in [x0, x1) x [y0, y1),
// row 0 at the north; 0 when no cell does.
double ZoneUrbanShare(const std::vector<uint8_t>& urban, int W, int H, double cell, double x0, double x1, double y0,
                      double y1) {
  double sum = 0;
  int64_t n = 0;
  for (int i = 0; i < H; ++i) {
    // Cell centres are half a cell in from the edge: with 560 rows of 0.25 m, row 0 lies at y =
    // 139.875.
    const double y = (H - i - 0.5) * cell;
    if (y < y0 || y >= y1) continue;
    for (int j = 0; j < W; ++j) {
      const double x = (j + 0.5) * cell;
      if (x < x0 || x >= x1) continue;
      sum += urban[static_cast<size_t>(i) * W + j] ? 1 : 0;
      ++n;
    }
  }
  return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

}  // namespace

// Classifies a made-up landscape of 320 x 140 m in two steps: FillRoofs yields the roof classes,
// and UrbanZones turns them into a mask. Rectangles of town and open land are then checked for
// their urban share.
bool UrbanZonesSelfTest(std::string* report) {
  const int W = 1280, H = 560;
  const double cell = 0.25;
  std::vector<float> heights(static_cast<size_t>(W) * H);
  // Gaussian draws by the polar method over single-precision uniforms.
  std::mt19937 rng(7);
  float spare = 0;
  bool haveSpare = false;
  // Each accepted pair of uniforms yields two normal values. The second is held for the next call,
  // so the generator advances on some calls only.
  auto gauss = [&]() -> float {
    if (haveSpare) {
      haveSpare = false;
      return spare;
    }
    while (true) {
      // Dropping 8 bits leaves 24, which a float holds exactly, and v falls in [-1, 1).
      const float v = 2.0f * static_cast<float>(rng() >> 8) / 16777216.0f - 1.0f;
      const float u = 2.0f * static_cast<float>(rng() >> 8) / 16777216.0f - 1.0f;
      const float w = u * u + v * v;
      // Points outside the unit circle are drawn again. Refusing zeros also keeps w above 0, where
      // the logarithm and the division need it.
      if (w >= 1.0f || u == 0.0f || v == 0.0f) continue;
      const float s = std::sqrt(-2.0f * std::log(w) / w);
      spare = u * s;
      haveSpare = true;
      return v * s;
    }
  };
  for (int i = 0; i < H; ++i) {
    const double y = (H - i - 0.5) * cell;
    for (int j = 0; j < W; ++j) {
      const double x = (j + 0.5) * cell;
      // The ground is flat up to x = 170 and then climbs 8 cm per metre, reaching 108 m at x =
      // 270.
      const double ground = x <= 170 ? 100.0 : 100 + (x - 170) * 0.08;
      double z = ground;
      // The bank climbs 2.5 m between x = 228 and 231, and everything further east stays raised.
      if (x > 228) z += 2.5 * std::clamp((x - 228) / 3, 0.0, 1.0);
      const double db = std::hypot(x - 270, y - 70);
      // The bunker is set from the ground without the bank, so its rim lies 2.5 m below the raised
      // field and its middle 3.5 m below.
      if (db <= 3) z = ground - (1 - db * db / 9);
      const double mx = std::fmod(x, 24), my = std::fmod(y, 24);
      // Houses of 14 x 14 m repeat every 24 m, leaving 10 m between them. The square from 40 to 88
      // m in both directions is left without houses.
      if (x < 110 && !(x > 40 && x < 88 && y > 40 && y < 88) && mx > 5 && mx < 19 && my > 5 && my < 19) {
        z = 112 - 0.3 * std::fabs(my - 12);
      }
      if (x > 297 && x < 303 && y > 66 && y < 74) z = (x - 170) * 0.08 + 100 + 2.5 + 4;
      const double dt = std::hypot(x - 200, y - 110);
      // The tree is a dome 8 m high and 6 m in radius, with ripples of up to 0.4 m that make its
      // surface uneven.
      if (dt <= 6) z += 0.4 * std::sin(7 * x) * std::cos(5 * y) + 8 * std::sqrt(1 - dt * dt / 36);
      heights[static_cast<size_t>(i) * W + j] = static_cast<float>(z);
    }
  }
  for (float& h : heights) h = static_cast<float>(h + 0.02 * gauss());
  std::vector<float> copy = heights;
  std::vector<uint8_t> fill, classes;
  // Only the classes are wanted here. The filling goes into a copy, so that UrbanZones sees the
  // heights as they were made.
  FillRoofs(copy, fill, {}, {}, W, H, cell, kEmptyCell, RoofFillOptions{}, 0, &classes);
  const std::vector<uint8_t> urban = UrbanZones(classes, heights, W, H, kEmptyCell, cell, 50, 0.1, 0);
  long long roofCells = 0;
  for (uint8_t c : classes) roofCells += c == 1;
  std::string text = Format("  %s  roof cells %lld\n", roofCells > 0 ? "ok  " : "FAIL", roofCells);
  // With no roof cells the natural zones could pass without testing anything, so finding some is a
  // condition of its own.
  bool passed = roofCells > 0;
  struct Zone {
    const char* label;
    double x0, x1, y0, y1;
    bool urban;
  };
  // The square's zone lies 12 m inside the open part yet must count as town. The fields zone takes
  // in the bank, the bunker and the tree, so none of them may spread urban cells into the land
  // around.
  const Zone zones[] = {{"town urban", 0, 110, 0, 140, true},
                        {"square inside the town urban", 52, 76, 52, 76, true},
                        {"bank natural", 222, 238, 50, 90, false},
                        {"bunker natural", 265, 275, 65, 75, false},
                        {"fields natural", 180, 290, 0, 140, false},
                        {"field 20 m from the shed natural", 270, 290, 90, 140, false},
                        {"tree and its field natural", 190, 210, 100, 120, false}};
  for (const Zone& z : zones) {
    const double share = ZoneUrbanShare(urban, W, H, cell, z.x0, z.x1, z.y0, z.y1);
    // Neither kind of zone has to be perfect: a town may miss up to 5% of its cells and open land
    // may hold just under 1%.
    const bool ok = z.urban ? share > 0.95 : share < 0.01;
    passed = passed && ok;
    text += Format("  %s  %s: %.1f%% urban\n", ok ? "ok  " : "FAIL", z.label, 100 * share);
  }
  if (report) *report = text;
  return passed;
}

// Makes a round pool with poor, scattered heights, surrounded by ground, two roads and a square.
// FlattenWater must level the pool and leave the rest exactly as it was.
bool WaterFlattenSelfTest(std::string* report) {
  const int N = 500;
  const double cell = 0.1;
  std::mt19937 rng(7);
  auto U = [&] { return std::generate_canonical<double, 53>(rng); };
  double held = 0;
  bool haveHeld = false;
  auto normal = [&] {
    if (haveHeld) {
      haveHeld = false;
      return held;
    }
    while (true) {
      const double u = 2 * U() - 1, v = 2 * U() - 1, w = u * u + v * v;
      // The logarithm and the division below need w above zero, and the method needs points within
      // the unit circle.
      if (w >= 1 || w == 0) continue;
      const double s = std::sqrt(-2 * std::log(w) / w);
      held = v * s;
      haveHeld = true;
      return u * s;
    }
  };
  // Blocks are 8 cells wide, and 63 of them cover 504 cells, enough for index 499 / 8 = 62.
  const int blocks = 63;
  std::vector<double> objects(static_cast<size_t>(blocks) * blocks, 0.0);
  for (double& b : objects) {
    // About 15% of the blocks are off the water level. A fifth of those lie 5 to 25 m above it and
    // the others up to 20 m below.
    if (U() < 0.15) {
      const double base = U() < 0.2 ? 25 : 0;
      b = base - 20 * U();
    }
  }
  const float nan = std::nanf("");
  std::vector<float> heights(static_cast<size_t>(N) * N), spread(heights.size());
  for (int j = 0; j < N; ++j) {
    for (int k = 0; k < N; ++k) {
      const size_t i = static_cast<size_t>(j) * N + k;
      const double r = std::hypot(k - 150.0, j - 150.0);
      if (r < 60) {
        // Within 60 cells of the pool's centre about 60% of the cells are empty. The others lie
        // anywhere from 9.8 m down to 25 m lower, mostly without a spread value.
        if (U() < 0.6) {
          heights[i] = kEmptyCell, spread[i] = nan;
        } else {
          heights[i] = static_cast<float>(9.8 - 25 * U());
          spread[i] = U() < 0.7 ? nan : 1.0f;
        }
      } else if (r < 90) {
        // The ring from 60 to 90 cells holds the level of 9.8 m that can be measured. It is
        // disturbed by the blocks, by single cells up to 10 m too low and by 2 cm of noise.
        double z = 9.8 + objects[static_cast<size_t>(j / 8) * blocks + k / 8];
        if (U() < 0.05) z += -10 * U();
        z += 0.02 * normal();
        heights[i] = static_cast<float>(z);
        const double factor = U() < 0.85 ? 3 : 20;
        spread[i] = static_cast<float>(U() * factor);
      } else {
        // The ground starts at 10 m, above the pool, and tilts by 2 mm per column and 1 mm per
        // row.
        const double h = 10 + 0.002 * k + 0.001 * j;
        // The first road follows the slope, the second runs 1.2 m above it and the square is level
        // at 10.5 m. These three have small spreads of up to 2, whereas the open ground gets 4 to
        // 20.
        if (k >= 330 && k <= 379) {
          heights[i] = static_cast<float>(h + 0.02 * normal()), spread[i] = static_cast<float>(2 * U());
        } else if (j >= 290 && j <= 314 && k <= 319) {
          heights[i] = static_cast<float>(h + 1.2 + 0.02 * normal()), spread[i] = static_cast<float>(2 * U());
        } else if (k >= 50 && k <= 249 && j >= 330 && j <= 469) {
          heights[i] = static_cast<float>(10.5 + 0.02 * normal()), spread[i] = static_cast<float>(2 * U());
        } else {
          heights[i] = static_cast<float>(h + 0.02 * normal()), spread[i] = static_cast<float>(16 * U() + 4);
        }
      }
    }
  }
  const std::vector<float> before = heights;
  std::vector<uint8_t> water;
  const WaterFlattenResult result = FlattenWater(heights, water, spread, N, N, cell, kEmptyCell, WaterFlattenOptions{});
  size_t poolCells = 0, poolFlat = 0, outerCells = 0, outerKept = 0;
  for (int j = 0; j < N; ++j) {
    for (int k = 0; k < N; ++k) {
      const size_t i = static_cast<size_t>(j) * N + k;
      const double r = std::hypot(k - 150.0, j - 150.0);
      // The band from 85 to 90 cells is in neither count, so the exact course of the shore does
      // not decide the result.
      if (r < 85) {
        ++poolCells;
        poolFlat += water[i] && std::fabs(heights[i] - 9.8f) < 0.05f;
      } else if (r >= 90) {
        ++outerCells;
        // Outside the pool a cell must be unmarked and hold the identical float, with no
        // tolerance.
        outerKept += !water[i] && heights[i] == before[i];
      }
    }
  }
  const bool poolOk = static_cast<double>(poolFlat) >= 0.99 * static_cast<double>(poolCells);
  const bool outerOk = outerKept == outerCells;
  char line[400];
  std::snprintf(line, sizeof line,
                "water: %d groups, %d water (%.0f m2, %.0f m2 off the level); pool flat at %.2f m on %zu of %zu cells: "
                "%s; road on the slope, road on the bank, square and ground untouched on %zu of %zu cells: %s\n",
                result.groups, result.water, result.waterM2, result.brokenM2, 9.8, poolFlat, poolCells,
                poolOk ? "PASS" : "FAIL", outerKept, outerCells, outerOk ? "PASS" : "FAIL");
  // The line is added to what the report already holds, whereas the hole, outline, roof and urban
  // tests replace the text.
  if (report) *report += line;
  // Exactly one water body is required, so marking the level square as a second one would fail as
  // well.
  return poolOk && outerOk && result.water == 1;
}

}  // namespace lumetra::dense
