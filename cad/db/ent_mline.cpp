/*
 * Keeps a multiline's path and settings, saves and loads them, and edits them by grip, transform
 * or property row. Geometry edits go through Edit, which makes the change and then either keeps it
 * or, given a display, draws it and puts the old vertices back. Vertex lists from callers,
 * InsertVer and DeleteVer pass through SetVertices, which caps their number. Write and Read must
 * list the same fields in the same order, since the record carries no field names.
 */
#include "db/ent_mline.h"
#include "db/entity_preview.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db/ent_arc.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/vec_stream.h"

CEntMline::CEntMline(uint32_t id) : CEntity(id, kEntMline) {}

CEntMline::CEntMline(uint32_t id, const CEntMline& src) : CEntity(id, kEntMline) {
  CopyBase(id, src);
  SetVertices(src.m_pts.data(), src.GetNumVers());
  m_scale = src.m_scale;
  m_just = src.m_just;
  m_mflags = src.m_mflags;
  m_spare = src.m_spare;
  std::memcpy(m_spareFields, src.m_spareFields, sizeof m_spareFields);
  m_styleId = src.m_styleId;
}

int CEntMline::Write(CVecStream* s) {
  if (!WriteBase(s) || !s->WriteF64(m_scale) || !s->WriteI16(m_just) || !s->WriteI16(m_mflags) ||
      !s->WriteI16(m_spare) || !s->Write(m_spareFields, sizeof m_spareFields) || !s->WriteI32(m_styleId) ||
      !s->WriteU32(GetNumVers()))
    return 0;
  for (const MPOINT& p : m_pts)
    if (!s->WriteF64(p.x) || !s->WriteF64(p.y) || !s->WriteF64(p.z)) return 0;
  return 1;
}

int CEntMline::Read(CVecStream* s, CDrawing*) {
  uint32_t n;
  if (!ReadBase(s) || !s->ReadF64(&m_scale) || !s->ReadI16(&m_just) || !s->ReadI16(&m_mflags) ||
      !s->ReadI16(&m_spare) || !s->Read(m_spareFields, sizeof m_spareFields) || !s->ReadI32(&m_styleId) ||
      !s->ReadU32(&n))
    return 0;
  // The count comes from the file: it must fit in what is left of it.
  if (s->Remaining() >= 0 && static_cast<int64_t>(n) * 24 > s->Remaining()) return 0;
  // Allocated after the size check, so a damaged count is refused before it can ask for memory: 10
  // vertices need 240 bytes of three doubles each. When a later read fails, the vertices not yet
  // reached stay zero.
  m_pts.assign(n, MPOINT{});
  for (MPOINT& p : m_pts)
    if (!s->ReadF64(&p.x) || !s->ReadF64(&p.y) || !s->ReadF64(&p.z)) return 0;
  return 1;
}

// An empty path still reports success, with a box that is the single point at the origin.
int CEntMline::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  if (m_pts.empty()) {
    *mn = *mx = MPOINT{};
    return 1;
  }
  ExtentsOfPoints(m_pts.data(), static_cast<int>(m_pts.size()), mn, mx);
  return 1;
}

// The points must not lie in m_pts itself, because a vector cannot be assigned from its own
// elements; InsertVer and DeleteVer therefore pass a changed copy.
void CEntMline::SetVertices(const MPOINT* pts, uint32_t count) {
  if (count > kMaxVertices) count = kMaxVertices;
  m_pts.assign(pts, pts + count);
  SetModified(1);
}

void CEntMline::PutNumVers(uint32_t n) {
  m_pts.assign(n > kMaxVertices ? kMaxVertices : n, MPOINT{});
  SetModified(1);
}

// Bit value 2 alone is touched and the other flag bits survive: flags 5 become 7 when closed and 5
// again when opened.
void CEntMline::PutClosed(int flag) {
  if (flag) m_mflags = int16_t(m_mflags | 2);
  else m_mflags = int16_t(m_mflags & ~2);
  SetModified(1);
}

void CEntMline::PutScale(double s) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(s >= 1e-4 && s <= 10000)) return;
  m_scale = s;
  SetModified(1);
}

void CEntMline::PutVerZ(uint32_t index, double z) {
  if (index >= m_pts.size()) return;
  m_pts[index].z = z;
  SetModified(1);
}

// The caller's buffer must have room for GetNumVers() points.
void CEntMline::GetVertices(MPOINT* out) const {
  for (size_t i = 0; i < m_pts.size(); ++i) out[i] = m_pts[i];
}

double CEntMline::GetLength() const {
  if (m_pts.size() < 2) return 0;
  auto d = [](const MPOINT& a, const MPOINT& b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z)); };
  double len = 0;
  for (size_t i = 1; i < m_pts.size(); ++i) len += d(m_pts[i - 1], m_pts[i]);
  if (IsClosed()) len += d(m_pts.back(), m_pts.front());
  return len;
}

// On the path (0,0), (4,0) index 0 adds (2,0) and index 1 adds (6,0). The height is that of the
// vertex at index, not a mean, and a lone vertex is simply doubled.
int CEntMline::InsertVer(uint32_t index) {
  const uint32_t n = GetNumVers();
  if (n >= kMaxVertices || index >= n) return 0;
  const MPOINT& a = m_pts[index];
  MPOINT p{0, 0, a.z};
  if (index + 1 < n) {
    p.x = (a.x + m_pts[index + 1].x) / 2;
    p.y = (a.y + m_pts[index + 1].y) / 2;
  } else if (n >= 2) {
    // Here index is n - 1 and n is at least 2, so a previous vertex exists.
    const MPOINT& prev = m_pts[index - 1];
    p.x = a.x + (a.x - prev.x) / 2;
    p.y = a.y + (a.y - prev.y) / 2;
  } else {
    p.x = a.x;
    p.y = a.y;
  }
  std::vector<MPOINT> v = m_pts;
  v.insert(v.begin() + index + 1, p);
  SetVertices(v.data(), static_cast<uint32_t>(v.size()));
  return 1;
}

int CEntMline::DeleteVer(uint32_t index) {
  if (m_pts.size() < 3 || index >= m_pts.size()) return 0;
  std::vector<MPOINT> v = m_pts;
  v.erase(v.begin() + index);
  SetVertices(v.data(), static_cast<uint32_t>(v.size()));
  return 1;
}

int CEntMline::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= GetNumGrips()) return 0;
  *pt = m_pts[size_t(index)];
  if (kind) *kind = 1;
  return 1;
}

// Runs change on the vertices. With a display the result is drawn and the saved list moved back,
// leaving the modified mark alone; without one the change stays. Since m_pts is all that is
// restored, change must alter nothing else.
template <class F>
void CEntMline::Edit(CDisplay* disp, F&& change) {
  std::vector<MPOINT> before = m_pts;
  change();
  if (disp) {
    vdDrawPreview(disp, this);
    m_pts = std::move(before);
  } else {
    SetModified(1);
  }
}

void CEntMline::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntMline::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  Edit(disp, [&] {
    for (int i = 0; i < count; ++i)
      if (idx[i] >= 0 && size_t(idx[i]) < m_pts.size()) {
        MPOINT& p = m_pts[size_t(idx[i])];
        p = {p.x + dx, p.y + dy, p.z + dz};
      }
  });
}

void CEntMline::Move(CDisplay* disp, double dx, double dy, double dz) {
  Edit(disp, [&] {
    for (MPOINT& p : m_pts) p = {p.x + dx, p.y + dy, p.z + dz};
  });
}

void CEntMline::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  const MPOINT ax = axis ? *axis : MPOINT{0, 0, 1};
  Edit(disp, [&] {
    for (MPOINT& p : m_pts) vdRotatePointOcs(&p, centre, angle, ax);
  });
}

// Without a base the origin is used. With base x 1 and factor 2, x 3 becomes (3-1)*2+1 = 5.
void CEntMline::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  const MPOINT b = base ? *base : MPOINT{};
  Edit(disp, [&] {
    for (MPOINT& p : m_pts) p = {(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
  });
}

void CEntMline::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Edit(disp, [&] {
    for (MPOINT& p : m_pts) vdMirrorPointOcs(&p, slope, intercept, MirrorPlane(plane));
  });
}

void CEntMline::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  w->AddRowInt(441, 28678, m_styleId, false);
  w->AddRowDouble(443, 28690, m_scale, false);
  w->AddRowInt(445, 28731, m_just, false);
  // The count row alone passes true as its last argument, and SetProp has no case for 442.
  w->AddRowInt(442, 28715, GetNumVers(), true);
  w->AddRowInt(444, 28714, IsClosed() ? 1 : 0, false);
}

// A return of 1 means that the row is known, not that the value was taken: an empty text for row
// 443 parses as 0, which PutScale turns down, and still gives 1.
int CEntMline::SetProp(CDrawing*, int id, const char* text) {
  const char* t = text ? text : "";
  const long n = std::strtol(t, nullptr, 10);
  switch (id) {
    case 441: PutStyleID(static_cast<int32_t>(n)); return 1;
    case 443: PutScale(std::strtod(t, nullptr)); return 1;
    case 444: PutClosed(n != 0); return 1;
    case 445: PutJust(static_cast<int16_t>(n)); return 1;
    default: return 0;
  }
}

CEntMline* CLayer::NewMline(uint32_t id) { return static_cast<CEntMline*>(AppendEntity(new CEntMline(id))); }
