/*
 * Builds frame, virtual and satellite stereo pairs and carries known ground points through them,
 * so that a result can be compared with a figure known beforehand. The figures come from the
 * parallax formula, from OpenCV used as an independent implementation, from the way back to the
 * starting point, and from the arithmetic of the point shaders. A failed mapping is an empty
 * optional, which is why results are mostly asserted before their values are read. The tests share
 * a camera helper and a constant list of ground points but no changing state, so they may run in
 * any order.
 */
#include "pg/stereo_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include <opencv2/calib3d.hpp>

#include "pg/frame_camera.h"
#include "pg/satellite_synthetic.h"
#include "pg/test_scene.h"

namespace lumetra::pg {
namespace {

using testing::FullMetricFrame;
using testing::NadirPose;
using testing::TestCamera;
using testing::TiltedPose;

// The 4000 x 3000 pixel image with focal length 5000 covers 4000 / 5000 * 1000 = 800 m by 600 m
// from 1000 m above the ground. The base lengths and areas expected in the tests below rest on
// these sizes.
StereoEye Eye(const ImagePose& pose, double focal = 5000) {
  return {TestCamera(4000, 3000, focal), pose};
}

// The heights differ so that parallax differs from point to point. With nadir eyes at x = 0 and x
// = 600, 1000 m up, the last point lies outside eye 1's image, which at height 40 begins at x =
// 600 - 0.4 * 960 = 216. Projection must still succeed there, as it is not limited to the image
// area.
const Vec3 kGroundPoints[] = {{300, 0, 0}, {250, 120, 15}, {380, -90, -20}, {150, 60, 40}};

// The normal case: two vertical views at equal height, where the base is parallel to the image
// rows and parallax has a closed form.
TEST(StereoPair, NormalCaseGeometry) {
  const StereoEye a = Eye(NadirPose({0, 0, 1000})), b = Eye(NadirPose({600, 0, 1000}));
  std::string message;
  const auto pair = MakeFramePair(a, b, &message);
  ASSERT_TRUE(pair) << message;
  EXPECT_FALSE(pair->swapped);
  EXPECT_FALSE(pair->planNavigation);
  EXPECT_DOUBLE_EQ(pair->baseLength, 600);
  EXPECT_DOUBLE_EQ(pair->focalPx, 5000);
  for (const Vec3& p : kGroundPoints) {
    const auto e0 = pair->ProjectGround(0, p), e1 = pair->ProjectGround(1, p);
    ASSERT_TRUE(e0 && e1);
    EXPECT_NEAR(e0->y, e1->y, 1e-9);
    // Parallax is focal length times base over the depth below the eyes: 3000 px at height 0 and
    // 5000 * 600 / 960 = 3125 px at height 40. Higher ground therefore has the larger x0 - x1.
    EXPECT_NEAR(e0->x - e1->x, 5000 * 600 / (1000 - p.z), 1e-8);
    // The homography of the source pixel lands on the same epipolar point.
    const auto source = WorldToPixel(a.camera, a.pose, p, false);
    const auto via = pair->SourceToEpipolar(0, *source);
    ASSERT_TRUE(via);
    EXPECT_NEAR(via->x, e0->x, 1e-7);
    EXPECT_NEAR(via->y, e0->y, 1e-7);
    // The inverse homography must undo the forward one, so the source pixel comes back.
    const auto back = pair->EpipolarToSource(0, *via);
    EXPECT_NEAR(back->x, source->x, 1e-7);
    EXPECT_NEAR(back->y, source->y, 1e-7);
  }
  EXPECT_LT(pair->eyeBounds[0].minX, pair->eyeBounds[0].maxX);

  // Giving the images in the other order must yield the same model: the base still runs along +x,
  // eye 0 is still the image at x = 0, and just the swapped flag tells that it was given second.
  // The rotation is compared exactly, not within a tolerance.
  const auto reversed = MakeFramePair(b, a, &message);
  ASSERT_TRUE(reversed);
  EXPECT_TRUE(reversed->swapped);
  EXPECT_EQ(reversed->epipolarRotation, pair->epipolarRotation);
  EXPECT_EQ(reversed->eyes[0].pose.center, a.pose.center);
}

// Independent check with OpenCV: the ground points projected by OpenCV into
// the source images and carried by the pair's homographies land where OpenCV
// projects them through the epipolar camera of each eye, on one row in both
// eyes; and OpenCV's triangulation of the two epipolar points is the model
// point of the measurement. The images are tilted and turned about their axis.
TEST(StereoPair, AgreesWithOpenCvForTiltedAndTurnedImages) {
  struct Case {
    ImagePose a, b;
    double focalA, focalB;
  };
  // The second case mixes two focal lengths and has strong opposing tilts; the third has its base
  // along the block's y axis and images turned by about -2.6 rad. Between them they catch errors
  // that cancel out when both cameras are alike or the base follows x.
  const Case cases[] = {
      {TiltedPose({0, 0, 1000}, 0.04, -0.03, 1.2), TiltedPose({550, 80, 1010}, -0.02, 0.05, 1.25), 5000, 5000},
      {TiltedPose({0, 0, 800}, 0.05, -0.2, 0.3), TiltedPose({500, 120, 820}, -0.03, 0.25, 0.31), 4500, 4600},
      {TiltedPose({200, 900, 1500}, 0.02, 0.01, -2.6), TiltedPose({200, 300, 1490}, 0.0, 0.03, -2.5), 6000, 6000},
  };
  const Vec3 points[] = {{260, 40, 0}, {300, 80, 35}, {220, -40, -12}, {330, 120, 60}};
  // OpenCV's camera looks along +z with y down: its rotation is F R^T.
  const auto cvPose = [](const Mat3& cameraToWorld, Vec3 centre, cv::Matx33d& r, cv::Vec3d& t) {
    // Row i of OpenCV's rotation is column i of the camera-to-world matrix, with y and z negated,
    // and t is minus that rotation times the centre. For an identity rotation at (0, 0, 1000) the
    // rows are (1, 0, 0), (0, -1, 0), (0, 0, -1) and t is (0, 0, 1000), so the ground point (300,
    // 0, 0) becomes (300, 0, 1000), with positive depth in front of the camera.
    for (int i = 0; i < 3; ++i) {
      const Vec3 row = (i == 0 ? 1.0 : -1.0) * cameraToWorld.Column(i);
      r(i, 0) = row.x;
      r(i, 1) = row.y;
      r(i, 2) = row.z;
      t[i] = -Dot(row, centre);
    }
  };
  const auto project = [&](const Mat3& rotation, Vec3 centre, const cv::Matx33d& k, Vec3 p) {
    cv::Matx33d r;
    cv::Vec3d t;
    cvPose(rotation, centre, r, t);
    cv::Vec3d rvec;
    // projectPoints takes the rotation as a rotation vector, so the matrix is converted first.
    cv::Rodrigues(r, rvec);
    std::vector<cv::Point2d> image;
    cv::projectPoints(std::vector<cv::Point3d>{{p.x, p.y, p.z}}, rvec, t, k, cv::noArray(), image);
    return Vec2{image[0].x, image[0].y};
  };
  // Builds the 3 x 4 matrix K [R | t] that triangulatePoints expects, from the same pose
  // conversion that project uses; both must agree or the triangulated point would not match the
  // projections.
  const auto projection = [&](const Mat3& rotation, Vec3 centre, const cv::Matx33d& k) {
    cv::Matx33d r;
    cv::Vec3d t;
    cvPose(rotation, centre, r, t);
    cv::Matx34d rt;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) rt(i, j) = r(i, j);
      rt(i, 3) = t[i];
    }
    return cv::Matx34d(k * rt);
  };

  for (const Case& c : cases) {
    std::string message;
    const auto pair = MakeFramePair(Eye(c.a, c.focalA), Eye(c.b, c.focalB), &message);
    ASSERT_TRUE(pair) << message;
    const double f = pair->focalPx;
    // The principal point is zero because epipolar coordinates are measured from the foot of the
    // viewing axis, so they can be negative. The focal length is read from the pair, since the two
    // source cameras may have different ones.
    const cv::Matx33d ke(f, 0, 0, 0, f, 0, 0, 0, 1);
    for (const Vec3& p : points) {
      Vec2 epipolar[2];
      for (int eye = 0; eye < 2; ++eye) {
        // The eye is taken from the pair and not from the case, because the builder may have
        // swapped the images. Using c.a for eye 0 would then pair a homography with the wrong
        // camera.
        const StereoEye& e = pair->eyes[static_cast<size_t>(eye)];
        const FrameCamera& cam = e.camera;
        const cv::Matx33d k(cam.fxPx, cam.skewPx, cam.cxPx, 0, cam.fyPx, cam.cyPx, 0, 0, 1);
        const Vec2 source = project(e.pose.rotation, e.pose.center, k, p);
        // Both eyes use the one epipolar rotation and differ in their centres alone, which is what
        // puts a ground point on the same row in both.
        epipolar[eye] = project(pair->epipolarRotation, e.pose.center, ke, p);
        const auto carried = pair->SourceToEpipolar(eye, source);
        ASSERT_TRUE(carried);
        EXPECT_NEAR(carried->x, epipolar[eye].x, 1e-6);
        EXPECT_NEAR(carried->y, epipolar[eye].y, 1e-6);
        const auto ground = pair->ProjectGround(eye, p);
        ASSERT_TRUE(ground);
        EXPECT_NEAR(ground->x, epipolar[eye].x, 1e-6);
        EXPECT_NEAR(ground->y, epipolar[eye].y, 1e-6);
      }
      EXPECT_NEAR(epipolar[0].y, epipolar[1].y, 1e-6);
      EXPECT_GT(epipolar[0].x - epipolar[1].x, 0);

      cv::Mat x4;
      cv::triangulatePoints(projection(pair->epipolarRotation, pair->eyes[0].pose.center, ke),
                            projection(pair->epipolarRotation, pair->eyes[1].pose.center, ke),
                            cv::Mat(cv::Point2d(epipolar[0].x, epipolar[0].y)),
                            cv::Mat(cv::Point2d(epipolar[1].x, epipolar[1].y)), x4);
      // The triangulated point is homogeneous, so its first three coordinates are divided by the
      // fourth.
      const Vec3 cvPoint{x4.at<double>(0) / x4.at<double>(3), x4.at<double>(1) / x4.at<double>(3),
                         x4.at<double>(2) / x4.at<double>(3)};
      // Eye 1 contributes just its x, as its row is that of the left point. The result is held
      // against both OpenCV's point and the true one, so an error common to the model and OpenCV
      // would still show.
      const auto model = pair->ModelPoint(epipolar[0], epipolar[1].x);
      ASSERT_TRUE(model);
      EXPECT_LT(Length(*model - cvPoint), 1e-5);
      EXPECT_LT(Length(*model - p), 1e-5);
    }
  }
}

TEST(StereoPair, WantedDirectionAndLevelledFrame) {
  const StereoEye a = Eye(NadirPose({0, 0, 1000})), b = Eye(NadirPose({600, 0, 1000}));
  // The base from a to b is (600, 0), so a wanted direction of (-1, 0) opposes it and the eyes
  // change places. A direction at right angles, as on the next line, favours neither order and the
  // given one stays.
  EXPECT_TRUE(MakeFramePair(a, b, nullptr, Vec2{-1, 0})->swapped);
  EXPECT_FALSE(MakeFramePair(a, b, nullptr, Vec2{0, 1})->swapped);

  // Levelled, the x axis follows the wanted direction rather than the base.
  const StereoEye c = Eye(NadirPose({600, 100, 1000}));
  // The base here is (600, 100), yet the x axis must be exactly (1, 0, 0). The centres then lie
  // 100 m apart across that axis, which at 1000 m depth shifts a point by 5000 * 100 / 1000 = 500
  // rows between the eyes. ModelPoint depends on a shared row, so it must return nothing, although
  // the parallax given, 10 - 0, is positive.
  const auto pair = MakeFramePair(a, c, nullptr, Vec2{1, 0}, true);
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->planNavigation);
  EXPECT_EQ(pair->epipolarRotation.Column(0), (Vec3{1, 0, 0}));
  EXPECT_EQ(pair->epipolarRotation.Column(2), (Vec3{0, 0, 1}));
  EXPECT_FALSE(pair->ModelPoint({10, 10}, 0));
}

TEST(StereoPair, BuilderFailures) {
  const StereoEye a = Eye(NadirPose({0, 0, 1000}));
  StereoEye distorted = Eye(NadirPose({600, 0, 1000}));
  distorted.camera.k1 = 0.01;
  // Each case breaks one condition of the builder, and the exact message shows which check refused
  // it. The two vertical bases have the same poses and differ in levelled alone: levelling needs a
  // plan direction, while the ordinary frame fails because the base runs along the view. In the
  // last case a tilt of pi / 2 + 0.2 turns the camera past the horizontal.
  const struct {
    StereoEye b;
    bool levelled;
    const char* message;
  } cases[] = {
      {distorted, false, "a camera with lens distortion: the stereo model needs the prepared (ideal) images"},
      {Eye(NadirPose({0, 0, 1000})), false, "the two images have the same projection centre: no stereo base"},
      {Eye(NadirPose({0, 0, 1500})), true, "a vertical base: no plan direction for the navigation plane"},
      {Eye(NadirPose({0, 0, 1500})), false, "the base is along the viewing direction: no stereo model"},
      {Eye(TiltedPose({600, 0, 1000}, 0, std::numbers::pi / 2 + 0.2, 0)), false,
       "an image corner turns behind the common camera: the images do not form a model"},
  };
  for (const auto& c : cases) {
    // A fresh string per case, so that text left by an earlier failure cannot pass for this one's.
    std::string message;
    EXPECT_FALSE(MakeFramePair(a, c.b, &message, std::nullopt, c.levelled));
    EXPECT_EQ(message, c.message);
  }
  StereoEye singular = Eye(NadirPose({600, 0, 1000}));
  // A zero focal length in x leaves the camera matrix without an inverse, so source pixels cannot
  // be turned into rays.
  singular.camera.fxPx = 0;
  std::string message;
  EXPECT_FALSE(MakeFramePair(a, singular, &message));
  EXPECT_EQ(message, "singular camera matrix");
}

TEST(StereoPair, VirtualPair) {
  std::string message;
  // The direction (0, 2) has length 2 but the base must be 0.6 * 1000 = 600, so it is used for its
  // direction alone. The image width is 2 * 500 * 5000 / 1000 = 5000 px, with the principal point
  // in the middle at 2500, and the eyes stand at 50 + 1000 = 1050.
  const auto pair = MakeVirtualPair({1000, 2000, 50}, {0, 2}, 1000, 0.6, 5000, 500, MetricFrame{}, &message);
  ASSERT_TRUE(pair) << message;
  EXPECT_FALSE(pair->swapped);
  EXPECT_TRUE(pair->planNavigation);
  EXPECT_EQ(pair->eyes[0].camera.widthPx, 5000);
  EXPECT_EQ(pair->eyes[0].camera.cxPx, 2500);
  EXPECT_EQ(pair->eyes[0].camera.name, "virtual");
  EXPECT_NEAR(Length(pair->eyes[1].pose.center - pair->eyes[0].pose.center), 600, 1e-9);
  EXPECT_EQ(pair->eyes[0].pose.center.z, 1050);
  EXPECT_GT(pair->eyes[1].pose.center.y, pair->eyes[0].pose.center.y);
  // A zero direction cannot orient the base, and the zero half extent two lines below would give
  // an image of no width; both are refused.
  EXPECT_FALSE(MakeVirtualPair({}, {0, 0}, 1000, 0.6, 5000, 500, {}, &message));
  EXPECT_EQ(message, "virtual pair: bad parameters");
  EXPECT_FALSE(MakeVirtualPair({}, {1, 0}, 1000, 0.6, 5000, 0, {}, &message));
}

// Ground -> epipolar -> ground returns the point, and the model point of its
// two projections is the point itself, for plain and metrically corrected
// poses, nadir and convergent.
TEST(StereoPair, GroundImageGroundRoundTrips) {
  struct Case {
    ImagePose a, b;
    bool metric;
  };
  const Case cases[] = {
      {NadirPose({0, 0, 1000}), NadirPose({600, 0, 1000}), false},
      {TiltedPose({-100, 50, 900}, 0.05, -0.08, 0.4), TiltedPose({450, 260, 950}, -0.04, 0.1, 0.45), false},
      {NadirPose({0, 0, 3000}), NadirPose({1500, 200, 3050}), true},
      {TiltedPose({0, 0, 2500}, 0.1, -0.2, 1.0), TiltedPose({300, 1200, 2600}, 0.2, -0.15, 1.1), true},
  };
  for (const Case& c : cases) {
    StereoEye a = Eye(c.a), b = Eye(c.b);
    // Both eyes get the same metric frame, so the round trip also shows that ImageToGround and
    // ModelPoint undo the corrections that ProjectGround applied.
    if (c.metric) {
      MetricFrame f = FullMetricFrame();
      f.e0 = 0;
      f.n0 = 0;
      a.pose.metricFrame = b.pose.metricFrame = f;
    }
    std::string message;
    const auto pair = MakeFramePair(a, b, &message);
    ASSERT_TRUE(pair) << message;
    for (const Vec3& p : kGroundPoints) {
      for (int eye = 0; eye < 2; ++eye) {
        const auto e = pair->ProjectGround(eye, p);
        ASSERT_TRUE(e);
        // One image point fixes a ray and not a position, so the height has to be supplied to get
        // the point back.
        const auto g = pair->ImageToGround(eye, *e, p.z);
        ASSERT_TRUE(g);
        EXPECT_LT(Length(*g - p), 1e-6) << "metric " << c.metric << " eye " << eye;
      }
      const auto left = pair->ProjectGround(0, p), right = pair->ProjectGround(1, p);
      const auto m = pair->ModelPoint(*left, right->x);
      ASSERT_TRUE(m);
      EXPECT_LT(Length(*m - p), 1e-6) << "metric " << c.metric;
      // Equal x in both eyes means zero parallax: the rays are parallel and no point exists at a
      // finite distance.
      EXPECT_FALSE(pair->ModelPoint(*left, left->x));
    }
  }
}

// The ray of an eye's pixel meets a surface where that surface passes through
// the point the pixel sees: on a steep slope, on a rough one and on a plane,
// from far above or below; a ray that leaves the surface meets nothing.
TEST(StereoPair, RayOnSurfaceFindsThePointThePixelSees) {
  const auto pair = MakeFramePair(Eye(TiltedPose({-100, 50, 900}, 0.05, -0.08, 0.4)),
                                  Eye(TiltedPose({450, 260, 950}, -0.04, 0.1, 0.45)));
  ASSERT_TRUE(pair);
  using Surface = std::function<std::optional<double>(double, double)>;
  // The first surface is a plane with slope 0.5, the second has waves 20 m high with slopes up to
  // 20 / 15 = 1.33, and the third is level. On the waves the height changes quickly along the ray,
  // which is the hard case for the secant steps.
  const Surface surfaces[] = {
      [](double x, double y) { return std::optional<double>(0.4 * x - 0.3 * y + 12); },
      [](double x, double y) { return std::optional<double>(20 * std::sin(x / 15) * std::cos(y / 25)); },
      [](double, double) { return std::optional<double>(-5.0); },
  };
  for (const Surface& surface : surfaces) {
    for (const Vec3& p : kGroundPoints) {
      // The point is lifted onto the surface before it is projected, so the answer is known: (300,
      // 0) on the first surface gets height 0.4 * 300 + 12 = 132.
      const Vec3 on{p.x, p.y, *surface(p.x, p.y)};
      for (int eye = 0; eye < 2; ++eye) {
        const auto e = pair->ProjectGround(eye, on);
        ASSERT_TRUE(e);
        for (const double start : {on.z - 60, on.z, on.z + 150}) {
          const auto g = pair->RayOnSurface(eye, *e, start, surface);
          ASSERT_TRUE(g) << p.x << " " << p.y << " from " << start;
          // The tolerance is wider than in the round trips because the search stops once heights
          // agree within 5 mm, and on an oblique ray a small height error also moves the point in
          // plan.
          EXPECT_LT(Length(*g - on), 0.02) << p.x << " " << p.y << " eye " << eye << " from " << start;
        }
      }
    }
  }
  const auto e = pair->ProjectGround(0, kGroundPoints[0]);
  // This surface exists for x < 0 alone, while the ray at start height 0 is at x = 300, so the
  // first height lookup already finds nothing. The empty function on the last line must likewise
  // give no point instead of being called, which would throw.
  const Surface west = [](double x, double) { return x < 0 ? std::optional<double>(0.0) : std::nullopt; };
  EXPECT_FALSE(pair->RayOnSurface(0, *e, 0, west));
  EXPECT_FALSE(pair->RayOnSurface(0, *e, 0, Surface{}));
}

// The eye's shader frame, applied as the point shaders apply it, lands where
// ProjectGround does: without a metric frame, with the map scale alone, and
// with the scale, curvature and refraction of a 3 km flight (where leaving the
// bend out moves the points off the model).
TEST(StereoPair, EyeShaderFrameProjectsAsTheGroundProjection) {
  // The order of steps matters: the plan offset is scaled first, q is taken from the scaled
  // offset, and refraction divides by the height already lowered by curvature. Without that
  // lowering, d = (750, 0, -3000) gives q / z^2 = 0.0625, so the plan offset widens by 1 + 1.0625
  // * refraction.
  const auto shaderPoint = [](const StereoPair& pair, const EyeShaderFrame& f, int eye, Vec3 p, bool bend) {
    Vec3 d = p - pair.eyes[static_cast<size_t>(eye)].pose.center;
    if (bend && f.bend.active) {
      d.x *= f.bend.inverseScale;
      d.y *= f.bend.inverseScale;
      const double q = d.x * d.x + d.y * d.y;
      d.z -= f.bend.curvature * q;
      if (f.bend.refraction != 0 && d.z != 0) {
        const double g = 1 + f.bend.refraction * (1 + q / (d.z * d.z));
        d.x *= g;
        d.y *= g;
      }
    }
    const Vec3 v = f.rotation * d;
    // The eye looks along -z, so -v.z is the depth of a point in front of it, and the minus sign
    // on y makes rows run downwards.
    return Vec2{pair.focalPx * v.x / -v.z, -pair.focalPx * v.y / -v.z};
  };
  MetricFrame scaleOnly;
  scaleOnly.active = true;
  scaleOnly.k = 0.9996;
  MetricFrame full = FullMetricFrame();
  full.e0 = full.n0 = 0;
  struct Case {
    MetricFrame frame;
    double tolerancePx;
  };
  // The full frame gets a looser tolerance because its bend is taken at height 0 for the whole
  // view while the points lie between -10 and 50. With no frame or scale alone, the rotation
  // carries the whole correction and the match is near exact.
  for (const Case& c : {Case{MetricFrame{}, 1e-6}, Case{scaleOnly, 1e-6}, Case{full, 0.01}}) {
    StereoEye a = Eye(NadirPose({0, 0, 3000})), b = Eye(NadirPose({1500, 200, 3050}));
    a.pose.metricFrame = b.pose.metricFrame = c.frame;
    const auto pair = MakeFramePair(a, b);
    ASSERT_TRUE(pair);
    double unbent = 0;
    for (int eye = 0; eye < 2; ++eye) {
      const EyeShaderFrame f = EyeShaderFrameOf(*pair, eye, 0);
      // A frame with scale alone must leave the bend inactive, its scale being folded into the
      // rotation.
      EXPECT_EQ(f.bend.active, c.frame.curvature > 0);
      for (const Vec3& p : {Vec3{750, 0, 0}, Vec3{300, 900, 20}, Vec3{1200, -900, -10}, Vec3{700, 500, 50}}) {
        const Vec2 want = pair->ProjectGround(eye, p).value();
        const Vec2 got = shaderPoint(*pair, f, eye, p, true);
        EXPECT_NEAR(got.x, want.x, c.tolerancePx) << "curvature " << c.frame.curvature << " eye " << eye;
        EXPECT_NEAR(got.y, want.y, c.tolerancePx) << "curvature " << c.frame.curvature << " eye " << eye;
        const Vec2 flat = shaderPoint(*pair, f, eye, p, false);
        // Keeps the largest error made when the bend is skipped, over both eyes. For the full
        // frame it must exceed 0.5 px, fifty times the tolerance, which proves that the comparison
        // above would notice a missing bend.
        unbent = std::max(unbent, std::hypot(flat.x - want.x, flat.y - want.y));
      }
    }
    if (c.frame.curvature > 0) EXPECT_GT(unbent, 0.5);
  }
}

TEST(StereoPair, FootprintsAndModelArea) {
  const StereoEye a = Eye(NadirPose({0, 0, 1000})), b = Eye(NadirPose({600, 0, 1000}));
  const auto pair = MakeFramePair(a, b);
  ASSERT_TRUE(pair);
  // For a frame pair the footprint is that of the source image itself, with height and inset
  // passed through unchanged.
  EXPECT_EQ(pair->EyeFootprint(0, 0, 0.1), ImageFootprint(a.camera, a.pose, 0, 0.1));
  // Images 800 m wide on the ground, 600 m apart: 200 m x 600 m of model.
  EXPECT_NEAR(PolygonArea(pair->ModelArea(0, 0)), 200.0 * 600.0, 1e-6);
  // With centres 2000 m apart the images cover x from -400 to 400 and from 1600 to 2400. The pair
  // can still be built; having no common ground shows as an empty model area and not as a failure.
  const auto apart = MakeFramePair(a, Eye(NadirPose({2000, 0, 1000})));
  ASSERT_TRUE(apart);
  EXPECT_TRUE(apart->ModelArea(0, 0).empty());
}

TEST(StereoPair, SatelliteGroundImageGroundRoundTrip) {
  std::string message;
  Vec3 centre;
  const auto pair = MakeSyntheticSatellitePair(&message, &centre);
  ASSERT_TRUE(pair) << message;
  // The offsets spread over more than 1000 m of height, so the mappings are tested well away from
  // the centre point, where the effect of height on position is large.
  for (const Vec3 d : {Vec3{0, 0, -150}, Vec3{250, -300, 100}, Vec3{-400, 350, 900}}) {
    const Vec3 p = centre + d;
    for (int eye = 0; eye < 2; ++eye) {
      const auto e = pair->ProjectGround(eye, p);
      ASSERT_TRUE(e);
      const auto g = pair->ImageToGround(eye, *e, p.z);
      ASSERT_TRUE(g);
      EXPECT_LT(Length(*g - p), 1e-6) << eye;
      // Here the epipolar point is carried to the source image and back, through the satellite
      // sensors where a frame pair has its homographies.
      const auto source = pair->EpipolarToSource(eye, *e);
      ASSERT_TRUE(source);
      const auto back = pair->SourceToEpipolar(eye, *source);
      EXPECT_LT(Length(*back - *e), 1e-6);
    }
  }
  EXPECT_EQ(pair->EyeFootprint(0, 100, 0).size(), 4u);
  EXPECT_GT(PolygonArea(pair->ModelArea(100, 0.1)), 0);
  // A satellite pair with x1 = x0 models the point at the reference height.
  const auto m = pair->ModelPoint({10, -20}, 10);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->z, 100, 1e-6);
}

}  // namespace
}  // namespace lumetra::pg
