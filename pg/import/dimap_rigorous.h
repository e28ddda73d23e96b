#pragma once
// The refined rigorous model that a DIMAP description may carry
// (Geometric_Data/Refined_Model) as a pushbroom model of its image.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/pushbroom.h"

namespace lumetra::importers {

struct DimapRigorousModel {
  pg::PushbroomModel model;
  std::string profile;           // METADATA_PROFILE
  bool profileVerified = false;  // first line and detector known for the profile
  double cornerErrorM = -1;      // largest corner distance of the chosen attitude convention; -1: no test
  bool cornersHaveHeights = false;
  double meanCornerHeight = 0;
  std::vector<std::string> notes;
};

struct AttitudeConvention {
  int frame = 0;  // 0: body to Earth-fixed, 1: body to inertial J2000
  bool scalarFirst = true;
};

struct RawAttitude {
  std::vector<std::array<double, 5>> samples;        // time, r0, r1, r2, r3
  std::array<std::vector<double>, 4> polynomials;    // Q0..Q3 coefficient lists
};

void ApplyAttitudeConvention(pg::PushbroomModel& model, const RawAttitude& raw, const AttitudeConvention& convention);

std::optional<DimapRigorousModel> ReadDimapRigorousModel(const std::filesystem::path& dim, std::string* error);

}  // namespace lumetra::importers
