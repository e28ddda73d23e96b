#pragma once
// Views of further windows on one drawing. A window made with vdAddWindowView
// keeps a view of its own (view rectangle, projection, cursor and display
// lists); the drawing works through one view at a time, the active one, which
// vdViewOf returns. vdUseWindowView makes the view of a window active (null:
// the drawing's first view) and returns the window of the view that was
// active; a window without a view of its own changes nothing. A view coming
// back after edits made through another one rebuilds its display lists,
// keeping the selection. A drawing with one view keeps no record here.
#include "platform/win_types.h"

class CDwgEdit;

HWND vdUseWindowView(CDwgEdit* d, HWND wnd);
// A new view for wnd, made active.
void vdAddWindowView(CDwgEdit* d, HWND wnd);
bool vdHasWindowView(CDwgEdit* d, HWND wnd);
// Drops the view of a window (the first view becomes active when it was).
void vdDropWindowView(CDwgEdit* d, HWND wnd);
// Frees every view but the first and makes the first active again (the drawing goes).
void vdReleaseWindowViews(CDwgEdit* d);
// A regeneration changed what the active view's lists show: the others catch up when they come back.
void vdNoteDisplayEdit(CDwgEdit* d);
// True while a view rebuilds its lists to catch up (the selection stays).
bool vdRefreshingView();
