// Exports of the geometric edits and of the host's picking tools.
#include "api/api_common.h"
#include "commands/offset.h"
#include "db/entity.h"
#include "editor/dwg_edit.h"

extern "C" {

CAD_API CadEnt CadEntityOffset(CadEnt ent, CadDwg dwg, double distance, double x, double y, double z) {
  if (!ent || !dwg) return nullptr;
  return vdOffsetEntity(vdDwg(dwg), static_cast<CEntity*>(ent), MPOINT{x, y, z}, distance);
}

}  // extern "C"
