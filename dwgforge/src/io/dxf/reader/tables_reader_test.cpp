#include <gtest/gtest.h>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

std::string tables_text(const Pairs& tables) {
  std::string bytes = "0\nSECTION\n2\nTABLES\n";
  for (const auto& [c, v] : tables) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes + "0\nENDSEC\n0\nEOF\n";
}

// One record with handle 50 and extended data of "NOTES", read with recording on
// as a table record is, then attached to a document holding `held` under 50.
std::optional<ExtendedData> attached_over(std::optional<CadObject> held) {
  auto opened = open_dxf_stream("2\nName\n5\n50\n1001\nNOTES\n1000\nkept\n0\nNEXT\n");
  EXPECT_TRUE(std::holds_alternative<DxfStream>(opened));
  DxfStreamReader& reader = *std::get<DxfStream>(opened).reader;
  CadDocument doc;
  if (held) doc.set_object(0x50, std::move(*held));
  reader.set_recording(true);
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (!r.pair) break;
  }
  EXPECT_FALSE(attach_recorded_extended_data(reader, doc));
  PairRead next = reader.read_pair();
  EXPECT_TRUE(next.pair && next.pair->is(0, "NEXT"));
  auto it = doc.extended_data.find(0x50);
  if (it == doc.extended_data.end()) return std::nullopt;
  return it->second;
}

TEST(DxfTableRecords, RecordedExtendedDataSkipsObjectsThatKeepTheirOwn) {
  const auto stored = attached_over(std::nullopt);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->records.size(), 1u);
  EXPECT_EQ(stored->records[0].application_name, "NOTES");

  Dictionary dictionary;
  dictionary.handle = 0x50;
  EXPECT_TRUE(attached_over(CadObject(dictionary))) << "a dictionary takes the recorded data";
  Scale scale;
  scale.handle = 0x50;
  EXPECT_TRUE(attached_over(CadObject(scale)));

  XRecord xrecord;
  xrecord.handle = 0x50;
  UnknownObject unknown;
  unknown.handle = 0x50;
  UnderlayDefinition underlay;
  underlay.handle = 0x50;
  TableStyle table_style;
  table_style.handle = 0x50;
  Field field;
  field.handle = 0x50;
  for (const CadObject& kept : {CadObject(xrecord), CadObject(unknown), CadObject(underlay), CadObject(table_style),
                                CadObject(field)}) {
    SCOPED_TRACE(kept.record_name());
    EXPECT_FALSE(attached_over(kept));
  }
}

TEST(DxfTableRecords, TextStyleFontFromItsExtendedData) {
  struct Case {
    const char* what;
    Pairs xdata;
    std::string family;
    std::int32_t flags;
  };
  const Case cases[] = {
      {"family and flags", {{1001, "ACAD"}, {1000, "Arial"}, {1071, "34603042"}}, "Arial", 34603042},
      {"flags alone", {{1001, "ACAD"}, {1071, "16777250"}}, "", 16777250},
      {"family alone", {{1001, "ACAD"}, {1000, "Consolas"}}, "Consolas", 34},
      {"first of each", {{1001, "ACAD"}, {1071, "7"}, {1000, "A"}, {1000, "B"}, {1071, "8"}}, "A", 7},
      {"another application", {{1001, "OTHER"}, {1000, "Arial"}, {1071, "7"}}, "", 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pairs tables = {{0, "TABLE"}, {2, "STYLE"}, {0, "STYLE"}, {2, "Font"}, {5, "60"}, {3, "arial.ttf"}};
    tables.insert(tables.end(), c.xdata.begin(), c.xdata.end());
    tables.push_back({0, "ENDTAB"});
    const CadDocument d = testing::read_bytes_ok(tables_text(tables));
    const TextStyleRecord* s = d.text_styles.get("Font");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->font_family, c.family);
    EXPECT_EQ(s->font_style_flags, c.flags);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
