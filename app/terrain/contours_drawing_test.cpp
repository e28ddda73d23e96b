// The contour panel writing into a drawing opened in the main CAD view with
// this build's engine, and the lines still there once the drawing is saved and
// read again; the contours of a dense cloud with a house on its hill, against
// the hill's own heights, and their elevations exported as DXF texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/snap_bar.h"
#include "app/foundation/settings.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/dxf_test_reading.h"
#include "app/clouds/test_cloud.h"
#include "app/terrain/terrain_contours.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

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
  lumetra::testing::WaitUntil([&] { return !contours.job; }, [&] { contours.Advance(drawing.get(), nullptr); }, 2ms);
  ASSERT_TRUE(contours.terrain) << contours.message;
  contours.interval = 1;
  contours.labelIndex = false;
  contours.StartTrace({});
  lumetra::testing::WaitUntil([&] { return !contours.job; }, [&] { contours.Advance(drawing.get(), nullptr); }, 2ms);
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

// The ground of the dense cloud below: a hill on a gentle slope.
double HillGround(double x, double y) {
  const double dx = x - 1032, dy = y - 2030;
  return 100 + 0.04 * (x - 1000) + 12 * std::exp(-(dx * dx + dy * dy) / (2 * 14.0 * 14.0));
}

// A house of 9 x 9 m, its roof 7 m above the ground, on the hill's flank.
bool OnTheHouse(double x, double y) { return x >= 1006 && x < 1015 && y >= 2038 && y < 2047; }

// The panel on a dense cloud of its own (no terrain saved beside it yet): the
// ground is filtered from the cloud's points, so the lines follow the hill and
// not the house's roof; their elevations, written as labelled points, leave
// as TEXT entities that ezdxf reads back on the elevation layer, each on the
// ground of its own height; the label style does not become the drawing's
// current point style.
TEST_F(ContoursInDrawingTest, ADenseCloudsGroundIsContouredAndItsElevationsExportAsTexts) {
  if (NotReady()) return;
  const std::filesystem::path densa = clouds::testing::FieldOfHeights(
      "densa", [](double x, double y) { return HillGround(x, y) + (OnTheHouse(x, y) ? 7.0 : 0.0); });
  ASSERT_FALSE(terrain::SavedTerrainIsCurrent(densa));

  TerrainContours contours;
  const std::unique_ptr<ContourDrawing> drawing = MakeViewContourDrawing(&view_);
  const auto run = [&] {
    lumetra::testing::WaitUntil([&] { return !contours.job; }, [&] { contours.Advance(drawing.get(), nullptr); }, 2ms);
  };
  contours.Open(densa);
  run();
  ASSERT_TRUE(contours.terrain) << contours.message;
  EXPECT_TRUE(terrain::SavedTerrainIsCurrent(densa)) << "the filtered ground is kept beside the cloud";
  contours.interval = 1;
  contours.indexEvery = 5;
  contours.labelIndex = true;
  contours.labelHeight = 1;
  contours.labelSpacing = 30;
  contours.smoothing = 0;
  contours.StartTrace({});
  run();
  ASSERT_GT(contours.drawnLines, 10) << contours.message;

  // Every vertex of every line lies on the hill at the line's height, the
  // house filtered away: within what cells of 0.5 m give on flanks that rise
  // 1 in 2 (the terrain is not smoothed here, so the ground itself is seen).
  CadDwg d = view_.Drawing();
  double worst = 0;
  int vertices = 0, overHouse = 0;
  std::set<long> levels;
  for (uint32_t id : contours.drawnIds) {
    CadEnt e = api_.CadGetEntityByID(d, id);
    if (!e || api_.CadEntityGetType(e) != 3) continue;
    for (int k = 0, n = api_.CadPlineGetNumVers(e); k < n; ++k) {
      double x = 0, y = 0, z = 0;
      int flags = 0;
      api_.CadPlineGetVer(e, k, &x, &y, &z, &flags);
      // The ground model's edge cells see points on one side only: 2 m inside.
      const bool inside = x > 1002 && x < 1057.5 && y > 2002 && y < 2057.5;
      if (inside) worst = std::max(worst, std::abs(HillGround(x, y) - z));
      overHouse += OnTheHouse(x, y);
      levels.insert(std::lround(z));
      ++vertices;
    }
  }
  EXPECT_GT(vertices, 500);
  EXPECT_LT(worst, 0.25) << vertices << " vertices";
  EXPECT_GT(overHouse, 0) << "the lines cross the house's place";
  EXPECT_TRUE(levels.count(110)) << "the hill's index line at 110 m";

  // The label style is not the drawing's current point style: a point drawn
  // now (a spot height) keeps the program's point display, a circle with an X
  // of 3 % of the view, and is not a single pixel.
  EXPECT_EQ(api_.CadGetCurPntStyle(d), nullptr);
  ASSERT_TRUE(ApplyCadPointStyleTo(&api_, d, AppSettings{}, {}));
  CadEnt spot = api_.CadAddPoint(d, 1001, 2001, 101);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(api_.CadPointGetStyleID(spot), 0);
  api_.CadEntityPutColor(spot, 5);
  api_.CadRegen(d);
  view_.SetViewRect(996, 1998.5, 1006, 2003.5);
  view_.SetImageSize(200, 100);
  view_.Update();
  int32_t w = 0, h = 0;
  EXPECT_GT(CountColour(view_.PaintedPixels(w, h), 0, 0, 255), 6) << "pixels of the spot height's symbol";
  api_.CadEntityErase(spot, 1);

  // The elevations as texts, in both DXF forms, read back by ezdxf.
  int labels = 0;
  for (uint32_t id : contours.drawnIds)
    if (CadEnt e = api_.CadGetEntityByID(d, id); e && api_.CadEntityGetType(e) == 1) ++labels;
  ASSERT_GT(labels, 0);
  std::vector<std::filesystem::path> files;
  for (int version : {0, 1}) {
    cadio::DxfExportOptions options;
    options.version = version;
    files.push_back(folder_ / (version ? "contours_2000.dxf" : "contours_r12.dxf"));
    std::string error;
    ASSERT_GT(cadio::WriteDrawingDxf(api_, d, files.back(), options, {}, &error), 0) << error;
  }
  const nlohmann::json read = cadio::RunPythonJson(
      "import sys, json, ezdxf\n"
      "out = {}\n"
      "for p in sys.argv[1:]:\n"
      "    doc = ezdxf.readfile(p)\n"
      "    out[p] = [[t.dxf.text, list(t.dxf.insert), t.dxf.height] for t in doc.modelspace().query('TEXT')\n"
      "              if t.dxf.layer == 'CURVE_QUOTE']\n"
      "print(json.dumps(out))\n",
      files, folder_.path());
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_TRUE(read.contains(file.string()));
    const nlohmann::json& texts = read[file.string()];
    EXPECT_EQ(static_cast<int>(texts.size()), labels);
    for (const nlohmann::json& t : texts) {
      const std::string text = t[0].get<std::string>();
      const double level = std::atof(text.c_str());
      EXPECT_EQ(std::lround(level) % 5, 0) << text << ": an index line's elevation";
      EXPECT_DOUBLE_EQ(t[2].get<double>(), 1.0);
      // The text is centred on its line: the ground under its middle is its height.
      const double cx = t[1][0].get<double>() + 0.375 * text.size(), cy = t[1][1].get<double>() + 0.5;
      EXPECT_NEAR(HillGround(cx, cy), level, 0.3) << text << " at " << cx << " " << cy;
      EXPECT_NEAR(t[1][2].get<double>(), level, 1e-6);
    }
  }
}

}  // namespace
}  // namespace lumetra
