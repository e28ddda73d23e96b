// CEntAttrib: an attribute definition of a block (definition flag 1, drawn with its
// tag) or a filled-in attribute of a block insert (0, drawn with its value). Placed
// like a single-line text from its alignment point.
#pragma once
#include <string>

#include "db/codepage.h"
#include "db/ent_text.h"

class CTextStyle;

class CEntAttrib : public CEntity {
 public:
  CEntAttrib(uint32_t id, int definition);
  CEntAttrib(uint32_t id, const CEntAttrib& src);
  // Takes every field of src but keeps this attribute's id and list links.
  void CopyFrom(const CEntAttrib& src);

  int Write(CVecStream* s) override { return WriteRecord(s, true); }
  int Read(CVecStream* s, CDrawing*) override { return ReadRecord(s, true); }
  // Full form after the entity base record; short form (own small header) inside an insert.
  int WriteRecord(CVecStream* s, bool full);
  int ReadRecord(CVecStream* s, bool full);
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;  // origin; 0 (no box)
  void ShowProps(CDrawing* dwg) override;
  int SetProp(CDrawing* dwg, int prop_id, const char* text) override;
  int GetNumGrips() override { return 5; }
  void GetGrips(MPOINT* pts) override;
  int GetGrip(int index, MPOINT* pt, int* kind) override;
  void MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) override;
  void MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) override;
  void Move(CDisplay* disp, double dx, double dy, double dz) override;
  void Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) override;
  void Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) override;
  void Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane = nullptr) override;
  CEntity* Clone(uint32_t new_id) const override { return new CEntAttrib(new_id, *this); }

  // ANSI copies: size < 1 answers the bytes needed (terminator included).
  int GetTag(char* buf, int size) const { return vdU16ToAnsiBuffer(m_tag, buf, size); }
  int GetPrompt(char* buf, int size) const { return vdU16ToAnsiBuffer(m_prompt, buf, size); }
  int GetValue(char* buf, int size) const { return vdU16ToAnsiBuffer(m_value, buf, size); }
  int GetDefValue(char* buf, int size) const { return vdU16ToAnsiBuffer(m_defValue, buf, size); }
  const std::u16string& TagW() const { return m_tag; }
  const std::u16string& PromptW() const { return m_prompt; }
  const std::u16string& ValueW() const { return m_value; }
  const std::u16string& DefValueW() const { return m_defValue; }
  // The tag is stored upper-cased with spaces as underscores. Code page <= 0: ANSI.
  void PutTagW(const char16_t* text);
  int PutTag(const char* text, int codepage);
  void PutPromptW(const char16_t* text);
  int PutPrompt(const char* text, int codepage);
  void PutValueW(const char16_t* text);
  int PutValue(const char* text, int codepage);
  void PutDefValueW(const char16_t* text);
  int PutDefValue(const char* text, int codepage);
  void PutMode(int flags) { m_mode = static_cast<uint8_t>(flags); }
  void PutAlign(int code);
  void PutPoint(const MPOINT& p);
  void PutTextParams(const vdTextParams& tp);
  void PutHeight(double h);
  void PutAngle(double a);
  void PutWidth(double w);
  void PutOblique(double a);
  void PutBackward(int flag);
  void PutUpsideDown(int flag);
  void PutStyleID(uint32_t id);

  double GetTextWidth(const CTextStyle* style) const;
  void CalcOrigin();
  void CalcAlignPoint();
  int IsHidden() const { return m_mode & 1; }

  uint8_t m_def;
  uint8_t m_mode = 0;
  MPOINT m_origin{}, m_alignPt{};
  vdTextParams m_tp;  // height, rotation, width, oblique, flags, alignments, code, second point, style

 private:
  struct Shape {
    MPOINT o, a;
    vdTextParams tp;
    uint8_t flags;
  };
  Shape Save() const { return {m_origin, m_alignPt, m_tp, m_flags}; }
  void Restore(const Shape& s);
  void ApplyGrip(int index, MPOINT d);
  template <class F>
  void EditOrigin(CDisplay* disp, F&& change);
  MPOINT Grip(int index) const;
  void Offsets(double* ox, double* oy) const;
  void SyncSecond() { m_tp.align_x = m_alignPt.x; m_tp.align_y = m_alignPt.y; }
  std::u16string m_tag, m_prompt, m_value, m_defValue;
};
