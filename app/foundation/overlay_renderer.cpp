/*
 * Draws flat coloured or textured shapes with one shader program, vertex array and vertex buffer
 * per context. Lines, discs, marks and texts start as pixel points, become clip-space vertices in
 * ToVertices and end in DrawOverlayTriangles; rectangles go through DrawOverlayQuad, which builds
 * its own four vertices. Both paths first call EnsureOverlayProgram, which creates the context's
 * objects on first use, and later hand their vertices to Upload. The function table, the map of
 * states and the clip rectangle are process-wide statics without locks.
 */
#include "app/foundation/overlay_renderer.h"

#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <map>

#include "app/foundation/overlay_geometry.h"
#include "app/platform/gl_entries.h"

namespace {

// Positions arrive already in clip space, so there is no matrix to set. Locations 0 and 1 must
// match the attribute indices in Upload.
constexpr const char* kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec2 aUv;\n"
    "out vec2 vUv;\n"
    "void main()\n"
    "{\n"
    "    vUv = aUv;\n"
    "    gl_Position = vec4(aPos, 0.0, 1.0);\n"
    "}\n";

// The luma test works with or without cutout. The textured branch reads only the alpha of uColor,
// and that only with cutout; otherwise the texel is written with alpha 1.
constexpr const char* kFragmentShader =
    "#version 330 core\n"
    "in vec2 vUv;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uTex;\n"
    "uniform vec4 uColor;\n"
    "uniform int uUseTexture;\n"
    "uniform int uAlphaCutout;\n"
    "uniform float uDiscardBelowLuma;\n"
    "void main()\n"
    "{\n"
    "    if (uUseTexture != 0)\n"
    "    {\n"
    "        vec4 c = texture(uTex, vUv);\n"
    "        if (uDiscardBelowLuma >= 0.0)\n"
    "        {\n"
    "            float luma = dot(c.rgb, vec3(0.299, 0.587, 0.114));\n"
    "            if (luma < uDiscardBelowLuma)\n"
    "                discard;\n"
    "        }\n"
    "        if (uAlphaCutout != 0)\n"
    "        {\n"
    "            if (c.a < 0.05)\n"
    "                discard;\n"
    "            // Premultiplied blend (GL_ONE, 1 - src alpha): uColor.a fades the whole texel.\n"
    "            // 1 everywhere except where a caller asks for an opacity (mono raster, cloud\n"
    "            // over the raster) - before this the requested opacity was silently ignored.\n"
    "            fragColor = c * uColor.a;\n"
    "        }\n"
    "        else\n"
    "            fragColor = vec4(c.rgb, 1.0);\n"
    "    }\n"
    "    else\n"
    "        fragColor = uColor;\n"
    "}\n";

// The overlay's functions come from the table of the first context it drew
// with; getShaderiv, getShaderInfoLog, getProgramiv, getProgramInfoLog and
// deleteShader are optional, the three deletes serve ReleaseOverlayContext only.
using OverlayApi = lumetra::platform::GlEntries;

// The drawing code calls these pointers without null checks, so a function newly used there must
// be added here too.
bool HasRequired(const OverlayApi& gl) {
  return gl.createShader && gl.shaderSource && gl.compileShader && gl.createProgram && gl.attachShader &&
         gl.linkProgram && gl.useProgram && gl.getUniformLocation && gl.uniform1i && gl.uniform1f &&
         gl.uniform3f && gl.uniform4f && gl.genVertexArrays && gl.bindVertexArray && gl.genBuffers &&
         gl.bindBuffer && gl.bufferData && gl.enableVertexAttribArray && gl.vertexAttribPointer && gl.activeTexture &&
         gl.bindTexture && gl.enable && gl.disable && gl.drawArrays && gl.blendFunc && gl.scissor && gl.viewport;
}

enum class ApiState { Unresolved, Usable, Missing };

// Taken on first use with a current context; a required function that is
// missing switches the renderer off for the rest of the process.
const OverlayApi* OverlayGl() {
  // A call without a current context leaves the state Unresolved, so a later call tries again.
  static const OverlayApi* api = nullptr;
  static ApiState state = ApiState::Unresolved;
  if (state == ApiState::Unresolved && GlContextCurrent()) {
    api = &lumetra::platform::CurrentGl();
    state = HasRequired(*api) ? ApiState::Usable : ApiState::Missing;
  }
  return state == ApiState::Usable ? api : nullptr;
}

// Object names and uniform locations belong to one context and mean nothing in another. glUniform
// calls ignore a location of -1.
struct OverlayGlState {
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLuint vertexBuffer = 0;
  GLint uTex = -1, uColor = -1, uUseTexture = -1, uAlphaCutout = -1, uDiscardBelowLuma = -1;
  bool ready = false;
};

// One state per context, keyed by the context's window.
std::map<GLFWwindow*, OverlayGlState>& States() {
  static std::map<GLFWwindow*, OverlayGlState> states;
  return states;
}

// One clip for the whole process, not one per context; it stays in force until SetOverlayClip
// changes it.
std::optional<PixelRect>& Clip() {
  static std::optional<PixelRect> clip;
  return clip;
}

// The lookup inserts a state with ready false for a context seen for the first time.
OverlayGlState* CurrentState() {
  GLFWwindow* context = glfwGetCurrentContext();
  if (!context) return nullptr;
  return &States()[context];
}

// The scissor box of a PixelRect on a surface of height H.
struct Box {
  GLint x, y, w, h;
};

// Turns the top-left origin into OpenGL's bottom-left one: with H = 100, a rect at y 2 of height 6
// starts at 100 - 2 - 6 = 92.
Box BoxOf(const PixelRect& r, int32_t H) { return {r.x, H - r.y - r.height, r.width, r.height}; }

// For x spans 25..35 and 30..40, left is 30 and w is 35 - 30 = 5. Rectangles that lie apart give a
// negative size, which glScissor rejects, keeping the old box; a size of 0 lets no pixel through.
Box Intersect(const PixelRect& a, const PixelRect& b, int32_t H) {
  const Box ba = BoxOf(a, H), bb = BoxOf(b, H);
  const GLint left = std::max(ba.x, bb.x);
  const GLint bottom = std::max(ba.y, bb.y);
  GLint w = std::min(ba.x + ba.w, bb.x + bb.w) - left;
  GLint h = std::min(ba.y + ba.h, bb.y + bb.h) - bottom;
  if (w < 1) w = 0;
  if (h < 1) h = 0;
  return {left, bottom, w, h};
}

// Replaces the buffer's whole content on each call. The buffer must be bound before the attribute
// pointers are set, since glVertexAttribPointer records the buffer bound at that moment.
void Upload(const OverlayApi& gl, const OverlayGlState& s, const OverlayVertex* vertices, size_t count) {
  gl.bindVertexArray(s.vertexArray);
  gl.bindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
  gl.bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(OverlayVertex)), vertices, GL_STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex), reinterpret_cast<void*>(0));
  gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex), reinterpret_cast<void*>(8));
}

// Maps pixel edges 0..W to -1..1; with W = 64, px = 16 gives -0.5. W must not be 0, which the
// callers check first.
float ClipX(float px, int32_t W) { return 2.0f * px / static_cast<float>(W) - 1.0f; }
float ClipY(float py, int32_t H) { return 2.0f * py / static_cast<float>(H) - 1.0f; }

std::vector<OverlayVertex> ToVertices(const std::vector<OverlayPoint>& points, int32_t W, int32_t H) {
  std::vector<OverlayVertex> vertices;
  vertices.reserve(points.size());
  for (const OverlayPoint& p : points) vertices.push_back({ClipX(p.x, W), ClipY(p.y, H), 0, 0});
  return vertices;
}

}  // namespace

// Returns early once the context is ready. A failed program build stores nothing, so the next draw
// tries again, whereas a missing function makes OverlayGl return null for good.
bool EnsureOverlayProgram() {
  OverlayGlState* s = CurrentState();
  if (!s) return false;
  if (s->ready) return true;
  const OverlayApi* api = OverlayGl();
  if (!api) return false;
  const OverlayApi& gl = *api;
  const GLuint program = lumetra::platform::BuildGlProgram(gl, kVertexShader, kFragmentShader);
  if (!program) return false;
  s->program = program;
  s->uTex = gl.getUniformLocation(program, "uTex");
  s->uColor = gl.getUniformLocation(program, "uColor");
  s->uUseTexture = gl.getUniformLocation(program, "uUseTexture");
  s->uAlphaCutout = gl.getUniformLocation(program, "uAlphaCutout");
  s->uDiscardBelowLuma = gl.getUniformLocation(program, "uDiscardBelowLuma");
  gl.genVertexArrays(1, &s->vertexArray);
  gl.genBuffers(1, &s->vertexBuffer);
  s->ready = true;
  return true;
}

void ReleaseOverlayContext(GLFWwindow* window) {
  auto it = States().find(window);
  if (it == States().end()) return;
  const OverlayApi* gl = OverlayGl();
  // Names are per context, so deleting them while another context is current could destroy objects
  // of that one with the same numbers. Then just the map entry goes.
  if (gl && it->second.ready && glfwGetCurrentContext() == window) {
    if (gl->deleteProgram) gl->deleteProgram(it->second.program);
    if (gl->deleteVertexArrays) gl->deleteVertexArrays(1, &it->second.vertexArray);
    if (gl->deleteBuffers) gl->deleteBuffers(1, &it->second.vertexBuffer);
  }
  States().erase(it);
}

void SetOverlayClip(const std::optional<PixelRect>& rect) {
  if (rect && !rect->Empty())
    Clip() = rect;
  else
    Clip().reset();
}

void DrawOverlayQuad(const PixelRect& rect, int32_t W, int32_t H, uint32_t texture, bool flipV, bool blend,
                     bool useTexture, float red, float green, float blue, float alpha, float uLeft, float vBottom,
                     float uRight, float vTop, float discardBelowLuma) {
  // The size test guards the divisions in ClipX and ClipY. Once EnsureOverlayProgram has
  // succeeded, OverlayGl and CurrentState are not null, so both are dereferenced unchecked.
  if (rect.Empty() || W <= 0 || H <= 0 || !EnsureOverlayProgram()) return;
  const OverlayApi& gl = *OverlayGl();
  const OverlayGlState& s = *CurrentState();

  gl.bindVertexArray(0);
  gl.enable(GL_SCISSOR_TEST);
  const Box box = Clip() ? Intersect(rect, *Clip(), H) : BoxOf(rect, H);
  gl.scissor(box.x, box.y, box.w, box.h);
  gl.viewport(0, 0, W, H);
  gl.disable(GL_DEPTH_TEST);
  if (blend) {
    gl.enable(GL_BLEND);
    // The shader has already multiplied the texel by the opacity, so its factor is GL_ONE; a plain
    // colour still has to be multiplied by its alpha here.
    if (useTexture)
      gl.blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
      gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    gl.disable(GL_BLEND);
  }

  gl.useProgram(s.program);
  gl.uniform1i(s.uUseTexture, useTexture ? 1 : 0);
  gl.uniform1i(s.uAlphaCutout, blend ? 1 : 0);
  if (s.uDiscardBelowLuma >= 0) gl.uniform1f(s.uDiscardBelowLuma, discardBelowLuma);
  gl.uniform4f(s.uColor, red, green, blue, alpha);
  if (useTexture && texture != 0) {
    gl.activeTexture(GL_TEXTURE0);
    gl.bindTexture(GL_TEXTURE_2D, texture);
    gl.uniform1i(s.uTex, 0);
  }

  const float left = ClipX(static_cast<float>(rect.x), W);
  const float right = ClipX(static_cast<float>(rect.x + rect.width), W);
  const float bottom = ClipY(static_cast<float>(H - rect.y - rect.height), H);
  const float top = ClipY(static_cast<float>(H - rect.y), H);
  const float vb = flipV ? vTop : vBottom;
  const float vt = flipV ? vBottom : vTop;
  // Bottom pair, then top pair: a strip needs this zigzag order, or its two triangles would not
  // fill the rectangle.
  const OverlayVertex quad[4] = {
      {left, bottom, uLeft, vb}, {right, bottom, uRight, vb}, {left, top, uLeft, vt}, {right, top, uRight, vt}};
  Upload(gl, s, quad, 4);
  gl.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.disable(GL_BLEND);
  gl.disable(GL_SCISSOR_TEST);
}

void DrawSolidRect(const PixelRect& rect, int32_t W, int32_t H, float red, float green, float blue, float alpha) {
  DrawOverlayQuad(rect, W, H, 0, false, false, false, red, green, blue, alpha, 0, 0, 1, 1, -1);
}

void DrawTextureRect(uint32_t texture, const PixelRect& rect, int32_t W, int32_t H, float uLeft, float vBottom,
                     float uRight, float vTop, bool blend, float opacity) {
  if (texture == 0) return;
  // The white is a filler, as the textured path takes nothing but alpha from the colour.
  DrawOverlayQuad(rect, W, H, texture, false, blend, true, 1, 1, 1, std::clamp(opacity, 0.0f, 1.0f), uLeft, vBottom,
                  uRight, vTop, -1);
}

void DrawRenderTarget(uint32_t texture, const PixelRect& rect, int32_t W, int32_t H, bool flipV, bool blend) {
  DrawOverlayQuad(rect, W, H, texture, flipV, blend, true, 1, 1, 1, 1, 0, 0, 1, 1, -1);
}

void DrawOverlayTriangles(const std::vector<OverlayVertex>& vertices, int32_t W, int32_t H, uint32_t mode,
                          const std::optional<PixelRect>& clip, float red, float green, float blue, float alpha,
                          bool additive, bool alphaBlend) {
  if (vertices.size() < 2 || W <= 0 || H <= 0 || !EnsureOverlayProgram()) return;
  const OverlayApi& gl = *OverlayGl();
  const OverlayGlState& s = *CurrentState();

  gl.bindVertexArray(0);
  gl.enable(GL_SCISSOR_TEST);
  // Uses its own clip argument and ignores the one of SetOverlayClip; an empty clip opens the
  // whole surface.
  const Box box = clip && !clip->Empty() ? BoxOf(*clip, H) : Box{0, 0, W, H};
  gl.scissor(box.x, box.y, box.w, box.h);
  gl.disable(GL_DEPTH_TEST);
  const bool blending = additive || alphaBlend;
  // additive wins when both flags are set. Its source factor is GL_ONE, so alpha does not dim the
  // colour; smaller red, green and blue do.
  if (additive) {
    gl.enable(GL_BLEND);
    gl.blendFunc(GL_ONE, GL_ONE);
  } else if (alphaBlend) {
    gl.enable(GL_BLEND);
    gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    gl.disable(GL_BLEND);
  }
  gl.viewport(0, 0, W, H);
  gl.useProgram(s.program);
  // uDiscardBelowLuma may still hold a value from an earlier quad, which has no effect because the
  // colour branch does not read it.
  gl.uniform1i(s.uUseTexture, 0);
  gl.uniform1i(s.uAlphaCutout, 0);
  gl.uniform4f(s.uColor, red, green, blue, alpha);
  Upload(gl, s, vertices.data(), vertices.size());
  gl.drawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
  gl.disable(GL_SCISSOR_TEST);
  if (blending) gl.disable(GL_BLEND);
}

void DrawThickLine(int32_t W, int32_t H, float x0, float y0, float x1, float y1, float width, float red,
                   float green, float blue, float alpha, const std::optional<PixelRect>& clip, bool alphaBlend) {
  // Tested before DrawOverlayTriangles does so again, because ToVertices divides by W and H first.
  if (W <= 0 || H <= 0) return;
  const std::vector<OverlayPoint> points = ThickLinePoints(x0, y0, x1, y1, width);
  if (points.empty()) return;
  DrawOverlayTriangles(ToVertices(points, W, H), W, H, GL_TRIANGLES, clip, red, green, blue, alpha, false,
                       alphaBlend);
}

void DrawDisc(int32_t W, int32_t H, float cx, float cy, float radius, float lineWidth, bool ring, float sx, float sy,
              float red, float green, float blue, float alpha, const std::optional<PixelRect>& clip, bool additive,
              bool alphaBlend) {
  if (W < 1 || H < 1) return;
  const std::vector<OverlayPoint> points = DiscPoints(cx, cy, radius, lineWidth, ring, sx, sy);
  if (points.empty()) return;
  // The mode must match the layout DiscPoints returns: a ring is one strip, a disc separate
  // triangles.
  DrawOverlayTriangles(ToVertices(points, W, H), W, H, ring ? GL_TRIANGLE_STRIP : GL_TRIANGLES, clip, red, green,
                       blue, alpha, additive, alphaBlend);
}

// Draws the dot first, then the arms on top of it. A style outside the enum sets none of the three
// flags below and draws nothing.
void DrawFloatingMark(int32_t W, int32_t H, float x, float y, MarkStyle style, float dotRadius, float armLength,
                      float lineWidth, bool ring, float sx, float sy, float red, float green, float blue, float alpha,
                      const std::optional<PixelRect>& clip, bool additive) {
  if (W <= 0 || H <= 0) return;
  const bool dot = style == MarkStyle::Point || style == MarkStyle::PointCross || style == MarkStyle::PointX;
  const bool cross = style == MarkStyle::PointCross || style == MarkStyle::Cross;
  const bool diagonal = style == MarkStyle::PointX || style == MarkStyle::X;
  // additive reaches the dot alone; the arms below are drawn opaque through DrawThickLine's
  // default.
  if (dot && dotRadius > 0)
    DrawDisc(W, H, x, y, dotRadius, lineWidth, ring, sx, sy, red, green, blue, alpha, clip, additive);
  if (!cross && !diagonal) return;
  const float arm = std::max(armLength, 2.0f);
  const float w = std::max(lineWidth, 1.0f);
  // The negated test turns NaN into 1 as well.
  if (!(sx > 0)) sx = 1;
  if (!(sy > 0)) sy = 1;
  // The scales move the end points but not the width: with x = 40, sx = 2 and arm = 6, the
  // horizontal line runs from 28 to 52, still w pixels thick.
  auto line = [&](float a0, float b0, float a1, float b1) {
    DrawThickLine(W, H, x + sx * a0, y + sy * b0, x + sx * a1, y + sy * b1, w, red, green, blue, alpha, clip);
  };
  if (cross) {
    line(-arm, 0, arm, 0);
    line(0, -arm, 0, arm);
  } else {
    line(-arm, -arm, arm, arm);
    line(arm, -arm, -arm, arm);
  }
}

void DrawStrokeText(int32_t W, int32_t H, float x, float y, float size, float sx, float sy, float thickness,
                    float red, float green, float blue, float alpha, const char* text,
                    const std::optional<PixelRect>& clip) {
  if (W < 1 || H < 1) return;
  const std::vector<OverlayPoint> points = StrokeTextPoints(x, y, size, sx, sy, thickness, text);
  if (points.empty()) return;
  // Blending is off, so places where strokes overlap look the same as the rest, whatever the
  // alpha.
  DrawOverlayTriangles(ToVertices(points, W, H), W, H, GL_TRIANGLES, clip, red, green, blue, alpha, false, false);
}

// Needs no context, so a text can be measured before anything is drawn.
float StrokeTextWidth(float size, float sx, const char* text) { return StrokeTextAdvance(size, sx, text); }
