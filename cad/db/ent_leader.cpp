// Leader entity: record in both forms, vertices, text, path and edits.
#include "db/ent_leader.h"

#include <cstdlib>

#include "db/codepage.h"
#include "db/ent_polyline.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"

CEntLeader::CEntLeader(uint32_t id) : CEntity(id, kEntLeader) {}

// CopyBase gets the new id, so the copy keeps its own identity. The vertices go through
// PutVertices, which also marks the copy modified and gives a source with a single vertex its
// second one.
CEntLeader::CEntLeader(uint32_t id, const CEntLeader& src) : CEntity(id, kEntLeader) {
  CopyBase(id, src);
  PutVertices(src.m_verts.data(), static_cast<int>(src.m_verts.size()));
  m_spline = src.m_spline;
  m_styleId = src.m_styleId;
  m_text = src.m_text;
}

// ---------------------------------------------------------------- the record

int CEntLeader::Write(CVecStream* s) {
  // The order here is the contract with the newer branch of Read: base, spline flag, style id,
  // text length, text units, vertex count, coordinates. The text has no terminator. With "AB" and
  // two vertices the part after the base takes 1 + 4 + 4 + 4 + 4 + 48 = 65 bytes. A failed write
  // returns 0 at once and leaves a partial record in the stream.
  if (!WriteBase(s) || !s->WriteU8(m_spline) || !s->WriteI32(m_styleId) ||
      !s->WriteU32(static_cast<uint32_t>(m_text.size())))
    return 0;
  for (char16_t c : m_text)
    if (!s->WriteU16(c)) return 0;
  if (!s->WriteU32(static_cast<uint32_t>(m_verts.size()))) return 0;
  for (const MPOINT& p : m_verts)
    if (!s->WriteF64(p.x) || !s->WriteF64(p.y) || !s->WriteF64(p.z)) return 0;
  return 1;
}

// Vertices and text are emptied first, so a reused object keeps none of its old ones. A failure
// midway returns 0 with the fields read so far already replaced.
int CEntLeader::Read(CVecStream* s, CDrawing*) {
  m_verts.clear();
  m_text.clear();
  if (!ReadBase(s) || !s->ReadU8(&m_spline)) return 0;
  // The layout depends on the engine-wide file version, which must be set before entities are
  // read. The two layouts also place the style id differently: before the text here, after the
  // skipped block in the older record.
  if (vdEngine().file_version >= 625) {
    uint32_t n;
    // The length is checked before any text is read: 99 units are accepted, while 100 fail the
    // whole record.
    if (!s->ReadI32(&m_styleId) || !s->ReadU32(&n) || n > static_cast<uint32_t>(kMaxText)) return 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t c;
      if (!s->ReadU16(&c)) return 0;
      m_text.push_back(static_cast<char16_t>(c));
    }
  } else {
    // The older record's arrow and text settings are no longer used.
    if (!s->Skip(3 + 2 * 2 + 11 * 8 + 4) || !s->ReadI32(&m_styleId)) return 0;
  }
  uint32_t count;
  if (!s->ReadU32(&count)) return 0;
  // Each vertex takes three doubles, 24 bytes, so 10 vertices need 240 bytes and fail with 239
  // left. The test comes before the allocation, so that a damaged count does not request a huge
  // array, and the product is 64-bit so it cannot wrap. A negative Remaining() skips the test.
  if (s->Remaining() >= 0 && 24LL * count > s->Remaining()) return 0;
  m_verts.assign(count, MPOINT{});
  for (MPOINT& p : m_verts)
    if (!s->ReadF64(&p.x) || !s->ReadF64(&p.y) || !s->ReadF64(&p.z)) return 0;
  return 1;
}

// The box is taken from the vertices alone, without text or arrow. A leader without vertices
// reports a point at the origin and still succeeds.
int CEntLeader::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  if (m_verts.empty()) {
    *mn = *mx = {};
    return 1;
  }
  ExtentsOfPoints(m_verts.data(), static_cast<int>(m_verts.size()), mn, mx);
  return 1;
}

// ----------------------------------------------------------- vertices, text

int CEntLeader::PutNumVers(int n) {
  // A count out of range leaves the present vertices alone; an accepted one discards them, so the
  // caller must then fill each position with PutVer.
  if (n < 2 || n > 500000) return 0;
  m_verts.assign(static_cast<size_t>(n), MPOINT{});
  return n;
}

void CEntLeader::PutVer(int index, const MPOINT& p) {
  if (index < 0 || index >= static_cast<int>(m_verts.size())) return;
  m_verts[static_cast<size_t>(index)] = p;
  SetModified(1);
}

// The old vertices are cleared before the copy, so pts must not point into m_verts. A null array
// or a count below 1 leaves the leader empty.
void CEntLeader::PutVertices(const MPOINT* pts, int n) {
  m_verts.clear();
  if (pts && n > 0) {
    m_verts.reserve(static_cast<size_t>(n) + 1);
    m_verts.assign(pts, pts + n);
  }
  // The last segment gives the text its direction, which takes two vertices: a lone (5, 5, 2) is
  // joined by (6, 6, 2).
  if (m_verts.size() == 1) m_verts.push_back({m_verts[0].x + 1, m_verts[0].y + 1, m_verts[0].z});
  SetModified(1);
}

int CEntLeader::PutText(const char* text, int code_page) {
  char16_t wide[kMaxText + 2] = {};
  // The buffer starts zeroed, so a null text is stored as an empty one. PutTextW then applies the
  // length limit.
  if (text) vdCodePageToWide(code_page, text, -1, wide, kMaxText + 2);
  return PutTextW(wide);
}

int CEntLeader::PutTextW(const char16_t* text) {
  m_text.clear();
  // Longer text is cut without an error: of 150 units the first 99 are kept, and 99 is returned.
  for (int i = 0; text && text[i] && i < kMaxText; ++i) m_text.push_back(text[i]);
  SetModified(1);
  return static_cast<int>(m_text.size());
}

int CEntLeader::GetText(char* buf, int size) const { return vdU16ToAnsiBuffer(m_text, buf, size); }

// ------------------------------------------------------------------ path

void CEntLeader::GetPathPoints(int quality, MPOINT* pts, int* count, int capacity) const {
  *count = 0;
  const size_t n = m_verts.size();
  // Smoothing needs the spline flag, a quality above 1 and two vertices; otherwise the plain
  // vertices are returned.
  if (m_spline && quality > 1 && n >= 2) {
    // A cubic spline with a control point just outside each end, so that the curve
    // starts at the first vertex and ends at the last.
    std::vector<vdVertex> v(n + 2);
    // The extra points lie a millionth of the end segment's length outside: from (0, 0) towards
    // (10, 0) the first is (-0.00001, 0).
    const MPOINT &a = m_verts[0], &b = m_verts[1], &y = m_verts[n - 2], &z = m_verts[n - 1];
    v[0] = {a.x - 1e-6 * (b.x - a.x), a.y - 1e-6 * (b.y - a.y), a.z - 1e-6 * (b.z - a.z)};
    for (size_t i = 0; i < n; ++i) v[i + 1] = {m_verts[i].x, m_verts[i].y, m_verts[i].z};
    v[n + 1] = {z.x + 1e-6 * (z.x - y.x), z.y + 1e-6 * (z.y - y.y), z.z + 1e-6 * (z.z - y.z)};
    // A temporary polyline does the flattening. It gets the leader's normal, so both use the same
    // plane, and writes straight into the caller's array and count.
    CEntPolyline pl(0, 2);
    pl.StoreNormal(Normal());
    pl.SetVertices(v.data(), static_cast<int>(v.size()), false);
    pl.PutFitKind(6);
    pl.Gen(quality, pts, count, capacity, nullptr, Normal(), nullptr);
    return;
  }
  // When the array is too small, the path ends after the first capacity vertices and count tells
  // how many were stored.
  for (size_t i = 0; i < n && static_cast<int>(i) < capacity; ++i) pts[(*count)++] = m_verts[i];
}

double CEntLeader::GetTextAngle() const {
  const size_t n = m_verts.size();
  if (n < 2) return 0;
  MPOINT p[2] = {m_verts[n - 2], m_verts[n - 1]};
  // The angle is measured in the leader's own plane, so the last two vertices are converted as
  // copies. With the normal along Z, (0, 0) to (1, 1) gives about 0.785 radians.
  vdWcsToOcsPoints(p, 2, Normal());
  return vdGetPlaneAngle(p[0], p[1], 0);
}

// ----------------------------------------------------------------- editing

void CEntLeader::GetGrips(MPOINT* g) {
  // The caller's array must hold GetNumGrips() points; grip i is vertex i.
  for (size_t i = 0; i < m_verts.size(); ++i) g[i] = m_verts[i];
}

int CEntLeader::GetGrip(int index, MPOINT* pt, int* kind) {
  if (index < 0 || index >= static_cast<int>(m_verts.size())) return 0;
  *pt = m_verts[static_cast<size_t>(index)];
  if (kind) *kind = 1;
  return 1;
}

// Shared end of every edit, called after m_verts has been changed, with the earlier vertices in
// before. With a display, the changed shape is only drawn and then undone, without marking the
// entity modified. Only the vertices are put back, so an edit that changes another field must
// restore that itself.
void CEntLeader::Finish(CDisplay* disp, const std::vector<MPOINT>& before) {
  if (!disp) {
    SetModified(1);
    return;
  }
  vdDrawPreview(disp, this);
  m_verts = before;
}

void CEntLeader::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntLeader::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double dz) {
  std::vector<MPOINT> before = m_verts;
  for (int i = 0; i < count; ++i) {
    // Unknown indexes are skipped, but one listed twice moves its vertex twice.
    if (idx[i] < 0 || idx[i] >= static_cast<int>(m_verts.size())) continue;
    MPOINT& p = m_verts[static_cast<size_t>(idx[i])];
    p = {p.x + dx, p.y + dy, p.z + dz};
  }
  Finish(disp, before);
}

void CEntLeader::Move(CDisplay* disp, double dx, double dy, double dz) {
  std::vector<MPOINT> before = m_verts;
  for (MPOINT& p : m_verts) p = {p.x + dx, p.y + dy, p.z + dz};
  Finish(disp, before);
}

void CEntLeader::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  std::vector<MPOINT> before = m_verts;
  const MPOINT n = axis ? *axis : MPOINT{0, 0, 1};
  for (MPOINT& p : m_verts) vdRotatePointOcs(&p, centre, angle, n);
  Finish(disp, before);
}

void CEntLeader::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  std::vector<MPOINT> before = m_verts;
  // Without a base, scaling is about the origin. With base (1, 1) and factor 2, the point (3, 1)
  // goes to (5, 1).
  const MPOINT b = base ? *base : MPOINT{};
  for (MPOINT& p : m_verts) p = {(p.x - b.x) * f.x + b.x, (p.y - b.y) * f.y + b.y, (p.z - b.z) * f.z + b.z};
  Finish(disp, before);
}

void CEntLeader::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  std::vector<MPOINT> before = m_verts;
  for (MPOINT& p : m_verts) vdMirrorPointOcs(&p, slope, intercept, MirrorPlane(plane));
  Finish(disp, before);
}

// ------------------------------------------------------------- properties

void CEntLeader::ShowProps(CDrawing*) {
  // Without a property sink nothing is shown. The row ids are those SetProp accepts, except 474,
  // the vertex count, which SetProp does not handle.
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  const MPOINT first = m_verts.empty() ? MPOINT{} : m_verts[0];
  char text[500];
  GetText(text, sizeof text);
  w->AddHeader(28651);
  w->AddRowInt(461, 28678, m_styleId, false);
  w->AddRowDouble(471, 28652, first.x, false);
  w->AddRowDouble(472, 28653, first.y, false);
  w->AddRowDouble(473, 28654, first.z, false);
  w->AddRowInt(474, 28715, static_cast<int64_t>(m_verts.size()), true);
  w->AddRowInt(475, 28753, m_spline ? 1 : 0, false);
  w->AddTextRow(476, 28754, text, false);
}

// Returns 1 when the id belongs to a leader, even if nothing changed, and 0 otherwise. Null or
// non-numeric text counts as 0 for the numeric properties.
int CEntLeader::SetProp(CDrawing*, int id, const char* text) {
  const char* t = text ? text : "";
  vdPropSink* w = vdGetPropSink();
  switch (id) {
    case 461:
      PutDimStyleID(static_cast<int32_t>(std::strtol(t, nullptr, 10)));
      return 1;
    case 475:
      m_spline = std::strtol(t, nullptr, 10) != 0 ? 1 : 0;
      SetModified(1);
      return 1;
    case 471: case 472: case 473: {
      if (m_verts.empty()) return 1;
      // Ids 471 to 473 index this table: 472 picks slot 1, the y of the first vertex.
      double* c[3] = {&m_verts[0].x, &m_verts[0].y, &m_verts[0].z};
      *c[id - 471] = std::strtod(t, nullptr);
      SetModified(1);
      if (w) w->SetRowDouble(id, *c[id - 471]);
      return 1;
    }
    case 476: {
      PutText(t, 0);
      // The stored text is read back so that the row shows what was kept after truncation.
      char back[500];
      GetText(back, sizeof back);
      if (w) w->SetRowText(476, back);
      return 1;
    }
    default: return 0;
  }
}

// ------------------------------------------------------------ layer factory

CEntLeader* CLayer::NewLeader(uint32_t id, const MPOINT* pts, int n, const char* text) {
  auto* e = new CEntLeader(id);
  // The leader joins the layer before it gets its content, so the setters below mark an entity
  // that already belongs there.
  AppendEntity(e);
  e->PutVertices(pts, n);
  e->PutText(text, 0);
  return e;
}

void vdRegisterLeaderType() {
  vdRegisterEntityType(kEntLeader, [](CDrawing*) -> CEntity* { return new CEntLeader(0); });
}
