// The contour panel writing into a drawing opened in the main CAD view with
// this build's engine, and the lines still there once the drawing is saved and
// read again.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/terrain/terrain_contours.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

using namespace std::chrono_literals;

class ContoursInDrawingTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    ASSERT_TRUE(SaveDrawing(folder_ / "drawing.vec", [&](CadDwg d) {
      api_.CadAddLine(d, 0, 0, 0, 10, 0, 0);
    }, &path_));
    view_.UseEngineTable(api_);
    qv3d::cadviews::MainMonoWcsView::OpenOptions o;
    o.path = path_;
    o.width = 200;
    o.height = 100;
    std::string error;
    ASSERT_TRUE(view_.Open(o, &error)) << error;
  }
  void TearDown() override {
    view_.Close();
    EngineGlTest::TearDown();
  }
  int CountOn(CadDwg drawing, const char* layer) {
    CadLayer l = api_.CadGetLayerByName(drawing, layer);
    return l ? api_.CadLayerCountValidEntities(l) : 0;
  }

  TestFolder folder_;
  std::string path_;
  qv3d::cadviews::MainMonoWcsView view_;
};

TEST_F(ContoursInDrawingTest, LinesAreWrittenOnTheirLayersAndSaved) {
  if (NotReady()) return;
  // A hill 30 m high, saved as the cloud's terrain.
  TestFolder cloud;
  terrain::GroundDtmRaster r;
  r.valid = true;
  r.cellSize = 1;
  r.width = r.height = 120;
  r.heights.resize(120 * 120);
  r.provenance.assign(120 * 120, 1);
  for (int j = 0; j < 120; ++j)
    for (int i = 0; i < 120; ++i)
      r.heights[j * 120 + i] = static_cast<float>(100.3 + 30 * std::exp(-(std::pow(i - 60, 2) + std::pow(j - 60, 2)) / 900.0));
  std::string error;
  ASSERT_TRUE(terrain::SaveTerrain(cloud.path(), r, {}, nullptr, error)) << error;

  TerrainContours contours;
  const std::unique_ptr<ContourDrawing> drawing = MakeViewContourDrawing(&view_);
  ASSERT_TRUE(drawing->IsReady());
  contours.Open(cloud.path());
  for (int i = 0; i < 2000 && contours.job; ++i, std::this_thread::sleep_for(2ms)) contours.Advance(drawing.get(), nullptr);
  ASSERT_TRUE(contours.terrain) << contours.message;
  contours.interval = 1;
  contours.labelIndex = false;
  contours.StartTrace({});
  for (int i = 0; i < 2000 && contours.job; ++i, std::this_thread::sleep_for(2ms)) contours.Advance(drawing.get(), nullptr);
  ASSERT_GT(contours.drawnLines, 20) << contours.message;
  const int ordinary = CountOn(view_.Drawing(), "CURVE_LIVELLO");
  const int index = CountOn(view_.Drawing(), "CURVE_DIRETTRICI");
  EXPECT_GT(index, 0);
  EXPECT_EQ(ordinary + index, contours.drawnLines);

  const std::string saved = (folder_ / "saved.vec").string();
  ASSERT_NE(api_.CadFileSaveAs(view_.Drawing(), nullptr, saved.c_str()), 0);
  CadDwg back = api_.CadCreate(0);
  ASSERT_NE(api_.CadFileOpen(back, nullptr, saved.c_str(), 0), 0);
  EXPECT_EQ(CountOn(back, "CURVE_LIVELLO"), ordinary);
  EXPECT_EQ(CountOn(back, "CURVE_DIRETTRICI"), index);
  api_.CadDelete(back);

  contours.Undo(drawing.get(), nullptr);
  EXPECT_EQ(CountOn(view_.Drawing(), "CURVE_LIVELLO"), 0);
}

}  // namespace
}  // namespace lumetra
