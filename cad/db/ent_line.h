// CEntLine: a segment (kind 0), construction line (1) or ray (2).
#pragma once
#include "db/entity.h"

class CEntLine : public CEntity {
 public:
  CEntLine(uint32_t id, int kind);
  CEntLine(uint32_t id, const CEntLine& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDwgEdit* dwg) override;
  int GetExtents(CDwgEdit* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDwgEdit* dwg) override;
  int SetProp(CDwgEdit* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override;
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Mirror(CDisplay* disp, double slope, double intercept) override;
  // Plan distance in display units from pt to the line; nearest (model) when asked.
  double GetDist(const MPOINT& pt, MPOINT* nearest) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntLine(new_id, *this); }
  int GetKind() const override { return m_kind; }

  void PutPoint1(const MPOINT& p) { m_p1 = p; SetModified(1); }
  void PutPoint2(const MPOINT& p) { m_p2 = p; SetModified(1); }

  uint8_t m_kind;
  MPOINT m_p1{}, m_p2{};

 private:
  void RefreshRows() const;
  void ApplyGrip(int index, MPOINT d, bool multi);
  void Finish(CDisplay* disp, const MPOINT& p1, const MPOINT& p2);
};
