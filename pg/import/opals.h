// Reader of the orientation table that the OPALS adjustment writes (a header
// "#label X0 Y0 Z0 omega phi kappa ..." with the interior orientation columns
// c, x0, y0) and of its per-image observation files "<label>_obs.txt".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"

namespace lumetra::importers {

struct OpalsRequest {
  std::filesystem::path orientationFile;
  std::filesystem::path imagesFolder;
  std::filesystem::path observationsFolder;  // may be empty: no tie points
};

struct OpalsReport {
  std::int32_t rows = 0;           // images added
  std::int32_t skipped = 0;        // rows left out
  std::int32_t imagesMissing = 0;  // kept but switched off
  std::int32_t obsFiles = 0;
  std::int32_t observations = 0;
};

struct OpalsHeader {
  std::vector<std::string> names;  // lower case
  std::vector<std::string> units;  // from "name[unit]", empty when none
};

// Source format "opals"; one camera "opals_<n>" per distinct (c, x0, y0),
// sized from its images. *report is written only on success.
std::optional<pg::PhotoBlock> ReadOpalsOrientation(const OpalsRequest& request,
                                                   OpalsReport* report, std::string* error);

std::optional<OpalsHeader> ParseOpalsHeader(const std::string& line);

// "" or "rad" 0, "deg" 1, "gon" or "grad" 2; false for any other unit.
bool OpalsAngleUnit(const std::string& unit, std::int32_t& kind);

// A valid header; *hasInteriorOrientation tells whether c, x0 and y0 columns
// exist from the eighth column on.
bool ProbeOpalsHeader(const std::string& line, bool* hasInteriorOrientation);

}  // namespace lumetra::importers
