#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/test_editor.h"
#include "commands/tool_dialogs.h"
#include "db/ent_polyline.h"
#include "dialogs/dib.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_export.h"
#include "dialogs/dlg_recent.h"
#include "dialogs/dlg_stamp.h"
#include "dialogs/print_job.h"
#include "dialogs/dlg_test_script.h"
#include "editor/edit_view.h"
#include "editor/grips.h"
#include "dialogs/dlg_geometry.h"
#include "dialogs/dlg_tips.h"
#include "drafcore.h"
#include "platform/handles.h"
#include "platform/host_provider.h"

namespace {

using dlg_test::Field;
using dlg_test::Scripted;
using dlg_test::g_steps;
using dlg_test::Type;

struct GeometryDialogs : ::testing::Test {
  void SetUp() override {
    g_steps.clear();
    vdSetDialogProvider(Scripted);
  }
  void TearDown() override { vdSetDialogProvider(nullptr); }
  vdTestEditor ed;
};

}  // namespace

TEST_F(GeometryDialogs, PolygonKeepsValuesOutOfRange) {
  struct Case {
    const char *sides, *radius, *angle;
    uint32_t want_sides;
    double want_radius, want_angle;
  } cases[] = {
      {"7", "2.5", "90", 7, 2.5, M_PI / 2},
      {"2", "0", "abc", 5, 1.0, 0},       // too few sides, too small a radius, an angle that does not read
      {"61", "0.0001", "-45", 5, 0.0001, -M_PI / 4},
  };
  for (const Case& c : cases) {
    vdPolygonParams p;
    p.radius_fixed = p.angle_fixed = 1;
    g_steps = {[&](CadDlgForm& f) {
      Type(f, 101, c.sides);
      Type(f, 109, c.radius);
      Type(f, 111, c.angle);
      return kVdDlgOk;
    }};
    EXPECT_EQ(vdDlgPolygon(&ed.d, ed.wnd, &p), kVdDlgOk);
    EXPECT_EQ(p.sides, c.want_sides) << c.sides;
    EXPECT_DOUBLE_EQ(p.radius, c.want_radius) << c.radius;
    EXPECT_NEAR(p.start_angle, c.want_angle, 1e-12) << c.angle;
  }
  // Unticking "pick the centre" opens the centre fields; Cancel keeps the record.
  vdPolygonParams p;
  g_steps = {[](CadDlgForm& f) {
               EXPECT_TRUE(Field(f, 105)->flags & CAD_DLG_READONLY);
               Field(f, 104)->value = 0;
               return 104;
             },
             [](CadDlgForm& f) {
               EXPECT_FALSE(Field(f, 105)->flags & CAD_DLG_READONLY);
               Type(f, 105, "12");
               return kVdDlgCancel;
             }};
  EXPECT_EQ(vdDlgPolygon(&ed.d, ed.wnd, &p), kVdDlgCancel);
  EXPECT_EQ(p.flag, 0);
  // Without a record the dialog shows the defaults and answers, copying nothing back.
  g_steps = {[](CadDlgForm& f) {
    EXPECT_STREQ(Field(f, 101)->text, "5");
    Type(f, 101, "7");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgPolygon(&ed.d, ed.wnd, nullptr), kVdDlgOk);
  EXPECT_DOUBLE_EQ(p.centre.x, 0);
  // A tick keeps what was typed in the other fields until OK takes it.
  g_steps = {[](CadDlgForm& f) {
               Type(f, 101, "8");
               Type(f, 111, "30");
               Field(f, 108)->value = 0;  // the radius typed
               return 108;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->text, "8");
               EXPECT_FALSE(Field(f, 109)->flags & CAD_DLG_READONLY);
               Type(f, 109, "3");
               Field(f, 110)->value = 0;  // the angle typed
               return 110;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 111)->text, "30");
               EXPECT_STREQ(Field(f, 109)->text, "3");
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgPolygon(&ed.d, ed.wnd, &p), kVdDlgOk);
  EXPECT_EQ(p.sides, 8u);
  EXPECT_DOUBLE_EQ(p.radius, 3);
  EXPECT_NEAR(p.start_angle, M_PI / 6, 1e-12);
}

// The vertex dialog opens centred on the mouse pointer and keeps the place it
// is left at while stepping; the shown vertex is marked in the drawing until
// the dialog ends, however it ends.
TEST_F(GeometryDialogs, VertexDialogOpensAtThePointerAndMarksTheShownVertex) {
  vdVertex v[2];
  v[1].x = 40, v[1].y = 30;
  CEntPolyline* pl = ed.d.AddPolyline(v, 2, 0);
  ASSERT_NE(pl, nullptr);
  vdEditView* view = vdViewOf(&ed.d);
  for (int answer : {int(kVdDlgOk), int(kVdDlgCancel), int(kVdDlgClosed)}) {
    std::vector<POINT> asked;
    std::vector<MPOINT> marked;
    auto look = [&](CadDlgForm& f) {
      asked.push_back(POINT{f.x, f.y});
      marked.push_back(view->hasMark ? view->mark : MPOINT{-1, -1, -1});
    };
    g_steps = {[&](CadDlgForm& f) {
                 look(f);
                 f.x = 300, f.y = 200;  // moved by the user
                 return 166;
               },
               [&](CadDlgForm& f) {
                 look(f);
                 return answer;
               }};
    vdEditPolylineVertex(&ed.d, ed.wnd, pl, 0);
    EXPECT_TRUE(g_steps.empty());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].x, CAD_DLG_AT_POINTER);
    EXPECT_EQ(asked[1].x, 300);
    EXPECT_EQ(asked[1].y, 200);
    EXPECT_DOUBLE_EQ(marked[0].x, 0);
    EXPECT_DOUBLE_EQ(marked[1].x, 40);
    EXPECT_DOUBLE_EQ(marked[1].y, 30);
    EXPECT_EQ(view->hasMark, 0) << "answer " << answer;
  }
}

TEST_F(GeometryDialogs, VertexDialogStepsAppliesAndDropsTheEditsLeft) {
  vdVertex v[3];
  for (int i = 0; i < 3; ++i) v[i].x = i * 10;
  CEntPolyline* pl = ed.d.AddPolyline(v, 3, 0);
  ASSERT_NE(pl, nullptr);
  g_steps = {
      [](CadDlgForm& f) {
        EXPECT_STREQ(f.caption, "Vertex 3 of 3");
        return 166;  // next: from the last to the first
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(f.caption, "Vertex 1 of 3");
        Type(f, 103, "5");
        Type(f, 105, "0.005");  // a bulge below 0.01 is stored as 0
        return 167;             // apply
      },
      [](CadDlgForm& f) {
        Type(f, 102, "99");
        return 166;  // the edit is dropped
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(f.caption, "Vertex 2 of 3");
        EXPECT_STREQ(Field(f, 102)->text, "10.0000");
        Type(f, 107, "0.5");
        return kVdDlgOk;
      },
  };
  // The properties button of the polyline opens it through the entity.
  EXPECT_EQ(vdEditPolylineVertex(&ed.d, ed.wnd, pl, 2), 1);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].y, 5);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].x, 0);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].bulge, 0);
  EXPECT_FLOAT_EQ(pl->Vertices()[1].start_width, 0.5f);
  g_steps = {[](CadDlgForm& f) {
    EXPECT_STREQ(f.caption, "Vertex 1 of 3");
    Type(f, 104, "7");
    return kVdDlgOk;
  }};
  // The row opens the dialog on vertex 0; the dialog applies the edit, the row reports no change.
  EXPECT_EQ(pl->SetProp(&ed.d, 504, ""), 0);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].z, 7);
  // The point reads 12 characters of its fields, the bulge 11, the digits before
  // the decimal mark always whole; a field reads the number its text starts with.
  g_steps = {[](CadDlgForm& f) {
    Type(f, 102, "1234567890123.5");
    Type(f, 103, "7 m");
    Type(f, 105, "0.50000000009");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdEditPolylineVertex(&ed.d, ed.wnd, pl, 0), 1);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].x, 1234567890123.0);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].y, 7.0);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].bulge, 0.5);
}

TEST_F(GeometryDialogs, ViewPointPresetsApplyAtOnceAndCancelRestores) {
  double h0 = 0, v0 = 0;
  vdViewGetAngleHV(&ed.d, &h0, &v0);
  g_steps = {[](CadDlgForm&) { return 105; },  // south-west
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->text, "225.000");
               return kVdDlgCancel;
             }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 161), 0);
  double h = 0, v = 0;
  vdViewGetAngleHV(&ed.d, &h, &v);
  EXPECT_NEAR(h, h0, 1e-9);
  EXPECT_NEAR(v, v0, 1e-9);
  g_steps = {[](CadDlgForm& f) {
    Type(f, 101, "180");
    Type(f, 102, "120");  // clamped to 90: looking straight down
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdViewPointDialog(&ed.d, ed.wnd), 1);
  vdViewGetAngleHV(&ed.d, &h, &v);
  EXPECT_NEAR(v, M_PI / 2, 1e-6);
}

// The host's texts land on the controls they belong to: the bulge's label, and
// the one text of the polygon's three "pick in the drawing" boxes.
TEST_F(GeometryDialogs, HostTextsLabelTheirControls) {
  vdSetHostString(3606, "Arc bulge");
  vdSetHostString(3706, "From the drawing");
  vdVertex v[2];
  v[1].x = 40;
  CEntPolyline* pl = ed.d.AddPolyline(v, 2, 0);
  ASSERT_NE(pl, nullptr);
  g_steps = {[](CadDlgForm& f) {
    EXPECT_STREQ(Field(f, 105)->label, "Arc bulge");
    EXPECT_STRNE(Field(f, 108)->label, "Arc bulge");
    return kVdDlgCancel;
  }};
  vdEditPolylineVertex(&ed.d, ed.wnd, pl, 0);
  vdPolygonParams p;
  g_steps = {[](CadDlgForm& f) {
    for (int id : {104, 108, 110}) EXPECT_STREQ(Field(f, id)->label, "From the drawing") << id;
    return kVdDlgCancel;
  }};
  vdDlgPolygon(&ed.d, ed.wnd, &p);
  // Each view preset's name: text 5807 names the view from the back (90, 0).
  vdSetHostString(5807, "From behind");
  g_steps = {[](CadDlgForm& f) {
    EXPECT_STREQ(Field(f, 113)->label, "From behind");
    EXPECT_STRNE(Field(f, 110)->label, "From behind");
    return kVdDlgCancel;
  }};
  vdViewPointDialog(&ed.d, ed.wnd);
  EXPECT_TRUE(g_steps.empty());
  for (int id : {3606, 3706, 5807}) vdSetHostString(id, nullptr);
}

// A steep view that is not straight down opens with its horizontal angle shown,
// and OK keeps it; after a preset straight down it is hidden.
TEST_F(GeometryDialogs, ViewPointOpeningShowsTheHorizontalAngleOfASteepView) {
  // A view tilted a twentieth of a degree off the plan, as the mouse turns it.
  vdViewPutAngles(&ed.d, ed.wnd, 0, 0.05 * M_PI / 180, 0, vdViewOf(&ed.d)->viewTarget);
  double h0 = 0, v0 = 0;
  vdViewGetAngleHV(&ed.d, &h0, &v0);
  ASSERT_NEAR(v0, 89.95 * M_PI / 180, 1e-9);
  static std::string s_h;
  s_h = vdDlgFixed(h0 * 180 / M_PI, 3);
  g_steps = {[](CadDlgForm& f) {
               EXPECT_EQ(Field(f, 101)->text, s_h);
               return 104;  // top
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->text, "-");
               return kVdDlgCancel;
             },
             [](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdViewPointDialog(&ed.d, ed.wnd), 0);
  EXPECT_EQ(vdViewPointDialog(&ed.d, ed.wnd), 1);
  double h = 0, v = 0;
  vdViewGetAngleHV(&ed.d, &h, &v);
  EXPECT_NEAR(h, h0, 1e-9);
  EXPECT_NEAR(v, v0, 1e-9);
}

// Apply moves the grips of the selected polyline with its vertex.
TEST_F(GeometryDialogs, VertexDialogApplyMovesTheGrips) {
  vdVertex v[2];
  v[1].x = 40;
  CEntPolyline* pl = ed.d.AddPolyline(v, 2, 0);
  ASSERT_NE(pl, nullptr);
  vdRegen(&ed.d, nullptr, true);
  vdAppendEntityGrips(&ed.d, pl, vdGrips(&ed.d));
  ASSERT_EQ(vdGrips(&ed.d).size(), 2u);
  g_steps = {[](CadDlgForm& f) {
               Type(f, 102, "12");
               Type(f, 103, "34");
               return 167;
             },
             [](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdEditPolylineVertex(&ed.d, ed.wnd, pl, 0), 0);
  EXPECT_DOUBLE_EQ(pl->Vertices()[0].x, 12);
  EXPECT_DOUBLE_EQ(vdGrips(&ed.d)[0].model.x, 12);
  EXPECT_DOUBLE_EQ(vdGrips(&ed.d)[0].model.y, 34);
  vdClearGrips(&ed.d);
}

// The dialog opens over the drawing's own picture: the cross-hair drawn on the
// window is gone while it is shown.
TEST_F(GeometryDialogs, ViewPointOpensOverTheDrawingWithoutTheCursor) {
  auto lit_column = [this] {
    int w = 0, h = 0, lit = 0;
    const uint32_t* px = CadPlatWindowPixels(vdToHandle(ed.wnd), &w, &h, nullptr);
    for (int y = 0; px && y < 100 && y < h; ++y) lit += (px[size_t(y) * size_t(w) + 40] & 0xFFFFFF) != 0;
    return lit;
  };
  CadWinPaint(vdToHandle(&ed.d), vdToHandle(ed.wnd));
  ASSERT_NE(ed.v->backMono, nullptr);
  vdSetPending(ed.wnd, kPendingMouseMove, 0);
  vdOnMouseMove(&ed.d, ed.wnd, 0, 40, 60, 1);
  ASSERT_GE(lit_column(), 20) << "the cross-hair's upright";
  static int s_lit;
  static std::function<int()> s_count;
  s_count = lit_column;
  g_steps = {[](CadDlgForm&) {
    s_lit = s_count();
    return kVdDlgCancel;
  }};
  vdViewPointDialog(&ed.d, ed.wnd);
  EXPECT_EQ(s_lit, 0);
}

// The picture's dials show the angles and pick them: a click right of the
// horizontal dial's centre gives 0 degrees, one above the vertical dial's centre
// 90; the view changes only when the angles are applied.
TEST_F(GeometryDialogs, ViewPointDialsShowAndPickTheAngles) {
  // A white pixel of a picture at (x, y).
  auto white = [](const CadDlgField* p, int x, int y) { return (p->pixels[y * p->width + x] & 0xFFFFFF) == 0xFFFFFF; };
  const POINT hc = vdViewPointDialCentre(false), vc = vdViewPointDialCentre(true);
  double h0 = 0, v0 = 0;
  vdViewGetAngleHV(&ed.d, &h0, &v0);
  g_steps = {[&](CadDlgForm&) { return 111; },  // right: horizontal 0, vertical 0
             [&](CadDlgForm& f) {
               const CadDlgField* p = Field(f, 103);
               EXPECT_EQ(p->width, kVdViewPointPictureWidth);
               EXPECT_TRUE(white(p, hc.x + 20, hc.y)) << "the horizontal line points right";
               EXPECT_TRUE(white(p, vc.x + 20, vc.y)) << "the vertical line is level";
               // A click straight above the horizontal dial's centre: 90 degrees.
               std::snprintf(Field(f, 103)->text, 256, "click %d %d", int(hc.x), int(hc.y - 40));
               return 103;
             },
             [&](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->text, "90.000");
               EXPECT_TRUE(white(Field(f, 103), hc.x, hc.y - 20)) << "redrawn at the picked angle";
               // Up and right of the vertical dial: 45 degrees, which hides no horizontal angle.
               std::snprintf(Field(f, 103)->text, 256, "click %d %d", int(vc.x + 30), int(vc.y - 30));
               return 103;
             },
             [&](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 102)->text, "45.000");
               // Within a degree of the shown angles: nothing changes.
               std::snprintf(Field(f, 103)->text, 256, "click %d %d", int(vc.x + 40), int(vc.y - 41));
               return 103;
             },
             [&](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 102)->text, "45.000");
               // Straight up: the horizontal angle is not shown, nor drawn.
               Type(f, 102, "90");
               return 102;
             },
             [&](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->text, "-");
               EXPECT_FALSE(white(Field(f, 103), hc.x, hc.y - 20));
               EXPECT_TRUE(white(Field(f, 103), vc.x, vc.y - 20));
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdViewPointDialog(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  double h = 0, v = 0;
  vdViewGetAngleHV(&ed.d, &h, &v);
  EXPECT_NEAR(v, M_PI / 2, 1e-6);
}

TEST_F(GeometryDialogs, TipsWrapAndOnlyTheCloseButtonMovesOn) {
  const std::string path = ::testing::TempDir() + "tips-" + std::to_string(::getpid()) + ".txt";
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("heading, not a tip\n*\nfirst\n*\nsecond\nline two\n*\nthird\n*\nno separator after it\n", f);
    std::fclose(f);
  }
  std::string tip;
  struct Case {
    unsigned index;
    int ok;
    const char* text;
  } cases[] = {{0, 1, "first\n"}, {1, 1, "second\nline two\n"}, {2, 1, "third\n"}, {3, 0, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(vdReadTip(path.c_str(), c.index, &tip), c.ok) << c.index;
    if (c.text) {
      EXPECT_EQ(tip, c.text);
    }
  }
  EXPECT_EQ(vdReadTip("/nonexistent/tips.txt", 0, &tip), 0);
  EXPECT_FALSE(tip.empty());

  // Next from tip 2 wraps to tip 0; the close button then moves on to 1.
  int show = 1;
  unsigned index = 2;
  g_steps = {[](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->label, "third\n");
               EXPECT_TRUE(Field(f, 101)->flags & CAD_DLG_WRAP) << "the tip is word-wrapped";
               return 103;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->label, "first\n");
               Field(f, 102)->value = 0;
               return kVdDlgOk;
             }};
  EXPECT_EQ(CadTipOfTheDay(nullptr, path.c_str(), &show, &index), 1);
  EXPECT_EQ(show, 0);
  // An index past the last tip shows tip 0; the close box keeps the index.
  index = 7;
  g_steps = {[](CadDlgForm& f) {
    EXPECT_STREQ(Field(f, 101)->label, "first\n");
    return kVdDlgClosed;
  }};
  EXPECT_EQ(CadTipOfTheDay(nullptr, path.c_str(), &show, &index), 0);
  std::remove(path.c_str());
  // The list dialog of command 915 ends with OK and changes nothing.
  g_steps = {[](CadDlgForm& f) {
    EXPECT_EQ(Field(f, 101)->item_count, 3);
    return kVdDlgOk;
  }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 915), 1);
  EXPECT_FALSE(ed.d.modified);
}

TEST_F(GeometryDialogs, RecentFilesDialogGivesTheChosenPath) {
  const std::string dir = ::testing::TempDir();
  const std::string a = dir + "recent-a-" + std::to_string(::getpid()) + ".vec",
                    b = dir + "recent-b-" + std::to_string(::getpid()) + ".vec";
  for (const std::string& p : {a, b}) {
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fputs("x", f);
    std::fclose(f);
  }
  const std::string list = dir + "recent-" + std::to_string(::getpid()) + ".txt";
  CadRecentLoad(list.c_str());  // no such file: an empty list
  char path[256] = "old";
  EXPECT_EQ(CadRecentDialog(nullptr, path, nullptr), 0);
  EXPECT_STREQ(path, "");  // emptied though no dialog was shown
  CadRecentAdd(a.c_str());
  CadRecentAdd(b.c_str());  // most recent first: b, a
  struct Case {
    int answer;
    bool twice;  // a double click on the row
    int ret;
    std::string want;
  } cases[] = {{kVdDlgOk, false, 1, a}, {101, true, 1, a}, {106, false, 1, ""}, {kVdDlgCancel, false, 0, ""}};
  for (const Case& c : cases) {
    int option = 1;
    g_steps = {[](CadDlgForm& f) {
                 EXPECT_STREQ(Field(f, 103)->text, "0.0 Kb");
                 Field(f, 101)->value = 1;
                 return 101;
               },
               [&](CadDlgForm& f) {
                 EXPECT_EQ(Field(f, 101)->value, 1);
                 EXPECT_EQ(Field(f, 104)->value, 1);  // the caller's option, checked
                 Field(f, 104)->value = 0;
                 if (c.twice) std::snprintf(Field(f, 101)->text, 256, "%s", "double");
                 return c.answer;
               }};
    EXPECT_EQ(CadRecentDialog(nullptr, path, &option), c.ret);
    EXPECT_EQ(path, c.want);
    // The unchecked option goes back only on OK.
    EXPECT_EQ(option, c.ret == 1 && !c.want.empty() ? 0 : 1) << c.answer;
    // The row shown last is the list's chosen entry, whatever the ending.
    EXPECT_EQ(vdRecentCurrent(), 1) << c.answer;
    EXPECT_EQ(vdRecentCurrentPath(), a);
    EXPECT_EQ(vdRecentCurrentName(), "recent-a-" + std::to_string(::getpid()) + ".vec");
  }
  // An addition makes its path the chosen one.
  CadRecentAdd(a.c_str());
  CadRecentAdd(b.c_str());
  EXPECT_EQ(vdRecentCurrent(), 0);
  EXPECT_EQ(vdRecentCurrentPath(), b);
  // Without an option the dialog shows no check box and OK gives the path alone.
  g_steps = {[](CadDlgForm& f) {
    for (int i = 0; i < f.field_count; ++i) EXPECT_NE(f.fields[i].id, 104);
    return kVdDlgOk;
  }};
  EXPECT_EQ(CadRecentDialog(nullptr, path, nullptr), 1);
  EXPECT_EQ(path, b);
  // Browse: the engine's chooser of drawings, started in the folder last chosen;
  // its answer is the path given back.
  static std::string s_start, s_filter;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char* filter, char* out, int cap) {
    s_start = out, s_filter = filter ? filter : "";
    std::snprintf(out, size_t(cap), "%s", "/elsewhere/Grundriß.vec");
    return 1;
  };
  vdSetHostProvider(host);
  const std::string folder = dir + "recent-folder";
  CadSetDefaultDir(folder.c_str());
  g_steps = {[](CadDlgForm&) { return 105; }};
  EXPECT_EQ(CadRecentDialog(nullptr, path, nullptr), 1);
  vdSetHostProvider(HostProvider{});
  EXPECT_STREQ(path, "/elsewhere/Grundriß.vec");
  EXPECT_EQ(s_start, folder);
  for (int id = 11; id <= 14; ++id) {
    const std::string drawings = vdLoadString(id);  // the engine's filters of drawings
    EXPECT_NE(s_filter.find(drawings), std::string::npos) << id;
  }
  std::remove(a.c_str());
  std::remove(b.c_str());
}

namespace {
void Le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
}
// A BMP file image of 24-bit rows given top down (0xRRGGBB), written bottom up.
std::string Bmp24(int w, const std::vector<std::vector<uint32_t>>& rows) {
  const int h = int(rows.size()), row = ((w * 24 + 31) / 32) * 4;
  std::string s = "BM";
  Le(s, uint32_t(54 + row * h), 4), Le(s, 0, 4), Le(s, 54, 4);
  Le(s, 40, 4), Le(s, uint32_t(w), 4), Le(s, uint32_t(h), 4), Le(s, 1, 2), Le(s, 24, 2);
  Le(s, 0, 4), Le(s, uint32_t(row * h), 4), Le(s, 0, 16);
  for (int y = h - 1; y >= 0; --y) {
    for (uint32_t c : rows[size_t(y)]) s += char(c & 0xFF), s += char((c >> 8) & 0xFF), s += char(c >> 16);
    s.append(size_t(row - w * 3), '\0');
  }
  return s;
}
}  // namespace

// The preview stored in a drawing file is fitted into the dialog's box, centred
// and keeping its shape; a damaged picture leaves the box blank.
TEST(RecentFilesPreview, FitsTheStoredPictureAndRefusesDamagedOnes) {
  const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00, face = 0xFFF0F0F0;
  const std::string bmp = Bmp24(4, {{red, red, blue, blue}, {green, green, green, green}});
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(vdDibDecode(bmp.data(), bmp.size(), &px, &w, &h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(px[0], 0xFF000000 | red);  // rows top down
  EXPECT_EQ(px[4], 0xFF000000 | green);

  struct Damage {
    const char* what;
    size_t at;  // byte changed (or the size cut to, for "cut")
    int value;
  } damages[] = {{"cut", 60, 0},           {"cut", 20, 0},        {"not a BMP", 0, 'X'},
                 {"compressed", 30, 1},    {"16 bits", 28, 16},   {"no width", 18, 0},
                 {"huge width", 21, 0x7F}, {"offset past end", 11, 0x7F}};
  for (const Damage& d : damages) {
    std::string bad = bmp;
    if (std::strcmp(d.what, "cut") == 0) bad.resize(d.at);
    else bad[d.at] = char(d.value);
    px.assign(3, 7);
    EXPECT_FALSE(vdDibDecode(bad.data(), bad.size(), &px, &w, &h)) << d.what;
    EXPECT_EQ(px.size(), 3u) << d.what;
  }

  const std::string dir = ::testing::TempDir() + "preview-" + std::to_string(::getpid());
  const std::string drawing = dir + ".kvd", plain = dir + "-none.kvd";
  std::string file = "VEC0629 ";
  Le(file, uint32_t(bmp.size()), 4);
  file += bmp;
  for (const auto& [path, bytes] : {std::pair{drawing, file}, std::pair{plain, std::string("VEC0629 ")}}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // 160 x 120 is relatively taller than 4 x 2: the whole width, 80 rows, 20 rows down.
  const std::vector<uint32_t> box = vdRecentPreview(drawing, 160, 120);
  ASSERT_EQ(box.size(), 160u * 120u);
  auto at = [&](int x, int y) { return box[size_t(y) * 160 + size_t(x)]; };
  EXPECT_EQ(at(80, 19), face);
  EXPECT_EQ(at(10, 30), 0xFF000000 | red);
  EXPECT_EQ(at(150, 30), 0xFF000000 | blue);
  EXPECT_EQ(at(80, 90), 0xFF000000 | green);
  EXPECT_EQ(at(80, 100), face);
  // A box relatively wider than the picture: the whole height, centred across.
  const std::vector<uint32_t> wide = vdRecentPreview(drawing, 100, 10);
  EXPECT_EQ(wide[2 * 100 + 39], face);
  EXPECT_EQ(wide[2 * 100 + 41], 0xFF000000 | red);
  EXPECT_EQ(wide[2 * 100 + 59], 0xFF000000 | blue);
  EXPECT_EQ(wide[2 * 100 + 61], face);
  const std::vector<uint32_t> none = vdRecentPreview(plain, 20, 10);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [&](uint32_t c) { return c == face; }));
  std::remove(drawing.c_str());
  std::remove(plain.c_str());
}

// The stamp's first text joins the ticked parts in order with a comma and two
// blanks; the date alone reads day.month.year hour:minute; a long accented path
// is cut to 255 bytes at a letter's boundary.
TEST_F(GeometryDialogs, StampTextJoinsItsPartsAndCutsBetweenLetters) {
  vdPrintStamp s;
  vdPrintJob job;
  job.printable_w = 420.4f;
  job.printable_h = 297.0f;
  std::tm now{};
  now.tm_mday = 2, now.tm_mon = 0, now.tm_year = 127, now.tm_hour = 9, now.tm_min = 5;
  s.date_time = 1;
  EXPECT_EQ(vdBuildStampText(&ed.d, s, job, now), "02.01.27 09:05");
  std::tm before2000 = now;
  before2000.tm_year = 99;  // the two digits of the year on a clock set before 2000
  EXPECT_EQ(vdBuildStampText(&ed.d, s, job, before2000), "02.01.99 09:05");
  s.paper_size = 1;
  s.scale = 1;
  s.ratio[0] = 1;
  s.ratio[1] = 500;
  const std::string text = vdBuildStampText(&ed.d, s, job, now);
  EXPECT_EQ(text.substr(0, 17), "02.01.27 09:05,  ");
  EXPECT_NE(text.find(" 420x297 mm.,  "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 6), " 1:500") << text;
  std::string path = "/tmp/x";
  while (path.size() < 300) path += "\xc3\xa8";  // è
  ed.d.PutFileName((path + ".vec").c_str());
  vdPrintStamp named;
  named.file_name = 1;
  const std::string cut = vdBuildStampText(&ed.d, named, job, now);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size(), 254u) << "the six bytes of /tmp/x and whole two-byte letters";
  EXPECT_EQ(cut.substr(0, 6), "/tmp/x");
}

// The tip of the day and the recent files dialog open centred every time; while
// one stays open (the next tip, another file picked) it keeps where it was moved.
// So do the bitmap export and print stamp dialogs (an area chosen, the stamp switched).
TEST_F(GeometryDialogs, DialogsCentredAtEveryOpening) {
  const vdPrintStamp stamp = vdStampSettings();
  CadRecentLoad((::testing::TempDir() + "no-such-list-" + std::to_string(::getpid())).c_str());
  CadRecentAdd("/nowhere/a.vec");
  CadRecentAdd("/nowhere/b.vec");
  struct Case {
    const char* dialog;
    int again;  // the answer that asks the same dialog again
    std::function<void()> open;
  } cases[] = {
      {"tip of the day", 103, [] {
         int show = 1;
         unsigned index = 0;
         CadTipOfTheDay(nullptr, "/nowhere/tips.txt", &show, &index);
       }},
      {"recent files", 101, [] {
         char path[256];
         CadRecentDialog(nullptr, path, nullptr);
       }},
      {"bitmap export", 110, [&] { vdDlgExportBitmap(&ed.d, ed.wnd); }},
      {"print stamp", 101, [&] { vdDlgStamp(&ed.d, ed.wnd); }},
  };
  for (const Case& c : cases) {
    std::vector<POINT> seen;
    for (int opening = 0; opening < 2; ++opening) {
      g_steps = {[&](CadDlgForm& f) {
                   seen.push_back(POINT{f.x, f.y});
                   f.x = 300, f.y = 200;
                   return c.again;
                 },
                 [&](CadDlgForm& f) {
                   seen.push_back(POINT{f.x, f.y});
                   return kVdDlgCancel;
                 }};
      c.open();
    }
    ASSERT_EQ(seen.size(), 4u) << c.dialog;
    for (size_t i : {0u, 2u}) EXPECT_EQ(seen[i].x, -1) << c.dialog << " opening " << i / 2;
    for (size_t i : {1u, 3u}) {
      EXPECT_EQ(seen[i].x, 300) << c.dialog;
      EXPECT_EQ(seen[i].y, 200) << c.dialog;
    }
  }
  vdStampSettings() = stamp;
  CadRecentLoad((::testing::TempDir() + "no-such-list-" + std::to_string(::getpid())).c_str());
}
