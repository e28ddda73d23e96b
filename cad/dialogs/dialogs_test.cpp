#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/test_editor.h"
#include "db/dimstyle.h"
#include "db/file_utils.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/table.h"
#include "dialogs/dib.h"
#include "dialogs/dlg_blocks.h"
#include "dialogs/dlg_files.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_styles.h"
#include "dialogs/dlg_tables.h"
#include "dialogs/dlg_test_script.h"
#include "drafcore.h"
#include "commands/tool_dialogs.h"
#include "db/ent_text.h"
#include "db/engine_context.h"
#include "db/styles.h"
#include "editor/edit_view.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/vector_font.h"

namespace {

// A scripted host: each answer sees the form the engine asked with and may edit it.
using Step = dlg_test::Step;
std::vector<Step>& g_script = dlg_test::Steps();
std::vector<int> g_formsAsked;

int ScriptedAsked(CadHwnd window, CadDlgForm* form) {
  g_formsAsked.push_back(form->id);
  return dlg_test::Scripted(window, form);
}

// A host whose file chooser always answers this path.
void HostAnswersOpenFile(const std::string& path) {
  static std::string s_path;
  s_path = path;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char*, char* out, int cap) {
    std::snprintf(out, size_t(cap), "%s", s_path.c_str());
    return 1;
  };
  vdSetHostProvider(host);
}

// A host whose message boxes add their texts to *out and answer OK.
void HostCollectsMessages(std::vector<std::string>* out) {
  static std::vector<std::string>* s_out;
  s_out = out;
  HostProvider host;
  host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
    s_out->push_back(text);
    return 1;
  };
  vdSetHostProvider(host);
}

CadDlgField* FieldOf(CadDlgForm& f, int id) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].id == id && f.fields[i].kind != CAD_DLG_SEPARATOR) return &f.fields[i];
  return nullptr;
}

// The row that is the text, or (a row of the layer list) begins with it and its columns.
int ItemOf(CadDlgField* f, const char* text) {
  for (int i = 0; f && i < f->item_count; ++i)
    if (std::strcmp(f->items[i], text) == 0 || std::string(f->items[i]).rfind(std::string(text) + "   ", 0) == 0)
      return i;
  return -1;
}

struct DialogTest : ::testing::Test {
  void SetUp() override {
    g_script.clear();
    g_formsAsked.clear();
    vdSetDialogProvider(ScriptedAsked);
    vdEngine().layer_details = true;  // the layer manager's details shown, as a user leaves them
  }
  void TearDown() override { vdSetDialogProvider(nullptr); }
  vdTestEditor ed;
};

}  // namespace

TEST(DialogFrame, ValuesAndListsOfTheDialogs) {
  EXPECT_EQ(vdFormatValue(2), "2.0");
  EXPECT_EQ(vdFormatValue(0.000001), "0.0");
  EXPECT_EQ(vdFormatValue(-1.25), "-1.25");
  EXPECT_EQ(vdFormatValue(0.125), "0.125");
  // A large value keeps all its digits and its one decimal: it reads back as itself.
  for (double big : {1e62, -1e100, 1.7976931348623157e308}) {
    const std::string text = vdFormatValue(big);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), big) << text;
    EXPECT_EQ(text.substr(text.size() - 2), ".0") << text;
  }
  double v = 0;
  EXPECT_TRUE(vdParseValue("1,5", &v));
  EXPECT_DOUBLE_EQ(v, 1.5);
  EXPECT_FALSE(vdParseValue("1.5x", &v));
  EXPECT_FALSE(vdParseValue("", &v));

  const std::vector<int> colors = vdDlgColorItems();
  ASSERT_EQ(colors.size(), 256u);
  EXPECT_EQ(colors[0], 256);  // ByLayer first, ByBlock second
  EXPECT_EQ(colors[1], 0);
  EXPECT_EQ(colors.back(), 254);  // colour 255 has no item

  EXPECT_EQ(vdDlgLineweightItems().size(), 27u);
  EXPECT_EQ(vdDlgSelectLineweight(-1), 0);
  EXPECT_EQ(vdDlgSelectLineweight(211), 26);
  EXPECT_EQ(vdDlgSelectLineweight(7), -1);

  // The names the lists and the properties window show.
  EXPECT_EQ(vdDlgColorName(0), vdDlgLabel(27204, "ByBlock"));
  EXPECT_EQ(vdDlgColorName(256), vdDlgLabel(27203, "ByLayer"));
  EXPECT_EQ(vdDlgColorName(300), "?");
  EXPECT_EQ(vdDlgColorName(-1), "?");
  EXPECT_EQ(vdDlgLineweightName(-3), vdDlgLabel(27205, "Default"));
  EXPECT_EQ(vdDlgLineweightName(-7), vdDlgLabel(27204, "ByBlock"));
  EXPECT_EQ(vdDlgLineweightName(25), "0.25 mm");
  vdLineweightUnitInches() = 1;
  EXPECT_EQ(vdDlgLineweightName(25), "0.010 \"");
  vdLineweightUnitInches() = 0;
}

TEST(DialogFrame, WithoutAProviderEveryDialogCancelsAndChangesNothing) {
  vdTestEditor ed;
  vdSetDialogProvider(nullptr);
  const int before = ed.d.cur_color;
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 803), 0);
  EXPECT_EQ(ed.d.cur_color, before);
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801), 0);
  EXPECT_EQ(ed.d.modified, 0);
  // Whatever the answer, the drawing window is painted again where the dialog
  // was, and the click that closed it does not reach the drawing.
  static_cast<VWindow*>(ed.wnd)->invalid = false;
  vdViewOf(&ed.d)->ignoreNextClick = 1;
  vdDlgForm f(1, "t");
  vdDlgAsk(&ed.d, ed.wnd, f);
  EXPECT_TRUE(static_cast<VWindow*>(ed.wnd)->invalid);
  EXPECT_EQ(vdViewOf(&ed.d)->ignoreNextClick, 0);
}

// Purging marks only the blocks nothing refers to; a block bound to an external
// reference is never saved and stays as it is.
TEST_F(DialogTest, PurgingBlocksLeavesReferencedAndBoundBlocks) {
  CBlock* used = ed.d.AddBlockNamed("used", MPOINT{0, 0, 0});
  CBlock* unused = ed.d.AddBlockNamed("unused", MPOINT{0, 0, 0});
  CBlock* bound = ed.d.AddBlockNamed("bound", MPOINT{0, 0, 0});
  ASSERT_TRUE(used && unused && bound);
  bound->m_xrefId = 7;
  vdInsertParams p;
  p.block_id = used->GetID();
  ASSERT_NE(ed.d.AddInsBlock(p), nullptr);
  EXPECT_EQ(vdPurgeBlocks(&ed.d), 1);
  EXPECT_FALSE(used->IsDeleted());
  EXPECT_TRUE(unused->IsDeleted());
  EXPECT_FALSE(bound->IsDeleted());
  EXPECT_EQ(vdPurgeBlocks(&ed.d), 0);  // nothing left to purge
}

// The block manager gives the focus back and clears the swallow-next-click
// flag, but leaves the drawing window's picture as it is.
TEST_F(DialogTest, BlockManagerLeavesTheDrawingsPictureAsItIs) {
  static_cast<VWindow*>(ed.wnd)->invalid = false;
  vdViewOf(&ed.d)->ignoreNextClick = 1;
  bool asked = false;
  g_script = {[&](CadDlgForm&) {
    asked = true;
    return kVdDlgCancel;
  }};
  vdDlgBlocks(&ed.d, ed.wnd, false);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(static_cast<VWindow*>(ed.wnd)->invalid);
  EXPECT_EQ(vdViewOf(&ed.d)->ignoreNextClick, 0);
}

TEST_F(DialogTest, ADialogKindOpensWhereItWasLastLeft) {
  POINT seen{};
  g_script = {[&](CadDlgForm& f) {
                seen = POINT{f.x, f.y};
                f.x = 300;
                f.y = 120;
                return kVdDlgCancel;
              },
              [&](CadDlgForm& f) {
                seen = POINT{f.x, f.y};
                return kVdDlgCancel;
              }};
  const POINT first = vdDlgRememberedPos(1918);
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805);
  if (first.x < 0) {
    EXPECT_EQ(seen.x, -1);  // centred by the host the first time
  }
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805);
  EXPECT_EQ(seen.x, 300);
  EXPECT_EQ(seen.y, 120);
}

// A property sheet opens at the same screen place every time, wherever it was
// left before; while it stays open, turning its pages keeps it where the user
// moved it. A remembered place of one of its page kinds does not apply.
TEST_F(DialogTest, PropertySheetsOpenAtTheirFixedPlace) {
  struct Case {
    const char* sheet;
    int command, other_page;
  } cases[] = {{"dimension styles", 807, 1}, {"drafting settings", 956, 1}, {"settings", 951, 1}};
  for (const Case& c : cases) {
    std::vector<POINT> seen;
    for (int opening = 0; opening < 2; ++opening) {
      g_script = {[&](CadDlgForm& f) {
                    seen.push_back(POINT{f.x, f.y});
                    f.x = 400, f.y = 300;  // the user drags the sheet away
                    if (CadDlgField* page = FieldOf(f, kVdDlgPageField)) page->value = c.other_page;
                    return kVdDlgPageField;
                  },
                  [&](CadDlgForm& f) {
                    seen.push_back(POINT{f.x, f.y});
                    return kVdDlgCancel;
                  }};
      CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), c.command);
    }
    ASSERT_EQ(seen.size(), 4u) << c.sheet;
    for (int i : {0, 2}) {
      EXPECT_EQ(seen[size_t(i)].x, 200) << c.sheet << " opening " << i / 2;
      EXPECT_EQ(seen[size_t(i)].y, 20) << c.sheet << " opening " << i / 2;
    }
    for (int i : {1, 3}) {
      EXPECT_EQ(seen[size_t(i)].x, 400) << c.sheet << " after turning a page";
      EXPECT_EQ(seen[size_t(i)].y, 300) << c.sheet << " after turning a page";
    }
  }
}

// A sheet's tab shows at most 31 bytes of its host text, cut before a
// character it would split; a shorter text is shown whole.
TEST_F(DialogTest, SheetTabsKeepAtMostThirtyOneBytesOfTheirTitle) {
  struct Case {
    const char* sheet;
    int command, text_id, tab;
  } cases[] = {{"dimension styles", 807, 5233, 0}, {"drafting settings", 956, 29004, 0}, {"settings", 951, 27302, 0}};
  // 30 ASCII bytes, then a two-byte character that would end at byte 32.
  const std::string title = std::string(30, 'x') + "\xC3\xA9 and more";
  for (const Case& c : cases) {
    for (const std::string& text : {title, std::string("Short")}) {
      vdSetHostString(c.text_id, text.c_str());
      std::string shown = "(none)";
      g_script = {[&](CadDlgForm& f) {
        CadDlgField* tabs = FieldOf(f, kVdDlgPageField);
        if (tabs && c.tab < tabs->item_count) shown = tabs->items[c.tab];
        return kVdDlgCancel;
      }};
      CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), c.command);
      EXPECT_EQ(shown, text.size() > 31 ? std::string(30, 'x') : text) << c.sheet;
    }
    vdSetHostString(c.text_id, nullptr);
  }
}

// The colour lists of the attribute, dimension style and properties dialogs
// offer ByLayer, ByBlock and colours 1 to 254: a host that answers 255 anyway
// leaves the colour as it was, 254 is taken.
TEST_F(DialogTest, ColourListsHaveNoColour255) {
  CDimStyle* s = ed.d.GetCurDimStyle();
  ASSERT_TRUE(s);
  s->PutColor(1, 5);
  s->PutColor(2, 6);
  bool flagged = false;
  g_script = {[](CadDlgForm& f) {
                FieldOf(f, kVdDlgPageField)->value = 1;
                return kVdDlgPageField;
              },
              [&](CadDlgForm& f) {
                CadDlgField* line = FieldOf(f, 203);
                CadDlgField* ext = FieldOf(f, 213);
                if (!line || !ext) return kVdDlgCancel;
                flagged = (line->flags & CAD_DLG_COLOR_LIST) && (ext->flags & CAD_DLG_COLOR_LIST);
                line->value = 255;
                ext->value = 254;
                return kVdDlgOk;
              }};
  vdDlgDimStyle(&ed.d, ed.wnd, 0);
  EXPECT_TRUE(flagged);
  EXPECT_EQ(s->Color(1), 5);
  EXPECT_EQ(s->Color(2), 254);

  // The frame keeps a colour 255 the field was shown with.
  vdDlgForm f(1, "t");
  f.Color(10, "c", 255, 7, CAD_DLG_COLOR_LIST);
  f.Color(11, "d", 3, 7, CAD_DLG_COLOR_LIST);
  g_script = {[](CadDlgForm& form) {
    FieldOf(form, 11)->value = 255;
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgAsk(&ed.d, ed.wnd, f), kVdDlgOk);
  EXPECT_EQ(f.ValueOf(10), 255);
  EXPECT_EQ(f.ValueOf(11), 3);
}

// The picker shows the chosen colour's swatch and RGB line, ByLayer in the
// current layer's colour, and follows each pick; ByLayer and ByBlock cannot be
// chosen where they are not offered.
TEST_F(DialogTest, ColourPickerShowsTheRgbOfEachPick) {
  static_cast<CLayer*>(ed.d.layers()->GetCurrent())->PutColor(1);
  ed.d.cur_color = 256;
  std::vector<std::string> lines;
  uint32_t swatch = 0;
  std::vector<uint32_t> field_swatches;
  g_script = {[&](CadDlgForm& f) {
                lines.push_back(FieldOf(f, 202)->label);
                const CadDlgField* s = FieldOf(f, 126);
                if (s && s->pixels) swatch = s->pixels[0];
                const CadDlgField* c = FieldOf(f, 125);
                if (c->pixels) field_swatches.assign(c->pixels, c->pixels + size_t(c->width) * size_t(c->height));
                FieldOf(f, 125)->value = 5;
                return 125;
              },
              [&](CadDlgForm& f) {
                lines.push_back(FieldOf(f, 202)->label);
                EXPECT_EQ(FieldOf(f, 125)->value, 5);
                return kVdDlgOk;
              }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 803), 1);
  EXPECT_EQ(ed.d.cur_color, 5);
  EXPECT_EQ(lines, (std::vector<std::string>{"RGB = FF0000  (255, 0, 0)", "RGB = 0000FF  (0, 0, 255)"}));
  EXPECT_EQ(swatch, 0xFFFF0000u);  // ByLayer in the layer's red
  // The colour field itself shows ByLayer and ByBlock in the picker's swatch colours.
  ASSERT_EQ(field_swatches.size(), 257u);
  EXPECT_EQ(field_swatches[256], 0xFFFF0000u);
  const uint32_t zero = vdGetColorRGB(0);
  EXPECT_EQ(field_swatches[0], 0xFF000000u | ((zero & 0xFF) << 16) | (zero & 0xFF00) | ((zero >> 16) & 0xFF));

  // A layer turned off keeps its colour negated: ByLayer is still its red.
  static_cast<CLayer*>(ed.d.layers()->GetCurrent())->m_color = -1;
  ed.d.cur_color = 256;
  lines.clear();
  swatch = 0;
  g_script = {[&](CadDlgForm& f) {
    lines.push_back(FieldOf(f, 202)->label);
    const CadDlgField* s = FieldOf(f, 126);
    if (s && s->pixels) swatch = s->pixels[0];
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 803);
  EXPECT_EQ(lines, (std::vector<std::string>{"RGB = FF0000  (255, 0, 0)"}));
  EXPECT_EQ(swatch, 0xFFFF0000u);
  static_cast<CLayer*>(ed.d.layers()->GetCurrent())->m_color = 1;

  int color = 9;
  g_script = {[](CadDlgForm& f) {
                FieldOf(f, 125)->value = 256;
                return 125;
              },
              [](CadDlgForm& f) {
                EXPECT_EQ(FieldOf(f, 125)->value, 9);
                return kVdDlgOk;
              }};
  EXPECT_EQ(vdDlgColor(&ed.d, ed.wnd, &color, 0), 1);
  EXPECT_EQ(color, 9);
}

TEST_F(DialogTest, ColourCommandSetsTheColourOfNewEntitiesOnlyOnOk) {
  struct Case {
    int answer, chosen, expect;
  } cases[] = {{kVdDlgOk, 5, 5}, {kVdDlgOk, 256, 256}, {kVdDlgOk, 0, 0}, {kVdDlgCancel, 9, 256},
               {kVdDlgClosed, 9, 256}, {kVdDlgOk, 300, 256}, {kVdDlgOk, 255, 255}};
  for (const Case& c : cases) {
    ed.d.cur_color = 256;
    g_script = {[&](CadDlgForm& f) {
      CadDlgField* colour = FieldOf(f, 125);
      EXPECT_TRUE(colour && colour->kind == CAD_DLG_COLOR && colour->value == 256);
      colour->value = c.chosen;
      return c.answer;
    }};
    CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 803);
    EXPECT_EQ(ed.d.cur_color, c.expect) << c.answer << " " << c.chosen;
  }
  // Pickers for a layer colour refuse ByLayer and ByBlock.
  int colour = 3;
  g_script = {[](CadDlgForm& f) {
    FieldOf(f, 125)->value = 256;
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgColor(&ed.d, ed.wnd, &colour, 0), 0);
  EXPECT_EQ(colour, 3);
}

TEST_F(DialogTest, LayerManagerEditsCreatesAndRefusesThroughComeBackCodes) {
  CTable* layers = ed.d.layers();
  const size_t before = vdDlgTableRecords(layers).size();
  g_script = {
      [](CadDlgForm&) { return 104; },  // New
      [](CadDlgForm& f) {               // the new layer is shown: rename, colour, lock
        EXPECT_STREQ(FieldOf(f, 126)->text, "Layer 1");
        std::snprintf(FieldOf(f, 126)->text, 256, "%s", "Roads");
        FieldOf(f, 127)->value = 3;
        FieldOf(f, 131)->value = 1;
        return 106;  // make it current
      },
      [](CadDlgForm& f) {
        // Renamed to a name in use, it holds OK back until it is renamed again.
        CadDlgField* list = FieldOf(f, 102);
        EXPECT_GE(ItemOf(list, "Roads"), 0);
        std::snprintf(FieldOf(f, 126)->text, 256, "%s", "0");
        return kVdDlgOk;
      },
      [](CadDlgForm& f) {
        std::snprintf(FieldOf(f, 126)->text, 256, "%s", "Roads");
        return kVdDlgOk;
      },
  };
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801), 1);
  EXPECT_TRUE(g_script.empty());
  ASSERT_EQ(vdDlgTableRecords(layers).size(), before + 1);
  CTableRec* roads = layers->GetByName("Roads");
  ASSERT_NE(roads, nullptr);
  EXPECT_EQ(layers->GetCurrent(), roads);
  EXPECT_EQ(CadLayerGetColor(vdRecordHandle<CadLayer>(roads)), 3);
  EXPECT_EQ(CadLayerGetLock(vdRecordHandle<CadLayer>(roads)), 1);
  EXPECT_EQ(ed.d.modified, 1);
  EXPECT_EQ(g_formsAsked, (std::vector<int>{1915, 1915, 1915, 1915}));

  // The current layer cannot be deleted: the manager stays open with a warning.
  g_script = {[](CadDlgForm&) { return 105; }, [](CadDlgForm&) { return kVdDlgCancel; }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  EXPECT_NE(layers->GetByName("Roads"), nullptr);
  EXPECT_FALSE(roads->IsDeleted());
}

// A new layer is named "Layer N" whatever language the host's texts are in;
// OK marks the drawing as changed even when nothing was edited, Cancel does not.
TEST_F(DialogTest, LayerManagerNamesNewLayersAndCountsOkAsAChange) {
  CadSetString(4514, "Strato");
  g_script = {[](CadDlgForm&) { return 104; }, [](CadDlgForm&) { return kVdDlgCancel; }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  CadSetString(4514, nullptr);
  CTableRec* made = ed.d.layers()->GetByName("Layer 1");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(ed.d.layers()->GetCurrent(), made);  // not made current

  struct Case {
    int answer, modified;
  } cases[] = {{kVdDlgOk, 1}, {kVdDlgCancel, 0}, {kVdDlgClosed, 0}};
  for (const Case& c : cases) {
    ed.d.modified = 0;
    g_script = {[&](CadDlgForm&) { return c.answer; }};
    CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
    EXPECT_EQ(ed.d.modified, c.modified) << "answer " << c.answer;
  }
}

// The current layer's line and the entity count fill the host's texts, which
// may put their field anywhere.
TEST_F(DialogTest, LayerManagerFillsTheHostsCurrentAndCountTexts) {
  CadSetString(27411, "Strato corrente «%s»");
  CadSetString(4713, "%d entità sullo strato");
  CadLayer roads = CadAddLayer(vdToHandle(&ed.d), "Strade", 7, 0, -3);
  CadSetCurLayer(vdToHandle(&ed.d), roads);
  std::string current, count;
  g_script = {[&](CadDlgForm& f) {
    current = FieldOf(f, 107)->label;
    count = FieldOf(f, 135)->label;
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  CadSetString(27411, nullptr);
  CadSetString(4713, nullptr);
  EXPECT_EQ(current, "Strato corrente «Strade»");
  EXPECT_EQ(count, "0 entità sullo strato");
}

using dlg_test::CaptureMessages;  // message boxes answered OK and kept, in order

// With Layer 1 to Layer 4999 all taken, New adds no nameless layer and says why.
TEST_F(DialogTest, LayerManagerNewSaysWhenEveryLayerNameIsTaken) {
  std::vector<std::string>& messages = CaptureMessages();
  for (int n = 1; n < 5000; ++n)
    ASSERT_NE(CadAddLayer(vdToHandle(&ed.d), ("Layer " + std::to_string(n)).c_str(), 7, 0, -3), nullptr);
  const size_t before = vdDlgTableRecords(ed.d.layers()).size();
  vdEngine().last_error = 0;
  g_script = {[](CadDlgForm&) { return 104; }, [](CadDlgForm&) { return kVdDlgCancel; }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(vdDlgTableRecords(ed.d.layers()).size(), before);
  EXPECT_EQ(messages, (std::vector<std::string>{vdDlgLabel(1002, "A record of this name exists already.")}));
}

// Purge removes every layer that can go and says so when none can; the filter
// lists the layers in use or the unused ones, with both counts.
TEST_F(DialogTest, LayerManagerPurgesAndFilters) {
  std::vector<std::string>& messages = CaptureMessages();
  CTable* layers = ed.d.layers();
  for (const char* name : {"A", "B", "C"}) ASSERT_NE(CadAddLayer(vdToHandle(&ed.d), name, 7, 0, -3), nullptr);
  CadSetCurLayer(vdToHandle(&ed.d), vdRecordHandle<CadLayer>(layers->GetByName("B")));
  layers->GetByName("C")->AddRef();
  std::vector<std::string> listed;
  std::string counts;
  g_script = {
      [](CadDlgForm& f) {
        FieldOf(f, 110)->value = 2;  // unused layers
        return 110;
      },
      [&](CadDlgForm& f) {
        CadDlgField* list = FieldOf(f, 102);
        for (int i = 0; list && i < list->item_count; ++i) {
          const std::string row = list->items[i];
          listed.push_back(row.substr(0, row.find("   ")));
        }
        counts = FieldOf(f, 108)->label;
        FieldOf(f, 110)->value = 0;
        return 110;
      },
      [](CadDlgForm&) { return 109; },  // purge
      [](CadDlgForm&) { return 109; },  // again: nothing left to purge
      [](CadDlgForm&) { return kVdDlgCancel; },
  };
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "C"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "A"), listed.end());
  EXPECT_NE(counts.find(std::to_string(listed.size()) + " listed"), std::string::npos) << counts;
  // The standard layer, the current one and the one in use stay.
  EXPECT_TRUE(layers->GetByName("A") == nullptr || layers->GetByName("A")->IsDeleted());
  EXPECT_FALSE(layers->GetByName("B")->IsDeleted());
  EXPECT_NE(layers->GetByName("0"), nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{"No layer(s) to purge."}));
}

// The details show a layer off by either hide bit and locked by either switch;
// a change holds at once (Cancel keeps it), and what the user did not touch is
// not written back.
TEST_F(DialogTest, LayerManagerShowsAndEditsTheLayerStatesInPlace) {
  CTable* layers = ed.d.layers();
  CLayer* hidden = static_cast<CLayer*>(vdRecord(CadAddLayer(vdToHandle(&ed.d), "Hidden", 7, 0, -3)));
  CLayer* held = static_cast<CLayer*>(vdRecord(CadAddLayer(vdToHandle(&ed.d), "Held", 7, 0, -3)));
  ASSERT_TRUE(hidden && held);
  hidden->m_flags |= kLayHidden2;  // the second hide bit alone
  held->m_sourceLock = 1;          // locked by the second switch only
  held->PutLineweight(211);
  CadSetCurLayer(vdToHandle(&ed.d), vdToHandle(hidden));
  ed.d.modified = 0;
  struct Seen {
    int off = -1, locked = -1, weight = -1, weight_items = -1;
    bool has_samples = false;
  } first, second;
  g_script = {
      [&](CadDlgForm& f) {
        first.off = FieldOf(f, 130)->value;
        first.has_samples = FieldOf(f, 102)->pixels && (FieldOf(f, 102)->flags & CAD_DLG_ROW_PICTURES);
        FieldOf(f, 130)->value = 0;  // switch it on
        return 130;
      },
      [&](CadDlgForm& f) {  // pick the held layer
        FieldOf(f, 102)->value = ItemOf(FieldOf(f, 102), "Held");
        return 102;
      },
      [&](CadDlgForm& f) {
        second.locked = FieldOf(f, 131)->value;
        second.weight = FieldOf(f, 128)->value;
        second.weight_items = FieldOf(f, 128)->item_count;
        second.has_samples = FieldOf(f, 128)->pixels != nullptr;
        return 102;  // an answer that edits nothing
      },
      [&](CadDlgForm& f) {
        FieldOf(f, 131)->value = 0;  // unlock: the second switch still holds
        FieldOf(f, 132)->value = 1;  // not printable, then leave with Cancel
        return kVdDlgCancel;
      },
  };
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801), 0);
  EXPECT_EQ(first.off, 1);
  EXPECT_TRUE(hidden->IsShown());
  EXPECT_EQ(hidden->m_flags & (kLayOff | kLayHidden2), 0);
  EXPECT_EQ(second.locked, 1);
  EXPECT_EQ(second.weight, second.weight_items - 1);  // 211 is the last lineweight
  EXPECT_TRUE(second.has_samples);  // each lineweight row shows its line
  EXPECT_TRUE(first.has_samples);   // each layer row its state icons and colour
  EXPECT_EQ(held->m_flags & kLayLocked, 0);            // never set by merely showing it
  EXPECT_EQ(CadLayerGetLock(vdToHandle(held)), 1);
  EXPECT_EQ(CadLayerGetPrintable(vdToHandle(held)), 0);
  EXPECT_EQ(ed.d.modified, 1);
  EXPECT_EQ(layers->GetCurrent(), hidden);
}

// Names equal but for case keep the manager open, whichever way it is left, until
// one is renamed; a refused delete says why.
TEST_F(DialogTest, LayerManagerKeepsOpenOnCaseClashesAndSaysWhyADeleteFails) {
  std::vector<std::string>& messages = CaptureMessages();
  CTable* layers = ed.d.layers();
  CadLayer walls = CadAddLayer(vdToHandle(&ed.d), "Walls", 7, 0, -3);
  CadLayer other = CadAddLayer(vdToHandle(&ed.d), "Other", 7, 0, -3);
  ASSERT_TRUE(walls && other);
  CadLayerPutName(other, "WALLS");
  CadSetCurLayer(vdToHandle(&ed.d), walls);
  g_script = {
      [](CadDlgForm&) { return 105; },  // the current layer
      [](CadDlgForm& f) {
        FieldOf(f, 102)->value = ItemOf(FieldOf(f, 102), "0");
        return 102;
      },
      [](CadDlgForm&) { return 105; },           // the standard layer
      [](CadDlgForm&) { return kVdDlgCancel; },  // refused: the names clash
      [](CadDlgForm&) { return kVdDlgClosed; },  // again
      [](CadDlgForm& f) {
        FieldOf(f, 102)->value = ItemOf(FieldOf(f, 102), "WALLS");
        return 102;
      },
      [](CadDlgForm& f) {
        std::snprintf(FieldOf(f, 126)->text, 256, "%s", "Walls 2");
        return kVdDlgCancel;
      },
  };
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  vdSetHostProvider(HostProvider{});
  EXPECT_TRUE(g_script.empty());
  EXPECT_EQ(g_formsAsked.size(), 7u);
  EXPECT_EQ(messages, (std::vector<std::string>{"The current layer cannot be deleted.",
                                                "The standard layer cannot be deleted.",
                                                "Two layers have the same name. Rename one of them.",
                                                "Two layers have the same name. Rename one of them."}));
  EXPECT_STREQ(vdRecord(other)->GetName(), "Walls 2");
  EXPECT_FALSE(vdRecord(walls)->IsDeleted());
  EXPECT_NE(layers->GetByName("0"), nullptr);
}

// Renaming in the manager takes a name another layer has but for case; leaving
// then warns and keeps the dialog open until one is renamed again. Help asks
// the host without a topic and leaves the dialog open.
TEST_F(DialogTest, LayerManagerRenamesIntoACaseClashAndAsksTheHostsHelp) {
  std::vector<std::string>& messages = CaptureMessages();
  static int helps;
  helps = 0;
  CadOnEventGetHelp([](CadDwg, const char* topic) {
    EXPECT_STREQ(topic, "");
    return ++helps;
  });
  CadLayer roads = CadAddLayer(vdToHandle(&ed.d), "Roads", 7, 0, -3);
  CadLayer kerbs = CadAddLayer(vdToHandle(&ed.d), "Kerbs", 7, 0, -3);
  ASSERT_TRUE(roads && kerbs);
  CadSetCurLayer(vdToHandle(&ed.d), kerbs);
  std::string nameShown;
  g_script = {
      [](CadDlgForm& f) {
        std::snprintf(FieldOf(f, 126)->text, 256, "%s", "ROADS");
        return 126;  // the name's edit ended
      },
      [&](CadDlgForm& f) {
        nameShown = FieldOf(f, 126)->text;
        return 9;  // Help
      },
      [](CadDlgForm&) { return kVdDlgCancel; },  // refused: the names clash
      [](CadDlgForm& f) {
        std::snprintf(FieldOf(f, 126)->text, 256, "%s", "Kerbs");
        return kVdDlgCancel;
      },
  };
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801), 0);
  vdSetHostProvider(HostProvider{});
  CadOnEventGetHelp(nullptr);
  EXPECT_TRUE(g_script.empty());
  EXPECT_EQ(nameShown, "ROADS");
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(messages, (std::vector<std::string>{"Two layers have the same name. Rename one of them."}));
  EXPECT_STREQ(vdRecord(kerbs)->GetName(), "Kerbs");
  EXPECT_STREQ(vdRecord(roads)->GetName(), "Roads");
}

TEST_F(DialogTest, LineweightDialogKeepsTheDrawingOnCancelAndStoresOnOk) {
  ed.d.cur_lweight = 7;  // not one of the list: the list opens on ByLayer
  ed.d.lw_default = 25;
  g_script = {[](CadDlgForm& f) {
    EXPECT_EQ(FieldOf(f, 101)->value, 0);
    FieldOf(f, 104)->value = 0;
    FieldOf(f, 105)->value = 1;
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805);
  EXPECT_EQ(ed.d.lw_default, 25);
  EXPECT_EQ(ed.d.lw_display, 0);
  EXPECT_EQ(ed.d.cur_lweight, 7);
  g_script = {[](CadDlgForm& f) {
    FieldOf(f, 101)->value = vdDlgSelectLineweight(50);
    std::snprintf(FieldOf(f, 106)->text, 256, "%s", "99");
    return kVdDlgOk;
  }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805), 1);
  EXPECT_EQ(ed.d.cur_lweight, 50);
  EXPECT_EQ(ed.d.lw_scale, 20u);  // display scale kept within 2..20
  // While open, the display switch and the applied default reach the drawing
  // at once; Cancel puts them back.
  g_script = {[](CadDlgForm& f) {
                FieldOf(f, 105)->value = 1;
                return 105;
              },
              [&](CadDlgForm& f) {
                EXPECT_EQ(ed.d.lw_display, 1);
                FieldOf(f, 104)->value = 0;  // 0.00 mm
                return 108;
              },
              [&](CadDlgForm& f) {
                EXPECT_EQ(ed.d.lw_default, 0);
                EXPECT_NE(std::strstr(FieldOf(f, 107)->label, vdDlgLineweightName(50).c_str()), nullptr);
                return kVdDlgCancel;
              }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805), 0);
  EXPECT_TRUE(g_script.empty());
  EXPECT_EQ(ed.d.lw_display, 0);
  EXPECT_EQ(ed.d.lw_default, 25);
  EXPECT_EQ(ed.d.cur_lweight, 50);
}

TEST_F(DialogTest, LinetypeManagerImportsFromAFileAndDeletesWithDirtyFlagEvenOnCancel) {
  const std::string path = ::testing::TempDir() + "dlg_test.lin";
  {
    std::ofstream out(path, std::ios::binary);
    out << ";; comment\n*DASHED,Dashed __ __ __\nA,.5,-.25\n*BORDER,Border\nA,.5,-.25,.5,-.25,0,-.25\n";
  }
  HostAnswersOpenFile(path);
  g_script = {
      [](CadDlgForm&) { return 103; },  // Load...
      [](CadDlgForm& f) {               // the import list, sorted: BORDER, DASHED
        EXPECT_EQ(f.id, 1917);
        EXPECT_STREQ(FieldOf(f, 135)->label, "0 checked");
        // The first entry is shown with its definition and a sample of it.
        EXPECT_STREQ(FieldOf(f, 111)->text, "BORDER");
        EXPECT_STREQ(FieldOf(f, 115)->text, "A,.5,-.25,.5,-.25,0,-.25");
        const CadDlgField* sample = FieldOf(f, 122);
        EXPECT_TRUE(sample && sample->pixels &&
                    std::count(sample->pixels, sample->pixels + sample->width * sample->height, 0xFF000000u) > 20);
        return 133;  // check all
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(FieldOf(f, 135)->label, "2 checked");
        return 134;  // clear all
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(FieldOf(f, 135)->label, "0 checked");
        CadDlgField* list = FieldOf(f, 108);
        EXPECT_TRUE(list && (list->flags & CAD_DLG_ROW_PICTURES) && list->width == 13 && list->height == 14);
        list->value = ItemOf(list, "DASHED");
        EXPECT_EQ(list->value, 1);
        std::snprintf(list->text, 256, "%s", "click 40");  // on the name: selects only
        return 108;
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(FieldOf(f, 111)->text, "DASHED");
        EXPECT_STREQ(FieldOf(f, 135)->label, "0 checked");
        CadDlgField* list = FieldOf(f, 108);
        EXPECT_EQ(list->value, 1);
        std::snprintf(list->text, 256, "%s", "click 6");  // on its box: toggles
        return 108;
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(FieldOf(f, 111)->text, "DASHED");
        EXPECT_STREQ(FieldOf(f, 135)->label, "1 checked");
        // The checked row's box differs from the unchecked one's.
        const CadDlgField* list = FieldOf(f, 108);
        const size_t one = size_t(list->width) * size_t(list->height);
        EXPECT_FALSE(std::equal(list->pixels, list->pixels + one, list->pixels + one));
        return kVdDlgOk;
      },
      [&](CadDlgForm& f) {
        // The list filled again shows the current linetype; DASHED is listed.
        EXPECT_STREQ(FieldOf(f, 111)->text, ed.d.linetypes()->GetCurrent()->GetName());
        CadDlgField* list = FieldOf(f, 108);
        list->value = ItemOf(list, "DASHED");
        EXPECT_GE(list->value, 0);
        return 108;
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(FieldOf(f, 111)->text, "DASHED");
        std::snprintf(FieldOf(f, 117)->text, 8, "5000");  // outside 0.0001 to 1000: ignored
        return 108;
      },
      [](CadDlgForm& f) {
        EXPECT_STREQ(FieldOf(f, 117)->text, "1.0000");
        return 104;  // delete it
      },
      [](CadDlgForm&) { return kVdDlgCancel; },
  };
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 804);
  vdSetHostProvider(HostProvider{});
  CTableRec* dashed = ed.d.linetypes()->GetByName("DASHED");
  ASSERT_NE(dashed, nullptr);
  EXPECT_TRUE(dashed->IsDeleted());
  EXPECT_EQ(ed.d.modified, 1);  // a deletion counts even when cancelled
  EXPECT_EQ(ed.d.linetypes()->GetByName("BORDER"), nullptr);
  std::remove(path.c_str());
}

// The import's chooser starts in the engine's own folder with the host's
// filter of linetype files, and a name typed without its extension is the
// ".lin" file of that name.
TEST_F(DialogTest, LinetypeImportChoosesAFileOfTheEngineFolder) {
  const std::string base = ::testing::TempDir() + "dlg_lin_default_ext";
  {
    std::ofstream out(base + ".lin", std::ios::binary);
    out << "*FENCE,Fence ---- \xc3\xa8\nA,.5,-.25\n";
  }
  static std::string s_base, s_filter, s_initial;
  s_base = base;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char* filter, char* out, int cap) {
    s_filter = filter ? filter : "";
    s_initial = out;
    std::snprintf(out, size_t(cap), "%s", s_base.c_str());
    return 1;
  };
  vdSetHostProvider(host);
  CadSetString(17, "Tipi di linea (*.lin)|*.lin");
  std::string listed, description, path;
  g_script = {[](CadDlgForm&) { return 103; },  // Load...
              [&](CadDlgForm& f) {
                EXPECT_EQ(f.id, 1917);
                const CadDlgField *name = FieldOf(f, 111), *descr = FieldOf(f, 113), *file = FieldOf(f, 132);
                listed = name ? name->text : "";
                description = descr ? descr->text : "";
                path = file && file->label ? file->label : "";
                return kVdDlgCancel;
              },
              [](CadDlgForm&) { return kVdDlgCancel; }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 804);
  vdSetHostProvider(HostProvider{});
  CadSetString(17, nullptr);
  EXPECT_EQ(s_filter, "Tipi di linea (*.lin)|*.lin");
  EXPECT_EQ(s_initial, vdGetModulePath() + "/");
  EXPECT_EQ(listed, "FENCE");
  EXPECT_EQ(description, "Fence ---- \xc3\xa8");
  EXPECT_EQ(path, base + ".lin");
  std::remove((base + ".lin").c_str());
}

// The list filter of the linetype and point style managers: all records, the
// referenced ones, the unreferenced ones; the choice is kept for the next opening.
// A double click on a row of the layer, linetype or point style manager makes
// its record current; a single click only shows it.
TEST_F(DialogTest, ADoubleClickOnAManagersRowMakesItCurrent) {
  CTableRec* roads = vdRecord(CadAddLayer(vdToHandle(&ed.d), "Roads", 7, 0, -3));
  CTableRec* fence = ed.d.AddLinetypeNamed("FENCE", "", "A,1,-1");
  CPntStyle* pali = ed.d.AddPntStyle(0);
  pali->SetName("pali");
  struct Case {
    int command, list;
    const char* row;
    std::function<const CTableRec*()> current;
    const CTableRec* wanted;
  } cases[] = {{801, 102, "Roads", [&] { return ed.d.layers()->GetCurrent(); }, roads},
               {804, 108, "FENCE", [&] { return ed.d.linetypes()->GetCurrent(); }, fence},
               {808, 111, "pali", [&] { return ed.d.pntstyles()->GetCurrent(); }, pali}};
  for (const Case& c : cases) {
    for (const bool twice : {false, true}) {
      const CTableRec* before = c.current();
      g_script = {[&](CadDlgForm& f) {
                    CadDlgField* list = FieldOf(f, c.list);
                    list->value = ItemOf(list, c.row);
                    EXPECT_GE(list->value, 0) << c.row;
                    if (twice) std::snprintf(list->text, 256, "%s", "double");
                    return c.list;
                  },
                  [](CadDlgForm&) { return kVdDlgCancel; }};
      CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), c.command);
      EXPECT_EQ(c.current(), twice ? c.wanted : before) << c.command << " " << twice;
    }
  }
}

TEST_F(DialogTest, ManagerFiltersListReferencedOrUnreferencedRecords) {
  ed.d.AddLinetypeNamed("USED", "", "A,1,-1")->AddRef();
  ed.d.AddLinetypeNamed("SPARE", "", "A,1,-1");
  CPntStyle* used = ed.d.AddPntStyle(0);
  used->SetName("pali");
  used->AddRef();
  ed.d.AddPntStyle(0)->SetName("picchetti");
  struct Case {
    int command, filter_id, list_id;
    const char *used, *spare;
  } managers[] = {{804, 102, 108, "USED", "SPARE"}, {808, 102, 111, "pali", "picchetti"}};
  for (const Case& c : managers) {
    static const Case* s_case;
    s_case = &c;
    static std::vector<std::vector<bool>> listed;  // per filter: used, spare
    listed.clear();
    auto seen = [](CadDlgForm& f) {
      const CadDlgField* list = FieldOf(f, s_case->list_id);
      bool u = false, sp = false;
      for (int i = 0; list && i < list->item_count; ++i) {
        const std::string row = list->items[i];
        u |= row.rfind(s_case->used, 0) == 0;
        sp |= row.rfind(s_case->spare, 0) == 0;
      }
      listed.push_back({u, sp});
    };
    auto filter = [](CadDlgForm& f, int value) {
      CadDlgField* choice = FieldOf(f, s_case->filter_id);
      if (!choice) {
        ADD_FAILURE() << "no list filter in dialog " << f.id;
        return int(kVdDlgCancel);
      }
      choice->value = value;
      return s_case->filter_id;
    };
    g_script = {[&](CadDlgForm& f) {
                  seen(f);
                  return filter(f, 1);
                },
                [&](CadDlgForm& f) {
                  seen(f);
                  return filter(f, 2);
                },
                [&](CadDlgForm& f) {
                  seen(f);
                  return kVdDlgCancel;
                },
                [&](CadDlgForm& f) {  // opened again: still the unreferenced ones
                  seen(f);
                  return filter(f, 0);
                },
                [](CadDlgForm&) { return kVdDlgCancel; }};
    CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), c.command);
    CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), c.command);
    const std::vector<std::vector<bool>> expected{{true, true}, {true, false}, {false, true}, {false, true}};
    EXPECT_EQ(listed, expected) << c.command;
  }
}

// The current-linetype line speaks the host's words; a deleted linetype gives
// way to the current one.
TEST_F(DialogTest, LinetypeManagerShowsTheCurrentLinetypeAfterADeletion) {
  ed.d.AddLinetypeNamed("TRATTEGGIO", "", "A,1,-1");
  CadSetString(27434, "Tipo di linea corrente: %s");
  static std::string line, shown_after;
  g_script = {[](CadDlgForm& f) {
                line = FieldOf(f, 107)->label;
                CadDlgField* list = FieldOf(f, 108);
                list->value = ItemOf(list, "TRATTEGGIO");
                return 108;
              },
              [](CadDlgForm&) { return 104; },
              [](CadDlgForm& f) {
                shown_after = FieldOf(f, 111)->text;
                return kVdDlgCancel;
              }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 804);
  CadSetString(27434, nullptr);
  const std::string current = ed.d.linetypes()->GetCurrent()->GetName();
  EXPECT_EQ(line, "Tipo di linea corrente: " + current);
  EXPECT_EQ(shown_after, current);
}

TEST_F(DialogTest, BlockImportChoosesAllNoneOrSomeOfTheOtherDrawingsBlocks) {
  const std::string path = ::testing::TempDir() + "dlg_blocks_import.vec";
  {
    CDwgEdit other(1);
    other.AddBlockNamed("oak", MPOINT{0, 0, 0});
    other.AddBlockNamed("pine", MPOINT{1, 1, 0});
    ASSERT_EQ(other.FileSaveAs(path.c_str()), 1);
  }
  HostAnswersOpenFile(path);
  auto rows = [](CadDlgForm& f) {
    EXPECT_EQ(f.id, 1927);
    return std::vector<int>{FieldOf(f, 1000)->value, FieldOf(f, 1001)->value, std::stoi(std::string(FieldOf(f, 112)->label ? FieldOf(f, 112)->label : "-1"))};
  };
  g_script = {
      [](CadDlgForm&) { return 114; },  // the manager's import
      [&](CadDlgForm& f) {
        EXPECT_EQ(rows(f), (std::vector<int>{0, 0, 0}));
        f.x = 300, f.y = 200;  // moved: the next opening is placed as the first again
        return 114;  // choose all
      },
      [&](CadDlgForm& f) {
        EXPECT_EQ(rows(f), (std::vector<int>{1, 1, 2}));
        EXPECT_EQ(f.x, -1);
        return 115;  // choose none
      },
      [&](CadDlgForm& f) {
        EXPECT_EQ(rows(f), (std::vector<int>{0, 0, 0}));
        FieldOf(f, 1001)->value = 1;
        return 1001;  // a click on the second check box
      },
      [&](CadDlgForm& f) {
        EXPECT_EQ(rows(f), (std::vector<int>{0, 1, 1}));
        return kVdDlgOk;
      },
      [](CadDlgForm&) { return kVdDlgCancel; },  // the manager closed
  };
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 811);
  vdSetHostProvider(HostProvider{});
  EXPECT_TRUE(g_script.empty());
  EXPECT_EQ(ed.d.blocks()->GetByName("oak"), nullptr);
  EXPECT_NE(ed.d.blocks()->GetByName("pine"), nullptr);
  std::remove(path.c_str());
}

TEST(LinetypeFile, EntriesOfHostileAndOddFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"plain", "*A,a\nA,1,-1\n*B,b\nA,2,-2\n", {"A", "B"}},
      {"empty line after header drops it", "*A,a\n\nA,1,-1\n*B,b\nA,1\n", {"B"}},
      {"comment of 3 characters becomes the definition", "*A,a\n;; x\nA,1,-1\n", {"A"}},
      {"header without comma is skipped", "*A\nA,1,-1\n", {}},
      {"unterminated last line", "*A,a\nA,1,-1", {}},
      {"sorted case-blind", "*b,x\nA,1\n*A,y\nA,1\n", {"A", "b"}},
      {"binary noise", std::string("*\x01,\xff\0\n\x80\x80\x80\n\0\0*", 13), {"\x01"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const vdLinFileEntry& e : vdParseLinText(c.text)) got.push_back(e.name);
    EXPECT_EQ(got, c.names) << c.name;
  }
  // At most 300 entries; long lines are cut.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "*L" + std::to_string(i) + "," + std::string(900, 'd') + "\nA,1,-1\n";
  const std::vector<vdLinFileEntry> entries = vdParseLinText(many, false);
  ASSERT_EQ(entries.size(), 300u);
  EXPECT_EQ(entries[0].description.size(), 63u);  // the entry's 64 bytes
  EXPECT_TRUE(vdReadLinFile("/nonexistent/none.lin").empty());
}

TEST_F(DialogTest, DrawingInformationReportsAnEmptyUnsavedDrawing) {
  const std::string text = vdDrawingInfoText(&ed.d);
  EXPECT_NE(text.find("X=0.00   Y=0.00   Z=0.00"), std::string::npos);
  EXPECT_NE(text.find("0 bytes"), std::string::npos);
  EXPECT_NE(text.find("00-00-0 at 00:00:00"), std::string::npos);
  // Centred at every opening: a place the user gave it is not kept.
  for (int opening = 0; opening < 2; ++opening) {
    g_script = {[](CadDlgForm& f) {
      EXPECT_GT(f.field_count, 5);
      EXPECT_EQ(f.x, -1);
      EXPECT_EQ(f.y, -1);
      f.x = 300, f.y = 200;
      return kVdDlgOk;
    }};
    CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 955);
  }
  EXPECT_EQ(g_formsAsked, (std::vector<int>{1982, 1982}));
  EXPECT_EQ(ed.d.modified, 0);
}

// The report's lines in their order, with the version line only for the codes it
// names (in any case) and the code page's name by number.
TEST_F(DialogTest, DrawingInformationNamesVersionAndCodePage) {
  struct Case {
    const char* code;
    int page;
    const char* version;  // empty: no version line
    const char* page_name;
  };
  const Case cases[] = {
      {"AC1015", 30, "2000", "ansi_1252"}, {"ac1015", 25, "2000", "ksc5601"}, {"AC1002", 2, "2.5", "iso8859-1"},
      {"AC1003", 10, "2.6", "iso8859-9"},  {"AC1004", 40, "9", "ANSI_949"},   {"AC1006", 41, "10", "ANSI_950"},
      {"AC1009", 33, "12", "ansi_1254"},   {"AC1012", 1, "13", "ascii"},      {"AC1014", 23, "14", "mac-roman"},
      {"AC1018", 35, "", "undefined"},     {"", 0, "", "undefined"},          {"AC1015", 42, "2000", "undefined"},
  };
  for (const Case& c : cases) {
    std::snprintf(ed.d.header_rec.version_code, sizeof ed.d.header_rec.version_code, "%s", c.code);
    ed.d.header_rec.code_page = static_cast<int16_t>(c.page);
    const std::string text = vdDrawingInfoText(&ed.d);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
      end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << c.code;
      lines.push_back(text.substr(at, end - at));
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("File name: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Folder: ", 0), 0u);
    std::vector<std::string> expected = {lines[0], lines[1]};
    if (*c.version) expected.push_back(std::string("DWG version: ") + c.version);
    if (vdEngine().file_version) expected.push_back("File format version: " + std::to_string(vdEngine().file_version));
    for (const char* rest : {"File size: 0 bytes", "", "Created: 00-00-0 at 00:00:00",
                             "Last updated: 00-00-0 at 00:00:00", "Editing time: 0 days 0 hours 00 mins 00 secs",
                             "-----------", "Upper right corner:", "X=0.00   Y=0.00   Z=0.00", "Lower left corner:",
                             "X=0.00   Y=0.00   Z=0.00", "-----------"}) {
      expected.push_back(*rest ? rest : std::string("Code page: ") + c.page_name);
    }
    ASSERT_GE(lines.size(), expected.size() + 1) << c.code;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << c.code << " line " << i;
    EXPECT_EQ(lines[expected.size()].rfind("Entities: 0 (", 0), 0u) << lines[expected.size()];
  }
}

// The lineweight sample is v x scale / 100 pixels thick, the Default row
// following the drawing's default, and is kept inside its box.
TEST(LineweightSample, ThicknessFollowsTheValueAndTheDisplayScale) {
  const int w = kVdLineweightSampleWidth, h = kVdLineweightSampleHeight;
  struct Case {
    int value, default_value, scale, rows, layer = 0;
  } cases[] = {{211, 25, 2, 4},      {211, 25, 20, h - 2}, {-3, 50, 10, 5}, {-1, 50, 10, 1}, {0, 50, 10, 1},
               {-1, 50, 10, 10, 100}, {-1, 50, 10, 5, -3}, {-2, 50, 10, 1, 100}};  // ByLayer: the layer's
  for (const Case& c : cases) {
    const std::vector<uint32_t> px = vdLineweightSample(c.value, c.default_value, c.scale, w, h, c.layer);
    ASSERT_EQ(px.size(), size_t(w) * size_t(h));
    int rows = 0;
    for (int y = 0; y < h; ++y) rows += px[size_t(y) * size_t(w) + size_t(w / 2)] == 0xFF000000u;
    EXPECT_EQ(rows, c.rows) << c.value << " at " << c.scale;
    EXPECT_EQ(px[size_t(h / 2) * size_t(w) + 2], 0xFFFFFFFFu);      // 3 pixels in on the left
    EXPECT_EQ(px[size_t(h / 2) * size_t(w) + size_t(w - 5)], 0xFFFFFFFFu);  // 5 on the right
    EXPECT_EQ(px[size_t(h / 2) * size_t(w) + size_t(w - 6)], 0xFF000000u);
  }
}

// The lineweight settings show each row's line before its name: a list row's
// sample is 64 pixels wide on a 96 dpi screen, a default's 20; the pen is
// v x scale / 100 pixels, ByLayer and ByBlock one pixel whatever the current
// layer's lineweight, the Default row the drawing's default, clipped by the
// row; a new display scale redraws them.
TEST_F(DialogTest, LineweightRowsShowTheirLinesAtTheDisplayScale) {
  ed.d.lw_default = 100;
  ed.d.lw_scale = 2;
  ed.d.GetCurLayer()->PutLineweight(158);
  const auto thickness = dlg_test::RowSampleThickness;
  struct Row {
    int value, at2, at20;
  } rows[] = {{-1, 1, 1}, {-2, 1, 1}, {-3, 2, 14}, {0, 1, 1}, {211, 4, 14}, {25, 1, 5}};
  std::vector<std::array<int, 2>> seen;  // thickness in the list and in the default's drop-down
  auto look = [&](CadDlgForm& f) {
    const CadDlgField* list = FieldOf(f, 101);
    const CadDlgField* combo = FieldOf(f, 104);
    EXPECT_TRUE(list && list->pixels && combo && combo->pixels);
    if (!list || !list->pixels || !combo || !combo->pixels) return;
    EXPECT_EQ(list->width, 64);
    EXPECT_EQ(combo->width, 20);
    EXPECT_EQ(list->height, kVdLineweightRowHeight);
    for (const Row& r : rows) {
      const int k = vdDlgSelectLineweight(r.value);
      seen.push_back({thickness(list, k), r.value < 0 ? -1 : thickness(combo, k - 3)});
    }
  };
  g_script = {[&](CadDlgForm& f) {
                look(f);
                std::snprintf(FieldOf(f, 106)->text, 256, "%s", "20");
                return 106;
              },
              [&](CadDlgForm& f) {
                look(f);
                return kVdDlgCancel;
              }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805);
  ASSERT_EQ(seen.size(), 2 * std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) {
    const Row& r = rows[i % std::size(rows)];
    const int expected = i < std::size(rows) ? r.at2 : r.at20;
    EXPECT_EQ(seen[i][0], expected) << r.value << (i < std::size(rows) ? " at 2" : " at 20");
    if (r.value >= 0) {
      EXPECT_EQ(seen[i][1], expected) << r.value;
    }
  }
}

// The dashes of a linetype sample: the row of the most dark pixels, in runs.
int DashRuns(const std::vector<uint32_t>& px, int w, int h) {
  auto dark = [&](int x, int y) { return (px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF; };
  int best = 0, runs = 0;
  for (int y = 0; y < h; ++y) {
    int n = 0, r = 0;
    for (int x = 0; x < w; ++x) {
      n += dark(x, y);
      r += dark(x, y) && (x == 0 || !dark(x - 1, y));
    }
    if (n > best) best = n, runs = r;
  }
  return runs;
}

// A linetype sample repeats its pattern the fewer times the longer its dashes:
// 7 times below a tenth of dash, 4.1 below a half, else 2.3; a continuous line
// and ByBlock are one stroke, and ByLayer is drawn as the current layer's linetype.
TEST_F(DialogTest, LinetypeSamplesRepeatThePatternByItsShareOfDashes) {
  struct Case {
    const char* definition;
    int dashes;
  } cases[] = {{"A,-4.75,.25", 7}, {"A,1.5,-3.5", 5}, {"A,4,-1", 3}};
  const int w = kVdLinetypeSampleWidth, h = kVdLinetypeSampleHeight;
  for (const Case& c : cases) {
    CLinetype lt(0);
    ASSERT_EQ(1, lt.PutData(c.definition));
    EXPECT_EQ(DashRuns(vdLinetypeSample(&ed.d, &lt), w, h), c.dashes) << c.definition;
  }
  CLinetype* dashed = ed.d.AddLinetypeNamed("dashed7", "", "A,-4.75,.25");
  ASSERT_NE(dashed, nullptr);
  for (CTableRec* r = ed.d.linetypes()->First(); r; r = CTable::Next(r)) {
    const auto* lt = static_cast<const CLinetype*>(r);
    if (lt->m_kind == 2 || lt->m_kind == 3) {
      EXPECT_EQ(DashRuns(vdLinetypeSample(&ed.d, lt), w, h), 1) << lt->GetName();
    }
    if (lt->m_kind != 1) continue;
    ed.d.GetCurLayer()->m_ltypeId = dashed->GetID();
    EXPECT_EQ(DashRuns(vdLinetypeSample(&ed.d, lt), w, h), 7) << "ByLayer";
  }
}

// Each row of the linetype manager's list and of the layer details' linetype
// drop-down shows its linetype's line before the name: dashes for a dashed
// linetype, one stroke for Continuous, ByLayer as the current layer's linetype.
TEST_F(DialogTest, LinetypeListRowsShowEachLinetypesLine) {
  // The fixed linetypes named as a host names them.
  for (CTableRec* r = ed.d.linetypes()->First(); r; r = CTable::Next(r)) {
    const int kind = static_cast<const CLinetype*>(r)->m_kind;
    if (kind == 1 || kind == 2 || kind == 3) r->SetName(kind == 1 ? "ByLayer" : kind == 2 ? "ByBlock" : "Continuous");
  }
  CLinetype* dashed = ed.d.AddLinetypeNamed("dashed5", "", "A,1.5,-3.5");
  ASSERT_NE(dashed, nullptr);
  ed.d.GetCurLayer()->m_ltypeId = dashed->GetID();
  // The dashes of row k's mask, drawn black on white.
  auto runs = [](const CadDlgField* f, int k) {
    std::vector<uint32_t> picture(size_t(f->width) * size_t(f->height));
    for (size_t i = 0; i < picture.size(); ++i)
      picture[i] = (f->pixels[size_t(k) * picture.size() + i] >> 24) > 127 ? 0xFF000000u : 0xFFFFFFFFu;
    return DashRuns(picture, f->width, f->height);
  };
  std::map<std::string, int> seen;  // "field/name" -> dashes
  auto look = [&](CadDlgForm& f, int id) {
    const CadDlgField* list = FieldOf(f, id);
    EXPECT_TRUE(list && list->pixels) << id;
    if (!list || !list->pixels) return;
    EXPECT_EQ(list->width, kVdLinetypeRowSampleWidth);
    for (int k = 0; k < list->item_count; ++k) seen[std::to_string(id) + "/" + list->items[k]] = runs(list, k);
  };
  g_script = {[&](CadDlgForm& f) {
    look(f, 108);
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 804);
  g_script = {[&](CadDlgForm& f) {
    look(f, 129);
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 801);
  const std::map<std::string, int> expected = {{"108/dashed5", 5}, {"108/Continuous", 1}, {"108/ByLayer", 5},
                                                {"108/ByBlock", 1}, {"129/dashed5", 5},  {"129/Continuous", 1}};
  for (const auto& [row, dashes] : expected) EXPECT_EQ(seen[row], dashes) << row;
}

// The text style manager's font list shows the font icon before every font's
// name.
TEST_F(DialogTest, TextStyleFontRowsShowTheFontIcon) {
  int rows = 0, inked = 0, width = 0;
  g_script = {[&](CadDlgForm& f) {
    const CadDlgField* fonts = FieldOf(f, 105);
    if (!fonts || !fonts->pixels) return kVdDlgCancel;
    rows = fonts->item_count;
    width = fonts->width;
    for (int k = 0; k < fonts->item_count; ++k) {
      int opaque = 0;
      for (int i = 0; i < fonts->width * fonts->height; ++i)
        opaque += (fonts->pixels[size_t(k) * size_t(fonts->width * fonts->height) + size_t(i)] >> 24) == 0xFF;
      inked += opaque > 20;
    }
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 806);
  EXPECT_GT(rows, 0);
  EXPECT_EQ(inked, rows);
  EXPECT_EQ(width + 2, 20);  // the name 20 pixels in
}

// The texts of a linetype's sample are drawn down to one pixel whatever the
// smallest text size set for the drawing, which comes back afterwards.
TEST_F(DialogTest, LinetypeSampleTextsIgnoreTheSmallestTextSize) {
  CLinetype lt(0);
  ASSERT_EQ(1, lt.PutData("A,2,-0.5,[txt.vcf,T=GAS,S=0.8,Y=-0.4],-2"));
  const double was = CadGetMinCharSize();
  CadSetMinCharSize(1);
  const std::vector<uint32_t> small = vdLinetypeSample(&ed.d, &lt);
  CadSetMinCharSize(40);
  const std::vector<uint32_t> large = vdLinetypeSample(&ed.d, &lt);
  EXPECT_EQ(CadGetMinCharSize(), 40);
  CadSetMinCharSize(was);
  EXPECT_EQ(small, large);
  // The text is there: more ink than the same pattern without it.
  CLinetype plain(0);
  ASSERT_EQ(1, plain.PutData("A,2,-0.5,-2"));
  const std::vector<uint32_t> bare = vdLinetypeSample(&ed.d, &plain);
  auto ink = [](const std::vector<uint32_t>& p) {
    return std::count_if(p.begin(), p.end(), [](uint32_t c) { return (c & 0xFFFFFF) != 0xFFFFFF; });
  };
  EXPECT_GT(ink(large), 2 * ink(bare));
}

// The lineweight settings show ByLayer as the current layer's lineweight.
TEST_F(DialogTest, LineweightSettingsShowByLayerAsTheCurrentLayersWeight) {
  ed.d.cur_lweight = -1;
  ed.d.lw_scale = 10;
  ed.d.GetCurLayer()->PutLineweight(100);
  int rows = -1;
  g_script = {[&](CadDlgForm& f) {
    const CadDlgField* p = FieldOf(f, 109);
    if (p && p->pixels) {
      rows = 0;
      for (int y = 0; y < p->height; ++y) rows += p->pixels[size_t(y) * size_t(p->width) + size_t(p->width / 2)] == 0xFF000000u;
    }
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 805);
  EXPECT_EQ(rows, 100 * 10 / 100);
}

// The text style manager: New proposes the lowest free "style<n>" through the
// name dialog; the typed height, width factor and oblique angle keep to their
// ranges; the flags and the sample text are taken; the standard style cannot
// be renamed or deleted.
TEST_F(DialogTest, TextStyleManagerNewStyleRangesFlagsAndTheStandardStyle) {
  ed.d.AddTStyleNamed("style1", "", 2.5, 1);
  std::string proposed, sample;
  int standardDelete = -1;
  g_script = {[&](CadDlgForm& f) {
                sample = FieldOf(f, 111)->text;
                standardDelete = FieldOf(f, 104)->flags;
                return 102;
              },
              [&](CadDlgForm& f) {  // the name dialog, near the mouse pointer
                EXPECT_EQ(f.id, 1901);
                EXPECT_EQ(f.x, CAD_DLG_AT_POINTER);
                proposed = FieldOf(f, 102)->text;
                return kVdDlgOk;
              },
              [](CadDlgForm& f) {
                std::snprintf(FieldOf(f, 106)->text, 256, "%s", "3,5");
                std::snprintf(FieldOf(f, 109)->text, 256, "%s", "7");    // refused: keeps 1
                std::snprintf(FieldOf(f, 110)->text, 256, "%s", "80");   // refused: beyond 70 degrees
                std::snprintf(FieldOf(f, 111)->text, 256, "%s", "Quota 12.5");
                FieldOf(f, 108)->value = 1;
                return kVdDlgOk;
              }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 806), 1);
  EXPECT_EQ(sample, "AaBbCcDd");
  EXPECT_TRUE(standardDelete & CAD_DLG_READONLY);
  EXPECT_EQ(proposed, "style2");
  auto* style = static_cast<CTextStyle*>(ed.d.tstyles()->GetByName("style2"));
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(ed.d.GetCurTStyle(), style);
  EXPECT_DOUBLE_EQ(style->m_height, 3.5);
  EXPECT_DOUBLE_EQ(style->m_width, 1);
  EXPECT_DOUBLE_EQ(style->m_oblique, 0);
  EXPECT_EQ(style->m_flags & 4, 4);
  EXPECT_EQ(ed.d.modified, 1);

  // A width factor of 0 becomes 1; the sample is kept; a name in use is refused.
  std::vector<std::string> warnings;
  HostCollectsMessages(&warnings);
  g_script = {[&](CadDlgForm& f) {
                sample = FieldOf(f, 111)->text;
                std::snprintf(FieldOf(f, 109)->text, 256, "%s", "0");
                return 103;  // rename
              },
              [](CadDlgForm& f) {
                EXPECT_NE(f.x, CAD_DLG_AT_POINTER) << "a rename is placed where the host puts it";
                std::snprintf(FieldOf(f, 102)->text, 256, "%s", "style1");
                return kVdDlgOk;
              },
              [](CadDlgForm& f) {
                EXPECT_EQ(f.id, 1919) << "after the warning the manager shows again";
                return kVdDlgCancel;
              }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 806), 0);
  EXPECT_TRUE(g_script.empty());
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(sample, "Quota 12.5");
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_STREQ(style->GetName(), "style2");
  EXPECT_DOUBLE_EQ(style->m_width, 1);
}

// Deleting a style that texts use is refused with its reason; a deletion made
// before Cancel still marks the drawing changed.
TEST_F(DialogTest, TextStyleManagerDeletesOnlyStylesNoTextUses) {
  CTextStyle* used = ed.d.AddTStyleNamed("used", "", 2.5, 1);
  ed.d.AddTStyleNamed("spare", "", 2.5, 1);
  ASSERT_NE(ed.d.SetCurTStyle(used), nullptr);
  ASSERT_NE(ed.d.AddText(MPOINT{0, 0, 0}, "Quota 12.5"), nullptr);
  ed.d.modified = 0;
  std::vector<std::string> warnings;
  HostCollectsMessages(&warnings);
  g_script = {[](CadDlgForm&) { return 104; },  // the style in use
              [](CadDlgForm& f) {
                CadDlgField* list = FieldOf(f, 101);
                list->value = ItemOf(list, "spare");
                EXPECT_GE(list->value, 0);
                return 101;
              },
              [](CadDlgForm&) { return 104; },
              [](CadDlgForm& f) {
                EXPECT_EQ(ItemOf(FieldOf(f, 101), "spare"), -1);
                return kVdDlgCancel;
              }};
  EXPECT_EQ(CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 806), 0);
  vdSetHostProvider(HostProvider{});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Texts use this style: it cannot be deleted.");
  EXPECT_NE(ed.d.tstyles()->GetByName("used"), nullptr);
  const CTableRec* spare = ed.d.tstyles()->GetByName("spare");
  EXPECT_TRUE(!spare || spare->IsDeleted());
  EXPECT_EQ(ed.d.modified, 1);
}

// The style manager's preview draws the sample in the style's font on its
// baseline: from the left, or ending at the right when backwards, and hanging
// below a baseline near the top when upside down.
TEST_F(DialogTest, TextStylePreviewFollowsTheStyleFlags) {
  vdFontList().EnsureDefaultFont();
  ASSERT_GT(vdFontList().Count(), 0);
  auto* style = static_cast<CTextStyle*>(ed.d.GetCurTStyle());
  ASSERT_NE(style, nullptr);
  style->m_fontId = vdFontList().At(0)->GetID();
  const int w = kVdTextStylePreviewWidth, h = kVdTextStylePreviewHeight;
  struct Case {
    const char* what;
    uint8_t flags;
    int baseline;
    bool from_right, below;
  } cases[] = {{"plain", 0, h - h / 4, false, false},
               {"upside down", 2, h / 4, false, true},
               {"backwards", 4, h - h / 4, true, false}};
  for (const Case& c : cases) {
    style->m_flags = uint8_t((style->m_flags & ~6) | c.flags);  // 2 upside down, 4 backwards
    const std::vector<uint32_t> px = vdTextStylePreview(style, "AaBbCcDd", w, h);
    ASSERT_EQ(px.size(), size_t(w) * size_t(h)) << c.what;
    EXPECT_EQ(px[0], 0xFF000000u) << c.what;                                 // the frame
    EXPECT_EQ(px[size_t(c.baseline) * size_t(w) + 1], 0xFFFF0000u) << c.what;  // the red baseline
    int min_x = w, max_x = -1, above = 0, below = 0;
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        if (px[size_t(y) * size_t(w) + size_t(x)] == 0xFF000000u) {
          min_x = std::min(min_x, x), max_x = std::max(max_x, x);
          (y < c.baseline ? above : below) += 1;
        }
    ASSERT_GE(max_x, 0) << c.what << ": nothing drawn";
    if (c.from_right) {
      EXPECT_LE(max_x, w - 7) << c.what;
      EXPECT_GE(max_x, w - 7 - 10) << c.what;
      EXPECT_GT(min_x, 40) << c.what;
    } else {
      EXPECT_GE(min_x, 4) << c.what;
      EXPECT_LE(min_x, 4 + 10) << c.what;
      EXPECT_LT(max_x, w - 40) << c.what;
    }
    if (c.below) EXPECT_GT(below, 4 * above) << c.what;
    else EXPECT_GT(above, 4 * below) << c.what;
  }
  style->m_flags = uint8_t(style->m_flags & ~6);
  // The manager shows it.
  bool shown = false;
  g_script = {[&](CadDlgForm& f) {
    const CadDlgField* p = FieldOf(f, 113);
    shown = p && p->pixels && p->width == w && p->height == h;
    return kVdDlgCancel;
  }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 806);
  EXPECT_TRUE(shown);
}

// The preview follows the fields at once: a click on a mirroring box and a
// finished edit of the width factor, the oblique angle or the sample come back
// to the manager, which applies them and draws the preview again.
TEST_F(DialogTest, TextStylePreviewRedrawsOnEveryFieldItShows) {
  vdFontList().EnsureDefaultFont();
  auto* style = static_cast<CTextStyle*>(ed.d.GetCurTStyle());
  ASSERT_NE(style, nullptr);
  style->m_flags = uint8_t(style->m_flags & ~6);
  const int w = kVdTextStylePreviewWidth, h = kVdTextStylePreviewHeight;
  uint32_t baselineNearTop = 0;
  g_script = {[&](CadDlgForm& f) {
                for (int id : {107, 108}) EXPECT_TRUE(FieldOf(f, id)->flags & CAD_DLG_NOTIFY) << id;
                for (int id : {109, 110, 111}) EXPECT_TRUE(FieldOf(f, id)->flags & CAD_DLG_COMMIT) << id;
                FieldOf(f, 107)->value = 1;  // the host ends the form with the box's id
                return 107;
              },
              [&](CadDlgForm& f) {
                const CadDlgField* p = FieldOf(f, 113);
                if (p && p->pixels && p->width == w && p->height == h)
                  baselineNearTop = p->pixels[size_t(h / 4) * size_t(w) + 1];
                return kVdDlgCancel;
              }};
  CadExecute(vdToHandle(&ed.d), vdToHandle(ed.wnd), 806);
  EXPECT_TRUE(g_script.empty());
  EXPECT_EQ(baselineNearTop, 0xFFFF0000u) << "the upside-down preview hangs from a baseline near the top";
  EXPECT_EQ(style->m_flags & 2, 2);
  style->m_flags = uint8_t(style->m_flags & ~6);
}

// The input string dialog asked at a screen point is centred on it (the host
// keeps it inside the screen); a point with a coordinate not above 0 leaves it
// centred, wherever an earlier one was left.
TEST_F(DialogTest, InputStringIsPlacedAroundItsScreenPoint) {
  struct Case {
    POINT asked;
    int x, around_x, around_y;
  } cases[] = {{{300, 200}, CAD_DLG_AROUND_POINT, 300, 200},
               {{10, 10}, CAD_DLG_AROUND_POINT, 10, 10},
               {{0, 200}, -1, -1, -1},
               {{-1, -1}, -1, -1, -1},
               {{CAD_DLG_AT_POINTER, 0}, CAD_DLG_AT_POINTER, -1, -1}};
  for (const Case& c : cases) {
    char text[16] = "";
    CadDlgForm seen{};
    g_script = {[&](CadDlgForm& f) {
      seen = f;
      f.x = 500, f.y = 400;  // where the user leaves it
      return kVdDlgOk;
    }};
    vdDlgInputString(&ed.d, ed.wnd, "Title", "Prompt", text, sizeof text, c.asked);
    EXPECT_EQ(seen.x, c.x) << c.asked.x << " " << c.asked.y;
    if (c.x == CAD_DLG_AROUND_POINT) {
      EXPECT_EQ(seen.around_x, c.around_x);
      EXPECT_EQ(seen.around_y, c.around_y);
    }
  }
}

TEST_F(DialogTest, ToolDialogsWithoutAHandlerAskTheHost) {
  char text[16] = "old";
  g_script = {[](CadDlgForm& f) {
    EXPECT_STREQ(FieldOf(f, 101)->label, "Prompt");
    EXPECT_STREQ(FieldOf(f, 102)->text, "old");
    std::snprintf(FieldOf(f, 102)->text, 256, "%s", "a much longer typed text");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgInputString(&ed.d, ed.wnd, "Title", "Prompt", text, sizeof text), 1);
  // A buffer of 16 bytes gives back 15 characters.
  EXPECT_EQ(std::string(text), std::string("a much longer typed text").substr(0, sizeof text - 1));
  // Cut between letters: an accented letter across the 15th byte is left out whole.
  g_script = {[](CadDlgForm& f) {
    std::snprintf(FieldOf(f, 102)->text, 256, "%s", "abcdefghijklmn\xC3\xA9z");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgInputString(&ed.d, ed.wnd, "Title", "Prompt", text, sizeof text), 1);
  EXPECT_STREQ(text, "abcdefghijklmn");

  vdTextParams tp;
  tp.oblique = 0.2;
  char body[64] = "";
  MPOINT at{1, 2, 3};
  g_script = {[](CadDlgForm& f) {
    EXPECT_STREQ(FieldOf(f, 110)->text, "1.0000");  // the point the tool picked
    std::snprintf(FieldOf(f, 101)->text, 256, "%s", "Survey");
    FieldOf(f, 102)->value = 4;                              // Middle
    std::snprintf(FieldOf(f, 104)->text, 256, "%s", "0");    // refused: height kept
    std::snprintf(FieldOf(f, 105)->text, 256, "%s", "90");   // degrees in, radians kept
    std::snprintf(FieldOf(f, 107)->text, 256, "%s", "abc");  // an angle that does not read is 0
    std::snprintf(FieldOf(f, 111)->text, 256, "%s", "7.5");
    FieldOf(f, 113)->value = 1;
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgText(&ed.d, ed.wnd, &at, &tp, body, sizeof body - 1), 1);
  EXPECT_STREQ(body, "Survey");
  EXPECT_DOUBLE_EQ(tp.height, 2.5);
  EXPECT_NEAR(tp.rotation, 1.5707963, 1e-6);
  EXPECT_EQ(tp.oblique, 0);
  EXPECT_EQ(tp.align, 4);
  EXPECT_EQ(tp.flags & 6, 4);
  EXPECT_DOUBLE_EQ(at.y, 7.5);

  g_script = {[](CadDlgForm& f) {
    std::snprintf(FieldOf(f, 111)->text, 256, "%s", "99");
    return kVdDlgCancel;
  }};
  EXPECT_EQ(vdDlgText(&ed.d, ed.wnd, &at, &tp, body, sizeof body - 1), 0);
  EXPECT_STREQ(body, "Survey");
  EXPECT_DOUBLE_EQ(at.y, 7.5);  // Cancel leaves the point
}

// The text and block insertion dialogs read the number a typed text starts with,
// a comma taken as the decimal mark: "30 deg" is 30 degrees, not "no number".
TEST_F(DialogTest, TextAndInsertDialogsReadTheNumberATypedTextStartsWith) {
  vdTextParams tp;
  char body[64] = "Survey";
  MPOINT at{};
  g_script = {[](CadDlgForm& f) {
    std::snprintf(FieldOf(f, 104)->text, 256, "%s", "1,25 m");
    std::snprintf(FieldOf(f, 105)->text, 256, "%s", "30 deg");
    std::snprintf(FieldOf(f, 110)->text, 256, "%s", "12.5m");
    // Longer than the 12 characters read: the decimals beyond are left, never the digits before them.
    std::snprintf(FieldOf(f, 111)->text, 256, "%s", "12345678901234.5678");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgText(&ed.d, ed.wnd, &at, &tp, body, sizeof body - 1), 1);
  EXPECT_DOUBLE_EQ(tp.height, 1.25);
  EXPECT_NEAR(tp.rotation, 30 * 0.0174532925199433, 1e-12);
  EXPECT_DOUBLE_EQ(at.x, 12.5);
  EXPECT_DOUBLE_EQ(at.y, 12345678901234.0);

  ASSERT_NE(CadAddBlock(vdToHandle(&ed.d), "Well", 0, 0, 0), nullptr);
  vdInsertParams p;
  vdInitInsertParams(&p);
  p.angle_typed = 1;
  g_script = {[](CadDlgForm& f) {
    std::snprintf(FieldOf(f, 113)->text, 256, "%s", "45\xC2\xB0");  // 45 and a degree sign
    std::snprintf(FieldOf(f, 117)->text, 256, "%s", "3 rows");
    std::snprintf(FieldOf(f, 118)->text, 256, "%s", "2.7");  // a count is a whole number
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgInsertBlock(&ed.d, ed.wnd, &p), kVdIdOk);
  EXPECT_NEAR(p.angle, 45 * 0.0174532925199433, 1e-12);
  EXPECT_EQ(p.rows, 3u);
  EXPECT_EQ(p.cols, 2u);
}

// The block insertion dialog: blocks whose name begins with '*' are not offered;
// uniform scale shows y and z as x; a scale to be picked comes back as 1.
TEST_F(DialogTest, InsertBlockDialogUniformAndPickedScales) {
  ASSERT_NE(CadAddBlock(vdToHandle(&ed.d), "*U1", 0, 0, 0), nullptr);
  ASSERT_NE(CadAddBlock(vdToHandle(&ed.d), "Well", 0, 0, 0), nullptr);
  vdInsertParams p;
  vdInitInsertParams(&p);
  p.uniform = 0;
  p.scale_x = 2, p.scale_y = 3, p.scale_z = 4;
  std::vector<std::string> offered;
  g_script = {[&](CadDlgForm& f) {
                for (int i = 0; i < FieldOf(f, 101)->item_count; ++i) offered.push_back(FieldOf(f, 101)->items[i]);
                EXPECT_STREQ(FieldOf(f, 109)->text, "3.0000");
                FieldOf(f, 111)->value = 1;
                return 111;  // uniform on
              },
              [](CadDlgForm& f) {
                EXPECT_STREQ(FieldOf(f, 109)->text, "2.0000");
                EXPECT_NE(FieldOf(f, 109)->flags & CAD_DLG_READONLY, 0);
                FieldOf(f, 107)->value = 1;
                return 107;  // the scale picked in the drawing
              },
              [](CadDlgForm& f) {
                std::snprintf(FieldOf(f, 108)->text, 256, "%s", "5");
                std::snprintf(FieldOf(f, 113)->text, 256, "%s", "abc");  // an angle that does not read is 0
                return kVdDlgOk;
              }};
  EXPECT_EQ(vdDlgInsertBlock(&ed.d, ed.wnd, &p), kVdIdOk);
  EXPECT_EQ(offered, std::vector<std::string>{"Well"});
  EXPECT_EQ(p.scale_typed, 0);
  EXPECT_EQ(p.scale_x, 1);
  EXPECT_EQ(p.scale_z, 1);
  EXPECT_EQ(p.angle, 0);
  EXPECT_EQ(p.block_id, vdRecord(CadGetBlockByName(vdToHandle(&ed.d), "Well"))->GetID());
}

// Help leaves the insertion dialog open with what was typed; without a record
// the dialog shows the editor's parameters and OK changes nothing.
TEST_F(DialogTest, InsertBlockDialogHelpKeepsTheTypedValuesAndNoRecordKeepsNothing) {
  ASSERT_NE(CadAddBlock(vdToHandle(&ed.d), "Well", 0, 0, 0), nullptr);
  vdInsertParams p;
  vdInitInsertParams(&p);
  p.point_typed = 1;
  g_script = {[](CadDlgForm& f) {
                std::snprintf(FieldOf(f, 104)->text, 256, "%s", "12.5");
                std::snprintf(FieldOf(f, 117)->text, 256, "%s", "3");
                return 9;
              },
              [](CadDlgForm& f) {
                EXPECT_STREQ(FieldOf(f, 104)->text, "12.5000");
                EXPECT_STREQ(FieldOf(f, 117)->text, "3");
                return kVdDlgOk;
              }};
  EXPECT_EQ(vdDlgInsertBlock(&ed.d, ed.wnd, &p), kVdIdOk);
  EXPECT_EQ(p.point.x, 12.5);
  EXPECT_EQ(p.rows, 3u);

  ed.d.insert_params.scale_x = 4;
  const vdInsertParams before = ed.d.insert_params;
  g_script = {[](CadDlgForm& f) {
    EXPECT_STREQ(FieldOf(f, 108)->text, "4.0000");
    std::snprintf(FieldOf(f, 108)->text, 256, "%s", "9");
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgInsertBlock(&ed.d, ed.wnd, nullptr), kVdIdOk);
  EXPECT_EQ(ed.d.insert_params.scale_x, before.scale_x);
}

// The text dialog gives back at most the buffer less its end, never half of an
// accented letter.
TEST_F(DialogTest, TextDialogCutsTheTextBetweenLetters) {
  vdTextParams tp;
  MPOINT at{};
  const struct {
    const char* typed;
    int max_len;
    const char* kept;
  } cases[] = {{"Zürich", 8, "Zürich"}, {"Łódź", 4, "Ł"}, {"Łódź", 7, "Łód"}};
  for (const auto& c : cases) {
    char body[16] = "";
    g_script = {[&c](CadDlgForm& f) {
      std::snprintf(FieldOf(f, 101)->text, 256, "%s", c.typed);
      return kVdDlgOk;
    }};
    EXPECT_EQ(vdDlgText(&ed.d, ed.wnd, &at, &tp, body, c.max_len), 1);
    EXPECT_STREQ(body, c.kept) << c.typed << " in " << c.max_len;
  }
}

// The text and insertion dialogs offer the styles and blocks in the order the
// drawing holds them, not sorted by name; the record's own style or block is
// the one chosen.
TEST_F(DialogTest, TextAndInsertDialogsListTheTableInItsOwnOrder) {
  CTextStyle* alpha = nullptr;
  ASSERT_NE(ed.d.AddTStyleNamed("Zeta", "", 2.5, 1), nullptr);
  ASSERT_NE(alpha = ed.d.AddTStyleNamed("Alpha", "", 2.5, 1), nullptr);
  ASSERT_NE(CadAddBlock(vdToHandle(&ed.d), "Zeta block", 0, 0, 0), nullptr);
  ASSERT_NE(CadAddBlock(vdToHandle(&ed.d), "Alpha block", 0, 0, 0), nullptr);
  auto items = [](const CadDlgField* list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->item_count; ++i) out.push_back(list->items[i]);
    return out;
  };
  std::vector<std::string> styles;
  int styleRow = -1;
  vdTextParams tp;
  tp.style_id = alpha->GetID();
  char body[32] = "";
  MPOINT at{};
  g_script = {[&](CadDlgForm& f) {
    styles = items(FieldOf(f, 103));
    styleRow = FieldOf(f, 103)->value;
    return kVdDlgCancel;
  }};
  vdDlgText(&ed.d, ed.wnd, &at, &tp, body, sizeof body);
  std::vector<std::string> expected;
  for (CTableRec* r = ed.d.tstyles()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) expected.push_back(r->GetName());
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(expected[expected.size() - 2], "Zeta");
  EXPECT_EQ(styles, expected);
  EXPECT_EQ(styleRow, int(expected.size()) - 1);

  vdInsertParams p;
  vdInitInsertParams(&p);
  p.block_id = vdRecord(CadGetBlockByName(vdToHandle(&ed.d), "Alpha block"))->GetID();
  std::vector<std::string> blocks;
  int blockRow = -1;
  g_script = {[&](CadDlgForm& f) {
    blocks = items(FieldOf(f, 101));
    blockRow = FieldOf(f, 101)->value;
    return kVdDlgCancel;
  }};
  vdDlgInsertBlock(&ed.d, ed.wnd, &p);
  EXPECT_EQ(blocks, (std::vector<std::string>{"Zeta block", "Alpha block"}));
  EXPECT_EQ(blockRow, 1);
}

// Whatever the dialog writes, the text dialog gives back at most the buffer
// less its end: the byte after the caller's buffer is never touched.
TEST_F(DialogTest, TextDialogNeverWritesPastTheCallersBuffer) {
  static int size;
  size = 8;
  vdSetToolDialogHandler([](vdDialogRequest* r) {
    if (r->id != kVdDlgText) return kVdIdCancel;
    std::memset(r->text, 'x', size_t(r->text_len));  // the whole request buffer
    return kVdIdOk;
  });
  vdTextParams tp;
  MPOINT at{};
  char body[16];
  std::memset(body, '#', sizeof body);
  body[0] = 0;
  EXPECT_EQ(vdDlgText(&ed.d, ed.wnd, &at, &tp, body, size), 1);
  vdSetToolDialogHandler(nullptr);
  EXPECT_EQ(std::string(body), std::string(size_t(size - 1), 'x'));
  EXPECT_EQ(body[size], '#');
}

// The reference line transform dialog: Cancel marks the drawing modified and
// keeps the references; a pick button keeps what was typed; OK waits for a
// selection; OK converts points and polyline vertices (z 0) and leaves a text.
TEST_F(DialogTest, ReferenceTransformDialogKeepsTypedValuesAndConvertsTheSelection) {
  const uint32_t y0 = ed.d.AddLine({-100, 0, 0}, {100, 0, 0})->GetID();
  const uint32_t y1 = ed.d.AddLine({-100, 10, 0}, {100, 10, 0})->GetID();
  const uint32_t x0 = ed.d.AddLine({0, -100, 0}, {0, 100, 0})->GetID();
  const uint32_t x1 = ed.d.AddLine({20, -100, 0}, {20, 100, 0})->GetID();
  const uint32_t ids[4] = {y0, y1, x0, x1};
  const double values[4] = {40, 41, 10, 12};
  std::memcpy(ed.d.geo_entity, ids, sizeof ids);
  std::memcpy(ed.d.geo_value, values, sizeof values);
  ed.d.modified = 0;
  std::string nothing;
  g_script = {[&](CadDlgForm& f) {
    EXPECT_STREQ(FieldOf(f, 101)->text, "40.0000");
    EXPECT_EQ(FieldOf(f, 131)->text, std::to_string(x0));
    nothing = FieldOf(f, 171)->label;
    std::snprintf(FieldOf(f, 102)->text, 256, "%s", "99");
    return kVdDlgCancel;
  }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdIdCancel);
  EXPECT_EQ(ed.d.modified, 1);  // although nothing changed
  EXPECT_EQ(ed.d.geo_value[1], 41);
  EXPECT_EQ(nothing, vdDlgLabel(27466, "Nothing is selected"));

  // A pick button ends the dialog with its id and keeps the typed values; a
  // value that does not read keeps the old one.
  g_script = {[](CadDlgForm& f) {
    std::snprintf(FieldOf(f, 102)->text, 256, "%s", "42");
    std::snprintf(FieldOf(f, 121)->text, 256, "%s", "abc");
    return 161;
  }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), 161);
  EXPECT_EQ(ed.d.geo_value[1], 42);
  EXPECT_EQ(ed.d.geo_value[2], 10);

  // OK without a selection is refused: the dialog asks again.
  g_script = {[](CadDlgForm&) { return kVdDlgOk; }, [](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdIdCancel);
  EXPECT_TRUE(g_script.empty());

  CEntPoint* pt = ed.d.AddPoint({10, 5, 7});
  const vdVertex v[2] = {{0, 0, 3}, {20, 10, 3}};
  CEntPolyline* pl = ed.d.AddPolyline(v, 2, 2);
  CEntText* text = ed.d.AddText({5, 5, 1}, "T");
  const MPOINT textAt = text->m_origin;
  for (CEntity* e : {static_cast<CEntity*>(pt), static_cast<CEntity*>(pl), static_cast<CEntity*>(text)})
    vdSelectEntity(&ed.d, e, 1);
  g_script = {[](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdIdOk);
  EXPECT_NEAR(pt->m_pt.x, 11, 1e-9);
  EXPECT_NEAR(pt->m_pt.y, 40 + 0.5 * 2, 1e-9);
  EXPECT_EQ(pt->m_pt.z, 0);
  ASSERT_EQ(pl->GetNumVers(), 2);
  const vdVertex& a = pl->Vertices()[0];
  const vdVertex& b = pl->Vertices()[1];
  EXPECT_NEAR(a.x, 10, 1e-9);  // on the first x reference: its value
  EXPECT_NEAR(a.y, 40, 1e-9);  // on the first y reference
  EXPECT_NEAR(b.x, 12, 1e-9);
  EXPECT_NEAR(b.y, 42, 1e-9);
  EXPECT_EQ(a.z, 0);
  EXPECT_EQ(b.z, 0);
  EXPECT_EQ(text->m_origin.x, textAt.x);  // a text stays as it is
  EXPECT_EQ(text->m_origin.z, textAt.z);
  EXPECT_EQ(vdSelCount(&ed.d), 0);

  // A reference without its entity: the message names the id; nothing changes.
  std::vector<std::string> messages;
  HostCollectsMessages(&messages);
  ed.d.geo_entity[3] = 999999;
  vdSelectEntity(&ed.d, pt, 1);
  const MPOINT before = pt->m_pt;
  g_script = {[](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdIdOk);
  vdSetHostProvider(HostProvider{});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(": 999999"), std::string::npos);
  EXPECT_EQ(pt->m_pt.x, before.x);
  EXPECT_EQ(pt->m_pt.y, before.y);
}

TEST(Dib, RowsHeadersAndTheHostsSaveEvent) {
  struct Case {
    int width, bits, row;
    long file;  // for a height of 3
  } cases[] = {{10, 24, 32, 54 + 32 * 3}, {10, 1, 4, 54 + 8 + 4 * 3}, {10, 8, 12, 54 + 1024 + 12 * 3}};
  const std::string path = ::testing::TempDir() + "dib_test.bmp";
  for (const Case& c : cases) {
    CDib dib;
    ASSERT_EQ(dib.Create(c.width, 3, c.bits, nullptr, nullptr), 1);
    EXPECT_EQ(dib.RowSize(), c.row) << c.bits;
    ASSERT_EQ(dib.WriteBmp(nullptr, path), 1);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(long(in.tellg()), c.file) << c.bits;
  }
  CDib bad;
  EXPECT_EQ(bad.Create(1, 10, 24, nullptr, nullptr), 0);
  EXPECT_EQ(bad.Create(10, 10, 16, nullptr, nullptr), 0);
  // 65536 x 65536 at 24 bits is 12 GiB: more than a BMP file header can count.
  EXPECT_EQ(bad.Create(65536, 65536, 24, nullptr, nullptr), 0);
  EXPECT_EQ(bad.Pixels(), nullptr);
  EXPECT_EQ(bad.RowSize(), 0);
  EXPECT_EQ(bad.WriteBmp(nullptr, path), 0);
  std::remove(path.c_str());
}

TEST(PatternFile, HeaderNamesOfOddFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"plain with CR LF", "*ANSI31, ANSI Iron\r\n45, 0,0, 0,.125\r\n*DOTS\r\n0,0,0,0,.25,0,-.25\r\n",
       {"ANSI31, ANSI Iron", "DOTS"}},
      {"comments and a lone star", ";;*NOT\n*\n*A,a\n", {"A,a"}},
      {"long header cut to 63 bytes", "*" + std::string(300, 'x') + "\n", {std::string(63, 'x')}},
      {"binary noise", std::string("\0*\xff\n*\0\x01\n", 8), {std::string("\0\x01", 2)}},
  };
  for (const Case& c : cases) EXPECT_EQ(vdParsePatternNames(c.text), c.names) << c.name;
  EXPECT_TRUE(vdReadPatternNames("/nonexistent/none.pat").empty());
}

TEST_F(DialogTest, HatchDialogTakesAPatternOfTheChosenFileAndKeepsRangesOfAngleAndScale) {
  const std::string path = ::testing::TempDir() + "dlg_test.pat";
  {
    std::ofstream out(path, std::ios::binary);
    out << "*ANSI31, ANSI Iron\n45, 0,0, 0,.125\n";
  }
  HostAnswersOpenFile(path);
  vdHatchChoice choice;
  vdDialogRequest r;
  r.id = kVdDlgHatch;
  r.dwg = &ed.d;
  r.hatch = &choice;
  g_script = {[](CadDlgForm&) { return 102; },
              [](CadDlgForm& f) {
                CadDlgField* list = FieldOf(f, 103);
                EXPECT_EQ(list->item_count, 2);
                // The solid fill, chosen first, has no angle or scale.
                EXPECT_TRUE(FieldOf(f, 105)->flags & CAD_DLG_READONLY);
                EXPECT_TRUE(FieldOf(f, 106)->flags & CAD_DLG_READONLY);
                list->value = 1;
                return 103;
              },
              [](CadDlgForm& f) {
                EXPECT_EQ(FieldOf(f, 103)->value, 1);
                EXPECT_FALSE(FieldOf(f, 105)->flags & CAD_DLG_READONLY);
                std::snprintf(FieldOf(f, 105)->text, 256, "%s", "400");  // out of range: kept
                std::snprintf(FieldOf(f, 106)->text, 256, "%s", "2.5");
                return kVdDlgOk;
              }};
  EXPECT_EQ(vdRunToolDialog(&r), kVdDlgOk);
  vdSetHostProvider(HostProvider{});
  EXPECT_STREQ(choice.file, path.c_str());
  EXPECT_STREQ(choice.name, "ANSI31, ANSI Iron");
  EXPECT_EQ(choice.angle_deg, 0);
  EXPECT_EQ(choice.scale, 2.5);
  std::remove(path.c_str());
}

// A refused delete is told by its reason (the engine's own texts while the host
// gives none).
TEST_F(DialogTest, RefusedDeletesAreToldByTheirReason) {
  std::vector<std::string>& messages = CaptureMessages();
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {131, "The ByLayer, ByBlock and Continuous linetypes cannot be deleted."},
      {132, "The linetype is in use: it cannot be deleted."},
      {142, "Texts use this style: it cannot be deleted."},
      {151, "The point style does not exist."},
      {152, "Points use this style: it cannot be deleted."},
      {161, "The standard multiline style cannot be deleted."},
      {162, "Multilines use this style: it cannot be deleted."},
  };
  for (const auto& c : cases) {
    vdEngine().last_error = c.code;
    EXPECT_TRUE(vdDlgWarnLastError(&ed.d)) << c.code;
  }
  vdEngine().last_error = 0;
  vdSetHostProvider(HostProvider{});
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.text);
  EXPECT_EQ(messages, expected);
}
