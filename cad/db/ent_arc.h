// CEntArc: a circle (kind 1), circular arc (2) or ellipse / elliptic arc (3) in the
// plane of the entity's normal. Centre in object coordinates; angles in radians.
#pragma once
#include "db/entity.h"

class CEntArc : public CEntity {
 public:
  CEntArc(uint32_t id, int kind);
  CEntArc(uint32_t id, const CEntArc& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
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
  // Mirrors in the plane of the entity's normal.
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  // Distance in display units to the flattened curve; nearest point on the exact curve.
  double GetDist(const MPOINT& pt, MPOINT* nearest) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntArc(new_id, *this); }
  int GetKind() const override { return m_kind; }

  // Geometry, world coordinates.
  void GetStartPoint(MPOINT* p) const;
  void GetMidPoint(MPOINT* p) const;
  void GetEndPoint(MPOINT* p) const;
  double GetEndAngle() const { return m_start + m_sweep; }
  double GetRadiusAt(double t) const;  // polar radius of an ellipse, rx otherwise
  double GetBulge() const;
  int InSweep(const MPOINT& world) const;
  // Snap candidates; the point is taken in the OCS plane. 1 when a point was found.
  int GetPerpPoints(const MPOINT& p, MPOINT out[2], int* count) const;
  int GetTanPoints(const MPOINT& p, MPOINT out[2], int* count) const;
  // Flattening into object coordinates (room for capacity + 3 points).
  void Gen(int quality, MPOINT* pts, int* count, int capacity) const;
  void GenComplement(int quality, MPOINT* pts, int* count, int capacity) const;
  // The points of the arc's rubber band (the previews of its edits): flattened at
  // quality 15 into at most 500 points, in world coordinates; pts holds
  // kRubberRoom points (the closing and sector points come after the limit).
  static constexpr int kRubberRoom = 512;
  void GenRubber(MPOINT* pts, int* count) const;
  int IsEllipticArc() const;

  void PutCenter(const MPOINT& c) { m_center = c; SetModified(1); }
  void PutCenterX(double v) { m_center.x = v; SetModified(1); }
  void PutCenterY(double v) { m_center.y = v; SetModified(1); }
  void PutCenterZ(double v) { m_center.z = v; SetModified(1); }
  void PutRadius(double v);
  void PutRadHor(double v);
  void PutRadVer(double v);
  void PutStartAngle(double v);
  void PutAngle(double v);
  void PutRotAngle(double v);
  void PutSector(int flag) { m_sector = flag ? 1 : 0; SetModified(1); }

  // Both bytes take the room after the entity's last byte (176 bytes, not 184).
  uint8_t m_kind;
  uint8_t m_sector = 0;
  MPOINT m_center{};
  double m_rx = 1, m_ry = 1, m_start = 0, m_sweep = 0, m_rotation = 0;

 private:
  struct Shape {
    MPOINT c, n;
    double rx, ry, s, sw, rot;
  };
  Shape Save() const { return {m_center, Normal(), m_rx, m_ry, m_start, m_sweep, m_rotation}; }
  void Restore(const Shape& s);
  void Finish(CDisplay* disp, const Shape& before);
  MPOINT OcsAt(double t) const;  // point of the curve at polar angle t, OCS
  // Applies one grip drag; with a display the handles that turn or open the curve
  // (arc 3 and 5, ellipse 5 to 7) draw their rubber line from the centre first.
  void ApplyGrip(int index, MPOINT d, CDisplay* disp);
  double HandleOffset() const;
  void RefreshRows() const;
};
