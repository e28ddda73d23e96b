/*
 * Checks the strip search on small hand-made flights and the block view on a run of one camera,
 * three images and one track. The flights use steps of 10, so with the default options a cut needs
 * a step over 40, a long pause or a turn beyond 20 degrees. The run is built so that each expected
 * number can be worked out by hand.
 */
#include "tools/trianor/strips.h"

#include <gtest/gtest.h>

#include "tools/trianor/camera_model.h"

namespace lumetra::at {
namespace {

AtImage Gnss(double x, double y, double time, const std::string& path) {
  AtImage i;
  i.hasGnss = true;
  i.gnss = {x, y, 100};
  i.hasTime = true;
  i.time = time;
  i.sourcePath = path;
  return i;
}

// Position and time both advance evenly, so neither the gap rules nor the turn rule can cut this
// line.
std::vector<AtImage> Line(int n) {
  std::vector<AtImage> images;
  for (int k = 0; k < n; ++k) images.push_back(Gnss(10.0 * k, 0, 2.0 * k, "img" + std::to_string(k)));
  return images;
}

TEST(FindStrips, StraightLine) {
  std::vector<AtImage> images = Line(5);
  const auto strips = FindStrips(images, StripOptions{});
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].tau, (std::vector<double>{-0.5, -0.25, 0, 0.25, 0.5}));
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(images[k].stripIndex, 0);
    EXPECT_DOUBLE_EQ(images[k].stripTau, -0.5 + 0.25 * k);
  }
}

TEST(FindStrips, JumpAsideOpensAGroupOfOneThatIsDropped) {
  std::vector<AtImage> images = Line(5);
  // The last image of the line is at (40, 0) at time 8, so this one comes after a normal time step
  // but 100 to the side; the distance rule alone cuts here.
  images.push_back(Gnss(40, 100, 10, "img5"));
  const auto strips = FindStrips(images, StripOptions{});
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].images.size(), 5u);
  EXPECT_EQ(images[5].stripIndex, -1);
}

TEST(FindStrips, TurnsSplitStrips) {
  std::vector<AtImage> images;
  for (int k = 0; k < 3; ++k) images.push_back(Gnss(10.0 * k, 0, k, "a" + std::to_string(k)));
  // Steps stay at 10 and 1 in time, leaving the 90 degree turn as the sole reason to split. The
  // corner image (20, 0) belongs to the first group.
  for (int k = 1; k <= 3; ++k) images.push_back(Gnss(20, 10.0 * k, 2 + k, "b" + std::to_string(k)));
  EXPECT_TRUE(FindStrips(images, StripOptions{}).empty());  // two groups of three
  for (const AtImage& i : images) EXPECT_EQ(i.stripIndex, -1);
  images.push_back(Gnss(20, 40, 6, "b4"));
  const auto strips = FindStrips(images, StripOptions{});
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_EQ(strips[0].images, (std::vector<int>{3, 4, 5, 6}));
}

TEST(FindStrips, TimesNeedNinetyPercentDistinct) {
  // Ten images whose times run backwards along the line; eight distinct times.
  std::vector<AtImage> images;
  // The last three images share time 93. Eight distinct times fall short of the nine that ten
  // images need.
  for (int k = 0; k < 10; ++k) images.push_back(Gnss(10.0 * k, 0, 100.0 - std::min(k, 7), "p" + std::to_string(k)));
  FindStrips(images, StripOptions{});
  EXPECT_DOUBLE_EQ(images[0].stripTau, -0.5);  // ordered by path: distances decide
  // In time order image 8 now comes first and is cut off by the gap from 80 to 93. Images 7 and 9
  // form a pair that ends where the path reverses, and images 6 down to 0 make the strip, with
  // image 0 latest at time 100.
  images[8].time = 80;                         // nine distinct times
  FindStrips(images, StripOptions{});
  EXPECT_DOUBLE_EQ(images[0].stripTau, 0.5);   // times decide
}

TEST(AssembleBlockView, ImagesTiePointsAndGroundPoints) {
  AtRun run;
  AtCamera camera;
  camera.widthPx = 1000;
  camera.heightPx = 800;
  camera.params.f = 1000;
  camera.params.b1 = 0.01;
  camera.params.cx = 500;
  camera.params.cy = 400;
  run.cameras.push_back(camera);
  run.images.resize(3);
  for (int i = 0; i < 3; ++i) {
    run.images[i].name = "i" + std::to_string(i);
    run.images[i].cameraIndex = 0;
    run.images[i].rotation = PoseRotationFromOpk(kIdentity9);
    run.images[i].centre = {10.0 * i, 0, 200};
  }
  run.images[0].oriented = run.images[1].oriented = true;
  run.images[2].hasGnss = true;
  run.images[2].gnss = {20, 0, 200};
  run.crs = "EPSG:32632";
  run.verdict.gsdM = 0.2;
  run.adjustStages.push_back({5, 1, true, 0.7, 1.1});
  Track t;
  t.valid = true;
  t.position = {5, 0, 0};
  for (int i = 0; i < 2; ++i) {
    const auto px = ProjectPoint(camera, run.images[i], t.position);
    // Each ray is off by (3, 4), a squared length of 25, so the mean over two rays gives an RMS of
    // 5 px.
    t.observations.push_back({i, 0, px->u + 3, px->v + 4});
  }
  t.observations.push_back({2, 0, 1, 1});  // not oriented: no ray
  run.tracks.push_back(t);
  ProjectBlockLocal(run.images, run.tracks, run.output);
  // With no output name the view has to fall back on the run's own CRS.
  run.output.crsName.clear();
  GroundPoint g;
  g.name = "P1";
  // Image 2 is not oriented, so of these two measurements one counts.
  g.measurements = {{0, -1, 1, 1}, {2, -1, 1, 1}};
  run.groundPoints.push_back(g);

  // The shift of 1000 shows up in image 2 alone, as the oriented images take their centres from
  // the output block.
  const pg::BundleView view = AssembleBlockView(run, [](const Vec3d& p) -> std::optional<Vec3d> {
    return Vec3d{p[0] + 1000, p[1], p[2]};
  });
  EXPECT_EQ(view.crs, "EPSG:32632");
  EXPECT_EQ(view.sigma0, 1.1);
  ASSERT_EQ(view.images.size(), 3u);
  EXPECT_TRUE(view.images[0].oriented);
  EXPECT_NEAR(view.images[0].fyPx, 1010, 1e-9);
  EXPECT_FALSE(view.images[2].oriented);
  EXPECT_EQ(view.images[2].centre.x, 1020);  // its GNSS position through the mapping
  EXPECT_NEAR(view.images[0].gsd, 200.0 / 1000, 1e-12);
  EXPECT_EQ(view.images[2].gsd, 0);
  ASSERT_EQ(view.tiePoints.size(), 1u);
  EXPECT_EQ(view.tiePoints[0].rays, 2);
  EXPECT_NEAR(view.tiePoints[0].rmsPx, 5.0, 1e-5);
  ASSERT_EQ(view.groundPoints.size(), 1u);
  EXPECT_EQ(view.groundPoints[0].imageCount, 1);

  // An output point whose track is not in the list still takes its place,
  // without rays: the points stay in step with points3D.txt.
  ProjectedTiePoint lost;
  // Out of range for a list of one track.
  lost.trackIndex = 7;
  lost.position = {1, 2, 3};
  // Put in front, so that dropping it would move the real point from second place to first and
  // fail the checks below.
  run.output.tiePoints.insert(run.output.tiePoints.begin(), lost);
  // An empty mapping is allowed; image 2 then simply gets no centre from its GNSS position.
  const pg::BundleView stepped = AssembleBlockView(run, {});
  ASSERT_EQ(stepped.tiePoints.size(), 2u);
  EXPECT_EQ(stepped.tiePoints[0].x, 1);
  EXPECT_EQ(stepped.tiePoints[0].z, 3);
  EXPECT_EQ(stepped.tiePoints[0].rays, 0);
  EXPECT_EQ(stepped.tiePoints[0].rmsPx, 0.f);
  EXPECT_EQ(stepped.tiePoints[1].rays, 2);
}

}  // namespace
}  // namespace lumetra::at
