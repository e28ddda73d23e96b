/*
 * Checks the conversions between property list forms by building styles in memory and comparing
 * single entries, with no file read. The cases cover an empty list, a 24-entry list and lists of
 * other lengths.
 */
#include "objects/visual_style.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

using P = PropertyValue;

TEST(VisualStyle, EmptyRecordForms) {
  const VisualStyle empty;
  const auto l24 = empty.properties_24();
  ASSERT_EQ(l24.size(), 24u);
  // No bit of face_modifiers is set, so both defaults come out negated.
  EXPECT_EQ(l24[0].value, P::of_double(-0.6));
  EXPECT_EQ(l24[1].value, P::of_double(-30.0));
  EXPECT_EQ(l24[18].value, P::int16(0));
  EXPECT_EQ(l24[23].value, P::of_double(0.0));
  // Bit 0 alone turns entry 0 positive and leaves entry 1 negative.
  VisualStyle with_bit = empty;
  with_bit.face_modifiers = 1;
  EXPECT_EQ(with_bit.properties_24()[0].value, P::of_double(0.6));
  EXPECT_EQ(with_bit.properties_24()[1].value, P::of_double(-30.0));
  const auto post = VisualStyle::post2010_properties({});
  ASSERT_EQ(post.size(), 30u);
  EXPECT_EQ(post[26].value, P::of_text("strokes_ogs.tif"));
  EXPECT_EQ(post[23].operation, 0);
}

TEST(VisualStyle, TwentyFourEntriesCarryOver) {
  VisualStyle s;
  s.face_lighting_model = -2;
  // Turns the defaults into a stored 24-entry list, so later calls take the carry-over path. The
  // list has no entry for the lighting model, and the -2 expected below can come only from the
  // field.
  s.properties = s.properties_24();
  // Entry 5 goes to place 11, and its operation code 0 must travel with it.
  s.properties[5] = {P::int32(45), 0};
  const auto l28 = s.properties_28();
  EXPECT_EQ(l28[4].value, P::of_double(0.6));  // absolute value of the stored -0.6
  EXPECT_EQ(l28[5].value, P::of_double(30.0));
  EXPECT_EQ(l28[11].value, P::int32(45));
  EXPECT_EQ(l28[11].operation, 0);
  EXPECT_EQ(l28[0].value, P::int32(-2));
  EXPECT_EQ(s.properties_24(), s.properties);  // unchanged

  // The default at place 11 is an Int32, so reals are cut toward zero and held to the 32-bit
  // range.
  s.properties[5] = {P::of_double(2.7), 1};
  EXPECT_EQ(s.properties_28()[11].value, P::int32(2));
  s.properties[5] = {P::of_double(1e12), 1};
  EXPECT_EQ(s.properties_28()[11].value, P::int32(2147483647));
  s.properties[17] = {P::int16(3), 1};  // to a Bool destination
  EXPECT_EQ(s.properties_28()[24].value, P::of_bool(true));
  // Entry 2 goes to place 6, whose default is a colour.
  s.properties[2] = {P::of_text("x"), 1};  // non-numeric: copied with its own kind
  EXPECT_EQ(s.properties_28()[6].value, P::of_text("x"));
}

TEST(VisualStyle, OtherCounts) {
  VisualStyle s;
  s.edge_style = 9;
  // Ten entries fill places 0 to 9. Place 8 receives 108 from the list, then the field's 9
  // replaces it.
  for (int i = 0; i < 10; ++i) s.properties.push_back({P::int32(100 + i), 1});
  auto l28 = s.properties_28();
  EXPECT_EQ(l28[9].value, P::int32(109));
  EXPECT_EQ(l28[10].value, P::of_color(Color::by_block()));  // default
  EXPECT_EQ(l28[8].value, P::int32(9));                      // from the record
  // Entries 10 to 39 become 7. Forty is enough for the 28-entry form but short of 58, so the
  // trailing entries are still defaults.
  s.properties.resize(40, {P::int32(7), 1});
  EXPECT_EQ(s.properties_28()[27].value, P::int32(7));
  EXPECT_EQ(VisualStyle::post2010_properties(s.properties)[0].value, P::of_bool(false));
  // Entries 40 to 57 become 8, and trailing entry 29 is entry 57 of the whole list.
  s.properties.resize(58, {P::int32(8), 1});
  EXPECT_EQ(VisualStyle::post2010_properties(s.properties)[29].value, P::int32(8));
}

}  // namespace
}  // namespace dwgforge
