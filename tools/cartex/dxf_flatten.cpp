// Flattening of one DXF entity into primitives of the parsed drawing.
#include <cmath>
#include <cstdio>

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_sampling.h"

namespace lumetra::cartex {
namespace {

// Turns the collected values of one entity into primitives, or into a block reference for the
// caller to place. FlattenEntity is the way in: it calls FlattenByKind, which picks a path by the
// kind string, then refuses results with non-finite values and stamps the common properties on
// what is left. Kinds stored in the entity's own plane go through the DxfOcs made from the
// extrusion, as the last step after curves are expanded. The outcome is told by flags: drawn, a
// skipCode, or unsupported; a result with none of them is an entity that had nothing to draw.
constexpr double kDeg = M_PI / 180.0;

DxfXyz Cross(const DxfXyz& a, const DxfXyz& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, so nothing is divided by zero.
DxfXyz Normalised(const DxfXyz& v) {
  double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? DxfXyz{v.x / l, v.y / l, v.z / l} : v;
}
// The tolerance is absolute and per axis. A NaN coordinate never compares as the same, so such a
// point is kept by the callers here and reaches the finite check.
bool Same(const DxfXyz& a, const DxfXyz& b) {
  return std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12 && std::fabs(a.z - b.z) < 1e-12;
}

// Fills only layer and colour. Linetype, lineweight, visibility and extended data are added to
// every primitive at once by Stamp, so a new path need not copy them.
template <typename P>
P Primitive(const DxfEntityFields& f) {
  P p;
  p.layer = f.layer;
  p.color = f.color;
  return p;
}

std::string TrimText(const std::string& s) {
  // The two ends are trimmed differently: at the back only line ends and spaces go, while at the
  // front any whitespace does.
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == '\r' || s[e - 1] == '\n' || s[e - 1] == ' ')) --e;
  size_t b = 0;
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b, e - b);
}

void FlattenText(DxfEntityFields& f, DxfFlatEntity& flat, const DxfOcs& ocs) {
  if (!(f.hasPointX && f.hasPointY)) return;
  if (f.kind == "ATTRIB" && (f.flags & 1)) {
    flat.skipCode = "ATTRIB_INVISIBLE";
    return;
  }
  std::string content = f.textMore + f.text;
  content = f.kind == "MTEXT" ? MtextToPlain(content) : TrimText(content);
  // An empty text is drawn only when it carries extended data: a feature code
  // given to an empty text must come back with the drawing.
  if (content.empty() && f.xdata.empty()) return;
  DxfText t = Primitive<DxfText>(f);
  t.text = content;
  t.position = f.point;
  t.height = f.hasTextHeight ? f.textHeight : 0.0;
  if (f.kind == "MTEXT") {
    // An attachment below 1 counts as 1, and one above 9 gets alignment 0. The table yields column
    // + 3 * row, with rows counted from the bottom: 1 (top left) becomes 0 + 3 * 2 = 6, and 5
    // (middle centre) becomes 4. The same numbering is used for TEXT below.
    int a = f.int71 < 1 ? 1 : f.int71;
    static const int kAttach[10] = {0, 6, 7, 8, 3, 4, 5, 0, 1, 2};
    t.alignment = a > 9 ? 0 : kAttach[a];
    // A direction vector wins over the rotation angle: (0, 1) gives 90 degrees.
    t.rotation = f.hasPoint2X ? std::atan2(f.point2.y, f.point2.x) / kDeg : f.rotation;
  } else {
    // The vertical justification is in group 74 for ATTRIB but in group 73 for TEXT.
    int h = f.int72, v = f.kind == "ATTRIB" ? f.int74 : f.int73;
    // The second point is the anchor for centred, right and middle text, and for left text with a
    // vertical justification. Aligned (3) and fit (5) use it as the far end of the baseline, so
    // they stay at the first point with the default alignment.
    bool second = f.hasPoint2X && f.hasPoint2Y && ((h != 0 && h != 3 && h != 5) || (h == 0 && v != 0));
    if (second) {
      t.position = {f.point2.x, f.point2.y, f.hasPoint2Z ? f.point2.z : f.point.z};
      int hc = h == 1 ? 1 : h == 2 ? 2 : 0;
      int vc = v == 2 ? 1 : v == 3 ? 2 : 0;
      // Right (2) with top (3) gives 2 + 3 * 2 = 8. Horizontal value 4 means the middle of the
      // text both ways and is 4 whatever the vertical value says.
      t.alignment = h == 4 ? 4 : hc + 3 * vc;
    }
    t.rotation = f.rotation;
    if (!ocs.plain) {
      t.position = CarryThroughOcs(ocs, t.position);
      // The baseline direction is carried as a vector and measured again. In a mirrored plane 30
      // degrees becomes (-cos 30, sin 30), which is 150 degrees.
      DxfXyz d = CarryThroughOcs(ocs, {std::cos(f.rotation * kDeg), std::sin(f.rotation * kDeg), 0});
      t.rotation = std::atan2(d.y, d.x) / kDeg;
    }
  }
  flat.texts.push_back(std::move(t));
  flat.drawn = true;
}

void FlattenCircleOrArc(DxfEntityFields& f, DxfFlatEntity& flat, const DxfOcs& ocs, bool arc) {
  if (!(f.hasPointX && f.hasPointY)) return;
  // NaN would fail the "greater than zero" test below and leave without a code, so it is caught
  // first. A zero or negative radius draws nothing and is not reported.
  if (std::isnan(f.real40)) {
    flat.skipCode = kDxfNonFiniteCode;
    return;
  }
  if (!(f.real40 > 0)) return;
  double r = f.real40;
  // A circle stays a circle when its plane is parallel to the drawing's. In a tilted plane it is
  // sampled into a polyline instead, since DxfCircle and DxfArc have no field for a plane.
  if (ocs.plain || ocs.mirrored) {
    DxfXyz c = ocs.plain ? f.point : CarryThroughOcs(ocs, f.point);
    if (arc) {
      DxfArc a = Primitive<DxfArc>(f);
      a.center = c;
      a.radius = r;
      // Flipping x turns an angle a into 180 - a and reverses the sense of rotation, so start and
      // end also change places: an arc from 0 to 90 becomes one from 90 to 180.
      a.startAngle = ocs.plain ? f.startAngle : 180 - f.endAngle;
      a.endAngle = ocs.plain ? f.endAngle : 180 - f.startAngle;
      flat.arcs.push_back(std::move(a));
    } else {
      DxfCircle ci = Primitive<DxfCircle>(f);
      ci.center = c;
      ci.radius = r;
      flat.circles.push_back(std::move(ci));
    }
    flat.drawn = true;
    return;
  }
  std::vector<DxfXyz> pts;
  if (arc) {
    // The end angle can be below the start, as in an arc from 350 to 10 degrees, so the plain
    // difference cannot serve as the sweep.
    double sweep = RaisedAboveZero((f.endAngle - f.startAngle) * kDeg, 2 * M_PI);
    SampleArc(pts, f.point.x, f.point.y, r, f.startAngle * kDeg, sweep, f.point.z, f.point.z, true);
  } else {
    SampleArc(pts, f.point.x, f.point.y, r, 0, 2 * M_PI, f.point.z, f.point.z, true);
    // The last sample of a full turn repeats the first. It is dropped because the polyline is
    // emitted closed.
    pts.pop_back();
  }
  for (auto& p : pts) p = CarryThroughOcs(ocs, p);
  EmitPolyline(flat, std::move(pts), !arc, false);
}

void FlattenInsert(DxfEntityFields& f, DxfFlatEntity& flat, const DxfOcs& ocs) {
  if (f.name.empty() || !(f.hasPointX && f.hasPointY)) return;
  flat.isBlockReference = flat.drawn = true;
  flat.blockName = f.name;
  flat.insertion = CarryThroughOcs(ocs, f.point);
  flat.scale = {f.scaleX, f.scaleY, f.scaleZ};
  flat.rotation = f.rotation;
  // Mirroring after scaling and turning equals a scale with x and z negated, followed by the
  // opposite turn. A mirrored reference therefore needs no frame and keeps the plain one.
  if (ocs.mirrored) {
    flat.scale.x = -flat.scale.x;
    flat.scale.z = -flat.scale.z;
    flat.rotation = -flat.rotation;
  } else if (!ocs.plain) {
    // Tilted: the block is scaled, turned and placed in the plane's own
    // coordinates, then carried into the plane (arbitrary axis algorithm).
    flat.insertion = f.point;
    flat.frame = ocs;
  }
  // For an INSERT, the flags field carries the column count and int71 the row count. An absent,
  // zero or negative count becomes 1, so the block is placed at least once.
  flat.columns = f.flags < 2 ? 1 : f.flags;
  flat.rows = f.int71 < 2 ? 1 : f.int71;
  flat.columnSpacing = f.columnSpacing;
  flat.rowSpacing = f.rowSpacing;
}

// Overwrites these fields in each primitive but leaves layer and colour as the flattening set
// them.
template <typename P>
void Stamp(std::vector<P>& prims, const DxfEntityCommon& c) {
  for (auto& p : prims) {
    p.linetype = c.linetype;
    p.linetypeScale = c.linetypeScale;
    p.lineweight = c.lineweight;
    p.invisible = c.invisible;
    p.xdata = c.xdata;
  }
}

}  // namespace

// Builds the entity's axes from its extrusion by DXF's arbitrary axis algorithm. The length of the
// vector does not matter, and a near-zero one counts as the default plane.
DxfOcs MakeDxfOcs(const DxfXyz& n0) {
  DxfOcs o;
  double len = std::sqrt(n0.x * n0.x + n0.y * n0.y + n0.z * n0.z);
  if (len < 1e-12) return o;
  DxfXyz n{n0.x / len, n0.y / len, n0.z / len};
  // Straight up and straight down are settled exactly, without rounding. The axes for straight
  // down are those the general rule below would give; the mirrored flag lets callers keep circles,
  // arcs and references in simple form.
  if (std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12) {
    if (n.z > 0) return o;
    o.plain = false;
    o.mirrored = true;
    o.xAxis = {-1, 0, 0};
    o.yAxis = {0, 1, 0};
    o.zAxis = {0, 0, -1};
    return o;
  }
  o.plain = false;
  // The 1/64 limit is part of the algorithm and must stay as it is, or x axes would differ from
  // those the file was written with. For n = (1, 0, 0) the x axis is Z x n = (0, 1, 0) and the y
  // axis (0, 0, 1), so local (2, 3, 0) lands at (0, 2, 3).
  bool nearZ = std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64;
  o.xAxis = Normalised(Cross(nearZ ? DxfXyz{0, 1, 0} : DxfXyz{0, 0, 1}, n));
  o.yAxis = Normalised(Cross(n, o.xAxis));
  o.zAxis = n;
  return o;
}

// A pure change of axes with no translation, so it serves for directions as well as points.
DxfXyz CarryThroughOcs(const DxfOcs& o, const DxfXyz& p) {
  if (o.plain) return p;
  return {p.x * o.xAxis.x + p.y * o.yAxis.x + p.z * o.zAxis.x, p.x * o.xAxis.y + p.y * o.yAxis.y + p.z * o.zAxis.y,
          p.x * o.xAxis.z + p.y * o.yAxis.z + p.z * o.zAxis.z};
}

// Adds one polyline to flat, or a single point when all vertices coincide. Layer and colour come
// from refLayer and refColor, which must be set before the call.
void EmitPolyline(DxfFlatEntity& flat, std::vector<DxfXyz> pts, bool closed, bool dedupe) {
  if (dedupe) {
    std::vector<DxfXyz> kept;
    for (const auto& p : pts)
      if (kept.empty() || !Same(kept.back(), p)) kept.push_back(p);
    // A closed outline must not repeat its first vertex at the end, since the closed flag already
    // joins them: A, B, C, A is stored as A, B, C.
    if (closed && kept.size() > 2 && Same(kept.back(), kept.front())) kept.pop_back();
    pts = std::move(kept);
  }
  bool degenerate = pts.size() < 2;
  if (!degenerate) {
    degenerate = true;
    for (const auto& p : pts) degenerate = degenerate && Same(p, pts.front());
  }
  DxfEntityCommon base;
  base.layer = flat.refLayer;
  base.color = flat.refColor;
  if (degenerate) {
    // With no points, drawn is left as it was.
    if (pts.empty()) return;
    DxfPoint p;
    static_cast<DxfEntityCommon&>(p) = base;
    p.position = pts.front();
    flat.points.push_back(std::move(p));
  } else {
    DxfPolyline pl;
    static_cast<DxfEntityCommon&>(pl) = base;
    pl.vertices = std::move(pts);
    pl.closed = closed;
    flat.polylines.push_back(std::move(pl));
  }
  flat.drawn = true;
}

// Kinds that are known but not drawn; FlattenByKind reports them under their own name, while an
// unknown kind is marked unsupported. REGION is listed too, but FlattenByKind tests for it
// earlier, so the order of the tests there matters.
bool IsSkippedKind(const std::string& kind) {
  static const std::unordered_set<std::string> kinds = {
      "ATTDEF",  "IMAGE",   "VIEWPORT", "OLE2FRAME", "OLEFRAME", "SECTIONOBJECT", "RAY", "XLINE", "WIPEOUT",
      "REGION",  "BODY",    "3DSOLID",  "SURFACE",   "LIGHT",    "SUN",           "TABLE", "DICTIONARY",
      "ACAD_PROXY_ENTITY", "SEQEND", "VERTEX", "MPOLYGON", "UNDERLAY", "PDFUNDERLAY", "DWFUNDERLAY",
      "DGNUNDERLAY", "SHAPE"};
  return kinds.count(kind) != 0;
}

// Strips MTEXT formatting in one pass, then joins runs of blanks. Braces only group formatting and
// are dropped unless escaped.
std::string MtextToPlain(const std::string& s) {
  std::string out;
  size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '{' || c == '}') continue;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A lone backslash at the end of the text is dropped.
    if (i + 1 >= n) break;
    char d = s[i + 1];
    if (d == '\\' || d == '{' || d == '}') {
      out.push_back(d);
      ++i;
    } else if (d == 'P' || d == 'X' || d == '~') {
      out.push_back(' ');
      ++i;
    } else if (d == 'K' || d == 'L' || d == 'N' || d == 'O' || d == 'k' || d == 'l' || d == 'o') {
      ++i;
    } else if ((d == 'U' || d == 'u') && i + 2 < n && s[i + 2] == '+') {
      // Only the backslash is written here; the loop then copies "U+" and its digits as ordinary
      // characters.
      out.push_back('\\');  // the escape stays for the later text decoding
    } else if (d == 'S') {
      size_t k = i + 2;
      // A stacked fraction is kept on one line: "\S1#2;" gives "1/2".
      for (; k < n && s[k] != ';'; ++k) out.push_back(s[k] == '^' || s[k] == '#' ? '/' : s[k]);
      i = k;
    } else {
      // Other codes take an argument up to a semicolon, so "\H2.5;Text" leaves "Text". Without a
      // semicolon the rest of the text is taken as the argument.
      size_t k = i + 2;
      while (k < n && s[k] != ';') ++k;
      i = k;
    }
  }
  std::string collapsed;
  for (char c : out) {
    bool blank = c == ' ' || c == '\t';
    if (blank && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed.push_back(blank ? ' ' : c);
  }
  return TrimText(collapsed);
}

// Chooses the flattening for the entity's kind. It changes f, because a polyline's pending vertex
// is flushed into the lists first.
DxfFlatEntity FlattenByKind(DxfEntityFields& f) {
  DxfFlatEntity flat;
  flat.refLayer = f.layer;
  flat.refColor = f.color;
  const std::string& k = f.kind;
  // VERTEX and SEQEND are parts of a polyline rather than entities of their own, so they get no
  // skip code here or further down.
  if (f.paperSpace && k != "VERTEX" && k != "SEQEND") {
    flat.skipCode = "PAPERSPACE";
    return flat;
  }
  DxfOcs ocs = MakeDxfOcs(f.extrusion);
  if (k == "LINE") {
    // LINE and POINT are stored in drawing coordinates even when they have an extrusion, so ocs is
    // not applied to them. A line without a second z is level with its start.
    if (f.hasPointX && f.hasPointY && f.hasPoint2X && f.hasPoint2Y) {
      DxfLine l = Primitive<DxfLine>(f);
      l.start = f.point;
      l.end = {f.point2.x, f.point2.y, f.hasPoint2Z ? f.point2.z : f.point.z};
      flat.lines.push_back(std::move(l));
      flat.drawn = true;
    }
  } else if (k == "LWPOLYLINE") {
    // The vertex still being collected has to be stored before the lists are read, or the last one
    // would be missing.
    FlushLwVertex(f);
    if (!AllFiniteDxfReals(f.lwBulges)) {
      flat.skipCode = kDxfNonFiniteCode;
    } else if (f.lwVertices.size() >= 2) {
      bool closed = (f.flags & 1) != 0;
      // Bulges describe arcs in the entity's own plane, so they are expanded before the points are
      // carried out of it.
      auto pts = ExpandBulges(f.lwVertices, f.lwBulges, closed);
      for (auto& p : pts) p = CarryThroughOcs(ocs, p);
      EmitPolyline(flat, std::move(pts), closed, false);
    }
  } else if (k == "POLYLINE") {
    FlushPolylineVertex(f);
    // Bits 64 and 16 are tested first because in those polylines the vertices describe faces or a
    // grid, not one path.
    if (f.flags & 64) return FlattenPolyface(f, std::move(flat));
    if (f.flags & 16) return FlattenPolygonMesh(f, std::move(flat));
    if (!(f.flags & 8) && !AllFiniteDxfReals(f.bulges)) {  // a 3D polyline has no bulges
      flat.skipCode = kDxfNonFiniteCode;
    } else if (f.vertices.size() >= 2) {
      bool closed = (f.flags & 1) != 0;
      std::vector<DxfXyz> pts = f.vertices;
      // Bit 8 marks a 3D polyline, whose vertices are already in drawing coordinates.
      if (!(f.flags & 8)) {
        pts = ExpandBulges(f.vertices, f.bulges, closed);
        for (auto& p : pts) p = CarryThroughOcs(ocs, p);
      }
      EmitPolyline(flat, std::move(pts), closed, false);
    }
  } else if (k == "CIRCLE" || k == "ARC") {
    FlattenCircleOrArc(f, flat, ocs, k == "ARC");
  } else if (k == "POINT") {
    if (f.hasPointX && f.hasPointY) {
      DxfPoint p = Primitive<DxfPoint>(f);
      p.position = f.point;
      flat.points.push_back(std::move(p));
      flat.drawn = true;
    }
  } else if (k == "TEXT" || k == "MTEXT" || k == "ATTRIB") {
    FlattenText(f, flat, ocs);
  } else if (k == "INSERT") {
    FlattenInsert(f, flat, ocs);
  } else if (k == "DIMENSION" || k == "ARC_DIMENSION") {
    if (!f.name.empty()) {
      // A dimension is drawn through its prepared block, placed with the default insertion, scale
      // and rotation. The name alone makes it count as drawn, so a block that cannot be found has
      // to be reported later.
      flat.isBlockReference = flat.reportMissingBlock = flat.drawn = true;
      flat.blockName = f.name;
    } else {
      flat.skipCode = "DIMENSION_WITHOUT_BLOCK";
    }
  } else if (k == "ACAD_TABLE") {
    return FlattenTable(f, std::move(flat));
  } else if (k == "SPLINE" || k == "HELIX") {
    return FlattenSpline(f, std::move(flat));
  } else if (k == "MLINE") {
    return FlattenMline(f, std::move(flat));
  } else if (k == "MESH") {
    return FlattenMesh(f, std::move(flat));
  } else if (k == "TOLERANCE") {
    return FlattenTolerance(f, std::move(flat));
  } else if (k == "ELLIPSE") {
    return FlattenEllipse(f, std::move(flat));
  } else if (k == "HATCH") {
    return FlattenHatch(f, std::move(flat), ocs);
  } else if (k == "LEADER") {
    return FlattenLeader(f, std::move(flat));
  } else if (k == "MULTILEADER" || k == "MLEADER") {
    return FlattenMultiLeader(f, std::move(flat));
  } else if (k == "SOLID" || k == "TRACE" || k == "3DFACE") {
    return FlattenSolidOutline(f, std::move(flat), ocs);
  } else if (k == "REGION") {
    return FlattenRegion(f, std::move(flat));
  } else if (IsSkippedKind(k)) {
    if (k != "VERTEX" && k != "SEQEND") flat.skipCode = k;
  } else {
    flat.unsupported = true;
    flat.kind = k;
  }
  return flat;
}

namespace {

bool Finite(const DxfXyz& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// An empty list passes, so an entity with no primitives is not refused.
template <typename P, typename Test>
bool AllOf(const std::vector<P>& prims, Test test) {
  for (const auto& p : prims)
    if (!test(p)) return false;
  return true;
}

}  // namespace

// A refused entity is named on standard error; after a few, only counted.
void NoticeNonFiniteDxfEntity(const std::string& kind, const std::string& handle, const std::string& layer) {
  // The count runs for the whole process, not per drawing. Twenty entities are named, the next
  // call prints the closing line, and later calls print nothing.
  static int printed = 0;
  constexpr int kMaxNotices = 20;
  if (printed > kMaxNotices) return;
  if (printed++ == kMaxNotices) {
    std::fputs("WARNING reason=more entities with values that are not finite numbers: counted, not named\n", stderr);
    return;
  }
  std::fprintf(stderr, "WARNING entity=%s handle=%s layer=%s reason=a value that is not a finite number: left out\n",
               kind.c_str(), handle.empty() ? "none" : handle.c_str(), layer.c_str());
}

bool AllFiniteDxfReals(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Checks the geometry of finished primitives only. Bulges are gone by then, so they are tested
// before expansion.
bool IsFiniteDxfPrimitives(const DxfPrimitives& p) {
  auto ok = [](double v) { return std::isfinite(v); };
  return AllOf(p.lines, [](const DxfLine& l) { return Finite(l.start) && Finite(l.end); }) &&
         AllOf(p.polylines, [](const DxfPolyline& l) { return AllOf(l.vertices, Finite); }) &&
         AllOf(p.circles, [&](const DxfCircle& c) { return Finite(c.center) && ok(c.radius); }) &&
         AllOf(p.arcs, [&](const DxfArc& a) {
           return Finite(a.center) && ok(a.radius) && ok(a.startAngle) && ok(a.endAngle);
         }) &&
         AllOf(p.points, [](const DxfPoint& x) { return Finite(x.position); }) &&
         AllOf(p.texts, [&](const DxfText& t) { return Finite(t.position) && ok(t.height) && ok(t.rotation); });
}

DxfFlatEntity FlattenEntity(DxfEntityFields& f) {
  DxfFlatEntity flat = FlattenByKind(f);
  // A block reference has no primitives yet, so its placement values need a check of their own.
  bool finiteReference = !flat.isBlockReference ||
                         (Finite(flat.insertion) && Finite(flat.scale) && std::isfinite(flat.rotation) &&
                          std::isfinite(flat.columnSpacing) && std::isfinite(flat.rowSpacing));
  if (flat.skipCode == kDxfNonFiniteCode || !finiteReference || !IsFiniteDxfPrimitives(flat)) {
    NoticeNonFiniteDxfEntity(f.kind, f.handle, f.layer);
    // The result is replaced whole, which drops finite parts of the entity and clears drawn and
    // isBlockReference.
    DxfFlatEntity refused;
    refused.refLayer = f.layer;
    refused.refColor = f.color;
    refused.skipCode = kDxfNonFiniteCode;
    flat = std::move(refused);
  }
  DxfEntityCommon& c = flat.common;
  c.layer = f.layer;
  c.color = f.color;
  c.linetype = (f.linetype == "BYLAYER" || f.linetype == "ByLayer") ? std::string() : f.linetype;
  // A bad linetype scale does not refuse the entity: zero, negative and non-finite values become
  // 1.
  c.linetypeScale = f.linetypeScale > 0 && std::isfinite(f.linetypeScale) ? f.linetypeScale : 1.0;
  c.lineweight = f.lineweight;
  c.invisible = f.invisible;
  c.xdata = f.xdata;
  // Stamping follows the refusal above, since that replaces common along with the lists.
  flat.ForEachKind([&c](auto& list) { Stamp(list, c); });
  return flat;
}

}  // namespace lumetra::cartex
