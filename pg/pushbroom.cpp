/*
 * Turns an image position of a line-scanning sensor into a point on the Earth. ViewingRay converts
 * the line into a time, interpolates orbit and attitude there and rotates the look vector of the
 * sample; ImageToGround then meets that ray with the surface of the wanted height. Positions are
 * Earth-fixed metres, and an attitude given in the inertial frame is first turned by
 * EarthRotation. The geometry methods do not call Validate themselves, so a caller has to do that
 * beforehand.
 */
#include "pg/pushbroom.h"

#include <algorithm>
#include <cmath>

#include "pg/rotation.h"

namespace lumetra::pg {
namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901413165;
// Polar radius of the ellipsoid, from the equatorial radius and the squared eccentricity.
const double kB = kA * std::sqrt(1 - kE2);
constexpr double kArcsec = M_PI / (180.0 * 3600.0);

// First index of an n-point window around time t over `count` increasing times.
template <typename Time>
size_t WindowStart(size_t count, size_t n, double t, Time timeAt) {
  // Places t near the middle of the window, and at either end of the data shifts the window
  // inward. With 10 times, n = 8 and t between entries 4 and 5, k is 5 and the window starts at 1.
  // Needs n <= count.
  size_t k = 0;
  while (k < count && timeAt(k) < t) ++k;
  const long long start = static_cast<long long>(k) - static_cast<long long>(n / 2);
  return static_cast<size_t>(std::clamp<long long>(start, 0, static_cast<long long>(count - n)));
}

// Lagrange weights of times[0..n) at t.
void LagrangeWeights(const double* times, size_t n, double t, double* w) {
  // The weights sum to 1, and at t = times[i] weight i is 1 and the others 0, so samples are
  // reproduced exactly. The times must differ from each other, as their differences are divisors.
  for (size_t i = 0; i < n; ++i) {
    double l = 1;
    for (size_t j = 0; j < n; ++j)
      if (j != i) l *= (t - times[j]) / (times[i] - times[j]);
    w[i] = l;
  }
}

double Horner(const std::vector<double>& c, double u) {
  double v = 0;
  // Coefficients start with the constant term: {1, 2, 3} at u = 2 goes 3, 8, 17. An empty list
  // gives 0.
  for (size_t i = c.size(); i-- > 0;) v = v * u + c[i];
  return v;
}

double Cubic(const std::array<double, 4>& c, double s) {
  return ((c[3] * s + c[2]) * s + c[1]) * s + c[0];
}

// R1, R2 and R3 turn the coordinate axes, not the vector: R3 of 90 degrees takes (1, 0, 0) to (0,
// -1, 0). Entries not set here come from the identity that Mat3 starts as.
Mat3 R1(double a) {
  Mat3 r;
  const double c = std::cos(a), s = std::sin(a);
  r.m[1][1] = c; r.m[1][2] = s; r.m[2][1] = -s; r.m[2][2] = c;
  return r;
}
Mat3 R2(double a) {
  Mat3 r;
  const double c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c; r.m[0][2] = -s; r.m[2][0] = s; r.m[2][2] = c;
  return r;
}
Mat3 R3(double a) {
  Mat3 r;
  const double c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c; r.m[0][1] = s; r.m[1][0] = -s; r.m[1][1] = c;
  return r;
}

// The integers multiply the five angles l, lp, F, D and Om of EarthRotation. a + b T scales the
// sine in longitude, c + dd T the cosine in obliquity, T in Julian centuries.
struct NutationTerm {
  int l, lp, f, d, om;
  double a, b, c, dd;
};
// The 18 largest terms of the IAU 1980 nutation series, units of 0.0001".
constexpr NutationTerm kNutation[18] = {
    {0, 0, 0, 0, 1, -171996, -174.2, 92025, 8.9}, {0, 0, 2, -2, 2, -13187, -1.6, 5736, -3.1},
    {0, 0, 2, 0, 2, -2274, -0.2, 977, -0.5},      {0, 0, 0, 0, 2, 2062, 0.2, -895, 0.5},
    {0, 1, 0, 0, 0, 1426, -3.4, 54, -0.1},        {1, 0, 0, 0, 0, 712, 0.1, -7, 0},
    {0, 1, 2, -2, 2, -517, 1.2, 224, -0.6},       {0, 0, 2, 0, 1, -386, -0.4, 200, 0},
    {1, 0, 2, 0, 2, -301, 0, 129, -0.1},          {0, -1, 2, -2, 2, 217, -0.5, -95, 0.3},
    {1, 0, 0, -2, 0, -158, 0, -1, 0},             {0, 0, 2, -2, 1, 129, 0.1, -70, 0},
    {-1, 0, 2, 0, 2, 123, 0, -53, 0},             {0, 0, 0, 2, 0, 63, 0, -2, 0},
    {1, 0, 0, 0, 1, 63, 0.1, -33, 0},             {-1, 0, 2, 2, 2, -59, 0, 26, 0},
    {-1, 0, 0, 0, 1, -58, -0.1, 32, 0},           {1, 0, 2, 0, 1, -51, 0, 27, 0},
};

}  // namespace

bool PushbroomModel::Validate(std::string* error) const {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return false;
  };
  if (orbit.size() < 2) return fail("rigorous model: fewer than two orbit points");
  if (attitudeIsPolynomial) {
    if (attitudePoly[0].empty() || attitudeScale == 0)
      return fail("rigorous model: an empty attitude polynomial");
  } else if (attitudes.size() < 2) {
    return fail("rigorous model: fewer than two attitude samples");
  }
  // Written as a negation so that NaN is refused as well.
  if (!(linePeriod > 0)) return fail("rigorous model: no line period");
  if (widthPx < 1 || heightPx < 1) return fail("rigorous model: no image size");
  if (lookTable.empty()) {
    if (xlos[1] == 0) return fail("rigorous model: the look angles do not change along the line");
  } else if (lookTable.size() < static_cast<size_t>(widthPx)) {
    return fail("rigorous model: the look table is shorter than the image");
  }
  return true;
}

Vec3 PushbroomModel::OrbitPosition(double t) const {
  const size_t count = orbit.size();
  if (count == 0) return {};
  // At most eight points, which is also the size of the arrays below; a shorter orbit gets a
  // polynomial of lower degree.
  const size_t n = std::min<size_t>(8, count);
  const size_t s = WindowStart(count, n, t, [&](size_t i) { return orbit[i].t; });
  double times[8] = {}, w[8] = {};
  for (size_t i = 0; i < n; ++i) times[i] = orbit[s + i].t;
  LagrangeWeights(times, n, t, w);
  Vec3 p{0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    p.x += w[i] * orbit[s + i].x;
    p.y += w[i] * orbit[s + i].y;
    p.z += w[i] * orbit[s + i].z;
  }
  return p;
}

Quaternion PushbroomModel::Attitude(double t) const {
  Quaternion q{0, 0, 0, 0};
  if (attitudeIsPolynomial) {
    const double u = (t - attitudeOffset) / attitudeScale;
    q = {Horner(attitudePoly[0], u), Horner(attitudePoly[1], u), Horner(attitudePoly[2], u),
         Horner(attitudePoly[3], u)};
  } else if (!attitudes.empty()) {
    const size_t count = attitudes.size();
    const size_t n = std::min<size_t>(4, count);
    const size_t s = WindowStart(count, n, t, [&](size_t i) { return attitudes[i].t; });
    double times[4] = {}, w[4] = {};
    for (size_t i = 0; i < n; ++i) times[i] = attitudes[s + i].t;
    LagrangeWeights(times, n, t, w);
    const AttitudeSample& first = attitudes[s];
    for (size_t i = 0; i < n; ++i) {
      const AttitudeSample& a = attitudes[s + i];
      // q and -q are the same rotation: follow the window's first sample.
      const double dot = a.q0 * first.q0 + a.q1 * first.q1 + a.q2 * first.q2 + a.q3 * first.q3;
      // Without the flip, samples (1, 0, 0, 0) and (-1, 0, 0, 0) weighted 0.5 each would cancel to
      // zero although they mean the same attitude.
      const double wi = dot < 0 ? -w[i] : w[i];
      q.q0 += wi * a.q0;
      q.q1 += wi * a.q1;
      q.q2 += wi * a.q2;
      q.q3 += wi * a.q3;
    }
  }
  const double n = std::sqrt(q.q0 * q.q0 + q.q1 * q.q1 + q.q2 * q.q2 + q.q3 * q.q3);
  // Interpolated components do not have unit length, which QuaternionToRotation needs for a true
  // rotation. An all-zero quaternion stays as it is and yields the identity there.
  if (n > 0) q = {q.q0 / n, q.q1 / n, q.q2 / n, q.q3 / n};
  return q;
}

Mat3 QuaternionToRotation(const Quaternion& q) {
  const double w = q.q0, x = q.q1, y = q.q2, z = q.q3;
  Mat3 r;
  r.m[0][0] = 1 - 2 * (y * y + z * z); r.m[0][1] = 2 * (x * y - w * z); r.m[0][2] = 2 * (x * z + w * y);
  r.m[1][0] = 2 * (x * y + w * z); r.m[1][1] = 1 - 2 * (x * x + z * z); r.m[1][2] = 2 * (y * z - w * x);
  r.m[2][0] = 2 * (x * z - w * y); r.m[2][1] = 2 * (y * z + w * x); r.m[2][2] = 1 - 2 * (x * x + y * y);
  return r;
}

SensorRay PushbroomModel::ViewingRay(double sample, double line) const {
  SensorRay ray;
  ray.time = (line - lineOrigin) * linePeriod + lineTime0;
  ray.origin = OrbitPosition(ray.time);
  Vec3 look{0, 0, 0};
  if (lookTable.empty()) {
    const double s = sample + detectorOffset;
    const double x = Cubic(ylos, s), y = -Cubic(xlos, s);
    look = {x, y, 1.0};
  } else if (lookTable.size() == 1) {
    look = lookTable[0];
  } else {
    // Entry i looks through the centre of column i, at sample i + 0.5.
    const double s = sample - 0.5;
    const size_t last = lookTable.size() - 2;
    // The index is clamped but f is not, so samples beyond the first or last centre are
    // extrapolated from the end pair. Sample 10.75 gives s = 10.25 and mixes 0.75 of entry 10 with
    // 0.25 of entry 11; sample 0.3 gives f = -0.2.
    const size_t index = s <= 0 ? 0 : std::min(last, static_cast<size_t>(s));
    const double f = s - static_cast<double>(index);
    const Vec3& a = lookTable[index];
    const Vec3& b = lookTable[index + 1];
    look = {(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y, (1 - f) * a.z + f * b.z};
  }
  look = Normalized(look);
  Mat3 m = QuaternionToRotation(Attitude(ray.time));
  // Only the attitude is rotated; the orbit position is used as given. ray.time counts seconds
  // from epochJd, hence the division by the seconds of a day.
  if (attitudeFrame == 1) m = Mat3::Multiply(EarthRotation(epochJd + ray.time / 86400.0), m);
  ray.direction = Normalized(m * look);
  return ray;
}

std::optional<GeoPoint> PushbroomModel::ImageToGround(double sample, double line,
                                                      double height) const {
  const SensorRay ray = ViewingRay(sample, line);
  std::optional<Vec3> p = IntersectEllipsoid(ray.origin, ray.direction, height);
  if (!p) return std::nullopt;
  GeoPoint g = EcefToGeodetic(*p);
  // The intersection stops at a small tolerance, so the requested height replaces the computed
  // one.
  g.height = height;
  return g;
}

Mat3 EarthRotation(double julianDate) {
  // Julian centuries since the epoch J2000.
  const double T = (julianDate - 2451545.0) / 36525.0;
  const double T2 = T * T, T3 = T2 * T;
  const double zeta = (2306.2181 * T + 0.30188 * T2 + 0.017998 * T3) * kArcsec;
  const double z = (2306.2181 * T + 1.09468 * T2 + 0.018203 * T3) * kArcsec;
  const double theta = (2004.3109 * T - 0.42665 * T2 - 0.041833 * T3) * kArcsec;
  // Precession, from the mean axes of J2000 to those of the date.
  const Mat3 P = Mat3::Multiply(Mat3::Multiply(R3(-z), R2(theta)), R3(-zeta));

  const double l = (134.96340251 + 1717915923.2178 * T / 3600) * kRadPerDeg;
  const double lp = (357.52910918 + 129596581.0481 * T / 3600) * kRadPerDeg;
  const double F = (93.27209062 + 1739527262.8478 * T / 3600) * kRadPerDeg;
  const double D = (297.85019547 + 1602961601.209 * T / 3600) * kRadPerDeg;
  const double Om = (125.04455501 - 6962890.2665 * T / 3600) * kRadPerDeg;
  double dpsi = 0, deps = 0;
  for (const NutationTerm& n : kNutation) {
    const double arg = n.l * l + n.lp * lp + n.f * F + n.d * D + n.om * Om;
    dpsi += (n.a + n.b * T) * std::sin(arg);
    deps += (n.c + n.dd * T) * std::cos(arg);
  }
  // The series is summed in units of 0.0001 arc seconds and becomes radians here; the sidereal
  // time and the matrix N need radians.
  dpsi *= 1e-4 * kArcsec;
  deps *= 1e-4 * kArcsec;
  const double eps0 = (84381.448 - 46.815 * T - 0.00059 * T2 + 0.001813 * T3) * kArcsec;
  const double eps = eps0 + deps;
  // Nutation, from the mean to the true axes of the date: tilt to the ecliptic by the mean
  // obliquity, shift in longitude, tilt back by the true one.
  const Mat3 N = Mat3::Multiply(Mat3::Multiply(R1(-eps), R3(-dpsi)), R1(eps0));

  const double gmst = std::fmod(280.46061837 + 360.98564736629 * (julianDate - 2451545.0) +
                                    0.000387933 * T2 - T3 / 38710000.0,
                                360.0);
  // Apparent sidereal time is the mean one plus the nutation in longitude projected onto the
  // equator.
  const double gast = gmst * kRadPerDeg + dpsi * std::cos(eps);
  // Applied from right to left: precession, nutation, then the Earth's spin. The order matters
  // because each matrix expects the axes the previous one produced.
  return Mat3::Multiply(Mat3::Multiply(R3(gast), N), P);
}

GeoPoint EcefToGeodetic(const Vec3& v) {
  const double p = std::hypot(v.x, v.y);
  const double lon = std::atan2(v.y, v.x);
  // Near the poles p / cos(phi) is 0 / 0: the height is measured along the axis.
  auto height = [&](double phi, double N) {
    const double c = std::cos(phi);
    return std::abs(c) > 1e-9 ? p / c - N : std::abs(v.z) - N * (1 - kE2);
  };
  auto radius = [](double phi) { return kA / std::sqrt(1 - kE2 * std::sin(phi) * std::sin(phi)); };
  // This start is exact for a point on the ellipsoid; the loop corrects it for the height, which
  // itself depends on the latitude.
  double phi = std::atan2(v.z, p * (1 - kE2));
  for (int i = 0; i < 10; ++i) {
    const double N = radius(phi);
    const double next = std::atan2(v.z, p * (1 - kE2 * N / (N + height(phi, N))));
    const bool done = std::abs(next - phi) < 1e-14;
    phi = next;
    if (done) break;
  }
  return {phi / kRadPerDeg, lon / kRadPerDeg, height(phi, radius(phi))};
}

Vec3 GeodeticToEcef(double latitude, double longitude, double height) {
  const double phi = latitude * kRadPerDeg, lam = longitude * kRadPerDeg;
  const double s = std::sin(phi);
  const double N = kA / std::sqrt(1 - kE2 * s * s);
  return {(N + height) * std::cos(phi) * std::cos(lam), (N + height) * std::cos(phi) * std::sin(lam),
          (N * (1 - kE2) + height) * s};
}

std::optional<Vec3> IntersectEllipsoid(const Vec3& o, const Vec3& d, double height) {
  // Lengthening both axes by the height only approximates the surface of constant height, so this
  // quadratic supplies a starting point for the loop below.
  const double A = (kA + height) * (kA + height);
  const double B = (kB + height) * (kB + height);
  const double m = (d.x * d.x + d.y * d.y) / A + d.z * d.z / B;
  const double k1 = 2 * ((o.x * d.x + o.y * d.y) / A + o.z * d.z / B);
  const double k0 = (o.x * o.x + o.y * o.y) / A + o.z * o.z / B - 1;
  const double disc = k1 * k1 - 4 * m * k0;
  if (disc < 0) return std::nullopt;
  // Both roots behind the origin: the ray points away from the surface, and
  // the nearer root would be a point behind the sensor.
  if ((-k1 + std::sqrt(disc)) / (2 * m) < 0) return std::nullopt;
  // m is positive for a real direction, so this is the smaller root, the side of the Earth facing
  // the sensor.
  const double s = (-k1 - std::sqrt(disc)) / (2 * m);
  Vec3 q{o.x + s * d.x, o.y + s * d.y, o.z + s * d.z};
  for (int i = 0; i < 6; ++i) {
    const GeoPoint g = EcefToGeodetic(q);
    const double phi = g.latitude * kRadPerDeg, lam = g.longitude * kRadPerDeg;
    // Height gained per unit along d. A point 2 m too high with c = -0.8 moves on by -2 / -0.8 =
    // 2.5. The limits 1e-6 and 1e-5 are meant for a d of unit length, as ViewingRay delivers.
    const double c = d.x * std::cos(phi) * std::cos(lam) + d.y * std::cos(phi) * std::sin(lam) +
                     d.z * std::sin(phi);
    if (std::abs(c) < 1e-6) return std::nullopt;  // grazing ray
    const double step = (height - g.height) / c;
    q = {q.x + step * d.x, q.y + step * d.y, q.z + step * d.z};
    if (std::abs(step) < 1e-5) break;
  }
  // A ray that is not a number (a zero look vector, orbit points at the same
  // time) meets nothing.
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return std::nullopt;
  return q;
}

}  // namespace lumetra::pg
