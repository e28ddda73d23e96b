// Symbols from blocks, read with this build's engine: which blocks are
// offered, their geometry relative to the base point, and a second drawing file.
#include "app/features/symbol_blocks.h"

#include <gtest/gtest.h>

#include "app/cadhost/panels/windowless_drawing_test.h"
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

  std::filesystem::path vec;
  ASSERT_TRUE(PrepareSymbolDrawing(folder / "A.VEC", vec, reason));
  EXPECT_EQ(vec, folder / "A.VEC");
  EXPECT_FALSE(PrepareSymbolDrawing(folder / "a.txt", vec, reason));
  EXPECT_EQ(reason, "not a DWG, DXF or VEC file");
}

}  // namespace
}  // namespace lumetra::features
