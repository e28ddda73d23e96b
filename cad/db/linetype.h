// CLinetype: the three fixed linetypes (ByLayer, ByBlock, Continuous) and dash
// patterns of up to 15 elements with optional embedded texts or shapes.
#pragma once
#include <string>

#include "db/table.h"

struct vdLtElement {
  double length = 0;
  char16_t text[15] = {};
  uint32_t font_id = 0;
  double scale = 1.0, rotation = 0, x = 0, y = 0;
  uint8_t flags = 0;  // bit 0 the F= value, bit 2 a shape code
};

class CLinetype : public CTableRec {
 public:
  static constexpr int kMaxElements = 15;

  explicit CLinetype(uint32_t id);
  CLinetype(uint32_t id, const char* name, const char* descr, const char* definition);
  CLinetype(uint32_t id, const CLinetype* src);
  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void ClearElements();
  void PutName(const char* name);
  void PutDescr(const char* text);
  // Parses a definition ("A,.5,-.25,[font,T=ab,S=2]"); 0 and no change when it has no number.
  int PutData(const char* definition);
  std::string GetData() const;
  int LoadFromFile(const char* path, const char* name);
  void SetLength(int index, double length);
  int IsContinuous() const;
  uint32_t GetFontID(int index) const;
  int GetShapeCode(int index) const;
  std::u16string GetText(int index) const;

  uint8_t m_flags = 0;
  char m_descr[64] = {};
  vdLtElement m_elems[kMaxElements];
  uint8_t m_count = 0;
  double m_patternLen = 0, m_dashLen = 0, m_scale = 1.0;
  uint8_t m_kind = 0;  // 0 pattern, 1 ByLayer, 2 ByBlock, 3 Continuous
};
