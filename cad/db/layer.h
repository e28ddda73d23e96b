// CLayer: a layer record and the owner of the drawing's entities.
#pragma once
#include <string>
#include <vector>

#include "db/table.h"
#include "db/engine_context.h"

class CEntDim;
class CEntHatch;
class CEntImage;
class CEntLeader;
class CEntity;
class CEntPoint;
class CEntLine;
class CEntPolyline;
class CEntText;
class CEntArc;
class CEntInsBlock;
class CEntAttrib;
class CEntFace3D;
class CEntSolid;
class CEntShape;
class CEntVport;
class CEntMline;
class CEntCustom;

enum : uint8_t {
  kLayLocked = 0x02, kLayNoPrint = 0x04, kLayOff = 0x08, kLayHidden2 = 0x10, kLayStandard = 0x80,
};

class CLayer : public CTableRec {
 public:
  CLayer(uint32_t id, CDrawing* dwg);
  CLayer(uint32_t id, const char* name, int16_t color, uint32_t ltype_id, int16_t lweight, CDrawing* dwg);
  CLayer(uint32_t id, const CLayer* src, CDrawing* dwg);
  ~CLayer() override;

  int CanBeSaved() override;
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void Reset();
  void PutName(const char* name);
  void PutColor(int16_t c);
  void PutLinetypeID(uint32_t id) { m_ltypeId = id; }
  void PutLineweight(int16_t w);
  void PutDescr(const void* bytes, int32_t len);
  std::vector<uint8_t> GetSnapClasses() const { return m_snapClasses; }
  void PutSnapClasses(std::vector<uint8_t> classes) { m_snapClasses = std::move(classes); }
  static bool IsStandardWeight(int w);

  // Entity factories: construct, append, attach.
  // pts in the order of the kind's exported point indices (radius, diameter: circle point, centre, text point).
  CEntDim* NewDim(uint32_t id, int kind, const MPOINT* pts, double rotation, int ordinate_x, bool extended);
  // One factory per dimension kind; the Ex forms make extended dimensions, which keep
  // the value they are given instead of measuring it.
  CEntDim* NewDimLinear(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, double angle);
  CEntDim* NewDimAligned(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c);
  CEntDim* NewDimAngular(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d,
                         const MPOINT& e);
  CEntDim* NewDimDiameter(uint32_t id, const MPOINT& centre, const MPOINT& on_curve, const MPOINT& text);
  CEntDim* NewDimRadius(uint32_t id, const MPOINT& centre, const MPOINT& on_curve, const MPOINT& text);
  CEntDim* NewDimAngular3P(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d);
  // axis 1 measures X, another nonzero value Y, 0 the direction the leader mostly runs across.
  CEntDim* NewDimOrdinate(uint32_t id, const MPOINT& feature, const MPOINT& leader_end, int axis);
  CEntDim* NewDimExLinear(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, double angle);
  CEntDim* NewDimExAligned(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c);
  CEntDim* NewDimExAngular(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d,
                           const MPOINT& e);
  CEntDim* NewDimExDiameter(uint32_t id, const MPOINT& centre, const MPOINT& on_curve, const MPOINT& text);
  CEntDim* NewDimExRadius(uint32_t id, const MPOINT& centre, const MPOINT& on_curve, const MPOINT& text);
  CEntDim* NewDimExAngular3P(uint32_t id, const MPOINT& a, const MPOINT& b, const MPOINT& c, const MPOINT& d);
  CEntDim* NewDimExOrdinate(uint32_t id, const MPOINT& feature, const MPOINT& leader_end, int axis);
  CEntHatch* NewHatch(uint32_t id);
  CEntImage* NewImage(uint32_t id, uint32_t placeholder, uint8_t flags, CDrawing* dwg);
  CEntLeader* NewLeader(uint32_t id, const MPOINT* pts, int n, const char* ansi_text);
  CEntPoint* NewPoint(uint32_t id);
  CEntLine* NewLine(uint32_t id, int kind);
  CEntPolyline* NewPolyline(uint32_t id, int kind);
  CEntText* NewText(uint32_t id, int kind);
  CEntArc* NewArc(uint32_t id, int kind);
  CEntInsBlock* NewInsBlock(uint32_t id);
  CEntAttrib* NewAttribDef(uint32_t id);
  CEntFace3D* NewFace3D(uint32_t id);
  CEntSolid* NewSolid(uint32_t id, int flag);
  CEntShape* NewShape(uint32_t id);
  CEntVport* NewVport(uint32_t id);
  CEntMline* NewMline(uint32_t id);
  CEntCustom* NewCustom(uint32_t id, int type);
  // Appends an entity built elsewhere (the layer takes ownership) and attaches it.
  CEntity* AppendEntity(CEntity* ent);
  // Attaches an entity to the layer; a custom entity then names the layer's drawing
  // to its host, also when it was read or copied from another one.
  void AdoptEntity(CEntity* ent);
  // Makes the layer, and the custom entities on it, belong to dwg (a drawing that
  // takes over the tables another one read).
  void BindDrawing(CDrawing* dwg);
  CEntity* AddEntityCopy(uint32_t id, const CEntity* ent);
  uint32_t CountValidEntities() const;
  CEntity* FindEntity(uint32_t id) const;
  CEntity* FindByUserData(int32_t value) const;
  int MoveEntity(CEntity* ent, CLayer* target);
  void Purge(int mode, uint32_t value);
  void CalcExtents(CDrawing* dwg);
  // Whether Write puts the entity into the file: not erased, and no cloud kind
  // while the owning drawing leaves clouds out.
  int SavesEntity(const CEntity* e) const;

  CEntity* FirstEntity() const { return reinterpret_cast<CEntity*>(m_entities.head); }
  CObjList& Entities() { return m_entities; }
  int IsStandard() const { return (m_flags & kLayStandard) != 0; }
  int IsShown() const { return !(m_flags & (kLayOff | kLayHidden2)); }
  // Switching on clears both hide bits, off sets the first. Keeps whether the
  // layer was shown in m_shown and returns it.
  int PutShown(int on) {
    m_shown = uint32_t(IsShown() ? 1 : 0);
    if (on)
      m_flags &= uint8_t(~(kLayOff | kLayHidden2));
    else
      m_flags |= kLayOff;
    return int(m_shown);
  }
  // Locked by the flag or by the second switch; unlocking clears the flag only,
  // so a layer held by the second switch stays locked.
  int IsLocked() const { return (m_flags & kLayLocked) || m_sourceLock ? 1 : 0; }
  void PutLocked(int on) {
    if (on)
      m_flags |= kLayLocked;
    else
      m_flags &= uint8_t(~kLayLocked);
  }
  int IsPrintable() const { return m_flags & kLayNoPrint ? 0 : 1; }
  void PutPrintable(int on) {
    if (on)
      m_flags &= uint8_t(~kLayNoPrint);
    else
      m_flags |= kLayNoPrint;
  }

  uint8_t m_flags = 0;
  int16_t m_color = 7;
  int16_t m_bordColor = 7;
  int16_t m_lweight = -3;
  uint32_t m_ltypeId = kVdIdContinuous;
  MPOINT m_extMin{}, m_extMax{};
  std::vector<uint8_t> m_descr;
  CDrawing* m_dwg = nullptr;
  uint32_t m_level = 0;
  uint32_t m_userData = 0;
  uint32_t m_highestId = 1;
  uint32_t m_shown = 0;
  uint32_t m_sourceId = 0;
  uint32_t m_sourceLock = 0;
  std::string m_mergedName;  // the name a layer merged from a source had there (restored when saving it)

 private:
  std::vector<uint8_t> m_snapClasses;
  CObjList m_entities;
};
