/*
 * Works out where one eye's image lands in an output shared by both eyes, and paints a test
 * picture for each eye. The half from EyePackRect and the squeeze from EyeAnamorphicOf are meant
 * for the same layout; FitAspectInRect takes such a pair and centres the image in it.
 */
#include "app/display/eye_packing.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

using qv3d::stereo::EyeAnamorphic;
using qv3d::stereo::PackRect;

EyeAnamorphic EyeAnamorphicOf(bool topBottom, bool unpacked1, bool unpacked2) {
  if (unpacked1 || unpacked2) return {1.0f, 1.0f};
  return topBottom ? EyeAnamorphic{1.0f, 0.5f} : EyeAnamorphic{0.5f, 1.0f};
}

PackRect EyePackRect(const PackRect& output, int eye, bool topBottom) {
  PackRect r = output;
  if (topBottom) {
    r.height = output.height / 2;
    r.y = eye == 1 ? output.y + output.height / 2 : output.y;
  } else {
    r.width = output.width / 2;
    r.x = eye == 1 ? output.x + output.width / 2 : output.x;
  }
  return r;
}

bool UsesRightImage(int eye, bool swapped) { return swapped ? eye != 1 : eye == 1; }

PackRect FitAspectInRect(const PackRect& area, const EyeAnamorphic& scale, double aspect) {
  if (area.width <= 0 || area.height <= 0 || !std::isfinite(aspect) || !(aspect > 1e-9)) return area;
  auto usable = [](float s) { return (std::isfinite(s) && s > 1e-6f) ? static_cast<double>(s) : 1.0; };
  const double sx = usable(scale.scaleX), sy = usable(scale.scaleY);
  // Sizes as seen after unsqueezing: a 960 x 1080 half at scaleX 0.5 counts as 1920 x 1080. Aspect
  // 1 is below 1.78, so the height decides and 1080 is squeezed back to 540 pixels.
  const double e = area.width / sx, f = area.height / sy;
  if (!(e > 1e-9) || !(f > 1e-9)) return area;
  double fw, fh;
  if (aspect < e / f) {
    fw = f * aspect;
    fh = f;
  } else {
    fw = e;
    fh = e / aspect;
  }
  int32_t w = static_cast<int32_t>(std::lround(fw * sx));
  int32_t h = static_cast<int32_t>(std::lround(fh * sy));
  // Rounding can reach 0 for extreme aspects; one pixel is kept.
  w = std::max(1, std::min(w, area.width));
  h = std::max(1, std::min(h, area.height));
  return {area.x + (area.width - w) / 2, area.y + (area.height - h) / 2, w, h};
}

void BuildEyeTestImage(const EyeTestPattern& p, int eye, std::vector<uint8_t>& pixels) {
  const int32_t w = std::max(0, p.width), h = std::max(0, p.height);
  pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  const uint8_t* fill = eye == 1 ? p.rightFill : p.leftFill;
  for (size_t i = 0; i < pixels.size(); i += 4) std::copy(fill, fill + 4, pixels.begin() + static_cast<long>(i));
  auto put = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::copy(p.cross, p.cross + 4, pixels.begin() + (static_cast<long>(y) * w + x) * 4);
  };
  // Thickness 8 gives T = 4 and bars of 9 pixels; thickness 1 gives T = 0 and still one pixel.
  const int32_t cx = w / 2, cy = h / 2, L = p.crossHalfLength, T = p.crossThickness / 2;
  for (int32_t i = -L; i <= L; ++i) {
    for (int32_t j = -T; j <= T; ++j) {
      put(cx + i, cy + j);
      put(cx + j, cy + i);
    }
  }
}

}  // namespace lumetra
