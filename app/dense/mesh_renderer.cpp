/*
 * Keeps surface triangles in OpenGL buffers and draws them into off-screen textures. Setup has to
 * succeed first, since the other calls do nothing useful without the program. SetMesh, AddMesh and
 * ReplaceTile all end in Upload, which cuts large meshes with CutChunks and hands each piece to
 * UploadChunk. Vertices are stored relative to one shared origin, taken from the first mesh, so
 * that they stay small enough for floats. DrawPlan and Draw3d differ only in the mode and the five
 * uniform vectors they pass to Render.
 */
#include "app/dense/mesh_renderer.h"

#include "app/dense/gl_calls.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lumetra::cloudview {
namespace {

// One table of GL entry points for every renderer, filled by Setup; nothing may be called through
// it before that.
GlCalls gl{};

// The uniforms change meaning with uMode. In mode 1, uA is the plan rectangle (left, bottom,
// right, top) and uB the height range; z is negated so that the highest surface gets the smallest
// depth and wins. Otherwise uA, uB and uC each hold a view axis with its half extent in w, and uD
// moves the vertex to be relative to the focal point.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aRgb;
uniform int uMode;
uniform vec4 uA;
uniform vec4 uB;
uniform vec4 uC;
uniform vec4 uD;
out vec3 vPos;
out vec3 vRgb;
void main() {
  vPos = aPos;
  vRgb = aRgb;
  if (uMode == 1) {
    float x = (aPos.x - uA.x) / (uA.z - uA.x) * 2.0 - 1.0;
    float y = (aPos.y - uA.y) / (uA.w - uA.y) * 2.0 - 1.0;
    float z = -((aPos.z - uB.x) / max(uB.y - uB.x, 0.001) * 2.0 - 1.0);
    gl_Position = vec4(x, y, clamp(z, -1.0, 1.0), 1.0);
  } else {
    vec3 q = aPos + uD.xyz;
    gl_Position = vec4(dot(q, uA.xyz) / uA.w, dot(q, uB.xyz) / uB.w, dot(q, uC.xyz) / uC.w, 1.0);
  }
}
)";

// The face normal comes from the screen derivatives of the position, so no normals are stored. The
// absolute value makes the winding of a triangle irrelevant, and brightness runs from 0.35 edge-on
// to the light up to 1.0 facing it.
const char* kFragmentShader = R"(#version 330 core
in vec3 vPos;
in vec3 vRgb;
uniform vec4 uE;
out vec4 oColor;
void main() {
  vec3 n = normalize(cross(dFdx(vPos), dFdy(vPos)));
  float s = abs(dot(n, normalize(uE.xyz)));
  oColor = vec4(vRgb * (0.35 + 0.65 * s), 1.0);
}
)";

void Normalise(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector stays zero instead of becoming NaN.
  if (n > 0)
    for (int k = 0; k < 3; ++k) v[k] /= n;
}
// The result must not be the same array as an input, because out is written while a and b are
// still being read.
void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

MeshRenderer::~MeshRenderer() {
  // The GL objects go with the context when the program ends; the owner calls
  // Release while the context is current when it wants them back earlier.
}

bool MeshRenderer::Setup(GlLoader loader) {
  if (program) return true;
  if (!LoadGlCalls(gl, loader)) return false;
  const GLuint p = BuildProgram(gl, kVertexShader, kFragmentShader);
  if (!p) return false;
  // Set only after the build succeeded, so a failed Setup leaves Ready false and can be tried
  // again.
  program = p;
  uMode = gl.getUniformLocation(p, "uMode");
  uA = gl.getUniformLocation(p, "uA");
  uB = gl.getUniformLocation(p, "uB");
  uC = gl.getUniformLocation(p, "uC");
  uD = gl.getUniformLocation(p, "uD");
  uE = gl.getUniformLocation(p, "uE");
  return true;
}

// Indices are renumbered in order of first use within each chunk. With chunkIndices 3, {5, 6, 7,
// 7, 6, 9} gives {0, 1, 2} twice: the first chunk holds vertices 5, 6, 7 and the second 7, 6, 9,
// so shared vertices are copied into both. chunkIndices must be a positive multiple of three or
// triangles would be split, and each index must be below the vertex count.
bool MeshRenderer::CutChunks(const std::vector<float>& positions, const std::vector<uint8_t>& colours,
                             const std::vector<uint32_t>& indices, uint64_t chunkIndices,
                             const std::function<bool(const ChunkData&)>& take) {
  const size_t vertices = positions.size() / 3;
  std::vector<int64_t> local(vertices, -1);
  std::vector<uint32_t> used;
  ChunkData c;
  for (size_t start = 0; start < indices.size(); start += chunkIndices) {
    const size_t end = std::min<size_t>(indices.size(), start + chunkIndices);
    c.positions.clear();
    c.colours.clear();
    c.indices.clear();
    c.indices.reserve(end - start);
    used.clear();
    for (size_t i = start; i < end; ++i) {
      const uint32_t v = indices[i];
      if (local[v] < 0) {
        local[v] = static_cast<int64_t>(used.size());
        used.push_back(v);
        c.positions.insert(c.positions.end(), positions.begin() + 3 * v, positions.begin() + 3 * v + 3);
        c.colours.insert(c.colours.end(), colours.begin() + 3 * v, colours.begin() + 3 * v + 3);
      }
      c.indices.push_back(static_cast<uint32_t>(local[v]));
    }
    // Only the entries this chunk touched are reset, which spares a pass over the whole vertex
    // table per chunk.
    for (uint32_t v : used) local[v] = -1;
    // The same ChunkData is refilled on the next pass, so take must use or copy it before
    // returning.
    if (!take(c)) return false;
  }
  return true;
}

bool MeshRenderer::UploadChunk(const float* positions, const uint8_t* colours, size_t vertices,
                               const uint32_t* indices, size_t count) {
  if (count == 0) return false;
  // Old errors are drained so that the check below reports this upload. The limit of 16 keeps an
  // endlessly failing glGetError from hanging the loop.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint previous = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
  Chunk c;
  gl.genVertexArrays(1, &c.vao);
  gl.bindVertexArray(c.vao);
  gl.genBuffers(1, &c.positionBuffer);
  gl.bindBuffer(GL_ARRAY_BUFFER, c.positionBuffer);
  gl.bufferData(GL_ARRAY_BUFFER, static_cast<ptrdiff_t>(vertices * 12), positions, GL_STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  gl.genBuffers(1, &c.colourBuffer);
  gl.bindBuffer(GL_ARRAY_BUFFER, c.colourBuffer);
  gl.bufferData(GL_ARRAY_BUFFER, static_cast<ptrdiff_t>(vertices * 3), colours, GL_STATIC_DRAW);
  gl.enableVertexAttribArray(1);
  // GL_TRUE scales the bytes 0 to 255 to 0 to 1 for the shader.
  gl.vertexAttribPointer(1, 3, GL_UNSIGNED_BYTE, GL_TRUE, 3, nullptr);
  gl.genBuffers(1, &c.indexBuffer);
  // The index buffer binding belongs to the vertex array, so it has to be made while that array is
  // bound; Render then binds only the array.
  gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.indexBuffer);
  gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<ptrdiff_t>(count * 4), indices, GL_STATIC_DRAW);
  gl.bindVertexArray(static_cast<GLuint>(previous));
  gl.bindBuffer(GL_ARRAY_BUFFER, 0);
  c.count = count;
  c.tag = currentTag;
  chunks.push_back(c);
  indexCount += count;
  // The chunk is already in the list, so Release frees it with the others. Running out of memory
  // therefore drops the whole surface, not just this piece.
  if (glGetError() == GL_OUT_OF_MEMORY) {
    Release();
    return false;
  }
  return true;
}

bool MeshRenderer::Upload(const std::vector<float>& positions, const std::vector<uint8_t>& colours,
                          const std::vector<uint32_t>& indices) {
  // A mesh that fits in one chunk is uploaded straight from its own vectors, without a copy.
  if (indices.size() <= kChunkIndices)
    return UploadChunk(positions.data(), colours.data(), positions.size() / 3, indices.data(), indices.size());
  return CutChunks(positions, colours, indices, kChunkIndices, [this](const ChunkData& c) {
    return UploadChunk(c.positions.data(), c.colours.data(), c.positions.size() / 3, c.indices.data(),
                       c.indices.size());
  });
}

bool MeshRenderer::SetMesh(const MeshData& mesh) {
  if (!program) return false;
  Release();
  origin[0] = mesh.originX, origin[1] = mesh.originY, origin[2] = mesh.originZ;
  zMin = mesh.zMin, zMax = mesh.zMax;
  return Upload(mesh.positions, mesh.colours, mesh.indices);
}

// The first mesh sets the origin and later ones are shifted to it. With origin x 1000 and a mesh
// origin of 1200, a stored 0.5 becomes 200.5. An empty mesh returns false and leaves the chunks
// alone.
bool MeshRenderer::AddMesh(const MeshData& mesh) {
  if (!program || mesh.indices.empty()) return false;
  if (chunks.empty()) return SetMesh(mesh);
  const double shift[3] = {mesh.originX - origin[0], mesh.originY - origin[1], mesh.originZ - origin[2]};
  std::vector<float> moved(mesh.positions.size());
  for (size_t i = 0; i < moved.size(); ++i)
    moved[i] = static_cast<float>(static_cast<double>(mesh.positions[i]) + shift[i % 3]);
  // The range only widens until SetMesh sets it anew, so the plan's depth range covers every chunk
  // held.
  zMin = std::min(zMin, mesh.zMin);
  zMax = std::max(zMax, mesh.zMax);
  return Upload(moved, mesh.colours, mesh.indices);
}

// The tile's old chunks go first, then the mesh is added under its number. An empty mesh thus
// removes the tile and returns false. If no other chunk is left, AddMesh falls through to SetMesh
// and the origin is taken afresh.
bool MeshRenderer::ReplaceTile(int32_t tile, const MeshData& mesh) {
  if (!program) return false;
  for (size_t i = 0; i < chunks.size();) {
    if (chunks[i].tag == tile) {
      indexCount -= chunks[i].count;
      DeleteChunk(chunks[i]);
      // After an erase the next chunk sits at the same i, so i must not advance.
      chunks.erase(chunks.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  currentTag = tile;
  const bool ok = AddMesh(mesh);
  // Back to -1 so that later meshes added directly carry no tile number.
  currentTag = -1;
  return ok;
}

void MeshRenderer::DeleteChunk(Chunk& c) {
  const GLuint buffers[3] = {c.positionBuffer, c.colourBuffer, c.indexBuffer};
  gl.deleteBuffers(3, buffers);
  gl.deleteVertexArrays(1, &c.vao);
}

// The program and its uniform locations stay, so the renderer can be filled again without another
// Setup.
void MeshRenderer::Release() {
  if (program)
    for (Chunk& c : chunks) DeleteChunk(c);
  chunks.clear();
  indexCount = 0;
}

unsigned MeshRenderer::Render(Target& t, int width, int height, int mode, const float u[5][4]) {
  if (!program || indexCount == 0 || width <= 0 || height <= 0) return 0;
  GLint framebuffer = 0, usedProgram = 0, vao = 0, viewport[4] = {};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &usedProgram);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_VIEWPORT, viewport);
  const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND),
                  cull = glIsEnabled(GL_CULL_FACE);
  // Both ways out after this point go through here, so the caller's framebuffer, program, vertex
  // array, viewport and these three switches come back even when the target cannot be bound.
  const auto restore = [&] {
    gl.bindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    gl.useProgram(static_cast<GLuint>(usedProgram));
    gl.bindVertexArray(static_cast<GLuint>(vao));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
  };
  if (!BindRenderTarget(gl, t, width, height, true)) {
    restore();
    return 0;
  }
  glViewport(0, 0, width, height);
  // Alpha stays 0 where no triangle lands, while the fragment shader writes 1.
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  gl.useProgram(program);
  gl.uniform1i(uMode, mode);
  // The order must match the rows of u built in DrawPlan and Draw3d.
  const int locations[5] = {uA, uB, uC, uD, uE};
  for (int i = 0; i < 5; ++i) gl.uniform4f(locations[i], u[i][0], u[i][1], u[i][2], u[i][3]);
  for (const Chunk& c : chunks) {
    gl.bindVertexArray(c.vao);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.count), GL_UNSIGNED_INT, nullptr);
  }
  glDisable(GL_DEPTH_TEST);
  restore();
  return t.colour;
}

unsigned MeshRenderer::DrawPlan(double left, double bottom, double right, double top, int width, int height) {
  // The subtraction is done in double before narrowing, which keeps large world coordinates
  // precise. The height range gets 1 unit of margin at both ends: heights 10 to 20 map within 9 to
  // 21, so the lowest surface stays nearer than the cleared depth of 1.0 and passes GL_LESS.
  const float u[5][4] = {
      {static_cast<float>(left - origin[0]), static_cast<float>(bottom - origin[1]),
       static_cast<float>(right - origin[0]), static_cast<float>(top - origin[1])},
      {static_cast<float>(zMin - origin[2] - 1), static_cast<float>(zMax - origin[2] + 1), 0, 0},
      {0, 0, 0, 1},
      {0, 0, 0, 0},
      {-0.5f, 0.5f, 0.7071f, 0}};
  return Render(plan, width, height, 1, u);
}

void CameraAxes(const ViewCamera& camera, double d[3], double right[3], double up[3]) {
  for (int k = 0; k < 3; ++k) d[k] = camera.direction[k];
  Normalise(d);
  // The up vector is rebuilt from right and d, so camera.up need not be perpendicular to the
  // direction, only not parallel to it. The defaults (0, 0, -1) and (0, 1, 0) give right (1, 0, 0)
  // and up (0, 1, 0).
  Cross(d, camera.up, right);
  Normalise(right);
  Cross(right, d, up);
  Normalise(up);
}

unsigned MeshRenderer::Draw3d(const ViewCamera& camera, int width, int height) {
  double d[3], right[3], up[3];
  CameraAxes(camera, d, right, up);
  double light[3];
  // The light is tied to the camera: it comes from the viewer's side, shifted somewhat up and to
  // the left.
  for (int k = 0; k < 3; ++k) light[k] = 0.4 * up[k] - d[k] - 0.3 * right[k];
  Normalise(light);
  const auto f = [](double v) { return static_cast<float>(v); };
  // The half width follows from the aspect: halfHeight 50 and aspect 1.6 put the right edge 80
  // units from the focal point.
  const float u[5][4] = {
      {f(right[0]), f(right[1]), f(right[2]), f(camera.halfHeight * camera.aspect)},
      {f(up[0]), f(up[1]), f(up[2]), f(camera.halfHeight)},
      {f(d[0]), f(d[1]), f(d[2]), f(camera.halfDepth)},
      {f(origin[0] - camera.focal[0]), f(origin[1] - camera.focal[1]), f(origin[2] - camera.focal[2]), 0},
      {f(light[0]), f(light[1]), f(light[2]), 0}};
  return Render(view3d, width, height, 2, u);
}

}  // namespace lumetra::cloudview
