// CEntity: what every graphical object of a drawing shares, and its record base.
#pragma once
#include <cstddef>
#include <cstdint>

#include "db/vd_base.h"
#include "db/engine_context.h"
#include "db/side_record.h"

class CVecStream;
class CDrawing;
class CDisplay;
class CLayer;

// Entity type codes.
enum : uint8_t {
  kEntPoint = 1, kEntLine = 2, kEntPolyline = 3, kEntArc = 4, kEntText = 5, kEntInsBlock = 6,
  kEntShape = 7, kEntFace3D = 8, kEntSolid = 9, kEntImage = 10, kEntDim = 11, kEntHatch = 12,
  kEntLeader = 13, kEntMline = 14, kEntVport = 15, kEntXrefInsert = 16, kEntAttrib = 17,
  kEntCloud = 76, kEntDimEx = 78, kEntCustom = 100,
};

// Entity flag bits.
enum : uint8_t {
  kEfDeleted = 0x01, kEfInBlock = 0x02, kEfModified = 0x04, kEfSelectAfterRegen = 0x08,
  kEfFilled = 0x10, kEfBorder = 0x20, kEfBlink = 0x40, kEfHidden = 0x80,
};

// The curve quality of generators when the caller names none (points per span).
constexpr int kVdCurveQuality = 16;
constexpr double kVdNoDistance = 1e10;  // GetDist of a kind that cannot be picked

class CEntity : public CVdObj {
 public:
  CEntity(uint32_t id, uint8_t type);
  ~CEntity() override;  // slot 0

  // Entities come from the engine's pool of equal-sized blocks (db/pool_alloc.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // The seventeen operations of every entity class, in slot order.
  virtual void SetNormal(double x, double y, double z);                          // 1
  virtual int Write(CVecStream* s) = 0;                                           // 2
  virtual int Read(CVecStream* s, CDrawing* dwg) = 0;                             // 3
  virtual int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max);                // 4
  virtual void ShowProps(CDrawing* dwg);                                          // 5
  virtual int SetProp(CDrawing* dwg, int prop_id, const char* text);              // 6
  virtual int GetNumGrips();                                                      // 7
  virtual void GetGrips(MPOINT* pts);                                             // 8
  virtual int GetGrip(int index, MPOINT* pt, int* kind);                          // 9
  virtual void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz);  // 10
  virtual void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy,
                         double dz);                                              // 11
  virtual void Move(CDisplay* disp, double dx, double dy, double dz);             // 12
  virtual void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis);  // 13
  virtual void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& factors);  // 14
  // plane: the normal of the plane the line lies in (null: the entity's own).
  virtual void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr);  // 15
  virtual double GetDist(const MPOINT& pt, MPOINT* nearest);                      // 16
  // The plane normal a mirror works in: the given one, or the entity's own.
  MPOINT MirrorPlane(const MPOINT* plane) const { return plane ? *plane : Normal(); }
  // A mirror about y = slope x + c in the plane of the normal pn (unit length) turns
  // an entity standing out of that plane over: its normal is mirrored about the
  // parallel line through the origin. A normal within 1/64 of pn stays.
  void MirrorNormal(double slope, const MPOINT& pn);
  // A copy of the entity under a new id (base and class fields; no links, layer or display).
  virtual CEntity* Clone(uint32_t new_id) const = 0;

  // Base record: 65 bytes when written (the type byte included); read with the gates of the file's version
  // (vdEngine().file_version, or as the entity's own reader already holds it).
  int WriteBase(CVecStream* s) const;
  int ReadBase(CVecStream* s) { return ReadBase(s, vdEngine().file_version); }
  int ReadBase(CVecStream* s, uint32_t file_version);
  void CopyBase(uint32_t new_id, const CEntity& src);
  void AssignBase(const CEntity& src);
  // The drawing look of src (linetype, page, colours, thickness, normal, linetype
  // scale, lineweight); type, layer, flags and user data stay.
  void CopyLook(const CEntity& src);

  int GetType() const;  // 16 for an insert bound to an external reference
  uint8_t GetRawType() const { return m_type; }
  int IsMergeable() const;
  int IsModified() const;
  int IsDeleted() const { return (m_flags & kEfDeleted) != 0; }
  int IsInBlock() const { return (m_flags & kEfInBlock) != 0; }
  void GetNormal(double* x, double* y, double* z) const;
  const MPOINT* GetNormalPt() const;
  // The host text of the entity's kind (empty for unknown kinds); buf holds 320 bytes.
  void GetTypeName(char* buf) const;  // at most 320 bytes
  static void ExtentsOfPoints(const MPOINT* pts, int count, MPOINT* min, MPOINT* max);

  void PutColor(int16_t c);
  void PutBordColor(int16_t c);
  void PutLinetypeID(uint32_t id);
  void PutLineweight(int16_t w);
  void SetPageID(uint32_t id);
  uint8_t PutBorder(int flag);
  uint8_t PutFilled(int flag);
  uint8_t PutHidden(int flag);
  uint8_t PutBlink(int flag);
  void PutDynamicZ(int flag);
  void SetModified(int flag);  // in a block: raises vdEngine().blocks_changed instead
  void SetInBlock(int flag);
  void Erase();
  void Unerase();
  void InheritProps(const CEntity& src, bool with_page, bool with_layer, CDrawing* dwg);
  // The base rows of the properties window, then (unless base_only) the class's rows.
  void ShowBaseProps(CDrawing* dwg, bool base_only);
  // Applies an edited base row; other rows go to the class's SetProp.
  int SetBaseProp(CDrawing* dwg, int prop_id, const char* text);

  // Kind byte of classes that have one (line, polyline, arc, text); 0 otherwise.
  virtual int GetKind() const { return 0; }
  // External-reference id of an insert; 0 for every other class.
  virtual uint32_t GetXrefID() const { return 0; }
  // Makes the entity belong to dwg; only a custom entity, which names its drawing to
  // its host, keeps it.
  virtual void BindDrawing(CDrawing*) {}

  // The members that nearly every entity leaves at their defaults (the normal of
  // the drawing plane, no thickness, linetype scale 1, no user value), read and
  // stored as values; an entity holds them apart only while one differs.
  const MPOINT& Normal() const { return m_rare.Get().normal; }
  void StoreNormal(const MPOINT& n) { m_rare.Change([&](Rare& r) { r.normal = n; }); }
  float Thickness() const { return m_rare.Get().thickness; }
  void StoreThickness(float t) { m_rare.Change([&](Rare& r) { r.thickness = t; }); }
  float LtScale() const { return m_rare.Get().ltScale; }
  void StoreLtScale(float s) { m_rare.Change([&](Rare& r) { r.ltScale = s; }); }
  int32_t UserData() const { return m_rare.Get().userData; }
  void StoreUserData(int32_t v) { m_rare.Change([&](Rare& r) { r.userData = v; }); }

  // In an order that leaves no gaps: a large drawing holds millions of entities.
  // The last member is a byte, so that a class's own first byte-sized members take
  // the bytes after it instead of starting a new word.
  uint8_t m_type;
  uint8_t m_flags = 0;
  int16_t m_lweight = -1;
  uint32_t m_layerId = 0;
  uint32_t m_ltypeId = 0;
  uint32_t m_pageId = 0;
  uint32_t m_ucsId = 0;
  void* m_disp = nullptr;      // display record, owned by the rendering layer
  CLayer* m_layer = nullptr;   // the owning layer

 private:
  struct Rare {
    MPOINT normal{0, 0, 1};
    float thickness = 0;
    float ltScale = 1.0f;
    int32_t userData = 0;
    bool IsDefault() const;
  };
  vdSideRecord<Rare> m_rare;

 public:
  int16_t m_color = 256;
  int16_t m_bordColor = 256;
  uint8_t m_dynZ = 0;
};

// Display conversions of the active editor used by picking distances, through the
// engine context's model_to_screen / screen_to_model, which every editor installs
// when it is made (without them model and display coordinates coincide).
MPOINT vdToScreen(const MPOINT& p);
MPOINT vdToModel(const MPOINT& p);

// Constructs an empty entity of a stored type byte (id 0, kind 0) or null for an
// unknown type. Classes register themselves, so the layer reader knows every kind linked.
using vdEntityMaker = CEntity* (*)(CDrawing* dwg);
CEntity* vdNewEntityOfType(uint8_t type, CDrawing* dwg);
// The same, for a reader of many records that has made sure the classes have
// registered (vdEnsureEntityTypes) and holds the engine's context.
inline CEntity* vdNewEntityOfType(uint8_t type, CDrawing* dwg, const EngineContext& engine) {
  // Kinds that are never stored, even when a class would accept them.
  if (type == kEntXrefInsert || type == kEntCloud) return nullptr;
  const vdEntityMaker make = engine.entity_makers[type];
  return make ? make(dwg) : nullptr;
}
void vdRegisterEntityType(uint8_t type, vdEntityMaker maker);
// Registers the entity classes of the database itself (called once, on first use;
// defined with the kinds, in entity_kinds.cpp).
void vdRegisterCoreEntityTypes();
// Makes sure the classes have registered (their readers, generators and builders).
void vdEnsureEntityTypes();

// Called after an entity of one type is erased (erased true) or brought back: the
// insert class takes back its external reference, the image class refuses to
// bring back an image whose file is gone.
using vdEraseHook = void (*)(CEntity* e, bool erased);
void vdSetEraseHook(uint8_t type, vdEraseHook hook);

// The block id of a block-insert entity (0 for any other entity or when the insert
// class is not linked). The insert class installs the reader.
using vdInsertBlockReader = uint32_t (*)(const CEntity* e);
void vdSetInsertBlockReader(vdInsertBlockReader reader);
uint32_t vdInsertBlockID(const CEntity* e);

// The type name of a custom entity (type 100): its host's name for it, the host
// text 28529 when it gives none; at most 320 bytes with the zero.
void vdCustomEntityTypeName(const CEntity* e, char* out);
