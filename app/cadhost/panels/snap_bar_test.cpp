/*
 * Covers the snap bar's logic at two levels. The point style tests call ApplyCadPointStyleTo with
 * a table of recording functions and a fake drawing handle, so they need no engine. The restore
 * test saves a real drawing, opens it in a view and compares what the engine and the log say after
 * two restores with different settings.
 */
#include "app/cadhost/panels/snap_bar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "tests/support/test_folder.h"

using lumetra::AppSettings;
using qv3d::cadviews::MainMonoWcsView;

namespace {

// A table whose point-style entries record what they receive.
struct PointStyleCalls {
  std::vector<int> modes;
  std::vector<double> sizes;
  int regens = 0;
};
// Global because plain function pointers cannot carry state. It outlives a test, so each test that
// reads it starts by resetting it.
PointStyleCalls g_calls;

void PutMode(CadDwg, int mode) { g_calls.modes.push_back(mode); }
void PutSize(CadDwg, double size) { g_calls.sizes.push_back(size); }
int Regen(CadDwg) { return ++g_calls.regens; }

DrafcoreApi PointStyleTable() {
  DrafcoreApi api;
  api.CadPutPointMode = &PutMode;
  api.CadPutPointSize = &PutSize;
  api.CadRegen = &Regen;
  return api;
}

TEST(PointStyle, PercentSizesGoNegativeAndMetresAsTheyAre) {
  g_calls = {};
  const DrafcoreApi api = PointStyleTable();
  // Its address merely supplies a handle that is not null; the recording functions ignore the
  // handle they get.
  int drawing = 0;
  AppSettings settings;
  settings.cadPointMode = 35;
  settings.cadPointSize = 5;
  settings.cadPointSizeMetres = false;
  int repaints = 0;
  EXPECT_TRUE(ApplyCadPointStyleTo(&api, FakeHandle<CadDwg>(&drawing), settings, [&] { ++repaints; }));
  settings.cadPointSizeMetres = true;
  // The empty repaint function is skipped, which is why two regenerations go with a single repaint
  // below.
  EXPECT_TRUE(ApplyCadPointStyleTo(&api, FakeHandle<CadDwg>(&drawing), settings, {}));
  EXPECT_EQ(g_calls.modes, (std::vector<int>{35, 35}));
  EXPECT_EQ(g_calls.sizes, (std::vector<double>{-5, 5}));
  EXPECT_EQ(g_calls.regens, 2);
  EXPECT_EQ(repaints, 1);
}

TEST(PointStyle, OffIsNothingToDoAndMissingEntriesFail) {
  g_calls = {};
  AppSettings settings;
  settings.cadPointStyleOn = false;
  // Succeeds with nothing but nulls, since the off switch is looked at first.
  EXPECT_TRUE(ApplyCadPointStyleTo(nullptr, nullptr, settings, {}));
  settings.cadPointStyleOn = true;
  int drawing = 0;
  EXPECT_FALSE(ApplyCadPointStyleTo(nullptr, FakeHandle<CadDwg>(&drawing), settings, {}));
  DrafcoreApi api = PointStyleTable();
  EXPECT_FALSE(ApplyCadPointStyleTo(&api, nullptr, settings, {}));
  // The mode entry is still present here. The empty list below shows that both entries are checked
  // before either is called, so no half-applied style is left behind.
  api.CadPutPointSize = nullptr;
  EXPECT_FALSE(ApplyCadPointStyleTo(&api, FakeHandle<CadDwg>(&drawing), settings, {}));
  EXPECT_TRUE(g_calls.modes.empty());
}

TEST(SnapBar, UnknownEdgeVertexValuesShowAsOff) {
  EXPECT_EQ(EdgeVertexChoice(5), 0);
  EXPECT_EQ(EdgeVertexChoice(-1), 0);
  EXPECT_EQ(EdgeVertexChoice(2), 2);
}

// An opened drawing takes the stored drafting aids and point symbol: a mode of
// -1 leaves the engine's modes, an edge vertex of 5 reaches the engine, which
// turns it off, and a size in percent goes as a negative size.
class SnapRestoreTest : public EngineGlTest {};

TEST_F(SnapRestoreTest, StoredAidsAndPointStyleReachTheEngine) {
  if (NotReady()) return;
  TestFolder folder;
  std::string path;
  ASSERT_TRUE(SaveDrawing(folder / "drawing.vec", [&](CadDwg d) { api_.CadAddLine(d, 0, 0, 0, 10, 0, 0); }, &path));
  MainMonoWcsView view;
  ASSERT_TRUE(OpenInView(view, path, 200, 100));
  if (!view.HasSnapApi()) GTEST_SKIP() << "no snap entries";
  // Starting values that differ from the stored ones: 40 (8 + 32) must survive the stored -1,
  // while both switches must turn on.
  view.SetSnapMode(40);
  view.SetSnapOn(false);
  view.SetPolarOn(false);
  AppSettings settings;
  settings.snapMode = -1;
  settings.snapEnabled = true;
  settings.polarEnabled = true;
  settings.snapOnlyXY = true;
  settings.snapEdgeVertex = 5;
  settings.cadPointStyleOn = true;
  settings.cadPointMode = 35;
  settings.cadPointSize = 5;
  settings.cadPointSizeMetres = false;
  OpenLogFile(folder / "log.txt");
  RestoreSnapAndPointStyle(view, settings);
  // 6 is 2 + 4, endpoint and midpoint. Point mode 3 differs from the 35 applied before, so a style
  // pushed in spite of the off switch would show up below.
  settings.snapMode = 6;
  settings.cadPointStyleOn = false;
  settings.cadPointMode = 3;
  RestoreSnapAndPointStyle(view, settings);
  // Closed before the file is read back, so that the text searched below is complete.
  CloseLogFile();

  EXPECT_EQ(view.GetSnapMode(), 6u);
  EXPECT_TRUE(view.IsSnapOn());
  EXPECT_TRUE(view.IsPolarOn());
  CadDwg d = view.Drawing();
  EXPECT_EQ(api_.CadSnapGetOnlyPlanimetric(d), 1);
  EXPECT_EQ(api_.CadSnapGetEdgeVertex(d), 0);
  EXPECT_EQ(api_.CadGetPointMode(d), 35);  // the second restore had no point style to apply
  // 5 percent arrives as -5 and is still there after the second restore.
  EXPECT_DOUBLE_EQ(api_.CadGetPointSize(d), -5);
  std::stringstream read;
  read << std::ifstream(folder / "log.txt").rdbuf();
  const std::string log = read.str();
  EXPECT_NE(log.find("[snap] restored mode=40 on=1 polar=1"), std::string::npos) << log;
  EXPECT_NE(log.find("[cad-point-style] mode=35 size=5.000 %"), std::string::npos) << log;
  EXPECT_NE(log.find("[snap] restored mode=6 on=1 polar=1"), std::string::npos) << log;
  view.Close();
}

}  // namespace
