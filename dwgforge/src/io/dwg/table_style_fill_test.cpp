// A table style's rows keep their fill through a DWG of every version.
#include <gtest/gtest.h>

#include <string>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

// ezdxf's groups.dxf (shared/data/dxf/SOURCES.md) holds the table style "Standard"
// whose rows have no fill and the fill colour None (63 257): from AC1024, where a row
// is a cell style with one background colour, None still comes back, not the default.
TEST(TableStyleFill, UnfilledRowsKeepTheirFillColour) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/groups.dxf");
  const auto doc = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(doc);
  std::size_t styles = 0, unfilled_none = 0;
  for (const DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    const std::string what(dwg_version_code(v));
    const auto back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << what;
    for (const auto& [h, o] : doc->objects()) {
      const auto* sent = o.get_if<TableStyle>();
      if (sent == nullptr) continue;
      ++styles;
      const CadObject* b = back->object(h);
      const auto* got = b != nullptr ? b->get_if<TableStyle>() : nullptr;
      ASSERT_NE(got, nullptr) << what;
      for (const auto& [want, have] : {std::pair{&sent->data_row, &got->data_row},
                                       std::pair{&sent->header_row, &got->header_row},
                                       std::pair{&sent->title_row, &got->title_row}}) {
        if (!want->fill_enabled && want->fill_color == Color::none()) ++unfilled_none;
        EXPECT_EQ(have->fill_enabled, want->fill_enabled) << what;
        EXPECT_EQ(have->fill_color, want->fill_color) << what;
      }
    }
  }
  EXPECT_GT(styles, 0u);
  EXPECT_GT(unfilled_none, 0u);
}

}  // namespace
}  // namespace dwgforge::io::dwg
