// How a run puts its block on the ground, decided after the input stage: GNSS
// use, the local frame, IMU attitudes, the cameras' mountings and rolling
// shutter, GNSS strips, the output coordinate system and the ground points.
#pragma once

#include <string>

#include "tools/trianor/run.h"

namespace lumetra::at {

// UTM zone code of a mean position: 32600 + zone north of the equator, 32700 +
// zone south, zone = floor((longitude + 180) / 6) + 1 within 1..60.
int UtmEpsg(double latitude, double longitude);

// Runs the set-up on the run's images, cameras and ground points; fills state.
// False with *error ("IMU attitudes: ...", "without GNSS the ground points need
// the output CRS (--crs)", "ground point X cannot be transformed", or the
// coordinate system's and the ground point reader's errors).
bool SetUpGeoreference(const AtOptions& options, AtRun& run, GeoreferenceState& state, const LogFn& log,
                       std::string* error);

}  // namespace lumetra::at
