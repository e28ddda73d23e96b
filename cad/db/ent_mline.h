// CEntMline: a multiline, a path of vertices along which the display draws the
// parallel elements of a multiline style, scaled and justified.
#pragma once
#include <vector>

#include "db/entity.h"

class CEntMline : public CEntity {
 public:
  static constexpr uint32_t kMaxVertices = 3000;
  explicit CEntMline(uint32_t id);
  CEntMline(uint32_t id, const CEntMline& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override { return static_cast<int>(m_pts.size()); }
  void GetGrips(MPOINT* pts) override { GetVertices(pts); }
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntMline(new_id, *this); }

  // At most kMaxVertices are kept.
  void SetVertices(const MPOINT* pts, uint32_t count);
  void PutNumVers(uint32_t n);  // that many zeroed vertices
  void PutClosed(int flag);
  void PutJust(int16_t j) { m_just = j; SetModified(1); }
  void PutScale(double s);      // 1e-4..10000, else unchanged
  void PutStyleID(int32_t id) { m_styleId = id; SetModified(1); }
  void PutVerZ(uint32_t index, double z);
  void GetVertices(MPOINT* out) const;
  uint32_t GetNumVers() const { return static_cast<uint32_t>(m_pts.size()); }
  const std::vector<MPOINT>& Vertices() const { return m_pts; }
  double GetLength() const;
  int IsClosed() const { return (m_mflags & 2) != 0; }
  // Inserts a vertex after index (midpoint, or half a segment beyond the last); 0 refused.
  int InsertVer(uint32_t index);
  int DeleteVer(uint32_t index);  // refused below three vertices

  double m_scale = 1.0;
  int16_t m_just = 1;
  int16_t m_mflags = 0;  // bit 1: closed
  int16_t m_spare = 0;
  uint8_t m_spareFields[24] = {};
  int32_t m_styleId = 0;

 private:
  template <class F>
  void Edit(CDisplay* disp, F&& change);
  std::vector<MPOINT> m_pts;
};
