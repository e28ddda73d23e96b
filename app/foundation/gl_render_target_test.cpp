/*
 * Checks the render target against a real hidden-window context by reading pixels back and asking
 * OpenGL which names still exist. The cases cover creation, reuse and resizing, then blitting with
 * and without mirroring, then the difference between Release and Forget. The fixture owns one
 * target for each test and supplies the two-colour image that makes a flip visible.
 */
#include "app/foundation/gl_render_target.h"

#include <gtest/gtest.h>

#include "app/foundation/gl_test_context.h"

namespace {

class GlRenderTargetTest : public GlTest {
 protected:
  void TearDown() override {
    // The target must go before the base class destroys the window, because deleting its objects
    // needs the context. A skipped test has no window and made no objects.
    if (window_) target_.Release();
    GlTest::TearDown();
  }
  // Fills the colour texture: red in the left column, green elsewhere.
  void FillLeftColumnRed() {
    std::vector<Rgba8> pixels(static_cast<size_t>(target_.width) * target_.height, Rgba8{0, 255, 0, 255});
    for (int y = 0; y < target_.height; ++y) pixels[static_cast<size_t>(y) * target_.width] = Rgba8{255, 0, 0, 255};
    gl_.bindTexture(GL_TEXTURE_2D, target_.colorTexture);
    gl_.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target_.width, target_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   pixels.data());
    gl_.bindTexture(GL_TEXTURE_2D, 0);
  }
  void ClearWindow() {
    gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.clearColor(0, 0, 0, 1);
    gl_.clear(GL_COLOR_BUFFER_BIT);
  }
  std::vector<Rgba8> ReadWindow() {
    gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
    // Nothing swaps the buffers, so what was blitted is still in the back buffer.
    gl_.readBuffer(GL_BACK);
    return ReadPixels(kWidth, kHeight);
  }
  GlRenderTarget target_;
};

TEST_F(GlRenderTargetTest, BeginCreatesKeepsAndRecreates) {
  EXPECT_FALSE(target_.Begin(0, 16));
  EXPECT_FALSE(target_.Begin(16, -1));
  // Rejected sizes return before any object is created.
  EXPECT_EQ(target_.framebuffer, 0u);

  ASSERT_TRUE(target_.Begin(32, 16));
  EXPECT_NE(target_.framebuffer, 0u);
  EXPECT_NE(target_.colorTexture, 0u);
  EXPECT_NE(target_.depthTexture, 0u);
  EXPECT_EQ(target_.width, 32);
  EXPECT_FALSE(target_.valid);
  gl_.clearColor(0, 0, 1, 1);
  gl_.clear(GL_COLOR_BUFFER_BIT);
  target_.MarkValid();
  GLint viewport[4];
  gl_.getIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 32);
  EXPECT_EQ(viewport[3], 16);
  EndRenderTarget(target_, kWidth, kHeight);
  gl_.getIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_FALSE(gl_.isEnabled(GL_SCISSOR_TEST));

  // The copy holds only names and sizes, so it can be compared later without owning the objects.
  const GlRenderTarget before = target_;
  ASSERT_TRUE(target_.Begin(32, 16));
  EXPECT_EQ(target_.framebuffer, before.framebuffer);
  EXPECT_EQ(target_.colorTexture, before.colorTexture);
  EXPECT_TRUE(target_.valid);
  // The content is kept until drawn over.
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer);
  EXPECT_EQ(ReadPixels(32, 16)[0], (Rgba8{0, 0, 255, 255}));

  // A new size discards the old image, so valid must fall back to false although it was set above.
  ASSERT_TRUE(target_.Begin(20, 10));
  EXPECT_FALSE(target_.valid);
  EXPECT_EQ(target_.width, 20);
  EXPECT_EQ(target_.height, 10);
  EXPECT_EQ(gl_.getError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlRenderTargetTest, BlitNeedsAFinishedImageAndMirrors) {
  ASSERT_TRUE(target_.Ensure(4, 2));
  FillLeftColumnRed();
  // The 4 x 2 image doubles to 8 x 4, covering x 10 to 17 and y 6 to 9 from the top. The red
  // column becomes x 10 and 11, or 16 and 17 when mirrored.
  const PixelRect dest{10, 6, 8, 4};
  ClearWindow();
  target_.Blit(dest, kWidth, kHeight, false);  // not valid yet: nothing
  EXPECT_EQ(At(ReadWindow(), kWidth, kHeight, 10, 7), (Rgba8{0, 0, 0, 255}));

  target_.MarkValid();
  target_.Blit(dest, kWidth, kHeight, false);
  std::vector<Rgba8> window = ReadWindow();
  EXPECT_EQ(At(window, kWidth, kHeight, 10, 7), (Rgba8{255, 0, 0, 255}));  // left column at the left
  EXPECT_EQ(At(window, kWidth, kHeight, 17, 7), (Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(At(window, kWidth, kHeight, 9, 7), (Rgba8{0, 0, 0, 255}));  // outside dest
  // Row 10 is the first below dest, which shows that the conversion from top-based y is not off by
  // one.
  EXPECT_EQ(At(window, kWidth, kHeight, 12, 10), (Rgba8{0, 0, 0, 255}));

  ClearWindow();
  target_.Blit(dest, kWidth, kHeight, true);
  window = ReadWindow();
  EXPECT_EQ(At(window, kWidth, kHeight, 17, 9), (Rgba8{255, 0, 0, 255}));  // left column at the right edge
  EXPECT_EQ(At(window, kWidth, kHeight, 10, 6), (Rgba8{0, 255, 0, 255}));
  EXPECT_FALSE(gl_.isEnabled(GL_SCISSOR_TEST));
}

TEST_F(GlRenderTargetTest, ReleaseAndForget) {
  GlRenderTarget never;
  // Set by hand to show that Release clears the flag even when there are no objects.
  never.valid = true;
  never.Release();
  EXPECT_FALSE(never.valid);
  EXPECT_EQ(never.framebuffer, 0u);

  ASSERT_TRUE(target_.Begin(8, 8));
  target_.MarkValid();
  // Keeps the names, since Release zeroes them in the target and they are needed to ask OpenGL
  // whether the objects are gone.
  const GlRenderTarget made = target_;
  target_.Release();
  EXPECT_EQ(target_.framebuffer, 0u);
  EXPECT_EQ(target_.colorTexture, 0u);
  EXPECT_EQ(target_.width, 0);
  EXPECT_FALSE(target_.valid);
  EXPECT_FALSE(gl_.isFramebuffer(made.framebuffer));
  EXPECT_FALSE(gl_.isTexture(made.colorTexture));

  ASSERT_TRUE(target_.Begin(8, 8));
  const GlRenderTarget second = target_;
  // Unbinds the framebuffer before its name is dropped.
  EndRenderTarget(target_, kWidth, kHeight);
  target_.Forget();
  EXPECT_EQ(target_.framebuffer, 0u);
  EXPECT_FALSE(gl_.isTexture(second.colorTexture));
  EXPECT_TRUE(gl_.isFramebuffer(second.framebuffer));  // left to its context
  ASSERT_TRUE(target_.Begin(8, 8));
  EXPECT_NE(target_.framebuffer, 0u);
  // The forgotten framebuffer still exists, so its name is in use and cannot be handed out again.
  EXPECT_NE(target_.framebuffer, second.framebuffer);
}

}  // namespace
