#include "api/print_exports.h"
#include "platform/handles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_print.h"
#include "dialogs/dlg_recent.h"
#include "editor/cmd_state.h"
#include "editor/cmd_tool.h"
#include "editor/context_menus.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"

namespace {

std::string TempDir() {
  std::string dir = std::filesystem::temp_directory_path() / ("cadprint_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(PrintExports, RasterizeWritesABitmapAndPdfPagesAreWellFormed) {
  const std::string dir = TempDir();
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CadPutWindow(d, wnd);
  CadAddLine(d, 0, 0, 0, 10, 10, 0);
  CadRegen(d);
  // The area is drawn in a window of its own: the window the editor painted
  // keeps its view, so the pointer still lands where it points.
  CadViewRect(d, wnd, 0, 0, 199, 99);
  CadWinPaint(d, wnd);
  CDisplay* disp = vdDisplayOf(vdDwg(d));
  const MPOINT pointed = disp->CoordWinToModel(POINT{150, 30}, 0);
  const int height = disp->windowHeight;
  const std::string bmp = dir + "/area.bmp";
  ASSERT_EQ(CadRasterize(d, bmp.c_str(), 0, 0, 10, 10, 3), 1);
  EXPECT_DOUBLE_EQ(disp->CoordWinToModel(POINT{150, 30}, 0).x, pointed.x);
  EXPECT_DOUBLE_EQ(disp->CoordWinToModel(POINT{150, 30}, 0).y, pointed.y);
  EXPECT_EQ(disp->windowHeight, height);
  std::ifstream f(bmp, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(bytes.size(), 54u + 92u * 30u);  // 30 x 30 pixels, rows of 90 bytes padded to 92
  std::vector<uint32_t> px;
  const double area[4] = {0, 0, 10, 10};
  ASSERT_TRUE(vdRenderArea(vdDwg(d), area, 30, 30, &px));
  int drawn = 0;
  for (uint32_t p : px) drawn += (p & 0xFFFFFF) != (px[0] & 0xFFFFFF);
  EXPECT_GT(drawn, 20);  // the diagonal line
  EXPECT_EQ(CadRasterize(d, bmp.c_str(), 0, 0, 10, 10, 0), 0);
  // Whole pixels: 1 x 1 units at factor 1 is too small, at factor 10 ten pixels a
  // side; 10.9 units at 1 is 10; and the header's resolution is factor / 1000.
  struct Size {
    double side, factor;
    int result, pixels;
  } sizes[] = {{1, 1, 0, 0}, {1, 10, 1, 10}, {10.9, 1, 1, 10}, {1, 1.9, 0, 0}, {2, 2000, 1, 4000}};
  for (const Size& c : sizes) {
    SCOPED_TRACE(c.side * c.factor);
    std::filesystem::remove(bmp);
    ASSERT_EQ(CadRasterize(d, bmp.c_str(), 0, 0, c.side, c.side, c.factor), c.result);
    if (!c.result) {
      EXPECT_FALSE(std::filesystem::exists(bmp));
      continue;
    }
    std::ifstream in(bmp, std::ios::binary);
    unsigned char head[54] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    auto u32 = [&](int at) { return int(head[at] | head[at + 1] << 8 | head[at + 2] << 16 | head[at + 3] << 24); };
    EXPECT_EQ(u32(18), c.pixels);
    EXPECT_EQ(u32(22), c.pixels);
    EXPECT_EQ(u32(38), int(c.factor / 1000));
    EXPECT_EQ(u32(42), int(c.factor / 1000));
  }

  // Without a host the print dialog is cancelled.
  EXPECT_EQ(CadPrint(d, 0, nullptr), 0);
  const uint32_t page[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  const std::string pdf = dir + "/page.pdf";
  ASSERT_TRUE(vdWritePdfPage(pdf, page, 2, 2, 210, 297));
  std::ifstream g(pdf, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(text.find("/MediaBox [0 0 595.28 841.89]"), std::string::npos);
  EXPECT_NE(text.find("%%EOF"), std::string::npos);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  std::filesystem::remove_all(dir);
}

// A construction line is drawn dotted across the whole area.
TEST(PrintExports, ConstructionLinesAreDrawnDotted) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CadPutWindow(d, wnd);
  ASSERT_NE(vdDwg(d)->AddXline(MPOINT{0, 5, 0}, MPOINT{1, 0, 0}), nullptr);
  CadRegen(d);
  std::vector<uint32_t> px;
  const double area[4] = {0, 0, 10, 10};
  ASSERT_TRUE(vdRenderArea(vdDwg(d), area, 60, 60, &px));
  int best = 0, bestRow = -1;
  for (int y = 0; y < 60; ++y) {
    int drawn = 0;
    for (int x = 0; x < 60; ++x) drawn += (px[size_t(y * 60 + x)] & 0xFFFFFF) != (px[0] & 0xFFFFFF);
    if (drawn > best) best = drawn, bestRow = y;
  }
  ASSERT_GE(bestRow, 0) << "nothing drawn";
  EXPECT_GT(best, 15);  // across the area
  EXPECT_LT(best, 50);  // with gaps
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

// A host that fills areas itself (its PolyFill event) is asked for them on the
// printed page as on the screen.
int g_printFills = 0;
void CountPrintFill(CadDwg, CadEnt, CadHdc, const CadPixelPoint*, const int*, int, uint32_t, int) { ++g_printFills; }

TEST(PrintExports, ThePrintedPageHandsFilledAreasToTheHost) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CadPutWindow(d, wnd);
  CadEntityPutFilled(CadAddCircle(d, 50, 50, 0, 20, CadPoint3{0, 0, 1}), 1);
  CadRegen(d);
  CadOnEventPolyFill(&CountPrintFill, 0);
  g_printFills = 0;
  CadHdc page = CadPlatCreateSurfaceDC(400, 560);
  EXPECT_EQ(CadPrint(d, 0, page), 1);
  EXPECT_GT(g_printFills, 0);
  CadOnEventPolyFill(nullptr, 0);
  CadPlatDeleteDC(page);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

TEST(Accelerators, TheHostFillsTheTableAndACommandHasOneKey) {
  // The engine binds nothing itself, not even for an editor's first tool state:
  // the host calls CadAccelSetDefault or binds its own keys.
  vdClearAccelerators();
  CadDwg d = CadCreate(0);
  vdCmdOf(vdDwg(d));
  EXPECT_EQ(vdCountAccelerators(), 0);
  EXPECT_EQ(vdLookupAccelerator('Z', 2), 0);
  CadDelete(d);

  CadAccelSetDefault();
  EXPECT_EQ(vdCountAccelerators(), 30);
  struct Case {
    int key, mods, command;
  };
  for (const Case& c : {Case{'E', 2, 102}, Case{'E', 3, 0}, Case{0x1B, 0, 911}, Case{0x1B, 1, 0}, Case{0x2E, 0, 311},
                        Case{'C', 2, 304}, Case{'C', 3, 5093}, Case{'5', 3, 5104}, Case{0x6B, 2, 103}})
    EXPECT_EQ(vdLookupAccelerator(c.key, c.mods), c.command) << c.key << " " << c.mods;

  EXPECT_EQ(CadAccelSetKey(102, 'R', 2), 1);  // moves zoom-to-extents, the count stays
  EXPECT_EQ(vdLookupAccelerator('E', 2), 0);
  EXPECT_EQ(vdLookupAccelerator('R', 2), 102);
  EXPECT_EQ(vdCountAccelerators(), 30);
  EXPECT_EQ(CadAccelSetKey(7000, 'Q', 6), 1);  // appended, modifiers cut to Ctrl
  EXPECT_EQ(vdCountAccelerators(), 31);
  EXPECT_EQ(vdLookupAccelerator('Q', 2), 7000);
  EXPECT_EQ(CadAccelSetKey(0x10000 + 7001, 'J', 2), 1);  // the command's low 16 bits are kept
  EXPECT_EQ(vdLookupAccelerator('J', 2), 7001);
  for (int c = 8000; vdCountAccelerators() < 100; ++c) ASSERT_EQ(CadAccelSetKey(c, 'K', 0), 1);
  EXPECT_EQ(CadAccelSetKey(9999, 'L', 0), 0);  // full: a new command is refused...
  EXPECT_EQ(CadAccelSetKey(7000, 'L', 0), 1);  // ...a bound one still moves
  EXPECT_EQ(vdLookupAccelerator('K', 0), 8000);  // the first of equal keys wins

  CadAccelSetDefault();  // exactly the defaults again
  EXPECT_EQ(vdCountAccelerators(), 30);
  EXPECT_EQ(vdLookupAccelerator('E', 2), 102);
  EXPECT_EQ(vdLookupAccelerator('Q', 2), 0);
}

TEST(PrintExports, StampTextsOrientationRecentFilesAndKeys) {
  CadPrintPutStampText(std::string(300, 'a').c_str(), "b");
  char a[512], b[512];
  CadPrintGetStampText(a, b);
  EXPECT_EQ(std::string(a).size(), 255u);
  // An accented text is cut before the character that would straddle byte 255.
  const std::string accented = std::string(254, 'a') + "\xC3\xA0bc";  // 254 a, then "àbc"
  CadPrintPutStampText("x", accented.c_str());
  CadPrintGetStampText(a, b);
  EXPECT_EQ(std::string(b), std::string(254, 'a'));
  CadPrintPutOrient(2);
  CadPrintPutOrient(3);
  EXPECT_EQ(CadPrintGetOrient(), 2);
  EXPECT_GT(CadPrintGetPaperW(), CadPrintGetPaperH());
  CadPrintPutOrient(1);

  const std::string dir = TempDir();
  const std::string one = dir + "/One.vec", list = dir + "/recent.txt";
  std::ofstream(one) << "x";
  CadRecentAdd(one.c_str());
  CadRecentAdd((dir + "/ONE.vec").c_str());
  CadRecentLoad(list.c_str());  // no list yet: empty, the path remembered
  CadRecentAdd(one.c_str());
  CadRecentAdd((dir + "/ONE.VEC").c_str());
  ASSERT_EQ(CadRecentSave(), 1);
  ASSERT_EQ(CadRecentLoad(list.c_str()), 1);
  std::ifstream f(list);
  std::string l1, l2;
  std::getline(f, l1);
  EXPECT_FALSE(std::getline(f, l2));  // one entry kept

  // A list file deeper than 255 bytes is saved where it was named, not over a
  // file that its first 255 bytes name.
  std::string deep = dir;
  while (deep.size() < 240) deep += "/folder_of_drawings";
  std::filesystem::create_directories(deep);
  const std::string longList = deep + "/the_recent_drawings_list.txt";
  ASSERT_GT(longList.size(), 255u);
  const std::string cut = longList.substr(0, 255);
  std::filesystem::remove(cut);
  // So is a drawing's path: cut, it would name another file.
  const std::string deepDrawing = deep + "/a_drawing_of_the_survey.vec";
  ASSERT_GT(deepDrawing.size(), 255u);
  std::ofstream(deepDrawing) << "x";
  CadRecentLoad(longList.c_str());
  CadRecentAdd(one.c_str());
  CadRecentAdd(deepDrawing.c_str());
  EXPECT_EQ(vdRecentCurrentPath(), deepDrawing);
  EXPECT_EQ(CadRecentSave(), 1);
  EXPECT_TRUE(std::filesystem::exists(longList));
  EXPECT_FALSE(std::filesystem::exists(cut)) << cut;
  ASSERT_EQ(CadRecentLoad(longList.c_str()), 1);
  EXPECT_EQ(vdRecentPaths(), (std::vector<std::string>{deepDrawing, one}));

  CadAccelSetKey(102, 'F', 7);
  EXPECT_EQ(vdLookupAccelerator('F', 3), 102);
  EXPECT_EQ(vdLookupAccelerator('E', 2), 0);
  CadAccelSetDefault();
  EXPECT_EQ(vdLookupAccelerator('E', 2), 102);

  // The menus and their texts are the engine's, shared by every drawing of the
  // process: what this test changes is put back for the tests after it.
  const std::string repeatText = vdLoadString(417);
  EXPECT_EQ(CadMenuAdd(9, "x", 1), 0);
  CadMenuClear(3);
  EXPECT_EQ(vdMenuRepeatCommand(), 0);
  CadSetString(417, "Repeat");
  EXPECT_EQ(CadMenuAdd(3, "Repeat", 913), 1);
  EXPECT_EQ(vdMenuRepeatCommand(), 913);
  CadSetString(417, repeatText.c_str());
  CadMenuClear(3);
  int defaults = 0;
  const vdMenuItem* items = vdContextMenu(3, &defaults);
  for (int i = 0; i < defaults; ++i)
    CadMenuAdd(3, items[i].command > 0 ? vdLoadString(items[i].textId) : "", items[i].command);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The first preview fit takes the current view onto the paper, centred; later
// fits keep the rectangle, scale and offset that were set since.
TEST(PrintExports, TheFirstPreviewFitCentresTheViewOnThePaper) {
  vdPrintParams& p = vdPrintSettings();
  const vdPrintParams saved = p;
  const vdPrintJob savedJob = vdPrintJobSettings();  // the scale put below is the dialog's too
  p = vdPrintParams{};
  p.paper_w = 190;
  p.paper_h = 277;
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadAddLine(d, 0, 0, 0, 100, 50, 0);
  CadRegen(d);
  CadViewRect(d, wnd, 0, 0, 100, 50);
  ASSERT_EQ(vdPrintPreviewFit(vdDwg(d), vdWnd(wnd)), 1);
  EXPECT_NEAR(p.scale, 1.896, 1e-9);  // min(189.6 / 100, 276.6 / 50)
  EXPECT_NEAR(p.offset_x, 0.2, 1e-9);
  EXPECT_NEAR(p.offset_y, (277 - 94.8) / 2, 1e-9);
  EXPECT_EQ(p.area_source, 4);
  vdPrintPreviewOff(vdDwg(d), vdWnd(wnd));
  CadPrintPutRect(0, 0, 10, 10);
  CadPrintPutScale(3);
  ASSERT_EQ(vdPrintPreviewFit(vdDwg(d), vdWnd(wnd)), 1);
  EXPECT_EQ(p.scale, 3);
  EXPECT_EQ(p.rect[2], 10);
  vdPrintPreviewOff(vdDwg(d), vdWnd(wnd));
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  p = saved;
  vdPrintJobSettings() = savedJob;
}

}  // namespace

namespace {

// A spooler stand-in on the PATH that notes each job it is given.
struct FakeSpooler {
  FakeSpooler() : dir(std::filesystem::temp_directory_path() / ("cadlpr_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "lpr") << "#!/bin/sh\necho \"$@\" >> \"" << (dir / "jobs").string() << "\"\n";
    std::filesystem::permissions(dir / "lpr", std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    path = old ? old : "";
    setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  }
  ~FakeSpooler() {
    setenv("PATH", path.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  std::vector<std::string> Jobs() const {
    std::ifstream in(dir / "jobs");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::filesystem::path dir;
  std::string path;
};

// Each copy goes to the spooler as a print job of its own, from the print
// export and from the dialog's road alike.
TEST(PrintExports, EachCopyIsAPrintJobOfItsOwn) {
  FakeSpooler spooler;
  vdPrintJob& job = vdPrintJobSettings();
  const vdPrintJob savedJob = job;
  const int savedCopies = CadPrintGetCopies();
  job.to_printer = 1;
  job.queue = "plotter";
  CadPrintPutCopies(3);
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CadPutWindow(d, wnd);
  CadAddLine(d, 0, 0, 0, 10, 10, 0);
  CadRegen(d);
  CadPrintPutRect(0, 0, 10, 10);
  CadPrintPutScale(5);
  // The jobs and the page are named after the drawing's file, without folder and extension.
  vdDwg(d)->PutFileName("/plans/Plan de masse \xC3\xA9t\xC3\xA9 (2).vec");
  EXPECT_EQ(CadPrint(d, 0, nullptr), 1);
  std::vector<std::string> jobs = spooler.Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  for (const std::string& line : jobs)
    EXPECT_EQ(line.rfind("-P plotter -T Plan de masse \xC3\xA9t\xC3\xA9 (2) /", 0), 0u) << line;
  EXPECT_EQ(jobs[0], jobs[2]);
  const std::string page = (spooler.dir / "page.pdf").string();
  ASSERT_TRUE(vdPrintPageToPdf(vdDwg(d), page));
  std::ifstream in(page, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("/Title <FEFF0050006C0061006E0020006400650020006D00610073007300650020"
                      "00E9007400E90020002800320029>"),
            std::string::npos);
  EXPECT_NE(text.find("/Info 6 0 R"), std::string::npos);

  std::string why;
  const std::string pdf = (spooler.dir / "sheet.pdf").string();
  std::ofstream(pdf) << "%PDF-1.4";
  EXPECT_TRUE(vdSpoolPdf(pdf, "", 2, &why)) << why;
  jobs = spooler.Jobs();
  ASSERT_EQ(jobs.size(), 5u);
  EXPECT_EQ(jobs[3], pdf);
  EXPECT_EQ(jobs[4], pdf);
  EXPECT_TRUE(vdSpoolPdf(pdf, "", 100000, &why));  // bounded to the most copies
  EXPECT_EQ(spooler.Jobs().size(), 5u + kVdMaxCopies);

  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  job = savedJob;
  CadPrintPutCopies(savedCopies);
}

// Leaving the preview gives back the system cursor the settings ask for, and a
// preview that the print dialog opened goes back to the print tool.
TEST(PrintExports, LeavingThePreviewRestoresTheCursorAndTheDialog) {
  vdSettings& settings = vdGlobalSettings();
  const int savedSysCursor = settings.show_sys_cursor;
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadAddLine(d, 0, 0, 0, 100, 50, 0);
  CadRegen(d);
  for (int sys : {1, 0}) {
    settings.show_sys_cursor = sys;
    vdPrintPreviewOn(vdDwg(d), vdWnd(wnd));
    SetCursor(vdWnd(wnd), kVdCursorPick);
    vdPrintPreviewOff(vdDwg(d), vdWnd(wnd));
    EXPECT_EQ(SetCursor(vdWnd(wnd), kVdCursorPick), sys ? kVdCursorDefault : kVdCursorCrossHair);
  }
  EXPECT_EQ(vdDwg(d)->cur_tool, nullptr);
  // The print dialog opens again; the user goes on to pick a window, so the
  // print tool stays.
  static std::vector<int> shown;
  shown.clear();
  CadPlatSetDialogProvider([](CadHwnd, CadDlgForm* f) {
    shown.push_back(f->id);
    return f->id == 1903 ? 125 : kVdDlgCancel;
  });
  vdViewOf(vdDwg(d))->printRefresh = 1;
  vdPrintPreviewOn(vdDwg(d), vdWnd(wnd));
  vdPrintPreviewOff(vdDwg(d), vdWnd(wnd));
  CadPlatSetDialogProvider(nullptr);
  EXPECT_EQ(shown, std::vector<int>{1903});
  ASSERT_NE(vdDwg(d)->cur_tool, nullptr);
  EXPECT_EQ(vdDwg(d)->cur_tool->GetID(), 901u);
  EXPECT_EQ(vdViewOf(vdDwg(d))->printRefresh, 0);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  settings.show_sys_cursor = savedSysCursor;
}

// The printer set-up: the answers the scripted user gives, in turn.
std::vector<std::function<int(CadDlgForm*)>> g_setupAnswers;
int ScriptedSetup(CadHwnd, CadDlgForm* form) {
  if (g_setupAnswers.empty()) return kVdDlgCancel;
  auto answer = g_setupAnswers.front();
  g_setupAnswers.erase(g_setupAnswers.begin());
  return answer(form);
}
CadDlgField* Field(CadDlgForm* form, int id) {
  for (int i = 0; i < form->field_count; ++i)
    if (form->fields[i].id == id) return &form->fields[i];
  return nullptr;
}

TEST(PrintExports, PrinterSetupChoosesTheSpoolerAndThePaper) {
  vdPrintJob& job = vdPrintJobSettings();
  vdPrintParams& p = vdPrintSettings();
  const vdPrintJob savedJob = job;
  const vdPrintParams savedParams = p;
  job.to_printer = 0;
  p.paper_w = 210, p.paper_h = 297, p.orient = 1;
  EXPECT_EQ(CadPrintSetup(nullptr), 0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  vdSetDialogProvider(ScriptedSetup);
  g_setupAnswers = {[](CadDlgForm* f) {
                      Field(f, 103)->value = 1;
                      return 103;
                    },
                    [](CadDlgForm* f) {
                      if (!Field(f, 104)) return kVdDlgCancel;
                      std::snprintf(Field(f, 104)->text, 256, "plotter");
                      std::snprintf(Field(f, 111)->text, 256, "420");
                      std::snprintf(Field(f, 112)->text, 256, "297");
                      Field(f, 113)->value = 1;
                      return kVdDlgOk;
                    }};
  EXPECT_EQ(CadPrintSetup(wnd), 1);
  EXPECT_EQ(job.to_printer, 1);
  EXPECT_EQ(job.queue, "plotter");
  EXPECT_EQ(p.paper_w, 297);
  EXPECT_EQ(p.paper_h, 420);
  EXPECT_EQ(CadPrintGetOrient(), 2);
  // A cancel keeps the printer chosen before.
  g_setupAnswers = {[](CadDlgForm* f) {
    Field(f, 103)->value = 0;
    std::snprintf(Field(f, 111)->text, 256, "100");
    return kVdDlgCancel;
  }};
  EXPECT_EQ(CadPrintSetup(wnd), 1);
  EXPECT_EQ(job.to_printer, 1);
  EXPECT_EQ(p.paper_w, 297);
  vdSetDialogProvider(nullptr);
  CadPlatWindowDestroy(wnd);
  job = savedJob;
  p = savedParams;
}

}  // namespace
