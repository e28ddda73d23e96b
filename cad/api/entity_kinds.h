// What the creation and selection exports share: the engraving of hatch
// boundaries (collected through commands/hatch_boundaries.h), the vertex
// buffer's points, text alignment codes, the host's property rows.
#pragma once
#include <vector>

#include "db/vd_base.h"
#include "db/engine_context.h"
#include "commands/hatch_boundaries.h"

class CDwgEdit;
class CEntity;
struct vdTextParams;

// The dimension point table of CadAddDimPoint.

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
