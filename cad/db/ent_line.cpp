#include "db/ent_line.h"

#include "db/geom.h"
#include "db/vec_stream.h"

CEntLine::CEntLine(uint32_t id, int kind) : CEntity(id, kEntLine), m_kind(static_cast<uint8_t>(kind)) {}

CEntLine::CEntLine(uint32_t id, const CEntLine& src) : CEntity(id, kEntLine), m_kind(src.m_kind) {
  CopyBase(id, src);
  m_p1 = src.m_p1;
  m_p2 = src.m_p2;
}

int CEntLine::Write(CVecStream* s) {
  return WriteBase(s) && s->WriteU8(m_kind) && s->WriteF64(m_p1.x) && s->WriteF64(m_p1.y) && s->WriteF64(m_p1.z) &&
         s->WriteF64(m_p2.x) && s->WriteF64(m_p2.y) && s->WriteF64(m_p2.z);
}

int CEntLine::Read(CVecStream* s, CDwgEdit*) {
  return ReadBase(s) && s->ReadU8(&m_kind) && s->ReadF64(&m_p1.x) && s->ReadF64(&m_p1.y) && s->ReadF64(&m_p1.z) &&
         s->ReadF64(&m_p2.x) && s->ReadF64(&m_p2.y) && s->ReadF64(&m_p2.z);
}

int CEntLine::GetExtents(CDwgEdit*, MPOINT* mn, MPOINT* mx) {
  // Infinite kinds contribute their base point and the point one direction away,
  // the part that is always drawn.
  MPOINT pts[2] = {m_p1, m_kind == 0 ? m_p2 : MPOINT{m_p1.x + m_p2.x, m_p1.y + m_p2.y, m_p1.z + m_p2.z}};
  ExtentsOfPoints(pts, 2, mn, mx);
  return 1;
}

int CEntLine::GetNumGrips() { return m_kind == 2 ? 2 : 3; }

void CEntLine::GetGrips(MPOINT* g) {
  g[0] = m_p1;
  if (m_kind == 0) {
    g[1] = m_p2;
    g[2] = {(m_p1.x + m_p2.x) / 2, (m_p1.y + m_p2.y) / 2, (m_p1.z + m_p2.z) / 2};
  } else {
    g[1] = {m_p1.x + m_p2.x, m_p1.y + m_p2.y, m_p1.z + m_p2.z};
    if (m_kind == 1) g[2] = {m_p1.x - m_p2.x, m_p1.y - m_p2.y, m_p1.z - m_p2.z};
  }
}

int CEntLine::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= GetNumGrips()) return 0;
  MPOINT g[3];
  GetGrips(g);
  *pt = g[index];
  if (kind) *kind = 1;
  return 1;
}

static MPOINT Add(MPOINT a, MPOINT b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static MPOINT Sub(MPOINT a, MPOINT b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void CEntLine::ApplyGrip(int index, MPOINT d, bool multi) {
  if (m_kind == 0) {
    if (index == 0) m_p1 = Add(m_p1, d);
    else if (index == 1) m_p2 = Add(m_p2, d);
    else if (index == 2 && !multi) {
      m_p1 = Add(m_p1, d);
      m_p2 = Add(m_p2, d);
    }
    return;
  }
  if (index == 0) {
    m_p1 = Add(m_p1, d);
  } else if (index == 1) {
    m_p2 = Sub(Add(Add(m_p1, m_p2), d), m_p1);
  } else if (index == 2 && m_kind == 1) {
    m_p2 = Sub(m_p1, Add(Sub(m_p1, m_p2), d));
  }
}

void CEntLine::Finish(CDisplay* disp, const MPOINT& p1, const MPOINT& p2) {
  if (disp) {
    // Preview: the rendering side draws the rubber band; the entity stays as it was.
    m_p1 = p1;
    m_p2 = p2;
  } else {
    SetModified(1);
  }
}

void CEntLine::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MPOINT p1 = m_p1, p2 = m_p2;
  ApplyGrip(index, {dx, dy, dz}, false);
  Finish(disp, p1, p2);
}

void CEntLine::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  MPOINT p1 = m_p1, p2 = m_p2;
  for (int i = 0; i < count; ++i) ApplyGrip(idx[i], {dx, dy, dz}, true);
  Finish(disp, p1, p2);
}

void CEntLine::Move(CDisplay* disp, double dx, double dy, double dz) {
  MPOINT p1 = m_p1, p2 = m_p2;
  m_p1 = Add(m_p1, {dx, dy, dz});
  if (m_kind == 0) m_p2 = Add(m_p2, {dx, dy, dz});
  Finish(disp, p1, p2);
}

void CEntLine::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  MPOINT p1 = m_p1, p2 = m_p2;
  auto sc = [&](MPOINT p) {
    MPOINT b = base ? *base : MPOINT{};
    return MPOINT{(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
  };
  m_p1 = sc(m_p1);
  if (m_kind == 0) m_p2 = sc(m_p2);
  Finish(disp, p1, p2);
}

void CEntLine::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  MPOINT p1 = m_p1, p2 = m_p2, n = axis ? *axis : MPOINT{0, 0, 1};
  MPOINT far = m_kind == 0 ? m_p2 : Add(m_p1, m_p2);
  vdRotateAboutAxis(&m_p1, centre, angle, n);
  vdRotateAboutAxis(&far, centre, angle, n);
  m_p2 = m_kind == 0 ? far : Sub(far, m_p1);
  Finish(disp, p1, p2);
}

void CEntLine::Mirror(CDisplay* disp, double slope, double intercept) {
  MPOINT p1 = m_p1, p2 = m_p2;
  MPOINT far = m_kind == 0 ? m_p2 : Add(m_p1, m_p2);
  vdMirrorAboutLine(&m_p1, slope, intercept, m_normal);
  vdMirrorAboutLine(&far, slope, intercept, m_normal);
  m_p2 = m_kind == 0 ? far : Sub(far, m_p1);
  Finish(disp, p1, p2);
}
