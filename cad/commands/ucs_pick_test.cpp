// The vertical UCS picking tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "db/events.h"
#include "db/engine_context.h"
#include "commands/test_editor.h"
#include "commands/ucs_pick.h"
#include "db/table.h"
#include "db/ucs.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "render/display.h"

namespace {

using Editor = vdTestEditor;

CCADUCS g_got(0, "none", nullptr);
int g_calls = 0;
int OnUcs(void* u) {
  g_got = *static_cast<CCADUCS*>(u);
  ++g_calls;
  return 1;
}

struct UcsCallback {
  UcsCallback() {
    g_calls = 0;
    vdSetEventFn("EvaluateUCS", reinterpret_cast<void*>(&OnUcs));
  }
  ~UcsCallback() { vdSetEventFn("EvaluateUCS", nullptr); }
};

TEST(UcsPick, XAxisModeMakesAVerticalUcs) {
  Editor ed;
  UcsCallback cb;
  CLayer* warp = ed.d.AddLayerNamed("warp", 1, kVdIdContinuous, -1);
  vdExecute(&ed.d, ed.wnd, 5090);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5090), 4);
  EXPECT_FALSE(warp->IsShown());
  EXPECT_EQ(vdDrawingState(&ed.d)->snap_mode & 512, 512);
  EXPECT_EQ(ed.Put("p"), 0);  // lower case is refused
  EXPECT_EQ(ed.Put("X"), 1);
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5090), 2);
  ed.Put("0,0,5");
  ed.RightClick(0, 0);  // before the second point: a warning, the tool waits
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5090), 1);
  vdExecute(&ed.d, ed.wnd, 911);  // cancelled: no UCS, snapping and layer restored
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  EXPECT_EQ(g_calls, 0);
  EXPECT_TRUE(warp->IsShown());  // restored
  EXPECT_EQ(vdDrawingState(&ed.d)->snap_mode & 512, 0);

  vdExecute(&ed.d, ed.wnd, 5090);
  ed.Put("X");
  ed.Put("0,0,5");
  ed.Put("10,10,7");
  EXPECT_EQ(CadHasActiveTool(vdToHandle(&ed.d)), 0);
  ASSERT_EQ(g_calls, 1);
  const double s = std::sqrt(0.5);
  vdExpectPt(g_got.GetXAxis(), s, s, 0);
  vdExpectPt(g_got.GetYAxis(), 0, 0, 1);
  vdExpectPt(g_got.GetZAxis(), s, -s, 0);
  vdExpectPt(g_got.GetOrigin(), 0, 0, 5);
  EXPECT_EQ(vdProfileGetString(ed.d.settings_path, "PickUCSHorzVert", "XAxis", ""), "1");
}

TEST(UcsPick, PointsModeFitsTheVerticalPlane) {
  Editor ed;
  UcsCallback cb;
  vdExecute(&ed.d, ed.wnd, 5090);
  ed.Put("P");
  ASSERT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5090), 3);
  ed.Put("3,0,0");
  ed.Put("3,5,0");
  ed.RightClick(0, 0);  // two points: a warning, the tool waits
  EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5090), 3);
  ed.Put("3,5,4");
  ed.Put("3,0,4");
  ed.RightClick(0, 0);
  ASSERT_EQ(g_calls, 1);
  vdExpectPt(g_got.GetOrigin(), 3, 0, 0, 1e-9);
  EXPECT_NEAR(std::fabs(g_got.GetXAxis().y), 1, 1e-9);
  EXPECT_NEAR(g_got.GetZAxis().z, 0, 1e-9);
  // A horizontal plane makes no UCS.
  MPOINT o, n, a, b;
  const MPOINT flat[3] = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
  EXPECT_NEAR(vdPlaneFitRms(3, flat, &o, &n, &a, &b), 0, 1e-12);
  EXPECT_NEAR(std::fabs(n.z), 1, 1e-12);
  vdExpectPt(o, 0, 0, n.z * 2);
}

// The mode prompt names the remembered mode, in English for the language code
// 9 and in Italian for any other (16 when the settings have none).
TEST(UcsPick, TheModePromptNamesTheRememberedModeInTheSettingsLanguage) {
  vdSetHostString(40028, "Mode <%s>:");
  struct Case {
    const char* language;  // nullptr: no language in the settings
    const char* xAxis;
    const char* shown;
  };
  for (const Case& c : {Case{"9", "1", "X axis"}, Case{nullptr, "1", "asse X"}, Case{"9", "0", "pick Points"},
                        Case{"7", "0", "seleziona Punti"}}) {
    SCOPED_TRACE(std::string(c.language ? c.language : "none") + " " + c.xAxis);
    Editor ed;
    if (c.language) vdProfileWriteString(ed.d.settings_path, "Lingua", "Corrente", c.language);
    vdProfileWriteString(ed.d.settings_path, "PickUCSHorzVert", "XAxis", c.xAxis);
    vdPromptRecorder prompt;
    vdExecute(&ed.d, ed.wnd, 5090);
    EXPECT_NE(vdPromptRecorder::Text().find(std::string("Mode <") + c.shown + ">:"), std::string::npos)
        << vdPromptRecorder::Text();
    // An empty entry takes the remembered mode.
    EXPECT_EQ(ed.Put(""), 1);
    EXPECT_EQ(CadCmdGetStep(vdToHandle(&ed.d), 5090), std::string(c.xAxis) == "1" ? 2 : 3);
    vdExecute(&ed.d, ed.wnd, 911);
    std::remove(ed.d.settings_path.c_str());
  }
  vdSetHostString(40028, nullptr);
}

// The fitted plane's axis runs the way the view's x axis does, whichever side
// of the facade the view looks from; the normal is horizontal.
TEST(UcsPick, PointsModeXAxisAgreesWithTheView) {
  for (const double h : {0.3, 1.2, 2.5, -0.7, -2.2}) {
    SCOPED_TRACE(h);
    Editor ed;
    UcsCallback cb;
    vdViewPutAnglesHV(&ed.d, ed.wnd, h, 0.6);
    const double* r = vdViewOf(&ed.d)->disp->GetUCS();
    const MPOINT vx{r[0], r[3], r[6]};
    ASSERT_GT(std::fabs(vx.y), 1e-3);  // the view sees the plane x = 3 from one side
    vdExecute(&ed.d, ed.wnd, 5090);
    ed.Put("P");
    for (const char* p : {"3,0,0", "3,5,0", "3,5,4", "3,0,4"}) ed.Put(p);
    ed.RightClick(0, 0);
    ASSERT_EQ(g_calls, 1);
    const MPOINT x = g_got.GetXAxis(), z = g_got.GetZAxis();
    vdExpectPt(x, 0, vx.y > 0 ? 1 : -1, 0, 1e-9);
    vdExpectPt(z, vx.y > 0 ? 1 : -1, 0, 0, 1e-9);
    vdExpectPt(g_got.GetOrigin(), 3, 0, 0, 1e-9);
  }
}

}  // namespace
