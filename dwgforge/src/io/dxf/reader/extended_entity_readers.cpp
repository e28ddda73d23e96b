#include "io/dxf/reader/extended_entity_readers.h"

#include <string>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"

namespace dwgforge::io::dxf {
namespace {

constexpr double kDegrees = 0.017453292519943295;

std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The value rules of the extended entities: the wrong kind gives the fallback.
double real_of(const DxfPair& p, double fallback = 0.0) { return p.as_real().value_or(fallback); }
std::int16_t short_of(const DxfPair& p) { return p.as_i16().value_or(0); }
std::int32_t long_of(const DxfPair& p) { return p.as_i32().value_or(0); }
bool bool_of(const DxfPair& p) { return short_of(p) != 0; }
Handle handle_of(const DxfPair& p) { return parse_handle_text(p.text).value_or(kNoHandle); }

enum class Kind {
  Camera, RemoteText, Legacy, Format, LayoutPrintConfig, SectionObject, ArcAlignedText, Coordination, PositionMarker
};

std::optional<Kind> kind_of(const std::string& n) {
  if (n == "CAMERA") return Kind::Camera;
  if (n == "RTEXT") return Kind::RemoteText;
  if (n == "REPEAT" || n == "ENDREP" || n == "LOAD" || n == "JUMP") return Kind::Legacy;
  if (n == "FORMAT") return Kind::Format;
  if (n == "LAYOUTPRINTCONFIG") return Kind::LayoutPrintConfig;
  if (n == "SECTIONOBJECT") return Kind::SectionObject;
  if (n == "ARCALIGNEDTEXT") return Kind::ArcAlignedText;
  if (n == "COORDINATION_MODEL" || n == "NAVISWORKSMODEL") return Kind::Coordination;
  if (n == "GEOPOSITIONMARKER" || n == "POSITIONMARKER") return Kind::PositionMarker;
  return std::nullopt;
}

// A vertex list of a section plane: x, y and z marks; 31 always ends a vertex.
struct VertexList {
  std::optional<double> c[3];
  std::vector<Vector3>* out = nullptr;
  void take(const DxfPair& p, int axis) {
    if (axis == 0 && c[0] && c[1]) flush();
    const auto v = p.as_real();
    if (v) c[axis] = *v;
    if (axis == 2) {
      out->push_back(c[0] && c[1] ? Vector3{*c[0], *c[1], c[2].value_or(0.0)} : Vector3{});
      c[0] = c[1] = c[2] = std::nullopt;
    }
  }
  void flush() {
    if (c[0] && c[1]) out->push_back(Vector3{*c[0], *c[1], c[2].value_or(0.0)});
    c[0] = c[1] = c[2] = std::nullopt;
  }
};

}  // namespace

bool is_extended_entity_name(std::string_view name) { return kind_of(upper(name)).has_value(); }

std::variant<std::optional<ExtendedEntity>, CadError> read_extended_entity(DxfStreamReader& reader,
                                                                           std::string_view name) {
  const std::string n = upper(name);
  const auto kind = kind_of(n);
  if (!kind) return std::optional<ExtendedEntity>{};
  ExtendedEntity e;
  std::string marker;
  bool ended_by_code_0 = false;

  CameraData camera;
  RemoteTextData rtext;
  PointBuilder p0, p1, p200;
  std::string filename;
  double column_spacing = 0, row_spacing = 0;
  std::int16_t columns = 0, rows = 0;
  std::int32_t address = 0;
  FormatData format;
  format.raw_dxf_codes.emplace();
  LayoutPrintConfigData print;
  SectionObjectData section;
  section.vertical_direction = Vector3{0, 0, 1};
  VertexList front{{}, &section.vertices}, back{{}, &section.back_line_vertices};
  ArcAlignedTextData arc;
  arc.x_scale = 1.0;
  CoordinationModelData coordination;
  std::vector<double> values40;
  // A position marker: its own codes under "AcDbGeoPositionMarker", those of its text
  // under "AcDbMTextObjectEmbedded"; the first 40 and 290 there are the radius and
  // the text's visibility, later ones the landing gap and the frame.
  GeoPositionMarkerData marker_data;
  MText marker_text;
  PointBuilder text_point, text_normal;
  bool has_marker_text = false;
  int marker_40s = 0, marker_290s = 0;

  auto own = [&](const DxfPair& p) -> bool {
    switch (*kind) {
      case Kind::Camera:
        if (p.code != 340) return false;
        camera.view_handle = handle_of(p);
        return true;
      case Kind::RemoteText:
        switch (p.code) {
          case 1: rtext.text = p.text; return true;
          case 7: rtext.style_name = p.text; return true;
          case 10: case 20: case 30: return p0.take(p);
          case 40: rtext.height = real_of(p); return true;
          case 50: rtext.rotation = real_of(p); return true;
          case 70: rtext.flags = static_cast<std::uint16_t>(short_of(p)); return true;
          case 100: return true;
          case 210: case 220: case 230: return p200.take(p);
          default: return false;
        }
      case Kind::Legacy:
        switch (p.code) {
          case 1: filename = p.text; return true;
          case 40: column_spacing = real_of(p); return true;
          case 41: row_spacing = real_of(p); return true;
          case 70: columns = short_of(p); return true;
          case 71: rows = short_of(p); return true;
          case 90:
            address = p.kind == DxfValueKind::Bool ? (p.boolean ? 1 : 0)
                                                    : std::max<std::int32_t>(0, p.as_i32().value_or(0));
            return true;
          case 100: return true;
          default: return false;
        }
      case Kind::Format:
        format.raw_dxf_codes->emplace_back(p.code, p.text);
        return p.code == 100;
      case Kind::LayoutPrintConfig:
        if (p.code == 93) print.flag = static_cast<std::uint16_t>(short_of(p));
        else if (p.code != 100) return false;
        return true;
      case Kind::SectionObject: {
        if (p.code == 100) {
          marker = p.text;
          return true;
        }
        switch (p.code) {
          case 11: front.take(p, 0); return true;
          case 21: front.take(p, 1); return true;
          case 31: front.take(p, 2); return true;
          case 12: back.take(p, 0); return true;
          case 22: back.take(p, 1); return true;
          case 32: back.take(p, 2); return true;
          case 92: case 93: return true;
          default: break;
        }
        if (marker != "AcDbSection") return false;
        switch (p.code) {
          case 1: section.name = p.text; return true;
          case 10: case 20: case 30: return p0.take(p);
          case 40: section.top_height = real_of(p); return true;
          case 41: section.bottom_height = real_of(p); return true;
          case 62:
            section.indicator_color = p.as_i16() ? Color::from_aci(*p.as_i16()) : Color::by_layer();
            return true;
          case 70: section.indicator_alpha = static_cast<std::uint16_t>(short_of(p)); return true;
          case 90: section.state = long_of(p); return true;
          case 91: section.flags = long_of(p); return true;
          case 360: section.settings_handle = handle_of(p); return true;
          default: return false;
        }
      }
      case Kind::ArcAlignedText:
        switch (p.code) {
          case 1: arc.text = p.text; return true;
          case 2: arc.font_name = p.text; return true;
          case 3: arc.big_font_name = p.text; return true;
          case 7: arc.style_name = p.text; return true;
          case 10: case 20: case 30: return p0.take(p);
          case 40: arc.radius = real_of(p); return true;
          case 41: arc.x_scale = real_of(p, 1.0); return true;
          case 42: arc.text_size = real_of(p); return true;
          case 43: arc.character_spacing = real_of(p); return true;
          case 44: arc.offset_from_arc = real_of(p); return true;
          case 45: arc.right_offset = real_of(p); return true;
          case 46: arc.left_offset = real_of(p); return true;
          case 50: arc.start_angle = real_of(p) * kDegrees; return true;
          case 51: arc.end_angle = real_of(p) * kDegrees; return true;
          case 70: arc.reverse = bool_of(p); return true;
          case 71: arc.text_direction = static_cast<std::uint16_t>(short_of(p)); return true;
          case 72: arc.alignment = static_cast<std::uint16_t>(short_of(p)); return true;
          case 73: arc.text_position = static_cast<std::uint16_t>(short_of(p)); return true;
          case 74: arc.bold = bool_of(p); return true;
          case 75: arc.italic = bool_of(p); return true;
          case 76: arc.underlined = bool_of(p); return true;
          case 77: arc.character_set = static_cast<std::uint16_t>(short_of(p)); return true;
          case 78: arc.pitch_and_family = static_cast<std::uint16_t>(short_of(p)); return true;
          case 79: arc.is_shx = bool_of(p); return true;
          case 90:
            arc.text_color = p.kind == DxfValueKind::Integer && p.integer >= INT32_MIN && p.integer <= UINT32_MAX
                                 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(p.integer))
                                 : 0;
            return true;
          case 100: return true;
          case 210: case 220: case 230: return p200.take(p);
          case 280: arc.wizard_flag = bool_of(p); return true;
          case 330: arc.arc_handle = handle_of(p); return true;
          default: return false;
        }
      case Kind::PositionMarker:
        if (p.code == 100) {
          marker = p.text;
          if (marker == "AcDbMTextObjectEmbedded") has_marker_text = true;
          return true;
        }
        if (marker == "AcDbGeoPositionMarker") {
          switch (p.code) {
            case 1: marker_data.notes = p.text; return true;
            case 10: case 20: case 30: return p0.take(p);
            case 40: (marker_40s++ == 0 ? marker_data.radius : marker_data.landing_gap) = real_of(p); return true;
            case 90: marker_data.class_version = long_of(p); return true;
            case 280: marker_data.text_alignment = static_cast<std::uint8_t>(short_of(p)); return true;
            case 290: (marker_290s++ == 0 ? marker_data.mtext_visible : marker_data.enable_frame_text) = bool_of(p); return true;
            default: return false;
          }
        }
        if (marker == "AcDbMTextObjectEmbedded") {
          switch (p.code) {
            case 1: marker_text.value = p.text; return true;
            case 7: marker_text.style = p.text; return true;
            case 10: case 20: case 30: return text_point.take(p);
            case 40: marker_text.height = real_of(p); return true;
            case 41: marker_text.rectangle_width = real_of(p); return true;
            case 210: case 220: case 230: return text_normal.take(p);
            default: return false;
          }
        }
        return false;
      case Kind::Coordination:
        switch (p.code) {
          case 40: values40.push_back(real_of(p)); return true;
          case 70: coordination.flags = static_cast<std::uint16_t>(short_of(p)); return true;
          case 100: return true;
          case 340: coordination.definition_handle = handle_of(p); return true;
          default: return false;
        }
    }
    return false;
  };
  // The loop of the entity readers, told whether a code 0 ended the record.
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    if (p.code == 0) {
      reader.push_back(std::move(p));
      ended_by_code_0 = true;
      break;
    }
    if (own(p)) continue;
    auto taken = read_common_entity_code(reader, std::move(p), e.common);
    if (auto* err = std::get_if<CadError>(&taken)) return *err;
  }

  switch (*kind) {
    case Kind::Camera: e.data = camera; break;
    case Kind::RemoteText:
      p0.finish(rtext.position);
      p200.finish(rtext.normal);
      e.data = std::move(rtext);
      break;
    case Kind::Legacy:
      if (n == "REPEAT") e.data = LegacyEntity(LegacyRepeat{});
      else if (n == "ENDREP")
        e.data = LegacyEntity(LegacyEndRepeat{static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows),
                                              column_spacing, row_spacing});
      else if (n == "LOAD") e.data = LegacyEntity(LegacyLoad{std::move(filename)});
      else e.data = LegacyEntity(LegacyJump{address});
      break;
    case Kind::Format: e.data = std::move(format); break;
    case Kind::LayoutPrintConfig: e.data = print; break;
    case Kind::SectionObject:
      if (ended_by_code_0) {
        front.flush();
        back.flush();
      }
      p0.finish(section.vertical_direction);
      e.data = std::move(section);
      break;
    case Kind::ArcAlignedText:
      p0.finish(arc.center);
      p200.finish(arc.normal);
      e.data = std::move(arc);
      break;
    case Kind::Coordination:
      coordination.unit_factor = values40.size() >= 17 ? values40[16] : 1.0;
      for (std::size_t i = 0; i < 16 && i < values40.size(); ++i) coordination.transform[i] = values40[i];
      e.data = coordination;
      break;
    case Kind::PositionMarker:
      p0.finish(marker_data.position);
      if (has_marker_text) {
        marker_text.insertion_point = text_point.point().value_or(p0.point().value_or(Vector3{}));
        marker_text.normal = text_normal.point().value_or(kZAxis);
        marker_data.embedded_mtext = std::move(marker_text);
      }
      e.data = std::move(marker_data);
      break;
  }
  return std::optional<ExtendedEntity>(std::move(e));
}

}  // namespace dwgforge::io::dxf
