// The rubber-band preview of entity edits. An entity operation given a display
// applies its change, hands the changed entity to the installed drawer and then
// restores itself exactly; the rendering side installs the drawer.
#pragma once
#include "db/vd_base.h"

class CDisplay;
class CEntity;

using vdPreviewDrawer = void (*)(CDisplay* disp, CEntity* ent);
void vdSetPreviewDrawer(vdPreviewDrawer fn);
// Draws ent in rubber-band mode on disp; nothing without a drawer or a display.
void vdDrawPreview(CDisplay* disp, CEntity* ent);

// What entities measure on the view of the active editor, and the rubber band of
// an infinite line, which only the view can bound. The editor installs it
// (vdEngine().active_view); without it entities fall back to their own sizes.
class vdActiveView {
 public:
  virtual ~vdActiveView() = default;
  // The model length of n window pixels on the active editor's view; false without
  // an active editor, or with made_only while its display is not made yet. With mono
  // it is measured in the mono view whichever eye the display is drawing.
  virtual bool DistWinToModel(int n, bool made_only, bool mono, double* out) const = 0;
  virtual int GripSize() const = 0;  // of the displays, in pixels
  // The rubber line a..b on disp, on the active editor's window when disp is its display.
  virtual void DrawRubberLine(CDisplay* disp, const MPOINT& a, const MPOINT& b) const = 0;
  // Measured in the mono view: the foot of from on the screen line through a and b,
  // drawn on past both ends by the model length of reach pixels, back in model
  // coordinates. -1 without an active editor, 0 when a and b meet on the screen, else 1.
  virtual int ScreenFoot(const MPOINT& a, const MPOINT& b, const MPOINT& from, int reach, MPOINT* foot) const = 0;
};
