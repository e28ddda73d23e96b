#include "app/shell/splash.h"

#define GLFW_INCLUDE_NONE
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>
#include <stb/stb_image.h>

#include <cstring>
#include <thread>

#include "app/foundation/gl_proc.h"
#include "app/foundation/log.h"

namespace {

constexpr auto kShownAtLeast = std::chrono::seconds(3);
constexpr auto kRepaintEvery = std::chrono::milliseconds(30);

// The fixed-function calls of the splash's own compatibility context.
using WindowPos2iProc = void (*)(GLint, GLint);
using DrawPixelsProc = void (*)(GLsizei, GLsizei, GLenum, GLenum, const void*);

}  // namespace

SplashPlace PlaceSplash(int workLeft, int workTop, int workWidth, int workHeight, int width, int height) {
  const int dx = (workWidth - width) / 2;
  const int dy = (workHeight - height) / 2;
  return {dx >= 1 ? workLeft + dx : workLeft, dy >= 1 ? workTop + dy : workTop};
}

bool Splash::Show(const std::filesystem::path& pictureFolder) {
  if (window_) return true;
  const std::filesystem::path picture = pictureFolder / "splash.png";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(picture, ec)) {
    LogInfo("[splash] pictures/splash.png not found: no splash");
    return false;
  }
  stbi_set_flip_vertically_on_load(1);
  int channels = 0;
  unsigned char* data = stbi_load(picture.c_str(), &width_, &height_, &channels, 4);
  stbi_set_flip_vertically_on_load(0);
  if (!data || width_ < 1 || height_ < 1) {
    if (data) stbi_image_free(data);
    return false;
  }
  pixels_.assign(data, data + static_cast<size_t>(width_) * height_ * 4);
  stbi_image_free(data);

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  window_ = glfwCreateWindow(width_, height_, "Lumetra", nullptr, nullptr);
  glfwDefaultWindowHints();  // the main window starts from the library's defaults
  if (!window_) {
    pixels_.clear();
    return false;
  }
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    int left = 0, top = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(monitor, &left, &top, &w, &h);
    const SplashPlace place = PlaceSplash(left, top, w, h, width_, height_);
    glfwSetWindowPos(window_, place.x, place.y);
  }
  glfwShowWindow(window_);
  shownAt_ = std::chrono::steady_clock::now();
  PumpMessages();
  return true;
}

void Splash::Paint() {
  GLFWwindow* previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(window_);
  WindowPos2iProc windowPos = nullptr;
  DrawPixelsProc drawPixels = nullptr;
  if (LoadGlProc(windowPos, "glWindowPos2i") && LoadGlProc(drawPixels, "glDrawPixels")) {
    windowPos(0, 0);
    drawPixels(width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glfwSwapBuffers(window_);
  }
  glfwMakeContextCurrent(previous);
}

void Splash::PumpMessages() {
  if (!window_) return;
  glfwPollEvents();
  Paint();
}

void Splash::Close() {
  if (!window_) return;
  while (std::chrono::steady_clock::now() < shownAt_ + kShownAtLeast) {
    PumpMessages();
    std::this_thread::sleep_for(kRepaintEvery);
  }
  glfwDestroyWindow(window_);
  window_ = nullptr;
  pixels_.clear();
  pixels_.shrink_to_fit();
}
