// SAB data that this library wrote itself, brought to the current writer's form.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace dwgforge::acis::sab {

// SAB whose header names this library as its product ("dwgforge", a text of eight
// characters with a one-byte length right after the four header numbers) is parsed and written
// again; any other data, and own data that does not parse, comes back unchanged.
std::vector<std::uint8_t> normalize_own_sab(std::span<const std::uint8_t> data);

}  // namespace dwgforge::acis::sab
