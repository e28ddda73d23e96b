/*
 * Implements a line of attribute text that shows its tag as a definition and its value otherwise.
 * Two points place it: the alignment point, and the origin, offset from it by the text's size.
 * Setting the alignment or its point, or dragging grips, derives the origin through CalcOrigin;
 * moving, rotating, scaling and mirroring change the origin and go the other way through
 * CalcAlignPoint. Given a display, these edits save the shape, draw the changed one and put the
 * saved one back. Property rows feed the same setters, and the record functions read and write the
 * fields in one fixed order.
 */
#include "db/ent_attrib.h"
#include "db/entity_preview.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/codepage.h"
#include "db/ent_arc.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/text_convert.h"
#include "db/prop_sink.h"
#include "db/styles.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"

namespace {
// 70 degrees in radians, the largest slant to either side.
constexpr double kMaxOblique = 1.2217304763960308;

// Upper case in every script the engine folds (Central European, Greek and Cyrillic
// tags as well as Western ones), spaces as underscores.
std::u16string NormalTag(const char16_t* t) {
  // A null tag becomes an empty one, and "part no" becomes "PART_NO".
  std::u16string s = t ? t : u"";
  // Units from D800 to DFFF are halves of surrogate pairs and stay as they are, since folding one
  // half alone could change the character.
  for (char16_t& c : s) {
    if (c == u' ') c = u'_';
    else if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(vdtext::FoldCase(c));
  }
  return s;
}

// A text as its properties row shows it: at most 510 bytes, cut between characters.
std::string RowText(const std::u16string& t) { return vdU16ToAnsiCut(t, 510); }

std::u16string FromMb(const char* text, int codepage, int max_chars) {
  // The extra unit is for the terminator, and the zero fill gives an empty string when nothing is
  // written.
  std::vector<char16_t> buf(size_t(max_chars) + 1, 0);
  vdCodePageToWide(codepage, text ? text : "", -1, buf.data(), max_chars + 1);
  return std::u16string(buf.data());
}
}  // namespace

CEntAttrib::CEntAttrib(uint32_t id, int definition) : CEntity(id, kEntAttrib), m_def(definition ? 1 : 0) {
  m_tp = vdTextParams{};
  m_tp.height = 2.5;
  m_tp.width = 1;
}

CEntAttrib::CEntAttrib(uint32_t id, const CEntAttrib& src) : CEntity(id, kEntAttrib), m_def(src.m_def) {
  CopyBase(id, src);
  m_mode = src.m_mode;
  m_origin = src.m_origin;
  m_alignPt = src.m_alignPt;
  m_tp = src.m_tp;
  m_tag = NormalTag(src.m_tag.c_str());
  m_prompt = src.m_prompt;
  m_value = src.m_value;
  m_defValue = src.m_defValue;
}

void CEntAttrib::CopyFrom(const CEntAttrib& src) {
  // Every common property (layer, flags, user data, dynamic height and UCS as well
  // as the look); the owning layer and the display record stay this attribute's.
  CLayer* const layer = m_layer;
  void* const disp = m_disp;
  AssignBase(src);
  m_layer = layer;
  m_disp = disp;
  m_def = src.m_def;
  m_origin = src.m_origin;
  m_alignPt = src.m_alignPt;
  m_mode = src.m_mode;
  m_tp = src.m_tp;
  PutTagW(src.m_tag.c_str());
  m_prompt = src.m_prompt;
  m_value = src.m_value;
  m_defValue = src.m_defValue;
  // PutTagW marks a change of the tag alone, so the other fields need this mark of their own.
  SetModified(1);
}

// ------------------------------------------------------------------ record

int CEntAttrib::WriteRecord(CVecStream* s, bool full) {
  // The short header is id, layer and linetype (4 bytes each), then colour and line weight (2
  // each): 16 bytes in place of the full base.
  if (full) {
    if (!WriteBase(s)) return 0;
  } else if (!s->WriteU32(m_id) || !s->WriteU32(m_layerId) || !s->WriteU32(m_ltypeId) || !s->WriteI16(m_color) ||
             !s->WriteI16(m_lweight)) {
    return 0;
  }
  const vdTextParams& t = m_tp;
  // The chain stops at the first failed write. The align code is left out because ReadRecord
  // rebuilds it from halign and valign.
  return s->WriteF64(m_origin.x) && s->WriteF64(m_origin.y) && s->WriteF64(m_origin.z) && s->WriteF64(m_alignPt.x) &&
         s->WriteF64(m_alignPt.y) && s->WriteF64(m_alignPt.z) && s->WriteU8(m_mode) && s->WriteF64(t.height) &&
         s->WriteF64(t.rotation) && s->WriteF64(t.width) && s->WriteF64(t.oblique) && s->WriteU8(t.flags) &&
         s->WriteU8(t.halign) && s->WriteU8(t.valign) && s->WriteF64(t.align_x) && s->WriteF64(t.align_y) &&
         s->WriteU32(t.style_id) && s->WriteStringW(m_tag.c_str()) && s->WriteStringW(m_prompt.c_str()) &&
         s->WriteStringW(m_value.c_str()) && s->WriteStringW(m_defValue.c_str());
}

int CEntAttrib::ReadRecord(CVecStream* s, bool full) {
  if (full) {
    if (!ReadBase(s)) return 0;
  } else {
    uint32_t id = 0, layer, ltype;
    int16_t color, lw;
    // The short header carries an id from file version 634 on; with an older file the attribute
    // gets id 0.
    if (vdEngine().file_version >= 634 && !s->ReadU32(&id)) return 0;
    // Read into locals, so a short header that breaks off leaves the attribute unchanged.
    if (!s->ReadU32(&layer) || !s->ReadU32(&ltype) || !s->ReadI16(&color) || !s->ReadI16(&lw)) return 0;
    m_id = id;
    m_layerId = layer;
    PutLinetypeID(ltype);
    PutColor(color);
    PutLineweight(lw);
  }
  vdTextParams& t = m_tp;
  // From here on values go straight into the members, so a failed read returns 0 with the
  // attribute partly filled.
  if (!s->ReadF64(&m_origin.x) || !s->ReadF64(&m_origin.y) || !s->ReadF64(&m_origin.z) ||
      !s->ReadF64(&m_alignPt.x) || !s->ReadF64(&m_alignPt.y) || !s->ReadF64(&m_alignPt.z) || !s->ReadU8(&m_mode) ||
      !s->ReadF64(&t.height) || !s->ReadF64(&t.rotation) || !s->ReadF64(&t.width) || !s->ReadF64(&t.oblique) ||
      !s->ReadU8(&t.flags) || !s->ReadU8(&t.halign) || !s->ReadU8(&t.valign) || !s->ReadF64(&t.align_x) ||
      !s->ReadF64(&t.align_y) || !s->ReadU32(&t.style_id))
    return 0;
  std::vector<char16_t> buf(1024);
  // The limits for tag, prompt and the two values are the same as in PutTag, PutPrompt, PutValue
  // and PutDefValue.
  if (!s->ReadStringW(buf.data(), 64)) return 0;
  PutTagW(buf.data());
  if (!s->ReadStringW(buf.data(), 256)) return 0;
  m_prompt = buf.data();
  if (!s->ReadStringW(buf.data(), 1024)) return 0;
  m_value = buf.data();
  if (!s->ReadStringW(buf.data(), 1024)) return 0;
  m_defValue = buf.data();
  SyncSecond();
  // Codes 0 to 2 stand for valign 0, 3 to 5 for valign 2 and 6 to 8 for valign 3, each plus
  // halign; halign 1 with valign 3 gives 7. A valign of 1 counts as 0, and pairs outside this grid
  // give code 0.
  int v = t.valign == 1 ? 0 : t.valign, h = t.halign;
  if (v == 0) t.align = (h == 1 || h == 2) ? h : 0;
  else if (v == 2 && h <= 2) t.align = 3 + h;
  else if (v == 3 && h <= 2) t.align = 6 + h;
  else t.align = 0;
  return 1;
}

// ------------------------------------------------------------------ texts

void CEntAttrib::PutTagW(const char16_t* text) {
  // Compared after normalising, so putting "ab c" over a stored "AB_C" does not mark the
  // attribute.
  std::u16string t = NormalTag(text);
  if (t != m_tag) SetModified(1);
  m_tag = t;
}
void CEntAttrib::PutPromptW(const char16_t* text) { m_prompt = text ? text : u""; SetModified(1); }
void CEntAttrib::PutValueW(const char16_t* text) { m_value = text ? text : u""; SetModified(1); }
void CEntAttrib::PutDefValueW(const char16_t* text) { m_defValue = text ? text : u""; SetModified(1); }
int CEntAttrib::PutTag(const char* text, int cp) { PutTagW(FromMb(text, cp, 64).c_str()); return 1; }
int CEntAttrib::PutPrompt(const char* text, int cp) { PutPromptW(FromMb(text, cp, 256).c_str()); return 1; }
int CEntAttrib::PutValue(const char* text, int cp) { PutValueW(FromMb(text, cp, 1024).c_str()); return 1; }
int CEntAttrib::PutDefValue(const char* text, int cp) { PutDefValueW(FromMb(text, cp, 1024).c_str()); return 1; }

// ------------------------------------------------------------------ text parameters

void CEntAttrib::PutAlign(int code) {
  // The inverse of the sum in ReadRecord: halign is the code modulo 3 and the row of three picks
  // valign, so code 4 gives halign 1 and valign 2.
  static const uint8_t h[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2}, v[9] = {0, 0, 0, 2, 2, 2, 3, 3, 3};
  if (code >= 0 && code <= 8) {
    m_tp.halign = h[code];
    m_tp.valign = v[code];
    m_tp.align = code;
  } else if (code != -1) {
    // Other codes change nothing, while -1 keeps the stored alignment and still recomputes the
    // origin.
    return;
  }
  CalcOrigin();
}

void CEntAttrib::PutPoint(const MPOINT& p) {
  m_alignPt = p;
  SyncSecond();
  CalcOrigin();
}

void CEntAttrib::PutTextParams(const vdTextParams& tp) {
  m_tp = tp;
  SyncSecond();
  // A code from 0 to 8 overrides the halign and valign that came in with the parameters; -1 keeps
  // them.
  PutAlign(tp.align);
}

void CEntAttrib::PutHeight(double h) { m_tp.height = std::fabs(h); SetModified(1); }
void CEntAttrib::PutAngle(double a) { m_tp.rotation = a; SetModified(1); }

void CEntAttrib::PutWidth(double w) {
  // Zero falls back to 1, so the letters never lose their width here: 40 becomes 25, 0 becomes 1
  // and -2 becomes 2.
  if (w > 0) m_tp.width = w > 25 ? 25 : w;
  else if (w < 0) m_tp.width = -w;
  else m_tp.width = 1;
  SetModified(1);
}

void CEntAttrib::PutOblique(double a) {
  // Angles above half a turn are taken as slants to the other side: 350 degrees becomes -10. 100
  // degrees is limited to 70, and 200 becomes -160 and then -70.
  if (a > kMaxOblique && a > kVdPi && a <= kVdTwoPi) a -= kVdTwoPi;
  if (a > kMaxOblique) a = kMaxOblique;
  if (a < -kMaxOblique) a = -kMaxOblique;
  m_tp.oblique = a;
  SetModified(1);
}

void CEntAttrib::PutBackward(int flag) {
  if (flag) m_tp.flags |= 0x02;
  else m_tp.flags &= uint8_t(~0x02);
  SetModified(1);
}
void CEntAttrib::PutUpsideDown(int flag) {
  if (flag) m_tp.flags |= 0x04;
  else m_tp.flags &= uint8_t(~0x04);
  SetModified(1);
}
void CEntAttrib::PutStyleID(uint32_t id) { m_tp.style_id = id; SetModified(1); }

double CEntAttrib::GetTextWidth(const CTextStyle* style) const {
  const std::u16string& shown = m_def ? m_tag : m_value;
  double adv = 0;
  // Adds one advance per UTF-16 unit, or 1 without a style: four letters of height 2.5 and width 1
  // then measure 10.
  for (char16_t c : shown) adv += style ? style->GetCharAdvance(c) : 1.0;
  return adv * m_tp.width * m_tp.height * (style ? style->m_width : 1.0);
}

// Alignment offsets of the origin from the alignment point; false without a style.
void CEntAttrib::Offsets(double* ox, double* oy) const {
  *ox = *oy = 0;
  // The style comes from the drawing in the active editor. Without a drawing or a style both
  // offsets stay 0, and origin and alignment point coincide.
  CDrawing* d = vdEngine().active_editor.drawing();
  const CTextStyle* st = d ? d->GetTStyleByID(m_tp.style_id) : nullptr;
  if (!st) return;
  if (m_tp.halign == 1) *ox = GetTextWidth(st) / 2;
  else if (m_tp.halign == 2) *ox = GetTextWidth(st);
  if (m_tp.valign == 2) *oy = m_tp.height / 2;
  else if (m_tp.valign == 3) *oy = m_tp.height;
}

void CEntAttrib::CalcOrigin() {
  double ox, oy;
  Offsets(&ox, &oy);
  // The offset is taken off as if the text were level, then turned about the alignment point.
  // Level text 10 wide and 2.5 high with code 7, aligned at (100, 50), has its origin at (95,
  // 47.5).
  m_origin = {m_alignPt.x - ox, m_alignPt.y - oy, m_alignPt.z};
  if (m_tp.rotation != 0) vdPlaneRotatePoint(&m_origin, &m_alignPt, m_tp.rotation, 0);
  SetModified(1);
}

void CEntAttrib::CalcAlignPoint() {
  double ox, oy;
  Offsets(&ox, &oy);
  // The reverse of CalcOrigin: the offset is added, and the turn is about the origin, which stays
  // fixed.
  m_alignPt = {m_origin.x + ox, m_origin.y + oy, m_origin.z};
  if (m_tp.rotation != 0) vdPlaneRotatePoint(&m_alignPt, &m_origin, m_tp.rotation, 0);
  SyncSecond();
  SetModified(1);
}

// ------------------------------------------------------------------ grips and edits

MPOINT CEntAttrib::Grip(int i) const {
  const MPOINT a = m_alignPt;
  const double r = m_tp.rotation;
  // The grips span one letter cell, whatever the length of the text. The flip flags negate its
  // height or width, so the grips move to the side where the letters are drawn.
  const double h = (m_tp.flags & 0x04) ? -m_tp.height : m_tp.height;
  const double w = ((m_tp.flags & 0x02) ? -m_tp.height : m_tp.height) * m_tp.width;
  switch (i) {
    // Level text at (0, 0) with height 2.5 and width 1 has grips 1 to 4 at (0, 2.5), (2.5, 2.5),
    // (2.5, 0) and (5, 0).
    case 1: return vdPolar(a, r + kVdPi / 2, h);
    case 2: {
      MPOINT p{a.x + w, a.y + h, a.z};
      vdPlaneRotatePoint(&p, &a, r, 0);
      return p;
    }
    case 3: return vdPolar(a, r, w);
    case 4: return vdPolar(a, r, 2 * w);
    default: return a;
  }
}

int CEntAttrib::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = *mx = m_origin;
  return 0;
}

void CEntAttrib::GetGrips(MPOINT* pts) {
  for (int i = 0; i < 5; ++i) pts[i] = Grip(i);
}

int CEntAttrib::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= 5) return 0;
  *pt = Grip(index);
  if (kind) *kind = index == 0 ? 1 : 0;
  return 1;
}

void CEntAttrib::ApplyGrip(int index, MPOINT d) {
  const MPOINT a = m_alignPt;
  if (index == 0) {
    m_alignPt = {a.x + d.x, a.y + d.y, a.z + d.z};
    return;
  }
  if (index < 1 || index > 4) return;
  MPOINT g = Grip(index), g2{g.x + d.x, g.y + d.y, g.z + d.z};
  if (index == 4) {
    // With the backward flag grip 4 lies on the opposite side of the alignment point, so half a
    // turn is taken off the measured angle.
    m_tp.rotation = vdGetPlaneAngle(a, g2, 0) - ((m_tp.flags & 0x02) ? kVdPi : 0);
    return;
  }
  double before = vdDist2D(a, g);
  // The resize factor divides by this distance, so a cell with almost no size is left alone.
  if (!(before > 1e-4)) return;
  double k = vdDist2D(a, g2) / before;
  if (index == 1) {
    m_tp.height *= k;
    // Dividing the width factor keeps height * width, the real letter width, unchanged: height 2
    // and width 1 pulled to double become 4 and 0.5. A k of 0 cannot be divided by.
    if (k != 0) m_tp.width /= k;
  } else if (index == 2) {
    m_tp.height *= k;
  } else {
    m_tp.width *= k;
  }
}

void CEntAttrib::Restore(const Shape& s) {
  m_origin = s.o;
  m_alignPt = s.a;
  m_tp = s.tp;
  // The flags hold the modified bit as well as the flags of the entity, so marks set during the
  // edit vanish here.
  m_flags = s.flags;
}

void CEntAttrib::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Shape before = Save();
  // The drags build on each other: a later grip is located from the shape that the earlier ones
  // left.
  for (int i = 0; i < count; ++i) ApplyGrip(idx[i], {dx, dy, dz});
  CalcOrigin();
  SyncSecond();
  if (disp) {
    // The dragged shape goes back, but the attribute stays marked for regeneration.
    vdDrawPreview(disp, this);
    Restore(before);
    // Has to follow Restore, which has just put the old flags back.
    SetModified(1);
  }
}

void CEntAttrib::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

// The whole-entity edits change the origin and derive the alignment point from it.
// A preview puts everything back, the modified bit included.
template <class F>
void CEntAttrib::EditOrigin(CDisplay* disp, F&& change) {
  Shape before = Save();
  change();
  // Runs after the change because the offsets depend on the new height and rotation.
  CalcAlignPoint();
  if (disp) {
    vdDrawPreview(disp, this);
    Restore(before);
  }
}

void CEntAttrib::Move(CDisplay* disp, double dx, double dy, double dz) {
  EditOrigin(disp, [&] { m_origin = {m_origin.x + dx, m_origin.y + dy, m_origin.z + dz}; });
}

void CEntAttrib::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  EditOrigin(disp, [&] {
    vdRotatePointOcs(&m_origin, centre, angle, axis ? *axis : MPOINT{0, 0, 1});
    m_tp.rotation += angle;
  });
}

void CEntAttrib::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  const MPOINT b = base ? *base : MPOINT{};
  EditOrigin(disp, [&] {
    m_origin = {(m_origin.x - b.x) * f.x + b.x, (m_origin.y - b.y) * f.y + b.y, (m_origin.z - b.z) * f.z + b.z};
    // The height follows the y factor, and as the letter width is height * width it grows along
    // with it; the x factor moves the origin only.
    m_tp.height *= f.y;
  });
}

void CEntAttrib::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  EditOrigin(disp, [&] {
    // A second point 100 units along the baseline carries the direction through the mirror. It has
    // to be taken before the origin moves.
    MPOINT far = vdPolar(m_origin, m_tp.rotation, 100);
    vdMirrorPointOcs(&m_origin, slope, intercept, MirrorPlane(plane));
    vdMirrorPointOcs(&far, slope, intercept, MirrorPlane(plane));
    m_tp.rotation = vdGetPlaneAngle(m_origin, far, 0);
    // A mirror image puts the tops of the letters on the other side of the baseline; toggling the
    // bit lets a second mirror undo the first.
    m_tp.flags ^= 0x04;
  });
}

// ------------------------------------------------------------------ properties

void CEntAttrib::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  w->AddTextRow(481, 28761, RowText(m_tag).c_str(), false);
  w->AddTextRow(482, 28762, RowText(m_prompt).c_str(), false);
  w->AddTextRow(483, 28763, RowText(m_defValue).c_str(), false);
  w->AddRowInt(484, 28678, m_tp.style_id, false);
  w->AddRowInt(485, 28679, m_tp.align, false);
  w->AddRowDouble(486, 28543, m_tp.height, false);
  w->AddRowDouble(487, 28681, m_tp.rotation * kVdToDeg, false);
  w->AddRowDouble(488, 28682, m_tp.width, false);
  w->AddRowDouble(489, 28683, m_tp.oblique * kVdToDeg, false);
  w->AddRowDouble(490, 28684, m_alignPt.x, false);
  w->AddRowDouble(491, 28685, m_alignPt.y, false);
  w->AddRowDouble(492, 28686, m_alignPt.z, false);
  w->AddRowInt(493, 28687, (m_tp.flags & 0x04) ? 1 : 0, false);
  // The origin rows have ids above 494, which SetProp refuses, because the origin is derived from
  // the alignment point.
  w->AddRowInt(494, 28688, (m_tp.flags & 0x02) ? 1 : 0, false);
  w->AddRowDouble(495, 28652, m_origin.x, true);
  w->AddRowDouble(496, 28653, m_origin.y, true);
  w->AddRowDouble(497, 28654, m_origin.z, true);
}

int CEntAttrib::SetProp(CDrawing*, int id, const char* text) {
  if (id < 481 || id > 494) return 0;
  const char* t = text ? text : "";
  vdPropSink* w = vdGetPropSink();
  // Text that does not start with a number reads as 0 in both conversions.
  const double v = std::strtod(t, nullptr);
  const long n = std::strtol(t, nullptr, 10);
  std::u16string wide = FromMb(t, 0, 510);
  switch (id) {
    case 481:
      PutTagW(wide.c_str());
      // The row is written back from the stored tag, which may differ from what was typed, as in
      // upper case.
      if (w) w->SetRowText(481, RowText(m_tag).c_str());
      break;
    case 482:
      PutPromptW(wide.c_str());
      if (w) w->SetRowText(482, RowText(m_prompt).c_str());
      break;
    case 483:
      PutDefValueW(wide.c_str());
      if (w) w->SetRowText(483, RowText(m_defValue).c_str());
      break;
    case 484: PutStyleID(static_cast<uint32_t>(n)); break;
    case 485: PutAlign(static_cast<int>(n)); break;
    case 486: PutHeight(v); if (w) w->SetRowDouble(486, m_tp.height); break;
    case 487: PutAngle(v * kVdToRad); if (w) w->SetRowDouble(487, m_tp.rotation * kVdToDeg); break;
    case 488: PutWidth(v); if (w) w->SetRowDouble(488, m_tp.width); break;
    case 489: PutOblique(v * kVdToRad); if (w) w->SetRowDouble(489, m_tp.oblique * kVdToDeg); break;
    case 490: case 491: case 492: {
      // One coordinate is replaced and the whole point goes through PutPoint, so the origin
      // follows.
      MPOINT p = m_alignPt;
      (id == 490 ? p.x : id == 491 ? p.y : p.z) = v;
      PutPoint(p);
      break;
    }
    case 493: PutUpsideDown(n != 0); break;
    default: PutBackward(n != 0); break;
  }
  // Marks the attribute also when PutAlign ignored its code.
  SetModified(1);
  if (w) {
    // Changes of alignment or point move the origin, so its three rows are refreshed after each
    // accepted id.
    w->SetRowDouble(495, m_origin.x);
    w->SetRowDouble(496, m_origin.y);
    w->SetRowDouble(497, m_origin.z);
  }
  return 1;
}

// The 1 makes it a definition, and the cast relies on AppendEntity returning the entity it was
// given.
CEntAttrib* CLayer::NewAttribDef(uint32_t id) { return static_cast<CEntAttrib*>(AppendEntity(new CEntAttrib(id, 1))); }
