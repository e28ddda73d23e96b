#include "tools/densor/build/grid_merge.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "tools/densor/las_writer.h"
#include "tools/densor/test_output.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

struct LasPoint {
  double xyz[3];
  int red, green, blue, source, intensity;
};

std::vector<LasPoint> ReadCloud(const fs::path& path) {
  LasHeaderInfo header;
  std::string error;
  std::FILE* file = OpenLasForEditing(path, header, &error);
  EXPECT_NE(file, nullptr) << error;
  std::vector<LasPoint> points;
  if (!file) return points;
  std::fseek(file, header.pointOffset, SEEK_SET);
  std::vector<uint8_t> record(header.recordLength);
  for (uint32_t i = 0; i < header.count; ++i) {
    if (std::fread(record.data(), 1, record.size(), file) != record.size()) break;
    LasPoint p;
    LasRecordPoint(header, record.data(), p.xyz);
    auto u16 = [&](int at) { return record[at] | record[at + 1] << 8; };
    p.intensity = u16(12);
    p.source = u16(18);
    p.red = u16(20) / 257;
    p.green = u16(22) / 257;
    p.blue = u16(24) / 257;
    points.push_back(p);
  }
  std::fclose(file);
  return points;
}

DensePoint Point(double x, double y, double z, int image, uint8_t grey, float weight = 1.0f, uint8_t rays = 3) {
  DensePoint p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.red = p.green = p.blue = grey;
  p.image = static_cast<uint16_t>(image);
  p.weight = weight;
  p.rays = rays;
  return p;
}

class GridMergeTest : public ::testing::Test {
 protected:
  fs::path folder_ = ScratchPath("grid_merge");
  void SetUp() override { fs::create_directories(folder_); }
  void TearDown() override { fs::remove_all(folder_); }

  // Merges with cell 0.5 m and gap 1 m into a fresh cloud; the cloud's points.
  std::vector<LasPoint> MergeToCloud(GridMerge& merge, const std::vector<double>& gains, GridMerge::Result* result) {
    LasWriter las;
    const fs::path path = folder_ / "cloud.las";
    EXPECT_TRUE(las.Open(path, 0, 0, 0, std::nullopt));
    std::string error;
    EXPECT_TRUE(merge.Merge(0.5, 1.0, gains, 3, las, {}, result, &error)) << error;
    EXPECT_TRUE(las.Close());
    return ReadCloud(path);
  }
};

TEST_F(GridMergeTest, TileKeysAndOpen) {
  // A point on a tile border belongs to the higher tile; negative offsets give
  // negative tile indices and still a positive key.
  const int64_t bias = int64_t{1} << 20;
  EXPECT_EQ(GridMerge::TileKey(0, 0, 25), bias * (int64_t{1} << 21) + bias);
  EXPECT_EQ(GridMerge::TileKey(25000, 0, 25), bias * (int64_t{1} << 21) + bias + 1);
  EXPECT_EQ(GridMerge::TileKey(24999, -1, 25), (bias - 1) * (int64_t{1} << 21) + bias);
  EXPECT_GT(GridMerge::TileKey(-1000000000, -1000000000, 1), 0);

  // Opening a folder removes the ".grid" files of an earlier run, nothing else.
  std::ofstream(folder_ / "tile_5.grid") << "old";
  std::ofstream(folder_ / "keep.txt") << "keep";
  GridMerge merge;
  std::string error;
  ASSERT_TRUE(merge.Open(folder_, {0, 0, 0}, 25, &error)) << error;
  EXPECT_FALSE(fs::exists(folder_ / "tile_5.grid"));
  EXPECT_TRUE(fs::exists(folder_ / "keep.txt"));
  std::ofstream(folder_ / "file") << "x";
  GridMerge blocked;
  EXPECT_FALSE(blocked.Open(folder_ / "file" / "merge", {0, 0, 0}, 25, &error));
  EXPECT_EQ(error, "cannot create the merge folder " + (folder_ / "file" / "merge").string() + ": " +
                       std::strerror(ENOTDIR));

  // No points: success with no tile and no point.
  GridMerge::Result result;
  result.points = 99;
  EXPECT_TRUE(MergeToCloud(merge, {}, &result).empty());
  EXPECT_EQ(result.tiles, 0);
  EXPECT_EQ(result.points, 0);
}

TEST_F(GridMergeTest, TileRecordsOfPoints) {
  // Along x: u = y, v = z, w = x, in millimetres from the origin, rounded to
  // nearest; the weight in hundredths clamped to 0..65535; a coarse point one ray.
  GridMerge merge;
  std::string error;
  ASSERT_TRUE(merge.Open(folder_, {10, 20, 30}, 25, &error, 0)) << error;
  struct Case {
    float weight;
    uint8_t coarse, rays;
    uint16_t storedWeight;
    uint8_t storedRays;
  };
  const Case cases[] = {
      {1.234f, 0, 7, 123, 7}, {0.0f, 0, 2, 0, 2},       {655.35f, 0, 3, 65535, 3},
      {1000.0f, 1, 7, 65535, 1}, {-2.0f, 1, 0, 0, 1},
  };
  std::vector<DensePoint> points;
  for (const Case& c : cases) {
    DensePoint p = Point(10.5004, 21.0006, 29.9994, 3, 9, c.weight, c.rays);
    p.coarseClass = c.coarse;
    points.push_back(p);
  }
  merge.Add(points);
  const std::vector<int64_t> keys = merge.TileKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], GridMerge::TileKey(1001, -1, 25));
  std::vector<TileRecord> records;
  ASSERT_TRUE(merge.LoadTile(keys[0], records, &error)) << error;
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].u, 1001) << i;
    EXPECT_EQ(records[i].v, -1) << i;
    EXPECT_EQ(records[i].w, 500) << i;
    EXPECT_EQ(records[i].image, 3) << i;
    EXPECT_EQ(records[i].weight, cases[i].storedWeight) << i;
    EXPECT_EQ(records[i].rays, cases[i].storedRays) << i;
  }
}

TEST_F(GridMergeTest, RunsWeightsAndColours) {
  GridMerge merge;
  std::string error;
  ASSERT_TRUE(merge.Open(folder_, {1000, 2000, 0}, 25, &error)) << error;
  merge.Add({
      // Cell A: two surfaces 5 m apart (two points); the lower one from two images.
      Point(1000.1, 2000.1, 10.0, 0, 100, 1.0f), Point(1000.2, 2000.2, 10.2, 1, 200, 3.0f),
      Point(1000.1, 2000.1, 15.0, 0, 90),
      // Cell B: a column of points each within the gap of the next: one point.
      Point(1005.1, 2000.1, 0.0, 2, 10, 0.0f), Point(1005.1, 2000.1, 0.9, 2, 20, 0.0f),
      Point(1005.1, 2000.1, 1.8, 2, 30, 0.0f), Point(1005.1, 2000.1, 2.7, 3, 40, 0.0f),
      // Cell C: coarse points count as one ray; image 1's gain pushes above 255.
      [] {
        DensePoint p = Point(1010.1, 2010.1, 5.0, 1, 200);
        p.coarseClass = 1;
        return p;
      }(),
  });
  // A batch from another thread's fusion, another tile (negative offsets).
  merge.Add({Point(990.0, 1990.0, 1.0, 4, 50)});
  GridMerge::Result result;
  const std::vector<LasPoint> cloud = MergeToCloud(merge, {1.0, 1.5}, &result);
  EXPECT_EQ(result.contributions, 9);
  EXPECT_EQ(result.tiles, 2);
  ASSERT_EQ(result.points, 5);
  ASSERT_EQ(cloud.size(), 5u);
  // Tile order: the negative tile first, then cells A (low, high), B and C.
  EXPECT_NEAR(cloud[0].xyz[2], 1.0, 1e-3);
  EXPECT_EQ(cloud[0].source, 4);
  // Weighted 1 : 3; colour 100 x 1.0 and 200 x 1.5 weighted (weights without the gain).
  EXPECT_NEAR(cloud[1].xyz[2], 10.15, 1e-3);
  EXPECT_NEAR(cloud[1].xyz[0], 1000.175, 1e-3);
  EXPECT_EQ(cloud[1].red, 250);  // (100 + 3 x 300) / 4
  EXPECT_EQ(cloud[1].source, 1);  // the image of the heaviest record
  EXPECT_NEAR(cloud[2].xyz[2], 15.0, 1e-3);
  // All weights zero: equal weights.
  EXPECT_NEAR(cloud[3].xyz[2], 1.35, 1e-3);
  EXPECT_EQ(cloud[3].red, 25);
  EXPECT_EQ(cloud[3].source, 2);
  EXPECT_EQ(cloud[4].red, 255);
  EXPECT_EQ(cloud[4].intensity, 1);  // one ray: a coarse point
  EXPECT_TRUE(merge.TileKeys().empty());
}

TEST_F(GridMergeTest, SpilledTilesAndReadFailures) {
  GridMerge merge;
  std::string error;
  ASSERT_TRUE(merge.Open(folder_, {0, 0, 0}, 25, &error)) << error;
  // 32,768 records of one tile in one call go to disk at once; a tile that
  // never reached that stays in memory.
  std::vector<DensePoint> many;
  for (size_t i = 0; i < GridMerge::kFlushRecords; ++i) many.push_back(Point((i % 100) * 0.2, (i / 100) * 0.05, 1, 0, 9));
  merge.Add(many);
  merge.Add({Point(-5, -5, 0, 0, 9)});
  const std::vector<int64_t> keys = merge.TileKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(fs::exists(merge.TilePath(keys[0])));
  ASSERT_TRUE(fs::exists(merge.TilePath(keys[1])));
  EXPECT_EQ(fs::file_size(merge.TilePath(keys[1])), GridMerge::kFlushRecords * sizeof(TileRecord));

  // A tile file shorter than its count fails the merge with its path.
  fs::resize_file(merge.TilePath(keys[1]), 100 * sizeof(TileRecord));
  LasWriter las;
  ASSERT_TRUE(las.Open(folder_ / "cloud.las", 0, 0, 0, std::nullopt));
  EXPECT_FALSE(merge.Merge(0.5, 1.0, {}, 2, las, {}, nullptr, &error));
  EXPECT_EQ(error, "cannot read " + merge.TilePath(keys[1]).string());
  std::vector<double> sums(1);
  std::vector<int64_t> counts(1);
  EXPECT_FALSE(merge.EstimateGains(0.5, 1.0, 2, sums, counts, {}, &error));
  EXPECT_EQ(error, "cannot read " + merge.TilePath(keys[1]).string());

  // A tile that cannot be written is the merge's error, with the likely
  // cause; the next pass fails with it before merging anything.
  GridMerge full;
  ASSERT_TRUE(full.Open(folder_ / "full", {0, 0, 0}, 25, &error)) << error;
  fs::create_directory(full.TilePath(keys[1]));  // the tile's file cannot be opened
  full.Add(many);
  LasWriter other;
  ASSERT_TRUE(other.Open(folder_ / "full.las", 0, 0, 0, std::nullopt));
  EXPECT_FALSE(full.Merge(0.5, 1.0, {}, 2, other, {}, nullptr, &error));
  EXPECT_EQ(error.rfind("cannot write " + full.TilePath(keys[1]).string() + " (disk full?)", 0), 0u) << error;
  EXPECT_FALSE(full.EstimateGains(0.5, 1.0, 2, sums, counts, {}, &error));
  EXPECT_EQ(error.rfind("cannot write ", 0), 0u) << error;
}

TEST_F(GridMergeTest, PartsTakeTheirPointsInRankOrder) {
  // Points of three parts over two tiles, with equal positions inside a part
  // so that only the order tells them apart: each part handed on by rank
  // leaves the same tile records as the part copied out in rank order.
  std::vector<DensePoint> points;
  std::vector<uint8_t> part;
  std::vector<uint32_t> rank;
  std::array<uint32_t, 3> next{};
  for (int i = 0; i < 60; ++i) {
    points.push_back(Point(i % 2 ? 3.0 : 40.0, 1.0, 0.5, i, static_cast<uint8_t>(i)));
    part.push_back(static_cast<uint8_t>(i % 3));
    rank.push_back(0);
  }
  // Ranks run backwards through each part.
  for (int i = 59; i >= 0; --i) rank[i] = next[part[i]]++;
  for (uint8_t which = 0; which < 3; ++which) {
    GridMerge ranked, copied;
    std::string error;
    ASSERT_TRUE(ranked.Open(folder_ / "ranked", {0, 0, 0}, 25, &error)) << error;
    ASSERT_TRUE(copied.Open(folder_ / "copied", {0, 0, 0}, 25, &error)) << error;
    ranked.AddPart(points, part, which, rank);
    std::vector<DensePoint> inOrder(next[which]);
    for (size_t i = 0; i < points.size(); ++i) {
      if (part[i] == which) inOrder[rank[i]] = points[i];
    }
    copied.Add(inOrder);
    ASSERT_EQ(ranked.TileKeys(), copied.TileKeys());
    ASSERT_EQ(ranked.TileKeys().size(), 2u);
    size_t records = 0;
    for (int64_t key : ranked.TileKeys()) {
      std::vector<TileRecord> a, b;
      ASSERT_TRUE(ranked.LoadTile(key, a, &error)) << error;
      ASSERT_TRUE(copied.LoadTile(key, b, &error)) << error;
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].image, b[i].image) << int(which) << " " << i;
      records += a.size();
    }
    EXPECT_EQ(records, 20u);
  }
}

TEST_F(GridMergeTest, GainSamplesComeFromSharedMidtoneRuns) {
  GridMerge merge;
  std::string error;
  ASSERT_TRUE(merge.Open(folder_, {0, 0, 0}, 25, &error)) << error;
  merge.Add({
      // A shared run: the saturated record of image 2 and image 5 (beyond the
      // sums) add nothing, but both count in the run's brightness.
      Point(0.1, 0.1, 3.0, 0, 150), Point(0.1, 0.1, 3.1, 1, 120), Point(0.1, 0.1, 3.2, 2, 250),
      Point(0.1, 0.1, 3.3, 5, 150),
      // Saturated, dark and single-image runs add nothing.
      Point(1.1, 0.1, 3.0, 0, 240), Point(1.1, 0.1, 3.1, 1, 250),
      Point(2.1, 0.1, 3.0, 0, 10), Point(2.1, 0.1, 3.1, 1, 15),
      Point(3.1, 0.1, 3.0, 1, 100), Point(3.1, 0.1, 3.1, 1, 110),
      // A zero weight still counts, at 0.001 of the stored weight (3.0 is
      // stored as 300).
      Point(4.1, 0.1, 3.0, 0, 100, 0.0f), Point(4.1, 0.1, 3.1, 1, 200, 3.0f),
  });
  // The pass adds to what the caller's vectors hold.
  std::vector<double> sums{1.0, 0.0, 0.0};
  std::vector<int64_t> counts{10, 0, 0};
  std::vector<std::pair<int, int>> calls;
  ASSERT_TRUE(merge.EstimateGains(0.5, 1.0, 2, sums, counts, [&](int d, int t) { calls.emplace_back(d, t); },
                                  &error))
      << error;
  EXPECT_EQ(counts, (std::vector<int64_t>{12, 2, 0}));
  const double shared = (150 + 120 + 250 + 150) / 4.0;
  const double weighted = (0.001 * 100 + 300 * 200) / 300.001;
  EXPECT_NEAR(sums[0], 1.0 + std::log(shared / 150) + std::log(weighted / 100), 1e-9);
  EXPECT_NEAR(sums[1], std::log(shared / 120) + std::log(weighted / 200), 1e-9);
  EXPECT_EQ(sums[2], 0.0);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
  // The tiles stay for the merge.
  EXPECT_EQ(merge.TileCount(), 1);
}

TEST_F(GridMergeTest, ColourGains) {
  // The gain solution: 999 samples do not count, 1000 do; relative to the mean; clamped.
  GridMerge::Result result;
  std::vector<double> gains = GridMerge::SolveGains({0.0, 999 * 5.0, 1000 * 0.3, 1000 * 0.1, 1000 * 2.0},
                                                    {0, 999, 1000, 1000, 1000}, &result);
  EXPECT_EQ(result.imagesWithGain, 3);
  EXPECT_EQ(gains[0], 1.0);
  EXPECT_EQ(gains[1], 1.0);
  // The mean of the measured images is 0.8.
  EXPECT_NEAR(gains[2], std::exp(0.3 - 0.8), 1e-12);
  EXPECT_EQ(gains[3], 0.5);  // exp(-0.7) below the floor
  EXPECT_EQ(gains[4], 2.0);  // exp(1.2) above the ceiling
  EXPECT_EQ(result.gainP10, 0.5);
  EXPECT_EQ(result.gainP90, 2.0);
  GridMerge::Result none;
  EXPECT_EQ(GridMerge::SolveGains({1, 2}, {5, 5}, &none), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(none.imagesWithGain, 0);
  EXPECT_EQ(none.gainP10, 1.0);
  EXPECT_EQ(none.gainP90, 1.0);

  // The gain pass reads every tile below 90 tiles, every third from 90 on.
  for (const auto& [tiles, sampled] : {std::pair{89, 89}, std::pair{90, 30}, std::pair{91, 31}}) {
    GridMerge many;
    std::string why;
    ASSERT_TRUE(many.Open(folder_ / "many", {0, 0, 0}, 25, &why)) << why;
    std::vector<DensePoint> row;
    for (int k = 0; k < tiles; ++k) row.push_back(Point(25.0 * k + 1, 1, 0, 0, 50));
    many.Add(row);
    EXPECT_EQ(many.TileCount(), tiles);
    EXPECT_EQ(many.GainSampleTiles(), sampled) << tiles;
  }

  // Image 1 sees the same surface as image 0 but 20 % darker, over 2,000
  // cells; a dark run (below 20) and a lone image add nothing. Finish
  // estimates the gains, merges and reports them.
  GridMerge merge;
  std::string error;
  ASSERT_TRUE(merge.Open(folder_, {0, 0, 0}, 25, &error)) << error;
  std::vector<DensePoint> points;
  for (int i = 0; i < 2000; ++i) {
    const double x = (i % 40) * 0.5 + 0.1, y = (i / 40) * 0.5 + 0.1;
    points.push_back(Point(x, y, 3, 0, 150));
    points.push_back(Point(x, y, 3.1, 1, 120));
  }
  points.push_back(Point(30.1, 0.1, 0, 0, 10));
  points.push_back(Point(30.1, 0.1, 0, 1, 8));
  points.push_back(Point(40.1, 0.1, 0, 2, 100));
  merge.Add(points);
  ASSERT_EQ(merge.TileCount(), 2);
  EXPECT_EQ(merge.GainSampleTiles(), 2);
  LasWriter las;
  ASSERT_TRUE(las.Open(folder_ / "cloud.las", 0, 0, 0, std::nullopt));
  std::vector<std::tuple<int, int, int>> steps;
  ASSERT_TRUE(merge.Finish(0.5, 1.0, true, 3, 2, las,
                           [&](int done, int total, int phase) { steps.emplace_back(done, total, phase); }, &result,
                           &error))
      << error;
  ASSERT_TRUE(las.Close());
  EXPECT_EQ(result.imagesWithGain, 2);
  // ln(135 / 150) and ln(135 / 120) about their mean: gains sqrt(0.8) and sqrt(1.25).
  EXPECT_NEAR(result.gainP10, std::sqrt(120.0 / 150.0), 1e-6);
  EXPECT_NEAR(result.gainP90, std::sqrt(150.0 / 120.0), 1e-6);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(std::get<2>(steps.front()), 0);
  EXPECT_EQ(steps.back(), std::make_tuple(4, 4, 1));  // two tiles read for the gains, two merged
  const std::vector<LasPoint> cloud = ReadCloud(folder_ / "cloud.las");
  ASSERT_EQ(cloud.size(), 2002u);
  // Both images at the geometric mean brightness after their gains.
  EXPECT_NEAR(cloud[0].red, std::sqrt(150.0 * 120.0), 1.0);
}

// The gain pass reads the tiles it counts: all of them below 90 tiles, from
// 90 on only keys 0, 3, 6 ... Each tile holds one shared run of image 0 and
// an image of its own, so the counts show which tiles were read.
TEST_F(GridMergeTest, GainPassReadsEveryThirdTileFromNinety) {
  for (const int tiles : {89, 91}) {
    GridMerge merge;
    std::string error;
    ASSERT_TRUE(merge.Open(folder_ / std::to_string(tiles), {0, 0, 0}, 25, &error)) << error;
    std::vector<DensePoint> row;
    for (int k = 0; k < tiles; ++k) {
      row.push_back(Point(25.0 * k + 1, 1, 0, 0, 100));
      row.push_back(Point(25.0 * k + 1, 1, 0.1, 1 + k, 100));
    }
    merge.Add(row);
    ASSERT_EQ(merge.TileCount(), tiles);
    std::vector<double> sums(static_cast<size_t>(tiles) + 1, 0.0);
    std::vector<int64_t> counts(sums.size(), 0);
    int lastDone = 0, lastTotal = 0;
    ASSERT_TRUE(merge.EstimateGains(0.5, 1.0, 3, sums, counts,
                                    [&](int done, int total) { lastDone = done, lastTotal = total; }, &error))
        << error;
    const int stride = tiles < 90 ? 1 : 3;
    int read = 0;
    for (int k = 0; k < tiles; ++k) {
      const bool expected = k % stride == 0;
      EXPECT_EQ(counts[1 + k], expected ? 1 : 0) << tiles << " tiles, tile " << k;
      read += expected;
    }
    EXPECT_EQ(counts[0], read);
    EXPECT_EQ(read, merge.GainSampleTiles());
    EXPECT_EQ(lastDone, read);
    EXPECT_EQ(lastTotal, read);
  }
}

}  // namespace
}  // namespace lumetra::dense
