// A host of the CAD engine: loads the library, binds the exports by name,
// builds a drawing, round-trips it through a file, paints the plan and both
// eyes, and drives a pan and a zoom through forwarded mouse input.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "drafcore.h"

namespace {

// The Win32 flag MK_MBUTTON, defined here because no Windows header is included. The forwarded
// calls pass it while the button is down and 0 on release.
constexpr unsigned kMkMButton = 0x0010;

// The loaded library with one function pointer per export, named like the export, so a call
// e.CadCreate(0) goes into the loaded file and the test needs no linking against it. The types
// come from drafcore.h, while dlsym checks names alone: a header that differs from the library
// would still bind. Load has to succeed before a pointer is used.
struct Engine {
  void* lib = nullptr;
// Inside the struct the member hides the function of the same name, hence the ::. The operand of
// decltype is not evaluated, so naming the function here creates no link-time reference to it.
#define CAD_FN(name) decltype(&::name) name = nullptr;
// The one list of exports, expanded twice: with CAD_FN to declare the pointers and with CAD_BIND
// to fill them. An export added here is declared and bound together.
#define CAD_FNS(X)                                                                                               \
  X(CadCreate) X(CadDelete) X(CadShutdown) X(CadPlatSetProvider) X(CadPlatWindowCreate) X(CadPlatWindowDestroy)  \
  X(CadPlatWindowPixels) X(CadPutWindow) X(CadSetAngleUnit) X(CadAddLine) X(CadAddPoint) X(CadClearVertices)     \
  X(CadAddVertex) X(CadAddPolyline) X(CadEntityPutColor) X(CadFileSaveAs) X(CadFileOpen) X(CadCountValidEntities) \
  X(CadViewRect) X(CadWinPaint) X(CadRegen) X(CadSetHostEyeProjection) X(CadSetHostEyeView)                      \
  X(CadPlatGLCreateSoftware) X(CadPlatGLDestroy) X(CadPlatGLMakeCurrent) X(CadPlatGLPixels) X(CadWinDrawEye)     \
  X(CadWinMButtonDown) X(CadWinMouseMove) X(CadWinMButtonUp) X(CadWinMouseWheel) X(CadDistWinToModel)            \
  X(CadCoordWinToModel) X(CadCoordModelToWin) X(CadPutPointSize) X(CadGetVersion) X(CadExecute)        \
  X(CadMergeDrawingFile) X(CadMergeDrawingAsSource) X(CadAddDrawing) X(CadGetEntityByUserData)                \
  X(CadAddLayer) X(CadGetLayerByName) X(CadSetCurLayerByName) X(CadLayerGetName) X(CadCountLayers)              \
  X(CadDeleteLayer) X(CadGetError) X(CadPlineContainPoint) X(CadPlineGetArea) X(CadAddDimPoint) X(CadAddDim)     \
  X(CadDimGetType) X(CadGetParam) X(CadSetParam) X(CadAddCircle) X(CadAddArc) X(CadAddEllipseA) X(CadAddArc3P)   \
  X(CadAddCircle3PA) X(CadAddInsBlock) X(CadAddInsBlockM) X(CadAddXref) X(CadAddMline) X(CadAddAttrib)          \
  X(CadAddCustom) X(CadAddText2) X(CadAddText) X(CadAddBlock) X(CadBlockAddEntity) X(CadBlockGetID)            \
  X(CadGetBlockByName) X(CadCountBlocks) X(CadEntityGetType) X(CadGetFirstEntity) X(CadGetNextEntity)          \
  X(CadArcGetType) X(CadArcGetRadius) X(CadArcGetStartAngle) X(CadArcGetAngle) X(CadArcGetRotAngle)           \
  X(CadArcGetRadHor) X(CadInsBlockGetBlockID) X(CadInsBlockGetScale) X(CadInsBlockGetAngle)                   \
  X(CadInsBlockGetNumCols) X(CadInsBlockGetNumRows) X(CadInsBlockHasAttribs) X(CadMlineGetNumVers)            \
  X(CadTextGetHeight) X(CadTextGetOblique) X(CadSetTextHeight) X(CadArcGen) X(CadAddLinetype)                 \
  X(CadSetCurLinetypeByName) X(CadGetLinetypeByName) X(CadLinetypeGetID) X(CadEntityGetLinetypeID)            \
  X(CadLayerGetLinetypeID) X(CadLayerPutLinetypeID) X(CadLayerGetID) X(CadEntityGetLayerID) X(CadCountLinetypes) \
  X(CadEntityOffset) X(CadEntityExplode) X(CadLineGetPoint1) X(CadLineGetPoint2) X(CadPlineGetVer)             \
  X(CadPlineGetNumVers) X(CadGetEntityByPoint) X(CadGetPickEntity) X(CadGetEntitiesByRect)                     \
  X(CadGetEntitiesByPoint) X(CadGetEntityByPointIn) X(CadEngrave) X(CadBlockGetFirstPtr) X(CadGetEntityByPtr)  \
  X(CadInsBlockGetFirstAtt) X(CadAddCustProp) X(CadSetCustProp) X(CadSetCustPropMode) X(CadOnEventEngrave)     \
  X(CadGetEntityByID) X(CadEntityGetID) X(CadSelClear) X(CadSelectEntity) X(CadSelCount) X(CadSelGetFirstPtr)   \
  X(CadSelGetNextPtr) X(CadEntityGetSelected) X(CadSelectByText) X(CadSelectByPolygon) X(CadSelectByPolyline)   \
  X(CadSelectByDist) X(CadSelectByLayer) X(CadEditPolylineSetVertices) X(CadEditReplaceWithPolylines)           \
  X(CadEditVerticesDelta) X(CadEditVerticesDeltaZ) X(CadAddVertex2) X(CadPlinePutSubType) X(CadEntityGetDeleted) \
  X(CadUndoCanUndo) X(CadAddDimStyle) X(CadGetDimStyleByName) X(CadDimStyleGetArrow) X(CadDimStylePutArrow)     \
  X(CadDimStyleGetLweight) X(CadDimStylePutLweight) X(CadDimStyleGetPrecision) X(CadDimStylePutPrecision)      \
  X(CadDimStyleGetUnits) X(CadDimStylePutUnits) X(CadDimStyleGetZeroSup) X(CadDimStylePutZeroSup)              \
  X(CadDimStyleGetSeparator) X(CadDimStylePutSeparator) X(CadDimStyleGetTextPlace) X(CadDimStylePutTextPlace)  \
  X(CadDimStyleGetPrefix) X(CadDimStyleGetSuffix) X(CadDimStylePutPrefix) X(CadDimStylePutSuffix)              \
  X(CadDimStylePutTextGap) X(CadDimStyleGetTextGap) X(CadAttGetTag) X(CadAttPutTag) X(CadAttGetDefValue)         \
  X(CadAttGetValue) X(CadAttPutValue) X(CadAttGetPoint) X(CadCustomGetType) X(CadCustomGetSize)                \
  X(CadCustomGetData) X(CadCustomPutData) X(CadSelMakeGrips) X(CadCountSelGrips) X(CadDrawGrips) X(CadSelDraw)   \
  X(CadPlatCreateSurfaceDC) X(CadPlatSurfacePixels) X(CadPlatDeleteDC) X(CadGetGripColor) X(CadPurge)         \
  X(CadPutFileName) X(CadGetFileName) X(CadEntityGetPageID) X(CadEntityErase) X(CadSetStereoWnd)               \
  X(CadStereoEnable) X(CadCoordModelToLeftEyeDisp) X(CadCoordModelToRightEyeDisp) X(CadCoordLeftEyeDispToWin)  \
  X(CadCoordRightEyeDispToWin) X(CadCoordWinToLeftEyeDisp) X(CadCoordWinToRightEyeDisp) X(CadSetCursorPmod)     \
  X(CadGetEntityByCursor) X(CadLayerGetFirstEntity) X(CadLayerGetNextEntity) X(CadGetCurLayer) X(CadAddImagePlace) \
  X(CadMlineGetVer) X(CadFileSaveSource) X(CadGetDirty) X(CadAddHatch) X(CadAddHatchPath)
  CAD_FNS(CAD_FN)

  bool Load() {
    std::string path;
    // The folder from the environment comes first; the path fixed at build time is used when the
    // variable is unset or the file there cannot be read.
    if (const char* dir = std::getenv("LUMETRA_BIN_DIR")) path = std::string(dir) + "/libdrafcore.so";
    if (path.empty() || access(path.c_str(), R_OK) != 0) path = DRAFCORE_FALLBACK_PATH;
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call, and RTLD_LOCAL
    // keeps the engine's symbols out of the lookup of other libraries.
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    // Binding goes on after a failure, so one run names every export that was not found.
    bool all = true;
#define CAD_BIND(name)                                                           \
  name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                 \
  if (!name) {                                                                   \
    ADD_FAILURE() << "missing export " #name;                                    \
    all = false;                                                                 \
  }
    CAD_FNS(CAD_BIND)
    return all;
  }
  // The shutdown function lives in the library, so it has to run before dlclose. Both checks are
  // needed after a failed Load, which can leave the handle or the pointer null.
  ~Engine() {
    if (CadShutdown) CadShutdown();
    if (lib) dlclose(lib);
  }
};

// Counts over the whole process, not per test, so a test compares it with a value it took earlier.
int g_logged = 0;
// CADHOST_LOG=1 shows the engine's log lines while a test runs.
void CountLog(const char* line) {
  ++g_logged;
  if (std::getenv("CADHOST_LOG")) std::fprintf(stderr, "engine: %s\n", line);
}

// A plain image pair: each eye doubles the model and shifts x by 5 in opposite
// directions; image y grows downwards.
int Project(void*, int eye, double X, double Y, double, double* x, double* y) {
  *x = 2 * X + (eye == 0 ? 5 : -5);
  *y = -2 * Y;
  // Model (10, 10) becomes (25, -20) for eye 0 and (15, -20) for eye 1: y is the same in both, so
  // the eyes differ by a horizontal shift alone.
  return 1;
}

// Eye view used below: origin (105, -80), 2 image units per pixel, 200 x 100.
struct POINT {
  long x, y;
};

// The pixel a model point should take, worked out without the engine: projection first, then the
// view, which puts (105, -80) at pixel (100, 50). For eye 0, model (10, 10) projects to (25, -20)
// and gives 100 - 40 = 60 and 50 + 30 = 80. Adding a half and taking the floor rounds the same way
// on both sides of zero, where a plain cast would cut towards zero.
POINT EyePixel(int eye, double X, double Y) {
  double x, y;
  Project(nullptr, eye, X, Y, 0, &x, &y);
  return POINT{long(std::floor(100 + (x - 105) / 2 + 0.5)), long(std::floor(50 + (y + 80) / 2 + 0.5))};
}

// A picture held by the engine, seen through a borrowed pointer: nothing here frees it. Rows
// follow each other without padding, top row first.
struct Pixels {
  const uint32_t* px;
  int w, h;
  // The top byte is masked off, so its content cannot upset a colour comparison. There is no range
  // check: x and y must lie inside the picture.
  uint32_t At(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
  // Counts the pixels that are not black, black being the empty background.
  int Lit() const {
    int n = 0;
    for (int i = 0; i < w * h; ++i) n += (px[i] & 0xFFFFFF) != 0;
    return n;
  }
  int Count(uint32_t c) const {
    int n = 0;
    for (int i = 0; i < w * h; ++i) n += (px[i] & 0xFFFFFF) == c;
    return n;
  }
};

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;  // BGRA read as 0xRRGGBB

// Gives a test a freshly loaded engine, a 200 x 100 window and a file name of its own. The drawing
// is made by BuildSavedDrawing or by the test itself; one left in `dwg` is deleted in TearDown.
// The engine is a member, so it is shut down after TearDown has released drawing and window.
class CadHost : public testing::Test {
 protected:
  void SetUp() override {
    // dlerror explains a library that did not load; exports that were not found have been reported
    // by name already.
    ASSERT_TRUE(e.Load()) << dlerror();
    // Zeroed, so the callbacks other than the log stay null and the engine has to manage without
    // them.
    CadHostProvider p{};
    p.log = &CountLog;
    e.CadPlatSetProvider(&p);
    // The pixel arithmetic of the tests rests on this size.
    wnd = e.CadPlatWindowCreate(200, 100);
    ASSERT_NE(wnd, nullptr);
    // The process number keeps test runs that share a temporary folder from writing the same file.
    path = testing::TempDir() + "cadhost_" + std::to_string(getpid()) + ".vec";
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp stopped at a failed ASSERT, and several tests never set
    // `dwg`, hence the checks. The drawing goes before the window it is shown in.
    if (dwg) e.CadDelete(dwg);
    if (wnd) e.CadPlatWindowDestroy(wnd);
    unlink(path.c_str());
  }

  // A line (red), an L-shaped polyline (green) and a point (blue), saved and reopened.
  void BuildSavedDrawing() {
    CadDwg first = e.CadCreate(0);
    ASSERT_NE(first, nullptr);
    // Takes no drawing: the unit holds for the library, and with 0 the angles in these tests are
    // degrees.
    e.CadSetAngleUnit(0);
    // Colours 1, 3 and 5 come out as kRed, kGreen and kBlue in the pictures.
    e.CadEntityPutColor(e.CadAddLine(first, 10, 10, 0, 90, 10, 0), 1);
    // The vertex buffer belongs to the library and not to a drawing, so it is emptied before a new
    // outline is collected; vertices left in it would otherwise join the polyline.
    e.CadClearVertices();
    e.CadAddVertex(10, 40, 0, 0);
    e.CadAddVertex(50, 40, 0, 0);
    e.CadAddVertex(50, 80, 0, 0);
    e.CadEntityPutColor(e.CadAddPolyline(first, 0, 0), 3);
    e.CadEntityPutColor(e.CadAddPoint(first, 80, 80, 0), 5);
    ASSERT_EQ(e.CadFileSaveAs(first, nullptr, path.c_str()), 1);
    // Deleted before the file is opened, so whatever the tests find has been through the file.
    e.CadDelete(first);

    dwg = e.CadCreate(0);
    ASSERT_EQ(e.CadFileOpen(dwg, nullptr, path.c_str(), 0), 1);
    ASSERT_EQ(e.CadCountValidEntities(dwg), 3);
    e.CadPutPointSize(dwg, 3);
    ASSERT_EQ(e.CadPutWindow(dwg, wnd), 1);
    e.CadExecute(dwg, wnd, 912);
    // 199 x 99 model units on 200 x 100 pixels: one unit a pixel, model (x, y) at pixel (x, 99 - y).
    e.CadViewRect(dwg, wnd, 0, 0, 199, 99);
  }

  // Paints first and then fetches the pixels, so changes since the last paint are in the picture.
  // The size is filled in by the same call that returns the pointer.
  Pixels Plan() {
    e.CadWinPaint(dwg, wnd);
    Pixels p{nullptr, 0, 0};
    p.px = e.CadPlatWindowPixels(wnd, &p.w, &p.h, nullptr);
    return p;
  }

  Engine e;
  CadHwnd wnd = nullptr;
  CadDwg dwg = nullptr;
  std::string path;
};

TEST_F(CadHost, PlanViewPutsEveryEntityOnItsPixelsAndNothingElsewhere) {
  BuildSavedDrawing();
  Pixels p = Plan();
  ASSERT_EQ(p.w, 200);
  // The line at model y = 10 lies in row 99 - 10 = 89.
  for (int x = 10; x < 90; ++x) EXPECT_EQ(p.At(x, 89), kRed) << x;
  EXPECT_EQ(p.At(90, 89), 0u);  // no last pixel
  for (int x = 10; x < 50; ++x) EXPECT_EQ(p.At(x, 59), kGreen) << x;
  // The upright leg runs from model y = 40 to 80, rows 59 to 19. Row 19 is its last pixel and
  // stays dark; the corner in row 59 is drawn by this leg, not by the one before.
  for (int y = 20; y <= 59; ++y) EXPECT_EQ(p.At(50, y), kGreen) << y;
  EXPECT_EQ(p.At(80, 19), kBlue);
  // The line, two polyline legs of 40 pixels and the point: 161 in total, so a single stray pixel
  // anywhere fails the test.
  EXPECT_EQ(p.Lit(), 80 + 40 + 40 + 1);
  int wx = 0, wy = 0;
  e.CadCoordModelToWin(dwg, 80, 80, 0, &wx, &wy);
  EXPECT_EQ(wx, 80);
  EXPECT_EQ(wy, 19);
}

TEST_F(CadHost, BothEyesFollowTheHostProjection) {
  BuildSavedDrawing();
  e.CadSetHostEyeProjection(dwg, &Project, nullptr, nullptr);
  e.CadRegen(dwg);  // eye points are computed when the display lists are built
  for (int eye = 0; eye < 2; ++eye) {
    e.CadSetHostEyeView(dwg, eye, 105, -80, 2);
    // The eye is drawn into the GL context that is current on this thread, so the context is made
    // current before the call and its pixels are read before it is destroyed.
    CadGlc gl = e.CadPlatGLCreateSoftware(200, 100);
    e.CadPlatGLMakeCurrent(gl);
    e.CadWinDrawEye(dwg, wnd, nullptr, 0, 0, 200, 100, eye);
    Pixels p{nullptr, 0, 0};
    p.px = e.CadPlatGLPixels(gl, &p.w, &p.h);
    POINT a = EyePixel(eye, 10, 10), b = EyePixel(eye, 90, 10);
    ASSERT_EQ(a.y, b.y);
    // For eye 0 the line runs from pixel 60 up to, but not including, 140, for eye 1 from 55 to
    // 135: 80 pixels both times, in row 80.
    for (long x = a.x; x < b.x; ++x) EXPECT_EQ(p.At(int(x), int(a.y)), kRed) << "eye " << eye << " x " << x;
    EXPECT_EQ(p.Count(kRed), b.x - a.x) << "eye " << eye;
    POINT c = EyePixel(eye, 10, 40), d = EyePixel(eye, 50, 40), f = EyePixel(eye, 50, 80);
    EXPECT_EQ(p.At(int(c.x), int(c.y)), kGreen);
    EXPECT_EQ(p.At(int(d.x), int(d.y)), kGreen);
    // The polyline ends at this vertex and a last pixel is not drawn, so the check looks one row
    // lower, where the leg still passes.
    EXPECT_EQ(p.At(int(f.x), int(f.y) + 1), kGreen);
    POINT q = EyePixel(eye, 80, 80);
    EXPECT_EQ(p.At(int(q.x), int(q.y)), kBlue);
    e.CadPlatGLMakeCurrent(nullptr);
    e.CadPlatGLDestroy(gl);
  }
}

TEST_F(CadHost, ForwardedMousePansAndZooms) {
  BuildSavedDrawing();
  Plan();
  // Middle-button drag 20 pixels right and 9 down: the drawing follows the pointer.
  e.CadWinMButtonDown(dwg, wnd, kMkMButton, 100, 50);
  e.CadWinMouseMove(dwg, wnd, kMkMButton, 120, 59, 1);
  e.CadWinMButtonUp(dwg, wnd, 0, 120, 59);
  Pixels p = Plan();
  // Row 89 plus 9 is 98, and columns 10 to 89 become 30 to 109.
  for (int x = 30; x < 110; ++x) EXPECT_EQ(p.At(x, 98), kRed) << x;
  EXPECT_EQ(p.At(29, 98), 0u);
  EXPECT_EQ(p.At(80 + 20, 19 + 9), kBlue);

  // One wheel notch towards the screen zooms in about the pointer.
  double before = e.CadDistWinToModel(dwg, 100);
  // The model point under the pointer, taken before the zoom; afterwards it has to be within a
  // pixel of the same place, which is what zooming about the pointer means.
  double mx = 0, my = 0;
  e.CadCoordWinToModel(dwg, 60, 98, &mx, &my, nullptr);
  // 120 is the Win32 value WHEEL_DELTA, one notch.
  e.CadWinMouseWheel(dwg, wnd, 0, 120, 60, 98);
  p = Plan();
  double after = e.CadDistWinToModel(dwg, 100);
  // After zooming in by 1.3, the same 100 pixels cover 1 / 1.3 of the former model distance, about
  // 0.77.
  EXPECT_NEAR(after / before, 1 / 1.3, 0.02);
  int wx = 0, wy = 0;
  e.CadCoordModelToWin(dwg, mx, my, 0, &wx, &wy);
  EXPECT_NEAR(wx, 60, 1);
  EXPECT_NEAR(wy, 98, 1);
  EXPECT_NEAR(p.Count(kRed), 104, 2) << "red pixels";  // 80 units at 1.3 pixels each
}

TEST_F(CadHost, MergingAFileAddsItsEntities) {
  BuildSavedDrawing();
  // The file holds the same three entities as the drawing, and they are added, not recognised as
  // duplicates: 3 + 3 = 6.
  ASSERT_EQ(e.CadMergeDrawingFile(dwg, path.c_str()), 1);
  EXPECT_EQ(e.CadCountValidEntities(dwg), 6);
  // Source number 0 is refused with -1, while number 7 returns the count of entities merged. A
  // file that does not exist gives 0.
  EXPECT_EQ(e.CadMergeDrawingAsSource(dwg, path.c_str(), 0, "s_", 0), -1);
  EXPECT_EQ(e.CadMergeDrawingAsSource(dwg, path.c_str(), 7, "s_", 0), 3);
  EXPECT_EQ(e.CadMergeDrawingFile(dwg, (path + ".missing").c_str()), 0);
  ASSERT_EQ(e.CadAddDrawing(dwg, path.c_str(), 0, 0, 0, 0, 0, 4242), 1);
  // Three from the start and three from each of the merges that worked: the plain one, source 7
  // and CadAddDrawing. The refused calls added nothing.
  EXPECT_EQ(e.CadCountValidEntities(dwg), 12);
  EXPECT_NE(e.CadGetEntityByUserData(dwg, 4242), nullptr);
  EXPECT_EQ(e.CadAddDrawing(dwg, (path + ".missing").c_str(), 0, 0, 0, 0, 0, -1), 0);
}

TEST_F(CadHost, VersionAndDefaultProvider) {
  // Room for the six characters of the text and its closing zero.
  char v[8] = {};
  EXPECT_EQ(e.CadGetVersion(v), 600061);
  EXPECT_STREQ(v, "6.0.61");
  CadDwg d = e.CadCreate(0);
  // Earlier tests may have logged already, so only the growth from here on counts.
  int logged = g_logged;
  EXPECT_EQ(e.CadFileOpen(d, nullptr, nullptr, 0), 0);  // the provider cancels the dialog
  EXPECT_GT(g_logged, logged);
  e.CadDelete(d);
}

TEST_F(CadHost, ConverterBuildsLayersPolygonsAndDimensions) {
  CadDwg d = e.CadCreate(0);
  e.CadSetAngleUnit(0);
  CadLayer roads = e.CadAddLayer(d, "Roads", 3, 0, 35);
  ASSERT_NE(roads, nullptr);
  // Layer names are compared without regard to case: "roads" is taken once "Roads" exists, and
  // "ROADS" finds it. The name keeps the spelling it was created with.
  EXPECT_EQ(e.CadAddLayer(d, "roads", 1, 0, 0), nullptr);
  ASSERT_EQ(e.CadSetCurLayerByName(d, "ROADS"), roads);
  // The layer was made current just above and is not deleted; the 0 says so and CadGetError holds
  // the reason.
  EXPECT_EQ(e.CadDeleteLayer(d, roads), 0);
  EXPECT_EQ(e.CadGetError(), 112);
  char name[128];
  EXPECT_STREQ(e.CadLayerGetName(e.CadGetLayerByName(d, "roads"), name), "Roads");

  e.CadClearVertices();
  e.CadAddVertex(0, 0, 0, 0);
  e.CadAddVertex(4, 0, 0, 0);
  e.CadAddVertex(4, 4, 0, 0);
  e.CadAddVertex(0, 4, 0, 0);
  CadEnt square = e.CadAddPolyline(d, 0, 1);
  EXPECT_EQ(e.CadPlineContainPoint(square, 1, 1, nullptr), 1);
  // (4, 1) lies exactly on the right edge, and the edge does not count as inside.
  EXPECT_EQ(e.CadPlineContainPoint(square, 4, 1, nullptr), 0);
  EXPECT_DOUBLE_EQ(e.CadPlineGetArea(square), 16);

  // The first argument is the place of the point, 0 to 2. Like vertices, the points gather in the
  // library until CadAddDim uses them.
  e.CadAddDimPoint(0, 0, 0, 0);
  e.CadAddDimPoint(1, 4, 0, 0);
  e.CadAddDimPoint(2, 2, -2, 0);
  EXPECT_EQ(e.CadDimGetType(e.CadAddDim(d, 3)), 3);

  // CadSetParam returns the value before the change, which is what puts it back at the end.
  // Parameters take no drawing, so a changed one would outlast this drawing. What is read back can
  // differ from what was set: 1 reads as 3 here.
  const int before = e.CadGetParam(4);
  EXPECT_EQ(e.CadSetParam(4, 1), before);
  EXPECT_EQ(e.CadGetParam(4), 3);
  e.CadSetParam(4, before);
  e.CadDelete(d);
}

// One vertex as a vector, so a test can compare it with {x, y, z} in one expression. The vertex
// flag is read, because the export delivers it, and dropped.
std::vector<double> Ver(const Engine& e, CadEnt pl, int i) {
  double x, y, z;
  int flag;
  e.CadPlineGetVer(pl, i, &x, &y, &z, &flag);
  return {x, y, z};
}

// Entities of a drawing in walk order.
std::vector<CadEnt> Walk(const Engine& e, CadDwg d) {
  // Members of block definitions are not visited, so this can give fewer than
  // CadCountValidEntities: after a merge below it is 2 against 3.
  std::vector<CadEnt> out;
  for (CadEnt x = e.CadGetFirstEntity(d); x; x = e.CadGetNextEntity(d, x)) out.push_back(x);
  return out;
}

TEST_F(CadHost, CreationExportsBuildEveryKindAndSurviveAFile) {
  // CadAddXref refers to a drawing file, so a small one is saved first. It is removed at the end
  // of the test, since TearDown deletes `path` alone.
  const std::string ref = path + ".ref.vec";
  CadDwg other = e.CadCreate(0);
  e.CadAddLine(other, 0, 0, 0, 1, 1, 0);
  ASSERT_EQ(e.CadFileSaveAs(other, nullptr, ref.c_str()), 1);
  e.CadDelete(other);

  CadDwg d = e.CadCreate(0);
  e.CadSetAngleUnit(0);
  const CadPoint3 z{0, 0, 1};
  const double up[3] = {0, 0, 1};
  ASSERT_NE(e.CadAddCircle(d, 5, 5, 0, 2, z), nullptr);
  ASSERT_NE(e.CadAddArc(d, 0, 0, 0, 3, 0, 90, z), nullptr);
  ASSERT_NE(e.CadAddEllipseA(d, 0, 0, 0, 4, 2, 30, up), nullptr);
  ASSERT_NE(e.CadAddArc3P(d, 1, 0, 0, 0, 1, 0, -1, 0, 0, nullptr), nullptr);  // counter-clockwise
  ASSERT_NE(e.CadAddArc3P(d, -1, 0, 0, 0, 1, 0, 1, 0, 0, nullptr), nullptr);  // clockwise
  const double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // No circle passes through three points on one line, so the call gives null.
  EXPECT_EQ(e.CadAddCircle3PA(d, 0, 0, 0, 1, 1, 0, 2, 2, 0, nullptr, rot), nullptr);  // collinear
  ASSERT_NE(e.CadAddCircle3PA(d, 1, 0, 0, 0, 1, 0, -1, 0, 0, nullptr, rot), nullptr);

  CadBlock block = e.CadAddBlock(d, "Door", 0, 0, 0);
  ASSERT_NE(block, nullptr);
  // Moving an entity into the block takes it out of the drawing's own walk: neither this line nor
  // the attribute appears among the types listed after reopening.
  e.CadBlockAddEntity(block, e.CadAddLine(d, 0, 0, 0, 1, 0, 0));
  e.CadBlockAddEntity(block, e.CadAddAttrib(d, "room no", "12", 0, 1, 0));
  const uint32_t id = e.CadBlockGetID(block);
  // An id that no block has gives no insert.
  EXPECT_EQ(e.CadAddInsBlock(d, id + 100, 0, 0, 0, 1, 0), nullptr);
  CadEnt ins = e.CadAddInsBlock(d, id, 10, 10, 0, 2, 45);
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(e.CadInsBlockHasAttribs(ins), 1);
  // Scale 0 and 20000 rows are not refused but replaced: after reopening, the scale and the number
  // of rows are both 1, while the 3 columns stay.
  ASSERT_NE(e.CadAddInsBlockM(d, id, 20, 10, 0, 0, 0, 3, 20000, 5, 5), nullptr);
  ASSERT_NE(e.CadAddXref(d, ref.c_str(), 30, 0, 0, 1, 0), nullptr);

  e.CadClearVertices();
  e.CadAddVertex(0, 0, 0, 0);
  // The refused call leaves its vertex in the buffer: the two added next make three, the count
  // read back after reopening.
  EXPECT_EQ(e.CadAddMline(d, 0), nullptr);  // one vertex gives no multiline
  e.CadAddVertex(5, 0, 0, 0);
  e.CadAddVertex(5, 5, 0, 0);
  ASSERT_NE(e.CadAddMline(d, 1), nullptr);
  ASSERT_NE(e.CadAddCustom(d, 7, "abc", 3), nullptr);
  // The height for texts that bring none of their own. CadAddText2 carries its own height 5 and
  // must not change this setting, so the plain text after it still gets 2.
  e.CadSetTextHeight(d, 2);
  ASSERT_NE(e.CadAddText2(d, "big", 0, 20, 0, 0, 5, 1, 0, 30, z, CadPoint3{1, 0, 0}), nullptr);
  ASSERT_NE(e.CadAddText(d, "plain", 0, 30, 0, z, CadPoint3{1, 0, 0}), nullptr);
  ASSERT_EQ(e.CadFileSaveAs(d, nullptr, path.c_str()), 1);
  e.CadDelete(d);

  d = e.CadCreate(0);
  ASSERT_EQ(e.CadFileOpen(d, nullptr, path.c_str(), 0), 1);
  std::vector<CadEnt> all = Walk(e, d);
  std::vector<int> types;
  for (CadEnt x : all) types.push_back(e.CadEntityGetType(x));
  // In order of creation: six circles and arcs (4), two inserts (6), the external reference (16),
  // the multiline (14), the custom entity (100) and two texts (5). The indices used below rest on
  // this order.
  EXPECT_EQ(types, (std::vector<int>{4, 4, 4, 4, 4, 4, 6, 6, 16, 14, 100, 5, 5}));
  ASSERT_EQ(all.size(), 13u);
  // The arc type tells the kinds of entity type 4 apart: 1 is a full circle, 2 an arc and 3 an
  // ellipse.
  EXPECT_EQ(e.CadArcGetType(all[0]), 1);
  EXPECT_DOUBLE_EQ(e.CadArcGetRadius(all[0]), 2);
  EXPECT_EQ(e.CadArcGetType(all[1]), 2);
  EXPECT_NEAR(e.CadArcGetAngle(all[1]), 90, 1e-9);
  EXPECT_EQ(e.CadArcGetType(all[2]), 3);
  EXPECT_DOUBLE_EQ(e.CadArcGetRadHor(all[2]), 4);
  EXPECT_NEAR(e.CadArcGetRotAngle(all[2]), 30, 1e-9);
  EXPECT_NEAR(e.CadArcGetRadius(all[3]), 1, 1e-12);
  EXPECT_NEAR(e.CadArcGetStartAngle(all[3]), 0, 1e-9);
  EXPECT_NEAR(e.CadArcGetAngle(all[3]), 180, 1e-9);
  EXPECT_NEAR(e.CadArcGetStartAngle(all[4]), 180, 1e-9);
  // The sweep is signed: the clockwise arc starts at 180 degrees and runs -180, where the one
  // before starts at 0 and runs +180.
  EXPECT_NEAR(e.CadArcGetAngle(all[4]), -180, 1e-9);
  EXPECT_EQ(e.CadArcGetType(all[5]), 1);
  // The arc of 90 degrees flattened: its ends on the circle of radius 3.
  std::vector<double> pts(3 * 1000);
  int n = 0;
  // Points are written as x, y, z in a row, and the limit of 1000 counts points, so the buffer
  // holds 3000 numbers. The arc starts at 0 degrees, where x is 3, and ends at 90, where y is 3.
  EXPECT_EQ(e.CadArcGen(all[1], pts.data(), &n, 1000), 0);
  ASSERT_GT(n, 2);
  EXPECT_NEAR(pts[0], 3, 1e-9);
  EXPECT_NEAR(pts[3 * (n - 1) + 1], 3, 1e-9);
  // A circle in the plane x = 3 (normal +X): its centre went into the normal's object
  // coordinates, and the flattened points come back on that plane.
  CadEnt side = e.CadAddCircle(d, 3, 5, 5, 2, CadPoint3{1, 0, 0});
  ASSERT_EQ(e.CadArcGen(side, pts.data(), &n, 1000), 0);
  ASSERT_GT(n, 8);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(pts[3 * i], 3, 1e-9);
    // In the plane x = 3 the circle's centre has y = 5 and z = 5, so the distance is taken over
    // the second and third coordinates.
    EXPECT_NEAR(std::hypot(pts[3 * i + 1] - 5, pts[3 * i + 2] - 5), 2, 1e-9);
  }

  CadBlock door = e.CadGetBlockByName(d, "DOOR");
  ASSERT_NE(door, nullptr);
  // Compared with the id of the block in the reopened drawing; `id` belonged to the drawing that
  // was deleted.
  EXPECT_EQ(e.CadInsBlockGetBlockID(all[6]), e.CadBlockGetID(door));
  EXPECT_DOUBLE_EQ(e.CadInsBlockGetScale(all[6]), 2);
  EXPECT_NEAR(e.CadInsBlockGetAngle(all[6]), 45, 1e-9);
  EXPECT_EQ(e.CadInsBlockHasAttribs(all[6]), 1);
  EXPECT_DOUBLE_EQ(e.CadInsBlockGetScale(all[7]), 1);  // scale 0 keeps 1
  EXPECT_EQ(e.CadInsBlockGetNumCols(all[7]), 3);
  EXPECT_EQ(e.CadInsBlockGetNumRows(all[7]), 1);
  EXPECT_EQ(e.CadMlineGetNumVers(all[9]), 3);
  EXPECT_DOUBLE_EQ(e.CadTextGetHeight(all[11]), 5);
  EXPECT_NEAR(e.CadTextGetOblique(all[11]), 30, 1e-9);
  EXPECT_DOUBLE_EQ(e.CadTextGetHeight(all[12]), 2);  // the current settings were left alone
  EXPECT_EQ(e.CadCustomGetType(all[10]), 7);
  ASSERT_EQ(e.CadCustomGetSize(all[10]), 3);
  // Three bytes went in without a closing zero, so the zeroed fourth byte is what ends the string
  // for the comparison.
  char data[4] = {};
  e.CadCustomGetData(all[10], data);
  EXPECT_STREQ(data, "abc");
  // The attribute the insert took from the block's definition.
  CadEnt att = e.CadGetEntityByPtr(e.CadInsBlockGetFirstAtt(all[6]));
  ASSERT_NE(att, nullptr);
  char text[80];
  // With a null buffer the call returns the size needed, the closing zero included, so a host can
  // ask first and then allocate.
  EXPECT_EQ(e.CadAttGetTag(att, nullptr, 0), 8);  // "ROOM_NO" and its zero
  e.CadAttGetTag(att, text, int(sizeof text));
  EXPECT_STREQ(text, "ROOM_NO");
  e.CadAttGetValue(att, text, int(sizeof text));
  EXPECT_STREQ(text, "12");
  e.CadDelete(d);
  unlink(ref.c_str());
}

TEST_F(CadHost, MergingBringsTheBlocksAndRecordsTheEntitiesUse) {
  const std::string src = path + ".src.vec";
  CadDwg s = e.CadCreate(0);
  e.CadSetAngleUnit(0);
  ASSERT_NE(e.CadAddLinetype(s, "DASHED", "dashes", "A,0.5,-0.25"), nullptr);
  CadLayer layer = e.CadAddLayer(s, "Walls", 1, 0, 0);
  e.CadLayerPutLinetypeID(layer, e.CadLinetypeGetID(e.CadGetLinetypeByName(s, "dashed")));
  // The current layer and linetype go to the entities created from here on, so they are set before
  // the block's line, the insert and the final line are added.
  e.CadSetCurLayerByName(s, "Walls");
  e.CadSetCurLinetypeByName(s, "DASHED");
  CadBlock block = e.CadAddBlock(s, "Window", 0, 0, 0);
  e.CadBlockAddEntity(block, e.CadAddLine(s, 0, 0, 0, 2, 0, 0));
  // No insert uses this block, yet the merge has to bring it along as well.
  e.CadAddBlock(s, "Spare", 0, 0, 0);
  ASSERT_NE(e.CadAddInsBlock(s, e.CadBlockGetID(block), 5, 5, 0, 1, 0), nullptr);
  e.CadAddLine(s, 0, 0, 0, 9, 9, 0);
  ASSERT_EQ(e.CadFileSaveAs(s, nullptr, src.c_str()), 1);
  e.CadDelete(s);

  CadDwg d = e.CadCreate(0);
  e.CadAddBlock(d, "Stair", 0, 0, 0);  // shifts the block ids against the file's
  ASSERT_EQ(e.CadMergeDrawingFile(d, src.c_str()), 1);
  EXPECT_EQ(e.CadCountValidEntities(d), 3);  // the insert, the line and the block's line
  CadBlock window = e.CadGetBlockByName(d, "window");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(e.CadGetBlockByName(d, "spare"), nullptr);
  CadLinetype dashed = e.CadGetLinetypeByName(d, "DASHED");
  ASSERT_NE(dashed, nullptr);
  // Ids are local to a drawing, so a merge has to rewrite the references of layers, inserts and
  // entities; the checks compare them with the ids looked up in this drawing.
  const uint32_t dashed_id = e.CadLinetypeGetID(dashed);
  CadLayer walls = e.CadGetLayerByName(d, "WALLS");
  ASSERT_NE(walls, nullptr);
  EXPECT_EQ(e.CadLayerGetLinetypeID(walls), dashed_id);
  std::vector<CadEnt> all = Walk(e, d);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(e.CadEntityGetType(all[0]), 6);
  EXPECT_EQ(e.CadInsBlockGetBlockID(all[0]), e.CadBlockGetID(window));
  EXPECT_EQ(e.CadEntityGetLinetypeID(all[1]), dashed_id);
  EXPECT_EQ(e.CadEntityGetLayerID(all[1]), e.CadLayerGetID(walls));
  // On the page the drawing's own new entities take.
  CadEnt own = e.CadAddLine(d, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(e.CadEntityGetPageID(all[1]), e.CadEntityGetPageID(own));
  // Erased again, so that the counts below see merged entities alone.
  e.CadEntityErase(own, 1);

  // A second merge fills the same layer and doubles neither blocks nor linetypes.
  const int blocks = e.CadCountBlocks(d), linetypes = e.CadCountLinetypes(d);
  ASSERT_EQ(e.CadMergeDrawingFile(d, src.c_str()), 1);
  EXPECT_EQ(Walk(e, d).size(), 4u);
  // The first merge gave 3. The second adds its insert and its line but not the line inside the
  // block, since the block exists already: 5.
  EXPECT_EQ(e.CadCountValidEntities(d), 5);
  EXPECT_EQ(e.CadCountBlocks(d), blocks);
  EXPECT_EQ(e.CadCountLinetypes(d), linetypes);
  // As a source: new layers beside the drawing's own, the blocks shared by name.
  EXPECT_EQ(e.CadMergeDrawingAsSource(d, src.c_str(), 3, "s_", 1), 2);
  // The same source number may be merged again, and its entities are added a second time instead
  // of replacing the first ones.
  EXPECT_EQ(e.CadMergeDrawingAsSource(d, src.c_str(), 3, "s_", 1), 2);
  EXPECT_EQ(e.CadCountBlocks(d), blocks);
  CadLayer merged = e.CadGetLayerByName(d, "s_Walls");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(e.CadLayerGetLinetypeID(merged), dashed_id);
  // Two plain merges and two as a source, with two entities each.
  EXPECT_EQ(Walk(e, d).size(), 8u);

  // One source written back on its own: its layers under their names in the file.
  const std::string back = path + ".back.vec";
  // Writing one source to a file is not a save of the drawing, so the unsaved-changes state has to
  // be the same before and after.
  const int dirty = e.CadGetDirty(d);
  ASSERT_EQ(e.CadFileSaveSource(d, back.c_str(), 3), 1);
  EXPECT_EQ(e.CadGetDirty(d), dirty);
  EXPECT_NE(e.CadGetLayerByName(d, "s_Walls"), nullptr);  // the drawing keeps the merged name
  CadDwg r = e.CadCreate(0);
  ASSERT_EQ(e.CadFileOpen(r, nullptr, back.c_str(), 0), 1);
  EXPECT_NE(e.CadGetLayerByName(r, "Walls"), nullptr);
  EXPECT_EQ(e.CadGetLayerByName(r, "s_Walls"), nullptr);
  EXPECT_EQ(Walk(e, r).size(), 4u);  // both merges of the source
  e.CadDelete(r);
  unlink(back.c_str());
  e.CadDelete(d);
  unlink(src.c_str());
}

// What the engraving callback has seen. It is a global because the callback has no argument
// through which the host could pass its own data. `last` starts at -1, which is no valid
// percentage, to show that no call came.
struct Engraved {
  int lines = 0, collecting = 0;
  double last = -1;
} g_engraved;
// The line phase opens with 0 % (the height to fill) and closes with 100 %;
// every call between them is one line.
void OnEngrave(CadDwg, int phase, double percent, double, double, double, double) {
  // Phase 0 is counted apart. In the other phase the opening 0 and the closing 100 are not lines,
  // so both limits are excluded.
  if (phase == 0) ++g_engraved.collecting;
  else if (percent > 0 && percent < 100) ++g_engraved.lines;
  g_engraved.last = percent;
}

TEST_F(CadHost, OffsetCopiesFollowTheSidePoint) {
  CadDwg d = e.CadCreate(0);
  const CadPoint3 z{0, 0, 1};
  CadEnt line = e.CadAddLine(d, 0, 0, 0, 10, 0, 0);
  double a[3], b[3];
  struct Case {
    double sx, sy, y;
  } lines[] = {{5, 3, 2}, {5, -3, -2}, {5, 0, -2}};  // on the line itself: the -y side
  for (const Case& c : lines) {
    // The distance comes from the third argument and the side point merely chooses the side: a
    // point 3 above the line still gives a copy 2 above it.
    CadEnt copy = e.CadEntityOffset(line, d, 2, c.sx, c.sy, 0);
    ASSERT_NE(copy, nullptr);
    e.CadLineGetPoint1(copy, &a[0], &a[1], &a[2]);
    e.CadLineGetPoint2(copy, &b[0], &b[1], &b[2]);
    EXPECT_DOUBLE_EQ(a[0], 0);
    EXPECT_DOUBLE_EQ(a[1], c.y);
    EXPECT_DOUBLE_EQ(b[0], 10);
    EXPECT_DOUBLE_EQ(b[1], c.y);
  }
  // A distance of 0 makes no copy on top of the original; the call gives null.
  EXPECT_EQ(e.CadEntityOffset(line, d, 0, 5, 3, 0), nullptr);

  CadEnt circle = e.CadAddCircle(d, 0, 0, 0, 5, z);
  // A side point outside the circle gives radius 5 + 2 = 7, one inside gives 5 - 2 = 3. Going
  // inwards by 6 would leave less than nothing, so that call returns null.
  EXPECT_DOUBLE_EQ(e.CadArcGetRadius(e.CadEntityOffset(circle, d, 2, 9, 0, 0)), 7);
  EXPECT_DOUBLE_EQ(e.CadArcGetRadius(e.CadEntityOffset(circle, d, 2, 1, 0, 0)), 3);
  EXPECT_EQ(e.CadEntityOffset(circle, d, 6, 1, 0, 0), nullptr);

  e.CadClearVertices();
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}}) e.CadAddVertex(x, y, 0, 0);
  CadEnt square = e.CadAddPolyline(d, 0, 1);
  // The side point (20, 4) is outside, so the 10 x 10 square grows to -1 .. 11; (5, 4) is inside,
  // so it shrinks to 1 .. 9. Vertices 0 and 2 are opposite corners and fix the whole square.
  for (auto [side, lo, hi] : {std::tuple{20.0, -1.0, 11.0}, {5.0, 1.0, 9.0}}) {
    CadEnt copy = e.CadEntityOffset(square, d, 1, side, 4, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(e.CadPlineGetNumVers(copy), 4);
    double x, y, zz;
    int flag;
    e.CadPlineGetVer(copy, 0, &x, &y, &zz, &flag);
    EXPECT_NEAR(x, lo, 1e-9);
    EXPECT_NEAR(y, lo, 1e-9);
    e.CadPlineGetVer(copy, 2, &x, &y, &zz, &flag);
    EXPECT_NEAR(x, hi, 1e-9);
    EXPECT_NEAR(y, hi, 1e-9);
  }

  // An open polyline: the end vertices move square to their own segments.
  e.CadClearVertices();
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}}) e.CadAddVertex(x, y, 0, 0);
  CadEnt ell = e.CadEntityOffset(e.CadAddPolyline(d, 0, 0), d, 1, 5, -3, 0);
  ASSERT_NE(ell, nullptr);
  // The side point is below the first leg, so that leg moves to y = -1 and the upright one to x =
  // 11. They meet at (11, -1), and the free end keeps its height of 10.
  for (auto [i, x, y] : {std::tuple{0, 0.0, -1.0}, {1, 11.0, -1.0}, {2, 11.0, 10.0}}) {
    std::vector<double> v = Ver(e, ell, i);
    EXPECT_NEAR(v[0], x, 1e-9) << i;
    EXPECT_NEAR(v[1], y, 1e-9) << i;
  }
  // A multiline moves as a whole to the side of the point.
  e.CadClearVertices();
  e.CadAddVertex(0, 0, 0, 0);
  e.CadAddVertex(10, 0, 0, 0);
  CadEnt ml = e.CadEntityOffset(e.CadAddMline(d, 0), d, 2, 5, 3, 0);
  ASSERT_NE(ml, nullptr);
  double mx, my, mz;
  e.CadMlineGetVer(ml, 1, &mx, &my, &mz);
  EXPECT_DOUBLE_EQ(mx, 10);
  EXPECT_DOUBLE_EQ(my, 2);

  // Explode: four lines with consecutive new ids; the square stays.
  int count = 0, first = 0;
  ASSERT_NE(e.CadEntityExplode(square, d, &count, &first), 0);
  EXPECT_EQ(count, 4);
  ASSERT_NE(e.CadGetEntityByID(d, uint32_t(first)), nullptr);
  // Type 2 is a line and type 3 a polyline, here and in the other tests.
  EXPECT_EQ(e.CadEntityGetType(e.CadGetEntityByID(d, uint32_t(first))), 2);
  EXPECT_EQ(e.CadEntityGetType(square), 3);
  e.CadDelete(d);
}

TEST_F(CadHost, PicksFindEntitiesUnderPixelsAndInsideOutlines) {
  BuildSavedDrawing();
  e.CadAddCircle(dwg, 150, 50, 0, 10, CadPoint3{0, 0, 1});
  // The circle was added after the view was set up, so the display lists are built again before
  // the picks look for it.
  e.CadRegen(dwg);
  CadEnt line = e.CadGetEntityByPoint(dwg, 50, 89);  // model (50, 10)
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(e.CadEntityGetType(line), 2);
  EXPECT_EQ(e.CadGetPickEntity(dwg), line);
  // Pixel (30, 80) is model (30, 19), nine units away from the line and farther from the rest.
  EXPECT_EQ(e.CadGetEntityByPoint(dwg, 30, 80), nullptr);
  CadEnt found[8];
  int n = 0;
  EXPECT_EQ(e.CadGetEntitiesByRect(dwg, 0, 0, 199, 99, found, &n, 8), 4);
  // Rows 80 to 95 are model y from 4 to 19, which leaves just the line at y = 10.
  EXPECT_EQ(e.CadGetEntitiesByRect(dwg, 5, 80, 95, 95, found, &n, 8), 1);
  EXPECT_EQ(found[0], line);
  // Pixel (50, 60) is model (50, 39), one unit below the corner at (50, 40): a pick reaches a
  // little beyond the exact pixel.
  EXPECT_EQ(e.CadGetEntitiesByPoint(dwg, 50, 60, found, &n, 8), 1);  // the polyline's first leg
  EXPECT_EQ(e.CadEntityGetType(found[0]), 3);
  // The cursor is given in model coordinates, one unit above the point at (80, 80), and has to
  // find the same entity as the pick on the point's own pixel.
  e.CadSetCursorPmod(dwg, CadPoint3{80, 81, 0});
  EXPECT_EQ(e.CadGetEntityByCursor(dwg), e.CadGetEntityByPoint(dwg, 80, 19));  // the point
  EXPECT_EQ(e.CadEntityGetType(e.CadGetPickEntity(dwg)), 1);
  // Model (152, 51) is well inside the circle and far from its outline, so this pick works by
  // enclosed area. The next one, at model (120, 49), is 30 units from the centre and finds
  // nothing.
  CadEnt circle = e.CadGetEntityByPointIn(dwg, 152, 48);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(e.CadEntityGetType(circle), 4);
  CadEnt other = e.CadGetEntityByPointIn(dwg, 120, 50);
  EXPECT_EQ(other, nullptr) << e.CadEntityGetType(other);
}

TEST_F(CadHost, EngravingFillsOutlinesWithLinesInABlock) {
  CadDwg d = e.CadCreate(0);
  e.CadSetAngleUnit(0);
  e.CadOnEventEngrave(&OnEngrave);
  e.CadClearVertices();
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}}) e.CadAddVertex(x, y, 0, 0);
  e.CadAddPolyline(d, 0, 1);
  // Reset right before the calls, so that the count belongs to the one engraving that works; the
  // two refused ones must add no lines.
  g_engraved = {};
  EXPECT_EQ(e.CadEngrave(d, 1, nullptr, 1, 0), 0);  // nothing selected
  EXPECT_EQ(e.CadEngrave(d, 0, "*", 0, 0), 0);      // no spacing
  EXPECT_EQ(e.CadEngrave(d, 0, "*", 1, 0), 9);      // y = 1 .. 9
  EXPECT_EQ(g_engraved.lines, 9);
  EXPECT_DOUBLE_EQ(g_engraved.last, 100);
  // The name "*" asks for a numbered block, and the first free number is 1.
  CadBlock block = e.CadGetBlockByName(d, "*H1");
  ASSERT_NE(block, nullptr);
  CadEnt member = e.CadGetEntityByPtr(e.CadBlockGetFirstPtr(block));
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(e.CadEntityGetType(member), 2);
  std::vector<CadEnt> all = Walk(e, d);
  ASSERT_EQ(all.size(), 2u);  // the outline and the insert of the engraving
  EXPECT_EQ(e.CadInsBlockGetBlockID(all[1]), e.CadBlockGetID(block));
  EXPECT_EQ(e.CadEngrave(d, 0, "*H1", 1, 0), 0);   // a block of that name exists
  // At 90 degrees the spacing runs along x: 10 / 2.5 gives four gaps and so three lines, the edges
  // themselves being left out.
  EXPECT_EQ(e.CadEngrave(d, 0, nullptr, 2.5, 90), 3);  // vertical lines at x = 2.5, 5, 7.5
  // The engraving pattern of a hatch engraves into the next "*H" block instead.
  ASSERT_EQ(e.CadAddHatchPath(d, all[0]), 1);
  // The null result is no failure here: lines in a block are made in place of a hatch entity, and
  // the block checked next is the evidence.
  EXPECT_EQ(e.CadAddHatch(d, "any.pat", "engrave, horizontal lines", 2, 0), nullptr);
  EXPECT_NE(e.CadGetBlockByName(d, "*H2"), nullptr);
  e.CadOnEventEngrave(nullptr);
  e.CadDelete(d);
}

TEST_F(CadHost, NodesOfAttributeListsAndHostPropertyRows) {
  CadDwg d = e.CadCreate(0);
  CadBlock block = e.CadAddBlock(d, "Tag", 0, 0, 0);
  e.CadBlockAddEntity(block, e.CadAddAttrib(d, "no", "1", 0, 0, 0));
  CadEnt ins = e.CadAddInsBlock(d, e.CadBlockGetID(block), 0, 0, 0, 1, 0);
  // Attribute and selection lists hand out nodes, not entities; CadGetEntityByPtr turns a node
  // into its entity, and a null node into null, so the end of a list needs no special treatment.
  CadEnt att = e.CadGetEntityByPtr(e.CadInsBlockGetFirstAtt(ins));
  ASSERT_NE(att, nullptr);
  EXPECT_EQ(e.CadEntityGetType(att), 17);
  EXPECT_EQ(e.CadGetEntityByPtr(nullptr), nullptr);

  // Property rows are addressed by their number and take no drawing. Setting a number that was
  // never added fails, an unknown mode is refused, and a header row may come without a value.
  EXPECT_EQ(e.CadAddCustProp(5, "Width", "3", 0x102), 1);
  EXPECT_EQ(e.CadSetCustProp(5, "4"), 1);
  EXPECT_EQ(e.CadSetCustPropMode(5, 0), 1);
  EXPECT_EQ(e.CadSetCustProp(6, "4"), 0);
  EXPECT_EQ(e.CadAddCustProp(7, "Bad", "", 9), 0);
  EXPECT_EQ(e.CadAddCustProp(0, "Header", nullptr, 4), 1);

  EXPECT_NE(e.CadAttPutTag(att, "floor level"), 0);
  char text[80];
  e.CadAttGetTag(att, text, int(sizeof text));
  // Tags are stored in capitals with blanks turned into underscores, in this call as well as on
  // creation.
  EXPECT_STREQ(text, "FLOOR_LEVEL");
  e.CadAttPutValue(att, "3");
  e.CadAttGetValue(att, text, int(sizeof text));
  EXPECT_STREQ(text, "3");
  CadEnt custom = e.CadAddCustom(d, 3, nullptr, 0);
  EXPECT_EQ(e.CadCustomGetSize(custom), 0);
  // A null pointer with a size above 0 is refused. The call with real bytes then replaces the
  // content, and the size grows from 0 to 4.
  EXPECT_EQ(e.CadCustomPutData(custom, nullptr, 4), 0);
  EXPECT_NE(e.CadCustomPutData(custom, "wxyz", 4), 0);
  EXPECT_EQ(e.CadCustomGetSize(custom), 4);
  e.CadDelete(d);
}

TEST_F(CadHost, SelectionByEntityTextOutlineAndLayer) {
  BuildSavedDrawing();
  CadEnt text = e.CadAddText(dwg, "Road A12", 120, 20, 0, CadPoint3{0, 0, 1}, CadPoint3{1, 0, 0});
  Plan();  // the outline selections test the painted display records
  std::vector<CadEnt> all = Walk(e, dwg);
  ASSERT_EQ(all.size(), 4u);
  // The walk gives the three entities of the file in their order of creation, then the text added
  // above.
  CadEnt line = all[0], pline = all[1], point = all[2];

  EXPECT_EQ(e.CadSelectEntity(dwg, line, 1), 1);
  EXPECT_EQ(e.CadSelectEntity(dwg, line, 1), 1);  // an entity is selected once
  CadNode node = e.CadSelGetFirstPtr(dwg);
  EXPECT_EQ(e.CadGetEntityByPtr(node), line);
  // No second node, so selecting the line twice has put it in the list once.
  EXPECT_EQ(e.CadSelGetNextPtr(dwg, node), nullptr);
  EXPECT_EQ(e.CadEntityGetSelected(dwg, line), 1);
  EXPECT_EQ(e.CadEntityGetSelected(dwg, point), 0);
  // A null entity stands for the whole drawing: with 1 all four are selected, with 0 none stays
  // selected.
  e.CadSelectEntity(dwg, nullptr, 1);
  EXPECT_EQ(e.CadSelCount(dwg), 4);
  e.CadSelectEntity(dwg, nullptr, 0);
  EXPECT_EQ(e.CadSelCount(dwg), 0);

  // An empty search text matches nothing instead of everything. Otherwise a part of the text is
  // enough, in either case of letters: "a12" finds "Road A12".
  EXPECT_EQ(e.CadSelectByText(dwg, "", 1), 0);
  EXPECT_EQ(e.CadSelectByText(dwg, "a12", 1), 1);
  EXPECT_EQ(e.CadEntityGetSelected(dwg, text), 1);
  e.CadSelClear(dwg);

  // A triangle from the vertex buffer around the point; the buffer is used up.
  e.CadClearVertices();
  e.CadAddVertex(70, 70, 0, 0);
  e.CadAddVertex(95, 70, 0, 0);
  e.CadAddVertex(80, 95, 0, 0);
  EXPECT_EQ(e.CadSelectByPolygon(dwg, nullptr, 0, 1), 1);
  EXPECT_EQ(e.CadEntityGetSelected(dwg, point), 1);
  // No vertices are left after the selection, so there is nothing to build a polyline from.
  EXPECT_EQ(e.CadAddPolyline(dwg, 0, 0), nullptr);
  e.CadSelClear(dwg);
  // A window across the line takes it only when crossing.
  for (int crossing : {0, 1}) {
    e.CadClearVertices();
    for (auto [x, y] : {std::pair{40, 0}, {60, 0}, {60, 20}, {40, 20}}) e.CadAddVertex(x, y, 0, 0);
    // The window spans x 40 to 60 and the line x 10 to 90, so the line is cut but not enclosed.
    // The expected count equals the flag: 0 without crossing, 1 with it.
    EXPECT_EQ(e.CadSelectByPolygon(dwg, nullptr, crossing, 1), crossing);
  }
  e.CadSelClear(dwg);
  e.CadClearVertices();
  // The fence runs at y = 60 from x = 40 to 60, and the leg stands at x = 50 from y = 40 to 80.
  e.CadAddVertex(40, 60, 0, 0);
  e.CadAddVertex(60, 60, 0, 0);
  EXPECT_EQ(e.CadSelectByPolyline(dwg, nullptr, 1), 1);  // the fence crosses the polyline's upright leg
  EXPECT_EQ(e.CadEntityGetSelected(dwg, pline), 1);
  e.CadSelClear(dwg);
  // Within 4 units of (80, 80) there is nothing but the point. The last argument selects with 1
  // and deselects with 0, and the result counts the entities found in both cases.
  EXPECT_EQ(e.CadSelectByDist(dwg, 80, 80, 0, 4, 0, 1), 1);
  EXPECT_EQ(e.CadEntityGetSelected(dwg, point), 1);
  EXPECT_EQ(e.CadSelectByDist(dwg, 80, 80, 0, 4, 0, 0), 1);  // and off again
  EXPECT_EQ(e.CadSelCount(dwg), 0);
  EXPECT_EQ(e.CadSelectByLayer(dwg, 1), 4);
  EXPECT_EQ(e.CadSelCount(dwg), 4);
}

TEST_F(CadHost, GripsAndTheSelectionDrawIntoAHostSurface) {
  BuildSavedDrawing();
  Plan();
  std::vector<CadEnt> all = Walk(e, dwg);
  e.CadSelectEntity(dwg, all[2], 1);  // the point at model (80, 80), pixel (80, 19)
  e.CadSelMakeGrips(dwg);
  EXPECT_EQ(e.CadCountSelGrips(dwg), 1);
  CadHdc dc = e.CadPlatCreateSurfaceDC(200, 100);
  e.CadDrawGrips(dwg, dc, 0, 0, 199, 99);
  Pixels p{nullptr, 0, 0};
  p.px = e.CadPlatSurfacePixels(dc, &p.w, &p.h);
  const uint32_t rgb = e.CadGetGripColor();
  // A COLORREF has red in the lowest byte and the surface has blue there, so the outer bytes
  // change places: 0x0000FF becomes 0xFF0000.
  const uint32_t grip = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);  // COLORREF to 0xRRGGBB
  EXPECT_GT(p.Count(grip), 4);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (p.At(x, y)) {
        // Whatever is lit has to lie within 8 pixels of the point, so the grip is in the right
        // place and nothing else is drawn.
        EXPECT_TRUE(std::abs(x - 80) <= 8 && std::abs(y - 19) <= 8) << x << "," << y;
      }
  e.CadPlatDeleteDC(dc);

  // A rectangle that leaves the grip out draws nothing.
  dc = e.CadPlatCreateSurfaceDC(200, 100);
  // The rectangle starts at row 40 and the grip sits around row 19.
  e.CadDrawGrips(dwg, dc, 0, 40, 199, 99);
  p.px = e.CadPlatSurfacePixels(dc, &p.w, &p.h);
  EXPECT_EQ(p.Lit(), 0);
  e.CadPlatDeleteDC(dc);

  // Only the highlighted line, fitted into the rectangle.
  e.CadSelClear(dwg);
  e.CadSelectEntity(dwg, all[0], 1);
  Plan();
  dc = e.CadPlatCreateSurfaceDC(200, 100);
  e.CadSelDraw(dwg, dc, 0, 99, 200, 100, 0, 0, 0, 0, 1, 0, 0, 1);
  p.px = e.CadPlatSurfacePixels(dc, &p.w, &p.h);
  EXPECT_GT(p.Lit(), 50);
  e.CadPlatDeleteDC(dc);
}

TEST_F(CadHost, BatchEditsChangeManyEntitiesInOneUndoStep) {
  CadDwg d = e.CadCreate(0);
  e.CadClearVertices();
  e.CadAddVertex(0, 0, 0, 0);
  e.CadAddVertex(10, 0, 0, 0);
  CadEnt plain = e.CadAddPolyline(d, 0, 0);
  e.CadClearVertices();
  // The 0.5 is the bulge of the first vertex, which makes the segment to the next one an arc.
  // Plain points cannot describe it, so the batch edit below passes over this polyline.
  e.CadAddVertex2(0, 5, 0, 0.5, 0, 0);
  e.CadAddVertex2(10, 5, 0, 0, 0, 0);
  CadEnt bulged = e.CadAddPolyline(d, 0, 0);
  e.CadClearVertices();
  for (auto [x, y] : {std::pair{0, 10}, {5, 10}, {5, 15}}) e.CadAddVertex(x, y, 0, 0);
  CadEnt closed = e.CadAddPolyline(d, 0, 1);

  int skipped = -1;
  const CadEnt three[3] = {plain, bulged, closed};
  // The points of all polylines lie one after another in `xyz`: three for the plain one and two
  // for each of the others, seven points or 21 numbers.
  const int counts[3] = {3, 2, 2};
  const double xyz[] = {0, 0, 0, 5, 1, 0, 10, 0, 0, /* bulged */ 1, 1, 1, 2, 2, 2, /* closed */ 3, 3, 3, 4, 4, 4};
  // Without a drawing or a list the result is -1; an empty batch is no error and gives 0.
  EXPECT_EQ(e.CadEditPolylineSetVertices(nullptr, 3, three, counts, xyz, &skipped), -1);
  EXPECT_EQ(e.CadEditPolylineSetVertices(d, 3, nullptr, counts, xyz, &skipped), -1);
  EXPECT_EQ(e.CadEditPolylineSetVertices(d, 0, three, counts, xyz, &skipped), 0);
  EXPECT_EQ(e.CadEditPolylineSetVertices(d, 3, three, counts, xyz, &skipped), 1);
  EXPECT_EQ(skipped, 2);  // the bulged one and the closed one with two points
  ASSERT_EQ(e.CadPlineGetNumVers(plain), 3);
  EXPECT_EQ(Ver(e, plain, 1), (std::vector<double>{5, 1, 0}));
  EXPECT_EQ(e.CadPlineGetNumVers(bulged), 2);
  // Command 301 takes the last step back: the polyline has its two vertices again.
  e.CadExecute(d, nullptr, 301);
  EXPECT_EQ(e.CadPlineGetNumVers(plain), 2);

  // Sources replaced by new polylines: a NULL source refuses everything.
  CadEnt line = e.CadAddLine(d, 0, 20, 0, 10, 20, 0);
  const CadEnt none[1] = {nullptr};
  const uint8_t yes[2] = {1, 1};
  // Both new polylines name source 0. The first takes three points and stays open; the second
  // takes the remaining two and asks to be closed.
  const int index[2] = {0, 0}, sizes[2] = {3, 2};
  const uint8_t shut[2] = {0, 1};
  const double pts[] = {0, 20, 0, 5, 22, 0, 10, 20, 0, 0, 0, 0, 1, 1, 1};
  // Filled with 9, so that the 0 found below for the second polyline must have been written by the
  // call.
  uint32_t ids[2] = {9, 9};
  EXPECT_EQ(e.CadEditReplaceWithPolylines(d, 1, none, yes, 2, index, sizes, shut, pts, ids, &skipped), -1);
  const CadEnt src[1] = {line};
  EXPECT_EQ(e.CadEditReplaceWithPolylines(d, 1, src, yes, 2, index, sizes, shut, pts, ids, &skipped), 1);
  EXPECT_EQ(ids[1], 0u);  // a closed polyline of two points is not made
  CadEnt made = e.CadGetEntityByID(d, ids[0]);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(e.CadPlineGetNumVers(made), 3);
  // The source is erased, not destroyed: its handle can still be asked, and the undo step brings
  // the line back while the new polyline goes.
  EXPECT_EQ(e.CadEntityGetDeleted(line), 1);
  e.CadExecute(d, nullptr, 301);
  EXPECT_EQ(e.CadEntityGetDeleted(line), 0);
  EXPECT_EQ(e.CadEntityGetDeleted(made), 1);

  // Vertex moves: a 2D polyline takes no z move; runs of one polyline count once.
  e.CadPlinePutSubType(plain, 1);
  const CadEnt ents[3] = {plain, plain, line};
  // The entries move vertices 0 and 1 of the polyline and the second end of the line.
  const int grips[3] = {0, 1, 1};
  const double up[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_EQ(e.CadEditVerticesDelta(d, 3, ents, grips, up, &skipped), 1);
  // Both polyline entries are counted here, whereas the z call below reports the polyline once.
  EXPECT_EQ(skipped, 2);
  const double dz[3] = {1, 1, 1};
  EXPECT_EQ(e.CadEditVerticesDeltaZ(d, 3, ents, grips, dz, &skipped), 1);
  EXPECT_EQ(skipped, 1);
  double a[3], b[3];
  e.CadLineGetPoint2(line, &b[0], &b[1], &b[2]);
  // Two calls have raised this end by 1 each; the part of a batch that applies is carried out
  // although the polyline is skipped.
  EXPECT_DOUBLE_EQ(b[2], 2);
  const double flat[3] = {0, 2, 0};
  EXPECT_EQ(e.CadEditVerticesDelta(d, 1, ents, grips, flat, &skipped), 1);
  EXPECT_EQ(Ver(e, plain, 0), (std::vector<double>{0, 2, 0}));
  e.CadExecute(d, nullptr, 301);
  EXPECT_EQ(Ver(e, plain, 0), (std::vector<double>{0, 0, 0}));
  e.CadLineGetPoint1(line, &a[0], &a[1], &a[2]);
  // This end was not among the moved grips.
  EXPECT_DOUBLE_EQ(a[2], 0);
  e.CadDelete(d);
}

TEST_F(CadHost, DimensionStyleSettingsSurviveAFile) {
  CadDwg d = e.CadCreate(0);
  CadDimStyle st = e.CadAddDimStyle(d, "Survey");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(e.CadDimStyleGetTextPlace(st), 2 + 4);  // a new style: above the line, aligned with it
  // The calls up to the save mix valid values with ones out of range. The latter are dropped
  // without an error, so after reopening those settings show what a new style has.
  e.CadDimStylePutArrow(st, 5, 7);
  e.CadDimStylePutArrow(st, 6, 20);  // out of range: ignored
  e.CadDimStylePutLweight(st, 2, 35);
  e.CadDimStylePutLweight(st, 1, 212);  // ignored
  e.CadDimStylePutPrecision(st, 1, 4);
  e.CadDimStylePutPrecision(st, 0, 9);  // ignored
  e.CadDimStylePutUnits(st, 1, 12);
  e.CadDimStylePutUnits(st, 0, 3);
  e.CadDimStylePutZeroSup(st, 1, 0);
  e.CadDimStylePutZeroSup(st, 0, 1);
  e.CadDimStylePutSeparator(st, 0);
  e.CadDimStylePutTextPlace(st, 10);
  e.CadDimStylePutPrefix(st, "L=");
  e.CadDimStylePutSuffix(st, " m");
  e.CadDimStylePutTextGap(st, -1);
  ASSERT_EQ(e.CadFileSaveAs(d, nullptr, path.c_str()), 1);
  e.CadDelete(d);

  d = e.CadCreate(0);
  ASSERT_EQ(e.CadFileOpen(d, nullptr, path.c_str(), 0), 1);
  st = e.CadGetDimStyleByName(d, "survey");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(e.CadDimStyleGetArrow(st, 5), 7);
  // The default: the 20 was refused. In the same way the refused line weight 212 leaves -2 and the
  // refused precision 9 leaves 2.
  EXPECT_EQ(e.CadDimStyleGetArrow(st, 6), 0);
  EXPECT_EQ(e.CadDimStyleGetArrow(st, 4), 0);
  EXPECT_EQ(e.CadDimStyleGetLweight(st, 2), 35);
  EXPECT_EQ(e.CadDimStyleGetLweight(st, 1), -2);
  EXPECT_EQ(e.CadDimStyleGetLweight(st, 3), 0);
  EXPECT_EQ(e.CadDimStyleGetPrecision(st, 1), 4);
  EXPECT_EQ(e.CadDimStyleGetPrecision(st, 0), 2);
  EXPECT_EQ(e.CadDimStyleGetUnits(st, 1), 2);
  EXPECT_EQ(e.CadDimStyleGetUnits(st, 0), 3);
  EXPECT_EQ(e.CadDimStyleGetZeroSup(st, 1), 0);
  EXPECT_EQ(e.CadDimStyleGetZeroSup(st, 0), 1);
  EXPECT_EQ(e.CadDimStyleGetSeparator(st), 0);
  EXPECT_EQ(e.CadDimStyleGetTextPlace(st), 10);
  char part[16];
  EXPECT_STREQ(e.CadDimStyleGetPrefix(st, part), "L=");
  EXPECT_STREQ(e.CadDimStyleGetSuffix(st, part), " m");
  EXPECT_DOUBLE_EQ(e.CadDimStyleGetTextGap(st), -1);
  e.CadDimStylePutPrefix(st, "a long prefix text");
  // Fifteen characters and the closing zero fill `part` exactly.
  EXPECT_STREQ(e.CadDimStyleGetPrefix(st, part), "a long prefix t");  // the template keeps 15 bytes
  // Prefix and suffix share the 15 bytes, so the long prefix has pushed out the " m" that was
  // there.
  EXPECT_STREQ(e.CadDimStyleGetSuffix(st, part), "");
  e.CadDelete(d);
}

TEST_F(CadHost, PurgeClearsSelectionAndUndoAndRemovesBySelection) {
  CadDwg d = e.CadCreate(0);
  CadEnt a = e.CadAddLine(d, 0, 0, 0, 1, 0, 0);
  e.CadAddLine(d, 0, 1, 0, 1, 1, 0);
  e.CadSelectEntity(d, a, 1);
  ASSERT_EQ(e.CadUndoCanUndo(d), 1);
  e.CadPurge(d, 9);  // no such mode: nothing removed, but the selection and undo go
  EXPECT_EQ(e.CadSelCount(d), 0);
  EXPECT_EQ(e.CadUndoCanUndo(d), 0);
  EXPECT_EQ(e.CadCountValidEntities(d), 2);
  e.CadSelectEntity(d, a, 1);
  // The purge needs the selection for this mode, although it ends by clearing it.
  e.CadPurge(d, 4);  // the selected entity leaves its layer
  EXPECT_EQ(e.CadCountValidEntities(d), 1);
  EXPECT_EQ(e.CadSelCount(d), 0);
  e.CadDelete(d);
}

TEST_F(CadHost, EyeDisplayPointsMapToTheEyeWindowPixels) {
  BuildSavedDrawing();
  int wx = -1, wy = -1;
  // The arguments are valid, so the 0 comes from stereo being off; the same call succeeds once it
  // is on and the eye has been drawn.
  EXPECT_EQ(e.CadCoordLeftEyeDispToWin(dwg, 0, 0, &wx, &wy), 0);  // stereo is off
  CadHwnd stereo = e.CadPlatWindowCreate(200, 100);
  e.CadSetStereoWnd(dwg, stereo);
  ASSERT_EQ(e.CadStereoEnable(dwg, 1, 3), 1);
  e.CadSetHostEyeProjection(dwg, &Project, nullptr, nullptr);
  for (int eye = 0; eye < 2; ++eye) {
    e.CadSetHostEyeView(dwg, eye, 105, -80, 2);
    CadGlc gl = e.CadPlatGLCreateSoftware(200, 100);  // the eye's window is that of its last picture
    e.CadPlatGLMakeCurrent(gl);
    e.CadWinDrawEye(dwg, wnd, nullptr, 0, 0, 200, 100, eye);
    e.CadPlatGLMakeCurrent(nullptr);
    e.CadPlatGLDestroy(gl);
    double x = 0, y = 0;
    // The left and right exports have the same signature, so the eye chooses the function and both
    // run through one set of checks.
    ASSERT_EQ((eye ? e.CadCoordModelToRightEyeDisp : e.CadCoordModelToLeftEyeDisp)(dwg, 50, 10, 0, &x, &y), 1);
    ASSERT_EQ((eye ? e.CadCoordRightEyeDispToWin : e.CadCoordLeftEyeDispToWin)(dwg, x, y, &wx, &wy), 1);
    // Model (50, 10) should be at pixel (100, 80) for eye 0 and (95, 80) for eye 1.
    POINT want = EyePixel(eye, 50, 10);
    EXPECT_NEAR(wx, want.x, 1) << "eye " << eye;
    EXPECT_NEAR(wy, want.y, 1) << "eye " << eye;
    double bx = 0, by = 0;
    ASSERT_EQ((eye ? e.CadCoordWinToRightEyeDisp : e.CadCoordWinToLeftEyeDisp)(dwg, wx, wy, &bx, &by), 1);
    EXPECT_NEAR(bx, x, 2.5);  // within a pixel of two image units
    EXPECT_NEAR(by, y, 2.5);
  }
  e.CadStereoEnable(dwg, 0, 3);
  // The drawing is deleted before the stereo window it was given. Clearing the member keeps
  // TearDown from deleting the drawing a second time.
  e.CadDelete(dwg);
  dwg = nullptr;
  e.CadPlatWindowDestroy(stereo);
}

TEST_F(CadHost, WalksPassOverErasedEntitiesUnlessParameter30IsOn) {
  CadDwg d = e.CadCreate(0);
  CadEnt a = e.CadAddLine(d, 0, 0, 0, 1, 0, 0), b = e.CadAddLine(d, 0, 1, 0, 1, 1, 0);
  e.CadEntityErase(a, 1);
  EXPECT_EQ(Walk(e, d), std::vector<CadEnt>{b});
  CadLayer layer = e.CadGetCurLayer(d);
  EXPECT_EQ(e.CadLayerGetFirstEntity(layer), b);
  const int before = e.CadSetParam(30, 1);
  // With the parameter on, the erased line is back in its old place ahead of the other, so erasing
  // marks an entity and leaves it in the list.
  EXPECT_EQ(Walk(e, d), (std::vector<CadEnt>{a, b}));
  EXPECT_EQ(e.CadLayerGetNextEntity(layer, e.CadLayerGetFirstEntity(layer)), b);
  e.CadSetParam(30, before);
  // A placeholder picture has no file to miss: it comes back.
  CadEnt picture = e.CadAddImagePlace(d, 4, 10, 10, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  ASSERT_NE(picture, nullptr);
  e.CadEntityErase(picture, 1);
  // The second argument is the wanted state: 1 erases and 0 restores.
  e.CadEntityErase(picture, 0);
  EXPECT_EQ(e.CadEntityGetDeleted(picture), 0);
  // Erased again, so that the walk below has two entities left, the second line and the one added
  // next.
  e.CadEntityErase(picture, 1);
  // The walk keeps no cursor: another walk in between does not disturb it.
  CadEnt c = e.CadAddLine(d, 0, 2, 0, 1, 2, 0);
  CadEnt first = e.CadGetFirstEntity(d);
  Walk(e, d);
  // The next entity is found from the one passed in, which is why the full walk in between has no
  // effect. The erased picture between the two is stepped over.
  EXPECT_EQ(e.CadGetNextEntity(d, first), c);
  e.CadDelete(d);
}

TEST_F(CadHost, PolygonSelectionWorksWithoutAWindow) {
  CadDwg d = e.CadCreate(0);
  CadEnt inner = e.CadAddLine(d, 1, 1, 0, 2, 2, 0);
  // This line starts inside the 5 x 5 outline and ends at x = 20, so a selection without crossing
  // must leave it out.
  e.CadAddLine(d, 1, 1, 0, 20, 2, 0);
  // No window exists and nothing was painted, so this call is what builds the display records the
  // selection tests against.
  e.CadRegen(d);
  e.CadClearVertices();
  for (auto [x, y] : {std::pair{0, 0}, {5, 0}, {5, 5}, {0, 5}}) e.CadAddVertex(x, y, 0, 0);
  EXPECT_EQ(e.CadSelectByPolygon(d, nullptr, 0, 1), 1);
  EXPECT_EQ(e.CadEntityGetSelected(d, inner), 1);
  e.CadDelete(d);
}

// A client written in C++ derives its own records from the drawing model's base
// classes: their members, virtual tables and type information are exported
// beside the C interface, and nothing else of the engine's C++ is.
TEST_F(CadHost, TheRecordBaseClassesAreExportedForCppClients) {
  // Names as the Itanium C++ ABI writes them, since dlsym knows no other: _ZTV marks a virtual
  // table, _ZTI type information and _ZN a member. Parameter types are part of a function's name,
  // so a changed signature fails here too.
  for (const char* name : {"_ZTV6CVdObj", "_ZTV9CTableRec", "_ZTV7CCADUCS", "_ZTI9CTableRec", "_ZN6CVdObjD2Ev",
                           "_ZN9CTableRec7SetNameEPKc", "_ZN9CTableRec8ReadBaseEP10CVecStream",
                           "_ZNK7CCADUCS8UCSToWCSE6MPOINT"})
    EXPECT_NE(dlsym(e.lib, name), nullptr) << name;
  EXPECT_EQ(dlsym(e.lib, "_ZN8CObjList9DeleteAllEv"), nullptr) << "the object list stays inside";
}

}  // namespace

