// Annotation-scale context data: for one annotation scale, the placement of one
// annotative text, multiline text, block reference, dimension, leader, tolerance or
// multiline attribute at that scale.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "entities/hatch_entity.h"
#include "entities/multileader_entity.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

enum class ContextDataClass : std::uint8_t {
  AnnotationScale, BlockReference, Text, MText, AlignedDimension, AngularDimension, DiametricDimension,
  RadialDimension, LargeRadialDimension, OrdinateDimension, MTextAttribute, Leader, Tolerance, HatchScale, HatchView,
  MultiLeader,
  Generic,  // the base class itself: the common context values and nothing more
};

struct BlockReferenceContext {
  double rotation = 0.0;
  Vector3 insertion_point;
  Vector3 scale_factors;
  bool operator==(const BlockReferenceContext&) const = default;
};

struct TextContext {
  std::int16_t value_70 = 0;
  double rotation = 0.0;
  Vector2 first_point;   // 10, 20
  Vector2 second_point;  // 11, 21
  bool operator==(const TextContext&) const = default;
};

struct MTextContextColumns {
  std::int32_t count = 0;
  double width = 0.0;
  double gutter = 0.0;
  bool auto_height = false;
  bool flow_reversed = false;
  std::vector<double> heights;
  bool operator==(const MTextContextColumns&) const = default;
};

struct MTextContext {
  std::int32_t attachment = 0;
  Vector3 insertion_point;
  Vector3 direction;
  double value_40 = 0.0, value_41 = 0.0, value_42 = 0.0, value_43 = 0.0;
  std::int32_t column_type = 0;
  std::optional<MTextContextColumns> columns;  // when the column type is not 0
  bool operator==(const MTextContext&) const = default;
};

// The values every dimension class shares; the two points after them are those of the
// class (aligned, angular and radial: point_a only).
struct DimensionContext {
  Handle block_handle = kNoHandle;
  bool flag_293 = false;
  Vector2 text_point;
  bool flag_294 = false;
  double value_140 = 0.0;
  bool flag_298 = false, flag_291 = false, flag_70 = false, flag_292 = false, flag_71 = false;
  std::uint8_t value_280 = 0;
  bool flag_295 = false, flag_296 = false, flag_297 = false;
  Vector3 point_a;
  Vector3 point_b;
  bool operator==(const DimensionContext&) const = default;
};

// A context-data object of its own kept inside an attribute's context: its owner,
// reactors and extension dictionary are those of a small object record.
struct EmbeddedMTextContext {
  std::int16_t version = 0;
  bool is_default = false;
  Handle scale_handle = kNoHandle;
  MTextContext mtext;
  Handle owner_handle = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary_handle;
  bool has_ds_data = false;
  bool operator==(const EmbeddedMTextContext&) const = default;
};

// The text's rotation is in degrees, as the DXF form holds it (a DWG record holds
// radians).
struct MTextAttributeContext {
  TextContext text;
  bool is_multiline = false;
  std::optional<EmbeddedMTextContext> embedded;
  bool operator==(const MTextAttributeContext&) const = default;
};

struct LeaderContext {
  std::vector<Vector3> vertices;
  Vector3 point_11;
  bool flag_290 = false;
  Vector3 point_12;
  Vector3 point_13;
  bool operator==(const LeaderContext&) const = default;
};

struct ToleranceContext {
  Vector3 first_point;
  Vector3 second_point;
  bool operator==(const ToleranceContext&) const = default;
};

// One boundary loop of a hatch context: a polyline loop (flags bit 2) holds one
// polyline edge; the edges are absent when the loop says they are omitted.
struct HatchContextPath {
  std::int32_t flags = 0;
  bool geometry_omitted = false;
  std::optional<std::vector<BoundaryEdge>> edges;
  bool operator==(const HatchContextPath&) const = default;
};

// A hatch's own copy of its pattern lines and boundary loops at one scale.
struct HatchContext {
  std::vector<HatchPatternLine> pattern_lines;
  double value_40 = 0.0;  // the pattern scale
  Vector3 point_10;       // the origin
  std::vector<HatchContextPath> paths;
  bool operator==(const HatchContext&) const = default;
};

struct HatchViewContext {
  HatchContext hatch;
  Handle view_handle = kNoHandle;
  Vector3 view_point;
  double view_angle = 0.0;  // radians
  bool view_flag = false;
  bool operator==(const HatchViewContext&) const = default;
};

struct ContextData {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  ContextDataClass kind = ContextDataClass::AnnotationScale;
  std::int16_t version = 0;
  bool is_default = false;
  Handle scale_handle = kNoHandle;
  // None for the bare annotation scale class; the dimension classes share one record.
  std::variant<std::monostate, BlockReferenceContext, TextContext, MTextContext, DimensionContext,
               MTextAttributeContext, LeaderContext, ToleranceContext, HatchContext, HatchViewContext,
               MultiLeaderAnnotContext>
      part;
  bool operator==(const ContextData&) const = default;
};

// The record name of a class ("ACDB_TEXTOBJECTCONTEXTDATA_CLASS", ...).
std::string_view context_data_dxf_name(ContextDataClass kind);
// The class behind the record ("AcDbTextObjectContextData", ...).
std::string_view context_data_cpp_name(ContextDataClass kind);
// The class a record name stands for, compared exactly; none for other names.
std::optional<ContextDataClass> context_data_class_of(std::string_view name);
// Whether an upper-cased record name is that of a context-data class, one with a
// layout of its own or not: a name holding "OBJECTCONTEXTDATA", or one of the two
// hatch context classes.
bool is_context_data_class_name(std::string_view name);

}  // namespace dwgforge
