/*
 * Reads one block reference and what trails it from a DXF pair stream. read_insert first gathers
 * the record's own pairs, handing codes it does not use itself to the common entity reader, then
 * settles points, scales and colour once the record is in. If 66 announced attributes, it goes on
 * through the ATTRIB records and lets skip_seqend consume the end marker. A pair that belongs to
 * something else is pushed back, so the caller still sees it.
 */
#include "io/dxf/reader/insert_reader.h"

#include <cmath>
#include <utility>

#include "io/dxf/reader/attribute_readers.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "tables/name_key.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// Keeps a scale from being zero or nearly so: 0.0 and -1e-13 both become +1e-12, while -2.0 passes
// unchanged.
double away_from_zero(double scale) { return std::abs(scale) < 1e-12 ? 1e-12 : scale; }

std::uint16_t array_count(std::int16_t v) { return v < 2 ? 1 : static_cast<std::uint16_t>(v); }

}  // namespace

DxfStatus skip_seqend(DxfStreamReader& reader, std::optional<Handle>* handle) {
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    if (handle != nullptr && r.pair->code == 5) {
      // A 5 that does not parse leaves the handle as it was; of several that parse, the last
      // stays.
      if (auto h = parse_handle_text(r.pair->text)) *handle = *h;
    }
  }
}

std::variant<Insert, CadError> read_insert(DxfStreamReader& reader) {
  Insert e;
  PointBuilder point, normal;
  std::optional<Color> aci;
  bool view_rep = false, attributes_follow = false;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    const auto real = p.as_real();
    const auto i16 = p.as_i16();
    bool own = true;
    switch (p.code) {
      case 2: e.block_name = p.text; break;
      case 10: case 20: case 30: point.take(p); break;
      case 210: case 220: case 230: normal.take(p); break;
      case 41: if (real) e.x_scale = *real; break;
      case 42: if (real) e.y_scale = *real; break;
      case 43: if (real) e.z_scale = *real; break;
      case 44: if (real) e.column_spacing = *real; break;
      case 45: if (real) e.row_spacing = *real; break;
      case 50: if (real) e.rotation = *real * kRadiansPerDegree; break;
      case 62: if (i16) aci = Color::from_aci(*i16); break;
      case 66: attributes_follow = i16 && *i16 == 1; break;
      case 70: if (i16) e.column_count = array_count(*i16); break;
      case 71: if (i16) e.row_count = array_count(*i16); break;
      case 100: {
        const std::string_view marker = str_trim(p.text);
        view_rep = marker.size() == 25 && eq_ignore_ascii_case(marker, "AcDbViewRepBlockReference");
        own = false;  // the common codes keep the marker too
        break;
      }
      case 330:
        if (view_rep) {
          const auto h = parse_handle_text(p.text);
          // Text that does not parse clears a handle taken from an earlier 330.
          e.view_rep_handle = h ? std::optional<Handle>(*h) : std::nullopt;
        } else {
          own = false;
        }
        break;
      default: own = false; break;
    }
    if (own) continue;
    auto taken = read_common_entity_code(reader, std::move(p), e.common);
    if (auto* err = std::get_if<CadError>(&taken)) return *err;
  }
  point.finish(e.insert_point);
  normal.finish(e.normal);
  e.x_scale = away_from_zero(e.x_scale);
  e.y_scale = away_from_zero(e.y_scale);
  e.z_scale = away_from_zero(e.z_scale);
  // 62 is held back until here so that the order of 62 and 420 does not matter: a true colour set
  // through the common codes wins, else 62, else by layer.
  if (e.common.color.kind != ColorKind::Rgb) e.common.color = aci.value_or(Color::by_layer());
  while (attributes_follow) {
    // A plain read_pair, since the code 0 that ends a record for read_record_pair must now be
    // seen.
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) break;
    if (r.pair->code != 0) {
      reader.push_back(std::move(*r.pair));
      break;
    }
    const std::string name = ascii_upper(str_trim(r.pair->text));
    if (name == "ATTRIB") {
      auto a = read_attrib(reader);
      if (auto* err = std::get_if<CadError>(&a)) return *err;
      e.attributes.push_back(std::move(std::get<AttributeEntity>(a)));
    } else if (name == "SEQEND") {
      if (auto err = skip_seqend(reader, &e.seqend_handle)) return *err;
      break;
    } else {
      reader.push_back(std::move(*r.pair));
      break;
    }
  }
  return e;
}

}  // namespace dwgforge::io::dxf
