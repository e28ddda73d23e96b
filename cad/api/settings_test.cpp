/*
 * Drives the exported settings calls through drawing handles and checks each effect where it
 * lands: in the matching getter, the editor's view and drawing state, the window's invalid flag,
 * or the settings file on disk. Engine-wide values such as the curve quality, the cursor colour
 * and the draw check step outlive a single drawing, so the tests that change these read them first
 * and put them back. Two tests build a CDwgEdit directly and point it at a temporary file before
 * its settings are read; those drawings must be forgotten by hand at the end. Where a test has
 * both a drawing and a window, the drawing goes first.
 */
#include "api/settings.h"
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"
#include "platform/win_types.h"
#include "render/disp_list.h"

namespace {

TEST(SettingsExports, ClampsAndParameters) {
  const int quality = CadGetCurveQuality();
  // The value passed in and the one expected back: 1 rises to 3, 500 falls to 200, and 40 lies
  // between and is kept.
  struct { int in, stored; } curve[] = {{1, 3}, {500, 200}, {40, 40}};
  for (auto c : curve) {
    CadSetCurveQuality(c.in);
    EXPECT_EQ(CadGetCurveQuality(), c.stored) << c.in;
  }
  CadSetCurveQuality(quality);

  const int pickbox = CadGetPickboxSize();
  CadSetPickboxSize(20);
  // Out-of-range sizes are ignored here rather than clamped: 25 leaves the 20 from the call
  // before, which is why 20 is set first.
  CadSetPickboxSize(25);
  EXPECT_EQ(CadGetPickboxSize(), 20);
  CadSetPickboxSize(pickbox);  // the tools pick with it

  const int unit = CadGetAngleUnit();
  // CadSetParam answers with the value held before the call, taken or not: 1 leaves the angle unit
  // as it was, 3 replaces it, and both calls return the starting unit.
  EXPECT_EQ(CadSetParam(25, 1), unit);
  EXPECT_EQ(CadGetAngleUnit(), unit);
  EXPECT_EQ(CadSetParam(25, 3), unit);
  EXPECT_EQ(CadGetParam(25), 3);
  CadSetAngleUnit(unit);
  EXPECT_EQ(CadGetParam(27), 0);
  EXPECT_EQ(CadGetParam(46), 0);
  EXPECT_EQ(CadSetParam(32, 7), CadGetParam(32) == 1 ? 1 : CadGetParam(32));
  // The 7 written to parameter 32 reads back as 1.
  EXPECT_EQ(CadGetParam(32), 1);

  // The caret's blink period by number: read back, refused outside 100..1000.
  const int blink = CadGetBlinkTime();
  EXPECT_EQ(CadGetParam(28), blink);
  EXPECT_EQ(CadSetParam(28, 400), blink);
  EXPECT_EQ(CadGetParam(28), 400);
  // The refused call still returns the value in force, 400, so the return value alone doesn't tell
  // a caller whether 99 was taken.
  EXPECT_EQ(CadSetParam(28, 99), 400);
  EXPECT_EQ(CadGetBlinkTime(), 400);
  CadSetBlinkTime(blink);

  double z, px, py;
  // All three coefficients are out of range and are pulled to a limit: 10 comes back as 5, 0 as
  // 0.01 and 2 as 1.
  CadSetViewCoefs(10, 0, 2);
  CadGetViewCoefs(&z, &px, &py);
  EXPECT_EQ(z, 5);
  EXPECT_EQ(px, 0.01);
  EXPECT_EQ(py, 1);
  // The earlier coefficients were not read, so these are left at fixed numbers.
  CadSetViewCoefs(1.3, 0.333, 0.333);

  const uint32_t old = CadGetColor(5);
  CadSetColor(5, 0x123456);
  EXPECT_EQ(CadGetColor(5), 0x123456u);
  CadSetColor(5, old);
  EXPECT_EQ(CadSaveColors("../outside"), 0);
  EXPECT_EQ(CadLoadColors("../outside"), 0);
  // An empty or missing name resets every entry, the interface colours too.
  CadSetColor(5, 0x123456);
  CadSetColor(264, 0x010203);
  EXPECT_EQ(CadLoadColors(""), 1);
  EXPECT_EQ(CadGetColor(5), 0xFF0000u);  // blue, red in the low byte
  EXPECT_EQ(CadGetColor(264), 0xD2C0C0u);
  // Changed once more, so that the reset by a null name has something to undo.
  CadSetColor(5, 0x123456);
  EXPECT_EQ(CadLoadColors(nullptr), 1);
  EXPECT_EQ(CadGetColor(5), 0xFF0000u);
  CadSetColor(5, old);
}

TEST(SettingsExports, DrawingSettingsPolarAndPen) {
  CadDwg d = CadCreate(0);
  // The answer is a number of its own, not the weight: 17 gives 24 and 25 gives 7, while the
  // getter returns the weight 25 itself.
  EXPECT_EQ(CadPutLwDefault(d, 17), 24);
  EXPECT_EQ(CadPutLwDefault(d, 25), 7);
  EXPECT_EQ(CadGetLwDefault(d), 25);
  CadPolarPutInc(d, 3);
  // Index -1 reads the increment picked by CadPolarPutInc, 22.5 for choice 3; indexes from 0 read
  // the angles added one by one.
  EXPECT_EQ(CadPolarGetAngle(d, -1), 22.5);
  // Added from 60 down to 1, yet index 0 then holds 1, so the list doesn't keep the order of
  // arrival. Sixty angles fill it, and the next one, 100, is refused.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(CadPolarAddAngle(d, 60 - i), 1);
  EXPECT_EQ(CadPolarAddAngle(d, 100), 0);
  EXPECT_EQ(CadPolarGetAngle(d, 0), 1);
  EXPECT_EQ(CadPolarDelAngle(d, 0), 1);
  // Deleting angle 1 made room for one more, so this 0 comes from 2 already being in the list, not
  // from a full list.
  EXPECT_EQ(CadPolarAddAngle(d, 2), 0);
  CadPenUp(d);
  EXPECT_EQ(CadPenIsUp(d), 1);
  CadPenDown(d);
  EXPECT_EQ(CadPenIsDown(d), 1);
  EXPECT_EQ(CadPenIsUp(nullptr), 0);

  double z = 0;
  EXPECT_EQ(CadSetLockZ(d, 1, 12.5), 1);
  CadSetUCSElevation(d, 3);  // ignored while locked
  EXPECT_EQ(CadGetLockZ(d, &z), 1);
  EXPECT_EQ(z, 12.5);
  CadSetLockZ(d, 0, 0);
  CadSetUCSElevation(d, 3);
  EXPECT_EQ(CadGetDispZ(d), 3);
  EXPECT_EQ(CadSetPlaneRepresentationType(d, 4), 0);
  // A null drawing gives the pointer value -1, not null, so a caller that tests only for null
  // would take it for a list.
  EXPECT_EQ(CadGetDispList(nullptr), reinterpret_cast<CadDispList>(intptr_t(-1)));
  CadDelete(d);
}

// The height lock that the host sets holds the floating mark where the stereo
// wheel would move it; unlocked, the wheel moves it again.
TEST(SettingsExports, TheHostsHeightLockHoldsTheStereoWheel) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadWndCreate(d, nullptr, 0, 0, 0, 200, 100);
  vdEditView* v = vdViewOf(vdDwg(d));
  v->stereoType = 3;
  v->cursorModel = MPOINT{1, 2, 10};
  ASSERT_EQ(CadSetLockZ(d, 1, 10), 1);
  // Shift with one wheel notch back. The lock keeps z at 10, and the same notch after unlocking
  // raises it, which shows that the lock and not the wheel input made the difference.
  CadWinMouseWheel(d, wnd, MK_SHIFT, -120, 0, 0);
  EXPECT_DOUBLE_EQ(v->cursorModel.z, 10);
  EXPECT_DOUBLE_EQ(CadGetDispZ(d), 10);
  CadSetLockZ(d, 0, 0);
  CadWinMouseWheel(d, wnd, MK_SHIFT, -120, 0, 0);
  EXPECT_GT(v->cursorModel.z, 10);
  v->stereoType = -1;
  CadDelete(d);
  DestroyWindow(vdWnd(wnd));
}

TEST(SettingsExports, StoredExtentsCoverTheDrawingOrAreZero) {
  CadDwg d = CadCreate(0);
  EXPECT_EQ(CadGetExtentXmin(d), 0);
  EXPECT_EQ(CadGetExtentYmax(d), 0);
  // Neither line spans the box alone: the first gives the least y and z and the greatest x and z
  // (2, -1, 5, 3), the second the least x and the greatest y (-4 and 9).
  ASSERT_NE(CadAddLine(d, 1, 2, 3, 5, 7, -1), nullptr);
  ASSERT_NE(CadAddLine(d, -4, 6, 0, 0, 9, 2), nullptr);
  EXPECT_EQ(CadGetExtentXmin(d), -4);
  EXPECT_EQ(CadGetExtentYmin(d), 2);
  EXPECT_EQ(CadGetExtentZmin(d), -1);
  EXPECT_EQ(CadGetExtentXmax(d), 5);
  EXPECT_EQ(CadGetExtentYmax(d), 9);
  EXPECT_EQ(CadGetExtentZmax(d), 3);
  EXPECT_EQ(CadGetExtentXmax(nullptr), 0);
  CadDelete(d);
}

TEST(SettingsExports, PageExtentsAnswerLeftBottomRightTop) {
  // Without a display list the page's extents are the display's default
  // (left 0, top 100, right 100, bottom 0).
  CadDwg d = CadCreate(0);
  // Started at -1, since 0 is a right answer for two of them and an output left unwritten would
  // otherwise pass.
  double left = -1, bottom = -1, right = -1, top = -1;
  CadGetExtentRect(d, &left, &bottom, &right, &top);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(bottom, 0);
  EXPECT_EQ(right, 100);
  EXPECT_EQ(top, 100);
  EXPECT_EQ(CadGetExtentBottom(d), 0);
  EXPECT_EQ(CadGetExtentTop(d), 100);
  CadDelete(d);
}

}  // namespace

namespace {

// Switches read back as set; the default font changes only to a loaded one.
TEST(SettingsExports, GettersOfTheEditSwitchesAndTheDefaultFont) {
  const int unsel = CadGetUnselAfterEdit();
  CadSetUnselAfterEdit(5);
  EXPECT_EQ(CadGetUnselAfterEdit(), 1);
  CadSetUnselAfterEdit(unsel);

  CadDwg d = CadCreate(0);
  // A drawing's switches read back 0 or 1 whatever nonzero value came in; the
  // host's own flags come back as the host set them.
  struct {
    const char* name;
    void (*set)(CadDwg, int);
    int (*get)(CadDwg);
    int in, stored;
  } switches[] = {
      {"planimetric snap", CadSnapSetOnlyPlanimetric, CadSnapGetOnlyPlanimetric, 5, 1},
      {"pen-up allowed", CadSetPenUpEnabled, CadIsPenUpEnabled, 7, 1},
      {"3D orbiting", CadSet3DOrbitingEnabled, CadGet3DOrbitingEnabled, 2, 2},
      {"saved clouds", CadSetSaveClouds, CadGetSaveClouds, 3, 3},
  };
  // Clearing each switch after setting it catches a getter that is stuck on its nonzero answer; a
  // null drawing reads 0 for every row.
  for (const auto& s : switches) {
    s.set(d, s.in);
    EXPECT_EQ(s.get(d), s.stored) << s.name;
    s.set(d, 0);
    EXPECT_EQ(s.get(d), 0) << s.name;
    EXPECT_EQ(s.get(nullptr), 0) << s.name;
  }

  EXPECT_EQ(CadGetActiveFeathureEnabled(d), 0);
  // Takes no value: the call can only turn the flag on, and a new drawing starts with it off.
  CadSetActiveFeathureEnabled(d);
  EXPECT_EQ(CadGetActiveFeathureEnabled(d), 1);
  EXPECT_EQ(CadGetActiveFeathureEnabled(nullptr), 0);
  CadDelete(d);

  char before[64] = "";
  const int size = CadGetDefaultFont(before, sizeof before);
  // The size counts the terminating zero, so a name of five characters gives 6.
  EXPECT_EQ(size, int(std::strlen(before)) + 1);
  EXPECT_EQ(CadSetDefaultFont("no such font"), 0);
  EXPECT_EQ(CadSetDefaultFont(nullptr), 0);
  char after[64] = "";
  CadGetDefaultFont(after, sizeof after);
  EXPECT_STREQ(after, before);
}

TEST(SettingsExports, ANewEditorTakesItsKeysFromTheSettingsFile) {
  // The process id keeps test runs going on at the same time from writing each other's file.
  const std::string ini = ::testing::TempDir() + "editor_keys-" + std::to_string(::getpid()) + ".ini";
  {
    std::ofstream f(ini);
    // Mixes good and bad values. Blanks around 0.25 are accepted and -3 is a valid integer, but 1e
    // and 12a are not numbers and fall back to the defaults 0.2 and 65535. Red 511 is 0x1FF, whose
    // low byte is 255; blue is not named and becomes 255.
    f << "[Distanza da Piano]\nAttivato=yes\nBest Dist= 0.25 \nMiddle Dist=1e\nMiddle Color=12a\nWorst Color=-3\n"
         "[Stereo]\nCursor Color R=511\nCursor Color G=0\nCursor Type=2\nPreset Zoom3=4.5\n"
         "[SnapToCloudZ]\nMaxAllowedDist=0.3\n"
         "[Acquisizione Vettore]\nDistanza massima=3\nAngolo=15\n";
  }
  const uint32_t cursor = CadColorGetRGB(256);
  CDwgEdit d(0);
  // The path must be set before the settings are read, which is why the drawing is built directly
  // and not by CadCreate.
  d.settings_path = ini;
  vdReadEditorSettings(&d);
  const vdDrawingSettings* s = vdDrawingState(&d);
  EXPECT_EQ(s->alert_on, 0) << "yes is no switch";
  EXPECT_DOUBLE_EQ(s->alert_best, 0.25);
  EXPECT_DOUBLE_EQ(s->alert_mid, 0.2) << "refused: the default";
  EXPECT_EQ(s->alert_mid_color, 65535);
  EXPECT_EQ(s->alert_worst_color, -3);
  EXPECT_EQ(CadColorGetRGB(256), RGB(255, 0, 255)) << "the low byte of each channel, blue by default";
  EXPECT_EQ(s->cursor_type, 2);
  // The key counts from 1 and the array from 0, so Preset Zoom3 lands in element 2; element 0 has
  // no key in the file and keeps 1.
  EXPECT_DOUBLE_EQ(s->preset_zoom[2], 4.5);
  EXPECT_DOUBLE_EQ(s->preset_zoom[0], 1);
  EXPECT_DOUBLE_EQ(CadGetSnapToCloudZMaxAllowedDist(vdToHandle(&d)), 2.5) << "0.5 or less becomes 2.5";
  EXPECT_DOUBLE_EQ(CadVAModuleGetDistance(vdToHandle(&d)), 3);
  EXPECT_DOUBLE_EQ(CadVAAngleGetMinDistance(vdToHandle(&d)), 0.01);
  EXPECT_DOUBLE_EQ(CadVAAngleGetAngle(vdToHandle(&d)), 15);
  // The cursor colour sits in the shared colour table, not in the drawing, so it would stay
  // changed for later tests.
  CadColorPutRGB(256, cursor);
  vdForgetDrawing(&d);
  std::remove(ini.c_str());
}

// Settings that change what the window shows ask for a repaint when they
// change, and only then.
TEST(SettingsExports, DrawnSettingsRepaintTheWindowWhenTheyChange) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(120, 80);
  CadPutWindow(d, wnd);
  auto* w = static_cast<VWindow*>(vdWnd(wnd));
  // Paints, then clears the flag by hand, so that a flag found set later can only come from the
  // setting changed in between.
  auto painted = [&] {
    CadWinPaint(d, wnd);
    w->invalid = false;
  };
  painted();
  EXPECT_EQ(CadSetPlaneRepresentationType(d, 2), 1);
  EXPECT_TRUE(w->invalid);
  painted();
  CadSetPlaneRepresentationType(d, 2);
  EXPECT_FALSE(w->invalid) << "no change, no repaint";
  EXPECT_EQ(CadSetPlaneRepresentationType(d, 4), 0);
  CadAxesSetVisible(d, 1);
  EXPECT_TRUE(w->invalid);
  painted();
  // The offset packs two 32-bit halves into one number, here 7 in the high half and 9 in the low.
  CadAxesSetOffset(d, (7LL << 32) | 9);
  EXPECT_TRUE(w->invalid);
  painted();
  CadSetUCSElevation(d, 5);
  EXPECT_FALSE(w->invalid) << "the plan shows no elevation";
  EXPECT_DOUBLE_EQ(CadGetDispZ(d), 5);
  vdViewOf(vdDwg(d))->stereoType = 5;
  // Has to differ from the 5 set above: the same elevation again would be no change and could not
  // show the repaint.
  CadSetUCSElevation(d, 6);
  EXPECT_TRUE(w->invalid) << "the eyes draw the plane at its elevation";
  vdViewOf(vdDwg(d))->stereoType = -1;
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

// The draw check step makes a long window paint ask, every so many
// primitives, whether a key waits for the window, and stop when one does; at 0
// the paint always runs to the end. A waiting mouse move stops it only while
// the view is being dragged, as by the real-time zoom and pan tools.
TEST(SettingsExports, TheDrawCheckStepStopsAWindowPaintWhenAKeyOrADragMoveWaits) {
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(120, 80);
  CadPutWindow(d, wnd);
  std::vector<CEntity*> lines;
  // x runs from 10 to 109, so forty lines lie on each position. The view set below covers x 0 to
  // 119 and y 0 to 79, which keeps them all inside and lets a full paint reach 4000.
  for (int i = 0; i < 4000; ++i)
    lines.push_back(vdEntity(CadAddLine(d, 10 + i % 100, 10, 0, 10 + i % 100, 60, 0)));
  CadRegen(d);
  CadViewRect(d, wnd, 0, 0, 119, 79);
  // Clears every line's painted mark, paints once with one kind of input reported as waiting, and
  // returns how many lines were marked. The waiting state is taken back after the paint so that it
  // can't stop the next one.
  auto paintedWith = [&](int step, vdPendingKind waiting) {
    for (CEntity* e : lines)
      if (e->m_disp) static_cast<CDispItem*>(e->m_disp)->painted = 0;
    CadSetDrawCheckStep(step);
    vdSetPending(vdWnd(wnd), waiting, 1);
    CadWinPaint(d, wnd);
    vdSetPending(vdWnd(wnd), waiting, 0);
    int n = 0;
    for (CEntity* e : lines) n += e->m_disp && static_cast<CDispItem*>(e->m_disp)->painted;
    return n;
  };
  const int saved = CadGetDrawCheckStep();
  EXPECT_EQ(paintedWith(0, kPendingKeyDown), 4000);
  // A line is two output points: the paint stops once 1,500 lines were drawn.
  const int stopped = paintedWith(3000, kPendingKeyDown);
  // The band of ten on either side of 1,500 leaves room for the paint to stop a few primitives
  // early or late.
  EXPECT_GE(stopped, 1490);
  EXPECT_LE(stopped, 1510);
  // The same waiting move is tried before the button goes down, while it is held and after it is
  // released; only the middle paint stops early.
  for (int tool : {107, 111}) {  // real-time zoom, real-time pan
    ASSERT_EQ(CadExecute(d, wnd, tool), 1) << tool;
    EXPECT_EQ(paintedWith(3000, kPendingMouseMove), 4000) << tool << ": no drag yet";
    CadWinLButtonDown(d, wnd, 0, 60, 40);
    const int dragging = paintedWith(3000, kPendingMouseMove);
    EXPECT_GE(dragging, 1490) << tool;
    EXPECT_LE(dragging, 1510) << tool;
    CadWinLButtonUp(d, wnd, 0, 60, 40);
    EXPECT_EQ(paintedWith(3000, kPendingMouseMove), 4000) << tool << ": the drag is over";
    CadWinKeyDown(d, wnd, 27, 0);  // Esc ends the tool
  }
  CadSetDrawCheckStep(saved);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
}

TEST(SettingsExports, ANewDrawingDrawsABoldGridLineEveryTen) {
  CadDwg d = CadCreate(0);
  int x = 0, y = 0, z = 0;
  CadGridGetBoldStep(d, &x, &y, &z);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(z, 10);
  CadDelete(d);
}

// The plane geometry exports take coordinates one by one and move a point in
// place through its three coordinates, returning the new z.
TEST(SettingsExports, PlaneGeometryExports) {
  constexpr double kPi = 3.141592653589793;
  // Straight down gives 270 degrees, not -90: this angle comes back positive.
  EXPECT_DOUBLE_EQ(vuGetAngle(0, 0, 0, 0, -1, 0, 0), 1.5 * kPi);
  EXPECT_DOUBLE_EQ(vuGetAngle(2, 2, 2, 2, 2, 2, 0), 0.5 * kPi) << "a zero vector";
  // The y values 9 and -4 play no part: x and z both grow by 1, hence 45 degrees.
  EXPECT_DOUBLE_EQ(vuGetAngle(0, 9, 0, 1, -4, 1, 1), 0.25 * kPi) << "plane 1 is x and z";
  // Only x and z count, 3 and 4, giving 5; the 7 in y is dropped.
  EXPECT_DOUBLE_EQ(vuGetDist(0, 0, 0, 3, 7, 4, 1), 5);
  double x = 1, y = 0, z = 0;
  // A quarter turn in x and z takes (1, 0) to (0, 1), so the returned z is 1 and x ends at 0.
  EXPECT_NEAR(vuRotatePoint(&x, &y, &z, 0, 0, 0, kPi / 2, 1), 1, 1e-12);
  EXPECT_NEAR(x, 0, 1e-12);
  x = 1, y = 3, z = 2;
  // The mirror line has slope 0 and height 1, so y goes from 3 to -1; z lies outside the plane and
  // comes back as 2.
  EXPECT_EQ(vuMirrorPoint(&x, &y, &z, 0, 1, 0), 2);
  EXPECT_NEAR(y, -1, 1e-12);
  x = 1, y = 3;
  // An infinite slope means an upright line, and the next number is then its x: across x = 2, 1
  // becomes 3 and y stays.
  vuMirrorPoint(&x, &y, &z, INFINITY, 2, 0);
  EXPECT_NEAR(x, 3, 1e-12);
  EXPECT_NEAR(y, 3, 1e-12);
  x = 1, y = 1, z = 1;
  // From y 1 and z 1, a distance of 2 at 90 degrees moves z alone, to 3.
  EXPECT_NEAR(vuPolarPoint(&x, &y, &z, kPi / 2, 2, 2), 3, 1e-12) << "plane 2: y and z";
  EXPECT_NEAR(y, 1, 1e-12);
  EXPECT_EQ(vuPolarPoint(nullptr, &y, &z, 0, 1, 0), 0);
}

// The stereo keys go through the same parsers; a clamped blend window size and
// the elevation snap's distance are written back, and a new drawing's pen can go up.
TEST(SettingsExports, StereoKeysAreParsedAndFixedValuesWrittenBack) {
  const std::string ini = ::testing::TempDir() + "stereo_keys-" + std::to_string(::getpid()) + ".ini";
  auto slurp = [&] {
    std::ifstream f(ini);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const uint32_t cursor = CadColorGetRGB(256);
  struct Case {
    const char* blend;
    int size;
    const char* written;
  };
  // Below, above and inside the range 1 to 100: 0 becomes 1, 250 becomes 100 and 40 stays.
  for (const Case& c : {Case{"0", 1, "MonoBlendWindowSize=1\n"}, Case{"250", 100, "MonoBlendWindowSize=100\n"},
                        Case{"40", 40, "MonoBlendWindowSize=40\n"}}) {
    {
      std::ofstream f(ini);
      f << "[Stereo]\nMonoBlendWindowSize=" << c.blend
        << "\nDrawEntitiesVerts=10\nPseudoscopic=1\nCursor Thickness=abc\nAutoPanFramePerc=+7\n"
           "[StereoAutoZ]\nOnMouseStopDelay=5s\n[Tervo]\nStereoUseShiftToElev=0\n";
    }
    // A colour other than white, so that the white found afterwards must come from reading the
    // settings.
    CadColorPutRGB(256, RGB(1, 2, 3));
    CDwgEdit d(0);
    d.settings_path = ini;
    vdReadEditorSettings(&d);
    EXPECT_EQ(CadColorGetRGB(256), RGB(255, 255, 255)) << "no channel named: the white cursor";
    const vdEditView* v = vdViewOf(&d);
    EXPECT_EQ(v->monoBlend, c.size) << c.blend;
    EXPECT_EQ(v->drawEntityVerts, 0) << "10 is no switch";
    EXPECT_EQ(v->pseudoscopic, 1);
    EXPECT_EQ(v->cursorThickness, 1) << "abc is no integer";
    // A leading plus sign is accepted, while the trailing letter in 5s makes the delay fall back
    // to 1000.
    EXPECT_EQ(v->autoPanPerc, 7);
    EXPECT_EQ(v->autoZDelay, 1000);
    EXPECT_EQ(v->useShiftForElevation, 0);
    const std::string text = slurp();
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    EXPECT_NE(text.find("DrawEntitiesVerts=0\n"), std::string::npos) << text;
    // The file had no such section: reading the settings adds it, with the default written to six
    // decimals.
    EXPECT_NE(text.find("[SnapToCloudZ]\nMaxAllowedDist=2.500000\n"), std::string::npos) << text;
    CadDwg h = vdToHandle(&d);
    EXPECT_EQ(CadIsPenUpEnabled(h), 1);
    EXPECT_EQ(CadSetSnapToCloudZMaxAllowedDist(h, 4.25), 1);
    // The setter writes the file at once, so the new distance is there without saving or closing
    // the drawing.
    EXPECT_NE(slurp().find("MaxAllowedDist=4.250000\n"), std::string::npos);
    // This drawing doesn't go through CadDelete, so its view and its kept settings are dropped
    // here, while d still exists.
    vdReleaseView(&d);
    vdForgetDrawing(&d);
  }
  CadColorPutRGB(256, cursor);
  std::remove(ini.c_str());
}

}  // namespace

