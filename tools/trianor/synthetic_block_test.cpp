// The triangulation's camera model and input stage on a rendered synthetic
// project with known cameras and poses.
#include <gtest/gtest.h>

#include "pg/frame_camera.h"
#include "synthetic_project.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/input_stage.h"
#include "tools/trianor/synthetic_at_block.h"
#include "tools/trianor/test_fixtures.h"

namespace lumetra::at {
namespace {

// Runs the same ground points through pg::WorldToPixel and ProjectPoint, so a wrong sign, axis or
// parameter in CameraOf or PoseRotationFromOpk shows up as a difference in pixels.
TEST(SyntheticBlock, ProjectionAgreesWithTheCoreCamera) {
  testing::TempFolder folder("synthetic_projection");
  synthetic::SyntheticOptions options;
  options.imageCount = 3;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(folder.path(), options, &error);
  ASSERT_TRUE(project) << error;
  const pg::FrameCamera& core = project->block.cameras[0];
  ASSERT_EQ(core.k3, 0);
  // CameraOf copies k1 to k3 but not k4, so a camera with k4 set would differ here for a reason
  // that has nothing to do with the projection.
  ASSERT_EQ(core.k4, 0);
  const AtCamera camera = testing::CameraOf(core);
  int compared = 0;
  for (const pg::BlockImage& blockImage : project->block.images) {
    AtImage image;
    Mat9 m;
    // Flattens the matrix row by row: k = 5 reads row 1, column 2.
    for (int k = 0; k < 9; ++k) m[k] = blockImage.pose.rotation.m[k / 3][k % 3];
    image.rotation = PoseRotationFromOpk(m);
    image.centre = {blockImage.pose.center.x, blockImage.pose.center.y, blockImage.pose.center.z};
    for (const pg::TiePoint& tie : project->block.tiePoints) {
      const auto expected = pg::WorldToPixel(core, blockImage.pose, tie.position, true);
      const auto got = ProjectPoint(camera, image, {tie.position.x, tie.position.y, tie.position.z});
      // Points that either model does not project are left out, and the count after the loops
      // keeps the test from passing with nothing compared.
      if (!expected || !got) continue;
      EXPECT_NEAR(got->u, expected->x, 1e-6);
      EXPECT_NEAR(got->v, expected->y, 1e-6);
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

TEST(SyntheticBlock, InputStageReadsTheRenderedImages) {
  testing::TempFolder folder("synthetic_input");
  synthetic::SyntheticOptions options;
  options.imageCount = 4;
  std::string error;
  const auto project = synthetic::MakeSyntheticProject(folder.path(), options, &error);
  ASSERT_TRUE(project) << error;
  AtOptions at;
  at.imagesDir = project->folder / "images";
  at.focalPx = options.focalPx;  // the renderer writes no EXIF: the operator gives f
  AtRun run;
  ASSERT_TRUE(LoadInputs(at, run, &error)) << error;
  ASSERT_EQ(run.images.size(), 4u);
  // The four images must be grouped under one camera, which then counts all of them.
  ASSERT_EQ(run.cameras.size(), 1u);
  EXPECT_EQ(run.cameras[0].imageCount, 4);
  EXPECT_EQ(run.cameras[0].prior.f, options.focalPx);
  // The prior's principal point is expected at the middle of the image; dividing by 2.0 keeps the
  // half pixel of an odd width.
  EXPECT_EQ(run.cameras[0].prior.cx, options.widthPx / 2.0);
  for (size_t i = 0; i < run.images.size(); ++i) {
    // Comparing by index also requires the loaded images to come in the project's order.
    EXPECT_EQ(run.images[i].name, project->block.images[i].label);
    EXPECT_EQ(run.images[i].widthPx, options.widthPx);
    EXPECT_FALSE(run.images[i].hasGnss);
  }
}

}  // namespace
}  // namespace lumetra::at
