// The camera model of a triangulation camera, the ray of a pixel and the
// evaluation of ground points from their rays.
#include "tools/trianor/adjust/ground_points.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// Distance of a point from a ray.
double OffRay(const ImageRayResult& ray, const Vec3d& p) {
  const Vec3d d = {p[0] - ray.origin[0], p[1] - ray.origin[1], p[2] - ray.origin[2]};
  const double t = d[0] * ray.direction[0] + d[1] * ray.direction[1] + d[2] * ray.direction[2];
  return Distance(d, {t * ray.direction[0], t * ray.direction[1], t * ray.direction[2]});
}

TEST(CameraModel, FromTheCurrentValues) {
  AtCamera camera = testing::TestCamera();
  camera.params.f = 3500;
  camera.params.b1 = 0.001;
  camera.prior.f = 1;  // the a-priori copy plays no part
  const pg::FrameCamera model = MakeCameraModel(camera);
  EXPECT_EQ(model.name, "test");
  EXPECT_DOUBLE_EQ(model.fxPx, 3500);
  EXPECT_DOUBLE_EQ(model.fyPx, 3503.5);
  EXPECT_EQ(model.skewPx, 0);
  EXPECT_EQ(model.k4, 0);
  EXPECT_EQ(model.radialStep, 0);
  AtCamera empty;
  empty.name = "?x";
  const pg::FrameCamera zero = MakeCameraModel(empty);
  EXPECT_EQ(zero.name, "?x");
  EXPECT_EQ(zero.fxPx, 0);
  EXPECT_EQ(zero.widthPx, 0);
}

TEST(ImageRay, InverseOfTheProjection) {
  AtCamera camera = testing::TestCamera();
  camera.params.k1 = -0.05;
  camera.params.b1 = 0.002;
  AtImage image;
  image.rotation = Multiply(AngleAxisToRotation({0.01, 0.02, 0.4}), testing::NadirRotation());
  image.centre = {0, 0, 3000};
  camera.params.f = 1000;
  const pg::FrameCamera model = MakeCameraModel(camera);
  // Refraction K = 30e-6, a point about 1580 m off nadir: within 0.1 mm.
  image.refraction = 30e-6;
  for (const Vec3d& p : {Vec3d{1580, 0, 0}, Vec3d{-300, 1100, 50}}) {
    const auto px = ProjectPoint(camera, image, p);
    ASSERT_TRUE(px);
    const auto ray = ImageRay(model, camera, image, px->u, px->v);
    ASSERT_TRUE(ray);
    EXPECT_LT(OffRay(*ray, p), 1e-4);
    EXPECT_EQ(ray->origin, image.centre);
  }
  // A rolling-shutter camera: the ray moves with the row; on the middle row not at all.
  camera.rollingShutter = true;
  image.rsVelocity = {2, 0, 0};
  image.rsAngular = {0, 0, 0.01};
  for (const Vec3d& p : {Vec3d{200, 300, 10}, Vec3d{-250, -150, 0}, Vec3d{0, 0, 0}}) {
    // The row at which the point is read: the projection at its own row.
    Pixel at{0, 400};
    for (int i = 0; i < 30; ++i) at = *ProjectPoint(camera, image, p, &at);
    const auto ray = ImageRay(model, camera, image, at.u, at.v);
    ASSERT_TRUE(ray);
    EXPECT_LT(OffRay(*ray, p), 1e-4);
  }
  const auto middle = ImageRay(model, camera, image, 500, 400);
  EXPECT_EQ(middle->origin, image.centre);
  const auto top = ImageRay(model, camera, image, 500, 0);
  EXPECT_NEAR(top->origin[0], image.centre[0] - 1, 1e-12);
}

TEST(GroundPoints, IntersectionAndImageRms) {
  testing::TestBlock block = testing::MakeTestBlock(1, 3, 200);
  for (AtImage& image : block.images) image.oriented = true;
  std::vector<GroundPoint> points(3);
  // A check point seen in three images: found where it is, RMS 0.
  points[0].isCheck = true;
  points[0].measurements = block.tracks[5].observations;
  // A control point already placed by the adjustment keeps its position.
  points[1].solved = true;
  points[1].adjusted = block.points[6];
  points[1].measurements = block.tracks[6].observations;
  for (TrackObservation& m : points[1].measurements) m.x += 0.5;
  // A check point with one oriented image only: no position, RMS untouched.
  points[2].isCheck = true;
  points[2].imageRmsPx = 7;
  points[2].measurements = {block.tracks[7].observations[0]};
  EvaluateGroundPoints(block.images, block.cameras, points);
  ASSERT_TRUE(points[0].solved);
  EXPECT_LT(Distance(points[0].adjusted, block.points[5]), 1e-6);
  EXPECT_LT(points[0].imageRmsPx, 1e-6);
  EXPECT_EQ(points[1].adjusted, block.points[6]);
  EXPECT_NEAR(points[1].imageRmsPx, 0.5, 1e-9);
  EXPECT_FALSE(points[2].solved);
  EXPECT_EQ(points[2].imageRmsPx, 7);

  // Two rays give their point exactly; with one of the two images without a
  // pose, the point loses the position it had and keeps its RMS; a placed
  // point that projects into none of its images has an RMS of 0.
  std::vector<GroundPoint> more(2);
  more[0].isCheck = true;
  more[0].measurements = {block.tracks[8].observations[0], block.tracks[8].observations[1]};
  more[1].solved = true;
  more[1].adjusted = {1e7, 0, 0};
  more[1].imageRmsPx = 3;
  more[1].measurements = block.tracks[9].observations;
  EvaluateGroundPoints(block.images, block.cameras, more);
  ASSERT_TRUE(more[0].solved);
  EXPECT_LT(Distance(more[0].adjusted, block.points[8]), 1e-6);
  EXPECT_LT(more[0].imageRmsPx, 1e-6);
  EXPECT_TRUE(more[1].solved);
  EXPECT_EQ(more[1].imageRmsPx, 0);
  std::vector<AtImage> unposed = block.images;
  unposed[static_cast<size_t>(more[0].measurements[1].imageIndex)].oriented = false;
  more[0].imageRmsPx = 5;
  EvaluateGroundPoints(unposed, block.cameras, more);
  EXPECT_FALSE(more[0].solved);
  EXPECT_EQ(more[0].imageRmsPx, 5);
}

}  // namespace
}  // namespace lumetra::at
