/*
 * Checks the hole filling on small synthetic surfaces whose true heights are known from a formula.
 * Grid samples the formula, Clear punches holes into it, and the tests compare the filled cells
 * with the formula and the counters with hand-counted cells. The last test goes through files and
 * the command line instead, with rasters written to a scratch folder, and also covers the
 * refusals.
 */
#include "tools/densor/surface/hole_fill.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "tools/densor/densor_run.h"
#include "tools/densor/surface/tool_raster.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

constexpr float kEmpty = -9999.0f;

// Raster sampled at cell centres in metres, with y growing with the row, the same convention the
// plane fit uses.
struct Grid {
  int w, h;
  double cell;
  std::vector<float> z;
  Grid(int width, int height, double cellSize, const std::function<double(double, double)>& f)
      : w(width), h(height), cell(cellSize), z(static_cast<size_t>(width) * height) {
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) z[static_cast<size_t>(r) * w + c] = static_cast<float>(f((c + 0.5) * cell, (r + 0.5) * cell));
    }
  }
  float& at(int r, int c) { return z[static_cast<size_t>(r) * w + c]; }
  // The rectangle must lie inside the grid; at() does no range check.
  void Clear(int r0, int c0, int rows, int columns) {
    for (int r = r0; r < r0 + rows; ++r) {
      for (int c = c0; c < c0 + columns; ++c) at(r, c) = kEmpty;
    }
  }
};

TEST(HoleFill, GroundHolesFollowTheGroundAndOuterGapsStayEmpty) {
  // In a plane every cell equals the mean of its four neighbours, so the relaxation should
  // reproduce it almost exactly.
  const auto plane = [](double x, double y) { return 50 + 0.2 * x - 0.1 * y; };
  Grid g(60, 60, 0.1, plane);
  g.Clear(20, 20, 5, 5);         // a 5 x 5 hole in a sloping plane
  g.Clear(0, 40, 3, 20);         // a strip along the north edge...
  g.Clear(3, 45, 4, 2);          // ...with a pocket joined to it
  std::vector<uint8_t> mask(g.z.size(), 0);
  mask[0] = 7;                   // bytes of other steps stay
  const HoleFillStats stats = FillDsmHoles(g.z, mask, {}, g.w, g.h, g.cell, kEmpty);
  // The strip and its pocket reach the edge, so only the 5 x 5 block is a hole: 25 cells of 0.01
  // m2 make 0.25 m2.
  EXPECT_EQ(stats.holes, 1);
  EXPECT_EQ(stats.holeCells, 25);
  EXPECT_EQ(stats.roofHoles, 0);
  EXPECT_NEAR(stats.largestHoleM2, 0.25, 1e-9);
  for (int r = 20; r < 25; ++r) {
    for (int c = 20; c < 25; ++c) {
      EXPECT_NEAR(g.at(r, c), plane((c + 0.5) * 0.1, (r + 0.5) * 0.1), 0.01);
      EXPECT_EQ(mask[static_cast<size_t>(r) * g.w + c], 3);
    }
  }
  EXPECT_EQ(g.at(1, 50), kEmpty);
  // Row 5, column 45 lies in the pocket, which is empty only through its link to the strip.
  EXPECT_EQ(g.at(5, 45), kEmpty);
  EXPECT_EQ(mask[0], 7);

  // Cells outside the area stay empty and do not count.
  Grid a(40, 40, 0.5, plane);
  a.Clear(10, 10, 4, 4);
  std::vector<uint8_t> area(a.z.size(), 1), m2;
  // Takes the hole's first column out of the area, which leaves 4 x 3 = 12 cells to fill.
  for (int r = 10; r < 14; ++r) area[static_cast<size_t>(r) * a.w + 10] = 0;
  const HoleFillStats inArea = FillDsmHoles(a.z, m2, area, a.w, a.h, a.cell, kEmpty);
  EXPECT_EQ(inArea.holeCells, 12);
  EXPECT_EQ(a.at(11, 10), kEmpty);
  // m2 started empty and must have been resized to the grid.
  EXPECT_EQ(m2.size(), a.z.size());

  // A wrongly sized grid changes nothing.
  std::vector<float> small(3, kEmpty);
  std::vector<uint8_t> none;
  // Three cells cannot be a 2 x 2 grid, so the call returns early and does not even size the mask.
  EXPECT_EQ(FillDsmHoles(small, none, {}, 2, 2, 1, kEmpty).holes, 0);
  EXPECT_TRUE(none.empty());
}

TEST(HoleFill, StreetHolesStayDownAndRoofHolesStayUp) {
  // Street at 0 m, a 12 m building over x >= 20 m (0.5 m cells).
  const auto scene = [](double x, double) { return x >= 20 ? 12.0 : 0.0; };
  // The wall stands at column 40, so the hole in columns 34 to 39 touches it along its east side.
  Grid street(80, 60, 0.5, scene);
  street.Clear(25, 34, 8, 6);  // against the wall, street side (x 17..20)
  HoleFillStats stats;
  std::vector<uint8_t> mask;
  stats = FillDsmHoles(street.z, mask, {}, street.w, street.h, street.cell, kEmpty);
  // The border has 28 sides, 8 on the roof and 20 on the street. Half of 28 is 14, not more than
  // 20, so this is a ground hole.
  EXPECT_EQ(stats.roofHoles, 0);
  for (int r = 25; r < 33; ++r) {
    // A plain interpolation would climb towards 12 m in the columns next to the wall.
    for (int c = 34; c < 40; ++c) EXPECT_LT(street.at(r, c), 0.5) << r << " " << c;
  }
  Grid roof(80, 60, 0.5, scene);
  roof.Clear(25, 42, 6, 6);  // inside the roof, two cells from its eave
  stats = FillDsmHoles(roof.z, mask, {}, roof.w, roof.h, roof.cell, kEmpty);
  // The 8 m window is 16 cells and reaches the street from each border cell, so none of the 24
  // sides counts as ground.
  EXPECT_EQ(stats.roofHoles, 1);
  for (int r = 25; r < 31; ++r) {
    for (int c = 42; c < 48; ++c) EXPECT_NEAR(roof.at(r, c), 12.0, 0.05);
  }
}

TEST(HoleFill, AHoleAcrossARidgeTakesBothPitches) {
  // Gable roof along y: ridge at x = 10 m, pitches rising 3 m over 3 m, eaves at 8 m high.
  const auto gable = [](double x, double) { return std::abs(x - 10) < 6 ? 14.0 - std::abs(x - 10) : 0.0; };
  Grid g(80, 80, 0.25, gable);
  // Columns 36 to 43 span x from 9 to 11 m, four cells on either side of the ridge.
  g.Clear(36, 36, 8, 8);  // 2 x 2 m centred on the ridge
  std::vector<uint8_t> mask;
  const HoleFillStats stats = FillDsmHoles(g.z, mask, {}, g.w, g.h, g.cell, kEmpty);
  EXPECT_EQ(stats.roofHoles, 1);
  // Shows that the plane fit was accepted, not just attempted.
  EXPECT_EQ(stats.pitchHoles, 1);
  for (int r = 36; r < 44; ++r) {
    // The smooth fill alone would cut off the crest; 0.1 m is met by taking the lower of the two
    // pitches.
    for (int c = 36; c < 44; ++c) EXPECT_NEAR(g.at(r, c), gable((c + 0.5) * 0.25, 0), 0.1) << r << " " << c;
  }
}

TEST(HoleFill, WindowsAndPlanes) {
  const std::vector<float> grid = {1, kEmpty, 3, 4, 5, kEmpty};
  const auto [lo, hi] = WindowMinMax(grid, 6, 1, 1, kEmpty);
  // Radius 1: around index 1 the window holds 1, a gap and 3, hence minimum 1 and maximum 3. The
  // last cell is a gap itself and takes 5 from its neighbour.
  EXPECT_EQ(lo, (std::vector<float>{1, 1, 3, 3, 4, 5}));
  EXPECT_EQ(hi, (std::vector<float>{1, 3, 4, 5, 5, 5}));
  std::vector<PlanePoint> points;
  // Forty points exactly on z = 2 + 0.5x - 0.25y, spread over seven rows so that they do not fall
  // in a line.
  for (int i = 0; i < 40; ++i) points.push_back({i * 0.3, (i % 7) * 0.4, 2 + 0.5 * i * 0.3 - 0.25 * (i % 7) * 0.4});
  const auto planes = FindRoofPlanes(points, 0.05, 10, 7);
  // The first plane takes all points, so none are left for a second.
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_NEAR(planes[0].a, 0.5, 1e-9);
  EXPECT_NEAR(planes[0].b, -0.25, 1e-9);
  // 2 + 0.5 - 0.25 = 2.25.
  EXPECT_NEAR(RoofHeightAt(planes, 1, 1), 2.25, 1e-9);
}

TEST(HoleFill, TheFileToolRefillsEarlierFills) {
  const std::filesystem::path folder = ScratchPath("hole_fill_files");
  std::filesystem::create_directories(folder);
  Grid g(30, 20, 0.5, [](double x, double) { return 10 + 0.1 * x; });
  // Nine empty cells, apart from the single cell marked in the mask below.
  g.Clear(8, 8, 3, 3);
  std::vector<uint8_t> mask(g.z.size(), 0);
  mask[5 * 30 + 20] = 3;  // filled by an earlier run: emptied and filled again
  // A mark other than 3, which must neither empty its cell nor change.
  mask[5 * 30 + 21] = 1;
  // North-up transform: corner at (1000, 2000), cells of 0.5 m, rows going south.
  const double transform[6] = {1000, 0.5, 0, 2000, 0, -0.5};
  ASSERT_TRUE(WriteToolRaster((folder / "dsm.tif").string(), g.w, g.h, transform, "", GDT_Float32, g.z.data(), true));
  ASSERT_TRUE(WriteToolRaster((folder / "fill.tif").string(), g.w, g.h, transform, "", GDT_Byte, mask.data(), false));
  const std::string out = (folder / "out.tif").string();
  CapturedOutput text;
  EXPECT_EQ(RunDensor({"--hole-fill-files", (folder / "dsm.tif").string(), (folder / "fill.tif").string(), out},
                      text.file(), stderr),
            0);
  // Two holes: the 3 x 3 block and the one cell emptied because of its mark, 9 + 1 = 10 cells.
  EXPECT_NE(text.Text().find("hole fill: 1 cells emptied; 2 holes (0 inside a roof, 0 with the pitches), 10 cells filled"),
            std::string::npos)
      << text.Text();
  EXPECT_NE(text.Text().find("FILLED " + out + "\n"), std::string::npos);
  GDALDatasetH ds = GDALOpen((out + ".mask.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  std::vector<uint8_t> back(mask.size());
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, g.w, g.h, back.data(), g.w, g.h, GDT_Byte, 0, 0), CE_None);
  GDALClose(ds);
  // Marked again by this run, after the tool had cleared the old mark.
  EXPECT_EQ(back[5 * 30 + 20], 3);
  EXPECT_EQ(back[5 * 30 + 21], 1);
  EXPECT_EQ(back[9 * 30 + 9], 3);
  // A mask of another size is refused before any cell is read.
  ASSERT_TRUE(WriteToolRaster((folder / "small.tif").string(), 2, 2, transform, "", GDT_Byte, mask.data(), false));
  // A surface model that does not open is refused with the same line.
  for (const std::string& dsm : {(folder / "dsm.tif").string(), (folder / "none.tif").string()}) {
    // Pairs the good surface with the 2 x 2 mask and the absent surface with the good mask, so
    // each pass has one cause of refusal.
    const std::string mask = dsm == (folder / "dsm.tif").string() ? (folder / "small.tif").string()
                                                                   : (folder / "fill.tif").string();
    CapturedOutput refused;
    EXPECT_EQ(RunDensor({"--hole-fill-files", dsm, mask, out}, refused.file(), stderr), 1);
    EXPECT_EQ(refused.Text(), "FAIL cannot open " + dsm + " and " + mask + " as a DSM and its mask of the same size\n");
  }
  // A model whose cell size is no positive number, and an output that would
  // overwrite an input, are refused with their reason and nothing is written.
  const double flat[6] = {1000, -0.5, 0, 2000, 0, -0.5};
  ASSERT_TRUE(WriteToolRaster((folder / "flat.tif").string(), g.w, g.h, flat, "", GDT_Float32, g.z.data(), true));
  // Used as an output that must never come into being.
  const std::string fresh = (folder / "fresh.tif").string();
  // Arguments and a piece of the message expected for them.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } failures[] = {
      {{"--hole-fill-files", (folder / "flat.tif").string(), (folder / "fill.tif").string(), fresh},
       "the cell size -0.5 is not a positive number"},
      {{"--hole-fill-files", (folder / "dsm.tif").string(), (folder / "fill.tif").string(), (folder / "dsm.tif").string()},
       "FAIL the output " + (folder / "dsm.tif").string() + " is the input"},
      {{"--hole-fill-files", (folder / "dsm.tif").string(), (folder / "fresh.tif.mask.tif").string(), fresh},
       "is the input " + (folder / "fresh.tif.mask.tif").string()},
      {{"--spike-files", (folder / "dsm.tif").string(), (folder / "dsm.tif").string()}, "FAIL the output "},
      {{"--sam-edges-files", folder.string(), (folder / "dsm.tif").string(), (folder / "dsm.tif").string()},
       "FAIL the output "},
  };
  // Some cases name dsm.tif as their output, so an unchanged time shows that it was not rewritten.
  const auto dsmTime = std::filesystem::last_write_time(folder / "dsm.tif");
  for (const auto& f : failures) {
    CapturedOutput says;
    // The exit code is checked as well as the text, since scripts see just the code.
    EXPECT_EQ(RunDensor(f.args, says.file(), stderr), 1) << f.says;
    EXPECT_NE(says.Text().find(f.says), std::string::npos) << says.Text();
  }
  // The output must be absent after the refused cell size and after the clash with the derived
  // mask name.
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(std::filesystem::last_write_time(folder / "dsm.tif"), dsmTime);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::dense
