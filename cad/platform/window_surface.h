// What the drawing contexts need of a virtual window (vwindow.h), which in turn
// keeps its surface as one of their bitmaps: whether the window lives, the
// surface, and the mark of what was drawn on it. Defined in vwindow.cpp.
#pragma once
#include "platform/win_types.h"

BOOL IsWindow(HWND hwnd);
// The window's BGRA surface (null for a window that does not live).
HBITMAP vdWindowSurface(HWND hwnd);
// Adds the rectangle x0..x1, y0..y1 (clipped to the window) to what the host takes next.
void vdWindowTouched(HWND hwnd, int x0, int y0, int x1, int y1);
