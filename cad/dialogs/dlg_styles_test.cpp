#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "commands/test_editor.h"
#include "db/dimstyle.h"
#include "db/layer.h"
#include "db/styles.h"
#include "dialogs/dlg_drafting.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_test_script.h"
#include "dialogs/dlg_pages.h"
#include "dialogs/dlg_styles.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "render/vector_font.h"

namespace {

using dlg_test::Field;
using Step = dlg_test::Step;
using dlg_test::g_steps;
std::vector<std::string> g_seen;  // captions of the forms asked, in order

int ScriptedSeen(CadHwnd window, CadDlgForm* form) {
  g_seen.push_back(form->caption ? form->caption : "");
  return dlg_test::Scripted(window, form);
}
using dlg_test::Type;
void Pick(CadDlgForm& f, int id, int value) { Field(f, id)->value = value; }
Step Page(int page) {
  return [page](CadDlgForm& f) {
    Pick(f, 90, page);
    return 90;
  };
}

// Installs a host whose message boxes are collected, in order, into the list returned.
const std::vector<std::string>& CaptureWarnings() { return dlg_test::CaptureMessages(); }

struct StyleDialogs : ::testing::Test {
  void SetUp() override {
    g_steps.clear();
    g_seen.clear();
    vdSetDialogProvider(ScriptedSeen);
  }
  void TearDown() override { vdSetDialogProvider(nullptr); }
  CDimStyle* Dim() { return ed.d.GetCurDimStyle(); }
  vdTestEditor ed;
};

}  // namespace

TEST_F(StyleDialogs, DimensionStylePagesStoreWhatTheyShow) {
  ASSERT_NE(Dim(), nullptr);
  Dim()->PutArrow(4, 0);
  Dim()->PutArrow(5, 0);
  g_steps = {Page(1),
             [](CadDlgForm& f) {
               EXPECT_EQ(f.id, 1952);
               Pick(f, 233, 2);  // centre mark as lines
               Type(f, 235, "3");
               Pick(f, 243, 5);  // the first arrowhead takes the equal second one along
               return 90;  // stays on the page
             },
             [](CadDlgForm& f) {
               EXPECT_EQ(Field(f, 233)->value, 2);
               EXPECT_STREQ(Field(f, 235)->text, "3.0");
               // Each arrowhead choice shows the image of its kind.
               for (int id : {244, 246}) {
                 const CadDlgField* image = Field(f, id);
                 EXPECT_EQ(image->kind, CAD_DLG_PICTURE);
                 EXPECT_EQ(image->width * image->height, kVdDimArrowImageSide * kVdDimArrowImageSide);
                 if (image->pixels && image->width == kVdDimArrowImageSide && image->height == kVdDimArrowImageSide) {
                   EXPECT_EQ(std::vector<uint32_t>(image->pixels, image->pixels + image->width * image->height),
                             vdDimArrowImage(5));
                 }
               }
               // And each of its rows the image of the row's kind before the kind's name.
               for (int id : {243, 245, 247}) {
                 const CadDlgField* choice = Field(f, id);
                 EXPECT_EQ(choice->item_count, 20);
                 EXPECT_NE(choice->pixels, nullptr) << id;
                 EXPECT_EQ(choice->width, 21);
                 EXPECT_EQ(choice->height, 16);
                 if (!choice->pixels || choice->item_count != 20 || choice->width != 21 || choice->height != 16) continue;
                 for (uint32_t kind : {0u, 3u, 5u, 19u}) {
                   const std::vector<uint32_t> image = vdDimArrowImage(kind);
                   const uint32_t* row = choice->pixels + size_t(kind) * 21 * 16;
                   int differ = 0, inked = 0;
                   for (int y = 0; y < 16; ++y)
                     for (int x = 0; x < 21; ++x) {
                       const bool inside = x >= 7 && x < 18 && y >= 3 && y < 14;
                       const bool ink = inside && (image[size_t((y - 3) * 11 + x - 7)] & 0xFFFFFFu) == 0;
                       inked += ink;
                       differ += ((row[size_t(y) * 21 + x] >> 24) != 0) != ink;
                     }
                   EXPECT_EQ(differ, 0) << id << " kind " << kind;
                   EXPECT_GT(inked, 0) << kind;
                 }
               }
               Pick(f, 245, 7);  // the second one alone
               Pick(f, 90, 2);
               return 90;
             },
             [](CadDlgForm& f) {
               Type(f, 317, "1");
               Pick(f, 308, 1);
               Pick(f, 90, 3);
               return 90;
             },
             [](CadDlgForm& f) {
               Type(f, 411, "ABCDEFGHIJ");
               Type(f, 413, "KLMNOPQRST");
               Type(f, 452, "0");
               return kVdDlgOk;
             }};
  const double size = Dim()->SizeFactor();
  EXPECT_EQ(vdDlgDimStyle(&ed.d, ed.wnd, 0), kVdDlgOk);
  EXPECT_DOUBLE_EQ(Dim()->CenterMarkSize(), -3);
  EXPECT_EQ(Dim()->Arrow(4), 5u);
  EXPECT_EQ(Dim()->Arrow(5), 7u);
  EXPECT_DOUBLE_EQ(Dim()->TextGap(), -1);
  EXPECT_STREQ(Dim()->TextTemplate(), "ABCDEFGHIJ<>KLM");
  EXPECT_DOUBLE_EQ(Dim()->SizeFactor(), size);  // 0 is not stored
  // The caption names the style on the pages after the first.
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_NE(g_seen[1].find(Dim()->GetName()), std::string::npos);
  EXPECT_EQ(g_seen[0].find(Dim()->GetName()), std::string::npos);
}

// A lineweight none of the items offers is kept through the edits of its page;
// a standard one shows its item.
TEST_F(StyleDialogs, DimensionLineweightsOutsideTheListAreKept) {
  Dim()->PutLweight(1, 7);
  Dim()->PutLweight(2, 50);
  int shown[2] = {-9, -9};
  g_steps = {Page(1), [&](CadDlgForm& f) {
               shown[0] = Field(f, 205)->value, shown[1] = Field(f, 215)->value;
               Type(f, 217, "2.5");
               return 217;
             },
             [](CadDlgForm&) { return kVdDlgOk; }};
  vdDlgDimStyle(&ed.d, ed.wnd, 0);
  EXPECT_EQ(shown[0], -1);
  EXPECT_EQ(shown[1], vdDlgSelectLineweight(50));
  EXPECT_EQ(Dim()->Lweight(1), 7);
  EXPECT_EQ(Dim()->Lweight(2), 50);
  EXPECT_DOUBLE_EQ(Dim()->ExtBeyond(), 2.5);
}

// Each row of the dimension and extension line lineweights shows its line:
// ByLayer as thick as the current layer's lineweight, Default as the drawing's,
// ByBlock one pixel, a value v x scale / 100 pixels.
TEST_F(StyleDialogs, DimensionLineweightRowsShowTheirLines) {
  ed.d.GetCurLayer()->PutLineweight(100);
  ed.d.lw_default = 50;
  ed.d.lw_scale = 4;
  const struct {
    int value, rows;
  } rows[] = {{-1, 4}, {-2, 1}, {-3, 2}, {25, 1}, {211, 8}};
  int checked = 0;
  g_steps = {Page(1), [&](CadDlgForm& f) {
               for (int id : {205, 215}) {
                 const CadDlgField* field = Field(f, id);
                 EXPECT_TRUE(field->pixels) << id;
                 if (!field->pixels) continue;
                 for (const auto& r : rows) {
                   EXPECT_EQ(dlg_test::RowSampleThickness(field, vdDlgSelectLineweight(r.value)), r.rows)
                       << id << " " << r.value;
                   ++checked;
                 }
               }
               return kVdDlgCancel;
             }};
  vdDlgDimStyle(&ed.d, ed.wnd, 0);
  EXPECT_EQ(checked, 2 * int(std::size(rows)));
}

TEST_F(StyleDialogs, DimensionStyleRenameStaysAfterCancelAndTheSheetReopensOnItsLastPage) {
  g_steps = {[](CadDlgForm&) { return 109; },  // new "DimStyle 1", shown
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 104)->text, "DimStyle 1");
               EXPECT_FALSE(Field(f, 104)->flags & CAD_DLG_READONLY);
               Type(f, 104, "Roads");
               return 111;  // made current
             },
             Page(2), [](CadDlgForm&) { return kVdDlgCancel; }};
  ed.d.modified = 0;
  EXPECT_EQ(vdDlgDimStyle(&ed.d, ed.wnd, 0), kVdDlgCancel);
  EXPECT_STREQ(Dim()->GetName(), "Roads");
  EXPECT_TRUE(ed.d.modified);
  g_steps = {[](CadDlgForm& f) {
    EXPECT_EQ(f.id, 1953);
    return kVdDlgCancel;
  }};
  vdDlgDimStyle(&ed.d, ed.wnd, -1);
}

// The arrowhead images tell the kinds apart: a filled head from its outline, a
// stroke from a head, no head from any.
TEST_F(StyleDialogs, ArrowheadImagesDrawTheirKind) {
  auto black = [](const std::vector<uint32_t>& image, int x, int y) {
    return (image[size_t(y * kVdDimArrowImageSide + x)] & 0xFFFFFFu) == 0;
  };
  const struct {
    uint32_t kind;
    int x, y;
    bool inked;
  } cases[] = {
      {0, 3, 5, true},    // closed filled: inside the head
      {1, 3, 5, false},   // closed blank: the same place left open
      {1, 10, 5, true},   // its tip
      {19, 3, 5, true},   // none: the dimension line alone, across
      {19, 10, 5, true},
      {19, 6, 2, false},
      {19, 6, 8, false},
      {5, 4, 3, true},    // oblique: the stroke across the line
      {5, 0, 5, true},
      {25, 3, 5, true},   // an unknown kind as the filled head
  };
  for (const auto& c : cases)
    EXPECT_EQ(black(vdDimArrowImage(c.kind), c.x, c.y), c.inked) << c.kind << " at " << c.x << "," << c.y;
  EXPECT_NE(vdDimArrowImage(3), vdDimArrowImage(7));  // dot and its outline
  EXPECT_NE(vdDimArrowImage(7), vdDimArrowImage(8));  // one ring and two
}

TEST_F(StyleDialogs, PrecisionSamplesFollowTheFormat) {
  EXPECT_EQ(vdDimPrecisionItems(4, false)[3], "0'-0 1/8\"  ");
  EXPECT_EQ(vdDimPrecisionItems(9, false)[2], "0.00");
  EXPECT_EQ(vdDimPrecisionItems(1, true)[2], "0d00'00\" ");
  EXPECT_EQ(vdDimPrecisionItems(3, true)[0], "0r");
}

TEST_F(StyleDialogs, PointStylesEditInPlaceAndTheNoStyleRowEditsTheDrawing) {
  CadPutPointMode(vdToHandle(&ed.d), 1);  // not offered: entry 0 shown, kept while untouched
  g_steps = {[](CadDlgForm& f) {
               EXPECT_TRUE(Field(f, 104)->flags & CAD_DLG_READONLY);
               return 103;  // new "style 1"
             },
             [](CadDlgForm&) { return 106; },  // details
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 131)->text, "style 1");
               Pick(f, 132, 1);
               Type(f, 134, "2.5");
               Type(f, 137, "9");  // outside 0.1..5: ignored
               Pick(f, 144, 1);
               Pick(f, 111, 0);  // back to the no-style row
               return 111;
             },
             [](CadDlgForm& f) {
               EXPECT_EQ(Field(f, 153)->value, 0);
               Type(f, 154, "3");
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgPntStyles(&ed.d, ed.wnd), 1);
  auto* s = static_cast<CPntStyle*>(ed.d.pntstyles()->GetByName("style 1"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_drawMode, 1);
  EXPECT_DOUBLE_EQ(s->m_blockScale, 2.5);
  EXPECT_DOUBLE_EQ(s->m_textWidth, 1.0);
  EXPECT_EQ(s->m_flags & 2, 2);
  EXPECT_EQ(CadGetPointMode(vdToHandle(&ed.d)), 1);
  EXPECT_DOUBLE_EQ(CadGetPointSize(vdToHandle(&ed.d)), 3);
}

// The point display mode is edited on the no-style row only; a new filter
// fills the list again with the current style selected.
TEST_F(StyleDialogs, PointDisplayModeBelongsToTheNoStyleRowAndTheFilterSelectsTheCurrentStyle) {
  CPntStyle* cur = ed.d.AddPntStyle(0);
  cur->SetName("pali");
  CPntStyle* other = ed.d.AddPntStyle(0);
  other->SetName("picchetti");
  other->m_flags = 2;  // fixed size: only the mark of the shown point
  ed.d.SetCurPntStyle(cur);
  vdEngine().pntstyle_details = true;
  bool mode_with_style = true, mode_without = false;
  std::vector<std::string> rows;
  int row_after_filter = -1;
  g_steps = {[&](CadDlgForm& f) {
               mode_with_style = dlg_test::Has(f, 153) || dlg_test::Has(f, 154);
               for (int i = 0; i < Field(f, 111)->item_count; ++i) rows.push_back(Field(f, 111)->items[i]);
               Pick(f, 111, 0);
               return 111;
             },
             [&](CadDlgForm& f) {
               mode_without = dlg_test::Has(f, 153) && dlg_test::Has(f, 154);
               Pick(f, 102, 0);
               return 102;
             },
             [&](CadDlgForm& f) {
               const CadDlgField* list = Field(f, 111);
               row_after_filter = list->value;
               EXPECT_STREQ(Field(f, 131)->text, "pali");
               return kVdDlgCancel;
             }};
  vdDlgPntStyles(&ed.d, ed.wnd);
  vdEngine().pntstyle_details = false;
  EXPECT_FALSE(mode_with_style);
  EXPECT_TRUE(mode_without);
  EXPECT_GT(row_after_filter, 0);
  // The rows mark the flags that are clear: both for "pali", the shown point only for "picchetti".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[1].find("pali"), std::string::npos);
  EXPECT_NE(rows[1].find("  point  scaled"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find("picchetti"), std::string::npos);
  EXPECT_NE(rows[2].find("  point"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[2].find("scaled"), std::string::npos) << rows[2];
}

// The current-style line speaks the host's words; the label font is one of
// the loaded fonts, shown on its row and taken only when another row is picked.
TEST_F(StyleDialogs, PointStyleLineAndLabelFontComeFromTheHostAndTheFontList) {
  vdFontList().EnsureDefaultFont();
  CPntStyle* s = ed.d.AddPntStyle(0);
  ASSERT_NE(s, nullptr);
  s->SetName("Picchetti");
  ed.d.SetCurPntStyle(s);
  CadSetString(27495, "Stile corrente: %s");
  const uint32_t loaded = vdFontList().At(0)->GetID();
  s->m_fontId = loaded + 1000;  // not loaded: row 0 shown, the id kept while untouched
  static std::string line;
  static int rows = -1, row = -1;
  vdEngine().pntstyle_details = true;
  g_steps = {[](CadDlgForm& f) {
               line = Field(f, 110)->label ? Field(f, 110)->label : "";
               rows = Field(f, 135)->item_count;
               row = Field(f, 135)->value;
               EXPECT_EQ(Field(f, 135)->pixels, nullptr) << "the font rows show their names without an image";
               Type(f, 134, "2");
               return 134;
             },
             [](CadDlgForm& f) {
               Pick(f, 135, 0);
               return kVdDlgCancel;
             }};
  vdDlgPntStyles(&ed.d, ed.wnd);
  CadSetString(27495, nullptr);
  vdEngine().pntstyle_details = false;
  EXPECT_EQ(line, "Stile corrente: Picchetti");
  EXPECT_EQ(rows, vdFontList().Count());
  EXPECT_EQ(row, 0);
  EXPECT_DOUBLE_EQ(s->m_blockScale, 2);
  EXPECT_EQ(s->m_fontId, loaded + 1000);  // the font row was never changed
}

// A style's row names its label font as the font list does and gives its sizes
// with at most four decimals, trailing zeros dropped.
TEST_F(StyleDialogs, PointStyleRowNamesTheFontAndTrimsItsSizes) {
  vdFontList().EnsureDefaultFont();
  CPntStyle* s = ed.d.AddPntStyle(0);
  ASSERT_NE(s, nullptr);
  s->SetName("quote");
  s->m_fontId = vdFontList().At(0)->GetID();
  s->m_blockScale = 2.5;
  s->m_textHeight = 0.12345;
  s->m_textWidth = 1;
  static std::string row;
  g_steps = {[](CadDlgForm& f) {
    row = Field(f, 111)->item_count > 1 ? Field(f, 111)->items[1] : "";
    return kVdDlgCancel;
  }};
  vdDlgPntStyles(&ed.d, ed.wnd);
  const std::string font = vdFontList().At(0)->name;
  EXPECT_NE(row.find(" x2.5  " + font + " 0.1235/1"), std::string::npos) << row;
}

// The default layer of a point style is the host's choice, asked through its
// event; an answer of 0 keeps the layer the style had.
// The sample point is drawn even while the current layer, which holds it, is
// switched off.
TEST_F(StyleDialogs, PointStyleSampleIsDrawnOnAHiddenCurrentLayer) {
  CPntStyle* s = ed.d.AddPntStyle(0);
  ASSERT_NE(s, nullptr);
  ed.d.SetCurPntStyle(s);
  auto drawn = [](CadDlgForm& f) {
    const CadDlgField* p = Field(f, 142);
    int n = 0;
    for (int i = 0; p->pixels && i < p->width * p->height; ++i) n += p->pixels[i] != p->pixels[0];
    return n;
  };
  int shown = -1, hidden = -1;
  vdEngine().pntstyle_details = true;
  for (int* out : {&shown, &hidden}) {
    ed.d.GetCurLayer()->PutShown(out == &shown);
    g_steps = {[&](CadDlgForm& f) {
      *out = drawn(f);
      return kVdDlgCancel;
    }};
    vdDlgPntStyles(&ed.d, ed.wnd);
  }
  ed.d.GetCurLayer()->PutShown(1);
  vdEngine().pntstyle_details = false;
  EXPECT_GT(shown, 0);
  EXPECT_EQ(hidden, shown);
}

// The sample of the no-style row shows the drawing's point display: its
// picture changes with the mode picked.
TEST_F(StyleDialogs, NoStyleSampleShowsThePointDisplayMode) {
  vdEngine().pntstyle_details = true;
  const auto sample = [this](int mode) {
    CadPutPointMode(vdToHandle(&ed.d), mode);
    CadPutPointSize(vdToHandle(&ed.d), 5);
    std::vector<uint32_t> px;
    g_steps = {[&](CadDlgForm& f) {
      EXPECT_EQ(Field(f, 111)->value, 0);
      const CadDlgField* p = Field(f, 142);
      if (p->pixels) px.assign(p->pixels, p->pixels + p->width * p->height);
      return kVdDlgCancel;
    }};
    vdDlgPntStyles(&ed.d, ed.wnd);
    return px;
  };
  const std::vector<uint32_t> dot = sample(0), circle_plus = sample(34), square = sample(65);
  vdEngine().pntstyle_details = false;
  ASSERT_FALSE(dot.empty());
  const auto drawn = [](const std::vector<uint32_t>& px) {
    return std::count_if(px.begin(), px.end(), [&](uint32_t c) { return c != px[0]; });
  };
  EXPECT_GT(drawn(circle_plus), drawn(dot));
  EXPECT_GT(drawn(square), drawn(dot));
  EXPECT_NE(circle_plus, square);
}

// With the details hidden, a click on the picture of the row clicked last acts
// on the part under it: the draw mode steps round (four further clicks bring it
// back), the two flag bits flip, the host names the layer. The first click on a
// row, or one near a part's edge, only selects; the row clicked last is kept
// from one opening to the next.
TEST_F(StyleDialogs, PointStyleRowActsOnTheClickedPartOfItsPicture) {
  static uint32_t offered = 0;
  CadOnEventPntStyleSetDefaultLayer([](CadDwg, CadPntStyle, uint32_t* layer) {
    offered = *layer + 1;
    *layer = 9;
    return 1;
  });
  vdEngine().pntstyle_details = false;
  vdEngine().pntstyle_last_row = -1;
  CPntStyle* s = ed.d.AddPntStyle(0);
  ASSERT_NE(s, nullptr);
  s->SetName("pali");
  s->m_drawMode = 0;
  s->m_flags = 0;
  // The opaque pixels of the draw mode's part of the style's row picture.
  static int mode_pixels = -1;
  const auto click = [](int x) {
    return [x](CadDlgForm& f) {
      CadDlgField* list = Field(f, 111);
      EXPECT_NE(list->flags & CAD_DLG_ROW_PICTURES, 0);
      EXPECT_EQ(list->width, kVdPntStyleRowWidth);
      mode_pixels = 0;
      if (list->pixels && list->item_count == 2)
        for (int y = 0; y < list->height; ++y)
          for (int px = 0; px < kVdPntStyleRowPart; ++px)
            mode_pixels += (list->pixels[(size_t(list->height) + size_t(y)) * size_t(list->width) + size_t(px)] >> 24) != 0;
      list->value = 1;
      std::snprintf(list->text, sizeof list->text, "click %d", x);
      return 111;
    };
  };
  struct Case {
    int x, mode, flags;
    uint32_t layer;
  };
  const std::vector<Case> cases = {
      {10, 0, 0, 0},  // the first click selects the row only
      {10, 1, 0, 0}, {10, 2, 0, 0}, {10, 3, 0, 0}, {10, 0, 0, 0},  // round and back
      {2, 0, 0, 0},   // too near the part's edge
      {17, 0, 0, 0},  // and its other edge
      {30, 0, 1, 0},  // flag bit 0
      {50, 0, 3, 0},  // flag bit 1
      {30, 0, 2, 0},
      {70, 0, 2, 9},  // the layer, asked of the host
  };
  for (const Case& c : cases) {
    g_steps = {click(c.x)};
    vdDlgPntStyles(&ed.d, ed.wnd);
    EXPECT_EQ(s->m_drawMode, c.mode) << c.x;
    EXPECT_EQ(s->m_flags & 3, c.flags) << c.x;
    EXPECT_EQ(s->m_layerId, c.layer) << c.x;
  }
  EXPECT_EQ(offered, 1u);
  // The picture shows the draw mode: nothing for the point alone, a frame for a block.
  g_steps = {click(1)};
  vdDlgPntStyles(&ed.d, ed.wnd);
  EXPECT_EQ(mode_pixels, 0);
  s->m_drawMode = 1;
  g_steps = {click(1)};
  vdDlgPntStyles(&ed.d, ed.wnd);
  EXPECT_GT(mode_pixels, 0);
  CadOnEventPntStyleSetDefaultLayer(nullptr);
  vdEngine().pntstyle_last_row = -1;
}

TEST_F(StyleDialogs, PointStyleDefaultLayerIsAskedOfTheHost) {
  static uint32_t offered = 0;
  static int answer = 1;
  CadOnEventPntStyleSetDefaultLayer([](CadDwg, CadPntStyle, uint32_t* layer) {
    offered = *layer;
    *layer = 77;
    return answer;
  });
  CPntStyle* s = ed.d.AddPntStyle(0);
  ASSERT_NE(s, nullptr);
  ed.d.SetCurPntStyle(s);
  s->m_layerId = 5;
  vdEngine().pntstyle_details = true;
  auto askLayer = [](CadDlgForm& f) {
    Field(f, 145);
    return 145;
  };
  g_steps = {askLayer, [](CadDlgForm&) { return kVdDlgOk; }};
  vdDlgPntStyles(&ed.d, ed.wnd);
  EXPECT_EQ(offered, 5u);
  EXPECT_EQ(s->m_layerId, 77u);
  answer = 0;
  s->m_layerId = 6;
  g_steps = {askLayer, [](CadDlgForm&) { return kVdDlgOk; }};
  vdDlgPntStyles(&ed.d, ed.wnd);
  EXPECT_EQ(s->m_layerId, 6u);
  CadOnEventPntStyleSetDefaultLayer(nullptr);
  vdEngine().pntstyle_details = false;
}

TEST_F(StyleDialogs, MultilineStylesElementsAndNewMultilineSettings) {
  g_steps = {[](CadDlgForm&) { return 133; },  // "style 1"
             [](CadDlgForm&) { return 133; },  // "style 2"
             [](CadDlgForm& f) {
               const CadDlgField* list = Field(f, 102);
               EXPECT_EQ(list->item_count, 3);
               Pick(f, 102, 1);
               return 102;
             },
             [](CadDlgForm& f) {
               EXPECT_TRUE(Field(f, 129)->flags & CAD_DLG_READONLY);  // two elements
               return 128;
             },
             [](CadDlgForm& f) {
               Type(f, 161, "5");  // sorts to the top when the style is shown again
               Pick(f, 105, 1);
               return 127;
             },
             [](CadDlgForm& f) {
               // The row being edited stays in its place, still the one edited.
               EXPECT_EQ(std::string(Field(f, 127)->items[2]).rfind("5.0", 0), 0u);
               EXPECT_EQ(Field(f, 127)->value, 2);
               EXPECT_STREQ(Field(f, 161)->text, "5.0");
               return 102;  // the same style chosen again
             },
             [](CadDlgForm& f) {
               EXPECT_EQ(std::string(Field(f, 127)->items[0]).rfind("5.0", 0), 0u);
               Type(f, 141, "2.5");
               Pick(f, 142, 2);
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgMlineStyles(&ed.d, ed.wnd), 1);
  auto* s = static_cast<CMlineStyle*>(ed.d.mlinestyles()->GetByName("style 1"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_count, 3);
  EXPECT_EQ(s->m_drawMode & 2, 2);
  EXPECT_DOUBLE_EQ(vdDrawingState(&ed.d)->mline_scale, 2.5);
  EXPECT_EQ(vdDrawingState(&ed.d)->mline_just, 2);
  // Scale and justification wait for OK.
  g_steps = {[](CadDlgForm& f) {
    Type(f, 141, "7");
    return kVdDlgCancel;
  }};
  vdDlgMlineStyles(&ed.d, ed.wnd);
  EXPECT_DOUBLE_EQ(vdDrawingState(&ed.d)->mline_scale, 2.5);
}

// The element delete button waits for a row chosen on a style of more than two
// elements; New shows the current style again, not the one chosen before.
TEST_F(StyleDialogs, MultilineElementDeleteAndNewFollowTheShownStyle) {
  const std::string current = ed.d.GetCurMlineStyle()->GetName();
  g_steps = {[](CadDlgForm&) { return 133; },  // "style 1"
             [](CadDlgForm& f) {
               Pick(f, 102, 1);
               return 102;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 104)->text, "style 1");
               return 128;  // a third element
             },
             [](CadDlgForm& f) {
               EXPECT_TRUE(Field(f, 129)->flags & CAD_DLG_READONLY) << "the style had two elements";
               Pick(f, 127, 2);
               return 127;
             },
             [](CadDlgForm& f) {
               EXPECT_FALSE(Field(f, 129)->flags & CAD_DLG_READONLY) << "a row of three elements";
               return 128;  // a fourth: the style had three
             },
             [](CadDlgForm& f) {
               EXPECT_FALSE(Field(f, 129)->flags & CAD_DLG_READONLY);
               return 133;  // "style 2"
             },
             [current](CadDlgForm& f) {
               EXPECT_EQ(std::string(Field(f, 104)->text), current);
               return kVdDlgCancel;
             }};
  vdDlgMlineStyles(&ed.d, ed.wnd);
  EXPECT_TRUE(g_steps.empty());
  auto* s = static_cast<CMlineStyle*>(ed.d.mlinestyles()->GetByName("style 1"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_count, 4);
  EXPECT_NE(ed.d.mlinestyles()->GetByName("style 2"), nullptr);
}

// An element's offset reads at most 30 characters: a number past them is not seen.
TEST_F(StyleDialogs, MultilineElementOffsetReadsThirtyCharacters) {
  g_steps = {[](CadDlgForm&) { return 133; },  // "style 1"
             [](CadDlgForm& f) {
               Pick(f, 102, 1);
               return 102;
             },
             [](CadDlgForm& f) {
               Pick(f, 127, 0);
               return 127;
             },
             [](CadDlgForm& f) {
               Type(f, 161, (std::string(30, ' ') + "7").c_str());
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgMlineStyles(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  auto* s = static_cast<CMlineStyle*>(ed.d.mlinestyles()->GetByName("style 1"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->m_count, 2);
  for (int i = 0; i < s->m_count; ++i) EXPECT_NE(s->m_elems[i].offset, 7.0);
  EXPECT_TRUE(s->m_elems[0].offset == 0.0 || s->m_elems[1].offset == 0.0);
}

// A double click on a style's row makes it current, as "set current" does; a
// single click only shows it.
TEST_F(StyleDialogs, ADoubleClickOnAMultilineStyleRowMakesItCurrent) {
  CMlineStyle* standard = ed.d.GetCurMlineStyle();
  ASSERT_NE(standard, nullptr);
  CMlineStyle* other = ed.d.AddMlineStyleNamed("Rail");
  ASSERT_NE(other, nullptr);
  for (const bool twice : {false, true}) {
    ed.d.mlinestyles()->SetCurrent(standard);
    g_steps = {[twice](CadDlgForm& f) {
                 CadDlgField* list = Field(f, 102);
                 int row = -1;
                 for (int i = 0; i < list->item_count; ++i)
                   if (std::string(list->items[i]) == "Rail") row = i;
                 EXPECT_GE(row, 0);
                 Pick(f, 102, row);
                 if (twice) std::snprintf(list->text, 256, "%s", "double");
                 return 102;
               },
               [twice](CadDlgForm& f) {
                 EXPECT_STREQ(Field(f, 104)->text, "Rail");
                 EXPECT_EQ(std::string(Field(f, 101)->label).find("Rail") != std::string::npos, twice) << twice;
                 return kVdDlgCancel;
               }};
    vdDlgMlineStyles(&ed.d, ed.wnd);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(ed.d.GetCurMlineStyle(), twice ? other : standard) << "double click " << twice;
  }
}

// Choosing an element and going on without touching its cells keeps its offset
// to the last bit (the cell shows five decimals) and a linetype the list lacks.
TEST_F(StyleDialogs, AnElementLeftAsShownKeepsItsOffsetAndLinetype) {
  CMlineStyle* rail = ed.d.AddMlineStyleNamed("Rail");
  ASSERT_NE(rail, nullptr);
  rail->m_elems[0].offset = 1.0 / 3.0;
  rail->m_elems[0].ltype_id = 987654;  // no such linetype
  ed.d.mlinestyles()->SetCurrent(rail);
  vdEngine().mline_element = -1;
  g_steps = {[](CadDlgForm& f) {
               Pick(f, 127, 0);
               return 127;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 161)->text, "0.33333");
               return 128;  // a third element, the style shown again
             },
             [](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdDlgMlineStyles(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  ASSERT_EQ(rail->m_count, 3);
  EXPECT_EQ(rail->m_elems[0].offset, 1.0 / 3.0);
  EXPECT_EQ(rail->m_elems[0].ltype_id, 987654u);
  vdEngine().mline_element = -1;
}

// The current-style line is the host's text with the style's name put in its
// place, not the name stuck after the text.
TEST_F(StyleDialogs, TheCurrentMultilineStyleLineFillsTheHostsText) {
  vdSetHostString(5002, "Stile corrente: %s (multilinee)");
  const std::string name = ed.d.GetCurMlineStyle()->GetName();
  std::string shown;
  g_steps = {[&shown](CadDlgForm& f) {
    shown = Field(f, 101)->label;
    return kVdDlgCancel;
  }};
  vdDlgMlineStyles(&ed.d, ed.wnd);
  vdSetHostString(5002, nullptr);
  EXPECT_EQ(shown, "Stile corrente: " + name + " (multilinee)");
}

// A row whose style cannot be found is warned of in the style sheet's own words,
// also while the host names the standard multiline style through text 27541.
TEST_F(StyleDialogs, ARowWithoutItsStyleIsWarnedOf) {
  const std::vector<std::string>& warnings = CaptureWarnings();
  vdSetHostString(27541, "Standard");
  const Step pickMissingRow = [](CadDlgForm& f) {
    Pick(f, 102, 99);
    return 102;
  };
  g_steps = {pickMissingRow};
  vdDlgMlineStyles(&ed.d, ed.wnd);
  g_steps = {pickMissingRow};
  vdDlgDimStyle(&ed.d, ed.wnd, 0);
  vdSetHostString(27541, nullptr);
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(warnings, (std::vector<std::string>{"Impossibile aprire lo Stile delle Multilinee",
                                                "Impossibile aprire lo Stile delle Dimensioni"}));
}

TEST_F(StyleDialogs, DraftingSettingsApplyOnlyOnOk) {
  CadSnapPutMode(vdToHandle(&ed.d), 4096 | 2);
  g_steps = {Page(1),
             [](CadDlgForm& f) {
               EXPECT_EQ(f.id, 1984);
               return 121;
             },
             [](CadDlgForm&) { return kVdDlgCancel; }};
  vdDlgDraftSettings(&ed.d, ed.wnd, 1);
  EXPECT_EQ(CadSnapGetMode(vdToHandle(&ed.d)), 4096 | 2);  // Cancel keeps the drawing's modes
  g_steps = {[](CadDlgForm& f) {
               EXPECT_EQ(f.id, 1984);  // reopens on the page it was left on
               return 122;
             },
             [](CadDlgForm& f) {
               Pick(f, 90, 0);
               return 90;
             },
             [](CadDlgForm& f) {
               Type(f, 115, "-2.5");
               Pick(f, 116, 1);
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgDraftSettings(&ed.d, ed.wnd, -1), kVdDlgOk);
  EXPECT_EQ(CadSnapGetMode(vdToHandle(&ed.d)), 2047);
  EXPECT_DOUBLE_EQ(CadPolarGetDist(vdToHandle(&ed.d)), 2.5);
  EXPECT_EQ(CadPolarGetDistOn(vdToHandle(&ed.d)), 1);
}

// A new additional angle is typed in the input string dialog, whose text stays
// for the next new angle; a text without a number adds 0, a refused angle is
// warned of and changes nothing. The polar distance stays as the drawing holds
// it unless its text is edited.
TEST_F(StyleDialogs, NewAdditionalAnglesAreTypedAndTheDistanceKeepsItsDigits) {
  const std::vector<std::string>& warnings = CaptureWarnings();
  vdEngine().polar_last_angle[0] = 0;
  const CadDwg h = vdToHandle(&ed.d);
  CadPolarPutDist(h, -1.234567);
  const double distance = CadPolarGetDist(h);
  const Step typeAngle = [](CadDlgForm& f) {
    EXPECT_EQ(f.id, 1985);
    return 107;
  };
  std::vector<std::string> shown;  // the text the input string dialog opened with
  auto answer = [&shown](const char* typed) {
    return Step([&shown, typed](CadDlgForm& f) {
      EXPECT_EQ(f.id, 1901);
      shown.push_back(Field(f, 102)->text);
      Type(f, 102, typed);
      return kVdDlgOk;
    });
  };
  g_steps = {[](CadDlgForm& f) {
               Pick(f, 105, 1);
               return 105;  // additional angles on
             },
             typeAngle, answer("abc"),
             typeAngle, answer("360.5"),
             typeAngle, answer("0.0000000000000000000000000005"),  // 30 characters
             [](CadDlgForm& f) {
               EXPECT_EQ(Field(f, 106)->item_count, 1);
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgDraftSettings(&ed.d, ed.wnd, 1), kVdDlgOk);
  EXPECT_EQ(shown, (std::vector<std::string>{"", "abc", "360.5"}));
  ASSERT_EQ(CadPolarGetNumAng(h), 1);
  EXPECT_EQ(CadPolarGetAngle(h, 0), 0);
  // 360.5 is outside 0..360; the last text, cut to 29 characters, is 0 again.
  EXPECT_EQ(warnings, (std::vector<std::string>{"The angle must lie between 0 and 360 degrees.",
                                                "This angle is in the list already."}));
  EXPECT_EQ(std::string(vdEngine().polar_last_angle), "0.000000000000000000000000000");
  EXPECT_EQ(CadPolarGetDist(h), distance);
  vdSetHostProvider(HostProvider{});
}

// An undefined angle is refused as outside 0..360, and a polar distance that is
// undefined, infinite or beyond the single precision the drawing keeps is 0.
TEST_F(StyleDialogs, UndefinedAnglesAndDistancesAreNotStored) {
  const std::vector<std::string>& warnings = CaptureWarnings();
  const CadDwg h = vdToHandle(&ed.d);
  for (const char* typed : {"nan", "-nan", "inf", "1e300"}) {
    vdEngine().polar_last_angle[0] = 0;
    CadPolarPutDist(h, 3);
    g_steps = {[](CadDlgForm& f) {
                 Pick(f, 105, 1);
                 return 107;
               },
               [typed](CadDlgForm& f) {
                 Type(f, 102, typed);
                 return kVdDlgOk;
               },
               [typed](CadDlgForm& f) {
                 Type(f, 115, typed);
                 return kVdDlgOk;
               }};
    const size_t before = warnings.size();
    EXPECT_EQ(vdDlgDraftSettings(&ed.d, ed.wnd, 1), kVdDlgOk) << typed;
    EXPECT_EQ(CadPolarGetNumAng(h), 0) << typed;
    ASSERT_EQ(warnings.size(), before + 1) << typed;
    EXPECT_EQ(warnings.back(), "The angle must lie between 0 and 360 degrees.") << typed;
    EXPECT_EQ(CadPolarGetDist(h), 0) << typed;
  }
  vdSetHostProvider(HostProvider{});
}

TEST(DimTextTemplate, PrefixBeforeTheValueAndSuffixAfterIt) {
  const struct {
    const char *tmpl, *prefix, *suffix;
  } cases[] = {{"D=<> mm", "D=", " mm"}, {"abc", "abc", ""}, {"<>", "", ""},
               {"a<x>b", "a", "b"},      {"a<>b<>c", "a", "bc"}, {"R<", "R", ""}};
  for (const auto& c : cases) {
    std::string prefix = "old", suffix = "old";
    vdSplitPrefixSuffix(c.tmpl, &prefix, &suffix);
    EXPECT_EQ(prefix, c.prefix) << c.tmpl;
    EXPECT_EQ(suffix, c.suffix) << c.tmpl;
  }
  // A template longer than its 15 bytes keeps whole letters only.
  CDimStyle st(1, "Accents");
  st.PutTextTemplate("Głębokość żwiru <>");
  std::string prefix, suffix;
  st.TemplateParts(&prefix, &suffix);
  EXPECT_EQ(prefix, "Głębokość ");
  EXPECT_EQ(suffix, "");
}

TEST_F(StyleDialogs, AdditionalTrackingAngles) {
  vdDrawingSettings w;
  w.polar_inc = 0;
  w.polar_add_on = 1;
  const struct {
    double angle;
    int added;
  } cases[] = {{360, 1}, {0, 1}, {360.5, 0}, {-1, 0}, {7.5, 1}, {45, 1}, {45, 0}};
  for (const auto& c : cases) EXPECT_EQ(vdPolarAddAngle(&ed.d, w, c.angle), c.added) << c.angle;
  w.polar_angles = {7.5, 45};
  EXPECT_EQ(vdPolarTrackingAngles(w), (std::vector<double>{0, 7.5, 45, 90, 180, 270}));
  w.polar_add_on = 0;
  EXPECT_EQ(vdPolarTrackingAngles(w), (std::vector<double>{0, 90, 180, 270}));
  for (int i = 0; i < 60; ++i) w.polar_angles.push_back(100 + i);
  EXPECT_EQ(vdPolarAddAngle(&ed.d, w, 1), 0);  // a 61st is refused
}

TEST_F(StyleDialogs, PagesSizesAndCancelPutsTheTableBack) {
  CPage* model = ed.d.GetCurPage();
  ASSERT_NE(model, nullptr);
  const uint32_t pagesBefore = ed.d.CountPages();
  g_steps = {[](CadDlgForm&) { return 121; },  // "Page 1", current
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 103)->text, "Page 1");
               EXPECT_STREQ(Field(f, 105)->text, "297");  // A4 landscape
               EXPECT_STREQ(Field(f, 106)->text, "210");
               Pick(f, 104, 31);  // the user size
               return 104;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 105)->text, "1");
               EXPECT_FALSE(Field(f, 105)->flags & CAD_DLG_READONLY);
               return kVdDlgCancel;
             }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 0);
  EXPECT_EQ(ed.d.CountPages(), pagesBefore);
  EXPECT_EQ(ed.d.pages()->GetByName("Page 1"), nullptr);
  EXPECT_EQ(ed.d.GetCurPage()->GetID(), model->GetID());

  g_steps = {[](CadDlgForm&) { return 121; },
             [](CadDlgForm& f) {
               Pick(f, 104, 5);  // A4 keeps the landscape orientation
               return 104;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 105)->text, "297");
               Pick(f, 107, 0);  // portrait
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 1);
  auto* page = static_cast<CPage*>(ed.d.pages()->GetByName("Page 1"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->m_code, 5);
  EXPECT_EQ(page->m_width, 210u);
  EXPECT_EQ(page->m_height, 297u);
  // The selection dialog shows where the current page stands.
  g_steps = {[](CadDlgForm& f) {
    Pick(f, 101, 0);
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgSelectPage(&ed.d, ed.wnd), 1);
  const std::string expect = "Page <" + std::to_string(ed.d.CountPages()) + "/" + std::to_string(ed.d.CountPages()) + ">";
  EXPECT_EQ(g_seen.back(), expect);
  EXPECT_EQ(ed.d.GetCurPage()->GetID(), ed.d.GetFirstPage()->GetID());
}

// A double click on a page's row makes it current: in the page manager as
// "set current" does, in the page selection dialog as OK.
TEST_F(StyleDialogs, ADoubleClickOnAPagesRowMakesItCurrent) {
  CPage* model = ed.d.GetCurPage();
  CPage* sheet = ed.d.AddPage(0);
  sheet->SetName("Sheet");
  auto rowOf = [](CadDlgForm& f, const char* name) {
    CadDlgField* list = Field(f, 101);
    for (int i = 0; i < list->item_count; ++i)
      if (std::string(list->items[i]).rfind(name, 0) == 0) return i;
    ADD_FAILURE() << "no row " << name;
    return -1;
  };
  for (const bool twice : {false, true}) {
    const Step pickSheet = [&, twice](CadDlgForm& f) {
      Pick(f, 101, rowOf(f, "Sheet"));
      if (twice) std::snprintf(Field(f, 101)->text, 256, "%s", "double");
      return 101;
    };
    ed.d.SetCurPage(model);
    g_steps = {pickSheet,
               [](CadDlgForm&) { return kVdDlgOk; }};
    EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 1);
    EXPECT_EQ(ed.d.GetCurPage(), twice ? sheet : model) << "manager " << twice;

    ed.d.SetCurPage(model);
    g_steps = {pickSheet,
               [](CadDlgForm&) { return kVdDlgCancel; }};
    EXPECT_EQ(vdDlgSelectPage(&ed.d, ed.wnd), twice ? 1 : 0);
    EXPECT_EQ(ed.d.GetCurPage(), twice ? sheet : model) << "selection " << twice;
    EXPECT_EQ(g_steps.empty(), !twice);  // a double click ends the dialog
  }
}

// The last page cannot be deleted; Cancel after a delete and a new page gives
// back every page with its id and name; the selection dialog's caption counts
// the live pages.
TEST_F(StyleDialogs, PagesDeleteRefusalCancelAndTheSelectionCaption) {
  const std::vector<std::string>& warnings = CaptureWarnings();
  ASSERT_EQ(ed.d.CountPages(), 1u);
  g_steps = {[](CadDlgForm& f) {
               Pick(f, 101, 0);
               return 122;
             },
             [](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], vdDlgLabel(1002, "The last page cannot be deleted."));
  EXPECT_EQ(ed.d.CountPages(), 1u);

  CPage* a = ed.d.AddPage(0);
  a->SetName("Sheet A");
  CPage* b = ed.d.AddPage(0);
  b->SetName("Sheet B");
  auto live = [&] {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (CTableRec* r = ed.d.pages()->First(); r; r = CTable::Next(r))
      if (!r->IsDeleted()) out.emplace_back(r->GetID(), r->GetName());
    return out;
  };
  const auto before = live();
  ASSERT_EQ(before.size(), 3u);
  g_steps = {[](CadDlgForm& f) {
               Pick(f, 101, 1);  // Sheet A
               return 101;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 103)->text, "Sheet A");
               return 122;
             },
             [](CadDlgForm&) { return 121; },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 103)->text, "Page 1");
               return kVdDlgCancel;
             }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 0);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(live(), before);
  EXPECT_EQ(ed.d.CountPages(), 3u);

  CPage* second = ed.d.GetPageByID(before[1].first);
  ASSERT_NE(second, nullptr);
  ed.d.SetCurPage(second);
  g_seen.clear();
  g_steps = {[](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdDlgSelectPage(&ed.d, ed.wnd), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0], vdDlgLabel(5151, "Page") + " <2/3>");
}

// A finished edit of a page's name, width or height comes back at once: the
// list shows the new name before anything else is pressed, and a typed width
// stays the page's user size.
TEST_F(StyleDialogs, PageNameAndSizeEditsComeBackAtOnce) {
  CPage* page = ed.d.AddPage(0);
  page->SetName("Sheet");
  page->SetPaper(255, 0, 400, 300);
  ed.d.SetCurPage(page);
  auto row = [](CadDlgForm& f, const char* name) {
    CadDlgField* list = Field(f, 101);
    for (int i = 0; i < list->item_count; ++i)
      if (std::string(list->items[i]) == name) return i;
    return -1;
  };
  g_steps = {[](CadDlgForm& f) {
               EXPECT_TRUE(Field(f, 103)->flags & CAD_DLG_COMMIT);
               EXPECT_TRUE(Field(f, 105)->flags & CAD_DLG_COMMIT);
               EXPECT_TRUE(Field(f, 106)->flags & CAD_DLG_COMMIT);
               Type(f, 103, "Plan");
               return 103;
             },
             [&](CadDlgForm& f) {
               EXPECT_GE(row(f, "Plan"), 0);
               EXPECT_EQ(row(f, "Sheet"), -1);
               Type(f, 105, "500");
               return 105;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 105)->text, "500");
               EXPECT_EQ(Field(f, 104)->value, 31);  // the user size
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_STREQ(page->GetName(), "Plan");
  EXPECT_EQ(page->m_code, 255);
  EXPECT_EQ(page->m_width, 500u);
  EXPECT_EQ(page->m_height, 300u);
  // Model space takes no edit: its fields are read-only, not committed.
  ed.d.SetCurPage(ed.d.GetFirstPage());
  g_steps = {[](CadDlgForm& f) {
    EXPECT_TRUE(Field(f, 103)->flags & CAD_DLG_READONLY);
    EXPECT_FALSE(Field(f, 103)->flags & CAD_DLG_COMMIT);
    return kVdDlgCancel;
  }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 0);
}

// A page whose paper size code has no row (read from a file) keeps its size
// through the dialog until the user chooses one.
TEST_F(StyleDialogs, APaperSizeCodeWithoutARowIsKeptUntilOneIsChosen) {
  CPage* page = ed.d.AddPage(0);
  page->SetName("Sheet");
  page->m_code = 99;
  page->m_width = 640;
  page->m_height = 480;
  ed.d.SetCurPage(page);
  g_steps = {[](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 103)->text, "Sheet");
               return 123;  // set current: the page is read back from the form
             },
             [](CadDlgForm&) { return kVdDlgOk; }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 1);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(page->m_code, 99);
  EXPECT_EQ(page->m_width, 640u);
  EXPECT_EQ(page->m_height, 480u);
  g_steps = {[](CadDlgForm& f) {
    Pick(f, 104, 5);  // A4, landscape like the page
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgPages(&ed.d, ed.wnd), 1);
  EXPECT_EQ(page->m_code, 5);
  EXPECT_EQ(page->m_width, 297u);
  EXPECT_EQ(page->m_height, 210u);
}

// Each style dialog shows a sample drawing of the style being edited: pixels
// other than the background, in a picture of its own field.
TEST_F(StyleDialogs, StyleDialogsDrawTheirSampleOfTheStyle) {
  auto drawn = [](CadDlgForm& f, int id) {
    const CadDlgField* p = Field(f, id);
    int n = 0;
    for (int i = 0; p->pixels && i < p->width * p->height; ++i) n += p->pixels[i] != p->pixels[0];
    return n;
  };
  struct Case {
    const char* name;
    int field;
    std::function<int()> open;
  } cases[] = {
      {"dimension styles, lines page", 108, [&] { return vdDlgDimStyle(&ed.d, ed.wnd, 1); }},
      {"dimension styles, list page", 108, [&] { return vdDlgDimStyle(&ed.d, ed.wnd, 0); }},
      {"multiline styles", 122, [&] { return vdDlgMlineStyles(&ed.d, ed.wnd); }},
  };
  for (const Case& c : cases) {
    int pixels = -1;
    g_steps = {[&](CadDlgForm& f) {
      pixels = drawn(f, c.field);
      return kVdDlgCancel;
    }};
    c.open();
    EXPECT_GT(pixels, 50) << c.name;
  }
  // The point style manager: a style's point and label; without a style the frame only.
  // Its sample belongs to the details, absent while they are hidden.
  ed.d.AddPntStyleNamed("marked", 0, 1, 0, 2, 1);
  bool sample_without_details = true;
  g_steps = {[&](CadDlgForm& f) {
    sample_without_details = dlg_test::Has(f, 141) || dlg_test::Has(f, 142);
    return 106;  // details shown
  }};
  std::vector<int> seen;
  auto look = [&](int next_row) {
    return [&, next_row](CadDlgForm& f) {
      seen.push_back(drawn(f, 142));
      if (next_row < 0) return int(kVdDlgCancel);
      Pick(f, 111, next_row);
      return 111;
    };
  };
  for (int row : {0, 1, -1}) g_steps.push_back(look(row));
  vdDlgPntStyles(&ed.d, ed.wnd);
  vdEngine().pntstyle_details = false;
  EXPECT_FALSE(sample_without_details);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_GT(seen[2], seen[1]) << "the style's point and its label";
}

// The object snap page shows each mode's marker beside its check box, in black
// and a pen one pixel wide: the endpoint's square, the midpoint's triangle...
TEST_F(StyleDialogs, ObjectSnapPageShowsEachModesMarker) {
  std::vector<std::vector<uint32_t>> markers;
  g_steps = {[&](CadDlgForm& f) {
    for (int id = 131; id <= 141; ++id) {
      const CadDlgField* p = Field(f, id);
      EXPECT_EQ(p->kind, CAD_DLG_PICTURE) << id;
      if (!p->pixels) continue;
      markers.emplace_back(p->pixels, p->pixels + p->width * p->height);
    }
    // The mode 2048 has its marker control, without a check box.
    const CadDlgField* last = Field(f, 142);
    EXPECT_TRUE(last && last->kind == CAD_DLG_PICTURE && last->width == kVdSnapMarkerSide);
    return kVdDlgCancel;
  }};
  vdDlgDraftSettings(&ed.d, ed.wnd, 2);
  ASSERT_EQ(markers.size(), 11u);
  for (size_t i = 0; i < markers.size(); ++i) {
    const auto black = std::count_if(markers[i].begin(), markers[i].end(),
                                     [](uint32_t c) { return (c & 0xFFFFFF) == 0; });
    EXPECT_GT(black, 8) << "marker " << 131 + i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(markers[i], markers[j]) << 131 + i << " and " << 131 + j;
  }
  // The endpoint's square, side 2 * (20 - 8) / 2 + 1 about the centre, one pixel wide.
  const std::vector<uint32_t>& square = markers[0];
  auto at = [&](int x, int y) { return square[size_t(y * kVdSnapMarkerSide + x)] & 0xFFFFFF; };
  EXPECT_EQ(at(4, 4), 0u);
  EXPECT_EQ(at(4, 10), 0u);
  EXPECT_NE(at(5, 7), 0u) << "one pixel wide";
}

// The dimension style sheet takes each edit at once and draws its sample again:
// a larger text height changes the picture before the page is left.
TEST_F(StyleDialogs, DimensionStyleSampleFollowsEachEdit) {
  std::vector<uint32_t> before, after;
  auto pixels = [](CadDlgForm& f) {
    const CadDlgField* p = Field(f, 108);
    return p->pixels ? std::vector<uint32_t>(p->pixels, p->pixels + p->width * p->height) : std::vector<uint32_t>();
  };
  g_steps = {[&](CadDlgForm& f) {
               EXPECT_NE(Field(f, 307)->flags & CAD_DLG_COMMIT, 0) << "an edit box ends the form when edited";
               EXPECT_NE(Field(f, 303)->flags & CAD_DLG_NOTIFY, 0) << "a choice at once";
               before = pixels(f);
               Type(f, 307, "9");
               return 307;
             },
             [&](CadDlgForm& f) {
               after = pixels(f);
               return kVdDlgCancel;
             }};
  vdDlgDimStyle(&ed.d, ed.wnd, 2);
  EXPECT_TRUE(g_steps.empty());
  ASSERT_FALSE(before.empty());
  EXPECT_NE(before, after);
  EXPECT_DOUBLE_EQ(Dim()->TextHeight(), 9);
}
