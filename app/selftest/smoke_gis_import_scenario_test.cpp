#include "app/selftest/smoke_gis_import_scenario.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

// The ground points file: four words a line, other lines skipped without a
// word, the file's order kept; a missing file gives nothing.
TEST(GisImportScenario, GroundPointsFile) {
  TestFolder folder;
  const std::filesystem::path file = folder.path() / "gcp_points.txt";
  std::ofstream(file) << "# name x y h\n"
                         "\n"
                         "B2 500100.5 4999985.25 100.538 0.02 0.02 0.03 gcp\r\n"
                         "A1 10 20\n"
                         "C3 1e2 -2 x\n"
                         "  #C4 1 2 3\n"
                         "A1 1 2 3\n";
  const std::vector<GroundPointEntry> points = ReadGisGroundPoints(file);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].name, "B2");
  EXPECT_DOUBLE_EQ(points[0].x, 500100.5);
  EXPECT_DOUBLE_EQ(points[0].y, 4999985.25);
  EXPECT_DOUBLE_EQ(points[0].z, 100.538);
  // A line whose first character is not "#" is a point when its words read.
  EXPECT_EQ(points[1].name, "#C4");
  EXPECT_EQ(points[2].name, "A1");
  EXPECT_TRUE(ReadGisGroundPoints(folder.path() / "missing.txt").empty());
}

// The fake engine's entities: a point, a polyline with two vertices and an
// empty polyline, each on a layer of its own.
struct FakeEntity {
  uint32_t layer;
  int type;
  std::vector<std::array<double, 3>> vertices;
};

DrafcoreApi FakeApi() {
  DrafcoreApi api;
  api.CadEntityGetLayerID = [](CadEnt e) { return FakeObject<FakeEntity>(e)->layer; };
  api.CadEntityGetType = [](CadEnt e) { return FakeObject<FakeEntity>(e)->type; };
  api.CadPointGetCoord = [](CadEnt e, double* x, double* y, double* z) {
    const auto& v = FakeObject<FakeEntity>(e)->vertices[0];
    *x = v[0], *y = v[1], *z = v[2];
  };
  api.CadPlineGetNumVers = [](CadEnt e) { return static_cast<int>(FakeObject<FakeEntity>(e)->vertices.size()); };
  api.CadPlineGetVer = [](CadEnt e, int i, double* x, double* y, double* z, int* bulge) {
    const auto& v = FakeObject<FakeEntity>(e)->vertices[size_t(i)];
    *x = v[0], *y = v[1], *z = v[2], *bulge = 0;
  };
  return api;
}

TEST(GisImportScenario, EntitySignatures) {
  const DrafcoreApi api = FakeApi();
  FakeEntity point{7, 1, {{500020.0004, 4999990, 100.3994}}};
  FakeEntity line{8, 3, {{1.5, 2.5, 3.5}, {4, 5, 6}}};
  FakeEntity empty{8, 3, {}};
  FakeEntity text{9, 5, {}};
  EXPECT_EQ(EntitySignature(api, FakeHandle<CadEnt>(&point)), "7|1|0|500020.000|4999990.000|100.399");
  EXPECT_EQ(EntitySignature(api, FakeHandle<CadEnt>(&line)), "8|3|2|1.500|2.500|3.500");
  EXPECT_EQ(EntitySignature(api, FakeHandle<CadEnt>(&empty)), "8|3|0|0.000|0.000|0.000");
  EXPECT_EQ(EntitySignature(api, FakeHandle<CadEnt>(&text)), "9|5|0|0.000|0.000|0.000");
}

// Each entity of the drawing before the import uses up one of its signature:
// two equal entities before it stay old both, a third equal one is new.
TEST(GisImportScenario, EntitiesBeforeTheImportAreCountedEach) {
  SignatureCount before;
  before.Add("1|1|0|1.000|2.000|3.000");
  before.Add("1|1|0|1.000|2.000|3.000");
  before.Add("2|3|4|0.000|0.000|0.000");
  EXPECT_TRUE(before.Take("1|1|0|1.000|2.000|3.000"));
  EXPECT_TRUE(before.Take("1|1|0|1.000|2.000|3.000"));
  EXPECT_FALSE(before.Take("1|1|0|1.000|2.000|3.000"));
  EXPECT_FALSE(before.Take("2|3|5|0.000|0.000|0.000"));
  EXPECT_TRUE(before.Take("2|3|4|0.000|0.000|0.000"));
  before.Add("2|3|4|0.000|0.000|0.000");
  before.Clear();
  EXPECT_FALSE(before.Take("2|3|4|0.000|0.000|0.000"));
}

}  // namespace
}  // namespace lumetra::selftest
