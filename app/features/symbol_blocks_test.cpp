// Symbols from blocks, read with this build's engine: which blocks are
// offered, their geometry relative to the base point, and a second drawing file.
#include "app/features/symbol_blocks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/cadhost/panels/windowless_drawing_test.h"
#include "base/private_folder.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::features {
namespace {

class SymbolBlocksTest : public WindowlessDrawingTest {
 protected:
  CadBlock Block(const char* name, double bx, double by) { return api_.CadAddBlock(drawing_, name, bx, by, 0); }
  void AddSquare(CadBlock block) {
    api_.CadClearVertices();
    for (const auto& v : {std::array<double, 2>{1, 2}, {3, 2}, {3, 4}, {1, 4}}) api_.CadAddVertex(v[0], v[1], 0, 0);
    api_.CadBlockAddEntity(block, api_.CadAddPolyline(drawing_, 0, 1));
  }
};

TEST_F(SymbolBlocksTest, UsableBlocksAndTheirGeometryFromTheBasePoint) {
  CadBlock tree = Block("Tree", 1, 2);
  api_.CadBlockAddEntity(tree, api_.CadAddLine(drawing_, 1, 2, 0, 2, 3, 0));
  AddSquare(tree);
  api_.CadBlockAddEntity(Block("SIMB_CROSS", 0, 0), api_.CadAddLine(drawing_, 0, 0, 0, 1, 1, 0));
  Block("Empty", 0, 0);
  const auto names = ListSymbolBlockNames(api_, drawing_);
  EXPECT_NE(std::find(names.begin(), names.end(), "Tree"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "SIMB_CROSS"), names.end());
  for (const std::string& n : names) EXPECT_NE(n[0], '*') << n;

  alventokits::dressing::SymbolGeometry g;
  std::string reason;
  ASSERT_TRUE(ReadBlockGeometry(api_, drawing_, "Tree", g, reason)) << reason;
  ASSERT_EQ(g.segments.size(), 5u);  // the line, and the closed square's four sides
  EXPECT_DOUBLE_EQ(g.segments[0].x1, 0);
  EXPECT_DOUBLE_EQ(g.segments[0].y2, 1);
  EXPECT_DOUBLE_EQ(g.segments[4].x1, 0);  // the closing side ends at the first vertex
  EXPECT_DOUBLE_EQ(g.segments[4].y1, 2);
  EXPECT_DOUBLE_EQ(g.segments[4].y2, 0);

  EXPECT_FALSE(ReadBlockGeometry(api_, drawing_, "Empty", g, reason));
  EXPECT_EQ(reason, "the block Empty has no lines, polylines, arcs or circles");
  EXPECT_FALSE(ReadBlockGeometry(api_, drawing_, "Nope", g, reason));
  EXPECT_EQ(reason, "block Nope not found");
}

// Which names are offered, and what each kind of entity gives: a table of
// blocks of one entity each.
TEST_F(SymbolBlocksTest, EachEntityKindGivesItsSegmentsOrCircles) {
  const double up[3] = {0, 0, 1};
  using AddArc = CadEnt (*)(CadDwg, double, double, double, double, double, double, const double*);
  using AddText = CadEnt (*)(CadDwg, const char*, const double*, const double*, const double*);
  const auto addArc = reinterpret_cast<AddArc>(dlsym(api_.module, "CadAddArcA"));
  const auto addText = reinterpret_cast<AddText>(dlsym(api_.module, "CadAddTextA"));
  ASSERT_TRUE(addArc && addText && api_.CadAddCircleA && api_.CadAddEllipseA);

  CadBlock open = Block("Open", 0, 0);
  api_.CadClearVertices();
  for (const auto& v : {std::array<double, 2>{1, 2}, {3, 2}, {3, 4}, {1, 4}}) api_.CadAddVertex(v[0], v[1], 0, 0);
  api_.CadBlockAddEntity(open, api_.CadAddPolyline(drawing_, 0, 0));
  api_.CadBlockAddEntity(Block("Ring", 10, 10), api_.CadAddCircleA(drawing_, 12, 13, 0, 1.5, up));
  api_.CadBlockAddEntity(Block("Oval", 1, 1), api_.CadAddEllipseA(drawing_, 5, 6, 0, 2, 1, 0, up));
  {
    const EngineDegreesScope degrees(api_);
    api_.CadBlockAddEntity(Block("Bow", 0, 0), addArc(drawing_, 0, 0, 0, 2, 0, 90, up));
  }
  const double at[3] = {1, 1, 0};
  api_.CadBlockAddEntity(Block("Label", 0, 0), addText(drawing_, "A", at, up, nullptr));
  if (CadEnt dot = api_.CadAddCircleA(drawing_, 0, 0, 0, 0, up)) api_.CadBlockAddEntity(Block("Dot", 0, 0), dot);
  else Block("Dot", 0, 0);
  for (const char* name : {"*Anonymous", "SIMB_A", "SIMB_B", "simb_lower", "Plain"})
    api_.CadBlockAddEntity(Block(name, 0, 0), api_.CadAddLine(drawing_, 0, 0, 0, 1, 0, 0));

  const auto names = ListSymbolBlockNames(api_, drawing_);
  const auto listed = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
  EXPECT_FALSE(listed("*Anonymous"));
  EXPECT_FALSE(listed("SIMB_A"));
  EXPECT_FALSE(listed("SIMB_B"));
  EXPECT_TRUE(listed("simb_lower"));  // the program's prefix is compared with its case
  EXPECT_TRUE(listed("Plain"));
  for (const std::string& n : names) EXPECT_NE(n[0], '*') << n;

  const struct {
    const char* name;
    size_t segments, circles;
  } kinds[] = {
      {"Open", 3, 0},  // an open polyline of four vertices
      {"Ring", 0, 1},
      {"Oval", 24, 0},
      {"Bow", 6, 0},  // a quarter circle in chords of 15 degrees
  };
  for (const auto& k : kinds) {
    alventokits::dressing::SymbolGeometry g;
    std::string reason;
    ASSERT_TRUE(ReadBlockGeometry(api_, drawing_, k.name, g, reason)) << k.name << ": " << reason;
    EXPECT_EQ(g.segments.size(), k.segments) << k.name;
    EXPECT_EQ(g.circles.size(), k.circles) << k.name;
  }

  alventokits::dressing::SymbolGeometry g;
  std::string reason;
  ASSERT_TRUE(ReadBlockGeometry(api_, drawing_, "Ring", g, reason));
  EXPECT_DOUBLE_EQ(g.circles[0].cx, 2);
  EXPECT_DOUBLE_EQ(g.circles[0].cy, 3);
  EXPECT_DOUBLE_EQ(g.circles[0].r, 1.5);
  // The quarter arc ends a quarter turn on, whatever unit the engine was left in.
  ASSERT_TRUE(ReadBlockGeometry(api_, drawing_, "Bow", g, reason));
  EXPECT_NEAR(g.segments.back().x2, 0, 1e-12);
  EXPECT_NEAR(g.segments.back().y2, 2, 1e-12);
  // The ellipse from its centre, relative to the base point, along its two radii.
  ASSERT_TRUE(ReadBlockGeometry(api_, drawing_, "Oval", g, reason));
  EXPECT_NEAR(g.segments[0].x1, 6, 1e-12);
  EXPECT_NEAR(g.segments[0].y1, 5, 1e-12);
  EXPECT_NEAR(g.segments[6].x1, 4, 1e-12);
  EXPECT_NEAR(g.segments[6].y1, 6, 1e-12);
  EXPECT_NEAR(g.segments[23].x2, 6, 1e-12);
  // Without the entries of its two radii the ellipse is a circle of its radius.
  DrafcoreApi bare = api_;
  bare.CadArcGetRadHor = nullptr;
  bare.CadArcGetRadVer = nullptr;
  ASSERT_TRUE(ReadBlockGeometry(bare, drawing_, "Oval", g, reason)) << reason;
  EXPECT_TRUE(g.segments.empty());
  ASSERT_EQ(g.circles.size(), 1u);
  EXPECT_DOUBLE_EQ(g.circles[0].r, api_.CadArcGetRadius(api_.CadGetEntityByPtr(
                                       api_.CadBlockGetFirstPtr(api_.CadGetBlockByName(drawing_, "Oval")))));

  for (const char* empty : {"Label", "Dot"}) {
    EXPECT_FALSE(ReadBlockGeometry(api_, drawing_, empty, g, reason)) << empty;
    EXPECT_EQ(reason, std::string("the block ") + empty + " has no lines, polylines, arcs or circles");
  }
}

TEST_F(SymbolBlocksTest, BlocksOfAnotherDrawingFile) {
  TestFolder folder;
  const auto path = folder / "symbols.vec";
  AddSquare(Block("Well", 0, 0));
  ASSERT_EQ(api_.CadFileSaveAs(drawing_, nullptr, path.c_str()), 1);
  std::vector<alventokits::dressing::StudioBlock> blocks;
  std::string reason;
  ASSERT_TRUE(ReadSymbolBlocksFromFile(api_, path, blocks, reason)) << reason;
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].name, "Well");
  EXPECT_EQ(blocks[0].geometry.segments.size(), 4u);
  EXPECT_FALSE(ReadSymbolBlocksFromFile(api_, folder / "missing.vec", blocks, reason));
  EXPECT_EQ(reason, "the drawing could not be opened");

  // A drawing whose only block holds a text offers nothing, and says so.
  CadDwg other = api_.CadCreate(0);
  ASSERT_NE(other, nullptr);
  using AddText = CadEnt (*)(CadDwg, const char*, const double*, const double*, const double*);
  const auto addText = reinterpret_cast<AddText>(dlsym(api_.module, "CadAddTextA"));
  ASSERT_NE(addText, nullptr);
  const double at[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  api_.CadBlockAddEntity(api_.CadAddBlock(other, "Label", 0, 0, 0), addText(other, "A", at, up, nullptr));
  const auto bare = folder / "labels.vec";
  const int saved = api_.CadFileSaveAs(other, nullptr, bare.c_str());
  api_.CadDelete(other);
  ASSERT_EQ(saved, 1);
  EXPECT_FALSE(ReadSymbolBlocksFromFile(api_, bare, blocks, reason));
  EXPECT_EQ(reason, "the drawing has no blocks with lines, polylines, arcs or circles");
  EXPECT_TRUE(blocks.empty());

  std::filesystem::path vec;
  ASSERT_TRUE(PrepareSymbolDrawing(folder / "A.VEC", vec, reason));
  EXPECT_EQ(vec, folder / "A.VEC");
  EXPECT_FALSE(PrepareSymbolDrawing(folder / "a.txt", vec, reason));
  EXPECT_EQ(reason, "not a DWG, DXF or VEC file");
}

// Picks a copy of a shared file under the name `picked` and reads the blocks
// of the native drawing it becomes in the work folder, named after its stem.
void PickAndRead(const DrafcoreApi& api, const std::filesystem::path& source, const TestFolder& folder,
                 const std::string& picked, std::vector<alventokits::dressing::StudioBlock>& blocks) {
  const auto path = folder / picked;
  std::filesystem::copy_file(source, path);
  std::filesystem::path vec;
  std::string reason;
  ASSERT_TRUE(PrepareSymbolDrawing(path, vec, reason)) << reason;
  const auto work = lumetra::base::PrivateTempFolder("lumetra_symbols");
  ASSERT_TRUE(work) << work.message();
  EXPECT_EQ(vec, *work / (path.stem().string() + ".symbols.vec"));
  ASSERT_TRUE(ReadSymbolBlocksFromFile(api, vec, blocks, reason)) << reason;
}

// A DXF of GDAL's test data, picked with its extension in capitals, keeps its
// blocks as the file defines them: INNERBLOCK crosses two lines over its base
// point (50,200); OUTERBLOCK inserts INNERBLOCK at its own base point
// (60,250), so both are the same cross of half-width 10.
TEST_F(SymbolBlocksTest, APickedDxfKeepsItsBlocks) {
  LUMETRA_REQUIRE_SHARED(source, "data/dxf/gdal/block-basepoint.dxf");
  TestFolder folder;
  std::vector<alventokits::dressing::StudioBlock> blocks;
  ASSERT_NO_FATAL_FAILURE(PickAndRead(api_, source, folder, "Cross.DXF", blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].name, "INNERBLOCK");
  EXPECT_EQ(blocks[1].name, "OUTERBLOCK");
  for (const auto& block : blocks) {
    ASSERT_EQ(block.geometry.segments.size(), 2u) << block.name;
    for (const auto& s : block.geometry.segments) {
      EXPECT_NEAR(std::fabs(s.x1), 10, 1e-9) << block.name;
      EXPECT_NEAR(std::fabs(s.y1), 10, 1e-9) << block.name;
      EXPECT_NEAR(s.x2, -s.x1, 1e-9) << block.name;
      EXPECT_NEAR(s.y2, -s.y1, 1e-9) << block.name;
    }
  }
  std::filesystem::path vec;
  std::string reason;
  EXPECT_FALSE(PrepareSymbolDrawing(folder / "roads.shp", vec, reason));
  EXPECT_EQ(reason, "not a DWG, DXF or VEC file");
}

// A picked DWG goes through a DXF into a native drawing, both named after its
// stem in the work folder. LibreDWG's entities-2d drawing was made by the
// script beside it: BLOCK1 holds the line from (6,1) to (7,2) over the base
// point (6,1); BLOCK2 holds only attribute definitions and offers nothing.
TEST_F(SymbolBlocksTest, APickedDwgIsReadThroughItsTwoConversions) {
  LUMETRA_REQUIRE_SHARED(source, "data/dwg/libredwg/2000/entities-2d.dwg");
  TestFolder folder;
  std::vector<alventokits::dressing::StudioBlock> blocks;
  ASSERT_NO_FATAL_FAILURE(PickAndRead(api_, source, folder, "Entities.DWG", blocks));
  const auto work = lumetra::base::PrivateTempFolder("lumetra_symbols");
  ASSERT_TRUE(work) << work.message();
  EXPECT_TRUE(std::filesystem::is_regular_file(*work / "Entities.from-dwg.dxf"));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].name, "BLOCK1");
  ASSERT_EQ(blocks[0].geometry.segments.size(), 1u);
  EXPECT_TRUE(blocks[0].geometry.circles.empty());
  const auto& s = blocks[0].geometry.segments[0];
  EXPECT_NEAR(s.x1, 0, 1e-9);
  EXPECT_NEAR(s.y1, 0, 1e-9);
  EXPECT_NEAR(s.x2, 1, 1e-9);
  EXPECT_NEAR(s.y2, 1, 1e-9);
}

}  // namespace
}  // namespace lumetra::features
