#pragma once
// Actions on the open project's data that belong to no single panel: the
// plan's zoom to the drawing's extent and its arithmetic.
#include "app/shell/drawing_canvas.h"

namespace lumetra {

// The window that frames a box at a plan aspect (width / height; 1 when not
// positive): each side at least 1, 5 % larger, the short axis lengthened,
// centred on the box.
PlanRect ZoomExtentsWindow(const PlanRect& box, double aspect);

}  // namespace lumetra
