// Outlines of entities as hatch boundaries, shared by the creation and
// selection exports.
#pragma once
#include <vector>

#include "db/vd_base.h"
#include "db/engine_context.h"

class CDwgEdit;
class CEntity;
struct vdTextParams;

// The dimension point table of CadAddDimPoint.

// The world outline of a line, polyline or arc-family entity (at most 500,000
// points); empty for other kinds.
std::vector<MPOINT> vdEntityOutline(const CEntity* e);
// Adds the outline of e to the drawing's boundaries for the next hatch: 1 added
// (or not coplanar with the current UCS, after a warning), 0 nothing added.
int vdCollectHatchBoundary(CDwgEdit* d, const CEntity* e);
void vdForgetHatchBoundaries(const CDwgEdit* d);
// The collected boundaries, which the drawing then no longer holds.
std::vector<std::vector<MPOINT>> vdTakeHatchBoundaries(const CDwgEdit* d);
// Fills the boundaries with parallel lines spacing apart at angle (radians),
// reporting each to the host's Engrave event; with a block name ("*": the first
// free "*H1".."*H999") the lines also go into that new block, inserted once at the
// origin. The number of lines, or 0 (no spacing, a block name in use).
int vdEngrave(CDwgEdit* d, const std::vector<std::vector<MPOINT>>& boundaries, const char* block, double spacing,
              double angle);
// The x, y, z of every vertex of the creation exports' vertex buffer.
std::vector<MPOINT> vdVertexBufferPoints();

// Alignment code 0..8 of text settings with its horizontal and vertical parts;
// other codes are stored alone.
void vdSetTextAlign(vdTextParams* tp, int code);
// Empties the host's rows of the entity properties window (CadAddCustProp); the
// window calls it before it is filled for another entity.
void vdClearCustProps();
