// What the bundle adjustment may change, its settings, the images it leaves
// without support, and the cross-validation of the control points.
#pragma once

#include <filesystem>
#include <string>

#include "tools/trianor/run.h"

namespace lumetra::at {

// The lens of a held-calibration file: keys f, cx, cy, k1, k2, k3, p1, p2, b1
// (absent: 0) and a "radial_table" line of the step and its 12 nodes. An
// unreadable file reads as all zeros.
CameraParams ReadHeldCalibration(const std::filesystem::path& file);

// The held-calibration file named by the options (true without one): false
// with *error when it cannot be opened or gives no positive focal length, as
// every camera would then be held at f 0. Checked before the run's first stage.
bool CheckHeldCalibration(const AtOptions& options, std::string* error);

// Share of the tie observations farther from their image's centre than 0.9 of
// the half diagonal.
double CornerShare(const AtRun& run);

// Holds camera parameters: calibrated cameras without control, a held
// calibration file, and the nadir rule (sets run.nadirOnly).
void ApplyCameraRules(const AtOptions& options, AtRun& run, const LogFn& log);

// With --refraction: every image's refraction coefficient from the upper
// median height of the tracks (sets run.refractionApplied).
void ApplyRefraction(AtRun& run, const LogFn& log);

// The adjustment settings of the run; `full` adds the control rules, control
// sigma, shape-only and radial table settings (left out for the deep
// recovery's copy).
AdjustmentOptions MakeAdjustmentOptions(const AtOptions& options, const AtRun& run, const GeoreferenceState& state,
                                        bool full);

// Adjusts the block, keeps the adjustment's results in the run, removes the
// orientation of images left with fewer than 3 tie observations and computes
// the ground point values. False with *error when the adjustment fails.
bool AdjustBlock(const AtOptions& options, AtRun& run, const GeoreferenceState& state, const AtStages& stages,
                 const AtCallbacks& callbacks, const std::atomic<bool>* cancel, std::string* error);

// Leaves each solved control point seen in more than one oriented image out of
// an adjustment of a copy of the block, in turn. False with "cancelled" when
// the cancel flag is seen.
bool CrossValidate(AtRun& run, const AtStages& stages, const AtCallbacks& callbacks,
                   const std::atomic<bool>* cancel, std::string* error);

}  // namespace lumetra::at
