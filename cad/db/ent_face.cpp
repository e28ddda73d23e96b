#include "db/ent_face.h"
#include "db/entity_preview.h"

#include <cmath>

#include "db/ent_arc.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/vec_stream.h"

namespace {
int WritePt(CVecStream* s, const MPOINT& p) { return s->WriteF64(p.x) && s->WriteF64(p.y) && s->WriteF64(p.z); }
int ReadPt(CVecStream* s, MPOINT* p) { return s->ReadF64(&p->x) && s->ReadF64(&p->y) && s->ReadF64(&p->z); }
MPOINT ScalePt(const MPOINT& p, const MPOINT* base, const MPOINT& f) {
  const MPOINT b = base ? *base : MPOINT{};
  return {(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
}

// Applies f to each point; a preview draws the result and puts the points back.
template <class F>
void EditPoints(CEntity* e, MPOINT* pts, int n, CDisplay* disp, F&& f) {
  MPOINT before[4];
  for (int i = 0; i < 4; ++i) before[i] = pts[i];
  for (int i = 0; i < n; ++i) f(&pts[i]);
  if (disp) {
    vdDrawPreview(disp, e);
    for (int i = 0; i < 4; ++i) pts[i] = before[i];
  } else {
    e->SetModified(1);
  }
}
}  // namespace

// ------------------------------------------------------------------ 3D face

CEntFace3D::CEntFace3D(uint32_t id) : CEntity(id, kEntFace3D) {}

CEntFace3D::CEntFace3D(uint32_t id, const CEntFace3D& src) : CEntity(id, kEntFace3D) {
  CopyBase(id, src);
  m_edgeFlags = src.m_edgeFlags;
  for (int i = 0; i < 4; ++i) m_pts[i] = src.m_pts[i];
  m_count = src.m_count;
}

int CEntFace3D::Write(CVecStream* s) {
  if (!WriteBase(s) || !s->WriteU16(m_edgeFlags) || !s->WriteU8(m_count)) return 0;
  for (int i = 0; i < m_count && i < 4; ++i)
    if (!WritePt(s, m_pts[i])) return 0;
  return 1;
}

int CEntFace3D::Read(CVecStream* s, CDrawing*) {
  for (MPOINT& p : m_pts) p = {};
  if (!ReadBase(s) || !s->ReadU16(&m_edgeFlags) || !s->ReadU8(&m_count)) return 0;
  if (m_count < 3 || m_count > 4) return 0;
  for (int i = 0; i < m_count; ++i)
    if (!ReadPt(s, &m_pts[i])) return 0;
  return 1;
}

int CEntFace3D::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  ExtentsOfPoints(m_pts, m_count == 3 ? 3 : 4, mn, mx);
  return 1;
}

int CEntFace3D::IsEdgeVisible(int edge) const {
  return edge >= 0 && edge <= 3 && !(m_edgeFlags & (1u << edge));
}

bool CEntFace3D::GetEdge(int edge, MPOINT* a, MPOINT* b) const {
  const int n = m_count == 3 ? 3 : 4;
  if (edge < 0 || edge >= n) return false;
  *a = m_pts[edge];
  *b = m_pts[(edge + 1) % n];
  return true;
}

void CEntFace3D::Move(CDisplay* disp, double dx, double dy, double dz) {
  EditPoints(this, m_pts, m_count, disp, [&](MPOINT* p) { *p = {p->x + dx, p->y + dy, p->z + dz}; });
}
void CEntFace3D::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  const MPOINT ax = axis ? *axis : MPOINT{0, 0, 1};
  EditPoints(this, m_pts, m_count, disp, [&](MPOINT* p) { vdRotatePointOcs(p, centre, angle, ax); });
}
void CEntFace3D::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  EditPoints(this, m_pts, m_count, disp, [&](MPOINT* p) { *p = ScalePt(*p, base, f); });
}
void CEntFace3D::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  EditPoints(this, m_pts, m_count, disp, [&](MPOINT* p) { vdMirrorPointOcs(p, slope, intercept, MirrorPlane(plane)); });
}

// ------------------------------------------------------------------ solid

CEntSolid::CEntSolid(uint32_t id, int flag) : CEntity(id, kEntSolid), m_flag(flag ? 1 : 0) {}

CEntSolid::CEntSolid(uint32_t id, const CEntSolid& src) : CEntity(id, kEntSolid), m_flag(src.m_flag) {
  CopyBase(id, src);
  for (int i = 0; i < 4; ++i) m_pts[i] = src.m_pts[i];
}

int CEntSolid::Write(CVecStream* s) {
  if (!WriteBase(s) || !s->WriteU8(m_flag)) return 0;
  for (const MPOINT& p : m_pts)
    if (!WritePt(s, p)) return 0;
  return 1;
}

int CEntSolid::Read(CVecStream* s, CDrawing*) {
  if (!ReadBase(s) || !s->ReadU8(&m_flag)) return 0;
  for (MPOINT& p : m_pts)
    if (!ReadPt(s, &p)) return 0;
  return 1;
}

int CEntSolid::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  ExtentsOfPoints(m_pts, 4, mn, mx);
  return 1;
}

void CEntSolid::Move(CDisplay* disp, double dx, double dy, double dz) {
  EditPoints(this, m_pts, 4, disp, [&](MPOINT* p) { *p = {p->x + dx, p->y + dy, p->z + dz}; });
}
void CEntSolid::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  const MPOINT ax = axis ? *axis : MPOINT{0, 0, 1};
  EditPoints(this, m_pts, 4, disp, [&](MPOINT* p) { vdRotatePointOcs(p, centre, angle, ax); });
}
void CEntSolid::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  EditPoints(this, m_pts, 4, disp, [&](MPOINT* p) { *p = ScalePt(*p, base, f); });
}
void CEntSolid::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  EditPoints(this, m_pts, 4, disp, [&](MPOINT* p) { vdMirrorPointOcs(p, slope, intercept, MirrorPlane(plane)); });
}

// ------------------------------------------------------------------ shape

CEntShape::CEntShape(uint32_t id) : CEntity(id, kEntShape) {}

CEntShape::CEntShape(uint32_t id, const CEntShape& src) : CEntity(id, kEntShape) {
  CopyBase(id, src);
  m_point = src.m_point;
  m_shape = src.m_shape;
  m_size = src.m_size;
  m_width = src.m_width;
  m_oblique = src.m_oblique;
  m_rotation = src.m_rotation;
  m_styleId = src.m_styleId;
}

int CEntShape::Write(CVecStream* s) {
  return WriteBase(s) && WritePt(s, m_point) && s->WriteU16(m_shape) && s->WriteF64(m_size) &&
         s->WriteF64(m_width) && s->WriteF64(m_oblique) && s->WriteF64(m_rotation) && s->WriteI32(m_styleId);
}

int CEntShape::Read(CVecStream* s, CDrawing*) {
  return ReadBase(s) && ReadPt(s, &m_point) && s->ReadU16(&m_shape) && s->ReadF64(&m_size) &&
         s->ReadF64(&m_width) && s->ReadF64(&m_oblique) && s->ReadF64(&m_rotation) && s->ReadI32(&m_styleId);
}

int CEntShape::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = *mx = m_point;
  return 0;
}

void CEntShape::Move(CDisplay* disp, double dx, double dy, double dz) {
  if (disp) return;
  m_point = {m_point.x + dx, m_point.y + dy, m_point.z + dz};
}

void CEntShape::PlaceGlyph(MPOINT* pts, const int* counts, int strokes, double advance, MPOINT* box) const {
  const double w = m_width == 0 ? 1 : m_width, t = std::tan(m_oblique), s = m_size;
  auto place = [&](double x, double y) {
    MPOINT p{s * x * w + s * y * t + m_point.x, s * y + m_point.y, m_point.z};
    vdPlaneRotatePoint(&p, &m_point, m_rotation, 0);
    return p;
  };
  int total = 0;
  for (int i = 0; counts && i < strokes; ++i) total += counts[i] > 0 ? counts[i] : 0;
  for (int i = 0; pts && i < total; ++i) pts[i] = place(pts[i].x, pts[i].y);
  if (box) {
    box[0] = place(0, 0);
    box[1] = place(0, 1);
    box[2] = place(advance, 1);
    box[3] = place(advance, 0);
    box[4] = box[0];
  }
}

// ------------------------------------------------------------------ viewport

CEntVport::CEntVport(uint32_t id) : CEntity(id, kEntVport) {}

CEntVport::CEntVport(uint32_t id, const CEntVport& src) : CEntity(id, kEntVport) {
  CopyBase(id, src);
  m_center = src.m_center;
  m_width = src.m_width;
  m_height = src.m_height;
}

int CEntVport::Write(CVecStream* s) {
  return WriteBase(s) && WritePt(s, m_center) && s->WriteF64(m_width) && s->WriteF64(m_height);
}

int CEntVport::Read(CVecStream* s, CDrawing*) {
  return ReadBase(s) && ReadPt(s, &m_center) && s->ReadF64(&m_width) && s->ReadF64(&m_height);
}

int CEntVport::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  *mn = {m_center.x - m_width / 2, m_center.y - m_height / 2, m_center.z};
  *mx = {m_center.x + m_width / 2, m_center.y + m_height / 2, 0};
  return 1;
}

int CEntVport::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index != 0) return 0;
  *pt = m_center;
  if (kind) *kind = 1;
  return 1;
}

void CEntVport::Move(CDisplay* disp, double dx, double dy, double dz) {
  const MPOINT before = m_center;
  m_center = {m_center.x + dx, m_center.y + dy, m_center.z + dz};
  if (disp) {
    vdDrawPreview(disp, this);
    m_center = before;
  } else {
    SetModified(1);
  }
}

// Any other index moves nothing, but a preview still draws the rectangle.
void CEntVport::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntVport::MoveGrips(CDisplay* disp, const int* indexes, int count, double dx, double dy, double dz) {
  const MPOINT before = m_center;
  for (int i = 0; indexes && i < count; ++i)
    if (indexes[i] == 0) m_center = {m_center.x + dx, m_center.y + dy, m_center.z + dz};
  if (disp) {
    vdDrawPreview(disp, this);
    m_center = before;
  } else {
    SetModified(1);
  }
}

CEntFace3D* CLayer::NewFace3D(uint32_t id) { return static_cast<CEntFace3D*>(AppendEntity(new CEntFace3D(id))); }
CEntSolid* CLayer::NewSolid(uint32_t id, int flag) {
  return static_cast<CEntSolid*>(AppendEntity(new CEntSolid(id, flag)));
}
CEntShape* CLayer::NewShape(uint32_t id) { return static_cast<CEntShape*>(AppendEntity(new CEntShape(id))); }
CEntVport* CLayer::NewVport(uint32_t id) { return static_cast<CEntVport*>(AppendEntity(new CEntVport(id))); }
