// The navigation view: one small window per process showing the linked
// editor's drawing extents with a frame around the part its window shows.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

struct CAViewWnd {
  CAViewWnd() = default;
  CAViewWnd(const CAViewWnd&) = delete;
  CAViewWnd& operator=(const CAViewWnd&) = delete;
  ~CAViewWnd() { FreePicture(); }  // the library's unloading takes the overview with it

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
  CDwgEdit* pinned = nullptr;  // the editor of the pin's window
  // The overview: the linked drawing rendered at twice the fitted size and
  // averaged 2 x 2 into its top-left quarter, which is what Paint shows.
  HBITMAP picture = nullptr;
  int picture_width = 0, picture_height = 0;  // the rendered size, twice the shown one

  // Links (or, with unlink, unlinks) the reporting editor under the pin rule and
  // refreshes extents, frame, scale and zoom ratio when the window exists; a
  // rebuild, or a change of the linked editor, renders the overview again. With
  // a pin every report shows the pinned editor (again after the window was
  // closed). Unlinking the linked or pinned editor drops the picture (and the
  // pin); unlinking another only forgets it.
  void SetLink(CDwgEdit* editor, bool unlink, bool rebuild);
  void Refresh();
  void RebuildPicture();
  void FreePicture();
  // Model point to client pixel.
  void ToPixel(double X, double Y, double* px, double* py) const;
  // Client pixel to model point; model point to whole pixels (rounded).
  void ToModel(int px, int py, double* mx, double* my) const;
  void ToWholePixel(double mx, double my, int* px, int* py) const;
  // Draws the content into dc: background, the view rectangle with its centre
  // cross at (px, py), the zoom bar.
  void Paint(HDC dc, int px, int py);
  // 1 when the pixel's model point lies strictly inside the view rectangle.
  int HitView(int px, int py) const;
  // Moves the view rectangle so that its centre is the pixel's model point; the
  // linked drawing follows unless a drag runs without continuous navigation.
  void MoveView(int px, int py);
  // -11000 zooms in, 11000 out (both about the view's centre, then the focus
  // goes back), any other value is the slider's pixel x.
  void Zoom(int value);
  // Ends a slider or rectangle drag without applying it (the mouse went over a
  // CAD window).
  void EndDrag();
  // Gives the keyboard focus back to the focus target or the linked drawing's
  // window, when that is asked for (after a move, a paint and a zoom button).
  void ReturnFocus();
  // Takes the highlight off a bar button.
  void Unhighlight();
  // The window procedure's mouse handling (client pixels).
  void OnButtonDown(int px, int py);
  void OnMouseMove(int px, int py);
  void OnButtonUp(int px, int py);

  int dragging_rect = 0, grab_x = 0, grab_y = 0;
  int dragging_slider = 0, hot_button = 0;
};

// Marks the whole client area of an existing window for repainting; 0 for none.
int vdWndInvalidate(HWND window);

CAViewWnd& vdNavView();
// An editor's report to the aerial view (a regeneration, a page switch, a view
// change): it links the editor, rendering the overview again with refresh. A
// drawing without a window of its own (an external reference being read, the
// copy a page is saved through) takes no link from the drawing shown.
void vdNavReport(CDwgEdit* d, bool refresh);
// The window procedure of the navigation view's window.
LRESULT vdNavViewWndProc(HWND wnd, UINT msg, WPARAM w, LPARAM l);
