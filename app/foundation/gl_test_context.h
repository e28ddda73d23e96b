#pragma once
// Test helper: a hidden GLFW window with an OpenGL 3.3 core context made
// current, and the few calls tests use to set up and read back pixels. Tests
// derive their fixture from GlTest: without any X display they are skipped;
// with one, a context that cannot be made fails the test.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/gl_proc.h"

struct GlTestCalls {
  // The texture calls of OpenGL 1.1 by their own types: a test batched with a
  // file that included the system's GL/gl.h first finds glcorearb.h's 1.1 block
  // skipped, and with it these pointer types.
  using GenTexturesFn = void(APIENTRYP)(GLsizei, GLuint*);
  using BindTextureFn = void(APIENTRYP)(GLenum, GLuint);
  using DeleteTexturesFn = void(APIENTRYP)(GLsizei, const GLuint*);
  using IsTextureFn = GLboolean(APIENTRYP)(GLuint);
  PFNGLCLEARCOLORPROC clearColor = nullptr;
  PFNGLCLEARPROC clear = nullptr;
  PFNGLREADPIXELSPROC readPixels = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLREADBUFFERPROC readBuffer = nullptr;
  PFNGLGETERRORPROC getError = nullptr;
  PFNGLISENABLEDPROC isEnabled = nullptr;
  PFNGLGETINTEGERVPROC getIntegerv = nullptr;
  PFNGLFINISHPROC finish = nullptr;
  GenTexturesFn genTextures = nullptr;
  BindTextureFn bindTexture = nullptr;
  PFNGLTEXIMAGE2DPROC texImage2D = nullptr;
  PFNGLTEXPARAMETERIPROC texParameteri = nullptr;
  DeleteTexturesFn deleteTextures = nullptr;
  PFNGLISFRAMEBUFFERPROC isFramebuffer = nullptr;
  IsTextureFn isTexture = nullptr;
  bool Load() {
    return LoadGlProc(clearColor, "glClearColor") && LoadGlProc(clear, "glClear") &&
           LoadGlProc(readPixels, "glReadPixels") && LoadGlProc(bindFramebuffer, "glBindFramebuffer") &&
           LoadGlProc(readBuffer, "glReadBuffer") && LoadGlProc(getError, "glGetError") &&
           LoadGlProc(isEnabled, "glIsEnabled") && LoadGlProc(getIntegerv, "glGetIntegerv") &&
           LoadGlProc(finish, "glFinish") && LoadGlProc(genTextures, "glGenTextures") &&
           LoadGlProc(bindTexture, "glBindTexture") && LoadGlProc(texImage2D, "glTexImage2D") &&
           LoadGlProc(texParameteri, "glTexParameteri") && LoadGlProc(deleteTextures, "glDeleteTextures") &&
           LoadGlProc(isFramebuffer, "glIsFramebuffer") && LoadGlProc(isTexture, "glIsTexture");
  }
};

// One RGBA pixel.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba8& p) {
  return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

// The pixels of a w x h texture of the current context, its first row first.
inline std::vector<Rgba8> TexturePixels(const GlTestCalls& gl, unsigned texture, int w, int h) {
  using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
  GetTexImage get = nullptr;
  EXPECT_TRUE(LoadGlProc(get, "glGetTexImage"));
  std::vector<Rgba8> px(static_cast<size_t>(w) * h);
  if (!get) return px;
  gl.bindTexture(GL_TEXTURE_2D, texture);
  get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  gl.bindTexture(GL_TEXTURE_2D, 0);
  return px;
}

// glfwInit on the display, waiting up to 20 s for it: a virtual display shared by
// many test processes at once may refuse a connection for a moment. The reason of
// the last refusal, when it stays refused.
inline bool InitGlfwWaiting(std::string* reason) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (glfwInit() == GLFW_TRUE) return true;
    const char* why = nullptr;
    glfwGetError(&why);
    if (reason) *reason = why ? why : "no reason given";
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// A hidden window of the given size with its own 3.3 core context.
inline GLFWwindow* CreateHiddenGlWindow(int width, int height, GLFWwindow* share = nullptr) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  return glfwCreateWindow(width, height, "lumetra-test", nullptr, share);
}

class GlTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display: run under xvfb-run";
    std::string reason;
    ASSERT_TRUE(InitGlfwWaiting(&reason)) << "GLFW cannot start on display " << display << ": " << reason;
    window_ = CreateHiddenGlWindow(kWidth, kHeight);
    ASSERT_NE(window_, nullptr) << "no OpenGL 3.3 core context on display " << display;
    glfwMakeContextCurrent(window_);
    ASSERT_TRUE(gl_.Load());
  }
  void TearDown() override {
    if (window_) {
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(window_);
    }
  }

  // The pixels of the bound read framebuffer, bottom row first.
  std::vector<Rgba8> ReadPixels(int width, int height) {
    std::vector<Rgba8> pixels(static_cast<size_t>(width) * height);
    gl_.finish();
    gl_.readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  // The pixels of a w x h texture, its first row first.
  std::vector<Rgba8> TexturePixels(unsigned texture, int w, int h) { return ::TexturePixels(gl_, texture, w, h); }
  // The pixel at (x, y) of a read-back image, y counted from the top.
  static Rgba8 At(const std::vector<Rgba8>& pixels, int width, int height, int x, int y) {
    return pixels[static_cast<size_t>(height - 1 - y) * width + x];
  }

  GLFWwindow* window_ = nullptr;
  GlTestCalls gl_;
};
