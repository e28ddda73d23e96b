/*
 * Draws a CAD drawing for one eye into an off-screen framebuffer in a hidden window's context,
 * reads the pixels back, makes the key colour transparent and uploads the result as a texture in
 * the main window's context. BakeEye runs the whole path and relies on EnsureTarget, which builds
 * or resizes the target and leaves the hidden context current. Framebuffer objects belong to the
 * hidden context and textures to the main one, so the current context matters at each GL call. The
 * table of GL entry points and the sum of bake times are shared by all bakers.
 */
#include "app/cadhost/cad_eye_baker.h"

#include <cerrno>
#include <chrono>
#include <mutex>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include "app/cadhost/drafcore_api.h"
#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Guards the sum below, which bakers add to and TakeCadEyeBakeMilliseconds empties.
std::mutex g_accumulatorMutex;
double g_accumulatedMs = 0;

// The driver's entry points, from the table of the baker's context the first
// time it has them all (they are the same for every context).
using BakeGl = lumetra::platform::GlEntries;

bool HasFramebufferCalls(const BakeGl& gl) {
  return gl.genFramebuffers && gl.bindFramebuffer && gl.deleteFramebuffers && gl.genRenderbuffers &&
         gl.bindRenderbuffer && gl.deleteRenderbuffers && gl.renderbufferStorage && gl.framebufferRenderbuffer &&
         gl.checkFramebufferStatus;
}

bool HasBasicCalls(const BakeGl& gl) {
  return gl.viewport && gl.disable && gl.matrixMode && gl.loadIdentity && gl.ortho && gl.translated &&
         gl.clearColor && gl.clear && gl.finish && gl.pixelStorei && gl.readPixels && gl.getIntegerv &&
         gl.genTextures && gl.deleteTextures && gl.bindTexture && gl.texParameteri && gl.texImage2D &&
         gl.texSubImage2D;
}

// Returns a reference to the pointer so that EnsureTarget can replace it. It starts at a table of
// null entries, so Gl() can be dereferenced before any context exists and the checks above simply
// fail.
const BakeGl*& TakenGl() {
  static const BakeGl none{};
  static const BakeGl* taken = &none;
  return taken;
}

const BakeGl& Gl() { return *TakenGl(); }

// Red 51, green 34, blue 17; the clear colour, the engine's background and KeyOutEyeBackground
// must agree on it, or the background stays opaque.
constexpr uint8_t kKeyRed = 0x33, kKeyGreen = 0x22, kKeyBlue = 0x11;

}  // namespace

void KeyOutEyeBackground(uint8_t* rgba, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) {
    uint8_t* p = rgba + i * 4;
    // The alpha that was read back is overwritten in both cases. One step off in any channel, such
    // as (51, 34, 18), is opaque.
    p[3] = (p[0] == kKeyRed && p[1] == kKeyGreen && p[2] == kKeyBlue) ? 0 : 255;
  }
}

double TakeCadEyeBakeMilliseconds() {
  std::lock_guard<std::mutex> lock(g_accumulatorMutex);
  // Read and reset under one lock, so a bake that ends in between is neither lost nor counted
  // twice.
  const double ms = g_accumulatedMs;
  g_accumulatedMs = 0;
  return ms;
}

CadEyeBaker::~CadEyeBaker() {
  // Release sets both pointers to null, so nothing is freed twice after it. The engine's context
  // goes before the window whose context it was made in.
  if (engineGl_ && destroyEngineGl_) destroyEngineGl_(engineGl_);
  if (window_) glfwDestroyWindow(window_);
}

// Creates what is not there yet and keeps it for later calls. It can return with the hidden
// context current, on failure too, so the caller has to switch back.
bool CadEyeBaker::EnsureTarget(const DrafcoreApi& api, int width, int height) {
  if (!window_) {
    // The engine draws in immediate mode: a compatibility context of its own.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    window_ = glfwCreateWindow(width, height, "", nullptr, nullptr);
    // Window hints are global to GLFW; without this reset the next window made elsewhere would be
    // hidden too.
    glfwDefaultWindowHints();
    if (!window_) return false;
    windowWidth_ = width;
    windowHeight_ = height;
  }
  if (width != windowWidth_ || height != windowHeight_) {
    glfwSetWindowSize(window_, width, height);
    windowWidth_ = width;
    windowHeight_ = height;
  }
  glfwMakeContextCurrent(window_);
  // glfwMakeContextCurrent returns nothing, so success is checked by asking which context is
  // current.
  if (glfwGetCurrentContext() != window_) return false;
  // Must come after the switch above, since the table is that of the current context. A complete
  // table is kept and not looked up again.
  if (!HasBasicCalls(Gl()) || !HasFramebufferCalls(Gl())) TakenGl() = &lumetra::platform::CurrentGl();
  const BakeGl& gl = Gl();
  if (!HasBasicCalls(gl) || !HasFramebufferCalls(gl)) return false;
  if (!engineGl_) {
    engineGl_ = api.CadPlatGLCreateCaller();
    // Kept because the destructor and Release are not given the api.
    destroyEngineGl_ = api.CadPlatGLDestroy;
    if (!engineGl_) return false;
  }
  if (!framebuffer_) {
    gl.genFramebuffers(1, &framebuffer_);
    gl.genRenderbuffers(1, &renderbuffer_);
  } else if (width == renderbufferWidth_ && height == renderbufferHeight_) {
    return true;
  }
  gl.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
  gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
  if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // Recorded only after the completeness check, so asking again for a size that failed builds the
  // storage anew instead of taking the early return.
  renderbufferWidth_ = width;
  renderbufferHeight_ = height;
  return true;
}

uint32_t CadEyeBaker::BakeEye(GLFWwindow* mainWindow, const DrafcoreApi& api, CadDwg drawing,
                              const CadEyeBakeRequest& r) {
  // The checks up to the window lookup come before any context switch, so these returns leave the
  // main window's context as it was.
  if ((r.eye != 0 && r.eye != 1) || r.width <= 0 || r.height <= 0) return 0;
  if (!api.CadWinDrawEye || !api.CadSetHostEyeView || !api.CadGetWindow) return 0;
  if (!api.CadPlatGLCreateCaller || !api.CadPlatGLMakeCurrent || !drawing) return 0;
  CadHwnd cadWindow = api.CadGetWindow(drawing);
  if (!cadWindow) return 0;
  const Clock::time_point start = Clock::now();
  if (!EnsureTarget(api, r.width, r.height)) {
    if (!setupFailureLogged_) {
      LogError("cad-eye", "bake context/framebuffer setup failed (%lu)", static_cast<unsigned long>(errno));
      setupFailureLogged_ = true;
    }
    // EnsureTarget may have failed after it had switched to the hidden context.
    glfwMakeContextCurrent(mainWindow);
    return 0;
  }
  const BakeGl& gl = Gl();
  // Moves the centre by half a screen pixel, which is scale / 2 image pixels: a centre of (104,
  // -81) at scale 2 becomes (105, -80).
  api.CadSetHostEyeView(drawing, r.eye, r.centreX + r.scale / 2, r.centreY + r.scale / 2, r.scale);

  gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.viewport(0, 0, r.width, r.height);
  gl.disable(GL_DEPTH_TEST);
  gl.matrixMode(GL_PROJECTION);
  gl.loadIdentity();
  gl.ortho(0, r.width, r.height, 0, -1, 1);  // y grows downwards
  gl.matrixMode(GL_MODELVIEW);
  gl.loadIdentity();
  gl.translated(0.5, 0.5, 0);  // integer coordinates hit pixel centres
  gl.clearColor(kKeyRed / 255.0f, kKeyGreen / 255.0f, kKeyBlue / 255.0f, 1);
  gl.clear(GL_COLOR_BUFFER_BIT);
  // The engine's value holds red in its lowest byte, so 0x112233 is the same colour as the clear
  // above. The entry is optional.
  if (api.CadSetColor) api.CadSetColor(0, 0x112233);  // the engine's background: the key colour

  const Clock::time_point drawStart = Clock::now();
  api.CadPlatGLMakeCurrent(engineGl_);
  // The engine's rectangle excludes its right and bottom edges.
  api.CadWinDrawEye(drawing, cadWindow, nullptr, 0, 0, r.width, r.height, r.eye);
  api.CadPlatGLMakeCurrent(nullptr);
  // Waits until the drawing is done, so that lastDrawMs holds the drawing itself and not just the
  // time to queue it.
  gl.finish();
  lastDrawMs = MillisecondsSince(drawStart);

  // Widened before multiplying, so a large viewport cannot overflow int.
  const size_t count = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
  pixels_.resize(count * 4);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.readPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  KeyOutEyeBackground(pixels_.data(), count);

  // The texture has to be made and filled in the main window's context; up to here the hidden one
  // was current.
  glfwMakeContextCurrent(mainWindow);
  GLint previous = 0;
  gl.getIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  uint32_t& texture = textures_[r.eye];
  if (!texture) gl.genTextures(1, &texture);
  gl.bindTexture(GL_TEXTURE_2D, texture);
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // At an unchanged size the pixels are replaced in place. Otherwise texImage2D redefines the
  // storage under the same name, so a texture name handed out earlier stays valid.
  if (r.width == textureWidth_[r.eye] && r.height == textureHeight_[r.eye]) {
    gl.texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  } else {
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.width, r.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    textureWidth_[r.eye] = r.width;
    textureHeight_[r.eye] = r.height;
  }
  gl.bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

  // Covers setup, drawing, read-back and upload. Bakes that returned 0 add to neither the sum nor
  // bakeCount.
  lastBakeMs = MillisecondsSince(start);
  ++bakeCount;
  drawTotalMs += lastDrawMs;
  {
    std::lock_guard<std::mutex> lock(g_accumulatorMutex);
    g_accumulatedMs += lastBakeMs;
  }
  return texture;
}

// Frees each object in the context that owns it: the framebuffer in the hidden one, the textures
// in the main one, and the hidden window last. All members go back to their starting values, so a
// second call finds nothing to free and a later BakeEye sets everything up again.
void CadEyeBaker::Release(GLFWwindow* mainWindow) {
  const BakeGl& gl = Gl();
  // A nonzero framebuffer_ means EnsureTarget had found every entry point, so the delete calls
  // need no check.
  if (window_ && framebuffer_) {
    glfwMakeContextCurrent(window_);
    gl.deleteFramebuffers(1, &framebuffer_);
    gl.deleteRenderbuffers(1, &renderbuffer_);
  }
  framebuffer_ = renderbuffer_ = 0;
  renderbufferWidth_ = renderbufferHeight_ = 0;
  glfwMakeContextCurrent(mainWindow);
  for (int eye = 0; eye < 2; ++eye) {
    if (textures_[eye] && gl.deleteTextures) gl.deleteTextures(1, &textures_[eye]);
    textures_[eye] = 0;
    // With the old size kept, a bake after Release would take the texSubImage2D path on a new
    // texture that has no storage.
    textureWidth_[eye] = textureHeight_[eye] = 0;
  }
  if (engineGl_ && destroyEngineGl_) destroyEngineGl_(engineGl_);
  engineGl_ = nullptr;
  if (window_) glfwDestroyWindow(window_);
  window_ = nullptr;
  windowWidth_ = windowHeight_ = 0;
}

}  // namespace lumetra
