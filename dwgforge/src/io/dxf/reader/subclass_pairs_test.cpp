// The look-ups over an object's pairs filed by subclass, the hexadecimal chunk text
// of binary extended data and the optional mode/factor/value triple.
#include "io/dxf/reader/subclass_pairs.h"

#include <gtest/gtest.h>

#include "io/dxf/reader/binary_chunk_text.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

// Goes through the real gathering step, so these tests check filing and look-up together.
DxfSubclassPairs filed_pairs(const std::vector<SubclassPair>& pairs) { return gather_subclass_pairs(pairs); }

TEST(DxfSubclassPairs, GatheringTakesTheCommonValuesOutAndKeepsFileOrder) {
  // The reactor's 330 stands before the owner's, AcDbA comes twice with AcDbB between, and the
  // last code 5 stands under a marker; each of these puts one gathering rule to the test.
  const DxfSubclassPairs m = filed_pairs({{5, "1A"}, {102, "{ACAD_REACTORS"}, {330, "2B"}, {102, "}"},
                                    {102, "{ACAD_XDICTIONARY"}, {360, "3C"}, {102, "}"}, {330, "4D"}, {70, "9"},
                                    {100, "AcDbA"}, {330, "5E"}, {90, "1"}, {100, "AcDbB"}, {90, "2"},
                                    {100, "AcDbA"}, {90, "3"}, {5, "6F"}});
  EXPECT_EQ(m.handle, 0x6Fu);  // every code 5 counts, the last wins
  // Neither 2B, which is inside the reactor group, nor 5E, which follows a marker, may take this
  // place.
  EXPECT_EQ(m.owner, 0x4Du);
  EXPECT_EQ(m.reactors, std::vector<Handle>{0x2B});
  EXPECT_EQ(m.xdictionary, std::optional<Handle>(0x3C));
  EXPECT_EQ(subclass_int(m, "", 70), 9);  // before the first marker
  // A 330 after a marker is the object's own; a marker met twice keeps one list.
  EXPECT_EQ(subclass_handle(m, "AcDbA", 330), 0x5Eu);
  // The 2 filed under AcDbB in between must not show up, and the second run comes after the first.
  EXPECT_EQ(subclass_values(m, "AcDbA", 90), (std::vector<std::string_view>{"1", "3"}));
  EXPECT_EQ(subclass_int(m, "AcDbB", 90), 2);
  // Marker names are compared exactly, so another letter case is another subclass.
  EXPECT_FALSE(has_subclass(m, "acdba"));
  EXPECT_TRUE(has_subclass(m, "AcDbB"));
  // An empty marker before any other names no subclass yet; after one it does not
  // bring the owner back.
  EXPECT_EQ(filed_pairs({{100, ""}, {330, "7A"}}).owner, 0x7Au);
  // The empty marker sends later pairs to the list under the empty text, but a non-empty one has
  // been read by then, so the 330 is filed and the owner stays unset.
  const DxfSubclassPairs back = filed_pairs({{100, "AcDbA"}, {100, ""}, {330, "7A"}});
  EXPECT_EQ(back.owner, kNoHandle);
  EXPECT_EQ(subclass_handle(back, "", 330), 0x7Au);
}

TEST(DxfSubclassPairs, LastValueLookupsAndTheirDefaults) {
  const DxfSubclassPairs m = filed_pairs({{100, "S"}, {90, "3"}, {90, "5"}, {40, "1.5"}, {40, " 2.5 "}, {301, "  a "},
                                    {301, "  name "}, {330, "1F"}, {330, "2E"}, {91, "12abc"}, {92, "1.5"},
                                    {93, " 7 x"}, {94, "+7"}, {95, "-"}, {96, "2147483648"}, {97, " -12 "}});
  EXPECT_EQ(subclass_int(m, "S", 90), 5);
  EXPECT_DOUBLE_EQ(subclass_real(m, "S", 40), 2.5);
  EXPECT_EQ(subclass_text(m, "S", 301), "  name ");  // text codes are never trimmed
  EXPECT_EQ(subclass_handle(m, "S", 330), 0x2Eu);
  // Each code holds one odd text: trailing letters, a fraction, a blank inside, a plus sign, a
  // sign alone, one above the 32-bit maximum, and blanks around a good number. Only the plus sign
  // and the outer blanks are accepted.
  struct Case {
    std::int32_t code;
    std::int32_t value;
  };
  for (const Case c : {Case{91, 0}, Case{92, 0}, Case{93, 0}, Case{94, 7}, Case{95, 0}, Case{96, 0}, Case{97, -12}})
    EXPECT_EQ(subclass_int(m, "S", c.code), c.value) << c.code;
  // An object without the subclass: every look-up gives its default.
  EXPECT_EQ(subclass_int(m, "T", 90), 0);
  EXPECT_EQ(subclass_real(m, "T", 40), 0.0);
  EXPECT_EQ(subclass_text(m, "T", 301), "");
  EXPECT_EQ(subclass_handle(m, "T", 330), kNoHandle);
  EXPECT_TRUE(subclass_values(m, "T", 90).empty());
  // Null, not an empty list, tells a caller that the object has no such marker.
  EXPECT_EQ(loft_subclass_pairs(m), nullptr);
}

TEST(DxfSubclassPairs, TrimmingFollowsTheCodesValueType) {
  // One code of each sort: 1 and 1000 hold text, 90 and 1071 numbers, and 155 has no known type
  // and so stays as stored.
  const DxfSubclassPairs m = filed_pairs({{100, "S"}, {1, " t "}, {90, " 4 "}, {155, " u "}, {1071, " 8 "}, {1000, " x "}});
  EXPECT_EQ(subclass_values(m, "S", 1).front(), " t ");
  EXPECT_EQ(subclass_values(m, "S", 90).front(), "4");
  EXPECT_EQ(subclass_values(m, "S", 155).front(), " u ");  // outside every published range
  EXPECT_EQ(subclass_values(m, "S", 1071).front(), "8");
  EXPECT_EQ(subclass_values(m, "S", 1000).front(), " x ");
}

TEST(DxfSubclassPairs, PointsAndOrientations) {
  DxfSubclassPairs m = filed_pairs({{100, "G"}, {140, "1"}, {150, "2"}, {160, "3"}, {1010, "4"}});
  EXPECT_EQ(subclass_orientation(m, "G"), (Vector3{1, 2, 3}));
  // There is no 1020 or 1030, so y and z fall back to 0.
  EXPECT_EQ(subclass_point(m, "G", 1010), (Vector3{4, 0, 0}));
  EXPECT_EQ(subclass_point(m, "G", 140), (Vector3{1, 2, 3}));
  // A 141 that is not a number still takes the 141 branch; z keeps 160.
  m.add("G", 141, "x");
  EXPECT_EQ(subclass_orientation(m, "G"), (Vector3{1, 0, 3}));
  m.add("G", 142, "9");
  // The choice for z is made apart from the one for y: a 142 now replaces 160, while y stays at
  // the 0 of its bad 141.
  EXPECT_EQ(subclass_orientation(m, "G"), (Vector3{1, 0, 9}));
  m.add("AcDbShLoft", 90, "1");
  ASSERT_NE(loft_subclass_pairs(m), nullptr);
  EXPECT_EQ(loft_subclass_pairs(m)->size(), 1u);
}

TEST(DxfSubclassPairs, ListConversions) {
  const std::vector<std::string_view> counts{"3", "", "-1", "+2"};
  // The empty and the negative text become 0 and hold their places; the integer list below drops
  // the bad entries instead and gets shorter.
  EXPECT_EQ(parse_count_list(counts), (std::vector<std::uint64_t>{3, 0, 0, 2}));
  EXPECT_EQ(parse_int_list({"3", "", "-1", "a"}), (std::vector<std::int32_t>{3, -1}));
  EXPECT_EQ(parse_real_list({"1", "bad", "5e0"}), (std::vector<double>{1, 5}));
  EXPECT_EQ(parse_handle_list({"1A", "ZZ", "2B"}), (std::vector<Handle>{0x1A, 0, 0x2B}));
  // The third x has no y and is dropped, while the bad second x becomes 0 and its y of 5 is kept.
  const auto points = parse_point2_list({"1", "x", "3"}, {"4", "5"});
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1], (Vector2{0, 5}));
  EXPECT_EQ(take_texts({"a", "b"}, 5), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(take_texts({"a", "b"}, 0).empty());
  EXPECT_EQ(parse_unsigned_text("18446744073709551615"), std::optional<std::uint64_t>(UINT64_MAX));
  // One above the largest 64-bit value must be refused, not wrapped to 0.
  EXPECT_EQ(parse_unsigned_text("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_unsigned_text("-0"), std::nullopt);
  EXPECT_EQ(parse_signed_text("-2147483648"), std::optional<std::int32_t>(INT32_MIN));
  EXPECT_EQ(parse_short_text("40000"), std::nullopt);
}

// Reals are decimal numbers only: the words a pair's own value parse takes for the
// infinities and not-a-number give the default here, as any other word does.
TEST(DxfSubclassPairs, RealsAreDecimalNumbersOnly) {
  // Code 43 shows that the stricter rule still takes a number without a leading digit and with an
  // exponent: -.5e1 is -5.
  const DxfSubclassPairs m = filed_pairs({{100, "S"}, {40, "nan"}, {41, "-inf"}, {42, " +Infinity "}, {43, " -.5e1 "},
                                          {1011, "inf"}, {1021, "2"}, {1011, "3"}, {1021, "NaN"}});
  EXPECT_EQ(subclass_real(m, "S", 40), 0.0);
  EXPECT_EQ(subclass_real(m, "S", 41), 0.0);
  EXPECT_EQ(subclass_real(m, "S", 42), 0.0);
  EXPECT_EQ(subclass_real(m, "S", 43), -5.0);
  EXPECT_EQ(parse_real_list({"1", "nan", "INF", "-infinity", "2"}), (std::vector<double>{1, 2}));
  // A refused coordinate becomes 0 without dropping its point, so the other coordinate of the pair
  // survives.
  EXPECT_EQ(parse_point2_list(subclass_values(m, "S", 1011), subclass_values(m, "S", 1021)),
            (std::vector<Vector2>{{0, 2}, {3, 0}}));
  EXPECT_EQ(pair_real("nan"), 0.0);
  // The cursor hands its text over untrimmed and unchecked, so this shows that the refusal sits in
  // the shared parse.
  EXPECT_EQ(subclass_cursor(m, "S").next_real(41), 0.0);
}

TEST(DxfBinaryChunkText, ChunksOfTwoWithBadOnesSkipped) {
  struct Case {
    std::string_view text;
    std::vector<std::uint8_t> bytes;
  };
  // Text is taken two characters at a time and a bad pair gives no byte: "0G12" leaves only 0x12.
  // A single last character counts as a low digit, and a plus before a digit is accepted. The last
  // literal is split because a hexadecimal escape would otherwise run on into the 01.
  const Case cases[] = {
      {"0A1f", {0x0A, 0x1F}}, {"ABC", {0xAB, 0x0C}}, {"0G12", {0x12}}, {"", {}},     {"+F+F", {0x0F, 0x0F}},
      {"7", {0x07}},          {"0AZZFF", {0x0A, 0xFF}}, {"-1", {}},  {"\xC3\xA9" "01", {0x01}},
  };
  for (const Case& c : cases) {
    BinaryChunkDecoder d(c.text);
    std::vector<std::uint8_t> got;
    while (auto b = next_binary_chunk_byte(d)) got.push_back(*b);
    EXPECT_EQ(got, c.bytes) << c.text;
    // The whole-text conversion must agree with the byte-by-byte decoder on every case.
    EXPECT_EQ(hex_pairs(c.text), c.bytes) << c.text;  // the 1004 value of extended data
  }
}

TEST(DxfModeFactorValue, OptionalTripleLeavesTheOtherPairForTheCaller) {
  struct Case {
    std::string text;
    ModeFactorValue expected;
    std::optional<std::int32_t> next_code;  // the pair the caller reads next
  };
  // The 95 is taken after mode 1 but left for the caller after mode 2, and a missing factor stays
  // 1.0. A mode of 300 comes out as 44, which is 300 - 256, while 70000, beyond 16 bits, gives 0.
  const Case cases[] = {
      {"278\n1\n460\n0.75\n95\n5\n0\nX\n", {1, 0.75, 5}, 0},
      {"278\n1\n70\n4\n", {1, 1.0, std::nullopt}, 70},
      {"278\n2\n460\n0.5\n95\n5\n", {2, 0.5, std::nullopt}, 95},
      {"278\n300\n460\n1\n", {44, 1.0, std::nullopt}, std::nullopt},
      {"278\n70000\n460\n2\n", {0, 2.0, std::nullopt}, std::nullopt},
      {"90\n1\n", {0, 1.0, std::nullopt}, 90},
      {"", {0, 1.0, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto reader = make_recording_reader(make_text_reader(c.text));
    auto read = read_mode_factor_value(*reader, 278, 460, 95);
    ASSERT_TRUE(std::holds_alternative<ModeFactorValue>(read)) << c.text;
    EXPECT_EQ(std::get<ModeFactorValue>(read), c.expected) << c.text;
    // Reading on shows that the first pair outside the triple was not lost.
    PairRead next = reader->read_pair();
    EXPECT_EQ(next.pair ? std::optional<std::int32_t>(next.pair->code) : std::nullopt, c.next_code) << c.text;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
