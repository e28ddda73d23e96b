/*
 * Checks that property values compare by content and copy to full depth, nested vectors, kept text
 * bytes and whole streams included.
 */
#include "compound_file/property_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace dwgforge {
namespace {

using KindPropertySet = CompoundPropertyValue::Kind;

CompoundPropertyValue of(KindPropertySet kind) {
  CompoundPropertyValue v;
  v.kind = kind;
  return v;
}

TEST(PropertySet, ValuesCopyToFullDepth) {
  EXPECT_EQ(of(KindPropertySet::Empty), of(KindPropertySet::Empty));
  EXPECT_NE(of(KindPropertySet::Empty), of(KindPropertySet::Null));

  // A vector of vectors, whose second level is what a shallow copy would share: writing 7 into
  // `copy.values[1].values[0]` must leave the 0 in `outer`.
  CompoundPropertyValue inner = of(KindPropertySet::Vector);
  inner.element_type = 3;
  inner.values = {of(KindPropertySet::I32), of(KindPropertySet::Null)};
  CompoundPropertyValue outer = of(KindPropertySet::Vector);
  outer.element_type = 0x100C;
  outer.values = {inner, inner};
  CompoundPropertyValue copy = outer;
  EXPECT_EQ(copy, outer);
  copy.values[1].values[0].signed_value = 7;
  EXPECT_NE(copy, outer);
  EXPECT_EQ(outer.values[1].values[0].signed_value, 0);
  EXPECT_EQ(copy.values[0].element_type, 3);

  CompoundPropertyValue ansi = of(KindPropertySet::AnsiString);
  ansi.text = "abc";
  ansi.code_page = 1252;
  ansi.original_value = "xyz";  // not the encoding of text: kept as it is
  ansi.bytes = {0x78, 0x79};
  const CompoundPropertyValue ansi_copy = ansi;
  EXPECT_EQ(ansi_copy.original_value, "xyz");
  EXPECT_EQ(ansi_copy, ansi);

  // Equality cannot prove this copy, as a NaN is unequal even to itself, so the bytes of the two
  // doubles are compared instead.
  CompoundPropertyValue f = of(KindPropertySet::F64);
  f.f64 = std::nan("1");
  const CompoundPropertyValue f_copy = f;
  EXPECT_EQ(std::memcmp(&f.f64, &f_copy.f64, sizeof(double)), 0);  // bit for bit
  EXPECT_NE(f, f_copy);                                            // yet a NaN equals nothing

  // The same holds one level up: the copy must carry the set, its class id and its property 2.
  CompoundPropertySetStream stream;
  stream.sets.push_back({ClassId{}, {{2, of(KindPropertySet::Dictionary)}}});
  EXPECT_EQ(CompoundPropertySetStream(stream), stream);
}

}  // namespace
}  // namespace dwgforge
