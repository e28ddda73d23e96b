#include "api/nav_view.h"

#include <gtest/gtest.h>

#include "drafcore.h"
#include "platform/vwindow.h"

namespace {

TEST(NavigationView, CreatedOnceWithRememberedGeometryAndPinnedLink) {
  CadHwnd parent = CadPlatWindowCreate(400, 300);
  CadHwnd nav = CadNavCreate(parent, 0, 0, 0, 0, 0x400);
  ASSERT_NE(nav, nullptr);
  auto* v = static_cast<VWindow*>(nav);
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
  EXPECT_EQ(vdNavView().linked, static_cast<CDwgEdit*>(d));
  // Another editor reporting itself does not move a pinned view.
  CadDwg other = CadCreate(0);
  vdNavView().SetLink(static_cast<CDwgEdit*>(other), false, false);
  EXPECT_EQ(vdNavView().linked, static_cast<CDwgEdit*>(d));
  vdNavView().SetLink(static_cast<CDwgEdit*>(other), true, false);
  EXPECT_EQ(vdNavView().linked, static_cast<CDwgEdit*>(d));
  vdNavView().SetLink(static_cast<CDwgEdit*>(d), true, false);
  EXPECT_EQ(vdNavView().linked, nullptr);
  EXPECT_EQ(CadNavSetLink(nullptr), 0);

  DestroyWindow(static_cast<HWND>(nav));
  EXPECT_EQ(CadNavGetParam(4), 0);
  CadDelete(other);
  CadDelete(d);
  CadPlatWindowDestroy(wnd);
  CadPlatWindowDestroy(parent);
}

}  // namespace
