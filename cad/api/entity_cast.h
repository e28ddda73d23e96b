// The typed view of an entity handle that an export receives. An export made
// for one kind of entity answers 0 (or changes nothing) when the handle is of
// another kind: the host walks mixed lists and passes whatever it finds.
#pragma once
#include <cstdint>

#include "api/api_common.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_custom.h"
#include "db/ent_dim.h"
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
#include "drafcore.h"
#include "platform/handles.h"

// The stored type codes a class stands for.
template <class T> struct vdEntityKind;
#define VD_ENTITY_KIND(T, test)                                                \
  template <> struct vdEntityKind<T> {                                         \
    static bool Is(uint8_t t) { return test; }                                 \
  };
VD_ENTITY_KIND(CEntity, (void(t), true))
VD_ENTITY_KIND(CEntArc, t == kEntArc)
VD_ENTITY_KIND(CEntAttrib, t == kEntAttrib)
VD_ENTITY_KIND(CEntCustom, t == kEntCustom)
VD_ENTITY_KIND(CEntDim, t == kEntDim || t == kEntDimEx)
VD_ENTITY_KIND(CEntHatch, t == kEntHatch)
VD_ENTITY_KIND(CEntImage, t == kEntImage)
VD_ENTITY_KIND(CEntInsBlock, t == kEntInsBlock || t == kEntXrefInsert)
VD_ENTITY_KIND(CEntLeader, t == kEntLeader)
VD_ENTITY_KIND(CEntLine, t == kEntLine)
VD_ENTITY_KIND(CEntMline, t == kEntMline)
VD_ENTITY_KIND(CEntPoint, t == kEntPoint)
VD_ENTITY_KIND(CEntPolyline, t == kEntPolyline)
VD_ENTITY_KIND(CEntText, t == kEntText)
#undef VD_ENTITY_KIND

// The entity as T, or null when there is none or it is of another kind.
template <class T> T *vdEntityAs(CadEnt e) {
  CEntity *entity = vdEntity(e);
  return entity && vdEntityKind<T>::Is(entity->GetRawType())
             ? static_cast<T *>(entity)
             : nullptr;
}
template <class T> bool vdEntityIs(CadEnt e) {
  return vdEntityAs<T>(e) != nullptr;
}
// Calls the setter (T's own or one it inherits) on the entity when it is a T;
// an entity of another kind is left alone.
template <class T, class C, class P, class V> void vdEntityPut(CadEnt e, void (C::*put)(P), V v) {
  if (T *t = vdEntityAs<T>(e)) (t->*put)(v);
}

