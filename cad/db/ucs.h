// CCADUCS: a user coordinate system record (origin, axes as matrix columns, inverse).
#pragma once
#include "db/table.h"

class VD_SHARED_CLASS CCADUCS : public CTableRec {
 public:
  CCADUCS(uint32_t id, CDrawing* dwg);
  CCADUCS(uint32_t id, const char* name, CDrawing* dwg);
  CCADUCS(uint32_t id, const char* name, MPOINT origin, MPOINT x, MPOINT y, MPOINT z, CDrawing* dwg);
  CCADUCS(uint32_t id, const char* name, MPOINT origin, const vdMat3& rot, CDrawing* dwg);
  CCADUCS(uint32_t id, const CCADUCS* src, CDrawing* dwg);
  CCADUCS(const CCADUCS& o) = default;
  CCADUCS& operator=(const CCADUCS& o);  // geometry and drawing; record base kept
  ~CCADUCS() override = default;

  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;  // 100 bytes: WCS flag, origin, matrix
  int Read(CVecStream* s, CDrawing* dwg) override;

  MPOINT GetOrigin() const { return m_origin; }
  vdMat3 GetRotMat() const { return m_rot; }
  vdMat3 GetInvRotMat() const { return m_inv; }
  MPOINT GetXAxis() const;
  MPOINT GetYAxis() const;
  MPOINT GetZAxis() const;
  int IsWCS() const { return m_wcs; }
  void SetWCS();
  void SetOrigin(MPOINT o);
  void SetRotMat(const vdMat3& m);
  void SetRotMat(MPOINT x, MPOINT y, MPOINT z);
  void put_Name(const char* name);
  const char* get_Name() const { return GetName(); }

  MPOINT UCSToWCS(MPOINT p) const;
  MPOINT WCSToUCS(MPOINT p) const;
  void UCSToWCS(MPOINT* pts, int n) const;
  void WCSToUCS(MPOINT* pts, int n) const;
  // Points kept as three doubles: n of them through pointers (each converted in
  // place), or one from src into dst.
  void UCSToWCS(double* const* pts, int n) const;
  void WCSToUCS(double* const* pts, int n) const;
  void UCSToWCS(const double src[3], double dst[3]) const;
  void WCSToUCS(const double src[3], double dst[3]) const;

  uint32_t CountEntities() const;
  uint32_t CountValidEntities() const;

  CDrawing* m_dwg = nullptr;

 private:
  void Init(MPOINT origin, const vdMat3& rot);
  MPOINT m_origin{};
  vdMat3 m_rot{};
  vdMat3 m_inv{};
  int32_t m_wcs = 0;
};

// Inverse by cofactors when |det| > tol, else the zero matrix.
vdMat3 vdMat3Inverse(const vdMat3& m, double tol);
MPOINT vdMat3Column(const vdMat3& m, int index);
// Two axes completing a unit direction w (the arbitrary-axis rule).
void vdOrthonormalBasis(MPOINT w, MPOINT* u, MPOINT* v);
