/*
 * Turns sampled heights into a lit triangle mesh and draws it through each eye's epipolar camera.
 * Mesh coordinates are relative to the mesh centre; Upload keeps that centre and the height range,
 * and RenderEye needs both to place the camera and to spread the depth values. Init has to succeed
 * first, since Upload and RenderEye do nothing without a program. After Release the sequence
 * starts again with Init and Upload.
 */
#include "app/stereo/relief.h"

#include <algorithm>
#include <cmath>

#include "app/stereo/gl_entry_points.h"
#include "pg/stereo_pair.h"

namespace lumetra::imagestereo {

namespace {

// Bends the offset from the camera while it is still in world axes, then rotates it, projects it
// to epipolar pixels with y downwards, and maps those to the window. With focal 1000, an offset of
// (10, 0, -100) gives e.x = 100; if uCentre.x is 100 too, the point lands in the middle of the
// window. The division by depth is done here, so w is 1, or 0 for a point not in front of the
// camera. Depth is spread linearly over uDepth.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aColor;
uniform mat3 uRnT;
uniform vec3 uCam;
uniform float uFocal;
uniform vec2 uCentre;
uniform float uScale;
uniform vec2 uViewport;
uniform vec2 uDepth;
uniform vec4 uBend;
out vec3 vColor;
vec3 Bend(vec3 d) {
  if (uBend.w < 0.5) return d;
  d.xy *= uBend.x;
  float h2 = d.x * d.x + d.y * d.y;
  d.z -= uBend.y * h2;
  if (uBend.z != 0.0 && d.z != 0.0) d.xy *= 1.0 + uBend.z * (1.0 + h2 / (d.z * d.z));
  return d;
}
void main() {
  vec3 d = uRnT * Bend(aPos - uCam);
  float depth = -d.z;
  vec2 e = vec2(uFocal * d.x / depth, uFocal * -d.y / depth);
  vec2 s = (e - uCentre) / uScale + 0.5 * uViewport;
  float z = clamp((depth - uDepth.x) / (uDepth.y - uDepth.x), 0.0, 1.0) * 2.0 - 1.0;
  gl_Position = vec4(s.x / uViewport.x * 2.0 - 1.0, 1.0 - s.y / uViewport.y * 2.0, z,
                     depth > 0.0 ? 1.0 : 0.0);
  vColor = aColor;
}
)";

// The light is already in the vertex colours, so nothing is shaded here.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

}  // namespace

// Works in two passes: all heights are sampled first, because the mid height, the colour range and
// the slopes need the neighbours, and then nodes and triangles are written. Row i runs north and
// column j east. With centre.x 100, r 50 and 4 cells the step is 25 and the 5 columns stand at x =
// 50 to 150.
ReliefMesh BuildReliefMesh(const ReliefHeights& heights, pg::Vec2 centre, double r, int cells,
                           const ReliefColours& colours) {
  ReliefMesh mesh;
  // Set before the early return, so that even an empty mesh tells which square was asked for.
  mesh.requestCentre = centre;
  mesh.halfSize = r;
  const int n = std::max(cells, 1);
  const int side = n + 1;
  const double s = 2 * r / n;
  std::vector<std::optional<double>> h(static_cast<std::size_t>(side) * side);
  bool any = false;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      auto& z = h[static_cast<std::size_t>(i) * side + j];
      if (heights) z = heights(centre.x - r + j * s, centre.y - r + i * s);
      // NaN or infinity counts as no height; it would spoil the range and, through the mid height,
      // every vertex.
      if (z && !std::isfinite(*z)) z.reset();
      if (!z) continue;
      mesh.zMin = any ? std::min(mesh.zMin, *z) : *z;
      mesh.zMax = any ? std::max(mesh.zMax, *z) : *z;
      any = true;
    }
  }
  if (!any) return mesh;
  mesh.centre = {centre.x, centre.y, (mesh.zMin + mesh.zMax) / 2};
  // Nodes without a height still get a vertex, which keeps the vertex number equal to i * side + j
  // for the triangles below.
  const auto zAt = [&](int i, int j) {
    const auto& z = h[static_cast<std::size_t>(i) * side + j];
    return z ? *z : mesh.centre.z;
  };
  // A neighbour outside the grid or without a height counts as the node itself.
  const auto neighbour = [&](int i, int j, int ni, int nj) {
    if (ni < 0 || nj < 0 || ni >= side || nj >= side || !h[static_cast<std::size_t>(ni) * side + nj]) {
      return zAt(i, j);
    }
    return zAt(ni, nj);
  };
  const double c45 = std::cos(M_PI / 4);
  const double az = 315 * M_PI / 180;
  // Azimuth 315 and elevation 45 degrees give (-0.5, 0.5, 0.707), already of unit length.
  const pg::Vec3 light{c45 * std::sin(az), c45 * std::cos(az), std::sin(M_PI / 4)};
  // The floor keeps the division for t defined on a flat surface, where t is then 0.
  const double range = std::max(mesh.zMax - mesh.zMin, 1e-6);
  mesh.vertices.reserve(static_cast<std::size_t>(side) * side * 6);
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const double x = centre.x - r + j * s, y = centre.y - r + i * s, z = zAt(i, j);
      // Central difference over two steps: with s = 1 and heights 10 and 12 on either side the
      // slope is 1.
      const double gx = (neighbour(i, j, i, j + 1) - neighbour(i, j, i, j - 1)) / (2 * s);
      const double gy = (neighbour(i, j, i + 1, j) - neighbour(i, j, i - 1, j)) / (2 * s);
      const pg::Vec3 normal = pg::Normalized({-gx, -gy, 1});
      // A quarter of the light is ambient, so slopes turned away stay visible at 0.25. Level
      // ground gets 0.707 * 0.75 + 0.25 = 0.78.
      const double shade = std::clamp(std::max(pg::Dot(normal, light), 0.0) * 0.75 + 0.25, 0.0, 1.0);
      const double t = (z - mesh.zMin) / range;
      // The tint runs from (0.8, 0.86, 0.8) at the lowest node to (1.0, 0.92, 0.7) at the highest,
      // before shading.
      double rgb[3] = {(0.8 + 0.2 * t) * shade, (0.86 + 0.06 * t) * shade, (0.8 - 0.1 * t) * shade};
      if (colours) {
        if (const auto c = colours(x, y)) {
          // Scaled so that level ground, with shade 0.78, keeps the given colour: k = 0.33 + 0.67
          // = 1. The darkest slope gives about 0.78 and the brightest 1.09, hence the cap at 1.
          const double k = shade * 0.33 / 0.78 + 0.67;
          for (int b = 0; b < 3; ++b) rgb[b] = std::min((*c)[static_cast<std::size_t>(b)] * k, 1.0);
        }
      }
      // Floats are exact enough only for offsets: near a northing of 5,000,000 neighbouring floats
      // are 0.5 m apart. The centre is therefore taken off in double.
      const float v[6] = {static_cast<float>(x - mesh.centre.x), static_cast<float>(y - mesh.centre.y),
                          static_cast<float>(z - mesh.centre.z), static_cast<float>(rgb[0]),
                          static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
      mesh.vertices.insert(mesh.vertices.end(), v, v + 6);
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const std::uint32_t p = static_cast<std::uint32_t>(i * side + j);
      // East, north-east and north of p. With n = 4 a row has 5 nodes, so p = 0 gives a = 1, b =
      // 6, c = 5.
      const std::uint32_t a = p + 1, b = p + static_cast<std::uint32_t>(n) + 2,
                          c = p + static_cast<std::uint32_t>(n) + 1;
      // One missing corner drops the whole cell, so the mid height standing in for it is never
      // drawn as surface.
      if (!h[p] || !h[a] || !h[b] || !h[c]) continue;
      const std::uint32_t tri[6] = {p, a, b, p, b, c};
      mesh.indices.insert(mesh.indices.end(), tri, tri + 6);
    }
  }
  return mesh;
}

ReliefCamera EyeReliefCamera(const pg::StereoPair& pair, int eye, const EyeWindow& window) {
  ReliefCamera c;
  // Any eye other than 1 takes the pose of eye 0.
  const pg::ImagePose& pose = pair.eyes[static_cast<std::size_t>(eye == 1 ? 1 : 0)].pose;
  const pg::EyeShaderFrame frame = pg::EyeShaderFrameOf(pair, eye, pose.metricFrame.groundZ);
  // Row-major: i = 5 is row 1, column 2. RenderEye relies on this order when it asks for the
  // transpose.
  for (int i = 0; i < 9; ++i) c.rotation[static_cast<std::size_t>(i)] = frame.rotation.m[i / 3][i % 3];
  c.bendOn = frame.bend.active;
  // The order must match x, y and z of uBend in the vertex shader.
  c.bend = {frame.bend.inverseScale, frame.bend.curvature, frame.bend.refraction};
  c.camera = pose.center;
  c.focal = pair.focalPx;
  c.imageCentre = {window.imageX, window.imageY};
  c.scale = window.scale;
  c.width = window.width;
  c.height = window.height;
  return c;
}

bool ReliefProgram::Init(GlProcLookup lookup) {
  // A repeated call costs nothing and makes no second set of objects. After a failure program_ is
  // still 0, so a later call tries again.
  if (program_) return true;
  if (!gl::Load(lookup,
                {"glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv",
                 "glDeleteShader", "glCreateProgram", "glAttachShader", "glLinkProgram",
                 "glGetProgramiv", "glDeleteProgram", "glUseProgram", "glGetUniformLocation",
                 "glUniform1f", "glUniform2f", "glUniform3f", "glUniform4f", "glUniformMatrix3fv",
                 "glGenVertexArrays", "glBindVertexArray", "glDeleteVertexArrays", "glGenBuffers",
                 "glBindBuffer", "glBufferData", "glDeleteBuffers", "glEnableVertexAttribArray",
                 "glVertexAttribPointer", "glGenFramebuffers", "glBindFramebuffer",
                 "glFramebufferTexture2D", "glCheckFramebufferStatus", "glDeleteFramebuffers",
                 "glGenRenderbuffers", "glBindRenderbuffer", "glRenderbufferStorage",
                 "glFramebufferRenderbuffer", "glDeleteRenderbuffers"}) ||
      !gl::Load(lookup, {"glActiveTexture"})) {  // the saved state needs it too
    return false;
  }
  const gl::EntryPoints& a = gl::Api();
  program_ = gl::BuildProgram(kVertexShader, kFragmentShader);
  if (!program_) return false;
  uBend_ = a.getUniformLocation(program_, "uBend");
  uRnT_ = a.getUniformLocation(program_, "uRnT");
  uCam_ = a.getUniformLocation(program_, "uCam");
  uFocal_ = a.getUniformLocation(program_, "uFocal");
  uCentre_ = a.getUniformLocation(program_, "uCentre");
  uScale_ = a.getUniformLocation(program_, "uScale");
  uViewport_ = a.getUniformLocation(program_, "uViewport");
  uDepth_ = a.getUniformLocation(program_, "uDepth");

  GLint previousArray = 0, previousBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
  a.genVertexArrays(1, &vertexArray_);
  a.genBuffers(1, &vertexBuffer_);
  a.genBuffers(1, &indexBuffer_);
  a.bindVertexArray(vertexArray_);
  a.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  // The vertex array records this binding and the attribute layout, so RenderEye needs to bind
  // only the array.
  a.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
  a.enableVertexAttribArray(0);
  // The stride is 6 floats of 4 bytes; the colour starts after the 3 position floats, at byte 12.
  // This must follow the vertex layout of BuildReliefMesh.
  a.vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
  a.enableVertexAttribArray(1);
  a.vertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
  a.bindVertexArray(static_cast<GLuint>(previousArray));
  a.bindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
  return true;
}

void ReliefProgram::Upload(const ReliefMesh& mesh) {
  if (!program_) return;
  const gl::EntryPoints& a = gl::Api();
  GLint previousArray = 0, previousBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
  // Bound before the index buffer, which would otherwise be attached to the caller's vertex array.
  a.bindVertexArray(vertexArray_);
  a.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  a.bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(float)),
               mesh.vertices.data(), GL_STATIC_DRAW);
  a.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
  a.bufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
               mesh.indices.data(), GL_STATIC_DRAW);
  a.bindVertexArray(static_cast<GLuint>(previousArray));
  a.bindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
  // The mesh itself need not be kept after this. An empty one sets the count to 0, and RenderEye
  // then only clears.
  indexCount_ = static_cast<int>(mesh.indices.size());
  centre_ = mesh.centre;
  zMin_ = mesh.zMin;
  zMax_ = mesh.zMax;
}

unsigned ReliefProgram::RenderEye(int eye, const ReliefCamera& camera,
                                  const float clearColour[3]) {
  if (!program_ || eye < 0 || eye > 1 || camera.width <= 0 || camera.height <= 0) return 0;
  const gl::EntryPoints& a = gl::Api();
  // Lives until the function returns, so the caller's state comes back on each way out, the
  // incomplete framebuffer included.
  const gl::SavedState saved;
  EyeTarget& t = eyes_[eye];
  // Each eye keeps its own target, rebuilt only when the window size changes.
  if (!t.texture || t.width != camera.width || t.height != camera.height) {
    // Must come before the depth buffer is attached, since that call acts on the framebuffer bound
    // at the time.
    gl::EnsureColourTarget(t.framebuffer, t.texture, camera.width, camera.height);
    if (!t.depthBuffer) a.genRenderbuffers(1, &t.depthBuffer);
    a.bindRenderbuffer(GL_RENDERBUFFER, t.depthBuffer);
    a.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, camera.width, camera.height);
    a.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depthBuffer);
    t.width = camera.width;
    t.height = camera.height;
  }
  a.bindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  if (a.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;

  glViewport(0, 0, camera.width, camera.height);
  glDisable(GL_BLEND);
  // An active scissor would limit the clear as well as the drawing.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (indexCount_ > 0) {
    a.useProgram(program_);
    float r[9];
    for (int i = 0; i < 9; ++i) r[i] = static_cast<float>(camera.rotation[static_cast<std::size_t>(i)]);
    // GL_TRUE transposes the row-major matrix into the column order of GLSL.
    a.uniformMatrix3fv(uRnT_, 1, GL_TRUE, r);
    a.uniform4f(uBend_, static_cast<float>(camera.bend[0]), static_cast<float>(camera.bend[1]),
                static_cast<float>(camera.bend[2]), camera.bendOn ? 1.0f : 0.0f);
    // The vertices are relative to the same centre. Subtracting in double before narrowing keeps
    // the precision that world coordinates would lose.
    const pg::Vec3 cam = camera.camera - centre_;
    a.uniform3f(uCam_, static_cast<float>(cam.x), static_cast<float>(cam.y), static_cast<float>(cam.z));
    a.uniform1f(uFocal_, static_cast<float>(camera.focal));
    a.uniform2f(uCentre_, static_cast<float>(camera.imageCentre.x),
                static_cast<float>(camera.imageCentre.y));
    a.uniform1f(uScale_, static_cast<float>(camera.scale));
    a.uniform2f(uViewport_, static_cast<float>(camera.width), static_cast<float>(camera.height));
    // A camera at 1000 over heights from 100 to 200 gives 799 to 901. The far value stays at least
    // 1 beyond the near one, so the shader never divides by 0.
    const double nearZ = std::max(camera.camera.z - zMax_ - 1, 0.001);
    const double farZ = std::max(nearZ + 1, camera.camera.z - zMin_ + 1);
    a.uniform2f(uDepth_, static_cast<float>(nearZ), static_cast<float>(farZ));
    a.bindVertexArray(vertexArray_);
    glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_INT, nullptr);
  }
  return t.texture;
}

// Needs the GL context that owns the objects to be current. Handles are tested and then zeroed, so
// a second call deletes nothing.
void ReliefProgram::Release() {
  const gl::EntryPoints& a = gl::Api();
  if (program_) a.deleteProgram(program_);
  if (vertexBuffer_) a.deleteBuffers(1, &vertexBuffer_);
  if (indexBuffer_) a.deleteBuffers(1, &indexBuffer_);
  if (vertexArray_) a.deleteVertexArrays(1, &vertexArray_);
  for (EyeTarget& t : eyes_) {
    if (t.framebuffer) a.deleteFramebuffers(1, &t.framebuffer);
    if (t.depthBuffer) a.deleteRenderbuffers(1, &t.depthBuffer);
    if (t.texture) glDeleteTextures(1, &t.texture);
    // Clears the size along with the handles, so the next RenderEye builds the target anew.
    t = EyeTarget{};
  }
  program_ = vertexArray_ = vertexBuffer_ = indexBuffer_ = 0;
  indexCount_ = 0;
}

}  // namespace lumetra::imagestereo
