// FIELD objects: the searching walk over their gathered pairs, the typed values in
// the layout of each version, and the fields of shared drawings written back.
#include "io/dxf/reader/field_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

Field field(const GatheredPairs& pairs, DwgVersion version = DwgVersion::AC1027) {
  return field_of_pairs(pairs, version);
}

TEST(DxfField, TheWalkSearchesEachGroupInTurn) {
  // Without an evaluator nothing else is read.
  Field f = field({{90, "1"}, {360, "A"}, {91, "7"}});
  EXPECT_TRUE(f.child_handles.empty());
  EXPECT_EQ(f.evaluation_option_flags, 0);
  // The code's pieces join without a separator; the count bounds the children.
  f = field({{1, "AcVar"}, {2, "ABC"}, {3, "DEF"}, {90, "2"}, {360, "A"}, {360, "B"}, {360, "C"}, {97, "1"},
             {331, "1F"}, {91, "63"}, {92, "1"}, {94, "9"}, {95, "2"}, {96, "5"}, {300, "oops"}});
  EXPECT_EQ(f.evaluator_id, "AcVar");
  EXPECT_EQ(f.field_code, "ABCDEF");
  EXPECT_EQ(f.child_handles, (std::vector<Handle>{0xA, 0xB}));
  EXPECT_EQ(f.object_handles, std::vector<Handle>{0x1F});
  EXPECT_EQ(f.evaluation_option_flags, 63);
  EXPECT_EQ(f.evaluation_error_code, 5);
  EXPECT_EQ(f.evaluation_error_message, "oops");
  // A 92 before the 91 is passed over, and then the search for 92 fails: the rest
  // keeps its defaults.
  f = field({{1, "x"}, {90, "0"}, {97, "0"}, {92, "4"}, {91, "1"}, {94, "9"}, {300, "e"}});
  EXPECT_EQ(f.evaluation_option_flags, 1);
  EXPECT_EQ(f.filing_option_flags, 0);
  EXPECT_EQ(f.field_state_flags, 0);
  EXPECT_EQ(f.evaluation_error_message, "");
  // The format after the code counts only before AC1021.
  const GatheredPairs with_format = {{1, "x"}, {2, "c"}, {4, "%lu6"}};
  EXPECT_EQ(field(with_format, DwgVersion::AC1018).format, "%lu6");
  EXPECT_EQ(field(with_format, DwgVersion::AC1021).format, "");
  // Two data entries with one key left: the second has an empty key. A count that is
  // no number gives none, and the 7 still reads the value.
  const GatheredPairs head = {{1, "x"}, {2, "c"}, {90, "0"}, {97, "0"}, {91, "0"}, {92, "0"},
                              {94, "0"}, {95, "0"}, {96, "0"}, {300, ""}};
  GatheredPairs two = head;
  two.insert(two.end(), {{93, "2"}, {6, "K"}, {93, "0"}, {90, "1"}, {91, "4"}, {94, "0"}, {300, ""}, {302, ""},
                         {304, "ACVALUE_END"}});
  f = field(two);
  ASSERT_EQ(f.data.size(), 2u);
  EXPECT_EQ(f.data[0].first, "K");
  EXPECT_EQ(f.data[0].second.numeric_value, 4.0);
  EXPECT_EQ(f.data[1].first, "");
  GatheredPairs bad = head;
  bad.insert(bad.end(), {{93, "x"}, {7, "ACFD_FIELD_VALUE"}, {93, "0"}, {90, "2"}, {140, "2.5"}, {301, "2.5"}, {98, "3"}});
  f = field(bad);
  EXPECT_TRUE(f.data.empty());
  EXPECT_EQ(f.value.value_type, CellValueType::Double);
  EXPECT_EQ(f.value.numeric_value, 2.5);
  EXPECT_EQ(f.value_string, "2.5");
  EXPECT_EQ(f.value_string_length, 3);
}

CellValue value_of(const GatheredPairs& pairs, DwgVersion version, std::size_t* left = nullptr) {
  std::size_t cursor = 0;
  CellValue v = read_cell_value_from_pairs(pairs, cursor, version);
  if (left != nullptr) *left = cursor;
  return v;
}

TEST(DxfField, TypedValuesInEachVersionsLayout) {
  constexpr DwgVersion kOld = DwgVersion::AC1018, kNew = DwgVersion::AC1027;
  // Before AC1021 a leading 93 is no flags word.
  EXPECT_EQ(value_of({{93, "1"}, {90, "1"}, {91, "5"}}, kOld).numeric_value, 5.0);
  // The flags' bit 0 says no value follows: the 91 stays at the cursor.
  std::size_t left = 0;
  CellValue v = value_of({{93, "1"}, {90, "1"}, {91, "5"}}, kNew, &left);
  EXPECT_EQ(v.value_type, CellValueType::Long);
  EXPECT_EQ(v.numeric_value, 0.0);
  EXPECT_EQ(left, 2u);
  v = value_of({{90, "3"}}, kNew);
  EXPECT_EQ(v.value_type, CellValueType::Unknown);
  EXPECT_EQ(v.raw_type_code, 3);
  v = value_of({{90, "8"}, {92, "4"}, {310, "0A0B"}, {310, "0C0D"}, {310, "0A0"}}, kOld);
  EXPECT_EQ(v.data_size, 4);
  EXPECT_EQ(v.binary_value, (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x0A}));
  v = value_of({{90, "32"}, {92, "24"}, {11, "1"}, {21, "2"}, {31, "3"}}, kOld);
  EXPECT_EQ(v.point_value, (Vector3{1, 2, 3}));
  EXPECT_EQ(value_of({{90, "32"}, {11, "1"}, {21, "2"}, {31, "3"}}, kOld).point_value, (Vector3{1, 2, 3}));
  v = value_of({{93, "0"}, {90, "1"}, {91, "1"}, {94, "12"}, {300, "f"}, {302, "kept"}}, kNew, &left);
  EXPECT_EQ(v.unit_type, CellUnitType::NoUnits);
  EXPECT_EQ(v.raw_unit_type_code, 12);
  EXPECT_EQ(v.format, "f");
  EXPECT_EQ(v.formatted_value, "");
  EXPECT_EQ(left, 5u);  // the 302 is left unread
  v = value_of({{90, "64"}, {330, "ZZ"}}, kOld);
  EXPECT_EQ(v.handle_value, std::optional<Handle>(kNoHandle));
  // A long text: its 2 pieces before the last part under 1.
  EXPECT_EQ(value_of({{90, "4"}, {2, "ab"}, {2, "cd"}, {1, "ef"}}, kOld).text, "abcdef");
}

// The fields of two ezdxf drawings, against the pairs of their files, then written
// back at their own version (text and binary) and read again: the same fields.
TEST(DxfField, SharedDrawingsFieldsComeBackTheSame) {
  LUMETRA_REQUIRE_SHARED(uncommon, "data/dxf/ezdxf/uncommon.dxf");
  LUMETRA_REQUIRE_SHARED(inline_codes, "data/dxf/ezdxf/mtext_complex_inline_codes.dxf");
  const std::optional<CadDocument> a = testing::read_corpus_dxf(uncommon);
  ASSERT_TRUE(a.has_value());
  const std::map<Handle, Field> fa = testing::objects_of<Field>(*a);
  ASSERT_EQ(fa.count(0x5F9), 1u);
  const Field& date = fa.at(0x5F9);
  EXPECT_EQ(date.owner_handle, 0x5F8u);
  EXPECT_EQ(date.evaluator_id, "AcVar");
  EXPECT_EQ(date.field_code, "\\AcVar Date \\f \"dd/MM/yyyy\"");
  EXPECT_EQ(date.field_state_flags, 59);
  ASSERT_EQ(date.data.size(), 1u);
  EXPECT_EQ(date.data[0].first, "Variable");
  EXPECT_EQ(date.data[0].second.text, "Date");
  EXPECT_EQ(date.value.value_type, CellValueType::Date);
  EXPECT_EQ(date.value.binary_value.size(), 16u);
  EXPECT_EQ(date.value.format, "dd/MM/yyyy");
  EXPECT_EQ(date.value.formatted_value, "21/04/2020");
  EXPECT_EQ(date.value_string, "21/04/2020");
  EXPECT_EQ(date.value_string_length, 10);
  ASSERT_EQ(fa.count(0x5F8), 1u);
  EXPECT_EQ(fa.at(0x5F8).child_handles, std::vector<Handle>{0x5F9});
  EXPECT_EQ(fa.at(0x5F8).data.size(), 2u);

  const std::optional<CadDocument> b = testing::read_corpus_dxf(inline_codes);
  ASSERT_TRUE(b.has_value());
  const std::map<Handle, Field> fb = testing::objects_of<Field>(*b);
  ASSERT_EQ(fb.count(0xA9), 1u);
  // The value's text comes in pieces under 2 before its last under 1.
  EXPECT_GT(fb.at(0xA9).value.text.size(), 2000u);
  EXPECT_EQ(fb.at(0xA9).value.text, fb.at(0xA9).value_string);
  EXPECT_GT(fb.at(0xA9).field_code.size(), 1750u);  // seven pieces under 3 and the last under 2

  for (const CadDocument* d : {&*a, &*b}) {
    const std::map<Handle, Field> before = testing::objects_of<Field>(*d);
    ASSERT_FALSE(before.empty());
    for (bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "text");
      const std::map<Handle, Field> after = testing::objects_of<Field>(testing::write_and_read(*d, d->version, binary));
      EXPECT_EQ(after, before);
    }
  }
}

// The owner is the first 330 with a handle other than 0, a reactor's too; a later 330
// is one of the field's pairs like any other.
TEST(DxfField, OwnerIsTheFirstUsableHandle) {
  const CadDocument d = testing::read_bytes_ok(testing::objects_text({
      {0, "FIELD"}, {5, "40"}, {102, "{ACAD_REACTORS"}, {330, "0"}, {330, "1A"}, {102, "}"}, {330, "2B"},
      {100, "AcDbField"}, {1, "AcVar"}, {2, "\\AcVar Date"},
      {0, "FIELD"}, {5, "41"}, {330, "zz"}, {330, "2C"}, {100, "AcDbField"}, {1, "_text"},
  }));
  struct Case {
    Handle field, owner;
  } cases[] = {{0x40, 0x1A}, {0x41, 0x2C}};
  for (const auto& c : cases) {
    const CadObject* o = d.object(c.field);
    const Field* f = o != nullptr ? o->get_if<Field>() : nullptr;
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(f->owner_handle, c.owner) << c.field;
    ASSERT_EQ(d.fields.count(c.field), 1u);
    EXPECT_EQ(d.fields.at(c.field).owner_handle, c.owner) << c.field;
  }
  EXPECT_EQ(d.fields.at(0x40).field_code, "\\AcVar Date");
}

// A field's extended data is the last run of it: a later 1001 group replaces what an
// earlier one read, and the pair that ends a run is read as the field's own.
TEST(DxfField, LaterExtendedDataReplacesTheEarlier) {
  const CadDocument d = testing::read_bytes_ok(testing::objects_text({
      {0, "FIELD"}, {5, "40"}, {330, "C"}, {100, "AcDbField"}, {1001, "FIRSTAPP"}, {1000, "one"},
      {1, "AcVar"}, {2, "Date"}, {1001, "SECONDAPP"}, {1070, "7"}, {90, "0"}, {97, "0"}, {91, "3"},
  }));
  const CadObject* o = d.object(0x40);
  const Field* f = o != nullptr ? o->get_if<Field>() : nullptr;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->evaluator_id, "AcVar");
  EXPECT_EQ(f->field_code, "Date");
  EXPECT_EQ(f->evaluation_option_flags, 3);
  ASSERT_EQ(d.extended_data.count(0x40), 1u);
  const ExtendedData& x = d.extended_data.at(0x40);
  ASSERT_EQ(x.records.size(), 1u);
  EXPECT_EQ(x.records[0].application_name, "SECONDAPP");
}

// The handles of the FIELD objects of a DXF text file, from its pairs as they stand.
std::set<Handle> field_handles_in_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::set<Handle> out;
  bool in_field = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const int code = std::stoi(lines[i]);
    if (code == 0) in_field = lines[i + 1] == "FIELD";
    if (code == 5 && in_field) {
      out.insert(std::stoull(lines[i + 1], nullptr, 16));
      in_field = false;
    }
  }
  return out;
}

// The document's field map holds a summary of every field of the two ezdxf drawings.
TEST(DxfField, SharedDrawingsFieldMap) {
  LUMETRA_REQUIRE_SHARED(uncommon, "data/dxf/ezdxf/uncommon.dxf");
  LUMETRA_REQUIRE_SHARED(inline_codes, "data/dxf/ezdxf/mtext_complex_inline_codes.dxf");
  for (const std::filesystem::path& path : {uncommon, inline_codes}) {
    SCOPED_TRACE(path.filename().string());
    const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
    ASSERT_TRUE(d.has_value());
    const std::set<Handle> expected = field_handles_in_file(path);
    ASSERT_FALSE(expected.empty());
    std::set<Handle> got;
    for (const auto& [h, summary] : d->fields) {
      got.insert(h);
      EXPECT_EQ(summary.handle, h);
      const CadObject* o = d->object(h);
      const Field* f = o != nullptr ? o->get_if<Field>() : nullptr;
      ASSERT_NE(f, nullptr) << h;
      EXPECT_EQ(summary, FieldSummary::of(*f));
    }
    EXPECT_EQ(got, expected);
  }
  const std::optional<CadDocument> a = testing::read_corpus_dxf(uncommon);
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->fields.count(0x5F9), 1u);
  const FieldSummary& date = a->fields.at(0x5F9);
  EXPECT_EQ(date.evaluator_id, "AcVar");
  EXPECT_EQ(date.field_code, "\\AcVar Date \\f \"dd/MM/yyyy\"");
  EXPECT_EQ(date.owner_handle, 0x5F8u);
  ASSERT_EQ(a->fields.count(0x5F8), 1u);
  EXPECT_EQ(a->fields.at(0x5F8).child_handles, std::vector<Handle>{0x5F9});
  const std::optional<CadDocument> b = testing::read_corpus_dxf(inline_codes);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->fields.count(0xA9), 1u);
  EXPECT_EQ(b->fields.at(0xA9).evaluator_id, "_text");
  EXPECT_EQ(b->fields.at(0xA9).owner_handle, 0xAAu);
  EXPECT_EQ(b->fields.at(0xA9).child_handles, std::vector<Handle>{0xCD});
}

}  // namespace
}  // namespace dwgforge::io::dxf
