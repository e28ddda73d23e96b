#pragma once
/* Further views of one drawing (beside drafcore.h).
   A window made with CadWndCreateView keeps a view of its own on the drawing:
   view rectangle, projection, cursor and display lists, apart from those of
   the drawing's other windows. Calls that pass such a window work in its view;
   CadWndUseView makes a window's view the one that calls without a window use
   (null: the drawing's first view) and returns the window in use before.
   A view coming back after edits made through another one rebuilds its display
   lists, keeping the selection. */
#include "drafcore.h"

#ifdef __cplusplus
extern "C" {
#endif

CAD_API CadHwnd CadWndCreateView(CadDwg, CadHwnd parent, int style, int x, int y, int w, int h);
CAD_API CadHwnd CadWndUseView(CadDwg, CadHwnd wnd);

#ifdef __cplusplus
}
#endif
