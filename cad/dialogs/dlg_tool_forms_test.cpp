#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/engine_context.h"
#include "db/file_utils.h"
#include "drafcore.h"
#include "platform/host_provider.h"
#include "commands/test_editor.h"
#include "commands/tool_dialogs.h"
#include "editor/cmd_state.h"
#include "db/ent_hatch.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "dialogs/dlg_calibrate.h"
#include "dialogs/dlg_export.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_test_script.h"
#include "dialogs/dlg_print.h"
#include "dialogs/dlg_stamp.h"
#include "dialogs/dlg_tables.h"
#include "dialogs/prop_wnd.h"
#include "editor/cmd_access.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"
#include "platform/handles.h"
#include "editor/print_area.h"
#include "render/color_table.h"
#include "platform/font_raster.h"

namespace {

using dlg_test::Field;
using dlg_test::Scripted;
using dlg_test::g_steps;
using dlg_test::Type;

struct ToolForms : ::testing::Test {
  void SetUp() override {
    g_steps.clear();
    vdSetDialogProvider(Scripted);
  }
  void TearDown() override { vdSetDialogProvider(nullptr); }
  // A drawing of one diagonal line and the print settings as at load, with fit and centre as given.
  vdPrintJob& LineToPrint(bool fit, bool centre) {
    ed.d.AddLine({10, 10, 0}, {90, 90, 0});
    vdPrintJob& j = vdPrintJobSettings();
    j = vdPrintJob{};
    j.fit = fit, j.centre = centre;
    return j;
  }
  vdTestEditor ed;  // 100 x 100 pixels showing 100 x 100 units
};

}  // namespace

TEST_F(ToolForms, BitmapOfTheCurrentViewAtATypedResolutionIsWritten) {
  const std::string path = ::testing::TempDir() + "bitmap_export_" + std::to_string(::getpid()) + ".bmp";
  g_steps = {[](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 125)->text, "25.4");  // one pixel per unit, as the view shows it
               EXPECT_TRUE(Field(f, 115)->flags & CAD_DLG_READONLY);
               Field(f, 110)->value = 1;
               return 110;
             },
             [&](CadDlgForm& f) {
               Type(f, 102, path.c_str());
               Type(f, 125, "50.8");
               return 125;
             },
             [](CadDlgForm& f) {
               EXPECT_NE(std::strstr(Field(f, 127)->label, "200 x 200"), nullptr) << Field(f, 127)->label;
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgExportBitmap(&ed.d, ed.wnd), kVdDlgOk);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  unsigned char head[26] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  EXPECT_EQ(head[0], 'B');
  EXPECT_EQ(head[18] | head[19] << 8, 200);  // width
  EXPECT_EQ(head[22] | head[23] << 8, 200);  // height
  std::remove(path.c_str());
}

TEST_F(ToolForms, BitmapSizesFollowTheAreaAndTinyAreasAreNotWritten) {
  auto& s = vdDrawingState(&ed.d)->bmp_export;
  s.area = 2;
  const double window[4] = {0, 50, 100, 0};  // 100 by 50 units
  std::memcpy(s.window, window, sizeof window);
  s.resolution = 254 / 25.4;
  int w = 0, h = 0;
  ASSERT_TRUE(vdBitmapSize(&ed.d, &w, &h));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 500);
  // Sizes are rounded to the nearest pixel.
  struct Case {
    double right, top;
    int width, height;
  } cases[] = {{99.96, 49.94, 1000, 499}, {100.04, 50.06, 1000, 501}};
  for (const Case& c : cases) {
    const double win[4] = {0, c.top, c.right, 0};
    std::memcpy(s.window, win, sizeof win);
    s.resolution = 10;
    ASSERT_TRUE(vdBitmapSize(&ed.d, &w, &h));
    EXPECT_EQ(w, c.width) << c.right;
    EXPECT_EQ(h, c.height) << c.top;
  }
  s.resolution = 0.01;  // one pixel by half a pixel
  std::snprintf(s.file, sizeof s.file, "%s", (::testing::TempDir() + "never.bmp").c_str());
  EXPECT_EQ(vdSaveBitmap(&ed.d), 0);
  s.area = 7;
  EXPECT_FALSE(vdBitmapSize(&ed.d, &w, &h));
}

// The drawing's extents as the area: the size text and the image it writes
// are those of the extents, 100 by 50 units at 10 pixels a unit.
TEST_F(ToolForms, BitmapOfTheDrawingsExtentsHasTheirSize) {
  ed.d.AddLine({0, 0, 0}, {100, 50, 0});
  vdRegen(&ed.d, nullptr, true);
  auto& s = vdDrawingState(&ed.d)->bmp_export;
  s.area = 0;
  s.resolution = 10;
  int w = 0, h = 0;
  ASSERT_TRUE(vdBitmapSize(&ed.d, &w, &h));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 500);
  const std::string path = ::testing::TempDir() + "bitmap_extents_" + std::to_string(::getpid()) + ".bmp";
  std::snprintf(s.file, sizeof s.file, "%s", path.c_str());
  ASSERT_EQ(vdSaveBitmap(&ed.d), 1);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  unsigned char head[26] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  EXPECT_EQ(head[18] | head[19] << 8, 1000);  // width
  EXPECT_EQ(head[22] | head[23] << 8, 500);   // height
  std::remove(path.c_str());
}

// A typed text that reads as no finite number ("nan", "inf", an overflow)
// leaves the resolution and the calibration factor as they were, and a size
// beyond the size field's range shows as the largest count, never as a
// negative one.
TEST_F(ToolForms, TypedNumbersThatAreNotFiniteChangeNothing) {
  auto& s = vdDrawingState(&ed.d)->bmp_export;
  for (const char* typed : {"nan", "inf", "-inf", "1e999"}) {
    s.area = 1;
    s.resolution = 2;
    g_steps = {[typed](CadDlgForm& f) {
                 Type(f, 125, typed);
                 return 125;
               },
               [](CadDlgForm&) { return kVdDlgCancel; }};
    vdDlgExportBitmap(&ed.d, ed.wnd);
    EXPECT_DOUBLE_EQ(s.resolution, 2) << typed;

    ed.d.dist_factor = 1.25, ed.d.dist_measured = 100, ed.d.dist_true = 125;
    g_steps = {[typed](CadDlgForm& f) {
      Type(f, 102, typed);
      return kVdDlgOk;
    }};
    vdDlgCalibrate(&ed.d, ed.wnd);
    EXPECT_DOUBLE_EQ(ed.d.dist_factor, 1.25) << typed;
    g_steps = {[typed](CadDlgForm& f) {
      Type(f, 103, typed);
      return kVdDlgOk;
    }};
    vdDlgCalibrate(&ed.d, ed.wnd);
    EXPECT_DOUBLE_EQ(ed.d.dist_factor, 1.25) << typed;
  }
  s.area = 2;
  const double window[4] = {0, 1e6, 1e6, 0};  // a kilometre in millimetres
  std::memcpy(s.window, window, sizeof window);
  s.resolution = 99999999 / 25.4;
  int w = 0, h = 0;
  ASSERT_TRUE(vdBitmapSize(&ed.d, &w, &h));
  EXPECT_EQ(w, INT_MAX);
  EXPECT_EQ(h, INT_MAX);
}

TEST_F(ToolForms, BitmapFileIsChosenByBrowsingAndTheSizeTextIsTheHosts) {
  CadHostProvider host{};
  host.save_file = [](CadHwnd, const char*, const char*, const char*, char* path, int capacity) {
    std::snprintf(path, size_t(capacity), "%s", "/data/plans/site");
    return 1;
  };
  CadPlatSetProvider(&host);
  CadSetString(3809, "%d wide, %d high (%s)");  // a third field is text, never a format
  auto& s = vdDrawingState(&ed.d)->bmp_export;
  s.area = 1;
  s.resolution = 1;
  g_steps = {[](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 127)->label, "100 wide, 100 high (%s)");
               return 130;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 102)->text, "/data/plans/site.bmp");  // the default extension
               return kVdDlgCancel;
             }};
  EXPECT_EQ(vdDlgExportBitmap(&ed.d, ed.wnd), kVdDlgCancel);
  EXPECT_STREQ(s.file, "/data/plans/site.bmp");
  CadSetString(3809, nullptr);
  CadPlatSetProvider(nullptr);
}

TEST_F(ToolForms, ReferenceTransformTakesTheTypedReferencesAndConvertsTheSelection) {
  CEntity* y0 = ed.d.AddLine({-100, 0, 0}, {100, 0, 0});
  CEntity* y1 = ed.d.AddLine({-100, 10, 0}, {100, 10, 0});
  CEntity* x0 = ed.d.AddLine({0, -100, 0}, {0, 100, 0});
  CEntity* x1 = ed.d.AddLine({20, -100, 0}, {20, 100, 0});
  CEntPoint* pt = ed.d.AddPoint({10, 5, 7});
  // A pick keeps what was typed; Cancel keeps the references and marks the drawing.
  g_steps = {[](CadDlgForm& f) {
               Type(f, 101, "40");
               Type(f, 111, "abc");  // does not read: the id stays
               return 151;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 101)->text, "40.0000");
               EXPECT_STREQ(Field(f, 171)->label, "Nothing is selected");
               Type(f, 102, "99");
               return kVdDlgCancel;
             }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), 151);
  ed.d.modified = 0;
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdDlgCancel);
  EXPECT_DOUBLE_EQ(ed.d.geo_value[1], 0);
  EXPECT_TRUE(ed.d.modified);
  vdSelectEntity(&ed.d, pt, 1);
  const uint32_t ids[4] = {y0->GetID(), y1->GetID(), x0->GetID(), x1->GetID()};
  g_steps = {[&](CadDlgForm& f) {
    const int fields[4][2] = {{101, 111}, {102, 112}, {121, 131}, {122, 132}};
    const char* values[4] = {"40", "41", "10", "12"};
    for (int i = 0; i < 4; ++i) {
      Type(f, fields[i][0], values[i]);
      Type(f, fields[i][1], std::to_string(ids[i]).c_str());
    }
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdDlgOk);
  EXPECT_NEAR(pt->m_pt.x, 11, 1e-9);
  EXPECT_NEAR(pt->m_pt.y, 40.5, 1e-9);
  EXPECT_EQ(pt->m_pt.z, 0);

  // The count is the host's text; a reference that is neither a line, a
  // polyline nor an arc lies at distance 1 from every point.
  CadSetString(27465, "%d selezionati");
  CEntPoint* q = ed.d.AddPoint({5, 2, 0});
  vdSelectEntity(&ed.d, q, 1);
  CEntPoint* marker = ed.d.AddPoint({500, 500, 0});
  std::string count;
  g_steps = {[&](CadDlgForm& f) {
    count = Field(f, 171)->label;
    Type(f, 132, std::to_string(marker->GetID()).c_str());  // second x reference: a point
    return kVdDlgOk;
  }};
  EXPECT_EQ(vdDlgReferenceTransform(&ed.d, ed.wnd), kVdDlgOk);
  CadSetString(27465, nullptr);
  EXPECT_EQ(count, "1 selezionati");
  // x: 10 + 5 / (5 + 1) * (12 - 10); y: 40 + 2 / (2 + 8) * (41 - 40).
  EXPECT_NEAR(q->m_pt.x, 10 + 5.0 / 6 * 2, 1e-9);
  EXPECT_NEAR(q->m_pt.y, 40.2, 1e-9);
}

TEST_F(ToolForms, PrintScaleUnitsAndTheSheetWrittenAsPdf) {
  vdPrintJob& j = LineToPrint(false, false);
  const std::string path = ::testing::TempDir() + "print_" + std::to_string(::getpid()) + ".pdf";
  g_steps = {[](CadDlgForm& f) {
               Field(f, 121)->value = 1;  // current view
               return 121;
             },
             [](CadDlgForm& f) {
               Field(f, 110)->value = 1;  // inches, at 1 mm per unit
               return 110;
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 142)->text, "1");
               EXPECT_STREQ(Field(f, 144)->text, "25.4");
               Field(f, 110)->value = 0;
               return 110;
             },
             [&](CadDlgForm& f) {
               Type(f, 105, path.c_str());
               Type(f, 162, "2");
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdPrintDialog(&ed.d, ed.wnd, -1), 1);
  EXPECT_EQ(j.copies, 2);
  EXPECT_DOUBLE_EQ(j.scale, 1.0);
  EXPECT_EQ(j.empty, 0);
  std::ifstream in(path, std::ios::binary);
  char head[5] = {};
  in.read(head, 4);
  EXPECT_STREQ(head, "%PDF");
  std::remove(path.c_str());
  // An area wholly off the sheet leaves nothing to print.
  j.area[0] = 1e6, j.area[1] = 1e6 + 10, j.area[2] = 1e6 + 10, j.area[3] = 1e6;
  j.offset[0] = -1e7;
  vdPrintSheet(j);
  EXPECT_EQ(j.empty, 1);
}

// The drawing's extents are printed as the area they cover, its top above its
// bottom: fitted to the sheet and centred on it.
TEST_F(ToolForms, PrintOfTheDrawingsExtentsFitsAndCentresThem) {
  vdPrintJob& j = LineToPrint(true, true);
  vdRegen(&ed.d, nullptr, true);
  g_steps = {[](CadDlgForm&) { return kVdDlgClosed; }};
  EXPECT_EQ(vdPrintDialog(&ed.d, ed.wnd, 1), kVdDlgCancel);
  EXPECT_EQ(j.area_kind, 1);
  EXPECT_NEAR(j.area[0], 10, 1e-6);  // left, top, right, bottom
  EXPECT_NEAR(j.area[1], 90, 1e-6);
  EXPECT_NEAR(j.area[2], 90, 1e-6);
  EXPECT_NEAR(j.area[3], 10, 1e-6);
  const double fitted = std::min((j.printable_w - 0.4) / 80, (j.printable_h - 0.4) / 80);
  EXPECT_NEAR(j.scale, fitted, 1e-9);
  EXPECT_NEAR(j.offset[0], (j.printable_w - 80 * fitted) / 2, 1e-9);
  EXPECT_NEAR(j.offset[1], (j.printable_h - 80 * fitted) / 2, 1e-9);
  vdPrintSheet(j);
  EXPECT_EQ(j.empty, 0);
  j = vdPrintJob{};
}

// The host's print settings (copies, colour, scale, lineweights) are the ones
// the print dialog opens with; its close box cancels.
TEST_F(ToolForms, PrintDialogOpensWithTheSettingsTheHostPut) {
  vdPrintJob& j = LineToPrint(false, false);
  const vdPrintParams before = vdPrintSettings();
  CadPrintPutCopies(4);
  CadPrintPutColor(0);
  CadPrintPutScale(2);  // 2 mm per drawing unit
  CadPrintPutScaleLW(1);
  CadPrintPutCopies(100000);  // out of the dialog's range: the dialog keeps 4
  g_steps = {[](CadDlgForm& f) {
    EXPECT_STREQ(Field(f, 162)->text, "4");
    EXPECT_EQ(Field(f, 163)->value, 1) << "monochrome";
    EXPECT_EQ(Field(f, 147)->value, 1) << "scaled lineweights";
    EXPECT_STREQ(Field(f, 142)->text, "1");
    EXPECT_STREQ(Field(f, 144)->text, "0.5");
    return kVdDlgClosed;
  }};
  EXPECT_EQ(vdPrintDialog(&ed.d, ed.wnd, 1), kVdDlgCancel);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_DOUBLE_EQ(CadPrintGetScale(), 2.0);
  EXPECT_EQ(CadPrintGetCopies(), 4);
  EXPECT_EQ(CadPrintGetColor(), 0);
  vdPrintSettings() = before;
  j = vdPrintJob{};
}

// A scale typed in the print dialog is taken when its edit ends: the centred
// offsets shown follow it at once, shrinking by the same step for each step of
// the scale.
TEST_F(ToolForms, PrintOffsetsFollowTheTypedScale) {
  vdPrintJob& j = LineToPrint(false, true);
  std::vector<double> x_shown;
  int flags = 0;
  auto type_scale = [&](const char* paper) {
    return [&, paper](CadDlgForm& f) {
      x_shown.push_back(std::atof(Field(f, 153)->text));
      flags = Field(f, 142)->flags & Field(f, 144)->flags;
      Type(f, 142, paper);
      return 142;
    };
  };
  g_steps = {type_scale("2"), type_scale("3"), [&](CadDlgForm& f) {
               x_shown.push_back(std::atof(Field(f, 153)->text));
               return kVdDlgCancel;
             }};
  vdPrintDialog(&ed.d, ed.wnd, 1);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_TRUE(flags & CAD_DLG_COMMIT) << "the edits end the dialog when they are done";
  ASSERT_EQ(x_shown.size(), 3u);
  EXPECT_LT(x_shown[1], x_shown[0] - 1);
  EXPECT_NEAR(x_shown[0] - x_shown[1], x_shown[1] - x_shown[2], 0.02);
  j = vdPrintJob{};
}

// The print dialog opens centred, stays where it is left while open, and its
// preview button ends it with the drawing window showing the sheet it set up.
TEST_F(ToolForms, PrintPreviewShowsTheSheetTheDialogSetUp) {
  LineToPrint(false, false);
  g_steps = {[](CadDlgForm& f) {
               EXPECT_EQ(f.x, -1) << "centred";
               f.x = 70, f.y = 50;
               Type(f, 142, "2");  // 2 mm per drawing unit
               Field(f, 121)->value = 1;  // current view
               return 121;
             },
             [](CadDlgForm& f) {
               EXPECT_EQ(f.x, 70) << "where it was left";
               return 171;
             }};
  EXPECT_EQ(vdPrintDialog(&ed.d, ed.wnd, -1), 171);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(vdViewOf(&ed.d)->printPreview, 1);
  EXPECT_DOUBLE_EQ(vdPrintSettings().scale, 2.0);
  vdPrintPreviewOff(&ed.d, ed.wnd);
  // Opened again: centred again. Model space has no paper: no page area offered.
  g_steps = {[](CadDlgForm& f) {
    EXPECT_EQ(f.x, -1);
    EXPECT_EQ(Field(f, 121)->item_count, 3);
    return kVdDlgCancel;
  }};
  vdPrintDialog(&ed.d, ed.wnd, -1);
  // On a paper page the page area is offered.
  CPage* sheet = ed.d.AddPage(0);
  sheet->SetName("Sheet");
  sheet->SetPaper(5, 2, 0, 0);
  ed.d.SetCurPage(sheet);
  g_steps = {[](CadDlgForm& f) {
    EXPECT_EQ(Field(f, 121)->item_count, 4);
    return kVdDlgCancel;
  }};
  vdPrintDialog(&ed.d, ed.wnd, -1);
  EXPECT_TRUE(g_steps.empty());
}

// The printer set-up is reached from the print dialog: another paper is shown
// at once and the fitted scale follows it; the page area is the page itself,
// in page millimetres, whatever the paper, and turns the paper the way the page lies.
TEST_F(ToolForms, PrintDialogSetsUpThePaperAndThePageAreaTurnsIt) {
  ed.d.AddLine({0, 0, 0}, {100, 50, 0});
  vdPrintJob& j = vdPrintJobSettings();
  j = vdPrintJob{};
  j.fit = 1, j.centre = 1;
  vdPrintParams& p = vdPrintSettings();
  const vdPrintParams before = p;
  p.paper_w = 210, p.paper_h = 297, p.orient = 1;
  std::string paper, printable;
  double fitted_a4 = 0, w = 0, h = 0;
  g_steps = {[&](CadDlgForm&) {
               fitted_a4 = j.scale;
               w = j.area[2] - j.area[0], h = j.area[1] - j.area[3];
               return 112;
             },
             [](CadDlgForm& f) {
               EXPECT_EQ(f.id, 1906);
               Type(f, 111, "297");
               Type(f, 112, "420");
               Field(f, 113)->value = 1;  // landscape
               return kVdDlgOk;
             },
             [&](CadDlgForm& f) {
               paper = Field(f, 107)->label;
               printable = Field(f, 109)->label;
               return kVdDlgCancel;
             }};
  vdPrintDialog(&ed.d, ed.wnd, 4);  // the current view
  EXPECT_TRUE(g_steps.empty());
  EXPECT_NE(paper.find("420.00 x 297.00 mm,  Landscape"), std::string::npos) << paper;
  EXPECT_NE(printable.find("420.00 x 297.00 mm"), std::string::npos) << printable;
  // The view fitted into the sheet less 0.4 mm of margin, the new sheet after the set-up.
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  EXPECT_NEAR(fitted_a4, std::min((210 - 0.4) / w, (297 - 0.4) / h), 1e-6);
  EXPECT_NEAR(j.scale, std::min((420 - 0.4) / w, (297 - 0.4) / h), 1e-6);

  // A portrait paper and a page wider than high: the page area prints landscape.
  p.orient = 1;
  CPage* sheet = ed.d.AddPage(0);
  sheet->SetName("Sheet");
  sheet->SetPaper(5, 2, 0, 0);
  ed.d.SetCurPage(sheet);
  g_steps = {[&](CadDlgForm& f) {
    paper = Field(f, 107)->label;
    return kVdDlgCancel;
  }};
  vdPrintDialog(&ed.d, ed.wnd, 2);
  EXPECT_NE(paper.find("Landscape"), std::string::npos) << paper;
  EXPECT_EQ(p.orient, 2);
  // The area is the A4 page itself, not the A3 paper it is printed on.
  EXPECT_DOUBLE_EQ(j.area[2], 297);
  EXPECT_DOUBLE_EQ(j.area[1], 210);
  // A page larger than an A4 paper, fitted: the page whole at the scale that fits it.
  p.paper_w = 210, p.paper_h = 297, p.orient = 1;
  CPage* large = ed.d.AddPage(0);
  large->SetName("Large");
  large->SetPaper(255, 0, 594, 420);
  ed.d.SetCurPage(large);
  g_steps = {[](CadDlgForm&) { return kVdDlgCancel; }};
  vdPrintDialog(&ed.d, ed.wnd, 2);
  EXPECT_EQ(p.orient, 2);
  EXPECT_DOUBLE_EQ(j.area[0], 0);
  EXPECT_DOUBLE_EQ(j.area[2], 594);
  EXPECT_DOUBLE_EQ(j.area[1], 420);
  EXPECT_DOUBLE_EQ(j.area[3], 0);
  EXPECT_NEAR(j.scale, std::min((297 - 0.4) / 594, (210 - 0.4) / 420), 1e-9);
  p = before;
  j = vdPrintJob{};
}

// A drawing that went into a stereo display while the dialog was open is
// neither printed nor previewed; the dialog's choices are kept.
TEST_F(ToolForms, PrintAndPreviewAreRefusedOnceTheDrawingShowsInStereo) {
  vdPrintJob& j = LineToPrint(false, false);
  static std::vector<std::string> s_boxes;
  s_boxes.clear();
  HostProvider host;
  host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
    s_boxes.push_back(text ? text : "");
    return 1;
  };
  vdSetHostProvider(host);
  const std::string path = ::testing::TempDir() + "print_stereo_" + std::to_string(::getpid()) + ".pdf";
  std::remove(path.c_str());
  vdEditView* v = vdViewOf(&ed.d);
  for (const int answer : {kVdDlgOk, 171}) {
    g_steps = {[&](CadDlgForm& f) {
      Type(f, 105, path.c_str());
      Type(f, 162, "3");
      v->stereoType = 3;
      return answer;
    }};
    EXPECT_NE(vdPrintDialog(&ed.d, ed.wnd, 1), 1);
    v->stereoType = -1;
    EXPECT_EQ(v->printPreview, 0);
  }
  vdSetHostProvider(HostProvider{});
  EXPECT_EQ(s_boxes.size(), 2u);
  EXPECT_FALSE(std::ifstream(path).good()) << "nothing printed";
  EXPECT_EQ(j.copies, 3);
  j = vdPrintJob{};
}

TEST_F(ToolForms, StampComposesTheTickedItemsAndCancelGivesTheSettingsBack) {
  vdPrintStamp& s = vdStampSettings();
  s = vdPrintStamp{};
  vdPrintJobSettings().inches = 1;
  g_steps = {[](CadDlgForm& f) {
               EXPECT_TRUE(Field(f, 104)->flags & CAD_DLG_READONLY);  // disabled with the stamp off
               Field(f, 101)->value = 1;
               return 101;
             },
             [](CadDlgForm& f) {
               Field(f, 104)->value = 1;
               Type(f, 113, "1");
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgStamp(&ed.d, ed.wnd), 1);
  vdPrintJobSettings().inches = 0;
  EXPECT_FLOAT_EQ(s.size, 25.4f);
  int day, month, year, hour, minute;
  char rest = 0;
  EXPECT_EQ(std::sscanf(s.first.c_str(), "%2d.%2d.%2d %2d:%2d%c", &day, &month, &year, &hour, &minute, &rest), 5)
      << s.first;
  EXPECT_EQ(s.first.size(), 14u);
  g_steps = {[](CadDlgForm& f) {
    Field(f, 107)->value = 1;
    Field(f, 121)->value = 7;
    return 121;
  }};
  EXPECT_EQ(vdDlgStamp(&ed.d, ed.wnd), 0);  // then Cancel
  EXPECT_EQ(s.scale, 0);
  EXPECT_EQ(s.position, 0);
}

// A position's text is cut to 30 bytes between letters, never inside one.
TEST_F(ToolForms, StampPositionTextsAreCutBetweenLetters) {
  vdPrintStamp& s = vdStampSettings();
  s = vdPrintStamp{};
  s.enabled = 1;
  vdSetHostString(27161, (std::string(29, 'a') + "\xC3\xA9t\xC3\xA9").c_str());
  std::string first;
  g_steps = {[&first](CadDlgForm& f) {
    first = Field(f, 121)->items[0];
    return kVdDlgCancel;
  }};
  vdDlgStamp(&ed.d, ed.wnd);
  vdSetHostString(27161, nullptr);
  EXPECT_EQ(first, std::string(29, 'a'));
  s = vdPrintStamp{};
}

// The stamp position sample: the word lies along the edge of its position,
// read upwards on the side edges.
TEST(StampPreview, TheWordSitsAtItsPositionAndTurnsOnTheSideEdges) {
  ASSERT_GT(vdMeasureText("Stamp", 5, 14).width, 0) << "no label font";
  const int w = kVdStampPreviewWidth, h = kVdStampPreviewHeight;
  struct Case {
    int position;
    int third_x, third_y;  // 0 near, 1 middle, 2 far third of the box
    bool turned;
  } cases[] = {{0, 0, 0, false}, {1, 1, 0, false}, {2, 2, 0, false}, {3, 0, 2, false},
               {4, 1, 2, false}, {5, 2, 2, false}, {6, 0, 0, true},  {7, 0, 1, true},
               {8, 0, 2, true},  {9, 2, 0, true},  {10, 2, 1, true}, {11, 2, 2, true}};
  for (const Case& c : cases) {
    const std::vector<uint32_t> px = vdStampPreview(c.position);
    ASSERT_EQ(px.size(), size_t(w) * size_t(h));
    EXPECT_EQ(px[0], 0xFF000000u);  // the frame
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        if (px[size_t(y) * size_t(w) + size_t(x)] == 0xFF000000u)
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ASSERT_GE(x1, 0) << c.position << ": nothing drawn";
    EXPECT_EQ(y1 - y0 > x1 - x0, c.turned) << c.position;
    EXPECT_EQ((x0 + x1) / 2 * 3 / w, c.third_x) << c.position;
    EXPECT_EQ((y0 + y1) / 2 * 3 / h, c.third_y) << c.position;
    EXPECT_GE(std::min(x0, y0), 2) << c.position;
    EXPECT_LE(x1, w - 3) << c.position;
    EXPECT_LE(y1, h - 3) << c.position;
  }
}

TEST_F(ToolForms, CalibrationFromARealLengthOrATypedFactor) {
  ed.d.dist_factor = 1, ed.d.dist_measured = 100, ed.d.dist_true = 100;
  g_steps = {[](CadDlgForm& f) {
               Type(f, 103, "150");
               return 101;  // measure: the values go back, the factor follows the real length
             },
             [](CadDlgForm& f) {
               EXPECT_STREQ(Field(f, 102)->text, "1.500");
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgCalibrate(&ed.d, ed.wnd), 101);
  EXPECT_EQ(vdDlgCalibrate(&ed.d, ed.wnd), kVdDlgOk);
  EXPECT_DOUBLE_EQ(ed.d.dist_factor, 1.5);
  EXPECT_DOUBLE_EQ(ed.d.dist_measured, 1.0);
  EXPECT_DOUBLE_EQ(ed.d.dist_true, 1.5);
  g_steps = {[](CadDlgForm& f) {
    Type(f, 102, "3");
    Type(f, 103, "7");  // the factor typed wins
    return kVdDlgOk;
  }};
  vdDlgCalibrate(&ed.d, ed.wnd);
  EXPECT_DOUBLE_EQ(ed.d.dist_factor, 3);
  g_steps = {[](CadDlgForm& f) {
    Type(f, 102, "9");
    return kVdDlgClosed;
  }};
  vdDlgCalibrate(&ed.d, ed.wnd);
  EXPECT_DOUBLE_EQ(ed.d.dist_factor, 3);

  // A finished edit of the real length shows its factor while the dialog is open;
  // the close command afterwards still stores nothing.
  ed.d.dist_factor = 1, ed.d.dist_measured = 100, ed.d.dist_true = 100;
  std::string shown;
  g_steps = {[](CadDlgForm& f) {
               Type(f, 103, "150");
               return 103;
             },
             [&](CadDlgForm& f) {
               shown = Field(f, 102)->text;
               EXPECT_STREQ(Field(f, 103)->text, "150.000");
               return kVdDlgClosed;
             }};
  EXPECT_EQ(vdDlgCalibrate(&ed.d, ed.wnd), kVdDlgCancel);
  EXPECT_EQ(shown, "1.500");
  EXPECT_DOUBLE_EQ(ed.d.dist_factor, 1);
  EXPECT_DOUBLE_EQ(ed.d.dist_true, 100);

  // A finished edit of the real length left as it was still sets the factor
  // from it, over a factor that does not follow the two lengths.
  ed.d.dist_factor = 2, ed.d.dist_measured = 100, ed.d.dist_true = 150;
  g_steps = {[](CadDlgForm&) { return 103; },
             [&](CadDlgForm& f) {
               shown = Field(f, 102)->text;
               return kVdDlgOk;
             }};
  EXPECT_EQ(vdDlgCalibrate(&ed.d, ed.wnd), kVdDlgOk);
  EXPECT_EQ(shown, "1.500");
  EXPECT_DOUBLE_EQ(ed.d.dist_factor, 1.5);
}

// The calibration and the colour picker leave the drawing window as they found
// it: its swallow-next-click flag stays set; another dialog clears it.
TEST_F(ToolForms, CalibrationAndColourPickerLeaveTheWindowAsItWas) {
  struct Case {
    const char* dialog;
    std::function<void()> open;
    int flag_after;
  } cases[] = {
      {"calibration", [&] { vdDlgCalibrate(&ed.d, ed.wnd); }, 1},
      {"colour picker", [&] { vdColorDialog(&ed.d, ed.wnd); }, 1},
      {"other", [&] {
         vdDlgForm f(1900, "other");
         vdDlgAsk(&ed.d, ed.wnd, f);
       }, 0},
  };
  for (const Case& c : cases) {
    vdViewOf(&ed.d)->ignoreNextClick = 1;
    g_steps = {[](CadDlgForm&) { return kVdDlgOk; }};
    c.open();
    EXPECT_EQ(vdViewOf(&ed.d)->ignoreNextClick, c.flag_after) << c.dialog;
  }
}


// Makes the host's open-file chooser answer this path.
static void AnswerOpenFile(const std::string& path) {
  static std::string s_answer;
  s_answer = path;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char*, char* out, int cap) {
    std::snprintf(out, size_t(cap), "%s", s_answer.c_str());
    return 1;
  };
  vdSetHostProvider(host);
}

// Ends a hatch dialog with the process's first choice again (a solid fill at 0
// degrees, scale 1), for the tests that follow.
namespace {
int BackToASolidFill(CadDlgForm& f) {
  Field(f, 103)->value = 0;
  Type(f, 105, "0");
  Type(f, 106, "1");
  return kVdDlgOk;
}
}  // namespace

// The hatch dialog keeps the properties window still while it is up, and takes
// an angle or scale only within its range, keeping the previous one otherwise.
TEST_F(ToolForms, HatchAngleAndScaleKeepTheirRangeAndThePropertiesWindowWaits) {
  const int lock = CPropWnd::Get().SetLock(0);
  struct Case {
    const char* angle;
    const char* scale;
    const char* shown_angle;  // at the next opening
    const char* shown_scale;
  } cases[] = {
      {"360", "0.0005", "0", "1.000"},
      {"-359", "0.001", "-359", "0.001"},
      {"-360", "1000.5", "-359", "0.001"},
      {"359", "1000", "359", "1000.000"},
  };
  for (const Case& c : cases) {
    g_steps = {[&](CadDlgForm& f) {
                 EXPECT_EQ(CPropWnd::Get().SetLock(1), 1) << "locked while the dialog is up";
                 Type(f, 105, c.angle);
                 Type(f, 106, c.scale);
                 return kVdDlgOk;
               },
               [&](CadDlgForm& f) {
                 EXPECT_STREQ(Field(f, 105)->text, c.shown_angle) << c.angle;
                 EXPECT_STREQ(Field(f, 106)->text, c.shown_scale) << c.scale;
                 return kVdDlgCancel;
               }};
    vdDlgHatch(&ed.d, ed.wnd);
    EXPECT_EQ(CPropWnd::Get().SetLock(0), 0) << "the lock it had comes back";
    vdDlgHatch(&ed.d, ed.wnd);
    EXPECT_TRUE(g_steps.empty());
  }
  CPropWnd::Get().SetLock(lock);
}

// The hatch dialog reads at most 7 characters of the angle and 11 of the
// scale, raises the help event, and chooses pattern files starting in the
// engine's folder, a name typed without extension being a ".pat" file.
TEST_F(ToolForms, HatchDialogReadsItsEditsBoundedOffersHelpAndChoosesPatternFiles) {
  static int s_helps = 0;
  static std::string s_start, s_answer;
  s_helps = 0;
  CadOnEventGetHelp([](CadDwg, const char*) { return ++s_helps; });
  const std::string stem = ::testing::TempDir() + "bounded_" + std::to_string(::getpid());
  { std::ofstream(stem + ".pat", std::ios::binary) << "*LINES,horizontal lines\n0, 0,0, 0,1\n"; }
  s_answer = stem;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char*, char* path, int cap) {
    s_start = path;
    std::snprintf(path, size_t(cap), "%s", s_answer.c_str());
    return 1;
  };
  vdSetHostProvider(host);
  std::string file_shown, angle_shown, scale_shown;
  g_steps = {[](CadDlgForm&) { return 9; },
             [](CadDlgForm&) { return 102; },
             [&](CadDlgForm& f) {
               file_shown = Field(f, 101)->label ? Field(f, 101)->label : "";
               Field(f, 103)->value = 1;
               return 103;
             },
             [](CadDlgForm& f) {
               Type(f, 105, "00000359");       // read as "0000035"
               Type(f, 106, "00000000002.5");  // read as "00000000002"
               return kVdDlgOk;
             }};
  vdDlgHatch(&ed.d, ed.wnd);
  g_steps = {[&](CadDlgForm& f) {
    angle_shown = Field(f, 105)->text;
    scale_shown = Field(f, 106)->text;
    // The choice lives for the process: back to a solid fill at 0 degrees, scale 1.
    return BackToASolidFill(f);
  }};
  vdDlgHatch(&ed.d, ed.wnd);
  vdSetHostProvider(HostProvider{});
  CadOnEventGetHelp(nullptr);
  std::remove((stem + ".pat").c_str());
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(s_helps, 1);
  EXPECT_EQ(s_start, vdGetModulePath() + "/");
  EXPECT_EQ(file_shown, stem + ".pat");
  EXPECT_EQ(angle_shown, "35");
  EXPECT_EQ(scale_shown, "2.000");
}

// The selected entities become hatch boundaries with the dialog's last choice;
// the engraving pattern reports each collected outline: 0, then 100 k / n after
// the k-th of n, then 100 at the end.
TEST_F(ToolForms, HatchOfTheSelectionReportsTheEngravingProgress) {
  static std::vector<double> s_progress;
  s_progress.clear();
  const std::string path = ::testing::TempDir() + "engrave_" + std::to_string(::getpid()) + ".pat";
  { std::ofstream(path, std::ios::binary) << "*ENGRAVE, Horizontal lines\n0, 0,0, 0,1\n"; }
  AnswerOpenFile(path);
  g_steps = {[](CadDlgForm&) { return 102; },
             [](CadDlgForm& f) {
               Field(f, 103)->value = 1;
               return 103;
             },
             [](CadDlgForm&) { return kVdDlgCancel; }, [](CadDlgForm& f) {
               Field(f, 103)->value = 1;
               return kVdDlgOk;
             }};
  vdDlgHatch(&ed.d, ed.wnd);  // the file stays chosen
  vdDlgHatch(&ed.d, ed.wnd);  // the engraving pattern taken, nothing collected yet
  CadOnEventEngrave([](CadDwg, int phase, double percent, double, double, double, double) {
    if (phase == 0) s_progress.push_back(percent);
  });
  EXPECT_EQ(vdHatchSelection(&ed.d), nullptr) << "nothing selected";
  EXPECT_EQ(s_progress, (std::vector<double>{0, 100}));
  s_progress.clear();
  for (int i = 0; i < 4; ++i) {
    CEntity* c = vdEntity(CadAddCircle(vdToHandle(&ed.d), 10 + 20 * i, 50, 0, 5, CadPoint3{0, 0, 1}));
    ASSERT_NE(c, nullptr);
    vdSelectEntity(&ed.d, c, 1);
  }
  vdHatchSelection(&ed.d);
  CadOnEventEngrave(nullptr);
  vdSetHostProvider(HostProvider{});
  g_steps = {[](CadDlgForm& f) { return BackToASolidFill(f); }};
  vdDlgHatch(&ed.d, ed.wnd);
  std::remove(path.c_str());
  EXPECT_EQ(s_progress, (std::vector<double>{0, 25, 50, 75, 100, 100}));
}

// Until a pattern file is chosen, the hatch dialog lists and previews the
// patterns of the pattern file the engine found beside itself at start. The
// choice lives for the process, so this runs in a process of its own where no
// dialog has chosen a file yet.
TEST_F(ToolForms, HatchDialogStartsWithTheEnginesPatternFile) {
  const std::string path = ::testing::TempDir() + "found_" + std::to_string(::getpid()) + ".pat";
  { std::ofstream(path, std::ios::binary) << "*LINES,horizontal lines\n0, 0,0, 0,1\n*DOTS,dots\n0,0,0,0,1,0,-1\n"; }
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(
      {
        vdEngine().hatch_file = path;
        std::string shown;
        std::vector<std::string> items;
        g_steps = {[&](CadDlgForm& f) {
          shown = Field(f, 101)->label ? Field(f, 101)->label : "";
          const CadDlgField* list = Field(f, 103);
          for (int i = 0; i < list->item_count; ++i) items.push_back(list->items[i]);
          Field(f, 103)->value = 2;
          return kVdDlgOk;
        }};
        vdDlgHatch(&ed.d, ed.wnd);
        const bool listed = shown == path && items.size() == 3 && items[2] == "DOTS,dots";
        std::fprintf(stderr, "shown %s, %zu items\n", shown.c_str(), items.size());
        std::exit(listed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  std::remove(path.c_str());
}

// The hatch choice lives for the process: a pattern file chosen in a dialog
// that is then cancelled stays chosen, and the pattern, angle and scale taken
// when the dialog closes to pick boundaries (107) are there when it reopens.
TEST_F(ToolForms, HatchChoiceSurvivesCancelAndTheBoundaryPick) {
  const std::string path = ::testing::TempDir() + "kept_" + std::to_string(::getpid()) + ".pat";
  { std::ofstream(path, std::ios::binary) << "*LINES,horizontal lines\n0, 0,0, 0,1\n"; }
  AnswerOpenFile(path);
  auto label = [](CadDlgForm& f, int id) { return std::string(Field(f, id)->label ? Field(f, id)->label : ""); };
  std::string after_cancel, after_pick, angle, scale;
  int item = -1;
  g_steps = {[](CadDlgForm&) { return 102; }, [](CadDlgForm&) { return kVdDlgCancel; }};
  EXPECT_EQ(vdDlgHatch(&ed.d, ed.wnd), kVdDlgCancel);
  g_steps = {[&](CadDlgForm& f) {
    after_cancel = label(f, 101);
    Field(f, 103)->value = 1;
    return 103;
  },
             [](CadDlgForm& f) {
               Type(f, 105, "30");
               Type(f, 106, "2");
               // The form offers the pick of the boundaries as a button of its own.
               EXPECT_EQ(Field(f, 107)->kind, CAD_DLG_BUTTON);
               return 107;
             }};
  EXPECT_EQ(vdDlgHatch(&ed.d, ed.wnd), 107);
  g_steps = {[&](CadDlgForm& f) {
    after_pick = label(f, 101);
    item = Field(f, 103)->value;
    angle = Field(f, 105)->text;
    scale = Field(f, 106)->text;
    return BackToASolidFill(f);
  }};
  vdDlgHatch(&ed.d, ed.wnd);
  vdSetHostProvider(HostProvider{});
  std::remove(path.c_str());
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(after_cancel, path);
  EXPECT_EQ(after_pick, path);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(angle, "30");
  EXPECT_EQ(scale, "2.000");
}

// The pattern the dialog shows when it ends, cancelled or closed too, is the
// one the hatch of the selection takes; choosing another file starts it solid.
// The chooser is given the host's filter text (id 16).
TEST_F(ToolForms, HatchOfTheSelectionTakesThePatternShownWhenTheDialogEnded) {
  static std::string s_filter;
  const std::string path = ::testing::TempDir() + "shown_" + std::to_string(::getpid()) + ".pat";
  { std::ofstream(path, std::ios::binary) << "*LINES,horizontal lines\n0, 0,0, 0,1\n*DOTS,dots\n0,0,0,0,1,0,-1\n"; }
  vdSetHostString(16, "Patterns (*.pat)|*.pat");
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char* filter, char* out, int cap) {
    s_filter = filter ? filter : "";
    std::snprintf(out, size_t(cap), "%s", (::testing::TempDir() + "shown_" + std::to_string(::getpid()) + ".pat").c_str());
    return 1;
  };
  vdSetHostProvider(host);
  auto hatchOfACircle = [&]() -> std::string {
    vdSelClear(&ed.d, 0);
    CEntity* c = vdEntity(CadAddCircle(vdToHandle(&ed.d), 50, 50, 0, 20, CadPoint3{0, 0, 1}));
    if (!c) return "no circle";
    vdSelectEntity(&ed.d, c, 1);
    auto* hatch = static_cast<CEntHatch*>(vdHatchSelection(&ed.d));
    return hatch ? hatch->m_name : "no hatch";
  };
  struct Step {
    std::vector<std::function<int(CadDlgForm&)>> steps;
    const char* pattern;  // of the hatch of the selection afterwards
  } cases[] = {
      {{[](CadDlgForm&) { return 102; },
        [](CadDlgForm& f) {
          Field(f, 103)->value = 2;
          return 103;
        },
        [](CadDlgForm&) { return kVdDlgCancel; }},
       "DOTS,dots"},
      {{[](CadDlgForm& f) {
         Field(f, 103)->value = 1;
         return 103;
       },
        [](CadDlgForm&) { return kVdDlgClosed; }},
       "LINES,horizontal lines"},
      {{[](CadDlgForm&) { return 102; }, [](CadDlgForm&) { return kVdDlgCancel; }}, " Solid"},
  };
  for (const Step& c : cases) {
    g_steps.assign(c.steps.begin(), c.steps.end());
    vdDlgHatch(&ed.d, ed.wnd);
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(hatchOfACircle(), c.pattern);
  }
  EXPECT_EQ(s_filter, "Patterns (*.pat)|*.pat");
  vdSetHostProvider(HostProvider{});
  vdSetHostString(16, nullptr);
  g_steps = {[](CadDlgForm& f) { return BackToASolidFill(f); }};
  vdDlgHatch(&ed.d, ed.wnd);
  std::remove(path.c_str());
}

// The hatch dialog previews the chosen pattern filling a box: the solid fill
// covers it, a pattern of lines only part of it, repeated across it.
TEST_F(ToolForms, HatchDialogPreviewsTheChosenPattern) {
  const std::string path = ::testing::TempDir() + "hatch_" + std::to_string(::getpid()) + ".pat";
  {
    std::ofstream out(path, std::ios::binary);
    out << "*LINES,horizontal lines\n0, 0,0, 0,1\n*NOCOMMA\n45, 0,0, 0,1\n";
  }
  vdHatchChoice choice;
  std::snprintf(choice.file, sizeof choice.file, "%s", path.c_str());
  vdDialogRequest r;
  r.id = kVdDlgHatch;
  r.dwg = &ed.d;
  r.wnd = ed.wnd;
  r.hatch = &choice;
  // The share of the picture drawn over its background, and the rows drawn.
  auto look = [](CadDlgForm& f, double* share, int* rows) {
    const CadDlgField* p = Field(f, 104);
    ASSERT_EQ(p->kind, CAD_DLG_PICTURE);
    ASSERT_TRUE(p->pixels);
    const uint32_t back = vdGetColorRGB(0);
    const uint32_t back_pixel = ((back & 0xFF) << 16) | (back & 0xFF00) | ((back >> 16) & 0xFF);
    int drawn = 0;
    *rows = 0;
    for (int y = 0; y < p->height; ++y) {
      int in_row = 0;
      for (int x = 0; x < p->width; ++x) in_row += (p->pixels[y * p->width + x] & 0xFFFFFF) != back_pixel;
      drawn += in_row;
      *rows += in_row > p->width / 2;
    }
    *share = double(drawn) / (p->width * p->height);
  };
  double solid = 0, lines = 0;
  int solid_rows = 0, line_rows = 0;
  g_steps = {[&](CadDlgForm& f) {
               look(f, &solid, &solid_rows);
               Field(f, 103)->value = 1;  // LINES
               return 103;
             },
             [&](CadDlgForm& f) {
               look(f, &lines, &line_rows);
               return kVdDlgCancel;
             }};
  vdAskToolDialogForm(&r);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_GT(solid, 0.8) << "the solid fill covers the box";
  EXPECT_LT(lines, 0.5) << "lines leave gaps";
  EXPECT_GE(line_rows, 4) << "about five lines across the box";
  EXPECT_LE(line_rows, 12);
  std::remove(path.c_str());
}
