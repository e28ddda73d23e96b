/*
 * Builds coloured elevation bands from a height grid on a worker thread, uploads them to OpenGL
 * and paints them inside an ImGui draw list. Update is the polled entry: it starts a build for a
 * new key or step, and a later call takes the finished geometry and hands it to Upload. Draw only
 * records a callback; when ImGui's back end replays the list, the callback turns the recorded
 * units into pixels and calls Render. Render paints the bands into an offscreen target with a
 * stencil, then blends that onto the plan. The GL table and the timing totals are shared by all
 * renderers, while programs, targets and queries are kept per context.
 */
#include "app/terrain/dtm_iso_bands.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"
#include "base/worker.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

// GL 3.3 names not in the 1.x header.
constexpr GLenum kArrayBuffer = 0x8892, kStaticDraw = 0x88E4, kVertexShader = 0x8B31, kFragmentShader = 0x8B30,
                 kCompileStatus = 0x8B81, kLinkStatus = 0x8B82, kTexture0 = 0x84C0, kClampToEdge = 0x812F,
                 kFramebuffer = 0x8D40, kDrawFramebuffer = 0x8CA9, kReadFramebuffer = 0x8CA8,
                 kDrawFramebufferBinding = 0x8CA6, kReadFramebufferBinding = 0x8CAA, kColorAttachment0 = 0x8CE0,
                 kRenderbuffer = 0x8D41, kDepth24Stencil8 = 0x88F0, kDepthStencilAttachment = 0x821A,
                 kFramebufferComplete = 0x8CD5, kTimeElapsed = 0x88BF, kQueryResult = 0x8866,
                 kQueryResultAvailable = 0x8867, kRgba8 = 0x8058;

// The current context's table, taken by LoadIsoBandsGl.
using IsoBandsGl = lumetra::platform::GlEntries;

// Filled even when some entries are missing, so a caller may use it only after LoadIsoBandsGl has
// returned true.
IsoBandsGl gl{};
int glLoaded = -1;  // -1 not tried, 0 missing, 1 present

// Resolved once under the first current context; nothing is called without one.
bool LoadIsoBandsGl() {
  if (!GlContextCurrent()) return false;
  // A negative answer is kept as well: once an entry was missing, later calls return false without
  // looking again.
  if (glLoaded >= 0) return glLoaded == 1;
  gl = lumetra::platform::CurrentGl();
  const bool ok = gl.genBuffers && gl.deleteBuffers && gl.bindBuffer && gl.bufferData && gl.genVertexArrays &&
                  gl.bindVertexArray && gl.enableVertexAttribArray && gl.vertexAttribPointer &&
                  gl.createShader && gl.shaderSource && gl.compileShader && gl.getShaderiv && gl.deleteShader &&
                  gl.createProgram && gl.attachShader && gl.bindAttribLocation && gl.linkProgram &&
                  gl.getProgramiv && gl.useProgram && gl.getUniformLocation && gl.uniform1i && gl.uniform1f &&
                  gl.uniform2f && gl.uniform3f && gl.uniform4f && gl.activeTexture && gl.genTextures &&
                  gl.deleteTextures && gl.bindTexture && gl.texParameteri && gl.texImage2D && gl.pixelStorei &&
                  gl.enable && gl.disable && gl.scissor && gl.viewport && gl.stencilFunc && gl.stencilOp &&
                  gl.stencilMask && gl.clearStencil && gl.clear && gl.colorMask && gl.blendFunc &&
                  gl.multiDrawArrays && gl.drawArrays && gl.getIntegerv && gl.genFramebuffers &&
                  gl.bindFramebuffer && gl.framebufferTexture2D && gl.genRenderbuffers && gl.bindRenderbuffer &&
                  gl.renderbufferStorage && gl.framebufferRenderbuffer && gl.checkFramebufferStatus &&
                  gl.clearColor && gl.genQueries && gl.beginQuery && gl.endQuery && gl.getQueryObjectiv &&
                  gl.getQueryObjectui64v;
  glLoaded = ok ? 1 : 0;
  return ok;
}

// Vertex arrays, framebuffers and queries are not shared between GL contexts, so each window's
// context has its own record. A query is pending from its end until its result is read; the target
// size only grows while allocation succeeds; attempted stops a failed program from being rebuilt
// at each draw.
struct IsoBandsContextState {
  GLuint program = 0, vao = 0;
  GLint uA = -1, uC = -1, uSize = -1, uShade = -1, uTint = -1, uAlpha = -1, uCover = -1, uUvScale = -1;
  GLuint queries[4] = {};
  bool pending[4] = {};
  int nextQuery = 0;
  GLuint framebuffer = 0, colour = 0, depthStencil = 0;
  int targetW = 0, targetH = 0;
  bool attempted = false, programReady = false;
};

// The record of the current context. A window made after another was
// destroyed may come back at the same address: a record whose program the
// current context does not know (its "uCover" is not found where it was) is
// of a context gone, and its names are dropped, not deleted.
IsoBandsContextState& ContextState() {
  static std::map<GLFWwindow*, IsoBandsContextState> states;
  IsoBandsContextState& c = states[glfwGetCurrentContext()];
  if (c.programReady && gl.getUniformLocation(c.program, "uCover") != c.uCover) c = IsoBandsContextState{};
  return c;
}

// Totals in milliseconds since CostText last reported. GPU results have their own count because
// they arrive some draws later and not every draw is measured.
struct Timing {
  int draws = 0, gpuResults = 0;
  double cpuTotal = 0, cpuMax = 0, gpuTotal = 0, gpuMax = 0;
  int maxClipW = 0, maxClipH = 0;
};
Timing timing;

// Maps grid units, with y upwards, to clip space by a 2 x 2 matrix (uA) and an offset (uC). The
// texture's v runs the other way: y = uSize.y gives v = 0, the first row uploaded.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aCell;
uniform vec4 uA;
uniform vec2 uC;
uniform vec2 uSize;
out vec2 vUv;
void main() {
  gl_Position = vec4(uA.x * aCell.x + uA.y * aCell.y + uC.x, uA.z * aCell.x + uA.w * aCell.y + uC.y, 0.0, 1.0);
  vUv = vec2(aCell.x / uSize.x, 1.0 - aCell.y / uSize.y);
}
)";

// uCover picks the job. 0 writes a constant and never discards, so stencil passes touch each
// covered pixel; 1 tints the shade and drops texels with alpha below 0.5, which leaves them
// transparent; 2 copies the offscreen picture with the final opacity.
const char* const kFragmentSource = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uShade;
uniform vec3 uTint;
uniform float uAlpha;
uniform int uCover;
uniform vec2 uUvScale;
out vec4 colour;
void main() {
  if (uCover == 0) { colour = vec4(0.0); return; }
  if (uCover == 2) {
    vec4 c = texture(uShade, vUv * uUvScale);
    if (c.a < 0.5) discard;
    colour = vec4(c.rgb, uAlpha);
    return;
  }
  vec4 s = texture(uShade, vUv);
  if (s.a < 0.5) discard;
  colour = vec4(uTint * s.r, uAlpha);
}
)";

// Returns 0 on failure, with the shader object already deleted, so the caller has nothing to clean
// up for it.
GLuint CompileIsoBandsShader(GLenum kind, const char* source) {
  const GLuint s = gl.createShader(kind);
  if (s == 0) return 0;
  gl.shaderSource(s, 1, &source, nullptr);
  gl.compileShader(s);
  GLint ok = 0;
  gl.getShaderiv(s, kCompileStatus, &ok);
  if (!ok) {
    gl.deleteShader(s);
    return 0;
  }
  return s;
}

// Builds the program once per context. The first failure reports its own cause, later calls report
// "shader_failed_before" without compiling again.
bool EnsureIsoBandsProgram(IsoBandsContextState& c, std::string& error) {
  if (c.programReady) return true;
  if (c.attempted) {
    error = "shader_failed_before";
    return false;
  }
  c.attempted = true;
  const GLuint vs = CompileIsoBandsShader(kVertexShader, kVertexSource);
  const GLuint fs = vs ? CompileIsoBandsShader(kFragmentShader, kFragmentSource) : 0;
  if (!vs || !fs) {
    if (vs) gl.deleteShader(vs);
    error = "shader_compile";
    return false;
  }
  const GLuint p = gl.createProgram();
  gl.attachShader(p, vs);
  gl.attachShader(p, fs);
  // An attribute binding takes effect only at the next link, so it has to come before linkProgram.
  gl.bindAttribLocation(p, 0, "aCell");
  gl.linkProgram(p);
  // The shaders are still attached, so GL only marks them here and frees them together with the
  // program.
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  GLint ok = 0;
  gl.getProgramiv(p, kLinkStatus, &ok);
  if (!ok) {
    error = "shader_link";
    return false;
  }
  c.program = p;
  c.uA = gl.getUniformLocation(p, "uA");
  c.uC = gl.getUniformLocation(p, "uC");
  c.uSize = gl.getUniformLocation(p, "uSize");
  c.uShade = gl.getUniformLocation(p, "uShade");
  c.uTint = gl.getUniformLocation(p, "uTint");
  c.uAlpha = gl.getUniformLocation(p, "uAlpha");
  c.uCover = gl.getUniformLocation(p, "uCover");
  c.uUvScale = gl.getUniformLocation(p, "uUvScale");
  gl.genVertexArrays(1, &c.vao);
  if (c.vao == 0) {
    error = "vao";
    return false;
  }
  c.programReady = true;
  return true;
}

// Makes the offscreen target at least w x h, growing each side on its own: a target of 800 x 600
// asked for 500 x 700 becomes 800 x 700. When it allocates, it leaves its framebuffer bound, so
// the caller must have saved the previous binding.
bool EnsureIsoBandsTarget(IsoBandsContextState& c, int w, int h, std::string& error) {
  if (c.framebuffer != 0 && c.targetW >= w && c.targetH >= h) return true;
  const int W = std::max(c.targetW, w), H = std::max(c.targetH, h);
  if (c.framebuffer == 0) gl.genFramebuffers(1, &c.framebuffer);
  if (c.colour == 0) gl.genTextures(1, &c.colour);
  if (c.depthStencil == 0) gl.genRenderbuffers(1, &c.depthStencil);
  gl.bindTexture(GL_TEXTURE_2D, c.colour);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kClampToEdge);
  gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kClampToEdge);
  gl.texImage2D(GL_TEXTURE_2D, 0, kRgba8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.bindTexture(GL_TEXTURE_2D, 0);
  gl.bindRenderbuffer(kRenderbuffer, c.depthStencil);
  gl.renderbufferStorage(kRenderbuffer, kDepth24Stencil8, W, H);
  gl.bindRenderbuffer(kRenderbuffer, 0);
  gl.bindFramebuffer(kFramebuffer, c.framebuffer);
  gl.framebufferTexture2D(kFramebuffer, kColorAttachment0, GL_TEXTURE_2D, c.colour, 0);
  gl.framebufferRenderbuffer(kFramebuffer, kDepthStencilAttachment, kRenderbuffer, c.depthStencil);
  const GLenum status = gl.checkFramebufferStatus(kFramebuffer);
  if (status != kFramebufferComplete) {
    error = "target_incomplete_" + std::to_string(status);
    // A size of zero makes the next call allocate again instead of accepting the incomplete
    // target.
    c.targetW = c.targetH = 0;
    return false;
  }
  c.targetW = W;
  c.targetH = H;
  return true;
}

// The GL viewport now in force: x, y, width, height.
std::array<GLint, 4> CurrentGlViewport() {
  std::array<GLint, 4> v{0, 0, 0, 0};
  if (LoadIsoBandsGl()) gl.getIntegerv(GL_VIEWPORT, v.data());
  return v;
}

// Runs while the back end replays the draw list, after Draw has returned, so the payload and its
// renderer must still be alive then. A viewport of zeros, as when GL is not loaded, ends it
// without drawing.
void IsoBandsDrawCallback(const ImDrawList*, const ImDrawCmd* cmd) {
  const auto* p = static_cast<const DtmIsoBandsRenderer::Payload*>(cmd->UserCallbackData);
  if (!p || !p->renderer) return;
  const std::array<GLint, 4> vp = CurrentGlViewport();
  if (vp[2] <= 0 || vp[3] <= 0 || p->viewport[2] <= 0 || p->viewport[3] <= 0) return;
  // Pixels per ImGui unit: a viewport 2560 pixels wide over 1280 units gives 2, and a corner at x
  // = 110 with the viewport starting at 10 lands on pixel 200.
  const float sx = static_cast<float>(vp[2]) / p->viewport[2], sy = static_cast<float>(vp[3]) / p->viewport[3];
  float corners[6];
  for (int i = 0; i < 3; ++i) {
    corners[2 * i] = (p->corners[2 * i] - p->viewport[0]) * sx;
    corners[2 * i + 1] = (p->corners[2 * i + 1] - p->viewport[1]) * sy;
  }
  const float x0 = std::max(p->clip[0], cmd->ClipRect.x), y0 = std::max(p->clip[1], cmd->ClipRect.y);
  const float x1 = std::min(p->clip[2], cmd->ClipRect.z), y1 = std::min(p->clip[3], cmd->ClipRect.w);
  // Rounded outwards so that partly covered pixels are kept: edges at 10.4 and 20.2 give 10 to 21,
  // a width of 11.
  const int cx0 = static_cast<int>(std::floor((x0 - p->viewport[0]) * sx));
  const int cy0 = static_cast<int>(std::floor((y0 - p->viewport[1]) * sy));
  const int cx1 = static_cast<int>(std::ceil((x1 - p->viewport[0]) * sx));
  const int cy1 = static_cast<int>(std::ceil((y1 - p->viewport[1]) * sy));
  if (cx1 <= cx0 || cy1 <= cy0) return;
  std::string error;
  if (!p->renderer->Render(corners, cx0, cy0, cx1 - cx0, cy1 - cy0, vp[2], vp[3], p->opacity, error))
    DtmIsoBandsRenderer::DrawError() = error;
}

}  // namespace

// Zero, negative and NaN steps fail the comparison too and become 5.
double NormalisedBandStep(double step) { return step >= 0.01 ? step : 5.0; }

// The smallest tabled step that splits the range into at most 12 steps. Heights from 100 to 163
// want 5.25 and get 10; a flat grid counts as 0.5 m high, wants about 0.042 and gets 0.1. Ranges
// above 6000 m get 1000.
double ProposedBandStep(double low, double high) {
  static const double kTable[] = {0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100, 200, 250, 500};
  const double wanted = std::max(high - low, 0.5) / 12.0;
  for (double s : kTable)
    if (s >= wanted) return s;
  return 1000;
}

// The points are stored as x, y pairs in one flat vector, hence the halved count.
std::string BandsReadyStatus(const pg::DtmIsoBands& b, double elapsedMs) {
  char text[256];
  std::snprintf(text, sizeof text, "ready levels=%zu rings=%llu points=%zu step=%.6f m in %.0f ms", b.levels.size(),
                static_cast<unsigned long long>(b.ringCount), b.points.size() / 2, b.step, elapsedMs);
  return text;
}

// One text for all renderers, since a draw callback cannot return its failure. A later successful
// draw does not clear it.
std::string& DtmIsoBandsRenderer::DrawError() {
  static std::string text;
  return text;
}

// Reports once at least 3600 draws have gathered, then starts the totals afresh. Until then it
// returns false and leaves the text untouched.
bool DtmIsoBandsRenderer::CostText(std::string& text) {
  if (timing.draws < 3600) return false;
  char line[256];
  std::snprintf(line, sizeof line, "draws=%d cpu avg=%.2fms max=%.2fms gpu avg=%.2fms max=%.2fms (n=%d) maxClip=%dx%d",
                timing.draws, timing.cpuTotal / timing.draws, timing.cpuMax,
                timing.gpuResults > 0 ? timing.gpuTotal / timing.gpuResults : 0.0, timing.gpuMax, timing.gpuResults,
                timing.maxClipW, timing.maxClipH);
  text = line;
  timing = Timing{};
  return true;
}

// Returns true only when the bands can be drawn, so it is meant to be called again and again with
// the same arguments. The heights, the grid's size and the cell are not compared: the caller must
// change k whenever they change, or the old bands stay.
bool DtmIsoBandsRenderer::Update(const std::vector<float>& heights, int32_t c, int32_t r, double cell, double s,
                                 uint64_t k) {
  // Normalised before the comparison: a step of 0 is stored as 5, and would otherwise look new at
  // each call and restart the build.
  s = NormalisedBandStep(s);
  if (k == key && s == step && status != "idle") {
    if (ready) return true;
    // After a failure the job is gone and ready is false, so the same key and step keep returning
    // false here. Only another key or step, or Reset, starts a new attempt.
    if (!job || !job->done.load()) return false;
    const std::shared_ptr<DtmIsoBandsJob> finished = std::move(job);
    job.reset();
    if (!finished->result) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.0f", finished->elapsedMs);
      status = "failed: " + finished->error + " (" + ms + " ms)";
      return false;
    }
    geometry = finished->result;
    std::string error;
    if (!Upload(error)) {
      status = "failed: upload " + error;
      return false;
    }
    status = BandsReadyStatus(*geometry, finished->elapsedMs);
    return true;
  }
  // The old bands go at once, so nothing is drawn between the change and the end of the new build.
  ReleaseGl();
  job.reset();  // a worker still running keeps its own reference
  key = k;
  step = s;
  // Both sides are checked first, so a negative size never reaches the unsigned casts. One row or
  // column is refused.
  if (c > 1 && r > 1 && heights.size() == static_cast<size_t>(c) * static_cast<size_t>(r)) {
    auto j = std::make_shared<DtmIsoBandsJob>();
    auto grid = std::make_shared<const std::vector<float>>(heights);
    job = j;
    status = "building";
    // The worker owns a copy of the heights and a share of the job, and does not capture the
    // renderer, which may be reset or destroyed while it runs.
    const lumetra::base::Status started = lumetra::base::Worker::StartDetached("iso bands", [j, grid, c, r, cell, s] {
      const auto start = Clock::now();
      auto bands = std::make_shared<pg::DtmIsoBands>();
      if (pg::BuildIsoBands(*grid, c, r, cell, s, 12000000, *bands, j->error)) j->result = bands;
      j->elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      // Stored last: Update reads the result, the error and the time only after it has seen this
      // flag.
      j->done.store(true);
    });
    if (!started) {
      // Ends as a failed build: the plan shows the shaded picture instead.
      LogThreadRefused("terrain", "the elevation bands", started.message());
      // The refused job is marked as done without a result, so the next Update takes the ordinary
      // failure path and sets the status.
      j->error = started.message();
      j->done.store(true);
    }
  } else {
    status = "failed: raster_empty_or_invalid";
  }
  return false;
}

// GL objects can be deleted only under a current context; without one the names are just
// forgotten. The geometry goes too, which Upload has to allow for.
void DtmIsoBandsRenderer::ReleaseGl() {
  if ((buffer != 0 || texture != 0) && LoadIsoBandsGl()) {
    if (buffer != 0) gl.deleteBuffers(1, &buffer);
    if (texture != 0) gl.deleteTextures(1, &texture);
  }
  buffer = texture = 0;
  ready = false;
  geometry.reset();
}

// The idle status keeps the next Update from matching the cleared key, so it builds anew whatever
// it is given.
void DtmIsoBandsRenderer::Reset() {
  ReleaseGl();
  job.reset();
  key = 0;
  step = 0;
  status = "idle";
}

bool DtmIsoBandsRenderer::Upload(std::string& error) {
  // Held locally because ReleaseGl empties the member; it is put back once the objects are made.
  const std::shared_ptr<const pg::DtmIsoBands> g = geometry;
  ReleaseGl();
  if (!g || g->width <= 0 || g->height <= 0) {
    error = "no_geometry";
    return false;
  }
  if (!LoadIsoBandsGl()) {
    error = "gl_entry_points_missing";
    return false;
  }
  std::vector<float> vertices = g->points;
  const float W = static_cast<float>(g->width), H = static_cast<float>(g->height);
  // The grid's four corners follow the ring points in the same buffer, in triangle strip order.
  // Render finds them at index points.size() / 2, so nothing may be appended between.
  vertices.insert(vertices.end(), {0, 0, W, 0, 0, H, W, H});
  gl.genBuffers(1, &buffer);
  if (buffer != 0) {
    gl.bindBuffer(kArrayBuffer, buffer);
    gl.bufferData(kArrayBuffer, static_cast<ptrdiff_t>(vertices.size() * sizeof(float)), vertices.data(), kStaticDraw);
    gl.bindBuffer(kArrayBuffer, 0);
  }
  gl.genTextures(1, &texture);
  if (texture != 0) {
    GLint previous = 0;
    // The texture bound by other code is put back after the upload.
    gl.getIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl.bindTexture(GL_TEXTURE_2D, texture);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kClampToEdge);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kClampToEdge);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g->width, g->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, g->shade.data());
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  }
  cols = g->width;
  rows = g->height;
  firstLevel = g->baseLevel;
  geometry = g;
  // If only one object could be made, its name stays in the member and the next ReleaseGl deletes
  // it.
  ready = buffer != 0 && texture != 0;
  if (!ready) error = "gl_objects";
  return ready;
}

// Nothing is painted here. The callback gets the address of the one payload member, so a second
// Draw before the list is replayed would replace the values of the first.
void DtmIsoBandsRenderer::Draw(ImDrawList* draw, const float corners[6], const float clip[4], float opacity) {
  // Written as negated comparisons so that NaN bounds are refused along with empty ones.
  if (!ready || !draw || !(clip[2] > clip[0]) || !(clip[3] > clip[1])) return;
  payload.renderer = this;
  std::copy(corners, corners + 6, payload.corners);
  std::copy(clip, clip + 4, payload.clip);
  const ImGuiViewport* v = ImGui::GetMainViewport();
  payload.viewport[0] = v->Pos.x, payload.viewport[1] = v->Pos.y;
  payload.viewport[2] = v->Size.x, payload.viewport[3] = v->Size.y;
  payload.opacity = std::clamp(opacity, 0.0f, 1.0f);
  draw->AddCallback(IsoBandsDrawCallback, &payload);
  // Render changes the program, buffers, scissor and blending; this makes the back end set its own
  // state again before the next ImGui commands.
  draw->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

// P holds the pixel positions of the grid's corners (0, rows), (cols, rows) and (0, 0), with y
// downwards. Bands are painted opaque offscreen and the opacity is applied once, when the finished
// picture is blended.
bool DtmIsoBandsRenderer::Render(const float P[6], int clipX, int clipY, int clipW, int clipH, int vpW, int vpH,
                                 float opacity, std::string& error) {
  if (!ready || !geometry || clipW <= 0 || clipH <= 0 || vpW <= 0 || vpH <= 0) {
    error = "not_ready";
    return false;
  }
  if (!LoadIsoBandsGl()) {
    error = "gl_entry_points_missing";
    return false;
  }
  IsoBandsContextState& c = ContextState();
  if (!EnsureIsoBandsProgram(c, error)) return false;
  const auto start = Clock::now();
  if (c.queries[0] == 0) gl.genQueries(4, c.queries);
  // Only results already available are read, because asking for an unfinished one would make the
  // CPU wait for the GPU.
  for (int i = 0; i < 4; ++i) {
    if (!c.pending[i]) continue;
    GLint available = 0;
    gl.getQueryObjectiv(c.queries[i], kQueryResultAvailable, &available);
    if (!available) continue;
    uint64_t ns = 0;
    gl.getQueryObjectui64v(c.queries[i], kQueryResult, &ns);
    const double ms = static_cast<double>(ns) * 1e-6;
    timing.gpuTotal += ms;
    timing.gpuMax = std::max(timing.gpuMax, ms);
    ++timing.gpuResults;
    c.pending[i] = false;
  }
  int query = -1;
  // If all that is left is a slot still waiting for its result, this draw goes unmeasured rather
  // than reusing it.
  if (!c.pending[c.nextQuery]) {
    query = c.nextQuery;
    gl.beginQuery(kTimeElapsed, c.queries[query]);
    c.nextQuery = (c.nextQuery + 1) % 4;
  }
  // Read before the target is prepared, since that may bind another framebuffer.
  GLint drawFb = 0, readFb = 0, savedViewport[4] = {};
  gl.getIntegerv(kDrawFramebufferBinding, &drawFb);
  gl.getIntegerv(kReadFramebufferBinding, &readFb);
  gl.getIntegerv(GL_VIEWPORT, savedViewport);
  const auto restore = [&] {
    gl.bindFramebuffer(kDrawFramebuffer, static_cast<GLuint>(drawFb));
    gl.bindFramebuffer(kReadFramebuffer, static_cast<GLuint>(readFb));
    gl.viewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
  };
  if (!EnsureIsoBandsTarget(c, clipW, clipH, error)) {
    // A query left open would make the next beginQuery fail. It is not marked pending, so its
    // result is not counted.
    if (query >= 0) gl.endQuery(kTimeElapsed);
    restore();
    return false;
  }
  const pg::DtmIsoBands& g = *geometry;
  const float C = static_cast<float>(cols), R = static_cast<float>(rows);
  const GLint quad = static_cast<GLint>(g.points.size() / 2);

  // Offscreen pass.
  gl.bindFramebuffer(kFramebuffer, c.framebuffer);
  // The target may be larger than the clip; only its lower left clipW x clipH pixels are used.
  gl.viewport(0, 0, clipW, clipH);
  gl.enable(GL_SCISSOR_TEST);
  gl.scissor(0, 0, clipW, clipH);
  gl.disable(GL_DEPTH_TEST);
  gl.disable(GL_BLEND);
  // A clear obeys the colour mask, stencil mask and scissor, so these are set before it.
  gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.stencilMask(0xFF);
  gl.clearColor(0, 0, 0, 0);
  gl.clearStencil(0);
  gl.clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.useProgram(c.program);
  {
    // Grid (u, v) to target pixels (y down from the clip's top), then to clip space.
    const float q[6] = {P[0] - clipX, P[1] - clipY, P[2] - clipX, P[3] - clipY, P[4] - clipX, P[5] - clipY};
    // Pixel steps per grid unit along u and v. With a clip of 200 x 100, a 10 x 5 grid and corners
    // (0, 0), (200, 0), (0, 100), ax is 20 and by is -20; uA becomes (0.2, 0, 0, 0.4) and uC (-1,
    // -1), so grid (0, 0) goes to (-1, -1) and (10, 5) to (1, 1).
    const float ax = (q[2] - q[0]) / C, bx = (q[0] - q[4]) / R, ay = (q[3] - q[1]) / C, by = (q[1] - q[5]) / R;
    const float w = static_cast<float>(clipW), h = static_cast<float>(clipH);
    gl.uniform4f(c.uA, 2 * ax / w, 2 * bx / w, -2 * ay / h, -2 * by / h);
    gl.uniform2f(c.uC, 2 * q[4] / w - 1, 1 - 2 * q[5] / h);
  }
  gl.uniform2f(c.uSize, C, R);
  gl.uniform1f(c.uAlpha, 1.0f);
  gl.uniform2f(c.uUvScale, 1.0f, 1.0f);
  gl.activeTexture(kTexture0);
  gl.bindTexture(GL_TEXTURE_2D, texture);
  gl.uniform1i(c.uShade, 0);
  gl.bindVertexArray(c.vao);
  gl.bindBuffer(kArrayBuffer, buffer);
  gl.enableVertexAttribArray(0);
  // The vertex array belongs to the context, not to the renderer, so it must be pointed at this
  // renderer's buffer at each draw.
  gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  gl.enable(GL_STENCIL_TEST);

  // Marks the inside of a level's rings in one stencil bit by the even-odd rule. Each ring is
  // drawn as a fan whose triangles flip the bit, so concave rings need no triangulation: a pixel
  // covered three times ends set, one covered twice, as in a hole, ends clear. The bit must be
  // zero beforehand.
  const auto stencilRings = [&](const pg::IsoBandLevel& level, GLuint bit) {
    if (level.ringStarts.empty()) return;
    gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.uniform1i(c.uCover, 0);
    gl.stencilMask(bit);
    gl.stencilFunc(GL_ALWAYS, 0, 0xFF);
    gl.stencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    gl.multiDrawArrays(GL_TRIANGLE_FAN, level.ringStarts.data(), level.ringCounts.data(),
                       static_cast<GLsizei>(level.ringStarts.size()));
  };
  // Paints one band's colour over the whole grid, letting through only the pixels whose masked
  // stencil bits equal ref, and leaves the stencil as it was.
  const auto fill = [&](int64_t k, GLenum func, GLint ref, GLuint mask) {
    const std::array<float, 3> colour = pg::IsoBandColour(k);
    gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.uniform1i(c.uCover, 1);
    gl.uniform3f(c.uTint, colour[0], colour[1], colour[2]);
    gl.stencilMask(0);
    gl.stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.stencilFunc(func, ref, mask);
    gl.drawArrays(GL_TRIANGLE_STRIP, quad, 4);
  };
  const size_t B = g.levels.size();
  if (B > 0) {
    // What lies outside the first level's rings is the lowest band. Bit 1 stays set inside them
    // for the loop's first turn.
    stencilRings(g.levels[0], 1);
    fill(firstLevel, GL_EQUAL, 0, 1);
  } else {
    fill(firstLevel, GL_ALWAYS, 0, 0xFF);
  }
  for (size_t i = 0; i < B; ++i) {
    // Two bits serve any number of levels by taking turns. At i = 0, G is 1 and J is 2: level 1 is
    // marked in bit 2, and stencil value 1 means inside level 0 but outside level 1. At i = 1 the
    // roles swap, and level 2 is marked in bit 1.
    const GLuint G = 1u << (i % 2), J = G ^ 3u;
    if (i + 1 < B) {
      stencilRings(g.levels[i + 1], J);
      fill(firstLevel + static_cast<int64_t>(i) + 1, GL_EQUAL, static_cast<GLint>(G), 3);
    } else {
      // No further level bounds the last band, so only its own bit is tested.
      fill(firstLevel + static_cast<int64_t>(B), GL_EQUAL, static_cast<GLint>(G), G);
    }
    // Zeroes bit G alone over the grid, because the next turn marks a new level in it; the other
    // bit still holds the level just marked.
    gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl.uniform1i(c.uCover, 0);
    gl.stencilMask(G);
    gl.stencilFunc(GL_ALWAYS, 0, 0xFF);
    gl.stencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    gl.drawArrays(GL_TRIANGLE_STRIP, quad, 4);
  }

  // Composite into the plan.
  gl.disable(GL_STENCIL_TEST);
  gl.stencilMask(0xFF);
  gl.stencilFunc(GL_ALWAYS, 0, 0xFF);
  gl.stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Back to the plan's framebuffer before the offscreen texture is sampled, as it may not be read
  // while being drawn into.
  restore();
  gl.enable(GL_SCISSOR_TEST);
  // GL counts scissor rows from the bottom: with a viewport 1000 high, a clip starting at 100 and
  // 300 high begins at 600.
  gl.scissor(clipX, vpH - clipY - clipH, clipW, clipH);
  gl.enable(GL_BLEND);
  gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  {
    // The quad's v = 0 edge on the clip's top, where the target holds its top row.
    const float w = static_cast<float>(vpW), h = static_cast<float>(vpH);
    gl.uniform4f(c.uA, 2.0f * clipW / (C * w), 0, 0, -2.0f * clipH / (R * h));
    gl.uniform2f(c.uC, 2.0f * clipX / w - 1, 1 - 2.0f * clipY / h);
  }
  gl.uniform1f(c.uAlpha, opacity);
  gl.uniform1i(c.uCover, 2);
  // Limits sampling to the part just painted: a clip 400 wide in a target 800 wide gives 0.5.
  gl.uniform2f(c.uUvScale, static_cast<float>(clipW) / c.targetW, static_cast<float>(clipH) / c.targetH);
  gl.bindTexture(GL_TEXTURE_2D, c.colour);
  gl.drawArrays(GL_TRIANGLE_STRIP, quad, 4);

  if (query >= 0) {
    gl.endQuery(kTimeElapsed);
    c.pending[query] = true;
  }
  // Time spent issuing the commands; the GPU's own time comes from the query in a later draw.
  const double cpu = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  timing.cpuTotal += cpu;
  timing.cpuMax = std::max(timing.cpuMax, cpu);
  ++timing.draws;
  timing.maxClipW = std::max(timing.maxClipW, clipW);
  timing.maxClipH = std::max(timing.maxClipH, clipH);
  // The scissor test, the program and the blend function stay as set here, so a caller other than
  // the ImGui callback must set its own state afterwards.
  gl.disable(GL_BLEND);
  gl.bindTexture(GL_TEXTURE_2D, 0);
  gl.bindVertexArray(0);
  gl.bindBuffer(kArrayBuffer, 0);
  return true;
}

}  // namespace lumetra
