/*
 * Holds a point with its optional style and label, and saves, loads, edits and lists it. Style id
 * 0 means a plain point: its record ends after the id, it has one grip, and its style rows are
 * shown read-only. Edits change the fields first and settle afterwards: with a display the result
 * is drawn and the old values return, without one it is marked modified. Angles are kept in
 * radians as floats and meet the property rows in degrees.
 */
#include "db/ent_point.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "db/codepage.h"
#include "db/entity_preview.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/geom.h"
#include "db/styles.h"
#include "db/text_convert.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"

namespace {
// The label's length is stored in one byte, so the limit has to stay at or below 255.
constexpr size_t kMaxLabel = 254;
}

CEntPoint::CEntPoint(uint32_t id, MPOINT p) : CEntity(id, kEntPoint), m_pt(p) {}

// The label is cut to the limit here as well, so a copy may hold less than its source.
CEntPoint::CEntPoint(uint32_t id, const CEntPoint& src) : CEntity(id, kEntPoint) {
  CopyBase(id, src);
  m_pt = src.m_pt;
  m_styleId = src.m_styleId;
  m_blockAngle = src.m_blockAngle;
  m_textAngle = src.m_textAngle;
  for (int i = 0; i < 3; ++i) m_textOff[i] = src.m_textOff[i];
  m_label = src.m_label.substr(0, kMaxLabel);
  SetModified(1);
  m_symbolSize = src.m_symbolSize;
  m_pflags = src.m_pflags;
}

int CEntPoint::Write(CVecStream* s) {
  if (!WriteBase(s) || !s->WriteF64(m_pt.x) || !s->WriteF64(m_pt.y) || !s->WriteF64(m_pt.z) ||
      !s->WriteI32(m_styleId))
    return 0;
  // A plain point's record stops here; Read makes the same test at the same place, and the two
  // must change together.
  if (m_styleId == 0) return 1;
  if (!s->WriteF32(m_blockAngle) || !s->WriteF32(m_textAngle) || !s->WriteF32(m_textOff[0]) ||
      !s->WriteF32(m_textOff[1]) || !s->WriteF32(m_textOff[2]))
    return 0;
  size_t n = m_label.size() > kMaxLabel ? kMaxLabel : m_label.size();
  if (!s->WriteU8(static_cast<uint8_t>(n))) return 0;
  for (size_t i = 0; i < n; ++i)
    if (!s->WriteU16(m_label[i])) return 0;
  return 1;
}

int CEntPoint::Read(CVecStream* s, CDrawing*) {
  // Cleared before anything is read, because a plain point's record has no label and an old one
  // would otherwise remain.
  m_label.clear();
  if (!ReadBase(s) || !s->ReadF64(&m_pt.x) || !s->ReadF64(&m_pt.y) || !s->ReadF64(&m_pt.z) ||
      !s->ReadI32(&m_styleId))
    return 0;
  if (m_styleId == 0) return 1;
  if (!s->ReadF32(&m_blockAngle) || !s->ReadF32(&m_textAngle) || !s->ReadF32(&m_textOff[0]) ||
      !s->ReadF32(&m_textOff[1]))
    return 0;
  m_textOff[2] = 0;
  // The third offset is in the record from version 637 on; older records leave it at the 0 just
  // set.
  if (vdEngine().file_version >= 637 && !s->ReadF32(&m_textOff[2])) return 0;
  uint8_t n;
  if (!s->ReadU8(&n)) return 0;
  m_label.resize(n);
  // The counter is as narrow as n; it cannot wrap, since it stops at n, which is at most 255.
  for (uint8_t i = 0; i < n; ++i) {
    uint16_t c;
    if (!s->ReadU16(&c)) return 0;
    m_label[i] = static_cast<char16_t>(c);
  }
  return 1;
}

int CEntPoint::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = *mx = m_pt;
  return 1;
}

// The point itself, then the symbol's angle grip, and with a label its position and angle grips as
// well.
int CEntPoint::GetNumGrips() {
  if (m_styleId == 0) return 1;
  return m_label.empty() ? 2 : 4;
}

// The buffer needs room for GetNumGrips() points, up to four. The two angle grips stand at 1.5 and
// 2 symbol sizes along their angles, and the label grip at point plus offset: (10,10) with offsets
// (1,1) gives (11,11).
void CEntPoint::GetGrips(MPOINT* g) {
  int n = GetNumGrips();
  g[0] = m_pt;
  if (n < 2) return;
  vdPlanePolarPointTo(m_pt, &g[1], m_blockAngle, 1.5 * m_symbolSize, 0);
  if (n < 4) return;
  g[2] = {m_pt.x + m_textOff[0], m_pt.y + m_textOff[1], m_pt.z + m_textOff[2]};
  vdPlanePolarPointTo(g[2], &g[3], m_textAngle, 2.0 * m_symbolSize, 0);
}

int CEntPoint::GetGrip(int index, MPOINT* pt, int* kind) {
  // A refused index leaves both outputs untouched.
  if (index < 0 || index >= GetNumGrips()) return 0;
  MPOINT g[4];
  GetGrips(g);
  *pt = g[index];
  if (kind) *kind = index == 0 ? 1 : 0;
  return 1;
}

void CEntPoint::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  MPOINT pt = m_pt;
  float ba = m_blockAngle, ta = m_textAngle, off[3] = {m_textOff[0], m_textOff[1], m_textOff[2]};
  for (int i = 0; i < count; ++i) {
    MPOINT g[4];
    // The grips are worked out afresh for each index, so one later in the list starts from what
    // the earlier ones have already changed.
    GetGrips(g);
    int k = idx[i];
    if (k == 0) {
      // Bit 0 of m_pflags, set by PutFixed, pins the point against grip moves; the other grips
      // still work.
      if (!(m_pflags & 1)) m_pt = {m_pt.x + dx, m_pt.y + dy, m_pt.z + dz};
    } else if (k == 1 && k < GetNumGrips()) {
      MPOINT h{g[1].x + dx, g[1].y + dy, g[1].z + dz};
      // The dragged grip gives an angle alone. Its distance is dropped, so the grip is next shown
      // at 1.5 symbol sizes again.
      m_blockAngle = static_cast<float>(vdGetPlaneAngle(m_pt, h, 0));
    } else if (k == 2 && k < GetNumGrips()) {
      // The offset is kept relative to the point, so moving the point later carries the label
      // along. An offset of 1 dragged by 3 becomes 4.
      m_textOff[0] = static_cast<float>(g[2].x + dx - m_pt.x);
      m_textOff[1] = static_cast<float>(g[2].y + dy - m_pt.y);
      m_textOff[2] = static_cast<float>(g[2].z + dz - m_pt.z);
    } else if (k == 3 && k < GetNumGrips()) {
      MPOINT h{g[3].x + dx, g[3].y + dy, g[3].z + dz};
      m_textAngle = static_cast<float>(vdGetPlaneAngle(g[2], h, 0));
    }
  }
  // Grip moves can change the point, both angles and the offsets, so all of these are put back,
  // which Settle does not do.
  if (disp) {
    vdDrawPreview(disp, this);
    m_pt = pt;
    m_blockAngle = ba;
    m_textAngle = ta;
    for (int i = 0; i < 3; ++i) m_textOff[i] = off[i];
  } else {
    SetModified(1);
  }
}

void CEntPoint::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntPoint::Move(CDisplay* disp, double dx, double dy, double dz) {
  const MPOINT pt = m_pt;
  // A fixed point stays in place, yet the edit is still drawn or marked modified.
  if (!(m_pflags & 1)) m_pt = {m_pt.x + dx, m_pt.y + dy, m_pt.z + dz};
  Settle(disp, pt);
}

// A preview draws the changed point and puts it back; otherwise the change stays.
void CEntPoint::Settle(CDisplay* disp, const MPOINT& before) {
  if (disp) {
    vdDrawPreview(disp, this);
    // The location is all that returns, so an edit that ends in Settle may change nothing but
    // m_pt.
    m_pt = before;
  } else {
    SetModified(1);
  }
}

void CEntPoint::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  MPOINT pt = m_pt, b = base ? *base : MPOINT{};
  m_pt = {(m_pt.x - b.x) * f.x + b.x, (m_pt.y - b.y) * f.y + b.y, (m_pt.z - b.z) * f.z + b.z};
  Settle(disp, pt);
}

// A style found in the active editor's drawing puts the label one text height right and one below:
// height 2.5 gives (2.5, -2.5), with z kept. Without an editor or a matching style the offsets
// stay as they were.
void CEntPoint::PutStyleID(int32_t id) {
  m_styleId = id;
  if (vdEngine().active_editor) {
    if (CPntStyle* ps = vdEngine().active_editor.drawing()->GetPntStyleByID(static_cast<uint32_t>(id))) {
      m_textOff[0] = static_cast<float>(ps->m_textHeight);
      m_textOff[1] = static_cast<float>(-ps->m_textHeight);
    }
  }
  SetModified(1);
}

void CEntPoint::PutBlockAngle(double a) {
  m_blockAngle = static_cast<float>(vdNormalizeAngle(a));
  SetModified(1);
}
void CEntPoint::PutTextAngle(double a) {
  m_textAngle = static_cast<float>(vdNormalizeAngle(a));
  SetModified(1);
}

// The limit counts UTF-16 units, so a character outside the basic plane uses up two.
int CEntPoint::PutTextW(const std::u16string& w) {
  m_label = w.substr(0, kMaxLabel);
  SetModified(1);
  return static_cast<int>(m_label.size());
}

int CEntPoint::GetLabelW(char16_t* buffer, int count) const {
  if (m_label.empty()) {
    if (buffer && count > 0) buffer[0] = 0;
    return 0;
  }
  // For the label "abc" a count of 0 returns 4, while a count of 3 copies "ab" with its terminator
  // and returns 3.
  const size_t length = m_label.size() > kMaxLabel ? kMaxLabel : m_label.size();
  if (!buffer || count <= 0) return static_cast<int>(length) + 1;
  const size_t n = vdtext::Utf16Prefix(std::u16string_view(m_label).substr(0, length), size_t(count) - 1);
  std::copy_n(m_label.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n) + 1;
}

int CEntPoint::PutText(const char* ansi) {
  // At most 250 units of the given text are taken.
  char16_t buf[251];
  int n = vdAnsiToWide(ansi, -1, buf, 251);
  return PutTextW(std::u16string(buf, static_cast<size_t>(n)));
}

void CEntPoint::PutFixed(int flag) {
  if (flag) m_pflags |= 1;
  else m_pflags &= static_cast<uint8_t>(~1);
  SetModified(1);
}

void CEntPoint::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  MPOINT pt = m_pt;
  vdRotatePointOcs(&m_pt, centre, angle, axis ? *axis : MPOINT{0, 0, 1});
  Settle(disp, pt);
}

void CEntPoint::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  MPOINT pt = m_pt;
  vdMirrorPointOcs(&m_pt, slope, intercept, MirrorPlane(plane));
  Settle(disp, pt);
}

namespace {
// The rows that turn read-only for a plain point. The list has to match the rows given ro in
// ShowProps, or a style change would leave some in the wrong mode.
const int kStyledRows[] = {375, 376, 377, 378, 379, 502};
}  // namespace

void CEntPoint::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  const bool ro = m_styleId == 0;
  w->AddHeader(28651);
  w->AddRowDouble(371, 28684, m_pt.x, false);
  w->AddRowDouble(372, 28685, m_pt.y, false);
  w->AddRowDouble(373, 28686, m_pt.z, false);
  w->AddRowInt(374, 28678, m_styleId, false);
  w->AddRowDouble(375, 28701, m_blockAngle * kVdToDeg, ro);
  w->AddTextRow(376, 28507, vdU16ToAnsi(m_label).c_str(), ro);
  w->AddRowDouble(377, 28702, m_textAngle * kVdToDeg, ro);
  w->AddRowDouble(378, 28703, m_textOff[0], ro);
  w->AddRowDouble(379, 28704, m_textOff[1], ro);
  w->AddRowDouble(502, 28771, m_textOff[2], ro);
  w->AddRowInt(380, 28705, m_pflags & 1, false);
}

// A null text counts as empty and sets numbers to 0. An unknown row returns 0 before anything is
// marked modified.
int CEntPoint::SetProp(CDrawing*, int id, const char* text) {
  vdPropSink* w = vdGetPropSink();
  const char* t = text ? text : "";
  const double x = std::strtod(t, nullptr);
  switch (id) {
    case 371: m_pt.x = x; break;
    case 372: m_pt.y = x; break;
    case 373: m_pt.z = x; break;
    case 374:
      PutStyleID(static_cast<int32_t>(std::strtol(t, nullptr, 10)));
      if (w)
        for (int row : kStyledRows) w->SetRowMode(row, m_styleId == 0);
      break;
    case 375:
      PutBlockAngle(x * kVdToRad);
      // The stored angle goes back into the row because normalizing and the cast to float may have
      // changed what was typed.
      if (w) w->SetRowDouble(375, m_blockAngle * kVdToDeg);
      break;
    case 377:
      PutTextAngle(x * kVdToRad);
      if (w) w->SetRowDouble(377, m_textAngle * kVdToDeg);
      break;
    case 376:
      PutText(t);
      if (w) w->SetRowText(376, vdU16ToAnsi(m_label).c_str());
      break;
    case 378: m_textOff[0] = static_cast<float>(x); break;
    case 379: m_textOff[1] = static_cast<float>(x); break;
    case 502: m_textOff[2] = static_cast<float>(x); break;
    case 380: PutFixed(std::strtol(t, nullptr, 10) != 0); break;
    default: return 0;
  }
  SetModified(1);
  return 1;
}

CEntPoint* CLayer::NewPoint(uint32_t id) { return static_cast<CEntPoint*>(AppendEntity(new CEntPoint(id))); }
