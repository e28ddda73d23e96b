// Hatch entity: record in both file forms, boundary, transforms, properties rows
// and the conversion of the old boundary paths.
#include "db/ent_hatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db/ent_polyline.h"
#include "db/entity_preview.h"
#include "db/geom.h"
#include "db/layer.h"
#include "db/prop_sink.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/vector_geom.h"

namespace {

// Keeps a hatch as flat loops of vertices in the plane of its normal, reads and writes its record,
// and carries out edits on it. Files up to version 630 hold the boundary as raw path bytes
// instead: Read stores those and works out their pivot, and ConvertOldPaths later flattens them,
// places them and hands them to SetBoundary, which drops the bytes. Write forces that conversion
// if it has not happened yet. Each transform saves a Shape, changes the vertices, grip point or
// scale in place, and ends in Finish, which either keeps the change or draws it as a preview and
// puts the Shape back.
constexpr double kAngleLimit = 6.283;
// Five doubles, a 16-bit count, eight dash values and the length: 40 + 2 + 64 + 8 = 114.
// WriteLine, ReadLine and the room check in Read must agree on this figure.
constexpr int kPatternLineBytes = 114;

int WriteLine(CVecStream* s, const vdPatternLine& l) {
  if (!s->WriteF64(l.angle) || !s->WriteF64(l.x0) || !s->WriteF64(l.y0) || !s->WriteF64(l.dx) ||
      !s->WriteF64(l.dy) || !s->WriteU16(l.dash_count))
    return 0;
  // All eight dash slots go out whatever dash_count says, which keeps the record at a fixed size.
  for (double d : l.dash)
    if (!s->WriteF64(d)) return 0;
  return s->WriteF64(l.length);
}

int ReadLine(CVecStream* s, vdPatternLine* l) {
  if (!s->ReadF64(&l->angle) || !s->ReadF64(&l->x0) || !s->ReadF64(&l->y0) || !s->ReadF64(&l->dx) ||
      !s->ReadF64(&l->dy) || !s->ReadU16(&l->dash_count))
    return 0;
  for (double& d : l->dash)
    if (!s->ReadF64(&d)) return 0;
  if (!s->ReadF64(&l->length)) return 0;
  if (l->dash_count > 8) l->dash_count = 8;  // the record holds eight values
  // Spacing of exactly nothing would put every line of a family on one place.
  if (std::fabs(l->dx) < 0.001 && l->dx != 0) l->dx = 0;
  // The sign survives the widening, so a family keeps stepping in its own direction: 0 and 0.0004
  // both become 0.001, while -0.0004 becomes -0.001.
  if (l->dy >= 0 && l->dy < 0.001) l->dy = 0.001;
  else if (l->dy < 0 && l->dy > -0.001) l->dy = -0.001;
  return 1;
}

// Counts from the file must fit in what is left of it.
bool Fits(const CVecStream* s, int64_t bytes) {
  // A negative Remaining() is taken as an unknown length; the check then passes and the single
  // reads have to catch the end of the data.
  int64_t left = s->Remaining();
  return left < 0 || bytes <= left;
}

}  // namespace

CEntHatch::CEntHatch(uint32_t id) : CEntity(id, kEntHatch) {}

CEntHatch::CEntHatch(uint32_t id, const CEntHatch& src) : CEntity(id, kEntHatch) {
  // Nothing is copied by default in this constructor, so a new field of the class has to be added
  // to the list below or clones will silently carry its initial value.
  CopyBase(id, src);
  m_ref = src.m_ref;
  std::memcpy(m_name, src.m_name, sizeof m_name);
  m_first = src.m_first;
  m_solid = src.m_solid;
  m_word1 = src.m_word1;
  m_word2 = src.m_word2;
  m_angle = src.m_angle;
  m_scale = src.m_scale;
  m_flag2 = src.m_flag2;
  m_factor = src.m_factor;
  m_verts = src.m_verts;
  m_loops = src.m_loops;
  m_seeds = src.m_seeds;
  m_lines = src.m_lines;
  // A hatch of an old file that was not drawn yet still has its boundary as paths:
  // the copy takes them with their placement, or it would have no boundary at all.
  if (src.HasOldPaths()) {
    m_oldPath = src.m_oldPath;
    m_oldPivot = src.m_oldPivot;
    m_oldTarget = src.m_oldTarget;
    m_oldRotation = src.m_oldRotation;
    m_oldScale = src.m_oldScale;
  }
}

void CEntHatch::UpdateRef() {
  // With no vertex or a single one the old grip point stays, which also keeps the division below
  // away from zero.
  if (m_verts.size() <= 1) return;
  double x = 0, y = 0;
  for (const MPOINT& p : m_verts) {
    x += p.x;
    y += p.y;
  }
  // A plain mean of the vertices: corners (0,0), (4,0), (4,2), (0,2) give (2,1). A corner listed
  // twice weighs twice, and z is left as it was.
  m_ref.x = x / static_cast<double>(m_verts.size());
  m_ref.y = y / static_cast<double>(m_verts.size());
}

// ---------------------------------------------------------------- the record

int CEntHatch::Write(CVecStream* s) {
  // A hatch of an old file that was never drawn still has its boundary as paths:
  // convert now, or the boundary would be lost with the save.
  if (HasOldPaths()) ConvertOldPaths(nullptr, nullptr);
  // All counts go out ahead of the arrays, so that Read can check the whole size before it
  // allocates anything. The vertex count is right only because the conversion above has already
  // filled m_verts. The layout written is the newer one even for a hatch that came from an old
  // file.
  if (!WriteBase(s) || !s->WriteString(m_name) || !s->WriteU8(m_first) || !s->WriteU8(m_solid) ||
      !s->WriteI16(m_word1) || !s->WriteI16(m_word2) || !s->WriteF64(m_angle) || !s->WriteF64(m_scale) ||
      !s->WriteU8(m_flag2) || !s->WriteF64(m_factor) || !s->WriteI32(static_cast<int32_t>(m_verts.size())) ||
      !s->WriteI32(static_cast<int32_t>(m_loops.size())) || !s->WriteU32(static_cast<uint32_t>(m_seeds.size())) ||
      !s->WriteU16(static_cast<uint16_t>(m_lines.size())))
    return 0;
  for (const MPOINT& p : m_verts)
    if (!s->WriteF64(p.x) || !s->WriteF64(p.y) || !s->WriteF64(p.z)) return 0;
  for (int32_t n : m_loops)
    if (!s->WriteI32(n)) return 0;
  // Seed points lose their z here; Read sets it to 0.
  for (const MPOINT& p : m_seeds)
    if (!s->WriteF64(p.x) || !s->WriteF64(p.y)) return 0;
  for (const vdPatternLine& l : m_lines)
    if (!WriteLine(s, l)) return 0;
  return 1;
}

int CEntHatch::Read(CVecStream* s, CDrawing*) {
  // Cleared before the first read, so that a record that fails halfway does not leave the former
  // contents mixed with the new ones.
  m_seeds.clear();
  m_lines.clear();
  m_verts.clear();
  m_loops.clear();
  m_oldPath.clear();
  const uint32_t v = vdEngine().file_version;
  const bool old = v <= 630;
  if (old) s->reader_notes |= 1;
  if (!ReadBase(s)) return 0;
  // Old records place the paths through a target point stored straight after the base part; the
  // scale and rotation that go with it come at the very end.
  if (old && (!s->ReadF64(&m_oldTarget.x) || !s->ReadF64(&m_oldTarget.y) || !s->ReadF64(&m_oldTarget.z))) return 0;
  if (!s->ReadString(m_name, sizeof m_name) || !s->ReadU8(&m_first) || !s->ReadU8(&m_solid) ||
      !s->ReadI16(&m_word1) || !s->ReadI16(&m_word2) || !s->ReadF64(&m_angle) || !s->ReadF64(&m_scale) ||
      !s->ReadU8(&m_flag2) || !s->ReadF64(&m_factor))
    return 0;
  int32_t nverts = 0, nloops = 0, pathlen = 0;
  uint32_t nseeds = 0;
  uint16_t nlines = 0;
  // The two forms differ in their counts: the newer one has vertices then loops, the old one loops
  // then the byte length of the paths.
  if (!old && !s->ReadI32(&nverts)) return 0;
  if (!s->ReadI32(&nloops)) return 0;
  if (old && !s->ReadI32(&pathlen)) return 0;
  if (!s->ReadU32(&nseeds) || !s->ReadU16(&nlines)) return 0;
  // A negative count would turn into a huge size in the resize calls below.
  if (nverts < 0 || nloops < 0 || pathlen < 0) return 0;
  // Old seed points carry three doubles, newer ones two.
  const int64_t seed_bytes = (old ? 24 : 16) * static_cast<int64_t>(nseeds);
  // Checked before any allocation, in 64-bit arithmetic so that large counts cannot wrap. Four
  // vertices, one loop, no seeds and one pattern line need 96 + 4 + 114 = 214 bytes. In the old
  // form the loop count adds nothing, since the loops are inside the path bytes.
  if (!Fits(s, 24LL * nverts + (old ? 0 : 4LL * nloops) + pathlen + seed_bytes + kPatternLineBytes * nlines)) return 0;
  if (old) {
    m_oldPath.resize(static_cast<size_t>(pathlen));
    if (pathlen && !s->Read(m_oldPath.data(), pathlen)) return 0;
  } else {
    m_verts.resize(static_cast<size_t>(nverts));
    for (MPOINT& p : m_verts)
      if (!s->ReadF64(&p.x) || !s->ReadF64(&p.y) || !s->ReadF64(&p.z)) return 0;
    m_loops.resize(static_cast<size_t>(nloops));
    for (int32_t& n : m_loops)
      if (!s->ReadI32(&n)) return 0;
  }
  m_seeds.resize(nseeds);
  for (MPOINT& p : m_seeds) {
    // Read just to step over it; without this the stream would be eight bytes off for the next
    // seed.
    double z;
    if (!s->ReadF64(&p.x) || !s->ReadF64(&p.y) || (old && !s->ReadF64(&z))) return 0;
    p.z = 0;
  }
  m_lines.resize(nlines);
  for (vdPatternLine& l : m_lines)
    if (!ReadLine(s, &l)) return 0;
  if (old) {
    // Versions before 628 have no scale and rotation, so the neutral values must be set here in
    // case the object held others.
    m_oldScale = 1;
    m_oldRotation = 0;
    if (v >= 628 && (!s->ReadF64(&m_oldScale) || !s->ReadF64(&m_oldRotation))) return 0;
    // The pivot is not in the file. It is taken from the paths now, and the later conversion turns
    // and scales about it.
    GetOldPathsCentre();
  } else {
    // The grip point is not stored either, so it is worked out again from the vertices.
    UpdateRef();
  }
  return 1;
}

int CEntHatch::GetExtents(CDrawing*, MPOINT* mn, MPOINT* mx) {
  // This also covers an old hatch whose paths are not converted yet: it has no vertices and
  // therefore reports no extents.
  if (m_verts.size() < 2) return 0;
  *mn = *mx = {m_verts[0].x, m_verts[0].y, 0};
  for (const MPOINT& p : m_verts) vdGrowExtents(mn, mx, {p.x, p.y, 0}, {p.x, p.y, 0});
  return 1;
}

// ----------------------------------------------------------------- setters

int CEntHatch::SetBoundary(const MPOINT* pts, const int32_t* sizes, int loops) {
  int64_t total = 0;
  for (int i = 0; i < loops; ++i) total += sizes[i] > 0 ? sizes[i] : 0;
  m_verts.assign(pts, pts + total);
  m_loops.assign(sizes, sizes + (loops > 0 ? loops : 0));
  // A new boundary replaces any old paths. If they stayed, the next Write would convert them and
  // overwrite what was just set.
  m_oldPath.clear();
  // Works on the copy in m_verts, so the caller's world points are not changed. The mean must be
  // taken after this step, as m_ref is kept in the same coordinates as the vertices.
  vdWcsToOcsPoints(m_verts.data(), static_cast<int>(m_verts.size()), Normal());
  UpdateRef();
  SetModified(1);
  return 1;
}

void CEntHatch::PutSeedPoints(const MPOINT* pts, int count) {
  // A null pointer or a count of zero or less empties the list.
  if (count > 0 && pts) m_seeds.assign(pts, pts + count);
  else m_seeds.clear();
}

void CEntHatch::PutAngle(double a) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too. A
  // refused value leaves the angle and the modified mark alone.
  if (!(a >= -kAngleLimit && a <= kAngleLimit)) return;
  m_angle = a;
  SetModified(1);
}

void CEntHatch::PutScale(double s) {
  // The same negated form as in PutAngle, so NaN does not get through.
  if (!(s >= 1e-4 && s <= 1000)) return;
  m_scale = s;
  SetModified(1);
}

void CEntHatch::ShowProps(CDrawing*) {
  vdPropSink* w = vdGetPropSink();
  if (!w) return;
  w->AddHeader(28651);
  w->AddTextRow(451, 28732, m_name, true);
  w->AddRowDouble(452, 28663, m_angle * kVdToDeg, false);
  w->AddRowDouble(453, 28690, m_scale, false);
}

int CEntHatch::SetProp(CDrawing*, int id, const char* text) {
  // Null or non-numeric text becomes 0. As an angle that is accepted; as a scale it is below the
  // range and PutScale refuses it.
  const double v = std::strtod(text ? text : "", nullptr);
  vdPropSink* w = vdGetPropSink();
  if (id == 452) {
    // The row is in degrees and the field in radians: 45 becomes about 0.785.
    PutAngle(v * kVdToRad);
    // The row is filled from the field and not from the typed text, so after a refused value it
    // shows the one still in force. The id counts as handled either way.
    if (w) w->SetRowDouble(452, m_angle * kVdToDeg);
    return 1;
  }
  if (id == 453) {
    PutScale(v);
    if (w) w->SetRowDouble(453, m_scale);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- editing

int CEntHatch::GetGrip(int index, MPOINT* pt, int*) {
  if (index != 0) return 0;
  *pt = m_ref;
  return 1;
}

// Ends every transform. Without a display the change stays and the hatch is marked modified; with
// one, the changed hatch is drawn and then restored, so the drawing must come first. Only the
// vertices, grip point and pattern scale are restored, so a transform that touches another field
// has to extend Shape.
void CEntHatch::Finish(CDisplay* disp, const Shape& before) {
  if (!disp) {
    SetModified(1);
    return;
  }
  vdDrawPreview(disp, this);
  m_verts = before.verts;
  m_ref = before.ref;
  m_scale = before.scale;
}

void CEntHatch::Translate(double dx, double dy) {
  for (MPOINT& p : m_verts) {
    p.x += dx;
    p.y += dy;
  }
  m_ref.x += dx;
  m_ref.y += dy;
}

void CEntHatch::MoveGrip(CDisplay* disp, int index, double dx, double dy, double dz) {
  MoveGrips(disp, &index, 1, dx, dy, dz);
}

void CEntHatch::MoveGrips(CDisplay* disp, const int* idx, int count, double dx, double dy, double) {
  // Taken before the loop, since Finish needs the state from before the first shift.
  Shape s{m_verts, m_ref, m_scale};
  // Each listing of grip 0 shifts again: indexes {0, 0} with dx 5 move the hatch by 10. Other
  // indexes are ignored, and so is dz.
  for (int i = 0; i < count; ++i)
    if (idx[i] == 0) Translate(dx, dy);
  Finish(disp, s);
}

void CEntHatch::Move(CDisplay* disp, double dx, double dy, double dz) {
  int zero = 0;
  // Moving the whole hatch is the same as dragging its single grip.
  MoveGrips(disp, &zero, 1, dx, dy, dz);
}

namespace {

// Moves the loop vertices in their plane (each keeps its own z) and the grip point in full.
template <class Op> void MovePlanar(std::vector<MPOINT>& verts, MPOINT* ref, Op op) {
  for (MPOINT& p : verts) {
    // The operation sees a point with z 0 and only its x and y are taken back, so even a rotation
    // about a tilted axis cannot lift a vertex out of the plane.
    MPOINT q{p.x, p.y, 0};
    op(&q);
    p.x = q.x;
    p.y = q.y;
  }
  op(ref);
}

}  // namespace

void CEntHatch::Rotate(CDisplay* disp, const MPOINT* centre, double angle, const MPOINT* axis) {
  Shape s{m_verts, m_ref, m_scale};
  const MPOINT n = axis ? *axis : MPOINT{0, 0, 1};
  MovePlanar(m_verts, &m_ref, [&](MPOINT* q) { vdRotatePointOcs(q, centre, angle, n); });
  Finish(disp, s);
}

void CEntHatch::Scale(CDisplay* disp, const MPOINT* base, const MPOINT& f) {
  Shape s{m_verts, m_ref, m_scale};
  // No base point means scaling about the origin. With base x 1 and factor 3, x 4 becomes (4 - 1)
  // * 3 + 1 = 10.
  const MPOINT b = base ? *base : MPOINT{};
  for (MPOINT& p : m_verts) {
    p.x = (p.x - b.x) * f.x + b.x;
    p.y = (p.y - b.y) * f.y + b.y;
  }
  m_ref = {(m_ref.x - b.x) * f.x + b.x, (m_ref.y - b.y) * f.y + b.y, (m_ref.z - b.z) * f.z + b.z};
  m_scale *= f.x;
  Finish(disp, s);
}

void CEntHatch::Mirror(CDisplay* disp, double slope, double intercept, const MPOINT* plane) {
  Shape s{m_verts, m_ref, m_scale};
  MovePlanar(m_verts, &m_ref, [&](MPOINT* q) { vdMirrorPointOcs(q, slope, intercept, MirrorPlane(plane)); });
  Finish(disp, s);
}

// ------------------------------------------------------------- old paths

namespace {

// A bounded reader over the old path bytes (they come from the file).
class PathReader {
 public:
  // Holds a reference, so the byte vector must neither change nor go away while reading goes on.
  // ConvertOldPaths respects this by calling SetBoundary, which clears the bytes, after its last
  // read.
  explicit PathReader(const std::vector<uint8_t>& b) : b_(b) {}
  template <class T>
  bool Get(T* v) {
    if (pos_ + sizeof(T) > b_.size()) return false;
    std::memcpy(v, b_.data() + pos_, sizeof(T));  // little-endian, as stored
    pos_ += sizeof(T);
    return true;
  }
  bool Skip(size_t n) {
    // Compared with what is left and not by adding to pos_, because a large n could make the sum
    // wrap. pos_ never passes the size, so the subtraction cannot go below zero.
    if (n > b_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  size_t Left() const { return b_.size() - pos_; }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

// The flattened points of all the loops of one hatch, at most.
constexpr size_t kMaxPathPoints = 499999;

// The quality of the loops: the curve quality setting, halved above 9.
int LoopQuality() {
  const int q = vdGlobalSettings().curve_quality;
  // 9 stays 9, but 10 becomes 5 and 16 becomes 8.
  return q > 9 ? q / 2 : q;
}

// An arc edge, flattened in the loop's plane; the room grows until the whole
// sweep fits (a fine quality or a flat ellipse) or the loops' room is used up.
void AddArc(std::vector<MPOINT>* out, const vdArcRecord& arc, int q, std::vector<MPOINT>* buf) {
  // The inner min keeps the unsigned subtraction from wrapping when the list is already over the
  // limit.
  const size_t room = kMaxPathPoints - std::min(kMaxPathPoints, out->size());
  if (room == 0) return;
  // A first guess that suits ordinary arcs: quality 8 gives room for 40 points, then 80, then 160
  // as long as the generator reports that the sweep did not fit.
  size_t capacity = std::min(room, 4 * static_cast<size_t>(std::max(q, 1)) + 8);
  int n = 0;
  for (;;) {
    if (buf->size() < capacity + 3) buf->resize(capacity + 3);
    // Once the capacity equals the remaining room there is no further try, and the points that did
    // fit are used.
    if (vdGenArcPoints(arc, q, buf->data(), &n, static_cast<int>(capacity), {0, 0, 1}) || capacity >= room) break;
    capacity = std::min(room, capacity * 2);
  }
  for (int i = 0; i < n && out->size() < kMaxPathPoints; ++i) out->push_back((*buf)[static_cast<size_t>(i)]);
}

// A spline edge through a temporary spline polyline of its degree and rationality.
void AddSpline(std::vector<MPOINT>* out, int32_t degree, bool rational, std::vector<double> knots,
               const std::vector<vdVertex>& control, int q) {
  // Too little for a curve: the edge adds no points, but it does not count as a read failure.
  if (degree < 1 || control.size() < 2) return;
  CEntPolyline spline(0, 0);
  spline.EditExtra().degree = static_cast<uint32_t>(degree);
  spline.m_rational = rational ? 1 : 0;
  spline.EditExtra().knots = std::move(knots);
  spline.SetVertices(control.data(), static_cast<int>(control.size()), false);
  const size_t room = kMaxPathPoints - std::min(kMaxPathPoints, out->size());
  // Quality 8 and four control points give 1 + 32 = 33 places and one spare. EvalSpline is told
  // about 33, which leaves the last slot for the end point added below.
  std::vector<MPOINT> buf(std::min<size_t>(room, 1 + control.size() * static_cast<size_t>(q)) + 1);
  int n = 0;
  spline.EvalSpline(q, buf.data(), &n, static_cast<int>(buf.size()) - 1);
  // The curve ends on its last control point (clamped knots).
  if (n > 0) buf[static_cast<size_t>(n++)] = {control.back().x, control.back().y, 0};
  for (int i = 0; i < n && out->size() < kMaxPathPoints; ++i) out->push_back(buf[static_cast<size_t>(i)]);
}

}  // namespace

// Walks the path bytes one path at a time, each giving at most one loop. Any failed read or
// impossible count clears ok and ends the walk; loops found until then, and the points of complete
// edges in the broken path, are still used, with 0 as the result.
int CEntHatch::ConvertOldPaths(std::vector<MPOINT>* pts_out, std::vector<int32_t>* sizes_out) {
  std::vector<MPOINT> pts;
  std::vector<int32_t> sizes;
  PathReader r(m_oldPath);
  const int q = LoopQuality();
  bool ok = true;
  // Room for the flattened points of a polyline path, taken once for all the paths:
  // a hatch of many small islands would otherwise clear the whole room for each.
  std::vector<MPOINT> flat, arcPoints;
  // Fewer than four bytes cannot hold another flags word, so such a remainder ends the walk
  // without being an error.
  while (ok && r.Left() >= 4 && pts.size() < kMaxPathPoints) {
    const size_t first = pts.size();
    uint32_t flags;
    ok = r.Get(&flags);
    // Bit 2 set means the path is one polyline; otherwise it is a list of separate edges.
    if (ok && (flags & 2)) {
      int16_t has_bulges;
      uint16_t closed;
      int32_t n;
      // Sixteen bytes, an x and a y, are the least a vertex can take, so this bounds n before the
      // loop. Where bulges add eight more bytes each, a count that is too large fails in Get.
      ok = r.Get(&has_bulges) && r.Get(&closed) && r.Get(&n) && n >= 0 &&
           static_cast<size_t>(n) <= r.Left() / 16;
      std::vector<MPOINT> pairs;
      for (int32_t i = 0; ok && i < n; ++i) {
        double x, y, b = 0;
        ok = r.Get(&x) && r.Get(&y) && (!has_bulges || r.Get(&b));
        // The generator wants two entries per vertex: the position, then the bulge in the x of the
        // second.
        pairs.push_back({x, y, 0});
        pairs.push_back({b, 0, 0});
      }
      if (ok && n > 0) {
        if (flat.empty()) flat.resize(kMaxPathPoints + 3);
        int m = 0;
        vdGenBulgePolylinePoints(pairs.data(), n, closed ? 1 : 0, q, flat.data(), &m,
                                 static_cast<int>(kMaxPathPoints - pts.size()));
        pts.insert(pts.end(), flat.begin(), flat.begin() + m);
      }
    } else if (ok) {
      int32_t edges;
      ok = r.Get(&edges) && edges >= 0;
      // An excessive edge count does no harm, since each turn needs at least a type byte and the
      // loop stops when the bytes run out.
      for (int32_t e = 0; ok && e < edges; ++e) {
        uint8_t type;
        ok = r.Get(&type);
        if (!ok) break;
        if (type == 1) {
          double v[4];
          for (double& d : v) ok = ok && r.Get(&d);
          if (ok) {
            // Both ends are added, so corners shared by neighbouring edges appear twice: a square
            // of four line edges gives eight points.
            pts.push_back({v[0], v[1], 0});
            pts.push_back({v[2], v[3], 0});
          }
        } else if (type == 2 || type == 3) {
          // An arc record: centre x, y, z, the two radii, start angle, signed
          // sweep, rotation and the closed-to-centre flag.
          double v[9];
          for (double& d : v) ok = ok && r.Get(&d);
          if (!ok) break;
          vdArcRecord arc;
          arc.centre = {v[0], v[1], v[2]};
          arc.r1 = v[3];
          arc.r2 = v[4];
          arc.start = v[5];
          arc.sweep = v[6];
          arc.rotation = v[7];
          arc.pie = v[8] != 0 ? 1 : 0;
          // An arc without two positive radii is stepped over; its 72 bytes are already read, so
          // the next edge starts in the right place.
          if (arc.r1 > 0 && arc.r2 > 0) AddArc(&pts, arc, q, &arcPoints);
        } else if (type == 4) {
          int32_t degree = 0, nknots = 0, ncontrol = 0;
          int16_t rational = 0, periodic = 0;
          ok = r.Get(&degree) && r.Get(&rational) && r.Get(&periodic) && r.Get(&nknots) && r.Get(&ncontrol) &&
               nknots >= 0 && ncontrol >= 0 && static_cast<size_t>(nknots) <= r.Left() / 8;
          // The count is used only if it passed the check; a failed one must not decide the size
          // of the allocation.
          std::vector<double> knots(ok ? static_cast<size_t>(nknots) : 0);
          for (double& k : knots) ok = ok && r.Get(&k);
          // This must wait until the knots are read, because Left() still includes them before
          // that.
          ok = ok && static_cast<size_t>(ncontrol) <= r.Left() / 16;
          std::vector<vdVertex> control;
          for (int32_t i = 0; ok && i < ncontrol; ++i) {
            vdVertex cv;
            // Stays at 1 when the spline is not rational, as no weight is stored then.
            cv.bulge = 1;  // the weight
            ok = r.Get(&cv.x) && r.Get(&cv.y) && (!rational || r.Get(&cv.bulge));
            control.push_back(cv);
          }
          if (ok) AddSpline(&pts, degree, rational != 0, std::move(knots), control, q);
        } else {
          // The length of an unknown edge is unknown too, so nothing after it could be located.
          ok = false;  // an edge kind the paths never hold
        }
      }
    }
    int32_t tail;
    // Each path closes with a count and that many 4-byte values. They are not used, but must be
    // passed to reach the next path.
    ok = ok && r.Get(&tail) && tail >= 0 && r.Skip(4 * static_cast<size_t>(tail));
    // Line edges are added without looking at the limit, so the excess is cut here. It has to
    // happen before the loop size is taken, or the sizes would add up to more than the points.
    if (pts.size() > kMaxPathPoints) pts.resize(kMaxPathPoints);
    if (pts.size() > first) sizes.push_back(static_cast<int32_t>(pts.size() - first));
  }
  for (MPOINT& p : pts) p.z = 0;  // the loops lie in the hatch's plane
  // Asked for sizes, the function stops before placement: the points stay in the paths' own
  // coordinates and the hatch does not change. GetOldPathsCentre depends on this, as it runs
  // before there is a pivot.
  if (sizes_out) {
    if (pts_out) *pts_out = pts;
    *sizes_out = sizes;
    return ok ? 1 : 0;
  }
  // Place the loops: about the pivot, turned and scaled, onto the target point.
  const double c = std::cos(m_oldRotation), sn = std::sin(m_oldRotation);
  for (MPOINT& p : pts) {
    double x = (p.x - m_oldPivot.x) * m_oldScale, y = (p.y - m_oldPivot.y) * m_oldScale;
    // With pivot (2,1), scale 2, a quarter turn and target (10,10), the point (3,1) is first (2,0)
    // from the pivot and ends at (10,12).
    p = {m_oldTarget.x + x * c - y * sn, m_oldTarget.y + x * sn + y * c, m_oldTarget.z};
  }
  // SetBoundary expects world points and takes them back into the plane itself, so this step
  // cannot be left out. It also means that pts_out receives world points.
  vdOcsToWcsPoints(pts.data(), static_cast<int>(pts.size()), Normal());
  SetBoundary(pts.data(), sizes.data(), static_cast<int>(sizes.size()));
  if (pts_out) *pts_out = pts;
  return ok ? 1 : 0;
}

void CEntHatch::GetOldPathsCentre() {
  std::vector<MPOINT> pts;
  std::vector<int32_t> sizes;
  ConvertOldPaths(&pts, &sizes);
  double x = 0, y = 0;
  size_t n = 0, at = 0;
  for (int32_t sz : sizes) {
    // Leaves out the last point of each loop, which in a closed one repeats the first. The square
    // (0,0), (4,0), (4,4), (0,4), (0,0) so gives (2,2) and not (1.6,1.6).
    for (int32_t i = 0; i + 1 < sz; ++i) {
      x += pts[at + static_cast<size_t>(i)].x;
      y += pts[at + static_cast<size_t>(i)].y;
      ++n;
    }
    at += static_cast<size_t>(sz);
  }
  // Paths that give no points leave the pivot at the origin instead of dividing by zero.
  m_oldPivot = {n ? x / static_cast<double>(n) : 0, n ? y / static_cast<double>(n) : 0, pts.empty() ? 0 : pts[0].z};
}

// ------------------------------------------------------------ layer factory

CEntHatch* CLayer::NewHatch(uint32_t id) { return static_cast<CEntHatch*>(AppendEntity(new CEntHatch(id))); }

void vdRegisterHatchType() {
  // The hatch starts with id 0 and default fields, and has no boundary until Read fills it.
  vdRegisterEntityType(kEntHatch, [](CDrawing*) -> CEntity* { return new CEntHatch(0); });
}
