#include "app/cadhost/cad_eye_baker.h"

#include <cerrno>
#include <chrono>
#include <mutex>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include "app/cadhost/drafcore_api.h"
#include "app/foundation/gl_proc.h"
#include "app/foundation/log.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::mutex g_accumulatorMutex;
double g_accumulatedMs = 0;

// The driver's entry points, resolved once (they are the same for every context).
struct BakeGl {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  bool framebufferResolved = false;

  void (*viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
  void (*disable)(GLenum) = nullptr;
  void (*matrixMode)(GLenum) = nullptr;
  void (*loadIdentity)() = nullptr;
  void (*ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) = nullptr;
  void (*translated)(GLdouble, GLdouble, GLdouble) = nullptr;
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*clear)(GLbitfield) = nullptr;
  void (*finish)() = nullptr;
  void (*pixelStorei)(GLenum, GLint) = nullptr;
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  void (*getIntegerv)(GLenum, GLint*) = nullptr;
  void (*genTextures)(GLsizei, GLuint*) = nullptr;
  void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
  void (*bindTexture)(GLenum, GLuint) = nullptr;
  void (*texParameteri)(GLenum, GLenum, GLint) = nullptr;
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
  void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) = nullptr;
  bool basicResolved = false;

  // The nine framebuffer names in order; false at the first missing one (tried
  // again at the next call).
  bool ResolveFramebuffer() {
    if (framebufferResolved) return true;
    framebufferResolved = LoadGlProc(genFramebuffers, "glGenFramebuffers") &&
                          LoadGlProc(bindFramebuffer, "glBindFramebuffer") &&
                          LoadGlProc(deleteFramebuffers, "glDeleteFramebuffers") &&
                          LoadGlProc(genRenderbuffers, "glGenRenderbuffers") &&
                          LoadGlProc(bindRenderbuffer, "glBindRenderbuffer") &&
                          LoadGlProc(deleteRenderbuffers, "glDeleteRenderbuffers") &&
                          LoadGlProc(renderbufferStorage, "glRenderbufferStorage") &&
                          LoadGlProc(framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
                          LoadGlProc(checkFramebufferStatus, "glCheckFramebufferStatus");
    return framebufferResolved;
  }

  bool ResolveBasic() {
    if (basicResolved) return true;
    basicResolved = LoadGlProc(viewport, "glViewport") && LoadGlProc(disable, "glDisable") &&
                    LoadGlProc(matrixMode, "glMatrixMode") && LoadGlProc(loadIdentity, "glLoadIdentity") &&
                    LoadGlProc(ortho, "glOrtho") && LoadGlProc(translated, "glTranslated") &&
                    LoadGlProc(clearColor, "glClearColor") && LoadGlProc(clear, "glClear") &&
                    LoadGlProc(finish, "glFinish") && LoadGlProc(pixelStorei, "glPixelStorei") &&
                    LoadGlProc(readPixels, "glReadPixels") && LoadGlProc(getIntegerv, "glGetIntegerv") &&
                    LoadGlProc(genTextures, "glGenTextures") && LoadGlProc(deleteTextures, "glDeleteTextures") &&
                    LoadGlProc(bindTexture, "glBindTexture") && LoadGlProc(texParameteri, "glTexParameteri") &&
                    LoadGlProc(texImage2D, "glTexImage2D") && LoadGlProc(texSubImage2D, "glTexSubImage2D");
    return basicResolved;
  }
};

BakeGl& Gl() {
  static BakeGl gl;
  return gl;
}

constexpr uint8_t kKeyRed = 0x33, kKeyGreen = 0x22, kKeyBlue = 0x11;

}  // namespace

void KeyOutEyeBackground(uint8_t* rgba, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) {
    uint8_t* p = rgba + i * 4;
    p[3] = (p[0] == kKeyRed && p[1] == kKeyGreen && p[2] == kKeyBlue) ? 0 : 255;
  }
}

double TakeCadEyeBakeMilliseconds() {
  std::lock_guard<std::mutex> lock(g_accumulatorMutex);
  const double ms = g_accumulatedMs;
  g_accumulatedMs = 0;
  return ms;
}

CadEyeBaker::~CadEyeBaker() {
  if (engineGl_ && destroyEngineGl_) destroyEngineGl_(engineGl_);
  if (window_) glfwDestroyWindow(window_);
}

bool CadEyeBaker::EnsureTarget(const DrafcoreApi& api, int width, int height) {
  BakeGl& gl = Gl();
  if (!window_) {
    // The engine draws in immediate mode: a compatibility context of its own.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    window_ = glfwCreateWindow(width, height, "", nullptr, nullptr);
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
  if (glfwGetCurrentContext() != window_) return false;
  if (!gl.ResolveBasic() || !gl.ResolveFramebuffer()) return false;
  if (!engineGl_) {
    engineGl_ = api.CadPlatGLCreateCaller();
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
  renderbufferWidth_ = width;
  renderbufferHeight_ = height;
  return true;
}

uint32_t CadEyeBaker::BakeEye(GLFWwindow* mainWindow, const DrafcoreApi& api, void* drawing,
                              const CadEyeBakeRequest& r) {
  if ((r.eye != 0 && r.eye != 1) || r.width <= 0 || r.height <= 0) return 0;
  if (!api.CadWinDrawEye || !api.CadSetHostEyeView || !api.CadGetWindow) return 0;
  if (!api.CadPlatGLCreateCaller || !api.CadPlatGLMakeCurrent || !drawing) return 0;
  void* cadWindow = api.CadGetWindow(drawing);
  if (!cadWindow) return 0;
  const Clock::time_point start = Clock::now();
  if (!EnsureTarget(api, r.width, r.height)) {
    if (!setupFailureLogged_) {
      LogError("cad-eye", "bake context/framebuffer setup failed (%lu)", static_cast<unsigned long>(errno));
      setupFailureLogged_ = true;
    }
    glfwMakeContextCurrent(mainWindow);
    return 0;
  }
  BakeGl& gl = Gl();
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
  if (api.CadSetColor) api.CadSetColor(0, 0x112233);  // the engine's background: the key colour

  const Clock::time_point drawStart = Clock::now();
  api.CadPlatGLMakeCurrent(engineGl_);
  // The engine's rectangle excludes its right and bottom edges.
  api.CadWinDrawEye(drawing, cadWindow, nullptr, 0, 0, r.width, r.height, r.eye);
  api.CadPlatGLMakeCurrent(nullptr);
  gl.finish();
  lastDrawMs = MillisecondsSince(drawStart);

  const size_t count = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
  pixels_.resize(count * 4);
  gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.readPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
  KeyOutEyeBackground(pixels_.data(), count);

  glfwMakeContextCurrent(mainWindow);
  GLint previous = 0;
  gl.getIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  uint32_t& texture = textures_[r.eye];
  if (!texture) gl.genTextures(1, &texture);
  gl.bindTexture(GL_TEXTURE_2D, texture);
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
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

  lastBakeMs = MillisecondsSince(start);
  ++bakeCount;
  drawTotalMs += lastDrawMs;
  {
    std::lock_guard<std::mutex> lock(g_accumulatorMutex);
    g_accumulatedMs += lastBakeMs;
  }
  return texture;
}

void CadEyeBaker::Release(GLFWwindow* mainWindow) {
  BakeGl& gl = Gl();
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
    textureWidth_[eye] = textureHeight_[eye] = 0;
  }
  if (engineGl_ && destroyEngineGl_) destroyEngineGl_(engineGl_);
  engineGl_ = nullptr;
  if (window_) glfwDestroyWindow(window_);
  window_ = nullptr;
  windowWidth_ = windowHeight_ = 0;
}

}  // namespace lumetra
