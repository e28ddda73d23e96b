/*
 * Stores a single-line text entity, reads and writes its record, edits it by grips and property
 * rows, and turns glyph strokes into drawing points. The text has two linked points: the alignment
 * point a user sets and the origin where the baseline starts. Setters that change the alignment
 * point finish with UpdateOrigin, while edits that move the origin finish with UpdateAlignPoint,
 * so one point is derived from the other through the style's character widths. Preview edits save
 * the shape fields, draw the changed text and put the fields back. Orientation is a matrix built
 * from the normal and one axis, and it has to be rebuilt whenever either changes.
 */
#include "db/ent_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db/codepage.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/geom.h"
#include "db/styles.h"
#include "db/ucs.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/entity_preview.h"

namespace {
// This is 70 degrees in radians. SetProp clamps the slant to it on both sides, which keeps the
// tangent used for the shear finite, at about 2.75.
constexpr double kMaxOblique = 1.2217304763960308;
// Size in UTF-16 units of the conversion buffer in PutText. GetText cuts at one unit less, which
// leaves room for a terminator.
constexpr size_t kMaxTextUnits = 32000;

MPOINT Cross(MPOINT a, MPOINT b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The matrix is stored row by row, so m[0], m[3] and m[6] form the first column, the image of the
// X axis.
MPOINT Mul(const vdMat3& a, MPOINT p) {
  const double* m = a.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
          m[6] * p.x + m[7] * p.y + m[8] * p.z};
}
}  // namespace

CEntText::CEntText(uint32_t id, int kind) : CEntity(id, kEntText), m_kind(static_cast<uint8_t>(kind)) {
  SetModified(1);
}

// The copy takes the new id but the source's shape, text and frame. Fields are copied one by one,
// so a field added to the class must be added here as well.
CEntText::CEntText(uint32_t id, const CEntText& src) : CEntity(id, kEntText), m_kind(src.m_kind) {
  CopyBase(id, src);
  m_origin = src.m_origin;
  m_alignPt = src.m_alignPt;
  m_height = src.m_height;
  m_rotation = src.m_rotation;
  m_width = src.m_width;
  m_oblique = src.m_oblique;
  m_tflags = src.m_tflags;
  m_halign = src.m_halign;
  m_valign = src.m_valign;
  m_align = src.m_align;
  m_alignCopy[0] = src.m_alignCopy[0];
  m_alignCopy[1] = src.m_alignCopy[1];
  m_styleId = src.m_styleId;
  m_extra = src.m_extra;
  m_attach = src.m_attach;
  m_frame = src.m_frame;
  m_text = src.m_text;
  SetModified(1);
}

// Packs both alignments into one code, row * 3 + h, with vertical values 0, 2 and 3 as rows 0, 1
// and 2. For example h = 2, v = 3 gives 2 * 3 + 2 = 8. Any other pair, v = 1 included, falls back
// to 0. PutAlign does the reverse.
int CEntText::AlignCode(int h, int v) {
  int row = v == 0 ? 0 : v == 2 ? 1 : v == 3 ? 2 : -1;
  if (row < 0 || h < 0 || h > 2) return 0;
  return row * 3 + h;
}

// The axis and the entity normal are normalised, and the normal is kept so (a
// reader may have left a file's normal of another length).
void CEntText::SetFrameFromX(MPOINT x) {
  MPOINT n = Normal();
  vdNormalize(&x, 0);
  vdNormalize(&n, 0);
  StoreNormal(n);
  // Normal cross X gives a right-handed frame. X itself is not projected onto the plane, so Y must
  // be normalised again in case X was not perpendicular to the normal.
  MPOINT y = Cross(n, x);
  vdNormalize(&y, 0);
  SetFrame(x, y, n);
}

// The axes go in as columns, so multiplying by the frame takes object coordinates to world and its
// inverse takes them back, as GetGrips does.
void CEntText::SetFrame(const MPOINT& x, const MPOINT& y, const MPOINT& n) {
  m_frame.m[0] = x.x; m_frame.m[3] = x.y; m_frame.m[6] = x.z;
  m_frame.m[1] = y.x; m_frame.m[4] = y.y; m_frame.m[7] = y.z;
  m_frame.m[2] = n.x; m_frame.m[5] = n.y; m_frame.m[8] = n.z;
}

// The base stores the normal first because SetFrameFromX reads it back through Normal(). The
// current X axis is kept and Y is derived anew.
void CEntText::SetNormal(double x, double y, double z) {
  CEntity::SetNormal(x, y, z);
  SetFrameFromX(GetXAxis());
}

void CEntText::SetXAxis(double x, double y, double z) {
  SetFrameFromX({x, y, z});
  SetModified(1);
}

void CEntText::SetYAxis(double x, double y, double z) {
  MPOINT ya{x, y, z}, n = Normal();
  vdNormalize(&ya, 0);
  vdNormalize(&n, 0);
  StoreNormal(n);
  // Y cross normal yields X, in the order that keeps the frame right-handed: with Y = (0,1,0) and
  // normal (0,0,1) it gives (1,0,0).
  MPOINT xa = Cross(ya, n);
  vdNormalize(&xa, 0);
  SetFrame(xa, ya, n);
  SetModified(1);
}

// Compares field by field against a default-built object, so a field added to vdTextExtra needs
// its own term here.
bool vdTextExtra::IsDefault() const {
  static const vdTextExtra kDefault;
  return vdSameBytes(box_width, kDefault.box_width) && vdSameBytes(wrap_width, kDefault.wrap_width) &&
         vdSameBytes(line_spacing, kDefault.line_spacing) && vdSameBytes(arc_radius, kDefault.arc_radius) &&
         vdSameBytes(arc_start, kDefault.arc_start) && vdSameBytes(arc_sweep, kDefault.arc_sweep) &&
         vdSameBytes(arc_offset, kDefault.arc_offset) && arc_dir == kDefault.arc_dir;
}

// The field order and widths are the record format and must match Read step by step. A failed
// write returns 0 at once and leaves a partial record in the stream.
int CEntText::Write(CVecStream* s) {
  // The stored text is the units before the terminator, at least one unit (an
  // empty text is a single zero unit).
  size_t n = m_text.size() + (m_text.empty() ? 1 : 0);
  if (!WriteBase(s) || !s->WriteU8(m_kind) || !s->WriteF64(m_origin.x) || !s->WriteF64(m_origin.y) ||
      !s->WriteF64(m_origin.z) || !s->WriteF64(m_alignPt.x) || !s->WriteF64(m_alignPt.y) ||
      !s->WriteF64(m_alignPt.z) || !s->WriteI32(static_cast<int32_t>(n)))
    return 0;
  // For an empty text n is 1 while m_text has no units, so the index test supplies the single zero
  // unit.
  for (size_t i = 0; i < n; ++i)
    if (!s->WriteU16(i < m_text.size() ? m_text[i] : 0)) return 0;
  // The X axis ends the record and is written without a version test; together with the normal it
  // is enough for Read to rebuild the frame.
  MPOINT x = GetXAxis();
  const vdTextExtra& e = Extra();
  return s->WriteF64(m_height) && s->WriteF64(m_rotation) && s->WriteF64(m_width) && s->WriteF64(m_oblique) &&
         s->WriteU8(m_tflags) && s->WriteU8(m_halign) && s->WriteU8(m_valign) && s->WriteF64(m_alignCopy[0]) &&
         s->WriteF64(m_alignCopy[1]) && s->WriteU32(m_styleId) && s->WriteF64(e.wrap_width) &&
         s->WriteF64(e.line_spacing) && s->WriteU8(m_attach) && s->WriteF64(e.arc_radius) &&
         s->WriteF64(e.arc_start) && s->WriteF64(e.arc_sweep) && s->WriteU8(e.arc_dir) && s->WriteF64(e.arc_offset) &&
         s->WriteF64(x.x) && s->WriteF64(x.y) && s->WriteF64(x.z);
}

// Fields are read straight into the entity, so a 0 result can leave it partly filled, with the
// text already cleared.
int CEntText::Read(CVecStream* s, CDrawing*) {
  m_text.clear();
  int32_t n;
  if (!ReadBase(s) || !s->ReadU8(&m_kind) || !s->ReadF64(&m_origin.x) || !s->ReadF64(&m_origin.y) ||
      !s->ReadF64(&m_origin.z) || !s->ReadF64(&m_alignPt.x) || !s->ReadF64(&m_alignPt.y) ||
      !s->ReadF64(&m_alignPt.z) || !s->ReadI32(&n))
    return 0;
  // The length comes from the file: refuse one that the stream cannot hold.
  int64_t left = s->Remaining();
  // A negative Remaining() skips the size test. The product is taken in 64 bits because doubling a
  // large 32-bit count would overflow. With 10 bytes left, a count of 5 passes and 6 is refused
  // before any memory is reserved.
  if (n < 0 || (left >= 0 && 2 * static_cast<int64_t>(n) > left)) return 0;
  std::u16string t(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    uint16_t c;
    if (!s->ReadU16(&c)) return 0;
    t[static_cast<size_t>(i)] = static_cast<char16_t>(c);
  }
  // Keep the units up to the first zero; a lone zero is the empty text.
  t.resize(vdWideLen(t.c_str()));
  m_text = t;
  vdTextExtra e;
  if (!s->ReadF64(&m_height) || !s->ReadF64(&m_rotation) || !s->ReadF64(&m_width) || !s->ReadF64(&m_oblique) ||
      !s->ReadU8(&m_tflags) || !s->ReadU8(&m_halign) || !s->ReadU8(&m_valign) || !s->ReadF64(&m_alignCopy[0]) ||
      !s->ReadF64(&m_alignCopy[1]) || !s->ReadU32(&m_styleId) || !s->ReadF64(&e.wrap_width) ||
      !s->ReadF64(&e.line_spacing) || !s->ReadU8(&m_attach) || !s->ReadF64(&e.arc_radius) ||
      !s->ReadF64(&e.arc_start) || !s->ReadF64(&e.arc_sweep) || !s->ReadU8(&e.arc_dir) || !s->ReadF64(&e.arc_offset))
    return 0;
  m_extra.Put(e);
  // Records older than 649 end before the X axis, so reading on would consume bytes of whatever
  // follows.
  if (vdEngine().file_version >= 649) {
    MPOINT x;
    if (!s->ReadF64(&x.x) || !s->ReadF64(&x.y) || !s->ReadF64(&x.z)) return 0;
    SetFrameFromX(x);
  }
  // The pair read from the file is replaced by the alignment point, which keeps the copy equal to
  // m_alignPt as the setters do.
  m_alignCopy[0] = m_alignPt.x;
  m_alignCopy[1] = m_alignPt.y;
  // Vertical value 1 has no row in AlignCode, so it is folded into 0 before the code is computed.
  if (m_valign == 1) m_valign = 0;
  m_align = AlignCode(m_halign, m_valign);
  return 1;
}

int CEntText::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = *mx = m_origin;
  return 0;
}

// Builds five grips in the text's own plane, then takes them to world. With height 2, width factor
// 0.5, no rotation, no flags and the alignment point at (0,0) they are (0,0), (0,2), (1,2), (1,0)
// and (2,0). Their order is fixed by ApplyGrip, which chooses the edit by index.
void CEntText::GetGrips(MPOINT* g) {
  MPOINT p = Mul(vdMat3Inverse(m_frame, 0), m_alignPt);
  // Flag 4 (upside down) and flag 2 (backward) put the grips on the opposite side by negating the
  // distances.
  double h = (m_tflags & 4) ? -m_height : m_height;
  double a = (m_tflags & 2) ? -m_height * m_width : m_height * m_width;
  double r = m_rotation;
  MPOINT k[5];
  k[0] = p;
  vdPlanePolarPointTo(p, &k[1], r + 1.5707963267948966, h, 0);
  k[2] = {p.x + a, p.y + h, p.z};
  vdPlaneRotatePoint(&k[2], &p, r, 0);
  vdPlanePolarPointTo(p, &k[3], r, a, 0);
  vdPlanePolarPointTo(p, &k[4], r, 2 * a, 0);
  for (int i = 0; i < 5; ++i) g[i] = Mul(m_frame, k[i]);
}

int CEntText::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= 5) return 0;
  MPOINT g[5];
  GetGrips(g);
  *pt = g[index];
  if (kind) *kind = index == 0 ? 1 : 0;
  return 1;
}

// The moved origin decides the result: UpdateAlignPoint derives the alignment point from it again,
// whatever was added to m_alignPt before.
void CEntText::Move(CDisplay* disp, double dx, double dy, double dz) {
  MPOINT o = m_origin, a = m_alignPt;
  double c0 = m_alignCopy[0], c1 = m_alignCopy[1];
  m_origin = {m_origin.x + dx, m_origin.y + dy, m_origin.z + dz};
  m_alignPt = {m_alignPt.x + dx, m_alignPt.y + dy, m_alignPt.z + dz};
  UpdateAlignPoint();
  if (disp) {
    vdDrawPreview(disp, this);
    m_origin = o;
    m_alignPt = a;
    m_alignCopy[0] = c0;
    m_alignCopy[1] = c1;
    // UpdateAlignPoint has set the modified flag, so a preview clears it after putting the points
    // back.
    SetModified(0);
  }
}

// Null gives an empty text. The result counts stored units but is at least 1, the same count that
// Write puts in the record.
int CEntText::PutTextW(const char16_t* text) {
  // A copy whatever its length: only text converted from ANSI is cut (PutText).
  m_text = text ? std::u16string(text) : std::u16string();
  SetModified(1);
  return static_cast<int>(m_text.empty() ? 1 : m_text.size());
}

int CEntText::PutText(const char* ansi, int table) {
  std::u16string buf(kMaxTextUnits, 0);
  int n = vdCodePageToWide(table, ansi, -1, buf.data(), static_cast<int>(kMaxTextUnits));
  buf.resize(static_cast<size_t>(n));
  // Passing a C string makes the copy stop at the first zero, so a terminator counted in n does
  // not become part of the text.
  return PutTextW(buf.c_str());
}

// Returns the units needed with the terminator, whether or not the text fitted. For a four-unit
// text and count 3, two units and a zero are copied and 5 is returned, so a caller detects the cut
// by comparing the result with count.
int CEntText::GetTextW(char16_t* buf, int count) const {
  const int n = static_cast<int>(m_text.size());
  if (count <= 0 || !buf) return n + 1;
  const int k = n < count - 1 ? n : count - 1;
  std::memcpy(buf, m_text.data(), static_cast<size_t>(k) * sizeof(char16_t));
  buf[k] = 0;
  return n + 1;
}

int CEntText::GetText(char* buf, int size) const {
  const std::u16string shown = m_text.substr(0, 31999);
  const int needed = vdU16ToAnsiBuffer(shown, nullptr, 0);
  if (size < 1 || !buf) return needed;
  // A buffer that cannot take the whole text still gets what fits, ended by a
  // zero; the 0 tells the caller that the text was cut.
  const int written = vdU16ToAnsiBuffer(shown, buf, size);
  return needed > size ? 0 : written;
}

// Adds up unit advances and scales the sum. Without a style each unit counts as 1: four units at
// height 2 and width factor 0.5 give 4.
double CEntText::GetWidth(const CTextStyle* style) const {
  double sw = style ? style->m_width : 1.0;
  double adv = 0;
  for (char16_t c : m_text) adv += style ? style->GetCharAdvance(c) : 1.0;
  return adv * m_height * m_width * sw;
}

// Distance from origin to alignment point along an unrotated baseline. Callers apply the rotation
// afterwards. Alignment values not tested here leave the offset at 0.
void CEntText::Offsets(const CTextStyle* style, double* ox, double* oy) const {
  *ox = 0;
  *oy = 0;
  if (m_halign == 1) *ox = GetWidth(style) / 2;
  else if (m_halign == 2) *ox = GetWidth(style);
  if (m_valign == 2) *oy = m_height / 2;
  else if (m_valign == 3) *oy = m_height;
}

// Steps back by the offsets first, then turns the result about the alignment point. With text
// width 4, height 2, centre-top alignment (1, 3), the point at (10,10) and a half turn, the offset
// (2,2) gives (8,8), which turns to (12,12).
void CEntText::UpdateOriginWithStyle(const CTextStyle* style) {
  double ox, oy;
  Offsets(style, &ox, &oy);
  m_origin = {m_alignPt.x - ox, m_alignPt.y - oy, m_alignPt.z};
  if (m_rotation != 0) vdPlaneRotatePoint(&m_origin, &m_alignPt, m_rotation, 0);
}

// The style is looked up by id in the active editor's drawing. With no editor or no such style the
// two points coincide, because no widths are available.
void CEntText::UpdateOrigin() {
  const CTextStyle* style = vdEngine().active_editor ? vdEngine().active_editor.drawing()->GetTStyleByID(m_styleId) : nullptr;
  if (!style) m_origin = m_alignPt;
  else UpdateOriginWithStyle(style);
  m_alignCopy[0] = m_alignPt.x;
  m_alignCopy[1] = m_alignPt.y;
  SetModified(1);
}

// The inverse of UpdateOrigin: adds the offsets and turns about the origin. Height, width factor,
// rotation and alignment must have their final values before the call.
void CEntText::UpdateAlignPoint() {
  const CTextStyle* style = vdEngine().active_editor ? vdEngine().active_editor.drawing()->GetTStyleByID(m_styleId) : nullptr;
  if (!style) {
    m_alignPt = m_origin;
  } else {
    double ox, oy;
    Offsets(style, &ox, &oy);
    m_alignPt = {m_origin.x + ox, m_origin.y + oy, m_origin.z};
    if (m_rotation != 0) vdPlaneRotatePoint(&m_alignPt, &m_origin, m_rotation, 0);
  }
  m_alignCopy[0] = m_alignPt.x;
  m_alignCopy[1] = m_alignPt.y;
  SetModified(1);
}

void CEntText::PutPoint(const MPOINT& p) {
  m_alignPt = p;
  UpdateOrigin();
}

void CEntText::PutAlignX(double v) {
  m_alignPt.x = v;
  UpdateOrigin();
}
void CEntText::PutAlignY(double v) {
  m_alignPt.y = v;
  UpdateOrigin();
}
void CEntText::PutAlignZ(double v) {
  m_alignPt.z = v;
  UpdateOrigin();
}

// Changes the alignment and its code but moves neither point; PutAlign(-1) then recomputes the
// origin from the new values.
void CEntText::PutHAlign(uint8_t h) {
  m_halign = h;
  m_align = AlignCode(m_halign, m_valign);
  SetModified(1);
}
void CEntText::PutVAlign(uint8_t v) {
  m_valign = v;
  m_align = AlignCode(m_halign, m_valign);
  SetModified(1);
}
// Values outside 1 to 9 are ignored and leave the entity unmodified.
void CEntText::PutAttachment(int a) {
  if (a < 1 || a > 9) return;
  m_attach = static_cast<uint8_t>(a);
  SetModified(1);
}

// Values above 25 become 25, zero becomes 1, and a negative value loses its sign, so -2 is stored
// as 2.
void CEntText::PutWidth(double w) {
  m_width = w > 25 ? 25 : w > 0 ? w : w == 0 ? 1 : -w;
  SetModified(1);
}

void CEntText::PutOrigin(const MPOINT& p) {
  m_origin = p;
  UpdateAlignPoint();
}

// The alignment point stays and the origin moves. Code 7 splits into 7 % 3 = 1 and row 7 / 3 = 2,
// which is vertical value 3. Code -1 recomputes the origin with the alignment as it stands; other
// codes outside 0 to 8 do nothing.
void CEntText::PutAlign(int code) {
  if (code == -1) {
    UpdateOrigin();
    return;
  }
  if (code < 0 || code > 8) return;
  static const uint8_t kV[3] = {0, 2, 3};
  m_halign = static_cast<uint8_t>(code % 3);
  m_valign = kV[code / 3];
  m_align = code;
  UpdateOrigin();
}

void CEntText::SetParams(const vdTextParams& p) {
  m_height = p.height;
  m_rotation = p.rotation;
  m_width = p.width;
  m_oblique = p.oblique;
  m_tflags = p.flags;
  m_halign = p.halign;
  m_valign = p.valign;
  m_align = p.align;
  m_alignCopy[0] = p.align_x;
  m_alignCopy[1] = p.align_y;
  m_styleId = p.style_id;
  // For a code from 0 to 8 this overwrites the two alignments just copied; with -1 they are kept.
  // The origin is computed from the current m_alignPt, which the parameters do not carry, so the
  // point has to be set beforehand.
  PutAlign(m_align);
}

// Holds the fields the grip, rotate, scale and mirror edits may change. An edit that touches
// another field must add it here, in Save and in Restore, or a preview would leave it changed.
struct CEntText::Shape {
  MPOINT origin, align;
  double height, rotation, width, ac0, ac1;
  uint8_t flags;
};

CEntText::Shape CEntText::Save() const {
  // The values are matched to Shape by position, so their order must follow its declaration.
  return {m_origin, m_alignPt, m_height, m_rotation, m_width, m_alignCopy[0], m_alignCopy[1], m_tflags};
}

// A preview draws the changed text, then puts every field back.
void CEntText::Preview(CDisplay* disp, const Shape& before) {
  vdDrawPreview(disp, this);
  Restore(before, true);
}

void CEntText::Restore(const Shape& s, bool clear_modified) {
  m_origin = s.origin;
  m_alignPt = s.align;
  m_height = s.height;
  m_rotation = s.rotation;
  m_width = s.width;
  m_alignCopy[0] = s.ac0;
  m_alignCopy[1] = s.ac1;
  m_tflags = s.flags;
  if (clear_modified) SetModified(0);
}

// Distances are measured from the grips and alignment point at the start of the edit, so results
// do not shift as several grips are applied in turn; their scale factors multiply.
void CEntText::ApplyGrip(int index, MPOINT d, const MPOINT& align_entry, const MPOINT* grips_entry) {
  if (index == 0) {
    m_alignPt = {m_alignPt.x + d.x, m_alignPt.y + d.y, m_alignPt.z + d.z};
    return;
  }
  if (index >= 1 && index <= 3) {
    const MPOINT& g = grips_entry[index];
    double d0 = std::hypot(g.x - align_entry.x, g.y - align_entry.y);
    double d1 = std::hypot(g.x + d.x - align_entry.x, g.y + d.y - align_entry.y);
    // A grip practically on the alignment point gives no usable ratio, and this also avoids
    // dividing by zero.
    if (d0 <= 1e-4) return;
    double t = d1 / d0;
    if (index == 1) {
      m_height *= t;
      // Dividing the width factor keeps height * width constant, so letters grow taller but not
      // wider. From height 2 and factor 1, t = 2 gives height 4 and factor 0.5.
      m_width /= t;
    } else if (index == 2) {
      m_height *= t;
    } else {
      m_width *= t;
    }
    return;
  }
  if (index == 4) {
    const MPOINT& g = grips_entry[4];
    MPOINT moved{g.x + d.x, g.y + d.y, g.z + d.z};
    // For backward text this grip lies opposite to the reading direction, so half a turn is taken
    // off to recover the rotation.
    m_rotation = vdGetPlaneAngle(align_entry, moved, 0) - ((m_tflags & 2) ? kVdPi : 0);
  }
}

void CEntText::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Shape before = Save();
  // The grips of the text as it is on entry, taken from world into object
  // coordinates with the offset and both points.
  MPOINT grips[5];
  GetGrips(grips);
  vdWcsToOcs(grips, 5, Normal());
  MPOINT d{dx, dy, dz};
  vdWcsToOcs(&d, 1, Normal());
  MPOINT pts[2] = {m_origin, m_alignPt};
  vdWcsToOcs(pts, 2, Normal());
  m_origin = pts[0];
  m_alignPt = pts[1];
  // Copied before the loop because grip 0 moves m_alignPt while the other grips still need the
  // starting point.
  const MPOINT entry = m_alignPt;
  for (int i = 0; i < count; ++i) ApplyGrip(idx[i], d, entry, grips);
  // Runs while both points are in object coordinates, since the offsets and rotation are meant in
  // the text plane; the origin is taken to world afterwards.
  UpdateOrigin();
  vdOcsToWcs(&m_origin, 1, Normal());
  if (disp) {
    // The alignment point is still in object coordinates here, so the preview derives it again
    // from the world origin before drawing.
    UpdateAlignPoint();
    vdDrawPreview(disp, this);
    Restore(before, false);
  } else {
    vdOcsToWcs(&m_alignPt, 1, Normal());
    SetModified(1);
  }
  // UpdateOrigin filled the copy with object coordinates, so it is set once more from the final
  // point.
  m_alignCopy[0] = m_alignPt.x;
  m_alignCopy[1] = m_alignPt.y;
}

void CEntText::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntText::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  Shape before = Save();
  vdRotatePointOcs(&m_origin, centre, angle, axis ? *axis : MPOINT{0, 0, 1});
  m_rotation += angle;
  // Must follow the change of m_rotation, because the offset to the alignment point is turned by
  // that angle.
  UpdateAlignPoint();
  if (disp) Preview(disp, before);
}

void CEntText::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  Shape before = Save();
  MPOINT b = base ? *base : MPOINT{};
  m_origin = {b.x + (m_origin.x - b.x) * f.x, b.y + (m_origin.y - b.y) * f.y, b.z + (m_origin.z - b.z) * f.z};
  // Height follows the Y factor alone and the width factor is untouched, so letter width grows
  // with height even when f.x differs.
  m_height *= f.y;
  UpdateAlignPoint();
  if (disp) Preview(disp, before);
}

// Reflects the origin and a second point on the baseline, and takes the new rotation from the
// direction between them; the 100 units set only a length. A reflection also reverses handedness,
// which no rotation can express, so flag 4 is toggled. Text at 30 degrees mirrored in a horizontal
// line ends at -30 degrees with the flag flipped.
void CEntText::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Shape before = Save();
  MPOINT a = m_origin, b;
  vdPlanePolarPointTo(m_origin, &b, m_rotation, 100, 0);
  vdMirrorPointOcs(&a, slope, intercept, MirrorPlane(plane));
  vdMirrorPointOcs(&b, slope, intercept, MirrorPlane(plane));
  m_origin = a;
  m_rotation = vdGetPlaneAngle(a, b, 0);
  m_tflags ^= 4;
  UpdateAlignPoint();
  if (disp) Preview(disp, before);
}

namespace {
// Recovers three rotation angles from the matrix and accepts it if each is below 1e-5 radians. A
// null matrix counts as identity. The two outer branches handle m[2] at its limits, where one
// angle is a quarter turn and the answer is no.
bool UcsIsIdentity(const double* m) {
  if (!m) return true;
  double a, b, c;
  auto at2 = [](double y, double x) { return (y == 0 && x == 0) ? 0.0 : std::atan2(y, x); };
  if (m[2] >= 1) {
    a = kVdPi / 2; b = at2(m[3], m[4]); c = 0;
  } else if (m[2] <= -1) {
    a = -kVdPi / 2; b = -at2(m[3], m[4]); c = 0;
  } else {
    a = std::asin(m[2]); b = at2(-m[5], m[8]); c = at2(-m[1], m[0]);
  }
  return std::fabs(a) < 1e-5 && std::fabs(b) < 1e-5 && std::fabs(c) < 1e-5;
}
}  // namespace

// Glyph points come in units of the text height and are replaced in place by drawing points;
// counts gives the points of each stroke, stored back to back. Afterwards insert has moved on by
// one advance, so successive calls lay out a line.
void vdPlaceTextPoints(const vdTextPlacement& tp, MPOINT* insert, MPOINT* pts, const int* counts, int strokes,
                       double advance, MPOINT* box, const double* ucs) {
  const bool ident = UcsIsIdentity(ucs);
  const double s = std::tan(tp.oblique), cr = std::cos(tp.rotation), sr = std::sin(tp.rotation);
  const MPOINT p = *insert;
  auto place = [&](double x, double y) {
    double e = tp.height * y;
    double yy = tp.upside_down ? -e : e;
    // The slant uses the height before the upside-down flip, so a point shifts by the same amount
    // either way. With height 2, width factor 0.5 and a 45 degree slant, (1,1) gets x = 1 + 2 = 3.
    double xx = tp.height * x * tp.width + e * s;
    if (tp.backward) xx = -xx;
    double rx = xx * cr - yy * sr, ry = xx * sr + yy * cr;
    if (ident) return MPOINT{p.x + rx, p.y + ry, p.z};
    // The text lies in the plane of the first two axes, so the third column of the matrix is not
    // needed.
    return MPOINT{p.x + ucs[0] * rx + ucs[1] * ry, p.y + ucs[3] * rx + ucs[4] * ry, p.z + ucs[6] * rx + ucs[7] * ry};
  };
  int k = 0;
  for (int i = 0; i < strokes; ++i)
    for (int j = 0; j < counts[i]; ++j, ++k) pts[k] = place(pts[k].x, pts[k].y);
  if (box) {
    // Five corners form a closed outline: baseline start, top start, top end, baseline end, then
    // the start again.
    box[0] = place(0, 0);
    box[1] = place(0, 1);
    box[2] = place(advance, 1);
    box[3] = place(advance, 0);
    box[4] = box[0];
  }
  double step = tp.height * tp.width * advance * (tp.backward ? -1 : 1);
  double mx = step * cr, my = step * sr;
  if (ident) {
    *insert = {p.x + mx, p.y + my, p.z};
  } else {
    *insert = {p.x + ucs[0] * mx + ucs[1] * my, p.y + ucs[3] * mx + ucs[4] * my, p.z + ucs[6] * mx + ucs[7] * my};
  }
}

namespace {
}

// Row ids are the ones SetProp switches on. Angles are shown in degrees though stored in radians,
// and the origin rows are read-only because the origin is derived.
void CEntText::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  char buf[500];
  vdWideToAnsi(m_text.c_str(), -1, buf, 500);
  w->AddHeader(28651);
  w->AddTextRow(341, 28677, buf, false);
  w->AddRowInt(342, 28678, m_styleId, false);
  w->AddRowInt(343, 28679, m_align, false);
  w->AddRowDouble(344, 28543, m_height, false);
  w->AddRowDouble(345, 28681, m_rotation * kVdToDeg, false);
  w->AddRowDouble(346, 28682, m_width, false);
  w->AddRowDouble(347, 28683, m_oblique * kVdToDeg, false);
  w->AddRowDouble(348, 28684, m_alignPt.x, false);
  w->AddRowDouble(349, 28685, m_alignPt.y, false);
  w->AddRowDouble(350, 28686, m_alignPt.z, false);
  w->AddRowInt(360, 28687, (m_tflags & 4) ? 1 : 0, false);
  w->AddRowInt(361, 28688, (m_tflags & 2) ? 1 : 0, false);
  w->AddRowDouble(351, 28652, m_origin.x, true);
  w->AddRowDouble(352, 28653, m_origin.y, true);
  w->AddRowDouble(353, 28654, m_origin.z, true);
}

// Works without a properties window too. Null or unreadable input parses as 0, and an unknown id
// returns 0 with nothing changed. Rows are written back from the stored value, so the user sees
// the effect of a clamp: a slant of 80 shows as 70.
int CEntText::SetProp(CDrawing*, int id, const char* text) {
  vdPropSink* w = vdGetPropSink();
  const char* t = text ? text : "";
  const double x = std::strtod(t, nullptr);
  const long n = std::strtol(t, nullptr, 10);
  // Cleared by the cases that must not trigger UpdateOrigin after the switch.
  bool relayout = true;
  switch (id) {
    case 341: {
      char buf[500];
      vdStrCopyN(buf, t, 499);
      PutText(buf);
      vdWideToAnsi(m_text.c_str(), -1, buf, 500);
      if (w) w->SetRowText(341, buf);
      relayout = false;
      break;
    }
    case 342: m_styleId = static_cast<uint32_t>(n); relayout = false; break;
    case 343: PutAlign(static_cast<int>(n)); break;
    case 344: m_height = std::fabs(x); if (w) w->SetRowDouble(344, m_height); break;
    case 345: m_rotation = x * kVdToRad; if (w) w->SetRowDouble(345, m_rotation * kVdToDeg); break;
    case 346:
      PutWidth(x);
      if (w) w->SetRowDouble(346, m_width);
      break;
    case 347:
      m_oblique = std::fmax(-kMaxOblique, std::fmin(kMaxOblique, x * kVdToRad));
      if (w) w->SetRowDouble(347, m_oblique * kVdToDeg);
      break;
    case 348: case 349: case 350:
      (id == 348 ? m_alignPt.x : id == 349 ? m_alignPt.y : m_alignPt.z) = x;
      if (w) w->SetRowDouble(id, x);
      break;
    case 360:
      m_tflags = static_cast<uint8_t>(n ? (m_tflags | 4) : (m_tflags & ~4));
      relayout = false;
      break;
    case 361:
      m_tflags = static_cast<uint8_t>(n ? (m_tflags | 2) : (m_tflags & ~2));
      relayout = false;
      break;
    default: return 0;
  }
  if (relayout) UpdateOrigin();
  if (w) {
    // The read-only origin rows are refreshed last, after any recomputation, so they show the new
    // position.
    w->SetRowDouble(351, m_origin.x);
    w->SetRowDouble(352, m_origin.y);
    w->SetRowDouble(353, m_origin.z);
  }
  SetModified(1);
  return 1;
}

CEntText* CLayer::NewText(uint32_t id, int kind) {
  // The cast relies on AppendEntity handing back the entity it was given.
  return static_cast<CEntText*>(AppendEntity(new CEntText(id, kind)));
}
