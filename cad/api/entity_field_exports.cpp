// Field exports of arcs, lines, points and texts, and the drawing's current text
// settings. No export checks the entity's type (the host asks CadEntityGetType);
// setters go through the class setters and mark the entity changed.
#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>

#include "api/api_common.h"
#include "api/entity_cast.h"
#include "api/entity_kinds.h"
#include "db/codepage.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_custom.h"
#include "db/ent_line.h"
#include "db/ent_point.h"
#include "db/ent_text.h"
#include "db/styles.h"
#include "editor/dwg_edit.h"
#include "db/geom.h"

namespace {




// An angle brought into 0..2 pi, values within 1e-6 of either end becoming 0.
double Wrapped(double a) {
  a = std::fmod(a, kVdTwoPi);
  if (a < 0) a += kVdTwoPi;
  return (a < 1e-6 || kVdTwoPi - a < 1e-6) ? 0 : a;
}

void SetFlag(uint8_t* flags, uint8_t bit, int on) {
  if (on)
    *flags |= bit;
  else
    *flags &= uint8_t(~bit);
}

constexpr uint8_t kTextBackward = 0x02, kTextUpsideDown = 0x04;

// A current text size of the drawing (its text parameters, which the text tool
// and the exports share); the previous value back.
double SwapTextSize(CadDwg h, double vdTextParams::*param, double v) {
  if (!h) return 0;
  CDwgEdit* d = vdDwg(h);
  const double old = d->text_params.*param;
  d->text_params.*param = v;
  return old;
}

// A flag of the drawing's current text parameters; the previous state back.
int SwapTextFlag(CadDwg h, uint8_t bit, int on) {
  if (!h) return 0;
  uint8_t& flags = vdDwg(h)->text_params.flags;
  const int old = (flags & bit) ? 1 : 0;
  SetFlag(&flags, bit, on);
  return old;
}

}  // namespace

extern "C" {

// ---- arcs, circles, ellipses

CAD_API void CadArcGetCenter(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_center : MPOINT{}, x, y, z);
}
CAD_API double CadArcGetCenterX(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_center.x : 0; }
CAD_API double CadArcGetCenterY(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_center.y : 0; }
CAD_API double CadArcGetCenterZ(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_center.z : 0; }
CAD_API double CadArcGetRadius(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_rx : 0; }
CAD_API double CadArcGetRadHor(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_rx : 0; }
CAD_API double CadArcGetRadVer(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_ry : 0; }
CAD_API double CadArcGetStartAngle(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdAngleOut(vdEntityAs<CEntArc>(e)->m_start) : 0; }
CAD_API double CadArcGetAngle(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdAngleOut(vdEntityAs<CEntArc>(e)->m_sweep) : 0; }
CAD_API double CadArcGetRotAngle(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdAngleOut(vdEntityAs<CEntArc>(e)->m_rotation) : 0; }
CAD_API int CadArcGetSector(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_sector : 0; }
CAD_API int CadArcGetType(CadEnt e) { return vdEntityIs<CEntArc>(e) ? vdEntityAs<CEntArc>(e)->m_kind : 0; }
CAD_API void CadArcPutCenter(CadEnt e, double x, double y, double z) {
  if (vdEntityIs<CEntArc>(e)) vdEntityAs<CEntArc>(e)->PutCenter(MPOINT{x, y, z});
}
CAD_API void CadArcPutCenterX(CadEnt e, double v) { vdEntityPut<CEntArc>(e, &CEntArc::PutCenterX, v); }
CAD_API void CadArcPutCenterY(CadEnt e, double v) { vdEntityPut<CEntArc>(e, &CEntArc::PutCenterY, v); }
CAD_API void CadArcPutCenterZ(CadEnt e, double v) { vdEntityPut<CEntArc>(e, &CEntArc::PutCenterZ, v); }
CAD_API void CadArcPutRadius(CadEnt e, double r) {
  if (vdEntityIs<CEntArc>(e) && r >= 0) vdEntityAs<CEntArc>(e)->PutRadius(r);
}
CAD_API void CadArcPutRadHor(CadEnt e, double r) {
  if (vdEntityIs<CEntArc>(e) && r >= 0) vdEntityAs<CEntArc>(e)->PutRadHor(r);
}
CAD_API void CadArcPutRadVer(CadEnt e, double r) {
  if (vdEntityIs<CEntArc>(e) && r >= 0) vdEntityAs<CEntArc>(e)->PutRadVer(r);
}
CAD_API void CadArcPutStartAngle(CadEnt e, double a) {
  a = vdAngleIn(a);
  if (vdEntityIs<CEntArc>(e) && std::fabs(a) < kVdTwoPi) vdEntityAs<CEntArc>(e)->PutStartAngle(a);
}
CAD_API void CadArcPutAngle(CadEnt e, double a) {
  a = vdAngleIn(a);
  if (vdEntityIs<CEntArc>(e) && std::fabs(a) <= kVdTwoPi) vdEntityAs<CEntArc>(e)->PutAngle(a);
}
CAD_API void CadArcPutRotAngle(CadEnt e, double a) {
  a = vdAngleIn(a);
  if (vdEntityIs<CEntArc>(e) && std::fabs(a) < kVdTwoPi) vdEntityAs<CEntArc>(e)->PutRotAngle(a);
}
CAD_API void CadArcPutSector(CadEnt e, int on) { vdEntityPut<CEntArc>(e, &CEntArc::PutSector, on); }

// ---- lines

#define CAD_LINE_POINT(n, field)                                                              \
  CAD_API void CadLineGetPoint##n(CadEnt e, double* x, double* y, double* z) {                \
    vdOut3(vdEntityIs<CEntLine>(e) ? vdEntityAs<CEntLine>(e)->field : MPOINT{}, x, y, z);                                     \
  }                                                                                           \
  CAD_API double CadLineGetX##n(CadEnt e) { return vdEntityIs<CEntLine>(e) ? vdEntityAs<CEntLine>(e)->field.x : 0; }       \
  CAD_API double CadLineGetY##n(CadEnt e) { return vdEntityIs<CEntLine>(e) ? vdEntityAs<CEntLine>(e)->field.y : 0; }       \
  CAD_API double CadLineGetZ##n(CadEnt e) { return vdEntityIs<CEntLine>(e) ? vdEntityAs<CEntLine>(e)->field.z : 0; }       \
  CAD_API void CadLinePutPoint##n(CadEnt e, double x, double y, double z) {                   \
    if (!vdEntityIs<CEntLine>(e)) return;                                                                           \
    vdEntityAs<CEntLine>(e)->field = MPOINT{x, y, z};                                                 \
    vdEntityAs<CEntLine>(e)->SetModified(1);                                                          \
  }                                                                                           \
  CAD_API void CadLinePutX##n(CadEnt e, double v) {                                           \
    if (!vdEntityIs<CEntLine>(e)) return;                                                                           \
    vdEntityAs<CEntLine>(e)->field.x = v;                                                             \
    vdEntityAs<CEntLine>(e)->SetModified(1);                                                          \
  }                                                                                           \
  CAD_API void CadLinePutY##n(CadEnt e, double v) {                                           \
    if (!vdEntityIs<CEntLine>(e)) return;                                                                           \
    vdEntityAs<CEntLine>(e)->field.y = v;                                                             \
    vdEntityAs<CEntLine>(e)->SetModified(1);                                                          \
  }                                                                                           \
  CAD_API void CadLinePutZ##n(CadEnt e, double v) {                                           \
    if (!vdEntityIs<CEntLine>(e)) return;                                                                           \
    vdEntityAs<CEntLine>(e)->field.z = v;                                                             \
    vdEntityAs<CEntLine>(e)->SetModified(1);                                                          \
  }
CAD_LINE_POINT(1, m_p1)
CAD_LINE_POINT(2, m_p2)
#undef CAD_LINE_POINT

// ---- points

CAD_API void CadPointGetCoord(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_pt : MPOINT{}, x, y, z);
}
CAD_API double CadPointGetX(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_pt.x : 0; }
CAD_API double CadPointGetY(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_pt.y : 0; }
CAD_API double CadPointGetZ(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_pt.z : 0; }
CAD_API void CadPointPutCoord(CadEnt e, double x, double y, double z) {
  if (vdEntityIs<CEntPoint>(e)) vdEntityAs<CEntPoint>(e)->PutCoord(MPOINT{x, y, z});
}
#define CAD_POINT_COORD(name, c)                     \
  CAD_API void name(CadEnt e, double v) {            \
    if (!vdEntityIs<CEntPoint>(e)) return;                                  \
    MPOINT p = vdEntityAs<CEntPoint>(e)->m_pt;               \
    p.c = v;                                         \
    vdEntityAs<CEntPoint>(e)->PutCoord(p);                   \
  }
CAD_POINT_COORD(CadPointPutX, x)
CAD_POINT_COORD(CadPointPutY, y)
CAD_POINT_COORD(CadPointPutZ, z)
#undef CAD_POINT_COORD
CAD_API int CadPointGetStyleID(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_styleId : 0; }
CAD_API void CadPointPutStyleID(CadEnt e, int id) { vdEntityPut<CEntPoint>(e, &CEntPoint::PutStyleID, id); }
// The sized form: the buffer's capacity given, the bytes the whole label needs returned.
CAD_API int CadPointGetTextSized(CadEnt e, char* buffer, int capacity) {
  return vdCopyOut(vdEntityIs<CEntPoint>(e) ? vdU16ToAnsi(vdEntityAs<CEntPoint>(e)->GetLabelW()) : std::string(), buffer, capacity);
}
// The buffer holds 255 bytes: all of them are cleared, then at most 254 and the
// zero are written.
CAD_API int CadPointGetText(CadEnt e, char* buffer) {
  if (!buffer) return 0;
  std::memset(buffer, 0, 255);
  if (!vdEntityIs<CEntPoint>(e)) return 1;
  vdCopyOut(vdU16ToAnsi(vdEntityAs<CEntPoint>(e)->GetLabelW()), buffer, 255);
  return int(std::strlen(buffer)) + 1;
}
CAD_API int CadPointPutText(CadEnt e, const char* text) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->PutText(text ? text : "") : 0; }
CAD_API double CadPointGetBlockAngle(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdAngleOut(vdEntityAs<CEntPoint>(e)->m_blockAngle) : 0; }
CAD_API double CadPointGetTextAngle(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdAngleOut(vdEntityAs<CEntPoint>(e)->m_textAngle) : 0; }
CAD_API void CadPointPutBlockAngle(CadEnt e, double a) {
  if (vdEntityIs<CEntPoint>(e)) vdEntityAs<CEntPoint>(e)->PutBlockAngle(double(float(Wrapped(vdAngleIn(a)))));
}
CAD_API void CadPointPutTextAngle(CadEnt e, double a) {
  if (vdEntityIs<CEntPoint>(e)) vdEntityAs<CEntPoint>(e)->PutTextAngle(double(float(Wrapped(vdAngleIn(a)))));
}
CAD_API void CadPointGetTextOffset(CadEnt e, double* dx, double* dy, double* dz) {
  if (!vdEntityIs<CEntPoint>(e)) return vdOut3(MPOINT{}, dx, dy, dz);
  const float* o = vdEntityAs<CEntPoint>(e)->m_textOff;
  vdOut3(MPOINT{o[0], o[1], o[2]}, dx, dy, dz);
}
CAD_API void CadPointPutTextOffset(CadEnt e, double dx, double dy, double dz) {
  if (!vdEntityIs<CEntPoint>(e)) return;
  vdEntityAs<CEntPoint>(e)->PutTextX(float(dx));
  vdEntityAs<CEntPoint>(e)->PutTextY(float(dy));
  vdEntityAs<CEntPoint>(e)->PutTextZ(float(dz));
}
CAD_API double CadPointGetTextX(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_textOff[0] : 0; }
CAD_API double CadPointGetTextY(CadEnt e) { return vdEntityIs<CEntPoint>(e) ? vdEntityAs<CEntPoint>(e)->m_textOff[1] : 0; }
CAD_API void CadPointPutTextX(CadEnt e, double v) {
  if (vdEntityIs<CEntPoint>(e)) vdEntityAs<CEntPoint>(e)->PutTextX(float(v));
}
CAD_API void CadPointPutTextY(CadEnt e, double v) {
  if (vdEntityIs<CEntPoint>(e)) vdEntityAs<CEntPoint>(e)->PutTextY(float(v));
}

// ---- texts

CAD_API void CadTextGetPoint0(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_origin : MPOINT{}, x, y, z);
}
CAD_API void CadTextGetPoint(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_alignPt : MPOINT{}, x, y, z);
}
CAD_API double CadTextGetX(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_alignPt.x : 0; }
CAD_API double CadTextGetY(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_alignPt.y : 0; }
CAD_API double CadTextGetZ(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_alignPt.z : 0; }
CAD_API void CadTextPutPoint(CadEnt e, double x, double y, double z) {
  if (!vdEntityIs<CEntText>(e)) return;
  vdEntityAs<CEntText>(e)->PutPoint(MPOINT{x, y, z});
  vdEntityAs<CEntText>(e)->SetModified(1);
}
#define CAD_TEXT_COORD(name, c)                    \
  CAD_API void name(CadEnt e, double v) {          \
    if (!vdEntityIs<CEntText>(e)) return;                                \
    MPOINT p = vdEntityAs<CEntText>(e)->m_alignPt;         \
    p.c = v;                                       \
    vdEntityAs<CEntText>(e)->PutPoint(p);                  \
    vdEntityAs<CEntText>(e)->SetModified(1);               \
  }
CAD_TEXT_COORD(CadTextPutX, x)
CAD_TEXT_COORD(CadTextPutY, y)
CAD_TEXT_COORD(CadTextPutZ, z)
#undef CAD_TEXT_COORD

// A text field change: store, lay out again, mark changed. Attributes share these
// fields with texts and take the same exports through their own setters, which
// store the value only (the origin follows at the next placement).
#define CAD_TEXT_FIELD(name, T, stmt, att_stmt)                  \
  CAD_API void name(CadEnt e, T v) {                             \
    if (vdEntityIs<CEntAttrib>(e)) {                             \
      CEntAttrib* a = vdEntityAs<CEntAttrib>(e);                 \
      att_stmt;                                                  \
      return;                                                    \
    }                                                            \
    if (!vdEntityIs<CEntText>(e)) return;                        \
    CEntText* t = vdEntityAs<CEntText>(e);                       \
    stmt;                                                        \
    t->PutAlign(-1);                                             \
    t->SetModified(1);                                           \
  }
CAD_TEXT_FIELD(CadTextPutHeight, double, t->m_height = std::fabs(v), a->PutHeight(v))
CAD_TEXT_FIELD(CadTextPutWidth, double, t->PutWidth(v), a->PutWidth(v))
CAD_TEXT_FIELD(CadTextPutAngle, double, t->m_rotation = vdAngleIn(v), a->PutAngle(vdAngleIn(v)))
CAD_TEXT_FIELD(CadTextPutOblique, double, t->m_oblique = std::clamp(v, -kVdMaxOblique, kVdMaxOblique),
               a->PutOblique(v))
CAD_TEXT_FIELD(CadTextPutStyleID, uint32_t, t->m_styleId = v, a->PutStyleID(v))
CAD_TEXT_FIELD(CadTextPutBackward, int, SetFlag(&t->m_tflags, kTextBackward, v), a->PutBackward(v))
CAD_TEXT_FIELD(CadTextPutUpsideDown, int, SetFlag(&t->m_tflags, kTextUpsideDown, v), a->PutUpsideDown(v))
#undef CAD_TEXT_FIELD
CAD_API double CadTextGetHeight(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_height : 0; }
CAD_API double CadTextGetWidth(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_width : 0; }
CAD_API double CadTextGetAngle(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdAngleOut(vdEntityAs<CEntText>(e)->m_rotation) : 0; }
CAD_API double CadTextGetOblique(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_oblique * 180 / M_PI : 0; }
CAD_API uint32_t CadTextGetStyleID(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_styleId : 0; }
CAD_API int CadTextGetBackward(CadEnt e) { return vdEntityIs<CEntText>(e) && (vdEntityAs<CEntText>(e)->m_tflags & kTextBackward) ? 1 : 0; }
CAD_API int CadTextGetUpsideDown(CadEnt e) { return vdEntityIs<CEntText>(e) && (vdEntityAs<CEntText>(e)->m_tflags & kTextUpsideDown) ? 1 : 0; }
CAD_API int CadTextGetAlign(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->m_align : 0; }
CAD_API void CadTextPutAlign(CadEnt e, int code) {
  if (!vdEntityIs<CEntText>(e) || code < -1 || code > 8) return;
  vdEntityAs<CEntText>(e)->PutAlign(code);
  vdEntityAs<CEntText>(e)->SetModified(1);
}
CAD_API int CadTextGetText(CadEnt e, char* buffer, int size) {
  if (!vdEntityIs<CEntText>(e)) return 0;
  return vdEntityAs<CEntText>(e)->GetText(buffer, size);
}
CAD_API int CadTextPutText(CadEnt e, const char* text) {
  if (!vdEntityIs<CEntText>(e)) return 0;
  int n = vdEntityAs<CEntText>(e)->PutText(text ? text : "");
  vdEntityAs<CEntText>(e)->SetModified(1);
  return n;
}
CAD_API int CadTextGetLen(CadEnt e) {
  if (!vdEntityIs<CEntText>(e)) return 0;
  const std::u16string& t = vdEntityAs<CEntText>(e)->GetTextW();
  return int(std::char_traits<char16_t>::length(t.c_str()));
}
CAD_API double CadTextGetBoxWidth(CadEnt e) { return vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->Extra().box_width : 0; }
CAD_API void CadTextGetXAxis(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntText>(e) ? vdEntityAs<CEntText>(e)->GetXAxis() : MPOINT{}, x, y, z);
}
CAD_API void CadTextGetYAxis(CadEnt e, double* x, double* y, double* z) {
  if (!vdEntityIs<CEntText>(e)) return vdOut3(MPOINT{}, x, y, z);
  const vdMat3& f = vdEntityAs<CEntText>(e)->m_frame;
  vdOut3(MPOINT{f.m[1], f.m[4], f.m[7]}, x, y, z);
}
CAD_API void CadTextSetXAxis(CadEnt e, double x, double y, double z) {
  if (!vdEntityIs<CEntText>(e)) return;
  vdEntityAs<CEntText>(e)->SetXAxis(x, y, z);
  vdEntityAs<CEntText>(e)->SetModified(1);
}
// Y = the given axis, X = Y x normal.
CAD_API void CadTextSetYAxis(CadEnt e, double x, double y, double z) {
  if (!vdEntityIs<CEntText>(e)) return;
  vdEntityAs<CEntText>(e)->SetYAxis(x, y, z);
}

// ---- attribute definitions and attributes (angles in radians, whatever the API unit)

CAD_API void CadAttGetPoint(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_alignPt : MPOINT{}, x, y, z);
}
CAD_API void CadAttPutPoint(CadEnt e, double x, double y, double z) {
  if (vdEntityIs<CEntAttrib>(e)) vdEntityAs<CEntAttrib>(e)->PutPoint(MPOINT{x, y, z});
}
CAD_API double CadAttGetHeight(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_tp.height : 0; }
CAD_API void CadAttPutHeight(CadEnt e, double v) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutHeight, v); }
CAD_API double CadAttGetWidth(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_tp.width : 0; }
CAD_API void CadAttPutWidth(CadEnt e, double v) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutWidth, v); }
CAD_API double CadAttGetAngle(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_tp.rotation : 0; }
CAD_API void CadAttPutAngle(CadEnt e, double v) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutAngle, v); }
CAD_API double CadAttGetOblique(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_tp.oblique : 0; }
CAD_API void CadAttPutOblique(CadEnt e, double v) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutOblique, v); }
CAD_API int CadAttGetAlign(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_tp.align : 0; }
CAD_API void CadAttPutAlign(CadEnt e, int code) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutAlign, code); }
CAD_API uint32_t CadAttGetStyleID(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_tp.style_id : 0; }
CAD_API void CadAttPutStyleID(CadEnt e, uint32_t id) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutStyleID, id); }
CAD_API int CadAttGetBackward(CadEnt e) { return vdEntityIs<CEntAttrib>(e) && (vdEntityAs<CEntAttrib>(e)->m_tp.flags & kTextBackward) ? 1 : 0; }
CAD_API void CadAttPutBackward(CadEnt e, int on) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutBackward, on); }
CAD_API int CadAttGetUpsideDown(CadEnt e) {
  return vdEntityIs<CEntAttrib>(e) && (vdEntityAs<CEntAttrib>(e)->m_tp.flags & kTextUpsideDown) ? 1 : 0;
}
CAD_API void CadAttPutUpsideDown(CadEnt e, int on) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutUpsideDown, on); }
CAD_API int CadAttGetMode(CadEnt e) { return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->m_mode : 0; }
// The mode bits change nothing the attribute draws: it is not marked for regeneration.
CAD_API void CadAttPutMode(CadEnt e, int mode) { vdEntityPut<CEntAttrib>(e, &CEntAttrib::PutMode, mode); }
// Texts as multibyte copies; a size below 1 answers the bytes needed.
#define CAD_ATT_TEXT(Name)                                                                                      \
  CAD_API int CadAttGet##Name(CadEnt e, char* buffer, int size) {                                           \
    return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->Get##Name(buffer, size) : 0;                                              \
  }                                                                                                         \
  CAD_API int CadAttPut##Name(CadEnt e, const char* text) {                                                 \
    return vdEntityIs<CEntAttrib>(e) ? vdEntityAs<CEntAttrib>(e)->Put##Name(text ? text : "", 0) : 0;                                       \
  }
CAD_ATT_TEXT(Tag)
CAD_ATT_TEXT(Prompt)
CAD_ATT_TEXT(DefValue)
CAD_ATT_TEXT(Value)
#undef CAD_ATT_TEXT

// ---- custom entities

CAD_API int CadCustomGetType(CadEnt e) { return vdEntityIs<CEntCustom>(e) ? vdEntityAs<CEntCustom>(e)->GetCustomType() : 0; }
CAD_API int CadCustomGetSize(CadEnt e) { return vdEntityIs<CEntCustom>(e) ? int(vdEntityAs<CEntCustom>(e)->GetData().size()) : 0; }
CAD_API void CadCustomGetData(CadEnt e, void* buffer) {
  if (!vdEntityIs<CEntCustom>(e) || !buffer) return;
  const auto& data = vdEntityAs<CEntCustom>(e)->GetData();
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
}
CAD_API int CadCustomGetDataSized(CadEnt e, void* buffer, int capacity) {
  return vdEntityIs<CEntCustom>(e) ? vdCopyBytes(vdEntityAs<CEntCustom>(e)->GetData(), buffer, capacity) : 0;
}
CAD_API int CadCustomPutData(CadEnt e, const void* data, int size) {
  if (!vdEntityIs<CEntCustom>(e) || size < 0 || (size > 0 && !data)) return 0;
  return vdEntityAs<CEntCustom>(e)->PutData(data, uint32_t(size));
}

// ---- current text settings of a drawing (each returns the previous value)

CAD_API double CadSetTextHeight(CadDwg h, double v) {
  return SwapTextSize(h, &vdTextParams::height, v);
}
CAD_API double CadSetTextWidth(CadDwg h, double v) {
  return SwapTextSize(h, &vdTextParams::width, v);
}
CAD_API double CadSetTextRotAngle(CadDwg h, double v) {
  if (!h) return 0;
  double old = vdAngleOut(vdDwg(h)->text_params.rotation);
  vdDwg(h)->text_params.rotation = vdAngleIn(v);
  return old;
}
CAD_API double CadSetTextOblique(CadDwg h, double degrees) {
  if (!h) return 0;
  double old = vdDwg(h)->text_params.oblique;
  vdDwg(h)->text_params.oblique = degrees * M_PI / 180;
  return old;
}
CAD_API int CadSetTextAlign(CadDwg h, int code) {
  if (!h) return 0;
  int old = vdDwg(h)->text_params.align;
  vdSetTextAlign(&vdDwg(h)->text_params, code);
  return old;
}
CAD_API int CadSetTextBackward(CadDwg h, int on) { return SwapTextFlag(h, kTextBackward, on); }
CAD_API int CadSetTextUpsideDown(CadDwg h, int on) { return SwapTextFlag(h, kTextUpsideDown, on); }

}  // extern "C"
