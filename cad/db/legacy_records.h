// The dimensions and raster images of the legacy layout of the native drawing
// file (versions 531 to 535), as the legacy reader hands them to the classes
// that own those kinds.
#pragma once
#include <cstdint>

#include "db/vd_base.h"

// Dimensions (codes 35 to 38) and raster images (code 29) of legacy files are made by
// the classes that own those kinds; without a builder installed they are read and
// left out. Coordinates as stored (z 0).
struct vdLegacyDim {
  int code = 0;            // 35 linear, 36 angular, 37 radius, 38 diameter
  int orientation = 0;     // 35: 0 horizontal, 1 vertical, 2 aligned
  uint32_t style_id = 0;   // the dimension style (legacy id, or the current one)
  double L = 0, M = 0;     // text point
  MPOINT p1{}, p2{}, centre{};
  double offset = 0, radius = 0;
};
struct vdLegacyImage {
  char file[256] = {};
  MPOINT point{};
  double pixel_x = 1, pixel_y = 1, width = 0, height = 0;
};
