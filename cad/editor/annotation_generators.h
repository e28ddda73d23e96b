// Display generators of the dimension, hatch, leader and raster image entities:
// each turns its entity into display primitives of the current record.
#pragma once
#include <cstdint>

#include "render/disp_list.h"

class CDwgEdit;
class CDisplay;
class CEntity;

void vdRegenDim(CDwgEdit* d, CDisplay* disp, CEntity* e);
void vdRegenHatch(CDwgEdit* d, CDisplay* disp, CEntity* e);
// Turns the boundary path data of every hatch that still carries it into
// boundary loops (the hatches of old drawing files).
void vdRebuildHatchLoops(CDwgEdit* d);
void vdRegenLeader(CDwgEdit* d, CDisplay* disp, CEntity* e);

constexpr int kVdDimArrowMaxPoints = 34;
// The outline of an arrowhead kind of dimensions and leaders in units of the
// arrow size, the tip at the origin and the tail along +X: its point count (0 for
// kind 19, none) and whether it is filled. Kinds above 19 are the filled
// triangle of kind 0.
int vdDimArrowShape(uint32_t kind, MPOINT out[kVdDimArrowMaxPoints], bool* filled);
void vdRegenImage(CDwgEdit* d, CDisplay* disp, CEntity* e);

// Registers the generators above with the regeneration, by entity type.
void vdRegisterAnnotationRegens();

// Replaces the library's drawing of image pixels (which offers host-drawn images
// to the host's DrawImage event); null: the display draws nothing for images.
void vdSetImageDrawFn(vdImageDrawFn fn);
