// The point dressing's engine functions over a recording stand-in for the
// engine's block, line and point-style exports.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "app/features/point_dressing_binding.h"

namespace lumetra::features {
namespace {

struct Line {
  double x1, y1, z1, x2, y2, z2;
};

// What the stand-in engine was asked.
struct Record {
  std::vector<std::string> names;  // block and style names as they arrived
  std::vector<Line> lines;
  int blockEntities = 0;
  int styleSets = 0;
  double textWidth = 0;
};
Record record;
// Only the addresses matter: they give handles that are not null, which is what the binding tests
// for.
int block = 0, style = 0;  // the objects behind the handles handed out

// Sets up an engine without CadAddCircleA and CadPntStylePutTextWidth, so the tests start on the
// paths that do without them. A test that wants such an entry adds it to the returned table.
DrafcoreApi BlockApi() {
  record = {};
  DrafcoreApi api;
  api.CadAddBlock = [](CadDwg, const char* name, double, double, double) {
    record.names.emplace_back(name);
    return FakeHandle<CadBlock>(&block);
  };
  api.CadGetBlockByName = [](CadDwg, const char* name) {
    record.names.emplace_back(name);
    return FakeHandle<CadBlock>(&block);
  };
  api.CadBlockGetID = [](CadBlock) -> uint32_t { return 7; };
  // Counted apart from the lines, so a line that was drawn but never put into the block would
  // show.
  api.CadBlockAddEntity = [](CadBlock, CadEnt) { ++record.blockEntities; };
  api.CadAddLine = [](CadDwg, double x1, double y1, double z1, double x2, double y2, double z2) {
    record.lines.push_back({x1, y1, z1, x2, y2, z2});
    return FakeHandle<CadEnt>(&record.lines.back());
  };
  api.CadGetPntStyleByID = [](CadDwg, uint32_t) { return FakeHandle<CadPntStyle>(&style); };
  api.CadPntStylePutBlockID = [](CadPntStyle, uint32_t) { ++record.styleSets; };
  api.CadPntStylePutBlockScale = [](CadPntStyle, double) { ++record.styleSets; };
  api.CadPntStylePutTextHeight = [](CadPntStyle, double) { ++record.styleSets; };
  return api;
}

TEST(PointDressingBinding, ACircleBecomesAnOctagonWhenTheEngineHasNoCircles) {
  const DrafcoreApi api = BlockApi();
  const PointDressingEngine engine = BindDrafcorePointDressing(api, nullptr);
  SymbolGeometry g;
  g.segments.push_back({-1, 0, 1, 0});
  g.circles.push_back({10, 20, 2});
  EXPECT_EQ(engine.createBlock("SIMB_CIRCLE_CROSS", g), 7u);
  // One line for the segment and eight for the circle, with the segment first. That is why the
  // loop below reads from index 1.
  ASSERT_EQ(record.lines.size(), 9u);
  EXPECT_EQ(record.blockEntities, 9);
  for (int i = 0; i < 8; ++i) {
    const Line& l = record.lines[static_cast<size_t>(i) + 1];
    const double a0 = i * std::numbers::pi / 4, a1 = (i + 1) * std::numbers::pi / 4;
    EXPECT_NEAR(l.x1, 10 + 2 * std::cos(a0), 1e-12) << i;
    EXPECT_NEAR(l.y1, 20 + 2 * std::sin(a0), 1e-12) << i;
    EXPECT_NEAR(l.x2, 10 + 2 * std::cos(a1), 1e-12) << i;
    EXPECT_NEAR(l.y2, 20 + 2 * std::sin(a1), 1e-12) << i;
    EXPECT_EQ(l.z1, 0);
    EXPECT_EQ(l.z2, 0);
  }
}

// Lookup and creation both have to convert the name, so both are tried. The first name ends in a
// complete two-byte character and must arrive unchanged.
TEST(PointDressingBinding, NamesThatAreNotUtf8ReachTheEngineEmpty) {
  const DrafcoreApi api = BlockApi();
  const PointDressingEngine engine = BindDrafcorePointDressing(api, nullptr);
  engine.findBlock("SIMB_STUDIO_TOMBINO_\xC3\xA8");
  engine.findBlock("SIMB_STUDIO_\xE8");  // a Latin-1 byte alone
  engine.createBlock("SIMB_\xC3", {});    // a cut sequence
  EXPECT_EQ(record.names, (std::vector<std::string>{"SIMB_STUDIO_TOMBINO_\xC3\xA8", "", ""}));
}

TEST(PointDressingBinding, APointStyleChangesOnlyWithAllItsSetters) {
  DrafcoreApi api = BlockApi();
  PointDressingEngine engine = BindDrafcorePointDressing(api, nullptr);
  EXPECT_TRUE(engine.updatePointStyle(3, 7, 0.6, 0.6));
  EXPECT_EQ(record.styleSets, 3);
  EXPECT_EQ(record.textWidth, 0);  // no width entry: nothing put

  api.CadPntStylePutTextWidth = [](CadPntStyle, double w) { record.textWidth = w; };
  engine = BindDrafcorePointDressing(api, nullptr);
  EXPECT_TRUE(engine.updatePointStyle(3, 7, 0.6, 0.6));
  EXPECT_EQ(record.textWidth, 1.0);

  // Clearing the record first makes the zero below meaningful: with the height setter gone, not
  // even the block or scale may have been put.
  record = {};
  api.CadPntStylePutTextHeight = nullptr;
  engine = BindDrafcorePointDressing(api, nullptr);
  EXPECT_FALSE(engine.updatePointStyle(3, 7, 0.6, 0.6));
  EXPECT_EQ(record.styleSets, 0);
}

}  // namespace
}  // namespace lumetra::features
