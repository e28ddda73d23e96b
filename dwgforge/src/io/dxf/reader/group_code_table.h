// The group codes the DXF format lists: every pair a reader builds carries, beside
// its code as read, its known code (the code itself when listed, -9999 otherwise).
#pragma once
#include <cstdint>

namespace dwgforge::io::dxf {

inline constexpr std::int32_t kUnlistedGroupCode = -9999;

// The code itself for one of the 304 listed codes of -6..1071, -9999 for any other.
std::int32_t known_group_code(std::int32_t code);

}  // namespace dwgforge::io::dxf
