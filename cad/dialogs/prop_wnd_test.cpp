#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editor/cmd_state.h"
#include "commands/test_editor.h"
#include "db/ent_hatch.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/events.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/xref.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_test_script.h"
#include "dialogs/prop_wnd.h"
#include "editor/text_layout.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/disp_list.h"
#include "drafcore.h"

namespace {

using dlg_test::Scripted;
using Step = dlg_test::Step;
using dlg_test::g_steps;

// The field of the row labelled so (separators and the summary line skipped).
CadDlgField* RowField(CadDlgForm& f, const char* label) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].kind != CAD_DLG_SEPARATOR && f.fields[i].label && std::strcmp(f.fields[i].label, label) == 0)
      return &f.fields[i];
  return nullptr;
}

int IndexOf(const CPropWnd& w, int id) {
  for (size_t i = 0; i < w.rows().size(); ++i)
    if (w.rows()[i].id == id) return int(i);
  return -1;
}

struct PropWndTest : ::testing::Test {
  void SetUp() override {
    g_steps.clear();
    vdSetDialogProvider(Scripted);
    CPropWnd::Get().Detach();
  }
  void TearDown() override {
    vdSetDialogProvider(nullptr);
    CPropWnd::Get().Close();
    CPropWnd::SetHostDrawn(false);
    CPropWnd::Get().Detach();
    vdSetPropSink(nullptr);
  }
  void Select(std::initializer_list<CEntity*> ents) {
    vdSelClear(&ed.d, 0);
    for (CEntity* e : ents) vdSelectEntity(&ed.d, e, 1);
  }
  vdTestEditor ed;
};

}  // namespace

TEST_F(PropWndTest, RowsAreFoundByIdWithinTheirGroupAndCappedAtFifty) {
  CPropWnd& w = CPropWnd::Get();
  w.ClearRows();
  // The host's rows: a text row of id 5 files as 10005, a yes/no row of 7 as 20007.
  EXPECT_EQ(CadAddCustProp(5, "Width", "3", 0x101), 1);
  EXPECT_EQ(CadAddCustProp(7, "Visible", "1", 0x102), 1);
  EXPECT_EQ(CadAddCustProp(8, "Group", nullptr, 4), 1);
  EXPECT_EQ(CadAddCustProp(9, "Bad", "1", 5), 0);
  ASSERT_EQ(w.rows().size(), 3u);
  EXPECT_EQ(w.rows()[0].id, 10005);
  EXPECT_EQ(w.rows()[1].id, 20007);
  EXPECT_EQ(w.rows()[2].id, 0);
  EXPECT_EQ(CadSetCustProp(5, "12"), 1);
  EXPECT_STREQ(w.Find(5)->text, "12");
  EXPECT_EQ(w.Find(5)->value, 12);
  EXPECT_EQ(w.Find(10005), nullptr);  // a host row is addressed without its group's base
  EXPECT_EQ(CadSetCustProp(6, "4"), 0);
  EXPECT_EQ(CadSetCustPropMode(5, 0), 1);
  EXPECT_TRUE(w.Find(5)->read_only);
  EXPECT_EQ(CPropWnd::EditorOf(*w.Find(5)), kVdPropNone);  // a read-only row opens no editor
  EXPECT_EQ(CPropWnd::EditorOf(*w.Find(7)), kVdPropList);  // yes/no
  EXPECT_EQ(w.DisplayText(*w.Find(7)), "Yes");

  // Labels and values are cut to their sizes; the 51st row is refused.
  const std::string long_label(40, 'L'), long_value(300, 'v');
  EXPECT_EQ(w.AddRow(301, long_label.c_str(), long_value.c_str(), false), 1);
  EXPECT_EQ(std::strlen(w.Find(301)->label), 31u);
  EXPECT_EQ(std::strlen(w.Find(301)->text), 255u);
  while (w.rows().size() < CPropWnd::kMaxRows) w.AddRow(400 + int(w.rows().size()), "r", "0", false);
  EXPECT_EQ(w.AddRow(999, "over", "1", false), 0);
  EXPECT_EQ(CadAddCustProp(11, "over", "1", 0x101), 0);
  EXPECT_EQ(w.rows().size(), size_t(CPropWnd::kMaxRows));
}

TEST_F(PropWndTest, RefreshShowsTheDrawingOneEntityOrTheCommonRowsOfMixedKinds) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* b = ed.d.AddLine({0, 0, 0}, {0, 10, 0});
  CEntPoint* p = ed.d.AddPoint({5, 5, 0});
  CPropWnd& w = CPropWnd::Get();
  struct Case {
    std::vector<CEntity*> sel;
    std::string summary_end;  // the end of the summary
    bool line_rows, drawing_rows;
  } cases[] = {
      {{}, "No selection", false, true},
      {{a}, "", true, false},
      {{a, b}, " (2)", true, false},
      {{a, b, p}, "All (3)", false, false},  // another kind: only the rows all kinds share
  };
  for (const Case& c : cases) {
    vdSelClear(&ed.d, 0);
    for (CEntity* e : c.sel) vdSelectEntity(&ed.d, e, 1);
    w.Attach(&ed.d, ed.wnd);
    const std::string& s = w.summary();
    EXPECT_TRUE(s.size() >= c.summary_end.size() && s.compare(s.size() - c.summary_end.size(), std::string::npos,
                                                               c.summary_end) == 0)
        << s;
    EXPECT_EQ(w.Find(301) != nullptr, c.line_rows) << s;
    EXPECT_EQ(w.Find(40) != nullptr, c.drawing_rows) << s;
    if (!c.sel.empty()) {
      ASSERT_NE(w.Find(201), nullptr);
      EXPECT_TRUE(w.Find(201)->read_only);  // the entity id
    }
  }
  // The caption names the drawing; a row the entity refreshes is found by id.
  EXPECT_EQ(w.Caption().rfind("Properties - ", 0), 0u);
  Select({a});
  w.Attach(&ed.d, ed.wnd);
  ASSERT_EQ(w.Commit(IndexOf(w, 304), "25"), 1);
  EXPECT_DOUBLE_EQ(a->m_p2.x, 25);
  EXPECT_STREQ(w.Find(310)->text, "25.0");  // the length row follows the edit
  EXPECT_TRUE(ed.d.modified);
  // While locked, a refresh keeps the rows.
  const size_t rows = w.rows().size();
  w.SetLock(1);
  Select({});
  w.Refresh();
  EXPECT_EQ(w.rows().size(), rows);
  w.SetLock(0);
}

TEST_F(PropWndTest, TheDrawingRowsEndWithItsExtents) {
  CPropWnd& w = CPropWnd::Get();
  auto extents = [&] {
    w.Attach(&ed.d, ed.wnd);
    std::vector<double> v;
    for (int id = 31; id <= 36; ++id) {
      const vdPropRow* r = w.Find(id);
      EXPECT_TRUE(r && r->read_only) << id;
      v.push_back(r ? std::strtod(r->text, nullptr) : -1);
    }
    return v;
  };
  EXPECT_EQ(extents(), (std::vector<double>{0, 0, 0, 0, 0, 0}));  // an empty drawing
  ed.d.AddLine({1, -2, 3}, {4, 5, -6});
  CEntLine* gone = ed.d.AddLine({-100, -100, 0}, {100, 100, 0});
  gone->Erase();  // an erased line is no part of them
  EXPECT_EQ(extents(), (std::vector<double>{1, -2, -6, 4, 5, 3}));
}

TEST_F(PropWndTest, KeysMoveTheCurrentRowWithinTheRows) {
  CPropWnd& w = CPropWnd::Get();
  w.ClearRows();
  for (int i = 0; i < 20; ++i) w.AddRow(301 + i, "r", "1", false);
  w.SetVisibleRows(5);
  struct Case {
    int key, current, top;
  } cases[] = {
      {0x23, 19, 15},  // End
      {0x22, 19, 15},  // Page Down on the last row stays there
      {0x21, 15, 15},  // Page Up: visible rows - 1
      {0x26, 14, 14},  // Up moves the top with it
      {0x24, 0, 0},    // Home
      {0x26, 0, 0},    // Up at the first row
      {0x28, 1, 0},    // Down
      {0x22, 5, 1},    // Page Down
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(w.OnKey(c.key));
    EXPECT_EQ(w.current(), c.current) << c.key;
    EXPECT_EQ(w.top(), c.top) << c.key;
  }
  EXPECT_FALSE(w.OnKey('A'));
}

TEST_F(PropWndTest, ListChoicesApplyTheirValuesToTheSelection) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntLine* b = ed.d.AddLine({0, 0, 0}, {0, 10, 0});
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  Select({a, b});
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);

  // Colour list: 256 is entry 0, v is entry v + 1, 255 has no entry.
  vdPropRow colour = *w.Find(203);
  int sel = 0;
  struct {
    int value, entry;
  } colours[] = {{256, 0}, {0, 1}, {7, 8}, {254, 255}, {255, -1}};
  for (const auto& c : colours) {
    colour.value = c.value;
    EXPECT_EQ(w.ListEntries(colour, &sel).size(), 256u);
    EXPECT_EQ(sel, c.entry) << c.value;
  }
  ASSERT_EQ(w.OnListPick(IndexOf(w, 203), 6), 1);
  EXPECT_EQ(a->m_color, 5);
  EXPECT_EQ(b->m_color, 5);
  EXPECT_EQ(w.Find(203)->value, 5);

  // Layer list by name; lineweight by its item.
  const std::vector<std::string> layers = w.ListEntries(*w.Find(204), &sel);
  const int roads_entry = int(std::find(layers.begin(), layers.end(), "Roads") - layers.begin());
  ASSERT_LT(roads_entry, int(layers.size()));
  ASSERT_EQ(w.OnListPick(IndexOf(w, 204), roads_entry), 1);
  EXPECT_EQ(a->m_layerId, roads->GetID());
  EXPECT_EQ(w.DisplayText(*w.Find(204)), "Roads");
  ASSERT_EQ(w.OnListPick(IndexOf(w, 207), vdDlgSelectLineweight(50)), 1);
  EXPECT_EQ(b->m_lweight, 50);
  EXPECT_EQ(w.DisplayText(*w.Find(207)), "0.50 mm");
  // Yes/no: entry 0 is yes.
  ASSERT_EQ(w.OnListPick(IndexOf(w, 213), 0), 1);
  EXPECT_EQ(w.Find(213)->value, 1);
  // No entry, or one past the list: nothing happens.
  EXPECT_EQ(w.OnListPick(IndexOf(w, 203), -1), 0);
  EXPECT_EQ(w.OnListPick(IndexOf(w, 203), 256), 0);
  EXPECT_EQ(a->m_color, 5);
}

// A hatch shows its pattern name, its angle in degrees and its scale; typed
// values out of range are refused and the row shows the stored value again.
TEST_F(PropWndTest, HatchRowsShowThePatternAndEditAngleAndScale) {
  CadClearVertices();
  const double square[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (const auto& p : square) CadAddVertex(p[0], p[1], 0, 0);
  CadEnt border = CadAddPolyline(vdToHandle(&ed.d), 0, 1);
  ASSERT_EQ(CadAddHatchPath(vdToHandle(&ed.d), border), 1);
  auto* h = static_cast<CEntHatch*>(vdEntity(CadAddHatch(vdToHandle(&ed.d), nullptr, nullptr, 1, 0)));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CadHatchPutPattern(vdToHandle(h), nullptr, "45,0,0,0,1"), 1);
  struct Case {
    const char* angle;
    const char* scale;
    double stored_angle, stored_scale;
  } cases[] = {{"30", "2.5", 30, 2.5}, {"400", "0", 30, 2.5}, {"-359", "1000", -359, 1000}};
  for (const Case& c : cases) {
    Select({h});
    std::string pattern, angle, scale;
    bool pattern_read_only = false;
    g_steps = {[&](CadDlgForm& f) {
                 CadDlgField* row = RowField(f, "Pattern");
                 if (!row || !RowField(f, "Angle") || !RowField(f, "Scale")) return kVdDlgCancel;
                 pattern = row->text;
                 pattern_read_only = (row->flags & CAD_DLG_READONLY) != 0;
                 std::snprintf(RowField(f, "Angle")->text, 256, "%s", c.angle);
                 std::snprintf(RowField(f, "Scale")->text, 256, "%s", c.scale);
                 return 90;  // Apply: the form comes back with the stored values
               },
               [&](CadDlgForm& f) {
                 angle = RowField(f, "Angle")->text;
                 scale = RowField(f, "Scale")->text;
                 return kVdDlgCancel;
               }};
    vdPropWndShow(&ed.d, ed.wnd);
    EXPECT_TRUE(g_steps.empty()) << c.angle;
    EXPECT_EQ(pattern, " Custom");
    EXPECT_TRUE(pattern_read_only);
    EXPECT_NEAR(h->m_angle, c.stored_angle * 0.0174532925199433, 1e-12) << c.angle;
    EXPECT_DOUBLE_EQ(h->m_scale, c.stored_scale) << c.scale;
    EXPECT_NEAR(std::atof(angle.c_str()), c.stored_angle, 1e-6) << c.angle;
    EXPECT_DOUBLE_EQ(std::atof(scale.c_str()), c.stored_scale) << c.scale;
  }
}

TEST_F(PropWndTest, CommandOpensTheFormAndOkAppliesTheChangedRows) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  Select({a});
  g_steps = {
      [](CadDlgForm& f) {
        CadDlgField* id = RowField(f, "Id");
        EXPECT_TRUE(id && (id->flags & CAD_DLG_READONLY));
        std::snprintf(RowField(f, "Start X")->text, 256, "%s", "-4.5");
        RowField(f, "Colour")->value = 3;
        return 90;  // Apply: the form comes back with the new values
      },
      [](CadDlgForm& f) {
        if (!RowField(f, "Start X")) return kVdDlgCancel;
        EXPECT_STREQ(RowField(f, "Start X")->text, "-4.5");
        EXPECT_EQ(RowField(f, "Colour")->value, 3);
        std::snprintf(RowField(f, "End Y")->text, 256, "%s", "2");
        return kVdDlgOk;
      },
  };
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 306), 1);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_DOUBLE_EQ(a->m_p1.x, -4.5);
  EXPECT_DOUBLE_EQ(a->m_p2.y, 2);
  EXPECT_EQ(a->m_color, 3);

  // Cancel changes nothing; without a selection the drawing's settings are shown.
  Select({a});
  g_steps = {[](CadDlgForm& f) {
    std::snprintf(RowField(f, "Start X")->text, 256, "%s", "100");
    return kVdDlgCancel;
  }};
  vdPropWndShow(&ed.d, ed.wnd);
  EXPECT_DOUBLE_EQ(a->m_p1.x, -4.5);
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  Select({});
  g_steps = {[](CadDlgForm& f) {
    CadDlgField* layer = RowField(f, "Layer");
    EXPECT_EQ(layer->kind, CAD_DLG_CHOICE);
    for (int i = 0; i < layer->item_count; ++i)
      if (std::strcmp(layer->items[i], "Roads") == 0) layer->value = i;
    std::snprintf(RowField(f, "Linetype scale")->text, 256, "%s", "0.00001");  // out of range: kept
    EXPECT_TRUE(RowField(f, "Width")->flags & CAD_DLG_READONLY);
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdPropWndShow(&ed.d, ed.wnd), 1);
  EXPECT_EQ(ed.d.GetCurLayer(), roads);
  EXPECT_DOUBLE_EQ(ed.d.ltscale, 1.0);

  // A linetype scale taken from the row stretches every dash the display draws.
  CLinetype* dashed = ed.d.AddLinetypeNamed("Dashed", "__ __", "A,.5,-.25");
  g_steps = {[](CadDlgForm& f) {
    std::snprintf(RowField(f, "Linetype scale")->text, 256, "%s", "4");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdPropWndShow(&ed.d, ed.wnd), 1);
  EXPECT_DOUBLE_EQ(ed.d.ltscale, 4.0);
  const CDispLtype* shown = nullptr;
  for (CVdObj* o = ed.d.display->linetypes.head; o; o = o->next)
    if (o->GetID() == dashed->GetID()) shown = static_cast<const CDispLtype*>(o);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->elements.size(), 2u);
  EXPECT_DOUBLE_EQ(shown->elements[0].length, 2.0);
  EXPECT_DOUBLE_EQ(shown->elements[1].length, -1.0);
}

// A refresh after the drawing's window went forgets the drawing and its rows.
TEST_F(PropWndTest, RefreshForgetsADrawingWhoseWindowIsGone) {
  CPropWnd& w = CPropWnd::Get();
  HWND gone = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 100, 100, nullptr, nullptr);
  w.Attach(&ed.d, gone);
  EXPECT_FALSE(w.rows().empty());
  DestroyWindow(gone);
  w.Refresh();
  EXPECT_EQ(w.drawing(), nullptr);
  EXPECT_TRUE(w.rows().empty());
  EXPECT_EQ(w.current(), 0);
}

// A host asked for a missing font while the drawing lays out a text may refresh
// the window from there: the drawing in the middle of its drawing is not read,
// the rows stay; once the text is laid out a refresh takes the new selection.
TEST_F(PropWndTest, NoRefreshWhileTheDrawingLaysOutAText) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  Select({a});
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);
  const std::string line_summary = w.summary();
  ASSERT_NE(w.Find(301), nullptr);

  static CDwgEdit* drawing;
  static std::string summary_inside;
  static int asked;
  drawing = &ed.d;
  summary_inside.clear();
  asked = 0;
  vdSetEventFn("FontReplace", reinterpret_cast<void*>(+[](void*, const char*, int) {
                 ++asked;
                 vdSelClear(drawing, 0);
                 CPropWnd::Get().Refresh();
                 summary_inside = CPropWnd::Get().summary();
               }));
  struct : vdGlyphSink {
    void Glyph(const MPOINT*, const int*, int, const MPOINT*, bool, int) override {}
  } glyphs;
  CEntText note(ed.d.NextEntityID(), 1);  // a paragraph naming a font nobody has
  note.m_styleId = kVdIdStandard;
  note.m_height = 1;
  note.m_width = 1;
  note.PutTextW(u"\\Fprop_rows_missing_font;AB");
  vdLayoutText(&ed.d, &note, &glyphs);
  vdSetEventFn("FontReplace", nullptr);

  ASSERT_EQ(asked, 1);
  EXPECT_EQ(summary_inside, line_summary);
  EXPECT_NE(w.Find(301), nullptr) << "the line's rows stay";
  w.Refresh();
  EXPECT_EQ(w.summary(), "No selection");
}

// A read-only colour row shows no value; an editable one names its colour.
TEST_F(PropWndTest, AReadOnlyColourRowShowsNoValue) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->PutColor(3);
  Select({a});
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);
  const vdPropRow* second = w.Find(212);
  ASSERT_TRUE(second && second->read_only);
  std::string second_label = second->label, second_shown = "?", colour_shown;
  g_steps = {[&](CadDlgForm& f) {
    if (CadDlgField* c = RowField(f, second_label.c_str())) second_shown = c->text;
    return kVdDlgCancel;
  }};
  vdPropWndShow(&ed.d, ed.wnd);
  EXPECT_EQ(second_shown, "");
  EXPECT_EQ(w.DisplayText(*w.Find(203)), vdDlgColorName(3));
}

// With an editor open, Enter commits and stays, Esc drops the edit, Tab and Down
// commit and go down, Up commits and goes up; a read-only row opens none.
TEST_F(PropWndTest, KeysWithAnEditorOpenCommitDropOrMove) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  Select({a});
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);
  const int start_x = IndexOf(w, 301);
  ASSERT_GE(start_x, 0);
  ASSERT_EQ(w.rows()[size_t(start_x) + 1].id, 302);
  w.MoveTo(start_x);
  struct Case {
    const char* text;
    int key;
    int current_after;  // offset from the start X row
    double x, y;        // the line's first point afterwards
  } cases[] = {
      {"7", 0x1B, 0, 0, 0},   // Esc: nothing applied
      {"7", 0x0D, 0, 7, 0},   // Enter: applied, the row stays current
      {"8", 0x09, 1, 8, 0},   // Tab: applied, next row
      {"4", 0x26, 0, 8, 4},   // on Start Y, Up: applied, back up
      {"-2", 0x28, 1, -2, 4}, // Down: applied, next row
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(w.OnKey(0x0D)) << c.text;  // Enter opens the edit box
    EXPECT_GE(w.editing(), 0);
    EXPECT_FALSE(w.OnKey('A'));  // other keys belong to the edit box
    w.SetEditText(c.text);
    EXPECT_TRUE(w.OnKey(c.key));
    EXPECT_EQ(w.editing(), -1);
    EXPECT_EQ(w.current(), start_x + c.current_after) << c.key;
    EXPECT_DOUBLE_EQ(a->m_p1.x, c.x) << c.key;
    EXPECT_DOUBLE_EQ(a->m_p1.y, c.y) << c.key;
  }
  w.MoveTo(IndexOf(w, 201));  // the entity id
  EXPECT_FALSE(w.OnKey(0x0D));
  EXPECT_EQ(w.editing(), -1);
}

// The window the host draws beside the drawing: command 306 opens it with or
// without a selection; its rows follow every selection change and edit; a value
// is applied only to the rows its form was made from.
TEST_F(PropWndTest, TheWindowBesideTheDrawingFollowsTheSelection) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CEntPoint* p = ed.d.AddPoint({5, 5, 0});
  CPropWnd& w = CPropWnd::Get();
  CPropWnd::SetHostDrawn(true);
  Select({});
  int revision = 0, before = 0;
  EXPECT_EQ(w.HostForm(&revision), nullptr);
  g_steps = {[](CadDlgForm&) {
    ADD_FAILURE() << "no modal form";
    return kVdDlgCancel;
  }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 306), 1);
  g_steps.clear();
  CadDlgForm* f = w.HostForm(&before);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(RowField(*f, "Centre X"), nullptr);  // the drawing's own rows
  EXPECT_EQ(RowField(*f, "Start X"), nullptr);

  vdSelectEntity(&ed.d, a, 1);
  f = w.HostForm(&revision);
  EXPECT_NE(revision, before);
  CadDlgField* start_x = RowField(*f, "Start X");
  ASSERT_NE(start_x, nullptr);
  EXPECT_TRUE(start_x->flags & CAD_DLG_COMMIT);
  std::snprintf(start_x->text, sizeof start_x->text, "%s", "-3");
  EXPECT_EQ(w.HostApply(start_x->id), 1);
  EXPECT_DOUBLE_EQ(a->m_p1.x, -3);
  f = w.HostForm(&revision);
  EXPECT_DOUBLE_EQ(std::atof(RowField(*f, "Start X")->text), -3);
  EXPECT_DOUBLE_EQ(std::atof(RowField(*f, "Length")->text), 13);  // the rows show what the drawing holds
  CadDlgField* colour = RowField(*f, "Colour");
  ASSERT_NE(colour, nullptr);
  EXPECT_TRUE(colour->flags & CAD_DLG_NOTIFY);
  colour->value = 3;
  const int colour_id = colour->id;
  EXPECT_EQ(w.HostApply(colour_id), 1);
  EXPECT_EQ(a->m_color, 3);

  // The point joins the selection: the form of the line's rows is out of date.
  vdSelectEntity(&ed.d, p, 1);
  EXPECT_EQ(w.HostApply(colour_id), 0);
  f = w.HostForm(&revision);
  const std::string summary = f->fields[0].label;
  EXPECT_EQ(summary.substr(summary.size() - 7), "All (2)");
  EXPECT_EQ(RowField(*f, "Start X"), nullptr);

  // While the drawing is being read the rows stay; they follow afterwards.
  {
    vdPropWndSuspend reading(&ed.d);
    vdSelClear(&ed.d, 0);
    f = w.HostForm(&revision);
    EXPECT_EQ(RowField(*f, "Centre X"), nullptr);
  }
  f = w.HostForm(&revision);
  EXPECT_NE(RowField(*f, "Centre X"), nullptr);

  w.Close();
  EXPECT_EQ(w.HostForm(&revision), nullptr);
}

// A drawing that goes away is forgotten by the window that showed it.
TEST_F(PropWndTest, TheWindowForgetsADrawingThatIsDestroyed) {
  CPropWnd& w = CPropWnd::Get();
  CPropWnd::SetHostDrawn(true);
  {
    vdTestEditor other;
    w.Open(&other.d, other.wnd);
    EXPECT_EQ(w.drawing(), &other.d);
  }
  EXPECT_EQ(w.drawing(), nullptr);
  int revision = 0;
  CadDlgForm* f = w.HostForm(&revision);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->caption), "Properties - (no drawing)");
}

// An entity's rows show its layer's description, which the host keeps, while
// the host keeps descriptions; an edited one goes back to it.
TEST_F(PropWndTest, AnEntitysRowsShowAndHandOnItsLayersDescription) {
  static std::string asked, edited;
  CadOnEventLayerDescription([](CadDwg, const char* layer, char* buffer, int mode) {
    if (mode == 0) {
      asked = layer;
      std::snprintf(buffer, 2048, "roads of %s", layer);
    } else {
      edited = std::string(layer) + ": " + buffer;
    }
  });
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  CPropWnd& w = CPropWnd::Get();
  const std::string layer = ed.d.GetCurLayer()->GetName();
  Select({a});
  w.Attach(&ed.d, ed.wnd);
  ASSERT_NE(w.Find(214), nullptr);
  EXPECT_EQ(std::string(w.Find(214)->text), "roads of " + layer);
  EXPECT_EQ(asked, layer);
  EXPECT_EQ(vdPropSetProp(&ed.d, ed.wnd, 214, "kerb"), 1);
  EXPECT_EQ(edited, layer + ": kerb");
  // Without the event no description row is shown.
  CadOnEventLayerDescription(nullptr);
  w.Attach(&ed.d, ed.wnd);
  EXPECT_EQ(w.Find(214), nullptr);
}

// The drawing's point-style row: a style picked becomes current, and "(none)"
// (entry 0) leaves the drawing without one, as the row then shows.
TEST_F(PropWndTest, TheDrawingsPointStyleRowChoosesAStyleOrNone) {
  CPntStyle* style = ed.d.AddPntStyleNamed("Survey marks", 0, 1, 0, 3, 1);
  ASSERT_NE(style, nullptr);
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);
  ASSERT_NE(w.Find(46), nullptr);
  int sel = -1;
  const std::vector<std::string> entries = w.ListEntries(*w.Find(46), &sel);
  const int marks = int(std::find(entries.begin(), entries.end(), "Survey marks") - entries.begin());
  ASSERT_LT(marks, int(entries.size()));
  ASSERT_EQ(w.OnListPick(IndexOf(w, 46), marks), 1);
  EXPECT_EQ(ed.d.GetCurPntStyle(), style);
  ASSERT_EQ(w.OnListPick(IndexOf(w, 46), 0), 1);
  EXPECT_EQ(ed.d.GetCurPntStyle(), nullptr);
  EXPECT_EQ(w.DisplayText(*w.Find(46)), w.ListEntries(*w.Find(46), &sel)[0]);
}

// A row edited in the properties window acts in that window's drawing, whichever
// drawing was active before: a point's style is looked up among its own
// drawing's point styles.
TEST_F(PropWndTest, ARowIsAppliedInItsOwnDrawing) {
  vdTestEditor other;
  CEntPoint* point = ed.d.AddPoint({5, 5, 0});
  CPntStyle* style = ed.d.AddPntStyleNamed("Survey marks", 0, 1, 0, 3, 1);
  ASSERT_NE(style, nullptr);
  ASSERT_EQ(other.d.GetPntStyleByID(style->GetID()), nullptr);
  ASSERT_FLOAT_EQ(point->m_textOff[0], 1);
  Select({point});
  vdEngine().active_editor = &other.d;
  EXPECT_EQ(vdPropSetProp(&ed.d, ed.wnd, 374, std::to_string(style->GetID()).c_str()), 1);
  EXPECT_EQ(point->m_styleId, int32_t(style->GetID()));
  // The label stands off by the style's label height.
  EXPECT_FLOAT_EQ(point->m_textOff[0], 3);
  EXPECT_FLOAT_EQ(point->m_textOff[1], -3);
  EXPECT_EQ(static_cast<CDwgEdit*>(vdEngine().active_editor), &ed.d);
}

namespace {

std::string g_hostDescription = "Boundary walls", g_handed;

void LayerDescription(CadDwg, const char* layer, char* buffer, int mode) {
  if (mode == 0) std::snprintf(buffer, 2048, "%s of %s", g_hostDescription.c_str(), layer);
  else g_handed = buffer;
}

// The drawing's rows show the current layer's description that the host keeps;
// an edited description goes to the host, the same one again changes nothing.
TEST_F(PropWndTest, TheDrawingRowsShowAndHandOnTheCurrentLayersDescription) {
  CadOnEventLayerDescription(LayerDescription);
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);
  const vdPropRow* r = w.Find(55);
  ASSERT_TRUE(r);
  const std::string shown = "Boundary walls of " + std::string(ed.d.GetCurLayer()->GetName());
  EXPECT_EQ(std::string(r->text), shown);
  EXPECT_FALSE(r->read_only);
  g_handed.clear();
  EXPECT_EQ(vdPropSetProp(&ed.d, ed.wnd, 55, shown.c_str()), 0);  // unchanged
  EXPECT_TRUE(g_handed.empty());
  EXPECT_EQ(vdPropSetProp(&ed.d, ed.wnd, 55, "Fences"), 1);
  EXPECT_EQ(g_handed, "Fences");
  CadOnEventLayerDescription(nullptr);
}

}  // namespace

// A linetype row shows a sample of its linetype beside the choice: a dashed one
// with gaps; ByLayer drawn as the linetype of the selected entity's layer.
TEST_F(PropWndTest, LinetypeRowsShowASampleOfTheirLinetype) {
  CTableRec* dashed = ed.d.AddLinetypeNamed("Dashes", "", "A,2,-1");
  ASSERT_NE(dashed, nullptr);
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  roads->m_ltypeId = dashed->GetID();
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->m_layerId = roads->GetID();
  a->m_ltypeId = ed.d.GetLinetypeByLayer()->GetID();
  Select({a});
  int runs = -1;
  g_steps = {[&](CadDlgForm& f) {
    // The picture right after the linetype row's choice.
    for (int i = 0; i + 1 < f.field_count; ++i) {
      const CadDlgField& choice = f.fields[i];
      if (!choice.label || std::strcmp(choice.label, "Linetype") != 0) continue;
      const CadDlgField& p = f.fields[i + 1];
      EXPECT_EQ(p.kind, CAD_DLG_PICTURE);
      if (p.kind != CAD_DLG_PICTURE || !p.pixels) break;
      // Black runs along the row through the line (the one with the most black).
      int most = -1;
      for (int y = 0; y < p.height; ++y) {
        int black_pixels = 0, row_runs = 0;
        bool in = false;
        for (int x = 0; x < p.width; ++x) {
          const bool black = (p.pixels[y * p.width + x] & 0xFFFFFF) == 0;
          black_pixels += black;
          row_runs += black && !in;
          in = black;
        }
        if (black_pixels > most) most = black_pixels, runs = row_runs;
      }
    }
    return kVdDlgCancel;
  }};
  vdPropWndShow(&ed.d, ed.wnd);
  // The layer's dashed linetype, not a continuous line: a pattern two thirds
  // dash is shown 2.3 times, three dashes.
  EXPECT_EQ(runs, 3) << "the layer's dashed linetype";
}

namespace {

// The picture the form shows right after the choice of that label (empty when none).
std::vector<uint32_t> SampleAfter(CadDlgForm& f, const char* label) {
  for (int i = 0; i + 1 < f.field_count; ++i) {
    const CadDlgField& choice = f.fields[i];
    if (!choice.label || std::strcmp(choice.label, label) != 0) continue;
    const CadDlgField& p = f.fields[i + 1];
    if (p.kind != CAD_DLG_PICTURE || !p.pixels) return {};
    return std::vector<uint32_t>(p.pixels, p.pixels + size_t(p.width) * size_t(p.height));
  }
  return {};
}

}  // namespace

// The lineweight row's drop-down shows each row's line; its ByLayer row is as
// thick as the lineweight of the shown entity's layer, not the current layer's.
TEST_F(PropWndTest, LineweightDropDownRowsResolveByLayerThroughTheEntitysLayer) {
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 140);
  ed.d.GetCurLayer()->PutLineweight(25);
  ed.d.lw_scale = 5;
  ed.d.lw_default = 60;
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->m_layerId = roads->GetID();
  a->m_lweight = -1;
  Select({a});
  std::vector<int> seen;
  g_steps = {[&](CadDlgForm& f) {
    for (int i = 0; i < f.field_count; ++i) {
      const CadDlgField& c = f.fields[i];
      if (c.kind != CAD_DLG_CHOICE || !c.label || std::strcmp(c.label, "Lineweight") != 0 || !c.pixels) continue;
      for (int value : {-1, -3, 50}) seen.push_back(dlg_test::RowSampleThickness(&c, vdDlgSelectLineweight(value)));
    }
    return kVdDlgCancel;
  }};
  vdPropWndShow(&ed.d, ed.wnd);
  EXPECT_EQ(seen, (std::vector<int>{7, 3, 2}));
}

// Each row of the layer row's drop-down shows that layer's state icons and
// colour before its name, in their own colours.
TEST_F(PropWndTest, LayerDropDownRowsShowEachLayersStateAndColour) {
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  CLayer* rivers = ed.d.AddLayerNamed("Rivers", 1, 0, 35);
  rivers->PutShown(0);
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->m_layerId = roads->GetID();
  Select({a});
  auto pixel = [](int index) {
    const uint32_t c = vdGetColorRGB(unsigned(index));
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  };
  std::map<std::string, std::vector<uint32_t>> rows;
  int flags = 0;
  g_steps = {[&](CadDlgForm& f) {
    for (int i = 0; i < f.field_count; ++i) {
      const CadDlgField& c = f.fields[i];
      if (c.kind != CAD_DLG_CHOICE || !c.label || std::strcmp(c.label, "Layer") != 0 || !c.pixels) continue;
      flags = c.flags;
      const size_t one = size_t(c.width) * size_t(c.height);
      for (int k = 0; k < c.item_count; ++k)
        rows[c.items[k]].assign(c.pixels + size_t(k) * one, c.pixels + size_t(k + 1) * one);
    }
    return kVdDlgCancel;
  }};
  vdPropWndShow(&ed.d, ed.wnd);
  EXPECT_TRUE(flags & CAD_DLG_ROW_PICTURES);
  ASSERT_EQ(rows.count("Roads"), 1u);
  ASSERT_EQ(rows.count("Rivers"), 1u);
  auto has = [](const std::vector<uint32_t>& row, uint32_t rgb) {
    return std::any_of(row.begin(), row.end(), [&](uint32_t p) { return (p >> 24) == 0xFF && (p & 0xFFFFFF) == rgb; });
  };
  EXPECT_TRUE(has(rows["Roads"], pixel(3)));
  EXPECT_FALSE(has(rows["Roads"], pixel(1)));
  EXPECT_TRUE(has(rows["Rivers"], pixel(1)));
  // The lamp, the first 16 columns: lit for Roads, dark for Rivers, which is off.
  auto lamp = [](const std::vector<uint32_t>& row) {
    std::vector<uint32_t> cell;
    for (size_t i = 0; i < row.size(); ++i)
      if (i % 80 < 16) cell.push_back(row[i]);
    return cell;
  };
  EXPECT_NE(lamp(rows["Roads"]), lamp(rows["Rivers"]));
}

// A layer row shows the state icons and the colour of its layer beside the
// choice; a lineweight row a line as wide as the lineweight is shown.
TEST_F(PropWndTest, LayerAndLineweightRowsShowTheirSamples) {
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->m_layerId = roads->GetID();
  Select({a});
  std::vector<uint32_t> layer, weight;
  auto show = [&] {
    g_steps = {[&](CadDlgForm& f) {
      layer = SampleAfter(f, "Layer");
      weight = SampleAfter(f, "Lineweight");
      return kVdDlgCancel;
    }};
    vdPropWndShow(&ed.d, ed.wnd);
  };
  // The thickest black column of a picture: how many rows its line covers.
  auto thickness = [](const std::vector<uint32_t>& p, int width) {
    int most = 0;
    for (int x = 0; x < width; ++x) {
      int n = 0;
      for (size_t y = 0; y * size_t(width) + size_t(x) < p.size(); ++y) n += (p[y * size_t(width) + size_t(x)] & 0xFFFFFF) == 0;
      most = std::max(most, n);
    }
    return most;
  };
  const uint32_t green = vdGetColorRGB(3);
  const uint32_t green_pixel = ((green & 0xFF) << 16) | (green & 0xFF00) | ((green >> 16) & 0xFF);
  a->m_lweight = 211;
  show();
  ASSERT_FALSE(layer.empty());
  ASSERT_FALSE(weight.empty());
  EXPECT_NE(std::count_if(layer.begin(), layer.end(), [&](uint32_t px) { return (px & 0xFFFFFF) == green_pixel; }), 0)
      << "the layer's colour swatch";
  const std::vector<uint32_t> shown_layer = layer;
  const int wide = thickness(weight, 120);
  roads->PutShown(0);
  roads->m_flags |= kLayLocked;
  a->m_lweight = 25;
  show();
  EXPECT_NE(layer, shown_layer) << "an off and locked layer has other icons";
  const std::vector<uint32_t> printed = layer;
  roads->m_flags |= kLayNoPrint;
  show();
  EXPECT_NE(layer, printed) << "a layer that is not printed has another print icon";
  roads->m_flags &= uint8_t(~kLayNoPrint);
  roads->m_flags &= uint8_t(~kLayLocked);
  roads->m_sourceLock = 1;
  show();
  EXPECT_EQ(layer, printed) << "a source lock shows the locked icon";
  roads->m_sourceLock = 0;
  const int thin = thickness(weight, 120);
  EXPECT_EQ(wide, std::min(211 * int(ed.d.lw_scale) / 100, 14));
  EXPECT_EQ(thin, std::max(1, 25 * int(ed.d.lw_scale) / 100));
  // The lamp (the first 16 columns) is dark for either hiding switch.
  auto lamp = [&] {
    std::vector<uint32_t> cell;
    for (size_t i = 0; i < layer.size(); ++i)
      if (i % 80 < 16) cell.push_back(layer[i]);
    return cell;
  };
  const uint8_t hiding = kLayOff | kLayHidden2;
  roads->m_flags = uint8_t((roads->m_flags & ~hiding) | kLayOff);
  show();
  const std::vector<uint32_t> dark = lamp();
  roads->m_flags = uint8_t((roads->m_flags & ~hiding) | kLayHidden2);
  show();
  EXPECT_EQ(lamp(), dark) << "hidden by the second switch";
  roads->m_flags = uint8_t(roads->m_flags & ~hiding);
  show();
  EXPECT_NE(lamp(), dark) << "shown";
}

// An insert bound to an external reference shows the reference's name and its
// file, not the number the row holds; a reference that is gone shows nothing.
TEST_F(PropWndTest, ReferenceRowsShowTheReferencesNameAndFile) {
  const std::string path = ::testing::TempDir() + "Plan Süd.v2.vcd";
  CXref* x = vdFindOrCreateXref(0, path.c_str());
  ASSERT_NE(x, nullptr);
  CPropWnd& w = CPropWnd::Get();
  w.ClearRows();
  ASSERT_EQ(w.AddRowIntId(417, 28698, double(x->GetID()), true), 1);
  ASSERT_EQ(w.AddRowIntId(418, 28699, double(x->GetID()), true), 1);
  ASSERT_EQ(w.AddRowIntId(417, 28698, double(x->GetID() + 1000), true), 1);
  EXPECT_EQ(w.DisplayText(w.rows()[0]), "Plan Süd.v2");
  EXPECT_EQ(w.DisplayText(w.rows()[1]), path);
  EXPECT_EQ(w.DisplayText(w.rows()[2]), "");
  EXPECT_EQ(CPropWnd::EditorOf(w.rows()[0]), kVdPropNone);
  w.ClearRows();
  vdReleaseXref(x);
}

// Alignment codes and fit kinds outside their lists show "?"; a point style is
// named though it is deleted, and an unknown one shows the no-style text.
TEST_F(PropWndTest, NamedValueRowsShowAQuestionMarkForUnknownValues) {
  CPropWnd& w = CPropWnd::Get();
  w.ClearRows();
  w.AddRowIntId(343, 28679, 9, false);
  w.AddRowIntId(343, 28679, 4, false);
  w.AddRowIntId(423, 28716, 3, false);
  w.AddRowIntId(423, 28716, 6, false);
  EXPECT_EQ(w.DisplayText(w.rows()[0]), "?");
  EXPECT_NE(w.DisplayText(w.rows()[1]), "?");
  EXPECT_EQ(w.DisplayText(w.rows()[2]), "?");
  EXPECT_NE(w.DisplayText(w.rows()[3]), "?");
  w.ClearRows();
  CPntStyle* style = ed.d.AddPntStyleNamed("Survey marks", 0, 1, 0, 1, 1);
  ASSERT_NE(style, nullptr);
  style->SetDeleted(1);
  w.Attach(&ed.d, ed.wnd);
  w.ClearRows();
  w.AddRowIntId(46, 28679, double(style->GetID()), false);
  w.AddRowIntId(46, 28679, double(style->GetID() + 100), false);
  EXPECT_EQ(w.DisplayText(w.rows()[0]), "Survey marks");
  EXPECT_NE(w.DisplayText(w.rows()[1]), "Survey marks");
  w.Detach();
}

// The host's property boxes follow the first row of their kind (the selection's,
// else the drawing's settings), empty without a drawing; a choice the host
// reports in a box changes the selection.
TEST_F(PropWndTest, HostBoxesMirrorTheirRowsAndApplyAChoice) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->PutColor(3);
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  CadHwnd parent = CadPlatWindowCreate(400, 200);
  CadHwnd layer = CadCboxCreate(101, parent, 0, 0, 80, 20, 100);
  CadHwnd colour = CadCboxCreate(102, parent, 0, 20, 80, 20, 100);
  CadHwnd weight = CadCboxCreate(104, parent, 0, 40, 80, 20, 100);
  ASSERT_TRUE(layer && colour && weight);
  auto send = [](CadHwnd box, unsigned msg, uintptr_t w = 0) { return CadPlatWindowSend(box, msg, w, 0); };
  auto datum = [&](CadHwnd box) { return send(box, CB_GETITEMDATA, uintptr_t(send(box, CB_GETCURSEL))); };
  auto choose = [&](CadHwnd box, intptr_t value) {
    for (intptr_t i = 0; i < send(box, CB_GETCOUNT); ++i)
      if (send(box, CB_GETITEMDATA, uintptr_t(i)) == value) send(box, CB_SETCURSEL, uintptr_t(i));
    return send(box, WM_COMMAND, uintptr_t(CBN_SELCHANGE) << 16);
  };
  CPropWnd& w = CPropWnd::Get();
  w.Refresh();
  EXPECT_EQ(send(colour, CB_GETCOUNT), 0) << "no drawing linked";

  Select({a});
  w.Attach(&ed.d, ed.wnd);
  EXPECT_EQ(send(colour, CB_GETCOUNT), 256);
  EXPECT_EQ(send(colour, CB_GETCURSEL), 4);
  EXPECT_EQ(datum(colour), 3);
  EXPECT_EQ(send(weight, CB_GETCOUNT), 27);
  EXPECT_EQ(datum(layer), intptr_t(a->m_layerId));

  EXPECT_EQ(choose(layer, intptr_t(roads->GetID())), 1);
  EXPECT_EQ(a->m_layerId, roads->GetID());
  EXPECT_EQ(choose(colour, 0), 1);  // ByBlock
  EXPECT_EQ(a->m_color, 0);
  EXPECT_EQ(choose(weight, 50), 1);
  EXPECT_EQ(a->m_lweight, 50);
  EXPECT_EQ(datum(layer), intptr_t(roads->GetID())) << "the box shows what the line took";

  // Nothing selected: the drawing's settings, refreshed with the selection; a
  // colour without an entry (255) selects none.
  ed.d.cur_color = 255;
  Select({});
  EXPECT_EQ(send(colour, CB_GETCURSEL), -1);
  ed.d.cur_color = 7;
  EXPECT_EQ(choose(colour, 5), 1);
  EXPECT_EQ(ed.d.cur_color, 5);
  EXPECT_EQ(a->m_color, 0);

  w.Detach();
  w.Refresh();
  EXPECT_EQ(send(weight, CB_GETCOUNT), 0) << "emptied when the drawing goes";
  for (CadHwnd box : {layer, colour, weight}) {
    HWND host = GetParent(vdWnd(box));
    DestroyWindow(vdWnd(box));
    DestroyWindow(host);
  }
  CadPlatWindowDestroy(parent);
}

namespace {
// The file chooser's filter and the path it answers.
std::string g_offered_filter, g_chosen_path;
int AnswerOpenFile(CadHwnd, const char*, const char* filter, char* path, int capacity) {
  g_offered_filter = filter ? filter : "";
  std::snprintf(path, size_t(capacity), "%s", g_chosen_path.c_str());
  return 1;
}
}  // namespace

TEST_F(PropWndTest, ARasterPathButtonOffersTheHostsFilterAndTakesOnlyAFileOfTheSameName) {
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  Select({a});
  CPropWnd& w = CPropWnd::Get();
  w.Attach(&ed.d, ed.wnd);
  HostProvider host;
  host.open_file = &AnswerOpenFile;
  vdSetHostProvider(host);
  vdSetHostString(41, "Bilder|*.tif;*.jpg");
  vdSetHostString(42, "Alle Dateien|");
  vdSetHostString(48, "*.*|");
  struct {
    const char* answer;
    const char* kept;
  } cases[] = {
      {"/other/Ortho_Süd.TIF", "/other/Ortho_Süd.TIF"},  // the same name in another folder, case aside
      {"/other/ortho_nord.tif", "/data/ortho_süd.tif"},  // another name: the path stays
      {"/data/ortho_süd.jpg", "/data/ortho_süd.tif"},    // another extension: the path stays
  };
  for (const auto& c : cases) {
    w.ClearRows();
    ASSERT_EQ(w.AddRow(392, "File", "/data/ortho_süd.tif", false), 1);
    g_chosen_path = c.answer;
    EXPECT_EQ(w.OnButton(0), 1) << c.answer;
    EXPECT_STREQ(w.rows()[0].text, c.kept) << c.answer;
    EXPECT_EQ(g_offered_filter, "Bilder|*.tif;*.jpg;*.gtif|Alle Dateien|*.*|");
  }
  vdSetHostProvider(HostProvider{});
  for (int id : {41, 42, 48}) vdSetHostString(id, nullptr);
}

// A colour row names every value as the engine's lists do and paints its swatch:
// ByLayer in the colour of the layer it stands for (the selected entity's, else
// the current layer's), ByBlock in palette colour 7, a palette value in its own.
TEST_F(PropWndTest, ColourRowsCarryTheNameAndSwatchOfEveryValue) {
  const std::string by_layer = vdLoadString(27203), by_block = vdLoadString(27204);
  vdSetHostString(27203, "VonLayer");
  vdSetHostString(27204, "VonBlock");
  CLayer* roads = ed.d.AddLayerNamed("Roads", 3, 0, 35);
  CLayer* rivers = ed.d.AddLayerNamed("Rivers", 5, 0, 35);
  ed.d.layers()->SetCurrent(rivers);
  CEntLine* a = ed.d.AddLine({0, 0, 0}, {10, 0, 0});
  a->m_layerId = roads->GetID();
  a->m_color = 256;
  auto pixel = [](int index) {
    const uint32_t c = vdGetColorRGB(unsigned(index));
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  };
  struct Shown {
    std::vector<std::string> names;
    std::vector<uint32_t> swatches;
    int value = -1;
  };
  auto show = [&] {
    Shown s;
    g_steps = {[&](CadDlgForm& f) {
      for (int i = 0; i < f.field_count; ++i) {
        const CadDlgField& c = f.fields[i];
        if (c.kind != CAD_DLG_COLOR) continue;
        if (c.items) s.names.assign(c.items, c.items + c.item_count);
        if (c.pixels) s.swatches.assign(c.pixels, c.pixels + size_t(c.width) * size_t(c.height));
        s.value = c.value;
        break;
      }
      return kVdDlgCancel;
    }};
    vdPropWndShow(&ed.d, ed.wnd);
    return s;
  };
  Select({a});
  const Shown entity = show();
  EXPECT_EQ(entity.value, 256);
  ASSERT_EQ(entity.names.size(), 257u);
  ASSERT_EQ(entity.swatches.size(), 257u);
  EXPECT_EQ(entity.names[256], "VonLayer");
  EXPECT_EQ(entity.names[0], "VonBlock");
  EXPECT_EQ(entity.names[1], vdGetColorName(1));
  EXPECT_EQ(entity.swatches[256], pixel(3)) << "the entity's layer";
  EXPECT_EQ(entity.swatches[0], pixel(7));
  EXPECT_EQ(entity.swatches[5], pixel(5));
  // Without a selection the drawing's colour row stands for the current layer.
  vdSelClear(&ed.d, 0);
  const Shown drawing = show();
  ASSERT_EQ(drawing.swatches.size(), 257u);
  EXPECT_EQ(drawing.swatches[256], pixel(5)) << "the current layer";
  vdSetHostString(27203, by_layer == "?" ? nullptr : by_layer.c_str());
  vdSetHostString(27204, by_block == "?" ? nullptr : by_block.c_str());
}
