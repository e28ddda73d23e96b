// The rubber-band preview of entity edits. An entity operation given a display
// applies its change, hands the changed entity to the installed drawer and then
// restores itself exactly; the rendering side installs the drawer.
#pragma once

class CDisplay;
class CEntity;

using vdPreviewDrawer = void (*)(CDisplay* disp, CEntity* ent);
void vdSetPreviewDrawer(vdPreviewDrawer fn);
// Draws ent in rubber-band mode on disp; nothing without a drawer or a display.
void vdDrawPreview(CDisplay* disp, CEntity* ent);
