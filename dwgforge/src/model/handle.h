// Object handles of a drawing: unsigned 64-bit, 0 means "no handle" in every lookup.
#pragma once
#include <cstdint>
#include <string>

namespace dwgforge {

using Handle = std::uint64_t;
inline constexpr Handle kNoHandle = 0;

// h + 1, staying at the largest value instead of wrapping to 0.
constexpr Handle handle_next(Handle h) { return h == UINT64_MAX ? h : h + 1; }

// Upper-case hexadecimal without leading zeros ("0" for 0), as in messages and keys.
std::string handle_hex(Handle h);

}  // namespace dwgforge
