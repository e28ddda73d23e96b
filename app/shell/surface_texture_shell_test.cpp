// The photo mosaic of the navigation surface through the shell: read from
// beside surface.json, uploaded once, drawn under the plan over its ground
// rectangle, and the plan's automatic layers looked at only in the passes
// that have a navigation surface.
#include <GL/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <fstream>
#include <string>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/shell/engine_shell_test.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_texture.h"
#include "project/layout.h"
#include "project/storage.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

constexpr int kSide = kMosaicSide;

class SurfaceTextureShellTest : public EngineShellTest {
 protected:
  void SetUp() override {
    EngineShellTest::SetUp();
    if (NotSetUp()) return;
    folder_ = projects_ / "mosaic";
    ASSERT_NO_FATAL_FAILURE(MakeTwoImageProject(folder_, "Mosaic", blockJson_));
    surfaceJson_ = Layout::SurfaceJsonPath(blockJson_.parent_path());
  }
  void WriteSurfaceAndMosaic(bool forThisBlock) {
    ASSERT_NO_FATAL_FAILURE(EngineShellTest::WriteSurfaceAndMosaic(blockJson_, forThisBlock, &mosaic_));
  }
  std::vector<uint8_t> UploadedPixels() {
    std::vector<uint8_t> out(static_cast<size_t>(kSide) * kSide * 4);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, shell_.stereo.surfaces.Mosaic().texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return out;
  }
  // The draw commands of the plan's window that sample the mosaic.
  int MosaicDrawCommands() {
    ImGuiWindow* plan = ImGui::FindWindowByName("###Drawing");
    if (!plan || !plan->DrawList) return -1;
    int n = 0;
    for (const ImDrawCmd& cmd : plan->DrawList->CmdBuffer)
      if (cmd.ElemCount > 0 && cmd.GetTexID() == reinterpret_cast<ImTextureID>(
                                                      static_cast<intptr_t>(shell_.stereo.surfaces.Mosaic().texture)))
        ++n;
    return n;
  }
  fs::path folder_, blockJson_, surfaceJson_;
  std::vector<uint8_t> mosaic_;
};

TEST_F(SurfaceTextureShellTest, TheSavedMosaicIsDrawnUnderThePlanOverItsGroundRectangle) {
  if (IsSkipped()) return;
  WriteSurfaceAndMosaic(true);
  ::testing::internal::CaptureStderr();
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  Frame();
  ASSERT_TRUE(shell_.stereo.surfaces.CurrentSurfaceTexture());
  ASSERT_TRUE(shell_.CadView());
  // The plan over the mosaic with a margin of 100 m on each side.
  shell_.CadView()->SetViewRect(900, 1900, 1200, 2200);
  Frame();
  Frame();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[surface-texture] loaded"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("making the photo mosaic")));

  // Uploaded once, with the mosaic's own colours.
  ASSERT_NE(shell_.stereo.surfaces.Mosaic().texture, 0u);
  EXPECT_EQ(UploadedPixels(), mosaic_);
  EXPECT_GE(MosaicDrawCommands(), 1);

  // Drawn over its ground rectangle: the corners where the plan maps them.
  ASSERT_TRUE(shell_.stereo.surfaces.Mosaic().drawn);
  const float* c = shell_.stereo.surfaces.Mosaic().corners;
  const float left = c[0], top = c[1], right = c[2], bottom = c[5];
  ASSERT_GT(right, left);
  ASSERT_GT(bottom, top);
  // A square of ground stays square on the canvas.
  const double metresPerPixel = 100.0 / (right - left);
  EXPECT_NEAR((bottom - top) * metresPerPixel, 100.0, 0.5);
  EXPECT_NEAR(c[6], left, 0.01);
  EXPECT_NEAR(c[3], top, 0.01);
  EXPECT_NEAR(c[4], right, 0.01);
  EXPECT_NEAR(c[7], bottom, 0.01);

  // The stereo's surface is coloured by the same mosaic: red in the west, blue in the east.
  EXPECT_EQ(shell_.stereo.panel->surfaceColoursOf, shell_.stereo.surfaces.CurrentSurfaceTexture().get());
  ASSERT_TRUE(shell_.stereo.panel->surfaceColours);
  const auto west = shell_.stereo.panel->surfaceColours(1020, 2050);
  const auto east = shell_.stereo.panel->surfaceColours(1080, 2050);
  ASSERT_TRUE(west && east);
  EXPECT_NEAR((*west)[0], 220 / 255.0, 1e-3);
  EXPECT_NEAR((*east)[2], 230 / 255.0, 1e-3);
  EXPECT_FALSE(shell_.stereo.panel->surfaceColours(900, 2050));
  // Handed over again each frame, the same mosaic leaves the stereo's mesh as it is.
  shell_.stereo.panel->meshSize = 42;
  Frame();
  EXPECT_EQ(shell_.stereo.panel->meshSize, 42);

  // Closing the project drops the mosaic, its texture and the stereo's colours.
  shell_.CloseProject();
  Frame();
  EXPECT_FALSE(shell_.stereo.panel->surfaceColours);
  EXPECT_FALSE(shell_.stereo.surfaces.CurrentSurfaceTexture());
  EXPECT_EQ(shell_.stereo.surfaces.Mosaic().texture, 0u);
  EXPECT_FALSE(shell_.stereo.surfaces.Mosaic().drawn);
}

TEST_F(SurfaceTextureShellTest, TheAutomaticLayersAreLookedAtOnlyInPassesWithASurface) {
  if (IsSkipped()) return;
  // A surface of another block.json: not used, so the plan's layers are not looked at.
  WriteSurfaceAndMosaic(false);
  ::testing::internal::CaptureStderr();
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_TRUE(shell_.denseWindows.Controller());
  EXPECT_FALSE(shell_.stereo.surfaces.CurrentSurfaceTexture());
  EXPECT_LT(shell_.plan.guide.OrthoLookTime(), -1e8);

  // A new block.json with its surface and mosaic: the next pass has a surface
  // and looks for the navigation orthophoto.
  ASSERT_NO_FATAL_FAILURE(WriteTwoImageBlock(blockJson_));
  WriteSurfaceAndMosaic(true);
  Frame();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shell_.stereo.surfaces.CurrentSurfaceTexture());
  EXPECT_GT(shell_.plan.guide.OrthoLookTime(), -1e8);
  EXPECT_THAT(log, ::testing::HasSubstr("[surface-texture] loaded"));
}

TEST_F(SurfaceTextureShellTest, ANewBlockFileDropsTheMosaicOfTheOldOne) {
  if (IsSkipped()) return;
  WriteSurfaceAndMosaic(true);
  shell_.projectWindows.FinishOpenProject(folder_, "");
  ASSERT_TRUE(shell_.DrawingReady()) << shell_.statusText;
  Frame();
  const auto before = shell_.stereo.surfaces.CurrentSurfaceTexture();
  ASSERT_TRUE(before);
  const std::string oldStamp = before->stamp;

  // The block is written again with its surface and a mosaic of its own: the
  // surface is read again in the same pass, and the mosaic shown is the new
  // block's, never the old one's, whatever memory the new surface took.
  ASSERT_NO_FATAL_FAILURE(WriteTwoImageBlock(blockJson_));
  WriteSurfaceAndMosaic(true);
  const std::string newStamp = surface::BlockStamp(blockJson_) + "|2";
  ASSERT_NE(newStamp, oldStamp);
  Frame();
  Frame();
  const auto after = shell_.stereo.surfaces.CurrentSurfaceTexture();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->stamp, newStamp);
  EXPECT_EQ(shell_.stereo.panel->surfaceColoursOf, after.get());
}

}  // namespace
}  // namespace lumetra
