#pragma once
// Stereo pairs of two RPC scenes: both scenes projected onto the horizontal plane
// at a reference height, in a plan frame whose x axis runs along the parallax
// direction, one epipolar pixel covering about one ground pixel. A point at the
// reference height has the same epipolar position in both eyes; a point dh above
// it shows an x-parallax of about dh * baseToHeight / groundPixel.

#include <memory>
#include <optional>
#include <string>

#include "pg/footprint.h"
#include "pg/rpc_sensor.h"
#include "pg/stereo_pair.h"

namespace lumetra::pg {

// The eyes carry the cameras and poses the caller gives them (the pose centre is
// used as the scene's projection centre). wantedDirection, when given, orients the
// parallax direction; the scenes are then exchanged (swapped) as needed. On failure
// returns nothing with the reason in *message when given.
std::optional<StereoPair> MakeSatellitePair(const StereoEye& eyeA,
                                            std::shared_ptr<const RpcSensor> sensorA,
                                            const StereoEye& eyeB,
                                            std::shared_ptr<const RpcSensor> sensorB,
                                            double referenceHeight, std::string* message = nullptr,
                                            std::optional<Vec2> wantedDirection = std::nullopt);

// The scene's corners (0, 0), (W, 0), (W, H), (0, H) on the ground at a project
// height; empty unless all four reach it.
Polygon SceneFootprint(double height, const RpcSensor& sensor);

}  // namespace lumetra::pg
