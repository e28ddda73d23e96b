#include "app/shell/window_icon.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

struct Colour {
  double r, g, b;
};
// The ground of the main window behind the interface and of the start-up picture.
constexpr Colour kGround = {27 / 255.0, 44 / 255.0, 61 / 255.0};
constexpr Colour kContour = {120 / 255.0, 170 / 255.0, 200 / 255.0};
// The stereo mark's own red.
constexpr Colour kMark = {1.0, 0.0, 0.0};

// Coverage of a pixel by a shape at signed distance d (pixels, negative inside).
double Cover(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

// Draws one size: every pixel is sampled once at its centre, in units of the
// icon's side so that all sizes show the same picture.
RgbaPicture DrawIcon(int size) {
  RgbaPicture picture;
  picture.width = picture.height = size;
  picture.pixels.assign(size_t(size) * size * 4, 0);
  const double side = size;
  const double corner = 0.18 * side, half = 0.5 * side;
  // Lines never thinner than a pixel, so that the smallest sizes still show them.
  const double contourWidth = std::max(1.0, 0.045 * side), ringWidth = std::max(1.0, 0.07 * side);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Rounded square.
      const double qx = std::max(std::fabs(px - half) - (half - corner), 0.0);
      const double qy = std::max(std::fabs(py - half) - (half - corner), 0.0);
      const double square = std::hypot(qx, qy) - corner;
      const double alpha = Cover(square);
      if (alpha <= 0) continue;
      Colour c = kGround;
      auto over = [&c](const Colour& top, double a) {
        c = {c.r + (top.r - c.r) * a, c.g + (top.g - c.g) * a, c.b + (top.b - c.b) * a};
      };
      // Two contour lines of a hill whose top is the mark.
      const double cx = 0.56 * side, cy = 0.46 * side;
      const double d = std::hypot((px - cx) / 1.25, py - cy);
      for (const double radius : {0.26 * side, 0.40 * side}) over(kContour, Cover(std::fabs(d - radius) - 0.5 * contourWidth));
      // The floating mark: a ring and its dot.
      const double m = std::hypot(px - cx, py - cy);
      over(kMark, Cover(std::fabs(m - 0.13 * side) - 0.5 * ringWidth));
      over(kMark, Cover(m - std::max(1.0, 0.045 * side)));
      unsigned char* out = &picture.pixels[(size_t(y) * size + size_t(x)) * 4];
      out[0] = static_cast<unsigned char>(std::lround(c.r * 255));
      out[1] = static_cast<unsigned char>(std::lround(c.g * 255));
      out[2] = static_cast<unsigned char>(std::lround(c.b * 255));
      out[3] = static_cast<unsigned char>(std::lround(alpha * 255));
    }
  }
  return picture;
}

}  // namespace

std::vector<RgbaPicture> ProgramIconPictures() {
  std::vector<RgbaPicture> pictures;
  for (const int size : kIconSizes) pictures.push_back(DrawIcon(size));
  return pictures;
}

void SetProgramWindowIcon(GLFWwindow* window) {
  if (!window) return;
  std::vector<RgbaPicture> pictures = ProgramIconPictures();
  std::vector<GLFWimage> images;
  for (RgbaPicture& p : pictures) images.push_back({p.width, p.height, p.pixels.data()});
  glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}
