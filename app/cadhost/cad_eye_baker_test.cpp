/*
 * Bakes a one-line drawing through the real engine and compares the texture with positions worked
 * out by hand from the same projection the engine is given. The fixture builds the drawing, its
 * window and the host projection, and each test calls BakeEye with its own requests. Besides the
 * picture, the tests cover refused requests, reuse of a texture at a new size, and the return to
 * the main window's context when setup fails.
 */
#include "app/cadhost/cad_eye_baker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/cadhost/engine_gl_test.h"
#include "app/foundation/log.h"
#include "tests/support/test_folder.h"

namespace {

using lumetra::CadEyeBaker;
using lumetra::CadEyeBakeRequest;

// Each eye doubles the model and shifts x by 5 in opposite directions; image y grows downwards.
int Project(void*, int eye, double X, double Y, double, double* x, double* y) {
  *x = 2 * X + (eye == 0 ? 5 : -5);
  *y = -2 * Y;
  return 1;
}

TEST(CadEyeBakerKey, OnlyTheExactKeyColourBecomesTransparent) {
  // Three pixels: the exact key with alpha 9, one with blue a step too high, and black. The alphas
  // going in are the opposite of those expected, so values left untouched would fail.
  uint8_t px[] = {51, 34, 17, 9, 51, 34, 18, 0, 0, 0, 0, 0};
  lumetra::KeyOutEyeBackground(px, 3);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 255);
  EXPECT_EQ(px[11], 255);
  EXPECT_EQ(px[0], 51);
}

class CadEyeBakerTest : public EngineGlTest {
 protected:
  void SetUp() override {
    EngineGlTest::SetUp();
    // Without an engine or context the rest of the setup is skipped and the handles stay null,
    // which TearDown allows for.
    if (NotReady()) return;
    ASSERT_NE(api_.CadPlatGLCreateCaller, nullptr);
    cadWindow_ = api_.CadPlatWindowCreate(kW, kH);
    drawing_ = api_.CadCreate(0);
    ASSERT_NE(drawing_, nullptr);
    // BakeEye asks the drawing for its window and returns 0 when there is none.
    ASSERT_EQ(api_.CadPutWindow(drawing_, cadWindow_), 1);
    // A horizontal line from x = 10 to x = 90 at y = 10; colour 1 comes out as pure red in the
    // pixel checks.
    auto line = api_.CadAddLine(drawing_, 10, 10, 0, 90, 10, 0);
    api_.CadEntityPutColor(line, 1);
    api_.CadSetHostEyeProjection(drawing_, &Project, nullptr, nullptr);
    api_.CadRegen(drawing_);
  }
  void TearDown() override {
    if (api_.module) {
      // Release needs window_ and calls into the engine, so it runs before the base class's
      // TearDown.
      baker_.Release(window_);
      if (drawing_) api_.CadDelete(drawing_);
      if (cadWindow_) api_.CadPlatWindowDestroy(cadWindow_);
    }
    EngineGlTest::TearDown();
  }

  // The texture's pixels, bottom row first.
  std::vector<Rgba8> TexturePixels(uint32_t texture) {
    PFNGLGETTEXIMAGEPROC getTexImage = nullptr;
    EXPECT_TRUE(LoadGlProc(getTexImage, "glGetTexImage"));
    // Holds kW x kH pixels, so the texture must not be larger: glGetTexImage writes the whole
    // level.
    std::vector<Rgba8> pixels(size_t(kW) * kH);
    gl_.bindTexture(GL_TEXTURE_2D, texture);
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl_.bindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }

  static constexpr int kW = 200, kH = 100;
  CadHwnd cadWindow_ = nullptr;
  CadDwg drawing_ = nullptr;
  CadEyeBaker baker_;
};

TEST_F(CadEyeBakerTest, EachEyeShowsTheDrawingWhereTheHostProjectionPutsIt) {
  for (int eye = 0; eye < 2; ++eye) {
    // Eye window: image point (105, -80) at the viewport's centre, 2 image pixels a screen pixel.
    const CadEyeBakeRequest request{eye, kW, kH, 104, -81, 2};
    const uint32_t texture = baker_.BakeEye(window_, api_, drawing_, request);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(glfwGetCurrentContext(), window_);
    const std::vector<Rgba8> pixels = TexturePixels(texture);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Project(nullptr, eye, 10, 10, 0, &x0, &y0);
    Project(nullptr, eye, 90, 10, 0, &x1, &y1);
    // For eye 0 the line's ends project to x = 25 and 185, y = -20. At 2 image pixels a screen
    // pixel about (105, -80), that is columns 60 to 140 and row 50 + 60 / 2 = 80. Eye 1 has the
    // same row and columns 55 to 135.
    const int row = int(std::floor(50 + (y0 + 80) / 2 + 0.5));
    const int from = int(std::floor(100 + (x0 - 105) / 2 + 0.5)), to = int(std::floor(100 + (x1 - 105) / 2 + 0.5));
    int opaque = 0;
    // Counting over the whole texture shows that nothing but the line was drawn: 80 pixels, with
    // the column of the far end left out.
    for (const Rgba8& p : pixels) opaque += p.a == 255;
    EXPECT_EQ(opaque, to - from) << "eye " << eye;
    for (int x = from; x < to; ++x) {
      EXPECT_EQ(At(pixels, kW, kH, x, row), (Rgba8{255, 0, 0, 255})) << "eye " << eye << " x " << x;
    }
    EXPECT_EQ(At(pixels, kW, kH, from, row + 1).a, 0);
  }
  EXPECT_EQ(baker_.bakeCount, 2u);
  EXPECT_GT(lumetra::TakeCadEyeBakeMilliseconds(), 0.0);
  // The first call emptied the sum.
  EXPECT_EQ(lumetra::TakeCadEyeBakeMilliseconds(), 0.0);
}

TEST_F(CadEyeBakerTest, BadRequestsBakeNothingAndSizesAreReused) {
  // An eye other than 0 or 1, no width and no height, in that order.
  EXPECT_EQ(baker_.BakeEye(window_, api_, drawing_, {2, kW, kH, 0, 0, 1}), 0u);
  EXPECT_EQ(baker_.BakeEye(window_, api_, drawing_, {0, 0, kH, 0, 0, 1}), 0u);
  EXPECT_EQ(baker_.BakeEye(window_, api_, drawing_, {0, kW, 0, 0, 0, 1}), 0u);
  // A copy, so the fixture's own table keeps its entry for the bakes below.
  DrafcoreApi withoutEye = api_;
  withoutEye.CadWinDrawEye = nullptr;
  EXPECT_EQ(baker_.BakeEye(window_, withoutEye, drawing_, {0, kW, kH, 0, 0, 1}), 0u);
  EXPECT_EQ(baker_.bakeCount, 0u);

  const uint32_t first = baker_.BakeEye(window_, api_, drawing_, {1, kW, kH, 104, -81, 2});
  const uint32_t again = baker_.BakeEye(window_, api_, drawing_, {1, kW, kH, 104, -81, 2});
  EXPECT_EQ(first, again);
  // Half the size in each direction, yet the same name: the texture is redefined, not replaced.
  EXPECT_EQ(baker_.BakeEye(window_, api_, drawing_, {1, kW / 2, kH / 2, 104, -81, 2}), first);
  EXPECT_EQ(baker_.Texture(1), first);
  // The new size redefined the texture.
  using GetTexLevelParameteriv = void (*)(GLenum, GLint, GLenum, GLint*);
  GetTexLevelParameteriv getLevel = nullptr;
  ASSERT_TRUE(LoadGlProc(getLevel, "glGetTexLevelParameteriv"));
  GLint w = 0, h = 0;
  gl_.bindTexture(GL_TEXTURE_2D, first);
  getLevel(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  getLevel(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  gl_.bindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, kW / 2);
  EXPECT_EQ(h, kH / 2);
  // Only eye 1 was baked, so eye 0 has no texture.
  EXPECT_EQ(baker_.Texture(0), 0u);
}

// A target that cannot be made bakes nothing, leaves the main window's context
// current and is logged once for the baker's life, however often it fails.
TEST_F(CadEyeBakerTest, SetupFailureIsLoggedOnceAndTheMainContextComesBack) {
  TestFolder folder;
  const auto log = folder / "log.txt";
  OpenLogFile(log);
  DrafcoreApi noContext = api_;
  // The plus turns the lambda into a plain function pointer. EnsureTarget gets as far as making
  // the hidden window's context current before this null stops it, so the check on the current
  // context below has something to prove.
  noContext.CadPlatGLCreateCaller = +[]() -> CadGlc { return nullptr; };
  for (int i = 0; i < 3; ++i) {
    // Eye and height change from round to round, so the single log line holds for the baker and
    // not just for one eye or one size.
    EXPECT_EQ(baker_.BakeEye(window_, noContext, drawing_, {i % 2, kW, kH + i, 104, -81, 2}), 0u) << i;
    EXPECT_EQ(glfwGetCurrentContext(), window_) << i;
  }
  // Closed before reading, so that what was written is in the file.
  CloseLogFile();
  EXPECT_EQ(baker_.bakeCount, 0u);
  EXPECT_EQ(baker_.Texture(0), 0u);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  // Ends at the bracket because the number after it can vary.
  const std::string message = "ERROR [cad-eye] bake context/framebuffer setup failed (";
  const size_t first = lines.find(message);
  EXPECT_NE(first, std::string::npos) << lines;
  EXPECT_EQ(lines.find(message, first + 1), std::string::npos) << lines;
}

}  // namespace
