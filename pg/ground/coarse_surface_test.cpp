#include "pg/ground/coarse_surface.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "tests/support/test_folder.h"

namespace lumetra::surface {
namespace {

namespace fs = std::filesystem;
const float kNaN = std::nanf("");

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string Read(const fs::path& p, std::optional<CoarseSurface>* out = nullptr) {
  std::string error;
  auto s = ReadCoarseSurface(p, &error);
  if (out) *out = s;
  return s ? "ok" : error;
}

CoarseSurface Grid(int cols, int rows, double step, std::vector<float> z) {
  CoarseSurface s;
  s.x0 = 100;
  s.y0 = 200;
  s.step = step;
  s.cols = cols;
  s.rows = rows;
  s.z = std::move(z);
  s.flags.assign(s.z.size(), 1);
  return s;
}

TEST(CoarseSurfaceFile, RefusesBadFiles) {
  TestFolder dir;
  const fs::path p = dir.path() / "surface.json";
  const std::string good = R"("step":5,"cols":2,"rows":1,"zcm":[1,2],"flags":"11")";
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "not JSON"},
      {"[1,2]", "not JSON"},
      {R"({"version":3,"cols":2,)", "not JSON"},  // truncated
      {"{" R"("version":2,)" + good + "}", "other version"},
      {"{" + good + "}", "other version"},
      {R"({"version":3,"step":5,"cols":0,"rows":1,"zcm":[],"flags":""})", "bad grid"},
      {R"({"version":3,"step":5,"cols":2,"rows":-1,"zcm":[1,2],"flags":"11"})", "bad grid"},
      {R"({"version":3,"step":0,"cols":2,"rows":1,"zcm":[1,2],"flags":"11"})", "bad grid"},
      {R"({"version":3,"step":5,"cols":2,"rows":1,"flags":"11"})", "bad grid"},
      {R"({"version":3,"step":5,"cols":2,"rows":1,"zcm":[1],"flags":"11"})", "bad grid"},
      {R"({"version":3,"step":5,"cols":"2","rows":1,"zcm":[1,2],"flags":"11"})", "bad grid"},
      // A hostile size: no allocation follows from the declared counts.
      {R"({"version":3,"step":5,"cols":2000000000,"rows":2000000000,"zcm":[1],"flags":"1"})", "bad grid"},
      {R"({"version":3,"step":5,"cols":99999999999,"rows":1,"zcm":[1],"flags":"1"})", "bad grid"},
      {R"({"version":3,"step":5,"cols":2,"rows":1,"zcm":[1,2],"flags":"1"})", "bad flags"},
      {R"({"version":3,"step":5,"cols":2,"rows":1,"zcm":[1,2],"flags":"11","stats":{"nodes":"x"}})", "bad stats"},
  };
  for (const Case& c : cases) {
    WriteText(p, c.text);
    EXPECT_EQ(Read(p), c.error) << c.text;
  }
  EXPECT_EQ(Read(dir.path() / "missing.json"), "cannot open");
}

TEST(CoarseSurfaceFile, ReadsHeightsAndStates) {
  TestFolder dir;
  const fs::path p = dir.path() / "surface.json";
  WriteText(p, R"({"rows":1,"cols":6,"step":2.5,"version":3,"x0":1,"y0":2,"blockStamp":"77",)"
               R"("zcm":[12345,null,"a",true,-5,7],"flags":"11117 ","stats":{"measured":4}})");
  std::optional<CoarseSurface> s;
  ASSERT_EQ(Read(p, &s), "ok");
  EXPECT_FLOAT_EQ(s->z[0], 123.45f);
  for (int i : {1, 2, 3}) {
    EXPECT_TRUE(std::isnan(s->z[i])) << i;
    EXPECT_EQ(s->flags[i], 0) << i;  // no height: state None whatever the flag says
  }
  EXPECT_EQ(s->flags[0], 1);
  EXPECT_EQ(s->flags[4], 3);  // "7" clamps to water
  EXPECT_EQ(s->flags[5], 0);  // a space clamps to none
  EXPECT_EQ(s->measured, 4);
  EXPECT_EQ(s->covered, 0);
  EXPECT_EQ(s->blockStamp, "77");
}

TEST(CoarseSurfaceFile, RoundTripRoundsToTheCentimetre) {
  TestFolder dir;
  const fs::path p = dir.path() / "orient" / "surface.json";  // the folder is made
  CoarseSurface s = Grid(3, 2, 4, {0.125f, -0.125f, 10.004f, kNaN, 55.5f, -3.0f});
  s.flags = {1, 1, 2, 0, 3, 1};
  s.blockStamp = "133456789012345678";
  s.nodes = 6, s.covered = 5, s.measured = 3, s.rejected = 1, s.filled = 1, s.none = 1, s.water = 1;
  s.waterAreas = 1, s.reflections = 2, s.seconds = 1.5, s.groundZ = 10, s.groundMin = -5, s.groundMax = 80;
  s.gsd = 0.031;
  s.matcherCalls = 99;  // a diagnostic: not saved
  std::string error;
  ASSERT_TRUE(WriteCoarseSurface(s, p, &error)) << error;
  std::ifstream in(p);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"("zcm":[13,-13,1000,null,5550,-300])"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_LT(text.find("\"blockStamp\""), text.find("\"cols\""));  // keys in sorted order
  EXPECT_FALSE(fs::exists(p.string() + ".tmp"));

  std::optional<CoarseSurface> back;
  ASSERT_EQ(Read(p, &back), "ok");
  EXPECT_EQ(back->cols, 3);
  EXPECT_EQ(back->rows, 2);
  EXPECT_EQ(back->step, 4);
  EXPECT_EQ(back->x0, 100);
  EXPECT_EQ(back->blockStamp, s.blockStamp);
  EXPECT_EQ(back->flags, s.flags);
  EXPECT_FLOAT_EQ(back->z[0], 0.13f);
  EXPECT_FLOAT_EQ(back->z[2], 10.0f);
  EXPECT_TRUE(std::isnan(back->z[3]));
  EXPECT_EQ(back->reflections, 2);
  EXPECT_EQ(back->gsd, 0.031);
  EXPECT_EQ(back->groundMin, -5);
  EXPECT_EQ(back->matcherCalls, 0);

  // A failed write keeps the previous file.
  fs::create_directories(dir.path() / "blocked");
  EXPECT_FALSE(WriteCoarseSurface(s, dir.path() / "blocked", &error));
  EXPECT_FALSE(error.empty());
}

TEST(CoarseSurface, HeightAtAndReliefAt) {
  // 3 x 3 nodes 10 m apart, heights rising 1 m a column eastward.
  const CoarseSurface s = Grid(3, 3, 10, {0, 1, 2, 0, 1, 2, 0, 1, 2});
  EXPECT_DOUBLE_EQ(*s.HeightAt(105, 215), 0.5);
  EXPECT_DOUBLE_EQ(*s.HeightAt(120, 220), 2.0);  // the north-east corner, edge included
  EXPECT_FALSE(s.HeightAt(120.0001, 210));
  EXPECT_FALSE(s.HeightAt(110, 199.9999));
  EXPECT_DOUBLE_EQ(*s.ReliefAt(110, 210), 2.0);

  // Three of a cell's four nodes empty: the fourth wherever it weighs.
  const CoarseSurface one = Grid(2, 2, 10, {kNaN, kNaN, kNaN, 7});
  EXPECT_DOUBLE_EQ(*one.HeightAt(101, 201), 7.0);
  EXPECT_DOUBLE_EQ(*one.HeightAt(110, 220), 7.0);
  EXPECT_FALSE(one.HeightAt(100, 215));  // west edge: does not touch the node
  EXPECT_FALSE(one.HeightAt(105, 200));  // south edge
  EXPECT_DOUBLE_EQ(*one.ReliefAt(105, 205), 0.0);

  // A single node: a value only on it.
  const CoarseSurface single = Grid(1, 1, 10, {3});
  EXPECT_DOUBLE_EQ(*single.HeightAt(100, 200), 3.0);
  EXPECT_FALSE(single.HeightAt(100.1, 200));
  // Nothing usable: no value, no failure.
  EXPECT_FALSE(CoarseSurface{}.HeightAt(0, 0));
  EXPECT_FALSE(Grid(2, 2, 10, {kNaN, kNaN, kNaN, kNaN}).ReliefAt(105, 205));
}

TEST(CoarseSurface, GeoTiffAtAQuarterStep) {
  TestFolder folder;
  // 3 x 2 nodes 8 m apart, one empty: 9 x 5 pixels of 2 m, pixel centres on the nodes.
  const CoarseSurface s = Grid(3, 2, 8, {0, 1, 2, 10, 11, kNaN});
  const fs::path file = folder / "sub" / "surface_heights.tif";
  std::string error;
  ASSERT_TRUE(s.WriteGeoTiff(file.string(), &error)) << error;
  EXPECT_FALSE(fs::exists(file.string() + ".part"));
  GDALAllRegister();
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->GetRasterXSize(), 9);
  ASSERT_EQ(ds->GetRasterYSize(), 5);
  double t[6];
  ASSERT_EQ(ds->GetGeoTransform(t), CE_None);
  EXPECT_DOUBLE_EQ(t[0], 99);   // x0 - a / 2
  EXPECT_DOUBLE_EQ(t[1], 2);
  EXPECT_DOUBLE_EQ(t[3], 209);  // y0 + (rows - 1) step + a / 2
  EXPECT_DOUBLE_EQ(t[5], -2);
  GDALRasterBand* band = ds->GetRasterBand(1);
  int hasNoData = 0;
  EXPECT_DOUBLE_EQ(band->GetNoDataValue(&hasNoData), -32768.0);
  EXPECT_TRUE(hasNoData);
  std::vector<float> px(45);
  ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 9, 5, px.data(), 9, 5, GDT_Float32, 0, 0, nullptr), CE_None);
  EXPECT_FLOAT_EQ(px[0], 10);          // north-west node
  EXPECT_FLOAT_EQ(px[4 * 9 + 0], 0);   // south-west node
  EXPECT_FLOAT_EQ(px[4 * 9 + 8], 2);   // south-east node, on the edge
  EXPECT_FLOAT_EQ(px[4 * 9 + 2], 0.5f);
  EXPECT_FLOAT_EQ(px[8], -32768);      // the empty north-east node

  // One node: one pixel.
  ASSERT_TRUE(Grid(1, 1, 8, {3}).WriteGeoTiff((folder / "one.tif").string(), &error)) << error;
  std::unique_ptr<GDALDataset> one(GDALDataset::Open((folder / "one.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->GetRasterXSize(), 1);
  EXPECT_EQ(one->GetRasterYSize(), 1);

  // No step, no nodes, or more than 2^26 pixels (8193 x 8193): refused before any file.
  CoarseSurface big = Grid(2049, 2049, 8, {});
  big.z.assign(2049u * 2049u, 1.0f);
  for (const CoarseSurface& bad : {Grid(2, 2, 0, {1, 1, 1, 1}), CoarseSurface{}, big}) {
    error.clear();
    EXPECT_FALSE(bad.WriteGeoTiff((folder / "bad.tif").string(), &error));
    EXPECT_EQ(error, "surface grid unusable");
  }
  EXPECT_FALSE(fs::exists(folder / "bad.tif"));
  EXPECT_DOUBLE_EQ(CoarseSurface{}.MeasuredFraction(), 0.0);
}

TEST(CoarseSurface, FilterFillsOnlyWellSurroundedHoles) {
  // 5 x 5 of 10 m with a hole in the middle and one in the corner.
  std::vector<float> z(25, 10.0f);
  z[12] = kNaN;
  z[0] = kNaN;
  std::vector<float> out = z;
  FilterGrid(5, 5, 1, z, out, false);
  EXPECT_FLOAT_EQ(out[12], 10.0f);   // 8 of 9 neighbours have heights
  EXPECT_TRUE(std::isnan(out[0]));  // the clipped corner window holds 3 of 9

  std::vector<float> med = z;
  med[6] = 100;  // a spike
  std::vector<float> target = med;
  FilterGrid(5, 5, 1, med, target, true);
  EXPECT_FLOAT_EQ(target[6], 10.0f);
  EXPECT_TRUE(std::isnan(target[12]));  // median mode leaves empty nodes alone

  CoarseSurface s = Grid(5, 5, 10, med);
  const CoarseSurface smooth = SmoothCoarseSurface(s, 25);  // radius 3 nodes
  EXPECT_FLOAT_EQ(smooth.z[6], 10.0f);
  EXPECT_EQ(smooth.flags, s.flags);
  EXPECT_EQ(SmoothCoarseSurface(CoarseSurface{}, 25).cols, 0);
}

TEST(CoarseSurface, BlockStampChangesWithEveryWrite) {
  TestFolder dir;
  const fs::path block = dir.path() / "block.json";
  EXPECT_EQ(BlockStamp(block), "");
  WriteText(block, "{}");
  const std::string first = BlockStamp(block);
  ASSERT_FALSE(first.empty());
  EXPECT_GT(std::stoll(first), 130000000000000000LL);  // after 2012 in 100 ns ticks since 1601
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteText(block, "{}");
  EXPECT_NE(BlockStamp(block), first);
}

}  // namespace
}  // namespace lumetra::surface
