// Sections, in order:
//   - pair builders and count checks
//   - plot settings, layouts, groups, multiline styles, image definitions
//   - spatial filters, sort tables, colours, fields, visual styles
//   - materials and their maps, multileader styles
//   - view styles: model documentation, section and detail
//   - associative dependencies, evaluation expressions and solid history nodes
//   - associative actions and networks, subentity managers, cell style maps, evaluation graphs
//   - dimension associations and geographic data
//   - data tables, table geometry and associative pairs
//   - one object body read by its kind

#include "io/dwg/object_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>
#include <unordered_map>

#include "acis/acis.h"
#include "compound_file/compound_file.h"
#include "io/dwg/action_body_records.h"
#include "io/dwg/assoc_param_records.h"
#include "io/dwg/assoc_value_records.h"
#include "io/dwg/constraint_group_records.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dwg/table_content_readers.h"
#include "io/dwg/surface_records.h"
#include "io/dwg/table_style_readers.h"
#include "io/dxf/cell_style_pairs.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/solid_history_reader.h"
#include "io/dxf/writer/acis_text_writer.h"
#include "objects/assoc_object.h"
#include "objects/object_records.h"
#include "objects/visual_style.h"

namespace dwgforge::io::dwg {
namespace {

std::string real_text(double v) { return dxf_real_text(v); }

std::string int_text(std::int64_t v) { return std::to_string(v); }

// The layout of the record fields changes with these generations of the format.
int generation(DwgVersion v) {
  if (v >= DwgVersion::AC1024) return 5;
  if (v >= DwgVersion::AC1021) return 4;
  if (v >= DwgVersion::AC1018) return 3;
  if (v >= DwgVersion::AC1015) return 2;
  return 1;
}

class Pairs {
 public:
  explicit Pairs(DxfPairs& out) : out_(out) {}
  DxfPairs& raw() { return out_; }
  void text(std::int32_t code, std::string s) { out_.emplace_back(code, std::move(s)); }
  void real(std::int32_t code, double v) { out_.emplace_back(code, real_text(v)); }
  void integer(std::int32_t code, std::int64_t v) { out_.emplace_back(code, int_text(v)); }
  void handle(std::int32_t code, Handle h) { out_.emplace_back(code, handle_hex(h)); }
  void point(std::int32_t code, const Vector3& p) {
    real(code, p.x);
    real(code + 10, p.y);
    real(code + 20, p.z);
  }
  void point2(std::int32_t code, double x, double y) {
    real(code, x);
    real(code + 10, y);
  }
  void color(const Color& c, std::int32_t code = 62) {
    integer(code, c.to_aci());
    if (c.kind == ColorKind::Rgb) integer(420, c.true_color_value());
  }
  // The colour index of a style: a true colour is written as 256 (no palette search),
  // its value following under 420.
  void style_color(const Color& c) {
    integer(62, c.kind == ColorKind::Rgb ? 256 : c.to_aci());
    if (c.kind == ColorKind::Rgb) integer(420, c.true_color_value());
  }
  // The 32-bit colour word: the kind in the top byte, the index or RGB below it.
  void color_word(std::int32_t code, const Color& c) {
    integer(code, static_cast<std::int32_t>(c.color_word()));
  }
  void boolean(std::int32_t code, bool b) { integer(code, b ? 1 : 0); }
  void binary(std::int32_t code, std::span<const std::uint8_t> bytes) { append_binary_pairs(out_, code, bytes); }
  std::size_t size() const { return out_.size(); }

 private:
  DxfPairs& out_;
};


}  // namespace

std::string array_count_note(std::int64_t count, std::uint64_t bits_left) {
  return "Invalid DWG array count " + std::to_string(count) + ": " + std::to_string(bits_left) + " record bits remain";
}

std::int64_t checked_count(BitReader& stream, std::int64_t count, std::uint64_t bits) {
  const std::uint64_t left = stream.data_remaining();
  if (count < 0 || static_cast<std::uint64_t>(count) > left / std::max<std::uint64_t>(bits, 1)) {
    if (!stream.failed()) stream.fail(array_count_note(count, left));
    return 0;
  }
  return count;
}

std::int64_t count_or_note(std::vector<std::string>* notes, BitReader& stream, std::int64_t count,
                           std::uint64_t bits) {
  if (notes == nullptr) return checked_count(stream, count, bits);
  const std::uint64_t left = stream.data_remaining();
  if (count >= 0 && static_cast<std::uint64_t>(count) <= left / std::max<std::uint64_t>(bits, 1)) return count;
  if (!stream.failed()) notes->push_back(array_count_note(count, left));
  return 0;
}

std::int64_t count_or_note(const ObjectBody& in, BitReader& stream, std::int64_t count, std::uint64_t bits) {
  return count_or_note(in.notes, stream, count, bits);
}

std::string item_count_note(std::int64_t count, std::uint64_t bits, std::uint64_t bits_left) {
  return "Invalid DWG count " + std::to_string(count) + ": needs " + std::to_string(bits) + " main bits per item, " +
         std::to_string(bits_left) + " remain";
}

bool items_fit(BitReader& stream, std::int64_t count, std::uint64_t bits, std::uint64_t bits_left) {
  if (count >= 0 && static_cast<std::uint64_t>(count) <= bits_left / std::max<std::uint64_t>(bits, 1)) return true;
  if (!stream.failed()) stream.fail(item_count_note(count, bits, bits_left));
  return false;
}

namespace {


// The lower and the upper of two window coordinates; one that is not a number takes
// the other's value.
std::pair<double, double> ordered_coordinates(double a, double b) {
  if (std::isnan(a)) return {b, b};
  if (std::isnan(b)) return {a, a};
  return {std::min(a, b), std::max(a, b)};
}

// The plot-settings block that opens PLOTSETTINGS and LAYOUT records, written as the
// AcDbPlotSettings subclass. A page setup of its own (`page_setup_object`) holds its
// values within their ranges: the window from its lower to its upper corner, paper
// units 1 (millimetres) or 2 (pixels) else 0 (inches), a rotation above 3 none (0), a
// plot type above 5 the layout (4), a shade plot mode above 3 as displayed (0), a
// resolution level above 5 normal (2) and a standard scale type outside 0 and 16..31
// 1. A layout keeps the values as read.
void read_plot_settings(ObjectBody& in, Pairs& p, bool page_setup_object = false) {
  BitReader& r = in.data;
  const int gen = generation(in.version);
  std::string page_setup = r.read_text();
  std::string printer = r.read_text();
  const std::int16_t flags = r.read_bitshort();
  const double margin_left = r.read_bitdouble(), margin_bottom = r.read_bitdouble();
  const double margin_right = r.read_bitdouble(), margin_top = r.read_bitdouble();
  const double paper_width = r.read_bitdouble(), paper_height = r.read_bitdouble();
  std::string paper_size = r.read_text();
  const double origin_x = r.read_bitdouble(), origin_y = r.read_bitdouble();
  std::int16_t paper_units = r.read_bitshort();
  std::int16_t rotation = r.read_bitshort();
  std::int16_t plot_type = r.read_bitshort();
  double window_min_x = r.read_bitdouble(), window_min_y = r.read_bitdouble();
  double window_max_x = r.read_bitdouble(), window_max_y = r.read_bitdouble();
  std::string view_name = gen <= 2 ? r.read_text() : std::string();
  const double real_world = r.read_bitdouble(), drawing = r.read_bitdouble();
  std::string style_sheet = r.read_text();
  std::int16_t scale_type = r.read_bitshort();
  const double scale_factor = r.read_bitdouble();
  const double image_x = r.read_bitdouble(), image_y = r.read_bitdouble();
  std::int16_t shade_mode = 0, shade_level = 2, shade_dpi = 300;
  Handle view = kNoHandle, visual_style = kNoHandle;
  if (gen >= 3) {
    shade_mode = r.read_bitshort();
    shade_level = r.read_bitshort();
    shade_dpi = r.read_bitshort();
    view = read_reference(in);
  }
  if (gen >= 4) visual_style = read_reference(in);
  if (page_setup_object) {
    std::tie(window_min_x, window_max_x) = ordered_coordinates(window_min_x, window_max_x);
    std::tie(window_min_y, window_max_y) = ordered_coordinates(window_min_y, window_max_y);
    if (paper_units != 1 && paper_units != 2) paper_units = 0;
    if (static_cast<std::uint16_t>(rotation) > 3) rotation = 0;
    if (static_cast<std::uint16_t>(plot_type) > 5) plot_type = 4;
    if (static_cast<std::uint16_t>(shade_mode) > 3) shade_mode = 0;
    if (static_cast<std::uint16_t>(shade_level) > 5) shade_level = 2;
    scale_type = standard_scale_type_of(scale_type);
  }

  p.text(100, "AcDbPlotSettings");
  p.text(1, std::move(page_setup));
  p.text(2, std::move(printer));
  p.text(4, std::move(paper_size));
  p.text(6, std::move(view_name));
  p.real(40, margin_left);
  p.real(41, margin_bottom);
  p.real(42, margin_right);
  p.real(43, margin_top);
  p.real(44, paper_width);
  p.real(45, paper_height);
  p.real(46, origin_x);
  p.real(47, origin_y);
  p.real(48, window_min_x);
  p.real(49, window_min_y);
  p.real(140, window_max_x);
  p.real(141, window_max_y);
  p.real(142, real_world);
  p.real(143, drawing);
  p.integer(70, static_cast<std::uint16_t>(flags));
  p.integer(72, paper_units);
  p.integer(73, rotation);
  p.integer(74, plot_type);
  p.text(7, std::move(style_sheet));
  p.integer(75, scale_type);
  p.real(147, scale_factor);
  if (gen >= 3) {
    p.integer(76, shade_mode);
    p.integer(77, shade_level);
    p.integer(78, shade_dpi);
  }
  p.real(148, image_x);
  p.real(149, image_y);
  if (view != kNoHandle) p.handle(332, view);
  if (visual_style != kNoHandle) p.handle(333, visual_style);
}

void read_layout(ObjectBody& in, Pairs& p) {
  read_plot_settings(in, p);
  BitReader& r = in.data;
  std::string name = r.read_text();
  const std::int16_t tab_order = r.read_bitshort();
  const std::int16_t flags = r.read_bitshort();
  const Vector3 ucs_origin = r.read_3bd();
  const double lim_min_x = r.read_raw_double(), lim_min_y = r.read_raw_double();
  const double lim_max_x = r.read_raw_double(), lim_max_y = r.read_raw_double();
  const Vector3 insertion = r.read_3bd();
  const Vector3 x_axis = r.read_3bd();
  const Vector3 y_axis = r.read_3bd();
  const double elevation = r.read_bitdouble();
  const std::int16_t ortho = r.read_bitshort();
  const Vector3 ext_min = r.read_3bd();
  const Vector3 ext_max = r.read_3bd();
  std::int64_t viewports = 0;
  if (generation(in.version) >= 3) viewports = checked_count(r, r.read_bitlong(), 0);
  const Handle block_record = read_reference(in);
  const Handle last_viewport = read_reference(in);
  const Handle base_ucs = read_reference(in);
  const Handle named_ucs = read_reference(in);
  // The viewport list has no place in the DXF form: it is kept beside the pairs, in
  // the record's order, for a DWG written again.
  viewports = checked_count(in.handles, viewports, 8);
  if (generation(in.version) >= 3) {
    std::vector<Handle> listed;
    for (std::int64_t i = 0; i < viewports && !in.handles.failed(); ++i) listed.push_back(read_reference(in));
    if (!in.dwg_only) in.dwg_only.emplace();
    in.dwg_only->viewports = std::move(listed);
  }

  p.text(100, "AcDbLayout");
  p.text(1, std::move(name));
  p.integer(70, flags);
  p.integer(71, tab_order);
  p.point2(10, lim_min_x, lim_min_y);
  p.point2(11, lim_max_x, lim_max_y);
  p.point(12, insertion);
  p.point(14, ext_min);
  p.point(15, ext_max);
  p.real(146, elevation);
  p.point(13, ucs_origin);
  p.point(16, x_axis);
  p.point(17, y_axis);
  p.integer(76, ortho);
  p.handle(330, block_record);
  if (last_viewport != kNoHandle) p.handle(331, last_viewport);
  if (base_ucs != kNoHandle) p.handle(346, base_ucs);
  if (named_ucs != kNoHandle) p.handle(345, named_ucs);
}

void read_group(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  std::string description = r.read_text();
  const std::int16_t unnamed = r.read_bitshort();
  const std::int16_t selectable = r.read_bitshort();
  const std::int64_t count = checked_count(in.handles, r.read_bitlong(), 8);
  p.text(100, "AcDbGroup");
  p.text(300, std::move(description));
  p.integer(70, unnamed != 0 ? 1 : 0);
  p.integer(71, selectable != 0 ? 1 : 0);
  for (std::int64_t i = 0; i < count && !in.handles.failed(); ++i) p.handle(340, read_reference(in));
}

void read_mline_style(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  std::string name = r.read_text();
  std::string description = r.read_text();
  const std::int16_t flags = r.read_bitshort();
  const Color fill = read_cmc(in);
  const double start_angle = r.read_bitdouble();
  const double end_angle = r.read_bitdouble();
  const std::uint8_t count = r.read_byte();
  p.text(100, "AcDbMlineStyle");
  p.text(2, std::move(name));
  p.integer(70, mline_style_record_flags(static_cast<std::uint16_t>(flags)));
  p.text(3, std::move(description));
  p.style_color(fill);
  p.real(51, start_angle * 180.0 / std::numbers::pi);
  p.real(52, end_angle * 180.0 / std::numbers::pi);
  p.integer(71, count);
  for (unsigned i = 0; i < count && !r.failed() && !in.handles.failed(); ++i) {
    const double offset = r.read_bitdouble();
    const Color color = read_cmc(in);
    LinetypeReference lt;
    if (in.version >= DwgVersion::AC1032) {
      lt.by_handle = true;
      lt.value = read_reference(in);
    } else {
      lt.value = static_cast<std::uint16_t>(r.read_bitshort());
    }
    p.real(49, offset);
    p.style_color(color);
    lt.pair = p.size();
    p.text(6, "BYLAYER");
    if (in.linetypes != nullptr) in.linetypes->push_back(lt);
  }
}

// A count of pixels stored as a real: a whole number from 0 to 4294967295, a negative
// count or one that is not a number 0, a larger one the largest.
double pixel_count(double stored) {
  if (!(stored > 0.0)) return 0.0;
  return stored >= 4294967295.0 ? 4294967295.0 : std::trunc(stored);
}

void read_image_definition(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int32_t class_version = r.read_bitlong();
  const double width = pixel_count(r.read_raw_double()), height = pixel_count(r.read_raw_double());
  std::string path = r.read_text();
  const bool loaded = r.read_bit();
  const std::uint8_t units = r.read_byte();
  const double pixel_width = r.read_raw_double(), pixel_height = r.read_raw_double();
  p.text(100, "AcDbRasterImageDef");
  p.integer(90, class_version);
  p.text(1, std::move(path));
  p.point2(10, width, height);
  p.point2(11, pixel_width, pixel_height);
  p.integer(280, loaded ? 1 : 0);
  // Only centimetres (2) and inches (5) are units; anything else is none.
  p.integer(281, units == 2 || units == 5 ? units : 0);
}

void read_spatial_filter(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int64_t count = checked_count(r, r.read_bitshort(), 128);
  p.text(100, "AcDbFilter");
  p.text(100, "AcDbSpatialFilter");
  p.integer(70, count);
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
    const Vector2 v = r.read_2rd();
    p.point2(10, v.x, v.y);
  }
  p.point(210, r.read_3bd());
  p.point(11, r.read_3bd());
  p.integer(71, r.read_bitshort() != 0 ? 1 : 0);
  const bool front = r.read_bitshort() != 0;
  p.integer(72, front ? 1 : 0);
  if (front) p.real(40, r.read_bitdouble());
  const bool back = r.read_bitshort() != 0;
  p.integer(73, back ? 1 : 0);
  if (back) p.real(41, r.read_bitdouble());
  // The record holds each 3 x 4 matrix column by column; the pairs hold it row by row.
  for (int m = 0; m < 2; ++m) {
    double values[12];
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 3; ++row) values[row * 4 + column] = r.read_bitdouble();
    }
    for (double v : values) p.real(40, v);
  }
}

void read_sortents_table(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  // Each sort handle takes at least a byte of the main stream. A main stream that
  // runs out inside the list reads the rest as handle 0: every entity of the count
  // keeps its pair.
  const std::int64_t count = checked_count(r, r.read_bitlong(), 8);
  std::vector<Handle> sort_handles;
  sort_handles.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) sort_handles.push_back(r.read_handle().absolute(in.self));
  const Handle block = read_reference(in);
  p.text(100, "AcDbSortentsTable");
  p.handle(330, block);
  // One entry per entity: a repeated entity keeps its first place and takes the later sort handle.
  std::vector<std::pair<Handle, Handle>> entries;
  std::unordered_map<Handle, std::size_t> place;
  // An exhausted handle stream reads entity 0, which is entered all the same: the
  // pairs read before it stay.
  for (Handle sort : sort_handles) {
    const Handle entity = read_reference(in);
    const auto [it, added] = place.emplace(entity, entries.size());
    if (added) {
      entries.emplace_back(entity, sort);
    } else {
      entries[it->second].second = sort;
    }
  }
  for (const auto& [entity, sort] : entries) {
    p.handle(331, entity);
    p.handle(5, sort);
  }
}

void read_db_color(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int16_t index = r.read_bitshort();
  Color color = Color::from_aci(index);
  std::string color_name, book_name;
  if (in.version >= DwgVersion::AC1018) {
    const auto value = static_cast<std::uint32_t>(r.read_bitlong());
    const std::uint8_t names = r.read_byte();
    if ((names & 1) != 0) color_name = r.read_text();
    if ((names & 2) != 0) book_name = r.read_text();
    switch (value >> 24) {
      case 0xC0: color = Color::by_layer(); break;
      case 0xC1: color = Color::by_block(); break;
      case 0xC3: color = (value & 0xFF) == 0 ? Color::by_block() : Color::from_index(value & 0xFF); break;
      case 0xC8: color = Color::none(); break;
      default:
        color = Color::rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value));
    }
  }
  p.text(100, "AcDbColor");
  p.color(color);
  if (!color_name.empty() || !book_name.empty()) p.text(430, book_name + "$" + color_name);
}

}  // namespace

// A field: its evaluator and code, the counts of its children and objects, the format
// (up to AC1018), its option and state words, its cached value and keyed values, then
// the child and object handles, children first.
Field read_field(ObjectBody& in) {
  BitReader& r = in.data;
  const bool wide = in.version >= DwgVersion::AC1021;
  Field f;
  f.evaluator_id = r.read_text();
  f.field_code = r.read_text();
  // Each child and object is a handle of one byte at least.
  const std::int64_t children = checked_count(in.handles, r.read_bitlong(), 8);
  const std::int64_t objects = checked_count(in.handles, r.read_bitlong(), 8);
  if (!wide) f.format = r.read_text();
  f.evaluation_option_flags = r.read_bitlong();
  f.filing_option_flags = r.read_bitlong();
  f.field_state_flags = r.read_bitlong();
  f.evaluation_status = r.read_bitlong();
  f.evaluation_error_code = r.read_bitlong();
  f.evaluation_error_message = r.read_text();
  f.value = read_cell_value(in, wide, wide);
  f.value_string = r.read_text();
  f.value_string_length = r.read_bitlong();
  // A keyed value is its key and its type at least: 4 bits.
  const std::int64_t data = checked_count(r, r.read_bitlong(), 4);
  for (std::int64_t i = 0; i < data && !r.failed(); ++i) {
    std::string key = r.read_text();
    f.data.emplace_back(std::move(key), read_cell_value(in, wide, wide));
  }
  for (std::int64_t i = 0; i < children && !in.handles.failed(); ++i) f.child_handles.push_back(read_reference(in));
  for (std::int64_t i = 0; i < objects && !in.handles.failed(); ++i) f.object_handles.push_back(read_reference(in));
  return f;
}

// Up to AC1021 a fixed run of fields (24 properties, the last one only in AC1021);
// from AC1024 the typed property list, each value followed by its flags word.
VisualStyle read_visual_style(ObjectBody& in) {
  using K = PropertyValue::Kind;
  BitReader& r = in.data;
  const int gen = generation(in.version);
  VisualStyle style;
  style.description = r.read_text();
  style.style_type = static_cast<std::int16_t>(r.read_bitlong());
  auto add = [&](K kind) -> VisualStyleProperty& {
    PropertyValue v;
    switch (kind) {
      case K::Int16: v = PropertyValue::int16(r.read_bitshort()); break;
      case K::Int32: v = PropertyValue::int32(r.read_bitlong()); break;
      case K::Double: v = PropertyValue::of_double(r.read_bitdouble()); break;
      case K::Bool: v = PropertyValue::of_bool(r.read_bit()); break;
      case K::Color: v = PropertyValue::of_color(read_cmc(in)); break;
      case K::Text: v = PropertyValue::of_text(r.read_text()); break;
    }
    style.properties.push_back({v, 1});
    return style.properties.back();
  };
  if (gen <= 4) {
    std::int32_t words[3], longs[3];
    for (auto& w : words) w = r.read_bitlong();
    add(K::Double);
    add(K::Double);
    add(K::Color);
    for (auto& l : longs) l = r.read_bitlong();
    for (K k : {K::Color, K::Color, K::Int32, K::Double, K::Int32, K::Color, K::Double, K::Int16, K::Int16, K::Int32,
                K::Color, K::Int16})
      add(k);
    style.properties.push_back({PropertyValue::int32(r.read_byte()), 1});
    for (K k : {K::Int16, K::Bool, K::Int16, K::Int16, K::Int32, K::Int32, K::Int32}) add(k);
    style.properties.push_back({PropertyValue::of_double(gen == 4 ? r.read_bitdouble() : 0.0), 1});
    style.internal_only = r.read_bit();
    style.face_lighting_model = static_cast<std::int16_t>(words[0]);
    style.face_lighting_quality = static_cast<std::int16_t>(words[1]);
    style.face_color_mode = static_cast<std::int16_t>(words[2]);
    style.face_modifiers = longs[0];
    style.edge_style_model = longs[1];
    style.edge_style = longs[2];
    return style;
  }
  style.internal_flags = r.read_bitshort();
  style.internal_only = r.read_bit();
  static constexpr char kKinds[] = "LLLLRRCLLCCLLRLCRLLLCLLLFLRLFFFFFFFFFLRRLCLLCFLLLFLCRLTFRR";
  const std::size_t count = in.version >= DwgVersion::AC1027 ? 58 : 28;
  // A record that ends early still gives the whole list, the values past its end at
  // their zero values.
  for (std::size_t i = 0; i < count; ++i) {
    const char c = kKinds[i];
    VisualStyleProperty& v =
        add(c == 'L' ? K::Int32 : c == 'R' ? K::Double : c == 'C' ? K::Color : c == 'F' ? K::Bool : K::Text);
    v.operation = r.read_bitshort();
  }
  style.fields_from_properties();
  return style;
}

namespace {

// A material's colour: method, factor and (method 1) the colour value.
void read_material_color(ObjectBody& in, Pairs& p, std::int32_t method_code, std::int32_t factor_code,
                         std::int32_t value_code) {
  BitReader& r = in.data;
  const std::uint8_t method = r.read_byte();
  const double factor = r.read_bitdouble();
  p.integer(method_code, method);
  p.real(factor_code, factor);
  if (method == 1) p.integer(value_code, r.read_bitlong());
}

void read_procedural_texture(ObjectBody& in, Pairs& p, unsigned depth) {
  BitReader& r = in.data;
  const std::int16_t kind = r.read_bitshort();
  p.integer(277, kind);
  if (kind == 0 || kind == 1) {
    read_material_color(in, p, kind == 0 ? 278 : 280, kind == 0 ? 460 : 465, kind == 0 ? 95 : 97);
    read_material_color(in, p, kind == 0 ? 279 : 281, kind == 0 ? 461 : 466, kind == 0 ? 96 : 98);
    return;
  }
  if (kind != 2) return;
  const std::int16_t tag = r.read_bitshort();
  switch (tag) {
    case 1: p.boolean(291, r.read_bit()); break;
    case 2: p.integer(271, r.read_bitshort()); break;
    case 3: p.real(469, r.read_bitdouble()); break;
    case 4: p.color(read_cmc(in)); break;
    case 5: p.text(301, r.read_text()); break;
    case 6: {
      // Nested tables are read eight levels deep at most.
      if (depth >= 8) break;
      const std::int64_t count = checked_count(r, r.read_bitshort(), 4);
      for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
        p.text(300, r.read_text());
        read_procedural_texture(in, p, depth + 1);
      }
      p.boolean(292, r.read_bit());
      break;
    }
    default: break;
  }
}

// A material map: blend factor, source, file name, projection, tiling, automatic
// transform and matrix, under the codes of the map. The matrix pairs also go to
// `transform` when one is given.
void read_material_map(ObjectBody& in, Pairs& p, const std::int32_t (&codes)[7], Pairs* transform = nullptr) {
  BitReader& r = in.data;
  const double blend = r.read_bitdouble();
  const std::uint8_t projection = r.read_byte(), tiling = r.read_byte(), auto_transform = r.read_byte();
  double matrix[16];
  for (double& m : matrix) m = r.read_bitdouble();
  bool identity = true;
  for (int i = 0; i < 16; ++i) identity = identity && matrix[i] == (i % 5 == 0 ? 1.0 : 0.0);
  if (transform != nullptr && !identity) {
    for (double m : matrix) transform->real(codes[6], m);
  }
  const std::uint8_t source = r.read_byte();
  std::string file = source == 1 ? r.read_text() : std::string();
  p.real(codes[0], blend);
  if (!file.empty()) p.text(codes[2], std::move(file));
  p.integer(codes[1], source);
  p.integer(codes[3], projection);
  p.integer(codes[4], tiling);
  p.integer(codes[5], auto_transform);
  for (double m : matrix) p.real(codes[6], m);
  if (source == 2) read_procedural_texture(in, p, 0);
}

void read_material(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  std::string name = r.read_text();
  std::string description = r.read_text();
  // The maps are read into pairs of their own: a material named BYLAYER, BYBLOCK or
  // GLOBAL writes only its name, its diffuse map source, the matrices of its maps that
  // are not the identity, and its channel flags.
  DxfPairs body, transforms;
  Pairs b(body), t(transforms);
  if (!description.empty()) b.text(2, description);
  read_material_color(in, b, 70, 40, 90);
  read_material_color(in, b, 71, 41, 91);
  const std::size_t diffuse_map = body.size();
  read_material_map(in, b, {42, 72, 3, 73, 74, 75, 43}, &t);
  std::string diffuse_source = "0";
  for (std::size_t i = diffuse_map; i < body.size(); ++i) {
    if (body[i].first == 72) {
      diffuse_source = body[i].second;
      break;
    }
  }
  read_material_color(in, b, 76, 45, 92);
  DxfPairs specular_map;
  Pairs sm(specular_map);
  read_material_map(in, sm, {46, 77, 4, 78, 79, 170, 47}, &t);
  b.real(44, r.read_bitdouble());  // gloss, written before the specular map
  for (auto& pair : specular_map) b.text(pair.first, std::move(pair.second));
  read_material_map(in, b, {48, 171, 6, 172, 173, 174, 49}, &t);
  b.real(140, r.read_bitdouble());  // opacity
  read_material_map(in, b, {141, 175, 7, 176, 177, 178, 142}, &t);
  read_material_map(in, b, {143, 179, 8, 270, 271, 272, 144}, &t);
  b.real(145, r.read_bitdouble());  // refraction index
  read_material_map(in, b, {146, 273, 9, 274, 275, 276, 147}, &t);
  double reals[3] = {0.0, 0.0, 0.0};
  std::int64_t longs[3] = {0, 127, 0};
  if (generation(in.version) >= 4) {
    for (double& v : reals) v = r.read_bitdouble();
    for (std::int64_t& v : longs) v = r.read_bitlong();
  }
  b.real(148, reals[0]);  // translucence
  const double illumination = std::isnan(reals[1]) ? 0.0 : std::clamp(std::round(reals[1]), -2147483648.0, 2147483647.0);
  b.integer(90, static_cast<std::int64_t>(illumination));
  b.real(149, reals[1]);   // self-illumination
  b.real(468, reals[2]);   // reflectivity
  b.integer(93, longs[0]);  // illumination model
  b.integer(94, longs[1]);  // channel flags
  b.integer(282, static_cast<std::int16_t>(longs[2]));  // mode

  p.text(100, "AcDbMaterial");
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  p.text(1, std::move(name));
  if (upper == "BYLAYER" || upper == "BYBLOCK" || upper == "GLOBAL") {
    p.text(72, diffuse_source);
    for (auto& pair : transforms) p.text(pair.first, std::move(pair.second));
    p.integer(94, longs[1]);
    return;
  }
  for (auto& pair : body) p.text(pair.first, std::move(pair.second));
}

// A multileader style's choices, each one of its values: content type 0 to 3 (else
// multiline text, 2); the drawing orders, block connection and attachment direction
// 0 or 1 (else 0); leader type and text angle type 0, 1 or 2 (else 1); text alignment
// 0, 1 or 2 (else 0); the text attachments 0 to 10 (else 1). The values are compared
// as stored, unsigned.
std::int16_t mleader_content_type(std::uint16_t v) { return v <= 3 ? static_cast<std::int16_t>(v) : 2; }
std::int16_t mleader_zero_or_one(std::uint16_t v) { return v == 1 ? 1 : 0; }
std::int16_t mleader_one_by_default(std::uint16_t v) { return v == 0 || v == 2 ? static_cast<std::int16_t>(v) : 1; }
std::int16_t mleader_alignment(std::uint16_t v) { return v == 1 || v == 2 ? static_cast<std::int16_t>(v) : 0; }
std::int16_t mleader_attachment(std::uint16_t v) { return v <= 10 ? static_cast<std::int16_t>(v) : 1; }
// A leader line weight: its low 16 bits, 65535, 65534 and 65533 the by-layer (-1),
// by-block (-2) and default (-3) weights, any other value a weight of its own.
std::int32_t mleader_line_weight(std::int32_t stored) {
  const auto low = static_cast<std::uint16_t>(stored);
  return low >= 65533 ? static_cast<std::int32_t>(low) - 65536 : low;
}

void read_mleader_style(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const int gen = generation(in.version);
  if (gen >= 5) r.read_bitshort();  // the style's own version
  auto bs = [&r] { return static_cast<std::uint16_t>(r.read_bitshort()); };
  p.text(100, "AcDbMLeaderStyle");
  p.integer(170, mleader_content_type(bs()));
  p.integer(171, mleader_zero_or_one(bs()));
  p.integer(172, mleader_zero_or_one(bs()));
  p.integer(90, r.read_bitlong());
  p.real(40, r.read_bitdouble());
  p.real(41, r.read_bitdouble());
  p.integer(173, mleader_one_by_default(bs()));
  p.color_word(91, read_cmc(in));
  const Handle linetype = read_reference(in);
  if (linetype != kNoHandle) p.handle(340, linetype);
  p.integer(92, mleader_line_weight(r.read_bitlong()));
  p.boolean(290, r.read_bit());
  p.real(42, r.read_bitdouble());
  p.boolean(291, r.read_bit());
  p.real(43, r.read_bitdouble());
  p.text(3, r.read_text());
  const Handle arrowhead = read_reference(in);
  if (arrowhead != kNoHandle) p.handle(341, arrowhead);
  p.real(44, r.read_bitdouble());
  p.text(300, r.read_text());
  const Handle text_style = read_reference(in);
  if (text_style != kNoHandle) p.handle(342, text_style);
  const std::int16_t left = mleader_attachment(bs()), right = mleader_attachment(bs());
  const std::int16_t angle = mleader_one_by_default(bs()), alignment = mleader_alignment(bs());
  p.integer(174, left);
  p.integer(175, angle);
  p.integer(176, alignment);
  p.integer(178, right);
  p.color_word(93, read_cmc(in));
  p.real(45, r.read_bitdouble());
  p.boolean(292, r.read_bit());
  p.boolean(297, r.read_bit());
  p.real(46, r.read_bitdouble());
  const Handle block = read_reference(in);
  if (block != kNoHandle) p.handle(343, block);
  p.color_word(94, read_cmc(in));
  p.real(47, r.read_bitdouble());
  p.real(49, r.read_bitdouble());
  p.real(140, r.read_bitdouble());
  p.boolean(293, r.read_bit());
  p.real(141, r.read_bitdouble());
  p.boolean(294, r.read_bit());
  p.integer(177, mleader_zero_or_one(bs()));
  p.real(142, r.read_bitdouble());
  p.boolean(295, r.read_bit());
  p.boolean(296, r.read_bit());
  p.real(143, r.read_bitdouble());
  if (gen >= 5) {
    p.integer(271, mleader_zero_or_one(bs()));
    p.integer(272, mleader_attachment(bs()));
    p.integer(273, mleader_attachment(bs()));
  }
  if (in.version >= DwgVersion::AC1027) p.boolean(298, r.read_bit());
}

// The model-documentation view style head that opens the detail and section view
// styles.
void read_model_doc_view_style(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int16_t base_version = r.read_bitshort();
  std::string description = r.read_text();
  const bool modified = r.read_bit();
  std::string display_name;
  std::int64_t base_flags = 0;
  if (in.version >= DwgVersion::AC1032) {
    display_name = r.read_text();
    base_flags = static_cast<std::uint32_t>(r.read_bitlong());
  }
  p.text(100, "AcDbModelDocViewStyle");
  p.integer(70, base_version);
  p.text(3, description);
  p.boolean(290, modified);
  p.text(300, display_name.empty() ? description : display_name);
  p.integer(90, base_flags);
}

// The section view style after its head, its parts in the order of the DXF form
// (identifier and arrows, lines, view label, hatch): the record keeps four of the
// values of the first two parts at its end, before the list of angles.
void read_section_view_style(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  read_model_doc_view_style(in, p);
  struct StyledText {
    Handle style;
    Color color;
    double height;
  };
  struct StyledLine {
    Handle linetype;
    std::int64_t weight;
    Color color;
  };
  auto styled_text = [&] {
    StyledText t;
    t.style = read_reference(in);
    t.color = read_cmc(in);
    t.height = r.read_bitdouble();
    return t;
  };
  auto styled_line = [&] {
    StyledLine l;
    l.linetype = read_reference(in);
    l.weight = r.read_bitlong();
    l.color = read_cmc(in);
    return l;
  };
  const std::int16_t version = r.read_bitshort();
  const auto flags = static_cast<std::uint32_t>(r.read_bitlong());
  const StyledText identifier = styled_text();
  const Handle arrow_start = read_reference(in), arrow_end = read_reference(in);
  const Color arrow_color = read_cmc(in);
  const double arrow_size = r.read_bitdouble();
  std::string excluded = r.read_text();
  const double identifier_offset = r.read_bitdouble();
  const StyledLine plane = styled_line(), bend = styled_line();
  const double line_first = r.read_bitdouble(), line_second = r.read_bitdouble();
  const StyledText label = styled_text();
  const std::int32_t label_attachment = r.read_bitlong();
  const double label_offset = r.read_bitdouble();
  const std::int32_t label_alignment = r.read_bitlong();
  std::string label_pattern = r.read_text();
  const Color hatch_color = read_cmc(in), hatch_background = read_cmc(in);
  std::string hatch_pattern = r.read_text();
  const double hatch_scale = r.read_bitdouble();
  const std::int32_t hatch_value = r.read_bitlong();
  const bool hatch_first = r.read_bit(), hatch_second = r.read_bit();
  const std::int32_t identifier_first = r.read_bitlong();
  const double identifier_second = r.read_bitdouble();
  const std::int32_t identifier_third = r.read_bitlong();
  const double line_third = r.read_bitdouble();
  const std::int64_t angles = checked_count(r, r.read_bitlong(), 2);

  p.text(100, "AcDbSectionViewStyle");
  p.integer(70, version);
  p.integer(71, 0);
  p.integer(90, flags);
  p.integer(71, 1);
  auto text_pairs = [&](const StyledText& t) {
    p.handle(340, t.style);
    p.integer(62, t.color.to_aci());
    p.real(40, t.height);
  };
  auto line_pairs = [&](const StyledLine& l) {
    p.handle(340, l.linetype);
    p.integer(90, l.weight);
    p.integer(62, l.color.to_aci());
  };
  text_pairs(identifier);
  p.handle(340, arrow_start);
  p.handle(340, arrow_end);
  p.integer(62, arrow_color.to_aci());
  p.real(40, arrow_size);
  p.text(300, std::move(excluded));
  p.real(40, identifier_offset);
  p.integer(90, identifier_first);
  p.real(40, identifier_second);
  p.integer(90, identifier_third);
  p.integer(71, 2);
  line_pairs(plane);
  line_pairs(bend);
  p.real(40, line_first);
  p.real(40, line_third);
  p.real(40, line_second);
  p.integer(71, 3);
  text_pairs(label);
  p.integer(90, label_attachment);
  p.real(40, label_offset);
  p.integer(90, label_alignment);
  p.text(300, std::move(label_pattern));
  p.integer(71, 4);
  p.integer(62, hatch_color.to_aci());
  p.integer(62, hatch_background.to_aci());
  p.text(300, std::move(hatch_pattern));
  p.real(40, hatch_scale);
  p.integer(90, hatch_value);
  p.boolean(290, hatch_first);
  p.boolean(290, hatch_second);
  p.integer(90, angles);
  for (std::int64_t i = 0; i < angles && !r.failed(); ++i) p.real(40, r.read_bitdouble());
}

// The model-documentation view style head and the detail view style after it, with
// the section markers (71) the DXF form places between its parts.
void read_detail_view_style(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  read_model_doc_view_style(in, p);
  p.text(100, "AcDbDetailViewStyle");
  p.integer(70, r.read_bitshort());
  p.integer(71, 0);
  p.integer(90, static_cast<std::uint32_t>(r.read_bitlong()));
  auto styled_text = [&] {
    p.handle(340, read_reference(in));
    p.integer(62, read_cmc(in).to_aci());
    p.real(40, r.read_bitdouble());
  };
  auto styled_line = [&] {
    p.handle(340, read_reference(in));
    p.integer(90, static_cast<std::uint32_t>(r.read_bitlong()));
    p.integer(62, read_cmc(in).to_aci());
  };
  p.integer(71, 1);
  styled_text();  // identifier
  std::string excluded = r.read_text();
  const double offset = r.read_bitdouble();
  const std::uint8_t placement = r.read_byte();
  styled_text();  // arrow symbol
  p.text(300, std::move(excluded));
  p.real(40, offset);
  p.integer(280, placement);
  p.integer(71, 2);
  styled_line();  // boundary
  p.integer(71, 3);
  styled_text();  // view label
  p.integer(90, r.read_bitlong());  // attachment
  p.real(40, r.read_bitdouble());   // offset
  p.integer(90, r.read_bitlong());  // alignment
  p.text(300, r.read_text());       // pattern
  p.integer(71, 4);
  styled_line();  // connection
  styled_line();  // border
  p.integer(280, r.read_byte());    // model edge
}


// A counted list of references, each after a bit that says whether it is owned:
// owned ones go out under 360, the others under 330.
void flagged_references(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int64_t count = count_or_note(in, r, r.read_bitlong(), 1);
  p.integer(90, count);
  for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
    const bool owned = r.read_bit();
    p.handle(owned ? 360 : 330, read_reference(in));
  }
}

// The dependency that opens the three dependency classes.
void read_assoc_dependency(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  p.text(100, "AcDbAssocDependency");
  p.integer(90, r.read_bitshort());
  p.integer(90, r.read_bitlong());
  for (int i = 0; i < 4; ++i) p.boolean(290, r.read_bit());
  p.integer(90, r.read_bitlong());
  p.handle(330, read_reference(in));
  const bool named = r.read_bit();
  p.boolean(290, named);
  if (named) p.text(1, r.read_text());
  p.handle(330, read_reference(in));
  p.handle(330, read_reference(in));
  p.handle(360, read_reference(in));
  p.integer(90, r.read_bitlong());
}

// The body a dimension's dependency hangs off: the dependency body's version, the
// dimension base's version and name, then the body's own version.
void read_dim_dependency_body(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  p.text(100, "AcDbAssocDependencyBody");
  p.integer(90, r.read_bitshort());
  p.text(100, "AcDbImpAssocDimDependencyBodyBase");
  p.integer(90, r.read_bitshort());
  p.text(1, r.read_text());
  p.text(100, "AcDbAssocDimDependencyBody");
  p.integer(90, r.read_bitshort());
}

// A dependency on geometry: the dependency, then the sub-entity it names. Up to 2010
// the record names the sub-entity's class; from 2013 a kind stands for it. Its values
// run to the end of the main data.
void read_assoc_geom_dependency(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  read_assoc_dependency(in, p);
  p.text(100, "AcDbAssocGeomDependency");
  p.integer(90, r.read_bitshort());
  p.boolean(290, r.read_bit());
  if (in.version >= DwgVersion::AC1027) {
    r.read_bit();
    const std::int32_t kind = r.read_bitlong();
    p.text(1, kind == 1   ? "AcDbAssocSingleEdgePersSubentId"
              : kind == 5 ? "AcDbAssocAsmBasedEntityPersSubentId"
                          : "");
  } else {
    p.text(1, r.read_text());
  }
  // The main data end before the string stream (AC1021 and later) or at the data size.
  const std::uint64_t end = r.string_stream_start().value_or(in.version >= DwgVersion::AC1021 && in.data_end > 0
                                                                  ? in.data_end - 1
                                                                  : in.data_end);
  auto left = [&] { return end > r.position() ? end - r.position() : 0; };
  for (int i = 0; i < 64 && left() >= 2 && !r.failed(); ++i) {
    p.integer(90, r.read_bitlong());
  }
  p.boolean(290, left() >= 1 && r.read_bit());
}

// A 4x4 transform, by rows as the record holds it. On codes 50 to 55 (angle codes in
// DXF) a value is written in degrees, as readers take those codes.
// Returns the values as read.
std::array<double, 16> transform_pairs(BitReader& r, Pairs& p, std::int32_t code, bool one_code) {
  std::array<double, 16> read{};
  for (int i = 0; i < 16; ++i) {
    const std::int32_t at = one_code ? code : code + i;
    const double v = read[static_cast<std::size_t>(i)] = r.read_bitdouble();
    p.real(at, at >= 50 && at <= 55 ? io::dxf::transform_degrees(v) : v);
  }
  return read;
}

// The evaluation part of a solid-history node: ids, version and an optional value
// (the node id follows the value in the record, comes first in the DXF form).
void eval_expression_pairs(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  r.read_bitlong();  // the parent id, not part of the DXF form
  const std::int32_t major = r.read_bitlong(), minor = r.read_bitlong();
  const std::int16_t code = r.read_bitshort();
  DxfPairs value;
  Pairs v(value);
  switch (code) {
    case 1: v.text(1, r.read_text()); break;
    case 10: case 11: {
      const double x = r.read_raw_double();
      v.point2(code, x, r.read_raw_double());
      break;
    }
    case 40: v.real(40, r.read_bitdouble()); break;
    case 70: v.integer(70, r.read_bitshort()); break;
    case 90: v.integer(90, r.read_bitlong()); break;
    case 91: v.integer(91, static_cast<std::int64_t>(read_reference(in))); break;
    default: break;
  }
  p.text(100, "AcDbEvalExpr");
  p.integer(90, r.read_bitlong());
  p.integer(98, major);
  p.integer(99, minor);
  // The DXF form names the value's kind under 70 before the value itself.
  if (!value.empty()) p.integer(70, code);
  for (auto& pair : value) p.text(pair.first, std::move(pair.second));
}

// A profile or path curve of a solid's history: its entity type and the bits of the
// entity as stored, which the DXF form carries as they are. Where `body_text`, a
// body (types 15 and 16) goes as the DXF form holds it, format 1 and its enciphered
// text lines (binary data as their text): a set bit, or modeler data that do not read
// (the stream then stands after the bit), give a body with no data. Elsewhere a body
// is not carried.
void history_entity_pairs(ObjectBody& in, Pairs& p, std::int32_t code, std::int32_t bits_code = 90,
                          bool body_text = false) {
  BitReader& r = in.data;
  const std::int32_t type = r.read_bitlong();
  if (type == 0) {
    if (bits_code == 90) p.integer(code, type);
    return;
  }
  p.integer(code, type);
  if (type == 15 || type == 16) {
    if (!body_text) {
      in.not_kept = true;
      return;
    }
    p.integer(70, 1);
    std::optional<AcisData> a;
    if (!r.read_bit()) a = read_profile_modeler_data(r, in.data_end);
    DxfPairs lines = a ? io::dxf::acis_text_line_pairs(*a) : DxfPairs{};
    // A body without data (one empty line) is its end marker alone, which a reader
    // takes for a body with no records rather than for no body.
    if (lines.empty() || (lines.size() == 1 && lines.front().second.empty()))
      lines.assign(1, {1, acis::decode_dxf_sat_text("End-of-ACIS-data")});
    for (auto& [c, line] : lines) p.text(c, std::move(line));
    return;
  }
  if (is_modeler_history_entity(type)) {
    // A region, solid or body profile is its modeler data block, with no size before
    // it: its bits are kept from the empty flag to the end of the data.
    const std::uint64_t start = r.position();
    if (!r.read_bit()) {
      r.read_bit();
      const std::int16_t format = r.read_bitshort();
      if (format == 2) {
        const std::uint64_t end = std::min(r.end_bit(), r.string_stream_start().value_or(in.data_end));
        std::vector<std::uint8_t> sab(static_cast<std::size_t>(end > r.position() ? (end - r.position()) / 8 : 0));
        BitReader probe = r;
        probe.read_bytes(sab.data(), sab.size());
        const auto parsed = acis::sab::parse_sab(sab);
        const auto* q = std::get_if<acis::sab::Parsed>(&parsed);
        if (q == nullptr) {
          in.not_kept = true;
          return;
        }
        r.seek_bit(r.position() + 8 * static_cast<std::uint64_t>(q->end_offset));
      } else {
        for (std::int32_t size = r.read_bitlong(); size != 0 && !r.failed(); size = r.read_bitlong()) {
          if (checked_count(r, size, 8) != size) return;
          r.seek_bit(r.position() + 8 * static_cast<std::uint64_t>(size));
        }
      }
    }
    const std::uint64_t bits = r.position() - start;
    BitReader copy = r;
    copy.seek_bit(start);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((bits + 7) / 8), 0);
    for (std::uint64_t i = 0; i < bits && !copy.failed(); ++i) {
      if (copy.read_bit()) bytes[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    p.integer(bits_code, static_cast<std::int64_t>(bits));
    p.binary(310, bytes);
    return;
  }
  // A bit count the record cannot hold is a profile of no bits, with a note where the
  // caller keeps notes; the fields after it still read.
  const std::int64_t bits = count_or_note(in, r, r.read_bitlong(), 1);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>((bits + 7) / 8), 0);
  for (std::int64_t i = 0; i < bits && !r.failed(); ++i) {
    if (r.read_bit()) bytes[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  }
  p.integer(bits_code, bits);
  p.binary(310, bytes);
}

// A sweep or extrusion node of a solid's history: the node head (evaluation, version,
// transform, colour, step and material), then the sweep with its profile and path.
// The head every node of a solid's history starts with: its evaluation expression,
// version, transform, colour, step and material. Returns the version.
std::pair<std::int32_t, std::int32_t> history_node_head(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  eval_expression_pairs(in, p);
  p.text(100, "AcDbShHistoryNode");
  const std::int32_t major = r.read_bitlong(), minor = r.read_bitlong();
  p.integer(90, major);
  p.integer(91, minor);
  const std::array<double, 16> transform = transform_pairs(r, p, 40, false);
  for (std::size_t k = 10; k < 16; ++k) {
    if (io::dxf::transform_radians(io::dxf::transform_degrees(transform[k])) != transform[k]) in.node_transform = transform;
  }
  p.color(read_cmc(in));
  p.integer(92, r.read_bitlong());
  p.handle(347, read_reference(in));
  return {major, minor};
}

void read_history_sweep(ObjectBody& in, Pairs& p, std::string_view subclass) {
  BitReader& r = in.data;
  history_node_head(in, p);
  p.text(100, "AcDbShPrimitive");
  p.text(100, "AcDbShSweepBase");
  p.integer(90, r.read_bitlong());
  p.integer(91, r.read_bitlong());
  p.point(10, r.read_3bd());
  double reals[6];
  for (double& v : reals) v = r.read_bitdouble();  // draft, its two distances, twist, scale, align
  const bool has_align_start = r.read_bit();
  // The two options are bytes stored as shorts: a value outside the byte's range
  // stands at its nearer end (a negative one 0, one above 255 255).
  const auto clamp8 = [](std::int16_t v) { return std::clamp<int>(v, 0, 255); };
  const int align_option = clamp8(r.read_bitshort());
  const int miter_option = clamp8(r.read_bitshort());
  const bool align_start = r.read_bit();
  const bool bank = r.read_bit();
  const bool f294 = r.read_bit(), f295 = r.read_bit();
  in.sweep_vector = r.read_3bd();
  const bool f296 = r.read_bit();
  DxfPairs transforms;
  Pairs t(transforms);
  transform_pairs(r, t, 46, true);
  transform_pairs(r, t, 47, true);
  history_entity_pairs(in, p, 92, 90, true);
  history_entity_pairs(in, p, 93, 90, true);
  p.real(42, reals[0]);
  p.real(43, reals[1]);
  p.real(44, reals[2]);
  p.real(45, reals[3]);
  p.real(48, reals[4]);
  p.real(49, reals[5]);
  for (auto& pair : transforms) p.text(pair.first, std::move(pair.second));
  p.boolean(290, has_align_start);
  p.integer(70, align_option);
  p.integer(71, miter_option);
  p.boolean(292, align_start);
  p.boolean(293, bank);
  p.boolean(294, f294);
  p.boolean(295, f295);
  p.boolean(296, f296);
  p.point(11, Vector3{});
  p.text(100, std::string(subclass));
}

// The other nodes of a solid's history, each after the node head: the primitives
// (box, wedge, sphere, cylinder, cone, pyramid, torus) with their dimensions, the
// boolean with its operands, fillets and chamfers with their edges (every value of a
// list under its own code, as readers take them), lofts with their sections and
// revolutions with their profile. A node that holds modeler data of its
// own (a boundary representation) has no form here and is not kept.
void read_history_node(std::string_view kind, ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const auto [major, minor] = history_node_head(in, p);
  auto version = [&] {
    p.integer(90, r.read_bitlong());
    p.integer(91, r.read_bitlong());
  };
  auto reals = [&](std::initializer_list<std::int32_t> codes) {
    for (std::int32_t code : codes) p.real(code, r.read_bitdouble());
  };
  // A list of at least `bits` a value, its count checked against the record: one the
  // record cannot hold is an empty list (with a note where the caller keeps notes).
  auto count = [&](std::uint64_t bits) { return count_or_note(in, r, r.read_bitlong(), bits); };
  const std::string_view name = kind.substr(5, kind.size() - 11);  // "ACSH_" ... "_CLASS"
  const bool primitive = name == "BOX" || name == "WEDGE" || name == "SPHERE" || name == "CYLINDER" ||
                         name == "CONE" || name == "PYRAMID" || name == "TORUS";
  if (primitive) p.text(100, "AcDbShPrimitive");
  if (name == "BOX" || name == "WEDGE") {
    p.text(100, name == "BOX" ? "AcDbShBox" : "AcDbShWedge");
    version();
    reals({40, 41, 42});
  } else if (name == "SPHERE") {
    p.text(100, "AcDbShSphere");
    version();
    reals({40});
  } else if (name == "CYLINDER" || name == "CONE") {
    p.text(100, name == "CYLINDER" ? "AcDbShCylinder" : "AcDbShCone");
    version();
    reals({40, 41, 42, 43});
  } else if (name == "PYRAMID") {
    p.text(100, "AcDbShPyramid");
    version();
    const double height = r.read_bitdouble();
    const std::int32_t sides = r.read_bitlong();
    p.real(40, height);
    p.integer(92, sides);
    reals({41, 42});
  } else if (name == "TORUS") {
    p.text(100, "AcDbShTorus");
    version();
    reals({40, 41});
  } else if (name == "BOOLEAN") {
    p.text(100, "AcDbShBoolean");
    version();
    p.integer(280, r.read_byte());
    p.integer(92, r.read_bitlong());
    p.integer(93, r.read_bitlong());
  } else if (name == "FILLET") {
    p.text(100, "AcDbShFillet");
    version();
    p.integer(92, r.read_bitlong());
    const std::int64_t edges = count(2);
    for (std::int64_t i = 0; i < edges && !r.failed(); ++i) p.integer(94, r.read_bitlong());
    for (std::int32_t code : {41, 42, 43}) {
      const std::int64_t n = count(2);
      for (std::int64_t i = 0; i < n && !r.failed(); ++i) p.real(code, r.read_bitdouble());
    }
  } else if (name == "CHAMFER") {
    p.text(100, "AcDbShChamfer");
    version();
    p.integer(92, r.read_bitlong());
    reals({41, 42});
    const std::int64_t edges = count(2);
    for (std::int64_t i = 0; i < edges && !r.failed(); ++i) p.integer(94, r.read_bitlong());
    p.integer(95, r.read_bitlong());
  } else if (name == "LOFT") {
    p.text(100, "AcDbShLoft");
    p.integer(90, major);
    p.integer(91, minor);
    for (const auto& [type_code, bits_code] : {std::pair{93, 94}, std::pair{96, 97}}) {
      const std::int64_t n = count(2);
      for (std::int64_t i = 0; i < n && !r.failed() && !in.not_kept; ++i)
        history_entity_pairs(in, p, type_code, bits_code);
    }
    history_entity_pairs(in, p, 98, 99);
    reals({41, 42, 43, 44});
    for (std::int32_t code = 290; code <= 297; ++code) p.boolean(code, r.read_bit());
    p.integer(70, r.read_bitlong());
  } else if (name == "REVOLVE") {
    p.text(100, "AcDbShRevolve");
    const std::int32_t operation_major = r.read_bitlong(), operation_minor = r.read_bitlong();
    const Vector3 axis = r.read_3bd(), direction = r.read_3bd();
    double angles[6];
    for (double& a : angles) a = r.read_bitdouble();
    const bool flag = r.read_bit(), close_to_axis = r.read_bit();
    DxfPairs profile;
    Pairs profile_pairs(profile);
    history_entity_pairs(in, profile_pairs, 92);
    // The profile's type and bit count follow the version's first number.
    p.integer(90, operation_major);
    if (!profile.empty() && profile.front().first == 92) p.text(92, profile.front().second);
    std::size_t at = 0;
    while (at < profile.size() && profile[at].first != 90) ++at;
    p.integer(90, at < profile.size() ? std::stoll(profile[at].second) : 0);
    p.integer(91, operation_minor);
    p.point(10, axis);
    p.point(11, direction);
    const std::int32_t codes[6] = {40, 41, 43, 44, 45, 46};
    for (int k = 0; k < 6; ++k) p.real(codes[k], angles[k]);
    p.boolean(290, flag);
    p.boolean(291, close_to_axis);
    for (auto& pair : profile)
      if (pair.first == 310) p.text(310, std::move(pair.second));
  } else {
    in.not_kept = true;  // BREP: modeler data in the node
  }
}

// The action that opens the action classes and networks; from version 2 its owned
// parameters and value parameters follow the dependencies.
void read_assoc_action(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  p.text(100, "AcDbAssocAction");
  const std::int16_t version = r.read_bitshort();
  p.integer(90, version);
  p.integer(90, r.read_bitlong());
  p.handle(330, read_reference(in));
  p.handle(360, read_reference(in));
  p.integer(90, r.read_bitlong());
  p.integer(90, r.read_bitlong());
  flagged_references(in, p);  // the dependencies
  if (version <= 1) return;
  p.integer(90, r.read_bitshort());
  const std::int64_t params = count_or_note(in, in.handles, r.read_bitlong(), 8);
  p.integer(90, params);
  for (std::int64_t i = 0; i < params && !in.handles.failed(); ++i) p.handle(360, read_reference(in));
  p.integer(90, r.read_bitshort());
  // A value parameter is at least its three longs and its value count.
  const std::int64_t values = count_or_note(in, r, r.read_bitlong(), 6);
  p.integer(90, values);
  read_assoc_value_params_pairs(in, p.raw(), values);
}

void read_assoc_network(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  read_assoc_action(in, p);
  if (in.not_kept) return;
  p.text(100, "AcDbAssocNetwork");
  p.integer(90, r.read_bitshort());
  p.integer(90, r.read_bitlong());
  flagged_references(in, p);  // the actions
  const std::int64_t handles = count_or_note(in, in.handles, r.read_bitlong(), 8);
  p.integer(90, handles);
  for (std::int64_t i = 0; i < handles && !in.handles.failed(); ++i) p.handle(330, read_reference(in));
}

// The two managers of persistent sub-entity ids: leading longs, then every whole long
// to the end of the main data; the associative one ends with a flag.
void read_pers_subent_manager(ObjectBody& in, Pairs& p, bool associative) {
  BitReader& r = in.data;
  p.text(100, associative ? "AcDbAssocPersSubentManager" : "AcDbPersSubentManager");
  for (int i = 0; i < (associative ? 4 : 5); ++i) p.integer(90, r.read_bitlong());
  while (remaining_main_bits(in) >= 2 + (associative ? 1 : 0) && !r.failed()) p.integer(90, r.read_bitlong());
  if (associative) p.boolean(290, r.read_bit());
}

// The cell styles a table style shares with its tables, kept in a map of their own.
void read_cell_style_map(ObjectBody& in, DxfPairs& out) {
  // A named cell style is its id, class and name at least: 6 bits.
  const std::int64_t count = checked_count(in.data, in.data.read_bitlong(), 6);
  std::vector<TableStyleCellStyle> styles;
  for (std::int64_t i = 0; i < count && !in.data.failed(); ++i) styles.push_back(read_named_cell_style(in));
  append_cell_style_map_pairs(styles, out);
}

// A dynamic block's evaluation graph: its nodes, each with its expression, then its
// edges, in file order. A count the record cannot hold is an empty list (with a note
// when the caller keeps them) and the fields after it are read all the same; the
// entries of a record cut short are zero past its end.
void read_evaluation_graph(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  p.text(100, "AcDbEvalGraph");
  p.integer(96, r.read_bitlong());
  p.integer(97, r.read_bitlong());
  // A node is four longs, two more and a handle: at least 14 bits.
  const std::int64_t nodes = count_or_note(in, r, r.read_bitlong(), 14);
  for (std::int64_t i = 0; i < nodes; ++i) {
    p.integer(91, r.read_bitlong());
    p.integer(93, r.read_bitlong());
    p.integer(95, r.read_bitlong());
    p.handle(360, read_reference(in));
    for (int k = 0; k < 4; ++k) p.integer(92, r.read_bitlong());
  }
  // An edge is ten longs, at least 20 bits. Its DXF form: 92 id, 93 next, 94 incoming,
  // 91 source, 91 destination, then 92 for each of its five outgoing edges.
  const std::int64_t edges = count_or_note(in, r, r.read_bitlong(), 20);
  for (std::int64_t i = 0; i < edges; ++i) {
    for (std::int32_t code : {92, 93, 94, 91, 91, 92, 92, 92, 92, 92}) p.integer(code, r.read_bitlong());
  }
}

// How a dimension is tied to the geometry it measures: the slots its flags select,
// each a chain of point references; six references at most in all.
void read_dim_assoc(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int32_t flags = r.read_bitlong();
  const bool trans_space = r.read_bit();
  const std::uint8_t rotated = r.read_byte();
  p.text(100, "AcDbDimAssoc");
  p.handle(330, read_reference(in));
  p.integer(90, flags);
  p.boolean(70, trans_space);
  p.integer(71, rotated);
  // A reference without an osnap type holds no sub-entity and no external references.
  auto group = [&](std::int32_t handle_code, std::int32_t first_code, std::int32_t second_code,
                   std::int32_t text_code, bool with_reals, bool described) {
    const std::int64_t objects = checked_count(in.handles, r.read_bitlong(), 8);
    for (std::int64_t i = 0; i < objects && !in.handles.failed(); ++i) p.handle(handle_code, read_reference(in));
    if (described) {
      p.integer(first_code, r.read_bitlong());
      p.integer(second_code, r.read_bitlong());
      const std::int64_t texts = checked_count(r, r.read_bitlong(), 1);
      for (std::int64_t i = 0; i < texts && !r.failed(); ++i) p.text(text_code, r.read_text());
    }
    if (with_reals) {
      p.real(40, r.read_bitdouble());
      p.point(10, r.read_3bd());
    }
  };
  int read = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if ((flags & (1 << slot)) == 0) continue;
    bool more = true;
    while (more && read < 6 && !r.failed()) {
      p.text(1, r.read_text());
      const std::uint8_t type = r.read_byte();
      p.integer(72, type);
      group(331, 73, 91, 301, true, type != 0);
      if (type == 6 || type == 11) group(332, 74, 92, 302, false, true);
      more = r.read_bit();
      p.boolean(75, more);
      ++read;
    }
  }
}

// Geographic data: the object's own version picks the layout (1 the oldest, any other
// the current one). The coordinate system definition, often long, is handed on in
// pieces of 255 characters under 303 with the last under 301.
void read_geodata(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int32_t version = r.read_bitlong();
  p.text(100, "AcDbGeoData");
  p.integer(90, version);
  p.handle(330, read_reference(in));
  p.integer(70, r.read_bitshort());
  Vector3 design, reference, up;
  double horizontal_scale = 0, vertical_scale = 0, north_x = 0, north_y = 0;
  std::int32_t horizontal_units = 0, vertical_units = 0;
  std::string definition, rss;
  // The oldest form's own two texts and the values after its mesh, under the groups the
  // DXF form of that form gives them.
  std::string first_text, second_text;
  double civil_reals[10] = {};
  std::int32_t civil_integers[2] = {};
  bool civil_flags[2] = {};
  if (version != 1) {
    design = r.read_3bd();
    reference = r.read_3bd();
    horizontal_scale = r.read_bitdouble();
    horizontal_units = r.read_bitlong();
    vertical_scale = r.read_bitdouble();
    vertical_units = r.read_bitlong();
    up = r.read_3bd();
    north_x = r.read_raw_double();
    north_y = r.read_raw_double();
  } else {
    reference = r.read_3bd();
    horizontal_units = vertical_units = r.read_bitlong();
    design = r.read_3bd();
    in.geo_legacy.emplace();
    in.geo_legacy->point_1 = r.read_3bd();
    up = r.read_3bd();
    // The north angle is measured clockwise from the Y axis: the direction is at a
    // quarter turn less the angle from X.
    constexpr double kHalfPi = 1.57079632679489661923;
    const double north_angle = r.read_bitdouble();
    north_x = std::cos(kHalfPi - north_angle);
    north_y = std::sin(kHalfPi - north_angle);
    in.geo_legacy->point_2 = r.read_3bd();
    definition = r.read_text();
    rss = r.read_text();
    horizontal_scale = vertical_scale = r.read_bitdouble();
    first_text = r.read_text();
    second_text = r.read_text();
  }
  // The scale estimation and sea level: before the texts from version 2, after the
  // mesh in the oldest form.
  std::int32_t estimation = 0;
  double user_scale = 0, sea_level = 0, projection_radius = 0;
  bool sea_level_correction = false;
  auto read_scale_estimation = [&] {
    estimation = r.read_bitlong();
    user_scale = r.read_bitdouble();
    sea_level_correction = r.read_bit();
    sea_level = r.read_bitdouble();
    projection_radius = r.read_bitdouble();
  };
  if (version != 1) {
    read_scale_estimation();
    definition = r.read_text();
    rss = r.read_text();
  }
  std::string observation_from = r.read_text(), observation_to = r.read_text(), coverage = r.read_text();
  // At most 50,000 mesh points and faces are read; the record goes on after them.
  constexpr std::int64_t kMeshLimit = 50000;
  std::vector<std::pair<Vector2, Vector2>> mesh_points;
  const std::int64_t points = std::min(checked_count(r, r.read_bitlong(), 256), kMeshLimit);
  for (std::int64_t i = 0; i < points && !r.failed(); ++i) {
    const Vector2 source = r.read_2rd(), destination = r.read_2rd();
    mesh_points.emplace_back(source, destination);
  }
  std::vector<std::int32_t> mesh_faces;
  const std::int64_t faces = std::min(checked_count(r, r.read_bitlong(), 6), kMeshLimit);
  for (std::int64_t i = 0; i < faces * 3 && !r.failed(); ++i) mesh_faces.push_back(r.read_bitlong());
  if (version == 1) {
    // Two flags, two points, two values, a flag, two points, a flag and two reals; the
    // first flag and the one before the reals have no place in the DXF form.
    in.geo_legacy->flag_1 = r.read_bit();
    civil_flags[0] = r.read_bit();
    for (int k = 0; k < 4; k += 2) {
      const Vector2 v = r.read_2rd();
      civil_reals[k] = v.x;
      civil_reals[k + 1] = v.y;
    }
    civil_integers[0] = r.read_bitlong();
    civil_integers[1] = r.read_bitlong();
    civil_flags[1] = r.read_bit();
    for (int k = 4; k < 8; k += 2) {
      const Vector2 v = r.read_2rd();
      civil_reals[k] = v.x;
      civil_reals[k + 1] = v.y;
    }
    in.geo_legacy->flag_2 = r.read_bit();
    civil_reals[8] = r.read_bitdouble();
    civil_reals[9] = r.read_bitdouble();
    read_scale_estimation();
  }
  p.point(10, design);
  p.point(11, reference);
  p.real(40, horizontal_scale);
  p.integer(91, horizontal_units);
  p.real(41, vertical_scale);
  p.integer(92, vertical_units);
  p.point(210, up);
  p.point2(12, north_x, north_y);
  p.integer(95, estimation);
  p.real(141, user_scale);
  p.boolean(294, sea_level_correction);
  p.real(142, sea_level);
  p.real(143, projection_radius);
  // The pieces of a long definition: 303 continuations closed by a 301, or in the
  // oldest form, whose 303 is a text of its own, all under 301.
  while (definition.size() > 255) {
    std::size_t cut = 255;  // not inside a character's bytes
    while (cut > 1 && (static_cast<unsigned char>(definition[cut]) & 0xC0) == 0x80) --cut;
    p.text(version == 1 ? 301 : 303, definition.substr(0, cut));
    definition.erase(0, cut);
  }
  p.text(301, std::move(definition));
  if (version == 1) p.text(303, std::move(first_text));
  p.text(302, std::move(rss));
  if (version == 1) p.text(304, std::move(second_text));
  p.text(305, std::move(observation_from));
  p.text(306, std::move(observation_to));
  p.text(307, std::move(coverage));
  p.integer(93, static_cast<std::int64_t>(mesh_points.size()));
  for (const auto& [source, destination] : mesh_points) {
    p.point2(13, source.x, source.y);
    p.point2(14, destination.x, destination.y);
  }
  p.integer(96, static_cast<std::int64_t>(mesh_faces.size() / 3));
  for (std::size_t i = 0; i + 2 < mesh_faces.size(); i += 3) {
    p.integer(97, mesh_faces[i]);
    p.integer(98, mesh_faces[i + 1]);
    p.integer(99, mesh_faces[i + 2]);
  }
  if (version != 1) return;
  // The oldest form's closing block, which repeats the scale estimation and sea level.
  p.text(3, "CIVIL3D_DATA_BEGIN");
  p.boolean(292, civil_flags[0]);
  constexpr std::int32_t kRealCodes[10] = {14, 24, 15, 25, 16, 26, 17, 27, 54, 140};
  for (int k = 0; k < 4; ++k) p.real(kRealCodes[k], civil_reals[k]);
  p.integer(93, civil_integers[0]);
  p.integer(94, civil_integers[1]);
  p.boolean(293, civil_flags[1]);
  for (int k = 4; k < 10; ++k) p.real(kRealCodes[k], civil_reals[k]);
  p.integer(95, estimation);
  p.real(141, user_scale);
  p.boolean(294, sea_level_correction);
  p.real(142, sea_level);
  p.real(143, projection_radius);
  p.text(4, "CIVIL3D_DATA_END");
}

struct Kind {
  std::uint16_t type;  // fixed type code, 0 for class-numbered kinds
  std::string_view name;
  std::string_view class_alias;  // another class name the kind is stored under
};

constexpr Kind kKinds[] = {
    {72, "GROUP", ""},
    {73, "MLINESTYLE", ""},
    {80, "ACDBPLACEHOLDER", ""},
    {81, "VBA_PROJECT", ""},
    {0, "CSACDOCUMENTOPTIONS", ""},
    {82, "LAYOUT", ""},
    {499, "ACAD_PROXY_OBJECT", ""},
    {0, "PLOTSETTINGS", ""},
    {0, "IMAGEDEF", ""},
    {0, "IMAGEDEF_REACTOR", ""},
    {0, "SCALE", ""},
    {0, "RASTERVARIABLES", ""},
    {0, "WIPEOUTVARIABLES", ""},
    {0, "DBCOLOR", ""},
    {0, "SPATIAL_FILTER", "SPATIALFILTER"},
    {0, "GEODATA", "ACDBGEODATA"},
    {0, "SORTENTSTABLE", ""},
    {0, "PDFDEFINITION", ""},
    {0, "DWFDEFINITION", ""},
    {0, "DGNDEFINITION", ""},
    {0, "FIELDLIST", "ACDBFIELDLIST"},
    {0, "VISUALSTYLE", ""},
    {0, "MATERIAL", ""},
    {0, "MLEADERSTYLE", ""},
    {0, "SUN", ""},
    {0, "LIGHTLIST", ""},
    {0, "SUNSTUDY", ""},
    {0, "ACDBPOINTCLOUDCOLORMAP", "POINTCLOUDCOLORMAP"},
    {0, "NAVISWORKSMODELDEF", "COORDINATION_MODEL_DEFINITION"},
    {0, "PARTIAL_VIEWING_INDEX", ""},
    {0, "CONTEXTDATAMANAGER", ""},
    {0, "DATALINK", ""},
    {0, "ACDBVIEWREPSOURCEMGR", ""},
    {0, "ACDBVIEWREPSTANDARD", ""},
    {0, "ACDBVIEWREPORIENTATIONDEF", ""},
    {0, "ACDBVIEWREPORIENTATION", ""},
    {0, "ACDBVIEWREPSECTIONDEFINITION", ""},
    {0, "ACDBSYMODELSPACEVIEWSELSET", ""},
    {0, "ACDBVIEWREPMODELSPACESOURCE", ""},
    {0, "ACDBVIEWREP", ""},
    {0, "ACDBDETAILVIEWSTYLE", "DETAILVIEWSTYLE"},
    {0, "DIMASSOC", ""},
    {0, "ACDBSECTIONVIEWSTYLE", "SECTIONVIEWSTYLE"},
    {0, "ACDBASSOCDEPENDENCY", ""},
    {0, "ACDBASSOCGEOMDEPENDENCY", ""},
    {0, "ACDBASSOCDIMDEPENDENCYBODY", "ASSOCDIMDEPENDENCYBODY"},
    {0, "ACDBASSOCACTION", ""},
    {0, "ACDBASSOCNETWORK", ""},
    {0, "ACDBASSOC2DCONSTRAINTGROUP", ""},
    {0, "ACDBASSOCPERSSUBENTMANAGER", ""},
    {0, "ACDBPERSSUBENTMANAGER", ""},
    {0, "ACDBASSOCVERTEXACTIONPARAM", ""},
    {0, "CELLSTYLEMAP", ""},
    {0, "TABLEGEOMETRY", ""},
    {0, "TABLECONTENT", ""},
    {0, "DATATABLE", "ACDBDATATABLE"},
    {0, "RENDERSETTINGS", ""},
    {0, "MENTALRAYRENDERSETTINGS", ""},
    {0, "RAPIDRTRENDERSETTINGS", ""},
    {0, "RENDERENVIRONMENT", ""},
    {0, "RENDERGLOBAL", ""},
    {0, "RENDERENTRY", ""},
    {0, "SECTION_MANAGER", ""},
    {0, "SECTION_SETTINGS", ""},
    {0, "ACSH_HISTORY_CLASS", ""},
    {0, "ACSH_SWEEP_CLASS", ""},
    {0, "ACSH_EXTRUSION_CLASS", ""},
    {0, "ACSH_BOX_CLASS", ""},
    {0, "ACSH_WEDGE_CLASS", ""},
    {0, "ACSH_SPHERE_CLASS", ""},
    {0, "ACSH_CYLINDER_CLASS", ""},
    {0, "ACSH_CONE_CLASS", ""},
    {0, "ACSH_PYRAMID_CLASS", ""},
    {0, "ACSH_TORUS_CLASS", ""},
    {0, "ACSH_BOOLEAN_CLASS", ""},
    {0, "ACSH_BREP_CLASS", ""},
    {0, "ACSH_FILLET_CLASS", ""},
    {0, "ACSH_CHAMFER_CLASS", ""},
    {0, "ACSH_LOFT_CLASS", ""},
    {0, "ACSH_REVOLVE_CLASS", ""},
    {0, "ACAD_EVALUATION_GRAPH", "EVALUATION_GRAPH"},
    {0, "ACDBASSOCOSNAPPOINTREFACTIONPARAM", ""},
    {0, "ACDBASSOCACTIONPARAM", ""},
    {0, "ACDBASSOCCOMPOUNDACTIONPARAM", ""},
    {0, "ACDBASSOCPOINTREFACTIONPARAM", ""},
    {0, "ACDBASSOCOBJECTACTIONPARAM", ""},
    {0, "ACDBASSOCEDGEACTIONPARAM", ""},
    {0, "ACDBASSOCFACEACTIONPARAM", ""},
    {0, "ACDBASSOCASMBODYACTIONPARAM", ""},
    {0, "ACDBASSOCPATHACTIONPARAM", ""},
    {0, "ACDBASSOCVIEWBORDERACTIONPARAM", ""},
    {0, "ACDBASSOCVIEWREPACTIONPARAM", ""},
    {0, "ACDBASSOCVIEWSYMBOLACTIONPARAM", ""},
    {0, "ACDBASSOCVIEWSTYLEACTIONPARAM", ""},
    {0, "ACDBASSOCVIEWREPHATCHMANAGER", ""},
    {0, "ACDBASSOCVIEWREPHATCHACTIONPARAM", ""},
    {0, "ACDBASSOCVIEWLABELACTIONPARAM", ""},
    {0, "ACDBASSOCVALUEDEPENDENCY", ""},
    {0, "ACDBASSOCVARIABLE", ""},
    {0, "ACDBPOINTCLOUDDEF", "POINTCLOUDDEF"},
    {0, "SOLID_BACKGROUND", ""},
    {0, "SKYLIGHT_BACKGROUND", ""},
    {0, "IMAGE_BACKGROUND", ""},
    {0, "GRADIENT_BACKGROUND", ""},
    {0, "GROUND_PLANE_BACKGROUND", ""},
    {0, "RAPIDRTRENDERENVIRONMENT", "IBL_BACKGROUND"},
    {0, "LAYERFILTER", ""},
    {0, "ACDBMOTIONPATH", "MOTIONPATH"},
    {0, "ACDBCURVEPATH", "CURVEPATH"},
    {0, "ACDBPOINTPATH", "POINTPATH"},
    {0, "GEOMAPIMAGE", ""},
    {0, "TVDEVICEPROPERTIES", ""},
    {0, "ACMECOMMANDHISTORY", ""},
    {0, "ACMESCOPE", ""},
    {0, "ACMESTATEMGR", ""},
    {0, "ACDBPOINTCLOUDDEF_EX", "ACDBPOINTCLOUDDEFEX"},
    {0, "ACDBPOINTCLOUDDEF_EX", "POINTCLOUDDEFEX"},  // the class's third spelling
    {0, "ACDBPOINTCLOUDDEF_REACTOR", "POINTCLOUDDEF_REACTOR"},
    {0, "ACDBPOINTCLOUDDEF_REACTOR_EX", "POINTCLOUDDEF_REACTOR_EX"},
    {0, "LSDEFINITION", ""},
    {0, "LSSYMBOLCOMPONENT", ""},
    {0, "LSCOMPOUNDCOMPONENT", ""},
    {0, "LSSTROKEPATTERNCOMPONENT", ""},
    {0, "LSPOINTCOMPONENT", ""},
    {0, "LSINTERNALCOMPONENT", ""},
    {0, "ACDB_HATCHSCALECONTEXTDATA_CLASS", ""},
    {0, "ACDB_HATCHVIEWCONTEXTDATA_CLASS", ""},
    {0, "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_ANNOTSCALEOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_BLKREFOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_TEXTOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_MTEXTOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_ALDIMOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_ANGDIMOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_DMDIMOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_RADIMOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_RADIMLGOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_ORDDIMOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_MTEXTATTRIBUTEOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_LEADEROBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_FCFOBJECTCONTEXTDATA_CLASS", ""},
    {0, "ACDB_OBJECTCONTEXTDATA_CLASS", ""},
};

// A table of typed values, column by column: whole numbers, reals, texts, points,
// references, and owned objects (hard-owner references, such as the xrecords a
// drawing keeps per row); a table without rows also takes the column types 7 to 11.
// Counts whose cells the record cannot hold, or a column of any other type, leave
// the table to be kept as its stored record. A column whose
// rows the bits left no longer hold has no cells (with a note) and the table keeps
// its columns.
void read_data_table(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  const std::int16_t flags = r.read_bitshort();
  const std::int32_t columns = r.read_bitlong(), rows = r.read_bitlong();
  const auto all_cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
  if (columns < 0 || rows < 0 || all_cells > r.remaining()) {
    in.not_kept = true;
    return;
  }
  p.text(100, "AcDbDataTable");
  p.integer(70, flags);
  p.integer(90, columns);
  p.integer(91, rows);
  p.text(1, r.read_text());
  for (std::int32_t c = 0; c < columns && !r.failed() && !in.handles.failed(); ++c) {
    const std::int32_t type = r.read_bitlong();
    // Types 7 to 11 have no cell layout here: they stand only in a table without rows.
    if (type < 1 || type > 11 || (type > 6 && rows != 0)) {
      in.not_kept = true;
      return;
    }
    p.integer(92, type);
    p.text(2, r.read_text());
    const bool reference = type >= 5;
    const std::int64_t cells = count_or_note(in, reference ? in.handles : r, rows, reference ? 8 : 2);
    for (std::int64_t i = 0; i < cells && !r.failed() && !in.handles.failed(); ++i) {
      switch (type) {
        case 1: p.integer(93, static_cast<std::uint32_t>(r.read_bitlong())); break;
        case 2: p.real(40, r.read_bitdouble()); break;
        case 3: p.text(3, r.read_text()); break;
        case 4: p.point(10, r.read_3bd()); break;
        default: p.handle(type == 5 ? 331 : 360, read_reference(in)); break;
      }
    }
  }
}

// The placed size of each cell of a table and of the contents in it.
void read_table_geometry(ObjectBody& in, Pairs& p) {
  BitReader& r = in.data;
  p.text(100, "AcDbTableGeometry");
  p.integer(90, r.read_bitlong());
  p.integer(91, r.read_bitlong());
  const std::int64_t cells = checked_count(r, r.read_bitlong(), 10);
  p.integer(92, cells);
  for (std::int64_t i = 0; i < cells && !r.failed(); ++i) {
    p.integer(93, r.read_bitlong());
    p.real(40, r.read_bitdouble());
    p.real(41, r.read_bitdouble());
    p.handle(330, read_reference(in));
    const std::int64_t contents = checked_count(r, r.read_bitlong(), 18);
    p.integer(94, contents);
    for (std::int64_t c = 0; c < contents && !r.failed(); ++c) {
      p.point(10, r.read_3bd());
      p.point(11, r.read_3bd());
      p.real(43, r.read_bitdouble());
      p.real(44, r.read_bitdouble());
      p.real(45, r.read_bitdouble());
      p.real(46, r.read_bitdouble());
      p.integer(95, r.read_bitlong());
    }
  }
}

}  // namespace

std::uint64_t remaining_main_bits(const ObjectBody& in) {
  std::uint64_t end = std::min(in.data_end, in.data.end_bit());
  if (const auto start = in.data.string_stream_start()) end = std::min(end, *start);
  const std::uint64_t at = in.data.position();
  return end > at ? end - at : 0;
}

void read_assoc_dependency_pairs(ObjectBody& in, DxfPairs& out) {
  Pairs p(out);
  read_assoc_dependency(in, p);
}

void read_assoc_action_pairs(ObjectBody& in, DxfPairs& out) {
  Pairs p(out);
  read_assoc_action(in, p);
}

void append_cell_style_map_pairs(const std::vector<TableStyleCellStyle>& styles, DxfPairs& out) {
  Pairs p(out);
  p.text(100, "AcDbCellStyleMap");
  p.integer(90, static_cast<std::int64_t>(styles.size()));
  for (const TableStyleCellStyle& s : styles) io::dxf::write_cell_style_pairs(s, p);
}

Color read_cmc(ObjectBody& in) {
  BitReader& r = in.data;
  const std::int16_t index = r.read_bitshort();
  if (in.version < DwgVersion::AC1018) return Color::from_aci(index);
  // From AC1018 the bit-short is kept only for older readers; the value decides.
  const Color c = cmc_value_color(static_cast<std::uint32_t>(r.read_bitlong()));
  const std::uint8_t names = r.read_byte();
  if ((names & 1) != 0) r.read_text();
  if ((names & 2) != 0) r.read_text();
  return c;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex(2 * bytes.size(), '\0');
  char* at = hex.data();
  for (const std::uint8_t b : bytes) {
    *at++ = kHex[b >> 4];
    *at++ = kHex[b & 15];
  }
  return hex;
}

void append_binary_pairs(DxfPairs& out, std::int32_t code, std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 127)
    out.emplace_back(code, hex_text(bytes.subspan(at, std::min<std::size_t>(127, bytes.size() - at))));
}

std::uint16_t mline_style_record_flags(std::uint16_t f) {
  constexpr std::pair<std::uint16_t, std::uint16_t> kTraded[] = {{1, 2}, {32, 64}, {512, 1024}};
  std::uint16_t out = f;
  for (const auto& [a, b] : kTraded) {
    out = static_cast<std::uint16_t>(out & ~(a | b));
    if ((f & a) != 0) out |= b;
    if ((f & b) != 0) out |= a;
  }
  return out;
}

std::string dxf_real_text(double v) {
  // As "%.17g" in the C locale.
  char buf[40];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17).ptr);
}

std::string_view object_kind_name(std::uint16_t type, std::string_view class_name) {
  for (const Kind& k : kKinds) {
    if ((k.type != 0 && k.type == type) ||
        (!class_name.empty() && (class_name == k.name || (!k.class_alias.empty() && class_name == k.class_alias))))
      return k.name;
  }
  // An associative class may be spelled with or without its "AcDb" prefix, and a few
  // under an older name ("ACDBDIMASSOC", "ASSOCALIGNEDIMACTIONBODY"): the kind is the
  // one whose normalised name is the same.
  if (!class_name.empty() && assoc_variant_for_name(class_name)) {
    const std::string wanted = classes::assoc_dxf_name(class_name);
    for (const Kind& k : kKinds) {
      if (k.type == 0 && classes::assoc_dxf_name(k.name) == wanted && assoc_variant_for_name(k.name)) return k.name;
    }
  }
  return action_body_record_name(class_name);
}

std::optional<AuxiliaryKind> small_object_kind(std::uint16_t type, std::string_view class_name) {
  // The fixed types 75 (a placeholder record with no data) and 76.
  constexpr std::uint16_t kDummy = 75, kLongTransaction = 76;
  if (type == kDummy) return AuxiliaryKind::Dummy;
  if (type == kLongTransaction) return AuxiliaryKind::LongTransaction;
  for (const auto& [name, kind] : {std::pair<std::string_view, AuxiliaryKind>{"IDBUFFER", AuxiliaryKind::IdBuffer},
                                   {"INDEX", AuxiliaryKind::Index},
                                   {"LAYER_INDEX", AuxiliaryKind::LayerIndex},
                                   {"LONG_TRANSACTION", AuxiliaryKind::LongTransaction},
                                   {"BREAKPOINTREF", AuxiliaryKind::BreakPointRef},
                                   {"BREAKDATA", AuxiliaryKind::BreakData},
                                   {"PARTIAL_VIEWING_FILTER", AuxiliaryKind::PartialViewingFilter},
                                   {"ACDSRECORD", AuxiliaryKind::AcdsRecord},
                                   {"ACDSSCHEMA", AuxiliaryKind::AcdsSchema},
                                   {"OBJECT_PTR", AuxiliaryKind::ObjectPtr}}) {
    if (type >= 500 && class_name == name) return kind;
  }
  return std::nullopt;
}

Auxiliary read_small_object(ObjectBody& in, AuxiliaryKind kind) {
  Auxiliary a = new_auxiliary(kind);
  BitReader& r = in.data;
  auto stamp = [&r](IndexTimeStamp& t) {
    t.day = r.read_bitlong();
    t.milliseconds = r.read_bitlong();
  };
  if (auto* ids = std::get_if<IdBufferData>(&a.data)) {
    ids->class_version = r.read_byte();
    // Each handle takes at least a byte of the handle stream.
    const std::int64_t n = checked_count(in.handles, r.read_bitlong(), 8);
    for (std::int64_t i = 0; i < n && !in.handles.failed(); ++i) ids->ids.push_back(read_reference(in));
  } else if (auto* index = std::get_if<IndexData>(&a.data)) {
    stamp(index->stamp);
  } else if (auto* layers = std::get_if<LayerIndexData>(&a.data)) {
    stamp(layers->stamp);
    // An entry is at least its index's two bits and an empty name's two.
    const std::int64_t n = checked_count(r, r.read_bitlong(), 4);
    for (std::int64_t i = 0; i < n && !r.failed() && !in.handles.failed(); ++i) {
      LayerIndexEntry e;
      e.index = r.read_bitlong();
      e.layer_name = r.read_text();
      e.id_buffer_handle = read_reference(in);
      layers->entries.push_back(std::move(e));
    }
  } else if (auto* breaks = std::get_if<BreakData>(&a.data)) {
    breaks->value_70 = r.read_bitshort();
    // A break point is at least its two shorts' and two longs' two bits each, its bit
    // and its points' six doubles' two bits each.
    const std::int64_t n = checked_count(r, r.read_bitlong(), 23);
    for (std::int64_t i = 0; i < n && !r.failed(); ++i) {
      BreakPointReference p;
      p.value_71 = r.read_bitshort();
      p.flag = r.read_bit();
      p.value_91 = r.read_bitlong();
      p.value_72 = r.read_bitshort();
      p.second_long = r.read_bitlong();
      p.first_point = r.read_3bd();
      p.second_point = r.read_3bd();
      p.last_short = r.read_bitshort();
      breaks->references.push_back(p);
    }
    breaks->associated_handle = read_reference(in);
    breaks->second_handle = read_reference(in);
  }
  return a;
}

void read_object_body(std::string_view kind, ObjectBody& in, DxfPairs& out) {
  Pairs p(out);
  BitReader& r = in.data;
  if (kind == "LAYOUT") {
    read_layout(in, p);
  } else if (kind == "PLOTSETTINGS") {
    read_plot_settings(in, p, true);
  } else if (kind == "GROUP") {
    read_group(in, p);
  } else if (kind == "MLINESTYLE") {
    read_mline_style(in, p);
  } else if (kind == "IMAGEDEF") {
    read_image_definition(in, p);
  } else if (kind == "IMAGEDEF_REACTOR") {
    // The reactor holds its handle and owner only: the bit-long after them is read
    // past, and the class version kept is 0 whatever the file says.
    (void)r.read_bitlong();
    p.text(100, "AcDbRasterImageDefReactor");
    p.integer(90, 0);
  } else if (kind == "SCALE") {
    const std::int16_t leading = r.read_bitshort();
    std::string name = r.read_text();
    const double paper = r.read_bitdouble(), drawing = r.read_bitdouble();
    const bool unit = r.read_bit();
    p.text(100, "AcDbScale");
    p.integer(70, leading);
    p.text(300, std::move(name));
    p.real(140, paper);
    p.real(141, drawing);
    p.integer(290, unit ? 1 : 0);
  } else if (kind == "RASTERVARIABLES") {
    p.text(100, "AcDbRasterVariables");
    p.integer(90, r.read_bitlong());
    p.integer(70, r.read_bitshort());
    p.integer(71, r.read_bitshort());
    p.integer(72, r.read_bitshort());
  } else if (kind == "WIPEOUTVARIABLES") {
    p.text(100, "AcDbWipeoutVariables");
    p.integer(70, r.read_bitshort());
  } else if (kind == "DBCOLOR") {
    read_db_color(in, p);
  } else if (kind == "SPATIAL_FILTER") {
    read_spatial_filter(in, p);
  } else if (kind == "GEODATA") {
    read_geodata(in, p);
  } else if (kind == "SORTENTSTABLE") {
    read_sortents_table(in, p);
  } else if (kind == "TABLECONTENT") {
    append_table_content_pairs(read_table_content_object(in), in.version, out);
  } else if (kind == "FIELDLIST") {
    const std::int64_t count = checked_count(in.handles, r.read_bitlong(), 8);
    const bool flag = r.read_bit();
    p.text(100, "AcDbIdSet");
    p.integer(90, count);
    if (flag) p.boolean(290, true);  // the DXF form writes the flag only when set
    for (std::int64_t i = 0; i < count && !in.handles.failed(); ++i) p.handle(330, read_reference(in));
    p.text(100, "AcDbFieldList");
  } else if (kind == "MATERIAL") {
    read_material(in, p);
  } else if (kind == "MLEADERSTYLE") {
    read_mleader_style(in, p);
  } else if (kind == "SUN") {
    p.text(100, "AcDbSun");
    p.integer(90, r.read_bitlong());  // class version
    p.boolean(290, r.read_bit());     // on
    const Color colour = read_cmc(in);
    p.integer(63, colour.to_aci());
    if (colour.kind == ColorKind::Rgb) p.integer(421, colour.true_color_value());
    p.real(40, r.read_bitdouble());   // intensity
    p.boolean(291, r.read_bit());     // shadows
    p.integer(91, r.read_bitlong());  // julian day
    p.integer(92, r.read_bitlong());  // time of day
    p.boolean(292, r.read_bit());     // daylight saving
    p.integer(70, r.read_bitlong());  // shadow type
    p.integer(71, r.read_bitshort()); // shadow map size
    p.integer(280, r.read_byte());    // shadow softness
  } else if (kind == "ACDBASSOCDEPENDENCY") {
    read_assoc_dependency(in, p);
  } else if (is_action_body_record(kind)) {
    read_action_body_record(kind, in, out);
  } else if (kind == "ACDBASSOCVALUEDEPENDENCY") {
    read_assoc_value_dependency(in, out);
  } else if (kind == "ACDBASSOCVARIABLE") {
    read_assoc_variable(in, out);
  } else if (kind == "ACDBASSOCDIMDEPENDENCYBODY") {
    read_dim_dependency_body(in, p);
  } else if (kind == "ACDBASSOCGEOMDEPENDENCY") {
    read_assoc_geom_dependency(in, p);
  } else if (kind == "ACDBASSOCACTION") {
    read_assoc_action(in, p);
  } else if (kind == "ACDBASSOCNETWORK") {
    read_assoc_network(in, p);
  } else if (kind == "ACDBASSOC2DCONSTRAINTGROUP") {
    read_constraint_group(in, out);
  } else if (kind == "ACAD_EVALUATION_GRAPH") {
    read_evaluation_graph(in, p);
  } else if (kind == "CELLSTYLEMAP") {
    read_cell_style_map(in, out);
  } else if (kind == "DATATABLE") {
    read_data_table(in, p);
  } else if (kind == "TABLEGEOMETRY") {
    read_table_geometry(in, p);
  } else if (kind == "ACSH_HISTORY_CLASS") {
    p.text(100, "AcDbShHistory");
    p.integer(90, r.read_bitlong());
    p.integer(91, r.read_bitlong());
    p.handle(360, read_reference(in));
    p.integer(92, r.read_bitlong());
    p.boolean(280, r.read_bit());
    p.boolean(281, r.read_bit());
  } else if (kind == "ACSH_SWEEP_CLASS" || kind == "ACSH_EXTRUSION_CLASS") {
    read_history_sweep(in, p, kind == "ACSH_SWEEP_CLASS" ? "AcDbShSweep" : "AcDbShExtrusion");
  } else if (kind.starts_with("ACSH_") && kind.ends_with("_CLASS") && kind.size() > 11) {
    read_history_node(kind, in, p);
  } else if (is_assoc_param_kind(kind)) {
    read_assoc_param(kind, in, out);
  } else if (kind == "ACDBASSOCPERSSUBENTMANAGER" || kind == "ACDBPERSSUBENTMANAGER") {
    read_pers_subent_manager(in, p, kind == "ACDBASSOCPERSSUBENTMANAGER");
  } else if (kind == "ACDBSECTIONVIEWSTYLE") {
    read_section_view_style(in, p);
  } else if (kind == "DIMASSOC") {
    read_dim_assoc(in, p);
  } else if (kind == "ACDBDETAILVIEWSTYLE") {
    read_detail_view_style(in, p);
  }
  // ACDBPLACEHOLDER has no body.
}

std::string linetype_reference_name(const LinetypeReference& ref, const std::vector<std::string>& names_in_order,
                                    const std::vector<std::pair<Handle, std::string>>& names_by_handle) {
  if (ref.by_handle) {
    for (const auto& [h, name] : names_by_handle) {
      if (h == ref.value) return name;
    }
    return "BYLAYER";
  }
  if (ref.value == 0x7FFF) return "ByLayer";
  if (ref.value < names_in_order.size()) return names_in_order[static_cast<std::size_t>(ref.value)];
  return "BYLAYER";
}

}  // namespace dwgforge::io::dwg
