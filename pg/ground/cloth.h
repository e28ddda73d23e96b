#pragma once
// The cloth simulation filter: the cloud is turned upside down and a cloth of
// particles joined by springs falls onto it under gravity. Where the cloth
// comes to rest on the upturned surface it follows the ground; it stays taut
// over the pits that objects make. Points close to the resting cloth are
// ground.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/vec3.h"

namespace lumetra::pg {

struct ClothParams {
  bool slopeSmooth = true;     // after the fall, let the cloth settle onto steep ground beside its rest points
  double timeStep = 0.65;
  double classThreshold = 0.5;  // m from the cloth under which a point is ground
  double resolution = 1.0;      // m between particles
  int32_t rigidness = 3;        // 1 (soft, steep terrain) .. 3 (stiff, flat terrain)
  int32_t iterations = 500;     // most steps of the fall
  // Called after every step with the steps done and planned; may be empty.
  std::function<void(int32_t done, int32_t planned)> progress;
  const std::atomic<bool>* cancel = nullptr;  // read before every step
};

// Separates the points: ground receives the indices of the ground points,
// offGround the others. False with the reason on an empty cloud or a bad
// parameter; a cancel ends the fall early and still classifies (the caller
// checks its flag).
bool ClothSimulationFilter(const std::vector<base::Vec3>& points, const ClothParams& params,
                           std::vector<uint32_t>& ground, std::vector<uint32_t>& offGround, std::string& error);

}  // namespace lumetra::pg
