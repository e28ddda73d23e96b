// A set of named single-bit flags held in one word; any combination of bits may be
// held, also bits that have no name. The tag keeps different sets apart.
#pragma once
#include <cstdint>

namespace dwgforge {

template <typename Tag, typename Word = std::uint16_t>
struct FlagSet {
  Word bits = 0;
  constexpr bool has(Word mask) const { return (bits & mask) == mask; }
  constexpr void set(Word mask, bool on) { bits = on ? Word(bits | mask) : Word(bits & ~mask); }
  bool operator==(const FlagSet&) const = default;
};

}  // namespace dwgforge
