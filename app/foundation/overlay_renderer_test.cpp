#include "app/foundation/overlay_renderer.h"

#include <gtest/gtest.h>

#include "app/foundation/gl_render_target.h"
#include "app/foundation/gl_test_context.h"

namespace {

constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

// Draws into an offscreen target cleared to black and reads it back.
class OverlayTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(target_.Begin(kWidth, kHeight));
    gl_.clearColor(0, 0, 0, 1);
    gl_.clear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    if (window_) {
      SetOverlayClip(std::nullopt);
      target_.Release();
      ReleaseOverlayContext(window_);
    }
    GlTest::TearDown();
  }
  // The target's pixel at (x, y), y from the top.
  Rgba8 Pixel(int x, int y) {
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
    return At(ReadPixels(kWidth, kHeight), kWidth, kHeight, x, y);
  }
  int CountNotBlack() {
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
    int n = 0;
    for (const Rgba8& p : ReadPixels(kWidth, kHeight)) n += !(p == kBlack);
    return n;
  }
  // A texture of the given pixels, bottom row first.
  GLuint MakeTexture(int w, int h, const std::vector<Rgba8>& pixels) {
    GLuint texture = 0;
    gl_.genTextures(1, &texture);
    gl_.bindTexture(GL_TEXTURE_2D, texture);
    gl_.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl_.bindTexture(GL_TEXTURE_2D, 0);
    return texture;
  }
  GlRenderTarget target_;
};

// The colour without its alpha: an opaque rectangle still writes its alpha.
Rgba8 Opaque(Rgba8 p) {
  p.a = 255;
  return p;
}

TEST_F(OverlayTest, SolidRectIsOpaqueAtItsTopLeftPlace) {
  ASSERT_TRUE(EnsureOverlayProgram());
  DrawSolidRect({4, 2, 10, 6}, kWidth, kHeight, 1, 0, 0, 0.3f);
  EXPECT_EQ(Opaque(Pixel(4, 2)), kRed);
  EXPECT_EQ(Opaque(Pixel(13, 7)), kRed);
  EXPECT_EQ(Pixel(14, 7), kBlack);
  EXPECT_EQ(Pixel(13, 8), kBlack);
  EXPECT_EQ(Pixel(3, 2), kBlack);
  // The state every call leaves behind.
  EXPECT_FALSE(gl_.isEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(gl_.isEnabled(GL_BLEND));
  EXPECT_FALSE(gl_.isEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(gl_.getError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OverlayTest, EmptyRectsAndTheClipRectangle) {
  DrawSolidRect({4, 2, 0, 6}, kWidth, kHeight, 1, 1, 1, 1);
  DrawSolidRect({4, 2, 6, 6}, 0, kHeight, 1, 1, 1, 1);
  EXPECT_EQ(CountNotBlack(), 0);

  SetOverlayClip(PixelRect{30, 30, 10, 10});
  DrawSolidRect({0, 0, 10, 10}, kWidth, kHeight, 1, 1, 1, 1);  // wholly outside
  EXPECT_EQ(CountNotBlack(), 0);
  DrawSolidRect({25, 25, 10, 10}, kWidth, kHeight, 0, 1, 0, 1);  // the overlap is 30..34
  EXPECT_EQ(CountNotBlack(), 25);
  EXPECT_EQ(Pixel(30, 30), kGreen);
  EXPECT_EQ(Pixel(34, 34), kGreen);
  // Triangles take their own clip, never this one.
  DrawThickLine(kWidth, kHeight, 0, 1.5f, 64, 1.5f, 1, 1, 0, 0, 1, std::nullopt);
  EXPECT_EQ(Pixel(0, kHeight - 2), kRed);
  SetOverlayClip(PixelRect{0, 0, 0, 5});  // empty: clears
  DrawSolidRect({0, 0, 2, 2}, kWidth, kHeight, 1, 1, 1, 1);
  EXPECT_EQ(Pixel(0, 0), kWhite);
}

TEST_F(OverlayTest, TexturesFlipDiscardAndFade) {
  // Bottom row red, top row white (first texel row is the bottom one).
  const GLuint texture = MakeTexture(1, 2, {kRed, kWhite});
  DrawRenderTarget(texture, {0, 0, 8, 8}, kWidth, kHeight, false, false);
  EXPECT_EQ(Pixel(2, 7), kRed);
  EXPECT_EQ(Pixel(2, 0), kWhite);
  DrawRenderTarget(texture, {0, 0, 8, 8}, kWidth, kHeight, true, false);
  EXPECT_EQ(Pixel(2, 0), kRed);

  // Texels darker than the threshold are dropped (red's luma is 0.299).
  DrawOverlayQuad({10, 0, 8, 8}, kWidth, kHeight, texture, false, false, true, 1, 1, 1, 1, 0, 0, 1, 1, 0.5f);
  EXPECT_EQ(Pixel(12, 7), kBlack);
  EXPECT_EQ(Pixel(12, 0), kWhite);

  // Blended with an opacity: premultiplied, half the texel over black.
  DrawTextureRect(texture, {20, 0, 8, 8}, kWidth, kHeight, 0, 0, 1, 1, true, 0.5f);
  const Rgba8 faded = Pixel(22, 0);
  EXPECT_NEAR(faded.r, 128, 2);
  EXPECT_NEAR(faded.g, 128, 2);
  DrawTextureRect(0, {30, 0, 8, 8}, kWidth, kHeight, 0, 0, 1, 1, false, 1);  // texture 0: nothing
  EXPECT_EQ(Pixel(32, 2), kBlack);
  gl_.deleteTextures(1, &texture);
}

TEST_F(OverlayTest, DiscsMarksAndText) {
  DrawDisc(kWidth, kHeight, 10, 10, 4, 1, false, 1, 1, 0, 1, 0, 1, std::nullopt, false);
  EXPECT_EQ(Pixel(10, kHeight - 10), kGreen);
  EXPECT_EQ(Pixel(10, kHeight - 16), kBlack);

  // Style 5, and Point without a dot radius, draw nothing; Cross draws no dot.
  const int before = CountNotBlack();
  DrawFloatingMark(kWidth, kHeight, 40, 24, static_cast<MarkStyle>(5), 3, 6, 1, false, 1, 1, 1, 1, 1, 1,
                   std::nullopt, false);
  DrawFloatingMark(kWidth, kHeight, 40, 24, MarkStyle::Point, 0, 6, 1, false, 1, 1, 1, 1, 1, 1, std::nullopt, false);
  EXPECT_EQ(CountNotBlack(), before);
  DrawFloatingMark(kWidth, kHeight, 40.5f, 24.5f, MarkStyle::Cross, 5, 1, 0, false, 1, 1, 1, 1, 1, 1, std::nullopt,
                   false);
  // Arms of 2 pixels each way, 1 pixel wide: a plus of 4 + 4 pixels minus the shared centre.
  EXPECT_EQ(CountNotBlack() - before, 7);
  EXPECT_EQ(Pixel(40, kHeight - 25), kWhite);

  gl_.clear(GL_COLOR_BUFFER_BIT);
  DrawStrokeText(kWidth, kHeight, 2, 2.5f, 12, 1, 1, 1, 1, 1, 1, 1, "-", std::nullopt);
  // The minus: from 0.15 to 0.85 of 0.62 x 12 across, at half height.
  EXPECT_EQ(Pixel(5, kHeight - 9), kWhite);
  EXPECT_GT(CountNotBlack(), 4);
  DrawStrokeText(kWidth, kHeight, 2, 20, 12, 1, 1, 1, 1, 1, 1, 1, "88", PixelRect{0, 0, 64, 10});
  EXPECT_EQ(Pixel(3, kHeight - 25), kBlack);  // clipped away
}

TEST_F(OverlayTest, EachContextBuildsItsOwnProgram) {
  ASSERT_TRUE(EnsureOverlayProgram());
  GLFWwindow* second = CreateHiddenGlWindow(16, 16);
  ASSERT_NE(second, nullptr);
  glfwMakeContextCurrent(second);
  GlRenderTarget other;
  ASSERT_TRUE(other.Begin(16, 16));
  gl_.clearColor(0, 0, 0, 1);
  gl_.clear(GL_COLOR_BUFFER_BIT);
  DrawSolidRect({0, 0, 16, 16}, 16, 16, 0, 0, 1, 1);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, other.framebuffer);
  EXPECT_EQ(ReadPixels(16, 16)[0], (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(gl_.getError(), static_cast<GLenum>(GL_NO_ERROR));
  other.Release();
  ReleaseOverlayContext(second);
  glfwMakeContextCurrent(window_);
  glfwDestroyWindow(second);

  DrawSolidRect({0, 0, 4, 4}, kWidth, kHeight, 1, 0, 0, 1);  // the first context still draws
  EXPECT_EQ(Pixel(0, 0), kRed);
}

}  // namespace
