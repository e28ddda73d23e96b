// CEntPoint: a point with an optional point style (symbol) and a label.
#pragma once
#include <string>

#include "db/entity.h"

class CEntPoint : public CEntity {
 public:
  explicit CEntPoint(uint32_t id, MPOINT p = {});
  CEntPoint(uint32_t id, const CEntPoint& src);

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
  CEntity* Clone(uint32_t new_id) const override { return new CEntPoint(new_id, *this); }

  void PutCoord(const MPOINT& p) { m_pt = p; SetModified(1); }
  // Looks the style up in the active editor: its label height sets the default offsets.
  void PutStyleID(int32_t id);
  void PutBlockAngle(double a);
  void PutTextAngle(double a);
  void PutTextX(float v) { m_textOff[0] = v; SetModified(1); }
  void PutTextY(float v) { m_textOff[1] = v; SetModified(1); }
  void PutTextZ(float v) { m_textOff[2] = v; SetModified(1); }
  int PutText(const char* ansi);          // returns the kept length
  int PutTextW(const std::u16string& w);  // at most 254 characters kept
  const std::u16string& GetLabelW() const { return m_label; }
  // The label into a caller's buffer of `count` units. A count of 0 or less
  // (or no buffer) asks for the length + 1; otherwise at most count - 1 units
  // are copied (never half a surrogate pair) and terminated, and the copied
  // length + 1 comes back. 0 without a label, the buffer then emptied.
  int GetLabelW(char16_t* buffer, int count) const;
  void PutFixed(int flag);

  // The byte and one float take the room after the entity's last byte, the rest
  // follows without gaps (192 bytes, not 200).
  uint8_t m_pflags = 0;
  float m_symbolSize = 1.0f;
  MPOINT m_pt{};
  int32_t m_styleId = 0;
  float m_blockAngle = 0, m_textAngle = 0;
  float m_textOff[3] = {1.0f, 1.0f, 0.0f};

 private:
  void Settle(CDisplay* disp, const MPOINT& before);
  std::u16string m_label;
};
