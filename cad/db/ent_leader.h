// CEntLeader: an annotation line through vertices, with an arrow at the first
// vertex and a short text at the last, drawn with a dimension style.
#pragma once
#include <string>
#include <vector>

#include "db/entity.h"

class CEntLeader : public CEntity {
 public:
  static constexpr int kMaxText = 99;

  explicit CEntLeader(uint32_t id);
  CEntLeader(uint32_t id, const CEntLeader& src);

  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override { return static_cast<int>(m_verts.size()); }
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& factors) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntLeader(new_id, *this); }

  // n >= 2: n zero vertices, returns n (not marked modified); else 0.
  int PutNumVers(int n);
  void PutVer(int index, const MPOINT& p);  // an index outside the count is ignored
  // Installs a copy; a single vertex gets a second one at +(1, 1, 0).
  void PutVertices(const MPOINT* pts, int n);
  // Multibyte text (code page <= 0: ANSI, else a code-page kind); returns the stored length.
  int PutText(const char* text, int code_page);
  int PutTextW(const char16_t* text);
  // ANSI text into buf; size < 1 or no buffer returns the bytes needed (terminator included).
  int GetText(char* buf, int size) const;
  const std::u16string& GetTextW() const { return m_text; }
  void PutDimStyleID(int32_t id) { m_styleId = id; SetModified(1); }

  // The path: the vertices, or a spline through them flattened at quality.
  void GetPathPoints(int quality, MPOINT* pts, int* count, int capacity) const;
  MPOINT GetLastVertex() const { return m_verts.empty() ? MPOINT{} : m_verts.back(); }
  double GetTextAngle() const;

  // Vertices are world coordinates everywhere (grips, grip moves, extents, edits).
  std::vector<MPOINT> m_verts;
  uint8_t m_spline = 0;
  int32_t m_styleId = 0;

 private:
  void Finish(CDisplay* disp, const std::vector<MPOINT>& before);
  std::u16string m_text;
};

// Registers the leader class with the layer reader and the display.
void vdRegisterLeaderType();
