// CEntFace3D: a face of three or four vertices in space, drawn as its outline; a
// flag bit per edge hides that edge.
#pragma once
#include "db/entity.h"

class CEntFace3D : public CEntity {
 public:
  explicit CEntFace3D(uint32_t id);
  CEntFace3D(uint32_t id, const CEntFace3D& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;  // a count other than 3 or 4 fails
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntFace3D(new_id, *this); }

  // Edge i runs from vertex i to the next one (the last back to vertex 0).
  int IsEdgeVisible(int edge) const;
  // The vertices of edge i; false for an index outside the face. A three-vertex face
  // closes with edge 2 back to vertex 0 and has no edge 3.
  bool GetEdge(int edge, MPOINT* a, MPOINT* b) const;

  uint16_t m_edgeFlags = 0;
  MPOINT m_pts[4] = {};
  uint8_t m_count = 4;
};

// CEntSolid: a filled quadrilateral of four corners (type 9).
class CEntSolid : public CEntity {
 public:
  CEntSolid(uint32_t id, int flag);
  CEntSolid(uint32_t id, const CEntSolid& src);
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntSolid(new_id, *this); }

  MPOINT m_pts[4] = {};
  uint8_t m_flag = 0;
};

// CEntShape: one glyph of a text style's font placed like a character (type 7).
class CEntShape : public CEntity {
 public:
  explicit CEntShape(uint32_t id);
  CEntShape(uint32_t id, const CEntShape& src);
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;  // the point; 0
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntShape(new_id, *this); }
  // Glyph outline points (glyph units) become drawing points in place; box gets five points.
  void PlaceGlyph(MPOINT* pts, const int* counts, int strokes, double advance, MPOINT* box) const;

  MPOINT m_point{};
  uint16_t m_shape = 0;
  double m_size = 1.0, m_width = 1.0, m_oblique = 0, m_rotation = 0;
  int32_t m_styleId = 0;
};

// CEntVport: a viewport rectangle given by its centre and size (type 15).
class CEntVport : public CEntity {
 public:
  explicit CEntVport(uint32_t id);
  CEntVport(uint32_t id, const CEntVport& src);
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  int GetNumGrips() override { return 1; }
  void GetGrips(MPOINT* pts) override { pts[0] = m_center; }
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  // Only grip 0 (the centre) moves, once for every time it is listed.
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntVport(new_id, *this); }

  MPOINT m_center{};
  double m_width = 0, m_height = 0;
};
