/*
 * Builds one Material in a single forward pass over its pairs. Scalar codes go straight to their
 * fields; the others are looked up in seven map slots, each tying a map to its code table and its
 * matrix count. A procedural texture is read through a cursor over the same pairs, after which the
 * main loop goes on where the cursor stopped. Because codes are reused, the meaning of a pair
 * depends on what came before: whether an advanced value was seen, whether the ambient colour was
 * taken, and which map still waits for a texture.
 */
#include "io/dxf/reader/material_reader.h"

#include <limits>

#include "io/dxf/reader/binary_chunk_text.h"

namespace dwgforge::io::dxf {
namespace {

// Only the Integer kind passes; a real or a bool fails whatever its value, and both bounds are
// inclusive.
bool material_fits(const DxfPair& p, std::int64_t lo, std::int64_t hi) {
  return p.kind == DxfValueKind::Integer && p.integer >= lo && p.integer <= hi;
}
bool fits16(const DxfPair& p) { return material_fits(p, -32768, 32767); }
bool fits32(const DxfPair& p) {
  return material_fits(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// A wrong kind stores the fallback instead of leaving the field as it was.
double material_real(const DxfPair& p) { return p.kind == DxfValueKind::Real ? p.real : 0.0; }
// The range is checked before the low byte is taken: 258 gives 2 and -1 gives 255, but 65538 is
// outside 16 bits and gives 0 although its low byte is 2.
std::uint8_t byte_of(const DxfPair& p) {
  if (fits16(p)) return static_cast<std::uint8_t>(p.integer & 0xFF);
  if (p.kind == DxfValueKind::Bool) return p.boolean ? 1 : 0;
  return 0;
}
// Unlike byte_of this keeps the sign and all 16 bits; out of range gives 0, not a clamped value.
std::int16_t material_short(const DxfPair& p) {
  if (fits16(p)) return static_cast<std::int16_t>(p.integer);
  if (p.kind == DxfValueKind::Bool) return p.boolean ? 1 : 0;
  return 0;
}
// The flag picks the accepted range only, the result is 32 bits wide either way: 40000 gives 0
// with sixteen set and 40000 without it.
std::int32_t int_of(const DxfPair& p, bool sixteen) {
  if (p.kind == DxfValueKind::Bool) return p.boolean ? 1 : 0;
  if (sixteen ? fits16(p) : fits32(p)) return static_cast<std::int32_t>(p.integer);
  return 0;
}
MaterialColorValue color_of(const DxfPair& p) {
  MaterialColorValue c;
  // The range spans signed and unsigned 32-bit numbers because a colour may be written either way:
  // -1 and 4294967295 both store 0xFFFFFFFF. Anything else leaves the colour marked as not
  // present.
  c.present = material_fits(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max());
  c.value = c.present ? static_cast<std::uint32_t>(p.integer) : 0;
  return c;
}
// Only a pair typed as bool can be true; an integer 1 gives false.
bool material_bool(const DxfPair& p) { return p.kind == DxfValueKind::Bool && p.boolean; }

// A map's codes: source, file name, blend factor, projection, tiling, auto-transform, matrix.
struct MapCodes {
  std::int32_t source, file, blend, projection, tiling, auto_transform, matrix;
};
// The tables are filled by position, so the numbers must stay in the member order of MapCodes.
// Apart from the normal map's use of this first table, no code occurs in two of them, so a code
// finds one map at most.
constexpr MapCodes kDiffuse{72, 3, 42, 73, 74, 75, 43};
constexpr MapCodes kSpecular{77, 4, 46, 78, 79, 170, 47};
constexpr MapCodes kReflection{171, 6, 48, 172, 173, 174, 49};
constexpr MapCodes kOpacity{175, 7, 141, 176, 177, 178, 142};
constexpr MapCodes kBump{179, 8, 143, 270, 271, 272, 144};
constexpr MapCodes kRefraction{273, 9, 146, 274, 275, 276, 147};

// Holds pointers into the material being built and into the caller's counters, so a slot must not
// outlive that call.
struct MapSlot {
  MaterialMap* map;
  const MapCodes* codes;
  int* filled;  // matrix values taken so far
};

enum class MapField : std::uint8_t { None, Source, File, Blend, Projection, Tiling, AutoTransform, Matrix };

MapField map_field_of(const MapCodes& c, std::int32_t code) {
  if (code == c.source) return MapField::Source;
  if (code == c.file) return MapField::File;
  if (code == c.blend) return MapField::Blend;
  if (code == c.projection) return MapField::Projection;
  if (code == c.tiling) return MapField::Tiling;
  if (code == c.auto_transform) return MapField::AutoTransform;
  if (code == c.matrix) return MapField::Matrix;
  return MapField::None;
}

// The pairs of a material body read one after another; a pair not taken stays for
// the next read.
struct MaterialPairCursor {
  // The body is held by reference, and the position is the index of the next unread pair; the
  // caller reads it afterwards to learn how far the texture went.
  const std::vector<const DxfPair*>& body;
  std::size_t at;
  const DxfPair* peek() const { return at < body.size() ? body[at] : nullptr; }
  // The next pair when it has that code (taken), else none (left).
  const DxfPair* take(std::int32_t code) {
    const DxfPair* p = peek();
    if (p == nullptr || p->code != code) return nullptr;
    ++at;
    return p;
  }
};

// A colour slot: the method, then the factor only after the method, then under
// method 1 only the colour value after the factor; the colour's 32 bits as written.
MaterialProcedureColor procedure_color(MaterialPairCursor& in, std::int32_t method, std::int32_t factor, std::int32_t value) {
  // The shared helper accepts sources that can fail, hence the variant; this one always returns a
  // pointer, null when the code does not match.
  auto next = [&in](std::int32_t code) -> std::variant<const DxfPair*, CadError> { return in.take(code); };
  const ModeFactorValue read =
      std::get<ModeFactorValue>(take_mode_factor_value(next, method, factor, value));  // gathered pairs never fail
  MaterialProcedureColor c;
  c.method = read.mode;
  c.factor = read.factor;
  // The cast keeps the bits, so -1 becomes 0xFFFFFFFF. Without a value the colour stays empty,
  // which differs from a colour of 0.
  if (read.value) c.color = static_cast<std::uint32_t>(*read.value);
  return c;
}

Color material_true_color(const DxfPair& p) {
  if (!material_fits(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max())) {
    return Color::rgb(0, 0, 0);
  }
  const auto v = static_cast<std::uint32_t>(p.integer);
  // The casts cut each channel to its byte and drop the top one: 16711680 is 0xFF0000 and gives
  // 255, 0, 0.
  return Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

// Depth counts from 0, so up to 33 textures can lie inside one another. The limit bounds the
// recursion on damaged input.
constexpr unsigned kMaxProcedureDepth = 32;

// One procedural texture from a 277 pair on; none, with nothing taken, when the next
// pair is no 277 or the nesting is deeper than 32 levels.
std::optional<MaterialProcedure> read_material_procedure(MaterialPairCursor& in, unsigned depth) {
  // Checked before the 277 is taken, so a refused texture leaves the cursor where it was.
  if (depth > kMaxProcedureDepth) return std::nullopt;
  const DxfPair* head = in.take(277);
  if (head == nullptr) return std::nullopt;
  MaterialProcedure t;
  // A 277 of the wrong kind reads as 0, so the pairs after it are then tried as the colour slots
  // of kind 0.
  t.kind = material_short(*head);
  switch (t.kind) {
    case 0:
      t.first_color = procedure_color(in, 278, 460, 95);
      t.second_color = procedure_color(in, 279, 461, 96);
      return t;
    case 1:
      t.first_color = procedure_color(in, 280, 465, 97);
      t.second_color = procedure_color(in, 281, 466, 98);
      return t;
    case 2: break;
    // For any other kind only the 277 is taken, and the pairs after it go back to the material.
    default: return t;
  }
  const DxfPair* p = in.peek();
  if (p == nullptr) return t;
  // The value pair is taken before its code is known; the default case below steps back again.
  ++in.at;
  switch (p->code) {
    case 420: t.value = material_true_color(*p); break;
    case 62: {
      const std::optional<std::int16_t> index = p->as_i16();
      // An index that does not fit 16 bits becomes 256. A 420 right after the index replaces it.
      Color c = Color::from_aci(index.value_or(256));
      if (const DxfPair* rgb = in.take(420)) c = material_true_color(*rgb);
      t.value = c;
      break;
    }
    case 469: t.value = material_real(*p); break;
    case 271: t.value = material_short(*p); break;
    case 291: t.value = material_bool(*p); break;
    case 301: t.value = p->text; break;
    case 300: {
      MaterialProcedureTable table;
      // The name is held until its texture is read. If none follows, the name is dropped, its 300
      // stays taken, and the table ends with the entries it has.
      std::string name = p->text;
      for (;;) {
        // The child takes its own pairs from the same cursor, nested tables included, so the next
        // 300 or 292 seen here belongs to this table.
        std::optional<MaterialProcedure> child = read_material_procedure(in, depth + 1);
        if (!child) break;
        table.entries.push_back({std::move(name), std::move(*child)});
        if (const DxfPair* next = in.take(300)) {
          name = next->text;
          continue;
        }
        // The closing 292 is optional; without it the flag keeps its default and the next pair is
        // left for the material.
        if (const DxfPair* end = in.take(292)) t.table_end_flag = material_bool(*end);
        break;
      }
      t.value = std::move(table);
      break;
    }
    default: --in.at; break;  // not a value of the texture: left for the material
  }
  return t;
}

}  // namespace

Material material_of_pairs(const std::vector<const DxfPair*>& body) {
  Material m;
  // Set by the first advanced value and never cleared, so every later shared code goes to the
  // normal map or the modes.
  bool advanced = false;
  bool ambient_taken = false;
  // One count for each slot. The normal map shares the diffuse codes but not the count, so its
  // matrix starts at element 0 even after a full diffuse matrix.
  int filled[7] = {0, 0, 0, 0, 0, 0, 0};
  MaterialMap* awaiting = nullptr;  // a procedural map whose texture did not follow its source
  MapSlot slots[7] = {{&m.diffuse_map, &kDiffuse, &filled[0]},       {&m.specular_map, &kSpecular, &filled[1]},
                      {&m.reflection_map, &kReflection, &filled[2]}, {&m.opacity_map, &kOpacity, &filled[3]},
                      {&m.bump_map, &kBump, &filled[4]},             {&m.refraction_map, &kRefraction, &filled[5]},
                      {&m.normal_map, &kDiffuse, &filled[6]}};
  for (std::size_t i = 0; i < body.size(); ++i) {
    const DxfPair& p = *body[i];
    const std::int32_t c = p.code;
    switch (c) {
      case 277:
        // A texture written after its map's other fields (as a DWG's maps hold them).
        if (awaiting != nullptr) {
          MaterialPairCursor in{body, i};
          awaiting->procedure = read_material_procedure(in, 0);
          awaiting = nullptr;
          // The loop adds one, so this makes it go on at the first pair the texture did not take.
          // A 277 with no map waiting is skipped.
          i = in.at - 1;
        }
        continue;
      case 5:
        // Text that is no handle leaves the field as it was.
        if (auto h = parse_handle_text(p.text)) m.handle = *h;
        continue;
      case 330:
        if (auto h = parse_handle_text(p.text)) m.owner_handle = *h;
        continue;
      case 1: m.name = p.text; continue;
      case 2: m.description = p.text; continue;
      case 40: m.ambient_factor = material_real(p); continue;
      case 41: m.diffuse_factor = material_real(p); continue;
      case 44: m.specular_gloss = material_real(p); continue;
      case 45: m.specular_factor = material_real(p); continue;
      case 140: m.opacity = material_real(p); continue;
      case 145: m.refraction_index = material_real(p); continue;
      case 148: m.translucence = material_real(p); continue;
      case 149: m.self_illumination = material_real(p); continue;
      case 468: m.reflectivity = material_real(p); continue;
      case 70: m.ambient_method = byte_of(p); continue;
      case 71: m.diffuse_method = byte_of(p); continue;
      case 76: m.specular_method = byte_of(p); continue;
      case 90:
        // Code 90 has two meanings. After ambient method 1 the first 90 is the ambient colour and
        // later ones are the self-illumination: 70=1, 90=255, 90=3 gives colour 255 and
        // illumination 3.0. The 70 must therefore come first.
        if (m.ambient_method == 1 && !ambient_taken) {
          m.ambient_value = color_of(p);
          ambient_taken = true;
        } else {
          m.self_illumination = fits32(p) ? static_cast<double>(p.integer)
                                : p.kind == DxfValueKind::Bool ? (p.boolean ? 1.0 : 0.0)
                                                               : 0.0;
        }
        continue;
      case 91: m.diffuse_value = color_of(p); continue;
      case 92: m.specular_value = color_of(p); continue;
      case 93: m.illumination_model = int_of(p, false); continue;
      case 94: m.channel_flags = int_of(p, false); continue;
      case 282: m.mode = int_of(p, true); continue;
      // From here, break leads to the advanced mark below the switch, while continue skips it. A
      // new code has to pick the right one.
      case 290: m.two_sided = material_bool(p); break;
      case 293: m.anonymous = material_bool(p); break;
      case 460: m.color_bleed_scale = material_real(p); break;
      case 461: m.indirect_bump_scale = material_real(p); break;
      case 462: m.reflectance_scale = material_real(p); break;
      case 463: m.transmittance_scale = material_real(p); break;
      case 464: m.luminance = material_real(p); break;
      case 465:
        // Before the mark a 465 is dropped, and it does not set the mark itself.
        if (advanced) m.normal_map_strength = material_real(p);
        continue;
      default: {
        // Before the mark 270 to 272 are bump map fields and 273 is the refraction source; after
        // it they index the four modes, so 271 sets the normal map method.
        if (advanced && c >= 270 && c <= 273) {
          std::int16_t* modes[4] = {&m.luminance_mode, &m.normal_map_method, &m.global_illumination_mode,
                                    &m.final_gather_mode};
          *modes[c - 270] = material_short(p);
          continue;
        }
        for (int k = 0; k < 7; ++k) {
          // The diffuse codes belong to the normal map once the advanced values began.
          if ((k == 0 && advanced) || (k == 6 && !advanced)) continue;
          MapSlot& s = slots[k];
          MaterialMap& map = *s.map;
          switch (map_field_of(*s.codes, c)) {
            // This continue goes on to the next slot, not to the next pair.
            case MapField::None: continue;
            case MapField::Source:
              map.source = byte_of(p);
              // A procedural definition follows its source.
              if (fits16(p) && (p.integer & 0xFF) == 2) {
                MaterialPairCursor in{body, i + 1};
                map.procedure = read_material_procedure(in, 0);
                // Only one map can wait: a later procedural source replaces it, or clears it when
                // its own texture follows at once.
                awaiting = map.procedure ? nullptr : &map;
                // If nothing was taken the cursor is still at i + 1, so i does not change.
                i = in.at - 1;
              }
              break;
            case MapField::File: map.file_name = p.text; break;
            case MapField::Blend: map.blend_factor = material_real(p); break;
            case MapField::Projection: map.projection = byte_of(p); break;
            case MapField::Tiling: map.tiling = byte_of(p); break;
            case MapField::AutoTransform: map.auto_transform = byte_of(p); break;
            case MapField::Matrix:
              // Values overwrite the default matrix from the front: four of them replace elements
              // 0 to 3 and leave the rest. A seventeenth is ignored, which keeps the index inside
              // the array.
              if (*s.filled < 16) map.matrix[static_cast<std::size_t>((*s.filled)++)] = material_real(p);
              break;
          }
          break;
        }
        // Map fields and unknown codes both end here, so neither sets the advanced mark.
        continue;
      }
    }
    // 290, 293 and 460 to 464 mark the advanced values.
    m.advanced_present = true;
    advanced = true;
  }
  return m;
}

}  // namespace dwgforge::io::dxf
