/*
 * Keeps the text, point and multiline styles and the pages of a drawing: their limits, copies and
 * stored form. Read follows vdEngine().file_version, which must be set beforehand; Write ignores
 * it and stores the newest layout that Read knows. A record's name is not among its bytes: the
 * caller sets it before Read, because old files tell the standard record by it. Read and Write
 * return 0 at the first stream call that fails, so a failed Read can leave a record partly
 * changed.
 */
#include "db/styles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/codepage.h"
#include "db/dimstyle.h"
#include "db/font_registry.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"


namespace {

// Reads the font reference of a style: a file name from 617 on, before it an id.
// The style's name and kind (1 text, 2 point) name it when its font is missing.
int ReadFont(CVecStream* s, uint32_t* font_id, const char* style, int kind) {
  const uint32_t v = vdEngine().file_version;
  if (v >= 617 && v <= 618) {
    // Versions 617 and 618 hold two more strings ahead of the file name. They are read only to
    // move the stream on; without this the first of them would be taken for the font.
    char skip[64];
    if (!s->ReadString(skip, 47) || !s->ReadString(skip, 15)) return 0;
  }
  if (v >= 617) {
    char file[32];
    if (!s->ReadString(file, 32)) return 0;
    *font_id = vdFontIdOfFile(file, style, kind);
  } else {
    // Read into a local first, so that an id vdFontKnown refuses never reaches the style; the
    // default font takes its place.
    uint32_t id;
    if (!s->ReadU32(&id)) return 0;
    *font_id = vdFontKnown(id) ? id : vdDefaultFontId();
  }
  return 1;
}

// Stores the font's file name, not its id, as ReadFont expects from 617 on. The cut at 31
// characters leaves room for a terminator in the 32-byte buffer there.
int WriteFont(CVecStream* s, uint32_t font_id) {
  std::string f = vdFontFileOfId(font_id).substr(0, 31);
  return s->WriteString(f.c_str());
}

// Standard record detection: the stored flag from 616 on, the name before.
bool IsStandardRead(bool flag_set, const char* name, const char* old_name) {
  // From 616 on a matching name alone does not count: an unflagged "Standard" stays an ordinary
  // style. Callers set the flag after a match, so a record from an older file is written back with
  // it.
  return vdEngine().file_version >= 616 ? flag_set : vdStrICmp(name, old_name) == 0;
}

}  // namespace

// ---------------------------------------------------------------- CTextStyle

CTextStyle::CTextStyle(uint32_t id) : CTableRec(id) {
  if (id == kVdIdStandard) {
    m_flags = 0x80;
    SetName(27531);
    m_fontId = vdDefaultFontId();
  }
}

// Values that cannot be used leave the member's initial value: font id 0, a slant beyond
// kVdMaxOblique, a width outside 0.1 to 5. Width 0 means 1, and a negative height loses its sign.
CTextStyle::CTextStyle(uint32_t id, const char* name, uint32_t font_id, double height, double width,
                       double oblique)
    : CTableRec(id, name) {
  if (font_id) m_fontId = font_id;
  m_height = std::fabs(height);
  if (width == 0) m_width = 1;
  else if (width >= 0.1 && width <= 5) m_width = width;
  if (std::fabs(oblique) <= kVdMaxOblique) m_oblique = oblique;
}

// Checks the source's values again instead of copying them blindly, since Read stores what the
// file holds without these limits.
CTextStyle::CTextStyle(uint32_t id, const CTextStyle* src) : CTableRec(id, src) {
  m_flags = src->m_flags;
  if (src->m_fontId) m_fontId = src->m_fontId;
  if (std::fabs(src->m_oblique) <= kVdMaxOblique) m_oblique = src->m_oblique;
  if (src->m_width >= 0.1 && src->m_width <= 5) m_width = src->m_width;
  m_height = std::fabs(src->m_height);
  m_height2 = src->m_height2;
}

void CTextStyle::PutHeight(double h) { m_height = std::fabs(h); }
void CTextStyle::PutOblique(double a) {
  if (std::fabs(a) <= kVdMaxOblique) m_oblique = a;
}
void CTextStyle::PutWidth(double w) {
  if (w == 0) m_width = 1;
  else if (w >= 0.1 && w <= 5) m_width = w;
}

double CTextStyle::GetCharAdvance(char16_t c) const { return vdFontCharAdvance(m_fontId, c); }

int CTextStyle::Write(CVecStream* s) {
  return s->WriteU8(m_flags) && WriteFont(s, m_fontId) && s->WriteF64(m_oblique) && s->WriteF64(m_height) &&
         s->WriteF64(m_width) && s->WriteF64(m_height2);
}

int CTextStyle::Read(CVecStream* s, CDrawing*) {
  if (!s->ReadU8(&m_flags) || !ReadFont(s, &m_fontId, GetName(), 1) || !s->ReadF64(&m_oblique) || !s->ReadF64(&m_height) ||
      !s->ReadF64(&m_width) || !s->ReadF64(&m_height2))
    return 0;
  if (IsStandardRead(m_flags & 0x80, GetName(), "Standard")) {
    m_flags |= 0x80;
    SetName(27531);
  }
  return 1;
}

// ---------------------------------------------------------------- CPntStyle

CPntStyle::CPntStyle(uint32_t id) : CTableRec(id), m_textHeight(vdEngine().default_label_height) {}

// The height starts at the engine's default because PutTextHeight may refuse label_height; an
// accepted one becomes the new default as well.
CPntStyle::CPntStyle(uint32_t id, const char* name, uint32_t block_id, double block_scale, uint32_t font_id,
                     double label_height, double label_width)
    : CTableRec(id, name), m_textHeight(vdEngine().default_label_height) {
  m_blockId = block_id;
  m_fontId = font_id;
  PutBlockScale(block_scale);
  PutTextHeight(label_height);
  PutTextWidth(label_width);
}

// Takes the height straight from the source, not through PutTextHeight, so copying a style leaves
// the engine's default alone.
CPntStyle::CPntStyle(uint32_t id, const CPntStyle* src) : CTableRec(id, src), m_textHeight(src->m_textHeight) {
  m_flags = src->m_flags;
  m_blockId = src->m_blockId;
  m_blockScale = src->m_blockScale;
  m_fontId = src->m_fontId;
  m_textWidth = src->m_textWidth;
  m_drawMode = src->m_drawMode;
}

void CPntStyle::PutBlockScale(double s) {
  if (s >= 1e-4 && s <= 10000) m_blockScale = s;
}
void CPntStyle::PutDrawMode(int mode) {
  if (mode < 0) return;
  // A mode above 3 falls back to 0 before the narrowing to a byte; 257 would otherwise turn into
  // 1.
  m_drawMode = static_cast<uint8_t>(mode > 3 ? 0 : mode);
}
bool vdPutDefaultLabelHeight(double h) {
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too. 100000
  // itself is out.
  if (!(h >= 1e-4 && h < 100000)) return false;
  vdEngine().default_label_height = h;
  return true;
}

// Also moves the engine-wide default: after PutTextHeight(3), a point style made by id alone
// starts with height 3. A refused height changes neither.
void CPntStyle::PutTextHeight(double h) {
  if (vdPutDefaultLabelHeight(h)) m_textHeight = h;
}
void CPntStyle::PutTextWidth(double w) {
  if (w >= 0.1 && w <= 5) m_textWidth = w;
}

int CPntStyle::Write(CVecStream* s) {
  return s->WriteU8(m_flags) && s->WriteU32(m_blockId) && s->WriteF64(m_blockScale) && WriteFont(s, m_fontId) &&
         s->WriteF64(m_textHeight) && s->WriteF64(m_textWidth) && s->WriteU8(m_drawMode) && s->WriteU32(m_layerId);
}

int CPntStyle::Read(CVecStream* s, CDrawing*) {
  if (!s->ReadU8(&m_flags) || !s->ReadU32(&m_blockId) || !s->ReadF64(&m_blockScale) || !ReadFont(s, &m_fontId, GetName(), 2) ||
      !s->ReadF64(&m_textHeight) || !s->ReadF64(&m_textWidth) || !s->ReadU8(&m_drawMode))
    return 0;
  // Cleared first, so that a file older than 654, which has no layer id here, leaves 0 and not a
  // value from before the read.
  m_layerId = 0;
  if (vdEngine().file_version >= 654 && !s->ReadU32(&m_layerId)) return 0;
  return 1;
}

// ---------------------------------------------------------------- CMlineStyle

CMlineStyle::CMlineStyle(uint32_t id) : CTableRec(id) {
  if (id == kVdIdStandard) {
    m_drawMode = 0x8000;
    SetName(27541);
    DefaultElements();
  }
}

CMlineStyle::CMlineStyle(uint32_t id, const char* name) : CTableRec(id, name) { DefaultElements(); }

CMlineStyle::CMlineStyle(uint32_t id, const CMlineStyle* src) : CTableRec(id, src) {
  m_drawMode = src->m_drawMode;
  std::memcpy(m_descr, src->m_descr, sizeof m_descr);
  m_color = src->m_color;
  m_real1 = src->m_real1;
  m_real2 = src->m_real2;
  // All ten slots are copied, not just the m_count in use.
  std::copy(src->m_elems, src->m_elems + 10, m_elems);
  m_count = src->m_count;
}

// The offsets run from largest to smallest, the order that Sort gives.
void CMlineStyle::DefaultElements() {
  m_elems[0] = {256, kVdIdStandard, 1.0};
  m_elems[1] = {256, kVdIdStandard, -1.0};
  m_count = 2;
}

// Appends an element at offset 0 with the colour and linetype of the last one, and returns its
// index, or -1 when all ten slots are taken. The order is marked as changed until Sort runs.
int CMlineStyle::AddElement() {
  if (m_count >= 10) return -1;
  vdMlineElement e;
  if (m_count > 0) {
    e.color = m_elems[m_count - 1].color;
    e.ltype_id = m_elems[m_count - 1].ltype_id;
  }
  e.offset = 0;
  m_elems[m_count] = e;
  m_orderChanged = 1;
  return m_count++;
}

// Refuses to go below two elements. The later ones move down by one, so their indexes change but
// their order does not, and no new Sort is called for.
int CMlineStyle::DeleteElement(int index) {
  if (m_count < 3 || index < 0 || index >= m_count) return 0;
  for (int i = index; i + 1 < m_count; ++i) m_elems[i] = m_elems[i + 1];
  --m_count;
  return 1;
}

// Largest offset first: -0.5, 0.5, 0 becomes 0.5, 0, -0.5. Elements with equal offsets keep their
// order. Indexes held from before may then point at other elements.
void CMlineStyle::Sort() {
  std::stable_sort(m_elems, m_elems + m_count,
                   [](const vdMlineElement& a, const vdMlineElement& b) { return a.offset > b.offset; });
  m_orderChanged = 0;
}

void CMlineStyle::PutOffset(int index, double offset) {
  if (index >= 0 && index < m_count) {
    m_elems[index].offset = offset;
    m_orderChanged = 1;
  }
}

// With no elements both outputs are left untouched, so the caller must give them values first.
void CMlineStyle::GetOffsetRange(double* smallest, double* largest) const {
  if (m_count == 0) return;
  *smallest = *largest = m_elems[0].offset;
  for (int i = 1; i < m_count; ++i) {
    *smallest = std::min(*smallest, m_elems[i].offset);
    *largest = std::max(*largest, m_elems[i].offset);
  }
}

// Blanks all ten slots but leaves m_count as it is.
void CMlineStyle::ResetElements() {
  for (auto& e : m_elems) e = {256, 0, 0};
}

void CMlineStyle::PutName(const char* name) {
  if (!IsStandard()) SetName(name);
}

int CMlineStyle::Write(CVecStream* s) {
  if (!s->WriteU16(m_drawMode) || !s->WriteString(m_descr) || !s->WriteI16(m_color) || !s->WriteF64(m_real1) ||
      !s->WriteF64(m_real2) || !s->WriteU8(m_count))
    return 0;
  for (int i = 0; i < m_count; ++i)
    if (!s->WriteI16(m_elems[i].color) || !s->WriteU32(m_elems[i].ltype_id) || !s->WriteF64(m_elems[i].offset))
      return 0;
  return 1;
}

int CMlineStyle::Read(CVecStream* s, CDrawing*) {
  // The count goes to a local, and m_count is set only once all the elements are read; a stored 12
  // reads twelve and gives 10.
  uint8_t n;
  if (!s->ReadU16(&m_drawMode) || !s->ReadString(m_descr, 64) || !s->ReadI16(&m_color) || !s->ReadF64(&m_real1) ||
      !s->ReadF64(&m_real2) || !s->ReadU8(&n))
    return 0;
  // At most ten elements are kept; further stored elements are read and dropped.
  for (int i = 0; i < n; ++i) {
    vdMlineElement e;
    if (!s->ReadI16(&e.color)) return 0;
    if (vdEngine().file_version >= 613) {
      if (!s->ReadU32(&e.ltype_id)) return 0;
    } else {
      // Before 613 the linetype is a 2-byte value. It is skipped to keep the stream in step, and
      // the standard id stands in for it.
      uint16_t skip;
      if (!s->ReadU16(&skip)) return 0;
      e.ltype_id = kVdIdStandard;
    }
    if (!s->ReadF64(&e.offset)) return 0;
    if (i < 10) m_elems[i] = e;
  }
  m_count = n > 10 ? 10 : n;
  if (IsStandardRead(m_drawMode & 0x8000, GetName(), "Standard")) {
    m_drawMode |= 0x8000;
    SetName(27541);
  }
  return 1;
}

// ---------------------------------------------------------------- CPage

namespace {
// No row is wider than it is high; SetPaper relies on this to turn a sheet. Codes 0 and 255 are no
// real sizes, and the searches by size and by orientation pass them over.
const vdPaperSize kPaper[] = {
    {0, 0, 0},       {1, 840, 1189},  {2, 594, 841},   {3, 420, 594},   {4, 297, 420},   {5, 210, 297},
    {6, 148, 210},   {7, 105, 148},   {11, 1000, 1414}, {12, 707, 1000}, {13, 500, 707},  {14, 353, 500},
    {15, 250, 353},  {16, 176, 250},  {17, 125, 176},  {21, 917, 1297}, {22, 648, 917},  {23, 458, 648},
    {24, 324, 458},  {25, 229, 324},  {26, 162, 229},  {27, 114, 162},  {31, 216, 279},  {32, 279, 432},
    {33, 432, 559},  {34, 559, 864},  {35, 864, 1118}, {36, 216, 279},  {37, 216, 356},  {38, 190, 254},
    {39, 279, 432},  {255, 1, 1}};
}  // namespace

const vdPaperSize* vdFindPaperSize(int code) {
  for (const vdPaperSize& r : kPaper)
    if (r.code == code) return &r;
  return nullptr;
}

// Matches a sheet either way up, and the first row wins: 279 x 216 gives 31, though 36 has the
// same size. A side below 2 gives 0, any other unlisted size 255.
int vdPaperSizeCode(uint32_t w, uint32_t h) {
  if (w < 2 || h < 2) return 0;
  for (const vdPaperSize& r : kPaper) {
    if (r.code == 0 || r.code == 255) continue;
    if ((r.w == w && r.h == h) || (r.w == h && r.h == w)) return r.code;
  }
  return 255;
}

void vdPutRecordName(CTableRec* rec, const char* name) {
  uint8_t flags = 0;
  if (auto* d = dynamic_cast<CDimStyle*>(rec)) flags = d->m_flags;
  else if (auto* p = dynamic_cast<CPage*>(rec)) flags = p->m_flags;
  else if (auto* t = dynamic_cast<CTextStyle*>(rec)) flags = t->m_flags;
  // Bit 0x80 marks a standard record, whose name is kept.
  if (!(flags & 0x80)) rec->SetName(name);
}

CPage::CPage(uint32_t id) : CTableRec(id) {
  // Must come before the standard page's settings, since Reset clears the flags and puts back a
  // 210 x 297 sheet.
  Reset();
  if (id == kVdIdStandard) {
    m_flags = 0x80;
    SetName(27535);
    m_width = m_height = 0;
  }
}

CPage::CPage(uint32_t id, const char* name, int code, int orient, uint32_t width, uint32_t height)
    : CTableRec(id, name) {
  // If SetPaper does not know the code, the sheet set here remains.
  Reset();
  SetPaper(code, orient, width, height);
}

CPage::CPage(uint32_t id, const CPage* src) : CTableRec(id, src) {
  Reset();
  m_code = src->m_code;
  m_width = src->m_width;
  m_height = src->m_height;
}

void CPage::Reset() {
  m_flags = 0;
  m_code = 5;
  m_width = 210;
  m_height = 297;
  m_view[0] = 0;
  m_view[1] = 100;
  m_view[2] = 100;
  m_view[3] = 0;
}

// Width and height count only for code 255, where a zero side turns the code into 0; orient counts
// only for table sizes. Code 5 gives 210 x 297 with orient 1 and 297 x 210 with any other. An
// unknown code returns 0 and changes nothing.
int CPage::SetPaper(int code, int orient, uint32_t width, uint32_t height) {
  if (code == 255) {
    if (width == 0 || height == 0) {
      m_code = 0;
      m_width = m_height = 0;
    } else {
      m_code = 255;
      m_width = width;
      m_height = height;
    }
    return 1;
  }
  if (code == 0) {
    m_code = 0;
    m_width = m_height = 0;
    return 1;
  }
  for (const vdPaperSize& r : kPaper) {
    if (r.code != code) continue;
    m_code = static_cast<int16_t>(code);
    if (orient == 1) {
      m_width = r.w;
      m_height = r.h;
    } else {
      m_width = r.h;
      m_height = r.w;
    }
    return 1;
  }
  return 0;
}

// Setting one side by hand makes the size a custom one, code 255, even if it equals a listed
// sheet.
void CPage::PutWidth(uint32_t mm) {
  if (mm >= 1 && mm <= 999999) {
    m_width = mm;
    m_code = 255;
  }
}
void CPage::PutHeight(uint32_t mm) {
  if (mm >= 1 && mm <= 999999) {
    m_height = mm;
    m_code = 255;
  }
}
// Swaps the sides only when they lie the wrong way, so a repeated call does nothing. A square
// sheet stays as it is, and the code is kept.
void CPage::PutOrient(int portrait) {
  if ((portrait && m_width > m_height) || (!portrait && m_height > m_width)) std::swap(m_width, m_height);
}
// A square sheet and the standard page count as landscape, 2.
int CPage::GetOrient() const { return (IsStandard() || m_width >= m_height) ? 2 : 1; }
int CPage::IsPortrait() const { return IsStandard() ? 0 : (m_width < m_height ? 1 : 0); }

int CPage::Write(CVecStream* s) {
  // The view rectangle is always stored, so its flag is written with it.
  return s->WriteU8(static_cast<uint8_t>(m_flags | 1)) && s->WriteI16(m_code) && s->WriteU32(m_width) && s->WriteU32(m_height) &&
         s->WriteF64(m_view[0]) && s->WriteF64(m_view[3]) && s->WriteF64(m_view[2]) && s->WriteF64(m_view[1]);
}

int CPage::Read(CVecStream* s, CDrawing*) {
  const uint32_t v = vdEngine().file_version;
  if (v >= 616 && !s->ReadU8(&m_flags)) return 0;
  if (v >= 620 && !s->ReadI16(&m_code)) return 0;
  if (!s->ReadU32(&m_width) || !s->ReadU32(&m_height)) return 0;
  if (v >= 617) {
    // The file's order is left, bottom, right, top, while m_view holds left, top, right, bottom;
    // Write uses the same index order 0, 3, 2, 1.
    if (!s->ReadF64(&m_view[0]) || !s->ReadF64(&m_view[3]) || !s->ReadF64(&m_view[2]) || !s->ReadF64(&m_view[1]))
      return 0;
    m_flags |= 1;
  }
  if (v >= 616) {
    if (m_flags & 0x80) SetName(27535);
  } else if (vdStrICmp(GetName(), "Model Space") == 0) {
    m_flags |= 0x80;
    SetName(27535);
    m_width = m_height = 0;
  }
  // Has to follow the standard page's handling above: once its sides are set to 0, the code comes
  // out as 0 and not as that of the stored size.
  if (v < 620) m_code = static_cast<int16_t>(vdPaperSizeCode(m_width, m_height));
  return 1;
}
