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
