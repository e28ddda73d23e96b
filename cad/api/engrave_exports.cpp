// Engraving: the outlines of entities filled with parallel lines, for cutters
// that draw a fill as strokes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "db/events.h"
#include "editor/cmd_state.h"
#include "db/block.h"
#include "db/ent_line.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/vwindow.h"

extern "C" {

// Angle in the API unit. The outlines come from the selected entities (selection
// only) or from every live entity of the drawing.
CAD_API int CadEngrave(CadDwg h, int selectionOnly, const char* block, double spacing, double angle) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return 0;
  std::vector<CEntity*> ents;
  if (selectionOnly) {
    ents = vdCmdOf(d)->selection;
  } else {
    for (CEntity* e = d->GetFirstEntity(); e; e = d->GetNextEntity()) ents.push_back(e);
  }
  if (ents.empty()) {
    vdForgetHatchBoundaries(d);
    return 0;
  }
  vdCollectHatchBoundaries(d, ents, true);
  return vdEngrave(d, vdTakeHatchBoundaries(d), block, spacing, vdAngleIn(angle));
}

}  // extern "C"
