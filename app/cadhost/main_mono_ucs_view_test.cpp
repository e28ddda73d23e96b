#include "app/cadhost/main_mono_ucs_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "app/cadhost/engine_gl_test.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/fake_handle_for_test.h"
#include "app/cadhost/main_mono_ucs_view_impl.h"
#include "tests/support/test_folder.h"

namespace ucs_view_test {

using qv3d::cadviews::MainMonoUcsView;
using qv3d::cadviews::MainMonoWcsView;
using qv3d::cadviews::UcsAttachOptions;
using qv3d::cadviews::Vec3d;
using qv3d::cadviews::ViewFrame;
namespace cv = qv3d::cadviews;

constexpr double kPi = 3.14159265358979323846;

void ExpectVec(const Vec3d& got, const Vec3d& want, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " [" << i << "]";
}

// The columns of Rx(omega) Ry(phi) Rz(kappa): what the engine rebuilds from the angles.
void ColumnsOf(double o, double p, double k, Vec3d cols[3]) {
  const double Rx[9] = {1, 0, 0, 0, std::cos(o), -std::sin(o), 0, std::sin(o), std::cos(o)};
  const double Ry[9] = {std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p)};
  const double Rz[9] = {std::cos(k), -std::sin(k), 0, std::sin(k), std::cos(k), 0, 0, 0, 1};
  double a[9] = {}, r[9] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int n = 0; n < 3; ++n) a[i * 3 + j] += Rx[i * 3 + n] * Ry[n * 3 + j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int n = 0; n < 3; ++n) r[i * 3 + j] += a[i * 3 + n] * Rz[n * 3 + j];
  for (int c = 0; c < 3; ++c) cols[c] = {r[c], r[3 + c], r[6 + c]};
}

TEST(UcsViewFrames, CardinalFramesAndTheirEngineAnglesRebuildTheFrame) {
  struct Case {
    int kind;
    Vec3d normal, right, up;
  };
  const Case cases[] = {
      {0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},     // east
      {1, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},   // west
      {2, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},    // north
      {3, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},    // south
      {4, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},     // plan
      {5, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},   // below
      {7, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},     // any other kind: the plan
  };
  for (const Case& c : cases) {
    const std::string tag = "kind " + std::to_string(c.kind);
    const ViewFrame f = cv::CardinalFrame(c.kind);
    ASSERT_TRUE(f.valid) << tag;
    ExpectVec(f.normal, c.normal, tag + " normal");
    ExpectVec(f.right, c.right, tag + " right");
    ExpectVec(f.up, c.up, tag + " up");
    double o = 0, p = 0, k = 0;
    ASSERT_TRUE(cv::FrameAngles(f, o, p, k)) << tag;
    Vec3d cols[3];
    ColumnsOf(o, p, k, cols);
    ExpectVec(cols[0], f.right, tag + " angles -> right");
    ExpectVec(cols[1], f.up, tag + " angles -> up");
    ExpectVec(cols[2], f.normal, tag + " angles -> normal");
  }
  // Looking along +X: phi a right angle, kappa 0.
  double o = 0, p = 0, k = 0;
  cv::FrameAngles(cv::CardinalFrame(0), o, p, k);
  EXPECT_NEAR(p, kPi / 2, 1e-12);
  EXPECT_EQ(k, 0);
  ViewFrame invalid;
  EXPECT_FALSE(cv::FrameAngles(invalid, o, p, k));
}

TEST(UcsViewFrames, TurnsRollsAndSideViews) {
  ViewFrame f = cv::PlanFrameAt({1, 2, 3});
  ASSERT_TRUE(f.Turn(0, 90, {0, 0, 1}));
  ExpectVec(f.right, {1, 0, 0}, "pitch 90 right");
  ExpectVec(f.up, {0, 0, 1}, "pitch 90 up");
  ExpectVec(f.normal, {0, -1, 0}, "pitch 90 normal");
  ExpectVec(f.origin, {1, 2, 3}, "origin kept");

  struct Side {
    int side;
    Vec3d right, normal;
  };
  const Side sides[] = {{0, {1, 0, 0}, {0, -1, 0}}, {1, {-1, 0, 0}, {0, 1, 0}}, {4, {1, 0, 0}, {0, 0, 1}},
                        {5, {1, 0, 0}, {0, 0, -1}}};
  for (const Side& s : sides) {
    double yaw = 0, pitch = 0;
    cv::SideViewAngles(s.side, 0, yaw, pitch);
    ViewFrame g;
    ASSERT_TRUE(cv::ViewFrameFromYawPitch({0, 0, 0}, yaw, pitch, g)) << s.side;
    ExpectVec(g.right, s.right, "side " + std::to_string(s.side) + " right");
    ExpectVec(g.normal, s.normal, "side " + std::to_string(s.side) + " normal");
  }
  double yaw = 0, pitch = 0;
  cv::SideViewAngles(2, 30, yaw, pitch);
  EXPECT_EQ(yaw, -60);
  EXPECT_EQ(pitch, 90);

  ViewFrame r = cv::CardinalFrame(3);
  const ViewFrame before = r;
  EXPECT_TRUE(r.Roll(0));
  ExpectVec(r.right, before.right, "roll 0");
  ASSERT_TRUE(r.Roll(90));
  ExpectVec(r.right, {0, 0, 1}, "roll 90 right");
  ExpectVec(r.normal, before.normal, "roll keeps the normal");
  EXPECT_FALSE(ViewFrame{}.Turn(10, 0, {0, 0, 1}));
  // An axis shorter than a nanometre is no axis, though it could be normalised.
  ViewFrame tiny = cv::PlanFrameAt({0, 0, 0});
  EXPECT_FALSE(tiny.Turn(10, 0, {0, 0, 1e-10}));
  EXPECT_TRUE(tiny.Turn(10, 0, {0, 0, 1e-8}));
  EXPECT_FALSE(cv::PlanFrameAt({0, 0, 0}).Roll(0) == false);

  EXPECT_TRUE(cv::IsPlanFrame(cv::PlanFrameAt({5, 5, 5})));
  EXPECT_FALSE(cv::IsPlanFrame(cv::CardinalFrame(3)));
  ExpectVec(cv::ToFrameCoordinates(cv::CardinalFrame(3), {2, -5, 7}), {2, 7, 5}, "south coordinates");
}

TEST(UcsViewFrames, AciPalette) {
  const std::pair<int, uint32_t> cases[] = {{0, 0x000000}, {1, 0x0000FF}, {7, 0xFFFFFF}, {10, 0x0000FF},
                                            {11, 0x7F7FFF}, {250, 0x545454}, {255, 0xF4F4F4}, {300, 0xFFFFFF},
                                            {-1, 0xFFFFFF}};
  for (const auto& [index, colour] : cases) EXPECT_EQ(AciToRgb(index), colour) << index;
}

TEST(UcsViewModel, DetachedViewGivesNoFrameRectOrCamera) {
  MainMonoUcsView view;
  ViewFrame f;
  double a, b, c, d;
  EXPECT_FALSE(view.GetViewFrame(f));
  EXPECT_FALSE(view.GetViewRect(a, b, c, d));
  const cv::UcsCamera cam = view.GetCamera();
  EXPECT_FALSE(cam.valid);
  ExpectVec(cam.direction, {0, 0, -1}, "direction");
  ExpectVec(cam.up, {0, 1, 0}, "up");
  EXPECT_EQ(cam.halfHeight, 1);
  EXPECT_FALSE(view.SetDigitizingPoint({1, 2, 3}));  // no drawing
  std::string error;
  DrafcoreApi empty;
  EXPECT_FALSE(view.Open(UcsAttachOptions{}, empty, nullptr, &error));
  EXPECT_EQ(error, "CAD drawing not loaded");
  int dummy = 0;
  EXPECT_FALSE(view.Open(UcsAttachOptions{}, empty, FakeHandle<CadDwg>(&dummy), &error));
  EXPECT_EQ(error, "Drafcore not loaded");
  EXPECT_FALSE(view.IsOpen());
}

TEST(UcsViewModel, FramingRecentringAndPanelPixels) {
  MainMonoUcsView view;
  MainMonoUcsView::Impl& m = cv::UcsImpl(view);
  // A 0 x 0 panel fits with aspect 1.
  ASSERT_TRUE(view.FitViewRect(0, 0, 10, 20, 0, "test"));
  EXPECT_DOUBLE_EQ(m.viewRect[0], -5);
  EXPECT_DOUBLE_EQ(m.viewRect[2], 15);
  EXPECT_TRUE(m.viewRectAbsolute);
  EXPECT_DOUBLE_EQ(m.pivot[0], 5);
  EXPECT_FALSE(view.FitViewRect(0, 0, 0, 5, 0, "empty"));

  // Table of fits: box, margin, panel -> rectangle.
  struct Fit {
    double box[4], margin;
    int w, h;
    double want[4];
  };
  const Fit fits[] = {
      {{0, 0, 100, 50}, 0, 200, 100, {0, 0, 100, 50}},
      {{0, 0, 100, 50}, 0.1, 200, 100, {-5, -2.5, 105, 52.5}},
      {{0, 0, 100, 100}, 0, 200, 100, {-50, 0, 150, 100}},   // widened to the panel
      {{0, 0, 100, 10}, -1, 100, 100, {0, -45, 100, 55}},    // a negative margin counts as none
  };
  for (const Fit& f : fits) {
    m.panelWidth = f.w, m.panelHeight = f.h;
    ASSERT_TRUE(view.FitViewRect(f.box[0], f.box[1], f.box[2], f.box[3], f.margin, "t"));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m.viewRect[i], f.want[i], 1e-9) << f.box[2] << " " << i;
  }

  // Recentring a rectangle of no height: 100 x 100 widened to the panel.
  m.panelWidth = 200, m.panelHeight = 100;
  m.viewRect[0] = 0, m.viewRect[1] = 5, m.viewRect[2] = 10, m.viewRect[3] = 5;
  m.viewRectAbsolute = false;
  m.RecenterOnPivot();
  EXPECT_DOUBLE_EQ(m.viewRect[0], -100);
  EXPECT_DOUBLE_EQ(m.viewRect[3], 50);
  EXPECT_FALSE(m.viewRectAbsolute);

  // Panel pixels onto the engine bitmap (at most 4096 a side).
  struct Pix {
    int w, h;
    double x, y;
    int px, py;
  };
  const Pix pix[] = {{5000, 2500, 4999, 2499, 4095, 2047}, {5000, 2500, -3, 10, 0, 8}, {640, 480, 320, 240, 320, 240}};
  for (const Pix& p : pix) {
    m.panelWidth = p.w, m.panelHeight = p.h;
    int32_t x = -1, y = -1;
    view.HostPixelToCadPixel(p.x, p.y, x, y);
    EXPECT_EQ(x, p.px) << p.w << " " << p.x;
    EXPECT_EQ(y, p.py) << p.w << " " << p.y;
  }
  int W = 0, H = 0;
  m.panelWidth = 5000, m.panelHeight = 2500;
  m.PaintSize(W, H);
  EXPECT_EQ(W, 4096);
  EXPECT_EQ(H, 2048);
}

// The drawing's extent frames the view only near the local origin: its centre
// at most 1,000,000 away in plan; farther, the host's rectangle serves.
TEST(UcsViewModel, AFarExtentGivesWayToTheHostRectangle) {
  static double centre[2];
  struct Case {
    double x, y;
    const char* source;
  } cases[] = {{900000, 0, "extentRect"}, {700000, 700000, "extentRect"}, {900000, 900000, "hostRect"},
               {1500000, 0, "hostRect"}};
  for (const Case& c : cases) {
    MainMonoUcsView view;
    MainMonoUcsView::Impl& m = cv::UcsImpl(view);
    int fake = 0;
    m.drawing = FakeHandle<CadDwg>(&fake);
    std::string said;
    view.SetLogSink([&](const std::string& line) { said += line + "\n"; });
    centre[0] = c.x, centre[1] = c.y;
    m.api.CadGetExtentRect = [](CadDwg, double* x0, double* y0, double* x1, double* y1) {
      *x0 = centre[0] - 50, *y0 = centre[1] - 50, *x1 = centre[0] + 50, *y1 = centre[1] + 50;
    };
    UcsAttachOptions o;
    o.hasHostRect = true;
    o.hostRect[0] = 0, o.hostRect[1] = 0, o.hostRect[2] = 10, o.hostRect[3] = 10;
    EXPECT_TRUE(view.FrameInitialView(o)) << c.x << " " << c.y;
    EXPECT_NE(said.find(std::string("frame source=") + c.source), std::string::npos) << c.x << " " << c.y << said;
    EXPECT_DOUBLE_EQ(m.LargestExtentSpan(), 100);
    m.api.CadGetExtentRect = nullptr;
    EXPECT_EQ(m.LargestExtentSpan(), -1) << "an engine without the extent";
  }
}

TEST(UcsViewModel, CameraAndDigitizingHeight) {
  MainMonoUcsView view;
  MainMonoUcsView::Impl& m = cv::UcsImpl(view);
  int fake = 0;
  m.drawing = FakeHandle<CadDwg>(&fake);  // the model steps below call no engine entry
  m.georef = true;
  m.localOrigin = {1000, 2000, 100};
  m.viewRect[0] = 1000, m.viewRect[1] = 2000, m.viewRect[2] = 1100, m.viewRect[3] = 2050;
  m.viewRectAbsolute = true;
  m.pivot = {1050, 2025, 130};
  cv::UcsCamera c = view.GetCamera();
  ASSERT_TRUE(c.valid);
  ExpectVec(c.position, {50, 25, 30}, "plan camera");
  ExpectVec(c.direction, {0, 0, -1}, "plan direction");
  EXPECT_DOUBLE_EQ(c.halfHeight, 25);

  // A facade frame: the camera stands at pivot + centre along right and up.
  m.orientFrame = cv::CardinalFrame(3);
  m.hasOrientFrame = true;
  m.viewRectAbsolute = false;
  m.viewRect[0] = -10, m.viewRect[1] = 0, m.viewRect[2] = 10, m.viewRect[3] = 4;
  c = view.GetCamera();
  ExpectVec(c.position, {50, 25, 32}, "facade camera");
  ExpectVec(c.direction, {0, 1, 0}, "facade direction");

  // Digitizing heights: world z with an oriented georeferenced frame, else the depth along the normal.
  ASSERT_TRUE(view.SetDigitizingPoint({5, 6, 7}));
  ExpectVec(m.digitizingPoint, {1005, 2006, 107}, "world point");
  EXPECT_DOUBLE_EQ(m.digitizingDispZ, 107);
  m.hasOrientFrame = false;
  ASSERT_TRUE(view.SetDigitizingPoint({5, 6, 7}));
  EXPECT_DOUBLE_EQ(m.digitizingDispZ, 107 - 130);  // plan: the point's height minus the pivot's
  m.drawing = nullptr;
}

// The projection reaches the engine once per change of frame or pivot, or when
// forced; a pivot that is not a number never does, and says why at each call.
TEST(UcsViewModel, TheProjectionIsSentOncePerChangeAndNeverWithANaN) {
  static int sent, pointed, regens;
  sent = pointed = regens = 0;
  MainMonoUcsView view;
  MainMonoUcsView::Impl& m = cv::UcsImpl(view);
  int fake = 0;
  m.drawing = FakeHandle<CadDwg>(&fake);
  m.api.CadViewSetProjection = [](CadDwg, CadHwnd, double, double, double, double, double, double) {
    return ++sent;
  };
  m.api.CadViewPoint = [](CadDwg, double, double, double) { return double(++pointed); };
  m.api.CadRegen = [](CadDwg) { return ++regens; };
  std::vector<std::string> lines;
  view.SetLogSink([&](const std::string& l) { lines.push_back(l); });
  m.georef = false;
  m.pivot = {10, 20, 30};

  m.SetProjection(false);
  EXPECT_EQ(sent, 0) << "no oriented frame";
  m.orientFrame = cv::CardinalFrame(3);
  m.hasOrientFrame = true;
  m.SetProjection(false);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(pointed, 1);
  EXPECT_EQ(regens, 1) << "a new frame outside an orbit, drawing in local coordinates";
  m.pivot[0] += 1e-10;
  m.SetProjection(false);
  EXPECT_EQ(sent, 1) << "the same frame and a pivot moved by 1e-10";
  m.SetProjection(true);
  EXPECT_EQ(sent, 2) << "forced";
  EXPECT_EQ(regens, 1) << "the frame did not change";
  m.pivot[0] += 1e-6;
  m.SetProjection(false);
  EXPECT_EQ(sent, 3) << "the pivot moved";

  const ViewFrame last = m.lastProjectedFrame;
  m.pivot[1] = std::nan("");
  m.orientFrame = cv::CardinalFrame(0);
  for (int call = 1; call <= 2; ++call) {
    m.SetProjection(true);
    EXPECT_EQ(sent, 3) << call;
    size_t said = 0;
    for (const std::string& l : lines)
      said += l.find("ERROR step=set_projection reason=non_finite_input") != std::string::npos;
    EXPECT_EQ(said, size_t(call)) << "one line per call";
  }
  EXPECT_EQ(m.lastProjectedFrame.normal, last.normal) << "the last projected frame is kept";
  m.drawing = nullptr;
}

// A drawing in local coordinates is seen through the wall UCS: made once, then
// turned and moved with the frame by whichever of the two setters the engine offers.
TEST(UcsViewModel, TheWallUcsFollowsTheFrameWithTheSettersOffered) {
  static int made, turned, moved, current;
  static Vec3d origin, normal;
  static int ucs = 0;
  for (int offered = 1; offered <= 3; ++offered) {  // bit 0: the axes setter, bit 1: the origin setter
    made = turned = moved = current = 0;
    origin = normal = {0, 0, 0};
    MainMonoUcsView view;
    MainMonoUcsView::Impl& m = cv::UcsImpl(view);
    int fake = 0;
    m.drawing = FakeHandle<CadDwg>(&fake);
    m.api.CadRegen = [](CadDwg) { return 0; };
    m.api.CadAddUCS_AxesA = [](CadDwg, const double*, const double*, const double*, const double*, const char* name) {
      ++made;
      EXPECT_STREQ(name, "QV3D_WALL");
      return FakeHandle<CadUCS>(&ucs);
    };
    m.api.CadSetCurUCS = [](CadDwg, CadUCS u) {
      ++current;
      return u;
    };
    if (offered & 1)
      m.api.CadUCSSetRotMatAxes = [](CadUCS, const double*, const double*, const double* z) {
        ++turned;
        normal = {z[0], z[1], z[2]};
      };
    if (offered & 2)
      m.api.CadUCSSetOrigin = [](CadUCS, double x, double y, double z) {
        ++moved;
        origin = {x, y, z};
      };
    m.georef = false;
    m.hasOrientFrame = true;
    m.orientFrame = cv::CardinalFrame(3);
    m.pivot = {1, 2, 3};
    m.ApplyWallProjection();
    EXPECT_EQ(made, 1) << offered;
    m.orientFrame = cv::CardinalFrame(0);
    m.pivot = {4, 5, 6};
    m.ApplyWallProjection();
    EXPECT_EQ(made, 1) << offered << ": the UCS is made once";
    EXPECT_EQ(current, 2) << offered;
    EXPECT_EQ(turned, (offered & 1) ? 1 : 0) << offered;
    if (offered & 1) ExpectVec(normal, {1, 0, 0}, "the new frame's normal");
    EXPECT_EQ(moved, (offered & 2) ? 1 : 0) << offered;
    if (offered & 2) ExpectVec(origin, {4, 5, 6}, "the new pivot");
    m.drawing = nullptr;
  }
}

TEST(UcsViewModel, NavigationSetters) {
  MainMonoUcsView view;
  MainMonoUcsView::Impl& m = cv::UcsImpl(view);
  int fake = 0;
  m.drawing = FakeHandle<CadDwg>(&fake);
  m.cadWindow = FakeHandle<CadHwnd>(&fake);  // PanPixels and ZoomAtPixel want an attached view; they call no engine entry
  m.georef = false;
  m.panelWidth = 200, m.panelHeight = 100;
  m.viewRect[0] = 0, m.viewRect[1] = 0, m.viewRect[2] = 100, m.viewRect[3] = 50;
  view.ZoomAtPixel(100, 50, 0.5);
  EXPECT_DOUBLE_EQ(m.viewRect[0], 25);
  EXPECT_DOUBLE_EQ(m.viewRect[1], 12.5);
  EXPECT_DOUBLE_EQ(m.viewRect[2], 75);
  EXPECT_DOUBLE_EQ(m.viewRect[3], 37.5);
  m.panelWidth = 1000, m.panelHeight = 500;
  m.viewRect[0] = 0, m.viewRect[1] = 0, m.viewRect[2] = 100, m.viewRect[3] = 50;
  view.PanPixels(10, 0);
  EXPECT_DOUBLE_EQ(m.viewRect[0], 1);
  EXPECT_DOUBLE_EQ(m.viewRect[2], 101);

  std::vector<std::string> lines;
  view.SetLogSink([&](const std::string& l) { lines.push_back(l); });
  m.viewRectAbsolute = false;
  m.repaintNeeded = false;
  view.SetViewRectAbsolute(1, 2, 3, 4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[mmu] view rect cad absolute=[1.000000,2.000000 .. 3.000000,4.000000]");
  m.repaintNeeded = false;
  view.SetViewRectAbsolute(1, 2, 3, 4);  // the same absolute rectangle: nothing
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_FALSE(m.repaintNeeded);

  // An invalid frame changes nothing; a facade frame without georef centres the rectangle on the pivot.
  view.SetOrientFrame(ViewFrame{});
  EXPECT_FALSE(m.hasOrientFrame);
  m.rebuiltSinceReset = true;
  view.SetOrientFrame(cv::CardinalFrame(2));
  EXPECT_TRUE(m.hasOrientFrame);
  EXPECT_FALSE(m.rebuiltSinceReset);
  EXPECT_DOUBLE_EQ(m.viewRect[0], -1);
  EXPECT_DOUBLE_EQ(m.viewRect[3], 1);
  view.SetPanelSize(0, 0);
  EXPECT_EQ(m.panelWidth, 1);
  EXPECT_EQ(m.panelHeight, 1);
  m.drawing = nullptr;
  m.cadWindow = nullptr;
}

// A fake engine that records what the view hands it.
struct FakeEngine {
  static inline std::vector<std::string> calls;
  static inline int paletteCalls = 0;
  static inline uint32_t colour10 = 0, lastIndex = 0, lastColour = 0;
  static inline int tool = 0, waiting = 0;
  static int Execute(CadDwg, CadHwnd, int cmd) {
    calls.push_back("execute " + std::to_string(cmd));
    return 1;
  }
  static uint32_t SetColor(int index, uint32_t rgb) {
    ++paletteCalls;
    if (index == 10) colour10 = rgb;
    lastIndex = static_cast<uint32_t>(index), lastColour = rgb;
    return 0;
  }
  static void KeyDown(CadDwg, CadHwnd, int key, int flags) {
    calls.push_back("down " + std::to_string(key) + " " + std::to_string(flags));
  }
  static void KeyUp(CadDwg, CadHwnd, int key, int) { calls.push_back("up " + std::to_string(key)); }
  static int PutValue(CadDwg, const char* text, int code) {
    calls.push_back("value '" + std::string(text) + "' " + std::to_string(code));
    return 1;
  }
  static int HasActiveTool(CadDwg) { return tool; }
  static int HasWaitTool(CadDwg) { return waiting; }
  static int Update(CadDwg) { return 1; }
  static int SelCount(CadDwg) { return 0; }
};

class UcsViewCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    FakeEngine::calls.clear();
    FakeEngine::paletteCalls = 0, FakeEngine::tool = 0, FakeEngine::waiting = 0;
    m_.drawing = FakeHandle<CadDwg>(&fake_);
    m_.cadWindow = FakeHandle<CadHwnd>(&fake_);
    m_.api.CadExecute = &FakeEngine::Execute;
    m_.api.CadSetColor = &FakeEngine::SetColor;
    m_.api.CadWinKeyDown = &FakeEngine::KeyDown;
    m_.api.CadWinKeyUp = &FakeEngine::KeyUp;
    m_.api.CadToolPutValue = &FakeEngine::PutValue;
    m_.api.CadHasActiveTool = &FakeEngine::HasActiveTool;
    m_.api.CadHasWaitTool = &FakeEngine::HasWaitTool;
    m_.api.CadUpdate = &FakeEngine::Update;
    m_.api.CadSelCount = &FakeEngine::SelCount;
    view_.SetLogSink([this](const std::string& l) { lines_.push_back(l); });
  }
  void TearDown() override {
    m_.gripEntity = nullptr;
    m_.drawing = nullptr;
    m_.cadWindow = nullptr;
  }
  void ArmGrip() { m_.gripEntity = &fake_, m_.gripIndex = 2; }
  // Index of the first logged line that holds the text, -1 when none does.
  int LineOf(const std::string& text) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

  int fake_ = 0;
  MainMonoUcsView view_;
  MainMonoUcsView::Impl& m_ = cv::UcsImpl(view_);
  std::vector<std::string> lines_;
};

TEST_F(UcsViewCommandsTest, ACommandEndsAnArmedGripDragAndDrawingCommandsLoadThePalette) {
  ArmGrip();
  m_.selectArmed = true;
  ASSERT_TRUE(view_.ExecuteCommand(205));
  EXPECT_FALSE(m_.GripArmed());
  EXPECT_FALSE(m_.selectArmed);
  EXPECT_EQ(m_.lastCommand, 205u);
  const int disarmed = LineOf("[main-mono-ucs] grip_cancel disarmed");
  const int start = LineOf("[main-mono-ucs] grip_cancel reason=command_start cmd=205");
  ASSERT_GE(disarmed, 0);
  EXPECT_GT(start, disarmed);
  EXPECT_GE(LineOf("ExecuteCommand cmd=205 toolActive=0"), 0);
  EXPECT_EQ(FakeEngine::calls, std::vector<std::string>{"execute 205"});
  // The whole palette, then the key colour of the background at index 0.
  EXPECT_EQ(FakeEngine::paletteCalls, 256);
  EXPECT_EQ(FakeEngine::colour10, 0x0000FFu);
  EXPECT_EQ(FakeEngine::lastIndex, 0u);
  EXPECT_EQ(FakeEngine::lastColour, 0x112233u);

  const std::pair<int, bool> commands[] = {{201, true},  {208, false}, {210, false}, {224, true},  {227, false},
                                           {239, true},  {242, true},  {292, false}, {296, true},  {5058, true}};
  for (const auto& [cmd, palette] : commands) {
    FakeEngine::paletteCalls = 0;
    ASSERT_TRUE(view_.ExecuteCommand(cmd));
    EXPECT_EQ(FakeEngine::paletteCalls > 0, palette) << cmd;
  }

  // A table without the command entry runs nothing.
  FakeEngine::calls.clear();
  m_.api.CadExecute = nullptr;
  EXPECT_FALSE(view_.ExecuteCommand(205));
  EXPECT_TRUE(FakeEngine::calls.empty());
}

TEST_F(UcsViewCommandsTest, EnterSpaceAndEscapeHaveTheirOwnRoadsOnlyOnKeyDown) {
  struct Case {
    const char* what;
    int key;
    bool down, tool, grip;
    std::vector<std::string> engine;
    bool gripAfter;
  };
  const Case cases[] = {
      {"Enter without a tool", 13, true, false, false, {"down 13 0"}, false},
      {"Space with a tool confirms the prompt", 32, true, true, false, {"value '' 1"}, false},
      {"Enter up with a tool", 13, false, true, false, {"up 13"}, false},
      {"Escape with an armed grip", 27, true, false, true, {}, false},
      {"Escape up with an armed grip", 27, false, false, true, {"up 27"}, true},
      {"Escape without a grip", 27, true, false, false, {"down 27 0"}, false},
  };
  for (const Case& c : cases) {
    FakeEngine::calls.clear();
    FakeEngine::tool = c.tool ? 1 : 0;
    m_.gripEntity = nullptr, m_.gripIndex = -1;
    if (c.grip) ArmGrip();
    m_.selectArmed = true;
    view_.SendKey(c.key, c.down);
    EXPECT_EQ(FakeEngine::calls, c.engine) << c.what;
    EXPECT_EQ(m_.GripArmed(), c.gripAfter) << c.what;
    if (c.key == 27 && c.down && !c.grip) EXPECT_FALSE(m_.selectArmed) << c.what;
    if (c.key == 27 && !c.down) EXPECT_TRUE(m_.selectArmed) << c.what;
  }
}

// The main view and a UCS view on one drawing.
class UcsViewEngineTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    if (NotReady()) return;
    ASSERT_TRUE(SaveDrawing(folder_ / "facade.vec", [&](CadDwg d) {
      api_.CadEntityPutColor(api_.CadAddLine(d, 10, 10, 0, 90, 10, 0), 1);   // in the plan
      api_.CadEntityPutColor(api_.CadAddLine(d, 20, 50, 0, 20, 50, 40), 3);  // upright
    }, &path_));
    main_.UseEngineTable(api_);
    MainMonoWcsView::OpenOptions o;
    o.path = path_;
    o.width = 200, o.height = 100;
    o.hostRectValid = true;
    o.hostXmin = 0, o.hostYmin = 0, o.hostXmax = 199, o.hostYmax = 99;
    std::string error;
    ASSERT_TRUE(main_.Open(o, &error)) << error;
    ucs_.SetLogSink([this](const std::string& l) { lines_.push_back(l); });
  }
  void TearDown() override {
    ucs_.Close();
    main_.Close();
    EngineGlTest::TearDown();
  }
  int Opaque(const MainMonoUcsView& v) {
    int32_t w = 0, h = 0;
    const std::vector<uint8_t>& px = v.PaintedPixels(w, h);
    int n = 0;
    for (size_t i = 3; i < px.size(); i += 4) n += px[i] == 255;
    return n;
  }
  // A view from the south on the drawing, 60 units high around (50, 0, 20).
  UcsAttachOptions FromTheSouth() const {
    UcsAttachOptions o;
    o.drawingPath = path_;
    o.georef = false;
    o.viewKind = 3;
    o.hasCentre = true;
    o.centre[0] = 50, o.centre[1] = 0;
    o.groundZ = 20;
    o.halfHeight = 30;
    o.aspect = 2;
    return o;
  }
  // Attaches the view in its default, georeferenced form to a 200 x 100 panel.
  testing::AssertionResult OpenGeoreferenced() {
    ucs_.SetPanelSize(200, 100);
    std::string error;
    if (ucs_.Open(UcsAttachOptions{}, *main_.Api(), main_.Drawing(), &error)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << error;
  }
  // Attaches the view georeferenced, paints it once and gives the plan line
  // (null when the attach failed).
  CadEnt OpenOnThePlanLine() {
    if (!OpenGeoreferenced()) return nullptr;
    ucs_.Render();
    return api_.CadGetFirstEntity(main_.Drawing());
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  TestFolder folder_;
  std::string path_;
  MainMonoWcsView main_;
  MainMonoUcsView ucs_;
  std::vector<std::string> lines_;
};

TEST_F(UcsViewEngineTest, AttachesPaintsAlongItsFrameAndLeavesTheMainViewAlone) {
  if (NotReady()) return;
  main_.SetImageSize(200, 100);
  main_.Update();
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> planBefore = main_.PaintedPixels(w, h);
  ASSERT_EQ(w, 200);
  double before[4];
  ASSERT_TRUE(main_.GetViewRect(before[0], before[1], before[2], before[3]));
  const UcsAttachOptions o = FromTheSouth();
  std::string error;
  ASSERT_TRUE(ucs_.Open(o, *main_.Api(), main_.Drawing(), &error)) << error;
  EXPECT_TRUE(Logged("[mmu] attached shared hDwg"));
  EXPECT_TRUE(Logged("init framing rect=[-60.000000,-30.000000 .. 60.000000,30.000000]"));
  ucs_.SetPanelSize(240, 120);
  ucs_.Render();
  ASSERT_NE(ucs_.TextureId(), 0u);
  const int seen = Opaque(ucs_);
  EXPECT_GT(seen, 40);  // the upright line stands 40 units tall in a 60-unit-high view

  // The main view still has its own rectangle and paints the plan as before.
  double after[4];
  ASSERT_TRUE(main_.GetViewRect(after[0], after[1], after[2], after[3]));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(after[i], before[i], 1e-6) << i;
  main_.RequestRepaint();
  main_.Update();
  EXPECT_TRUE(main_.PaintedPixels(w, h) == planBefore) << "the plan paints as before";

  // An edit through the main view shows in the UCS view at its next paint.
  CadDwg d = main_.Drawing();
  main_.Api()->CadAddLine(d, 80, 50, 0, 80, 50, 40);
  main_.RefreshAfterEdit();
  ucs_.RequestRepaint();
  ucs_.Render();
  EXPECT_GT(Opaque(ucs_), seen + 30);

  ucs_.Close();
  EXPECT_FALSE(ucs_.IsOpen());
  EXPECT_TRUE(main_.IsOpen());
  // Closed, the view gives no frame, rectangle or camera.
  ViewFrame f;
  double r[4];
  EXPECT_FALSE(ucs_.GetViewFrame(f));
  EXPECT_FALSE(ucs_.GetViewRect(r[0], r[1], r[2], r[3]));
  EXPECT_FALSE(ucs_.GetCamera().valid);
  Vec3d centre;
  EXPECT_FALSE(ucs_.ViewCentre(centre));
}

// Attaching to a drawing with nothing left in it adds and erases a 1 mm line
// so the engine builds its display, and the drawing stays unmodified.
TEST_F(UcsViewEngineTest, AttachingToAnEmptyDrawingWarmsItUpAndLeavesItUnmodified) {
  if (NotReady()) return;
  CadDwg d = main_.Drawing();
  std::vector<CadEnt> all;
  for (CadEnt e = api_.CadGetFirstEntity(d); e; e = api_.CadGetNextEntity(d, e)) all.push_back(e);
  ASSERT_EQ(all.size(), 2u);
  for (CadEnt e : all) api_.CadEntityErase(e, 1);
  api_.CadPutDirty(d, 1);
  ASSERT_TRUE(ucs_.Open(FromTheSouth(), *main_.Api(), d, nullptr)) << ucs_.LastError();
  EXPECT_TRUE(Logged("[mmu] first-entity warmup applied"));
  EXPECT_EQ(api_.CadGetDirty(d), 0);
  int live = 0;
  for (CadEnt e = api_.CadGetFirstEntity(d); e; e = api_.CadGetNextEntity(d, e)) live += !api_.CadEntityGetDeleted(e);
  EXPECT_EQ(live, 0) << "the warm-up line is erased again";

  // A drawing with entities is left as it is.
  api_.CadAddLine(d, 0, 0, 0, 5, 0, 0);
  api_.CadPutDirty(d, 1);
  lines_.clear();
  ASSERT_TRUE(ucs_.Open(FromTheSouth(), *main_.Api(), d, nullptr)) << ucs_.LastError();
  EXPECT_FALSE(Logged("first-entity warmup"));
  EXPECT_EQ(api_.CadGetDirty(d), 1);
}

// An engine whose regeneration drops the selection, as a regen of the display
// lists may while a command gathers its entities.
decltype(DrafcoreApi::CadRegen) g_regen = nullptr;
decltype(DrafcoreApi::CadSelClear) g_selClear = nullptr;
int RegenDroppingTheSelection(CadDwg d) {
  const int r = g_regen(d);
  g_selClear(d);
  return r;
}

// A regen while a tool runs gives the tool its selection back.
TEST_F(UcsViewEngineTest, ARegenWhileAToolRunsKeepsItsSelection) {
  if (NotReady()) return;
  CadDwg d = main_.Drawing();
  ASSERT_TRUE(ucs_.Open(FromTheSouth(), *main_.Api(), d, nullptr)) << ucs_.LastError();
  std::vector<CadEnt> all;
  for (CadEnt e = api_.CadGetFirstEntity(d); e; e = api_.CadGetNextEntity(d, e)) all.push_back(e);
  ASSERT_EQ(all.size(), 2u);
  api_.CadSelectEntity(d, all[1], 1);
  ASSERT_TRUE(ucs_.ExecuteCommand(313));  // move: the selection waits for its base point
  ASSERT_TRUE(ucs_.HasActiveTool());
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  g_regen = m.api.CadRegen, g_selClear = m.api.CadSelClear;
  m.api.CadRegen = &RegenDroppingTheSelection;
  lines_.clear();
  m.RegenKeepSelection("execute");
  m.api.CadRegen = g_regen;
  EXPECT_TRUE(api_.CadEntityGetSelected(d, all[1]));
  EXPECT_FALSE(api_.CadEntityGetSelected(d, all[0]));
  EXPECT_TRUE(Logged("wall-display-regen kept the running tool's selection: 1 of 1 entities selected again"));
  EXPECT_TRUE(Logged("wall-display-regen reason=execute toolActive=1 georefOblique=0 ents=2"));
  ucs_.SendKey(27, true);
}

// A layer the operator switched off keeps its entities hidden: the attach
// counts it and leaves it as saved.
TEST_F(UcsViewEngineTest, AttachCountsTheLayersLeftOffWithEntities) {
  if (NotReady()) return;
  CadDwg d = main_.Drawing();
  CadLayer current = api_.CadGetCurLayer(d);
  CadLayer off = api_.CadAddLayer(d, "SPENTO", 7, 0, -1);
  ASSERT_NE(off, nullptr);
  api_.CadSetCurLayer(d, off);
  ASSERT_NE(api_.CadAddLine(d, 0, 0, 0, 5, 5, 0), nullptr);
  api_.CadSetCurLayer(d, current);
  api_.CadLayerPutVisible(off, 0);
  std::string error;
  ASSERT_TRUE(ucs_.Open(FromTheSouth(), *main_.Api(), d, &error)) << error;
  EXPECT_TRUE(Logged("[mmu] layers off with entities=1 (operator choice: left as saved)"));
  EXPECT_FALSE(api_.CadLayerGetVisible(off));
}

TEST_F(UcsViewEngineTest, GeoreferencedAttachFramesTheDrawingExtent) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  EXPECT_TRUE(Logged("frame source=raw span="));
  double r[4];
  ASSERT_TRUE(ucs_.GetViewRect(r[0], r[1], r[2], r[3]));
  EXPECT_NEAR((r[0] + r[2]) / 2, 50, 1e-9);  // lines from x 10 to 90
  EXPECT_NEAR((r[1] + r[3]) / 2, 30, 1e-9);  // and y 10 to 50
  ucs_.Render();
  EXPECT_GT(Opaque(ucs_), 50);
  // Enter with no tool reaches the engine as a key; the palette reloads for a drawing command.
  EXPECT_TRUE(ucs_.ExecuteCommand(205));
  EXPECT_TRUE(Logged("ExecuteCommand cmd=205 toolActive=1"));
  ucs_.SendKey(27, true);
  EXPECT_FALSE(ucs_.HasActiveTool());
}

// The walk of the drawing frames the view only with every entry of its reading
// set offered; an engine lacking one frames by its own extent.
TEST_F(UcsViewEngineTest, TheExtentWalkNeedsItsWholeReadingSet) {
  if (NotReady()) return;
  struct Case {
    const char* entry;
    void (*drop)(DrafcoreApi&);
  };
  const Case cases[] = {
      {"CadLayerGetName", [](DrafcoreApi& a) { a.CadLayerGetName = nullptr; }},
      {"CadTextGetText", [](DrafcoreApi& a) { a.CadTextGetText = nullptr; }},
      {"CadArcGetRadius", [](DrafcoreApi& a) { a.CadArcGetRadius = nullptr; }},
      {"CadPointGetCoord", [](DrafcoreApi& a) { a.CadPointGetCoord = nullptr; }},
  };
  for (const Case& c : cases) {
    DrafcoreApi api = *main_.Api();
    c.drop(api);
    lines_.clear();
    ucs_.SetPanelSize(200, 100);
    std::string error;
    ASSERT_TRUE(ucs_.Open(UcsAttachOptions{}, api, main_.Drawing(), &error)) << c.entry << ": " << error;
    EXPECT_FALSE(Logged("frame source=raw")) << c.entry;
    EXPECT_TRUE(Logged("frame source=extentRect")) << c.entry;
    double r[4];
    ASSERT_TRUE(ucs_.GetViewRect(r[0], r[1], r[2], r[3])) << c.entry;
    EXPECT_NEAR((r[0] + r[2]) / 2, 50, 1e-6) << c.entry;
    EXPECT_NEAR((r[1] + r[3]) / 2, 30, 1e-6) << c.entry;
    ucs_.Close();
  }
}

// A circle standing in a wall keeps its centre in its own plane's frame: the
// extent counts the centre where it lies in the world.
TEST_F(UcsViewEngineTest, TheExtentTakesAnUprightCircleAtItsWorldCentre) {
  if (NotReady()) return;
  const double southward[3] = {0, -1, 0};
  ASSERT_NE(api_.CadAddCircleA(main_.Drawing(), 150, 80, 5, 3, southward), nullptr);
  ASSERT_TRUE(OpenGeoreferenced());
  EXPECT_TRUE(Logged("frame source=raw span="));
  double r[4];
  ASSERT_TRUE(ucs_.GetViewRect(r[0], r[1], r[2], r[3]));
  EXPECT_NEAR((r[0] + r[2]) / 2, 80, 1e-9);  // x from 10 to 150
  EXPECT_NEAR((r[1] + r[3]) / 2, 45, 1e-9);  // y from 10 to 80
}

// The project drawing is no survey sheet the opening cleans: entering the 3D
// view around one place erases nothing that lies far from it.
TEST_F(UcsViewEngineTest, AttachingLeavesFarEntitiesInTheDrawing) {
  if (NotReady()) return;
  CadEnt far = api_.CadAddLine(main_.Drawing(), 6000, 0, 0, 6001, 0, 0);
  ASSERT_NE(far, nullptr);
  ASSERT_TRUE(OpenGeoreferenced());
  EXPECT_FALSE(api_.CadEntityGetDeleted(far));
}

// A current layer that is the cloud frame's is no place to draw: the attach
// makes another current.
TEST_F(UcsViewEngineTest, AttachLeavesAUsableCurrentLayer) {
  if (NotReady()) return;
  CadDwg d = main_.Drawing();
  CadLayer frame = api_.CadAddLayer(d, "QV3D_CLOUD_BOUNDS", 7, 0, -1);
  ASSERT_NE(frame, nullptr);
  api_.CadSetCurLayer(d, frame);
  std::string error;
  ASSERT_TRUE(ucs_.Open(FromTheSouth(), *main_.Api(), d, &error)) << error;
  CadLayer now = api_.CadGetCurLayer(d);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, frame);
  EXPECT_EQ(lumetra::cadhost::EngineLayerName(api_, now), "0");
}

// The cloud's frame layer (named in any case) is no drawing content: a drawing
// with nothing else counts as empty.
TEST_F(UcsViewEngineTest, TheCloudFrameAloneIsNoDrawingContent) {
  if (NotReady()) return;
  CadDwg d = main_.Drawing();
  std::string error;
  ASSERT_TRUE(ucs_.Open(FromTheSouth(), *main_.Api(), d, &error)) << error;
  const MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  EXPECT_TRUE(m.HasLiveEntities());
  for (CadEnt e = api_.CadGetFirstEntity(d); e; e = api_.CadGetNextEntity(d, e)) api_.CadEntityErase(e, 1);
  EXPECT_FALSE(m.HasLiveEntities()) << "erased entities count for nothing";
  api_.CadSetCurLayer(d, api_.CadAddLayer(d, "qv3d_Cloud_Bounds", 7, 0, -1));
  api_.CadAddLine(d, 0, 0, 0, 100, 100, 0);
  EXPECT_FALSE(m.HasLiveEntities()) << "the cloud's frame";
  api_.CadSetCurLayer(d, api_.CadAddLayer(d, "walls", 7, 0, -1));
  api_.CadAddLine(d, 0, 0, 0, 0, 0, 10);
  EXPECT_TRUE(m.HasLiveEntities());
}

// Pixels of the painted picture that are opaque.
int OpaqueAt(const MainMonoUcsView& v, int x, int y) {
  int32_t w = 0, h = 0;
  const std::vector<uint8_t>& px = v.PaintedPixels(w, h);
  return px[(size_t(y) * w + x) * 4 + 3];
}

// The engine's cursor graphics show over the picture: the selection window
// that a press on empty space starts follows the mouse; an armed grip is
// marked with an amber square.
TEST_F(UcsViewEngineTest, SelectionWindowAndArmedGripShow) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  ucs_.Render();
  ASSERT_EQ(OpaqueAt(ucs_, 125, 40), 0);
  ASSERT_EQ(OpaqueAt(ucs_, 100, 55), 0);
  ucs_.SendMouseButton(0, true, 100, 40, 0);
  ucs_.SendMouseButton(0, false, 100, 40, 0);
  ucs_.Render();
  ASSERT_TRUE(Logged("select_by_rect armed"));
  ucs_.SendMouseMove(150, 70, 0);
  ucs_.Render();
  EXPECT_EQ(OpaqueAt(ucs_, 125, 40), 255) << "the window's top edge";
  EXPECT_EQ(OpaqueAt(ucs_, 100, 55), 255) << "the window's left edge";
  EXPECT_EQ(OpaqueAt(ucs_, 125, 55), 0) << "inside the window";
  ucs_.SendKey(27, true);

  // An armed grip of the plan line.
  CadDwg d = main_.Drawing();
  CadEnt line = api_.CadGetFirstEntity(d);
  ASSERT_NE(line, nullptr);
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  m.gripEntity = line;
  m.gripIndex = 0;
  ucs_.RequestRepaint();
  ucs_.Render();
  int32_t w = 0, h = 0;
  EXPECT_GE(CountColour(ucs_.PaintedPixels(w, h), 0xFF, 0xDC, 0x28), 9) << "the marker of a 3-pixel grip";
  m.gripEntity = nullptr;
  m.gripIndex = -1;
}

// While a tool runs, each move shows its band from the point given to the mouse.
TEST_F(UcsViewEngineTest, ARunningToolShowsItsBandToTheMouse) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  ucs_.Render();
  ASSERT_TRUE(ucs_.ExecuteCommand(205));
  ucs_.SendMouseMove(60, 40, 0);
  ucs_.SendMouseButton(0, true, 60, 40, 0);
  ucs_.SendMouseButton(0, false, 60, 40, 0);
  ucs_.Render();
  ASSERT_TRUE(ucs_.HasActiveTool());
  ASSERT_EQ(OpaqueAt(ucs_, 100, 40), 0);
  ucs_.SendMouseMove(140, 40, 0);
  ucs_.Render();
  EXPECT_EQ(OpaqueAt(ucs_, 100, 40), 255) << "the band halfway";
  ucs_.SendMouseMove(140, 70, 0);
  ucs_.Render();
  EXPECT_EQ(OpaqueAt(ucs_, 100, 55), 255) << "the band to the new place";
  EXPECT_EQ(OpaqueAt(ucs_, 100, 40), 0) << "the band to the old place is gone";
  ucs_.SendKey(27, true);
}

int g_engineMoves = 0, g_focusReturns = 0;
void CountingMouseMove(CadDwg, CadHwnd, unsigned, int, int, int) { ++g_engineMoves; }
void CountingKillFocus(CadDwg, CadHwnd) { ++g_focusReturns; }

// With no tool, no grips and nothing armed a move never reaches the engine: it
// asks for a cursor redraw and hands the keys back to the owner's window.
TEST_F(UcsViewEngineTest, AnIdleMoveOnlyRedrawsTheCursorAndGivesTheFocusBack) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  ucs_.Render();
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  ASSERT_FALSE(ucs_.IsEditing());
  m.api.CadWinMouseMove = &CountingMouseMove;
  m.api.CadWinKillFocus = &CountingKillFocus;
  g_engineMoves = g_focusReturns = 0;
  m.cursorRedraw = false;
  ucs_.SendMouseMove(120, 60, 0);
  EXPECT_EQ(g_engineMoves, 0);
  EXPECT_EQ(g_focusReturns, 1);
  EXPECT_TRUE(m.cursorRedraw);
  m.api.CadWinMouseMove = main_.Api()->CadWinMouseMove;
  m.api.CadWinKillFocus = main_.Api()->CadWinKillFocus;
}

// The white cross marks the mouse only where the engine draws its cursor; a
// move then changes the picture at the mouse and nowhere far from it.
TEST_F(UcsViewEngineTest, TheCursorCrossNeedsTheEnginesCursorDrawing) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  ucs_.Render();
  ASSERT_EQ(OpaqueAt(ucs_, 30, 80), 0);
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  m.api.CadWinDrawCursor = nullptr;
  ucs_.SendMouseMove(30, 80, 0);
  ucs_.Render();
  EXPECT_EQ(OpaqueAt(ucs_, 30, 80), 0) << "no cursor without the engine's cursor drawing";
  m.api.CadWinDrawCursor = main_.Api()->CadWinDrawCursor;
  ucs_.SendMouseMove(30, 80, 0);
  ucs_.Render();
  EXPECT_EQ(OpaqueAt(ucs_, 30, 80), 255) << "the cross at the mouse";
  EXPECT_EQ(OpaqueAt(ucs_, 30 + 12, 80), 0) << "the cross is short";
}

std::vector<double> g_dispZ;
void (*g_realSetDispZ)(CadDwg, double) = nullptr;
void RecordingSetDispZ(CadDwg d, double z) {
  g_dispZ.push_back(z);
  g_realSetDispZ(d, z);
}

// A height typed for digitizing becomes the display height, given again after
// the projection while a selection shows its grips, and the pointer is
// replayed at it.
TEST_F(UcsViewEngineTest, ADigitizingHeightReachesTheGripsOfTheSelection) {
  if (NotReady()) return;
  CadEnt line = OpenOnThePlanLine();
  ASSERT_NE(line, nullptr);
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  CadDwg d = main_.Drawing();
  api_.CadSelectEntity(d, line, 1);
  api_.CadSelMakeGrips(d);
  ASSERT_GT(api_.CadCountSelGrips(d), 0);
  ucs_.SendMouseMove(120, 60, 0);
  g_realSetDispZ = main_.Api()->CadSetDispZ;
  m.api.CadSetDispZ = &RecordingSetDispZ;
  g_dispZ.clear();
  const bool georef = m.georef;
  const Vec3d origin = m.localOrigin;
  m.georef = false;
  m.localOrigin = {0, 0, 100};
  const bool taken = ucs_.SetDigitizingZ(105.25);
  m.api.CadSetDispZ = g_realSetDispZ;
  m.georef = georef;
  m.localOrigin = origin;
  ASSERT_TRUE(taken);
  EXPECT_DOUBLE_EQ(m.digitizingDispZ, 5.25);
  // Taken, given before and after the projection for the grips, and after the replayed move.
  EXPECT_EQ(g_dispZ, (std::vector<double>{5.25, 5.25, 5.25, 5.25}));
  api_.CadSelClear(d);
}

// The diagnostic switch is read once per process, so each setting runs in a
// child process of its own (gtest's re-executing death-test style).
TEST_F(UcsViewEngineTest, ProbesWriteTheirLinesOnlyWithTheDiagnosticSwitch) {
  if (NotReady()) return;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [this](bool on) {
    setenv("QV3D_MMU_DIAG", on ? "1" : "true", 1);
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    auto count = [&](const std::string& text) {
      int n = 0;
      for (const auto& l : lines_) n += l.find(text) != std::string::npos;
      return n;
    };
    const UcsAttachOptions o = FromTheSouth();
    std::string error;
    check(ucs_.Open(o, *main_.Api(), main_.Drawing(), &error), "open: " + error);
    ucs_.SetPanelSize(240, 120);
    ucs_.Repaint(240, 120);
    cv::MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
    const DrafcoreApi& api = *main_.Api();
    CadDwg d = main_.Drawing();
    // A polyline rising 5 units, then a flat one of 12 vertices, then a line.
    api.CadClearVertices();
    for (int i = 0; i < 3; ++i) api.CadAddVertex(10 + 20 * i, 50, 2.5 * i, 0);
    api.CadAddPolyline(d, 0, 0);
    m.CommitProbe();
    api.CadClearVertices();
    for (int i = 0; i < 12; ++i) api.CadAddVertex(10 + 5 * i, 50, 20, 0);
    api.CadAddPolyline(d, 0, 0);
    m.CommitProbe();
    m.RightButtonProbe("probe_test");
    m.GripSnapProbe();
    m.mouseX = 120, m.mouseY = 60;
    m.DigitizingClickProbe(true);
    m.CursorWarning("first");
    m.CursorWarning("second");
    const std::string names[] = {"S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
    for (const auto& n : names) cv::MainMonoUcsView::Impl::AddHoverSegment(n.c_str(), 2);
    cv::MainMonoUcsView::Impl::CountHoverFrame();
    m.ReportHoverSegments();  // starts the clock
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    m.ReportHoverSegments();
    // A running tool: the first move is probed before and after the engine sees it.
    ucs_.ExecuteCommand(205);
    ucs_.SendMouseMove(120, 60);
    ucs_.SendKey(27, true);
    api.CadAddLine(d, 0, 50, 0, 5, 50, 0);
    check(m.PolylineDiagnostics() == "last-not-polyline", "last entity a line: " + m.PolylineDiagnostics());

    struct Case {
      const char* text;
      int onCount;  // lines with the switch on
      bool diagnostic;
    };
    const Case cases[] = {
        {"[mmu] axis-probe render=(240,120) arbitrary=0 cardinal=3", 1, true},
        {"[mmu] axis-probe center win=(", 1, true},
        {"[mmu] axis-probe +right win=(", 1, true},
        {"[mmu] axis-probe +up win=(", 1, true},
        {"[mmu] [mmu-digitizing-probe] commit stored PLINE n=3 zMin=0.0000 zMax=5.0000 zRange=5.0000 "
         "v0=(10.000,50.000,0.000) v1=(30.000,50.000,2.500) v2=(50.000,50.000,5.000)",
         1, true},
        // Once asked here, once when Escape ends the running tool.
        {"[mmu] [mmu-digitizing-probe] commit stored PLINE n=12 zMin=20.0000 zMax=20.0000 zRange=0.0000", 2, true},
        {"[mmu] [mmu-digitizing-probe] ERROR flat_z_range all vertices same WCS Z", 2, true},
        {"[mmu] [mmu-rbd-probe] step=commit_pre_paint ents=", 1, true},
        {"[mmu] [mmu-rbd-probe] step=probe_test ents=", 1, true},
        {"[mmu] [mmu-rbd-probe] step=probe_test v7 WCS=(45.000,50.000,20.000) win=(", 1, true},
        {"[mmu] [mmu-rbd-probe] step=probe_test v8 ", 0, true},
        {"[mmu] [mmu-digitizing-probe] click digitizingPmodValid=0 (no cloud snap this click?)", 1, true},
        {"[mmu] [mmu-digitizing-probe] click WinToModel=(", 1, true},
        {"[mmu] [mmu-grip-snap] src=", 1, true},
        {"[mmu] [mmu-input-probe] move before_CadWinMouseMove pwin=(", 1, true},
        {"[mmu] [mmu-input-probe] move after_CadWinMouseMove pwin=(", 1, true},
        {"[mmu] WARN step=cursor_pmod reason=unset caller=first - Drafcore has no cursor yet (tool started, no pick)", 1,
         false},
        {"caller=second", 0, false},
        {"[mmu] [hoverseg] S7 totMs=2 perFrame=2.0 worst=2.0 frames=1", 1, false},
        {"[hoverseg] S8", 0, false},
    };
    for (const Case& c : cases) {
      const int want = c.diagnostic && !on ? 0 : c.onCount;
      const int got = count(c.text);
      check(got == want, std::string(c.text) + ": " + std::to_string(got) + " lines");
    }
    const std::string plineSummary = "[mmu] [mmu-rbd-probe] step=probe_test plineOnScreen=";
    for (const auto& l : lines_)
      if (l.rfind(plineSummary, 0) == 0) check(l.size() > 2 && l.compare(l.size() - 2, 2, "/8") == 0, l);
    check(count(plineSummary) == (on ? 1 : 0), "plineOnScreen summary");
    if (!on) {
      for (const char* p : {"[mmu-", "axis-probe ", "repaint path="})
        check(count(std::string("[mmu] ") + p) == 0, std::string("diagnostic line with the switch off: ") + p);
    }
    for (const auto& f : failures) std::fprintf(stderr, "FAILED %s\n", f.c_str());
    if (!failures.empty())
      for (const auto& l : lines_) std::fprintf(stderr, "  %s\n", l.c_str());
    std::fflush(stderr);
    std::_Exit(failures.empty() ? 0 : 1);
  };
  EXPECT_EXIT(run(true), testing::ExitedWithCode(0), "") << "QV3D_MMU_DIAG=1";
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "") << "QV3D_MMU_DIAG=true";
}

// The window pixel of a grip of an entity, through the view's own engine window.
bool GripPixel(MainMonoUcsView::Impl& m, CadEnt e, int index, int& x, int& y) {
  cv::UcsViewScope scope(m);
  double gx = 0, gy = 0, gz = 0, dx = 0, dy = 0;
  if (!m.api.CadEntityGetGrip(e, index, &gx, &gy, &gz)) return false;
  m.api.CadCoordModelToDisp(m.drawing, gx, gy, gz, &dx, &dy);
  m.api.CadCoordDispToWin(m.drawing, dx, dy, &x, &y);
  return true;
}

// A press on a grip arms it only when its entity was selected before the
// press; a press while a tool runs lets an armed grip go first.
TEST_F(UcsViewEngineTest, APressArmsTheGripOfAnEntitySelectedBefore) {
  if (NotReady()) return;
  ASSERT_NE(OpenOnThePlanLine(), nullptr);
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  CadDwg d = main_.Drawing();
  // A line across the middle of the view, whose grips lie well inside the panel.
  CadEnt line = api_.CadAddLine(d, 30, 30, 0, 70, 30, 0);
  ASSERT_NE(line, nullptr);
  ucs_.RequestRepaint();
  ucs_.Render();
  int index = 0, gx = -1, gy = -1;
  for (; GripPixel(m, line, index, gx, gy); ++index)
    if (gx > 30 && gx < 170 && gy > 20 && gy < 80) break;
  ASSERT_TRUE(gx > 30 && gx < 170 && gy > 20 && gy < 80) << gx << "," << gy;

  // Nothing selected: the press picks the line, whose grip it then finds.
  ucs_.SendMouseButton(0, true, gx, gy);
  ucs_.SendMouseButton(0, false, gx, gy);
  ASSERT_GE(api_.CadSelCount(d), 1);
  EXPECT_TRUE(Logged("grip_arm skipped reason=entity_selected_by_this_click"));
  EXPECT_FALSE(m.GripArmed());

  // Selected now: a press 10 pixels from the grip arms it.
  lines_.clear();
  ucs_.SendMouseButton(0, true, gx + 10, gy);
  EXPECT_TRUE(Logged("[mmu] [main-mono-ucs] grip_arm ent="));
  EXPECT_TRUE(m.GripArmed());
  EXPECT_EQ(m.gripEntity, line);
  EXPECT_EQ(m.gripIndex, index);
  EXPECT_FALSE(Logged("select_by_rect"));
  ucs_.SendMouseButton(0, false, gx + 10, gy);

  // A tool running and a grip armed: the press cancels the grip first.
  ucs_.SendKey(27, true);
  ASSERT_TRUE(ucs_.ExecuteCommand(205));
  m.gripEntity = line;
  m.gripIndex = 0;
  lines_.clear();
  ucs_.SendMouseButton(0, true, 60, 40);
  EXPECT_TRUE(Logged("grip_cancel reason=tool_active_on_click"));
  EXPECT_FALSE(m.GripArmed());
  ucs_.SendMouseButton(0, false, 60, 40);
  ucs_.SendKey(27, true);
}

double (*g_realWinToModel)(CadDwg, int, int, double*, double*, double*) = nullptr;
// Every display height gives one model point: a ray along the plane.
double FlatWinToModel(CadDwg, int, int, double* x, double* y, double* z) {
  *x = 50, *y = 30, *z = 7;
  return 0;
}

// On a facade frame the pointer's ray meets the facade's plane at the point
// that the engine shows under the pointer; a plan frame has no such point,
// and a ray along the plane falls back to the pushed height.
TEST_F(UcsViewEngineTest, TheViewPlanePointLiesOnTheFacadeUnderThePointer) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  ViewFrame facade = cv::CardinalFrame(2);  // looking south at the plane y = 30
  facade.origin = {50, 30, 20};
  ucs_.SetOrientFrame(facade);
  ucs_.Render();
  MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
  cv::UcsViewScope scope(m);
  m.ReapplyView();
  m.mouseX = 130, m.mouseY = 35;
  Vec3d p{};
  double depth = 0, nz = 1;
  std::string reason;
  ASSERT_TRUE(m.ViewPlaneHit(m.mouseX, m.mouseY, p, depth, nz, reason)) << reason;
  EXPECT_NEAR(p[1], 30, 1e-6) << "on the facade";
  EXPECT_NEAR(nz, 0, 1e-12);
  int wx = -1, wy = -1;
  m.api.CadCoordModelToWin(m.drawing, p[0], p[1], p[2], &wx, &wy);
  EXPECT_NEAR(wx, 130, 1);
  EXPECT_NEAR(wy, 35, 1);
  EXPECT_TRUE(m.PushViewPlanePoint());
  EXPECT_EQ(m.lastPushedSource, "view_plane");
  EXPECT_TRUE(Logged("[main-mono-ucs] push_view_plane WCS=("));

  // A ray along the plane: the reason is logged and the point at the pushed height goes.
  g_realWinToModel = m.api.CadCoordWinToModel;
  m.api.CadCoordWinToModel = &FlatWinToModel;
  m.digitizingDispZ = 2, m.digitizingDispZValid = true;
  lines_.clear();
  m.PushAutoZInput();
  m.api.CadCoordWinToModel = g_realWinToModel;
  EXPECT_TRUE(Logged("[main-mono-ucs] ERROR step=push_view_plane reason=ray_parallel_to_plane"));
  EXPECT_EQ(m.lastPushedSource, "quota_plane");
  EXPECT_TRUE(Logged("push_autoz_input src=quota_plane WCS=(50.0000, 30.0000, 7.0000)"));

  // The plan: no view-plane point, no reason.
  ucs_.SetOrientFrame(cv::PlanFrameAt({50, 30, 0}));
  m.ReapplyView();
  EXPECT_FALSE(m.ViewPlaneHit(m.mouseX, m.mouseY, p, depth, nz, reason));
  EXPECT_TRUE(reason.empty());
  lines_.clear();
  EXPECT_FALSE(m.PushViewPlanePoint());
  EXPECT_FALSE(Logged("push_view_plane"));
}

// An engine step that takes 30 ms before the position is converted.
void SlowAutoPanOff(CadDwg, int) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// With the timing switch "H_total" is the whole move, the time before the
// position was converted too; the segments start where it was converted. The
// switch is read once per process, so the run has a child process of its own.
TEST_F(UcsViewEngineTest, TheHoverTotalTimesTheWholeMove) {
  if (NotReady()) return;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [this] {
    setenv("QV3D_PERF_PROBE", "1", 1);
    if (!OpenGeoreferenced()) std::_Exit(2);
    ucs_.Render();
    if (!ucs_.ExecuteCommand(205)) std::_Exit(3);
    cv::MainMonoUcsView::Impl& m = cv::UcsImpl(ucs_);
    m.api.CadSetAutoPanActive = &SlowAutoPanOff;
    // The segments are reported at most once a second: move until they are.
    auto reported = [&] {
      for (const auto& l : lines_)
        if (l.find("[hoverseg] H_total ") != std::string::npos) return true;
      return false;
    };
    for (int i = 0; i < 1000 && !reported(); ++i) ucs_.SendMouseMove(60 + i % 40, 40);
    double total = -1, segments = 0;
    for (const auto& l : lines_) {
      const size_t at = l.find("[hoverseg] ");
      if (at == std::string::npos) continue;
      const size_t per = l.find("perFrame=");
      if (per == std::string::npos) std::_Exit(4);
      const double ms = std::strtod(l.c_str() + per + 9, nullptr);
      if (l.compare(at + 11, 8, "H_total ") == 0) total = ms;
      else segments += ms;
    }
    std::fprintf(stderr, "H_total %.1f ms, segments %.1f ms per move\n", total, segments);
    std::fflush(stderr);
    // The 30 ms lie in the whole move and in none of its segments.
    std::_Exit(total >= 0 && total - segments >= 29.5 ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << "QV3D_PERF_PROBE=1";
}


// A press that writes or ends a tool's work regenerates with its reason: the
// polyline's right press writes the polyline and regenerates keeping the
// selection; the line tool's right press writes nothing and leaves the display
// as it is; a left press that ends a tool regenerates as a left-click commit.
TEST_F(UcsViewEngineTest, PressesThatEndAToolRegenerateWithTheirReason) {
  if (NotReady()) return;
  ASSERT_TRUE(OpenGeoreferenced());
  ucs_.Render();
  auto click = [&](int button, double x, double y) {
    ucs_.SendMouseMove(x, y, 0);
    ucs_.SendMouseButton(button, true, x, y, 0);
    ucs_.SendMouseButton(button, false, x, y, 0);
  };
  ASSERT_TRUE(ucs_.ExecuteCommand(209));
  click(0, 40, 30);
  click(0, 80, 30);
  click(0, 80, 60);
  lines_.clear();
  const int before = api_.CadGetNumEntities(main_.Drawing());
  click(1, 80, 60);
  EXPECT_EQ(api_.CadGetNumEntities(main_.Drawing()), before + 1);
  EXPECT_TRUE(Logged("wall-display-regen reason=rbd "));
  EXPECT_FALSE(Logged("rbd: nessun oggetto scritto"));
  ucs_.SendKey(27, true);
  ucs_.SendKey(27, false);

  ASSERT_TRUE(ucs_.ExecuteCommand(205));
  click(0, 40, 70);
  click(0, 90, 70);
  lines_.clear();
  click(1, 90, 70);
  EXPECT_FALSE(ucs_.HasActiveTool());
  EXPECT_TRUE(Logged("rbd: nessun oggetto scritto, selezione del comando conservata (niente CadRegen)"));
  EXPECT_FALSE(Logged("wall-display-regen reason=rbd"));

  ASSERT_TRUE(ucs_.ExecuteCommand(220));
  click(0, 100, 50);
  lines_.clear();
  ucs_.SendMouseMove(110, 50, 0);
  ucs_.SendMouseButton(0, true, 110, 50, 0);
  EXPECT_FALSE(ucs_.HasActiveTool());
  EXPECT_TRUE(Logged("wall-display-regen reason=lbtn toolActive=0"));
  ucs_.SendMouseButton(0, false, 110, 50, 0);
}

}  // namespace ucs_view_test
