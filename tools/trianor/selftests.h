// trianor's built-in self-tests: the real orientation and adjustment run on
// synthetic blocks whose truth is known, each line of the verdict handed to a
// log callback.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/self_test_blocks.h"

namespace lumetra::at {

using SelfTestLog = std::function<void(const std::string&)>;

// Feature geometry, metadata readers and a drone block with GNSS.
bool RunGnssSelfTest(const SelfTestLog& log, int seed);
// The incremental orientation without GNSS, with GNSS, on two halves joined by
// GNSS, then the determinism test.
bool RunIncrementalSelfTest(const SelfTestLog& log, int seed);
// The same numbers, bit for bit, with 1, 3, 8 and 8 threads.
bool RunDeterminismSelfTest(const Synthetic& block, const SelfTestLog& log);
// The nadir rule, refraction and the systematic models of the adjustment.
bool RunSystematicsSelfTest(const SelfTestLog& log, int seed);

// The drone block oriented and adjusted from its inputs, measured against its truth.
struct Outcome {
  bool ok = false;
  double sigma0 = 0;
  double rmsPx = 0;
  double centreRms = 0;
  double angleRms = 0;
  double checkPlanRms = 0;
  double checkHeightRms = 0;
  int centresWithin = 0;
  int centresCounted = 0;
  std::vector<AtImage> adjustedImages;
  std::vector<AtCamera> adjustedCameras;
  std::vector<Strip> adjustedStrips;
};
Outcome Adjust(const DroneBlock& block, bool withModels, const SelfTestLog& log);

// A free block's adjusted images against the truth: the similarity of the
// oriented centres onto the true ones (all of them, none set aside), the RMS
// of its centre residuals (metres) and of the rotation errors once carried
// into the true frame (degrees).
struct ShapeAgainstTruth {
  Similarity similarity;
  double centresRms = 0;
  double anglesRmsDeg = 0;
};
ShapeAgainstTruth MeasureShape(const std::vector<AtImage>& images, const std::vector<AtImage>& truth);
// The free block's checks once adjusted: a similarity onto the truth, the
// shape after it, the focal error (adjusted minus true over true) and a
// covariance for every oriented image. Each check that fails logs its
// "FAIL <label>: ..." line and the others still run; true when none failed.
bool CheckFreeBlock(const char* label, const std::vector<AtImage>& images, const std::vector<AtImage>& truth,
                    double sigma0, double focalError, const SelfTestLog& log);

// The numbers one run leaves, in a fixed order, for comparing runs.
std::vector<double> RunNumbers(const std::vector<AtCamera>& cameras, const std::vector<AtImage>& images,
                               const std::vector<Track>& tracks);
// Empty when the two lists are the same bit for bit; else the largest
// difference over their common length (0 when only the lengths differ).
std::optional<double> CompareRunNumbers(const std::vector<double>& reference, const std::vector<double>& numbers);

// Runs the tests that `which` selects ("all", "gnss", "incremental",
// "systematics"; any other text none); true when every test that ran passed.
bool RunSelfTests(const std::string& which, int seed, const SelfTestLog& log);

}  // namespace lumetra::at
