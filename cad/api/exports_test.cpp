#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "drafcore.h"
#include "db/layer.h"
#include "editor/display_generators_a.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/profile.h"
#include "platform/glshim.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/display.h"
#include "tests/support/shared_data.h"

namespace {

TEST(FrameExports, HostTextsTitleErrorsAndVersion) {
  CadSetString(4711, "");
  EXPECT_STREQ(CadGetString(4711), "?");
  CadSetString(4711, "first");
  CadSetString(4711, "second");
  EXPECT_STREQ(CadGetString(4711), "second");
  CadSetString(1, "A title");
  EXPECT_STREQ(CadGetString(1), "?");
  EXPECT_STREQ(CadGetString(-5), "?");
  char buf[301];
  CadGetErrorStr(113, buf);
  EXPECT_STREQ(buf, "");
  CadSetString(1001, "No such record");
  CadGetErrorStr(1, buf);
  EXPECT_STREQ(buf, "No such record");
  EXPECT_EQ(CadGetVersion(nullptr), 600061);
  CadDelete(nullptr);
}

// The sized forms of the texts and paths an export writes for its caller: a
// text is cut whole characters at a time, a path that does not fit is not
// given at all (a cut path would name another file).
TEST(FrameExports, SizedErrorTextsStampLinesAndChosenPaths) {
  CadSetString(1002, "Record in use");
  char four[4];
  EXPECT_EQ(CadGetErrorStrSized(101, four, sizeof four), 14);
  EXPECT_STREQ(four, "Rec");
  EXPECT_EQ(CadGetErrorStrSized(113, four, sizeof four), 1);
  EXPECT_STREQ(four, "");
  char line[8] = "x";
  EXPECT_EQ(CadPrintGetStampTextSized(7, line, sizeof line), 1);
  EXPECT_STREQ(line, "");

  static std::string chosen;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char*, char* path, int capacity) {
    if (int(chosen.size()) >= capacity) return 0;  // the host keeps to the capacity too
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  host.save_file = [](CadHwnd, const char*, const char*, const char*, char* path, int capacity) {
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  vdSetHostProvider(host);
  const std::string folder = ::testing::TempDir() + "sized_paths_" + std::to_string(::getpid());
  chosen = folder + "/a_drawing_with_a_long_name.vec";
  char small[24] = "";
  char big[512] = "";
  EXPECT_EQ(CadDialogOpenFileSized(nullptr, small, sizeof small), 0);
  EXPECT_EQ(CadDialogOpenFileSized(nullptr, big, sizeof big), 1);
  EXPECT_EQ(std::string(big), chosen);
  EXPECT_EQ(CadDialogSaveFileSized(nullptr, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  std::snprintf(big, sizeof big, "%s", "plan.dxf");
  EXPECT_EQ(CadDialogSaveFileSized(nullptr, big, sizeof big), 1);
  EXPECT_EQ(std::string(big), folder + "/a_drawing_with_a_long_name.dxf");  // the type given keeps its extension
  vdSetHostProvider(HostProvider{});
  CadSetFileFilter(0);
}

// Opening and saving without a path go through the engine's own file dialogs:
// the filters of the host texts, the current choice first, the default folder
// following the chosen file, and a native choice saving the native format.
TEST(FileExports, OpenAndSaveWithoutAPathAskThroughTheFileDialogs) {
  static std::string chosen, filter;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char* f, char* path, int capacity) {
    filter = f ? f : "";
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  host.save_file = [](CadHwnd, const char*, const char* f, const char*, char* path, int capacity) {
    filter = f ? f : "";
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  vdSetHostProvider(host);
  const char* texts[4] = {"Drawings|*.vec|", "Other|*.oth|", "DWG|*.dwg|", "DXF|*.dxf|"};
  for (int i = 0; i < 4; ++i) CadSetString(11 + i, texts[i]);
  const std::string folder = ::testing::TempDir() + "file_dialogs_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  CadDwg d = CadCreate(0);
  CadAddLine(d, 0, 0, 0, 1, 1, 0);

  chosen = folder + "/saved";  // typed without an extension
  CadSetFileFilter(0);
  ASSERT_EQ(CadFileSaveAs(d, nullptr, nullptr), 1);
  EXPECT_EQ(filter, std::string(texts[0]) + texts[2] + texts[3]);
  EXPECT_TRUE(std::filesystem::exists(folder + "/saved.vec"));
  char name[256];
  EXPECT_EQ(std::string(CadGetFileName(d, name)), folder + "/saved.vec");

  CadSetFileFilter(2);
  CadDwg other = CadCreate(0);
  chosen = folder + "/saved.vec";
  CadSetDefaultDir("/");
  ASSERT_EQ(CadFileOpen(other, nullptr, nullptr, 0), 1);
  EXPECT_EQ(filter, std::string(texts[2]) + texts[0] + texts[1] + texts[3]);
  EXPECT_EQ(CadGetNumEntities(other), 1);
  char dir[256];
  EXPECT_EQ(std::string(CadGetDefaultDir(dir)), folder);
  EXPECT_EQ(CadGetFileFilter(), 0) << "a native file was chosen";

  // The dialog starts from the drawing's name, whose extension picks the filter.
  CadPutFileName(d, (folder + "/plan.dxf").c_str());
  chosen = folder + "/plan";
  EXPECT_EQ(CadFileSaveAs(d, nullptr, nullptr), 0) << "DXF is not written by the engine";
  EXPECT_EQ(filter, std::string(texts[3]) + texts[0] + texts[2]);
  EXPECT_FALSE(std::filesystem::exists(folder + "/plan.dxf"));

  CadDelete(other);
  CadDelete(d);
  vdSetHostProvider(HostProvider{});
  CadSetFileFilter(0);
  for (int i = 0; i < 4; ++i) vdSetHostString(11 + i, nullptr);
  std::filesystem::remove_all(folder);
}

// What the open dialog covered is painted again as soon as it is answered,
// also when it was cancelled.
TEST(FileExports, TheOpenDialogAnsweredPaintsTheWindowAgainAtOnce) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CadPutWindow(d, wnd);
  ASSERT_TRUE(vdWnd(wnd)->invalid);
  EXPECT_EQ(CadFileOpen(d, wnd, nullptr, 0), 0);  // no dialog host: cancelled
  EXPECT_FALSE(vdWnd(wnd)->invalid);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

// The file dialogs start where the last chosen file was: the open dialog in its
// folder, the save dialog with a name given without a folder (or none) there;
// a point in a folder's name is no extension of the name given.
TEST(FileExports, FileDialogsStartInTheFolderOfTheFileLastChosen) {
  static std::string started, chosen;
  HostProvider host;
  host.open_file = [](CadHwnd, const char*, const char*, char* path, int capacity) {
    started = path;
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  host.save_file = [](CadHwnd, const char*, const char*, const char* initial, char* path, int capacity) {
    started = initial ? initial : "";
    std::snprintf(path, size_t(capacity), "%s", chosen.c_str());
    return 1;
  };
  vdSetHostProvider(host);
  const std::string folder = ::testing::TempDir() + "dialog_start_" + std::to_string(::getpid()) + ".d";
  CadSetDefaultDir("/");
  chosen = folder + "/site plan.vec";
  char path[256] = "";
  ASSERT_EQ(CadDialogOpenFileSized(nullptr, path, sizeof path), 1);
  EXPECT_EQ(started, "/");
  ASSERT_EQ(CadDialogOpenFileSized(nullptr, path, sizeof path), 1);
  EXPECT_EQ(started, folder) << "the second opening starts where the first file was";

  const struct {
    const char* given;
    std::string starts;
  } saves[] = {
      {"section.dxf", folder + "/section"},
      {"", folder},
      {"/srv/a.b/plan", "/srv/a.b/plan"},
      {"/srv/a.b/plan.dwg", "/srv/a.b/plan"},
  };
  chosen = folder + "/out.vec";
  for (const auto& c : saves) {
    std::snprintf(path, sizeof path, "%s", c.given);
    CadSetDefaultDir(folder.c_str());
    CadDialogSaveFileSized(nullptr, path, sizeof path);
    EXPECT_EQ(started, c.starts) << c.given;
  }
  vdSetHostProvider(HostProvider{});
  CadSetFileFilter(0);
}

// The open dialog is titled with host text 3051 ("Open" while the host gives
// none, never the "?" of an unknown text); the save dialog has no title of its
// own, so the chooser shows the system's.
TEST(FileExports, FileDialogTitles) {
  static std::string open_title, save_title;
  HostProvider host;
  host.open_file = [](CadHwnd, const char* title, const char*, char*, int) {
    open_title = title ? title : "(null)";
    return 0;
  };
  host.save_file = [](CadHwnd, const char* title, const char*, const char*, char*, int) {
    save_title = title ? title : "(null)";
    return 0;
  };
  vdSetHostProvider(host);
  char path[256] = "";
  const struct {
    const char* text3051;
    const char* text3052;
    const char* open;
  } cases[] = {{nullptr, nullptr, "Open"}, {"Apri disegno", "Anteprima", "Apri disegno"}};
  for (const auto& c : cases) {
    vdSetHostString(3051, c.text3051);
    vdSetHostString(3052, c.text3052);
    open_title = save_title = "unset";
    EXPECT_EQ(CadDialogOpenFileSized(nullptr, path, sizeof path), 0);
    std::snprintf(path, sizeof path, "%s", "plan.vec");
    EXPECT_EQ(CadDialogSaveFileSized(nullptr, path, sizeof path), 0);
    EXPECT_EQ(open_title, c.open);
    EXPECT_EQ(save_title, "");
  }
  vdSetHostString(3051, nullptr);
  vdSetHostString(3052, nullptr);
  vdSetHostProvider(HostProvider{});
  CadSetFileFilter(0);
}

// The preview block of a drawing file: only a ".kvd" file (any case) of version
// 629 on carries one; 629 stores it plain, later versions compressed, which is
// not expanded here (-1).
TEST(FileExports, ThePreviewBlockIsReadFromKvdFilesOfVersion629On) {
  const std::string folder = testing::TempDir() + "/preview_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const std::string& head, uint32_t length, const std::string& block) {
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(head.c_str(), 8);  // "VEC", four version digits and a filler byte
    out.write(reinterpret_cast<const char*>(&length), 4);
    out << block;
    return path;
  };
  std::vector<char> buffer(256000, 0);
  struct Case {
    std::string path;
    int result;
  } cases[] = {
      {write("plain.KVD", "VEC0629", 5, "hello"), 5},
      {write("same.vec", "VEC0629", 5, "hello"), 0},
      {write("old.kvd", "VEC0628", 5, "hello"), 0},
      {write("short.kvd", "VEC0629", 50, "hello"), 0},
      {write("packed.kvd", "VEC0630", 5, "hello"), -1},
      {write("other.kvd", "ABC0629", 5, "hello"), 0},
      {folder + "/missing.kvd", 0},
  };
  for (const Case& c : cases) {
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(CadExtractImage(c.path.c_str(), buffer.data()), c.result) << c.path;
    if (c.result > 0) EXPECT_EQ(std::string(buffer.data(), size_t(c.result)), "hello");
  }
  std::filesystem::remove_all(folder);
}

TEST(FrameExports, PointModeAndSizeKeepTheirRanges) {
  CadDwg d = CadCreate(0);
  EXPECT_EQ(CadGetPointSize(d), -0.7);  // a new drawing's points: 0.7 percent of the view
  const struct {
    int mode, stored;
  } modes[] = {{0x23, 0x23}, {5, 0x23}, {0xF3, 0x63}, {0x142, 0x42}};
  for (const auto& c : modes) {
    CadPutPointMode(d, c.mode);
    EXPECT_EQ(CadGetPointMode(d), c.stored) << c.mode;
  }
  const struct {
    double size, stored;
  } sizes[] = {{2.5, 2.5}, {-50, -50}, {-50.5, -50}, {10000, 10000}, {10001, 10000}};
  for (const auto& c : sizes) {
    CadPutPointSize(d, c.size);
    EXPECT_EQ(CadGetPointSize(d), c.stored) << c.size;
  }
  CadDelete(d);
}

TEST(ViewExports, StereoValuesCursorAndEyeMatrices) {
  CadDwg d = CadCreate(0);
  CadSetStereoOverlayEyeSign(d, -7);
  EXPECT_EQ(vdDisplayOf(vdDwg(d))->view.eyeSign, -1);
  CadSetStereoOverlayEyeSign(d, 5);
  EXPECT_EQ(vdDisplayOf(vdDwg(d))->view.eyeSign, 1);
  CadSetDisplayZExaggeration(d, 0.5, 3);
  EXPECT_DOUBLE_EQ(vdDisplayOf(vdDwg(d))->view.zScale, 1);
  CadSetDisplayZExaggeration(d, std::numeric_limits<double>::quiet_NaN(), 3);
  EXPECT_DOUBLE_EQ(vdDisplayOf(vdDwg(d))->view.zScale, 1);
  EXPECT_DOUBLE_EQ(vdDisplayOf(vdDwg(d))->view.ModelToDisplay(0, 0, 5).z, 5);
  CadSetHostEyeCull(d, 10, 10, 5, 20);
  EXPECT_EQ(vdDisplayOf(vdDwg(d))->cullValid, 0);
  CadSetHostEyeView(d, 0, 1, 2, 0);  // a scale of 0 is ignored
  EXPECT_DOUBLE_EQ(vdDisplayOf(vdDwg(d))->leftScale, 1);
  double x = 42, y = 42;
  EXPECT_EQ(CadCoordModelToLeftEyeDisp(d, 1, 2, 3, &x, &y), 0);  // no stereo type
  EXPECT_DOUBLE_EQ(x, 42);
  EXPECT_EQ(CadStereoEnable(d, 1, 2), 0);
  CadPoint3 none = CadGetCursorPmod(nullptr);
  EXPECT_DOUBLE_EQ(none.z, -1234567890.0);
  CadSetNextInputCursorPmod(d, CadPoint3{1, 2, 3});
  EXPECT_DOUBLE_EQ(CadGetDispZ(d), 3);
  CadEyeRecord r{{0, 0, 1}, {1, 0, 0}, 2, 10, 0};
  double m[16];
  EXPECT_EQ(CadStereoProjectionVtkEyeMatrix(&r, m), 0);
  EXPECT_DOUBLE_EQ(m[8], 1);
  EXPECT_DOUBLE_EQ(m[12], -10);
  r.s = 0;
  r.eye = 1;
  EXPECT_EQ(CadStereoProjectionVtkEyeMatrix(&r, m), 1);
  EXPECT_DOUBLE_EQ(m[12], 0);
  CadDelete(d);
}

TEST(WindowExports, StylesWheelDeltaAndDetachOnDelete) {
  CadDwg d = CadCreate(0);
  HWND w = vdWnd(CadWndCreate(d, nullptr, 15, 0, 0, 100, 50));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->style & WS_HSCROLL);
  EXPECT_TRUE(w->style & WS_VSCROLL);
  EXPECT_TRUE(w->style & WS_BORDER);
  EXPECT_EQ(w->exStyle, WS_EX_CLIENTEDGE);
  EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), LONG_PTR(d));
  CadViewRect(d, vdToHandle(w), 0, 0, 100, 50);
  vdEditView* v = vdViewOf(vdDwg(d));
  double width = v->view[2] - v->view[0];
  // 65416 is -120 as an unsigned 16-bit value: one notch away, zooming out.
  VecWndProc(vdToHandle(w), WM_MOUSEWHEEL, WPARAM(65416) << 16, MAKELPARAM(50, 25));
  EXPECT_NEAR((v->view[2] - v->view[0]) / width, 1.3, 1e-9);
  CadDelete(d);
  EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 0);
  VecWndProc(vdToHandle(w), WM_PAINT, 0, 0);  // no editor any more: nothing happens
  DestroyWindow(w);
}

// Every mouse move through the window procedure asks to hear when the pointer
// leaves the window, also a move that a running button handler drops; the
// leave then reaches the editor once.
TEST(WindowExports, MouseMovesAskForTheLeaveOfThePointer) {
  CadDwg d = CadCreate(0);
  CadHwnd w = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  ASSERT_NE(w, nullptr);
  vdEditView* v = vdViewOf(vdDwg(d));
  // Auto-pan in stereo: a leave puts the pointer back in the middle and the
  // move that this makes is skipped.
  auto leaveSeen = [&] {
    v->stereoType = 0;
    v->autoPanActive = 1;
    v->skipNextMove = 0;
    const int sent = CadPlatWindowPointerLeft(w);
    const bool seen = v->skipNextMove == 1;
    v->stereoType = -1;
    v->autoPanActive = 0;
    v->skipNextMove = 0;
    EXPECT_EQ(sent != 0, seen);
    return seen;
  };
  EXPECT_FALSE(leaveSeen()) << "no move yet";
  CadPlatWindowSend(w, WM_MOUSEMOVE, 0, MAKELPARAM(50, 25));
  EXPECT_EQ(v->cursorPix.x, 50);
  EXPECT_TRUE(leaveSeen());
  EXPECT_FALSE(leaveSeen()) << "one leave for the moves before it";

  vdEngine().button_handler = 1;  // a button handler's nested message loop
  CadPlatWindowSend(w, WM_MOUSEMOVE, 0, MAKELPARAM(70, 30));
  vdEngine().button_handler = 0;
  EXPECT_EQ(v->cursorPix.x, 50) << "the move reaches no handler";
  EXPECT_TRUE(leaveSeen());

  // Moves handed to the entry point by the host ask for nothing.
  CadWinMouseMove(d, w, 0, 60, 20, 1);
  EXPECT_EQ(v->cursorPix.x, 60);
  EXPECT_FALSE(leaveSeen());
  CadDelete(d);
  CadPlatWindowSend(w, WM_MOUSEMOVE, 0, MAKELPARAM(50, 25));
  EXPECT_EQ(CadPlatWindowPointerLeft(w), 0) << "a window of no editor goes to the default procedure only";
  DestroyWindow(vdWnd(w));
}

TEST(FileExports, TextsAndNamesInAnyScriptSurviveSaveAndOpen) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("scripts_" + std::to_string(getpid()) + ".vec")).string();
  // Greek, Cyrillic and CJK (with one character beyond the BMP).
  const std::string names[] = {"Λίμνες και δρόμοι", "Дороги и реки", "道路と河川 𠀋"};
  const std::string texts[] = {"Όριο οικοπέδου", "Граница участка", "境界線 𠀋 です"};
  {
    CadDwg d = CadCreate(0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(nullptr, CadAddLayer(d, names[i].c_str(), 3, 0, -1)) << names[i];
      ASSERT_NE(nullptr, CadAddText(d, texts[i].c_str(), i, 0, 0, {0, 0, 1}, {1, 0, 0})) << texts[i];
    }
    ASSERT_NE(nullptr, CadAddBlock(d, "Σύμβολο", 0, 0, 0));
    ASSERT_NE(nullptr, CadAddTStyle(d, "Шрифт", "txt.vcf"));
    ASSERT_NE(nullptr, CadAddAttrib(d, "ΕΤΙΚΕΤΑ", "τιμή", 0, 0, 0));
    ASSERT_EQ(1, CadFileSaveAs(d, nullptr, path.c_str()));
    CadDelete(d);
  }
  CadDwg d = CadCreate(0);
  ASSERT_EQ(1, CadFileOpen(d, nullptr, path.c_str(), 0));
  char buf[256];
  for (const std::string& n : names) {
    CadLayer layer = CadGetLayerByName(d, n.c_str());
    ASSERT_NE(nullptr, layer) << n;
    EXPECT_EQ(n, CadLayerGetName(layer, buf));
  }
  EXPECT_NE(nullptr, CadGetLayerByName(d, "ΛΊΜΝΕΣ ΚΑΙ ΔΡΌΜΟΙ")) << "names are found without regard to case";
  EXPECT_EQ(std::string("Σύμβολο"), CadBlockGetName(CadGetBlockByName(d, "Σύμβολο"), buf));
  EXPECT_EQ(std::string("Шрифт"), CadTStyleGetName(CadGetTStyleByName(d, "Шрифт"), buf));
  std::vector<std::string> read;
  std::string tag, value;
  for (CadEnt e = CadGetFirstEntity(d); e; e = CadGetNextEntity(d, e)) {
    if (CadEntityGetType(e) == 17) {
      CadAttGetTag(e, buf, sizeof buf);
      tag = buf;
      CadAttGetDefValue(e, buf, sizeof buf);
      value = buf;
      continue;
    }
    const int need = CadTextGetText(e, nullptr, 0);
    std::string t(static_cast<size_t>(need), '\0');
    CadTextGetText(e, t.data(), need);
    t.resize(std::strlen(t.c_str()));
    read.push_back(t);
  }
  EXPECT_EQ(std::vector<std::string>(std::begin(texts), std::end(texts)), read);
  EXPECT_EQ("ΕΤΙΚΕΤΑ", tag);
  EXPECT_EQ("τιμή", value);
  CadDelete(d);
  std::filesystem::remove(path);
}

// Scroll codes from the host, polyline marks, deleted flags of table records,
// and the image subtraction's refusal of other kinds.
TEST(WindowExports, ScrollMarksDeletedRecordsAndImageSubtraction) {
  CadDwg d = CadCreate(0);
  HWND w = vdWnd(CadWndCreate(d, nullptr, 15, 0, 0, 100, 50));
  ASSERT_NE(w, nullptr);
  CadViewRect(d, vdToHandle(w), 0, 0, 100, 50);
  vdEditView* v = vdViewOf(vdDwg(d));
  const double left = v->view[0], bottom = v->view[1];
  CadWinHScroll(d, vdToHandle(w), SB_LINEDOWN, 0);
  EXPECT_GT(v->view[0], left);
  EXPECT_EQ(v->view[1], bottom);
  CadWinVScroll(d, vdToHandle(w), SB_LINEDOWN, 0);
  EXPECT_NE(v->view[1], bottom);

  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  CadAddVertex(10, 0, 0, 0);
  CadEnt pl = CadAddPolyline(d, 0, 0);
  CadEnt line = CadAddLine(d, 0, 5, 0, 10, 5, 0);
  CadEnt point = CadAddPoint(d, 3, 3, 0);
  CadRegen(d);
  const CDisplay* disp = vdDispList(CadGetDispList(d));
  auto marks = [&] {
    int n = 0;
    for (const CDispItem* it = disp->marks.first; it; it = it->next) ++n;
    return n;
  };
  EXPECT_EQ(CadSetPlineMark(d, 7, pl, -2, 3, 0, 1, 0), 1);  // sizes taken as absolute values
  EXPECT_EQ(CadSetPlineMark(d, 8, pl, 1, 1, 0, 1, 0), 1);
  EXPECT_EQ(CadSetPlineMark(d, 9, point, 1, 1, 0, 1, 0), 0);  // a point has no polyline display
  EXPECT_EQ(CadSetPlineMark(d, 9, pl, 11, 1, 0, 1, 0), 0);   // beyond its end
  EXPECT_EQ(CadSetPlineMark(d, 1, nullptr, 1, 1, 0, 1, 0), 0);
  EXPECT_EQ(marks(), 2);
  EXPECT_EQ(CadSetPlineMark(d, 0, pl, 0, 0, 0, 0, 0), 1);  // kind 0 clears them all
  EXPECT_EQ(marks(), 0);

  CadTStyle ts = CadAddTStyle(d, "narrow", "romans");
  CadBlock blk = CadAddBlock(d, "mark", 0, 0, 0);
  ASSERT_NE(ts, nullptr);
  ASSERT_NE(blk, nullptr);
  EXPECT_EQ(CadTStyleGetDeleted(ts), 0);
  EXPECT_EQ(CadBlockGetDeleted(blk), 0);
  CadDeleteTStyle(d, ts);
  CadDeleteBlock(d, blk);
  EXPECT_EQ(CadTStyleGetDeleted(ts), 1);
  EXPECT_EQ(CadBlockGetDeleted(blk), 1);
  EXPECT_EQ(CadPntStyleGetDeleted(nullptr), 0);

  EXPECT_NE(CadGetBrush(1), nullptr);
  EXPECT_EQ(CadImageSub(d, vdToHandle(w), pl, line, "/nonexistent/diff.tif", 0), 0);
  CadDelete(d);
  DestroyWindow(w);
}

TEST(FileExports, OpeningADrawingShowsTheAttributesAgainWhenTheyWereAllHidden) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("attmode_" + std::to_string(getpid()) + ".vec")).string();
  {
    CadDwg d = CadCreate(0);
    ASSERT_EQ(1, CadFileSaveAs(d, nullptr, path.c_str()));
    CadDelete(d);
  }
  // Mode before the open, mode after it: only "none" gives way.
  const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}};
  for (const auto& c : cases) {
    CadDwg d = CadCreate(0);
    vdSetAttribMode(vdDwg(d), c[0]);
    ASSERT_EQ(1, CadFileOpen(d, nullptr, path.c_str(), 0));
    EXPECT_EQ(c[1], vdGetAttribMode(vdDwg(d))) << "mode " << c[0];
    CadDelete(d);
  }
  std::filesystem::remove(path);
}

TEST(FileExports, ADimensionTurnedByAHugeAngleOpensAtOnce) {
  // A damaged drawing whose rotated dimension holds a huge finite angle:
  // reading its measurement once normalised the angle a turn at a time.
  LUMETRA_REQUIRE_SHARED(path, "repro/drafcore_vec/hang-dim-rotation-vdNormalizeAngle.vec");
  CadDwg d = CadCreate(0);
  CadFileOpen(d, nullptr, path.c_str(), 0);
  CadDelete(d);
}

TEST(FileExports, HugeExtentsKeepTheScrollBarsInRange) {
  // A drawing whose extents are some 1e308 wide: the scroll-bar update that the
  // open runs must not overflow its pixel counts.
  LUMETRA_REQUIRE_SHARED(path, "repro/drafcore_vec/ubsan-scrollbar-int-overflow.vec");
  CadDwg d = CadCreate(0);
  HWND w = vdWnd(CadWndCreate(d, nullptr, 15, 0, 0, 200, 100));
  ASSERT_NE(w, nullptr);
  CadFileOpen(d, vdToHandle(w), path.c_str(), 0);
  vdEditView* v = vdViewOf(vdDwg(d));
  vdUpdateScrollBars(vdDwg(d), w);
  for (int i = 0; i < 6; ++i) {
    EXPECT_GE(v->scroll[i], -(1 << 29)) << i;
    EXPECT_LE(v->scroll[i], 1 << 29) << i;
  }
  // Drawn, zoomed to its extents and scrolled, the view stays a finite rectangle.
  CadWinPaint(d, vdToHandle(w));
  CadExecute(d, vdToHandle(w), 102);
  CadWinHScroll(d, vdToHandle(w), SB_THUMBPOSITION, 1 << 28);
  CadWinVScroll(d, vdToHandle(w), SB_PAGEDOWN, 0);
  CadWinPaint(d, vdToHandle(w));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(v->view[i])) << i;
  CadDelete(d);
  DestroyWindow(w);
}

}  // namespace

namespace {

TEST(ViewExports, HorizontalAndVerticalViewAngles) {
  CadSetAngleUnit(0);
  CadDwg d = CadCreate(0);
  CadViewPutAnglesHV(d, nullptr, 0, 90);
  EXPECT_NEAR(CadViewGetAngleVer(d), 90, 1e-9);  // plan view: looking straight down
  for (double ver : {30.0, 60.0}) {
    CadViewPutAnglesHV(d, nullptr, 45, ver);
    EXPECT_NEAR(CadViewGetAngleVer(d), ver, 1e-6) << ver;
  }
  CadDelete(d);
  CadSetAngleUnit(3);
}

}  // namespace

namespace {

TEST(CreationExports, RectanglesAndBuffers) {
  CadDwg d = CadCreate(0);
  CadEnt r = CadAddRect(d, 1, 2, 0, 4, 3, CadPoint3{0, 0, 1}, CadPoint3{1, 0, 0});
  ASSERT_NE(r, nullptr);
  double pts[3 * 8];
  int n = 0;
  CadPlineGen(r, pts, &n);
  ASSERT_GE(n, 4);
  EXPECT_DOUBLE_EQ(pts[3 * 2], 5);      // third corner x = 1 + 4
  EXPECT_DOUBLE_EQ(pts[3 * 2 + 1], 5);  // y = 2 + 3
  CadClearVertices();
  CadAddVertex(0, 0, 0, 0);
  EXPECT_EQ(CadAddPolyline(d, 0, 0), nullptr);  // one vertex is not a polyline
  EXPECT_EQ(CadAddDimPoint(6, 0, 0, 0), 0);
  CadClearFaces();
  CadAddFace(1, 2, 99, 0, 0);
  EXPECT_EQ(CadAddPolyface(d), nullptr);  // a face naming a vertex that is not there
  CadDelete(d);
}

}  // namespace

namespace {

TEST(ViewExports, WindowRectangleIsInModelUnitsFarFromTheOrigin) {
  // A survey drawing in projected coordinates: the engine centres its display
  // on the view, and the window rectangle must still come back in model units.
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadAddLine(d, 500000, 5000000, 0, 500010, 5000010, 0);
  CadRegen(d);
  for (const double cx : {100.0, 500000.0}) {
    const double cy = cx == 100 ? 50 : 5000000;
    CadViewRect(d, main, cx - 100, cy - 50, cx + 100, cy + 50);
    CadWinPaint(d, main);
    double r[4];
    CadGetWinRect(d, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_NEAR((r[0] + r[2]) / 2, cx, 1e-6) << cx;
    EXPECT_NEAR((r[1] + r[3]) / 2, cy, 1e-6) << cx;
    EXPECT_NEAR(r[2] - r[0], 200, 3.0) << cx;  // a pixel's worth either way
  }
  CadDelete(d);
  DestroyWindow(vdWnd(main));
}

TEST(StereoPaint, ToolsDrawTheirSegmentToTheCursorInBothEyes) {
  // The line tool from its first point, the move tool from its base point.
  for (int tool : {205, 313}) {
    CadDwg d = CadCreate(0);
    CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
    HWND stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
    CadSetStereoWnd(d, vdToHandle(stereo));
    ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
    CadSetCurColor(d, 1);
    CadViewRect(d, main, 0, 0, 199, 99);
    if (tool == 313) CadSelectEntity(d, CadAddLine(d, 150, 10, 0, 190, 10, 0), 1);
    ASSERT_EQ(CadExecute(d, main, tool), 1) << tool;
    ASSERT_EQ(CadToolPutValue(d, "10,50,0", 0), 1) << tool;
    CadSetNextInputCursorPmod(d, CadPoint3{90, 50, 0});
    CadWinPaint(d, main);
    auto* gl = vdGlc(CadGetStereoRC(d));
    ASSERT_NE(gl, nullptr);
    int w, h;
    for (int buffer : {gls::kBackLeft, gls::kBackRight}) {
      const uint32_t* px = gls::BufferPixels(gl, buffer, &w, &h);
      ASSERT_TRUE(px && w == 200 && h == 100);
      std::string row;
      for (int x = 0; x < 200; ++x) row += (px[49 * 200 + x] & 0xFFFFFF) == 0xFF0000 ? '#' : '.';
      EXPECT_EQ(row.find('#'), 10u) << tool << " " << buffer;
      EXPECT_NEAR(double(row.rfind('#')), 89, 1) << tool << " " << buffer;
    }
    CadStereoEnable(d, 0, 3);
    CadDelete(d);
    DestroyWindow(stereo);
    DestroyWindow(vdWnd(main));
  }
}

// The plain 2D view beside the stereo goes to the window the host gave last: a
// second window after a first one that was painted shows the drawing too.
TEST(StereoPaint, TheTwoDimensionalViewPaintsTheWindowGivenLast) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  HWND stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  CadSetStereoWnd(d, vdToHandle(stereo));
  ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
  CadSetColor(0, 0x000000);
  CadSetCurColor(d, 1);
  CadAddLine(d, 10, 50, 0, 190, 50, 0);
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  auto redPixels = [](HWND w) {
    int width = 0, height = 0;
    const uint32_t* px = vdWindowPixels(w, &width, &height, nullptr);
    int n = 0;
    for (int i = 0; px && i < width * height; ++i) n += (px[i] & 0xFFFFFF) == 0xFF0000;
    return n;
  };
  HWND first = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  HWND second = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  CadSetCad2dWnd(d, vdToHandle(first));
  CadWinPaint(d, main);
  EXPECT_GT(redPixels(first), 100);
  CadSetCad2dWnd(d, vdToHandle(second));
  DestroyWindow(first);  // the host closed the first window
  CadWinPaint(d, main);
  EXPECT_GT(redPixels(second), 100);
  CadSetCad2dWnd(d, nullptr);
  CadStereoEnable(d, 0, 3);
  CadDelete(d);
  DestroyWindow(second);
  DestroyWindow(stereo);
  DestroyWindow(vdWnd(main));
}

// The line tool's segment in the eyes takes the colour the line will have: the
// current layer's for a colour by layer, white (colour 7) for one by block.
TEST(StereoPaint, TheLineToolsSegmentTakesTheColourTheLineWillHave) {
  struct Case {
    int current, layer;
    uint32_t rgb;
  } const cases[] = {{256, 3, CadColorGetRGB(3)}, {0, 3, CadColorGetRGB(7)}, {5, 3, CadColorGetRGB(5)}};
  for (const Case& c : cases) {
    CadDwg d = CadCreate(0);
    CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
    HWND stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
    CadSetStereoWnd(d, vdToHandle(stereo));
    ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
    CadLayerPutColor(CadGetCurLayer(d), c.layer);
    CadSetCurColor(d, c.current);
    CadViewRect(d, main, 0, 0, 199, 99);
    ASSERT_EQ(CadExecute(d, main, 205), 1);
    ASSERT_EQ(CadToolPutValue(d, "10,50,0", 0), 1);
    CadSetNextInputCursorPmod(d, CadPoint3{90, 50, 0});
    CadWinPaint(d, main);
    auto* gl = vdGlc(CadGetStereoRC(d));
    ASSERT_NE(gl, nullptr);
    int w, h;
    const uint32_t* px = gls::BufferPixels(gl, gls::kBackLeft, &w, &h);
    ASSERT_TRUE(px && w == 200 && h == 100);
    int hits = 0;
    // The palette gives COLORREFs (red in the low byte); the buffer holds 0xRRGGBB.
    const uint32_t want = ((c.rgb & 0xFF) << 16) | (c.rgb & 0xFF00) | ((c.rgb >> 16) & 0xFF);
    for (int x = 20; x < 80; ++x) hits += (px[49 * 200 + x] & 0xFFFFFF) == want;
    EXPECT_GE(hits, 55) << "colour " << c.current;
    CadStereoEnable(d, 0, 3);
    CadDelete(d);
    DestroyWindow(stereo);
    DestroyWindow(vdWnd(main));
  }
}

// The host's eye projection (here the plain plan of each eye); the eyes look at
// the drawing from their own centres.
int PlanEye(void*, int, double X, double Y, double, double* x, double* y) {
  *x = X, *y = Y;
  return 1;
}
int PlanEyeBack(void*, int, double x, double y, double Z, double* X, double* Y, double* Z2) {
  *X = x, *Y = y, *Z2 = Z;
  return 1;
}

// An editor in stereo type 3 with a stereo window of its own, its plan 0..199 by
// 0..99 and the host's plain plan as each eye's projection, the eyes 200 by 100
// pixels at half a unit a pixel, centred on (left_x, y) and (right_x, y).
struct HostEyeStereo {
  HostEyeStereo(double left_x, double right_x, double y) {
    d = CadCreate(0);
    main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
    stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
    CadSetStereoWnd(d, vdToHandle(stereo));
    EXPECT_EQ(CadStereoEnable(d, 1, 3), 1);
    CadViewRect(d, main, 0, 0, 199, 99);
    CadSetHostEyeProjection(d, &PlanEye, &PlanEyeBack, nullptr);
    CadSetHostEyeView(d, 0, left_x, y, 0.5);
    CadSetHostEyeView(d, 1, right_x, y, 0.5);
  }
  ~HostEyeStereo() {
    CadStereoEnable(d, 0, 3);
    CadDelete(d);
    DestroyWindow(stereo);
    DestroyWindow(vdWnd(main));
  }
  CadDwg d;
  CadHwnd main;
  HWND stereo;
};

TEST(StereoPaint, APanShowsInThePlanWhatTheEyeWindowsShowAndTheElevationMovesTheMark) {
  // Left eye: x 0..100, y 25..75; the right eye 20 units further east.
  HostEyeStereo s(50, 70, 50);
  const CadDwg d = s.d;
  const CadHwnd main = s.main;
  vdEditView* v = vdViewOf(vdDwg(d));
  vdViewPan(vdDwg(d), vdWnd(main), 0, 0);
  EXPECT_NEAR(v->view[0], 0, 1e-9);
  EXPECT_NEAR(v->view[1], 75, 1e-9);
  EXPECT_NEAR(v->view[2], 120, 1e-9);
  EXPECT_NEAR(v->view[3], 25, 1e-9);
  // A pan moves both eyes and the plan follows them.
  vdViewPan(vdDwg(d), vdWnd(main), 10, 0);
  EXPECT_GT(v->view[0], 0);
  EXPECT_NEAR(v->view[2] - v->view[0], 120, 1e-9);

  CadSetUCSElevation(d, 12.5);
  EXPECT_DOUBLE_EQ(CadGetDispZ(d), 12.5);
  EXPECT_DOUBLE_EQ(CadGetCursorPmod(d).z, 12.5) << "the floating mark takes the elevation";
  EXPECT_EQ(CadSetPlaneRepresentationType(d, 4), 0);
  EXPECT_EQ(CadSetPlaneRepresentationType(d, 2), 1);
  EXPECT_EQ(CadGetPlaneRepresentationType(d), 2);
}

// The plan fitted to the eye windows is a new view like any other: zoom previous
// goes back to the view before it, and a view far from the origin (map
// coordinates) takes the 3D target to its centre.
TEST(StereoPaint, ThePlanFittedToTheEyeWindowsIsKeptForZoomPreviousAndTakesTheTarget) {
  // Both eyes over a map sheet half a million units east.
  HostEyeStereo s(500050, 500070, 4000050);
  const CadDwg d = s.d;
  const CadHwnd main = s.main;
  vdEditView* v = vdViewOf(vdDwg(d));
  const double before[4] = {v->view[0], v->view[1], v->view[2], v->view[3]};
  vdViewPan(vdDwg(d), vdWnd(main), 0, 0);
  EXPECT_NEAR(v->view[0], 500000, 1e-6);
  EXPECT_NEAR(v->view[2], 500120, 1e-6);
  EXPECT_NEAR(v->viewTarget.x, 500060, 1e-6);
  EXPECT_NEAR(v->viewTarget.y, 4000050, 1e-6);
  ASSERT_EQ(CadExecute(d, main, 105), 1);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v->view[i], before[i]) << i;
}

// Each eye's image at its own offset and scale: display points go to the eye's
// viewport and back, with the eye's target only for the call.
TEST(StereoPaint, EyeDisplayPointsMapToTheirViewportThroughTheHostEyeView) {
  CadDwg d = CadCreate(0);
  HWND stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  CadSetStereoWnd(d, vdToHandle(stereo));
  int wx = 7, wy = 7;
  EXPECT_EQ(CadCoordLeftEyeDispToWin(d, 60, 40, &wx, &wy), 0);  // no stereo type yet
  EXPECT_EQ(wx, 7);
  ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
  CadSetHostEyeProjection(d, &PlanEye, nullptr, nullptr);
  CDisplay* disp = vdDisplayOf(vdDwg(d));
  disp->leftRect = RECT{0, 0, 200, 100};
  disp->rightRect = RECT{0, 0, 200, 100};
  CadSetHostEyeView(d, 0, 50, 50, 0.5);
  CadSetHostEyeView(d, 1, 70, 50, 0.5);
  CadSetHostEyeView(d, 2, 0, 0, 1);  // no such eye: nothing changes
  const struct {
    int eye;
    double x, y;
    int wx, wy;
  } cases[] = {
      {0, 60, 40, 120, 30},  // y grows downwards, as in the host's images
      {1, 60, 40, 80, 30},
      {0, 50.2, 50.2, 100, 50},  // rounded to the nearest pixel
      {0, 1e12, -1e12, 1000000000, -1000000000},
  };
  for (const auto& c : cases) {
    CadSetDrawTarget(d, 0);
    auto toWin = c.eye == 0 ? &CadCoordLeftEyeDispToWin : &CadCoordRightEyeDispToWin;
    ASSERT_EQ(toWin(d, c.x, c.y, &wx, &wy), 1);
    EXPECT_EQ(wx, c.wx) << c.eye << " " << c.x;
    EXPECT_EQ(wy, c.wy) << c.eye << " " << c.x;
    EXPECT_EQ(CadGetDrawTarget(d), 0) << "the previous target is back";
  }
  double x = 0, y = 0;
  ASSERT_EQ(CadCoordWinToRightEyeDisp(d, 80, 30, &x, &y), 1);
  EXPECT_DOUBLE_EQ(x, 60);
  EXPECT_DOUBLE_EQ(y, 40);
  // Without an unprojection an eye point comes back as (0, 0, Z).
  double X = 9, Y = 9, Z = 9;
  ASSERT_EQ(CadCoordLeftEyeDispToModel(d, 60, 40, 4.5, &X, &Y, &Z), 1);
  EXPECT_EQ(X, 0);
  EXPECT_EQ(Y, 0);
  EXPECT_EQ(Z, 4.5);
  // A projection that fails or gives no number puts the point outside every view.
  for (auto fn : {+[](void*, int, double, double, double, double*, double*) { return 0; },
                  +[](void*, int, double, double, double, double* ox, double* oy) {
                    *ox = std::numeric_limits<double>::quiet_NaN();
                    *oy = 1;
                    return 1;
                  }}) {
    CadSetHostEyeProjection(d, fn, nullptr, nullptr);
    ASSERT_EQ(CadCoordModelToRightEyeDisp(d, 1, 2, 3, &x, &y), 1);
    EXPECT_EQ(x, 1000000);
    EXPECT_EQ(y, 1000000);
  }
  CadStereoEnable(d, 0, 3);
  CadDelete(d);
  DestroyWindow(stereo);
}

// Without a drawing the conversions give 0 and leave their outputs alone.
TEST(StereoPaint, ConversionsWithoutADrawingGiveNothing) {
  double x = 5, y = 6, z = 7;
  int wx = 8, wy = 9;
  CadCoordModelToDisp(nullptr, 1, 2, 3, &x, &y);
  EXPECT_EQ(CadCoordModelToWin(nullptr, 1, 2, 3, &wx, &wy), 0);
  EXPECT_EQ(CadCoordDispToWin(nullptr, 1, 2, &wx, &wy), 0);
  EXPECT_EQ(CadCoordWinToDisp(nullptr, 1, 2, &x, &y), 0);
  EXPECT_EQ(CadCoordWinToModel(nullptr, 1, 2, &x, &y, &z), 0);
  EXPECT_EQ(CadCoordDispToModel(nullptr, 1, 2, &x, &y, &z), 0);
  EXPECT_EQ(CadDistModelToWin(nullptr, 10), 0);
  EXPECT_EQ(CadDistWinToModel(nullptr, 10), 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(z, 7);
  EXPECT_EQ(wx, 8);
  EXPECT_EQ(wy, 9);
}

// While an eye image of the host's photographs is the target, a model point
// reaches its pixel through the host's projection of that eye, and a pixel goes
// back through the host's unprojection at the display plane; the mono view
// keeps the engine's own projection.
TEST(StereoPaint, ModelPointsReachTheEyeWindowThroughTheHostProjection) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadViewRect(d, main, 0, 0, 199, 99);
  // Each eye's image: twice the model, the right one moved 30 units along x.
  auto project = +[](void*, int eye, double X, double Y, double, double* x, double* y) {
    *x = 2 * X + (eye == 1 ? 30 : 0), *y = 2 * Y;
    return 1;
  };
  auto unproject = +[](void*, int eye, double x, double y, double Z, double* X, double* Y, double* Z2) {
    *X = (x - (eye == 1 ? 30 : 0)) / 2, *Y = y / 2, *Z2 = Z;
    return 1;
  };
  int monoX = 0, monoY = 0;
  CadCoordModelToWin(d, 40, 30, 0, &monoX, &monoY);
  CadSetHostEyeProjection(d, project, unproject, nullptr);
  CDisplay* disp = vdDisplayOf(vdDwg(d));
  disp->leftRect = disp->rightRect = RECT{0, 0, 200, 100};
  CadSetHostEyeView(d, 0, 100, 50, 0.5);
  CadSetHostEyeView(d, 1, 100, 50, 0.5);
  CadSetDispZ(d, 7);
  const struct {
    int target, wx, wy;
  } cases[] = {
      {1, 100 + (80 - 100) * 2, 50 + (60 - 50) * 2},       // left image point (80, 60)
      {2, 100 + (110 - 100) * 2, 50 + (60 - 50) * 2},      // right image point (110, 60)
  };
  for (const auto& c : cases) {
    CadSetDrawTarget(d, c.target);
    int wx = 0, wy = 0;
    CadCoordModelToWin(d, 40, 30, 0, &wx, &wy);
    EXPECT_EQ(wx, c.wx) << c.target;
    EXPECT_EQ(wy, c.wy) << c.target;
    double X = 0, Y = 0, Z = 0;
    CadCoordWinToModel(d, c.wx, c.wy, &X, &Y, &Z);
    EXPECT_NEAR(X, 40, 1e-9) << c.target;
    EXPECT_NEAR(Y, 30, 1e-9) << c.target;
    EXPECT_EQ(Z, 7) << c.target << ": on the display plane";
  }
  CadSetDrawTarget(d, 0);
  int wx = 0, wy = 0;
  CadCoordModelToWin(d, 40, 30, 0, &wx, &wy);
  EXPECT_EQ(wx, monoX);
  EXPECT_EQ(wy, monoY);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
}

// The zoom about a pixel, or about the view's centre for a negative pixel; the
// visible rasters, the device settings and the cursor thickness in the settings file.
TEST(ViewExports, ScaleAboutTheCentreRasterListDeviceSpeedsAndCursorThickness) {
  const std::string ini = ::testing::TempDir() + "cursor_thickness_" + std::to_string(getpid()) + ".ini";
  std::remove(ini.c_str());
  CadDwg d = CadCreate(0);
  vdDwg(d)->settings_path = ini;
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  vdEditView* v = vdViewOf(vdDwg(d));
  for (const int px : {-1, 0}) {
    CadViewRect(d, main, 0, 0, 200, 100);
    const double cx = (v->view[0] + v->view[2]) / 2, cy = (v->view[1] + v->view[3]) / 2;
    const double w = v->view[2] - v->view[0];
    ASSERT_EQ(CadViewScale(d, main, 2, px, 5), 1);
    EXPECT_NEAR(v->view[2] - v->view[0], 2 * w, 1e-6) << px;
    const double ncx = (v->view[0] + v->view[2]) / 2, ncy = (v->view[1] + v->view[3]) / 2;
    if (px < 0) {
      EXPECT_NEAR(ncx, cx, 1e-6);
      EXPECT_NEAR(ncy, cy, 1e-6);
    } else {
      EXPECT_GT(std::fabs(ncx - cx), 1) << "about the pixel at the left edge, not the centre";
    }
  }

  CadEnt a = CadAddLine(d, 0, 0, 0, 1, 1, 0), b = CadAddLine(d, 2, 2, 0, 3, 3, 0), c = CadAddLine(d, 4, 4, 0, 5, 5, 0);
  auto& rasters = vdDisplayOf(vdDwg(d))->rasters;
  rasters = {vdEntity(a), vdEntity(b), vdEntity(c)};
  EXPECT_EQ(CadVisibleRastersRemoveAt(d, b), 1);
  EXPECT_EQ(CadVisibleRastersRemoveAt(d, b), 0);
  EXPECT_EQ(rasters, (std::vector<CEntity*>{vdEntity(a), vdEntity(c)}));
  CadVisibleRastersRemoveAll(d);
  EXPECT_TRUE(rasters.empty());
  EXPECT_EQ(CadVisibleRastersRemoveAt(nullptr, a), 0);

  EXPECT_DOUBLE_EQ(CadStealthMouseSetXYSpeed(-2.5), 2.5);
  EXPECT_DOUBLE_EQ(CadStealthMouseGetXYSpeed(), 2.5);
  EXPECT_DOUBLE_EQ(CadTrackBallSetSpeed(-0.75), 0.75);
  EXPECT_DOUBLE_EQ(CadTrackBallGetSpeed(), 0.75);
  CadTrackBallSetInverseSense(5);
  EXPECT_EQ(CadTrackBallGetInverseSense(), 1);
  CadTrackBallSetInverseSense(0);
  CadTrackBallSetSpeed(1);
  CadStealthMouseSetXYSpeed(0);

  CadSetCursorThickness(d, 3);
  EXPECT_EQ(CadGetCursorThickness(d), 3);
  EXPECT_EQ(vdProfileGetInt(ini, "Stereo", "Cursor Thickness", 0), 3);
  EXPECT_EQ(CadGetCursorThickness(nullptr), 1);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
  std::remove(ini.c_str());
}

TEST(StereoPaint, LeavingStereoDropsTheHostProjectionAndKeepsTheAutoPanSwitchInTheSettingsFile) {
  const std::string ini = ::testing::TempDir() + "stereo_off_" + std::to_string(getpid()) + ".ini";
  std::remove(ini.c_str());
  CadDwg d = CadCreate(0);
  vdDwg(d)->settings_path = ini;
  CadSetAutoPanActive(d, 1);
  CadSetHostEyeProjection(
      d, [](void*, int, double, double, double, double* x, double* y) { *x = *y = 0; return 1; }, nullptr, nullptr);
  ASSERT_NE(vdViewOfHandle(d)->disp->view.project, nullptr);
  EXPECT_EQ(CadStereoEnable(d, 0, 0), 1);  // not the host's layout: the full way out
  EXPECT_EQ(vdViewOfHandle(d)->disp->view.project, nullptr) << "mono again: the host's eye projection is dropped";
  EXPECT_EQ(CadGetAutoPanActive(d), 0);
  EXPECT_EQ(CadStereoGetType(d), -1);
  EXPECT_EQ(vdProfileGetInt(ini, "Stereo", "AutoPan", 0), 1);
  CadDelete(d);
  std::remove(ini.c_str());
}

TEST(StereoPaint, QuadBufferedStereoWindowGetsBothEyesAndTheMainWindowTheMonoPicture) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  HWND stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  EXPECT_EQ(CadStereoEnable(d, 1, 3), 0);  // no stereo window yet
  CadSetStereoWnd(d, vdToHandle(stereo));
  ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
  EXPECT_EQ(CadStereoGetType(d), 3);
  CadEntityPutColor(CadAddLine(d, 10, 50, 10, 90, 50, 10), 1);
  CadSetStereoGeometry(d, 2, 0);  // parallax: +-(10 - 0) x 2 / 2 = 10 units
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  CadWinPaint(d, main);
  auto* gl = vdGlc(CadGetStereoRC(d));
  ASSERT_NE(gl, nullptr);
  auto row = [](const uint32_t* px, int y) {
    std::string s;
    for (int x = 0; x < 200; ++x) s += (px[size_t(y) * 200 + x] & 0xFFFFFF) == 0xFF0000 ? '#' : '.';
    return s;
  };
  int w, h;
  std::string left = row(gls::BufferPixels(gl, gls::kBackLeft, &w, &h), 49);
  std::string right = row(gls::BufferPixels(gl, gls::kBackRight, &w, &h), 49);
  EXPECT_EQ(left.find('#'), 20u);
  EXPECT_EQ(left.rfind('#'), 99u);
  EXPECT_EQ(right.find('#'), 0u);
  EXPECT_EQ(right.rfind('#'), 79u);
  const uint32_t* mono = CadPlatWindowPixels(main, &w, &h, nullptr);
  std::string m = row(mono, 49);
  EXPECT_EQ(m.find('#'), 10u);
  EXPECT_EQ(m.rfind('#'), 89u);
  EXPECT_EQ(CadStereoEnable(d, 0, 3), 1);
  EXPECT_EQ(CadStereoGetType(d), -1);
  CadDelete(d);
  DestroyWindow(stereo);
  DestroyWindow(vdWnd(main));
}

// The stereo-pro eye offsets start from (0, 0) at every switch of the stereo
// output, on and off; a refused switch keeps them.
TEST(StereoPaint, SwitchingTheStereoOutputPutsTheEyeOffsetsBackToZero) {
  CadDwg d = CadCreate(0);
  HWND stereo = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  CadSetStereoWnd(d, vdToHandle(stereo));
  const long long packed = (7LL << 32) | 5;  // (5, 7)
  auto offsets = [&] {
    CadSetLeftStereoProDeltaPt(d, packed);
    CadSetRightStereoProDeltaPt(d, packed);
  };
  struct Switch {
    int enable, type, result;
    long long after;
  };
  for (const Switch& c : {Switch{1, 3, 1, 0}, Switch{0, 3, 1, 0}, Switch{1, 2, 0, packed}, Switch{0, 0, 1, 0}}) {
    offsets();
    EXPECT_EQ(CadStereoEnable(d, c.enable, c.type), c.result) << c.enable << " " << c.type;
    EXPECT_EQ(CadGetLeftStereoProDeltaPt(d), c.after) << c.enable << " " << c.type;
    EXPECT_EQ(CadGetRightStereoProDeltaPt(d), c.after) << c.enable << " " << c.type;
  }
  CadDelete(d);
  DestroyWindow(stereo);
}

// The quad-buffered context belongs to its stereo window: handing the drawing
// another stereo window, or closing the drawing's window, lets it go, so no
// window keeps drawing into a context that is gone.
TEST(StereoPaint, ChangingOrClosingTheStereoWindowReleasesItsContexts) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  HWND first = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  HWND second = vdCreateWindow("", WS_VISIBLE, 0, 0, 0, 200, 100, nullptr, nullptr);
  CadSetStereoWnd(d, vdToHandle(first));
  ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
  ASSERT_NE(CadGetStereoRC(d), nullptr);
  EXPECT_NE(first->gl, nullptr);
  CadSetStereoWnd(d, vdToHandle(first));
  EXPECT_NE(CadGetStereoRC(d), nullptr) << "the same window keeps its context";
  CadSetStereoWnd(d, vdToHandle(second));
  EXPECT_EQ(first->gl, nullptr);
  EXPECT_EQ(CadGetStereoRC(d), nullptr);
  ASSERT_EQ(CadStereoEnable(d, 1, 3), 1);
  EXPECT_NE(second->gl, nullptr);
  CadWinDestroy(d, main);
  EXPECT_EQ(CadStereoGetType(d), -1);
  EXPECT_EQ(second->gl, nullptr);
  EXPECT_EQ(CadGetStereoRC(d), nullptr);
  CadDelete(d);
  DestroyWindow(first);
  DestroyWindow(second);
  DestroyWindow(vdWnd(main));
}

}  // namespace

namespace {

// Row 49 of an anaglyph of one horizontal line of the colour: the left eye sees
// it 10 pixels to the right, the right eye 10 to the left.
std::vector<uint32_t> AnaglyphRow(int color) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadGlc gl = CadPlatGLCreateSoftware(200, 100);
  CadPlatWindowSetGL(main, gl);
  vdViewOf(vdDwg(d))->stereoType = 5;  // set up by the editor's stereo commands
  CadEntityPutColor(CadAddLine(d, 10, 50, 10, 90, 50, 10), color);
  CadSetStereoGeometry(d, 2, 0);
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  CadWinPaint(d, main);
  int w, h;
  const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
  std::vector<uint32_t> row;
  for (int x = 0; x < 200; ++x) row.push_back(px[size_t(49) * 200 + x] & 0xFFFFFF);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
  CadPlatGLDestroy(gl);
  return row;
}

TEST(StereoPaint, AnaglyphTakesRedFromTheLeftEyeAndGreenBlueFromTheRight) {
  const std::vector<uint32_t> row = AnaglyphRow(7);
  EXPECT_EQ(row[5], 0x00FFFFu);   // right eye only: green and blue
  EXPECT_EQ(row[50], 0xFFFFFFu);  // both eyes
  EXPECT_EQ(row[95], 0xFF0000u);  // left eye only: red
}

// Each channel of an anaglyph comes from one eye only, at its own strength: a
// grey line keeps its grey in the red of the left eye and in the green and blue
// of the right eye, nothing added twice.
TEST(StereoPaint, AnaglyphKeepsTheStrengthOfEachEyesChannels) {
  const uint32_t grey = CadGetColor(8);  // COLORREF: red in the low byte
  const uint32_t r = grey & 0xFF, g = (grey >> 8) & 0xFF, b = (grey >> 16) & 0xFF;
  ASSERT_TRUE(r > 0 && r < 255);
  const std::vector<uint32_t> row = AnaglyphRow(8);
  EXPECT_EQ(row[95], r << 16);                   // left eye only
  EXPECT_EQ(row[5], (g << 8) | b);               // right eye only
  EXPECT_EQ(row[50], (r << 16) | (g << 8) | b);  // both eyes
}

}  // namespace

namespace {

TEST(StereoPaint, MonoBlendShowsTheLeftEyeOutsideAndBothInsideTheCursorSquare) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadGlc gl = CadPlatGLCreateSoftware(200, 100);
  CadPlatWindowSetGL(main, gl);
  vdEditView* v = vdViewOf(vdDwg(d));
  v->stereoType = 8;
  CadEntityPutColor(CadAddLine(d, 10, 50, 10, 90, 50, 10), 7);
  CadSetStereoGeometry(d, 2, 0);
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  v->cursorPix = POINT{100, 50};  // square of half size trunc(25 x 101 / 100 / 2 + 0.5) = 13
  CadWinPaint(d, main);
  int w, h;
  const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
  auto red = [&](int x) { return int((px[size_t(49) * 200 + x] >> 16) & 0xFF); };
  EXPECT_EQ(red(30), 191);  // left eye at 75 %
  EXPECT_EQ(red(5), 0);     // right eye only, outside the square
  EXPECT_EQ(red(95), 128);  // left eye only, inside the square at half
  CadDelete(d);
  DestroyWindow(vdWnd(main));
  CadPlatGLDestroy(gl);
}

// Where the main window shows only the eyes (here the anaglyph) the eye passes
// are what the user sees, so the view rectangle the editor keeps is the one
// they drew: a square asked of a wide window comes back as wide as the window.
TEST(StereoPaint, EyeOnlyOutputKeepsTheViewRectangleItDrew) {
  for (int stereo : {-1, 5}) {
    CadDwg d = CadCreate(0);
    CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
    CadGlc gl = CadPlatGLCreateSoftware(200, 100);
    CadPlatWindowSetGL(main, gl);
    vdViewOf(vdDwg(d))->stereoType = stereo;
    CadAddLine(d, 0, 0, 0, 100, 100, 0);
    CadRegen(d);
    CadViewRect(d, main, 0, 0, 100, 100);
    CadWinPaint(d, main);
    const double* r = vdViewOf(vdDwg(d))->view;  // left, top, right, bottom
    EXPECT_NEAR(r[2] - r[0], 200, 3.0) << stereo;
    EXPECT_NEAR(std::fabs(r[3] - r[1]), 100, 3.0) << stereo;
    CadDelete(d);
    DestroyWindow(vdWnd(main));
    CadPlatGLDestroy(gl);
  }
}

// The host's mono picture beside its own eye windows frames the auto-pan border
// in white, also in the print preview.
TEST(StereoPaint, StereoProMonoPictureFramesTheAutoPanBorderAlsoInThePreview) {
  for (int preview : {0, 1}) {
    CadDwg d = CadCreate(0);
    CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
    vdEditView* v = vdViewOf(vdDwg(d));
    v->stereoType = 4;
    v->stereoProActive = 1;
    v->autoPanPerc = 10;
    if (preview) vdPrintPreviewOn(vdDwg(d), vdWnd(main));
    CadHdc dc = CadPlatCreateSurfaceDC(200, 100);
    CadWinDrawEye(d, main, dc, 0, 0, 200, 100, 2);
    int w, h;
    const uint32_t* px = CadPlatSurfacePixels(dc, &w, &h);
    ASSERT_TRUE(px && w == 200 && h == 100);
    EXPECT_EQ(px[size_t(50) * 200 + 20] & 0xFFFFFF, 0xFFFFFFu) << preview;  // left side at 10 % of 200
    EXPECT_EQ(px[size_t(10) * 200 + 100] & 0xFFFFFF, 0xFFFFFFu) << preview;  // top at 10 % of 100
    CadPlatDeleteDC(dc);
    CadDelete(d);
    DestroyWindow(vdWnd(main));
  }
}

// An eye of the host's own stereo output whose paint throws (here the host's
// paint event) leaves the editor as it was: its stereo type, cursor switch and
// target come back, and the next eye paints.
bool g_paintThrows = false;
void ThrowingPaint(CadDwg, CadHdc, int, int, int, double, double, double, double, double) {
  if (g_paintThrows) throw std::runtime_error("host paint failed");
}

TEST(StereoPaint, AQuietEyeThatThrowsRestoresTheEditorAndTheNextEyePaints) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadEntityPutColor(CadAddLine(d, 10, 50, 0, 190, 50, 0), 1);
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  vdEditView* v = vdViewOf(vdDwg(d));
  v->stereoType = 4;
  v->stereoProActive = 1;
  v->cursorVisible = 1;
  CadSetHostEyeProjection(d, &PlanEye, &PlanEyeBack, nullptr);
  CadSetHostEyeView(d, 0, 50, 50, 0.5);
  CadOnEventPaint(&ThrowingPaint);
  const int target = v->disp->GetDrawTarget();
  CadGlc gl = CadPlatGLCreateSoftware(200, 100);
  CadPlatGLMakeCurrent(gl);
  auto red = [&] {
    int w = 0, h = 0, n = 0;
    const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
    for (int i = 0; i < w * h; ++i) n += (px[i] & 0xFFFFFF) == 0xFF0000;
    return n;
  };
  g_paintThrows = true;
  EXPECT_THROW(CadWinDrawEye(d, main, nullptr, 0, 0, 200, 100, 0), std::runtime_error);
  g_paintThrows = false;
  EXPECT_EQ(v->stereoType, 4);
  EXPECT_EQ(v->cursorVisible, 1);
  EXPECT_EQ(v->disp->GetDrawTarget(), target);
  EXPECT_EQ(v->painting, 0);
  CadWinDrawEye(d, main, nullptr, 0, 0, 200, 100, 0);
  EXPECT_GT(red(), 50) << "the next eye paints the line";
  CadOnEventPaint(nullptr);
  CadPlatGLMakeCurrent(nullptr);
  CadPlatGLDestroy(gl);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
}

// A host callback during a quiet eye paint that changes the window's cursor
// shape (here the paint event) does not leave it changed: the eye paint gives
// the window back the shape it had.
HWND g_quietEyeWnd = nullptr;
void CursorChangingPaint(CadDwg, CadHdc, int, int, int, double, double, double, double, double) {
  if (g_quietEyeWnd) SetCursor(g_quietEyeWnd, kVdCursorPick);
}

TEST(StereoPaint, AQuietEyeGivesTheWindowBackItsCursorShape) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  vdEditView* v = vdViewOf(vdDwg(d));
  v->stereoType = 4;
  v->stereoProActive = 1;
  CadSetHostEyeProjection(d, &PlanEye, &PlanEyeBack, nullptr);
  CadSetHostEyeView(d, 0, 50, 50, 0.5);
  SetCursor(vdWnd(main), kVdCursorCrossHair);
  g_quietEyeWnd = vdWnd(main);
  CadOnEventPaint(&CursorChangingPaint);
  CadGlc gl = CadPlatGLCreateSoftware(200, 100);
  CadPlatGLMakeCurrent(gl);
  CadWinDrawEye(d, main, nullptr, 0, 0, 200, 100, 0);
  EXPECT_EQ(CadPlatWindowCursor(main), int(kVdCursorCrossHair));
  // A mono paint keeps what the host set.
  v->stereoType = -1;
  CadWinDrawEye(d, main, nullptr, 0, 0, 200, 100, 2);
  EXPECT_EQ(CadPlatWindowCursor(main), int(kVdCursorPick));
  g_quietEyeWnd = nullptr;
  CadOnEventPaint(nullptr);
  CadPlatGLMakeCurrent(nullptr);
  CadPlatGLDestroy(gl);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
}

// A host rectangle larger than any picture the engine can buffer draws nothing
// into the host's context, and the next paint of a usable size draws again.
TEST(StereoPaint, APaintBeyondTheBufferSizeDrawsNothingAndTheNextPaintDraws) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadAddLine(d, 0, 50, 0, 199, 50, 0);
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  CadHdc dc = CadPlatCreateSurfaceDC(200, 100);
  int w, h;
  uint32_t* px = CadPlatSurfacePixels(dc, &w, &h);
  std::fill(px, px + size_t(w) * h, 0xFF123456u);
  CadWinDraw(d, main, dc, 0, 0, 70000, 100);
  EXPECT_EQ(px[size_t(50) * 200 + 100], 0xFF123456u);
  EXPECT_EQ(px[0], 0xFF123456u);
  CadWinDraw(d, main, dc, 0, 0, 200, 100);
  EXPECT_NE(px[0], 0xFF123456u) << "painted again at the window's size";
  CadPlatDeleteDC(dc);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
}

}  // namespace

namespace {

int g_menuItems = 0;
int ChooseZoomPrevious(CadHwnd, int, int, const char* const*, const int* commands, int count) {
  g_menuItems = count;
  for (int i = 0; i < count; ++i)
    if (commands[i] == 105) return 105;
  return 0;
}

TEST(ContextMenu, RightClickOffersTheGeneralMenuAndRunsTheChoice) {
  CadHostProvider p{};
  p.popup_menu = &ChooseZoomPrevious;
  CadPlatSetProvider(&p);
  CadDwg d = CadCreate(0);
  CadHwnd w = CadWndCreate(d, nullptr, 0, 0, 0, 100, 100);
  CadViewRect(d, w, 0, 0, 100, 100);
  CadViewRect(d, w, 0, 0, 50, 50);
  CadWinRButtonDown(d, w, MK_RBUTTON, 10, 10);
  EXPECT_EQ(g_menuItems, 12);
  vdEditView* v = vdViewOf(vdDwg(d));
  EXPECT_DOUBLE_EQ(v->view[2], 100);  // zoom previous ran
  CadDelete(d);
  DestroyWindow(vdWnd(w));
  CadPlatSetProvider(nullptr);
}

}  // namespace

namespace {

TEST(FrameExports, PluginsFileDeclarationsAreReadAndKeptOut) {
  std::string dir = testing::TempDir() + "plugins_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir + "/plugins.txt");
    f << "* a comment line\n";
    f << "1 reader one two\n";   // complete declaration
    f << "1 reader one\n";       // three fields: skipped
    f << "2 some text\n";
    f << "3\n";                  // shorter than five characters
    f << std::string(400, 'x') << "\n";  // an overlong line is read in pieces and ignored
  }
  EXPECT_EQ(vdReadPluginsFile(dir), 2);
  EXPECT_EQ(vdReadPluginsFile(dir + "/missing"), 0);
  std::filesystem::remove_all(dir);
}

TEST(FrameExports, ThePatternFileIsTheFirstByNameWhateverTheCaseOfItsExtension) {
  namespace fs = std::filesystem;
  const fs::path dir = testing::TempDir() + "patterns_" + std::to_string(::getpid());
  fs::create_directories(dir);
  const struct {
    std::vector<std::string> files;  // "name/" is a folder
    std::string first;
  } cases[] = {
      {{"notes.txt"}, ""},
      {{"ISO.PAT"}, "ISO.PAT"},                    // capitals are a pattern file too
      {{"zeta.pat", "Acad.Pat", "iso.pat"}, "Acad.Pat"},
      {{"a.pat/", "b.pat"}, "b.pat"},              // a folder is not a file
      {{"a_b.pat", "ab.pat"}, "ab.pat"},           // names compared in capitals: 'B' before '_'
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& f : c.files) {
      if (f.back() == '/') fs::create_directories(dir / f.substr(0, f.size() - 1));
      else std::ofstream(dir / f) << "*A,a\n0,0,0,0,1\n";
    }
    EXPECT_EQ(vdFirstPatternFile(dir.string()), c.first.empty() ? "" : (dir / c.first).string()) << c.files[0];
  }
  EXPECT_EQ(vdFirstPatternFile((dir / "missing").string()), "");
  fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(StereoPaint, InterleavedPaintPutsTheLeftEyeAboveAndDrawPutsItBelow) {
  CadDwg d = CadCreate(0);
  CadHwnd main = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  CadGlc gl = CadPlatGLCreateSoftware(200, 100);
  CadPlatWindowSetGL(main, gl);
  CadSetExtInterleavedWnd(d, main);
  vdViewOf(vdDwg(d))->stereoType = 6;
  CadEntityPutColor(CadAddLine(d, 10, 50, 10, 90, 50, 10), 1);
  CadSetStereoGeometry(d, 2, 0);  // left eye x 20..99, right eye 0..79
  CadRegen(d);
  CadViewRect(d, main, 0, 0, 199, 99);
  int w, h;
  auto leftOnly = [&](int y0, int y1) {  // a lit pixel only the left eye has, in rows y0..y1
    const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
    for (int y = y0; y < y1; ++y)
      for (int x = 85; x < 99; ++x)
        if (px[size_t(y) * 200 + x] & 0xFFFFFF) return true;
    return false;
  };
  // The window's own paint writes the cursor's coordinates in colour 256 at
  // (10, height - 10) of each eye's picture, squeezed into its half; a drawing
  // into the host's context writes none.
  CadSetCursorPmod(d, CadPoint3{12.5, 7, 3});
  const uint32_t cursorColor = CadColorGetRGB(256);
  const uint32_t shown = ((cursorColor & 0xFF) << 16) | (cursorColor & 0xFF00) | ((cursorColor >> 16) & 0xFF);
  auto written = [&](int y0, int y1) {  // pixels of the text's colour in rows y0..y1, where the line is not
    const uint32_t* px = CadPlatGLPixels(gl, &w, &h);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 10; x < 80; ++x) n += (px[size_t(y) * 200 + x] & 0xFFFFFF) == shown;
    return n;
  };
  CadWinPaint(d, main);  // the line in rows 24 (left eye) and 74 (right eye), the texts below them
  EXPECT_TRUE(leftOnly(0, 35));
  EXPECT_FALSE(leftOnly(50, 85));
  EXPECT_GT(written(36, 50), 0) << "under the left eye";
  EXPECT_GT(written(86, 100), 0) << "under the right eye";
  EXPECT_EQ(written(0, 20) + written(50, 70), 0);
  CadWinDraw(d, main, nullptr, 0, 0, 200, 100);
  EXPECT_FALSE(leftOnly(0, 35));
  EXPECT_TRUE(leftOnly(50, 85));
  EXPECT_EQ(written(36, 50) + written(86, 100), 0);
  CadDelete(d);
  DestroyWindow(vdWnd(main));
  CadPlatGLDestroy(gl);
}

}  // namespace

namespace {

TEST(WindowPaint, PendingLayerVisibilityReachesTheDisplayAtTheNextPaint) {
  CadDwg d = CadCreate(0);
  CadHwnd w = CadWndCreate(d, nullptr, 0, 0, 0, 100, 100);
  CadEntityPutColor(CadAddLine(d, 10, 50, 0, 90, 50, 0), 1);
  CadRegen(d);
  CadViewRect(d, w, 0, 0, 99, 99);
  auto redCount = [&] {
    CadWinPaint(d, w);
    int width, height, n = 0;
    const uint32_t* px = CadPlatWindowPixels(w, &width, &height, nullptr);
    for (int i = 0; i < width * height; ++i) n += (px[i] & 0xFFFFFF) == 0xFF0000;
    return n;
  };
  EXPECT_EQ(redCount(), 80);
  auto* dwg = vdDwg(d);
  dwg->GetCurLayer()->m_flags |= kLayOff;
  vdSetLayerVisibilityPending(dwg);
  EXPECT_EQ(redCount(), 0);
  CadDelete(d);
  DestroyWindow(vdWnd(w));
}

}  // namespace

namespace {

// The window of a selection drag: a crossing one (dragged leftwards) dotted, a
// plain one solid. The longest lit run along its top edge tells the two apart.
TEST(CursorOverlay, ACrossingSelectionWindowIsDottedAndAPlainOneSolid) {
  CadDwg h = CadCreate(0);
  CadHwnd w = CadWndCreate(h, nullptr, 0, 0, 0, 200, 100);
  CadViewRect(h, w, 0, 0, 200, 100);
  CDwgEdit* d = vdDwg(h);
  vdEditView* v = vdViewOf(d);
  CDisplay* disp = v->disp;
  v->cursorVisible = 0;  // the window alone, no cross-hair
  v->cursorPix = POINT{30, 20};
  v->selRect = 2;
  const MPOINT left = disp->CoordWinToDisp(POINT{30, 20}), right = disp->CoordWinToDisp(POINT{170, 80});
  struct Case {
    MPOINT start, cursor;
    bool dotted;
  } cases[] = {{right, left, true}, {left, right, false}};
  for (const Case& c : cases) {
    HDC dc = GetDC(vdWnd(w));
    RECT all{0, 0, 200, 100};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &all, black);
    DeleteObject(black);
    v->selFirst = c.start;
    v->cursorDisp = c.cursor;
    vdDrawCursorInto(d, dc);
    int longest = 0, run = 0, lit = 0;
    for (int x = 31; x < 170; ++x) {
      const bool on = (GetPixel(dc, x, 20) & 0xFFFFFF) != 0;
      run = on ? run + 1 : 0;
      lit += on;
      longest = std::max(longest, run);
    }
    ReleaseDC(vdWnd(w), dc);
    EXPECT_GT(lit, 20) << "the top edge is drawn";
    if (c.dotted) EXPECT_LE(longest, 4) << "a crossing window is dotted";
    else EXPECT_EQ(longest, 139) << "a plain window is solid";
  }
  CadDelete(h);
  DestroyWindow(vdWnd(w));
}

// A host whose cursor event asks for the cursor again (to draw its own marks over
// it) gets the one overlay: the engine does not call its event from within itself.
int g_cursorEvents = 0;
CadHwnd g_cursorWnd = nullptr;
CadHdc g_cursorDc = nullptr;
void DrawCursorAgain(CadDwg dwg) {
  if (++g_cursorEvents > 50) return;  // a runaway would otherwise overflow the stack
  CadWinDrawCursor(dwg, g_cursorWnd, g_cursorDc);
}

// A host that fills areas itself (its PolyFill event) is asked for them in the
// magnifier as in the picture, so that a filled circle looks the same in both.
int g_hostFills = 0;
void CountFill(CadDwg, CadEnt, CadHdc, const CadPixelPoint*, const int*, int, uint32_t, int) { ++g_hostFills; }

TEST(CursorOverlay, TheMagnifierHandsFilledAreasToTheHostAsThePictureDoes) {
  CadDwg h = CadCreate(0);
  CadHwnd w = CadWndCreate(h, nullptr, 0, 0, 0, 200, 200);
  CadViewRect(h, w, 0, 0, 200, 200);
  CadEntityPutFilled(CadAddCircle(h, 100, 100, 0, 60, CadPoint3{0, 0, 1}), 1);
  CadRegen(h);
  CadOnEventPolyFill(&CountFill, 0);
  g_hostFills = 0;
  CadWinDraw(h, w, nullptr, 0, 0, 200, 200);
  EXPECT_GT(g_hostFills, 0) << "the picture";
  const int show = CadMagGetShow(), size = CadMagGetSize();
  CadMagPutShow(1);
  CadMagPutSize(80);
  g_hostFills = 0;
  CadWinMouseMove(h, w, 0, 100, 100, 1);  // the overlay of the move draws the magnifier
  EXPECT_GT(g_hostFills, 0) << "the magnifier";
  CadMagPutShow(show);
  CadMagPutSize(size);
  CadOnEventPolyFill(nullptr, 0);
  CadDelete(h);
  DestroyWindow(vdWnd(w));
}

// The host's cursor event comes after the overlay reached the window: what the
// host draws there in it stays, also when the overlay is composed off screen
// (back-buffer mode 2) and copied to the window in one piece.
void MarkWindowCorner(CadDwg) {
  ++g_cursorEvents;
  HDC dc = GetDC(vdWnd(g_cursorWnd));
  SetPixel(dc, 3, 3, RGB(255, 0, 0));
  ReleaseDC(vdWnd(g_cursorWnd), dc);
}

TEST(CursorOverlay, WhatTheHostDrawsInItsCursorEventStaysOnTheWindow) {
  const int mode = CadGetParam(32);
  for (int m : {1, 2}) {
    SCOPED_TRACE(m);
    CadSetParam(32, m);
    CadDwg h = CadCreate(0);
    CadHwnd w = CadWndCreate(h, nullptr, 0, 0, 0, 200, 100);
    CadViewRect(h, w, 0, 0, 200, 100);
    CadRegen(h);
    CadWinDraw(h, w, nullptr, 0, 0, 200, 100);
    g_cursorWnd = w;
    g_cursorEvents = 0;
    CadOnEventDrawCursor(&MarkWindowCorner);
    CadWinMouseMove(h, w, 0, 60, 50, 1);  // the live overlay of a move
    EXPECT_EQ(g_cursorEvents, 1);
    int pw = 0, ph = 0;
    const uint32_t* px = CadPlatWindowPixels(w, &pw, &ph, nullptr);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[size_t(3) * size_t(pw) + 3] & 0xFFFFFF, 0xFF0000u);
    CadOnEventDrawCursor(nullptr);
    CadDelete(h);
    DestroyWindow(vdWnd(w));
  }
  CadSetParam(32, mode);
}

TEST(CursorOverlay, ACursorEventThatAsksForTheCursorAgainGetsNoNestedOverlay) {
  CadDwg h = CadCreate(0);
  CadHwnd w = CadWndCreate(h, nullptr, 0, 0, 0, 200, 100);
  CadViewRect(h, w, 0, 0, 200, 100);
  CadRegen(h);
  CadWinDraw(h, w, nullptr, 0, 0, 200, 100);
  CadWinMouseMove(h, w, 0, 50, 50, 1);
  g_cursorWnd = w;
  g_cursorDc = CadPlatCreateSurfaceDC(200, 100);
  g_cursorEvents = 0;
  CadOnEventDrawCursor(&DrawCursorAgain);
  CadWinDrawCursor(h, w, g_cursorDc);
  EXPECT_EQ(g_cursorEvents, 1) << "one overlay, one event";
  g_cursorEvents = 0;
  CadWinMouseMove(h, w, 0, 60, 50, 1);  // the live overlay of a move
  EXPECT_LE(g_cursorEvents, 1);
  g_cursorEvents = 0;
  CadWinDrawCursor(h, w, g_cursorDc);  // and nothing stays marked busy afterwards
  EXPECT_EQ(g_cursorEvents, 1);
  CadOnEventDrawCursor(nullptr);
  CadPlatDeleteDC(g_cursorDc);
  CadDelete(h);
  DestroyWindow(vdWnd(w));
}

}  // namespace
