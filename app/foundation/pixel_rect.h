#pragma once
#include <cstdint>

// A rectangle in pixels of a render surface, origin at its top-left corner, y
// downwards. A width or height of 0 or less makes it empty.
struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelRect&) const = default;
};
