// The checks call OpenGL directly (linked), through the core profile header.
#define GL_GLEXT_PROTOTYPES 1
#include "app/stereo/tile_program.h"

#include "app/stereo/texture_readback_test_util.h"

namespace lumetra::imagestereo {
namespace {

// Gives each test a ready program on GlTest's context. Tests draw quads into the eye texture that
// Render returns and read single pixels back through TexturePixel.
class TileProgramTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is looked
    // for here, before Init needs a context.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(program.Init(&GlProcAddress));
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped or failed SetUp too, so GL is called only if there
    // is a window. GL objects go before the base TearDown.
    if (window_) {
      program.Release();
      for (GLuint t : textures) glDeleteTextures(1, &t);
    }
    GlTest::TearDown();
  }
  // A texture of w x h RGBA pixels, nearest filtering so texels stay exact.
  GLuint MakeTexture(int w, int h, const std::vector<Rgba8>& pixels) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and would not show its texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    textures.push_back(t);
    return t;
  }
  // A quad over the screen rectangle with plain (affine) texture coordinates.
  static TileDraw Quad(float x0, float y0, float x1, float y1, unsigned texture) {
    TileDraw d;
    const float c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      d.corners[i][0] = c[i][0];
      d.corners[i][1] = c[i][1];
      d.uvw[i][0] = uv[i][0];
      d.uvw[i][1] = uv[i][1];
      d.uvw[i][2] = 1;
    }
    d.texture = texture;
    return d;
  }

  TileProgram program;
  std::vector<GLuint> textures;
  const float clear[3] = {16 / 255.0f, 22 / 255.0f, 26 / 255.0f};
};

TEST_F(TileProgramTest, ClearsAndDrawsTheQuadsInOrder) {
  const unsigned empty = program.Render(40, 30, {}, clear, {});
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(TexturePixel(empty, 40, 30, 5, 5), (Rgba8{16, 22, 26, 255}));

  // Left half red over the top row of a 2 x 1 texture: red | green.
  const GLuint redGreen = MakeTexture(2, 1, {{200, 0, 0, 255}, {0, 200, 0, 255}});
  const GLuint blue = MakeTexture(1, 1, {{0, 0, 200, 255}});
  // The middle quad has texture 0 and covers x 20..40, y 15..30. Pixel (25, 20) lies in it, at u =
  // 25.5 / 40 = 0.64 of the first quad, so that quad's green must still show.
  const std::vector<TileDraw> draws{Quad(0, 0, 40, 30, redGreen), Quad(20, 15, 40, 30, 0),
                                    Quad(30, 0, 40, 10, blue)};
  const unsigned eye = program.Render(40, 30, draws, clear, {});
  EXPECT_EQ(eye, empty);  // same size: same texture
  EXPECT_EQ(TexturePixel(eye, 40, 30, 5, 20), (Rgba8{200, 0, 0, 255}));
  EXPECT_EQ(TexturePixel(eye, 40, 30, 25, 20), (Rgba8{0, 200, 0, 255}));  // texture 0 is skipped
  EXPECT_EQ(TexturePixel(eye, 40, 30, 35, 5), (Rgba8{0, 0, 200, 255}));   // later over earlier
}

TEST_F(TileProgramTest, ToneAppliesContrastAboutMidGreyAndBrightness) {
  const GLuint t = MakeTexture(1, 1, {{200, 100, 0, 255}});
  const std::vector<TileDraw> draws{Quad(0, 0, 8, 8, t)};
  // Contrast scales the distance from 0.5 and brightness is added after it: 0.1 with contrast 0
  // gives 0.6 * 255 = 153 in every channel. With contrast 2, 200 goes to 1.07 and is cut to 255,
  // 100 goes to 0.284 or about 73, and 0 is cut to 0.
  for (const auto& [tone, expected] :
       {std::pair{ImageTone{0, 1}, Rgba8{200, 100, 0, 255}},
        {ImageTone{0.1f, 0}, Rgba8{153, 153, 153, 255}},
        {ImageTone{0, 2}, Rgba8{255, 73, 0, 255}}}) {
    const unsigned eye = program.Render(8, 8, draws, clear, tone);
    const Rgba8 p = TexturePixel(eye, 8, 8, 4, 4);
    EXPECT_NEAR(p.r, expected.r, 1);
    EXPECT_NEAR(p.g, expected.g, 1);
    EXPECT_NEAR(p.b, expected.b, 1);
  }
}

TEST_F(TileProgramTest, ProjectiveCoordinatesFollowTheHomography) {
  // A 4-texel strip drawn with w = 1 on the left and w = 3 on the right:
  // u = s / (3 - 2 s) at the screen fraction s, so three quarters across
  // show u = 0.49 (texel 1), where an affine mapping would show texel 2.
  const GLuint strip = MakeTexture(4, 1, {{10, 0, 0, 255}, {60, 0, 0, 255}, {110, 0, 0, 255},
                                          {160, 0, 0, 255}});
  TileDraw d = Quad(0, 0, 64, 8, strip);
  for (const int c : {1, 2}) {
    // u, v and w shrink together, so u / w is still 1 at the right corners, but in between u runs
    // as s / 3 and w as 1 - 2 s / 3, whose quotient is the curve above.
    for (int k = 0; k < 3; ++k) d.uvw[c][k] /= 3;
  }
  const unsigned eye = program.Render(64, 8, {d}, clear, {});
  EXPECT_EQ(TexturePixel(eye, 64, 8, 47, 4).r, 60);
  // s = 30.5 / 64 = 0.477 gives u = 0.23, texel 0; an affine mapping would already be in texel 1.
  EXPECT_EQ(TexturePixel(eye, 64, 8, 30, 4).r, 10);
  EXPECT_EQ(TexturePixel(eye, 64, 8, 63, 4).r, 160);
}

TEST_F(TileProgramTest, RemakesTheEyeTextureOnlyOnASizeChangeAndRestoresState) {
  GLint w = 0;
  const unsigned big = program.Render(1920, 1080, {}, clear, {});
  const unsigned small = program.Render(1280, 720, {}, clear, {});
  glBindTexture(GL_TEXTURE_2D, small);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(program.Render(1280, 720, {}, clear, {}), small);
  EXPECT_NE(big, 0u);

  // Sets state that a draw could disturb. MakeTexture leaves 0 bound, so mine is bound again after
  // it. 16 x 16 is a new size, so remaking the eye texture is covered too.
  glEnable(GL_BLEND);
  glViewport(1, 2, 30, 40);
  const GLuint mine = MakeTexture(1, 1, {{1, 2, 3, 4}});
  glBindTexture(GL_TEXTURE_2D, mine);
  program.Render(16, 16, {}, clear, {});
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  GLint viewport[4] = {}, bound = 0, framebuffer = -1;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  EXPECT_EQ(viewport[2], 30);
  EXPECT_EQ(static_cast<GLuint>(bound), mine);
  EXPECT_EQ(framebuffer, 0);
  glDisable(GL_BLEND);

  // 0 stands for no picture: for an empty size, and after Release. TearDown then calls Release a
  // second time on this program.
  EXPECT_EQ(program.Render(0, 10, {}, clear, {}), 0u);
  program.Release();
  EXPECT_EQ(program.Render(10, 10, {}, clear, {}), 0u);
  EXPECT_FALSE(TileProgram{}.Init(nullptr));
}

// A tile's texture is never written once made, so the same inputs give the
// last picture without drawing. The test writes one to see which renders draw.
TEST_F(TileProgramTest, TheSameInputsKeepTheLastPictureAndAnyChangeDrawsAgain) {
  const GLuint t = MakeTexture(1, 1, {{200, 0, 0, 255}});
  const GLuint other = MakeTexture(1, 1, {{0, 0, 200, 255}});
  // Rewrites the texel under the same texture name. Render's arguments stay equal, so the colour
  // read back tells a kept picture from a new draw.
  auto paint = [&](Rgba8 colour) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &colour);
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  const std::vector<TileDraw> draws{Quad(0, 0, 8, 8, t)};
  const float otherClear[3] = {0, 0, 0};
  struct Change {
    const char* what;
    std::vector<TileDraw> draws;
    const float* clear;
    ImageTone tone;
    Rgba8 expected;
  };
  // Each entry starts as a copy of the base draws; the lines below alter the first four. The last
  // expects contrast 0.5: 200 becomes 0.642 * 255 = 164, and 0 becomes 0.25 * 255 = 64.
  std::vector<Change> changes{{"another tile", draws, clear, {}, {0, 200, 0, 255}},
                              {"another corner", draws, clear, {}, {0, 200, 0, 255}},
                              {"another texture", draws, clear, {}, {0, 0, 200, 255}},
                              {"a quad more", draws, clear, {}, {0, 200, 0, 255}},
                              {"another clear colour", draws, otherClear, {}, {0, 200, 0, 255}},
                              {"another tone", draws, clear, {0.0f, 0.5f}, {64, 164, 64, 255}}};
  // Only the key differs here; texture and corners are the same, yet it must draw.
  changes[0].draws[0].key.tx = 1;
  changes[1].draws[0].corners[2][0] = 9;
  changes[2].draws[0].texture = other;
  changes[3].draws.push_back(Quad(0, 0, 1, 1, t));
  for (const Change& c : changes) {
    // Red gets drawn, because the round before ended with other inputs. Green painted underneath
    // must then stay unseen for equal inputs and show once something changes.
    paint({200, 0, 0, 255});
    const unsigned eye = program.Render(8, 8, draws, clear, {});
    EXPECT_EQ(TexturePixel(eye, 8, 8, 4, 4), (Rgba8{200, 0, 0, 255})) << c.what;
    paint({0, 200, 0, 255});
    EXPECT_EQ(TexturePixel(program.Render(8, 8, draws, clear, {}), 8, 8, 4, 4), (Rgba8{200, 0, 0, 255})) << c.what;
    const Rgba8 p = TexturePixel(program.Render(8, 8, c.draws, c.clear, c.tone), 8, 8, 4, 4);
    EXPECT_NEAR(p.r, c.expected.r, 1) << c.what;
    EXPECT_NEAR(p.g, c.expected.g, 1) << c.what;
    EXPECT_NEAR(p.b, c.expected.b, 1) << c.what;
  }
  // Another size, a program told to forget, and a program made again, draw again too.
  paint({200, 0, 0, 255});
  program.Render(8, 8, draws, clear, {});
  paint({0, 200, 0, 255});
  EXPECT_EQ(TexturePixel(program.Render(8, 9, draws, clear, {}), 8, 9, 4, 4), (Rgba8{0, 200, 0, 255}));
  paint({200, 0, 0, 255});
  program.Render(8, 8, draws, clear, {});
  paint({0, 200, 0, 255});
  program.Forget();
  EXPECT_EQ(TexturePixel(program.Render(8, 8, draws, clear, {}), 8, 8, 4, 4), (Rgba8{0, 200, 0, 255}));
  paint({200, 0, 0, 255});
  program.Render(8, 8, draws, clear, {});
  paint({0, 200, 0, 255});
  // Render gives 0 until Init is called again. The texture t outlives Release, as the fixture
  // deletes it and not the program.
  program.Release();
  ASSERT_TRUE(program.Init(&GlProcAddress));
  EXPECT_EQ(TexturePixel(program.Render(8, 8, draws, clear, {}), 8, 8, 4, 4), (Rgba8{0, 200, 0, 255}));
}

}  // namespace
}  // namespace lumetra::imagestereo
