// Entities placed by an insertion point and axes: raster images, wipeouts,
// underlays; and the drawing-view symbols (section symbols, view borders).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/entity_common.h"
#include "entities/simple_entities.h"
#include "model/flag_set.h"
#include "model/vector.h"

namespace dwgforge {

enum class ClipMode : std::uint8_t { Outside = 0, Inside = 1 };
// Numbered from 1, so a value-initialised ClipType has no name; the fields below set Rectangular
// explicitly.
enum class ClipType : std::uint16_t { Rectangular = 1, Polygonal = 2 };

// The vertex list isn't tied to clip_type, so check its length before indexing corners, even for a
// rectangular clip.
struct ClipBoundary {
  std::vector<Vector2> vertices;
  ClipType clip_type = ClipType::Rectangular;
  ClipMode clip_mode = ClipMode::Outside;
  bool operator==(const ClipBoundary&) const = default;
};

using ImageDisplayFlags = FlagSet<struct ImageDisplayFlagsTag>;
using WipeoutDisplayFlags = FlagSet<struct WipeoutDisplayFlagsTag>;
using UnderlayDisplayFlags = FlagSet<struct UnderlayDisplayFlagsTag>;

struct RasterImage {
  EntityCommon common;
  std::int32_t class_version = 0;
  Vector3 insertion_point;
  Vector3 u_vector, v_vector;
  Vector2 size;
  ImageDisplayFlags flags;
  // Independent of clip_boundary: a boundary can stay stored while clipping is switched off.
  bool clipping_enabled = false;
  std::uint8_t brightness = 0, contrast = 0, fade = 0;
  ClipBoundary clip_boundary;
  std::optional<Handle> definition_handle;
  std::optional<Handle> definition_reactor_handle;
  std::string file_path;
  bool operator==(const RasterImage&) const = default;
};

// Nearly RasterImage's layout, but without a file path and with the clip fields held directly
// instead of in a ClipBoundary. Code shared by the two must map clip_boundary.vertices to
// clip_boundary_vertices.
struct Wipeout {
  EntityCommon common;
  std::int32_t class_version = 0;
  Vector3 insertion_point;
  Vector3 u_vector, v_vector;
  Vector2 size;
  WipeoutDisplayFlags flags;
  bool clipping_enabled = false;
  std::uint8_t brightness = 0, contrast = 0, fade = 0;
  ClipMode clip_mode = ClipMode::Outside;
  ClipType clip_type = ClipType::Rectangular;
  std::vector<Vector2> clip_boundary_vertices;  // kept as a list whatever the type
  std::optional<Handle> definition_handle;
  std::optional<Handle> definition_reactor_handle;
  bool operator==(const Wipeout&) const = default;
};

enum class UnderlayType : std::uint8_t { Pdf = 0, Dwf = 1, Dgn = 2 };

struct Underlay {
  EntityCommon common;
  UnderlayType underlay_type = UnderlayType::Pdf;
  // A plain handle with kNoHandle for none, where images and wipeouts use an optional.
  Handle definition_handle = kNoHandle;
  Vector3 insertion_point;
  double x_scale = 1.0, y_scale = 1.0, z_scale = 1.0;
  double rotation = 0.0;
  Vector3 normal = kZAxis;
  UnderlayDisplayFlags flags;
  std::uint8_t contrast = 0, fade = 0;
  std::vector<Vector2> clip_boundary_vertices;
  // Inversion is a bool here, not a ClipMode, so the two can't be copied across without a
  // conversion.
  bool clip_inverted = false;
  bool operator==(const Underlay&) const = default;
};

struct SectionSymbolPoint {
  Vector3 point;
  double bulge = 0.0;
  std::string label;
  Vector3 label_offset;
  std::uint8_t raw_flag_280 = 0;
  bool operator==(const SectionSymbolPoint&) const = default;
};

// The most point records a section symbol's record holds.
inline constexpr std::size_t kMostSectionSymbolPoints = 1000000;

// The ends, ticks and label repeat what points holds, in the form take_section_symbol_ends
// derives. They don't follow later edits to points; call that function again after changing the
// list.
struct SectionSymbol {
  EntityCommon common;
  std::int16_t view_symbol_version = 0;
  Handle style_handle = kNoHandle;
  double symbol_scale = 0.0;
  Handle view_rep_handle = kNoHandle;
  std::int16_t raw_view_symbol_70 = 0;
  std::int16_t version = 0;
  // The raw counts are kept as numbers beside the list; use points.size() to bound a loop.
  std::int32_t raw_point_count_90 = 0;
  std::int32_t raw_flags_90 = 0;
  std::int32_t raw_point_record_count = 0;
  std::vector<SectionSymbolPoint> points;
  std::array<double, 2> end_a{};
  std::array<double, 2> end_b{};
  double tick_a = 0.0;
  double tick_b = 0.0;
  std::string label;
  bool operator==(const SectionSymbol&) const = default;
};

// A section symbol's ends, ticks and label, from its first and last point and its
// first labelled point; a symbol without points keeps them as they are.
inline void take_section_symbol_ends(SectionSymbol& s) {
  // Needed before front() and back(), which are undefined on an empty vector.
  if (s.points.empty()) return;
  const SectionSymbolPoint& first = s.points.front();
  const SectionSymbolPoint& last = s.points.back();
  // Only x and y are kept. With points (0,0,0) and (10,5,0), label offsets of y 2 and -3 and "A"
  // on the second alone, end_a is {0,0}, end_b {10,5}, tick_a 2, tick_b -3 and label "A". A single
  // point serves as both ends.
  s.end_a = {first.point.x, first.point.y};
  s.end_b = {last.point.x, last.point.y};
  s.tick_a = first.label_offset.y;
  s.tick_b = last.label_offset.y;
  // Takes the first non-empty label and stops. If no point has one, the earlier s.label stays
  // rather than being cleared.
  for (const SectionSymbolPoint& p : s.points) {
    if (!p.label.empty()) {
      s.label = p.label;
      break;
    }
  }
}

struct ViewBorder {
  EntityCommon common;
  std::int16_t version = 0;
  // Three stored values: moving min or max doesn't recompute center.
  Vector2 min, max, center;
  double scale = 1.0;
  double rotation_angle = 0.0;
  Handle active_viewport = kNoHandle;
  Handle scale_handle = kNoHandle;
  bool operator==(const ViewBorder&) const = default;
};

}  // namespace dwgforge
