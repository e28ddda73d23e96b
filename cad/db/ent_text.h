// CEntText: a text entity (single-line, multi-line or along an arc) placed by its
// alignment point in its own frame.
#pragma once
#include <string>

#include "db/entity.h"
#include "db/side_record.h"

class CTextStyle;

// The text-parameter block that creation hands to a new text.
struct vdTextParams {
  double height = 2.5, rotation = 0, width = 1.0, oblique = 0;
  uint8_t flags = 0, halign = 0, valign = 0;
  int32_t align = 0;
  double align_x = 0, align_y = 0;
  uint32_t style_id = 0;
};

// Places glyph outline points (character units, height 1) as drawing points: the
// points of every stroke are replaced in place, the insertion point moves on by the
// advance; box (five points) and ucs (row-major 3x3) may be null.
struct vdTextPlacement {
  double height = 1, rotation = 0, width = 1, oblique = 0;
  bool backward = false, upside_down = false;
};
void vdPlaceTextPoints(const vdTextPlacement& tp, MPOINT* insert, MPOINT* pts, const int* counts, int strokes,
                       double advance, MPOINT* box, const double* ucs);

// The paragraph values of a multi-line text and the arc of a text along an arc,
// which a single-line text leaves at the defaults.
struct vdTextExtra {
  double box_width = 0, wrap_width = 0, line_spacing = 0.5;
  double arc_radius = 0, arc_start = 0, arc_sweep = 0, arc_offset = 0;
  uint8_t arc_dir = 0;
  bool IsDefault() const;  // by the bytes of the values: a negative zero is kept
};

class CEntText : public CEntity {
 public:
  CEntText(uint32_t id, int kind);
  CEntText(uint32_t id, const CEntText& src);

  void SetNormal(double x, double y, double z) override;
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;
  int GetExtents(CDrawing* dwg, MPOINT* min, MPOINT* max) override;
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
  CEntity* Clone(uint32_t new_id) const override { return new CEntText(new_id, *this); }
  int GetKind() const override { return m_kind; }

  int PutText(const char* ansi, int table = -1);
  int PutTextW(const char16_t* text);
  // ANSI text into buf; size < 1 returns the bytes needed (terminator included),
  // a buffer too small for the whole text gets what fits and returns 0.
  int GetText(char* buf, int size) const;
  const std::u16string& GetTextW() const { return m_text; }
  // Copies at most count - 1 units and a terminator; returns the length + 1.
  int GetTextW(char16_t* buf, int count) const;
  void PutPoint(const MPOINT& p);
  void PutAlignX(double v);
  void PutAlignY(double v);
  void PutAlignZ(double v);
  void PutOrigin(const MPOINT& p);
  void PutAlign(int code);
  // One alignment byte; the code follows, the origin stays where it is.
  void PutHAlign(uint8_t h);
  void PutVAlign(uint8_t v);
  void PutAttachment(int a);
  // The width factor: positive values capped at 25, negative ones taken as their
  // size, 0 becomes 1.
  void PutWidth(double w);
  void SetNormalPt(const MPOINT& n) { SetNormal(n.x, n.y, n.z); }
  void SetParams(const vdTextParams& p);
  void SetXAxis(double x, double y, double z);
  void SetXAxisDir(const MPOINT& dir) { SetXAxis(dir.x, dir.y, dir.z); }
  void SetYAxis(double x, double y, double z);
  MPOINT GetXAxis() const { return {m_frame.m[0], m_frame.m[3], m_frame.m[6]}; }
  double GetWidth(const CTextStyle* style) const;
  void UpdateOrigin();
  void UpdateAlignPoint();
  void UpdateOriginWithStyle(const CTextStyle* style);
  static int AlignCode(int h, int v);
  // The paragraph and arc values; EditExtra for a change makes the text its own
  // record of them, which it keeps.
  const vdTextExtra& Extra() const { return m_extra.Get(); }
  vdTextExtra& EditExtra() { return m_extra.Edit(); }

  // Bytes first, in the room after the entity's last byte, then the two words and
  // the doubles: no gaps.
  uint8_t m_kind;
  uint8_t m_tflags = 0, m_halign = 0, m_valign = 0;
  uint8_t m_attach = 1;
  int32_t m_align = 0;
  uint32_t m_styleId = 0;
  MPOINT m_origin{}, m_alignPt{};
  double m_height = 0, m_rotation = 0, m_width = 0, m_oblique = 0;
  double m_alignCopy[2] = {0, 0};
  vdMat3 m_frame{};  // its inverse is worked out where a grip needs it

 private:
  struct Shape;
  Shape Save() const;
  void Restore(const Shape& s, bool clear_modified);
  void Preview(CDisplay* disp, const Shape& before);
  void ApplyGrip(int index, MPOINT d, const MPOINT& align_on_entry, const MPOINT* grips_on_entry);
  void SetFrameFromX(MPOINT x);
  void SetFrame(const MPOINT& x, const MPOINT& y, const MPOINT& n);  // columns, and the inverse
  void Offsets(const CTextStyle* style, double* ox, double* oy) const;
  vdSideRecord<vdTextExtra> m_extra;
  std::u16string m_text;  // the stored text has at least its terminating unit
};
