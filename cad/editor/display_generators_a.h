// Display generators of the arc, block insert, attribute, 3D face, shape, solid,
// viewport, multiline and custom entities (called by vdRegenEntity).
#pragma once
#include <cstdint>

#include "db/vd_base.h"

class CDwgEdit;
class CDisplay;
class CEntity;

// Adds a vertex through the transforms of the block references being expanded.
void vdChainVertex(CDisplay* disp, const MPOINT& p, std::uint8_t flag = 0);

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
