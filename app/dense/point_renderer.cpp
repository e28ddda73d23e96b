/*
 * Draws octree nodes as OpenGL points in three projections that share one shader program: a
 * perspective eye view into the framebuffer already bound, and a plan and an orthographic 3D view
 * into targets of their own. Setup must succeed first, and drawing needs a current context. Each
 * pass saves state, sets its projection uniforms and hands the node list to DrawNodes, which
 * uploads missing nodes, evicts the least recently drawn ones and draws. Buffers are keyed by node
 * index alone, so ReleaseBuffers must run before the indexes stand for other points.
 */
#include "app/dense/point_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "app/dense/gl_calls.h"
#include "app/platform/gl_entries.h"

namespace lumetra::cloudview {
namespace {

GlCalls pointGl{};

#ifndef GL_PROGRAM_POINT_SIZE
#define GL_PROGRAM_POINT_SIZE 0x8642
#endif

// uMode picks the projection: 0 the eye, 2 the orthographic view, anything else the plan.
// Positions arrive relative to the source's origin. Points to hide go to (2, 2, 2, 1), outside the
// clip volume, as a vertex shader cannot discard. Ramp runs from blue to red: t 0.5 gives s 2 and
// so c2, green. Colour mode 3 feeds it the reversed value, so low confidence is red. vUv.z is 1
// only where image colouring is on and the point falls inside the image.
const char* kPointVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aRgb;
layout(location = 2) in float aConf;
uniform int uMode;
uniform mat3 uRnT;
uniform vec4 uBend;
uniform vec3 uOffset;
uniform float uFocal;
uniform vec2 uCentre;
uniform float uScale;
uniform vec2 uSize;
uniform vec4 uPlan;
uniform float uPointSize;
uniform vec3 uORight;
uniform vec3 uOUp;
uniform vec3 uODir;
uniform vec3 uOOffset;
uniform vec3 uOHalf;
uniform int uColorMode;
uniform vec3 uZRange;
uniform vec4 uConfFilter;
uniform vec2 uConfRange;
uniform mat3 uImgRT;
uniform vec3 uImgOff;
uniform vec4 uImgK;
uniform vec3 uImgS;
out vec3 vRgb;
out vec3 vUv;
vec3 Ramp(float t) {
  t = clamp(t, 0.0, 1.0);
  const vec3 c0 = vec3(0.0, 0.2, 1.0), c1 = vec3(0.0, 0.9, 1.0), c2 = vec3(0.1, 0.9, 0.2);
  const vec3 c3 = vec3(1.0, 0.95, 0.1), c4 = vec3(1.0, 0.15, 0.1);
  float s = 4.0 * t;
  if (s < 1.0) return mix(c0, c1, s);
  if (s < 2.0) return mix(c1, c2, s - 1.0);
  if (s < 3.0) return mix(c2, c3, s - 2.0);
  return mix(c3, c4, s - 3.0);
}
vec3 Bend(vec3 d) {
  if (uBend.w < 0.5) return d;
  d.xy *= uBend.x;
  float q = dot(d.xy, d.xy);
  d.z -= uBend.y * q;
  if (uBend.z != 0.0 && d.z != 0.0) d.xy *= 1.0 + uBend.z * (1.0 + q / (d.z * d.z));
  return d;
}
void main() {
  vec3 c = aRgb;
  if (uColorMode == 1) c = Ramp((aPos.z - uZRange.x) / max(0.000001, uZRange.y - uZRange.x));
  if (uColorMode == 3) c = Ramp(1.0 - (aConf - uConfRange.x) / max(1.0, uConfRange.y - uConfRange.x));
  vRgb = c;
  vUv = vec3(0.0);
  bool exempt = aConf >= uConfFilter.w && aConf < 1.5;
  if (uConfFilter.z > 0.5 && !exempt && (aConf < uConfFilter.x || aConf > uConfFilter.y)) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 1.0;
    return;
  }
  if (uColorMode == 2) {
    vec3 xc = uImgRT * (aPos + uImgOff);
    if (xc.z < 0.0) {
      vec2 n = vec2(-xc.x / xc.z, xc.y / xc.z);
      vec2 px = vec2(uImgK.z + uImgK.x * n.x + uImgS.x * n.y, uImgK.w + uImgK.y * n.y);
      vec2 uv = px / uImgS.yz;
      if (uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0) vUv = vec3(uv, 1.0);
    }
  }
  gl_PointSize = uPointSize;
  if (uMode == 0) {
    vec3 v = uRnT * Bend(aPos + uOffset);
    float depth = -v.z;
    if (depth <= 0.0) {
      gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
      return;
    }
    vec2 e = vec2(uFocal * v.x / depth, -uFocal * v.y / depth);
    vec2 s = (e - uCentre) / uScale + 0.5 * uSize;
    gl_Position = vec4(s.x / uSize.x * 2.0 - 1.0, 1.0 - s.y / uSize.y * 2.0, 0.0, 1.0);
  } else if (uMode == 2) {
    vec3 v = aPos + uOOffset;
    gl_Position = vec4(dot(v, uORight) / uOHalf.x, dot(v, uOUp) / uOHalf.y, dot(v, uODir) / uOHalf.z, 1.0);
  } else {
    gl_Position = vec4((aPos.x - uPlan.x) / (uPlan.z - uPlan.x) * 2.0 - 1.0,
                       (aPos.y - uPlan.y) / (uPlan.w - uPlan.y) * 2.0 - 1.0, 0.0, 1.0);
  }
}
)";

// With uSplat 1 the square point becomes a disc: r2 is 0 in the middle and 1 at the rim, where the
// colour falls to 65 percent.
const char* kPointFragmentShader = R"(#version 330 core
in vec3 vRgb;
in vec3 vUv;
uniform int uSplat;
uniform sampler2D uImage;
out vec4 oColor;
void main() {
  vec3 c = vUv.z > 0.5 ? texture(uImage, vUv.xy).rgb : vRgb;
  if (uSplat == 1) {
    vec2 d = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(d, d);
    if (r2 > 1.0) discard;
    c *= 1.0 - 0.35 * r2;
  }
  oColor = vec4(c, 1.0);
}
)";

// The OpenGL state a pass changes, put back when it ends.
struct SavedState {
  GLint framebuffer = 0, vertexArray = 0, arrayBuffer = 0, program = 0, viewport[4] = {};
  GLboolean blend = GL_FALSE, depthTest = GL_FALSE, pointSize = GL_FALSE;
  // Must run before a pass binds its own target, so that the caller's framebuffer is the one
  // remembered.
  SavedState() {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VIEWPORT, viewport);
    blend = glIsEnabled(GL_BLEND);
    depthTest = glIsEnabled(GL_DEPTH_TEST);
    pointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);
  }
  ~SavedState() {
    pointGl.bindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    pointGl.bindVertexArray(static_cast<GLuint>(vertexArray));
    pointGl.bindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    pointGl.useProgram(static_cast<GLuint>(program));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    pointSize ? glEnable(GL_PROGRAM_POINT_SIZE) : glDisable(GL_PROGRAM_POINT_SIZE);
  }
};

// World coordinates are subtracted in double before this narrowing: near 500000, floats lie about
// 0.03 apart.
float F(double v) { return static_cast<float>(v); }

}  // namespace

// The functions refer to the cache, which must outlive the source; the origin is read once, here.
NodeSource SourceOf(NodeCache& cache) {
  NodeSource s;
  s.origin[0] = cache.originX, s.origin[1] = cache.originY, s.origin[2] = cache.originZ;
  s.points = [&cache](int32_t node) { return cache.Points(node); };
  s.spacing = [&cache](int32_t node) { return cache.NodeSpacing(node); };
  s.children = [&cache](int32_t node) { return cache.ChildNodes(node); };
  return s;
}

// A second call returns at once and ignores the loader. program is set only after a successful
// build, so until then the passes draw nothing.
bool PointRenderer::Setup(GlLoader loader) {
  if (program) return true;
  if (!LoadGlCalls(pointGl, loader)) return false;
  const GLuint p = BuildProgram(pointGl, kPointVertexShader, kPointFragmentShader);
  if (!p) return false;
  program = p;
  const auto at = [p](const char* name) { return pointGl.getUniformLocation(p, name); };
  uBend = at("uBend"), uMode = at("uMode"), uRnT = at("uRnT"), uOffset = at("uOffset"), uFocal = at("uFocal");
  uCentre = at("uCentre"), uScale = at("uScale"), uSize = at("uSize"), uPlan = at("uPlan");
  uPointSize = at("uPointSize"), uORight = at("uORight"), uOUp = at("uOUp"), uODir = at("uODir");
  uOOffset = at("uOOffset"), uOHalf = at("uOHalf"), uColorMode = at("uColorMode"), uZRange = at("uZRange");
  uSplat = at("uSplat"), uImgRT = at("uImgRT"), uImgOff = at("uImgOff"), uImgK = at("uImgK"), uImgS = at("uImgS");
  uImage = at("uImage"), uConfFilter = at("uConfFilter"), uConfRange = at("uConfRange");
  return true;
}

// Per vertex: three floats at byte 0, red, green and blue at 12, confidence at 15. DrawNodes gives
// OpenGL the same offsets, so both must change together. The buffer starts as zeros, so points
// without colours come out black.
std::vector<uint8_t> PointRenderer::PackVertices(const NodePoints& points) {
  const size_t n = points.Count();
  std::vector<uint8_t> out(n * kVertexBytes);
  const bool colours = points.rgb.size() == 3 * n;
  const bool confidence = points.confidence.size() == n;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* v = out.data() + i * kVertexBytes;
    std::memcpy(v, &points.xyz[3 * i], 12);
    if (colours) std::memcpy(v + 12, &points.rgb[3 * i], 3);
    v[15] = confidence ? points.confidence[i] : 0;  // 0: unknown
  }
  return out;
}

// The image colours points only in the 3D view and with a valid texture; otherwise, and for
// unknown modes, 0 keeps the points' own colours.
int PointRenderer::ShaderColorMode(int mode, bool orthoPass, bool imageValid, unsigned imageTexture) {
  if (mode == 2) return orthoPass && imageValid && imageTexture != 0 ? 2 : 0;
  return mode == 1 || mode == 3 ? mode : 0;
}

// Turns a node's spacing into pixels, 15 percent wider so that neighbours overlap. Spacing 0.2 at
// 0.05 units per pixel gives 0.2 * 1.15 / 0.05 = 4.6; a drawn child halves it to 2.3. A minimum
// above the maximum wins: 12 and 8 give 12.
float PointRenderer::NodePointSize(double spacing, bool childDrawn, double unitsPerPixel, float minSize,
                                   float maxSize, float size) {
  if (!(unitsPerPixel > 0)) return size;
  const double s = spacing * (childDrawn ? 0.5 : 1.0) * 1.15 / unitsPerPixel;
  return static_cast<float>(std::max<double>(minSize, std::min<double>(s, std::max(minSize, maxSize))));
}

// The program must be in use already, as uniforms go to the current one.
void PointRenderer::SetAppearance(const NodeSource& source) {
  const int mode = ShaderColorMode(colorMode, orthoPass, imageValid, imageTexture);
  pointGl.uniform1i(uColorMode, mode);
  // Confidences are whole numbers, so the half falls between them: fillKeepFrom 1 gives 0.5 and
  // the shader spares value 1 from the filter; 2 gives 1.5 and spares none.
  pointGl.uniform4f(uConfFilter, F(confMin), F(confMax), confFilterOn ? 1.0f : 0.0f, F(fillKeepFrom - 0.5));
  pointGl.uniform2f(uConfRange, F(confRampLow), F(confRampHigh));
  if (mode == 2) {
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = F(imageRT[i]);
    // GL_TRUE transposes, as the array is stored by rows and OpenGL expects columns.
    pointGl.uniformMatrix3fv(uImgRT, 1, GL_TRUE, m);
    pointGl.uniform3f(uImgOff, F(source.origin[0] - imageCentre[0]), F(source.origin[1] - imageCentre[1]),
                 F(source.origin[2] - imageCentre[2]));
    pointGl.uniform4f(uImgK, F(imageK[0]), F(imageK[1]), F(imageK[2]), F(imageK[3]));
    pointGl.uniform3f(uImgS, F(imageSkew), F(imageWidth), F(imageHeight));
    pointGl.activeTexture(GL_TEXTURE0 + 1);
    glBindTexture(GL_TEXTURE_2D, imageTexture);
    pointGl.activeTexture(GL_TEXTURE0);
    pointGl.uniform1i(uImage, 1);
  }
  pointGl.uniform3f(uZRange, F(zMin - source.origin[2]), F(zMax - source.origin[2]), 0.0f);
  pointGl.uniform1i(uSplat, splat ? 1 : 0);
}

// Only for a node without a buffer: a second upload would count its points twice and lose the
// first buffer's name. DrawNodes keeps the returned pointer while it uploads and evicts others, so
// buffers must not move its elements.
PointRenderer::NodeBuffer* PointRenderer::Upload(int32_t node, const NodePoints& points) {
  const std::vector<uint8_t> vertices = PackVertices(points);
  NodeBuffer b;
  pointGl.genBuffers(1, &b.name);
  pointGl.bindBuffer(GL_ARRAY_BUFFER, b.name);
  pointGl.bufferData(GL_ARRAY_BUFFER, static_cast<ptrdiff_t>(vertices.size()), vertices.data(), GL_STATIC_DRAW);
  b.count = static_cast<int32_t>(points.Count());
  gpuPoints += static_cast<uint64_t>(b.count);
  recency.push_front(node);
  b.at = recency.begin();
  return &(buffers[node] = b);
}

// Finds or uploads first, then evicts, then draws, because eviction and point sizes both need the
// full set of drawn nodes. Without a depth test, later nodes in the list paint over earlier ones.
void PointRenderer::DrawNodes(const NodeSource& source, const std::vector<int32_t>& nodes) {
  SetAppearance(source);
  drawnPoints = 0;
  // Vertex arrays belong to one context even where buffers are shared, so each context gets its
  // own.
  void* context = GlCurrentContext();
  auto vao = vertexArrays.find(context);
  if (vao == vertexArrays.end()) {
    GLuint name = 0;
    pointGl.genVertexArrays(1, &name);
    pointGl.bindVertexArray(name);
    for (GLuint a : {0u, 1u, 2u}) pointGl.enableVertexAttribArray(a);
    vao = vertexArrays.emplace(context, name).first;
  }
  pointGl.bindVertexArray(vao->second);
  std::vector<std::pair<int32_t, NodeBuffer*>> kept;
  for (const int32_t node : nodes) {
    NodeBuffer* b = nullptr;
    const auto it = buffers.find(node);
    if (it != buffers.end()) {
      recency.splice(recency.begin(), recency, it->second.at);
      b = &it->second;
    } else if (source.points) {
      // A node without points yet is left out of this pass; nothing here asks for it to be loaded.
      const std::shared_ptr<const NodePoints> points = source.points(node);
      if (points && points->Count() > 0) b = Upload(node, *points);
    }
    if (b && b->count > 0) kept.emplace_back(node, b);
  }
  std::set<int32_t> drawn;
  for (const auto& k : kept) drawn.insert(k.first);
  // Nodes of this pass stand at the front, so a drawn one at the back means that the rest are
  // drawn too. They stay even over the budget: with a budget of 10 and 12 points drawn, everything
  // else goes and the 12 remain.
  while (gpuPoints > gpuBudget && !recency.empty()) {
    const int32_t last = recency.back();
    if (drawn.count(last)) break;
    recency.pop_back();
    const auto it = buffers.find(last);
    if (it == buffers.end()) continue;
    pointGl.deleteBuffers(1, &it->second.name);
    gpuPoints -= static_cast<uint64_t>(it->second.count);
    buffers.erase(it);
  }
  for (const auto& [node, b] : kept) {
    if (unitsPerPixel > 0) {
      bool childDrawn = false;
      if (source.children)
        for (const int32_t child : source.children(node)) childDrawn = childDrawn || (child >= 0 && drawn.count(child));
      const double spacing = source.spacing ? source.spacing(node) : 0;
      pointGl.uniform1f(uPointSize,
                   NodePointSize(spacing, childDrawn, unitsPerPixel, minPointSize, maxPointSize, pointSizeNow));
    }
    // The attribute pointers take the buffer bound at the time, so the bind comes first and they
    // are set again for each node.
    pointGl.bindBuffer(GL_ARRAY_BUFFER, b->name);
    pointGl.vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<const void*>(0));
    pointGl.vertexAttribPointer(1, 3, GL_UNSIGNED_BYTE, GL_TRUE, kVertexBytes, reinterpret_cast<const void*>(12));
    // Not normalised, unlike the colours: the shader compares confidence as 0 to 255 with the
    // filter limits.
    pointGl.vertexAttribPointer(2, 1, GL_UNSIGNED_BYTE, GL_FALSE, kVertexBytes, reinterpret_cast<const void*>(15));
    glDrawArrays(GL_POINTS, 0, b->count);
    drawnPoints += static_cast<uint64_t>(b->count);
  }
}

void PointRenderer::DrawEye(NodeCache& cache, const std::vector<int32_t>& nodes, const EyeView& eye,
                            const int viewport[4], float pointSize) {
  DrawEye(SourceOf(cache), nodes, eye, viewport, pointSize);
}
unsigned PointRenderer::DrawPlan(NodeCache& cache, const std::vector<int32_t>& nodes, double left, double bottom,
                                 double right, double top, int width, int height, float pointSize) {
  return DrawPlan(SourceOf(cache), nodes, left, bottom, right, top, width, height, pointSize);
}
unsigned PointRenderer::Draw3d(NodeCache& cache, const std::vector<int32_t>& nodes, const ViewCamera& camera,
                               int width, int height, float pointSize) {
  return Draw3d(SourceOf(cache), nodes, camera, width, height, pointSize);
}

// Draws over what the bound framebuffer holds, without clearing it. The shader divides by
// eye.width and eye.height, so the eye's window fills the viewport whatever its pixel size.
void PointRenderer::DrawEye(const NodeSource& source, const std::vector<int32_t>& nodes, const EyeView& eye,
                            const int viewport[4], float pointSize) {
  if (!program || eye.width <= 0 || eye.height <= 0 || !viewport) return;
  SavedState saved;
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_PROGRAM_POINT_SIZE);
  pointGl.useProgram(program);
  pointGl.uniform1i(uMode, 0);
  float m[9];
  for (int i = 0; i < 9; ++i) m[i] = F(eye.rnt[i]);
  pointGl.uniformMatrix3fv(uRnT, 1, GL_TRUE, m);
  pointGl.uniform4f(uBend, F(eye.bend[0]), F(eye.bend[1]), F(eye.bend[2]), eye.bendOn ? 1.0f : 0.0f);
  pointGl.uniform3f(uOffset, F(source.origin[0] - eye.centre[0]), F(source.origin[1] - eye.centre[1]),
               F(source.origin[2] - eye.centre[2]));
  pointGl.uniform1f(uFocal, F(eye.focal));
  // viewCentre lands in the middle of the window. With scale 2 and width 800, a point 100 to its
  // right gives 100 / 2 + 400 = 450, which is 0.125 in clip space.
  pointGl.uniform2f(uCentre, F(eye.viewCentre[0]), F(eye.viewCentre[1]));
  pointGl.uniform1f(uScale, F(eye.scale));
  pointGl.uniform2f(uSize, F(eye.width), F(eye.height));
  pointGl.uniform1f(uPointSize, pointSize);
  pointSizeNow = pointSize;
  DrawNodes(source, nodes);
}

unsigned PointRenderer::DrawPlan(const NodeSource& source, const std::vector<int32_t>& nodes, double left,
                                 double bottom, double right, double top, int width, int height, float pointSize) {
  // The shader divides by the rectangle's sides, so an empty or NaN one is refused.
  if (!program || width <= 0 || height <= 0 || !(left < right) || !(bottom < top)) return 0;
  SavedState saved;
  if (!BindRenderTarget(pointGl, plan, width, height, false)) return 0;
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_PROGRAM_POINT_SIZE);
  pointGl.useProgram(program);
  pointGl.uniform1i(uMode, 1);
  pointGl.uniform4f(uPlan, F(left - source.origin[0]), F(bottom - source.origin[1]), F(right - source.origin[0]),
               F(top - source.origin[1]));
  pointGl.uniform1f(uPointSize, pointSize);
  pointSizeNow = pointSize;
  // Ground 100 wide over 500 pixels is 0.2 per pixel. A positive value makes DrawNodes size each
  // node by its spacing.
  unitsPerPixel = (right - left) / width;
  minPointSize = pointSize;
  maxPointSize = 8;
  DrawNodes(source, nodes);
  // Back to 0, or the next DrawEye would size its points by this plan instead of keeping its one
  // fixed size.
  unitsPerPixel = 0;
  maxPointSize = 32;
  return plan.colour;
}

// Tests depth, unlike the other two passes, so near points cover far ones in any node order.
unsigned PointRenderer::Draw3d(const NodeSource& source, const std::vector<int32_t>& nodes, const ViewCamera& camera,
                               int width, int height, float pointSize) {
  if (!program || width <= 0 || height <= 0 || !(camera.halfHeight > 0)) return 0;
  SavedState saved;
  if (!BindRenderTarget(pointGl, view3d, width, height, true)) return 0;
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_PROGRAM_POINT_SIZE);
  pointGl.useProgram(program);
  pointGl.uniform1i(uMode, 2);
  double d[3], r[3], u[3];
  CameraAxes(camera, d, r, u);
  pointGl.uniform3f(uORight, F(r[0]), F(r[1]), F(r[2]));
  pointGl.uniform3f(uOUp, F(u[0]), F(u[1]), F(u[2]));
  pointGl.uniform3f(uODir, F(d[0]), F(d[1]), F(d[2]));
  pointGl.uniform3f(uOOffset, F(source.origin[0] - camera.focal[0]), F(source.origin[1] - camera.focal[1]),
               F(source.origin[2] - camera.focal[2]));
  // Half sides of the view box: halfHeight 10 and aspect 1.5 give 15, so a point 15 to the right
  // lands on the edge at 1. Points beyond halfDepth along the view are clipped.
  pointGl.uniform3f(uOHalf, F(camera.halfHeight * camera.aspect), F(camera.halfHeight), F(camera.halfDepth));
  pointGl.uniform1f(uPointSize, pointSize);
  pointSizeNow = pointSize;
  // SetAppearance reads this inside DrawNodes, so it is set before that call and cleared after it.
  orthoPass = true;
  unitsPerPixel = 2 * camera.halfHeight / height;
  minPointSize = pointSize;
  maxPointSize = 3 * pointSize + 1;
  DrawNodes(source, nodes);
  unitsPerPixel = 0;
  maxPointSize = 32;
  orthoPass = false;
  glDisable(GL_DEPTH_TEST);
  return view3d.colour;
}

// Needs a current context for the deletes. The map, the recency list and the count must be emptied
// together; the program, vertex arrays and targets stay, and the next pass uploads its nodes
// again.
void PointRenderer::ReleaseBuffers() {
  for (auto& [node, b] : buffers)
    if (b.name) pointGl.deleteBuffers(1, &b.name);
  buffers.clear();
  recency.clear();
  gpuPoints = 0;
}

}  // namespace lumetra::cloudview
