// The common data of entities read from newer drawings: from 2007 the material
// and shadow flags stand between the linetype and the plot-style flags, and the
// handles that follow come in that order.
#include <gtest/gtest.h>

#include "entities/entity.h"
#include "io/dwg/record_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgEntityCommon, MaterialAndShadowFlagsComeBeforeThePlotStyle) {
  // librecad/dynblock_r2018.dwg (data/dwg/SOURCES.md): its texts on the layer
  // "labels" use the text style "labels", the drawing's $TEXTSTYLE; with the
  // flags read in the wrong order each one's handles slipped by one and the
  // style fell back to "Standard".
  const auto path = lumetra::testing::SharedFile("data/dwg/librecad/dynblock_r2018.dwg");
  if (path.empty()) GTEST_SKIP() << "shared drawing not found";
  const std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc);
  int labelled = 0, styled = 0;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    const auto* text = doc->entity_at(i).get_if<Text>();
    if (!text || text->common.layer != "labels") continue;
    ++labelled;
    styled += text->style == "labels";
  }
  ASSERT_GT(labelled, 0);
  EXPECT_EQ(styled, labelled);
}

}  // namespace
}  // namespace dwgforge::io::dwg
