#pragma once
// Actions on the open project's data that belong to no single panel: the
// plan's zoom to the drawing's extent and its arithmetic, and the plan's cloud layer.
#include "app/shell/drawing_canvas.h"

namespace lumetra {

class AppShell;

// Frames the plan on the drawing's extent, or on the block when the drawing
// is empty; true only when it framed the part of the drawing near the block.
bool ZoomExtents(AppShell& shell);
// The plan's cloud layer is shown.
bool CloudLayerShown(const AppShell& shell);

// The window that frames a box at a plan aspect (width / height; 1 when not
// positive): each side at least 1, 5 % larger, the short axis lengthened,
// centred on the box.
PlanRect ZoomExtentsWindow(const PlanRect& box, double aspect);

}  // namespace lumetra
