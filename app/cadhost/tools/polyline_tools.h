#pragma once
// The polyline operations (densify 6, smooth 7, simplify 8, remove duplicates 9)
// and the vertex heights (constant 10, interpolate 11, contour 12, drape 13) on
// the selection, each run written with one engine batch call.
#include <cstdint>
#include <vector>

#include "app/cadhost/tools/tool_types.h"
#include "drafcore.h"

namespace lumetra::cadtools {

struct HostToolEnv;
class EngineAccess;

void RunPolylineOp(const HostToolEnv& env, const EngineAccess& access, int tool);

// One entity whose heights may change: a point, a line or a polyline.
struct SelectedShape {
  uint32_t id = 0;
  CadEnt handle = nullptr;  // valid only during the run
  int32_t type = 0;        // 1 point, 2 line, 3 polyline
  std::vector<Point3> points;
  bool closed = false;
};
std::vector<SelectedShape> ReadSelectedShapes(const EngineAccess& access, int& other);
void RunZHeights(const HostToolEnv& env, const EngineAccess& access, int tool);

}  // namespace lumetra::cadtools
