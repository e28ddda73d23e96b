/*
 * Drives two virtual windows through timers, focus, resizing, drawing and destruction in one test.
 * Both use a procedure that records each message before the default handling, so the order of
 * delivery can be checked.
 */
#include "platform/vwindow.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi.h"

namespace {

std::vector<UINT> g_seenMessages;
LRESULT Record(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  g_seenMessages.push_back(msg);
  return DefWindowProcA(w, msg, wp, lp);
}

TEST(VirtualWindow, TimersFocusResizeAndDirtyRectangle) {
  g_seenMessages.clear();
  HWND a = vdCreateWindow("a", WS_VISIBLE, 0, 0, 0, 40, 30, nullptr, &Record);
  HWND b = vdCreateWindow("b", WS_VISIBLE, 0, 0, 0, 10, 10, nullptr, &Record);
  ASSERT_TRUE(IsWindow(a));
  // Sets the shared pump time to 0, from which SetTimer counts; the timer is therefore first due
  // at 300.
  vdPumpTimers(0);
  SetTimer(a, 77, 300, nullptr);
  EXPECT_EQ(vdPumpTimers(299), 0);
  EXPECT_EQ(vdPumpTimers(300), 1);
  EXPECT_EQ(g_seenMessages.back(), WM_TIMER);
  EXPECT_EQ(vdPumpTimers(599), 0);  // next due 300 ms after the last firing
  EXPECT_EQ(vdPumpTimers(600), 1);
  KillTimer(a, 77);
  EXPECT_EQ(vdPumpTimers(5000), 0);

  g_seenMessages.clear();
  SetFocus(a);
  SetFocus(b);
  EXPECT_EQ(GetFocus(), b);
  ASSERT_GE(g_seenMessages.size(), 3u);
  EXPECT_EQ(g_seenMessages[0], WM_SETFOCUS);
  EXPECT_EQ(g_seenMessages[1], WM_KILLFOCUS);
  EXPECT_EQ(g_seenMessages[2], WM_SETFOCUS);

  MoveWindow(a, 0, 0, 64, 48, 1);
  RECT rc;
  GetClientRect(a, &rc);
  EXPECT_EQ(rc.right, 64);
  EXPECT_EQ(rc.bottom, 48);
  EXPECT_EQ(a->surface->width, 64);
  HDC dc = GetDC(a);
  SetPixel(dc, 5, 6, RGB(1, 2, 3));
  ReleaseDC(a, dc);
  RECT dirty;
  int w, h;
  const std::uint32_t* px = vdWindowPixels(a, &w, &h, &dirty);
  // Row 6, column 5 of a 64-wide surface is element 389. The surface keeps red in the third byte,
  // so RGB(1, 2, 3) reads back as 0x010203.
  EXPECT_EQ(px[6 * 64 + 5] & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(dirty.left, 5);
  // The bottom edge is exclusive: row 6 ends at 7.
  EXPECT_EQ(dirty.bottom, 7);
  vdWindowPixels(a, &w, &h, &dirty);
  EXPECT_EQ(dirty.right, 0);  // taken: reset

  DestroyWindow(b);
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(a);
}

}  // namespace
