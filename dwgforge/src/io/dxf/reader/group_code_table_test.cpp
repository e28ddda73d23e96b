// The known-code table: listed codes yield themselves, every other code -9999, the
// ends of the 32-bit range included; a pair read from DXF carries its known code.
#include "io/dxf/reader/group_code_table.h"

#include <gtest/gtest.h>

#include <limits>

#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dxf {
namespace {

TEST(DxfGroupCodeTable, ListedAndUnlistedCodes) {
  struct Case {
    std::int32_t code;
    bool listed;
  };
  const Case cases[] = {
      {-6, true},    {-1, true},    {0, true},     {3, true},     {4, false},    {6, false},    {7, true},
      {19, false},   {29, false},   {59, false},   {63, false},   {79, true},    {80, false},   {101, true},
      {102, false},  {149, true},   {150, false},  {179, true},   {180, false},  {210, true},   {211, false},
      {270, true},   {370, true},   {371, false},  {390, true},   {410, true},   {411, false},  {481, true},
      {482, false},  {998, false},  {999, true},   {1005, true},  {1006, false}, {1033, true},  {1042, true},
      {1043, false}, {1069, false}, {1071, true},  {1072, false}, {-7, false},
      {std::numeric_limits<std::int32_t>::min(), false}, {std::numeric_limits<std::int32_t>::max(), false},
      {std::numeric_limits<std::int32_t>::max() - 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(known_group_code(c.code), c.listed ? c.code : kUnlistedGroupCode) << c.code;
  int listed = 0;
  for (std::int32_t code = -6; code <= 1071; ++code) listed += known_group_code(code) == code ? 1 : 0;
  EXPECT_EQ(listed, 304);
}

TEST(DxfGroupCodeTable, PairsCarryTheirKnownCode) {
  // An unlisted code is no error: the pair keeps its value.
  const DxfPair unlisted = parse_group_value(5, "2A");
  EXPECT_EQ(unlisted.code, 5);
  EXPECT_EQ(unlisted.code_kind, kUnlistedGroupCode);
  EXPECT_EQ(unlisted.text, "2A");
  EXPECT_EQ(parse_group_value(10, "1.5").code_kind, 10);
}

}  // namespace
}  // namespace dwgforge::io::dxf
