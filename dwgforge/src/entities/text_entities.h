// Single-line and multiline texts, attribute definitions, shapes and tolerance
// frames, with the text kinds that attributes, dimensions and multileaders share.
// Kinds keep the file's numbers; an enum with a fixed underlying type also holds a
// number without a name.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "model/boxed.h"
#include "model/vector.h"

namespace dwgforge {

enum class TextHorizontalAlignment : std::uint8_t { Left = 0, Center = 1, Right = 2, Aligned = 3, Middle = 4, Fit = 5 };
enum class TextVerticalAlignment : std::uint8_t { Baseline = 0, Bottom = 1, Middle = 2, Top = 3 };
// Numbered row by row from 1: with n - 1, the quotient by 3 is the row and the remainder the
// column, so MiddleRight, 6, gives row 1, column 2. A zero value names no point.
enum class AttachmentPoint : std::uint8_t {
  TopLeft = 1, TopCenter = 2, TopRight = 3, MiddleLeft = 4, MiddleCenter = 5, MiddleRight = 6,
  BottomLeft = 7, BottomCenter = 8, BottomRight = 9,
};
// The numbers have gaps, so they cannot serve as an index or be counted through.
enum class DrawingDirection : std::uint8_t { LeftToRight = 1, TopToBottom = 3, ByStyle = 5 };
enum class LineSpacingStyle : std::uint8_t { AtLeast = 1, Exactly = 2 };
enum class AttributeMTextFlag : std::uint8_t { SingleLine = 0, MultiLine = 2, ConstantMultiLine = 4 };

struct Text {
  EntityCommon common;
  std::string value;
  Vector3 insertion_point;
  // Empty means that no alignment point is given, which differs from one at the origin.
  // AttributeDefinition holds a plain vector instead and cannot tell the two apart.
  std::optional<Vector3> alignment_point;
  double height = 1.0;
  double rotation = 0.0;
  double width_factor = 1.0;
  double oblique_angle = 0.0;
  std::string style = "Standard";
  TextHorizontalAlignment horizontal_alignment = TextHorizontalAlignment::Left;
  TextVerticalAlignment vertical_alignment = TextVerticalAlignment::Baseline;
  Vector3 normal = kZAxis;
  double thickness = 0.0;
  std::uint16_t generation_flags = 0;
  // Compares member by member and exactly: a rounding difference in a height makes two texts
  // unequal, and a NaN makes a text unequal even to its own copy.
  bool operator==(const Text&) const = default;
};

// Nothing ties the length of heights to column_count, so take the size of the list itself when
// walking it.
struct MTextColumnData {
  std::uint16_t column_type = 0;
  std::int32_t column_count = 0;
  bool flow_reversed = false;
  bool auto_height = false;
  double width = 0.0;
  double gutter = 0.0;
  std::vector<double> heights;
  bool operator==(const MTextColumnData&) const = default;
};

// Built by default as a text of height 1 in a rectangle 10 wide, attached at its top left corner.
// The column data is held by value, so it is present even when no columns are set.
struct MText {
  EntityCommon common;
  std::string value;
  Vector3 insertion_point;
  double height = 1.0;
  double rectangle_width = 10.0;
  // Empty when no height is given, as distinct from a height of 0.
  std::optional<double> rectangle_height;
  double rotation = 0.0;
  // Held beside rotation, and nothing here keeps the two in step: code that turns the text has to
  // consider both.
  std::optional<Vector3> dwg_x_direction;
  std::string style = "Standard";
  AttachmentPoint attachment_point = AttachmentPoint::TopLeft;
  DrawingDirection drawing_direction = DrawingDirection::LeftToRight;
  double line_spacing_factor = 1.0;
  LineSpacingStyle line_spacing_style = LineSpacingStyle::AtLeast;
  Vector3 normal = kZAxis;
  std::int32_t background_fill_flags = 0;
  double background_scale = 1.5;
  Color background_color;
  std::int32_t background_transparency = 0;
  bool is_annotative = false;
  MTextColumnData column_data;
  double extents_width = 0.0;
  double extents_height = 0.0;
  bool operator==(const MText&) const = default;
};

// Separate bools rather than a bit set, so code that reads or writes packed flags has to map each
// one by name.
struct AttributeFlags {
  bool invisible = false;
  bool constant = false;
  bool verify = false;
  bool preset = false;
  bool locked_position = false;
  bool annotative = false;
  bool operator==(const AttributeFlags&) const = default;
};

// The defaults differ from those of Text: height and width_factor start at 0, not 1, and the style
// name is empty, not "Standard". Code that copies a text's settings must therefore assign these
// fields rather than rely on the defaults.
struct AttributeDefinition {
  EntityCommon common;
  std::string tag;
  std::string prompt;
  std::string default_value;
  Vector3 insertion_point;
  Vector3 alignment_point;
  double height = 0.0;
  double rotation = 0.0;
  double width_factor = 0.0;
  double oblique_angle = 0.0;
  std::string text_style;
  std::int16_t text_generation_flags = 0;
  TextHorizontalAlignment horizontal_alignment = TextHorizontalAlignment::Left;
  TextVerticalAlignment vertical_alignment = TextVerticalAlignment::Baseline;
  AttributeFlags flags;
  std::int16_t field_length = 0;
  Vector3 normal = kZAxis;
  AttributeMTextFlag mtext_flag = AttributeMTextFlag::SingleLine;
  bool is_multiline = false;
  std::int16_t line_count = 0;
  Boxed<MText> embedded_mtext;
  // A field apart from flags.locked_position: setting one leaves the other as it was, and
  // comparison looks at both.
  bool lock_position = false;
  bool operator==(const AttributeDefinition&) const = default;
};

struct Shape {
  EntityCommon common;
  Vector3 insertion_point;
  double size = 1.0;
  std::string shape_name;
  std::int32_t shape_number = 0;  // DWG stores 16 bits, read unsigned: big-font numbers above 32767 stay positive
  double rotation = 0.0;
  double relative_x_scale = 1.0;
  double oblique_angle = 0.0;
  Vector3 normal = kZAxis;
  double thickness = 0.0;
  std::string style_name;
  // Independent of style_name: either may be present without the other, and replacing the style
  // means updating both.
  std::optional<Handle> style_handle;
  bool operator==(const Shape&) const = default;
};

struct Tolerance {
  EntityCommon common;
  Vector3 insertion_point;
  // Starts along the x axis rather than as a zero vector, so a default frame already has a usable
  // direction, at right angles to its default normal.
  Vector3 direction{1.0, 0.0, 0.0};
  Vector3 normal = kZAxis;
  std::string text;
  std::string dimension_style_name = "Standard";
  std::optional<Handle> dimension_style_handle;
  double text_height = 0.18;
  double dimension_gap = 0.09;
  std::uint16_t dwg_unknown_short = 0;
  bool operator==(const Tolerance&) const = default;
};

}  // namespace dwgforge
