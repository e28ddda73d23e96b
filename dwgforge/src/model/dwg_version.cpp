/*
 * Maps version codes to DwgVersion and back through one table, where the entry at position i
 * belongs to the enumerator with value i + 1. "AC1015" at position 3 is therefore version 4, and a
 * new generation needs the same place in both lists.
 */
#include "model/dwg_version.h"

#include <array>

namespace dwgforge {
namespace {

constexpr std::array<std::string_view, 9> kCodes = {"AC1009", "AC1012", "AC1014", "AC1015", "AC1018",
                                                     "AC1021", "AC1024", "AC1027", "AC1032"};

}  // namespace

DwgVersion dwg_version_from_code(std::string_view code) {
  // The length test comes first because the code below reads the first two characters directly.
  if (code.size() != 6) return DwgVersion::Unknown;
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    const std::string_view ac = kCodes[i];
    // The "AD" spelling names the same generation as "AC".
    if (code == ac || (code[0] == 'A' && code[1] == 'D' && code.substr(2) == ac.substr(2))) {
      return static_cast<DwgVersion>(i + 1);
    }
  }
  return DwgVersion::Unknown;
}

bool dwg_version_is_known(DwgVersion v) {
  const auto n = static_cast<unsigned>(v);
  return n >= 1 && n <= kCodes.size();
}

std::string_view dwg_version_code(DwgVersion v) {
  // The check keeps the subtraction inside the table; Unknown would otherwise index entry 254.
  return dwg_version_is_known(v) ? kCodes[static_cast<unsigned>(v) - 1] : std::string_view{};
}

std::string_view dwg_version_release_name(DwgVersion v) {
  switch (v) {
    case DwgVersion::AC1009: return "R12";
    case DwgVersion::AC1015: return "R2000";
    case DwgVersion::AC1018: return "R2004";
    default: return {};
  }
}

}  // namespace dwgforge
