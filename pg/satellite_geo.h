#pragma once
// Gives a satellite block its geographic grid: a 100 m grid (wider for large
// areas) in the block's projected CRS over the ground boxes of its RPC scenes,
// widened by 1000 m, whose nodes hold WGS84 latitude and longitude and, when the
// block's heights are above the sea, the EGM2008 undulation.

#include <functional>
#include <optional>
#include <string>

#include "pg/photo_block.h"

namespace lumetra::pg {

// (latitude, longitude) -> undulation in metres; empty with the reason in *error.
using GeoidSampler =
    std::function<std::optional<double>(double latitude, double longitude, std::string* error)>;

// With the process's EGM2008 grid (GeoidUndulationAt). On failure returns false
// with the reason in *error, and the block is left exactly as it was (its earlier
// grid included). Reasons: "the satellite block has no CRS", "unknown CRS <text>",
// "the satellite block needs a projected CRS (metres), not <text>", "no
// transformation between <text> and WGS84", "the scene's area cannot be carried
// into <text>", "no satellite scene in the block", "the EGM2008 geoid is needed for
// heights above the sea: <why, naming the grid file>", or the grid builder's.
bool AttachSatelliteGeo(PhotoBlock& block, std::string* error = nullptr);

// The same with another source of undulations.
bool AttachSatelliteGeo(PhotoBlock& block, const GeoidSampler& geoid, std::string* error);

}  // namespace lumetra::pg
