// The common data of entities read from newer drawings: from 2007 the material
// and shadow flags stand between the linetype and the plot-style flags, and the
// handles that follow come in that order.
#include <gtest/gtest.h>

#include "entities/block_entities.h"
#include "entities/entity.h"
#include "entities/insert_entities.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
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

// The attributes of inserts, through their owned list (2004 and later) and along
// the links from the first to the last (2000): the same tags, values and layers as
// the DXF twins of the example drawings (data/dwg/SOURCES.md, data/dxf/SOURCES.md).
TEST(DwgEntityCommon, InsertsCarryTheirAttributes) {
  auto attributes = [](const CadDocument& doc) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < doc.entity_count(); ++i) {
      if (const auto* ins = doc.entity_at(i).get_if<Insert>()) {
        for (const AttributeEntity& a : ins->attributes)
          out.push_back(ins->block_name + " " + a.tag + "=" + a.value + " on " + a.common.layer);
      }
    }
    return out;
  };
  for (const char* version : {"2000", "2018"}) {
    SCOPED_TRACE(version);
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    const std::optional<CadDocument> ours = testing::read_dwg_file(dwg);
    const std::optional<CadDocument> twin = io::dxf::testing::read_corpus_dxf(dxf);
    ASSERT_TRUE(ours && twin);
    const std::vector<std::string> expected = attributes(*twin);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(attributes(*ours), expected);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
