// Creation exports of arcs, circles and ellipses (by centre or through three
// points), block inserts and external references, multilines, attribute
// definitions, custom entities and texts with their own settings. Each new entity
// goes on the current layer with the next id and the current properties (one undo
// record each); nothing is drawn.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "api/api_common.h"
#include "api/entity_kinds.h"
#include "api/settings.h"
#include "commands/tool_create.h"
#include "db/block.h"
#include "db/ent_arc.h"
#include "db/ent_attrib.h"
#include "db/ent_custom.h"
#include "db/ent_insert.h"
#include "db/ent_mline.h"
#include "db/entity.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/ucs.h"
#include "db/xref.h"
#include "editor/dwg_edit.h"

namespace {

// A null pointer gives +Z, which suits an optional normal. A position must be tested for null
// before it comes here, or it would land at (0, 0, 1).
MPOINT Pt(const double* p) { return p ? MPOINT{p[0], p[1], p[2]} : MPOINT{0, 0, 1}; }
MPOINT Pt(const CadPoint3& p) { return MPOINT{p.x, p.y, p.z}; }

// The arc (or circle) through three points in the plane of the normal, its
// centre at the first point's elevation; none for points too near a line.
CEntArc* ArcThrough(CDwgEdit* d, const double* xyz, MPOINT n, bool circle) {
  // xyz holds nine doubles, three per point. The callers that take a matrix pass the drawing on
  // untested, so a null one is stopped here.
  if (!d || !xyz) return nullptr;
  const MPOINT p[3] = {{xyz[0], xyz[1], xyz[2]}, {xyz[3], xyz[4], xyz[5]}, {xyz[6], xyz[7], xyz[8]}};
  return vdAddArc3P(d, p, n, circle, false);
}

// The Z axis of a rotation matrix given row by row with the axes as columns.
MPOINT MatrixZ(const double* rot) { return rot ? MPOINT{rot[2], rot[5], rot[8]} : MPOINT{0, 0, 1}; }

// The cast is unchecked, so ucs must be a UCS record. Null means the drawing's current UCS,
// whereas a null matrix in MatrixZ means world Z.
MPOINT UcsRecordZ(CDwgEdit* d, void* ucs) { return ucs ? static_cast<CCADUCS*>(ucs)->GetZAxis() : vdCurUcsZ(d); }

// The magnitude is tested, so a mirrored scale such as -3 passes, while 0, 1e-6 and 20000 are
// refused. NaN fails both comparisons and is refused too.
bool ScaleOk(double s) { return std::fabs(s) >= 1e-4 && std::fabs(s) <= 10000; }

// Starts from the default insert parameters and overwrites only what is acceptable, so a bad scale
// or count never makes the call fail.
CEntInsBlock* Insert(CDwgEdit* d, uint32_t block, MPOINT p, double scale, double angle, int cols, int rows,
                     double colDist, double rowDist) {
  if (!d) return nullptr;
  vdInsertParams ip;
  vdInitInsertParams(&ip);
  ip.block_id = block;
  ip.point = p;
  if (ScaleOk(scale)) ip.scale_x = ip.scale_y = ip.scale_z = scale;
  ip.angle = vdNormalizeAngle(vdAngleIn(angle));
  // The range is tested while the count is still signed, because a negative one would turn huge in
  // the cast. Counts of 0, -5 and 20000 all become 1.
  ip.cols = uint32_t(cols >= 1 && cols <= 10000 ? cols : 1);
  ip.rows = uint32_t(rows >= 1 && rows <= 10000 ? rows : 1);
  ip.col_dist = colDist;
  ip.row_dist = rowDist;
  return d->AddInsBlock(ip);
}

}  // namespace

// Codes 0 to 8 form a grid of three columns by three rows: code 5 gives halign 2 (5 % 3) and
// valign 3 (kV[1] is 2 for row 1, so code 5 gives valign 2).
void vdSetTextAlign(vdTextParams* tp, int code) {
  // Stored even when the code is outside 0 to 8; halign and valign then keep the values they came
  // with.
  tp->align = code;
  if (code >= 0 && code <= 8) {
    static const uint8_t kV[3] = {0, 2, 3};
    tp->halign = uint8_t(code % 3);
    tp->valign = kV[code / 3];
  }
}

extern "C" {

// The second argument picks the kind: 1 circle, 2 arc, 3 ellipse. A radius of 0 still makes an
// entity, which CadArcGen handles as a special case.
CAD_API CadEnt CadAddCircle(CadDwg h, double cx, double cy, double cz, double r, CadPoint3 normal) {
  return vdToHandle(vdNewArcFamily(vdDwg(h), 1, MPOINT{cx, cy, cz}, r, r, 0, 0, 0, Pt(normal)));
}
// Unlike the form taking a CadPoint3, this one accepts a null normal and then uses +Z.
CAD_API CadEnt CadAddCircleA(CadDwg h, double cx, double cy, double cz, double r, const double* normal) {
  return vdToHandle(vdNewArcFamily(vdDwg(h), 1, MPOINT{cx, cy, cz}, r, r, 0, 0, 0, Pt(normal)));
}
CAD_API CadEnt CadAddArc(CadDwg h, double cx, double cy, double cz, double r, double start, double sweep,
                         CadPoint3 normal) {
  return vdToHandle(vdNewArcFamily(vdDwg(h), 2, MPOINT{cx, cy, cz}, r, r, vdAngleIn(start), vdAngleIn(sweep), 0, Pt(normal)));
}
CAD_API CadEnt CadAddArcA(CadDwg h, double cx, double cy, double cz, double r, double start, double sweep,
                          const double* normal) {
  return vdToHandle(vdNewArcFamily(vdDwg(h), 2, MPOINT{cx, cy, cz}, r, r, vdAngleIn(start), vdAngleIn(sweep), 0, Pt(normal)));
}
// The rotation travels in the last angle slot; the start and sweep slots used by arcs stay 0.
CAD_API CadEnt CadAddEllipse(CadDwg h, double cx, double cy, double cz, double rh, double rv, double rotation,
                             CadPoint3 normal) {
  return vdToHandle(vdNewArcFamily(vdDwg(h), 3, MPOINT{cx, cy, cz}, rh, rv, 0, 0, vdAngleIn(rotation), Pt(normal)));
}
CAD_API CadEnt CadAddEllipseA(CadDwg h, double cx, double cy, double cz, double rh, double rv, double rotation,
                              const double* normal) {
  return vdToHandle(vdNewArcFamily(vdDwg(h), 3, MPOINT{cx, cy, cz}, rh, rv, 0, 0, vdAngleIn(rotation), Pt(normal)));
}

// The handle is tested before the call because UcsRecordZ runs first and reads the drawing when
// ucs is null. Points almost in line give null: (0,0), (5,0.01), (10,0) is refused, while a middle
// point of (5,1) makes an arc.
CAD_API CadEnt CadAddArc3P(CadDwg h, double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                           double y3, double z3, CadUCS ucs) {
  const double p[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return vdToHandle(h ? ArcThrough(vdDwg(h), p, UcsRecordZ(vdDwg(h), ucs), false) : nullptr);
}
// The unnamed pointer is ignored. Of the matrix only elements 2, 5 and 8 count, and a null matrix
// means +Z, not the current UCS.
CAD_API CadEnt CadAddArc3PA(CadDwg h, double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                            double y3, double z3, const double*, const double* rot) {
  const double p[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return vdToHandle(ArcThrough(vdDwg(h), p, MatrixZ(rot), false));
}
// Same path as CadAddArc3P; the true flag asks for the full circle through the points.
CAD_API CadEnt CadAddCircle3P(CadDwg h, double x1, double y1, double z1, double x2, double y2, double z2,
                              double x3, double y3, double z3, CadUCS ucs) {
  const double p[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return vdToHandle(h ? ArcThrough(vdDwg(h), p, UcsRecordZ(vdDwg(h), ucs), true) : nullptr);
}
CAD_API CadEnt CadAddCircle3PA(CadDwg h, double x1, double y1, double z1, double x2, double y2, double z2,
                               double x3, double y3, double z3, const double*, const double* rot) {
  const double p[9] = {x1, y1, z1, x2, y2, z2, x3, y3, z3};
  return vdToHandle(ArcThrough(vdDwg(h), p, MatrixZ(rot), true));
}

CAD_API CadEnt CadAddInsBlock(CadDwg h, uint32_t block, double x, double y, double z, double scale, double angle) {
  return vdToHandle(static_cast<CEntity*>(Insert(vdDwg(h), block, MPOINT{x, y, z}, scale, angle, 1, 1, 0, 0)));
}
CAD_API CadEnt CadAddInsBlockM(CadDwg h, uint32_t block, double x, double y, double z, double scale, double angle,
                               int cols, int rows, double colDist, double rowDist) {
  return vdToHandle(static_cast<CEntity*>(Insert(vdDwg(h), block, MPOINT{x, y, z}, scale, angle, cols, rows, colDist, rowDist)));
}

// The insert refers to an external reference instead of a block of the drawing.
CAD_API CadEnt CadAddXref(CadDwg h, const char* path, double x, double y, double z, double scale, double angle) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !path || !*path) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  // Looked up only after the layer is known, so a call that fails for want of a layer registers no
  // reference.
  CXref* xr = vdFindOrCreateXref(0, path);
  if (!xr) return nullptr;
  std::error_code ec;
  // A missing file is no error: the insert is still made on an unloaded reference. The error code
  // overload keeps a failed file query from throwing out of a C export.
  if (!xr->loaded && std::filesystem::exists(xr->GetPath(), ec)) xr->Load();
  CEntInsBlock* ins = l->NewInsBlock(d->NextEntityID());
  d->ApplyCurProps(ins);
  ins->PutXrefID(xr->GetID(), false);
  // A path longer than the field is cut, but always terminated.
  std::snprintf(ins->m_xrefPath, sizeof ins->m_xrefPath, "%s", xr->GetPath());
  ins->PutPoint(MPOINT{x, y, z});
  if (ScaleOk(scale)) ins->PutScale(scale, scale, scale);
  ins->PutAngle(vdAngleIn(angle));
  return vdToHandle(static_cast<CEntity*>(ins));
}

// At least two vertices: a multiline of one point has no direction to draw along.
CAD_API CadEnt CadAddMline(CadDwg h, int closed) {
  // The vertices come from the buffer the host filled beforehand with CadAddVertex, which is not
  // tied to a drawing.
  CDwgEdit* d = vdDwg(h);
  if (!d || vdVertexCount() < 2) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  std::vector<MPOINT> pts = vdVertexBufferPoints();
  CEntMline* m = l->NewMline(d->NextEntityID());
  d->ApplyCurProps(m);
  // Without a current style the new multiline keeps the style id it was created with.
  if (CMlineStyle* st = d->GetCurMlineStyle()) m->PutStyleID(int32_t(st->GetID()));
  m->SetVertices(pts.data(), uint32_t(pts.size()));
  m->PutScale(vdDrawingState(d)->mline_scale);
  m->PutJust(int16_t(vdDrawingState(d)->mline_just));
  m->PutClosed(closed ? 1 : 0);
  return vdToHandle(static_cast<CEntity*>(m));
}

// Null tag and value become empty strings. PutTag normalises the tag, so "room no" is kept as
// "ROOM_NO". The definition does not join a block being edited.
CAD_API CadEnt CadAddAttrib(CadDwg h, const char* tag, const char* value, double x, double y, double z) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  CEntAttrib* a = l->NewAttribDef(d->NextEntityID());
  d->ApplyCurProps(a);
  a->PutMode(0);
  a->PutPrompt("", 0);
  a->PutTag(tag ? tag : "", 0);
  a->PutDefValue(value ? value : "", 0);
  a->PutTextParams(d->text_params);
  a->PutPoint(MPOINT{x, y, z});
  return vdToHandle(static_cast<CEntity*>(a));
}

CAD_API CadEnt CadAddCustom(CadDwg h, int type, const void* data, int size) {
  CDwgEdit* d = vdDwg(h);
  // A size of 0 is valid even with null data and makes an entity without a payload. Negative sizes
  // must be stopped before the cast to unsigned below.
  if (!d || size < 0 || (size > 0 && !data)) return nullptr;
  CLayer* l = d->GetCurLayer();
  if (!l) return nullptr;
  CEntCustom* c = l->NewCustom(d->NextEntityID(), type);
  d->ApplyCurProps(c);
  if (size > 0) c->PutData(data, uint32_t(size));
  // While a block is being edited the custom entity becomes a member of it, as lines and texts do.
  vdJoinEditedBlock(d, c);
  return vdToHandle(static_cast<CEntity*>(c));
}

// The oblique angle is in degrees whatever the API angle unit.
CAD_API CadEnt CadAddText2A(CadDwg h, const char* text, const double* p, int align, double height, double width,
                            double rotation, double oblique, const double* normal, const double* xdir) {
  CDwgEdit* d = vdDwg(h);
  if (!d || !text || !p) return nullptr;
  // Works on a copy, so the alignment, height and angles given here leave the drawing's current
  // text settings alone.
  vdTextParams tp = d->text_params;
  vdSetTextAlign(&tp, align);
  tp.height = height;
  tp.width = width;
  tp.rotation = vdAngleIn(rotation);
  // 30 becomes pi/6 under any API unit, whereas the rotation above follows the unit.
  tp.oblique = oblique * kVdPi / 180;
  // The null xdir needs its own default: Pt would turn it into +Z, the same as the default normal.
  MPOINT n = normal ? Pt(normal) : MPOINT{0, 0, 1}, x = xdir ? Pt(xdir) : MPOINT{1, 0, 0};
  return vdToHandle(static_cast<CEntity*>(d->AddText(Pt(p), text, tp, n, x)));
}
// Packs the values into arrays, whose pointers are never null, so the defaults for normal and xdir
// do not apply: a zero vector is passed on as given.
CAD_API CadEnt CadAddText2(CadDwg h, const char* text, double x, double y, double z, int align, double height,
                           double width, double rotation, double oblique, CadPoint3 normal, CadPoint3 xdir) {
  const double p[3] = {x, y, z}, n[3] = {normal.x, normal.y, normal.z}, a[3] = {xdir.x, xdir.y, xdir.z};
  return CadAddText2A(h, text, p, align, height, width, rotation, oblique, n, a);
}

// Flattens a circle, arc or ellipse into at most max world points (x, y, z each).
// A curve of radius 0 is its centre and a point 1e-6 beside it in X and Y, so a
// host drawing the points as a run still gets a segment.
CAD_API int CadArcGen(CadEnt e, double* points, int* count, int max) {
  // Cleared before the checks, so a refused call leaves 0 points. The return value is 0 on every
  // path; only the count tells the host whether it got anything.
  if (count) *count = 0;
  auto* ent = vdEntity(e);
  // The kind must be checked before the cast below. Circles, arcs and ellipses share this one raw
  // type.
  if (!ent || !points || !count || max <= 0 || ent->GetRawType() != kEntArc) return 0;
  const auto* arc = static_cast<const CEntArc*>(ent);
  std::vector<MPOINT> pts;
  // One zero radius is enough: an ellipse with radii 0 and 2 comes this way as well.
  if (arc->m_rx == 0 || arc->m_ry == 0) {
    MPOINT c = arc->m_center;
    // The local copy is converted, not the entity's centre. The offset is added afterwards, so it
    // runs along world X and Y whatever the plane: centre (1, 2, 3) gives a second point
    // (1.000001, 2.000001, 3).
    vdOcsToWcsPoints(&c, 1, arc->Normal());
    pts = {c, MPOINT{c.x + 1e-6, c.y + 1e-6, c.z}};
  } else {
    pts = vdEntityOutline(ent);
  }
  // Points beyond max are dropped from the end without notice. The host's array needs room for 3 *
  // max doubles, so 192 for a max of 64.
  const int n = std::min(int(pts.size()), max);
  for (int i = 0; i < n; ++i) {
    points[3 * i] = pts[size_t(i)].x;
    points[3 * i + 1] = pts[size_t(i)].y;
    points[3 * i + 2] = pts[size_t(i)].z;
  }
  *count = n;
  return 0;
}

}  // extern "C"
