// CDimStyle: a dimension style, a fixed block of 260 payload bytes of settings.
#pragma once
#include <string>

#include "db/codepage.h"
#include "db/table.h"

class CDimStyle : public CTableRec {
 public:
  static constexpr int kPayloadSize = 260;

  explicit CDimStyle(uint32_t id);
  CDimStyle(uint32_t id, const char* name);
  CDimStyle(uint32_t id, const CDimStyle* src);
  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void Reset();
  int IsStandard() const { return (m_flags & 0x80) != 0; }

  // Named settings (payload offsets of the record).
  double ArrowSize() const { return F64(39); }
  void PutArrowSize(double v) { SetF64(39, v); }
  double CenterMarkSize() const { return F64(67); }
  void PutCenterMarkSize(double v) { SetF64(67, v); }
  int16_t Color(int which) const { return I16(which == 1 ? 75 : which == 2 ? 77 : 79); }
  void PutColor(int which, int16_t c) { SetI16(which == 1 ? 75 : which == 2 ? 77 : 79, c); }
  double ExtBeyond() const { return F64(97); }
  double ExtOffset() const { return F64(105); }
  double TextGap() const { return F64(113); }
  // Text placement switches: horizontal text (else aligned with the line), text above the line.
  bool TextHorizontal() const { return m_p[173] != 0; }
  bool TextAbove() const { return m_p[218] != 0; }
  void PutTextHorizontal(bool v) { m_p[173] = v ? 1 : 0; }
  void PutTextAbove(bool v) { m_p[218] = v ? 1 : 0; }
  int16_t PrecisionAngular() const { return I16(3); }
  int16_t UnitsAngular() const { return I16(227); }  // stored as the exported value minus 10
  int16_t UnitsLinear() const { return I16(239); }
  int16_t Lineweight(int which) const { return I16(which == 1 ? 252 : 254); }
  void PutTextGap(double v) { SetF64(113, v); }
  double Scale() const { return F64(121); }
  double Round() const { return F64(146); }
  double SizeFactor() const { return F64(155); }
  void PutSizeFactor(double v) { SetF64(155, v); }
  double TextHeight() const { return F64(201); }
  void PutTextHeight(double v) { SetF64(201, v); }
  int16_t PrecisionLinear() const { return I16(229); }
  void PutPrecisionLinear(int16_t v) { SetI16(229, v); }
  int16_t Separator() const { return I16(244); }
  uint32_t TextStyleID() const { return U32(256); }
  void PutTextStyleID(uint32_t id) { SetU32(256, id); }
  const char* TextTemplate() const { return reinterpret_cast<const char*>(m_p + 130); }
  // The text that goes before and after the measured value (the template split).
  void TemplateParts(std::string* prefix, std::string* suffix) const;

  // Further settings read and written by the exported style accessors.
  void PutExtBeyond(double v) { SetF64(97, v); }
  void PutExtOffset(double v) { SetF64(105, v); }
  void PutScale(double v) { SetF64(121, v); }
  void PutRound(double v) { SetF64(146, v); }
  void PutSeparator(int16_t c) { SetI16(244, c); }
  // Arrow kinds: selector 4 the first end, 5 the second end, 6 the leader.
  uint32_t Arrow(int selector) const { return U32(selector == 6 ? 55 : selector == 5 ? 63 : 59); }
  void PutArrow(int selector, uint32_t kind) { SetU32(selector == 6 ? 55 : selector == 5 ? 63 : 59, kind); }
  // Lineweights: 1 the dimension line, 2 the extension lines.
  int16_t Lweight(int which) const { return I16(which == 1 ? 252 : 254); }
  void PutLweight(int which, int16_t w) { SetI16(which == 1 ? 252 : 254, w); }
  void PutPrecisionAngular(int16_t v) { SetI16(3, v); }
  void PutUnitsAngular(int16_t v) { SetI16(227, v); }
  void PutUnitsLinear(int16_t v) { SetI16(239, v); }
  bool ZeroSupAngular() const { return (I16(47) & 2) != 0; }
  void PutZeroSupAngular(bool on) { SetI16(47, int16_t(on ? I16(47) | 2 : I16(47) & ~2)); }
  bool ZeroSupLinear() const { return (m_p[220] & 8) != 0; }
  void PutZeroSupLinear(bool on) { m_p[220] = uint8_t(on ? m_p[220] | 8 : m_p[220] & ~8); }
  // The 16-byte template (a prefix, "<>" and a suffix), kept terminated and zero
  // past its end; a letter that does not fit whole in its 15 bytes is left out.
  void PutTextTemplate(const char* text) {
    char cut[16] = {};
    vdStrCopyN(cut, text, 15);
    for (int i = 0; i < 16; ++i) m_p[130 + i] = static_cast<uint8_t>(cut[i]);
  }

  uint8_t m_flags = 0;

 private:
  double F64(int off) const;
  void SetF64(int off, double v);
  int16_t I16(int off) const;
  void SetI16(int off, int16_t v);
  uint32_t U32(int off) const;
  void SetU32(int off, uint32_t v);
  uint8_t m_p[kPayloadSize];  // the payload as stored, little-endian; offset 2 is m_flags
};

// A dimension text template of the form prefix<>suffix: what stands before the
// first "<" is the prefix; after it, every run from a "<" to the next ">" is the
// value's place and the rest the suffix.
void vdSplitPrefixSuffix(const std::string& tmpl, std::string* prefix, std::string* suffix);
