/*
 * Compares the frame camera's projection, distortion, refraction and metric frame with OpenCV's
 * results for the same camera and with values worked by hand from the formulas. CameraOf turns a
 * row of the case table into a camera, and CvK and CvDist hand that camera to OpenCV, so both
 * sides start from the same numbers. The forward mapping is compared first; the inverse tests then
 * use it to make their pixels. Points that cannot be mapped must come back as empty results.
 */
#include "pg/frame_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "pg/rotation.h"
#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::FullMetricFrame;
using testing::NadirPose;
using testing::TestCamera;
using testing::TiltedPose;

// The table rows fill these fields by position, with k3 after p1 and p2 as in OpenCV, so
// reordering the fields changes what the rows mean.
struct BrownCase {
  double fx, fy, cx, cy, k1, k2, p1, p2, k3;
};

// Cameras in the range met in practice: wide and narrow lenses, pin-cushion and
// barrel, strong tangential terms, unequal focal lengths.
const BrownCase kBrownCases[] = {
    {5000, 5000, 2000, 1500, 0, 0, 0, 0, 0},
    {3650.5, 3648.2, 2736.1, 1824.7, -0.12, 0.08, 0.0004, -0.0007, -0.015},
    {1200, 1190, 640.3, 480.9, 0.21, -0.35, -0.002, 0.0015, 0.12},
    {8000, 8000, 5000, 3000, -0.02, 0.001, 0, 0, 0},
    {2500, 2600, 1000, 1100, 0.05, 0.02, 0.003, 0.002, -0.01},
};

// The image size is twice the principal point, cut to whole pixels: cx = 2736.1 gives a width of
// 5472. Fields not set here keep TestCamera's values.
FrameCamera CameraOf(const BrownCase& b) {
  FrameCamera c = TestCamera(static_cast<int>(2 * b.cx), static_cast<int>(2 * b.cy));
  c.fxPx = b.fx;
  c.fyPx = b.fy;
  c.cxPx = b.cx;
  c.cyPx = b.cy;
  c.k1 = b.k1;
  c.k2 = b.k2;
  c.k3 = b.k3;
  c.p1 = b.p1;
  c.p2 = b.p2;
  return c;
}

// Row-major, with zero where a skew would stand, so comparisons through it hold for cameras
// without skew.
cv::Matx33d CvK(const FrameCamera& c) { return {c.fxPx, 0, c.cxPx, 0, c.fyPx, c.cyPx, 0, 0, 1}; }
std::vector<double> CvDist(const FrameCamera& c) { return {c.k1, c.k2, c.p1, c.p2, c.k3}; }

const std::vector<Vec2> kNormalizedPoints = {
    {0, 0}, {0.1, -0.05}, {-0.3, 0.2}, {0.35, 0.3}, {-0.05, -0.38}, {0.25, -0.25}};

TEST(FrameCamera, DistortionAgreesWithOpenCvProjectPoints) {
  for (const BrownCase& b : kBrownCases) {
    const FrameCamera camera = CameraOf(b);
    std::vector<cv::Point3d> object;
    // At depth 1 with no rotation or shift, the division by depth leaves x and y as they are, so
    // projectPoints applies just the distortion and the camera matrix.
    for (const Vec2& n : kNormalizedPoints) object.emplace_back(n.x, n.y, 1.0);
    std::vector<cv::Point2d> projected;
    cv::projectPoints(object, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), CvK(camera), CvDist(camera),
                      projected);
    for (size_t i = 0; i < object.size(); ++i) {
      const Vec2 p = camera.NormalizedToPixel(kNormalizedPoints[i], true);
      EXPECT_NEAR(p.x, projected[i].x, 1e-8) << b.fx << " point " << i;
      EXPECT_NEAR(p.y, projected[i].y, 1e-8) << b.fx << " point " << i;
    }
  }
}

TEST(FrameCamera, UndistortionAgreesWithOpenCvUndistortPoints) {
  for (const BrownCase& b : kBrownCases) {
    const FrameCamera camera = CameraOf(b);
    std::vector<cv::Point2d> pixels;
    for (const Vec2& n : kNormalizedPoints) {
      const Vec2 p = camera.NormalizedToPixel(n, true);
      pixels.emplace_back(p.x, p.y);
    }
    std::vector<cv::Point2d> undistorted;
    // With no rectification and no new camera matrix, OpenCV returns normalised coordinates, not
    // pixels. Its search is approximate, so it gets up to 200 steps and a 1e-15 stop to bring its
    // own error below the 1e-9 compared here.
    cv::undistortPoints(pixels, undistorted, CvK(camera), CvDist(camera), cv::noArray(),
                        cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-15));
    for (size_t i = 0; i < pixels.size(); ++i) {
      const std::optional<Vec2> n = camera.PixelToNormalized({pixels[i].x, pixels[i].y}, true);
      ASSERT_TRUE(n) << b.fx << " point " << i;
      EXPECT_NEAR(n->x, undistorted[i].x, 1e-9) << b.fx << " point " << i;
      EXPECT_NEAR(n->y, undistorted[i].y, 1e-9) << b.fx << " point " << i;
      // And both recover the point that was distorted.
      EXPECT_NEAR(n->x, kNormalizedPoints[i].x, 1e-12);
      EXPECT_NEAR(n->y, kNormalizedPoints[i].y, 1e-12);
    }
  }
}

TEST(FrameCamera, WorldToPixelAgreesWithOpenCvForPosedCameras) {
  // OpenCV's camera frame is the block camera frame flipped in y and z.
  const ImagePose poses[] = {TiltedPose({1000, 2000, 1500}, 0.05, -0.03, 0.7),
                             TiltedPose({-50, 10, 300}, -0.4, 0.25, -2.1),
                             NadirPose({0, 0, 1000}, 3.0)};
  const std::vector<Vec3> ground = {{1000, 2000, 0}, {1100, 1950, 35}, {-120, 60, 20}, {30, -40, -5}};
  for (const BrownCase& b : kBrownCases) {
    const FrameCamera camera = CameraOf(b);
    for (const ImagePose& pose : poses) {
      const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
      cv::Matx33d rt;
      // The pose's rotation turns camera axes into world axes, so its transpose takes world to
      // camera. OpenCV wants x = R X + t, hence t = -R C below, with C the projection centre.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rt(i, j) = pose.rotation.m[j][i];
      const cv::Matx33d rcv = flip * rt;
      const cv::Vec3d t = -(rcv * cv::Vec3d(pose.center.x, pose.center.y, pose.center.z));
      cv::Vec3d rvec;
      cv::Rodrigues(rcv, rvec);
      for (const Vec3& p : ground) {
        const std::optional<Vec2> n = WorldToNormalized(pose, p);
        // Leaves out points without a projection and those far off axis. From {0, 0, 1000} the
        // ground point {1000, 2000, 0} has radius 2.24 and is skipped.
        if (!n || std::hypot(n->x, n->y) > 0.45) continue;
        std::vector<cv::Point2d> projected;
        cv::projectPoints(std::vector<cv::Point3d>{{p.x, p.y, p.z}}, rvec, t, CvK(camera),
                          CvDist(camera), projected);
        const std::optional<Vec2> px = WorldToPixel(camera, pose, p, true);
        ASSERT_TRUE(px);
        EXPECT_NEAR(px->x, projected[0].x, 1e-6);
        EXPECT_NEAR(px->y, projected[0].y, 1e-6);
      }
    }
  }
}

TEST(FrameCamera, DistortionFreeCameraMapsExactly) {
  FrameCamera camera = TestCamera();
  // Skew belongs to the linear mapping: it must be undone on the way back but does not count as
  // distortion.
  camera.skewPx = 3.5;
  ASSERT_TRUE(camera.IsDistortionFree());
  const Vec2 n{0.123, -0.231};
  const Vec2 p = camera.NormalizedToPixel(n, true);
  for (bool undistort : {false, true}) {
    const auto back = camera.PixelToNormalized(p, undistort);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, n.x, 1e-15);
    EXPECT_NEAR(back->y, n.y, 1e-15);
  }
  EXPECT_TRUE(IdealCamera(CameraOf(kBrownCases[1])).IsDistortionFree());
}

TEST(FrameCamera, RadialTable) {
  std::array<double, 12> nodes{};
  for (int i = 0; i < 12; ++i) nodes[static_cast<size_t>(i)] = 0.001 * (i + 1) * (i % 3 == 0 ? 1 : -1);
  const double step = 0.05;
  EXPECT_EQ(RadialTableValue(0, nodes, step), 0);
  EXPECT_EQ(RadialTableValue(0.01, nodes, 0), 0);
  // Exactly at a node the spline takes the node's value.
  EXPECT_NEAR(RadialTableValue(std::pow(3 * step, 2), nodes, step), nodes[2], 1e-15);
  // First interval: P(-1) mirrors node 1.
  const double t = 0.4, r = t * step;
  const double p1 = nodes[0], p2 = nodes[1];
  // The Catmull-Rom cubic, with the centre value 0 left out. For p1 = 0.001, p2 = -0.002 and t =
  // 0.4 the brackets are 0, 0.008 and -0.006, giving 0.5 * (0.00128 - 0.000384) = 0.000448. The
  // mirrored node makes the slope at the centre zero.
  const double expected =
      0.5 * ((p1 - p1) * t + (2 * p1 + 4 * p1 - p2) * t * t + (-p1 - 3 * p1 + p2) * t * t * t);
  EXPECT_NEAR(RadialTableValue(r * r, nodes, step), expected, 1e-15);
  // From 13 steps on the table is 0.
  EXPECT_EQ(RadialTableValue(std::pow(13.5 * step, 2), nodes, step), 0);
  EXPECT_EQ(RadialTableValue(std::nan(""), nodes, step), 0);
  RadialCorrection table{step, nodes};
  EXPECT_EQ(table.Evaluate(std::pow(3 * step, 2)), RadialTableValue(std::pow(3 * step, 2), nodes, step));

  FrameCamera camera = TestCamera();
  camera.radialStep = step;  // all nodes 0: not distortion-free, converges at once
  EXPECT_FALSE(camera.IsDistortionFree());
  const auto n = camera.PixelToNormalized({2500, 1200}, true);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->x, 0.1);
  EXPECT_EQ(n->y, -0.06);

  camera.radialNodes = nodes;
  camera.k1 = -0.05;
  const Vec2 start{0.21, -0.17};
  // The table and k1 act together here, and the inverse has to undo their joint effect.
  const auto back = camera.PixelToNormalized(camera.NormalizedToPixel(start, true), true);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, start.x, 1e-12);
  EXPECT_NEAR(back->y, start.y, 1e-12);
}

TEST(FrameCamera, ProjectionFailures) {
  FrameCamera camera = TestCamera();
  const ImagePose pose = NadirPose({0, 0, 1000});
  // On the camera plane, and behind it.
  EXPECT_FALSE(WorldToNormalized(pose, {100, 0, 1000}));
  EXPECT_FALSE(WorldToNormalized(pose, {0, 0, 1100}));
  // k1 = -1: the radial polynomial folds over before radius 0.6.
  camera.k1 = -1;
  const Vec3 far{600, 0, 0};  // normalised radius 0.6
  // With k1 = -1 the distorted radius r - r^3 peaks at r = 0.577. At 0.6 it is 0.384, which a
  // smaller r also gives, so the point is refused although a pixel could be computed; without
  // distortion it projects.
  EXPECT_FALSE(WorldToPixel(camera, pose, far, true));
  EXPECT_TRUE(WorldToPixel(camera, pose, far, false));
  EXPECT_TRUE(WorldToPixel(camera, pose, {100, 0, 0}, true));
  // A distorted radius of 0.5 lies beyond the fold (at most 0.385): no
  // normalised point maps there.
  EXPECT_FALSE(camera.PixelToNormalized({4500, 1500}, true));
}

TEST(FrameCamera, RefractionCoefficient) {
  EXPECT_EQ(RefractionCoefficient(110, 100), 0);
  EXPECT_EQ(RefractionCoefficient(100, 100), 0);
  EXPECT_GT(RefractionCoefficient(3000, 0), 0);
  // Heights enter the formula in kilometres: for 3 km it is 7230 / 241 = 30, times 1e-6.
  EXPECT_NEAR(RefractionCoefficient(3000, 0), 2410 * 3.0 / (9 - 18 + 250) * 1e-6, 1e-18);
}

TEST(FrameCamera, MetricFrameVectors) {
  ImagePose pose = NadirPose({500100, 5000200, 1200});
  const Vec3 p{500400, 4999900, 80};
  EXPECT_EQ(WorldToCameraVector(pose, p), p - pose.center);
  EXPECT_EQ(CameraVectorToWorld(pose, Vec3{1, 2, 3}), (pose.center + Vec3{1, 2, 3}));

  pose.metricFrame.active = true;
  pose.metricFrame.k = 0.9996;
  // A plain scale does not count as a correction. It divides X and Y alone and leaves Z as it is:
  // 300 m of easting become 300.12.
  ASSERT_FALSE(pose.HasMetricCorrections());
  const Vec3 v = WorldToCameraVector(pose, p);
  EXPECT_DOUBLE_EQ(v.x, (p.x - pose.center.x) / 0.9996);
  EXPECT_DOUBLE_EQ(v.y, (p.y - pose.center.y) / 0.9996);
  EXPECT_EQ(v.z, p.z - pose.center.z);
  const Vec3 w = CameraVectorToWorld(pose, {10, 20, 30});
  EXPECT_NEAR(w.x - pose.center.x, 10 * 0.9996, 1e-9);

  // A value that is not a number must count as a correction, not pass for a plain scale.
  pose.metricFrame.kN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(pose.HasMetricCorrections());
}

TEST(FrameCamera, MetricCorrectionsRoundTrip) {
  ImagePose pose = TiltedPose({501000, 5001000, 3000}, 0.02, -0.01, 0.3);
  pose.metricFrame = FullMetricFrame();
  ASSERT_TRUE(pose.HasMetricCorrections());
  const Vec3 points[] = {{501000, 5001000, 0}, {502500, 4999800, 150}, {499000, 5002500, -20}};
  for (const Vec3& p : points) {
    const Vec3 back = CameraVectorToWorld(pose, WorldToCameraVector(pose, p));
    EXPECT_LT(Length(back - p), 1e-4) << p.x;
  }
  // The correction of a point 2 km away is of the expected size: the curvature
  // drop alone is about d^2 / 2R = 0.31 m.
  const Vec3 v = WorldToCameraVector(pose, {503000, 5001000, 0});
  // The point shares the camera's Y and lies 3000 m lower, so v.x squared is the whole squared
  // plan distance and the departure from -3000 is the correction. The curvature field is the
  // factor 1 / 2R.
  EXPECT_NEAR(v.z - (-3000), -FullMetricFrame().curvature * v.x * v.x, 1e-4);
}

TEST(FrameCamera, RaysAndLocalFrame) {
  const FrameCamera camera = TestCamera();
  ImagePose pose = TiltedPose({501000, 5001000, 3000}, 0.02, -0.01, 0.3);
  pose.metricFrame = FullMetricFrame();
  const Vec2 pixel{3100, 700};
  const auto ray = PixelToCurvedRay(camera, pose, pixel, true);
  const auto dir = PixelToRay(camera, pose, pixel, true);
  ASSERT_TRUE(ray && dir);
  EXPECT_EQ(ray->direction, *dir);
  EXPECT_NEAR(Length(*dir), 1.0, 1e-15);
  const MetricFrame& f = pose.metricFrame;
  // The scale varies linearly with position and is taken at the camera. A plan distance d in
  // project units is d / k metres, so the drop curvature * (d / k)^2 puts k * k under the
  // curvature.
  const double k = f.k + f.kE * (pose.center.x - f.e0) + f.kN * (pose.center.y - f.n0);
  EXPECT_DOUBLE_EQ(ray->curvature, f.curvature / (k * k));

  const LocalMetricFrame local(pose, 100);
  EXPECT_TRUE(local.active);
  EXPECT_DOUBLE_EQ(local.inverseScale, 1 / k);
  EXPECT_EQ(local.refraction, RefractionCoefficient(3000, 100));
  EXPECT_FALSE(LocalMetricFrame(NadirPose({0, 0, 100}), 0).active);

  // Without metric corrections: unit vector of R (x, -y, -1), plan times k.
  ImagePose plain = TiltedPose({0, 0, 1000}, 0.1, 0.2, 0.3);
  plain.metricFrame.active = true;
  plain.metricFrame.k = 0.9;
  const Vec2 n = *camera.PixelToNormalized(pixel, false);
  // Image y runs down and the camera looks along -z, hence the signs. Scaling by k comes before
  // Normalized; the other way round the result would not have unit length.
  Vec3 w = plain.rotation * Vec3{n.x, -n.y, -1};
  w = Normalized({0.9 * w.x, 0.9 * w.y, w.z});
  const auto d2 = PixelToRay(camera, plain, pixel, false);
  ASSERT_TRUE(d2);
  EXPECT_NEAR(d2->x, w.x, 1e-15);
  EXPECT_NEAR(d2->y, w.y, 1e-15);
  EXPECT_NEAR(d2->z, w.z, 1e-15);
}

}  // namespace
}  // namespace lumetra::pg
