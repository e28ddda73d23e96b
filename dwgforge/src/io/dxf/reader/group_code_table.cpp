/*
 * Tells whether a group code is listed with one array lookup. The inclusive ranges are expanded at
 * compile time into a table with a slot for each code from -6 to 1071, holding the code itself or
 * -9999 in a gap. A static assertion ties the ranges to the expected count, so changing them means
 * changing that number too.
 */
#include "io/dxf/reader/group_code_table.h"

#include <array>

namespace dwgforge::io::dxf {
namespace {

constexpr std::int32_t kFirstCode = -6;
constexpr std::int32_t kLastCode = 1071;
constexpr std::size_t kTableSize = kLastCode - kFirstCode + 1;  // 1078

struct CodeRange {
  std::int32_t first, last;
};

// The listed codes, as inclusive ranges.
constexpr CodeRange kListed[] = {
    {-6, 3},     {7, 18},     {20, 28},    {30, 58},    {60, 62},    {66, 79},    {90, 101},   {110, 112},
    {120, 122},  {130, 132},  {140, 149},  {160, 179},  {210, 210},  {220, 220},  {230, 230},  {270, 370},
    {380, 380},  {390, 390},  {400, 410},  {420, 420},  {430, 430},  {440, 440},  {450, 481},  {999, 1005},
    {1010, 1013}, {1020, 1023}, {1030, 1033}, {1040, 1042}, {1070, 1071},
};

constexpr std::array<std::int32_t, kTableSize> make_table() {
  std::array<std::int32_t, kTableSize> t{};
  // Zero cannot stand for an empty slot, because 0 is itself a listed code.
  for (std::int32_t& v : t) v = kUnlistedGroupCode;
  for (const CodeRange& r : kListed)
    for (std::int32_t c = r.first; c <= r.last; ++c) t[static_cast<std::size_t>(c - kFirstCode)] = c;
  return t;
}

constexpr std::array<std::int32_t, kTableSize> kKnownCodes = make_table();

constexpr std::size_t listed_count() {
  std::size_t n = 0;
  for (std::int32_t v : kKnownCodes) n += v != kUnlistedGroupCode ? 1 : 0;
  return n;
}
static_assert(listed_count() == 304);

}  // namespace

std::int32_t known_group_code(std::int32_t code) {
  // Wrapping arithmetic: codes below -6 become large unsigned indices.
  const std::uint32_t index = static_cast<std::uint32_t>(code) - static_cast<std::uint32_t>(kFirstCode);
  // Code -6 gives index 0 and 1071 gives 1077, while -7 wraps to 4294967295 and fails the bound.
  return index < kTableSize ? kKnownCodes[index] : kUnlistedGroupCode;
}

}  // namespace dwgforge::io::dxf
