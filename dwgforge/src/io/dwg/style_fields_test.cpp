// Text and dimension styles after a DWG read carry the annotative flag and TrueType
// font their extended data holds, as after reading the DXF twin of the drawing.
#include <gtest/gtest.h>

#include "io/dwg/record_test_support.h"
#include "xdata/style_extended_data.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgStyleFields, ExtendedDataValues) {
  using V = ExtendedDataValue;
  ExtendedData x;
  x.records.push_back({"ACAD", {V::int32(0x22000022), V::string(ExtendedDataKind::String, "Arial")}});
  x.records.push_back({"AcadAnnotative",
                       {V::string(ExtendedDataKind::String, "AnnotativeData"), V::int16(1),
                        V::int16(0)}});
  x.records.push_back({"AcadAnnotative", {V::int16(1)}});
  EXPECT_EQ(annotative_flag(x), std::optional<bool>(false));  // the last value of the first record
  const std::optional<TrueTypeFont> f = truetype_font(x);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->family, "Arial");
  EXPECT_EQ(f->flags, 0x22000022);
  ExtendedData none;
  none.records.push_back({"ACAD", {V::int16(3)}});
  EXPECT_FALSE(truetype_font(none));
  EXPECT_FALSE(annotative_flag(none));
  // The application's name in another letter case is the same application.
  ExtendedData upper;
  upper.records.push_back({"ACADANNOTATIVE", {V::int16(1)}});
  upper.records.push_back({"Acad", {V::string(ExtendedDataKind::String, "Arial")}});
  EXPECT_EQ(annotative_flag(upper), std::optional<bool>(true));
  ASSERT_TRUE(truetype_font(upper));
  EXPECT_EQ(truetype_font(upper)->family, "Arial");
}

// The "ACAD" record of a text style: its first text is the family, its last 32-bit
// value the flags (34 without one); a record without a text gives no font and stays.
TEST(DwgStyleFields, TrueTypeFontOfTheAcadRecord) {
  using V = ExtendedDataValue;
  const V arial = V::string(ExtendedDataKind::String, "Arial");
  const V other = V::string(ExtendedDataKind::String, "Other");
  struct Case {
    const char* name;
    std::vector<V> values;
    std::optional<std::pair<std::string, std::int32_t>> font;
  } cases[] = {
      {"text and flags", {arial, V::int32(2)}, std::pair<std::string, std::int32_t>{"Arial", 2}},
      {"text alone", {arial}, std::pair<std::string, std::int32_t>{"Arial", 34}},
      {"two texts, two flags", {V::int32(5), arial, other, V::int32(7)}, std::pair<std::string, std::int32_t>{"Arial", 7}},
      {"flags alone", {V::int32(2)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtendedData x;
    x.records.push_back({"AcadAnnotative", annotative_data(true)});
    x.records.push_back({"ACAD", c.values});
    x.records.push_back({"MyApp", {other}});
    const std::optional<TrueTypeFont> f = take_truetype_font(x);
    ASSERT_EQ(f.has_value(), c.font.has_value());
    std::vector<std::string> left;
    for (const ExtendedDataRecord& r : x.records) left.push_back(r.application_name);
    if (!f) {
      EXPECT_EQ(left, (std::vector<std::string>{"AcadAnnotative", "ACAD", "MyApp"}));
      continue;
    }
    EXPECT_EQ(f->family, c.font->first);
    EXPECT_EQ(f->flags, c.font->second);
    EXPECT_EQ(left, (std::vector<std::string>{"AcadAnnotative", "MyApp"}));
  }
}

// A DWG read takes a style's TrueType font into its fields and no longer holds the
// record that gave it: a family cleared after the read stays cleared in the file
// written from it, and the other styles keep theirs.
TEST(DwgStyleFields, FontRecordLeavesTheExtendedData) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/2018/Leader.dwg");
  if (path.empty()) GTEST_SKIP() << "the shared drawing is not there";
  std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  std::vector<std::string> fonts;
  for (const auto& entry : doc->text_styles) {
    if (entry.record.font_family.empty()) continue;
    fonts.push_back(entry.record.name);
    const auto x = doc->extended_data.find(entry.record.handle);
    if (x == doc->extended_data.end()) continue;
    for (const ExtendedDataRecord& r : x->second.records) EXPECT_NE(r.application_name, "ACAD") << entry.record.name;
  }
  ASSERT_FALSE(fonts.empty());
  for (auto& entry : doc->text_styles) {
    if (entry.record.name == fonts.front()) entry.record.font_family.clear();
  }
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back);
    for (const std::string& name : fonts) {
      const TextStyleRecord* got = back->text_styles.get(name);
      ASSERT_NE(got, nullptr) << name;
      EXPECT_EQ(got->font_family, doc->text_styles.get(name)->font_family) << name;
      EXPECT_EQ(got->font_style_flags, doc->text_styles.get(name)->font_style_flags) << name;
    }
  }
}

// Only a style's first block of an application counts: a first "AcadAnnotative"
// block that does not read whole gives no flag, whatever a later one says; a first
// "ACAD" block cut short after its font gives that font and leaves, and a later ACAD
// block stays as the style's data. A style whose first block reads keeps what it says.
TEST(DwgStyleFields, OnlyTheFirstBlockOfAnApplicationCounts) {
  auto old_text = [](std::string_view t) {
    std::vector<std::uint8_t> b = {0, static_cast<std::uint8_t>(t.size()), 0x1E, 0x00};
    b.insert(b.end(), t.begin(), t.end());
    return b;
  };
  auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::uint8_t> on = {70, 1, 0}, off = {70, 0, 0}, stop = {7};
  const std::vector<std::uint8_t> flags2 = {71, 2, 0, 0, 0};
  const struct {
    const char* what;
    std::vector<std::vector<std::uint8_t>> annotative;  // the AcadAnnotative blocks, in order
    std::vector<std::vector<std::uint8_t>> acad;        // then the ACAD blocks
    bool annotative_flag;
    std::string family;
    std::int32_t flags;
    std::vector<std::string> acad_left;  // the first texts of the ACAD records the style keeps
  } cases[] = {
      {"first mark cut short, second set", {join(on, stop), on}, {}, false, "", 34, {}},
      {"first mark set then cleared", {join(on, off)}, {}, false, "", 34, {}},
      {"first mark set, second cleared", {on, off}, {}, true, "", 34, {}},
      {"first font cut short, second whole", {}, {join(join(old_text("Arial"), flags2), stop), old_text("Other")},
       false, "Arial", 2, {"Other"}},
      {"first font whole, second too", {}, {old_text("Arial"), join(old_text("Other"), flags2)}, false, "Arial", 34,
       {"Other"}},
      {"first ACAD without a text", {}, {flags2, old_text("Other")}, false, "", 34, {"", "Other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = new_default_document();
    const Handle acad = doc.app_ids.get("ACAD")->handle;
    const Handle annotative = doc.app_ids.get("AcadAnnotative")->handle;
    TextStyleRecord style;
    style.name = "Titles";
    style.handle = doc.allocate_handle();
    doc.text_styles.insert(style);
    DimStyleRecord dim;
    dim.name = "Marked";
    dim.handle = doc.allocate_handle();
    doc.dim_styles.insert(dim);
    for (const auto& b : c.annotative) {
      doc.extended_data[style.handle].raw_dwg_eed.emplace_back(annotative, b);
      doc.extended_data[dim.handle].raw_dwg_eed.emplace_back(annotative, b);
    }
    for (const auto& b : c.acad) doc.extended_data[style.handle].raw_dwg_eed.emplace_back(acad, b);
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, DwgVersion::AC1015);
    ASSERT_TRUE(back);
    const TextStyleRecord* got = back->text_styles.get("Titles");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->annotative, c.annotative_flag);
    EXPECT_EQ(got->font_family, c.family);
    EXPECT_EQ(got->font_style_flags, c.flags);
    const DimStyleRecord* got_dim = back->dim_styles.get("Marked");
    ASSERT_NE(got_dim, nullptr);
    EXPECT_EQ(got_dim->annotative, c.annotative_flag);
    std::vector<std::string> left;
    if (const auto x = back->extended_data.find(got->handle); x != back->extended_data.end()) {
      for (const ExtendedDataRecord& r : x->second.records) {
        if (r.application_name != "ACAD") continue;
        std::string first;
        for (const ExtendedDataValue& v : r.values) {
          if (v.kind == ExtendedDataKind::String) {
            first = v.text;
            break;
          }
        }
        left.push_back(first);
      }
      for (const auto& [app, bytes] : x->second.raw_dwg_eed) EXPECT_NE(app, acad) << "an ACAD block kept raw";
    }
    EXPECT_EQ(left, c.acad_left);
  }
}

// LibreDWG's drawings and their DXF twins (data/dwg/SOURCES.md, item 3: the same
// drawing saved as DXF); the Leader and section drawings have an Arial style.
TEST(DwgStyleFields, TheSameAsTheDxfTwin) {
  int fonts = 0;
  for (const char* name : {"example_2000", "example_2018", "2018/Leader", "2018/LiveSection1"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string("data/dwg/libredwg/") + name;
    const auto dwg = lumetra::testing::SharedFile(base + ".dwg");
    auto dxf = lumetra::testing::SharedFile(base + ".dxf");
    if (dxf.empty()) dxf = lumetra::testing::SharedFile("data/dxf/libredwg/" + std::string(name) + ".dxf");
    if (dwg.empty() || dxf.empty()) continue;
    const std::optional<CadDocument> from_dwg = testing::read_dwg_file(dwg);
    const std::optional<CadDocument> from_dxf = io::dxf::testing::read_corpus_dxf(dxf);
    ASSERT_TRUE(from_dwg && from_dxf);
    for (const auto& entry : from_dxf->text_styles) {
      const TextStyleRecord* got = from_dwg->text_styles.get(entry.record.name);
      ASSERT_NE(got, nullptr) << entry.record.name;
      EXPECT_EQ(got->annotative, entry.record.annotative) << entry.record.name;
      EXPECT_EQ(got->font_family, entry.record.font_family) << entry.record.name;
      EXPECT_EQ(got->font_style_flags, entry.record.font_style_flags) << entry.record.name;
      fonts += entry.record.font_family.empty() ? 0 : 1;
    }
    for (const auto& entry : from_dxf->dim_styles) {
      const DimStyleRecord* got = from_dwg->dim_styles.get(entry.record.name);
      if (got == nullptr) continue;  // a style only the DXF twin lists
      EXPECT_EQ(got->annotative, entry.record.annotative) << entry.record.name;
    }
  }
  if (fonts == 0) GTEST_SKIP() << "no drawing with a TrueType style is there";
}

}  // namespace
}  // namespace dwgforge::io::dwg
