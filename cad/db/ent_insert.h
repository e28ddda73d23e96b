// CEntInsBlock: one placement of a block definition, or of a whole external drawing
// (then reported as type 16), with scales, a rotation, a rectangular array and its
// own attributes, which follow it when it is moved, rotated or scaled.
#pragma once
#include <vector>

#include "db/entity.h"

class CEntAttrib;
class CXref;

class CEntInsBlock : public CEntity {
 public:
  explicit CEntInsBlock(uint32_t id);
  // Copies every field, binds to the same reference and copies the attributes (same ids).
  CEntInsBlock(uint32_t id, const CEntInsBlock& src);
  ~CEntInsBlock() override;  // releases the reference, then destroys the attributes

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  // The definition's box moved to the insertion point (no scale, rotation or array):
  // the block's, else the referenced drawing's (a point while it is not loaded); 0
  // when neither the block nor the reference is known.
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override;
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntInsBlock(new_id, *this); }
  uint32_t GetXrefID() const override { return static_cast<uint32_t>(m_xrefId); }

  // Appends an attribute (not a definition) with that id, copied from src when given.
  CEntAttrib* AddAttrib(uint32_t id, const CEntAttrib* src);
  // The attributes ordered by tag, compared case-insensitively.
  std::vector<CEntAttrib*> GetAttribsSorted() const;
  CObjList& Attribs() { return m_attribs; }
  const CObjList& Attribs() const { return m_attribs; }

  void PutBlockID(int32_t id) { m_blockId = id; SetModified(1); }
  // Binds to a reference id; without no_register the insert locks the reference and
  // is listed there. Id 0 only unbinds the id.
  void PutXrefID(uint32_t id, bool no_register);
  void PutPoint(const MPOINT& p) { m_point = p; SetModified(1); }
  void PutX(double v) { m_point.x = v; SetModified(1); }
  void PutY(double v) { m_point.y = v; SetModified(1); }
  void PutAngle(double a);
  void PutScale(double x, double y, double z);
  void PutScaleX(double v);
  void PutScaleY(double v);
  void PutScaleZ(double v);
  void PutNumRows(int n);
  void PutNumCols(int n);
  void PutRowDist(double d) { m_rowDist = d; SetModified(1); }
  void PutColDist(double d) { m_colDist = d; SetModified(1); }
  const char* GetXrefPath() const { return m_xrefPath; }
  // Erasing releases the reference's lock; bringing the insert back takes it again,
  // making the reference anew from the stored path when it is gone.
  void OnErase(bool erased);

  // The world transform of array cell (row, col): block coordinates (relative to the
  // block's base point) into world coordinates. m is row-major 3x3, t the offset.
  void GetCellTransform(int row, int col, double m[9], MPOINT* t) const;

  int32_t m_blockId = 0;
  int32_t m_xrefId = 0;
  char m_xrefPath[256] = {};
  MPOINT m_point{};
  MPOINT m_scale{1, 1, 1};
  double m_angle = 0;
  double m_rowDist = 0, m_colDist = 0;
  int16_t m_rows = 1, m_cols = 1;

 private:
  struct AttrState;
  struct Shape;
  Shape Save() const;
  void Restore(const Shape& s);
  void Finish(CDisplay* disp, const Shape& before);
  void ApplyGrip(int index, MPOINT d);
  void Bind(CXref* x);
  void Release();
  MPOINT HalfSize() const;
  CObjList m_attribs;
  CXref* m_xref = nullptr;  // the reference this insert is bound to
  bool m_listed = false;    // counted and listed with it (not while erased)
};

// Registers the block-id reader of the drawing database for this class.
void vdInstallInsertClass();

// After a drawing is opened: loads every available, unloaded reference its inserts use.
void vdBindXrefInserts(CDrawing* dwg);
// The same for one entity (nothing for an entity that is not an insert), for walks
// that visit every entity once anyway.
void vdBindXrefInsert(CDrawing* dwg, CEntity* e);
