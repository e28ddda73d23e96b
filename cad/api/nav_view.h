// The navigation view: one small window per process showing the linked
// editor's drawing extents with a frame around the part its window shows.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

struct CAViewWnd {
  HWND window = nullptr;
  int child = 0, edge = 0, bar = 1;
  int x = 50, y = 100, width = 250, height = 250;
  int client_width = 0, client_height = 0, image_height = 0;
  CDwgEdit* linked = nullptr;
  CDwgEdit* last_active = nullptr;
  double ext[4] = {0, 0, 1, 1};    // xmin, ymin, xmax, ymax
  double frame[4] = {0, 0, 1, 1};  // left, bottom, right, top
  double scale = 1.0;              // pixels per model unit
  double zoom_ratio = 0.5;         // 0.01..1
  int focus_return = 1;
  HWND focus_target = nullptr;
  HWND pin = nullptr;

  // Links (or, with unlink, unlinks) the reporting editor under the pin rule and
  // refreshes extents, frame, scale and zoom ratio when the window exists.
  void SetLink(CDwgEdit* editor, bool unlink, bool rebuild);
  void Refresh();
  // Model point to client pixel.
  void ToPixel(double X, double Y, double* px, double* py) const;
};

CAViewWnd& vdNavView();
