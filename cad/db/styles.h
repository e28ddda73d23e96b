// Text, point and multiline styles, and pages (model space and paper layouts).
#pragma once
#include "db/table.h"
#include "db/engine_context.h"

constexpr double kVdMaxOblique = 1.2217304763960308;  // 70 degrees

class CTextStyle : public CTableRec {
 public:
  explicit CTextStyle(uint32_t id);
  CTextStyle(uint32_t id, const char* name, uint32_t font_id, double height, double width, double oblique);
  CTextStyle(uint32_t id, const CTextStyle* src);
  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void PutFont(uint32_t font_id) { if (font_id) m_fontId = font_id; }
  void PutHeight(double h);
  void PutOblique(double a);
  void PutWidth(double w);
  // Advance of a character in the style's font, in character units.
  double GetCharAdvance(char16_t c) const;
  int IsStandard() const { return (m_flags & 0x80) != 0; }

  uint8_t m_flags = 0;
  uint32_t m_fontId = 0;
  double m_oblique = 0, m_height = 2.5, m_width = 1.0, m_height2 = 2.5;
};

class CPntStyle : public CTableRec {
 public:
  explicit CPntStyle(uint32_t id);
  CPntStyle(uint32_t id, const char* name, uint32_t block_id, double block_scale, uint32_t font_id,
            double label_height, double label_width);
  CPntStyle(uint32_t id, const CPntStyle* src);
  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void PutBlockScale(double s);
  void PutDrawMode(int mode);
  void PutTextHeight(double h);
  void PutTextWidth(double w);

  uint8_t m_flags = 0;
  uint32_t m_blockId = 0;
  double m_blockScale = 1.0;
  uint32_t m_fontId = 0;
  double m_textHeight;
  double m_textWidth = 1.0;
  uint8_t m_drawMode = 3;
  uint32_t m_layerId = 0;
};

struct vdMlineElement {
  int16_t color = 0;
  uint32_t ltype_id = 0;
  double offset = 0;
};

// Takes h as the label height new point styles start with when a point style
// accepts it (1e-4 up to below 100000); otherwise false and nothing changes.
bool vdPutDefaultLabelHeight(double h);

class CMlineStyle : public CTableRec {
 public:
  explicit CMlineStyle(uint32_t id);
  CMlineStyle(uint32_t id, const char* name);
  CMlineStyle(uint32_t id, const CMlineStyle* src);
  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  int AddElement();
  int DeleteElement(int index);
  void Sort();
  void PutOffset(int index, double offset);
  void GetOffsetRange(double* smallest, double* largest) const;
  void ResetElements();
  void PutName(const char* name);
  int IsStandard() const { return (m_drawMode & 0x8000) != 0; }

  uint16_t m_drawMode = 0;
  char m_descr[64] = {};
  int16_t m_color = 256;
  double m_real1 = 0, m_real2 = 0;
  vdMlineElement m_elems[10];
  uint8_t m_count = 0;
  uint8_t m_orderChanged = 0;

 private:
  void DefaultElements();
};

class CPage : public CTableRec {
 public:
  explicit CPage(uint32_t id);
  CPage(uint32_t id, const char* name, int code, int orient, uint32_t width, uint32_t height);
  CPage(uint32_t id, const CPage* src);
  CPage(const CPage& src) = default;
  int CanBeSaved() override { return !IsDeleted(); }
  int Write(CVecStream* s) override;
  int Read(CVecStream* s, CDrawing* dwg) override;

  void Reset();
  int SetPaper(int code, int orient, uint32_t width, uint32_t height);
  void PutWidth(uint32_t mm);
  void PutHeight(uint32_t mm);
  void PutOrient(int portrait);
  int GetOrient() const;
  int IsPortrait() const;
  int IsStandard() const { return (m_flags & 0x80) != 0; }

  uint8_t m_flags = 0;
  int16_t m_code = 5;
  uint32_t m_width = 210, m_height = 297;
  double m_view[4] = {0, 100, 100, 0};  // left, top, right, bottom
};

// A row of the paper table: its code, width and height (portrait) in millimetres.
struct vdPaperSize {
  int code;
  uint32_t w, h;
};
// The paper table's row of a code (0 none, 255 custom, whose size is the page's own), or null.
const vdPaperSize* vdFindPaperSize(int code);
// The paper table's code for a size (either orientation); 255 custom, 0 none.
int vdPaperSizeCode(uint32_t width, uint32_t height);
// Renames a dimension style, page or text style unless it is the standard record.
void vdPutRecordName(CTableRec* rec, const char* name);
