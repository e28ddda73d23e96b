/*
 * Checks the triangulation against points whose true positions are known, by projecting them into
 * synthetic images and intersecting the rays again. The cases cover a whole block, the list
 * driver, the angle limit, the loss of bad observations and single ground points. The last test
 * takes ImageRay alone, with distortion, rolling shutter and refraction set, and asks that the ray
 * passes through the projected point.
 */
#include "tools/trianor/triangulation.h"

#include <gtest/gtest.h>

#include "tools/trianor/at_test_block.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/test_support.h"

namespace lumetra::at {
namespace {

using testing::Distance;

// The tracks stand in the order of block.points, so track k is compared with point k.
TEST(Triangulation, TracksOfOrientedImagesMeetTheirPoints) {
  testing::TestBlock block = testing::MakeTestBlock(2, 3, 300);
  for (AtImage& image : block.images) image.oriented = true;
  std::vector<Track> tracks = block.tracks;
  const int valid = TriangulateTracks(block.images, block.cameras, tracks, 1.5, 4, 2);
  EXPECT_GT(valid, 250);
  for (size_t k = 0; k < tracks.size(); ++k)
    if (tracks[k].valid) {
      EXPECT_LT(Distance(tracks[k].position, block.points[k]), 1e-6);
    }

  // Only one oriented image: invalid, observations kept.
  for (AtImage& image : block.images) image.oriented = false;
  // One oriented image gives a track at most one ray. TriangulateTrack then returns before any
  // step that erases, which is why the observation count must be unchanged.
  block.images[0].oriented = true;
  tracks = block.tracks;
  EXPECT_EQ(TriangulateTracks(block.images, block.cameras, tracks, 1.5, 4, 1), 0);
  EXPECT_EQ(tracks[0].observations.size(), block.tracks[0].observations.size());

  // The list driver touches only the listed tracks.
  for (AtImage& image : block.images) image.oriented = true;
  tracks = block.tracks;
  // 999999 lies beyond the tracks and is skipped, so two valid tracks are counted. Track 1 is not
  // in the list and keeps the state it was copied with.
  EXPECT_EQ(TriangulateTrackList(block.images, block.cameras, tracks, {0, 2, 999999}, 0.1, 4, 0), 2);
  EXPECT_FALSE(tracks[1].valid);
}

TEST(Triangulation, AngleLimitAndReprojectionCheck) {
  // Four images along a line, 100 m up, seeing one point.
  testing::TestBlock block;
  block.cameras.push_back(testing::TestCamera());
  const Vec3d point = {0, 0, 0};
  // The centres stand at x = -15, -5, 5 and 15, so the outer rays meet at about 17 degrees, far
  // above the 1.5 degree minimum.
  for (int i = 0; i < 4; ++i) {
    AtImage image;
    image.cameraIndex = 0;
    image.oriented = true;
    image.rotation = testing::NadirRotation();
    image.centre = {-15.0 + 10 * i, 0, 100};
    block.images.push_back(image);
  }
  Track track;
  for (int i = 0; i < 4; ++i) {
    const auto p = ProjectPoint(block.cameras[0], block.images[i], point);
    track.observations.push_back({i, i, p->u, p->v});
  }
  track.observations[2].x += 20;  // one observation 20 px off

  std::vector<Track> tracks = {track};
  ASSERT_EQ(TriangulateTracks(block.images, block.cameras, tracks, 1.5, 0, 1), 1);  // no check: accepted as is
  EXPECT_EQ(tracks[0].observations.size(), 4u);
  EXPECT_GT(Distance(tracks[0].position, point), 0.1);

  tracks = {track};
  ASSERT_EQ(TriangulateTracks(block.images, block.cameras, tracks, 1.5, 8, 1), 1);
  ASSERT_EQ(tracks[0].observations.size(), 3u);
  // The first pass erases image 2, whose error is the largest and over 8 px. The second pass
  // solves from images 0, 1 and 3, whose exact rays give the point back, so the last place now
  // belongs to image 3.
  EXPECT_EQ(tracks[0].observations[2].imageIndex, 3);
  EXPECT_LT(Distance(tracks[0].position, point), 1e-6);

  // An image under the point looking down: its ray meets the others, but the
  // point is behind it, so that observation goes even without a pixel check.
  AtImage below = block.images[0];
  below.centre = {0, 0, -100};
  std::vector<AtImage> withBelow = block.images;
  withBelow.push_back(below);
  Track behind;
  for (int i : {0, 1, 3}) {
    const auto p = ProjectPoint(block.cameras[0], block.images[i], point);
    behind.observations.push_back({i, i, p->u, p->v});
  }
  // Placed second, not last, so that the erase has to shift the observations behind it. The
  // principal point gives a vertical ray through the point; the solution stays right and only the
  // projection into image 4 fails.
  behind.observations.insert(behind.observations.begin() + 1,
                             TrackObservation{4, 4, block.cameras[0].params.cx, block.cameras[0].params.cy});
  tracks = {behind};
  ASSERT_EQ(TriangulateTracks(withBelow, block.cameras, tracks, 1.5, 0, 1), 1);
  ASSERT_EQ(tracks[0].observations.size(), 3u);
  for (const TrackObservation& o : tracks[0].observations) EXPECT_NE(o.imageIndex, 4);
  EXPECT_LT(Distance(tracks[0].position, point), 1e-6);

  // Two rays about 1 degree apart under a 1.5 degree minimum.
  block.images[1].centre = {block.images[0].centre[0] + 100 * std::tan(kDegToRad), 0, 100};
  // Image 1 now stands at x = -13.25. Seen from the point the two centres are 8.53 and 7.55
  // degrees off the vertical, so the rays meet at 0.98 degrees: refused at 1.5, accepted at 0.5.
  Track near;
  for (int i = 0; i < 2; ++i) {
    const auto p = ProjectPoint(block.cameras[0], block.images[i], point);
    near.observations.push_back({i, i, p->u, p->v});
  }
  tracks = {near};
  EXPECT_EQ(TriangulateTracks(block.images, block.cameras, tracks, 1.5, 0, 1), 0);
  EXPECT_EQ(TriangulateTracks(block.images, block.cameras, tracks, 0.5, 0, 1), 1);

  GroundPoint gp;
  // Observations 0 and 3 are the ones still exact: image 1 has been moved since its projection,
  // and observation 2 carries the 20 px error.
  gp.measurements = {track.observations[0], track.observations[3]};
  const auto at = TriangulateGroundPoint(block.images, block.cameras, gp);
  ASSERT_TRUE(at);
  EXPECT_LT(Distance(*at, point), 1e-6);
  // A single ray is left, which must give an empty result.
  gp.measurements.pop_back();
  EXPECT_FALSE(TriangulateGroundPoint(block.images, block.cameras, gp));
}

TEST(ImageRay, InvertsTheProjection) {
  AtCamera camera = testing::TestCamera();
  camera.params.b1 = 0.001;
  camera.params.k1 = -0.05;
  camera.rollingShutter = true;
  const pg::FrameCamera model = MakeCameraModel(camera);
  EXPECT_DOUBLE_EQ(model.fyPx, 1001.0);
  AtImage image;
  image.rotation = testing::NadirRotation(0.3);
  image.centre = {10, 20, 3000};
  image.rsVelocity = {2, 0.5, 0};
  image.rsAngular = {0.001, -0.002, 0.0005};
  image.refraction = 30e-6;
  const Vec3d point = {700, -300, 50};
  const auto p = ProjectPoint(camera, image, point);
  ASSERT_TRUE(p);
  // The readout time of the projection follows the observed row: iterate it.
  Pixel observed = *p;
  // Each round hands the last pixel back as the observed one, until the row that sets the readout
  // time agrees with the row projected. ImageRay starts from that same row.
  for (int k = 0; k < 5; ++k) observed = *ProjectPoint(camera, image, point, &observed);
  const auto ray = ImageRay(model, camera, image, observed.u, observed.v);
  ASSERT_TRUE(ray);
  const Vec3d d = {point[0] - ray->origin[0], point[1] - ray->origin[1], point[2] - ray->origin[2]};
  const double along = d[0] * ray->direction[0] + d[1] * ray->direction[1] + d[2] * ray->direction[2];
  // Taking away the part along the ray leaves the point's distance from it. The point is about
  // 3046 m away, so 1e-3 allows an error of some 3e-7 radians.
  const Vec3d off = {d[0] - along * ray->direction[0], d[1] - along * ray->direction[1],
                     d[2] - along * ray->direction[2]};
  EXPECT_LT(Length(off), 1e-3);
  EXPECT_NEAR(Length(ray->direction), 1.0, 1e-12);
}

}  // namespace
}  // namespace lumetra::at
