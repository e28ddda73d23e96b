// Record ids and flags for hosts written in C (a C++ host reads them through the
// record classes), the block lookup by name and the walks over the entities of
// one layer or of the whole drawing.
#include "api/api_common.h"
#include "api/record_walk.h"
#include "api/settings.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "editor/dwg_edit.h"

namespace {

CTableRec* Rec(void* r) { return vdRecord(r); }

bool Walked(const CEntity* e) {
  if (e->IsInBlock()) return false;
  return !e->IsDeleted() || vdGlobalSettings().params29[1] != 0;  // parameter 30: erased ones too
}

CEntity* FromNode(CVdObj* o) {
  while (o && !Walked(static_cast<CEntity*>(o))) o = o->next;
  return static_cast<CEntity*>(o);
}

}  // namespace

CEntity* vdLayerFirstEntity(CLayer* l) { return l ? FromNode(l->Entities().head) : nullptr; }
CEntity* vdLayerNextEntity(CEntity* e) { return e ? FromNode(e->next) : nullptr; }

// The walk keeps no cursor of its own: the next entity follows from the given one.
CEntity* vdWalkFrom(CDwgEdit*, CTableRec* layer) {
  for (CTableRec* r = layer; r; r = CTable::Next(r))
    if (CEntity* e = vdLayerFirstEntity(static_cast<CLayer*>(r))) return e;
  return nullptr;
}

CEntity* vdWalkNext(CDwgEdit* d, CEntity* e) {
  if (!d || !e) return nullptr;
  // The walk goes on from the layer that the table holds under the entity's layer id.
  CLayer* l = d->GetLayerByID(e->m_layerId);
  if (!l) return nullptr;
  if (CEntity* n = vdLayerNextEntity(e)) return n;
  return vdWalkFrom(d, CTable::Next(l));
}

extern "C" {

CAD_API uint32_t CadBlockGetID(CadBlock r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadDimStyleGetID(CadDimStyle r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadLayerGetID(CadLayer r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadLinetypeGetID(CadLinetype r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadMlineStyleGetID(CadMlineStyle r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadPageGetID(CadPage r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadPntStyleGetID(CadPntStyle r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadTStyleGetID(CadTStyle r) { return r ? Rec(r)->GetID() : 0; }
CAD_API uint32_t CadUCSGetID(CadUCS r) { return r ? Rec(r)->GetID() : 0; }
#define CAD_REC_DELETED(T) \
  CAD_API int Cad##T##GetDeleted(Cad##T r) { return r && Rec(r)->IsDeleted() ? 1 : 0; }
CAD_REC_DELETED(Block)
CAD_REC_DELETED(Layer)
CAD_REC_DELETED(Linetype)
CAD_REC_DELETED(MlineStyle)
CAD_REC_DELETED(PntStyle)
CAD_REC_DELETED(TStyle)
#undef CAD_REC_DELETED

CAD_API CadBlock CadGetBlockByName(CadDwg h, const char* name) {
  return vdRecordHandle<CadBlock>(h && name ? vdDwg(h)->blocks()->GetByName(name) : nullptr);
}

CAD_API CadEnt CadLayerGetFirstEntity(CadLayer layer) { return vdToHandle(vdLayerFirstEntity(static_cast<CLayer*>(vdRecord(layer)))); }
CAD_API CadEnt CadLayerGetNextEntity(CadLayer, CadEnt e) { return vdToHandle(vdLayerNextEntity(vdEntity(e))); }

CAD_API CadEnt CadGetFirstEntity(CadDwg h) { return vdToHandle(h ? vdWalkFrom(vdDwg(h), vdDwg(h)->layers()->First()) : nullptr); }
CAD_API CadEnt CadGetNextEntity(CadDwg h, CadEnt e) { return vdToHandle(vdWalkNext(vdDwg(h), vdEntity(e))); }

}  // extern "C"
