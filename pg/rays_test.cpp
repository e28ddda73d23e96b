/*
 * Checks the ray solvers on cases with known answers and against an independent triangulation. The
 * height and straight-line tests use geometry that can be worked out by hand, while the bent-ray
 * test builds rays through a chosen target and expects it back. The last test sends world points
 * through pairs of cameras to pixels, turns the pixels back into rays, and compares their
 * intersection with OpenCV's result.
 */
#include "pg/rays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::TestCamera;
using testing::TiltedPose;

TEST(RayAtHeight, StraightAndCurved) {
  const CurvedRay down{{0, 0, 1000}, {0, 0, -1}, 0};
  const auto p = RayAtHeight(down, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Vec3{0, 0, 0}));
  EXPECT_FALSE(RayAtHeight(down, 2000));                         // going away
  EXPECT_FALSE(RayAtHeight({{0, 0, 1000}, {1, 0, 0}, 0}, 0));    // horizontal
  EXPECT_FALSE(RayAtHeight({{0, 0, 1000}, {0, 0, 1}, 0}, 0));    // going up

  // Plan distance to height 0 is about 760, so a curvature of 1e-5 lifts the ray by about 5.8
  // there and it must land further out than the straight one.
  const Vec3 d = Normalized({0.6, 0.1, -0.8});
  const auto straight = RayAtHeight({{0, 0, 1000}, d, 0}, 0);
  const auto bent = RayAtHeight({{0, 0, 1000}, d, 1e-5}, 0);
  ASSERT_TRUE(straight && bent);
  EXPECT_GT(std::hypot(bent->x, bent->y), std::hypot(straight->x, straight->y));
  EXPECT_NEAR(bent->z, 0, 1e-9);
  // A ray bending up so much that it never comes down to the height.
  EXPECT_FALSE(RayAtHeight({{0, 0, 1000}, Normalized({1, 0, -0.01}), 1e-3}, 0));
}

TEST(IntersectLines, ExactParallelAndCurvatureFree) {
  // The two rays are perpendicular and meet at (100, 0, 0), which gives the best-conditioned
  // two-ray system, with determinant 2.
  const std::vector<CurvedRay> meet = {{{0, 0, 100}, Normalized({1, 0, -1}), 0},
                                       {{200, 0, 100}, Normalized({-1, 0, -1}), 0}};
  const RayIntersection r = IntersectLines(meet);
  ASSERT_TRUE(r.valid);
  EXPECT_NEAR(r.point.x, 100, 1e-9);
  EXPECT_NEAR(r.point.z, 0, 1e-9);
  EXPECT_NEAR(r.rms, 0, 1e-9);

  // Both directions are vertical, so the system says nothing about z and its determinant is 0.
  const std::vector<CurvedRay> parallel = {{{0, 0, 100}, {0, 0, -1}, 0},
                                           {{50, 0, 100}, {0, 0, -1}, 0}};
  EXPECT_FALSE(IntersectLines(parallel).valid);
  EXPECT_FALSE(IntersectLines(std::span(meet).first(1)).valid);

  // With no curvature IntersectRays hands back the straight result untouched, which is why exact
  // equality is expected here.
  const RayIntersection straight = IntersectRays(meet);
  EXPECT_EQ(straight.point, r.point);
  EXPECT_EQ(straight.rms, r.rms);
}

TEST(IntersectRays, BentRaysMeetOnTheCurve) {
  // Two rays bent by the same curvature aimed at one ground point.
  const double c = 1e-6;
  const Vec3 target{1200, 300, 50};
  std::vector<CurvedRay> rays;
  for (const Vec3 origin : {Vec3{0, 0, 3000}, Vec3{2500, 600, 3100}, Vec3{900, -1500, 2900}}) {
    // Aim the bent ray: t = plan distance / |d.xy|, drop c t^2 |d.xy|^2.
    const Vec3 diff = target - origin;
    const double plan = std::hypot(diff.x, diff.y);
    // The bend raises the ray by c * plan^2 at the target, so the aim goes that much lower. For
    // the first origin plan^2 is 1530000 and the offset 1.53.
    Vec3 d = Normalized({diff.x, diff.y, diff.z - c * plan * plan});
    for (int i = 0; i < 20; ++i) {
      const double t = plan / std::hypot(d.x, d.y);
      const double drop = c * t * t * (d.x * d.x + d.y * d.y);
      d = Normalized({diff.x, diff.y, diff.z - drop});
    }
    rays.push_back({origin, d, c});
  }
  const RayIntersection straight = IntersectLines(rays);
  const RayIntersection bent = IntersectRays(rays);
  ASSERT_TRUE(bent.valid);
  // Taken as lines, the three rays pass about 1.5, 1.8 and 3.3 below the target, so ignoring the
  // curvature must miss it visibly. Without this check the test could pass with a curvature too
  // small to matter.
  EXPECT_GT(Length(straight.point - target), 0.1);
  EXPECT_LT(Length(bent.point - target), 1e-3);
  EXPECT_LT(bent.rms, 1e-3);
}

// Independent check: OpenCV's linear triangulation on the projection
// matrices of the same cameras.
TEST(IntersectLines, AgreesWithOpenCvTriangulatePoints) {
  const FrameCamera camera = TestCamera(4000, 3000, 4500);
  struct Case {
    ImagePose a, b;
  };
  const Case cases[] = {
      {TiltedPose({0, 0, 1000}, 0, 0, 0), TiltedPose({600, 0, 1000}, 0, 0, 0)},
      {TiltedPose({0, 0, 800}, 0.05, -0.2, 0.3), TiltedPose({500, 120, 820}, -0.03, 0.25, 0.31)},
      {TiltedPose({-300, 50, 400}, 0.6, 0.0, 1.2), TiltedPose({300, 40, 420}, 0.55, 0.1, 1.9)},
      {TiltedPose({100, 100, 2000}, 0.01, 0.01, -2.5), TiltedPose({100, 900, 2010}, 0, 0.02, -2.4)},
  };
  const Vec3 points[] = {{250, 20, 0}, {300, 80, 35}, {200, -40, -12}, {320, 300, 10}};
  // The fixed seed gives the same noise on each run, so the tolerances below meet the same
  // samples.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 0.3);
  const auto projection = [&](const ImagePose& pose) {
    cv::Matx34d p;
    for (int i = 0; i < 3; ++i) {
      const double sign = i == 0 ? 1 : -1;  // camera frame to OpenCV's (y down, z forward)
      // Column i of the rotation is camera axis i in world coordinates, so used as a row it maps
      // world to camera. Flipping two axes keeps the frame right-handed.
      const Vec3 row = sign * pose.rotation.Column(i);
      // The translation is minus the rotated centre, so that the camera centre itself maps to
      // zero.
      const double t = -Dot(row, pose.center);
      p(i, 0) = row.x; p(i, 1) = row.y; p(i, 2) = row.z; p(i, 3) = t;
    }
    const cv::Matx33d k(camera.fxPx, 0, camera.cxPx, 0, camera.fyPx, camera.cyPx, 0, 0, 1);
    return cv::Matx34d(k * p);
  };
  int compared = 0;
  for (const Case& c : cases) {
    for (const Vec3& p : points) {
      const auto pa = WorldToPixel(camera, c.a, p, false);
      const auto pb = WorldToPixel(camera, c.b, p, false);
      // A point that either camera cannot project is skipped for that pair; the count at the end
      // keeps such skips from emptying the test.
      if (!pa || !pb) continue;
      for (bool noisy : {false, true}) {
        const Vec2 na = noisy ? Vec2{pa->x + noise(random), pa->y + noise(random)} : *pa;
        const Vec2 nb = noisy ? Vec2{pb->x + noise(random), pb->y + noise(random)} : *pb;
        cv::Mat x4;
        cv::triangulatePoints(projection(c.a), projection(c.b), cv::Mat(cv::Point2d(na.x, na.y)),
                              cv::Mat(cv::Point2d(nb.x, nb.y)), x4);
        // The triangulated point is homogeneous, so the fourth coordinate has to be divided out.
        const Vec3 cvPoint{x4.at<double>(0) / x4.at<double>(3), x4.at<double>(1) / x4.at<double>(3),
                           x4.at<double>(2) / x4.at<double>(3)};
        const std::vector<CurvedRay> rays = {*PixelToCurvedRay(camera, c.a, na, false),
                                             *PixelToCurvedRay(camera, c.b, nb, false)};
        const RayIntersection r = IntersectRays(rays);
        ASSERT_TRUE(r.valid);
        // Exact pixels: both give the point. Noisy pixels: the algebraic and the
        // geometric solutions differ by far less than the noise moves them.
        EXPECT_LT(Length(r.point - cvPoint), noisy ? 0.02 : 1e-6) << p.x << " noisy " << noisy;
        // Noise moves the solution away from the true point, so only exact pixels are held to it.
        if (!noisy) {
          EXPECT_LT(Length(r.point - p), 1e-6);
        }
        ++compared;
      }
    }
  }
  // Four camera pairs, four points and two noise settings give at most 32 comparisons; 20 means
  // that at least 10 of the 16 pair and point combinations were seen by both cameras.
  EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace lumetra::pg
