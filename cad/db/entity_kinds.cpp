// The one place that knows every entity kind of the database: it registers each
// kind's maker with the entity registry (entity.h), so that the layer reader can
// construct whatever type byte it meets without knowing the kinds itself.
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_custom.h"
#include "db/ent_dim.h"
#include "db/ent_face.h"
#include "db/ent_hatch.h"
#include "db/ent_image.h"
#include "db/ent_insert.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_point.h"
#include "db/ent_polyline.h"
#include "db/ent_text.h"
#include "db/entity.h"

void vdRegisterCoreEntityTypes() {
  vdRegisterDimTypes();
  vdRegisterHatchType();
  vdRegisterLeaderType();
  vdRegisterImageType();
  vdRegisterEntityType(kEntPoint, [](CDrawing*) -> CEntity* { return new CEntPoint(0); });
  vdRegisterEntityType(kEntLine, [](CDrawing*) -> CEntity* { return new CEntLine(0, 0); });
  vdRegisterEntityType(kEntPolyline, [](CDrawing*) -> CEntity* { return new CEntPolyline(0, 0); });
  vdRegisterEntityType(kEntText, [](CDrawing*) -> CEntity* { return new CEntText(0, 0); });
  vdRegisterEntityType(kEntArc, [](CDrawing*) -> CEntity* { return new CEntArc(0, 0); });
  vdRegisterEntityType(kEntInsBlock, [](CDrawing*) -> CEntity* { return new CEntInsBlock(0); });
  vdRegisterEntityType(kEntAttrib, [](CDrawing*) -> CEntity* { return new CEntAttrib(0, 1); });
  vdRegisterEntityType(kEntFace3D, [](CDrawing*) -> CEntity* { return new CEntFace3D(0); });
  vdRegisterEntityType(kEntSolid, [](CDrawing*) -> CEntity* { return new CEntSolid(0, 0); });
  vdRegisterEntityType(kEntShape, [](CDrawing*) -> CEntity* { return new CEntShape(0); });
  vdRegisterEntityType(kEntVport, [](CDrawing*) -> CEntity* { return new CEntVport(0); });
  vdRegisterEntityType(kEntMline, [](CDrawing*) -> CEntity* { return new CEntMline(0); });
  vdRegisterEntityType(kEntCustom, [](CDrawing* d) -> CEntity* { return new CEntCustom(0, 0, d); });
}
