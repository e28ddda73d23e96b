// Format generations of DWG and DXF drawings. The numeric values are the order of the
// generations: comparing versions compares these numbers. Unknown (255) sorts after
// every real version, so callers that accept only known versions test for it first.
#pragma once
#include <cstdint>
#include <string_view>

namespace dwgforge {

enum class DwgVersion : std::uint8_t {
  AC1009 = 1,  // R12
  AC1012 = 2,
  AC1014 = 3,
  AC1015 = 4,  // R2000
  AC1018 = 5,  // R2004
  AC1021 = 6,
  AC1024 = 7,
  AC1027 = 8,
  AC1032 = 9,
  Unknown = 255,  // any code outside the table; also "absent" where a version is optional
};

// Exactly six bytes "ACnnnn" or "ADnnnn" of a known generation (case-sensitive);
// anything else gives Unknown.
DwgVersion dwg_version_from_code(std::string_view code);

// True for the nine generations of the table.
bool dwg_version_is_known(DwgVersion v);

// The six-byte code string ("AC1015"); empty for an unknown version.
std::string_view dwg_version_code(DwgVersion v);

// The release name used in messages ("R12", "R2000", "R2004"); empty where the
// generation has none.
std::string_view dwg_version_release_name(DwgVersion v);

}  // namespace dwgforge
