#pragma once
// The start-up picture: shown after the windowing library has started and
// before the main window exists, and kept up for at least three seconds. The
// picture is "splash.png" in the program's "pictures" folder; without it the
// program starts at once without a splash. The product name and version, the
// maker's logo ("quorvane_logo.png" beside it, else the maker's name) and the
// maker line are drawn onto it; it is shown in an undecorated window above the
// others, kept out of the task bar and centred in the primary monitor's work
// area.
#include <chrono>
#include <filesystem>
#include <vector>

struct GLFWwindow;

class Splash {
 public:
  Splash() = default;
  ~Splash() { Close(); }
  Splash(const Splash&) = delete;
  Splash& operator=(const Splash&) = delete;

  // True when the splash is on screen. pictureFolder holds "splash.png"; a
  // missing picture is logged ("[splash] pictures/splash.png not found: no
  // splash"); every other failure leaves the program without a splash, with
  // an information line of its own in the log.
  // Needs the windowing library started; leaves no context current.
  bool Show(const std::filesystem::path& pictureFolder);

  // Lets the splash repaint during long start-up steps.
  void PumpMessages();

  // Waits until the splash has been up for three seconds, repainting, then
  // closes it. Does nothing when no splash is shown.
  void Close();

  bool Shown() const { return window_ != nullptr; }
  GLFWwindow* Window() const { return window_; }

 private:
  void Paint();

  GLFWwindow* window_ = nullptr;
  std::vector<unsigned char> pixels_;  // RGBA, bottom row first
  int width_ = 0;
  int height_ = 0;
  std::chrono::steady_clock::time_point shownAt_{};
};

// The top-left corner of a window of the given size centred in a work area:
// offsets below one pixel put it at the work area's corner.
struct SplashPlace {
  int x = 0;
  int y = 0;
};
SplashPlace PlaceSplash(int workLeft, int workTop, int workWidth, int workHeight, int width, int height);
