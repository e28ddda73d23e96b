// Leaders and multilines.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "model/flag_set.h"

namespace dwgforge {

// The fixed underlying type lets a leader enum hold a number with no name here, so a switch over
// one needs a path for unnamed values.
enum class LeaderPathType : std::uint8_t { StraightLine = 0, Spline = 1 };
enum class LeaderCreationType : std::uint8_t { WithText = 0, WithTolerance = 1, WithBlock = 2, NoAnnotation = 3 };
enum class HooklineDirection : std::uint8_t { Opposite = 0, Same = 1 };

struct Leader {
  EntityCommon common;
  std::string dimension_style;
  bool arrow_enabled = false;
  LeaderPathType path_type = LeaderPathType::StraightLine;
  LeaderCreationType creation_type = LeaderCreationType::WithText;
  HooklineDirection hookline_direction = HooklineDirection::Opposite;
  bool hookline_enabled = false;
  double text_height = 0.0;
  double text_width = 0.0;
  std::vector<Vector3> vertices;
  Color override_color;
  // Absence is kNoHandle here, not an empty optional as in MLine::style_handle, so test the value
  // itself.
  Handle annotation_handle = kNoHandle;
  Vector3 normal = kZAxis;
  Vector3 horizontal_direction;
  Vector3 block_offset;
  Vector3 annotation_offset;
  Vector3 origin;
  double dimension_gap = 0.0;
  std::uint16_t arrowhead_type = 0;
  double arrow_size = 0.0;
  std::uint16_t byblock_color = 0;
  // Carried without interpretation yet part of equality: two leaders that differ in just one of
  // these bits compare unequal.
  bool dwg_unknown_bit1 = false, dwg_unknown_bit2 = false, dwg_unknown_bit3 = false, dwg_unknown_bit4 = false,
       dwg_unknown_bit5 = false;
  std::uint16_t dwg_unknown_short1 = 0;
  bool operator==(const Leader&) const = default;
};

using MLineFlags = FlagSet<struct MLineFlagsTag>;
enum class MLineJustification : std::uint8_t { Top = 0, Zero = 1, Bottom = 2 };

struct MLineSegment {
  // The two lists have independent lengths; a size taken from one must not bound a loop over the
  // other.
  std::vector<double> parameters;
  std::vector<double> area_fill_parameters;
  bool operator==(const MLineSegment&) const = default;
};

struct MLineVertex {
  Vector3 position;
  Vector3 direction;
  Vector3 miter;
  std::vector<MLineSegment> segments;
  bool operator==(const MLineVertex&) const = default;
};

struct MLine {
  EntityCommon common;
  MLineFlags flags;
  MLineJustification justification = MLineJustification::Top;
  Vector3 normal = kZAxis;
  double scale_factor = 1.0;
  Vector3 start_point;
  // The style is held both by handle and by name. Changing one leaves the other as it was, and
  // both take part in comparison.
  std::optional<Handle> style_handle;
  std::string style_name;
  // Stored beside the vertices, not computed from them, so it can differ from the size of a
  // vertex's segments list.
  std::uint64_t style_element_count = 0;
  std::vector<MLineVertex> vertices;
  bool operator==(const MLine&) const = default;
};

}  // namespace dwgforge
