// Multileaders: style-level properties, and the annotation context that holds the
// leader geometry and the placed content.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "entities/text_entities.h"
#include "model/flag_set.h"
#include "model/out_of_line_record.h"
#include "model/vector.h"

namespace dwgforge {

// Zero is Invisible, so a value-initialised path type hides the line; the fields below name
// StraightLineSegments as their default for that reason to matter.
enum class MultiLeaderPathType : std::uint16_t { Invisible = 0, StraightLineSegments = 1, Spline = 2 };
enum class TextAttachmentDirection : std::uint8_t { Horizontal = 0, Vertical = 1 };
// Numbered from 1, while TextAlignment has the same three names numbered from 0. Convert by name,
// not by cast: Center is 2 here, and 2 in TextAlignment is Right.
enum class TextAttachmentPoint : std::uint16_t { Left = 1, Center = 2, Right = 3 };
enum class TextAlignment : std::uint16_t { Left = 0, Center = 1, Right = 2 };
enum class BlockConnectionType : std::uint8_t { BlockExtents = 0, BasePoint = 1 };
// The named values are 1, 3 and 5, with none for zero, so a value-initialised direction has no
// name and the numbers can't serve as a dense array index.
enum class TextFlowDirection : std::uint16_t { Horizontal = 1, Vertical = 3, ByStyle = 5 };
// One enum serves the left, right, top and bottom attachment fields; the type doesn't restrict
// which value goes with which side.
enum class TextAttachment : std::uint16_t {
  TopOfTopLine = 0, MiddleOfTopLine = 1, MiddleOfText = 2, MiddleOfBottomLine = 3, BottomOfBottomLine = 4,
  BottomLine = 5, BottomOfTopLineUnderlineBottomLine = 6, BottomOfTopLineUnderlineTopLine = 7,
  BottomOfTopLineUnderlineAll = 8, CenterOfText = 9, CenterOfTextOverline = 10,
};
enum class TextAngleType : std::uint8_t { ParallelToLastLeaderLine = 0, Horizontal = 1, Optimized = 2 };
enum class MultiLeaderContentType : std::uint8_t { None = 0, Block = 1, MText = 2, Tolerance = 3 };

using LeaderLinePropertyOverrideFlags = FlagSet<struct LeaderLinePropertyOverrideFlagsTag, std::uint32_t>;
using MultiLeaderPropertyOverrideFlags = FlagSet<struct MultiLeaderPropertyOverrideFlagsTag, std::uint32_t>;

struct StartEndPointPair {
  Vector3 start_point;
  Vector3 end_point;
  bool operator==(const StartEndPointPair&) const = default;
};

// Ties a list of breaks to one segment by number, where the break_points lists of LeaderLine and
// LeaderRoot hold bare pairs.
struct LeaderLineBreakInfo {
  std::int32_t segment_index = 0;
  std::vector<StartEndPointPair> break_points;
  bool operator==(const LeaderLineBreakInfo&) const = default;
};

// Holds its own path type, colour, line type, weight and arrowhead, which MultiLeader also has.
// Assigning one of them doesn't touch override_flags, so code that changes a line's property has
// to consider the flags as well.
struct LeaderLine {
  std::int32_t index = 0;
  std::int32_t segment_index = 0;
  std::vector<Vector3> points;
  std::vector<StartEndPointPair> break_points;
  // Loop over break_infos by its own size, not by this number: a stored 3 beside two entries would
  // run past the end.
  std::int32_t break_info_count = 0;  // as stored; may differ from break_infos.size()
  std::vector<LeaderLineBreakInfo> break_infos;
  MultiLeaderPathType path_type = MultiLeaderPathType::StraightLineSegments;
  Color line_color;
  std::optional<Handle> line_type_handle;
  LineWeight line_weight;
  std::optional<Handle> arrowhead_handle;
  double arrowhead_size = 0.0;
  LeaderLinePropertyOverrideFlags override_flags;
  bool operator==(const LeaderLine&) const = default;
};

// Owns its lines by value, and each line owns its points and breaks, so copying a root copies the
// whole subtree. Pointers or references to a line go stale when the lines vector reallocates.
struct LeaderRoot {
  std::int32_t leader_index = 0;
  bool content_valid = false;
  // Kept as a plain bit and included in comparison, so dropping it would make otherwise equal
  // roots differ.
  bool unknown = false;
  Vector3 connection_point;
  Vector3 direction;
  std::vector<StartEndPointPair> break_points;
  std::vector<LeaderLine> lines;
  double landing_distance = 0.0;
  TextAttachmentDirection text_attachment_direction = TextAttachmentDirection::Horizontal;
  bool operator==(const LeaderRoot&) const = default;
};

// Text and block content sit side by side, each with its own presence flag; the type allows both
// flags, or neither, to be set. Test has_text_contents or has_block_contents before relying on the
// matching fields, since the defaults there look like real values.
struct MultiLeaderAnnotContext {
  std::vector<LeaderRoot> leader_roots;
  std::uint8_t standalone_flags = 0;
  bool standalone_uses_root_flags = false;
  double scale_factor = 1.0;
  Vector3 content_base_point;
  bool has_text_contents = false;
  std::string text_string;
  Vector3 text_normal = kZAxis;
  Vector3 text_location;
  Vector3 text_direction;
  double text_rotation = 0.0;
  double text_height = 0.0;
  double text_width = 0.0;
  double text_boundary_height = 0.0;
  double line_spacing_factor = 1.0;
  LineSpacingStyle line_spacing_style = LineSpacingStyle::AtLeast;
  Color text_color;
  TextAttachmentPoint text_attachment_point = TextAttachmentPoint::Left;
  TextFlowDirection text_flow_direction = TextFlowDirection::Horizontal;
  TextAlignment text_alignment = TextAlignment::Left;
  TextAttachment text_left_attachment = TextAttachment::TopOfTopLine;
  TextAttachment text_right_attachment = TextAttachment::TopOfTopLine;
  TextAttachment text_top_attachment = TextAttachment::TopOfTopLine;
  TextAttachment text_bottom_attachment = TextAttachment::TopOfTopLine;
  bool text_height_automatic = false;
  bool word_break = false;
  bool dwg_unknown_text_bit = false;
  std::optional<Handle> text_style_handle;
  bool has_block_contents = false;
  std::optional<Handle> block_content_handle;
  Vector3 block_content_normal = kZAxis;
  Vector3 block_content_location;
  // Starts at one on each axis, so block content keeps its size when no scale is set.
  Vector3 block_content_scale{1.0, 1.0, 1.0};
  double block_rotation = 0.0;
  Color block_content_color;
  BlockConnectionType block_connection_type = BlockConnectionType::BlockExtents;
  // A raw number rather than an enum, and independent of column_sizes: neither field bounds or
  // implies the other.
  std::int16_t column_type = 0;
  double column_width = 0.0;
  double column_gutter = 0.0;
  bool column_flow_reversed = false;
  std::vector<double> column_sizes;
  bool background_fill_enabled = false;
  bool background_mask_fill_on = false;
  Color background_fill_color;
  double background_scale_factor = 0.0;
  std::int32_t background_transparency = 0;
  Vector3 base_point;
  Vector3 base_direction;
  Vector3 base_vertical;
  bool normal_reversed = false;
  double arrowhead_size = 0.0;
  double landing_gap = 0.0;
  // The empty braces zero all 16 elements, so a default context holds a zero matrix, not an
  // identity. Code that builds a context from scratch must fill it before anything multiplies by
  // it.
  std::array<double, 16> transform_matrix{};
  std::optional<Handle> scale_handle;

  // Copies, moves, destruction and comparison are defined once, in multileader_entity.cpp.
  DWGFORGE_OUT_OF_LINE_RECORD(MultiLeaderAnnotContext);
  // Defaulted out of line, so a new field joins the comparison without an edit there.
  // MultiLeader's own defaulted comparison calls this one for its context. Doubles compare
  // exactly, so a NaN in any of them makes a context unequal even to its own copy.
  bool operator==(const MultiLeaderAnnotContext&) const;
};

// Pairs a text with an attribute definition by handle. The index is stored data and need not match
// the entry's position in block_attributes.
struct BlockAttribute {
  std::optional<Handle> attribute_definition_handle;
  std::int16_t index = 0;
  double width = 0.0;
  std::string text;
  bool operator==(const BlockAttribute&) const = default;
};

struct MultiLeaderArrowheadOverride {
  std::optional<Handle> arrowhead_handle;
  std::int32_t index = 0;
  bool is_default = false;
  bool operator==(const MultiLeaderArrowheadOverride&) const = default;
};

// Many properties here have a twin in context, among them the text colour, block rotation,
// arrowhead size, scale factor and the four text attachments. The two levels are separate storage:
// writing one doesn't update the other, so an edit meant for both must set both.
struct MultiLeader {
  EntityCommon common;
  std::uint16_t dwg_version = 0;
  std::optional<Handle> style_handle;
  // Separate from the context's two presence flags; setting the type to Block doesn't set
  // has_block_contents.
  MultiLeaderContentType content_type = MultiLeaderContentType::None;
  MultiLeaderAnnotContext context;
  std::vector<BlockAttribute> block_attributes;
  std::vector<MultiLeaderArrowheadOverride> arrowhead_overrides;
  MultiLeaderPathType path_type = MultiLeaderPathType::StraightLineSegments;
  Color line_color;
  std::optional<Handle> line_type_handle;
  LineWeight line_weight;
  bool enable_landing = false;
  bool enable_dogleg = false;
  double dogleg_length = 0.0;
  std::optional<Handle> arrowhead_handle;
  double arrowhead_size = 0.0;
  std::optional<Handle> text_style_handle;
  Color text_color;
  bool text_frame = false;
  double text_height = 0.0;
  TextAttachment text_left_attachment = TextAttachment::TopOfTopLine;
  TextAttachment text_right_attachment = TextAttachment::TopOfTopLine;
  TextAttachment text_top_attachment = TextAttachment::TopOfTopLine;
  TextAttachment text_bottom_attachment = TextAttachment::TopOfTopLine;
  TextAttachmentDirection text_attachment_direction = TextAttachmentDirection::Horizontal;
  TextAttachmentPoint text_attachment_point = TextAttachmentPoint::Left;
  TextAlignment text_alignment = TextAlignment::Left;
  TextAngleType text_angle_type = TextAngleType::ParallelToLastLeaderLine;
  bool text_direction_negative = false;
  std::uint16_t text_align_in_ipe = 0;
  std::optional<Handle> block_content_handle;
  Color block_content_color;
  BlockConnectionType block_connection_type = BlockConnectionType::BlockExtents;
  double block_rotation = 0.0;
  Vector3 block_scale{1.0, 1.0, 1.0};
  double scale_factor = 1.0;
  // Nothing sets these when a property is assigned; the flags and the values travel side by side.
  MultiLeaderPropertyOverrideFlags property_override_flags;
  bool enable_annotation_scale = false;
  bool extend_leader_to_text = false;
  bool operator==(const MultiLeader&) const = default;
};

}  // namespace dwgforge
