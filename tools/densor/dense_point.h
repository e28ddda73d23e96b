#pragma once
// The point of the dense cloud as the build stages hand it on.
#include <cstdint>

namespace lumetra::dense {

struct DensePoint {
  double x = 0, y = 0, z = 0;  // metres in the block's frame
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t rays = 0;         // views that confirm the point, at most 255
  uint8_t coarseClass = 0;  // from a coarse depth (1, 2) or a secondary pass: LAS intensity 1; never displaces others
  float weight = 1.0f;      // the blending weight
  uint16_t image = 0;       // the reference image, the point source number
  uint8_t normalAxis = 2;   // the world axis nearest the surface normal: 0 x, 1 y, 2 z
  uint8_t classification = 0;  // 0: not set
  uint8_t synthetic = 0;
};

}  // namespace lumetra::dense
