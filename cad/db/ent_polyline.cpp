/*
 * Stores, copies, saves, loads and measures a polyline, and turns it into a run of points.
 * Vertices sit in one list; tangents, degree, mesh sizes, knots, faces and handles sit apart in
 * m_extra, read through Extra() and changed through EditExtra(). Gen takes the vertices into the
 * polyline's own plane, lets m_fit choose a generator, which works on a shared GenCtx, and turns
 * the points out again, while EvalSpline is a separate route that works from degree and knots. Fit
 * kind 8 needs handles in step with the vertices, so the setters, the copy and Read each see to
 * that. Read takes the layout that Write makes and older ones by file version.
 */
#include "db/ent_polyline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/geom.h"
#include "db/engine_context.h"
#include "db/layer.h"
#include "db/vec_stream.h"

CEntPolyline::CEntPolyline(uint32_t id, int subtype)
    : CEntity(id, kEntPolyline), m_subtype(static_cast<uint8_t>(subtype)) {}

// The subtype is set in the initializer list because SetVertices branches on it. The vertices are
// copied with repeats removed, so the copy can be shorter than its source.
CEntPolyline::CEntPolyline(uint32_t id, const CEntPolyline& src)
    : CEntity(id, kEntPolyline), m_subtype(src.m_subtype) {
  CopyBase(id, src);
  SetVertices(src.m_verts.data(), static_cast<int>(src.m_verts.size()), true);
  m_extra = src.m_extra;
  m_fit = src.m_fit;
  m_closed = src.m_closed;
  m_rational = src.m_rational;
  m_spare = src.m_spare;
  m_elevation = src.m_elevation;
  m_constFlag = src.m_constFlag;
  m_varyFlag = src.m_varyFlag;
  m_meshFlag = src.m_meshFlag;
  // The copied handles fit the source's vertex count. If 4 vertices with 5 handles shrank to 3,
  // then 4 are wanted and the list is built anew.
  if (m_fit == 8 && Extra().handles.size() != m_verts.size() + 1) BuildDefaultHandles();
  SetModified(1);
}

// For subtypes 1 and 2 a vertex with exactly the same x, y and z as the last kept one can be
// dropped; the first keeps its bulge and widths. A negative count or a null pointer gives an empty
// list. The source must not be m_verts itself, which is cleared first.
void CEntPolyline::SetVertices(const vdVertex* v, int count, bool remove_dups) {
  m_verts.clear();
  if (count < 0 || (count > 0 && !v)) count = 0;
  if (m_subtype != 1 && m_subtype != 2) {
    // Meshes keep every record, repeated points included.
    m_verts.assign(v, v + count);
    if (m_fit == 8) BuildDefaultHandles();
    return;
  }
  // Room for every vertex at once: grown one vertex at a time, the list would keep up
  // to twice the room it needs (a survey's million short polylines, 27 MB).
  if (count > 0) m_verts.reserve(static_cast<std::size_t>(std::max(count, 2)));
  for (int i = 0; i < count; ++i) {
    if (remove_dups && !m_verts.empty()) {
      const vdVertex& l = m_verts.back();
      if (l.x == v[i].x && l.y == v[i].y && l.z == v[i].z) continue;
    }
    m_verts.push_back(v[i]);
  }
  // A path needs two vertices to have a segment, so a lone one at (5,5) gets a partner at (6,6)
  // with the same height. This also covers a list whose points were all equal.
  if (m_verts.size() == 1) {
    vdVertex second = m_verts[0];
    second.x += 1;
    second.y += 1;
    m_verts.push_back(second);
  }
  if (m_fit == 8) BuildDefaultHandles();
  SetModified(1);
}

// True when each value equals a fresh object's and all three lists are empty. A new field has to
// be compared here too, or a polyline that differs in it alone would pass for default.
bool vdPolylineExtra::IsDefault() const {
  // Made when the program is compiled: a reader tests every polyline it reads.
  static constexpr vdPolylineExtra kDefault{};
  return vdSameBytes(start_tan, kDefault.start_tan) && vdSameBytes(end_tan, kDefault.end_tan) &&
         vdSameBytes(spare_a, kDefault.spare_a) && vdSameBytes(spare_b, kDefault.spare_b) &&
         vdSameBytes(const_width, kDefault.const_width) && degree == kDefault.degree &&
         mesh_m == kDefault.mesh_m && mesh_n == kDefault.mesh_n && dens_m == kDefault.dens_m &&
         dens_n == kDefault.dens_n && knots.empty() && faces.empty() && handles.empty();
}

void CEntPolyline::SetTangents(const MPOINT& start, const MPOINT& end) {
  m_extra.Change([&](vdPolylineExtra& x) {
    x.start_tan = start;
    x.end_tan = end;
  });
}

// A null pointer or a count of 0 or less removes the faces.
void CEntPolyline::PutFaces(const vdFace* f, int count) {
  if (!f || count <= 0) {
    m_extra.Change([](vdPolylineExtra& x) { x.faces.clear(); });
    return;
  }
  EditExtra().faces.assign(f, f + count);
  SetModified(1);
}

// Handles that already exist are kept when kind 8 is set. Another kind drops them, so going from 8
// to 5 and back gives default handles, not the earlier ones.
void CEntPolyline::PutFitKind(int16_t kind) {
  m_fit = kind;
  if (kind == 8) {
    if (Extra().handles.empty()) BuildDefaultHandles();
  } else {
    m_extra.Change([](vdPolylineExtra& x) { x.handles.clear(); });
  }
  SetModified(1);
}

void CEntPolyline::BuildDefaultHandles() {
  size_t n = m_verts.size();
  // One entry more than there are vertices; the loop fills the out half of one entry and the in
  // half of the next, and the extra last entry stays at its defaults.
  EditExtra().handles.assign(n + 1, vdHandle{});
  auto P = [&](size_t i) { return MPOINT{m_verts[i].x, m_verts[i].y, m_verts[i].z}; };
  for (size_t i = 1; i < n; ++i) {
    MPOINT a = P(i - 1), b = P(i);
    double l = std::hypot(b.x - a.x, b.y - a.y);
    // Without plan length a segment has no direction, so its two handle halves keep their
    // defaults.
    if (l == 0) continue;
    // The handle is the segment's vector cut to a third of its XY length: a
    // sloped segment's handle reaches less far in the plane.
    double d = 0.333 * l * l / std::hypot(l, b.z - a.z);
    // For a segment from (0,0,0) to (3,0,4) the length above is 0.333*9/5, about 0.6, against
    // about 1 if it were level.
    double dir = vdGetAngle(a.x, a.y, b.x, b.y);
    // The first handle turns from the segment's direction, the last one from the
    // reversed direction, by the angle of their end's tangent vector: counter-
    // clockwise at the start, clockwise at the end (a zero vector has the angle
    // pi/2, which stands both on the segment's left). The curve thus turns with
    // its segments, whichever way they point.
    double ra = (i == 1) ? vdGetPlaneAngle({}, StartTan(), 0)
                         : -0.5 * vdTurnAngle(m_verts[i - 2].x, m_verts[i - 2].y, a.x, a.y, b.x, b.y);
    double rc = (i == n - 1) ? -vdGetPlaneAngle({}, EndTan(), 0)
                             : 0.5 * vdTurnAngle(a.x, a.y, b.x, b.y, m_verts[i + 1].x, m_verts[i + 1].y);
    EditExtra().handles[i - 1].out_angle = static_cast<float>(vdNormalizeAngle(dir + ra));
    EditExtra().handles[i - 1].out_length = static_cast<float>(d);
    EditExtra().handles[i].in_angle = static_cast<float>(vdNormalizeAngle(dir + kVdPi + rc));
    EditExtra().handles[i].in_length = static_cast<float>(d);
  }
}

namespace {
// The fixed part of a polyline record after the base record: 96 bytes of shape
// fields, the mesh size (two u16 before version 641) and the flag and three counts.
constexpr int32_t kPlineHeadSize = 96 + 8 + 13;
// Vertices move through the stream this many at a time.
constexpr uint32_t kVertexChunk = 256;
// Four doubles, two floats and the flag byte: 32 + 8 + 1.
constexpr int32_t kVertexSize = 41;

void PutPoint(CVecRecord& r, const MPOINT& p) {
  r.Put(p.x);
  r.Put(p.y);
  r.Put(p.z);
}
void GetPoint(CVecRecord& r, MPOINT* p) {
  r.Get(&p->x);
  r.Get(&p->y);
  r.Get(&p->z);
}
}  // namespace

// Writes the newest layout whatever version was read. The order is head, vertices, handles, knots,
// faces, with the three counts in the head so that Read knows the sizes before the lists come.
int CEntPolyline::Write(CVecStream* s) {
  if (!WriteBase(s)) return 0;
  uint8_t head[kPlineHeadSize];
  CVecRecord hd(head);
  hd.Put(m_subtype);
  hd.Put(m_fit);
  hd.Put(m_closed);
  hd.Put(m_rational);
  hd.Put(Extra().degree);
  hd.Put(m_spare);
  hd.Put(m_elevation);
  hd.Put(Extra().const_width);
  hd.Put(m_constFlag);
  hd.Put(m_varyFlag);
  hd.Put(SpareRealA());
  hd.Put(SpareRealB());
  PutPoint(hd, StartTan());
  PutPoint(hd, EndTan());
  hd.Put(Extra().dens_m);
  hd.Put(Extra().dens_n);
  hd.Put(Extra().mesh_m);
  hd.Put(Extra().mesh_n);
  hd.Put(m_meshFlag);
  hd.Put(static_cast<uint32_t>(m_verts.size()));
  hd.Put(static_cast<uint32_t>(Extra().knots.size()));
  hd.Put(static_cast<uint32_t>(Extra().faces.size()));
  if (!s->Write(head, hd.Size())) return 0;
  // Up to 256 vertices are packed here and written in one call; the last chunk is written at its
  // actual size.
  uint8_t chunk[kVertexChunk * kVertexSize];
  for (size_t at = 0; at < m_verts.size(); at += kVertexChunk) {
    const size_t end = std::min(m_verts.size(), at + kVertexChunk);
    CVecRecord r(chunk);
    for (size_t i = at; i < end; ++i) {
      const vdVertex& v = m_verts[i];
      r.Put(v.x);
      r.Put(v.y);
      r.Put(v.z);
      r.Put(v.bulge);
      r.Put(v.start_width);
      r.Put(v.end_width);
      r.Put(v.flag);
    }
    if (!s->Write(chunk, r.Size())) return 0;
  }
  if (m_fit == 8 && !m_verts.empty()) {
    // One handle goes out per vertex, so the list's extra last entry is not stored. A list that is
    // too short is filled up with default handles to keep the record's length right.
    for (size_t i = 0; i < m_verts.size(); ++i) {
      vdHandle h = i < Extra().handles.size() ? Extra().handles[i] : vdHandle{};
      if (!s->WriteF32(h.in_angle) || !s->WriteF32(h.in_length) || !s->WriteF32(h.out_angle) ||
          !s->WriteF32(h.out_length))
        return 0;
    }
  }
  for (double k : Extra().knots)
    if (!s->WriteF64(k)) return 0;
  for (const vdFace& f : Extra().faces) {
    if (!s->WriteU8(f.count)) return 0;
    for (int32_t i : f.idx)
      if (!s->WriteI32(i)) return 0;
  }
  return 1;
}

// Any failed read returns 0 and leaves the object partly filled. Old vertices and extras are
// dropped first, so nothing of them mixes with the new record.
int CEntPolyline::Read(CVecStream* s, CDrawing*) {
  const uint32_t ver = vdEngine().file_version;
  m_verts.clear();
  m_extra.Clear();
  if (!ReadBase(s, ver)) return 0;
  uint8_t head[kPlineHeadSize];
  // Before version 641 the two mesh sizes took 2 bytes each instead of 4, which makes the head 113
  // bytes and not 117.
  const int32_t head_size = kPlineHeadSize - (ver >= 641 ? 0 : 4);
  const uint8_t* head_at = s->Take(head_size);
  // Take can hand out the bytes in place; when it gives no pointer they are copied into the local
  // buffer by Read.
  if (!head_at && !s->Read(head, head_size)) return 0;
  CVecRecord hd(head_at ? head_at : head);
  hd.Get(&m_subtype);
  hd.Get(&m_fit);
  hd.Get(&m_closed);
  hd.Get(&m_rational);
  vdPolylineExtra x;
  hd.Get(&x.degree);
  hd.Get(&m_spare);
  hd.Get(&m_elevation);
  hd.Get(&x.const_width);
  hd.Get(&m_constFlag);
  hd.Get(&m_varyFlag);
  hd.Get(&x.spare_a);
  hd.Get(&x.spare_b);
  GetPoint(hd, &x.start_tan);
  GetPoint(hd, &x.end_tan);
  hd.Get(&x.dens_m);
  hd.Get(&x.dens_n);
  if (ver >= 641) {
    hd.Get(&x.mesh_m);
    hd.Get(&x.mesh_n);
  } else {
    x.mesh_m = hd.Get<uint16_t>();
    x.mesh_n = hd.Get<uint16_t>();
  }
  // Stored before the vertices are read, because BuildDefaultHandles further down uses the start
  // and end tangents.
  m_extra.Put(std::move(x));
  hd.Get(&m_meshFlag);
  const uint32_t n = hd.Get<uint32_t>(), k = hd.Get<uint32_t>(), f = hd.Get<uint32_t>();
  // The counts come from the file: refuse counts that the rest of it cannot hold.
  const int64_t vsize = ver >= 645 ? 41 : 40, fsize = ver >= 641 ? 17 : 9;
  // Summed in 64 bits, so that counts near the 32-bit limit cannot wrap to a small need. Two
  // vertices of the newest layout and three knots need 2*41 + 3*8 = 106 bytes. A negative
  // remainder skips the test.
  int64_t need = vsize * n + 8 * static_cast<int64_t>(k) + fsize * f;
  int64_t left = s->Remaining();
  if (left >= 0 && need > left) return 0;
  // The vertices are built from the file's bytes as they come, never cleared first.
  m_verts.reserve(n);
  uint8_t chunk[kVertexChunk * kVertexSize];
  for (uint32_t at = 0; at < n; at += kVertexChunk) {
    const uint32_t end = std::min(n, at + kVertexChunk);
    const int32_t size = static_cast<int32_t>((end - at) * vsize);
    const uint8_t* in = s->Take(size);
    if (!in && !s->Read(chunk, size)) return 0;
    CVecRecord r(in ? in : chunk);
    for (uint32_t i = at; i < end; ++i) {
      // Each vertex is built in its place from the fields as read: one put together
      // aside and copied would be read back in pieces other than those just
      // written, and the processor waits for such stores to reach its cache
      // before it can load them.
      const double x = r.Get<double>(), y = r.Get<double>(), z = r.Get<double>(), bulge = r.Get<double>();
      // Each value has its own declarator, which fixes the order of the Get calls. Inside the
      // argument list of emplace_back the order would be left to the compiler and fields could be
      // swapped.
      const float start_width = r.Get<float>(), end_width = r.Get<float>();
      const uint8_t flag = ver >= 645 ? r.Get<uint8_t>() : uint8_t{0};
      m_verts.emplace_back(x, y, z, bulge, start_width, end_width, flag);
    }
  }
  if (m_fit == 8 && n > 0) {
    // From version 627 on the handles are in the file, one per vertex, and the extra entry keeps
    // its defaults. Older records have none, so they are derived from the vertices just read.
    if (ver >= 627) {
      std::vector<vdHandle>& handles = EditExtra().handles;
      handles.assign(n + 1, vdHandle{});
      for (uint32_t i = 0; i < n; ++i) {
        vdHandle& h = handles[i];
        if (!s->ReadF32(&h.in_angle) || !s->ReadF32(&h.in_length) || !s->ReadF32(&h.out_angle) ||
            !s->ReadF32(&h.out_length))
          return 0;
      }
    } else {
      BuildDefaultHandles();
    }
  }
  if (k > 0) {
    std::vector<double>& knots = EditExtra().knots;
    knots.resize(k);
    for (double& kv : knots)
      if (!s->ReadF64(&kv)) return 0;
  }
  if (f > 0) {
    std::vector<vdFace>& faces = EditExtra().faces;
    faces.resize(f);
    for (vdFace& fc : faces) {
      if (!s->ReadU8(&fc.count)) return 0;
      for (int32_t& i : fc.idx) {
        // Face indexes took 2 bytes before version 641 and 4 since, which is the 9 or 17 bytes per
        // face counted above.
        if (ver >= 641) {
          if (!s->ReadI32(&i)) return 0;
        } else {
          uint16_t u;
          if (!s->ReadU16(&u)) return 0;
          i = u;
        }
      }
    }
  }
  return 1;
}

int CEntPolyline::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  const size_t n = m_verts.size();
  // Without vertices the result is 0 and both outputs stay untouched.
  if (n == 0) return 0;
  // The box grows in registers: through the pointers every step would wait for the
  // store of the one before.
  const vdVertex* v = m_verts.data();
  double lx = v[0].x, ly = v[0].y, lz = v[0].z, hx = lx, hy = ly, hz = lz;
  for (size_t i = 1; i < n; ++i) {
    lx = vdFMin(lx, v[i].x);
    ly = vdFMin(ly, v[i].y);
    lz = vdFMin(lz, v[i].z);
    hx = vdFMax(hx, v[i].x);
    hy = vdFMax(hy, v[i].y);
    hz = vdFMax(hz, v[i].z);
  }
  *mn = {lx, ly, lz};
  *mx = {hx, hy, hz};
  return 1;
}

// Adds straight 3D distances from vertex to vertex; bulge and fit do not enter. For (0,0), (3,0),
// (3,4) that is 7 when open and 12 when closed, the way back being 5.
double CEntPolyline::GetLength() const {
  size_t n = m_verts.size();
  if (n < 2) return 0;
  double l = 0;
  auto d = [&](size_t a, size_t b) {
    return std::sqrt((m_verts[a].x - m_verts[b].x) * (m_verts[a].x - m_verts[b].x) +
                     (m_verts[a].y - m_verts[b].y) * (m_verts[a].y - m_verts[b].y) +
                     (m_verts[a].z - m_verts[b].z) * (m_verts[a].z - m_verts[b].z));
  };
  for (size_t i = 1; i < n; ++i) l += d(i - 1, i);
  if (m_closed) l += d(n - 1, 0);
  return l;
}

// The points are first turned into the plane given by the normal, so a tilted polyline is measured
// in its own plane and not by its shadow on XY.
double CEntPolyline::GetArea() const {
  if (m_verts.size() < 3) return 0;
  std::vector<MPOINT> p;
  for (const vdVertex& v : m_verts) p.push_back({v.x, v.y, v.z});
  vdWcsToOcsPoints(p.data(), static_cast<int>(p.size()), Normal());
  return vdPolygonArea(p.data(), static_cast<int>(p.size()));
}

int CEntPolyline::HasBulges() const {
  for (const vdVertex& v : m_verts)
    if (v.bulge != 0) return 1;
  return 0;
}

// The comparison is exact, without tolerance, and an empty polyline counts as being at its
// elevation.
int CEntPolyline::IsAtElevation() const {
  for (const vdVertex& v : m_verts)
    if (v.z != m_elevation) return 0;
  return 1;
}

int CEntPolyline::GetLastVertex(MPOINT* p) const {
  if (m_verts.empty()) return 0;
  *p = {m_verts.back().x, m_verts.back().y, m_verts.back().z};
  return 1;
}

// The plan direction of the last segment, or 0 when there is no segment.
double CEntPolyline::GetLastAngle() const {
  size_t n = m_verts.size();
  if (n < 2) return 0;
  return vdGetAngle(m_verts[n - 2].x, m_verts[n - 2].y, m_verts[n - 1].x, m_verts[n - 1].y);
}

namespace {

// What the generators share. Each appends to out, raises count and stops at cap, so a full buffer
// cuts a curve short. The value q is the number of steps per curve piece.
struct GenCtx {
  std::vector<MPOINT> p;  // vertices in the OCS
  const vdVertexList* v;
  bool closed;
  int q;
  MPOINT* out;
  int* count;
  int cap;
};


// Emits the start point of each straight segment and the arc points of each bulged one. The seg_of
// list notes which segment a point came from; widths and flags are then filled in from it, so it
// must grow in step with the output.
void GenStraight(GenCtx& c, float* widths, uint8_t* flags) {
  const int n = static_cast<int>(c.p.size());
  int q = c.q;
  // A large buffer keeps 256 points in reserve: with room for 600000 the limit is 599744.
  const int limit = c.cap >= 500000 ? c.cap - 256 : c.cap;
  std::vector<int> seg_of;  // segment index of each emitted point
  for (;;) {
    *c.count = 0;
    seg_of.clear();
    bool retry = false;
    auto emit_seg = [&](int i, int j) {
      int before = *c.count;
      if ((*c.v)[i].bulge == 0) {
        if (*c.count < c.cap) c.out[(*c.count)++] = c.p[i];
      } else {
        int k = *c.count;
        vdGenBulgeArcPoints(c.p[i], c.p[j], (*c.v)[i].bulge, q, c.out, &k, c.cap);
        *c.count = k;
      }
      for (int k = before; k < *c.count; ++k) seg_of.push_back(i);
    };
    for (int i = 0; i + 1 < n; ++i) {
      if (*c.count > limit) {
        // Too many points: the whole path is started again with q lowered by 2, so all arcs end up
        // equally coarse. Once q is below 8, or with more than 5000 segments, the path is cut here
        // instead, and the closing part below still runs.
        if ((c.closed ? n : n - 1) > 5000 || q < 8) break;
        q -= 2;
        retry = true;
        break;
      }
      emit_seg(i, i + 1);
    }
    if (retry) continue;
    // A closed path gets the segment from the last vertex back to the first, then the first vertex
    // once more; an open one ends with its last vertex.
    if (c.closed && n > 1) {
      emit_seg(n - 1, 0);
      if (*c.count < c.cap) {
        c.out[(*c.count)++] = c.p[0];
        seg_of.push_back(0);
      }
    } else if (n > 0 && *c.count < c.cap) {
      c.out[(*c.count)++] = c.p[n - 1];
      seg_of.push_back(n - 1);
    }
    break;
  }
  // Each point takes the flag of the vertex where its segment starts.
  if (flags)
    for (int k = 0; k < *c.count; ++k) flags[k] = (*c.v)[seg_of[k]].flag;
  if (widths) {
    // Incoming and outgoing width per point; arc interiors interpolate by length.
    for (int k = 0; k < *c.count; ++k) {
      int i = seg_of[k];
      const vdVertex& vi = (*c.v)[i];
      // The first point of a run is the vertex itself, where two segments with different widths
      // may meet; the later ones lie inside an arc.
      bool vertex_point = (k == 0) || seg_of[k - 1] != i;
      if (vertex_point) {
        widths[2 * k] = i > 0 ? (*c.v)[i - 1].end_width : 0;
        widths[2 * k + 1] = vi.start_width;
      } else {
        float w = vi.start_width;
        if (vi.start_width != vi.end_width) {
          int first = k;
          while (first > 0 && seg_of[first - 1] == i) --first;
          int last = k;
          while (last + 1 < *c.count && seg_of[last + 1] == i) ++last;
          const MPOINT& end = c.p[(i + 1) % n];
          double total = 0, upto = 0;
          for (int m = first + 1; m <= last; ++m) {
            double d = std::hypot(c.out[m].x - c.out[m - 1].x, c.out[m].y - c.out[m - 1].y);
            total += d;
            if (m <= k) upto += d;
          }
          // The arc's end vertex belongs to the next run, so the last stretch is added by hand.
          // Halfway along an arc from width 1 to 3, t is 0.5 and the width 2.
          total += std::hypot(end.x - c.out[last].x, end.y - c.out[last].y);
          double t = total > 0 ? upto / total : 0;
          w = static_cast<float>(vi.start_width + (vi.end_width - vi.start_width) * t);
        }
        widths[2 * k] = widths[2 * k + 1] = w;
      }
    }
    if (*c.count > 0) {
      int last = *c.count - 1;
      // The loop knows no segment before vertex 0 and gave it an incoming width of 0. On a closed
      // path the last segment leads there, so both copies of that vertex are set here. On an open
      // path the last point has no outgoing width.
      if (c.closed) {
        widths[0] = (*c.v)[n - 1].end_width;
        widths[2 * last] = (*c.v)[n - 1].end_width;
        widths[2 * last + 1] = (*c.v)[0].start_width;
      } else {
        widths[2 * last] = n >= 2 ? (*c.v)[n - 2].end_width : 0;
        widths[2 * last + 1] = 0;
      }
    }
  }
}

// Each inner vertex is the control point of one quadratic piece, and the pieces meet at the
// midpoints of the sides. With four open vertices the pieces run from P0 to mid(P1,P2) and from
// there to P3. Closed, every vertex has its piece and the first point is repeated. Gen sends
// two-vertex paths elsewhere, so P[2] exists.
void GenQuadSpline(GenCtx& c) {
  const auto& P = c.p;
  int n = static_cast<int>(P.size());
  if (!c.closed) {
    if (n == 3) {
      vdGenQuadBezierPoints(P[0], P[1], P[2], c.q, c.out, c.count, c.cap);
    } else if (vdGenQuadBezierPoints(P[0], P[1], vdMid(P[1], P[2]), c.q, c.out, c.count, c.cap)) {
      for (int i = 2; i <= n - 2; ++i) {
        MPOINT e = (i == n - 2) ? P[n - 1] : vdMid(P[i], P[i + 1]);
        if (!vdGenQuadBezierPoints(vdMid(P[i - 1], P[i]), P[i], e, c.q, c.out, c.count, c.cap)) break;
      }
    }
    if (*c.count < c.cap) c.out[(*c.count)++] = P[n - 1];
  } else {
    int first = *c.count;
    for (int i = 0; i < n; ++i)
      if (!vdGenQuadBezierPoints(vdMid(P[(i + n - 1) % n], P[i]), P[i], vdMid(P[i], P[(i + 1) % n]), c.q, c.out,
                                 c.count, c.cap))
        break;
    if (*c.count < c.cap && *c.count > first) {
      MPOINT f = c.out[first];
      c.out[(*c.count)++] = f;
    }
  }
}

// One B-spline span per side, shaped by the vertices on both sides of it. At the ends of an open
// path the missing neighbour is replaced by the end vertex itself, and both end vertices are
// emitted outright, so the path begins and ends on them. A closed path takes its neighbours around
// the ring.
void GenCubicSpline(GenCtx& c) {
  const auto& P = c.p;
  int n = static_cast<int>(P.size());
  if (!c.closed) {
    if (*c.count < c.cap) c.out[(*c.count)++] = P[0];
    for (int i = 0; i <= n - 2; ++i) {
      const MPOINT& pm = P[i > 0 ? i - 1 : 0];
      const MPOINT& p2 = P[i + 2 < n ? i + 2 : n - 1];
      if (!vdGenBSplineSpan(pm, P[i], P[i + 1], p2, c.q, c.out, c.count, c.cap)) break;
    }
    if (*c.count < c.cap) c.out[(*c.count)++] = P[n - 1];
  } else {
    int first = *c.count;
    for (int i = 0; i < n; ++i)
      if (!vdGenBSplineSpan(P[(i + n - 1) % n], P[i], P[(i + 1) % n], P[(i + 2) % n], c.q, c.out, c.count,
                               c.cap))
        break;
    // Nothing may have fitted in the buffer, and then there is no first point to repeat.
    if (*c.count < c.cap && *c.count > first) {
      MPOINT f = c.out[first];
      c.out[(*c.count)++] = f;
    }
  }
}

// Each side is a cubic Bezier piece whose inner control points come from the out half of the
// start's handle and the in half of the end's. Where the list is too short, default handles stand
// in.
void GenHandles(GenCtx& c, const std::vector<vdHandle>& h) {
  const auto& P = c.p;
  int n = static_cast<int>(P.size());
  for (int i = 1; i < n; ++i) {
    MPOINT a, b;
    vdHandle ho = static_cast<size_t>(i - 1) < h.size() ? h[i - 1] : vdHandle{};
    vdHandle hi = static_cast<size_t>(i) < h.size() ? h[i] : vdHandle{};
    vdPlanePolarPointTo(P[i - 1], &a, ho.out_angle, ho.out_length, 0);
    vdPlanePolarPointTo(P[i], &b, hi.in_angle, hi.in_length, 0);
    if (!vdGenCubicBezierPoints(P[i - 1], a, b, P[i], c.q, c.out, c.count, c.cap)) break;
  }
  if (*c.count < c.cap) c.out[(*c.count)++] = P[n - 1];
}

// The bulge field holds a fillet radius for this fit kind. A radius up to 1e-4, or the end vertex
// of an open path, gives the bare corner.
void GenRounded(GenCtx& c) {
  const auto& P = c.p;
  int n = static_cast<int>(P.size());
  int first = *c.count;
  for (int i = 0; i < n; ++i) {
    double r = (*c.v)[i].bulge;
    bool end = !c.closed && (i == 0 || i == n - 1);
    if (!end && r > 1e-4) {
      vdGenFilletPoints(P[(i + n - 1) % n], P[i], P[(i + 1) % n], r, c.q, c.out, c.count, c.cap);
    } else if (*c.count < c.cap) {
      c.out[(*c.count)++] = P[i];
    }
  }
  if (c.closed && *c.count < c.cap && *c.count > first) {
    MPOINT f = c.out[first];
    c.out[(*c.count)++] = f;
  }
}

// Natural cubic spline through (x[i], y[i]); evaluates at t (x strictly increasing).
class NaturalSpline {
 public:
  // Solves for the second derivatives m_ at the knots. For x 0, 1, 2 and y 0, 1, 0 the single
  // inner row is 4*m = -12, so m is -3. With fewer than three points they stay 0 and At
  // interpolates linearly.
  NaturalSpline(const std::vector<double>& x, const std::vector<double>& y) : x_(x), y_(y), m_(x.size(), 0) {
    const size_t n = x.size();
    if (n < 3) return;
    // Thomas algorithm on the interior second derivatives (zero at both ends).
    std::vector<double> a(n, 0), b(n, 0), c(n, 0), d(n, 0);
    for (size_t i = 1; i + 1 < n; ++i) {
      double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      a[i] = h0;
      b[i] = 2 * (h0 + h1);
      c[i] = h1;
      d[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    // The forward pass removes the lower diagonal, and the backward pass then solves from the last
    // inner row, which has no right neighbour to subtract.
    for (size_t i = 2; i + 1 < n; ++i) {
      double w = a[i] / b[i - 1];
      b[i] -= w * c[i - 1];
      d[i] -= w * d[i - 1];
    }
    for (size_t i = n - 2; i >= 1; --i) {
      m_[i] = (d[i] - (i + 2 < n ? c[i] * m_[i + 1] : 0)) / b[i];
      if (i == 1) break;
    }
  }
  // The time t must lie in segment seg. In the example above, At(0, 0.5) gives 0.75 - 0.0625 =
  // 0.6875, a little over the chord's 0.5.
  double At(size_t seg, double t) const {
    double h = x_[seg + 1] - x_[seg];
    double u = (x_[seg + 1] - t) / h, v = (t - x_[seg]) / h;
    return m_[seg] * u * u * u * h * h / 6 + m_[seg + 1] * v * v * v * h * h / 6 + (y_[seg] - m_[seg] * h * h / 6) * u +
           (y_[seg + 1] - m_[seg + 1] * h * h / 6) * v;
  }

 private:
  std::vector<double> x_, y_, m_;
};

// The tangents are imposed by two helper points, a thousandth of the tangent vector before the
// first vertex and after the last. The spline runs through these too, which steers its direction
// at the real ends.
void GenTangentSpline(GenCtx& c, const MPOINT& st, const MPOINT& en) {
  const auto& P = c.p;
  int n = static_cast<int>(P.size());
  std::vector<MPOINT> Q(static_cast<size_t>(n) + 2);
  Q[0] = {P[0].x - 0.001 * st.x, P[0].y - 0.001 * st.y, P[0].z - 0.001 * st.z};
  for (int m = 1; m <= n; ++m) Q[static_cast<size_t>(m)] = P[static_cast<size_t>(m - 1)];
  Q[static_cast<size_t>(n) + 1] = {P[n - 1].x + 0.001 * en.x, P[n - 1].y + 0.001 * en.y, P[n - 1].z + 0.001 * en.z};
  std::vector<double> J(Q.size(), 0), X, Y, Z;
  for (size_t m = 1; m < Q.size(); ++m) {
    double dd = std::hypot(Q[m].x - Q[m - 1].x, Q[m].y - Q[m - 1].y);
    // The parameter is the plan length run so far. Points with equal x and y get a step of 1e-6,
    // because the spline divides by the steps; a zero tangent makes such a pair as well.
    J[m] = J[m - 1] + (dd == 0 ? 1e-6 : dd);
  }
  for (const MPOINT& q : Q) {
    X.push_back(q.x);
    Y.push_back(q.y);
    Z.push_back(q.z);
  }
  NaturalSpline sx(J, X), sy(J, Y), sz(J, Z);
  int first = *c.count;
  // Segments 1 to n - 1 lie between real vertices; the two short ones to the helper points are not
  // sampled.
  for (int m = 2; m <= n; ++m) {
    // A span is emitted whole or not at all, and room remains for the last vertex.
    if (*c.count + c.q >= c.cap) break;
    size_t seg = static_cast<size_t>(m - 1);
    for (int k = 0; k < c.q; ++k) {
      double t = J[seg] + k * (J[seg + 1] - J[seg]) / c.q;
      c.out[(*c.count)++] = {sx.At(seg, t), sy.At(seg, t), sz.At(seg, t)};
    }
  }
  if (*c.count < c.cap) c.out[(*c.count)++] = P[n - 1];
  // The closing point is added when the last vertex differs from the first in plan; otherwise the
  // curve already ends there.
  if (c.closed && (P[n - 1].x != P[0].x || P[n - 1].y != P[0].y) && *c.count < c.cap && *c.count > first) {
    MPOINT f = c.out[first];
    c.out[(*c.count)++] = f;
  }
}

// Looks at the low 32 bits of the stored bulge as an integer, not at its value as a number: a
// plain 1.0 has a zero low half and so counts as a control point.
bool OnCurve(const vdVertex& v) {
  uint64_t bits;
  std::memcpy(&bits, &v.bulge, sizeof bits);
  return static_cast<int32_t>(bits & 0xFFFFFFFFu) != 0;
}

void GenQuadOutline(GenCtx& c) {
  const auto& P = c.p;
  const auto& V = *c.v;
  int n = static_cast<int>(P.size());
  auto emit = [&](const MPOINT& p) {
    if (*c.count < c.cap) c.out[(*c.count)++] = p;
  };
  // A closed outline is not curved here: the side midpoints and the vertices are emitted in turn,
  // then the first midpoint again, so 4 vertices give 9 points.
  if (c.closed) {
    int first = *c.count;
    for (int i = 0; i < n; ++i) {
      emit(vdMid(P[(i + n - 1) % n], P[i]));
      emit(P[i]);
    }
    if (*c.count > first) emit(MPOINT(c.out[first]));
    return;
  }
  // The first and last vertices count as on the curve whatever their marks say, so the outline has
  // definite ends.
  emit(P[0]);
  MPOINT current = P[0], control{};
  bool prev_on = true;
  for (int i = 1; i < n; ++i) {
    if (OnCurve(V[i]) || i == n - 1) {
      if (prev_on || i == 1) {
        if (*c.count >= c.cap - 4) break;
        emit(P[i]);
      } else {
        if (!vdGenQuadBezierPoints(current, control, P[i], c.q, c.out, c.count, c.cap)) break;
        emit(P[i]);
      }
      current = P[i];
      prev_on = true;
    } else {
      // Two control points in a row imply a curve point midway between them. For on, off, off, on
      // the pieces are P0, P1, mid(P1,P2) and then mid(P1,P2), P2, P3.
      if (!prev_on) {
        MPOINT m = vdMid(control, P[i]);
        if (!vdGenQuadBezierPoints(current, control, m, c.q, c.out, c.count, c.cap)) break;
        current = m;
      }
      control = P[i];
      prev_on = false;
    }
  }
}

}  // namespace

bool CEntPolyline::IsFitCurve() const {
  return m_fit == 5 || m_fit == 6 || m_fit == 8 || m_fit == 99 || m_fit == 201 || m_fit == 202;
}

// The buffer pts holds capacity points, flags one byte for each and widths two floats for each;
// widths are filled for the straight kinds alone, not for fit curves. The vertices enter the plane
// by the polyline's own normal, while the points leave it by the normal passed in.
void CEntPolyline::Gen(int quality, MPOINT* pts, int* count, int capacity, float* widths, const MPOINT& normal,
                       uint8_t* flags) const {
  *count = 0;
  GenCtx c{{}, &m_verts, m_closed != 0, quality < 2 ? 2 : quality, pts, count, capacity};
  for (const vdVertex& v : m_verts) c.p.push_back({v.x, v.y, v.z});
  vdWcsToOcsPoints(c.p.data(), static_cast<int>(c.p.size()), Normal());
  int n = static_cast<int>(c.p.size());
  int fit = m_fit;
  const bool curve = IsFitCurve();
  if (curve && n < 2) return;
  // Two vertices give a plain line, so the generators below can count on three or more. Kind 8 is
  // left out because its handles can bend even a single side.
  if (curve && fit != 8 && n == 2) {
    for (int i = 0; i < 2 && *count < capacity; ++i) pts[(*count)++] = c.p[i];
  } else if (fit == 5) {
    GenQuadSpline(c);
  } else if (fit == 6) {
    GenCubicSpline(c);
  } else if (fit == 8) {
    GenHandles(c, Extra().handles);
  } else if (fit == 201) {
    GenRounded(c);
  } else if (fit == 99) {
    MPOINT st = StartTan(), en = EndTan();
    GenTangentSpline(c, st, en);
  } else if (fit == 202) {
    GenQuadOutline(c);
  } else {
    GenStraight(c, widths, flags);
  }
  // Fit curves carry no vertex flags: none of their points starts a new run.
  if (flags && curve) std::fill(flags, flags + *count, std::uint8_t(0));
  vdOcsToWcsPoints(pts, *count, normal);
}

namespace {
// The recursive B-spline basis. The span test is half open, so a parameter on a knot belongs to
// the span on its right. Terms over repeated knots would divide by zero and are left out. For
// knots 0, 1, 2 the degree 1 value at 0.5 is 0.5.
double Basis(const std::vector<double>& k, int i, int p, double t) {
  if (p == 0) return (k[static_cast<size_t>(i)] <= t && t < k[static_cast<size_t>(i) + 1]) ? 1.0 : 0.0;
  double r = 0;
  double d1 = k[static_cast<size_t>(i + p)] - k[static_cast<size_t>(i)];
  double d2 = k[static_cast<size_t>(i + p + 1)] - k[static_cast<size_t>(i + 1)];
  if (d1 != 0) r += (t - k[static_cast<size_t>(i)]) / d1 * Basis(k, i, p - 1, t);
  if (d2 != 0) r += (k[static_cast<size_t>(i + p + 1)] - t) / d2 * Basis(k, i + 1, p - 1, t);
  return r;
}
}  // namespace

// Samples each knot span from p to n - 1 at q even steps, (n - p) * q points in all: 4 vertices of
// degree 3 need 8 knots and have one span. Its end is not sampled: with q 4 on a span from 0 to 1,
// t is 0, 0.25, 0.5 and 0.75.
void CEntPolyline::EvalSpline(int q, MPOINT* pts, int* count, int capacity) const {
  *count = 0;
  const int p = static_cast<int>(Extra().degree > 7 ? 7 : Extra().degree);
  const int n = static_cast<int>(m_verts.size());
  // The knot vector comes from the file: a short one gives no curve rather than a
  // read past its end.
  if (n < p + 1 || static_cast<int>(Extra().knots.size()) < n + p + 1 || q < 1) return;
  for (int i = p; i <= n - 1; ++i) {
    for (int j = 0; j < q; ++j) {
      if (*count >= capacity) return;
      double t = Extra().knots[static_cast<size_t>(i)] +
                 j * (Extra().knots[static_cast<size_t>(i) + 1] - Extra().knots[static_cast<size_t>(i)]) / q;
      MPOINT acc{};
      double wsum = 0;
      for (int k = 0; k <= p; ++k) {
        const vdVertex& v = m_verts[static_cast<size_t>(i - k)];
        // The bulge field holds the vertex's weight for these splines.
        double b = Basis(Extra().knots, i - k, p, t) * v.bulge;
        acc = {acc.x + b * v.x, acc.y + b * v.y, acc.z + b * v.z};
        wsum += b;
      }
      // The division by the weight sum makes the curve rational. A sum of 1 changes nothing, and a
      // sum of 0 cannot be divided by, so both are passed over.
      if (m_rational && wsum != 1 && wsum != 0) acc = {acc.x / wsum, acc.y / wsum, acc.z / wsum};
      pts[(*count)++] = acc;
    }
  }
  if (m_closed && *count > 0 && *count < capacity) {
    MPOINT f = pts[0];
    pts[(*count)++] = f;
  }
}

CEntPolyline* CLayer::NewPolyline(uint32_t id, int kind) {
  return static_cast<CEntPolyline*>(AppendEntity(new CEntPolyline(id, kind)));
}
