// Multileaders read from DWG: the annotation context and the entity's own leader,
// text and block properties, from our writer's files of every version and from the
// example drawings beside their DXF twins.
#include "io/dwg/multileader_record.h"

#include <gtest/gtest.h>

#include <string>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

using testing::dwg_written_and_read;
using testing::example_twins;

const MultiLeader* first_multileader(const CadDocument& doc) {
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    if (const auto* m = doc.entity_at(i).get_if<MultiLeader>()) return m;
  }
  return nullptr;
}

// A drawing of one line and the multileader, written as DWG of `v` and read again.
std::optional<CadDocument> multileader_written_and_read(const MultiLeader& m, DwgVersion v) {
  CadDocument doc = testing::one_line();
  doc.add_entity(Entity(m));
  doc.block_records.get("*Model_Space")->entity_handles.push_back(m.common.handle);
  return dwg_written_and_read(doc, v);
}

MultiLeader sample_multileader(bool block) {
  MultiLeader m;
  m.common.handle = 0x41;
  m.common.layer = "notes";
  m.dwg_version = 2;
  m.content_type = block ? MultiLeaderContentType::Block : MultiLeaderContentType::MText;
  m.path_type = MultiLeaderPathType::Spline;
  m.line_color = Color::from_index(3);
  m.line_weight = LineWeight::width(35);
  m.enable_landing = true;
  m.enable_dogleg = true;
  m.dogleg_length = 2.5;
  m.arrowhead_size = 0.75;
  m.text_color = Color::from_index(5);
  m.text_frame = true;
  m.text_height = 0.18;
  m.text_left_attachment = TextAttachment::MiddleOfTopLine;
  m.text_right_attachment = TextAttachment::BottomLine;
  m.text_top_attachment = TextAttachment::CenterOfTextOverline;
  m.text_bottom_attachment = TextAttachment::TopOfTopLine;
  m.text_attachment_direction = TextAttachmentDirection::Vertical;
  m.text_attachment_point = TextAttachmentPoint::Right;
  m.text_alignment = TextAlignment::Center;
  m.text_angle_type = TextAngleType::Optimized;
  m.text_direction_negative = true;
  m.text_align_in_ipe = 4;
  m.block_content_color = Color::from_index(7);
  m.block_connection_type = BlockConnectionType::BasePoint;
  m.block_rotation = 0.5;
  m.block_scale = {2, 3, 4};
  m.scale_factor = 1.25;
  m.property_override_flags.bits = 0x1234;
  m.enable_annotation_scale = true;
  m.extend_leader_to_text = true;
  m.arrowhead_overrides = {{std::nullopt, 0, true}, {std::nullopt, 1, false}};
  // Block contents keep their attribute values in their order, not by index.
  if (block) {
    m.block_attributes = {{std::nullopt, 2, 1.5, "tag value"}, {std::nullopt, 0, 0.5, "first"},
                          {std::nullopt, 1, 2.0, "Höhe 3"}};
  }

  MultiLeaderAnnotContext& c = m.context;
  LeaderRoot root;
  root.content_valid = true;
  root.connection_point = {105.5, 20.25, 1};
  root.direction = {1, 0, 0};
  root.break_points = {{{101, 20, 1}, {102, 20, 1}}};
  root.leader_index = 0;
  root.landing_distance = 4;
  root.text_attachment_direction = TextAttachmentDirection::Vertical;
  LeaderLine line;
  line.points = {{90, 10, 1}, {95.125, 15.5, 1}};
  line.segment_index = 1;
  line.break_points = {{{91, 11, 1}, {92, 12, 1}}};
  line.break_info_count = 1;
  line.index = 0;
  line.path_type = MultiLeaderPathType::Invisible;
  line.line_color = Color::from_index(1);
  line.line_weight = LineWeight::by_block();
  line.arrowhead_size = 1.5;
  line.override_flags.bits = 5;
  LeaderLine second = line;
  second.points = {{80, -5, 1}};
  second.index = 1;
  second.break_points.clear();
  second.break_info_count = 0;
  second.segment_index = 0;
  root.lines = {line, second};
  c.leader_roots = {root};
  c.scale_factor = 2;
  c.content_base_point = {110, 22, 1};
  c.text_height = 3.5;
  c.arrowhead_size = 0.75;
  c.landing_gap = 0.5;
  c.text_left_attachment = TextAttachment::MiddleOfTopLine;
  c.text_right_attachment = TextAttachment::BottomLine;
  c.text_alignment = TextAlignment::Center;
  c.block_connection_type = BlockConnectionType::BasePoint;
  c.base_point = {100, 20, 1};
  c.base_direction = {0, 1, 0};
  c.base_vertical = {-1, 0, 0};
  c.normal_reversed = true;
  c.text_top_attachment = TextAttachment::CenterOfTextOverline;
  c.text_bottom_attachment = TextAttachment::TopOfTopLine;
  if (block) {
    c.has_block_contents = true;
    c.block_content_normal = {0, 0, 1};
    c.block_content_location = {120, 30, 1};
    c.block_content_scale = {2, 3, 4};
    c.block_rotation = 0.5;
    c.block_content_color = Color::from_index(7);
    c.transform_matrix = {2, 0, 0, 120, 0, 3, 0, 30, 0, 0, 4, 1, 0, 0, 0, 1};
  } else {
    c.has_text_contents = true;
    c.text_string = "Level 3\\Pnorth";
    c.text_normal = {0, 0, 1};
    c.text_location = {111, 25.5, 1};
    c.text_direction = {1, 0, 0};
    c.text_rotation = 0.25;
    c.text_width = 40;
    c.text_boundary_height = 8;
    c.line_spacing_factor = 1.5;
    c.line_spacing_style = LineSpacingStyle::Exactly;
    c.text_color = Color::from_index(5);
    c.text_attachment_point = TextAttachmentPoint::Right;
    c.text_flow_direction = TextFlowDirection::Vertical;
    c.background_fill_color = Color::from_index(2);
    c.background_scale_factor = 1.25;
    c.background_transparency = 7;
    c.background_fill_enabled = true;
    c.column_type = 2;
    c.column_width = 12;
    c.column_gutter = 1;
    c.column_sizes = {10, 12};
    c.word_break = true;
  }
  return m;
}

// What a file of `v` holds of the multileader: before R2010 the leader lines carry the
// entity's line properties and the fields of later versions take their usual values;
// a line's own breaks come back as its one break info;
// from R2010 the arrowhead overrides are not stored; the extension to the text from
// AC1027.
MultiLeader as_stored(MultiLeader m, DwgVersion v) {
  // A line's own breaks are stored as its one break info, which the read keeps.
  for (LeaderRoot& root : m.context.leader_roots) {
    for (LeaderLine& line : root.lines) {
      if (line.break_infos.empty() && (line.break_info_count >= 1 || !line.break_points.empty())) {
        line.break_infos = {{line.segment_index, line.break_points}};
        line.break_info_count = 1;
      }
    }
  }
  if (v < DwgVersion::AC1024) {
    for (LeaderRoot& root : m.context.leader_roots) {
      root.text_attachment_direction = TextAttachmentDirection::Horizontal;
      for (LeaderLine& line : root.lines) {
        line.path_type = m.path_type;
        line.line_color = m.line_color;
        line.line_type_handle = m.line_type_handle;
        line.line_weight = m.line_weight;
        line.arrowhead_handle = m.arrowhead_handle;
        line.arrowhead_size = m.arrowhead_size;
        line.override_flags.bits = 0;
      }
    }
    m.text_attachment_direction = TextAttachmentDirection::Horizontal;
    m.text_top_attachment = m.text_bottom_attachment = TextAttachment::CenterOfText;
  } else {
    m.arrowhead_overrides.clear();
  }
  if (v < DwgVersion::AC1027) m.extend_leader_to_text = false;
  m.context = testing::context_as_read(std::move(m.context), v >= DwgVersion::AC1024);
  return m;
}

// A multileader with text contents and one with block contents come back from our
// writer's DWG of each version as they went in, less what the version cannot hold.
TEST(MultileaderRecord, WrittenBodiesComeBackInEveryVersion) {
  for (const bool block : {false, true}) {
    for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1024,
                               DwgVersion::AC1027, DwgVersion::AC1032}) {
      const std::string what = std::string(dwg_version_code(v)) + (block ? " block" : " text");
      const MultiLeader sent = sample_multileader(block);
      const auto back = multileader_written_and_read(sent, v);
      ASSERT_TRUE(back) << what;
      const MultiLeader* got = first_multileader(*back);
      ASSERT_NE(got, nullptr) << what;
      MultiLeader want = as_stored(sent, v);
      want.common = got->common;
      // A multileader without a line type is stored with ByLayer's.
      const LineTypeRecord* bylayer = back->line_types.get("ByLayer");
      ASSERT_NE(bylayer, nullptr) << what;
      want.line_type_handle = bylayer->handle;
      if (v < DwgVersion::AC1024) {
        for (LeaderLine& line : want.context.leader_roots.front().lines) line.line_type_handle = bylayer->handle;
      }
      EXPECT_TRUE(got->context == want.context) << what;
      MultiLeader got_rest = *got;
      got_rest.context = want.context;
      EXPECT_TRUE(got_rest == want) << what;
    }
  }
}

// A leader line takes its own breaks from its first break info and keeps them all;
// path types and attachment directions outside their kinds read as straight lines
// and horizontal.
TEST(MultileaderRecord, LeaderLinesKeepEveryBreakInfoAndKnownKinds) {
  MultiLeader sent = sample_multileader(false);
  LeaderRoot& root = sent.context.leader_roots.front();
  root.text_attachment_direction = static_cast<TextAttachmentDirection>(2);
  LeaderLine& line = root.lines.front();
  line.break_infos = {{3, {{{1, 2, 0}, {3, 4, 0}}}}, {5, {{{6, 7, 0}, {8, 9, 0}}, {{10, 11, 0}, {12, 13, 0}}}}};
  line.break_info_count = 2;
  line.path_type = static_cast<MultiLeaderPathType>(256);
  root.lines.back().path_type = MultiLeaderPathType::Spline;
  const auto back = multileader_written_and_read(sent, DwgVersion::AC1032);
  ASSERT_TRUE(back);
  const MultiLeader* got = first_multileader(*back);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->context.leader_roots.size(), 1u);
  const LeaderRoot& r = got->context.leader_roots.front();
  EXPECT_EQ(r.text_attachment_direction, TextAttachmentDirection::Horizontal);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].break_infos, line.break_infos);
  EXPECT_EQ(r.lines[0].break_info_count, 2);
  EXPECT_EQ(r.lines[0].segment_index, 3);
  EXPECT_EQ(r.lines[0].break_points, line.break_infos.front().break_points);
  EXPECT_EQ(r.lines[0].path_type, MultiLeaderPathType::StraightLineSegments);
  EXPECT_EQ(r.lines[1].path_type, MultiLeaderPathType::Spline);
}

// Stored values outside their kinds read as the fallback of each: attachments as the
// middle of the text, alignments left, attachment points centred, flow horizontal,
// line spacing at least.
TEST(MultileaderRecord, ValuesOutsideTheirKindsTakeTheFallback) {
  MultiLeader sent = sample_multileader(false);
  MultiLeaderAnnotContext& c = sent.context;
  c.text_left_attachment = static_cast<TextAttachment>(11);
  c.text_top_attachment = static_cast<TextAttachment>(40);
  c.text_alignment = static_cast<TextAlignment>(5);
  c.text_attachment_point = static_cast<TextAttachmentPoint>(7);
  c.text_flow_direction = static_cast<TextFlowDirection>(2);
  c.line_spacing_style = static_cast<LineSpacingStyle>(7);
  sent.text_bottom_attachment = static_cast<TextAttachment>(12);
  const auto back = multileader_written_and_read(sent, DwgVersion::AC1024);
  ASSERT_TRUE(back);
  const MultiLeader* got = first_multileader(*back);
  ASSERT_NE(got, nullptr);
  const MultiLeaderAnnotContext& g = got->context;
  EXPECT_EQ(g.text_left_attachment, TextAttachment::MiddleOfText);
  EXPECT_EQ(g.text_right_attachment, TextAttachment::BottomLine);
  EXPECT_EQ(g.text_top_attachment, TextAttachment::MiddleOfText);
  EXPECT_EQ(g.text_alignment, TextAlignment::Left);
  EXPECT_EQ(g.text_attachment_point, TextAttachmentPoint::Center);
  EXPECT_EQ(g.text_flow_direction, TextFlowDirection::Horizontal);
  EXPECT_EQ(g.line_spacing_style, LineSpacingStyle::AtLeast);
  EXPECT_EQ(got->text_bottom_attachment, TextAttachment::MiddleOfText);
  EXPECT_EQ(got->text_top_attachment, TextAttachment::CenterOfTextOverline);
}

// The multileader of libredwg's example drawings (data/dwg/SOURCES.md, item 3) has the
// leader points, text place and content base point of the DXF twin in every version.
TEST(MultileaderRecord, ExampleDrawingsHaveTheTwinsPlacing) {
  for (const std::string version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto twins = example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(twins.dwg && twins.dxf) << version;
    const MultiLeader* d = first_multileader(*twins.dwg);
    const MultiLeader* x = first_multileader(*twins.dxf);
    ASSERT_TRUE(d != nullptr && x != nullptr) << version;
    const MultiLeaderAnnotContext& a = d->context;
    const MultiLeaderAnnotContext& b = x->context;
    EXPECT_EQ(a.content_base_point, b.content_base_point) << version;
    EXPECT_EQ(a.text_location, b.text_location) << version;
    EXPECT_EQ(a.text_string, b.text_string) << version;
    EXPECT_EQ(a.base_point, b.base_point) << version;
    ASSERT_EQ(a.leader_roots.size(), b.leader_roots.size()) << version;
    for (std::size_t i = 0; i < a.leader_roots.size(); ++i) {
      EXPECT_EQ(a.leader_roots[i].connection_point, b.leader_roots[i].connection_point) << version;
      ASSERT_EQ(a.leader_roots[i].lines.size(), b.leader_roots[i].lines.size()) << version;
      for (std::size_t k = 0; k < a.leader_roots[i].lines.size(); ++k) {
        EXPECT_EQ(a.leader_roots[i].lines[k].points, b.leader_roots[i].lines[k].points) << version;
      }
    }
    EXPECT_EQ(d->path_type, x->path_type) << version;
    EXPECT_EQ(d->content_type, x->content_type) << version;
    EXPECT_EQ(d->line_color, x->line_color) << version;
    EXPECT_EQ(d->dogleg_length, x->dogleg_length) << version;
    EXPECT_EQ(d->arrowhead_size, x->arrowhead_size) << version;
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
