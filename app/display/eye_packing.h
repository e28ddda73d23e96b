#pragma once
// Where each eye goes when both share one output, and the eye test image.
// Pure functions.
#include <cstdint>
#include <vector>

namespace qv3d::stereo {

// An eye's rectangle in output pixels, origin at the output's top-left corner,
// y downwards.
struct PackRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PackRect&) const = default;
};

// The squeeze of one eye in a packed output; (1, 1) is none.
struct EyeAnamorphic {
  float scaleX = 1.0f, scaleY = 1.0f;
};

}  // namespace qv3d::stereo

namespace lumetra {

// (1, 1) when the eye has an output of its own (either flag); else half height
// for top-bottom, half width for side-by-side.
qv3d::stereo::EyeAnamorphic EyeAnamorphicOf(bool topBottom, bool unpacked1, bool unpacked2);

// The half of the output an eye occupies: eye 1 the right or lower half, any
// other eye the left or upper half (integer halves; an odd last column or row
// stays unused).
qv3d::stereo::PackRect EyePackRect(const qv3d::stereo::PackRect& output, int eye, bool topBottom);

// Whether the eye shows the right image ("stereoSwapEyes" = swapped).
bool UsesRightImage(int eye, bool swapped);

// The largest rectangle of the aspect (width / height as the viewer sees it
// after the panel unsqueezes) centred in the area. Degenerate areas or aspects
// give the area itself; scales that are not positive count as 1.
qv3d::stereo::PackRect FitAspectInRect(const qv3d::stereo::PackRect& area, const qv3d::stereo::EyeAnamorphic& scale,
                                       double aspect);

struct EyeTestPattern {
  int32_t width = 400, height = 400;
  uint8_t leftFill[4] = {200, 50, 50, 255};   // R, G, B, A
  uint8_t rightFill[4] = {50, 90, 210, 255};
  uint8_t cross[4] = {255, 255, 255, 255};
  int32_t crossHalfLength = 90;
  int32_t crossThickness = 8;
};

// width x height RGBA pixels, top row first: the eye's fill (eye 1 the right
// fill) with a centred cross of 2L + 1 by 2(T/2) + 1 pixels, cut at the border.
void BuildEyeTestImage(const EyeTestPattern& pattern, int eye, std::vector<uint8_t>& pixels);

}  // namespace lumetra
