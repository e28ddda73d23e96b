// Draws the start-up picture that ships as pictures/splash.png: a night-blue
// ground with the contour lines of a made-up hilly terrain, the floating mark
// on its highest hill and a darker band at the bottom for the texts that the
// splash window writes onto it. Run at build time: make_splash_picture <out.png>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/atomic_file.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 675;

struct Hill {
  double x, y, height, radius;
};

// Picture coordinates, 0..1 across, 0..0.5625 down.
constexpr Hill kHills[] = {
    {0.70, 0.22, 1.00, 0.16}, {0.45, 0.34, 0.70, 0.13}, {0.88, 0.42, 0.55, 0.10},
    {0.20, 0.18, 0.45, 0.12}, {0.58, 0.05, 0.35, 0.09}, {0.30, 0.50, 0.30, 0.11},
};

double Terrain(double x, double y) {
  double h = 0.08 * std::sin(7.0 * x + 1.3) * std::cos(5.0 * y - 0.4);
  for (const Hill& hill : kHills) {
    const double dx = x - hill.x, dy = y - hill.y;
    h += hill.height * std::exp(-(dx * dx + dy * dy) / (2 * hill.radius * hill.radius));
  }
  return h;
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }

void Blend(std::vector<double>& rgb, int x, int y, const double colour[3], double alpha) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || alpha <= 0) return;
  alpha = std::min(alpha, 1.0);
  double* px = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
  for (int c = 0; c < 3; ++c) px[c] = Mix(px[c], colour[c], alpha);
}

// An anti-aliased ring of the given radius and line width around (cx, cy).
void Ring(std::vector<double>& rgb, double cx, double cy, double radius, double width, const double colour[3],
          double alpha) {
  const int r = int(radius + width) + 2;
  for (int y = int(cy) - r; y <= int(cy) + r; ++y)
    for (int x = int(cx) - r; x <= int(cx) + r; ++x) {
      const double d = std::abs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius);
      Blend(rgb, x, y, colour, alpha * std::clamp(width / 2 + 0.5 - d, 0.0, 1.0));
    }
}

void Bar(std::vector<double>& rgb, double x0, double y0, double x1, double y1, const double colour[3], double alpha) {
  for (int y = int(std::floor(y0)); y <= int(std::ceil(y1)); ++y)
    for (int x = int(std::floor(x0)); x <= int(std::ceil(x1)); ++x) {
      const double cover = std::clamp(std::min(x + 1 - x0, x1 - x), 0.0, 1.0) *
                           std::clamp(std::min(y + 1 - y0, y1 - y), 0.0, 1.0);
      Blend(rgb, x, y, colour, alpha * cover);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_splash_picture <out.png>\n");
    return 2;
  }
  std::vector<double> rgb(size_t(kWidth) * kHeight * 3);
  const double top[3] = {10, 18, 34}, bottom[3] = {16, 48, 70};
  const double line[3] = {150, 214, 230};
  const double step = 0.05;  // contour interval, in terrain units
  // The ground: a vertical blend, then the contours, every fifth one bolder.
  for (int y = 0; y < kHeight; ++y) {
    const double t = double(y) / (kHeight - 1);
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] = Mix(top[c], bottom[c], t);
  }
  const double unit = 1.0 / kWidth;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double u = (x + 0.5) * unit, v = (y + 0.5) * unit;
      const double h = Terrain(u, v);
      const double gx = (Terrain(u + unit, v) - Terrain(u - unit, v)) / 2;
      const double gy = (Terrain(u, v + unit) - Terrain(u, v - unit)) / 2;
      const double slope = std::max(std::hypot(gx, gy), 1e-9);  // height change per pixel
      const double level = h / step;
      const double nearest = std::round(level);
      const double pixels = std::abs(level - nearest) * step / slope;  // distance to the line in pixels
      const bool index = static_cast<long>(nearest) % 5 == 0;
      const double width = index ? 1.6 : 0.9;
      const double alpha = (index ? 0.55 : 0.28) * std::clamp(width / 2 + 0.5 - pixels, 0.0, 1.0);
      Blend(rgb, x, y, line, alpha);
    }
  }
  // The floating mark on the summit.
  double mx = 0, my = 0, highest = -1e9;
  for (int y = 0; y < kHeight; y += 2)
    for (int x = 0; x < kWidth; x += 2)
      if (const double h = Terrain((x + 0.5) * unit, (y + 0.5) * unit); h > highest) {
        highest = h;
        mx = x + 0.5;
        my = y + 0.5;
      }
  const double markColour[3] = {255, 224, 106};
  Ring(rgb, mx, my, 14, 2.2, markColour, 0.9);
  Bar(rgb, mx - 26, my - 1.1, mx - 18, my + 1.1, markColour, 0.9);
  Bar(rgb, mx + 18, my - 1.1, mx + 26, my + 1.1, markColour, 0.9);
  Bar(rgb, mx - 1.1, my - 26, mx + 1.1, my - 18, markColour, 0.9);
  Bar(rgb, mx - 1.1, my + 18, mx + 1.1, my + 26, markColour, 0.9);
  // The band of the texts: the lowest eighth darkened towards the bottom.
  const double shade[3] = {4, 8, 16};
  const int band = kHeight * 7 / 8;
  for (int y = band; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) Blend(rgb, x, y, shade, 0.55 * (y - band + 1) / double(kHeight - band));

  std::vector<unsigned char> bytes(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) bytes[i] = static_cast<unsigned char>(std::clamp(std::lround(rgb[i]), 0L, 255L));
  std::string png;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &png, kWidth, kHeight, 3, bytes.data(), kWidth * 3)) {
    std::fprintf(stderr, "make_splash_picture: the picture could not be encoded\n");
    return 1;
  }
  const lumetra::base::Status written = lumetra::base::WriteFileAtomic(argv[1], png);
  if (!written) {
    std::fprintf(stderr, "make_splash_picture: %s\n", written.message().c_str());
    return 1;
  }
  return 0;
}
