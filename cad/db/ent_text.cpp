#include "db/ent_text.h"

#include <cmath>
#include <cstring>

#include "db/codepage.h"
#include "db/geom.h"
#include "db/styles.h"
#include "db/ucs.h"
#include "db/vd_state.h"
#include "db/vec_stream.h"
#include "editor/dwg_edit.h"

namespace {
constexpr double kMaxOblique = 1.2217304763960308;
constexpr size_t kMaxTextUnits = 32000;

MPOINT Cross(MPOINT a, MPOINT b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
MPOINT Mul(const vdMat3& a, MPOINT p) {
  const double* m = a.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
          m[6] * p.x + m[7] * p.y + m[8] * p.z};
}
}  // namespace

CEntText::CEntText(uint32_t id, int kind) : CEntity(id, kEntText), m_kind(static_cast<uint8_t>(kind)) {
  SetModified(1);
}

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
  m_wrapWidth = src.m_wrapWidth;
  m_lineSpacing = src.m_lineSpacing;
  m_attach = src.m_attach;
  m_arcRadius = src.m_arcRadius;
  m_arcStart = src.m_arcStart;
  m_arcSweep = src.m_arcSweep;
  m_arcDir = src.m_arcDir;
  m_arcOffset = src.m_arcOffset;
  m_frame = src.m_frame;
  m_invFrame = src.m_invFrame;
  m_text = src.m_text;
  SetModified(1);
}

int CEntText::AlignCode(int h, int v) {
  int row = v == 0 ? 0 : v == 2 ? 1 : v == 3 ? 2 : -1;
  if (row < 0 || h < 0 || h > 2) return 0;
  return row * 3 + h;
}

void CEntText::SetFrameFromX(MPOINT x) {
  MPOINT n = m_normal;
  vdNormalize(&x, 0);
  vdNormalize(&n, 0);
  MPOINT y = Cross(n, x);
  vdNormalize(&y, 0);
  m_frame.m[0] = x.x; m_frame.m[3] = x.y; m_frame.m[6] = x.z;
  m_frame.m[1] = y.x; m_frame.m[4] = y.y; m_frame.m[7] = y.z;
  m_frame.m[2] = n.x; m_frame.m[5] = n.y; m_frame.m[8] = n.z;
  m_invFrame = vdMat3Inverse(m_frame, 0);
}

void CEntText::SetNormal(double x, double y, double z) {
  CEntity::SetNormal(x, y, z);
  SetFrameFromX(GetXAxis());
}

void CEntText::SetXAxis(double x, double y, double z) {
  SetFrameFromX({x, y, z});
  SetModified(1);
}

int CEntText::Write(CVecStream* s) {
  // The stored text is the units before the terminator, at least one unit (an
  // empty text is a single zero unit).
  size_t n = m_text.size() + (m_text.empty() ? 1 : 0);
  if (!WriteBase(s) || !s->WriteU8(m_kind) || !s->WriteF64(m_origin.x) || !s->WriteF64(m_origin.y) ||
      !s->WriteF64(m_origin.z) || !s->WriteF64(m_alignPt.x) || !s->WriteF64(m_alignPt.y) ||
      !s->WriteF64(m_alignPt.z) || !s->WriteI32(static_cast<int32_t>(n)))
    return 0;
  for (size_t i = 0; i < n; ++i)
    if (!s->WriteU16(i < m_text.size() ? m_text[i] : 0)) return 0;
  MPOINT x = GetXAxis();
  return s->WriteF64(m_height) && s->WriteF64(m_rotation) && s->WriteF64(m_width) && s->WriteF64(m_oblique) &&
         s->WriteU8(m_tflags) && s->WriteU8(m_halign) && s->WriteU8(m_valign) && s->WriteF64(m_alignCopy[0]) &&
         s->WriteF64(m_alignCopy[1]) && s->WriteU32(m_styleId) && s->WriteF64(m_wrapWidth) &&
         s->WriteF64(m_lineSpacing) && s->WriteU8(m_attach) && s->WriteF64(m_arcRadius) &&
         s->WriteF64(m_arcStart) && s->WriteF64(m_arcSweep) && s->WriteU8(m_arcDir) && s->WriteF64(m_arcOffset) &&
         s->WriteF64(x.x) && s->WriteF64(x.y) && s->WriteF64(x.z);
}

int CEntText::Read(CVecStream* s, CDwgEdit*) {
  m_text.clear();
  int32_t n;
  if (!ReadBase(s) || !s->ReadU8(&m_kind) || !s->ReadF64(&m_origin.x) || !s->ReadF64(&m_origin.y) ||
      !s->ReadF64(&m_origin.z) || !s->ReadF64(&m_alignPt.x) || !s->ReadF64(&m_alignPt.y) ||
      !s->ReadF64(&m_alignPt.z) || !s->ReadI32(&n))
    return 0;
  // The length comes from the file: refuse one that the stream cannot hold.
  int64_t left = s->Remaining();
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
  if (!s->ReadF64(&m_height) || !s->ReadF64(&m_rotation) || !s->ReadF64(&m_width) || !s->ReadF64(&m_oblique) ||
      !s->ReadU8(&m_tflags) || !s->ReadU8(&m_halign) || !s->ReadU8(&m_valign) || !s->ReadF64(&m_alignCopy[0]) ||
      !s->ReadF64(&m_alignCopy[1]) || !s->ReadU32(&m_styleId) || !s->ReadF64(&m_wrapWidth) ||
      !s->ReadF64(&m_lineSpacing) || !s->ReadU8(&m_attach) || !s->ReadF64(&m_arcRadius) ||
      !s->ReadF64(&m_arcStart) || !s->ReadF64(&m_arcSweep) || !s->ReadU8(&m_arcDir) || !s->ReadF64(&m_arcOffset))
    return 0;
  if (g_vdFileVersion >= 649) {
    MPOINT x;
    if (!s->ReadF64(&x.x) || !s->ReadF64(&x.y) || !s->ReadF64(&x.z)) return 0;
    vdNormalize(&m_normal, 0);
    SetFrameFromX(x);
  }
  m_alignCopy[0] = m_alignPt.x;
  m_alignCopy[1] = m_alignPt.y;
  if (m_valign == 1) m_valign = 0;
  m_align = AlignCode(m_halign, m_valign);
  return 1;
}

int CEntText::GetExtents(CDwgEdit*, MPOINT* mn, MPOINT* mx) {
  *mn = *mx = m_origin;
  return 0;
}

void CEntText::GetGrips(MPOINT* g) {
  MPOINT p = Mul(m_invFrame, m_alignPt);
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

void CEntText::Move(CDisplay* disp, double dx, double dy, double dz) {
  MPOINT o = m_origin, a = m_alignPt;
  double c0 = m_alignCopy[0], c1 = m_alignCopy[1];
  m_origin = {m_origin.x + dx, m_origin.y + dy, m_origin.z + dz};
  m_alignPt = {m_alignPt.x + dx, m_alignPt.y + dy, m_alignPt.z + dz};
  UpdateAlignPoint();
  if (disp) {
    m_origin = o;
    m_alignPt = a;
    m_alignCopy[0] = c0;
    m_alignCopy[1] = c1;
    SetModified(0);
  }
}

int CEntText::PutTextW(const char16_t* text) {
  m_text = text ? std::u16string(text) : std::u16string();
  if (m_text.size() > kMaxTextUnits - 1) m_text.resize(kMaxTextUnits - 1);
  SetModified(1);
  return static_cast<int>(m_text.empty() ? 1 : m_text.size());
}

int CEntText::PutText(const char* ansi, int table) {
  std::u16string buf(kMaxTextUnits, 0);
  int n = vdCodePageToWide(table, ansi, -1, buf.data(), static_cast<int>(kMaxTextUnits));
  buf.resize(static_cast<size_t>(n));
  return PutTextW(buf.c_str());
}

int CEntText::GetText(char* buf, int size) const {
  std::string a = vdU16ToAnsi(m_text.substr(0, 31999));
  if (size < 1) return static_cast<int>(a.size() + 1);
  if (static_cast<int>(a.size()) + 1 > size) {
    buf[0] = 0;
    return 0;
  }
  std::memcpy(buf, a.c_str(), a.size() + 1);
  return static_cast<int>(a.size());
}

double CEntText::GetWidth(const CTextStyle* style) const {
  double sw = style ? style->m_width : 1.0;
  double adv = 0;
  for (char16_t c : m_text) adv += style ? style->GetCharAdvance(c) : 1.0;
  return adv * m_height * m_width * sw;
}

void CEntText::Offsets(const CTextStyle* style, double* ox, double* oy) const {
  *ox = 0;
  *oy = 0;
  if (m_halign == 1) *ox = GetWidth(style) / 2;
  else if (m_halign == 2) *ox = GetWidth(style);
  if (m_valign == 2) *oy = m_height / 2;
  else if (m_valign == 3) *oy = m_height;
}

void CEntText::UpdateOriginWithStyle(const CTextStyle* style) {
  double ox, oy;
  Offsets(style, &ox, &oy);
  m_origin = {m_alignPt.x - ox, m_alignPt.y - oy, m_alignPt.z};
  if (m_rotation != 0) vdPlaneRotatePoint(&m_origin, &m_alignPt, m_rotation, 0);
}

void CEntText::UpdateOrigin() {
  const CTextStyle* style = g_vdActiveEditor ? g_vdActiveEditor->GetTStyleByID(m_styleId) : nullptr;
  if (!style) m_origin = m_alignPt;
  else UpdateOriginWithStyle(style);
  m_alignCopy[0] = m_alignPt.x;
  m_alignCopy[1] = m_alignPt.y;
  SetModified(1);
}

void CEntText::UpdateAlignPoint() {
  const CTextStyle* style = g_vdActiveEditor ? g_vdActiveEditor->GetTStyleByID(m_styleId) : nullptr;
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

void CEntText::PutOrigin(const MPOINT& p) {
  m_origin = p;
  UpdateAlignPoint();
}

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
  PutAlign(m_align);
}
