#pragma once
// Small helpers shared by trianor's tests.

#include <cmath>

#include "tools/trianor/at_types.h"

namespace lumetra::at::testing {

inline double Distance(const Vec3d& a, const Vec3d& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

}  // namespace lumetra::at::testing
