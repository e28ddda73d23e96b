/*
 * Reads the pairs of one attribute record into an AttributeEntity or an AttributeDefinition. Both
 * public readers run the same loop in read_attribute, which fills a Gathered and hands the codes
 * it does not own to the common entity reader. The loop puts some values straight into the record
 * and leaves others as optionals, since the two kinds fall back differently when a pair is absent.
 * Line counts are worked out last, once an embedded text can no longer replace the value.
 */
#include "io/dxf/reader/attribute_readers.h"

#include <cmath>
#include <utility>

#include "entities/entity_defaults.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// Bits 32 and 64 have no field and are dropped: 9 sets the first and fourth flags, 144 (16 + 128)
// the last two.
AttributeFlags flags_of(std::int16_t v) {
  return {(v & 1) != 0, (v & 2) != 0, (v & 4) != 0, (v & 8) != 0, (v & 16) != 0, (v & 128) != 0};
}

// What ATTRIB and ATTDEF share, read into an attribute record; for ATTDEF `value` is
// the default value and the extra fields are gathered alongside.
struct Gathered {
  AttributeEntity a;
  std::string prompt;
  // Empty means the record had no such pair: an attribute then keeps the entity's own default,
  // while a definition takes the fallback given in read_attdef.
  std::optional<double> height, width_factor, oblique, rotation;
  std::optional<std::string> style;
  // Filled for definitions only, and kept apart from the common colour so that read_attdef can let
  // a true colour win.
  std::optional<Color> aci;
  bool embedded = false;
};

DxfStatus read_attribute(DxfStreamReader& reader, Gathered& g, bool definition) {
  AttributeEntity& a = g.a;
  PointBuilder insertion, alignment, normal;
  bool marker = false, tag_seen = false;
  const char* const own_marker = definition ? "AcDbAttributeDefinition" : "AcDbAttribute";
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    const auto i16 = p.as_i16();
    const auto real = p.as_real();
    // A pair stays owned even when its number does not parse, so a bad 40 is dropped rather than
    // offered to the common reader.
    bool own = true;
    switch (p.code) {
      case 1: a.value = p.text; break;
      case 2: a.tag = p.text; tag_seen = true; break;
      case 3: if (definition) g.prompt = p.text; else own = false; break;
      case 7: g.style = p.text; break;
      case 10: case 20: case 30: insertion.take(p); break;
      case 11: case 21: case 31: if (!marker) alignment.take(p); break;
      case 40: if (real) g.height = *real; break;
      case 41: if (real) g.width_factor = *real; break;
      case 50: if (real) g.rotation = *real * kRadiansPerDegree; break;
      case 51: if (real) g.oblique = *real * kRadiansPerDegree; break;
      case 62: if (definition && i16) g.aci = Color::from_aci(*i16); else own = false; break;
      case 70: if (i16) a.flags = flags_of(*i16); break;
      case 71:
        if (!i16) break;
        if (!marker) {
          a.text_generation_flags = *i16;
        } else {
          // 2 and 4 are kept; another number, such as 3, counts as single line.
          a.mtext_flag = *i16 == 2 || *i16 == 4 ? static_cast<AttributeMTextFlag>(*i16) : AttributeMTextFlag::SingleLine;
          if (!definition) a.is_multiline = a.mtext_flag != AttributeMTextFlag::SingleLine;
        }
        break;
      case 72:
        // Values outside 0 to 5 are replaced before the cast, so 7 becomes 0.
        if (i16 && !marker) a.horizontal_alignment = static_cast<TextHorizontalAlignment>(*i16 >= 0 && *i16 <= 5 ? *i16 : 0);
        break;
      case 73: if (definition && i16) a.field_length = *i16; else own = false; break;
      case 74:
        if (i16) a.vertical_alignment = static_cast<TextVerticalAlignment>(*i16 >= 0 && *i16 <= 3 ? *i16 : 0);
        break;
      // `own` is cleared whether or not the marker matches, so the common reader gets each 100 as
      // well.
      case 100: if (p.text == own_marker) marker = true; own = false; break;
      case 101: {
        auto read = read_embedded_mtext(reader);
        if (auto* e = std::get_if<CadError>(&read)) return *e;
        MText& m = std::get<MText>(read);
        // An empty embedded text must not wipe out a value already read from code 1.
        if (!m.value.empty()) a.value = m.value;
        if (!definition) a.is_multiline = true;
        g.embedded = true;
        a.embedded_mtext = Boxed<MText>(std::move(m));
        break;
      }
      case 210: case 220: case 230: if (definition) normal.take(p); else own = false; break;
      // A 280 that comes before the tag is consumed without effect.
      case 280: if (tag_seen && i16) a.lock_position = *i16 != 0; break;
      default: own = false; break;
    }
    if (own) continue;
    auto taken = read_common_entity_code(reader, std::move(p), a.common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
  // The points are settled after the loop because their coordinates arrive as separate pairs,
  // possibly with others in between.
  insertion.finish(a.insertion_point);
  alignment.finish(a.alignment_point);
  normal.finish(a.normal);
  return std::nullopt;
}

}  // namespace

std::variant<AttributeEntity, CadError> read_attrib(DxfStreamReader& reader) {
  Gathered g;
  if (auto e = read_attribute(reader, g, false)) return *e;
  AttributeEntity a = std::move(g.a);
  if (g.style) a.text_style = *g.style;
  if (g.height) a.height = *g.height;
  if (g.width_factor) a.width_factor = *g.width_factor;
  if (g.rotation) a.rotation = *g.rotation;
  if (g.oblique) a.oblique_angle = *g.oblique;
  a.line_count = attribute_line_count(a.value);
  return a;
}

std::variant<AttributeDefinition, CadError> read_attdef(DxfStreamReader& reader) {
  Gathered g;
  if (auto e = read_attribute(reader, g, true)) return *e;
  AttributeEntity& a = g.a;
  AttributeDefinition d;
  d.common = std::move(a.common);
  d.tag = std::move(a.tag);
  d.prompt = std::move(g.prompt);
  d.default_value = std::move(a.value);
  d.insertion_point = a.insertion_point;
  d.alignment_point = a.alignment_point;
  d.height = g.height.value_or(0.0);
  d.rotation = g.rotation.value_or(0.0);
  d.width_factor = g.width_factor.value_or(1.0);
  d.oblique_angle = g.oblique.value_or(0.0);
  d.text_style = g.style.value_or("Standard");
  d.text_generation_flags = a.text_generation_flags;
  d.horizontal_alignment = a.horizontal_alignment;
  d.vertical_alignment = a.vertical_alignment;
  d.flags = a.flags;
  d.field_length = a.field_length;
  d.normal = a.normal;
  d.mtext_flag = a.mtext_flag;
  // An embedded text makes the definition multiline even when no 71 followed the marker.
  d.is_multiline = a.mtext_flag != AttributeMTextFlag::SingleLine || g.embedded;
  d.line_count = attribute_line_count(d.default_value);
  d.embedded_mtext = std::move(a.embedded_mtext);
  d.lock_position = a.lock_position;
  // A true colour from 420 stays whatever the order of 62 and 420.
  if (d.common.color.kind != ColorKind::Rgb) d.common.color = g.aci.value_or(Color::by_layer());
  return d;
}

}  // namespace dwgforge::io::dxf
