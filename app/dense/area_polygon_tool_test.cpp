#include "app/dense/area_polygon_tool.h"

#include <gtest/gtest.h>

#include "app/stereo/stereo_view_geometry.h"
#include "pg/ground/coarse_surface.h"
#include "pg/stereo_pair.h"
#include "pg/test_scene.h"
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

  tool.SetPolygon({{0, 0, 0}, {1, 0, 0}});
  EXPECT_FALSE(tool.closed);
  tool.SetPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  EXPECT_TRUE(tool.Usable());
  tool.Clear();
  EXPECT_FALSE(tool.Usable());
  EXPECT_TRUE(tool.vertices.empty());
}

TEST(AreaPolygonTool, AreaFileHasAHeaderAndOneLinePerVertex) {
  TestFolder folder;
  AreaPolygonTool tool;
  tool.SetPolygon({{500000.25, 4500000.125, 80}, {500010, 4500000, 80}, {500010, 4500010.5, 81}});
  std::string error;
  ASSERT_TRUE(tool.WriteAreaFile(folder / "area.txt", &error)) << error;
  EXPECT_EQ(ReadWholeFile(folder / "area.txt"),
            "# Lumetra dense reconstruction area: world X Y per vertex\n"
            "500000.2500 4500000.1250\n500010.0000 4500000.0000\n500010.0000 4500010.5000\n");
  EXPECT_FALSE(tool.WriteAreaFile(folder / "area.txt" / "inside", &error));
  EXPECT_EQ(error, "cannot write the area file");
}

// The polygon in the eyes of a nadir pair 800 m above the ground: each edge
// ends where its vertices, laid on the coarse surface, project; the cursor
// closes a trace of three points or more; an edge to a vertex the eye cannot
// see is left out.
TEST(AreaPolygonTool, EdgesInTheStereoEyesLieOnTheSurface) {
  const pg::FrameCamera camera = pg::testing::TestCamera(1000, 800, 1000);
  const std::optional<pg::StereoPair> pair = pg::MakeFramePair({camera, pg::testing::NadirPose({1000, 2000, 800})},
                                                               {camera, pg::testing::NadirPose({1200, 2000, 800})});
  ASSERT_TRUE(pair);
  imagestereo::StereoViewGeometry view;
  view.FitPair(&*pair, 800, 600, 0);
  ASSERT_TRUE(view.ready);
  surface::CoarseSurface ground;
  ground.x0 = 800, ground.y0 = 1800, ground.step = 100, ground.cols = ground.rows = 5;
  ground.z.assign(25, 12.0f);
  ground.flags.assign(25, 1);

  AreaPolygonTool tool;
  tool.SetPolygon({{1050, 1980, 300}, {1150, 1980, 300}, {1100, 2050, 300}});
  for (int eye = 0; eye < 2; ++eye) {
    const imagestereo::EyeWindow window = view.CurrentEyeWindow(eye);
    const auto segments = tool.StereoEyeSegments(*pair, eye, window, nullptr, &ground);
    ASSERT_EQ(segments.size(), 3u) << eye;  // the closing edge too
    for (size_t i = 0; i < 3; ++i) {
      const base::Vec3& v = tool.vertices[i];
      const pg::Vec2 on = imagestereo::ImageToScreen(window, *pair->ProjectGround(eye, {v.x, v.y, 12.0}));
      EXPECT_NEAR(segments[i].x0, on.x, 1e-6) << eye << " " << i;
      EXPECT_NEAR(segments[i].y0, on.y, 1e-6) << eye << " " << i;
      EXPECT_NEAR(segments[(i + 2) % 3].x1, on.x, 1e-6) << eye << " " << i;
    }
    // Without a surface the vertex's own height places it: another point in the eye.
    const auto lifted = tool.StereoEyeSegments(*pair, eye, window, nullptr, nullptr);
    ASSERT_EQ(lifted.size(), 3u);
    EXPECT_GT(std::hypot(lifted[0].x0 - segments[0].x0, lifted[0].y0 - segments[0].y0), 1.0);
  }

  const imagestereo::EyeWindow left = view.CurrentEyeWindow(0);
  const base::Vec3 cursor{1100, 1950, 12};
  tool.BeginTrace();
  tool.AddVertex({1050, 1980, 12});
  EXPECT_EQ(tool.StereoEyeSegments(*pair, 0, left, &cursor, &ground).size(), 1u);  // vertex to cursor
  EXPECT_EQ(tool.StereoEyeSegments(*pair, 0, left, nullptr, &ground).size(), 0u);
  tool.AddVertex({1150, 1980, 12});
  EXPECT_EQ(tool.StereoEyeSegments(*pair, 0, left, &cursor, &ground).size(), 3u);  // and back to the first
  EXPECT_EQ(tool.StereoEyeSegments(*pair, 0, left, nullptr, &ground).size(), 1u);  // an open chain
  // A vertex above the cameras projects into neither eye: its two edges go.
  tool.AddVertex({1100, 2000, 5000});
  EXPECT_EQ(tool.StereoEyeSegments(*pair, 0, left, &cursor, nullptr).size(), 2u);
}

}  // namespace
}  // namespace lumetra
