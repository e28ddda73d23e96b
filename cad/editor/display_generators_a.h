// Display generators of the arc, block insert, attribute, 3D face, shape, solid,
// viewport, multiline and custom entities (called by vdRegenEntity).
#pragma once

class CDwgEdit;
class CDisplay;
class CEntity;

void vdRegenArc(CDwgEdit* d, CDisplay* disp, CEntity* e);
// The block's members (or the referenced drawing) once per array cell, then the
// attributes. A block met again inside its own members is cut with an error.
void vdRegenInsert(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenAttrib(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenFace3D(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenSolid(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenShape(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenVport(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenMline(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenCustom(CDwgEdit* d, CDisplay* disp, CEntity* e);
