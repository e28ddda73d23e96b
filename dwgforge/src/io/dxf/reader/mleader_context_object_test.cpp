// The multileader annotation-scale context object: its context block read by the
// reader the MULTILEADER entity uses, written back by the shared block writer, and
// given the block's defaults when the object has none.
#include <gtest/gtest.h>

#include "io/dxf/reader/annotation_readers.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;

const Pairs kMLeaderContexts = {
    {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "62"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
    {290, "1"}, {100, "AcDbAnnotScaleObjectContextData"}, {340, "C"}, {100, "AcDbMLeaderObjectContextData"},
    {300, "CONTEXT_DATA{"}, {40, "2.0"}, {10, "48.0"}, {20, "20.0"}, {30, "0.0"}, {41, "4.0"}, {140, "4.0"},
    {145, "2.0"}, {174, "1"}, {175, "1"}, {176, "0"}, {177, "0"}, {290, "1"}, {304, "Basic Multileader"},
    {11, "0"}, {21, "0"}, {31, "1"}, {340, "11"}, {12, "50.0"}, {22, "22.5"}, {32, "0"}, {13, "1"}, {23, "0"},
    {33, "0"}, {42, "0"}, {43, "0"}, {44, "0"}, {45, "1.0"}, {170, "1"}, {90, "-1073741824"}, {171, "1"},
    {172, "5"}, {91, "-1056964608"}, {141, "1.5"}, {92, "0"}, {291, "0"}, {292, "0"}, {173, "0"}, {293, "0"},
    {142, "0"}, {143, "0"}, {294, "0"}, {295, "1"}, {296, "0"}, {110, "25.0"}, {120, "5.0"}, {130, "0"},
    {111, "1"}, {121, "0"}, {131, "0"}, {112, "0"}, {122, "1"}, {132, "0"}, {297, "0"},
    {302, "LEADER{"}, {290, "1"}, {291, "1"}, {10, "40.0"}, {20, "20.0"}, {30, "0"}, {11, "1"}, {21, "0"},
    {31, "0"}, {90, "0"}, {40, "8.0"},
    {304, "LEADER_LINE{"}, {10, "30"}, {20, "35"}, {30, "0"}, {10, "10"}, {20, "20"}, {30, "0"}, {91, "0"},
    {170, "2"}, {92, "-1023410171"}, {171, "-2"}, {40, "3.0"}, {93, "4"}, {305, "}"}, {271, "1"}, {303, "}"},
    {272, "9"}, {273, "9"}, {301, "}"},
    {1001, "ACAD"}, {1000, "kept"},
    {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "63"}, {330, "C"}, {100, "AcDbObjectContextData"}, {70, "4"},
    {100, "AcDbMLeaderObjectContextData"}, {40, "2.0"},
};

TEST(DxfMultileaderContext, BlockReadAndWrittenBackByTheSharedWriters) {
  const CadDocument d = testing::read_bytes_ok(objects_text(kMLeaderContexts));
  const auto contexts = testing::objects_of<ContextData>(d);
  ASSERT_EQ(contexts.size(), 2u);
  const ContextData& c = contexts.at(0x62);
  EXPECT_EQ(c.kind, ContextDataClass::MultiLeader);
  EXPECT_EQ(c.version, 4);
  EXPECT_TRUE(c.is_default);
  EXPECT_EQ(c.scale_handle, 0xCu);
  const auto& m = std::get<MultiLeaderAnnotContext>(c.part);
  EXPECT_EQ(m.scale_factor, 2.0);
  EXPECT_EQ(m.text_string, "Basic Multileader");
  EXPECT_EQ(m.text_location, (Vector3{50, 22.5, 0}));
  ASSERT_EQ(m.leader_roots.size(), 1u);
  ASSERT_EQ(m.leader_roots[0].lines.size(), 1u);
  EXPECT_EQ(m.leader_roots[0].lines[0].points.size(), 2u);
  EXPECT_EQ(d.extended_data.count(0x62), 1u);
  // Without its context block the object is a context whose block has the defaults
  // (the value outside any block has no field and drops out).
  const ContextData& bare = contexts.at(0x63);
  EXPECT_EQ(bare.kind, ContextDataClass::MultiLeader);
  EXPECT_EQ(bare.version, 4);
  EXPECT_TRUE(std::get<MultiLeaderAnnotContext>(bare.part) == multileader_context_defaults());
  for (DwgVersion version : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      const CadDocument back = testing::write_and_read(d, version, binary);
      EXPECT_TRUE(testing::objects_of<ContextData>(back) == contexts);
      ASSERT_EQ(back.extended_data.count(0x62), 1u);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A context block that sets only its scale keeps every other value at the defaults a
// multileader's block starts from (text height and arrowhead 0.18, landing gap 0.09,
// word break on, centred text attached at the middle, identity transform).
TEST(DxfMultileaderContext, BlockStartsFromTheDefaults) {
  const testing::Pairs pairs = {
      {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "64"}, {330, "C"}, {100, "AcDbObjectContextData"},
      {70, "4"}, {100, "AcDbMLeaderObjectContextData"}, {300, "CONTEXT_DATA{"}, {40, "2.0"}, {301, "}"},
  };
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(pairs));
  const auto contexts = testing::objects_of<ContextData>(d);
  ASSERT_EQ(contexts.count(0x64), 1u);
  const auto& m = std::get<MultiLeaderAnnotContext>(contexts.at(0x64).part);
  EXPECT_EQ(m.scale_factor, 2.0);
  EXPECT_EQ(m.text_height, 0.18);
  EXPECT_EQ(m.arrowhead_size, 0.18);
  EXPECT_EQ(m.landing_gap, 0.09);
  EXPECT_EQ(m.background_scale_factor, 1.5);
  EXPECT_EQ(m.line_spacing_factor, 1.0);
  EXPECT_TRUE(m.word_break);
  EXPECT_FALSE(m.has_text_contents || m.has_block_contents || m.normal_reversed);
  EXPECT_EQ(m.text_attachment_point, TextAttachmentPoint::Center);
  EXPECT_EQ(m.text_left_attachment, TextAttachment::MiddleOfText);
  EXPECT_EQ(m.text_top_attachment, TextAttachment::CenterOfText);
  EXPECT_EQ(m.text_flow_direction, TextFlowDirection::Horizontal);
  EXPECT_EQ(m.background_fill_color, Color::by_block());
  EXPECT_TRUE(m.column_sizes.empty());
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(m.transform_matrix[k], k % 5 == 0 ? 1.0 : 0.0) << k;
  // The same block in a multileader entity starts from the same values.
  MultiLeaderAnnotContext want = multileader_context_defaults();
  want.scale_factor = 2.0;
  EXPECT_TRUE(m == want);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

MultiLeaderAnnotContext context_of(const testing::Pairs& block) {
  testing::Pairs pairs = {
      {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "65"}, {330, "C"}, {100, "AcDbObjectContextData"},
      {70, "4"}, {100, "AcDbMLeaderObjectContextData"}, {300, "CONTEXT_DATA{"},
  };
  pairs.insert(pairs.end(), block.begin(), block.end());
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(pairs));
  const auto contexts = testing::objects_of<ContextData>(d);
  if (contexts.count(0x65) == 0) return {};
  return std::get<MultiLeaderAnnotContext>(contexts.at(0x65).part);
}

// A second context block of the object reads into the same record: what it sets
// replaces the first block's values, the rest stays.
TEST(DxfMultileaderContext, LaterBlocksReadIntoTheSameRecord) {
  const MultiLeaderAnnotContext m =
      context_of({{40, "2.0"}, {41, "0.5"}, {301, "}"}, {300, "CONTEXT_DATA{"}, {40, "3.0"}, {301, "}"}});
  EXPECT_EQ(m.scale_factor, 3.0);
  EXPECT_EQ(m.text_height, 0.5);
}

// Leaders and leader lines start from their own defaults; points count once x and y
// came; breaks of a line fall into the groups its 90 values open; a code 0 or the end
// of the data closes every open block.
TEST(DxfMultileaderContext, LeadersLinesAndBreakGroups) {
  const MultiLeaderAnnotContext c = context_of({
      {10, "5"},  // x alone: the base point keeps its value
      {110, "1"}, {120, "2"},
      {302, "LEADER{"}, {10, "1"}, {20, "2"}, {12, "1"}, {22, "1"}, {13, "2"}, {23, "2"}, {12, "3"}, {22, "3"},
      {13, "4"}, {23, "4"}, {12, "9"}, {22, "9"}, {13, "9"},  // the last break lacks its end's y
      {304, "LEADER_LINE{"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {30, "2"},
      {90, "5"}, {11, "1"}, {21, "1"}, {12, "2"}, {22, "2"}, {90, "7"}, {11, "3"}, {21, "3"}, {12, "4"}, {22, "4"},
      {340, "0"}, {305, "}"},
      {304, "LEADER_LINE{"}, {305, "}"}, {304, "LEADER_LINE{"}, {305, "}"}, {303, "}"},
      {302, "NOT A LEADER"}, {301, "}"},
  });
  EXPECT_EQ(c.content_base_point, Vector3{});
  EXPECT_EQ(c.base_point, (Vector3{1, 2, 0}));
  ASSERT_EQ(c.leader_roots.size(), 1u);
  const LeaderRoot& root = c.leader_roots[0];
  EXPECT_TRUE(root.content_valid && root.unknown);
  EXPECT_EQ(root.direction, (Vector3{1, 0, 0}));
  EXPECT_EQ(root.landing_distance, 0.36);
  EXPECT_EQ(root.connection_point, (Vector3{1, 2, 0}));
  EXPECT_EQ(root.break_points,
            (std::vector<StartEndPointPair>{{{1, 1, 0}, {2, 2, 0}}, {{3, 3, 0}, {4, 4, 0}}}));
  ASSERT_EQ(root.lines.size(), 3u);
  const LeaderLine& line = root.lines[0];
  EXPECT_EQ(line.points, (std::vector<Vector3>{{0, 0, 0}, {1, 1, 2}}));
  ASSERT_EQ(line.break_infos.size(), 2u);
  EXPECT_EQ(line.break_infos[1].segment_index, 7);
  EXPECT_EQ(line.break_infos[1].break_points, (std::vector<StartEndPointPair>{{{3, 3, 0}, {4, 4, 0}}}));
  EXPECT_EQ(line.break_info_count, 2);
  EXPECT_EQ(line.segment_index, 5);
  EXPECT_EQ(line.break_points, (std::vector<StartEndPointPair>{{{1, 1, 0}, {2, 2, 0}}}));
  EXPECT_FALSE(line.line_type_handle.has_value());  // a line's 340 of 0 names nothing
  EXPECT_EQ(line.line_color, Color::by_block());
  EXPECT_EQ(line.arrowhead_size, 0.18);
  EXPECT_EQ(line.path_type, MultiLeaderPathType::StraightLineSegments);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(root.lines[static_cast<std::size_t>(k)].index, k);

  // A code 0 inside a leader line ends the line, the leader and the block; the next
  // object is still read.
  const MultiLeaderAnnotContext cut = context_of({
      {110, "3"}, {120, "4"}, {302, "LEADER{"}, {304, "LEADER_LINE{"}, {10, "1"}, {20, "2"},
      {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "66"},
  });
  EXPECT_EQ(cut.base_point, (Vector3{3, 4, 0}));
  ASSERT_EQ(cut.leader_roots.size(), 1u);
  ASSERT_EQ(cut.leader_roots[0].lines.size(), 1u);
  EXPECT_EQ(cut.leader_roots[0].lines[0].points, (std::vector<Vector3>{{1, 2, 0}}));
}

// Break groups survive being written as DXF and read again.
TEST(DxfMultileaderContext, BreakGroupsWrittenBack) {
  testing::Pairs pairs = {
      {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "67"}, {330, "C"}, {100, "AcDbObjectContextData"},
      {70, "4"}, {100, "AcDbMLeaderObjectContextData"}, {300, "CONTEXT_DATA{"}, {302, "LEADER{"},
      {304, "LEADER_LINE{"}, {10, "0"}, {20, "0"}, {10, "5"}, {20, "5"}, {90, "0"}, {11, "1"}, {21, "1"},
      {12, "2"}, {22, "2"}, {90, "1"}, {11, "3"}, {21, "3"}, {12, "4"}, {22, "4"}, {305, "}"}, {303, "}"},
      {301, "}"},
  };
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(pairs));
  const auto contexts = testing::objects_of<ContextData>(d);
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1032, binary);
    const auto again = testing::objects_of<ContextData>(back);
    ASSERT_EQ(again.count(0x67), 1u);
    const auto& m = std::get<MultiLeaderAnnotContext>(again.at(0x67).part);
    ASSERT_EQ(m.leader_roots.size(), 1u);
    ASSERT_EQ(m.leader_roots[0].lines.size(), 1u);
    EXPECT_EQ(m.leader_roots[0].lines[0].break_infos.size(), 2u);
    EXPECT_TRUE(again == contexts);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// The block's values by their typed kind: colour words of every form, attachment and
// alignment values outside their range, a seventeenth matrix value, a style handle of 0.
TEST(DxfMultileaderContext, ValueConversions) {
  testing::Pairs pairs = {
      {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS"}, {5, "68"}, {330, "C"}, {100, "AcDbObjectContextData"},
      {70, "4"}, {100, "AcDbMLeaderObjectContextData"}, {300, "CONTEXT_DATA{"},
      {90, std::to_string(0xC2FF8000u)}, {91, std::to_string(0xC3000000u)}, {93, "7"},
      {174, "12"}, {175, "-1"}, {273, "10"}, {171, "3"}, {172, "4"}, {176, "2"}, {170, "2"}, {340, "0"},
      {302, "LEADER{"}, {304, "LEADER_LINE{"}, {92, std::to_string(0x00FF8000u)}, {171, "-3"}, {305, "}"},
      {303, "}"}};
  for (int k = 0; k < 17; ++k) pairs.push_back({47, std::to_string(k + 1)});
  pairs.push_back({301, "}"});
  const CadDocument d = testing::read_bytes_ok(testing::objects_text(pairs));
  const auto contexts = testing::objects_of<ContextData>(d);
  ASSERT_EQ(contexts.count(0x68), 1u);
  const auto& m = std::get<MultiLeaderAnnotContext>(contexts.at(0x68).part);
  EXPECT_EQ(m.text_color, Color::rgb(255, 128, 0));
  EXPECT_EQ(m.background_fill_color, Color::by_block());
  EXPECT_EQ(m.block_content_color, Color::from_index(7));
  EXPECT_EQ(m.text_left_attachment, TextAttachment::MiddleOfText);
  EXPECT_EQ(m.text_right_attachment, TextAttachment::MiddleOfText);
  EXPECT_EQ(m.text_top_attachment, TextAttachment::CenterOfTextOverline);
  EXPECT_EQ(m.text_attachment_point, TextAttachmentPoint::Right);
  EXPECT_EQ(m.text_flow_direction, TextFlowDirection::Horizontal);
  EXPECT_EQ(m.text_alignment, TextAlignment::Right);
  EXPECT_EQ(m.line_spacing_style, LineSpacingStyle::Exactly);
  EXPECT_EQ(m.text_style_handle, std::optional<Handle>(0));
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(m.transform_matrix[k], static_cast<double>(k + 1)) << k;
  ASSERT_EQ(m.leader_roots.size(), 1u);
  ASSERT_EQ(m.leader_roots[0].lines.size(), 1u);
  EXPECT_EQ(m.leader_roots[0].lines[0].line_color, Color::rgb(255, 128, 0));
  EXPECT_EQ(m.leader_roots[0].lines[0].line_weight, LineWeight::default_weight());
}

}  // namespace
}  // namespace dwgforge::io::dxf
