#include "pg/rpc_eval.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/text.h"

namespace lumetra::pg {
namespace {

// Term k of order A is term kAFromB[k] of order B.
constexpr int kAFromB[20] = {0, 1, 2, 3, 4, 5, 6, 10, 7, 8, 9, 11, 14, 17, 12, 15, 18, 13, 16, 19};

using Terms = std::array<double, 20>;

Terms TermsBdP(double P, double L, double H) {
  return {0, 0, 1, 0, L, 0, H, 0, 2 * P, 0, L * H, 0, 2 * L * P, 0, L * L, 3 * P * P, H * H, 0,
          2 * P * H, 0};
}
Terms TermsBdL(double P, double L, double H) {
  return {0, 1, 0, 0, P, H, 0, 2 * L, 0, 0, P * H, 3 * L * L, P * P, H * H, 2 * L * P, 0, 0,
          2 * L * H, 0, 0};
}
Terms TermsBdH(double P, double L, double H) {
  return {0, 0, 0, 1, 0, L, P, 0, 0, 2 * H, P * L, 0, 0, 2 * L * H, 0, 0, 2 * P * H, L * L,
          P * P, 3 * H * H};
}

double Dot(std::span<const double, 20> c, const Terms& t, bool orderB) {
  double v = 0;
  if (orderB) {
    for (int k = 0; k < 20; ++k) v += c[k] * t[k];
  } else {
    for (int k = 0; k < 20; ++k) v += c[k] * t[kAFromB[k]];
  }
  return v;
}

// The four polynomials of a model (line and sample numerators and denominators)
// at the same terms, each summed term by term in the order of Dot, so each is
// Dot's value to the last bit; the four sums advance together, so the processor
// overlaps them instead of waiting on one addition after the other.
struct FourDots {
  double lineNum, lineDen, sampNum, sampDen;
};
FourDots ModelDots(const RpcModel& m, const Terms& t) {
  double ln = 0, ld = 0, sn = 0, sd = 0;
  for (int k = 0; k < 20; ++k) {
    const double term = t[m.orderB ? k : kAFromB[k]];
    ln += m.lineNum[k] * term;
    ld += m.lineDen[k] * term;
    sn += m.sampNum[k] * term;
    sd += m.sampDen[k] * term;
  }
  return {ln, ld, sn, sd};
}

struct Normalised {
  double P, L, H;
};
Normalised Normalise(const RpcModel& m, double latitude, double longitude, double height) {
  return {(latitude - m.latOff) / m.latScale, (longitude - m.longOff) / m.longScale,
          (height - m.heightOff) / m.heightScale};
}

// std::hypot(a, b) < limit for finite a and b, without the cost of hypot where
// the sum of squares decides it by far: hypot is within an ulp of the root, the
// sum of squares within a few ulps of its square, so only a sum within a
// millionth of limit² (or one that underflows or overflows) is left to hypot.
bool Below(double a, double b, double limit) {
  const double s = a * a + b * b, l2 = limit * limit;
  if (limit > 0 && s > 1e-290 && s < 1e290 && l2 > 1e-290 && l2 < 1e290) {
    if (s < l2 * (1 - 1e-6)) return true;
    if (s > l2 * (1 + 1e-6)) return false;
  }
  return std::hypot(a, b) < limit;
}

bool AllZero(const std::array<double, 20>& c) {
  for (double v : c)
    if (v != 0) return false;
  return true;
}

}  // namespace

std::array<double, 20> RpcTermsB(double P, double L, double H) {
  return {1,         L,         P,         H,         L * P,     L * H,     P * H,
          L * L,     P * P,     H * H,     P * L * H, L * L * L, L * P * P, L * H * H,
          L * L * P, P * P * P, P * H * H, L * L * H, P * P * H, H * H * H};
}

double RpcPolynomial(std::span<const double, 20> c, double P, double L, double H, bool orderB) {
  return Dot(c, RpcTermsB(P, L, H), orderB);
}
double RpcPolynomialDP(std::span<const double, 20> c, double P, double L, double H, bool orderB) {
  return Dot(c, TermsBdP(P, L, H), orderB);
}
double RpcPolynomialDL(std::span<const double, 20> c, double P, double L, double H, bool orderB) {
  return Dot(c, TermsBdL(P, L, H), orderB);
}
double RpcPolynomialDH(std::span<const double, 20> c, double P, double L, double H, bool orderB) {
  return Dot(c, TermsBdH(P, L, H), orderB);
}

Vec2 RpcGroundToImage(const RpcModel& m, double latitude, double longitude, double height) {
  const Normalised n = Normalise(m, latitude, longitude, height);
  const FourDots v = ModelDots(m, RpcTermsB(n.P, n.L, n.H));
  const double lineR = v.lineNum / v.lineDen * m.lineScale;
  const double sampleR = v.sampNum / v.sampDen * m.sampScale;
  const RpcModel::Linear& k = m.linear;
  return {sampleR + m.sampOff + m.bias.sample + k.sampleDS * sampleR + k.sampleDL * lineR,
          lineR + m.lineOff + m.bias.line + k.lineDS * sampleR + k.lineDL * lineR};
}

std::array<double, 6> RpcPartials(const RpcModel& m, double latitude, double longitude,
                                  double height) {
  const Normalised n = Normalise(m, latitude, longitude, height);
  const FourDots v = ModelDots(m, RpcTermsB(n.P, n.L, n.H));
  const double ln = v.lineNum, ld = v.lineDen, sn = v.sampNum, sd = v.sampDen;
  std::array<double, 6> r{};
  if (ld == 0 || sd == 0) return r;
  const Terms d[3] = {TermsBdP(n.P, n.L, n.H), TermsBdL(n.P, n.L, n.H), TermsBdH(n.P, n.L, n.H)};
  for (int x = 0; x < 3; ++x) {
    const FourDots dx = ModelDots(m, d[x]);
    r[x] = (dx.lineNum * ld - dx.lineDen * ln) * m.lineScale / (ld * ld);
    r[3 + x] = (dx.sampNum * sd - dx.sampDen * sn) * m.sampScale / (sd * sd);
  }
  const RpcModel::Linear& k = m.linear;
  if (k.sampleDS != 0 || k.sampleDL != 0 || k.lineDS != 0 || k.lineDL != 0) {
    for (int x = 0; x < 3; ++x) {
      const double line = r[x], sample = r[3 + x];
      r[x] = line * (1 + k.lineDL) + k.lineDS * sample;
      r[3 + x] = sample * (1 + k.sampleDS) + k.sampleDL * line;
    }
  }
  return r;
}

std::optional<GeoPoint> RpcImageToGround(const RpcModel& m, Vec2 image, double height,
                                         double tolerancePx, std::optional<GeoPoint> start) {
  double latitude = start ? start->latitude : m.latOff;
  double longitude = start ? start->longitude : m.longOff;
  for (int evaluation = 0; evaluation < 30; ++evaluation) {
    const Vec2 at = RpcGroundToImage(m, latitude, longitude, height);
    const double rLine = image.y - at.y, rSample = image.x - at.x;
    if (!std::isfinite(rLine) || !std::isfinite(rSample)) return std::nullopt;
    if (Below(rLine, rSample, tolerancePx)) return GeoPoint{latitude, longitude, height};
    const std::array<double, 6> p = RpcPartials(m, latitude, longitude, height);
    const double a = p[0], b = p[1], c = p[3], e = p[4];
    const double det = a * e - b * c;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    latitude += (e * rLine - b * rSample) / det * m.latScale;
    longitude += (a * rSample - c * rLine) / det * m.longScale;
  }
  return std::nullopt;
}

bool ValidateRpc(const RpcModel& m, std::string* reason) {
  auto fail = [&](const char* text) {
    if (reason) *reason = text;
    return false;
  };
  if (m.lineDen[0] == 0 || m.sampDen[0] == 0)
    return fail("RPC: a denominator with a zero constant term");
  if (AllZero(m.lineNum) || AllZero(m.sampNum))
    return fail("RPC: a numerator with all coefficients zero");
  const double scales[5] = {m.lineScale, m.sampScale, m.latScale, m.longScale, m.heightScale};
  for (double s : scales)
    if (s == 0) return fail("RPC: a zero normalisation scale");
  const double numbers[10] = {m.lineOff,  m.sampOff,  m.latOff,   m.longOff,   m.heightOff,
                              m.lineScale, m.sampScale, m.latScale, m.longScale, m.heightScale};
  for (double v : numbers)
    if (!std::isfinite(v)) return fail("RPC: a normalisation number is not finite");
  // Longitudes may count 0..360 east; a damaged tag may hold 1e227.
  if (std::fabs(m.latOff) > 90 || std::fabs(m.longOff) > 360) {
    if (reason)
      *reason = "the validity box is not on the Earth (latitude " + base::FormatString("%f", m.latOff) +
                ", longitude " + base::FormatString("%f", m.longOff) + ")";
    return false;
  }
  return true;
}

}  // namespace lumetra::pg
