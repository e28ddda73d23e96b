// Line styles built from parts: the take operations over typed pairs, the stroke
// pattern, the definition and component readers, and whole objects read from DXF,
// written back (text and binary) and read again equal.
#include "io/dxf/reader/line_style_reader.h"

#include <gtest/gtest.h>

#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;

// Each text goes through parse_group_value, so its group code decides its type just as for pairs
// read from a file, and the tests never build typed values by hand here.
std::vector<DxfPair> ls_typed(const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  std::vector<DxfPair> out;
  for (const auto& [code, text] : pairs) out.push_back(parse_group_value(code, text));
  return out;
}

// Puts every pair under one marker; a test that needs pairs under another marker appends them
// itself, as the first test does.
std::vector<SemanticProperty> ls_props(std::string_view subclass, const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  std::vector<SemanticProperty> out;
  for (const DxfPair& p : ls_typed(pairs)) out.push_back(semantic_property_from_pair(subclass, p));
  return out;
}

// The list starts with seven entries. The single take removes the 90 holding 1 and leaves six; the
// take of all removes 3 and 5 and leaves four.
TEST(DxfLineStyleTakes, TakesRemoveWhatTheyFind) {
  std::vector<SemanticProperty> list = ls_props("AcDbLSDefinition", {{90, "1"}, {41, "2"}, {90, "3"}, {41, "4"}, {90, "5"}});
  list.push_back(semantic_property_from_pair("", parse_group_value(90, "9")));
  // The marker is compared with its letter case: this 90 differs from the wanted one only in case
  // and must survive both takes.
  list.push_back(semantic_property_from_pair("ACDBLSDEFINITION", parse_group_value(90, "8")));
  EXPECT_EQ(as_int32(take_first_value(list, "AcDbLSDefinition", 90)), 1);
  EXPECT_EQ(list.size(), 6u);
  const DxfValueList all = take_all_values(list, "AcDbLSDefinition", 90);
  ASSERT_EQ(all.size(), 2u);
  // Values come back in file order, so the second of the remaining two is 5, not 3.
  EXPECT_EQ(as_int32(all[1]), 5);
  ASSERT_EQ(list.size(), 4u);  // the others in their order
  EXPECT_EQ(list[0].code, 41);
  EXPECT_EQ(list[1].code, 41);
  EXPECT_EQ(list[2].subclass, "");
  // The list still holds two 90s under other markers and no 92, so a take that finds nothing
  // yields no value rather than a default.
  EXPECT_EQ(take_first_value(list, "AcDbLSDefinition", 92), std::nullopt);
  // Readers may pop past the end of a shorter list; that has to give no value instead of touching
  // an empty deque.
  DxfValueList empty;
  EXPECT_EQ(pop_front_value(empty), std::nullopt);
}

// Only the kind and the given numbers are set, the other members keep their defaults, so a result
// can be compared with the whole value by equality.
SemanticValue sv(SemanticValue::Kind kind, std::int64_t integer = 0, double real = 0.0) {
  SemanticValue v;
  v.kind = kind;
  v.integer = integer;
  v.real = real;
  return v;
}

SemanticValue sv_bytes(std::vector<std::uint8_t> bytes) {
  SemanticValue v = sv(SemanticValue::Kind::Binary);
  v.bytes = std::move(bytes);
  return v;
}

// A conversion never fails: a value of a kind it does not accept gives the neutral result, which
// is 0, false, empty text or the caller's default.
TEST(DxfLineStyleTakes, Conversions) {
  using K = SemanticValue::Kind;
  EXPECT_EQ(as_int32(sv(K::Byte, 200)), 200);
  EXPECT_EQ(as_int32(sv(K::Int16, -2)), -2);
  // The value 5 would fit in 32 bits, yet the kind alone decides, so a 64-bit value gives 0; the
  // same holds for the real and the bool below.
  EXPECT_EQ(as_int32(sv(K::Int64, 5)), 0);
  EXPECT_EQ(as_int32(sv(K::Double, 0, 2.0)), 0);
  EXPECT_EQ(as_int32(sv(K::Bool, 1)), 0);
  EXPECT_TRUE(as_bool(sv(K::Int32, 5)));
  EXPECT_FALSE(as_bool(sv(K::Double, 0, 1.0)));
  // A negative count must become 0 before it turns unsigned, or -5 would be an enormous size.
  EXPECT_EQ(as_count(sv(K::Int32, -5)), 0u);
  EXPECT_EQ(as_real(std::nullopt, 1.0), 1.0);
  EXPECT_EQ(as_text(sv(K::Int32, 1)), "");
  // Twenty bytes are cut to the sixteen of the array, and three bytes leave the other thirteen at
  // zero.
  const auto a = as_bytes16(sv_bytes(std::vector<std::uint8_t>(20, 7))), b = as_bytes16(sv_bytes({1, 2, 3}));
  EXPECT_EQ(a[15], 7);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[3], 0);
  // Typing by group code.
  EXPECT_EQ(semantic_property_from_pair("", parse_group_value(280, "300")).value, sv(K::Byte, 44));
  // Text that is no number still gives a value of the code's own kind, here a 16-bit zero.
  EXPECT_EQ(semantic_property_from_pair("", parse_group_value(70, "abc")).value, sv(K::Int16, 0));
  // Only 0A comes out: neither the pair ZZ, which is not hexadecimal, nor the single digit at the
  // end yields a byte.
  EXPECT_EQ(semantic_property_from_pair("", parse_group_value(310, "0aZZ1")).value, sv_bytes({0x0A}));
  SemanticValue handle = sv(K::Handle);
  // Handle text is hexadecimal, so 1F is 31, and it is stored in the handle member, not in the
  // integer.
  handle.handle = 0x1F;
  EXPECT_EQ(semantic_property_from_pair("", parse_group_value(330, "1F")).value, handle);
}

// Each stroke field has its own list of values, and stroke number k takes the k-th value of each
// list; the 93 alone says how many strokes there are.
TEST(DxfLineStyleStrokePattern, CountedStrokesFromParallelLists) {
  constexpr std::string_view s = "AcDbLSStrokePatternComponent";
  // There is no 93 here, so the count is 0 although values for a stroke are present.
  std::vector<SemanticProperty> list = ls_props(s, {{43, "1"}, {44, "2"}, {292, "1"}, {94, "3"}, {41, "5"}, {41, "6"}});
  LsStrokePattern none = read_ls_stroke_pattern(list, s);
  EXPECT_TRUE(none.strokes.empty());
  EXPECT_EQ(none.real_41, 5.0);
  ASSERT_EQ(list.size(), 1u);  // the stroke codes are gone all the same; the second 41 stays
  EXPECT_EQ(list[0].code, 41);

  // Three strokes, but only two 43s: the third stroke gets the default 0.0 for that field and
  // still its own 44, which is 6.
  list = ls_props(s, {{93, "3"}, {43, "1"}, {43, "2"}, {44, "4"}, {44, "5"}, {44, "6"}, {281, "7"}});
  LsStrokePattern three = read_ls_stroke_pattern(list, s);
  ASSERT_EQ(three.strokes.size(), 3u);
  EXPECT_EQ(three.strokes[2].real_43, 0.0);
  EXPECT_EQ(three.strokes[2].real_44, 6.0);
  // The 281 was given as 7 and comes out as 3; in the next case 4 comes out as 0. These are the
  // two lowest bits of each number.
  EXPECT_EQ(three.value_281, 3);
  EXPECT_TRUE(list.empty());

  list = ls_props(s, {{93, "1"}, {44, "1"}, {44, "2"}, {281, "4"}, {292, "2"}});
  LsStrokePattern one = read_ls_stroke_pattern(list, s);
  ASSERT_EQ(one.strokes.size(), 1u);
  // The 292 was given as 2, so a flag value other than 1 also counts as set.
  EXPECT_TRUE(one.strokes[0].flag_292);
  EXPECT_EQ(one.value_281, 0);
  EXPECT_TRUE(list.empty());  // the extra 44 is dropped

  // A count of zero and a negative one both mean no strokes, even with a 43 waiting to be used.
  for (const char* n : {"0", "-4"}) {
    list = ls_props(s, {{93, n}, {43, "1"}});
    EXPECT_TRUE(read_ls_stroke_pattern(list, s).strokes.empty()) << n;
  }
  // A damaged count is not allocated: strokes past every list are defaults.
  list = ls_props(s, {{93, "2000000000"}, {43, "1"}});
  // The test asks only for an upper bound, so the exact number of default strokes stays the
  // reader's choice.
  EXPECT_LE(read_ls_stroke_pattern(list, s).strokes.size(), 1024u);
}

// The handle is passed apart from the pairs, as read_ls_object expects, so no test body carries a
// code 5 pair.
LsObject read_named(std::string_view name, const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  return read_ls_object(name, ls_typed(pairs), 0x70);
}

// Covers what each kind of object takes, the defaults of absent fields, and which pairs are left
// over.
TEST(DxfLineStyleObjects, DefinitionAndComponents) {
  const LsObject bare = read_named("LSDEFINITION", {{330, "C"}, {100, "AcDbLSDefinition"}, {1, "Dashes"}});
  const auto& d = std::get<LsDefinition>(bare.body);
  // The 330 stands before the first subclass marker, and there it names the owner.
  EXPECT_EQ(bare.owner_handle, 0xCu);
  EXPECT_EQ(d.text_1, "Dashes");
  EXPECT_EQ(d.real_40, 0.0);
  EXPECT_EQ(d.bytes_310, (std::array<std::uint8_t, 16>{}));
  EXPECT_TRUE(bare.remaining_pairs.empty());

  // The name is given in lower case and has to be recognised all the same; dxf_name then returns
  // it in upper case.
  const LsObject twice = read_named("lsdefinition", {{100, "AcDbLSDefinition"}, {90, "1"}, {90, "2"},
                                                     {310, "0102030405060708090A0B0C0D0E0F101112"}, {100, "Other"},
                                                     {1, "x"}});
  EXPECT_EQ(std::get<LsDefinition>(twice.body).value_90, 1);
  // The chunk has eighteen bytes. The sixteenth, 0x10, is the last one kept, and the two cut off
  // do not come back as a remaining pair.
  EXPECT_EQ(std::get<LsDefinition>(twice.body).bytes_310[15], 0x10);
  // What remains is the second 90, since a single field takes only the first, and the 1 that
  // stands under another marker.
  ASSERT_EQ(twice.remaining_pairs.size(), 2u);
  EXPECT_EQ(twice.remaining_pairs[0].subclass, "AcDbLSDefinition");
  EXPECT_EQ(twice.remaining_pairs[1].subclass, "Other");
  EXPECT_EQ(twice.dxf_name(), "LSDEFINITION");

  const LsObject symbol = read_named("LSSYMBOLCOMPONENT", {{100, "AcDbLSSymbolComponent"}, {91, "3"}, {280, "300"}});
  const auto& c = std::get<LsComponent>(symbol.body);
  EXPECT_EQ(c.kind, LsComponentKind::Symbol);
  // An absent 40 is 1.0 in a component, while in the definition above it is 0.0.
  EXPECT_EQ(c.real_40, 1.0);
  // The 280 is typed as a byte, so 300 keeps its low eight bits: 300 - 256 = 44.
  EXPECT_EQ(c.value_280, 44);
  EXPECT_EQ(std::get<LsSymbolData>(c.data).real_41, 1.0);
  EXPECT_TRUE(symbol.remaining_pairs.empty());  // the 91 is taken and not kept

  const auto compound = [](const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
    return std::get<LsCompoundData>(std::get<LsComponent>(read_named("LSCOMPOUNDCOMPONENT", pairs).body).data).entries;
  };
  // A compound has no count: the longer list sets the number of entries. Three 41s and two 340s
  // give three entries, the last with no handle.
  const auto three = compound({{100, "AcDbLSCompoundComponent"}, {41, "1"}, {340, "A"}, {41, "2"}, {340, "B"}, {41, "3"}});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2].handle_340, kNoHandle);
  const auto two = compound({{100, "AcDbLSCompoundComponent"}, {41, "1"}, {340, "A"}, {340, "B"}});
  ASSERT_EQ(two.size(), 2u);
  // Here the handles are the longer list, and the entry without a 41 gets 0.0, not the 1.0 used
  // for an absent scale elsewhere.
  EXPECT_EQ(two[1].real_41, 0.0);

  const LsObject point = read_named("LSPOINTCOMPONENT", {{100, "AcDbLSPointComponent"}, {93, "2"}, {340, "5"},
                                                         {341, "A"}, {341, "B"}, {341, "C"}, {43, "0.5"}});
  const auto& symbols = std::get<LsPointData>(std::get<LsComponent>(point.body).data);
  // The 93 limits the symbols to two, so the third 341 is dropped, and it is not among the
  // remaining pairs either.
  ASSERT_EQ(symbols.symbols.size(), 2u);
  EXPECT_EQ(symbols.handle_340, 5u);
  EXPECT_EQ(symbols.symbols[1].handle_341, 0xBu);
  EXPECT_EQ(symbols.symbols[0].real_43, 0.5);
  EXPECT_TRUE(point.remaining_pairs.empty());
  // Without a count no symbol is built, and the symbols' pairs are gone all the same.
  const LsObject uncounted = read_named("LSPOINTCOMPONENT", {{100, "AcDbLSPointComponent"}, {341, "A"}, {290, "1"},
                                                             {92, "3"}, {43, "0.5"}, {96, "2"}, {310, "0102030405060708"}});
  const auto& none = std::get<LsComponent>(uncounted.body);
  EXPECT_TRUE(std::get<LsPointData>(none.data).symbols.empty());
  EXPECT_TRUE(uncounted.remaining_pairs.empty());
  // Eight bytes fill the front of the array and the rest stays zero.
  EXPECT_EQ(none.bytes_310, (std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8}));

  // An internal component shares the stroke pattern reader: 92, 93 and 94 go into the pattern,
  // while 96 and 98 are left by it for the component's own fields.
  const LsObject internal = read_named("LSINTERNALCOMPONENT", {{100, "AcDbLSInternalComponent"}, {92, "4"}, {96, "6"},
                                                               {297, "0"}, {98, "8"}, {93, "1"}, {94, "9"}});
  const auto& in = std::get<LsInternalData>(std::get<LsComponent>(internal.body).data);
  EXPECT_EQ(in.pattern.value_92, 4);
  EXPECT_EQ(in.pattern.strokes.at(0).value_94, 9);
  EXPECT_EQ(in.value_96, 6);
  EXPECT_EQ(in.value_98, 8);
}

// The first object has one 330 inside its reactor group and one outside it as owner, a second 90
// that no field takes, and extended data after its body. The stroke pattern writes its two strokes
// one after the other, so the reader must pair up the values by position.
const Pairs kLineStyleObjects = {
    {0, "LSDEFINITION"}, {5, "50"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
    {100, "AcDbLSDefinition"}, {1, "Fence"}, {90, "1"}, {91, "2"}, {310, "000102030405060708090A0B0C0D0E0F"},
    {290, "1"}, {40, "2.5"}, {41, "0.5"}, {92, "3"}, {291, "0"}, {292, "1"}, {293, "0"}, {294, "1"}, {340, "51"},
    {90, "7"}, {1001, "ACAD"}, {1000, "kept"},
    {0, "LSSTROKEPATTERNCOMPONENT"}, {5, "51"}, {330, "50"}, {100, "AcDbLSStrokePatternComponent"}, {1, "Strokes"},
    {90, "0"}, {91, "3"}, {310, "00"}, {40, "1.0"}, {280, "0"}, {290, "1"}, {291, "0"}, {92, "0"}, {41, "1.5"},
    {42, "0.0"}, {281, "2"}, {93, "2"}, {292, "1"}, {293, "0"}, {294, "0"}, {295, "0"}, {296, "0"}, {43, "0.5"},
    {44, "0.0"}, {45, "0.0"}, {94, "0"}, {95, "0"}, {292, "0"}, {293, "1"}, {294, "0"}, {295, "0"}, {296, "0"},
    {43, "-0.25"}, {44, "0.0"}, {45, "0.0"}, {94, "1"}, {95, "0"},
    {0, "LSPOINTCOMPONENT"}, {5, "52"}, {330, "50"}, {100, "AcDbLSPointComponent"}, {1, "Points"}, {93, "1"},
    {340, "51"}, {341, "53"}, {290, "1"}, {41, "0.25"}, {96, "2"},
};

TEST(DxfLineStyleObjects, ReadIntoRecordsAndWrittenBackEqual) {
  const CadDocument d = testing::read_bytes_ok(objects_text(kLineStyleObjects));
  const auto ls = testing::objects_of<LsObject>(d);
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(ls.at(0x50).reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(std::get<LsDefinition>(ls.at(0x50).body).handle_340, 0x51u);
  ASSERT_EQ(ls.at(0x50).remaining_pairs.size(), 1u);  // the second 90
  // Extended data is kept in the document under the object's handle, not in the object, so it
  // needs its own comparison after each round trip.
  EXPECT_EQ(d.extended_data.count(0x50), 1u);
  const auto& strokes = std::get<LsStrokePatternData>(std::get<LsComponent>(ls.at(0x51).body).data).pattern.strokes;
  ASSERT_EQ(strokes.size(), 2u);
  // The second stroke's 43 and 293 differ from the first stroke's, so values assigned to the wrong
  // stroke would show here.
  EXPECT_EQ(strokes[1].real_43, -0.25);
  EXPECT_TRUE(strokes[1].flag_293);
  // Each version is written as text and as binary, and every result is compared with the first
  // reading, not with the previous result.
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      const CadDocument back = testing::write_and_read(d, version, binary);
      EXPECT_TRUE(testing::objects_of<LsObject>(back) == ls);
      ASSERT_EQ(back.extended_data.count(0x50), 1u);
      EXPECT_TRUE(back.extended_data.at(0x50) == d.extended_data.at(0x50));
    }
  }
}

// A line-style object's extension-dictionary group stands whenever the object has
// one, a null one too, and reads back as it was.
TEST(DxfLineStyleObjects, NullExtensionDictionaryKept) {
  const Pairs pairs = {{0, "LSCOMPOUNDCOMPONENT"}, {5, "60"}, {102, "{ACAD_XDICTIONARY"}, {360, "0"}, {102, "}"},
                       {330, "C"}, {100, "AcDbLSCompoundComponent"}, {1, "Compound"}, {90, "0"}, {91, "2"},
                       {310, "00"}, {40, "1.0"}, {280, "0"}};
  const CadDocument d = testing::read_bytes_ok(objects_text(pairs));
  const auto ls = testing::objects_of<LsObject>(d);
  ASSERT_EQ(ls.size(), 1u);
  // An optional that holds 0 is not the same as an empty one, which would mean that the object had
  // no such group.
  EXPECT_EQ(ls.at(0x60).xdictionary_handle, std::optional<Handle>(0));
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1032, binary);
    EXPECT_TRUE(testing::objects_of<LsObject>(back) == ls) << binary;
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
