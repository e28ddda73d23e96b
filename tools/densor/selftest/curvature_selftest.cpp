/*
 * Places two cameras over a spherical Earth and measures how closely the dense-matching geometry
 * agrees with the pg camera model on random ground points. Points are built in a local tangent
 * frame and carried into the mapping frame by Mapping, which supplies the true positions. The
 * worst error of each relation is collected over the points, then a copy of the block without
 * curvature is compared with a plain ray. The fixed seed gives the same points at each run.
 */
#include "tools/densor/selftest/curvature_selftest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

#include "pg/frame_camera.h"
#include "pg/photo_block.h"
#include "pg/rotation.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/matching/relative_pose.h"

namespace lumetra::dense {

namespace {

constexpr double kEarth = 6371000.0;
constexpr double kE0 = 700000.0, kN0 = 5000000.0;
constexpr int kWidth = 17310, kHeight = 11310;
constexpr double kFocal = 16750, kCx = 8655, kCy = 5655;

// A point of the local frame tangent to the sphere at its origin, in the mapping frame.
pg::Vec3 Mapping(pg::Vec3 local) {
  // Adding the radius to z makes P the vector from the sphere's centre. Height is then its length
  // less the radius, and plan distance is the arc along the sphere. A point 2000 m out at local z
  // = 0 comes out about 0.314 m high.
  const pg::Vec3 P{local.x, local.y, local.z + kEarth};
  const double r = pg::Length(P);
  const double azimuth = std::atan2(local.y, local.x);
  // Rounding can push the ratio just above 1, where acos would return NaN.
  const double arc = kEarth * std::acos(std::clamp((local.z + kEarth) / r, -1.0, 1.0));
  return {kE0 + arc * std::cos(azimuth), kN0 + arc * std::sin(azimuth), r - kEarth};
}

// The columns are the directions in which Mapping moves for a 2 m step along local x and y. The
// part of y along x is removed before the cross product, so the result is a right-handed rotation.
pg::Mat3 LocalFrameRotation(pg::Vec3 p) {
  const pg::Vec3 x = pg::Normalized(Mapping(p + pg::Vec3{1, 0, 0}) - Mapping(p - pg::Vec3{1, 0, 0}));
  pg::Vec3 y = Mapping(p + pg::Vec3{0, 1, 0}) - Mapping(p - pg::Vec3{0, 1, 0});
  y = pg::Normalized(y - x * pg::Dot(x, y));
  return pg::Mat3::FromColumns(x, y, pg::Cross(x, y));
}

// A uniform number in [0, 1) from two 32-bit draws.
double Uniform(std::mt19937& rng) {
  // The first draw gives the low 21 bits and the second the high 32, together 53 bits over 2^53.
  // Swapping the draws would change the points.
  const double d1 = rng(), d2 = rng();
  return (d2 * 2097152.0 + std::floor(d1 / 2048.0)) / 9007199254740992.0;
}

std::optional<pg::Vec2> ProjectCamera(const pg::Mat3& rotation, pg::Vec3 v) {
  const pg::Vec3 c = pg::Mat3::Transpose(rotation) * v;
  // The camera looks along its negative z axis, so a point with c.z at or above zero has no pixel.
  if (!(c.z < 0)) return std::nullopt;
  return pg::Vec2{kCx - kFocal * c.x / c.z, kFocal * c.y / c.z + kCy};
}

}  // namespace

// The verdict comes from the caller, because the limit is an upper bound for some checks and a
// lower bound for another.
void AppendCheckLine(std::string* report, const char* label, double value, double limit, bool passed) {
  if (!report) return;
  char line[256];
  std::snprintf(line, sizeof line, "%s  %s %.3e (limit %.1e)", passed ? "PASS" : "FAIL", label, value, limit);
  *report += line;
  *report += '\n';
}

bool CurvatureSelfTest(std::string* report) {
  pg::PhotoBlock block;
  pg::FrameCamera camera;
  camera.name = "selftest";
  camera.widthPx = kWidth;
  camera.heightPx = kHeight;
  camera.fxPx = camera.fyPx = kFocal;
  camera.cxPx = kCx;
  camera.cyPx = kCy;
  block.cameras.push_back(camera);
  const pg::Vec3 localCentres[2] = {{1500, 2000, 3340}, {2500, 2010, 3345}};
  const double angles[2][3] = {{0.004, -0.006, 0.02}, {-0.003, 0.005, 0.015}};
  for (int i = 0; i < 2; ++i) {
    pg::BlockImage image;
    image.label = i == 0 ? "a" : "b";
    image.camera = 0;
    image.pose.center = Mapping(localCentres[i]);
    // The small angles are meant against the local axes, so the local frame's rotation is applied
    // on top of them.
    image.pose.rotation = pg::Mat3::Multiply(LocalFrameRotation(localCentres[i]),
                                             pg::RotationFromAngles(angles[i][0], angles[i][1], angles[i][2], 0));
    block.images.push_back(image);
  }
  pg::MetricFrame frame;
  frame.active = true;
  frame.e0 = kE0;
  frame.n0 = kN0;
  frame.k = 1.0;
  // A sphere drops by about d^2 / (2R) at distance d, hence this coefficient.
  frame.curvature = 1.0 / (2.0 * kEarth);
  block.SetMetricFrame(frame);
  // These references point into block.images, so no image may be added from here on.
  const pg::ImagePose& a = block.images[0].pose;
  const pg::ImagePose& b = block.images[1].pose;
  const RelativePose relative = PatchMatchRelativePose(block, 0, 1);
  DepthMap full;
  full.width = kWidth;
  full.height = kHeight;

  std::mt19937 rng(7);
  int usable = 0;
  double e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0;
  auto inside = [](const std::optional<pg::Vec2>& p) {
    return p && p->x >= 0 && p->x <= kWidth && p->y >= 0 && p->y <= kHeight;
  };
  for (int n = 0; n < 400; ++n) {
    const double u1 = Uniform(rng), u2 = Uniform(rng), u3 = Uniform(rng);
    const pg::Vec3 L = Mapping({(2 * u1 - 1) * 1500 + 2000, (2 * u2 - 1) * 1000 + 2000, (2 * u3 - 1) * 3});
    const std::optional<pg::Vec2> pa = pg::WorldToPixel(camera, a, L, false);
    const std::optional<pg::Vec2> pb = pg::WorldToPixel(camera, b, L, false);
    if (!inside(pa) || !inside(pb)) continue;
    ++usable;
    const double depth = DepthOf(a, L);
    // The cell is the truncated pixel, so P is another point than L but must have the same depth
    // and fall back into the same cell.
    const int c = static_cast<int>(pa->x), r = static_cast<int>(pa->y);
    if (const auto P = PointAt(block, 0, full, c, r, depth)) {
      e1 = std::max(e1, std::abs(DepthOf(a, *P) - depth));
      if (const auto q = LevelPixelOf(block, 0, full, *P)) e2 = std::max(e2, std::hypot(q->x - c, q->y - r));
    }
    DepthMap single;
    single.width = single.height = 1;
    // The centre of the single cell is 0.5 times the scale, which is pa itself: for pa.x = 5000
    // the scale is 10000. The cell's rounding thus drops out of e3.
    single.scaleX = 2 * pa->x;
    single.scaleY = 2 * pa->y;
    if (const auto P = PointAt(block, 0, single, 0, 0, depth)) e3 = std::max(e3, pg::Length(*P - L));
    const pg::Vec3 X = pg::WorldToCameraVector(a, L);
    if (const auto p = ProjectCamera(b.rotation, relative.rotation * X + relative.translation)) {
      e4 = std::max(e4, std::hypot(p->x - pb->x, p->y - pb->y));
    }
    auto plan = [&](const pg::ImagePose& pose) {
      pg::Vec3 centre = pose.center;
      if (pose.metricFrame.active) {
        centre.x = (centre.x - pose.metricFrame.e0) / pose.metricFrame.k + pose.metricFrame.e0;
        centre.y = (centre.y - pose.metricFrame.n0) / pose.metricFrame.k + pose.metricFrame.n0;
      }
      return centre;
    };
    // Here only the difference of the centres is applied, without the relative pose. The error
    // must exceed 0.5 px, which shows that this block bends enough for e4 to mean something.
    if (const auto p = ProjectCamera(b.rotation, X + (plan(a) - plan(b)))) {
      e5 = std::max(e5, std::hypot(p->x - pb->x, p->y - pb->y));
    }
  }
  // The same block without curvature: PointAt is the plain ray.
  pg::PhotoBlock flat = block;
  frame.curvature = 0;
  flat.SetMetricFrame(frame);
  // Starting at 1 makes the check fail if either call below returns nothing.
  double e6 = 1;
  if (const auto P0 = PointAt(flat, 0, full, 8000, 5000, 3300)) {
    if (const auto ray = pg::PixelToRay(camera, flat.images[0].pose, {8000.5, 5000.5}, false)) {
      const auto& R = flat.images[0].pose.rotation.m;
      // The third column of the rotation is the camera's z axis. Depth runs along its negative, so
      // the ray is lengthened by 3300 / along to reach that depth.
      const double along = -(R[0][2] * ray->x + R[1][2] * ray->y + R[2][2] * ray->z);
      const pg::Vec3 plain = flat.images[0].pose.center + *ray * (3300 / along);
      e6 = pg::Length(*P0 - plain);
    }
  }
  const bool checks[6] = {e1 < 1e-6, e2 < 1e-6, e3 < 0.001, e4 < 0.15, e5 > 0.5, e6 == 0};
  AppendCheckLine(report, "curvature: DepthOf(PointAt(depth)) = depth (m)", e1, 1e-6, checks[0]);
  AppendCheckLine(report, "curvature: LevelPixelOf(PointAt) = the cell (px)", e2, 1e-6, checks[1]);
  AppendCheckLine(report, "curvature: the true point from its pixel and depth (m)", e3, 0.001, checks[2]);
  AppendCheckLine(report, "curvature: PatchMatch pose projects the ground where ProjectToPixel does (px)", e4, 0.15,
                  checks[3]);
  AppendCheckLine(report, "curvature: with the centres alone it was off (px)", e5, 0.5, checks[4]);
  AppendCheckLine(report, "no curvature: PointAt is the plain one (m)", e6, 0, checks[5]);
  // The maxima start at 0 and would pass with no points, hence the minimum count.
  bool all = usable > 100;
  for (bool c : checks) all = all && c;
  return all;
}

}  // namespace lumetra::dense
