// Synthetic blocks with known truths for trianor's built-in self-tests: the
// serpentine drone flight of the incremental orientation test and the drone
// block that carries every systematic effect the adjustment models. One seed
// gives the same block on every platform.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tools/trianor/at_types.h"

namespace lumetra::at {

// The self-tests' random source: a 32-bit Mersenne Twister, uniform deviates
// from two engine outputs and normal deviates by the polar method, written out
// so that no standard library's distribution changes the numbers.
class SelfTestRandom {
 public:
  explicit SelfTestRandom(int seed) : engine_(static_cast<std::uint32_t>(seed)) {}
  double Uniform();  // [0, 1)
  double Normal();   // mean 0, deviation 1

 private:
  std::mt19937 engine_;
  bool haveKept_ = false;
  double kept_ = 0;
};

// Rotations about the axes, world to camera convention, row-major.
Mat9 RotX(double t);
Mat9 RotY(double t);
Mat9 RotZ(double t);

// The incremental-orientation block: 6 strips of 13 images over rolling ground.
struct Synthetic {
  AtCamera truthCamera;
  AtCamera startCamera;
  std::vector<AtImage> truthImages;
  std::vector<AtImage> inputImages;
  std::vector<ImageFeatures> features;
  std::vector<PairGeometry> pairs;
  int pointsSeen = 0;  // generated points seen by at least two images
};

// `keepTruthPoses`: the input images keep their true rotation and centre
// (only `oriented` cleared), as the GNSS self-test wants them.
Synthetic MakeSynthetic(int seed, bool keepTruthPoses = false);

// The drone block with lever arm, boresight, rolling shutter and strip errors.
struct DroneBlock {
  AtCamera camera;
  std::vector<AtImage> truthImages;
  std::vector<AtImage> inputImages;
  std::vector<ImageFeatures> features;
  std::vector<PairGeometry> pairs;
  std::vector<GroundPoint> groundPoints;
  std::vector<Vec3d> groundTruth;
  std::vector<Strip> truthStrips;
};

// A pointCount of 0 or less gives no tie points and no pairs.
DroneBlock MakeDroneBlock(int seed, int pointCount);

// The rotation of an angle-axis vector (identity plus [v]x for a zero angle).
Mat9 RotationFromVector(const Vec3d& v);

}  // namespace lumetra::at
