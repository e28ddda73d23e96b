// CEntPolyline: vertex polylines (subtypes 1, 2), polygon meshes (3) and polyface
// meshes (4), with the outline generators of its fit kinds.
#pragma once
#include <vector>

#include "db/entity.h"

struct vdVertex {
  double x = 0, y = 0, z = 0;
  double bulge = 0;
  float start_width = 0, end_width = 0;
  uint8_t flag = 0;
};

struct vdFace {
  uint8_t count = 0;
  int32_t idx[4] = {0, 0, 0, 0};
};

struct vdHandle {
  float in_angle = 0, in_length = 0, out_angle = 0, out_length = 0;
};

class CEntPolyline : public CEntity {
 public:
  CEntPolyline(uint32_t id, int subtype);
  CEntPolyline(uint32_t id, const CEntPolyline& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDwgEdit* dwg) override;
  int GetExtents(CDwgEdit* dwg, MPOINT* min, MPOINT* max) override;
  int GetNumGrips() override { return static_cast<int>(m_verts.size()); }
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntPolyline(new_id, *this); }
  int GetKind() const override { return m_subtype; }

  // Replaces the vertices; with remove_dups consecutive equal points are dropped and a
  // single vertex is doubled.
  void SetVertices(const vdVertex* v, int count, bool remove_dups);
  const std::vector<vdVertex>& Vertices() const { return m_verts; }
  void PutFaces(const vdFace* f, int count);
  void PutFitKind(int16_t kind);
  void PutClosed(int closed) { m_closed = closed ? 1 : 0; SetModified(1); }

  // Generated outline in world coordinates (never more than capacity points).
  void Gen(int quality, MPOINT* pts, int* count, int capacity, float* widths, const MPOINT& normal,
           uint8_t* flags) const;
  // The knot-vector spline of hatch boundary edges (degree, knots, weights in the bulges).
  void EvalSpline(int quality, MPOINT* pts, int* count, int capacity) const;
  double GetLength() const;
  double GetArea() const;
  int HasBulges() const;
  int IsAtElevation() const;
  int GetLastVertex(MPOINT* p) const;
  double GetLastAngle() const;

  uint8_t m_subtype;
  int16_t m_fit = 0;
  uint8_t m_closed = 0, m_rational = 0;
  uint32_t m_degree = 0;
  uint8_t m_spare = 1;
  double m_elevation = 0, m_constWidth = 0;
  uint8_t m_constFlag = 0, m_varyFlag = 0;
  double m_spareA = 0, m_spareB = 0;
  MPOINT m_startTan{}, m_endTan{};
  int16_t m_densM = 16, m_densN = 16;
  int32_t m_meshM = 1, m_meshN = 1;
  uint8_t m_meshFlag = 0;
  std::vector<double> m_knots;
  std::vector<vdFace> m_faces;
  std::vector<vdHandle> m_handles;  // only while the fit kind is 8

 private:
  void BuildDefaultHandles();
  std::vector<vdVertex> m_verts;
};
