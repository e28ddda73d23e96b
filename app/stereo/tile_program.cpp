/*
 * Draws textured quads into an offscreen texture and hands back the same texture while the input
 * stays equal. Init must succeed first: it loads the entry points, builds the shaders and records
 * the vertex layout that Render uses. Render keeps a copy of its last input to decide whether to
 * draw, and Release returns the object to its state before Init. A GL name of 0 means that the
 * object does not exist.
 */
#include "app/stereo/tile_program.h"

#include "app/stereo/gl_entry_points.h"

namespace lumetra::imagestereo {

namespace {

// Screen positions are in pixels with y downwards. In a viewport 800 wide, x = 0 becomes -1 and x
// = 800 becomes 1; y is flipped, so y = 0 becomes 1, the top.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aScreen;
layout(location = 1) in vec3 aUvw;
uniform vec2 uViewport;
out vec3 vUvw;
void main() {
  vUvw = aUvw;
  gl_Position = vec4(aScreen.x / uViewport.x * 2.0 - 1.0, 1.0 - aScreen.y / uViewport.y * 2.0, 0.0, 1.0);
}
)";

// Dividing by the interpolated 1/w per fragment makes the mapping projective:
// inside a quad the tile follows the epipolar rectification exactly.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 vUvw;
uniform sampler2D uTile;
uniform vec2 uTone;
out vec4 fragColor;
void main() {
  vec3 c = texture(uTile, vUvw.xy / vUvw.z).rgb;
  fragColor = vec4(clamp(c * uTone.x + uTone.y, 0.0, 1.0), 1.0);
}
)";

// One vertex is five floats: x and y on the screen, then the three of uvw, which start at byte 8.
constexpr int kStride = 5 * sizeof(float);

}  // namespace

bool TileProgram::Init(GlProcLookup lookup) {
  if (program_) return true;
  if (!gl::Load(lookup, {"glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv",
                         "glDeleteShader", "glCreateProgram", "glAttachShader", "glLinkProgram",
                         "glGetProgramiv", "glDeleteProgram", "glUseProgram",
                         "glGetUniformLocation", "glUniform2f", "glUniform1i", "glGenVertexArrays",
                         "glBindVertexArray", "glDeleteVertexArrays", "glGenBuffers",
                         "glBindBuffer", "glBufferData", "glDeleteBuffers",
                         "glEnableVertexAttribArray", "glVertexAttribPointer", "glActiveTexture",
                         "glGenFramebuffers", "glBindFramebuffer", "glFramebufferTexture2D",
                         "glCheckFramebufferStatus", "glDeleteFramebuffers"})) {
    return false;
  }
  const gl::EntryPoints& a = gl::Api();
  program_ = gl::BuildProgram(kVertexShader, kFragmentShader);
  if (!program_) return false;
  uViewport_ = a.getUniformLocation(program_, "uViewport");
  uTile_ = a.getUniformLocation(program_, "uTile");
  uTone_ = a.getUniformLocation(program_, "uTone");

  // The caller's bindings are kept by hand here and put back below.
  GLint previousArray = 0, previousBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
  a.genVertexArrays(1, &vertexArray_);
  a.genBuffers(1, &vertexBuffer_);
  a.bindVertexArray(vertexArray_);
  a.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  a.enableVertexAttribArray(0);
  // The vertex array records the buffer bound at this call, so vertexBuffer_ has to be bound
  // before it.
  a.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, nullptr);
  a.enableVertexAttribArray(1);
  a.vertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(2 * sizeof(float)));
  a.bindVertexArray(static_cast<GLuint>(previousArray));
  a.bindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
  return true;
}

unsigned TileProgram::Render(int width, int height, const std::vector<TileDraw>& draws,
                             const float clearColour[3], const ImageTone& tone) {
  if (!program_ || width < 1 || height < 1) return 0;
  const std::array<float, 3> clear{clearColour[0], clearColour[1], clearColour[2]};
  // The size and the texture are checked besides the input, so a first call or a resize always
  // draws.
  if (drawn_ && texture_ && width == textureWidth_ && height == textureHeight_ && clear == drawnClear_ &&
      tone == drawnTone_ && draws == drawnQuads_)
    return texture_;
  // Cleared before anything is touched: if the framebuffer proves incomplete, the next call with
  // the same input tries again instead of returning a texture that was not drawn.
  drawn_ = false;
  const gl::EntryPoints& a = gl::Api();
  const gl::SavedState saved;
  if (!texture_ || width != textureWidth_ || height != textureHeight_) {
    gl::EnsureColourTarget(framebuffer_, texture_, width, height);
    textureWidth_ = width;
    textureHeight_ = height;
  }
  a.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (a.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;

  glViewport(0, 0, width, height);
  glDisable(GL_BLEND);
  // A scissor box left on by the caller would also limit the clear.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  a.useProgram(program_);
  a.uniform2f(uViewport_, static_cast<float>(width), static_cast<float>(height));
  a.uniform1i(uTile_, 0);
  // Contrast turns about mid-grey. With contrast 2 and brightness 0.1 the offset is -0.5 + 0.1 =
  // -0.4, so a texel of 0.5 becomes 2 * 0.5 - 0.4 = 0.6.
  a.uniform2f(uTone_, tone.contrast, (1 - tone.contrast) * 0.5f + tone.brightness);
  a.activeTexture(GL_TEXTURE0);
  a.bindVertexArray(vertexArray_);
  a.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  // The corners run around the quad, which is split along the diagonal from corner 0 to corner 2.
  static constexpr int kTriangles[6] = {0, 1, 2, 0, 2, 3};
  float vertices[6 * 5];
  for (const TileDraw& d : draws) {
    // Where a tile has no texture, the clear colour or an earlier quad stays visible. Depth
    // testing is off, so later quads cover earlier ones.
    if (!d.texture) continue;
    for (int v = 0; v < 6; ++v) {
      const int c = kTriangles[v];
      float* out = vertices + v * 5;
      out[0] = d.corners[c][0];
      out[1] = d.corners[c][1];
      out[2] = d.uvw[c][0];
      out[3] = d.uvw[c][1];
      out[4] = d.uvw[c][2];
    }
    // Each quad gets a fresh data store, so draws already issued keep their own vertices.
    a.bufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, d.texture);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }
  // Set only after the last quad, together with the input that the next call is compared with.
  drawn_ = true;
  drawnQuads_ = draws;
  drawnClear_ = clear;
  drawnTone_ = tone;
  return texture_;
}

// Needs the context current. Names of 0 are skipped, so a second call deletes nothing.
void TileProgram::Release() {
  const gl::EntryPoints& a = gl::Api();
  if (program_) a.deleteProgram(program_);
  if (vertexBuffer_) a.deleteBuffers(1, &vertexBuffer_);
  if (vertexArray_) a.deleteVertexArrays(1, &vertexArray_);
  if (framebuffer_) a.deleteFramebuffers(1, &framebuffer_);
  if (texture_) glDeleteTextures(1, &texture_);
  // With program_ at 0, Init does its full work again and Render returns 0 until then.
  program_ = vertexArray_ = vertexBuffer_ = framebuffer_ = texture_ = 0;
  textureWidth_ = textureHeight_ = 0;
  uViewport_ = uTile_ = uTone_ = -1;
  Forget();
}

}  // namespace lumetra::imagestereo
