// The layer and linetype managers and the drawing report, driven through a
// scripted dialog host: what the user edits is what the drawing keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/test_editor.h"
#include "db/engine_context.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/table.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_tables.h"
#include "dialogs/dlg_test_script.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "platform/host_provider.h"

namespace {

using dlg_test::Field;
using dlg_test::g_steps;
using dlg_test::Type;

struct TableDialogs : ::testing::Test {
  void SetUp() override {
    g_steps.clear();
    vdSetDialogProvider(dlg_test::Scripted);
    vdEngine().layer_details = false;  // as at the start of the process
  }
  void TearDown() override {
    g_steps.clear();
    vdSetDialogProvider(nullptr);
  }
  vdTestEditor ed;
};

}  // namespace

// The details of the selected layer are hidden until asked for, and the choice
// holds for the next opening.
TEST_F(TableDialogs, LayerManagerShowsTheDetailsOnRequestAndKeepsTheChoice) {
  bool hidden = false, shown = false, kept = false;
  g_steps = {[&](CadDlgForm& f) {
               hidden = !dlg_test::Has(f, 126) && !dlg_test::Has(f, 130);
               return 103;
             },
             [&](CadDlgForm& f) {
               shown = dlg_test::Has(f, 126) && dlg_test::Has(f, 130) && dlg_test::Has(f, 135);
               return kVdDlgCancel;
             }};
  vdDlgLayers(&ed.d, ed.wnd);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(shown);
  g_steps = {[&](CadDlgForm& f) {
    kept = dlg_test::Has(f, 126);
    return kVdDlgCancel;
  }};
  vdDlgLayers(&ed.d, ed.wnd);
  EXPECT_TRUE(kept);
}

TEST_F(TableDialogs, LayerManagerKeepsTheEditsOfANewLayer) {
  CTableRec* before = ed.d.layers()->GetCurrent();
  vdEngine().layer_details = true;
  static std::string continuous;
  continuous = ed.d.GetLinetypeContinuous()->GetName();
  g_steps = {[](CadDlgForm& f) {
               EXPECT_EQ(f.id, 1915);
               return 104;  // New
             },
             [](CadDlgForm& f) {
               // A new layer is shown on, unlocked and printable, and selected in the list.
               EXPECT_EQ(Field(f, 130)->value, 0);
               EXPECT_EQ(Field(f, 131)->value, 0);
               EXPECT_EQ(Field(f, 132)->value, 0);
               EXPECT_EQ(std::string(Field(f, 102)->items[Field(f, 102)->value]),
                         "Layer 1   on   -   " + vdDlgColorName(7) + "   " + continuous + "   Default   print");
               Type(f, 126, "Roads");
               Field(f, 130)->value = 1;
               Field(f, 131)->value = 1;
               Field(f, 132)->value = 1;
               Field(f, 127)->value = 3;
               return 106;  // set current, after the edits are taken
             },
             [](CadDlgForm& f) {
               EXPECT_NE(std::string(Field(f, 107)->label).find("Roads"), std::string::npos);
               // Its row shows what was set: off, locked, colour 3, not printable.
               EXPECT_EQ(std::string(Field(f, 102)->items[Field(f, 102)->value]),
                         "Roads   off   locked   " + vdDlgColorName(3) + "   " + continuous + "   Default   no print");
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgLayers(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  CLayer* l = ed.d.GetCurLayer();
  ASSERT_NE(l, nullptr);
  EXPECT_NE(static_cast<CTableRec*>(l), before);
  EXPECT_EQ(ed.d.layers()->GetByName("Roads"), static_cast<CTableRec*>(l));
  EXPECT_EQ(l->GetName(), std::string("Roads"));
  EXPECT_FALSE(l->IsShown());
  EXPECT_TRUE(l->IsLocked());
  EXPECT_FALSE(l->IsPrintable());
  EXPECT_EQ(l->m_color, 3);
}

// The title, buttons and details take the host's texts of the layer manager.
TEST_F(TableDialogs, LayerManagerTakesItsOwnHostTexts) {
  const std::vector<std::pair<int, const char*>> texts = {
      {4701, "Strati"}, {4702, "Nuovo"}, {4703, "Elimina"}, {4704, "Corrente"}, {4705, "Dettagli"},
      {4706, "Nome"},   {4710, "Spento"}, {4711, "Bloccato"}, {4712, "Non stampabile"}};
  for (const auto& [id, text] : texts) CadSetString(id, text);
  vdEngine().layer_details = true;
  std::vector<std::string> seen;
  g_steps = {[&](CadDlgForm& f) {
    seen.push_back(f.caption);
    for (int id : {104, 105, 106, 103, 126, 130, 131, 132}) seen.push_back(Field(f, id)->label);
    return kVdDlgCancel;
  }};
  vdDlgLayers(&ed.d, ed.wnd);
  for (const auto& [id, text] : texts) vdSetHostString(id, nullptr);  // the host's texts gone again
  EXPECT_EQ(seen, (std::vector<std::string>{"Strati", "Nuovo", "Elimina", "Corrente", "Dettagli", "Nome", "Spento",
                                            "Bloccato", "Non stampabile"}));
}

// The snap classes of a layer are edited by the host on a copy, which the layer
// keeps only when the host says so.
TEST_F(TableDialogs, LayerManagerHandsTheSnapClassesToTheHost) {
  static int keep = 1;
  vdEngine().layer_details = true;
  CadOnEventLayerSetSnapToCloudZClassificationArray([](CadDwg, CadLayer, void* classes) {
    auto* c = static_cast<CadSnapClasses*>(classes);
    EXPECT_EQ(c->count, 1);
    EXPECT_EQ(c->codes[0], 2);
    c->codes[c->count++] = 6;
    return keep;
  });
  CLayer* l = ed.d.GetCurLayer();
  ASSERT_NE(l, nullptr);
  l->PutSnapClasses({2});
  auto snapClasses = [](CadDlgForm& f) {
    Field(f, 120);
    return 120;
  };
  g_steps = {snapClasses, [](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdDlgLayers(&ed.d, ed.wnd), 1);
  EXPECT_EQ(l->GetSnapClasses(), (std::vector<uint8_t>{2, 6}));
  keep = 0;
  l->PutSnapClasses({2});
  g_steps = {snapClasses, [](CadDlgForm&) { return kVdDlgOk; }};
  vdDlgLayers(&ed.d, ed.wnd);
  EXPECT_EQ(l->GetSnapClasses(), (std::vector<uint8_t>{2}));
  CadOnEventLayerSetSnapToCloudZClassificationArray(nullptr);
}

TEST_F(TableDialogs, UnlockingInTheLayerManagerLeavesTheSecondSwitch) {
  CLayer* l = ed.d.GetCurLayer();
  ASSERT_NE(l, nullptr);
  l->PutLocked(1);
  l->m_sourceLock = 1;
  vdEngine().layer_details = true;
  g_steps = {[](CadDlgForm& f) {
               EXPECT_EQ(Field(f, 131)->value, 1);
               Field(f, 131)->value = 0;
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgLayers(&ed.d, ed.wnd), 1);
  EXPECT_EQ(l->m_flags & kLayLocked, 0);
  EXPECT_TRUE(l->IsLocked());
}

// A click on the picture of the row already selected acts on the part under
// it; a first click on a row, or one near a part's edge, only selects.
TEST_F(TableDialogs, LayerManagerActsOnTheClickedPartOfTheSelectedRow) {
  CLayer* layer = ed.d.AddLayerNamed("Walls", 1, kVdIdContinuous, -3);
  ASSERT_NE(layer, nullptr);
  layer->m_flags |= kLayOff | kLayHidden2;
  const auto click = [](int x) {
    return [x](CadDlgForm& f) {
      CadDlgField* list = Field(f, 102);
      for (int k = 0; k < list->item_count; ++k)
        if (std::string(list->items[k]).rfind("Walls ", 0) == 0) list->value = k;
      std::snprintf(list->text, sizeof list->text, "click %d", x);
      return 102;
    };
  };
  struct Case {
    int x;
    bool shown, locked, printable;
  };
  const std::vector<Case> cases = {
      {8, false, false, true},   // the first click selects the row only
      {8, true, false, true},    // the bulb, again: on, both hide bits cleared
      {2, true, false, true},    // too near the bulb's edge
      {13, true, false, true},   // and its other edge
      {40, true, true, true},    // the lock
      {56, true, true, false},   // the printer
      {24, true, true, false},   // the second hide bit's marker only shows it
  };
  for (const Case& c : cases) {
    g_steps = {click(c.x)};
    if (c.x != 8 || c.shown) g_steps.insert(g_steps.begin(), click(8));  // the row selected first
    vdDlgLayers(&ed.d, ed.wnd);
    EXPECT_EQ(bool(layer->IsShown()), c.shown) << c.x;
    EXPECT_EQ(bool(layer->IsLocked()), c.locked) << c.x;
    EXPECT_EQ(bool(layer->IsPrintable()), c.printable) << c.x;
  }
  EXPECT_EQ(layer->m_flags & (kLayOff | kLayHidden2), 0);
  // The swatch opens the colour picker on the layer's colour, without ByLayer and
  // ByBlock, at the manager's point (40, 3) where the host left the manager.
  bool offered = true;
  POINT shownAt{-1, -1};
  const auto leftAt = [&](int x) {
    return [x, click](CadDlgForm& f) {
      f.x = 300, f.y = 200;
      return click(x)(f);
    };
  };
  g_steps = {leftAt(72), leftAt(72), [&](CadDlgForm& f) {
               EXPECT_EQ(f.id, 1962);
               EXPECT_EQ(Field(f, 125)->value, 1);
               offered = (Field(f, 125)->flags & CAD_DLG_NO_BYLAYER) != 0;
               shownAt = POINT{f.x, f.y};
               Field(f, 125)->value = 5;
               return kVdDlgOk;
             }};
  vdDlgLayers(&ed.d, ed.wnd);
  EXPECT_TRUE(offered);
  EXPECT_EQ(layer->m_color, 5);
  EXPECT_EQ(shownAt.x, 340);
  EXPECT_EQ(shownAt.y, 203);
}

TEST_F(TableDialogs, LinetypeManagerEditsANewLinetype) {
  CTableRec* made = nullptr;
  g_steps = {[](CadDlgForm&) { return 123; },  // New: a dashed pattern to start from
             [&](CadDlgForm& f) {
               made = ed.d.linetypes()->GetByName(Field(f, 111)->text);
               EXPECT_EQ(Field(f, 111)->flags & CAD_DLG_READONLY, 0);
               Type(f, 111, "Dashes");
               Type(f, 113, "Long dashes");
               Type(f, 115, "A,2,-1");
               Type(f, 117, "2.5");
               return 105;
             },
             [](CadDlgForm& f) {
               Type(f, 117, "5000");  // out of range: the scale stays
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgLinetypes(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  ASSERT_NE(made, nullptr);
  CLinetype* lt = ed.d.GetCurLinetype();
  ASSERT_EQ(static_cast<CTableRec*>(lt), made);
  EXPECT_EQ(lt->GetName(), std::string("Dashes"));
  EXPECT_STREQ(lt->m_descr, "Long dashes");
  EXPECT_EQ(lt->GetData(), "2.0, -1.0");
  EXPECT_DOUBLE_EQ(lt->m_scale, 2.5);
}

TEST_F(TableDialogs, TheByLayerAndByBlockLinetypesCannotBeEdited) {
  g_steps = {[](CadDlgForm& f) {
    EXPECT_NE(Field(f, 111)->flags & CAD_DLG_READONLY, 0) << Field(f, 111)->text;
    Type(f, 111, "Other");
    return kVdDlgOk;
  }};
  ASSERT_NE(ed.d.linetypes()->SetCurrent(ed.d.GetLinetypeByLayer()), nullptr);
  const std::string name = ed.d.GetLinetypeByLayer()->GetName();
  EXPECT_EQ(vdDlgLinetypes(&ed.d, ed.wnd), 1);
  EXPECT_EQ(ed.d.GetLinetypeByLayer()->GetName(), name);
}

TEST_F(TableDialogs, DrawingReportGivesTheExtents) {
  ed.d.AddLine({1, 2, 0}, {30, 40, 5});
  std::string report;
  g_steps = {[&](CadDlgForm& f) {
    for (int i = 0; i < f.field_count; ++i)
      if (f.fields[i].label) report += std::string(f.fields[i].label) + "\n";
    return kVdDlgOk;
  }};
  vdDlgDrawingInfo(&ed.d, ed.wnd);
  EXPECT_NE(report.find("X=30.00   Y=40.00   Z=5.00"), std::string::npos) << report;
  EXPECT_NE(report.find("X=1.00   Y=2.00   Z=0.00"), std::string::npos) << report;
}

// The manager's sample is a black line of the selected linetype across a white
// box: unbroken for Continuous, with gaps for a dashed pattern.
TEST_F(TableDialogs, LinetypeManagerDrawsASampleOfTheSelectedLinetype) {
  struct Seen {
    int black = 0, runs = 0;  // black pixels and black runs along the row through the line
    bool white = false;       // the box's corner
  };
  auto look = [](CadDlgForm& f) {
    const CadDlgField* p = Field(f, 122);
    Seen s;
    if (!p->pixels) return s;
    s.white = (p->pixels[0] & 0xFFFFFF) == 0xFFFFFF;
    // The row with the most black pixels is the line's.
    for (int y = 0; y < p->height; ++y) {
      int black = 0, runs = 0;
      bool in = false;
      for (int x = 0; x < p->width; ++x) {
        const bool b = (p->pixels[y * p->width + x] & 0xFFFFFF) == 0;
        black += b;
        runs += b && !in;
        in = b;
      }
      if (black > s.black) s.black = black, s.runs = runs;
    }
    return s;
  };
  CTableRec* dashed = ed.d.AddLinetypeNamed("Dashes", "", "A,2,-1");
  ASSERT_NE(dashed, nullptr);
  struct Case {
    CTableRec* rec;
    int min_runs, max_runs;
  // A pattern two thirds dash is drawn 2.3 pattern lengths long: three dashes.
  } cases[] = {{ed.d.GetLinetypeContinuous(), 1, 1}, {dashed, 3, 3}};
  for (const Case& c : cases) {
    ASSERT_NE(c.rec, nullptr);
    ed.d.linetypes()->SetCurrent(c.rec);
    Seen seen;
    g_steps = {[&](CadDlgForm& f) {
      seen = look(f);
      return kVdDlgCancel;
    }};
    vdDlgLinetypes(&ed.d, ed.wnd);
    EXPECT_TRUE(seen.white) << c.rec->GetName();
    EXPECT_GT(seen.black, kVdLinetypeSampleWidth / 2) << c.rec->GetName();
    EXPECT_GE(seen.runs, c.min_runs) << c.rec->GetName();
    EXPECT_LE(seen.runs, c.max_runs) << c.rec->GetName();
  }
}

// The manager's edits go into the linetype as they are made: a finished edit
// comes back with its sample drawn again, the edits hold when the dialog is
// cancelled or closed (which leave the drawing's changed flag alone), and a
// field left as shown writes nothing back (the scale shows four decimals).
TEST_F(TableDialogs, LinetypeManagerKeepsItsEditsWhicheverWayItEnds) {
  for (const int end : {int(kVdDlgCancel), int(kVdDlgClosed)}) {
    const std::string was = "Edited " + std::to_string(end), renamed = "Renamed " + std::to_string(end);
    CLinetype* lt = static_cast<CLinetype*>(ed.d.AddLinetypeNamed(was.c_str(), "", "A,1,-1"));
    ASSERT_NE(lt, nullptr);
    lt->m_scale = 0.123456;
    ASSERT_NE(ed.d.linetypes()->SetCurrent(lt), nullptr);
    ed.d.modified = 0;
    std::vector<uint32_t> before, after;
    auto sample = [](CadDlgForm& f) {
      const CadDlgField* p = Field(f, 122);
      return p->pixels ? std::vector<uint32_t>(p->pixels, p->pixels + p->width * p->height) : std::vector<uint32_t>{};
    };
    g_steps = {[&](CadDlgForm& f) {
                 for (int id : {111, 113, 115, 117}) EXPECT_NE(Field(f, id)->flags & CAD_DLG_COMMIT, 0) << id;
                 EXPECT_STREQ(Field(f, 117)->text, "0.1235");
                 before = sample(f);
                 Type(f, 115, "A,3,-1");
                 return 115;  // the edit of the definition finished
               },
               [&](CadDlgForm& f) {
                 EXPECT_STREQ(Field(f, 115)->text, "3.0, -1.0");
                 after = sample(f);
                 Type(f, 111, renamed.c_str());
                 Type(f, 113, "Long dashes");
                 return end;
               }};
    EXPECT_EQ(vdDlgLinetypes(&ed.d, ed.wnd), 0) << end;
    EXPECT_TRUE(g_steps.empty()) << end;
    EXPECT_FALSE(before.empty());
    EXPECT_NE(before, after) << end;
    EXPECT_EQ(lt->GetName(), renamed);
    EXPECT_STREQ(lt->m_descr, "Long dashes");
    EXPECT_EQ(lt->GetData(), "3.0, -1.0");
    EXPECT_DOUBLE_EQ(lt->m_scale, 0.123456);
    EXPECT_EQ(ed.d.modified, 0) << end;
  }
}

// A current linetype that the list filter leaves out is still the one shown,
// without a row of the list; choosing a filter shows the current one again.
TEST_F(TableDialogs, LinetypeManagerShowsTheCurrentLinetypeThatTheFilterHides) {
  CTableRec* used = ed.d.AddLinetypeNamed("USED", "", "A,1,-1");
  CTableRec* spare = ed.d.AddLinetypeNamed("SPARE", "", "A,1,-1");
  ASSERT_NE(ed.d.linetypes()->SetCurrent(spare), nullptr);
  used->AddRef();
  spare->ClearRefs();
  struct Seen {
    int row = 0;
    std::string shown;
    bool spareListed = true;
  };
  std::vector<Seen> seen;
  auto look = [&](CadDlgForm& f) {
    const CadDlgField* list = Field(f, 108);
    Seen s;
    s.row = list->value;
    s.shown = Field(f, 111)->text;
    s.spareListed = false;
    for (int i = 0; i < list->item_count; ++i) s.spareListed |= std::string(list->items[i]) == "SPARE";
    seen.push_back(s);
  };
  vdEngine().linetype_filter = 1;  // in use
  g_steps = {[&](CadDlgForm& f) {
               look(f);
               CadDlgField* list = Field(f, 108);
               for (int i = 0; i < list->item_count; ++i)
                 if (std::string(list->items[i]) == "USED") list->value = i;
               return 108;  // USED shown
             },
             [&](CadDlgForm& f) {
               look(f);
               Field(f, 102)->value = 1;
               return 102;  // the filter chosen again
             },
             [&](CadDlgForm& f) {
               look(f);
               return kVdDlgCancel;
             }};
  vdDlgLinetypes(&ed.d, ed.wnd);
  vdEngine().linetype_filter = 0;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].row, -1);
  EXPECT_EQ(seen[0].shown, "SPARE");
  EXPECT_FALSE(seen[0].spareListed);
  EXPECT_EQ(seen[1].shown, "USED");
  EXPECT_GE(seen[1].row, 0);
  EXPECT_EQ(seen[2].shown, "SPARE");
  EXPECT_EQ(seen[2].row, -1);
}
