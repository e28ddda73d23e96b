// Exports of the entities that carry definition points, boundaries or vertex
// lists: dimensions, hatches, leaders, raster placeholders, polylines, multilines
// and block inserts. No export checks the entity's type; the host asks
// CadEntityGetType first. Setters go through the class setters, which keep their
// ranges and mark the entity changed; nothing here pushes undo or repaints.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "api/api_common.h"
#include "api/entity_cast.h"
#include "api/entity_kinds.h"
#include "api/settings.h"
#include "commands/tool_create.h"
#include "db/ent_arc.h"
#include "db/dimstyle.h"
#include "db/ent_dim.h"
#include "db/ent_hatch.h"
#include "db/ent_image.h"
#include "db/ent_insert.h"
#include "db/ent_leader.h"
#include "db/ent_line.h"
#include "db/ent_mline.h"
#include "db/ent_polyline.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/ucs.h"
#include "db/xref.h"
#include "editor/cmd_state.h"
#include "editor/profile.h"
#include "editor/dwg_edit.h"
#include "platform/host_provider.h"
#include "db/engine_context.h"

namespace {

// Gives the address of one vertex, or null when the polyline is null or the index lies outside 0
// to GetNumVers() - 1, so a caller covers both cases with one null test. With 3 vertices, index 2
// is the last that answers. The address points into the polyline's own list, so it must be used
// before anything resizes that list.
const vdVertex* PlineVer(const CEntPolyline* p, int i) {
  return p && i >= 0 && i < p->GetNumVers() ? &p->Vertices()[size_t(i)] : nullptr;
}

}  // namespace

// Copies the shared vertex buffer as plain points. Only x, y and z are taken over; whatever else a
// buffer vertex carries is dropped. The buffer itself is left filled, and an empty one gives an
// empty vector.
std::vector<MPOINT> vdVertexBufferPoints() {
  std::vector<MPOINT> pts;
  for (int i = 0; i < vdVertexCount(); ++i) pts.push_back(MPOINT{vdVertices()[i].x, vdVertices()[i].y, vdVertices()[i].z});
  return pts;
}

static void OnCurrentLayer(CDwgEdit* d, CEntity* e) { d->ApplyCurProps(e); }

extern "C" {

// ---- dimensions

CAD_API CadEnt CadAddDim(CadDwg h, int kind) {
  CDwgEdit* d = vdDwg(h);
  // The range test also guards the table below: kSub has ten slots so that a kind can index it
  // directly, and slot 0 is never reached.
  if (!d || kind < 1 || kind > 9) return nullptr;
  // The kinds of CadDimGetType: 6 two lines (points 0 to 4), 7 three points.
  static const int kSub[10] = {0, kDimRotated, kDimRotated, kDimAligned, kDimOrdinate, kDimOrdinate,
                               kDimAngular2L, kDimAngular3P, kDimRadius, kDimDiameter};
  // Kinds 1 and 2 share the rotated subtype and differ only here: kind 1 keeps rotation 0, kind 2
  // is turned by a quarter turn, in radians.
  const double rotation = kind == 2 ? M_PI / 2 : 0;
  // Kinds 4 and 5 share the ordinate subtype in the same way; the flag is 1 for kind 4 and 0 for
  // kind 5.
  const int ordinate_x = kind == 4 ? 1 : 0;
  // The definition points are not parameters of this export. They come from the engine's shared
  // dim_points, which must hold the wanted points before the call.
  CEntDim* e = vdNewDim(d, kSub[kind], vdEngine().dim_points, rotation, ordinate_x, false);
  return e ? vdToHandle(static_cast<CEntity*>(e)) : nullptr;
}

// The creator's kind of the dimension. The drawing model numbers the two angular
// subtypes the other way round (7 two lines, 6 three points); a host gets back the
// kind it created with.
CAD_API int CadDimGetType(CadEnt e) {
  // 0 is no creation kind, so it marks an entity that is not a dimension.
  if (!vdEntityIs<CEntDim>(e)) return 0;
  const int type = vdEntityAs<CEntDim>(e)->GetPublicType();
  // Swaps 6 and 7 and passes the rest through. A dimension created with kind 6 gets the two-line
  // subtype, which the model reports as 7, and this line turns it back into 6.
  return type == 6 ? 7 : type == 7 ? 6 : type;
}

// An entity of another kind gives the point 0, 0, 0, so the outputs are written in either case.
CAD_API void CadDimGetPoint(CadEnt e, int index, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntDim>(e) ? vdEntityAs<CEntDim>(e)->GetPoint(index) : MPOINT{}, x, y, z);
}

CAD_API void CadDimPutPoint(CadEnt e, int index, double x, double y, double z) {
  if (vdEntityIs<CEntDim>(e)) vdEntityAs<CEntDim>(e)->PutPoint(index, MPOINT{x, y, z});
}

CAD_API double CadDimGetValue(CadEnt e) { return vdEntityIs<CEntDim>(e) ? vdEntityAs<CEntDim>(e)->m_value : 0; }
CAD_API void CadDimExSetValue(CadEnt e, double v) {
  if (vdEntityIs<CEntDim>(e)) vdEntityAs<CEntDim>(e)->m_value = v;
}
CAD_API uint32_t CadDimGetStyleID(CadEnt e) { return vdEntityIs<CEntDim>(e) ? vdEntityAs<CEntDim>(e)->m_styleId : 0; }
// The setter is named by its member pointer and runs only on an entity of the stated class;
// another kind is left unchanged. The other one-line setters built on vdEntityPut work the same
// way.
CAD_API void CadDimPutStyleID(CadEnt e, uint32_t id) { vdEntityPut<CEntDim>(e, &CEntDim::PutStyleID, id); }
// Copies the whole fixed text field, however short the text is, so the caller's buffer must have
// room for all of m_text and for the zero written at index 31. At most 31 characters remain
// readable. For another kind of entity the buffer comes back untouched, not emptied.
CAD_API char* CadDimGetText(CadEnt e, char* buffer) {
  if (!vdEntityIs<CEntDim>(e) || !buffer) return buffer;
  std::memcpy(buffer, vdEntityAs<CEntDim>(e)->m_text, sizeof(vdEntityAs<CEntDim>(e)->m_text));
  buffer[31] = 0;
  return buffer;
}
CAD_API int CadDimGetTextSized(CadEnt e, char* buffer, int capacity) {
  // Another kind counts as an empty text: the buffer gets just the terminator and the answer is 1,
  // the size an empty text needs.
  if (!vdEntityIs<CEntDim>(e)) return vdCopyOut("", buffer, capacity);
  const char* t = vdEntityAs<CEntDim>(e)->m_text;
  // The length search stops at the end of the field, so a text that fills m_text without a closing
  // zero is still read only within its bounds.
  return vdCopyOut(std::string_view(t, strnlen(t, sizeof(vdEntityAs<CEntDim>(e)->m_text))), buffer, capacity);
}
CAD_API void CadDimPutText(CadEnt e, const char* text) {
  if (vdEntityIs<CEntDim>(e)) vdEntityAs<CEntDim>(e)->PutText(text);
}

// ---- leaders

// As the leader tool makes it: current properties and dimension style, the
// current UCS's Z axis as its normal.
CAD_API CadEnt CadAddLeader(CadDwg h, const char* text) {
  CDwgEdit* d = vdDwg(h);
  // The vertices come from the shared vertex buffer, filled beforehand with CadAddVertex. Fewer
  // than two points span no segment, so no leader is made.
  if (!d || vdVertexCount() < 2) return nullptr;
  return vdToHandle(static_cast<CEntity*>(vdAddLeader(d, vdVertexBufferPoints(), text)));
}

CAD_API int CadLeaderGetNumVers(CadEnt e) { return vdEntityIs<CEntLeader>(e) ? int(vdEntityAs<CEntLeader>(e)->m_verts.size()) : 0; }

// Hands out the vertex through the pointers and its x once more as the result. A wrong index or
// another kind of entity gives 0 for all of them, which looks the same as a vertex at the origin;
// ask CadLeaderGetNumVers first to tell them apart.
CAD_API double CadLeaderGetVer(CadEnt e, int i, double* x, double* y, double* z) {
  MPOINT p{};
  if (vdEntityIs<CEntLeader>(e) && i >= 0 && i < CadLeaderGetNumVers(e)) p = vdEntityAs<CEntLeader>(e)->m_verts[size_t(i)];
  vdOut3(p, x, y, z);
  return p.x;
}

CAD_API void CadLeaderPutVer(CadEnt e, int i, double x, double y, double z) {
  if (vdEntityIs<CEntLeader>(e)) vdEntityAs<CEntLeader>(e)->PutVer(i, MPOINT{x, y, z});
}
CAD_API int CadLeaderPutNumVers(CadEnt e, int n) { return vdEntityIs<CEntLeader>(e) ? vdEntityAs<CEntLeader>(e)->PutNumVers(n) : 0; }
CAD_API int CadLeaderGetText(CadEnt e, char* buffer, int size) {
  return vdEntityIs<CEntLeader>(e) ? vdEntityAs<CEntLeader>(e)->GetText(buffer, size) : 0;
}
CAD_API int CadLeaderGetTextLen(CadEnt e) { return vdEntityIs<CEntLeader>(e) ? int(vdEntityAs<CEntLeader>(e)->GetTextW().size()) : 0; }
CAD_API int CadLeaderPutText(CadEnt e, const char* text) { return vdEntityIs<CEntLeader>(e) ? vdEntityAs<CEntLeader>(e)->PutText(text, 0) : 0; }

// ---- hatches

CAD_API int CadAddHatchPath(CadDwg h, CadEnt ent) { return vdCollectHatchBoundary(vdDwg(h), vdEntityAs<CEntity>(ent)); }

// The angle is in the API's unit and is converted on the way in, unlike the angle of
// CadHatchPutAngle.
CAD_API CadEnt CadAddHatch(CadDwg h, const char* file, const char* name, double scale, double angle) {
  return vdToHandle(vdAddHatch(vdDwg(h), file, name, scale, vdAngleIn(angle)));
}

// The capacity is fixed at 64 bytes, so the caller must supply a buffer of that size. It is
// emptied first, which leaves an empty text when the entity is no hatch. CadHatchGetNameSized
// takes the size from the caller instead.
CAD_API char* CadHatchGetName(CadEnt e, char* buffer) {
  if (buffer) {
    buffer[0] = 0;
    if (vdEntityIs<CEntHatch>(e)) vdCopyOut(vdEntityAs<CEntHatch>(e)->m_name, buffer, 64);
  }
  return buffer;
}
CAD_API int CadHatchGetNameSized(CadEnt e, char* buffer, int capacity) {
  return vdCopyOut(vdEntityIs<CEntHatch>(e) ? vdEntityAs<CEntHatch>(e)->m_name : "", buffer, capacity);
}
// The handle is not read, so the answer is the same for each entity. This form returns 0, while
// the sized one below returns the size of an empty text, 1.
CAD_API int CadHatchGetPattern(CadEnt, char* buffer) {
  if (buffer) buffer[0] = 0;
  return 0;
}
// The pattern's file is not kept: the text is empty.
CAD_API int CadHatchGetPatternSized(CadEnt, char* buffer, int capacity) { return vdCopyOut("", buffer, capacity); }
CAD_API int CadHatchPutPattern(CadEnt e, const char* file, const char* name) {
  return vdEntityIs<CEntHatch>(e) ? vdEntityAs<CEntHatch>(e)->PutPattern(file, name) : 0;
}
// The stored angle goes out as it is, without conversion to the API's unit.
CAD_API double CadHatchGetAngle(CadEnt e) { return vdEntityIs<CEntHatch>(e) ? vdEntityAs<CEntHatch>(e)->m_angle : 0; }
// The value is handed to the class setter without vdAngleIn, so the API's angle unit has no effect
// on it.
CAD_API void CadHatchPutAngle(CadEnt e, double a) { vdEntityPut<CEntHatch>(e, &CEntHatch::PutAngle, a); }
CAD_API double CadHatchGetScale(CadEnt e) { return vdEntityIs<CEntHatch>(e) ? vdEntityAs<CEntHatch>(e)->m_scale : 0; }
CAD_API void CadHatchPutScale(CadEnt e, double s) { vdEntityPut<CEntHatch>(e, &CEntHatch::PutScale, s); }
CAD_API double CadHatchGetSize(CadEnt e) { return vdEntityIs<CEntHatch>(e) ? vdEntityAs<CEntHatch>(e)->GetSize() : 0; }
CAD_API double CadGetHatchScale(void) { return vdEngine().hatch_scale; }
// Returns the value just stored, not the one it replaces, which differs from setters such as
// CadSetTextHeight. The scale belongs to the engine and not to one drawing.
CAD_API double CadSetHatchScale(double s) { return vdEngine().hatch_scale = s; }

// ---- raster placeholders

CAD_API CadEnt CadAddImagePlace(CadDwg h, uint32_t placeholder, double pix_w, double pix_h, double x, double y,
                                double z, double sx, double sy, double angle, double nx, double ny, double nz,
                                double ax, double ay, double az, int regen, int zoom) {
  CDwgEdit* d = vdDwg(h);
  if (!d) return nullptr;
  // The scales are used only as a pair. With 4 and 2 the reciprocals 0.25 and 0.5 are passed on;
  // with 4 and 0 both become 0, which also keeps the division away from zero.
  const bool scaled = sx > 0 && sy > 0;
  // The rotation angle is passed on unconverted, whatever the API's angle unit is.
  CEntImage* e = vdAddImagePlace(d, placeholder, pix_w, pix_h, MPOINT{x, y, z}, scaled ? 1 / sx : 0,
                                 scaled ? 1 / sy : 0, angle, MPOINT{nx, ny, nz}, MPOINT{ax, ay, az});
  // The new image is built into the display; the other entities keep their records.
  if (e && regen) CadUpdate(h);
  // Runs after the optional update above, so that the command works on a display that already
  // contains the new image.
  if (e && zoom) CadExecute(h, CadGetWindow(h), 102);
  return vdToHandle(static_cast<CEntity*>(e));
}

CAD_API CadEnt CadAddImagePlaceA(CadDwg h, uint32_t placeholder, double pix_w, double pix_h, const double* pt,
                                 double sx, double sy, double angle, const double* normal, const double* x_axis,
                                 int regen, int zoom) {
  // Defaults for the arrays a caller leaves null: the origin as the insertion point, Z as the
  // normal and X as the axis direction. An array that is given must hold three doubles.
  static const double kZ[3] = {0, 0, 1}, kX[3] = {1, 0, 0}, kO[3] = {0, 0, 0};
  if (!pt) pt = kO;
  if (!normal) normal = kZ;
  if (!x_axis) x_axis = kX;
  return CadAddImagePlace(h, placeholder, pix_w, pix_h, pt[0], pt[1], pt[2], sx, sy, angle, normal[0], normal[1],
                          normal[2], x_axis[0], x_axis[1], x_axis[2], regen, zoom);
}

CAD_API double CadImageGetAngle(CadEnt e) { return vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->m_angle : 0; }
// The pixel counts are kept as doubles and rounded to whole numbers on the way out, so a stored
// 639.6 answers 640.
CAD_API double CadImageGetPixWidth(CadEnt e) { return vdEntityIs<CEntImage>(e) ? std::round(vdEntityAs<CEntImage>(e)->m_pixW) : 0; }
CAD_API double CadImageGetPixHeight(CadEnt e) { return vdEntityIs<CEntImage>(e) ? std::round(vdEntityAs<CEntImage>(e)->m_pixH) : 0; }
CAD_API void CadImageGetPoint(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->m_ins : MPOINT{}, x, y, z);
}
// Another kind of entity answers 1, the scale that changes nothing, where the position and size
// getters answer 0.
CAD_API double CadImageGetScaleX(CadEnt e) { return vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->GetScaleX() : 1; }
CAD_API double CadImageGetScaleY(CadEnt e) { return vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->GetScaleY() : 1; }
CAD_API double CadImageGetX(CadEnt e) { return vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->m_ins.x : 0; }
CAD_API double CadImageGetY(CadEnt e) { return vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->m_ins.y : 0; }
CAD_API double CadImageGetZ(CadEnt e) { return vdEntityIs<CEntImage>(e) ? vdEntityAs<CEntImage>(e)->m_ins.z : 0; }

// Builds one setter per field. The statement passed in refers to the names im and v of the
// generated body, so these must not be renamed alone. SetModified follows the statement because
// writing a plain field such as m_ins.x does not mark the entity by itself.
#define IMAGE_SET(name, stmt)                \
  CAD_API void name(CadEnt e, double v) {    \
    if (!vdEntityIs<CEntImage>(e)) return;                          \
    CEntImage* im = vdEntityAs<CEntImage>(e);        \
    stmt;                                    \
    im->SetModified(1);                      \
  }
IMAGE_SET(CadImagePutAngle, im->m_angle = v)
IMAGE_SET(CadImagePutX, im->m_ins.x = v)
IMAGE_SET(CadImagePutY, im->m_ins.y = v)
IMAGE_SET(CadImagePutZ, im->m_ins.z = v)
IMAGE_SET(CadImagePutScale, im->PutScale(v))
IMAGE_SET(CadImagePutScaleX, im->PutScaleX(v))
IMAGE_SET(CadImagePutScaleY, im->PutScaleY(v))
#undef IMAGE_SET
CAD_API void CadImagePutPoint(CadEnt e, double x, double y, double z) {
  // The point is replaced as a whole and the entity marked once, where three calls of the
  // single-coordinate setters would mark it three times.
  if (!vdEntityIs<CEntImage>(e)) return;
  vdEntityAs<CEntImage>(e)->m_ins = MPOINT{x, y, z};
  vdEntityAs<CEntImage>(e)->SetModified(1);
}

// The difference of two images, made by the editor's image subtraction command
// from the two selected images and the settings written for it; 1 when the
// output file exists afterwards.
CAD_API int CadImageSub(CadDwg h, CadHwnd w, CadEnt first, CadEnt second, const char* outPath, int splitChannels) {
  if (!h || !w || !outPath || !vdEntityIs<CEntImage>(first) || !vdEntityIs<CEntImage>(second)) return 0;
  CDwgEdit* d = vdDwg(h);
  // The command takes its output path and channel choice from the drawing's settings file, not
  // from arguments, so both entries must be written before it is executed.
  vdProfileWriteString(d->settings_path, "Image Subtraction", "FilePath", outPath);
  vdProfileWriteString(d->settings_path, "Image Subtraction", "SplitChannels", splitChannels ? "true" : "false");
  // The command works on the selection, so the present one is cleared first; otherwise entities
  // selected earlier would take part. The first image is selected before the second to hand them
  // over in the caller's order. The host's former selection is not restored.
  vdSelClear(d, 0);
  vdSelectEntity(d, vdEntity(first), 1);
  vdSelectEntity(d, vdEntity(second), 1);
  CadExecute(h, w, 5111);
  // Opening the file for reading serves only as the test that it exists; its contents are not
  // looked at.
  std::FILE* f = std::fopen(outPath, "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

// ---- polylines

CAD_API int CadPlineGetNumVers(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->GetNumVers() : 0; }

// An index outside the vertex list gives zeros, the flag included. The flag pointer may be null
// when the caller does not want it.
CAD_API void CadPlineGetVer(CadEnt e, int i, double* x, double* y, double* z, int* flag) {
  const vdVertex* v = PlineVer(vdEntityAs<CEntPolyline>(e), i);
  vdOut3(v ? MPOINT{v->x, v->y, v->z} : MPOINT{}, x, y, z);
  if (flag) *flag = v ? v->flag : 0;
}

// Builds the getters of single vertex values. The expression reads from the name v of the
// generated body, and the conversion to double gives them all one signature whatever type the
// field has. An index out of range answers 0.
#define PLINE_VER_GET(name, expr)                      \
  CAD_API double name(CadEnt e, int i) {               \
    const vdVertex* v = PlineVer(vdEntityAs<CEntPolyline>(e), i); \
    return v ? double(expr) : 0;                       \
  }
PLINE_VER_GET(CadPlineGetX, v->x)
PLINE_VER_GET(CadPlineGetY, v->y)
PLINE_VER_GET(CadPlineGetZ, v->z)
PLINE_VER_GET(CadPlineGetPrm, v->bulge)
PLINE_VER_GET(CadPlineGetStartW, v->start_width)
PLINE_VER_GET(CadPlineGetEndW, v->end_width)
#undef PLINE_VER_GET

CAD_API double CadPlineGetRadius(CadEnt e) {
  // The radius is kept in the bulge of the first vertex, so this gives the same number as
  // CadPlineGetPrm with index 0. A polyline without vertices answers 0.
  const vdVertex* v = PlineVer(vdEntityAs<CEntPolyline>(e), 0);
  return v ? v->bulge : 0;
}
CAD_API int CadPlineGetClosed(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->m_closed : 0; }
CAD_API int CadPlineGetFit(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->m_fit : 0; }
CAD_API int CadPlineGetSubType(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->m_subtype : 0; }
CAD_API double CadPlineGetWidth(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->Extra().const_width : 0; }
CAD_API int CadPlineGetMeshM(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->Extra().mesh_m : 0; }
CAD_API int CadPlineGetMeshN(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->Extra().mesh_n : 0; }
CAD_API int CadPlineGetNumFaces(CadEnt e) { return vdEntityIs<CEntPolyline>(e) ? int(vdEntityAs<CEntPolyline>(e)->Extra().faces.size()) : 0; }

CAD_API double CadPlineGetLength(CadEnt e) {
  return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->GetLength() : 0;
}

CAD_API double CadPlineGetArea(CadEnt e) {
  return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->GetArea() : 0;
}

CAD_API void CadPlineGetFace(CadEnt e, int i, int* i0, int* i1, int* i2, int* i3, int* flags) {
  // Leaves the outputs as they were on a wrong index or another kind of entity, unlike the vertex
  // getters, which write zeros. A caller that does not check CadPlineGetNumFaces must preset its
  // variables to notice this.
  if (!vdEntityIs<CEntPolyline>(e) || i < 0 || i >= CadPlineGetNumFaces(e)) return;
  const vdFace& f = vdEntityAs<CEntPolyline>(e)->Extra().faces[size_t(i)];
  // Collecting the pointers in an array lets one loop serve the four corners; each may be null and
  // is then skipped.
  int* outs[4] = {i0, i1, i2, i3};
  for (int k = 0; k < 4; ++k)
    if (outs[k]) *outs[k] = f.idx[k];
  // What arrives in flags is the count stored with the face.
  if (flags) *flags = f.count;
}

CAD_API void CadPlinePutVer(CadEnt e, int i, double x, double y, double z, int flag) {
  const vdVertex* v = PlineVer(vdEntityAs<CEntPolyline>(e), i);
  if (!v) return;
  // Works on a copy of the whole vertex, so that the bulge and the widths, which this export does
  // not receive, survive the change. PutVer then stores it through the class.
  vdVertex n = *v;
  n.x = x;
  n.y = y;
  n.z = z;
  // The flag is reduced to 0 or 1: a host that passes 8 reads back 1.
  n.flag = flag ? 1 : 0;
  vdEntityAs<CEntPolyline>(e)->PutVer(i, n);
}

// Builds the setters of single vertex values; the second argument is the name of the class method
// that receives the index and the value.
#define PLINE_SET_I(name, call)            \
  CAD_API void name(CadEnt e, int i, double v) { \
    if (vdEntityIs<CEntPolyline>(e)) vdEntityAs<CEntPolyline>(e)->call(i, v);      \
  }
PLINE_SET_I(CadPlinePutX, PutX)
PLINE_SET_I(CadPlinePutY, PutY)
PLINE_SET_I(CadPlinePutZ, PutZ)
PLINE_SET_I(CadPlinePutPrm, PutPrm)
PLINE_SET_I(CadPlinePutStartW, PutStartW)
PLINE_SET_I(CadPlinePutEndW, PutEndW)
#undef PLINE_SET_I

CAD_API void CadPlinePutWidth(CadEnt e, double w) { vdEntityPut<CEntPolyline>(e, &CEntPolyline::PutWidth, w); }
CAD_API void CadPlinePutRadius(CadEnt e, double r) { vdEntityPut<CEntPolyline>(e, &CEntPolyline::PutRadius, r); }
CAD_API void CadPlinePutClosed(CadEnt e, int flag) { vdEntityPut<CEntPolyline>(e, &CEntPolyline::PutClosed, flag); }
CAD_API void CadPlinePutFit(CadEnt e, int kind) { vdEntityPut<CEntPolyline>(e, &CEntPolyline::PutFit, kind); }
CAD_API void CadPlinePutSubType(CadEnt e, int kind) {
  // The subtype is kept in one byte, so only 0 to 255 come back as given; 256 would be stored as
  // 0.
  if (vdEntityIs<CEntPolyline>(e)) vdEntityAs<CEntPolyline>(e)->m_subtype = uint8_t(kind);
}
CAD_API int CadPlinePutNumVers(CadEnt e, int n) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->PutNumVers(n) : 0; }
CAD_API void CadPlinePutZ1(CadEnt e, double z) { vdEntityPut<CEntPolyline>(e, &CEntPolyline::PutElevation, z); }
CAD_API void CadPlinePutStartTan(CadEnt e, double x, double y, double z) {
  if (vdEntityIs<CEntPolyline>(e)) vdEntityAs<CEntPolyline>(e)->PutStartTan(MPOINT{x, y, z});
}
CAD_API void CadPlinePutEndTan(CadEnt e, double x, double y, double z) {
  if (vdEntityIs<CEntPolyline>(e)) vdEntityAs<CEntPolyline>(e)->PutEndTan(MPOINT{x, y, z});
}
CAD_API int CadPlineInsertVer(CadEnt e, int i) {
  // Refuses once the polyline has kVdMaxVertices - 1 vertices, so an insertion can bring the count
  // up to that number but not beyond.
  if (!vdEntityIs<CEntPolyline>(e) || vdEntityAs<CEntPolyline>(e)->GetNumVers() >= kVdMaxVertices - 1) return 0;
  return vdEntityAs<CEntPolyline>(e)->InsertVer(i);
}
CAD_API int CadPlineDeleteVer(CadEnt e, int i) { return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->DeleteVer(i) : 0; }

CAD_API int CadPlineContainPoint(CadEnt e, double x, double y, CadUCS ucs) {
  return vdEntityIs<CEntPolyline>(e) ? vdEntityAs<CEntPolyline>(e)->ContainPoint(x, y, static_cast<const CCADUCS*>(vdRecord(ucs))) : 0;
}

// The same test as CadPlineContainPoint for a host that has a coordinate system as plain numbers
// instead of a UCS handle.
CAD_API int CadPlineContainPointA(CadEnt e, double x, double y, const double* origin, const double* rot) {
  if (!vdEntityIs<CEntPolyline>(e)) return 0;
  // Origin and rotation are needed together; with either missing, the point is tested without a
  // UCS.
  if (!origin || !rot) return CadPlineContainPoint(e, x, y, nullptr);
  vdMat3 m;
  // The rotation is copied byte for byte, so the caller's array must be as large as the matrix and
  // hold its elements in the same order.
  std::memcpy(m.m, rot, sizeof(m.m));
  // A temporary UCS that lives only for this call. It has id 0, an empty name and a null last
  // argument.
  CCADUCS u(0, "", MPOINT{origin[0], origin[1], origin[2]}, m, nullptr);
  return vdEntityAs<CEntPolyline>(e)->ContainPoint(x, y, &u);
}

// ---- multilines

CAD_API int CadMlineGetNumVers(CadEnt e) { return vdEntityIs<CEntMline>(e) ? int(vdEntityAs<CEntMline>(e)->GetNumVers()) : 0; }
// As with polylines and leaders, a wrong index gives the point 0, 0, 0.
CAD_API void CadMlineGetVer(CadEnt e, int i, double* x, double* y, double* z) {
  MPOINT p{};
  if (vdEntityIs<CEntMline>(e) && i >= 0 && i < CadMlineGetNumVers(e)) p = vdEntityAs<CEntMline>(e)->Vertices()[size_t(i)];
  vdOut3(p, x, y, z);
}
// Sets one vertex of a multiline, or of a leader as CadLeaderPutVer does.
CAD_API void CadMlinePutVer(CadEnt e, int i, double x, double y, double z) {
  // A leader is passed on before the multiline test, which would otherwise reject it.
  if (vdEntityIs<CEntLeader>(e)) return CadLeaderPutVer(e, i, x, y, z);
  if (!vdEntityIs<CEntMline>(e) || i < 0 || i >= CadMlineGetNumVers(e)) return;
  // Changes a copy of the vertex list and gives the whole list back through SetVertices, so the
  // class sees the change; the other vertices return with their old values.
  std::vector<MPOINT> v = vdEntityAs<CEntMline>(e)->Vertices();
  v[size_t(i)] = MPOINT{x, y, z};
  vdEntityAs<CEntMline>(e)->SetVertices(v.data(), uint32_t(v.size()));
}
CAD_API void CadMlinePutNumVers(CadEnt e, int n) {
  // The test for a negative count must come before the conversion to unsigned: -1 would turn into
  // 4294967295 and be cut to kMaxVertices instead of being ignored. A count that is too large is
  // lowered to the maximum, not refused.
  if (vdEntityIs<CEntMline>(e) && n >= 0) vdEntityAs<CEntMline>(e)->PutNumVers(std::min<uint32_t>(uint32_t(n), CEntMline::kMaxVertices));
}
CAD_API int CadMlineInsertVer(CadEnt e, int i) {
  // The same limit as CadPlineInsertVer, written the other way round: more than kVdMaxVertices - 2
  // vertices means at least kVdMaxVertices - 1. A negative index is refused here because the class
  // method takes an unsigned one.
  if (!vdEntityIs<CEntMline>(e) || i < 0 || CadMlineGetNumVers(e) > kVdMaxVertices - 2) return 0;
  return vdEntityAs<CEntMline>(e)->InsertVer(uint32_t(i));
}
CAD_API int CadMlineDeleteVer(CadEnt e, int i) { return vdEntityIs<CEntMline>(e) && i >= 0 ? vdEntityAs<CEntMline>(e)->DeleteVer(uint32_t(i)) : 0; }
CAD_API int CadMlineGetClosed(CadEnt e) { return vdEntityIs<CEntMline>(e) ? vdEntityAs<CEntMline>(e)->IsClosed() : 0; }
CAD_API void CadMlinePutClosed(CadEnt e, int f) { vdEntityPut<CEntMline>(e, &CEntMline::PutClosed, f); }
CAD_API int CadMlineGetJust(CadEnt e) { return vdEntityIs<CEntMline>(e) ? vdEntityAs<CEntMline>(e)->m_just : 0; }
CAD_API void CadMlinePutJust(CadEnt e, int j) {
  // Narrowed to 16 bits before the class sees it, so 65537 would arrive as 1.
  if (vdEntityIs<CEntMline>(e)) vdEntityAs<CEntMline>(e)->PutJust(int16_t(j));
}
CAD_API double CadMlineGetScale(CadEnt e) { return vdEntityIs<CEntMline>(e) ? vdEntityAs<CEntMline>(e)->m_scale : 0; }
CAD_API void CadMlinePutScale(CadEnt e, double s) { vdEntityPut<CEntMline>(e, &CEntMline::PutScale, s); }
CAD_API double CadMlineGetLength(CadEnt e) {
  return vdEntityIs<CEntMline>(e) ? vdEntityAs<CEntMline>(e)->GetLength() : 0;
}
CAD_API void CadMlinePutZ1(CadEnt e, double z) {
  if (!vdEntityIs<CEntMline>(e)) return;
  // Flattens the multiline to one height: each vertex gets the same Z and keeps its X and Y.
  for (int i = 0; i < CadMlineGetNumVers(e); ++i) vdEntityAs<CEntMline>(e)->PutVerZ(uint32_t(i), z);
}

// ---- block inserts

CAD_API uint32_t CadInsBlockGetBlockID(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? uint32_t(vdEntityAs<CEntInsBlock>(e)->m_blockId) : 0; }
// The host sees block ids as unsigned, the entity keeps them signed; the casts here and in the
// getter carry the same 32 bits both ways.
CAD_API void CadInsBlockPutBlockID(CadEnt e, uint32_t id) {
  if (vdEntityIs<CEntInsBlock>(e)) vdEntityAs<CEntInsBlock>(e)->PutBlockID(int32_t(id));
}
CAD_API void CadInsBlockGetPoint(CadEnt e, double* x, double* y, double* z) {
  vdOut3(vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_point : MPOINT{}, x, y, z);
}
CAD_API double CadInsBlockGetX(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_point.x : 0; }
CAD_API double CadInsBlockGetY(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_point.y : 0; }
CAD_API double CadInsBlockGetZ(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_point.z : 0; }
CAD_API void CadInsBlockPutPoint(CadEnt e, double x, double y, double z) {
  if (vdEntityIs<CEntInsBlock>(e)) vdEntityAs<CEntInsBlock>(e)->PutPoint(MPOINT{x, y, z});
}
CAD_API void CadInsBlockPutX(CadEnt e, double v) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutX, v); }
CAD_API void CadInsBlockPutY(CadEnt e, double v) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutY, v); }
CAD_API void CadInsBlockPutZ(CadEnt e, double v) {
  if (!vdEntityIs<CEntInsBlock>(e)) return;
  // Goes through PutPoint with a copy of the point, so X and Y stay and the change still passes
  // the class setter.
  MPOINT p = vdEntityAs<CEntInsBlock>(e)->m_point;
  p.z = v;
  vdEntityAs<CEntInsBlock>(e)->PutPoint(p);
}
// Answers the X factor alone. For an insert scaled 2, 3, 1 it gives 2, so it stands for the whole
// scale only when the three factors are equal.
CAD_API double CadInsBlockGetScale(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_scale.x : 0; }
CAD_API double CadInsBlockGetScaleX(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_scale.x : 0; }
CAD_API double CadInsBlockGetScaleY(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_scale.y : 0; }
CAD_API double CadInsBlockGetScaleZ(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_scale.z : 0; }
// Sets the three factors to one value. Both limits are allowed; a value outside them, zero and
// negative ones included, changes nothing and is not moved to the nearest limit.
CAD_API void CadInsBlockPutScale(CadEnt e, double s) {
  if (vdEntityIs<CEntInsBlock>(e) && s >= 1e-4 && s <= 10000) vdEntityAs<CEntInsBlock>(e)->PutScale(s, s, s);
}
CAD_API void CadInsBlockPutScaleX(CadEnt e, double s) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutScaleX, s); }
CAD_API void CadInsBlockPutScaleY(CadEnt e, double s) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutScaleY, s); }
CAD_API void CadInsBlockPutScaleZ(CadEnt e, double s) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutScaleZ, s); }
// Converted to the API's unit on the way out, the counterpart of the conversion in the setter.
CAD_API double CadInsBlockGetAngle(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdAngleOut(vdEntityAs<CEntInsBlock>(e)->m_angle) : 0; }
CAD_API void CadInsBlockPutAngle(CadEnt e, double a) {
  if (!vdEntityIs<CEntInsBlock>(e)) return;
  // Brings the angle into one turn, from 0 up to 2 pi. std::fmod keeps the sign of its first
  // argument, hence the correction on the next line: in degrees, 450 becomes 90, and -90 stays -90
  // until a turn is added and it becomes 270.
  a = std::fmod(vdAngleIn(a), kVdTwoPi);
  vdEntityAs<CEntInsBlock>(e)->PutAngle(a < 0 ? a + kVdTwoPi : a);
}
CAD_API int CadInsBlockGetNumRows(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_rows : 0; }
CAD_API int CadInsBlockGetNumCols(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_cols : 0; }
CAD_API void CadInsBlockPutNumRows(CadEnt e, int n) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutNumRows, n); }
CAD_API void CadInsBlockPutNumCols(CadEnt e, int n) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutNumCols, n); }
CAD_API double CadInsBlockGetRowDist(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_rowDist : 0; }
CAD_API double CadInsBlockGetColDist(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->m_colDist : 0; }
CAD_API void CadInsBlockPutRowDist(CadEnt e, double d) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutRowDist, d); }
CAD_API void CadInsBlockPutColDist(CadEnt e, double d) { vdEntityPut<CEntInsBlock>(e, &CEntInsBlock::PutColDist, d); }
// An insert has attributes when its list has a first node; other entities answer 0.
CAD_API int CadInsBlockHasAttribs(CadEnt e) { return vdEntityIs<CEntInsBlock>(e) && vdEntityAs<CEntInsBlock>(e)->Attribs().head ? 1 : 0; }
// The entry to the attribute list. For an insert without attributes, or another kind of entity,
// the node handed on is null.
CAD_API CadNode CadInsBlockGetFirstAtt(CadEnt e) { return vdNodeHandle(vdEntityIs<CEntInsBlock>(e) ? vdEntityAs<CEntInsBlock>(e)->Attribs().head : nullptr); }

// ---- inserts bound to external references (defaults when not bound)

static CXref* XrefOf(CadEnt e) {
  // Looks up the external reference by the id kept in the insert. Null stands both for an entity
  // that is no insert and for an insert without a reference, and the exports below use it as their
  // gate before they touch the insert.
  return vdEntityIs<CEntInsBlock>(e) ? vdGetXrefByID(uint32_t(vdEntityAs<CEntInsBlock>(e)->m_xrefId)) : nullptr;
}
CAD_API void CadXrefGetFile(CadEnt e, char* buffer) {
  // Needs a buffer of 256 bytes. When no reference is bound the buffer is left untouched, whereas
  // the sized form writes an empty text.
  if (CXref* x = XrefOf(e); x && buffer) vdCopyOut(x->GetPath(), buffer, 256);
}
CAD_API int CadXrefGetFileSized(CadEnt e, char* buffer, int capacity) {
  CXref* x = XrefOf(e);
  return vdCopyOut(x ? x->GetPath() : "", buffer, capacity);
}
CAD_API int CadXrefPutFile(CadEnt e, const char* path) {
  CXref* x = XrefOf(e);
  return x && path ? x->PutFile(path) : 0;
}
CAD_API void CadXrefGetPoint(CadEnt e, double* x, double* y, double* z) {
  // The point is the insert's own. An ordinary insert gives 0, 0, 0 here even though
  // CadInsBlockGetPoint would give its position.
  vdOut3(XrefOf(e) ? vdEntityAs<CEntInsBlock>(e)->m_point : MPOINT{}, x, y, z);
}
CAD_API void CadXrefPutPoint(CadEnt e, double x, double y, double z) {
  if (XrefOf(e)) CadInsBlockPutPoint(e, x, y, z);
}
// An insert that is not bound answers 1 whatever its real factors are: scaled by 2, it gives 2
// from CadInsBlockGetScale and 1 here.
CAD_API double CadXrefGetScale(CadEnt e) { return XrefOf(e) ? CadInsBlockGetScale(e) : 1.0; }
CAD_API double CadXrefGetScaleX(CadEnt e) { return XrefOf(e) ? CadInsBlockGetScaleX(e) : 1.0; }
CAD_API double CadXrefGetScaleY(CadEnt e) { return XrefOf(e) ? CadInsBlockGetScaleY(e) : 1.0; }
CAD_API double CadXrefGetScaleZ(CadEnt e) { return XrefOf(e) ? CadInsBlockGetScaleZ(e) : 1.0; }
CAD_API void CadXrefPutScale(CadEnt e, double s) {
  // Passing through the insert's setter keeps its limits of 1e-4 and 10000 for references too.
  if (XrefOf(e)) CadInsBlockPutScale(e, s);
}
CAD_API void CadXrefPutScaleX(CadEnt e, double s) {
  if (XrefOf(e)) CadInsBlockPutScaleX(e, s);
}
CAD_API void CadXrefPutScaleY(CadEnt e, double s) {
  if (XrefOf(e)) CadInsBlockPutScaleY(e, s);
}
CAD_API void CadXrefPutScaleZ(CadEnt e, double s) {
  if (XrefOf(e)) CadInsBlockPutScaleZ(e, s);
}
// The angle comes in the API's unit, as from CadInsBlockGetAngle.
CAD_API double CadXrefGetAngle(CadEnt e) { return XrefOf(e) ? CadInsBlockGetAngle(e) : 0; }
CAD_API void CadXrefPutAngle(CadEnt e, double a) {
  // The insert's setter converts the angle and wraps it into one turn, so -90 degrees reads back
  // as 270.
  if (XrefOf(e)) CadInsBlockPutAngle(e, a);
}

}  // extern "C"
