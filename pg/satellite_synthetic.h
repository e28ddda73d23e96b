#pragma once
// Synthetic satellite scenes with known geometry, for self-tests, tests and
// benchmarks: a pushbroom sensor on a straight descending track at 600 km over a
// ground target, its line looking across the track with a chosen along-track and
// across-track tilt. Sample grows eastwards and line southwards, as in a map.

#include <span>
#include <string>

#include "pg/photo_block.h"
#include "pg/pushbroom.h"
#include "pg/stereo_pair.h"

namespace lumetra::pg {

struct SyntheticSceneSpec {
  double latitude = 45.1, longitude = 15.2;  // target seen at the image centre, height 0
  double alongTrackTiltDeg = 0;  // > 0: looking forward (southwards), satellite north of the target
  double acrossTrackTiltDeg = 0;  // > 0: satellite west of the target, looking east
  int widthPx = 2000, heightPx = 2000;
  double groundPixelM = 1.0;  // at the target
  double fitMinHeight = -500, fitMaxHeight = 1500;  // height range of the fitted RPC
};

PushbroomModel MakeSyntheticPushbroom(const SyntheticSceneSpec& spec);

// A satellite block in UTM zone 33 north (EPSG:32633) with one camera and one
// image per scene, each carrying the RPC fitted to its pushbroom over the
// scene's fit range (-500 to 1500 m unless set). Heights are ellipsoidal; no
// grid is attached. Empty when a fit fails.
std::optional<PhotoBlock> MakeSyntheticSatelliteBlock(std::span<const SyntheticSceneSpec> scenes,
                                                      std::string* error = nullptr);

// The usual stereo case: two 2000 x 2000 scenes of one target at one metre a pixel,
// looking 20 degrees forward and 20 degrees backward (B/H about 0.73), with its
// geographic grid attached (ellipsoidal heights).
std::optional<PhotoBlock> MakeSyntheticStereoBlock(std::string* error = nullptr);

// That block's two scenes as a satellite pair at a reference height of 100 m, the
// eyes 218 km north and south of the target at 600 km; *target, when given, takes the
// point the first scene's centre sees at height 0. Empty, with the reason in *error,
// when the block or the pair cannot be made.
std::optional<StereoPair> MakeSyntheticSatellitePair(std::string* error = nullptr, Vec3* target = nullptr);

}  // namespace lumetra::pg
