#include "app/dense/area_polygon_tool.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"
#include "tools/octor/test_las.h"

namespace lumetra {
namespace {

TEST(AreaPolygonTool, TracingClosingAndCancelling) {
  AreaPolygonTool tool;
  EXPECT_FALSE(tool.AddVertex({1, 2, 3}));  // not tracing
  EXPECT_FALSE(tool.Close());

  // Two vertices are not an area: the trace is dropped, the run takes the whole block.
  tool.BeginTrace();
  EXPECT_TRUE(tool.AddVertex({0, 0, 5}));
  EXPECT_TRUE(tool.AddVertex({10, 0, 5}));
  EXPECT_TRUE(tool.Close());
  EXPECT_FALSE(tool.tracing);
  EXPECT_FALSE(tool.closed);
  EXPECT_TRUE(tool.vertices.empty());

  // Backspace with nothing left does nothing and the trace goes on.
  tool.BeginTrace();
  EXPECT_FALSE(tool.RemoveLastVertex());
  EXPECT_TRUE(tool.tracing);
  for (const base::Vec3& v : {base::Vec3{0, 0, 5}, base::Vec3{10, 0, 5}, base::Vec3{10, 10, 5}, base::Vec3{9, 9, 9}})
    tool.AddVertex(v);
  EXPECT_TRUE(tool.RemoveLastVertex());
  EXPECT_TRUE(tool.Close());
  EXPECT_TRUE(tool.Usable());
  EXPECT_EQ(tool.vertices.size(), 3u);

  // A closed polygon survives a cancel; a new trace discards it at once.
  tool.Cancel();
  EXPECT_TRUE(tool.Usable());
  tool.BeginTrace();
  EXPECT_FALSE(tool.closed);
  EXPECT_TRUE(tool.vertices.empty());
  tool.AddVertex({1, 1, 1});
  tool.Cancel();
  EXPECT_FALSE(tool.tracing);
  EXPECT_TRUE(tool.vertices.empty());

  tool.SetVertices({{0, 0, 0}, {1, 0, 0}});
  EXPECT_FALSE(tool.closed);
  tool.SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_TRUE(tool.Usable());
  tool.Clear();
  EXPECT_FALSE(tool.Usable());
  EXPECT_TRUE(tool.vertices.empty());
}

TEST(AreaPolygonTool, AreaFileHasAHeaderAndOneLinePerVertex) {
  TestFolder folder;
  AreaPolygonTool tool;
  tool.SetVertices({{500000.25, 4500000.125, 80}, {500010, 4500000, 80}, {500010, 4500010.5, 81}});
  std::string error;
  ASSERT_TRUE(tool.WriteAreaFile(folder / "area.txt", &error)) << error;
  EXPECT_EQ(ReadWholeFile(folder / "area.txt"),
            "# Lumetra dense reconstruction area: world X Y per vertex\n"
            "500000.2500 4500000.1250\n500010.0000 4500000.0000\n500010.0000 4500010.5000\n");
  EXPECT_FALSE(tool.WriteAreaFile(folder / "area.txt" / "inside", &error));
  EXPECT_EQ(error, "cannot write the area file");
}

}  // namespace
}  // namespace lumetra
