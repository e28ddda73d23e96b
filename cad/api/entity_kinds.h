// What the creation and selection exports share: the engraving of hatch
// boundaries (commands/hatch_fill.h), the vertex
// buffer's points, text alignment codes, the host's property rows.
#pragma once
#include <vector>

#include "db/vd_base.h"
#include "db/engine_context.h"
#include "commands/hatch_fill.h"

class CDwgEdit;
class CEntity;
struct vdTextParams;

// The dimension point table of CadAddDimPoint.

// The x, y, z of every vertex of the creation exports' vertex buffer.
std::vector<MPOINT> vdVertexBufferPoints();

// Alignment code 0..8 of text settings with its horizontal and vertical parts;
// other codes are stored alone.
void vdSetTextAlign(vdTextParams* tp, int code);
// Empties the host's rows of the entity properties window (CadAddCustProp); the
// window calls it before it is filled for another entity.
void vdClearCustProps();
