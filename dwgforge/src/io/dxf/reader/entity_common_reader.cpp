/*
 * Reads the pairs that entity kinds have in common, such as handle, layer, colour, reactors and
 * extended data, into an EntityCommon. read_common_entity_code is given one pair and reads on from
 * the same reader when that pair opens a group; false means the code is not a common one and
 * nothing more was read, so the caller must deal with the pair. read_unknown_entity builds on it
 * to keep a kind that has no reader of its own. The hex helpers turn the text of binary chunks
 * into bytes, one leniently and one strictly.
 */
#include "io/dxf/reader/entity_common_reader.h"

#include <algorithm>

#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

// Gives -1 for a character that is no hex digit, so callers must test both digits before they
// combine them.
int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

DxfStatus skip_application_group(DxfStreamReader& reader) {
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || (r.pair->code == 102 && str_trim(r.pair->text) == "}")) return std::nullopt;
  }
}

}  // namespace

// Lenient: a pair of digits with a bad one is dropped and an odd last digit is ignored, so
// "0AG1FF5" gives 0A FF.
void append_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out) {
  const std::string_view t = str_trim(text);
  for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
    const int hi = hex_digit(t[i]), lo = hex_digit(t[i + 1]);
    if (hi >= 0 && lo >= 0) out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
}

// Zero stands for a missing, negative or non-integer size alike.
std::uint64_t declared_drawing_size(const DxfPair& pair) {
  return pair.kind == DxfValueKind::Integer && pair.integer > 0 ? static_cast<std::uint64_t>(pair.integer) : 0;
}

// The size can only cut the bytes, never pad them: 12 bytes declared as 10 become 10, and 8 stay
// 8. Bytes without a size leave a drawing that is present but empty; with neither, the entity is
// untouched.
void keep_declared_drawing(EntityCommon& common, std::optional<std::uint64_t> size, std::vector<std::uint8_t> bytes) {
  const std::uint64_t declared = size.value_or(0);
  if (declared == 0 && bytes.empty()) return;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), declared)));
  common.edit_extras().graphic_data = std::move(bytes);
}

// All or nothing: an odd length or one bad digit gives nullopt, while empty text gives an empty
// vector. The even length also keeps t[i + 1] in range. A plus sign may stand for a high digit of
// 0, so "+A" is 0A.
std::optional<std::vector<std::uint8_t>> hex_chunk_bytes(std::string_view text) {
  const std::string_view t = str_trim(text);
  if (t.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(t.size() / 2);
  for (std::size_t i = 0; i < t.size(); i += 2) {
    const int hi = t[i] == '+' ? 0 : hex_digit(t[i]);
    const int lo = hex_digit(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// A value that does not parse leaves its field as it was but still returns true, so the caller
// does not treat the pair as its own.
std::variant<bool, CadError> read_common_entity_code(DxfStreamReader& reader, DxfPair p, EntityCommon& c) {
  switch (p.code) {
    case 5: if (auto h = parse_handle_text(p.text)) c.handle = *h; return true;
    case 6: c.linetype = p.text; return true;
    case 8: c.layer = p.text; return true;
    case 48: if (auto v = p.as_real()) c.linetype_scale = *v; return true;
    case 60: if (auto v = p.as_i16()) c.invisible = *v != 0; return true;
    case 62: if (auto v = p.as_i16()) c.color = Color::from_aci(*v); return true;
    // Only 1 is recorded. add_read_entity uses it to put an entity without an owner into
    // *Paper_Space.
    case 67: if (auto v = p.as_i16(); v && *v == 1) c.entity_mode = 1; return true;
    case 330: if (auto h = parse_handle_text(p.text)) c.owner_handle = *h; return true;
    case 348:
      if (auto h = parse_handle_text(p.text)) {
        EntityExtras& extras = c.edit_extras();
        for (auto* slot : {&extras.full_visual_style_handle, &extras.face_visual_style_handle,
                           &extras.edge_visual_style_handle}) {
          // The code repeats, and its order gives the meaning: full, face, then edge style. A
          // fourth handle finds no free slot and is dropped.
          if (!*slot) {
            *slot = *h;
            break;
          }
        }
      }
      return true;
    case 370:
      if (auto v = p.as_i16()) c.line_weight = LineWeight::from_code(*v);
      return true;
    case 420:
      if (auto color = true_color_of(p)) c.color = *color;
      return true;
    case 430: c.edit_extras().color_name = p.text; return true;
    case 440:
      if (auto v = p.as_i32()) {
        // Unsigned, so that the shift gives the plain top byte even for a negative value.
        // 0x0200007F has 2 there and 127 in its low byte, which is stored reversed as 255 - 127 =
        // 128.
        const auto raw = static_cast<std::uint32_t>(*v);
        const std::uint32_t t = raw >> 24;
        c.transparency = t == 2 || t == 3 ? Transparency{TransparencyKind::Explicit, static_cast<std::uint8_t>(255 - (raw & 0xFF))}
                       : t == 1           ? Transparency{TransparencyKind::ByBlock, 0}
                                          : Transparency{};
      }
      return true;
    case 102: {
      const std::string_view t = str_trim(p.text);
      if (t == "{ACAD_REACTORS") {
        auto r = read_group_handles(reader, 330);
        if (auto* e = std::get_if<CadError>(&r)) return *e;
        c.reactors = std::move(std::get<0>(r));
      } else if (t == "{ACAD_XDICTIONARY") {
        auto r = read_xdictionary_group(reader);
        if (auto* e = std::get_if<CadError>(&r)) return *e;
        c.xdictionary_handle = std::get<0>(r);
      } else if (!t.empty() && t[0] == '{') {
        // Read through to its closing brace, since a 330 inside would otherwise overwrite
        // owner_handle.
        if (auto e = skip_application_group(reader)) return *e;
      }
      return true;
    }
    case 160: return true;  // the size of the drawing below: the 310 chunks decide it
    case 310: {
      // The entity's own drawing, hex chunks joined in file order.
      if (!c.extras().graphic_data) c.edit_extras().graphic_data.emplace();
      append_hex_bytes(p.text, *c.edit_extras().graphic_data);
      return true;
    }
    case 1001: {
      auto r = read_extended_data_from(reader, std::move(p));
      if (auto* e = std::get_if<CadError>(&r)) return *e;
      auto& data = std::get<ExtendedData>(r);
      // Replaces what an earlier 1001 run stored rather than adding to it.
      c.edit_extras().extended_data = std::move(data);
      return true;
    }
    default: return false;
  }
}

std::variant<UnknownEntity, CadError> read_unknown_entity(DxfStreamReader& reader, const std::string& name) {
  UnknownEntity e;
  e.dxf_name = name;
  std::vector<DxfCodePair> kept;
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    const std::int32_t code = r.pair->code;
    // Copied before the pair is moved away below: a code that is not common still needs its text
    // for the raw list.
    std::string text = r.pair->text;
    // A kind without a reader keeps its drawing among its own pairs, in place.
    if (code == 160 || code == 310) {
      kept.emplace_back(code, std::move(text));
      continue;
    }
    auto taken = read_common_entity_code(reader, std::move(*r.pair), e.common);
    if (auto* err = std::get_if<CadError>(&taken)) return *err;
    if (!std::get<bool>(taken)) kept.emplace_back(code, std::move(text));
  }
  // Left unset, not empty, when every pair was a common one.
  if (!kept.empty()) e.raw_dxf_codes = std::move(kept);
  return e;
}

}  // namespace dwgforge::io::dxf
