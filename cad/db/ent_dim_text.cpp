// Dimension geometry for drawing (extension lines, the dimension arc, the
// ordinate leader, the text leader) and the value text.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/codepage.h"
#include "db/ent_dim.h"
#include "db/ent_dim_plan.h"
#include "db/geom.h"
#include "db/file_utils.h"
#include "db/vector_geom.h"

using vddim::PAngle;
using vddim::PDist;
using vddim::Polar;

namespace {
constexpr char kDegree = static_cast<char>(176);
constexpr int kMaxArcPoints = 300;
}  // namespace

int CEntDim::GetExtLine(int side, MPOINT* start, MPOINT* end) const {
  *start = {0, 0, 0};
  *end = {10, 10, 10};
  switch (GetKind()) {
    case kDimRotated:
    case kDimAligned: {
      MPOINT f1, f2;
      GetDimLine(&f1, &f2);
      *start = side == 0 ? m_p[2] : m_p[3];
      *end = side == 0 ? f1 : f2;
      return 1;
    }
    case kDimAngular3P: {
      const MPOINT& s = side == 0 ? m_p[2] : m_p[3];
      double r = PDist(m_p[4], m_p[6]);
      *start = s;
      *end = Polar(s, PAngle(m_p[4], s), r - PDist(m_p[4], s));
      return 1;
    }
    case kDimAngular2L: {
      double r = PDist(m_vertex, m_p[1]);
      MPOINT e = Polar(m_vertex, m_bisector + (side == 0 ? -m_value / 2 : m_value / 2), r);
      bool first = (side == 0) == (m_side == 0);
      const MPOINT& a = first ? m_p[2] : m_p[4];
      const MPOINT& b = first ? m_p[3] : m_p[6];
      *end = e;
      double aa = PAngle(e, a), ab = PAngle(e, b);
      double diff = std::fabs(aa - ab);
      if (diff > kVdPi) diff = kVdTwoPi - diff;
      if (diff > 0.01) return 0;  // the arc ends on the line itself
      *start = PDist(e, a) < PDist(e, b) ? a : b;
      return 1;
    }
    default: return 0;
  }
}

void CEntDim::GetArcPoints(MPOINT* pts, int* count, int quality) const {
  *count = 0;
  const int kind = GetKind();
  if (kind != kDimAngular2L && kind != kDimAngular3P) return;
  MPOINT c, q;
  ArcCentre(&c, &q);
  vdArcRecord arc;
  arc.centre = c;
  arc.r1 = arc.r2 = PDist(c, q);
  arc.start = m_bisector - m_value / 2;
  arc.sweep = m_value;
  // The flattener may add up to three points after its limit. Where the curve
  // quality asks for more points than the arc may hold, a coarser quality is
  // taken, so that the arc still reaches its second ray.
  MPOINT buf[kMaxArcPoints + 3];
  int n = 0;
  for (int q = quality;; q = q * 3 / 4) {
    n = 0;
    if (vdGenArcPoints(arc, q, buf, &n, kMaxArcPoints - 3, Normal()) || n < kMaxArcPoints - 3 || q <= 1) break;
  }
  if (n > kMaxArcPoints) n = kMaxArcPoints;
  for (int i = 0; i < n; ++i) pts[i] = buf[i];
  *count = n;
}

void CEntDim::GetOrdinateLeader(MPOINT l[4], double s, double h, MPOINT* text_pt, double* text_angle) const {
  const bool x = (m_kind & kDimOrdinateX) != 0;
  auto m = [x](MPOINT& p) -> double& { return x ? p.x : p.y; };
  auto o = [x](MPOINT& p) -> double& { return x ? p.y : p.x; };
  MPOINT f = m_p[3], e = m_p[4];
  if (std::fabs(o(e) - o(f)) < s / 3.7) o(e) = o(f);
  l[0] = f;
  l[1] = f;
  l[2] = e;
  l[3] = e;
  double t = m(e) - m(f), offset;
  if (t > 0) {
    m(l[2]) = m(e) - s;
    m(l[1]) = t > 3 * s ? m(e) - 2 * s : m(f) + s;
    offset = h;
  } else {
    m(l[2]) = m(e) + s;
    m(l[1]) = -t > 3 * s ? m(e) + 2 * s : m(f) - s;
    offset = -h;
  }
  *text_angle = x ? kVdPi / 2 : 0;
  *text_pt = Polar(e, *text_angle, offset);
}

int CEntDim::NeedsTextLeader(double x) const {
  if (GetKind() != kDimRotated && GetKind() != kDimAligned) return 0;
  MPOINT f1, f2;
  GetDimLine(&f1, &f2);
  MPOINT mid{(f1.x + f2.x) / 2, (f1.y + f2.y) / 2, (f1.z + f2.z) / 2};
  double c = PDist(m_p[5], mid), d = std::min(PDist(m_p[5], f1), PDist(m_p[5], f2));
  if (c > d) return d > 2 * x ? 1 : 0;
  return c > 4 * x ? 1 : 0;
}

void CEntDim::FormatValue(char16_t* out, const vdDimNumFormat& fmt) const {
  const int kind = GetKind();
  const bool angular = kind == kDimAngular2L || kind == kDimAngular3P;
  const bool trim = fmt.trim != 0;
  const char sep = static_cast<char>(fmt.separator);
  const unsigned prec = fmt.precision > 0 ? static_cast<unsigned>(fmt.precision) : 0;
  auto num = [&](double v, unsigned decimals, bool tr, char conv = 'f') {
    return vdNumToStr(v, decimals, tr, 1, sep, conv);
  };
  double v = m_value;
  std::string number;
  char buf[128];
  if (angular) {
    switch (fmt.unit_format) {
      case 0: v *= 57.29577951308232; break;
      case 1: {
        double deg = v * 57.29577951308232;
        int d = static_cast<int>(deg);
        double n = (deg - d) * 60;
        if (prec == 0) {
          std::snprintf(buf, sizeof buf, "%d%c", d, kDegree);
        } else if (prec == 1) {
          std::snprintf(buf, sizeof buf, "%d%c%02d'", d, kDegree, static_cast<int>(n));
        } else if (prec == 2) {
          int sec = static_cast<int>((n - static_cast<int>(n)) * 60 + 0.5);
          std::snprintf(buf, sizeof buf, "%d%c%02d'%02d%c", d, kDegree, static_cast<int>(n), sec, '"');
        } else {
          std::string sec = num((n - static_cast<int>(n)) * 60, prec - 2, trim);
          std::snprintf(buf, sizeof buf, "%d%c%02d'%s%c", d, kDegree, static_cast<int>(n), sec.c_str(), '"');
        }
        number = buf;
        break;
      }
      case 2: v *= 63.66197723675814; break;
      default: break;
    }
  } else {
    if (fmt.round_off > 0) v = std::floor(v / fmt.round_off + 0.5) * fmt.round_off;
    else v *= fmt.scale;
    if (fmt.unit_format == 1) {
      number = num(v, prec, false, 'E');
      if (!number.empty() && number.back() == '+') number += "00";
      size_t n = number.size();
      if (n > 4 && number[n - 4] == '+' && number[n - 3] == '0') number.erase(n - 3, 1);
    } else if (fmt.unit_format == 3) {
      const char* sign = v < 0 ? "-" : "";
      double a = std::fabs(v);
      int feet = static_cast<int>(std::floor(a / 12));
      double inches = a - feet * 12.0;
      if (prec == 0) {
        if (feet) std::snprintf(buf, sizeof buf, "%s%d'-%d%c", sign, feet, static_cast<int>(inches), '"');
        else std::snprintf(buf, sizeof buf, "%s%d%c", sign, static_cast<int>(inches), '"');
      } else {
        std::string in = num(inches, prec, trim);
        if (feet) std::snprintf(buf, sizeof buf, "%s%d'-%s%c", sign, feet, in.c_str(), '"');
        else std::snprintf(buf, sizeof buf, "%s%s%c", sign, in.c_str(), '"');
      }
      number = buf;
    }
  }
  if (number.empty()) number = num(v, prec, trim);
  if (number.size() > 63) number.resize(63);
  if (angular) {
    if (fmt.unit_format == 0) number += kDegree;
    else if (fmt.unit_format == 2) number += 'g';
    else if (fmt.unit_format == 3) number += 'r';
  }
  std::string text;
  if (m_text[0]) {
    const char* ph = std::strstr(m_text, "<>");
    if (ph) text = std::string(m_text, ph) + number + (ph + 2);
    else text = m_text;
  } else {
    std::string prefix(fmt.prefix, strnlen(fmt.prefix, sizeof fmt.prefix));
    if (prefix.empty()) prefix = kind == kDimRadius ? "R" : kind == kDimDiameter ? "#" : "";
    text = prefix + number + std::string(fmt.suffix, strnlen(fmt.suffix, sizeof fmt.suffix));
  }
  vdAnsiToWide(text.c_str(), static_cast<int>(text.size()), out, kMaxShownText);
  if (kind == kDimDiameter) {
    for (char16_t* c = out; *c; ++c)
      if (*c == u'#') {
        *c = u'\u2205';
        break;
      }
  }
}
