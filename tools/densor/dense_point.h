#pragma once
// The point of the dense cloud as the build stages hand it on.
#include <cstdint>

namespace lumetra::dense {

struct DensePoint {
  double x = 0, y = 0, z = 0;  // metres in the block's frame
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t support = 0;  // views that confirm the point, at most 255
  uint8_t fill = 0;     // coarse class (1, 2) or a secondary pass: LAS intensity 1, one ray; never displaces others
  float weight = 1.0f;
  uint16_t source = 0;  // point source number
  uint8_t state = 2;
  uint8_t classification = 0;  // 0: not set
  uint8_t synthetic = 0;
};

}  // namespace lumetra::dense
