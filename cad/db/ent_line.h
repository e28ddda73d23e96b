// CEntLine: a segment (kind 0), construction line (1) or ray (2).
#pragma once
#include "db/entity.h"

class CEntLine : public CEntity {
 public:
  CEntLine(uint32_t id, int kind);
  CEntLine(uint32_t id, const CEntLine& src);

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
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  // Plan distance in display units from pt to the line; nearest (model) when asked.
  double GetDist(const MPOINT& pt, MPOINT* nearest) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntLine(new_id, *this); }
  int GetKind() const override { return m_kind; }

  // Draws the line as a rubber band on disp; the infinite kinds are drawn
  // 3000 pixels of the current editor's view out from the base point.
  void DrawRubber(CDisplay* disp);
  // The ends of that rubber band (of the previews of the line's edits too).
  void RubberEnds(MPOINT* a, MPOINT* b) const;
  // The segment the line is taken as where it meets other segments: a segment as
  // stored; a construction line or ray 3000 pixels of the current editor's view
  // (100000 units without one) out from its base point along its direction.
  void CrossingEnds(MPOINT* a, MPOINT* b) const;
  // True when that segment crosses the segment a-b within both; the crossing
  // goes to out.
  bool IntersectSegment(const MPOINT& a, const MPOINT& b, MPOINT* out);
  // Foot of the perpendicular from a model point, measured in the current
  // editor's view; 1 (and found 1) when a foot was computed, else 0.
  int GetPerpPoint(const MPOINT& from, MPOINT* out, int* found);

  void PutPoint1(const MPOINT& p) { m_p1 = p; SetModified(1); }
  void PutPoint2(const MPOINT& p) { m_p2 = p; SetModified(1); }

  uint8_t m_kind;
  MPOINT m_p1{}, m_p2{};

 private:
  void RefreshRows() const;
  void ApplyGrip(int index, MPOINT d, bool multi);
  void Finish(CDisplay* disp, const MPOINT& p1, const MPOINT& p2);
  // The drawn stretch: point 1 to point 2 for a segment, else around the base point by len.
  void Stretch(double len, MPOINT* a, MPOINT* b) const;
};
