// Stub object kinds of model documentation: detail and section view styles and the
// drawing view representation with its generated geometry.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/color.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

struct ViewStyleBase {
  std::uint16_t base_class_version = 0;
  std::string description;
  bool modified_for_recompute = false;
  std::string display_name;  // written for AC1032 only
  std::uint32_t view_style_flags = 0;  // written for AC1032 only

  // What an AC1032 writer stores as display name: the description when it is empty.
  const std::string& display_name_to_write() const { return display_name.empty() ? description : display_name; }
  bool operator==(const ViewStyleBase&) const = default;
};

struct DetailViewStyle {
  ViewStyleBase base;
  std::uint16_t class_version = 0;
  std::uint32_t flags = 0;
  Handle identifier_style = kNoHandle;
  Color identifier_color;
  double identifier_height = 0.0;
  std::string identifier_exclude_characters;
  double identifier_offset = 0.0;
  std::uint8_t identifier_placement = 0;
  Handle arrow_symbol = kNoHandle;
  Color arrow_symbol_color;
  double arrow_symbol_size = 0.0;
  Handle boundary_linetype = kNoHandle;
  std::uint32_t boundary_line_weight = 0;
  Color boundary_line_color;
  Handle view_label_text_style = kNoHandle;
  Color view_label_text_color;
  double view_label_text_height = 0.0;
  std::uint32_t view_label_attachment = 0;
  double view_label_offset = 0.0;
  std::uint32_t view_label_alignment = 0;
  std::string view_label_pattern;
  Handle connection_linetype = kNoHandle;
  std::uint32_t connection_line_weight = 0;
  Color connection_line_color;
  Handle border_linetype = kNoHandle;
  std::uint32_t border_line_weight = 0;
  Color border_line_color;
  std::uint8_t model_edge = 0;
  bool operator==(const DetailViewStyle&) const = default;
};

struct SectionViewStyle {
  ViewStyleBase base;
  std::uint16_t class_version = 0;
  std::uint32_t flags = 0;
  Handle identifier_style = kNoHandle;
  Color identifier_color;
  double identifier_height = 0.0;
  Handle arrow_start_symbol = kNoHandle;
  Handle arrow_end_symbol = kNoHandle;
  Color arrow_symbol_color;
  double arrow_symbol_size = 0.0;
  std::string identifier_exclude_characters;
  double arrow_symbol_extension_length = 0.0;
  Handle plane_linetype = kNoHandle;
  std::uint32_t plane_line_weight = 0;
  Color plane_line_color;
  Handle bend_linetype = kNoHandle;
  std::uint32_t bend_line_weight = 0;
  Color bend_line_color;
  double bend_line_length = 0.0;
  double end_line_overshoot = 0.0;
  Handle view_label_text_style = kNoHandle;
  Color view_label_text_color;
  double view_label_text_height = 0.0;
  std::uint32_t view_label_attachment = 0;
  double view_label_offset = 0.0;
  std::uint32_t view_label_alignment = 0;
  std::string view_label_pattern;
  Color hatch_color;
  Color hatch_background_color;
  std::string hatch_pattern;
  double hatch_scale = 0.0;
  std::uint32_t hatch_transparency = 0;
  bool hatch_flag1 = false, hatch_flag2 = false;
  std::uint32_t identifier_position = 0;
  double identifier_offset = 0.0;
  std::uint32_t arrow_position = 0;
  double end_line_length = 0.0;
  std::vector<double> hatch_angles;
  bool operator==(const SectionViewStyle&) const = default;
};

// The section view settings a document takes from its section view style: the
// identifier height, the arrow size and extension, the end line length and overshoot,
// the identifier and arrow positions with the identifier offset, the arrow symbols
// and three of the style's flags.
struct SectionViewStyleSettings {
  double value_1 = 0.0;  // identifier height
  double value_2 = 0.0;  // arrow size
  double value_3 = 0.0;  // arrow extension length
  double value_4 = 0.0;  // end line length
  double value_5 = 0.0;  // identifier offset
  double value_6 = 0.0;  // end line overshoot
  Handle handle_1 = kNoHandle;  // arrow start symbol
  Handle handle_2 = kNoHandle;  // arrow end symbol
  std::uint32_t number_1 = 0;   // identifier position
  std::uint32_t number_2 = 0;   // arrow position
  bool flag_bit_1 = false, flag_bit_3 = false, flag_bit_5 = false;  // style flags 2, 8 and 32
  bool handles_absent = false;  // both symbols are none
  bool operator==(const SectionViewStyleSettings&) const = default;
};

struct ViewRepHandleSet {
  std::string name;
  std::vector<Handle> handles;
  bool operator==(const ViewRepHandleSet&) const = default;
};

struct ViewRepSectionEntry {
  std::uint8_t byte_a = 0, byte_b = 0;
  Handle reference = kNoHandle;
  bool operator==(const ViewRepSectionEntry&) const = default;
};

struct ViewRepSection {
  std::string name;
  std::uint32_t value = 0;
  std::vector<ViewRepSectionEntry> entries;
  bool operator==(const ViewRepSection&) const = default;
};

// An entry whose curve is of a kind the record has no layout for: only its type is
// kept, so that the entry goes back out as it came.
struct ViewRepCurveNone {
  std::uint32_t value = 0;
  bool operator==(const ViewRepCurveNone&) const = default;
};
struct ViewRepCurveLine {
  std::uint32_t value = 0;
  Vector3 start, end;
  bool operator==(const ViewRepCurveLine&) const = default;
};
struct ViewRepCurveArc {
  std::uint32_t value = 0;
  Vector3 point1, point2, point3;
  double real1 = 0.0, real2 = 0.0, real3 = 0.0, real4 = 0.0;
  bool operator==(const ViewRepCurveArc&) const = default;
};
struct ViewRepCurveSpline {
  std::uint32_t value = 0;
  bool flag1 = false, flag2 = false;
  std::uint16_t short_value = 0;
  double real = 0.0;
  std::array<std::uint32_t, 3> knot_header{};
  std::vector<double> knots;
  std::array<std::uint32_t, 3> weight_header{};
  std::vector<double> weights;
  std::array<std::uint32_t, 3> control_point_header{};
  std::vector<Vector3> control_points;
  bool operator==(const ViewRepCurveSpline&) const = default;
};
using ViewRepCurve = std::variant<ViewRepCurveNone, ViewRepCurveLine, ViewRepCurveArc, ViewRepCurveSpline>;

struct ViewRepGeometry {
  std::uint32_t value_a = 0, value_b = 0;
  std::vector<std::pair<Handle, bool>> sources;
  std::uint32_t value_c = 0;
  bool flag_a = false;
  ViewRepCurve curve;
  bool flag_b = false;
  bool operator==(const ViewRepGeometry&) const = default;
};

struct ViewRep {
  std::array<std::uint32_t, 5> header_values{};
  std::string name;
  std::uint32_t value_a = 0, value_b = 0;
  std::string source_name;
  std::uint64_t wide_a = 0;
  bool flag_a = false;
  std::uint32_t value_c = 0;
  std::uint64_t wide_b = 0;
  std::uint32_t value_d = 0;
  std::uint16_t short_a = 0, short_b = 0;
  std::uint64_t raw_value = 0;
  std::uint8_t byte_a = 0;
  std::array<double, 16> transform{};
  std::uint32_t value_e = 0;
  std::uint64_t wide_c = 0;
  std::uint32_t value_f = 0, value_g = 0;
  std::vector<ViewRepGeometry> geometry;
  Handle reference_a = kNoHandle, reference_b = kNoHandle, reference_c = kNoHandle;
  Handle owned_a = kNoHandle, owned_b = kNoHandle;
  Handle reference_d = kNoHandle, reference_e = kNoHandle;
  double real_a = 0.0, real_b = 0.0, real_c = 0.0;
  Handle reference_f = kNoHandle;
  bool flag_b = false;
  std::uint16_t short_c = 0;
  Handle reference_g = kNoHandle, reference_h = kNoHandle;
  std::vector<ViewRepHandleSet> handle_sets;
  std::uint32_t value_h = 0;
  std::optional<Handle> owned_c;
  bool flag_c = false;
  Handle reference_i = kNoHandle;
  std::uint32_t value_i = 0, value_j = 0;
  std::uint64_t wide_d = 0;
  std::uint32_t value_k = 0, value_l = 0;
  std::uint64_t wide_e = 0;
  bool flag_d = false;
  std::optional<ViewRepSection> section;
  Handle reference_j = kNoHandle;
  bool operator==(const ViewRep&) const = default;
};

}  // namespace dwgforge
