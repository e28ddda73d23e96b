#include "db/drawing.h"

#include "db/dimstyle.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"

CDrawing::~CDrawing() = default;

CTable* CDrawing::GetTableOfKind(uint8_t kind) const {
  for (CTable* t : m_tables)
    if (t->kind == kind) return t;
  return nullptr;
}

// ------------------------------------------------------------------ lookups

CLinetype* CDrawing::GetLinetypeByID(uint32_t id) const {
  if (id == kVdIdStandard) return GetLinetypeByLayer();
  if (id == kVdIdByBlock) return GetLinetypeByBlock();
  if (id == kVdIdContinuous) return GetLinetypeContinuous();
  if (id >= kVdIdReservedFirst) return nullptr;
  return static_cast<CLinetype*>(linetypes()->GetByID(id));
}
CLinetype* CDrawing::GetLinetypeByLayer() const {
  return vdFirstRecordWhere<CLinetype>(linetypes(), [](CLinetype* l) { return l->m_kind == 1; });
}
CLinetype* CDrawing::GetLinetypeByBlock() const {
  return vdFirstRecordWhere<CLinetype>(linetypes(), [](CLinetype* l) { return l->m_kind == 2; });
}
CLinetype* CDrawing::GetLinetypeContinuous() const {
  return vdFirstRecordWhere<CLinetype>(linetypes(), [](CLinetype* l) { return l->m_kind == 3; });
}
CTextStyle* CDrawing::GetTStyleByID(uint32_t id) const {
  return vdRecordByIdOrStandard<CTextStyle>(tstyles(), id, [](CTextStyle* s) { return s->IsStandard() != 0; });
}
CPntStyle* CDrawing::GetPntStyleByID(uint32_t id) const {
  return static_cast<CPntStyle*>(pntstyles()->GetByID(id));
}
CDimStyle* CDrawing::GetDimStyleByID(uint32_t id) const {
  return vdRecordByIdOrStandard<CDimStyle>(dimstyles(), id, [](CDimStyle* s) { return s->IsStandard() != 0; });
}
CMlineStyle* CDrawing::GetMlineStyleByID(uint32_t id) const {
  return vdRecordByIdOrStandard<CMlineStyle>(mlinestyles(), id, [](CMlineStyle* s) { return s->IsStandard() != 0; });
}
CPage* CDrawing::GetPageByID(uint32_t id) const {
  return vdRecordByIdOrStandard<CPage>(pages(), id, [](CPage* p) { return p->IsStandard() != 0; });
}
CLinetype* CDrawing::GetCurLinetype() const { return static_cast<CLinetype*>(linetypes()->GetCurrent()); }
CTextStyle* CDrawing::GetCurTStyle() const { return static_cast<CTextStyle*>(tstyles()->GetCurrent()); }
CPntStyle* CDrawing::GetCurPntStyle() const { return static_cast<CPntStyle*>(pntstyles()->GetCurrent()); }
CDimStyle* CDrawing::GetCurDimStyle() const { return static_cast<CDimStyle*>(dimstyles()->GetCurrent()); }
CMlineStyle* CDrawing::GetCurMlineStyle() const { return static_cast<CMlineStyle*>(mlinestyles()->GetCurrent()); }
CPage* CDrawing::GetCurPage() const { return static_cast<CPage*>(pages()->GetCurrent()); }
