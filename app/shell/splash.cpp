/*
 * Composes the start-up picture once in memory, shows it in a borderless GLFW window and copies
 * the same pixels there at each repaint. Show fills pixels_ and makes the window, PumpMessages
 * handles events and repaints, and Close goes on repainting until the minimum time is over before
 * it releases both. A non-null window_ marks the splash as shown; PumpMessages and Close return at
 * once without it.
 */
#include "app/shell/splash.h"

#define GLFW_INCLUDE_NONE
#include <GL/glcorearb.h>
#include <GLFW/glfw3.h>

#include <cstring>
#include <thread>

#include "app/foundation/log.h"
#include "app/platform/gl_entries.h"
#include "app/platform/native_window.h"
#include "app/platform/system_fonts.h"
#include "app/shell/program_main.h"
#include "app/support/splash_picture.h"

#ifndef LUMETRA_SPLASH_MAKER_LINE
#define LUMETRA_SPLASH_MAKER_LINE ""
#endif

namespace {

constexpr auto kShownAtLeast = std::chrono::seconds(3);
constexpr auto kRepaintEvery = std::chrono::milliseconds(30);

}  // namespace

// Integer division drops the half pixel: a work area 1001 wide at left 100 with a picture of 800
// gives 201 / 2 = 100, so x = 200. A picture larger than the area gives an offset below 1 as well
// and starts at the corner.
SplashPlace PlaceSplash(int workLeft, int workTop, int workWidth, int workHeight, int width, int height) {
  const int dx = (workWidth - width) / 2;
  const int dy = (workHeight - height) / 2;
  return {dx >= 1 ? workLeft + dx : workLeft, dy >= 1 ? workTop + dy : workTop};
}

bool Splash::Show(const std::filesystem::path& pictureFolder) {
  if (window_) return true;
  const std::filesystem::path picture = pictureFolder / "splash.png";
  // With the error code a failed query does not throw; it counts as a missing picture.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(picture, ec)) {
    LogInfo("[splash] pictures/splash.png not found: no splash");
    return false;
  }
  RgbaPicture composed;
  if (!LoadPicturePixels(picture, composed)) {
    LogInfo("[splash] pictures/splash.png unreadable: no splash");
    return false;
  }
  // The product line, the maker's logo (or name) and the maker line on the picture.
  RgbaPicture logo;
  // The result is not checked because the logo is optional: a width still at 0 becomes a null logo
  // below.
  LoadPicturePixels(pictureFolder / "quorvane_logo.png", logo);
  SplashTexts texts;
  texts.version = ProgramVersion();
  texts.makerLine = LUMETRA_SPLASH_MAKER_LINE;
  ComposeSplashPicture(composed, logo.width > 0 ? &logo : nullptr, texts, SystemUiFontFiles());
  FlattenOntoBlack(composed);
  width_ = composed.width;
  height_ = composed.height;
  // The window draws from the bottom row up.
  const size_t row = static_cast<size_t>(width_) * 4;
  pixels_.resize(row * static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y)
    std::memcpy(&pixels_[row * static_cast<size_t>(height_ - 1 - y)], &composed.pixels[row * static_cast<size_t>(y)], row);

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  // Created hidden, so that the task bar setting and the position are in place before the window
  // appears.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
  window_ = glfwCreateWindow(width_, height_, "Lumetra", nullptr, nullptr);
  glfwDefaultWindowHints();  // the main window starts from the library's defaults
  if (!window_) {
    pixels_.clear();
    LogInfo("[splash] no window for the picture: no splash");
    return false;
  }
  // A picture of the start-up, not a window of its own in the task bar.
  SetWindowListed(window_, false);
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
  // Put back at the end, even when null, so a repaint does not change which context the caller has
  // current.
  GLFWwindow* previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(window_);
  const auto& gl = lumetra::platform::CurrentGl();
  const auto windowPos = gl.windowPos2i;
  const auto drawPixels = gl.drawPixels;
  if (windowPos && drawPixels) {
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
  // Blocks the caller for the rest of the time only: after 1.2 seconds on screen it runs for about
  // 1.8 more.
  while (std::chrono::steady_clock::now() < shownAt_ + kShownAtLeast) {
    PumpMessages();
    std::this_thread::sleep_for(kRepaintEvery);
  }
  glfwDestroyWindow(window_);
  window_ = nullptr;
  pixels_.clear();
  // clear keeps the capacity; this asks for the memory back.
  pixels_.shrink_to_fit();
  LogInfo("[splash] closed");
}
