/*
 * Keeps R, the display-to-model rotation, and M, its inverse, and carries points through them in
 * both directions. SetView rebuilds both together with the target, so it must run before points of
 * a new view are mapped. Model heights are stretched about baseZ before M is applied and shrunk
 * back after R. The eye methods add a sideways shift or use the host's callback, and SetUCS stores
 * the frame whose plane at height currentZ stops the line of sight in DisplayToModel.
 */
#include "render/view3d.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;

void Apply(const double m[9], double x, double y, double z, double* o) {
  o[0] = m[0] * x + m[1] * y + m[2] * z;
  o[1] = m[3] * x + m[4] * y + m[5] * z;
  o[2] = m[6] * x + m[7] * y + m[8] * z;
}

// atan2 of signed zeros can give pi (0 over -0), so a zero pair is forced to angle 0.
double Atan2OrZero(double y, double x) { return (y == 0 && x == 0) ? 0.0 : std::atan2(y, x); }

}  // namespace

void vdMat3Mul(const double a[9], const double b[9], double out[9]) {
  // The product is built apart from out, so out may be the same array as a or b.
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  std::memcpy(out, r, sizeof r);
}

bool vdMat3Inverse(const double a[9], double out[9]) {
  double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
               a[2] * (a[3] * a[7] - a[4] * a[6]);
  // Written as a negated test so that a NaN determinant is refused along with zero.
  if (!(std::fabs(det) > 0)) {
    for (int i = 0; i < 9; ++i) out[i] = 0;
    return false;
  }
  double r[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                 a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                 a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
  for (int i = 0; i < 9; ++i) out[i] = r[i] / det;
  return true;
}

void vdDecomposeRotation(const double M[9], double a[3]) {
  a[0] = a[1] = a[2] = 0;
  // Here the first and third turns share one axis and only their sum or difference can be read.
  // The third angle stays 0 and the first takes it all; the test also keeps asin inside its
  // domain.
  if (M[2] >= 1) {
    a[0] = Atan2OrZero(M[3], M[4]);
    a[1] = kPi / 2;
  } else if (M[2] <= -1) {
    a[0] = -Atan2OrZero(M[3], M[4]);
    a[1] = -kPi / 2;
  } else {
    a[0] = Atan2OrZero(-M[5], M[8]);
    a[1] = std::asin(M[2]);
    a[2] = Atan2OrZero(-M[1], M[0]);
  }
}

CView3D::CView3D() = default;

void CView3D::SetRotation(double out[9], double a, double b, double c) {
  double rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
  double ry[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
  double rz[9] = {std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1};
  double t[9];
  vdMat3Mul(rx, ry, t);
  vdMat3Mul(t, rz, out);
}

int CView3D::SetView(int type, double a, double b, double c, double x0, double y0, double z0) {
  static const double kViews[26][2] = {
      {0, 0},     {180, 180}, {0, 90},    {-180, 90}, {-90, 90}, {90, 90},   {315, 90},  {45, 90},   {135, 90},
      {225, 90},  {0, 45},    {0, 135},   {-180, 45}, {-180, 135}, {-90, 45}, {-90, 135}, {90, 45},  {90, 135},
      {315, 45},  {315, 135}, {45, 45},   {45, 135},  {225, 45},  {225, 135}, {135, 45},  {135, 135}};
  // A refused type returns before any field changes, so the old view stays whole.
  if (type < 0 || (type > 25 && type != 30)) return 0;
  viewType = type;
  if (type == 30) {
    SetRotation(R, a, b, c);
  } else {
    // f turns about z and e tilts about x, the tilt applied first. Type 2 (0, 90) makes display z
    // point along model -y.
    double f = kViews[type][0] / 180 * kPi, e = kViews[type][1] / 180 * kPi;
    double rz[9] = {std::cos(f), -std::sin(f), 0, std::sin(f), std::cos(f), 0, 0, 0, 1};
    double rx[9] = {1, 0, 0, 0, std::cos(e), -std::sin(e), 0, std::sin(e), std::cos(e)};
    vdMat3Mul(rz, rx, R);
  }
  target[0] = x0;
  target[1] = y0;
  target[2] = z0;
  vdMat3Inverse(R, M);
  if (type == 30) {
    angles[0] = a;
    angles[1] = b;
    angles[2] = c;
  } else {
    vdDecomposeRotation(M, angles);
  }
  direction = DisplayToModel(x0, y0, z0 + 1, false);
  return 1;
}

bool CView3D::Exaggerated() const { return std::fabs(zScale - 1) > 1e-6; }

MPOINT CView3D::ModelToDisplay(double x, double y, double z) const {
  // The stretch comes before the target is subtracted: baseZ 10 and zScale 2 turn z 15 into 20,
  // and target[2] is measured on that stretched scale.
  if (Exaggerated()) z = (z - baseZ) * zScale + baseZ;
  double o[3];
  Apply(M, x - target[0], y - target[1], z - target[2], o);
  return MPOINT{o[0], o[1], o[2]};
}

MPOINT CView3D::DisplayToModel(double X, double Y, double Z, bool planeStep) const {
  auto toModel = [&](double z) {
    double o[3];
    Apply(R, X, Y, z, o);
    MPOINT p{o[0] + target[0], o[1] + target[1], o[2] + target[2]};
    if (Exaggerated()) p.z = (p.z - baseZ) / zScale + baseZ;
    return p;
  };
  MPOINT P = toModel(Z);
  if (!planeStep || noPlane) return P;
  // A second point 100 further along display z gives the line's direction. With UCS heights 5 and
  // 105 and currentZ 25, t is 0.2.
  MPOINT Q = toModel(Z + 100);
  MPOINT Pu = WorldToUcs(P), Qu = WorldToUcs(Q);
  double D = Qu.z - Pu.z;
  // A line parallel to the plane has no single crossing, so the point itself is returned.
  if (D == 0 || (D > -1e-12 && D < 1e-12)) return P;
  double t = (currentZ - Pu.z) / D;
  MPOINT I{Pu.x + t * (Qu.x - Pu.x), Pu.y + t * (Qu.y - Pu.y), Pu.z + t * (Qu.z - Pu.z)};
  return UcsToWorld(I);
}

MPOINT CView3D::ModelToCurrentEye(const MPOINT& p) const {
  MPOINT d = ModelToDisplay(p.x, p.y, p.z);
  if (eyeSign != 0 && stereoBase != 0) d.x += EyeShift(d.z, eyeSign);
  return d;
}

MPOINT CView3D::ModelToLeftEye(const MPOINT& p) const {
  if (project) return HostEyeProject(0, p);
  MPOINT d = ModelToDisplay(p.x, p.y, p.z);
  // With stereoBase 4, zeroParallaxZ 10 and depth 15 the left eye shifts by +10 and the right by
  // -10.
  d.x += EyeShift(d.z, 1);
  return d;
}

MPOINT CView3D::ModelToRightEye(const MPOINT& p) const {
  if (project) return HostEyeProject(1, p);
  MPOINT d = ModelToDisplay(p.x, p.y, p.z);
  d.x += EyeShift(d.z, -1);
  return d;
}

MPOINT CView3D::HostEyeProject(int eye, const MPOINT& p) const {
  double ox = 0, oy = 0;
  // A result that is not finite counts as a failure even when the callback reports success.
  if (project && project(hostUser, eye, p.x, p.y, p.z, &ox, &oy) != 0 && std::isfinite(ox) && std::isfinite(oy))
    return MPOINT{ox, oy, p.z};
  return MPOINT{1000000, 1000000, p.z};
}

MPOINT CView3D::HostEyeUnproject(int eye, double x, double y, double z) const {
  double ox = 0, oy = 0, oz = z;
  if (unproject && unproject(hostUser, eye, x, y, z, &ox, &oy, &oz) != 0) return MPOINT{ox, oy, oz};
  return MPOINT{0, 0, z};
}

void CView3D::SetHostProjection(vdEyeProjectFn p, vdEyeUnprojectFn u, void* user) {
  project = p;
  unproject = p ? u : nullptr;
  hostUser = p ? user : nullptr;
}

void CView3D::SetUCS(const MPOINT& origin, const double matrix[9]) {
  ucsOrigin = origin;
  std::memcpy(ucs, matrix, sizeof ucs);
  // A singular matrix leaves ucsInv all zero: finite points then map to the UCS origin, D is 0 and
  // DisplayToModel returns P.
  vdMat3Inverse(ucs, ucsInv);
  static const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ucsIdentity = origin.x == 0 && origin.y == 0 && origin.z == 0 && std::memcmp(matrix, id, sizeof id) == 0;
}

MPOINT CView3D::UcsToWorld(const MPOINT& p) const {
  if (ucsIdentity) return p;
  double o[3];
  Apply(ucs, p.x, p.y, p.z, o);
  return MPOINT{o[0] + ucsOrigin.x, o[1] + ucsOrigin.y, o[2] + ucsOrigin.z};
}

MPOINT CView3D::WorldToUcs(const MPOINT& p) const {
  if (ucsIdentity) return p;
  double o[3];
  Apply(ucsInv, p.x - ucsOrigin.x, p.y - ucsOrigin.y, p.z - ucsOrigin.z, o);
  return MPOINT{o[0], o[1], o[2]};
}

double CView3D::UnexaggerateZ(double z) const { return Exaggerated() ? (z - baseZ) / zScale + baseZ : z; }
