#include "editor/nav_view.h"
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "api/settings.h"
#include "drafcore.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/vwindow.h"
#include "render/color_table.h"

namespace {

TEST(NavigationView, CreatedOnceWithRememberedGeometryAndPinnedLink) {
  // The view starts at its default place; after that it is remembered for the
  // whole process, so the test puts it back there before creating one of no size.
  const CAViewWnd fresh;
  EXPECT_EQ(fresh.x, 50);
  EXPECT_EQ(fresh.y, 100);
  EXPECT_EQ(fresh.width, 250);
  CAViewWnd& remembered = vdNavView();
  remembered.x = fresh.x;
  remembered.y = fresh.y;
  remembered.width = fresh.width;
  remembered.height = fresh.height;
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 0, 0, 0x400);
  ASSERT_NE(nav, nullptr);
  auto* v = static_cast<VWindow*>(vdWnd(nav));
  EXPECT_EQ(v->x, 50);
  EXPECT_EQ(v->y, 100);
  EXPECT_EQ(v->width, 250);
  EXPECT_EQ(CadNavGetParam(1024), 1);
  EXPECT_EQ(CadNavCreate(parent, 1, 2, 3, 4, 0), nav);
  EXPECT_EQ(CadNavGetParam(4), 1);

  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CadPutWindow(d, wnd);
  EXPECT_EQ(CadNavSetLink(wnd), 1);
  EXPECT_EQ(vdNavView().linked, vdDwg(d));
  // Another editor reporting itself does not move a pinned view.
  CadDwg other = CadCreate(0);
  vdNavView().SetLink(vdDwg(other), false, false);
  EXPECT_EQ(vdNavView().linked, vdDwg(d));
  vdNavView().SetLink(vdDwg(other), true, false);
  EXPECT_EQ(vdNavView().linked, vdDwg(d));
  vdNavView().SetLink(vdDwg(d), true, false);
  EXPECT_EQ(vdNavView().linked, nullptr);
  EXPECT_EQ(CadNavSetLink(nullptr), 0);

  DestroyWindow(vdWnd(nav));
  EXPECT_EQ(CadNavGetParam(4), 0);
  CadDelete(other);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  CadPlatWindowDestroy(parent);
}

TEST(NavigationView, APinOutlivesTheWindowButNotItsDrawing) {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 0, 0, 0x400);
  ASSERT_NE(nav, nullptr);
  CadDwg a = CadCreate(0), b = CadCreate(0);
  CadHwnd wa = CadPlatWindowCreate(200, 100), wb = CadPlatWindowCreate(200, 100);
  CadPutWindow(a, wa);
  CadPutWindow(b, wb);
  ASSERT_EQ(CadNavSetLink(wa), 1);
  // The drawing shown after the window was closed and opened again, and b
  // reported itself.
  auto reopenedAfterB = [&] {
    nav = CadNavCreate(parent, 0, 0, 0, 0, 0x400);
    vdNavView().SetLink(vdDwg(b), false, false);
    return vdNavView().linked;
  };
  // Closing the window lets go of the drawing; reopened, the pinned one comes
  // back at the next report, whichever drawing makes it.
  DestroyWindow(vdWnd(nav));
  EXPECT_EQ(vdNavView().linked, nullptr);
  EXPECT_EQ(reopenedAfterB(), vdDwg(a));
  // The pinned drawing going away while no window shows it still ends the pin,
  // so that the view follows the drawings again.
  DestroyWindow(vdWnd(nav));
  CadDelete(a);
  EXPECT_EQ(vdNavView().pin, nullptr);
  EXPECT_EQ(reopenedAfterB(), vdDwg(b));

  DestroyWindow(vdWnd(nav));
  CadDelete(b);
  CadPlatWindowDestroy(wa);
  CadPlatWindowDestroy(wb);
  CadPlatWindowDestroy(parent);
}

// A view change links the drawing also while the navigation window is closed,
// so the window opened again shows the drawing last looked at, with its view.
TEST(NavigationView, AViewChangeWhileTheWindowIsClosedLinksThatDrawing) {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadDwg a = CadCreate(0), b = CadCreate(0);
  CadHwnd wa = CadPlatWindowCreate(200, 100), wb = CadPlatWindowCreate(200, 100);
  CadPutWindow(a, wa);
  CadPutWindow(b, wb);
  CadAddLine(b, 0, 0, 0, 100, 100, 0);
  CadRegen(b);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 0, 0, 0x400);
  ASSERT_NE(nav, nullptr);
  CadNavSetLink(nullptr);  // no pin: the view follows the drawings
  vdNavView().SetLink(vdDwg(a), false, false);
  DestroyWindow(vdWnd(nav));
  ASSERT_EQ(vdNavView().linked, nullptr);
  CadViewRect(b, wb, 10, 20, 30, 40);
  EXPECT_EQ(vdNavView().linked, vdDwg(b));
  CadWinPaint(b, wb);  // the view as painted is the one the frame shows
  nav = CadNavCreate(parent, 0, 0, 0, 0, 0x400);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(vdNavView().linked, vdDwg(b));
  // The frame is the view asked for, widened to the window's shape.
  const double* f = vdNavView().frame;
  EXPECT_LE(f[0], 10 + 1e-6);
  EXPECT_GE(f[2], 30 - 1e-6);
  EXPECT_LE(f[1], 20 + 1e-6);
  EXPECT_GE(f[3], 40 - 1e-6);
  EXPECT_LT(f[2] - f[0], 60) << f[0] << " " << f[1] << " " << f[2] << " " << f[3];
  DestroyWindow(vdWnd(nav));
  CadDelete(a);
  CadDelete(b);
  CadPlatWindowDestroy(wa);
  CadPlatWindowDestroy(wb);
  CadPlatWindowDestroy(parent);
}

TEST(NavigationView, TitleAndBarLabelsAreCutToTheirLengths) {
  vdSetHostString(501, "Vista d'insieme \xc3\xa0 navigazione rapida");  // 37 bytes
  CadHwnd parent = CadPlatWindowCreate(500, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 400, 117, 0x400);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(static_cast<VWindow*>(vdWnd(nav))->title, "Vista d'insieme \xc3\xa0 navigazione ");
  // The bar as painted with a left label: one of 20 bytes shows as its first 15.
  CAViewWnd& v = vdNavView();
  auto bar = [&](const char* label) {
    vdSetHostString(502, label);
    HDC dc = GetDC(vdWnd(nav));
    v.Paint(dc, 0, 0);
    std::vector<COLORREF> px;
    for (int y = v.image_height; y < v.client_height; ++y)
      for (int x = 0; x < v.client_width; ++x) px.push_back(GetPixel(dc, x, y));
    ReleaseDC(vdWnd(nav), dc);
    return px;
  };
  const std::vector<COLORREF> cut = bar("MMMMMMMMMMMMMMM"), full = bar("MMMMMMMMMMMMMMMMMMMM");
  EXPECT_TRUE(cut == full);
  EXPECT_FALSE(cut == bar("MMMMMMMMMMMMMM"));  // a 14-byte one does show narrower
  vdSetHostString(501, nullptr);
  vdSetHostString(502, nullptr);
  DestroyWindow(vdWnd(nav));
  CadPlatWindowDestroy(parent);
}

// The navigation view linked to one drawing, in a known state: extents 0..100
// at 2 pixels a unit, the view 40..60 x 40..50, a 200-pixel drawing area under
// which the 17-pixel bar lies.
struct LinkedNavView {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 217, 217, 0x400);  // client 217 x 217, picture 200 high
  CAViewWnd& v = vdNavView();
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 100);
  CDwgEdit* dwg = nullptr;
  bool linked = false;
  static constexpr double kFrame[4] = {40, 40, 60, 50};

  LinkedNavView() {
    CadPutWindow(d, wnd);
    linked = CadNavSetLink(wnd) == 1;
    dwg = vdDwg(d);
    KnownState(200);
  }
  ~LinkedNavView() {
    if (nav) DestroyWindow(vdWnd(nav));
    CadDelete(d);
    CadPlatWindowDestroy(wnd);
    CadPlatWindowDestroy(parent);
  }
  void KnownState(int width) {
    v.client_width = width;
    v.image_height = 200;
    v.client_height = 217;
    v.scale = 2;
    const double ext[4] = {0, 0, 100, 100};
    std::copy(ext, ext + 4, v.ext);
    std::copy(kFrame, kFrame + 4, v.frame);
  }
};

TEST(NavigationView, PanZoomDragAndPaint) {
  LinkedNavView f;
  ASSERT_NE(f.nav, nullptr);
  ASSERT_TRUE(f.linked);
  CAViewWnd& v = f.v;
  auto* dwg = f.dwg;
  const double* frame = LinkedNavView::kFrame;
  double mx, my;
  v.ToModel(100, 100, &mx, &my);
  EXPECT_DOUBLE_EQ(mx, 50);
  EXPECT_DOUBLE_EQ(my, 50);
  int px, py;
  v.ToWholePixel(40, 40, &px, &py);
  EXPECT_EQ(px, 80);
  EXPECT_EQ(py, 120);
  EXPECT_EQ(v.HitView(100, 110), 1);
  EXPECT_EQ(v.HitView(80, 110), 0);  // on the border

  // Dragging without continuous navigation moves only the aerial view's rectangle.
  vdGlobalSettings().params29[0] = 0;
  v.OnButtonDown(100, 110);
  ASSERT_EQ(v.dragging_rect, 1);
  const double before = vdViewOf(dwg)->view[0];
  v.OnMouseMove(120, 110);
  EXPECT_DOUBLE_EQ(v.frame[0], 50);
  EXPECT_DOUBLE_EQ(vdViewOf(dwg)->view[0], before);
  v.OnButtonUp(120, 110);  // the drawing follows at the release
  EXPECT_EQ(v.dragging_rect, 0);
  EXPECT_NEAR(std::min(vdViewOf(dwg)->view[0], vdViewOf(dwg)->view[2]), 50, 1e-6);

  // The slider: left of 37 gives 0.01, right of W - 37 gives 1.
  v.dragging_slider = 1;
  v.Zoom(10);
  EXPECT_DOUBLE_EQ(v.zoom_ratio, 0.01);
  v.Zoom(190);
  EXPECT_DOUBLE_EQ(v.zoom_ratio, 1);
  v.EndDrag();
  EXPECT_EQ(v.dragging_slider, 0);

  // Painting: the background colour, the view rectangle's colour at its edge
  // (no overview laid under them here).
  v.FreePicture();
  HDC dc = GetDC(vdWnd(f.nav));
  std::copy(frame, frame + 4, v.frame);
  v.Paint(dc, 100, 110);
  EXPECT_EQ(GetPixel(dc, 5, 5), vdGetColorRGB(264));
  EXPECT_EQ(GetPixel(dc, 80, 110), vdGetColorRGB(265));
  EXPECT_EQ(GetPixel(dc, 100, 210), vdGetColorRGB(266));
  ReleaseDC(vdWnd(f.nav), dc);
  // Unlinked: panning does nothing.
  v.SetLink(dwg, true, false);
  v.pin = nullptr;
  v.linked = nullptr;
  v.MoveView(0, 0);
  EXPECT_DOUBLE_EQ(v.frame[0], 40);
}

// With continuous navigation every move of the dragged rectangle sets the
// drawing's view; a bar too narrow for the slider keeps its track but no marker.
TEST(NavigationView, ContinuousNavigationFollowsEveryMoveAndANarrowBarHasNoMarker) {
  LinkedNavView f;
  ASSERT_NE(f.nav, nullptr);
  ASSERT_TRUE(f.linked);
  CAViewWnd& v = f.v;
  vdGlobalSettings().params29[0] = 1;
  v.OnButtonDown(100, 110);
  ASSERT_EQ(v.dragging_rect, 1);
  v.OnMouseMove(120, 110);  // 20 pixels: 10 units to the right, before any release
  EXPECT_NEAR(std::min(vdViewOf(f.dwg)->view[0], vdViewOf(f.dwg)->view[2]), 50, 1e-6);
  v.OnButtonUp(120, 110);
  vdGlobalSettings().params29[0] = 0;

  // The marker's base row (m + 6), between the separators, holds line-coloured
  // pixels only when W - 74 > 2.
  auto marker_pixels = [&](int width) {
    f.KnownState(width);
    v.FreePicture();
    v.hot_button = 0;
    v.zoom_ratio = 0.5;
    HDC dc = GetDC(vdWnd(f.nav));
    v.Paint(dc, 100, 110);
    const int m = (v.image_height + v.client_height) / 2;
    int line = 0, track = 0;
    for (int x = 31; x < width - 30; ++x) line += GetPixel(dc, x, m + 6) == vdGetColorRGB(267);
    for (int x = 37; x < width - 37; ++x) track += GetPixel(dc, x, m - 1) == vdGetColorRGB(267);
    ReleaseDC(vdWnd(f.nav), dc);
    return std::make_pair(line, track);
  };
  const auto wide = marker_pixels(200), narrow = marker_pixels(76);
  EXPECT_GT(wide.first, 0);
  EXPECT_EQ(narrow.first, 0);
  EXPECT_EQ(narrow.second, 2);  // the track from 37 to W - 37 is still drawn
}

// The view going away (the library unloading) deletes its overview picture;
// the sanitizer build reports one left behind.
TEST(NavigationView, TheViewTakesItsOverviewWithIt) {
  auto view = std::make_unique<CAViewWnd>();
  view->picture = vdCreateBitmap32(8, 4, vdGetColorRGB(0));
  ASSERT_NE(view->picture, nullptr);
  view->picture_width = 8;
  view->picture_height = 4;
  view.reset();
}

TEST(NavigationView, TheOverviewIsTheDrawingAtTwiceTheFitAveragedAndCentred) {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 100, 117, 0x400);  // picture area 100 x 100
  ASSERT_NE(nav, nullptr);
  CAViewWnd& v = vdNavView();
  ASSERT_EQ(v.client_width, 100);
  ASSERT_EQ(v.image_height, 100);
  CadDwg a = CadCreate(0);
  CadHwnd wa = CadPlatWindowCreate(200, 100);
  CadPutWindow(a, wa);
  CadAddLine(a, 0, 0, 0, 200, 100, 0);  // extents 200 x 100
  CadAddLine(a, 0, 50, 0, 200, 50, 0);
  CadRegen(a);  // a regeneration links the drawing and renders its overview
  EXPECT_EQ(v.linked, vdDwg(a));
  CadViewRect(a, wa, 10, 35, 60, 60);  // a view of 50 x 25
  CadWinPaint(a, wa);
  v.SetLink(vdDwg(a), false, true);
  EXPECT_DOUBLE_EQ(v.scale, 0.5);
  EXPECT_NEAR(v.zoom_ratio, 0.25, 0.005);  // the window fits the view to whole pixels
  ASSERT_NE(v.picture, nullptr);
  EXPECT_EQ(v.picture_width, 200);
  EXPECT_EQ(v.picture_height, 100);

  // Shown at half size, 100 x 50, from (0, 25): the line along y = 50 is in its
  // middle row, drawn over colour 0, and the background colour only outside.
  HDC dc = GetDC(vdWnd(nav));
  v.Paint(dc, 0, 0);
  EXPECT_EQ(GetPixel(dc, 50, 10), vdGetColorRGB(264));
  EXPECT_EQ(GetPixel(dc, 50, 90), vdGetColorRGB(264));
  EXPECT_EQ(GetPixel(dc, 20, 35), vdGetColorRGB(0));
  int lineRows = 0;
  for (int y = 45; y < 55; ++y) lineRows += GetPixel(dc, 20, y) != vdGetColorRGB(0) ? 1 : 0;
  EXPECT_GE(lineRows, 1);
  ReleaseDC(vdWnd(nav), dc);
  // A view far inside the extents gives a slider as small as the view.
  CadViewRect(a, wa, 10, 35, 11, 35.5);
  CadWinPaint(a, wa);
  v.SetLink(vdDwg(a), false, false);
  EXPECT_NEAR(v.zoom_ratio, 0.005, 0.001);

  // Pinned to a: another drawing's regeneration is only remembered, and its
  // deletion leaves the link alone and forgets it.
  ASSERT_EQ(CadNavSetLink(wa), 1);
  CadDwg b = CadCreate(0);
  CadHwnd wb = CadPlatWindowCreate(200, 100);
  CadPutWindow(b, wb);
  CadAddLine(b, 0, 0, 0, 10, 10, 0);
  CadRegen(b);
  EXPECT_EQ(v.linked, vdDwg(a));
  EXPECT_EQ(v.last_active, vdDwg(b));
  CadDelete(b);
  EXPECT_EQ(v.linked, vdDwg(a));
  EXPECT_EQ(v.last_active, nullptr);
  EXPECT_NE(v.picture, nullptr);

  // A new size drops the picture; unlinking the pinned drawing clears everything.
  SendMessage(vdWnd(nav), WM_SIZE, 0, 0);
  EXPECT_EQ(v.picture, nullptr);
  v.SetLink(vdDwg(a), true, false);
  EXPECT_EQ(v.linked, nullptr);
  EXPECT_EQ(v.pin, nullptr);

  DestroyWindow(vdWnd(nav));
  CadDelete(a);
  CadPlatWindowDestroy(wa);
  CadPlatWindowDestroy(wb);
  CadPlatWindowDestroy(parent);
}

// The window's own input, as a host forwards it: the bar's buttons and slider,
// the highlight, the frame drag and where the focus goes afterwards.
TEST(NavigationView, TheWindowAnswersTheMouseAsItsBarAndFrameAsk) {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 217, 217, 0x100 | 0x400);  // client 217 x 217, picture 200 high
  ASSERT_NE(nav, nullptr);
  CAViewWnd& v = vdNavView();
  const int focusReturn = v.focus_return;
  CadDwg d = CadCreate(0);
  CadHwnd wnd = CadPlatWindowCreate(200, 200);
  CadPutWindow(d, wnd);
  CadAddLine(d, 0, 0, 0, 100, 100, 0);
  CadRegen(d);
  CadViewRect(d, wnd, 40, 40, 60, 60);
  ASSERT_EQ(CadNavSetLink(wnd), 1);
  auto send = [&](UINT msg, int x, int y) { CadPlatWindowSend(nav, msg, 0, MAKELPARAM(unsigned(x), unsigned(y))); };
  // The drawing's view as its next paint shows it.
  auto viewLeft = [&] {
    CadWinPaint(d, wnd);
    return CadGetWinLeft(d);
  };
  auto viewWidth = [&] {
    const double l = viewLeft();
    return CadGetWinRight(d) - l;
  };
  const int W = v.client_width, bar = v.image_height + 8;
  ASSERT_EQ(W, 217);

  const double ratio = v.zoom_ratio, width = viewWidth();
  send(WM_LBUTTONDOWN, 30, bar);  // on the left button's border
  send(WM_LBUTTONUP, 30, bar);
  send(WM_LBUTTONDOWN, W - 30, bar);
  send(WM_LBUTTONUP, W - 30, bar);
  EXPECT_DOUBLE_EQ(v.zoom_ratio, ratio);
  EXPECT_DOUBLE_EQ(viewWidth(), width);
  send(WM_LBUTTONDOWN, 10, bar);  // the left button zooms in
  EXPECT_LT(viewWidth(), width);
  send(WM_LBUTTONDOWN, W - 10, bar);  // the right one out again
  EXPECT_NEAR(viewWidth(), width, 1e-6);
  send(WM_LBUTTONDOWN, 31, bar);  // the slider's left end
  EXPECT_EQ(v.dragging_slider, 1);
  EXPECT_DOUBLE_EQ(v.zoom_ratio, 0.01);
  send(WM_LBUTTONUP, 31, bar);
  EXPECT_EQ(v.dragging_slider, 0);

  send(WM_MOUSEMOVE, 10, bar);
  EXPECT_EQ(v.hot_button, 1);
  EXPECT_EQ(CadPlatWindowCursor(nav), int(kVdCursorDefault));
  send(WM_MOUSEMOVE, W - 5, bar);
  EXPECT_EQ(v.hot_button, 2);
  CadPlatWindowSend(nav, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(v.hot_button, 0);
  // The host's word that the pointer left reaches the view after a move, and
  // the highlight goes.
  send(WM_MOUSEMOVE, 10, bar);
  ASSERT_EQ(v.hot_button, 1);
  EXPECT_EQ(CadPlatWindowPointerLeft(nav), 1);
  EXPECT_EQ(v.hot_button, 0);

  // A press beside the frame moves nothing.
  CadViewRect(d, wnd, 40, 40, 60, 60);
  const double before = viewLeft();
  send(WM_LBUTTONDOWN, 5, 5);
  send(WM_LBUTTONUP, 5, 5);
  EXPECT_DOUBLE_EQ(viewLeft(), before);

  // A frame drag with live navigation off moves the frame only, and ends
  // unapplied when the mouse goes over the drawing's window.
  CadViewRect(d, wnd, 40, 40, 60, 60);
  const double left = viewLeft();
  vdGlobalSettings().params29[0] = 0;
  int cx, cy;
  v.ToWholePixel((v.frame[0] + v.frame[2]) / 2, (v.frame[1] + v.frame[3]) / 2, &cx, &cy);
  send(WM_MOUSEMOVE, cx, cy);
  EXPECT_EQ(CadPlatWindowCursor(nav), int(kVdCursorPan));
  send(WM_LBUTTONDOWN, cx, cy);
  ASSERT_EQ(v.dragging_rect, 1);
  send(WM_MOUSEMOVE, cx + 20, cy);
  EXPECT_DOUBLE_EQ(viewLeft(), left);
  CadWinMouseMove(d, wnd, 0, 50, 50, 0);
  EXPECT_EQ(v.dragging_rect, 0);
  send(WM_LBUTTONUP, cx + 20, cy);
  EXPECT_DOUBLE_EQ(viewLeft(), left);
  // With live navigation the drawing follows every move.
  vdGlobalSettings().params29[0] = 1;
  v.ToWholePixel((v.frame[0] + v.frame[2]) / 2, (v.frame[1] + v.frame[3]) / 2, &cx, &cy);
  send(WM_LBUTTONDOWN, cx, cy);
  send(WM_MOUSEMOVE, cx + 20, cy);
  EXPECT_GT(viewLeft(), left + 5);
  send(WM_LBUTTONUP, cx + 20, cy);
  vdGlobalSettings().params29[0] = 0;

  // The focus goes back to the drawing after a paint unless the host said no.
  CadNavReturnFocus(0, nullptr);
  SetFocus(vdWnd(nav));
  CadPlatWindowSend(nav, WM_PAINT, 0, 0);
  EXPECT_EQ(GetFocus(), vdWnd(nav));
  CadNavReturnFocus(1, nullptr);
  CadPlatWindowSend(nav, WM_PAINT, 0, 0);
  EXPECT_EQ(GetFocus(), vdWnd(wnd));

  // A size is remembered as the outer rectangle counted inclusively.
  CadNavResize(5, 6, 230, 240);
  EXPECT_EQ(CadNavGetParam(2), 231);
  EXPECT_EQ(CadNavGetParam(3), 241);

  v.focus_return = focusReturn;
  DestroyWindow(vdWnd(nav));
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  CadPlatWindowDestroy(parent);
}

// A page switch renders the overview of the page switched to; saving a page to
// a file goes through a drawing of no window, which leaves the view on the
// drawing it shows.
TEST(NavigationView, APageSwitchRendersThatPageAndSavingAPageKeepsTheLink) {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 100, 117, 0x400);  // picture area 100 x 100
  ASSERT_NE(nav, nullptr);
  CAViewWnd& v = vdNavView();
  CadNavSetLink(nullptr);  // no explicit link: the view follows the drawing that reports
  CadDwg a = CadCreate(0);
  CadHwnd wa = CadPlatWindowCreate(200, 100);
  CadPutWindow(a, wa);
  CadPage model = CadGetCurPage(a);
  ASSERT_NE(model, nullptr);
  CadAddLine(a, 0, 0, 0, 200, 100, 0);  // the model page: 200 x 100
  CadRegen(a);
  ASSERT_EQ(v.linked, vdDwg(a));
  EXPECT_EQ(v.picture_width, 200);
  EXPECT_EQ(v.picture_height, 100);
  CadPage sheet = CadAddPage(a, "Sheet", 0, 0, 100, 100);
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(CadSetCurPage(a, sheet), nullptr);
  CadAddLine(a, 0, 0, 0, 100, 100, 0);  // the sheet: 100 x 100
  CadRegen(a);
  EXPECT_EQ(v.picture_width, 200);
  EXPECT_EQ(v.picture_height, 200);
  ASSERT_NE(CadSetCurPage(a, model), nullptr);  // back, without a regeneration
  EXPECT_EQ(v.picture_width, 200);
  EXPECT_EQ(v.picture_height, 100);

  const std::string path = ::testing::TempDir() + "nav_page_save_" + std::to_string(::getpid()) + ".vec";
  ASSERT_EQ(CadPageSave(a, sheet, path.c_str()), 1);
  std::remove(path.c_str());
  EXPECT_EQ(v.linked, vdDwg(a));
  EXPECT_EQ(v.picture_width, 200);
  EXPECT_EQ(v.picture_height, 100);

  DestroyWindow(vdWnd(nav));
  CadDelete(a);
  CadPlatWindowDestroy(wa);
  CadPlatWindowDestroy(parent);
}

}  // namespace
