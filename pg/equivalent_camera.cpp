/*
 * Turns ground-to-image point pairs into a pinhole camera by linear least squares. The sensor is
 * sampled on a lattice at three heights, and the same samples feed a projective and an affine fit.
 * Both build normal equations, solve them by elimination, and split the resulting rows into a
 * calibration and three orthogonal axes. Each candidate is then reprojected through the ordinary
 * camera model, and the RMS stored in it by that check decides which one is returned.
 */
#include "pg/equivalent_camera.h"

#include <algorithm>
#include <cmath>

#include "pg/frame_camera.h"

namespace lumetra::pg {
namespace {

// Far enough that relief hardly alters the scale: 100 m of height changes it by one part in a
// million, or 0.01 px at 10,000 px from the principal point.
constexpr double kAffineDistance = 1e8;

EquivalentCamera MakeCamera(int widthPx, int heightPx) {
  EquivalentCamera e;
  e.camera.name = "rpc-equivalent";
  e.camera.widthPx = widthPx;
  e.camera.heightPx = heightPx;
  return e;
}

// Needs at least one sample, since it divides by the count; both fits return early on an empty
// span.
Vec3 Centroid(std::span<const CameraFitSample> samples) {
  Vec3 c{0, 0, 0};
  for (const CameraFitSample& s : samples) c = c + s.ground;
  return (1.0 / static_cast<double>(samples.size())) * c;
}

// Normal equations of `rows` (each: coefficients then right side) as an augmented
// matrix.
std::vector<std::vector<double>> NormalEquations(const std::vector<std::vector<double>>& rows, size_t n) {
  // Column n collects the products with the right side, so each row must hold n + 1 values.
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (const std::vector<double>& r : rows)
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j <= n; ++j) a[i][j] += r[i] * r[j];
  return a;
}

}  // namespace

std::optional<std::vector<double>> SolveLinearSystem(std::vector<std::vector<double>> a, double singularPivot) {
  const size_t n = a.size();
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    // Written as a negated comparison so that a NaN pivot is refused as well. The threshold is
    // absolute, not relative to the size of the entries.
    if (!(std::abs(a[pivot][col]) > singularPivot)) return std::nullopt;
    std::swap(a[pivot], a[col]);
    for (size_t r = col + 1; r < n; ++r) {
      const double f = a[r][col] / a[col][col];
      // Entries left of col are already zero in both rows, so the update can start at col.
      for (size_t c = col; c <= n; ++c) a[r][c] -= f * a[col][c];
    }
  }
  std::vector<double> x(n, 0.0);
  // Back substitution from the last unknown up. The decrement sits in the test because an unsigned
  // index can't go below zero to end the loop.
  for (size_t i = n; i-- > 0;) {
    double s = a[i][n];
    for (size_t j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return x;
}

std::optional<EquivalentCamera> FitProjectiveCamera(std::span<const CameraFitSample> samples,
                                                    int widthPx, int heightPx, std::string* error) {
  auto fail = [&](const char* text) -> std::optional<EquivalentCamera> {
    if (error) *error = text;
    return std::nullopt;
  };
  if (samples.empty()) return fail("equivalent camera: singular DLT");
  const double count = static_cast<double>(samples.size());
  const Vec3 c = Centroid(samples);
  Vec2 u0{0, 0};
  for (const CameraFitSample& s : samples) u0 = u0 + s.image;
  u0 = (1 / count) * u0;
  double sg = 0, si = 0;
  for (const CameraFitSample& s : samples) {
    sg += Length(s.ground - c);
    si += std::hypot(s.image.x - u0.x, s.image.y - u0.y);
  }
  // Dividing by the mean distances brings ground and image coordinates to a magnitude near 1,
  // without which the squared terms would differ hugely in size. If all ground points coincide, sg
  // is 0, the rows turn into NaN and the solver reports them as singular.
  sg /= count;
  si /= count;

  std::vector<std::vector<double>> rows;
  rows.reserve(samples.size() * 2);
  for (const CameraFitSample& s : samples) {
    const Vec3 g = (1 / sg) * (s.ground - c);
    const double u = (s.image.x - u0.x) / si, v = (s.image.y - u0.y) / si;
    // From u = (l0 x + l1 y + l2 z + l3) / (l8 x + l9 y + l10 z + 1), multiplied out to be linear
    // in the eleven unknowns. Fixing the last coefficient at 1 sets the denominator to 1 at the
    // centroid. Each sample gives two equations, so at least six are needed.
    rows.push_back({g.x, g.y, g.z, 1, 0, 0, 0, 0, -u * g.x, -u * g.y, -u * g.z, u});
    rows.push_back({0, 0, 0, 0, g.x, g.y, g.z, 1, -v * g.x, -v * g.y, -v * g.z, v});
  }
  std::optional<std::vector<double>> L = SolveLinearSystem(NormalEquations(rows, 11));
  if (!L) return fail("equivalent camera: singular DLT");
  const std::vector<double>& l = *L;
  Mat3 M;
  M.m[0][0] = l[0]; M.m[0][1] = l[1]; M.m[0][2] = l[2];
  M.m[1][0] = l[4]; M.m[1][1] = l[5]; M.m[1][2] = l[6];
  M.m[2][0] = l[8]; M.m[2][1] = l[9]; M.m[2][2] = l[10];
  const Vec3 p{l[3], l[7], 1};
  const std::optional<Mat3> Minv = Mat3::Inverse(M);
  if (!Minv) return fail("equivalent camera: singular camera matrix");

  // T takes normalised image coordinates back to pixels; its other entries stay those of the
  // identity. The ground scale needs no undoing here, as it multiplies all of A and cancels in the
  // division by w below.
  Mat3 T;
  T.m[0][0] = si; T.m[0][2] = u0.x;
  T.m[1][1] = si; T.m[1][2] = u0.y;
  const Mat3 A = Mat3::Multiply(T, M);
  const Vec3 a1 = A.Row(0), a2 = A.Row(1), a3 = A.Row(2);
  // A = K R, peeled from the last row up.
  const double w = Length(a3);
  const Vec3 r3 = (1 / w) * a3;
  const double D = Dot(a2, r3);
  const Vec3 a2p = a2 - D * r3;
  const double F = Length(a2p);
  const Vec3 r2 = (1 / F) * a2p;
  const double H = Dot(a1, r3), I = Dot(a1, r2);
  const Vec3 a1p = a1 - I * r2 - H * r3;
  const double Lx = Length(a1p);
  const Vec3 r1 = (1 / Lx) * a1p;
  // A parallel projection has w = 0, and the divisions above then yield infinities or NaN. These
  // comparisons are false for NaN, so such values end here too.
  if (!(w > 0 && F > 0 && Lx > 0 && std::isfinite(Lx / w)))
    return fail("equivalent camera: no perspective in the DLT");
  // Lx and F are lengths and can't be negative, so a mirrored image shows up only as left-handed
  // axes, which no rotation can represent.
  if (Dot(r3, Cross(r1, r2)) < 0) return fail("equivalent camera: a mirrored image");
  // The centre is where M g + p = 0, in normalised ground coordinates; sg and c bring it back to
  // project coordinates.
  const Vec3 C = c + sg * -(*Minv * p);
  if (Dot(c - C, r3) <= 0) return fail("equivalent camera: the scene is behind the camera");

  EquivalentCamera e = MakeCamera(widthPx, heightPx);
  // Division by w makes the last calibration entry 1, as the camera's pixel parameters assume.
  e.camera.fxPx = Lx / w;
  e.camera.skewPx = I / w;
  e.camera.cxPx = H / w;
  e.camera.fyPx = F / w;
  e.camera.cyPx = D / w;
  e.pose.center = C;
  // r2 points down the image and r3 into the scene, while the pose has y up and z backwards.
  // Negating two columns keeps the determinant at +1.
  e.pose.rotation = Mat3::FromColumns(r1, -r2, -r3);
  return e;
}

std::optional<EquivalentCamera> FitAffineCamera(std::span<const CameraFitSample> samples,
                                                int widthPx, int heightPx) {
  if (samples.empty()) return std::nullopt;
  const Vec3 c = Centroid(samples);
  std::vector<std::vector<double>> sampleRows, lineRows;
  for (const CameraFitSample& s : samples) {
    const Vec3 d = s.ground - c;
    // With no denominator, each image coordinate is a separate linear fit in four unknowns.
    sampleRows.push_back({d.x, d.y, d.z, 1, s.image.x});
    lineRows.push_back({d.x, d.y, d.z, 1, s.image.y});
  }
  std::optional<std::vector<double>> a = SolveLinearSystem(NormalEquations(sampleRows, 4));
  std::optional<std::vector<double>> b = SolveLinearSystem(NormalEquations(lineRows, 4));
  if (!a || !b) return std::nullopt;
  const Vec3 av{(*a)[0], (*a)[1], (*a)[2]}, bv{(*b)[0], (*b)[1], (*b)[2]};
  const double B = Length(bv);
  if (!(B > 0)) return std::nullopt;
  const Vec3 r2 = (1 / B) * bv;
  const double J = Dot(av, r2);
  const Vec3 ap = av - J * r2;
  const double La = Length(ap);
  if (!(La > 0)) return std::nullopt;
  const Vec3 r1 = (1 / La) * ap;
  // The cross product makes the axes right-handed by construction; a parallel projection has no
  // depth of its own to fix the direction.
  const Vec3 r3 = Cross(r1, r2);

  EquivalentCamera e = MakeCamera(widthPx, heightPx);
  // Focal length over distance must equal the scale in pixels per metre: at 2 px per metre, fxPx
  // is 2e8.
  e.camera.fxPx = La * kAffineDistance;
  e.camera.fyPx = B * kAffineDistance;
  e.camera.skewPx = J * kAffineDistance;
  // The centroid has d = 0 and lies on the viewing axis, so its fitted image position is the
  // principal point.
  e.camera.cxPx = (*a)[3];
  e.camera.cyPx = (*b)[3];
  e.pose.center = c - kAffineDistance * r3;
  e.pose.rotation = Mat3::FromColumns(r1, -r2, -r3);
  return e;
}

bool CheckEquivalentCamera(EquivalentCamera& e, std::span<const CameraFitSample> samples) {
  double maxPx = 0, sumSq = 0;
  for (const CameraFitSample& s : samples) {
    std::optional<Vec2> p = WorldToPixel(e.camera, e.pose, s.ground, false);
    if (!p) return false;
    const double d = std::hypot(p->x - s.image.x, p->y - s.image.y);
    maxPx = std::max(maxPx, d);
    sumSq += d * d;
  }
  e.maxPx = maxPx;
  // An empty span gives 0 / 0, and the NaN makes the function return false.
  e.rmsPx = std::sqrt(sumSq / static_cast<double>(samples.size()));
  return std::isfinite(e.rmsPx);
}

std::optional<EquivalentCamera> FitEquivalentCamera(const RpcSensor& sensor, double minHeight,
                                                    double maxHeight, std::string* error) {
  // Points at nearly one height don't determine a camera, so a thin range is widened: 250 to 250
  // becomes 150 to 350. Swapped bounds take this path too.
  if (maxHeight - minHeight <= 1) {
    const double middle = (minHeight + maxHeight) / 2;
    minHeight = middle - 100;
    maxHeight = middle + 100;
  }
  const double W = sensor.WidthPx(), H = sensor.HeightPx();
  std::vector<CameraFitSample> samples;
  samples.reserve(243);
  for (int layer = 0; layer < 3; ++layer) {
    const double h = minHeight + (maxHeight - minHeight) * layer / 2;
    for (int j = 0; j <= 8; ++j)
      for (int k = 0; k <= 8; ++k) {
        // W and H are doubles, so the division isn't truncated; with k = 8 the position is the
        // full width.
        const Vec2 image{k * W / 8, j * H / 8};
        // Positions the sensor can't invert are skipped, so the count may be below 243.
        if (std::optional<Vec3> g = sensor.ImageToGround(image, h)) samples.push_back({*g, image});
      }
  }
  if (samples.size() < 30) {
    if (error) *error = "equivalent camera: the RPC inverse fails over the image";
    return std::nullopt;
  }

  std::optional<EquivalentCamera> best;
  // A refused projective camera leaves its reason in the error text, also when
  // the affine camera is then chosen: it tells why the scene got the affine one.
  if (std::optional<EquivalentCamera> projective =
          FitProjectiveCamera(samples, sensor.WidthPx(), sensor.HeightPx(), error);
      projective && CheckEquivalentCamera(*projective, samples))
    best = projective;
  if (std::optional<EquivalentCamera> affine = FitAffineCamera(samples, sensor.WidthPx(), sensor.HeightPx());
      affine && CheckEquivalentCamera(*affine, samples) && (!best || best->rmsPx > affine->rmsPx))
    best = affine;
  // Overwrites any reason left by the projective fit, since now neither candidate is usable.
  if (!best && error) *error = "equivalent camera: neither a projective nor an affine camera fits the RPC";
  return best;
}

}  // namespace lumetra::pg
