#pragma once
#include <cstdint>

#include "db/vd_base.h"

// The result of the last search (mode 0: nothing found by an object kind; grid
// and host snaps leave 0, a shown grip gives 256).
// Polar tracking leaves mode 3000 (on a tracking ray) or 3001 (where the ray
// meets a drawn entity), the ray's angle (radians) and its tracked angle
// (degrees).
struct vdSnapFound {
  MPOINT point{};
  int mode = 0;
  uint32_t entity = 0, second = 0;
  double rayAngle = 0, trackedAngle = 0;
};
