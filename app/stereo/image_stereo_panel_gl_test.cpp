// The panel's eye pictures under a real OpenGL context (run under xvfb-run).
#define GL_GLEXT_PROTOTYPES 1
#include "app/stereo/image_stereo_panel.h"

#include <fstream>
#include <set>

#include "app/stereo/eye_pictures.h"
#include "app/stereo/stereo_panel_fixture.h"
#include "app/stereo/texture_readback_test_util.h"
#include "pg/stereo_pair.h"
#include "tests/support/wait_until.h"

namespace lumetra {
namespace {

using imagestereo::TexturePixel;
using imagestereo::testing::SyntheticPanelProject;

// Renders the panel's eye pictures from a synthetic project and checks their pixels, the saved
// files and the state the panel keeps between renders. SetUp opens the project, and most tests
// then call RenderSettled, which alternates rendering and Update so that pixel checks do not run
// ahead of tile loading. A pixel equal to kBackground counts as a place where nothing was drawn.
// The tests then change the panel's state directly and render again.
class ImageStereoPanelGlTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A fatal assertion in GoogleTest only leaves the function it stands in, so this body goes on
    // after a failed or skipped base SetUp unless it checks.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(SyntheticPanelProject::Get().Ready()) << SyntheticPanelProject::Get().error;
    imagestereo::testing::LoadAndOpen(panel, SyntheticPanelProject::Get().folder);
  }
  void TearDown() override {
    // Runs before the base TearDown, so the panel gives up its GL objects first.
    if (window_) panel.ReleaseGl();
    GlTest::TearDown();
  }
  // Renders and updates until every wanted tile is resident.
  bool RenderSettled(int w, int h, unsigned& left, unsigned& right) {
    bool rendered = true, first = true;
    const bool settled = lumetra::testing::WaitUntil([&] {
      rendered = panel.RenderEyeTextures(w, h, true, left, right);
      // Returning true ends the wait at once on a failed render; the rendered flag then makes the
      // whole call false.
      if (!rendered) return true;
      panel.Update();
      // The first round never counts as settled, since zero pending tiles may only mean that none
      // were requested yet. At least two rounds run.
      const bool done = !first && panel.tilesPending == 0;
      first = false;
      return done;
    });
    // One more render, so that the pictures include tiles taken in by the last Update.
    return rendered && settled && panel.RenderEyeTextures(w, h, true, left, right);
  }

  ImageStereoPanel panel;
  static constexpr Rgba8 kBackground{16, 22, 26, 255};
};

TEST_F(ImageStereoPanelGlTest, BothEyesShowTheImagesWithTheirTone) {
  unsigned left = 0, right = 0;
  ASSERT_TRUE(RenderSettled(320, 240, left, right));
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  EXPECT_NE(left, right);
  EXPECT_NE(TexturePixel(left, 320, 240, 160, 120), kBackground);
  EXPECT_NE(TexturePixel(right, 320, 240, 160, 120), kBackground);
  EXPECT_EQ(panel.stereoViewport, (std::array<int, 2>{320, 240}));
  EXPECT_NE(panel.StatusText().find(panel.block->images[static_cast<size_t>(panel.EyeImage(0))].label),
            std::string::npos);

  // Full brightness on the left image only.
  panel.imageTone[panel.block->images[static_cast<size_t>(panel.EyeImage(0))].label] = {1.0f, 1.0f};
  ASSERT_TRUE(panel.RenderEyeTextures(320, 240, true, left, right));
  EXPECT_EQ(TexturePixel(left, 320, 240, 160, 120), (Rgba8{255, 255, 255, 255}));
  // White on the left alone shows that the tone belongs to one image label and does not spread to
  // the other eye.
  EXPECT_NE(TexturePixel(right, 320, 240, 160, 120), (Rgba8{255, 255, 255, 255}));
}

TEST_F(ImageStereoPanelGlTest, OnTheCloudWithoutACloudTheEyesAreEmpty) {
  unsigned left = 0, right = 0;
  ASSERT_TRUE(RenderSettled(320, 240, left, right));
  ASSERT_TRUE(panel.SetNavigationMode(ImageStereoPanel::kOnCloud));
  ASSERT_TRUE(panel.RenderEyeTextures(320, 240, true, left, right));
  EXPECT_EQ(TexturePixel(left, 320, 240, 160, 120), kBackground);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(panel.StatusText().rfind("Stereo on the dense cloud", 0), 0u) << panel.StatusText();
}

TEST_F(ImageStereoPanelGlTest, TheSurfaceIsDrawnInBothEyesOnTheCloud) {
  unsigned left = 0, right = 0;
  ASSERT_TRUE(RenderSettled(320, 240, left, right));
  const synthetic::SyntheticTerrain terrain = SyntheticPanelProject::Get().synthetic.terrain;
  std::set<std::pair<double, double>> sampled;
  panel.heightQuery = [terrain, &sampled](double x, double y) {
    sampled.insert({x, y});
    return std::optional<double>(terrain.Height(x, y));
  };
  panel.cloudAvailable = true;
  ASSERT_TRUE(panel.SetNavigationMode(ImageStereoPanel::kOnCloud));
  // Switching the mode may already have queried heights; clearing leaves just the samples of the
  // next render.
  sampled.clear();
  ASSERT_TRUE(panel.RenderEyeTextures(320, 240, true, left, right));
  EXPECT_GT(panel.meshSize, 0);
  // The mesh: a square grid of 300 samples per side.
  std::set<double> columns, rows;
  for (const auto& [x, y] : sampled) {
    columns.insert(x);
    rows.insert(y);
  }
  // The sets drop repeats. 300 distinct x, 300 distinct y and 90000 distinct points together mean
  // a full grid along the axes; a turned grid would have more distinct x values.
  EXPECT_EQ(columns.size(), 300u);
  EXPECT_EQ(rows.size(), 300u);
  EXPECT_EQ(sampled.size(), 300u * 300u);
  EXPECT_NE(TexturePixel(left, 320, 240, 160, 120), kBackground);
  EXPECT_NE(TexturePixel(right, 320, 240, 160, 120), kBackground);
  // A wide viewport: the mesh reaches past its sides and corners.
  ASSERT_TRUE(panel.RenderEyeTextures(480, 200, true, left, right));
  for (const unsigned eye : {left, right}) {
    for (const auto& [x, y] : {std::pair{1, 100}, std::pair{478, 100}, std::pair{1, 1}, std::pair{478, 198}}) {
      EXPECT_NE(TexturePixel(eye, 480, 200, x, y), kBackground) << x << " " << y;
    }
  }
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

TEST_F(ImageStereoPanelGlTest, EyePicturesOfTheModelCentreKeepTheMarkOnTheCursor) {
  unsigned left = 0, right = 0;
  ASSERT_TRUE(RenderSettled(320, 240, left, right));
  ASSERT_TRUE(CenterStereoOnModelArea(panel));
  EXPECT_NEAR(panel.geometry.Magnification(), 1, 1e-9);
  double invariant = -1;
  ASSERT_TRUE(SaveEyePictures(panel, "", 1200, 800, &invariant));
  EXPECT_LT(invariant, 0.1);

  pg::testfx::TempFolder dir;
  const std::string name = (dir / "shot").string();
  int baked = 0;
  EyePictureHooks hooks;
  hooks.bakeDrawing = [&](int, const imagestereo::EyeWindow& window, RgbaPicture& layer) {
    layer.assign(static_cast<size_t>(window.width) * window.height * 4, 0);
    ++baked;
    return true;
  };
  ASSERT_TRUE(SaveEyePictures(panel, name, 1200, 800, &invariant, hooks));
  // The hook runs once per eye. The anaglyph is a third file but asks for no layer of its own.
  EXPECT_EQ(baked, 2);
  for (const char* suffix : {"_L.bmp", "_R.bmp", "_anaglyph.bmp"}) {
    // 1200 x 800 pixels at 3 bytes give 2880000, plus 54 bytes of BMP headers. A row of 3600 bytes
    // divides by 4, so there is no padding.
    EXPECT_EQ(std::filesystem::file_size(name + suffix), 2880054u) << suffix;
  }
  // A file that cannot be written fails the call.
  std::ofstream(dir / "blocker") << "a file, not a folder";
  // The path leads through a regular file, so no folder of that name can be made or opened.
  EXPECT_FALSE(SaveEyePictures(panel, (dir / "blocker" / "shot").string(), 1200, 800));
}

}  // namespace
}  // namespace lumetra

namespace lumetra {
namespace {

TEST_F(ImageStereoPanelGlTest, PrefetchFollowsTheCursorByAQuarterOfTheBase) {
  unsigned left = 0, right = 0;
  ASSERT_TRUE(RenderSettled(320, 240, left, right));
  ASSERT_FALSE(panel.prefetchTiles.empty());
  const pg::Vec3 centre = panel.prefetchCentre;
  const double metres = panel.geometry.metresPerPixel;
  const double base = panel.currentPair->baseLength;
  // A few metres: the list stays.
  panel.geometry.SetCursor({panel.geometry.cursor.x + 0.1 * base / metres, panel.geometry.cursor.y});
  panel.Update();
  EXPECT_EQ(panel.prefetchCentre, centre);
  panel.geometry.SetCursor({panel.geometry.cursor.x + 0.3 * base / metres, panel.geometry.cursor.y});
  panel.Update();
  EXPECT_NE(panel.prefetchCentre, centre);
}

TEST_F(ImageStereoPanelGlTest, TheMonoWindowKeepsItsOwnFit) {
  ASSERT_NE(panel.RenderMono(300, 300), 0u);
  EXPECT_EQ(panel.lastFitWidth, 300);
  unsigned left = 0, right = 0;
  ASSERT_TRUE(panel.RenderEyeTextures(640, 480, true, left, right));
  // The eyes were drawn at 640 wide, so a value still at 300 shows that their render did not
  // overwrite the fit of the mono window.
  EXPECT_EQ(panel.lastFitWidth, 300);
}

}  // namespace
}  // namespace lumetra
