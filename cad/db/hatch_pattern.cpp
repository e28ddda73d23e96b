// Hatch patterns: definitions parsed into line families, pattern files, and the
// clipped dashed segments of every family.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/codepage.h"
#include "db/ent_hatch.h"
#include "db/geom.h"
#include "db/file_utils.h"
#include "db/vector_geom.h"

namespace {
constexpr double kAngleNudge = 1.173e-5, kOriginNudgeX = 1.1027e-5, kOriginNudgeY = 1.8981e-5;
constexpr int kMaxScanLines = 7000;
constexpr int kMaxCrossings = 60;
// Boundary edges tested against scan lines in one call, all families together: a
// hatch of a damaged or hostile file (tens of thousands of families, loops of a
// million vertices) would otherwise hold the drawing for hours. A drawing's own
// patterns (22 families at most, a few thousand edges) stay far below it.
constexpr long long kMaxEdgeTests = 200000000;
constexpr int kDefinitionLimit = 4096;
}  // namespace

int CEntHatch::PutPattern(const char* file, const char* name_or_def) {
  std::string def;
  std::string name;
  if (file && *file) {
    def = vdReadFileSection(file, name_or_def ? name_or_def : "");
    if (def.empty()) return 0;
    // The definition is bounded: cut at the last whole line within the limit.
    if (def.size() >= kDefinitionLimit) {
      size_t cut = def.rfind('\n', kDefinitionLimit - 2);
      def.resize(cut == std::string::npos ? 0 : cut + 1);
    }
    name = name_or_def ? name_or_def : "";
  } else {
    def = name_or_def ? name_or_def : "";
    name = " Custom";
  }
  ParsePattern(def.c_str());
  if (m_solid) name = " Solid";
  std::memset(m_name, 0, sizeof m_name);
  vdStrCopyN(m_name, name.c_str(), sizeof m_name - 1);  // never ends inside a character
  SetModified(1);
  return 1;
}

bool CEntHatch::ParsePattern(const char* text) {
  m_lines.clear();
  if (!text || std::strlen(text) <= 2) {
    m_solid = 1;
    return false;
  }
  m_solid = 0;
  // Lines of more than three characters count (a carriage return is one).
  int count = 0;
  for (const char* p = text; *p;) {
    const char* e = std::strchr(p, '\n');
    size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
    if (len > 3) ++count;
    p += len + (e ? 1 : 0);
  }
  count = std::min(count, kMaxPatternLines);
  m_lines.assign(static_cast<size_t>(count), vdPatternLine{});
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    while (*p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    size_t len = std::strcspn(p, "\r\n");
    std::string line(p, len);
    p += len;
    vdPatternLine& l = m_lines[static_cast<size_t>(i)];
    size_t start = 0;
    for (int field = 1; field <= 11 && start <= line.size(); ++field) {
      size_t comma = line.find(',', start);
      std::string f = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      double v = std::strtod(f.c_str(), nullptr);
      switch (field) {
        case 1: l.angle = v * kVdToRad; break;
        case 2: l.x0 = v; break;
        case 3: l.y0 = v; break;
        case 4: l.dx = v; break;
        case 5: l.dy = v; break;
        default:
          l.dash[l.dash_count++] = v;
          l.length += std::fabs(v);
          break;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return true;
}

double CEntHatch::GetSize() const {
  double s = 0;
  for (const vdPatternLine& l : m_lines) {
    s = std::max({s, std::fabs(l.dx), std::fabs(l.dy)});
    for (int i = 0; i < l.dash_count; ++i) s = std::max(s, std::fabs(l.dash[i]));
  }
  return s;
}

namespace {

struct SegmentSink {
  MPOINT* pts;
  int* count;
  int capacity;
  void Add(const MPOINT& a, const MPOINT& b) {
    if (*count + 2 > capacity) return;
    pts[(*count)++] = a;
    pts[(*count)++] = b;
  }
};

// Lays the dashes from p to q starting at phase (in L..2L).
void LayDashes(const MPOINT& p, const MPOINT& q, const double* dash, int n, double phase, SegmentSink* out) {
  const double len = std::hypot(q.x - p.x, q.y - p.y);
  if (len == 0) return;
  const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
  int k = 0;
  double total = std::fabs(dash[0]);
  // The phase lies below twice the pattern length: at most two turns of the values.
  for (int guard = 0; total <= phase && guard < 2 * n + 2; ++guard) {
    k = (k + 1) % n;
    total += std::fabs(dash[k]);
  }
  double h = total - phase;
  bool drawn = dash[k] >= 0;
  MPOINT cur = p;
  // Gaps add nothing to the output: bound the walk for patterns of gaps alone.
  for (long pieces = 0; pieces < 1000000; ++pieces) {
    MPOINT end{cur.x + ux * h, cur.y + uy * h, 0};
    bool last = (end.x - q.x) * (q.x - p.x) > 0 || (end.y - q.y) * (q.y - p.y) > 0;
    if (last) end = q;
    if (drawn) out->Add(cur, end);
    if (last || *out->count + 2 > out->capacity) return;
    cur = end;
    k = (k + 1) % n;
    h = std::fabs(dash[k]);
    drawn = dash[k] >= 0;
  }
}

}  // namespace

void CEntHatch::GetPatternSegments(MPOINT* pts, int* count, int capacity) const {
  *count = 0;
  if (m_lines.empty() || m_verts.empty()) return;
  double minx = m_verts[0].x, maxx = minx, miny = m_verts[0].y, maxy = miny;
  for (const MPOINT& v : m_verts) {
    minx = std::min(minx, v.x);
    maxx = std::max(maxx, v.x);
    miny = std::min(miny, v.y);
    maxy = std::max(maxy, v.y);
  }
  SegmentSink sink{pts, count, capacity};
  const double s = (m_scale > -1e-4 && m_scale < 1e-4) ? 1 : m_scale;
  const MPOINT corners[4] = {{minx, miny, 0}, {maxx, miny, 0}, {maxx, maxy, 0}, {minx, maxy, 0}};
  std::vector<MPOINT> cross;
  long long tests = 0;
  // Once the output is full nothing more can be added: the families after it are not generated.
  auto full_output = [&] { return *count + 2 > capacity; };
  for (const vdPatternLine& rec : m_lines) {
    if (full_output() || tests > kMaxEdgeTests) break;
    double dash[8];
    double L = 0;
    const int nd = rec.dash_count > 8 ? 8 : rec.dash_count;
    for (int i = 0; i < nd; ++i) {
      dash[i] = rec.dash[i] * s;
      L += std::fabs(dash[i]);
    }
    const bool dashed = nd > 1 && L > 0;  // all-zero dashes draw as solid lines
    // A family of gaps alone draws nothing.
    if (dashed && std::none_of(dash, dash + nd, [](double v) { return v >= 0; })) continue;
    if (L == 0) L = 1;
    double theta = vdNormalizeAngle(m_angle + kAngleNudge + rec.angle);
    double dy = rec.dy;
    bool reversed = false;
    if (theta >= kVdPi) {
      theta -= kVdPi;
      dy = -dy;
      reversed = true;
    }
    const double rot = m_angle + kAngleNudge;
    const double ox = rec.x0 * s + kOriginNudgeX, oy = rec.y0 * s + kOriginNudgeY;
    const MPOINT origin{ox * std::cos(rot) - oy * std::sin(rot), ox * std::sin(rot) + oy * std::cos(rot), 0};
    const double reach =
        std::floor(std::fabs(minx) + std::fabs(maxy) + std::fabs(maxx) + std::fabs(miny) + 1) * L * 10000;
    const double cx = std::cos(theta), cy = std::sin(theta);
    MPOINT a{origin.x - reach * cx, origin.y - reach * cy, 0}, b{origin.x + reach * cx, origin.y + reach * cy, 0};
    if (reversed) std::swap(a, b);
    const double sdx = rec.dx * s, sdy = dy * s, H = std::fabs(sdy);
    if (!(H > 0)) continue;  // no spacing: the family has no distinct lines
    const double step = sdy > 0 ? theta - kVdPi / 2 : theta + kVdPi / 2;
    const double sx = std::cos(step), sy = std::sin(step);
    double emin = 1e300, emax = -1e300;
    for (const MPOINT& c : corners) {
      double e = (c.x - origin.x) * sx + (c.y - origin.y) * sy;
      emin = std::min(emin, e);
      emax = std::max(emax, e);
    }
    double k0 = std::trunc(emin / H) - (emin < 0 ? 1 : 0);
    double offset = k0 * H, shift = k0 * sdx;
    for (int iter = 0; iter < kMaxScanLines && !full_output() && tests <= kMaxEdgeTests; ++iter) {
      offset += H;
      shift += sdx;
      MPOINT scan[2] = {{a.x + offset * sx, a.y + offset * sy, 0}, {b.x + offset * sx, b.y + offset * sy, 0}};
      cross.clear();
      size_t at = 0;
      bool full = false;
      for (int32_t loop : m_loops) {
        if (loop <= 0 || at + static_cast<size_t>(loop) > m_verts.size()) break;
        tests += loop;
        for (int32_t j = 0; j < loop && !full; ++j) {
          const MPOINT& p = m_verts[at + static_cast<size_t>(j)];
          const MPOINT& q = m_verts[at + static_cast<size_t>(j == 0 ? loop - 1 : j - 1)];
          if (p.x == q.x && p.y == q.y) continue;
          MPOINT edge[2] = {{p.x, p.y, 0}, {q.x, q.y, 0}}, x;
          if (vdIntersectLines3D(scan, edge, &x) != 3) continue;
          if (static_cast<int>(cross.size()) >= kMaxCrossings) {
            full = true;
            break;
          }
          cross.push_back(x);
        }
        at += static_cast<size_t>(loop);
      }
      if (cross.size() >= 2) {
        // The order treats y values within 0.001 as equal, which is not a strict
        // ordering: an insertion sort keeps it well defined.
        auto before = [reversed](const MPOINT& u, const MPOINT& v) {
          if (std::fabs(u.y - v.y) > 0.001) return reversed ? u.y > v.y : u.y < v.y;
          return reversed ? u.x > v.x : u.x < v.x;
        };
        for (size_t i = 1; i < cross.size(); ++i)
          for (size_t j = i; j > 0 && before(cross[j], cross[j - 1]); --j) std::swap(cross[j], cross[j - 1]);
        for (size_t i = 0; i + 1 < cross.size(); i += 2) {
          const MPOINT &p = cross[i], &q = cross[i + 1];
          if (dashed) {
            if (p.x == q.x && p.y == q.y) continue;
            double d = std::hypot(p.x - scan[0].x, p.y - scan[0].y) + shift;
            double phase = d - std::floor(d / L) * L + L;
            LayDashes(p, q, dash, nd, phase, &sink);
          } else {
            sink.Add(p, q);
          }
        }
      }
      if (!(offset < emax)) break;
    }
  }
  const double z = m_verts[0].z;
  for (int i = 0; i < *count; ++i) pts[i].z = z;
  vdOcsToWcsPoints(pts, *count, Normal());
}
