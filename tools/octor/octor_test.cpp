#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sys/wait.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/private_folder.h"

#include "pg/octree_reader.h"
#include "pg/octree_records.h"
#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tools/octor/build_options.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/las_input.h"
#include "tools/octor/node_tree.h"
#include "tools/octor/selftest.h"
#include "tools/octor/test_las.h"

namespace lumetra::octree {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;
using testing::WriteTestLas;

TEST(OctorOptions, ParseTable) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // null: success
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"--threads", "0"}, "--threads must be >= 1"},
      {{"--raster-res", "0"}, "--raster-res must be > 0 or auto"},
      {{"--raster-res", "auto"}, nullptr},
      {{"--min-spacing", "0"}, nullptr},
      {{"--min-spacing", "-1"}, "--min-spacing must be >= 0"},
      {{"--origin", "1,2"}, "bad --origin (expected x,y,z)"},
      {{"--origin", "1,2,3"}, nullptr},
      {{"--origin", "1,2,3m"}, "bad --origin (expected x,y,z)"},  // a number is the whole of its text
      {{"--origin", "x,y,z"}, "bad --origin (expected x,y,z)"},
      {{"--origin", "1,,3"}, "bad --origin (expected x,y,z)"},
      {{"--origin", "1, 2,\t3"}, nullptr},  // white space before a number is skipped
      {{"--origin", "1e11,0,0"}, "each number of --origin must be a number from -10000000000 to 10000000000 (not \"1e11\")"},
      {{"--threads", " 4"}, nullptr},
      {{"--min-spacing", " 0.5"}, nullptr},
      {{"--threads", "-4"}, "--threads must be >= 1"},
      {{"--threads", "4x"}, "--threads must be a whole number from 1 to 1024 (not \"4x\")"},
      {{"--threads", "99999999999"}, "--threads must be a whole number from 1 to 1024 (not \"99999999999\")"},
      {{"--grid", "0"}, "--grid must be a whole number from 2 to 65535 (not \"0\")"},
      {{"--grid", "100000"}, "--grid must be a whole number from 2 to 65535 (not \"100000\")"},
      {{"--grid", "2"}, nullptr},
      {{"--chunk", "-1"}, "--chunk must be a whole number from 1 to 1000000000000 (not \"-1\")"},
      {{"--chunk", "0"}, "--chunk must be a whole number from 1 to 1000000000000 (not \"0\")"},
      {{"--min-spacing", "nan"}, "--min-spacing must be a number from 0 to 100000 (not \"nan\")"},
      {{"--raster-res", "-2"}, "--raster-res must be > 0 or auto"},
      {{"--raster-res", "1e400"}, "--raster-res must be a number above 0 and at most 100000 (not \"1e400\")"},
      {{"--output"}, "missing value for --output"},
      {{"--Output", "x"}, "unknown argument: --Output"},
      {{"--help"}, "unknown argument: --help"},
      {{"--input-list", "/nonexistent/list.txt"}, "cannot open --input-list /nonexistent/list.txt"},
      {{"--input-list", "/"}, "cannot open --input-list /"},  // a folder opens but reads nothing
      {{"--input-list", "/dev/zero"}, "--input-list /dev/zero: line 1 is longer than any file name"},
  };
  for (const Case& c : cases) {
    BuildOptions o;
    std::string error;
    const bool ok = ParseBuildOptions(c.args, o, &error);
    EXPECT_EQ(ok, c.error == nullptr) << (c.args.empty() ? "" : c.args[0]);
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
  BuildOptions o;
  const fs::path list = Scratch("octor_list.txt");
  std::ofstream(list) << "# inputs\r\n  a.las \r\n\r\n\tb.laz\r\n#c.las\r\n";
  ASSERT_TRUE(ParseBuildOptions({"--input", "first.las", "--input-list", list.string(), "--input", "last.e57",
                                 "--output", "--in-memory", "--min-spacing", "measured", "--min-spacing", "0.5"},
                                o, nullptr));
  EXPECT_EQ(o.inputs, (std::vector<fs::path>{"first.las", "a.las", "b.laz", "last.e57"}));
  EXPECT_EQ(o.output, "--in-memory");  // a value option takes the next argument whatever it is
  EXPECT_FALSE(o.inMemory);
  EXPECT_TRUE(o.minSpacingMeasured);
  EXPECT_EQ(o.minSpacing, 0.5);
  fs::remove(list);
  BuildOptions spaced;
  ASSERT_TRUE(ParseBuildOptions({"--origin", " -1.5, 2,\t3e2", "--threads", " 4"}, spaced, nullptr));
  EXPECT_TRUE(spaced.hasOrigin);
  EXPECT_EQ(spaced.origin[0], -1.5);
  EXPECT_EQ(spaced.origin[1], 2);
  EXPECT_EQ(spaced.origin[2], 300);
  EXPECT_EQ(spaced.threads, 4);
  EXPECT_GE(ResolveThreads(0), 1);
}

TEST(OctreeGeometry, CellsOctantsAndBlobs) {
  const OctreeCube cube{0, 0, 0, 8};
  EXPECT_EQ(GridCellKey(cube, 4, 8, 8, 8), 3u + 4 * (3 + 4 * 3));  // the upper face: last cell
  EXPECT_EQ(GridCellKey(cube, 4, -1, 0.5, 0), 0u);                 // below the corner: cell 0
  const OctreeCube c7 = ChildCube(cube, 7);
  EXPECT_EQ(c7.minX, 4);
  EXPECT_EQ(c7.size, 4);
  const std::vector<float> pos = {1, 2, 3};
  EXPECT_EQ(EncodeNodeBlob(pos, {}, {}, {}, false, false, false).size(), 32u + 12u);
  const auto blob = EncodeNodeBlob(pos, {1, 2, 3}, {4}, {5}, true, true, true);
  ASSERT_EQ(blob.size(), 32u + 17u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data())), "QT1");
  EXPECT_EQ(blob[12], 15);
  EXPECT_EQ(blob[32 + 12], 1);
  EXPECT_EQ(blob[32 + 16], 5);
}

TEST(NodeTree, SamplingRule) {
  NodeTree tree;
  tree.grid = 2;
  tree.maxLevel = 1;
  tree.dropDuplicates = true;
  const OctreeCube root{0, 0, 0, 2};
  DroppedPointCounter().store(0);
  RawPoint a;
  a.x = a.y = a.z = 1.0;  // the centre of the root
  EXPECT_TRUE(InsertPoint(tree, "r", root, 0, a));
  EXPECT_TRUE(InsertPoint(tree, "r", root, 0, a));   // cell taken: on to octant 7
  EXPECT_NE(FindNode(tree, "r7"), nullptr);
  EXPECT_FALSE(InsertPoint(tree, "r", root, 0, a));  // taken at the deepest level: dropped
  EXPECT_EQ(DroppedPointCounter().load(), 1u);
  tree.dropDuplicates = false;
  EXPECT_TRUE(InsertPoint(tree, "r", root, 0, a));   // kept in the leaf
  EXPECT_EQ(FindNode(tree, "r7")->PointCount(), 2u);
  const auto order = CollectDepthFirst(tree, "r");
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[1].first, "r7");

  // A node file whose length is not a multiple of 17 bytes: the partial record is not read.
  const fs::path file = Scratch("octor_node.tmp");
  {
    std::ofstream out(file, std::ios::binary);
    const float xyz[3] = {0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 2; ++k) {
      out.write(reinterpret_cast<const char*>(xyz), 12);
      out.write("\1\2\3\4\5", 5);
    }
    out.write("\0\0\0", 3);
  }
  DroppedPointCounter().store(0);
  const NodeBatch leaf = BuildLeafFromFile("r0", root, 1, file, 2, true, true, true);
  ASSERT_TRUE(leaf.error.empty());
  EXPECT_EQ(leaf.blobs.at(0).pointCount, 1u);
  EXPECT_EQ(DroppedPointCounter().load(), 1u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(BuildSubtreeFromFile("r0", root, 1, file, 2, 24, false, false, false).error,
            "cannot reopen temp file: " + file.string() + ": " + std::strerror(ENOENT));
}

// Block by block and node by node, the points make the tree that one
// insertion after the other makes: the same nodes with the same points in the
// same order, the same drops.
TEST(NodeTree, NodeByNodeInsertionMakesTheSameTree) {
  std::vector<RawPoint> points;
  uint64_t state = 7;
  auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 11; };
  for (int i = 0; i < 600000; ++i) {  // more than one block
    RawPoint p;
    // A surface with repeated points, in no spatial order.
    p.x = (next() % 10000) / 100.0, p.y = (next() % 10000) / 100.0;
    if (i % 7 == 0 && !points.empty()) p = points[next() % points.size()];
    p.z = 5 + std::sin(p.x / 9) * 3;
    p.red = static_cast<uint8_t>(i), p.intensity = static_cast<uint8_t>(i >> 3), p.classification = 2;
    points.push_back(p);
  }
  for (const auto& [maxLevel, drop] : {std::pair{24, false}, {3, true}, {2, false}}) {
    NodeTree one, many;
    for (NodeTree* t : {&one, &many}) {
      t->SetGrid(16);
      t->hasRgb = t->hasIntensity = t->hasClass = true;
      t->maxLevel = maxLevel;
      t->dropDuplicates = drop;
    }
    const OctreeCube root{0, 0, 0, 100};
    DroppedPointCounter().store(0);
    const int32_t a = FindOrAddNodeIndex(one, "r", root, 0);
    for (const RawPoint& p : points) InsertPointAt(one, a, p);
    const uint64_t droppedOne = DroppedPointCounter().exchange(0);
    InsertPointsAt(many, FindOrAddNodeIndex(many, "r", root, 0), points);
    EXPECT_EQ(DroppedPointCounter().load(), droppedOne) << maxLevel;
    EXPECT_EQ(drop, droppedOne > 0) << maxLevel;
    const auto x = CollectDepthFirst(one, "r"), y = CollectDepthFirst(many, "r");
    ASSERT_EQ(x.size(), y.size()) << maxLevel;
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(x[i].first, y[i].first);
      EXPECT_EQ(x[i].second->childMask, y[i].second->childMask) << x[i].first;
      EXPECT_EQ(x[i].second->positions, y[i].second->positions) << x[i].first;
      EXPECT_EQ(x[i].second->rgb, y[i].second->rgb) << x[i].first;
      EXPECT_EQ(x[i].second->intensity, y[i].second->intensity) << x[i].first;
    }
  }
}

// The hierarchy in preorder, checked against the blobs.
struct Octree {
  nlohmann::json meta;
  std::vector<std::array<uint64_t, 4>> records;  // mask, count, offset, size
};
Octree ReadOctree(const fs::path& folder) {
  Octree o;
  o.meta = nlohmann::json::parse(std::ifstream(folder / "octree_metadata.json"));
  std::ifstream h(folder / "hierarchy.bin", std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(h), std::istreambuf_iterator<char>()};
  namespace of = pg::octree_file;
  of::HierarchyHeader header;
  EXPECT_TRUE(of::LoadHierarchyHeader(b.data(), header));
  for (uint32_t i = 0; i < header.nodeCount; ++i) {
    const of::NodeRecord r = of::LoadNodeRecord(&b[of::kHierarchyHeaderSize + of::kNodeRecordSize * i]);
    o.records.push_back({r.childMask, r.pointCount, r.blobOffset, r.blobSize});
  }
  return o;
}

TEST(InMemoryBuild, OnePointAndDuplicates) {
  const fs::path out = Scratch("octor_inmem");
  BuildOptions options;
  options.output = out;
  options.inputs = {"dir/a.las", "b.las"};
  std::vector<RawPoint> one(1);
  one[0].x = 10;
  ASSERT_TRUE(BuildInMemory(one, options, false, false, false, nullptr));
  Octree o = ReadOctree(out / "octree");
  ASSERT_EQ(o.records.size(), 1u);
  EXPECT_EQ(o.records[0][0], 0u);
  EXPECT_EQ(o.records[0][2], 0u);  // the root blob at offset 0
  EXPECT_EQ(o.meta["rootCube"]["size"], 1.0);
  EXPECT_EQ(o.meta["originBoundsRecovered"], false);
  EXPECT_FALSE(o.meta.contains("outlierPointCount"));
  EXPECT_EQ(o.meta["sourceFiles"], nlohmann::json({"a.las", "b.las"}));

  // k identical points on a spread cloud, with a minimum spacing: one per level 0..L, the rest dropped.
  std::vector<RawPoint> cloud(20);
  cloud[0].x = 0;
  cloud[1].x = 64;
  cloud[1].y = 64;
  options.minSpacing = 1;
  options.grid = 4;
  ASSERT_TRUE(BuildInMemory(cloud, options, false, false, false, nullptr));
  o = ReadOctree(out / "octree");
  const int maxLevel = MaxLevelFor(64, 4, 1);
  EXPECT_EQ(maxLevel, 4);
  EXPECT_EQ(o.meta["droppedPointCount"], 20u - 1 - (maxLevel + 1));
  EXPECT_EQ(o.meta["pointCount"], maxLevel + 2);
  uint64_t sum = 0;
  for (const auto& r : o.records) sum += r[1];
  EXPECT_EQ(sum, o.meta["pointCount"].get<uint64_t>());
  fs::remove_all(out);
}

// A point whose coordinates are not all finite numbers (an E57 float field
// holding NaN or infinity) lies in no cube: it is left out and said, and the
// octree of the other points opens, instead of bounds that are no numbers.
TEST(InMemoryBuild, PointsWithoutFiniteCoordinatesAreLeftOut) {
  const fs::path out = Scratch("octor_inmem_nonfinite");
  BuildOptions options;
  options.output = out;
  options.minSpacing = 0;
  options.minSpacingAuto = false;
  std::vector<RawPoint> cloud(100);
  for (int i = 0; i < 100; ++i) {
    cloud[i].x = i;
    cloud[i].y = i % 10;
    cloud[i].z = 1;
  }
  cloud[0].x = std::nan("");  // the first point, which seeds the bounds
  cloud[5].y = INFINITY;
  cloud[7].z = -INFINITY;
  ::testing::internal::CaptureStdout();
  std::string error;
  const bool built = BuildInMemory(cloud, options, false, false, false, &error);
  const std::string said = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(built) << error;
  EXPECT_NE(said.find("  points without finite coordinates left out: 3 of 100\n"), std::string::npos) << said;
  pg::OctreeReader reader;
  ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
  EXPECT_EQ(reader.pointCount, 97u);
  EXPECT_NE(said.find("storedPoints=97 sourcePoints=100"), std::string::npos) << said;
  EXPECT_EQ(reader.sceneOrigin[0], 1.0);
  EXPECT_EQ(reader.rootCube[3], 98.0);

  std::vector<RawPoint> none(2);
  none[0].x = none[1].z = std::nan("");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(BuildInMemory(none, options, false, false, false, &error));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "no points to build");
  fs::remove_all(out);
}

// The minimum spacing of an in-memory build and what it prints: none (given
// as 0, or automatic on an XY area of at most 1 m2) keeps every point and
// stacks identical ones down to the level-24 leaf; a measured one is printed,
// capped when asked, or reported as not measured and then keeps every point.
TEST(InMemoryBuild, MinimumSpacingRulesAndLines) {
  const fs::path out = Scratch("octor_inmem_spacing");
  std::vector<RawPoint> small(31);  // 30 identical points and one 0.9 m away in x and y
  for (RawPoint& p : small) p.x = p.y = p.z = 5;
  small[30].x = small[30].y = 5.9;
  std::vector<RawPoint> grid;  // 300 x 300 points 0.1 m apart in y on a slope rising 0.5 m a metre in x
  for (int i = 0; i < 300; ++i)
    for (int j = 0; j < 300; ++j) grid.push_back({100 + i * 0.1, 200 + j * 0.1, 10 + i * 0.05});
  for (int copy = 0; copy < 10; ++copy) grid.push_back(grid[0]);  // at most one a level, the rest dropped
  struct Case {
    const char* name;
    const std::vector<RawPoint>* points;
    bool automatic, measured;
    double cap;
    std::string lines;  // ECMAScript pattern of the lines before the writer's summary
    double spacing;
  };
  const Case cases[] = {
      {"none", &small, false, false, 0, "", 0},
      {"auto on a small area", &small, true, false, 0, "", 0},
      {"too few to measure", &small, false, true, 0,
       R"(  min-spacing: NOT MEASURED \(\d+ usable queries in \d+ windows\) - every point is kept\n)", 0},
      {"measured", &grid, false, true, 0,
       R"(  native spacing measured 0\.1 m \(\d+ queries, \d+ windows\)\n  min-spacing=0\.1 m -> maxLevel=3\n)", 0.1},
      {"measured and capped", &grid, false, true, 0.05,
       R"(  native spacing measured 0\.1 m \(\d+ queries, \d+ windows\) -> capped to 0\.05 m\n)"
       R"(  min-spacing=0\.05 m -> maxLevel=4\n)",
       0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions options;
    options.output = out;
    options.minSpacingAuto = c.automatic;
    options.minSpacingMeasured = c.measured;
    options.minSpacingCap = c.cap;
    std::vector<RawPoint> points = *c.points;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(BuildInMemory(points, options, false, false, false, nullptr));
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(console, std::regex("^" + c.lines + "  octree nodes="))) << console;
    const Octree o = ReadOctree(out / "octree");
    EXPECT_NEAR(o.meta["minSpacing"].get<double>(), c.spacing, 1e-9);
    if (c.spacing > 0) {
      EXPECT_GT(o.meta["droppedPointCount"].get<uint64_t>(), 0u);
      continue;
    }
    EXPECT_EQ(o.meta["droppedPointCount"], 0u);
    EXPECT_EQ(o.meta["pointCount"], points.size());
    // One identical point per level 0..23 on the path of the 30, the other six in the leaf at level 24.
    uint64_t deepest = 0;
    for (const auto& r : o.records)
      if (r[0] == 0 && r[1] > deepest) deepest = r[1];
    EXPECT_EQ(deepest, 30u - 24);
    EXPECT_GE(o.records.size(), 25u);
  }
  fs::remove_all(out);
}

// A file of the octree folder that cannot be created or written: the message
// names the file and the step, no summary line is printed, and the octree of
// the earlier build stays.
TEST(InMemoryBuild, FileFailuresNameTheFileAndTheStep) {
  const fs::path out = Scratch("octor_file_failures");
  fs::remove_all(out);
  BuildOptions options;
  options.output = out;
  options.inputs = {"a.las"};
  std::vector<RawPoint> points(50);
  for (size_t i = 0; i < points.size(); ++i) points[i].x = static_cast<double>(i);
  ASSERT_TRUE(BuildInMemory(points, options, false, false, false, nullptr));
  const Octree before = ReadOctree(out / "octree");
  struct Case {
    base::AtomicWriteStep step;
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {base::AtomicWriteStep::kCreateTemp, "hierarchy.bin", "failed to open hierarchy.bin: "},
      {base::AtomicWriteStep::kWriteTemp, "hierarchy.bin", "failed writing hierarchy.bin: "},
      {base::AtomicWriteStep::kCreateTemp, "octree_metadata.json", "failed to open octree_metadata.json: "},
      {base::AtomicWriteStep::kReplace, "octree_metadata.json", "failed writing octree_metadata.json: "},
  };
  options.grid = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    base::InjectAtomicWriteFailure(c.step, ENOSPC, 1, c.file);
    std::string error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(BuildInMemory(points, options, false, false, false, &error));
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_EQ(console.find("octree nodes="), std::string::npos) << console;
    const Octree after = ReadOctree(out / "octree");
    EXPECT_EQ(after.meta, before.meta);
    EXPECT_EQ(after.records, before.records);
  }
  fs::remove_all(out);
}

TEST(LasInput, LoadAndStreamInOrder) {
  EXPECT_EQ(IntensityShiftFor(255), 0);
  EXPECT_EQ(IntensityShiftFor(256), 1);
  EXPECT_EQ(IntensityShiftFor(4095), 4);
  EXPECT_EQ(IntensityShiftFor(40000), 8);
  const fs::path las = Scratch("octor_in.las");
  std::vector<pg::LasPoint> points(1000);
  for (int i = 0; i < 1000; ++i) {
    points[i].x = i;
    points[i].intensity = 1000;
    points[i].red = i == 0 ? 256 : 255;  // one channel above 255: 16-bit colour
    points[i].classification = 2;
  }
  WriteTestLas(las, 2, points);
  std::vector<RawPoint> loaded;
  bool rgb = false, intensity = false, cls = false;
  int32_t shift = -1;
  ASSERT_TRUE(LoadLasPoints(las, loaded, rgb, intensity, cls, shift, nullptr));
  EXPECT_TRUE(rgb);
  EXPECT_EQ(shift, 2);
  EXPECT_EQ(loaded[1].intensity, 250);
  EXPECT_EQ(loaded[1].red, 0);  // 255 / 257 in 16-bit colour
  EXPECT_EQ(loaded[0].red, 0);
  EXPECT_EQ(loaded[5].classification, 2);

  // 600,000 points in two chunks on three workers arrive in file order, as in one pass.
  std::vector<pg::LasPoint> many(600'000);
  for (size_t i = 0; i < many.size(); ++i) many[i].x = static_cast<double>(i) * 0.01;
  WriteTestLas(las, 0, many);
  std::vector<double> single, chunked;
  ASSERT_TRUE(StreamLasOrdered(las, {}, [&](const LasPointRec& p) { single.push_back(p.x); }, nullptr));
  SetStreamingWorkers(3);
  ASSERT_TRUE(StreamLasOrdered(las, {}, [&](const LasPointRec& p) { chunked.push_back(p.x); }, nullptr));
  EXPECT_EQ(single, chunked);
  EXPECT_EQ(chunked.size(), many.size());
  // A callback that throws ends the pass with its text, StopStreaming too, on
  // one worker as on three.
  std::string error;
  for (const unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    SetStreamingWorkers(workers);
    size_t calls = 0;
    EXPECT_FALSE(StreamLasOrdered(
        las, {}, [&](const LasPointRec&) { if (++calls == 300'000) throw std::runtime_error("enough"); }, &error));
    EXPECT_EQ(error, "enough");
    EXPECT_EQ(calls, 300'000u);
    error.clear();
    EXPECT_FALSE(StreamLasOrdered(las, {}, [](const LasPointRec&) { throw StopStreaming(); }, &error));
    EXPECT_EQ(error, StopStreaming().what());
  }
  SetStreamingWorkers(1);
  // Only the fields asked for are filled; the others are 0.
  WriteTestLas(las, 2, points);
  struct FieldCase {
    LasFieldsWanted wanted;
    uint16_t intensity, red;
    uint8_t classification;
  };
  for (const FieldCase& c : {FieldCase{{}, 0, 0, 0}, FieldCase{{true, false, false}, 0, 255, 0},
                             FieldCase{{false, true, true}, 1000, 0, 2}}) {
    std::vector<LasPointRec> got;
    ASSERT_TRUE(StreamLasOrdered(las, c.wanted, [&](const LasPointRec& p) { got.push_back(p); }, &error)) << error;
    ASSERT_EQ(got.size(), points.size());
    EXPECT_EQ(got[7].x, 7);
    EXPECT_EQ(got[7].intensity, c.intensity);
    EXPECT_EQ(got[7].red, c.red);
    EXPECT_EQ(got[7].classification, c.classification);
  }
  // A compressed file is refused by name, not read as garbage.
  {
    std::fstream f(las, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(104);
    f.put(static_cast<char>(0x82));
  }
  EXPECT_FALSE(LoadLasPoints(las, loaded, rgb, intensity, cls, shift, &error));
  EXPECT_EQ(error.rfind("LAZ files cannot be read", 0), 0u);
  fs::remove(las);
}

int RunProgram(const std::string& args) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const std::string command = "'" + (fs::path(bin ? bin : "bin") / "octor").string() + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The synthetic cube: every point stored, no node above 32^3 and several
// nodes; a folder an earlier run left, with a file in it, does not disturb
// it, and nothing is left behind.
TEST(OctorProgram, SelfTestStoresTheCubeAndCleansUp) {
  const base::Result<fs::path> temp = base::PrivateTempFolder();
  ASSERT_TRUE(temp) << temp.message();
  const fs::path work = *temp / "qv3d_octree_selftest";
  fs::create_directories(work / "octree");
  std::ofstream(work / "octree" / "hierarchy.bin") << "stale";
  ::testing::internal::CaptureStdout();
  const int code = RunSelfTest();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.rfind("[octor] self-test: synthetic dense cube\n", 0), 0u) << out;
  EXPECT_NE(out.find(" grid=32 sum=1000000 maxNodePts="), std::string::npos) << out;
  EXPECT_NE(out.find(" gridCap=32768\nSELF-TEST PASS\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("nodes=1 "), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(work));
}

// A build that fails ends the test at once with its message and exit code 1,
// and the work folder stays for a look.
TEST(OctorProgram, SelfTestReportsAFailedBuild) {
  const base::Result<fs::path> temp = base::PrivateTempFolder();
  ASSERT_TRUE(temp) << temp.message();
  const fs::path work = *temp / "qv3d_octree_selftest";
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kCreateTemp, ENOSPC, 1, "hierarchy.bin");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = RunSelfTest();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err.rfind("SELF-TEST FAIL (build): failed to open hierarchy.bin: ", 0), 0u) << err;
  EXPECT_EQ(out.find("SELF-TEST"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(work));
  fs::remove_all(work);
}

TEST(OctorProgram, ExitCodes) {
  const fs::path folder = Scratch("octor_program");
  fs::create_directories(folder);
  const fs::path las = folder / "in.las";
  WriteTestLas(las, 0, std::vector<pg::LasPoint>(50));
  EXPECT_EQ(RunProgram("--self-test --bogus"), 2);
  EXPECT_EQ(RunProgram(""), 2);
  EXPECT_EQ(RunProgram("--input '" + las.string() + "' --input missing.las --output '" + folder.string() + "'"), 2);
  EXPECT_EQ(RunProgram("--in-memory --raster-out r --input '" + las.string() + "' --output '" + folder.string() + "'"), 2);
  EXPECT_EQ(RunProgram("--in-memory --input '" + las.string() + "' --output '" + folder.string() + "'"), 0);
  EXPECT_TRUE(fs::exists(folder / "octree" / "octree_metadata.json"));
  fs::remove_all(folder);
}


std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files[entry.path().filename().string()] = FileText(entry.path());
  return files;
}

::lumetra::testing::ChildOutcome RunOctorInChild(const std::vector<std::string>& args, uint64_t fileSizeLimit = 0) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const std::string octor = (fs::path(bin ? bin : "bin") / "octor").string();
  return ::lumetra::testing::RunProgramInChild(
      octor, args, {.addressSpace = uint64_t{1} << 30, .fileSize = fileSizeLimit, .seconds = 60});
}

// An earlier octree survives every failed run, and is replaced only by a
// complete new one.
TEST(OctorProgram, PreviousOutputSurvivesFailures) {
  LUMETRA_REQUIRE_SHARED(las, "repro/octor_faults/input-1065pts.las");
  const fs::path folder = Scratch("octor_output");
  fs::remove_all(folder);
  const fs::path octree = folder / "octree";
  auto build = [&](const std::string& grid, uint64_t fileSizeLimit = 0) {
    return RunOctorInChild({"--in-memory", "--grid", grid, "--input", las.string(), "--output", folder.string()},
                    fileSizeLimit);
  };
  auto first = build("48");
  ASSERT_EQ(first.code, 0) << first.output;
  const auto before = FolderFiles(octree);
  ASSERT_EQ(before.size(), 3u);

  // A full disk, made by a file-size limit of 8 KiB (octree.bin needs about 18 KiB):
  // a failure with the reason, no "done", the octree as it was.
  auto full = build("4", 8192);
  EXPECT_EQ(full.code, 1) << full.output;
  EXPECT_NE(full.output.find("octor: failed writing node blob into octree.bin: cannot write"), std::string::npos)
      << full.output;
  EXPECT_EQ(full.output.find("[octor] done"), std::string::npos);
  EXPECT_EQ(FolderFiles(octree), before);
  EXPECT_FALSE(fs::exists(folder / "octree.part"));
  // The same out of core, where a node file of the root pass fills the disk
  // first (grid 4: the root keeps 64 points, its children get the rest),
  // written by the pass's writing thread with two workers or on the calling
  // thread with one.
  for (const char* threads : {"2", "1"}) {
    auto spill = RunOctorInChild({"--grid", "4", "--threads", threads, "--chunk", "1000", "--input", las.string(),
                           "--output", folder.string()},
                          4096);
    EXPECT_EQ(spill.code, 1) << spill.output;
    EXPECT_NE(spill.output.find("octor: failed writing " + (folder / "octree.part").string() + "."),
              std::string::npos)
        << spill.output;
    // With the system's reason, as the limit gives it.
    EXPECT_NE(spill.output.find(std::string(".tmp: ") + std::strerror(EFBIG)), std::string::npos) << spill.output;
    EXPECT_EQ(spill.output.find("[octor] done"), std::string::npos);
    EXPECT_EQ(FolderFiles(octree), before);
  }

  // --output names a file, or a folder that cannot be made: a message, exit 1, nothing touched.
  const fs::path file = folder / "a-file";
  std::ofstream(file) << "keep";
  struct Case {
    fs::path output;
    std::string message;
  };
  const Case cases[] = {
      {file, "octor: --output is not a folder: " + file.string() + "\n"},
      {file / "sub", "octor: cannot write the octree: cannot create the folder " + (file / "sub").string() +
                         ": Not a directory\n"},
  };
  for (const Case& c : cases) {
    const auto r = RunOctorInChild({"--in-memory", "--input", las.string(), "--output", c.output.string()});
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(FileText(file), "keep");
  }

  // A killed run leaves its staging folder behind; the next run clears it and
  // replaces the octree whole.
  fs::create_directories(folder / "octree.part");
  std::ofstream(folder / "octree.part" / "octree.bin") << "partial";
  auto second = build("4");
  ASSERT_EQ(second.code, 0) << second.output;
  EXPECT_NE(second.output.find("[octor] done"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "octree.part"));
  const auto after = FolderFiles(octree);
  EXPECT_EQ(after.size(), 3u);
  EXPECT_NE(after, before);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(octree, &error)) << error;
  EXPECT_EQ(reader.gridResolution, 4);
  EXPECT_EQ(reader.pointCount, 1065u);
  fs::remove_all(folder);
}

// The console of an out-of-core build, as the main program and the user read
// it: the first "indexing" line counts the root, written before any other
// node (on one thread and on several); header boxes that hold no extent are
// recovered first, and the outlier scan's line follows.
TEST(OctorProgram, BuildConsoleLines) {
  const fs::path folder = Scratch("octor_console");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path las = folder / "in.las";
  WriteTestLas(las, 0, testing::RasterTestPoints());
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const fs::path out = folder / (std::string("out") + threads);
    const auto r = RunOctorInChild({"--grid", "2", "--threads", threads, "--no-outlier-filter", "--input",
                                    las.string(), "--output", out.string()});
    ASSERT_EQ(r.code, 0) << r.output;
    pg::OctreeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
    ASSERT_GT(reader.nodes.size(), 1u);
    const uint32_t root = reader.nodes[0].pointCount;
    const size_t at = r.output.find("  [indexing] ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
    EXPECT_NE(line.find("  " + std::to_string(root) + "/400  "), std::string::npos) << line;
  }

  // "root read" every 65,536 points, on the road that sorts whole batches of
  // points on several workers (two levels at once: chunk 1000) as on one.
  std::vector<pg::LasPoint> many(300'000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].x = 0.1 * static_cast<double>(i % 600);
    many[i].y = 0.1 * static_cast<double>(i / 600);
    many[i].z = 0.01 * static_cast<double>((i * 7) % 100);
  }
  const fs::path big = folder / "many.las";
  WriteTestLas(big, 0, many);
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const auto r = RunOctorInChild({"--threads", threads, "--chunk", "1000", "--no-outlier-filter", "--input",
                                    big.string(), "--output", (folder / "many").string()});
    ASSERT_EQ(r.code, 0) << r.output;
    const size_t at = r.output.find("  [root read] ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at, r.output.find('\n', at) - at).find("%  65536/300000  "), 19u) << r.output;
  }

  // The same cloud with a header box of zeros on every axis.
  {
    std::fstream f(las, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(179);
    const std::string zeros(48, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  const auto r = RunOctorInChild({"--input", las.string(), "--output", (folder / "zero").string()});
  ASSERT_EQ(r.code, 0) << r.output;
  const size_t warning = r.output.find(
      "  WARNING: LAS header bounding box is degenerate (zero span) for 400 point(s) - scanning the actual "
      "coordinates to recover real bounds...\n");
  const size_t recovered = r.output.find("  recovered bounds: X[100..119] Y[200..219] Z[102.5..103.5]\n");
  const size_t scan = r.output.find("  outlier scan (one extra pass) ... done\n");
  ASSERT_NE(warning, std::string::npos) << r.output;
  ASSERT_NE(recovered, std::string::npos) << r.output;
  ASSERT_NE(scan, std::string::npos) << r.output;
  EXPECT_LT(warning, recovered);
  EXPECT_LT(recovered, scan);
  fs::remove_all(folder);
}

// The alignment's pose file is read before the inputs are looked at, and a
// run whose inputs hold no E57 images says so and writes no index.
TEST(OctorProgram, PoseAndImageConsoleLines) {
  const fs::path folder = Scratch("octor_poses");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path las = folder / "in.las", poses = folder / "poses.json", images = folder / "images";
  WriteTestLas(las, 0, testing::RasterTestPoints());
  std::ofstream(poses) << R"({"version": 1, "stations": [{"file": "scan.e57", "q": [1, 0, 0, 0], "t": [1, 2, 3]}]})";

  const auto missing = RunOctorInChild({"--poses", (folder / "none.json").string(), "--input", las.string(),
                                        "--output", (folder / "out").string()});
  EXPECT_EQ(missing.code, 2) << missing.output;
  EXPECT_NE(missing.output.find("octor: cannot open the pose file " + (folder / "none.json").string()),
            std::string::npos)
      << missing.output;

  const std::string posesLine = "  poses from the alignment: 1 stations (" + poses.string() + ")\n";
  const auto absent = RunOctorInChild({"--poses", poses.string(), "--input", (folder / "absent.las").string(),
                                       "--output", (folder / "out").string()});
  EXPECT_EQ(absent.code, 2) << absent.output;
  EXPECT_LT(absent.output.find(posesLine), absent.output.find("input not found")) << absent.output;

  const auto r = RunOctorInChild({"--poses", poses.string(), "--images", images.string(), "--no-outlier-filter",
                                  "--input", las.string(), "--output", (folder / "out").string()});
  ASSERT_EQ(r.code, 0) << r.output;
  const size_t posesAt = r.output.find(posesLine);
  const size_t imagesAt = r.output.find("  images=0 (nessuna sezione images2D negli input E57)\n");
  ASSERT_NE(posesAt, std::string::npos) << r.output;
  ASSERT_NE(imagesAt, std::string::npos) << r.output;
  EXPECT_LT(posesAt, r.output.find("[octor] inputs="));
  EXPECT_LT(imagesAt, r.output.find("[octor] done -> "));
  EXPECT_FALSE(fs::exists(images / "images.json"));
  fs::remove_all(folder);
}

// The LAS reproducers through both ways octor reads LAS: the whole-file load
// and the chunked streaming read on several workers.
TEST(LasInput, HostileFilesEndWithAMessage) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"repro/las_file/las-huge-record-buffer.las", "LAS file truncated: header says 65536 points of 65535 bytes"},
      {"repro/las_file/libfuzzer-oom-streaming-read.las", "unsupported LAS version 32.32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LUMETRA_REQUIRE_SHARED(las, c.file);
    const auto streamed = ::lumetra::testing::RunReaderInChild([&](std::string& error) {
      SetStreamingWorkers(3);
      return StreamLasOrdered(las, {}, [](const LasPointRec&) {}, &error);
    });
    EXPECT_EQ(streamed.code, 1) << "signal " << streamed.signal;
    EXPECT_EQ(streamed.output.rfind(c.message, 0), 0u) << streamed.output;
    const fs::path out = Scratch("octor_hostile_las");
    const auto r = RunOctorInChild({"--in-memory", "--input", las.string(), "--output", out.string()});
    EXPECT_EQ(r.code, 1) << "signal " << r.signal;
    EXPECT_NE(r.output.find(std::string("octor: ") + c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out / "octree"));
    fs::remove_all(out);
  }
}

}  // namespace
}  // namespace lumetra::octree
