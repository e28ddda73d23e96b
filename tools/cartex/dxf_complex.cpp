// Complex kinds read from the entity's raw pairs: ellipses, splines, multilines,
// solids, meshes, leaders, tolerances and tables.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/cartex/dxf_entities.h"
#include "tools/cartex/dxf_sampling.h"

namespace lumetra::cartex {
namespace {

double Real(const DxfPair& p) { return ParseDxfReal(p.value); }

// A group whose text holds no number reads as the group's default.
double RealOr(const DxfPair& p, double fallback) {
  // strtod leaves end at s when it converts nothing, which tells an empty or wordy value apart
  // from a real 0: "0" reads as 0, while "" or "abc" gives the fallback.
  const char* s = p.value.c_str();
  char* end = nullptr;
  std::strtod(s, &end);
  return end == s ? fallback : Real(p);
}

// The leader's arrow size: an override of the entity (extended data of "ACAD",
// DSTYLE list: 41 arrow size, 40 overall scale), else its dimension style's, else
// the drawing's.
double LeaderArrowSize(const DxfEntityFields& f, std::string style) {
  DxfHeader::DimArrow arrow;
  if (f.header) {
    arrow = f.header->dimArrow;
    // The style is taken by value because the lookup name is upper-cased in place. A style not in
    // the table keeps the drawing-wide arrow set just above.
    auto it = f.header->dimStyleArrows.find(UpperCaseInPlace(style));
    if (it != f.header->dimStyleArrows.end()) arrow = it->second;
  }
  for (const auto& app : f.xdata) {
    if (app.app != "ACAD") continue;
    const auto& g = app.groups;
    // An override is a 1070 group with the variable number followed directly by a 1040 group with
    // its value. Stepping by one group instead of two keeps the pairing right when other groups,
    // such as list names and braces, come in between.
    for (size_t i = 0; i + 1 < g.size(); ++i) {
      if (g[i].code != 1070 || g[i + 1].code != 1040) continue;
      int variable = ParseDxfInt(g[i].value, 0);
      double value = ParseDxfReal(g[i + 1].value);
      // A size of 0 is accepted, since it is how an entity turns its arrowhead off:
      // AddLeaderArrowhead draws nothing for it. A scale of 0 is ignored and the style's scale
      // stays. Size 2.5 with scale 2 gives 5.
      if (variable == 41 && value >= 0) arrow.size = value;
      else if (variable == 40 && value > 0) arrow.scale = value;
    }
  }
  return arrow.size * arrow.scale;
}

}  // namespace

// Adds a closed triangle with its point at tip and its base towards next, three times as long as
// it is wide. With tip (0,0,0), next (10,0,0), size 3 and normal +Z, the base corners are
// (3,0.5,0) and (3,-0.5,0).
void AddLeaderArrowhead(DxfFlatEntity& flat, const DxfXyz& tip, const DxfXyz& next, double size, DxfXyz normal,
                        double shortestSegment) {
  DxfXyz d{next.x - tip.x, next.y - tip.y, next.z - tip.z};
  double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The tests are written as negated comparisons so that a NaN size or length also returns here.
  // With shortestSegment 2 and size 3, a first segment of length 5 gets no arrowhead because it is
  // shorter than 6.
  if (!(size > 0) || !(len > 0) || !(len >= shortestSegment * size)) return;
  d = {d.x / len, d.y / len, d.z / len};
  DxfXyz w{normal.y * d.z - normal.z * d.y, normal.z * d.x - normal.x * d.z, normal.x * d.y - normal.y * d.x};
  double wl = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  // The cross product vanishes when the normal is zero or runs along the segment. The width
  // direction is then taken perpendicular to the segment in XY, and a vertical segment, which has
  // no such direction, is left without an arrowhead.
  if (!(wl > 1e-12)) w = {-d.y, d.x, 0}, wl = std::hypot(d.x, d.y);
  if (!(wl > 1e-12)) return;
  // w is not normalised, so its length is divided out here. Half the width is a sixth of the size.
  double half = size / 6 / wl;
  DxfXyz back{tip.x + d.x * size, tip.y + d.y * size, tip.z + d.z * size};
  EmitPolyline(flat,
               {tip, {back.x + w.x * half, back.y + w.y * half, back.z + w.z * half},
                {back.x - w.x * half, back.y - w.y * half, back.z - w.z * half}},
               true, false);
}


DxfFlatEntity FlattenEllipse(const DxfEntityFields& f, DxfFlatEntity flat) {
  DxfXyz c, major, normal{0, 0, 1};
  double ratio = 1, t0 = 0, t1 = 2 * M_PI;
  for (const auto& p : f.rawPairs) {
    switch (p.code) {
      case 10: c.x = Real(p); break;
      case 20: c.y = Real(p); break;
      case 30: c.z = Real(p); break;
      case 11: major.x = Real(p); break;
      case 21: major.y = Real(p); break;
      case 31: major.z = Real(p); break;
      // The ratio, the end parameter and the normal's z need RealOr because their defaults are not
      // 0: a ratio read as 0 would flatten the ellipse to a line.
      case 40: ratio = RealOr(p, 1); break;
      case 41: t0 = Real(p); break;
      case 42: t1 = RealOr(p, 2 * M_PI); break;
      case 210: normal.x = Real(p); break;
      case 220: normal.y = Real(p); break;
      case 230: normal.z = RealOr(p, 1); break;
      default: break;
    }
  }
  if (major.x == 0 && major.y == 0 && major.z == 0) return flat;
  // This has to come before the sweep is worked out, because fmod of an infinite value is NaN and
  // would spread to the sampled points.
  if (!std::isfinite(t0) || !std::isfinite(t1)) {
    flat.skipCode = kDxfNonFiniteCode;
    return flat;
  }
  // The end is raised by whole turns above the start, and the sweep is one turn at
  // most (an end parameter of 1e9 is a full ellipse, not 160 million turns).
  double sweep = t1 - t0;
  // A start of 3 and an end of 1 give -2, which becomes about 4.28. Equal parameters give a full
  // turn, and so does a sweep of any whole number of negative turns.
  if (sweep <= 0) sweep = std::fmod(sweep, 2 * M_PI) + 2 * M_PI;
  t1 = t0 + std::min(sweep, 2 * M_PI);
  std::vector<DxfXyz> pts;
  SampleEllipse(pts, c, major, ratio, normal, t0, t1, true);
  // Adding a turn to t0 and subtracting t0 again can lose the last digits, hence the tolerance.
  // The last sample of a full ellipse repeats the first, so it is dropped and the closed flag
  // joins the ends.
  bool full = std::fabs(t1 - t0 - 2 * M_PI) < 1e-9;
  if (full) pts.pop_back();
  EmitPolyline(flat, std::move(pts), full, false);
  return flat;
}

DxfFlatEntity FlattenSpline(const DxfEntityFields& f, DxfFlatEntity flat) {
  std::vector<DxfXyz> control, fit;
  std::vector<double> knots, weights;
  int flags = 0, degree = 3;
  for (const auto& p : f.rawPairs) {
    switch (p.code) {
      // Group 10 opens a control point and 11 a fit point. The y and z groups fill the newest one,
      // so a 20 or 21 that comes before its x group is ignored.
      case 10: control.push_back({Real(p), 0, 0}); break;
      case 20: if (!control.empty()) control.back().y = Real(p); break;
      case 30: if (!control.empty()) control.back().z = Real(p); break;
      case 11: fit.push_back({Real(p), 0, 0}); break;
      case 21: if (!fit.empty()) fit.back().y = Real(p); break;
      case 31: if (!fit.empty()) fit.back().z = Real(p); break;
      case 40: knots.push_back(Real(p)); break;
      case 41: weights.push_back(Real(p)); break;
      case 70: flags = ParseDxfInt(p.value, 0); break;
      case 71: degree = ParseDxfInt(p.value, 3); break;
      default: break;
    }
  }
  // A knot or weight that is not a number would silently turn the curve into its
  // control polygon (or spread NaN): the spline is refused instead.
  auto finite = [](const std::vector<double>& v) {
    // An empty list counts as finite, so a spline without knots or weights passes and is left to
    // SampleNurbs.
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  if (!finite(knots) || !finite(weights)) {
    flat.skipCode = kDxfNonFiniteCode;
    return flat;
  }
  std::vector<DxfXyz> pts = SampleNurbs(degree, control, weights, knots);
  if (pts.empty()) {
    pts = fit.size() >= 2 ? fit : control;
    flat.approxCode = "SPLINE_WITHOUT_KNOTS";
  }
  EmitPolyline(flat, std::move(pts), (flags & 1) != 0, false);
  return flat;
}

DxfFlatEntity FlattenMline(const DxfEntityFields& f, DxfFlatEntity flat) {
  // The offsets are indexed by element: offsets[j] is how far line j lies from position along
  // miter.
  struct Vertex {
    DxfXyz position, miter;
    std::vector<double> offsets;
  };
  std::vector<Vertex> vertices;
  int flags = 0, elements = 0;
  const auto& pairs = f.rawPairs;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const DxfPair& p = pairs[i];
    if (p.code == 11) vertices.push_back({{Real(p), 0, 0}, {0, 0, 0}, {}});
    // The flags and the element count are read only ahead of the first group 11. From then on each
    // group belongs to the newest vertex.
    if (vertices.empty()) {
      if (p.code == 71) flags = ParseDxfInt(p.value, 0);
      if (p.code == 73) elements = ParseDxfInt(p.value, 0);
      continue;
    }
    Vertex& v = vertices.back();
    switch (p.code) {
      case 21: v.position.y = Real(p); break;
      case 31: v.position.z = Real(p); break;
      case 13: v.miter.x = Real(p); break;
      case 23: v.miter.y = Real(p); break;
      case 33: v.miter.z = Real(p); break;
      case 74: {
        int k = ParseDxfInt(p.value, 0);
        double offset = 0;
        // Group 74 tells how many 41 values follow for one element, and the first is the element's
        // offset. A 74 of 2 followed by 0.5 and 1.2 stores 0.5. A count of 0 still stores an
        // offset of 0, so that later elements keep their index. The scan stops at the next vertex.
        for (size_t j = i + 1, seen = 0; j < pairs.size() && pairs[j].code != 11 && seen < static_cast<size_t>(std::max(k, 0)); ++j) {
          if (pairs[j].code != 41) continue;
          if (seen++ == 0) offset = Real(pairs[j]);
        }
        v.offsets.push_back(offset);
        break;
      }
      default: break;
    }
  }
  if (vertices.empty()) return flat;
  bool closed = (flags & 2) != 0;
  // Without an element count there are no offsets to apply, so the vertex path itself is drawn as
  // one line.
  if (elements <= 0) {
    std::vector<DxfXyz> pts;
    for (const auto& v : vertices) pts.push_back(v.position);
    EmitPolyline(flat, std::move(pts), closed, false);
    return flat;
  }
  // One line per element, at offset 0 where a vertex carries fewer offsets. A
  // style has at most 16 elements; a hostile count stops at 1024 lines.
  const int drawn = std::min(elements, 1024);
  for (int j = 0; j < drawn; ++j) {
    std::vector<DxfXyz> pts;
    for (const auto& v : vertices) {
      double o = static_cast<size_t>(j) < v.offsets.size() ? v.offsets[j] : 0.0;
      pts.push_back({v.position.x + v.miter.x * o, v.position.y + v.miter.y * o, v.position.z + v.miter.z * o});
    }
    EmitPolyline(flat, std::move(pts), closed, false);
  }
  return flat;
}

DxfFlatEntity FlattenSolidOutline(const DxfEntityFields& f, DxfFlatEntity flat, const DxfOcs& ocs) {
  DxfXyz c[4];
  bool has[4] = {false, false, false, false};
  for (const auto& p : f.rawPairs) {
    // The tens digit picks the axis and the units digit the corner: 23 is the y of corner 3. Codes
    // such as 39 or 62 fall outside both ranges and are passed over.
    int base = p.code / 10, idx = p.code % 10;
    if (idx > 3 || base < 1 || base > 3) continue;
    double v = Real(p);
    (base == 1 ? c[idx].x : base == 2 ? c[idx].y : c[idx].z) = v;
    if (base == 1) has[idx] = true;
  }
  if (!has[0] || !has[1] || !has[2]) return flat;
  // A triangle may leave out its fourth corner, which then repeats the third. Fewer than three
  // corners draw nothing.
  if (!has[3]) c[3] = c[2];
  std::vector<DxfXyz> pts;
  if (f.kind == "3DFACE") {
    pts = {c[0], c[1], c[2], c[3]};
    flat.approxCode = "3DFACE_OUTLINE_ONLY";
  } else {
    // SOLID and TRACE store the last two corners crosswise. Corners (0,0), (1,0), (0,1), (1,1)
    // have to be joined in the order 0, 1, 3, 2, or the outline would cross itself. They are also
    // in the entity's own plane, whereas 3DFACE corners are already in world coordinates and in
    // ring order.
    pts = {c[0], c[1], c[3], c[2]};
    for (auto& p : pts) p = CarryThroughOcs(ocs, p);
    flat.approxCode = f.kind == "SOLID" ? "SOLID_OUTLINE_ONLY" : "TRACE_OUTLINE_ONLY";
  }
  EmitPolyline(flat, std::move(pts), true, false);
  return flat;
}

DxfFlatEntity FlattenMesh(const DxfEntityFields& f, DxfFlatEntity flat) {
  const auto& pairs = f.rawPairs;
  // One cursor runs through all the stages: the vertex count in 92, the vertices, the face list
  // size in 93, then the list in 90 groups. The order matters because codes such as 90 also occur
  // elsewhere in the entity.
  size_t i = 0;
  long long n = -1;
  for (; i < pairs.size(); ++i)
    if (pairs[i].code == 92) {
      n = ParseDxfInt(pairs[i].value, 0);
      ++i;
      break;
    }
  std::vector<DxfXyz> verts;
  // A vertex is complete once its 20 and 30 have followed its 10.
  int pending = 0;
  for (; i < pairs.size() && n > 0; ++i) {
    const DxfPair& p = pairs[i];
    if (p.code == 10) {
      if (static_cast<long long>(verts.size()) >= n && pending == 0) break;
      verts.push_back({Real(p), 0, 0});
      pending = 2;
    } else if (p.code == 20 && pending) {
      verts.back().y = Real(p);
    } else if (p.code == 30 && pending) {
      verts.back().z = Real(p);
      pending = 0;
      if (static_cast<long long>(verts.size()) >= n) {
        ++i;
        break;
      }
    }
  }
  std::vector<long long> list;
  for (; i < pairs.size(); ++i)
    if (pairs[i].code == 93) {
      long long s = ParseDxfInt(pairs[i].value, 0);
      for (++i; i < pairs.size() && static_cast<long long>(list.size()) < s; ++i)
        if (pairs[i].code == 90) list.push_back(ParseDxfInt(pairs[i].value, 0));
      break;
    }
  // The list holds faces as a count followed by that many indices: 4,0,1,2,3,3,0,1,4 is a quad and
  // a triangle. An index outside the vertices is left out but still consumed, so the next count is
  // read from the right place. A negative count ends the walk.
  for (size_t k = 0; k < list.size();) {
    long long count = list[k++];
    std::vector<DxfXyz> pts;
    for (long long j = 0; j < count && k < list.size(); ++j, ++k)
      if (list[k] >= 0 && list[k] < static_cast<long long>(verts.size())) pts.push_back(verts[list[k]]);
    EmitPolyline(flat, std::move(pts), true, false);
    if (count < 0) break;
  }
  flat.approxCode = "MESH_AS_OUTLINES";
  return flat;
}

DxfFlatEntity FlattenPolyface(const DxfEntityFields& f, DxfFlatEntity flat) {
  for (const auto& face : f.faces) {
    std::vector<DxfXyz> pts;
    for (int32_t idx : face) {
      // Face indices start at 1, and a minus sign marks the edge as invisible, so -3 means
      // vertices[2]. Widening first keeps llabs defined for the smallest 32-bit value.
      long long a = std::llabs(static_cast<long long>(idx));
      if (a == 0 || a > static_cast<long long>(f.vertices.size())) continue;
      pts.push_back(f.vertices[a - 1]);
    }
    EmitPolyline(flat, std::move(pts), true, false);
  }
  flat.approxCode = "POLYFACE_AS_OUTLINES";
  return flat;
}

DxfFlatEntity FlattenPolygonMesh(const DxfEntityFields& f, DxfFlatEntity flat) {
  // The 64-bit type keeps m * n from overflowing. The check below is what keeps the row and column
  // indexing within the vertices.
  long long m = f.int71, n = f.int72;
  if (!(m > 0 && n > 0 && static_cast<long long>(f.vertices.size()) >= m * n)) {
    flat.skipCode = "POLYLINE_MESH_INCONSISTENT";
    return flat;
  }
  for (long long r = 0; r < m; ++r) {
    // Vertices are stored row after row. With m = 3 and n = 4, row 1 is vertices 4 to 7 and column
    // 1 is vertices 1, 5 and 9. Flag 32 closes the rows and flag 1 the columns.
    std::vector<DxfXyz> pts(f.vertices.begin() + r * n, f.vertices.begin() + r * n + n);
    EmitPolyline(flat, std::move(pts), (f.flags & 32) != 0, false);
  }
  for (long long c = 0; c < n; ++c) {
    std::vector<DxfXyz> pts;
    for (long long r = 0; r < m; ++r) pts.push_back(f.vertices[c + r * n]);
    EmitPolyline(flat, std::move(pts), (f.flags & 1) != 0, false);
  }
  flat.approxCode = "POLYLINE_MESH_AS_WIRES";
  return flat;
}

DxfFlatEntity FlattenLeader(const DxfEntityFields& f, DxfFlatEntity flat) {
  int arrow = 1;
  std::string style;
  DxfXyz normal{0, 0, 1};
  std::vector<DxfXyz> pts;
  for (const auto& p : f.rawPairs) {
    if (p.code == 71) arrow = ParseDxfInt(p.value, 0);
    else if (p.code == 3) style = p.value;
    else if (p.code == 10) pts.push_back({Real(p), 0, 0});
    else if (p.code == 20 && !pts.empty()) pts.back().y = Real(p);
    else if (p.code == 30 && !pts.empty()) pts.back().z = Real(p);
    else if (p.code == 210) normal.x = Real(p);
    else if (p.code == 220) normal.y = Real(p);
    else if (p.code == 230) normal.z = Real(p);
  }
  // The first two points are copied out here because the move into EmitPolyline gives pts away,
  // and the arrowhead still needs them.
  bool segment = pts.size() >= 2;
  DxfXyz tip = segment ? pts[0] : DxfXyz{}, next = segment ? pts[1] : DxfXyz{};
  EmitPolyline(flat, std::move(pts), false, false);
  if (arrow != 0 && segment) AddLeaderArrowhead(flat, tip, next, LeaderArrowSize(f, style), normal, 2);
  else if (arrow != 0) flat.approxCode = "LEADER_WITHOUT_ARROWHEAD";
  return flat;
}

DxfFlatEntity FlattenTolerance(const DxfEntityFields& f, DxfFlatEntity flat) {
  if (!(f.hasPointX && f.hasPointY)) return flat;
  std::string text = MtextToPlain(f.text);
  // Each %%v separates two cells of the tolerance frame, so "a%%vb" becomes "a | b". The inserted
  // text holds no percent sign, so the loop comes to an end.
  for (size_t at; text.size() > 2 && (at = text.find("%%v")) != std::string::npos;) text.replace(at, 3, " | ");
  if (!text.empty()) {
    DxfText t;
    t.layer = f.layer;
    t.color = f.color;
    t.text = text;
    t.position = {f.point.x, f.point.y, f.hasPointZ ? f.point.z : 0.0};
    t.rotation = f.hasPoint2X ? std::atan2(f.point2.y, f.point2.x) * 180.0 / M_PI : 0.0;
    flat.texts.push_back(std::move(t));
    // The text is pushed directly, so drawn has to be set by hand: EmitDxfFlatEntity drops a flat
    // entity without it.
    flat.drawn = true;
  }
  flat.approxCode = "TOLERANCE_TEXT_ONLY";
  return flat;
}

DxfFlatEntity FlattenTable(const DxfEntityFields& f, DxfFlatEntity flat) {
  std::string block;
  bool hasName = false, afterTable = false, hasInsertion = false, hasDirection = false;
  DxfXyz ins;
  double dx = 1, dy = 0;
  const auto& pairs = f.rawPairs;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const DxfPair& p = pairs[i];
    // Only the first group 2 names the block: later ones are cell texts.
    if (p.code == 2 && !hasName) block = p.value, hasName = true;
    // The insertion point is the first 10 before this marker and the direction the first 11 after
    // it. The y and z groups count only when they directly follow their x group.
    if (p.code == 100 && p.value == "AcDbTable") afterTable = true;
    if (!afterTable && p.code == 10 && !hasInsertion) {
      hasInsertion = true;
      ins.x = Real(p);
      if (i + 1 < pairs.size() && pairs[i + 1].code == 20) {
        ins.y = Real(pairs[i + 1]);
        if (i + 2 < pairs.size() && pairs[i + 2].code == 30) ins.z = Real(pairs[i + 2]);
      }
    }
    if (afterTable && p.code == 11 && !hasDirection) {
      hasDirection = true;
      dx = Real(p);
      dy = (i + 1 < pairs.size() && pairs[i + 1].code == 21) ? Real(pairs[i + 1]) : 0.0;
    }
  }
  if (block.empty() || !hasInsertion) {
    flat.skipCode = "ACAD_TABLE_WITHOUT_BLOCK";
    return flat;
  }
  // The table is placed as a reference to the block holding its picture. With reportMissingBlock
  // set, EmitDxfFlatEntity counts a missing or empty block as skipped instead of putting a marker
  // point there.
  flat.isBlockReference = flat.reportMissingBlock = flat.drawn = true;
  flat.blockName = block;
  flat.insertion = ins;
  flat.rotation = std::atan2(dy, dx) * 180.0 / M_PI;
  return flat;
}

}  // namespace lumetra::cartex
