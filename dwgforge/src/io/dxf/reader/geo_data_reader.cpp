/*
 * Builds a GeoData record from the pairs of one object in a single pass, in file order. Most codes
 * set one field, but some depend on what came before: the open group, the civil block, the
 * version, or the earlier parts of a mesh point or face. Values of the wrong type do not stop the
 * pass; they leave a default, become zero or drop the mesh entry, depending on the code.
 */
#include "io/dxf/reader/geo_data_reader.h"

#include <limits>

namespace dwgforge::io::dxf {
namespace {

bool fits(const DxfPair& p, std::int64_t lo, std::int64_t hi) {
  return p.kind == DxfValueKind::Integer && p.integer >= lo && p.integer <= hi;
}
// Empty for integers beyond 32 bits and for kinds other than integer or bool; each caller picks
// its own fallback.
std::optional<std::int32_t> int32_of(const DxfPair& p) {
  if (p.kind == DxfValueKind::Bool) return p.boolean ? 1 : 0;
  if (fits(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())) {
    return static_cast<std::int32_t>(p.integer);
  }
  return std::nullopt;
}
// Only integers in the 16-bit range count: 1 or -1 is true, while 40000 and a real 1.0 are false.
bool flag_of(const DxfPair& p) {
  return (fits(p, -32768, 32767) && p.integer != 0) || (p.kind == DxfValueKind::Bool && p.boolean);
}
std::optional<double> optional_real(const DxfPair& p) {
  if (p.kind == DxfValueKind::Real) return p.real;
  return std::nullopt;
}
Handle geo_handle(const DxfPair& p) { return parse_handle_text(p.text).value_or(kNoHandle); }

// The block's reals in the order of their codes.
int civil_real_slot(std::int32_t code) {
  // The position here is the index into the block's reals, so reordering entries would move values
  // to other slots: 14 gives 0, 24 gives 1, 140 gives 9. -1 leaves the code to the other branches.
  static constexpr std::int32_t kCodes[10] = {14, 24, 15, 25, 16, 26, 17, 27, 54, 140};
  for (int k = 0; k < 10; ++k) {
    if (kCodes[k] == code) return k;
  }
  return -1;
}

}  // namespace

GeoData geo_data_of_pairs(const std::vector<const DxfPair*>& pairs) {
  GeoData g;
  std::optional<std::string> last_group;
  bool owner_taken = false;
  // True between the two civil data marks; while it is true, civil_block holds a value, which the
  // dereferences below rely on.
  bool inside = false;
  std::optional<double> source_x, source_y, destination_x;
  std::optional<std::int32_t> first, second;
  // Leaves the field as it was when the pair is not a real.
  auto real = [](const DxfPair& p, double& field) {
    if (auto v = optional_real(p)) field = *v;
  };
  for (const DxfPair* pp : pairs) {
    const DxfPair& p = *pp;
    const std::int32_t c = p.code;
    // Tested before the switch because codes 14 and 24 are also mesh destination coordinates
    // there. Codes the block does not claim go on to the switch, which is how the end mark under
    // code 4 is reached.
    if (inside) {
      if (const int slot = civil_real_slot(c); slot >= 0) {
        // Unlike the plain fields, a value of another kind overwrites the slot with 0.
        g.civil_block->reals[static_cast<std::size_t>(slot)] = optional_real(p).value_or(0.0);
        continue;
      }
      if (c == 93 || c == 94) {
        // 93 goes to index 0 and 94 to index 1; the flags map 292 and 293 the same way.
        g.civil_block->integers[static_cast<std::size_t>(c - 93)] = int32_of(p).value_or(0);
        continue;
      }
      if (c == 292 || c == 293) {
        g.civil_block->flags[static_cast<std::size_t>(c - 292)] = flag_of(p);
        continue;
      }
    }
    switch (c) {
      case 3:
        if (p.text == "CIVIL3D_DATA_BEGIN") {
          inside = true;
          // A second begin mark reuses the block, so its values overwrite the earlier ones one by
          // one.
          if (!g.civil_block) g.civil_block.emplace();
        }
        break;
      case 4:
        if (p.text == "CIVIL3D_DATA_END") inside = false;
        break;
      case 5: g.handle = geo_handle(p); break;
      case 10: real(p, g.design_point.x); break;
      case 20: real(p, g.design_point.y); break;
      case 30: real(p, g.design_point.z); break;
      case 11: real(p, g.reference_point.x); break;
      case 21: real(p, g.reference_point.y); break;
      case 31: real(p, g.reference_point.z); break;
      case 12: real(p, g.north_direction.x); break;
      case 22: real(p, g.north_direction.y); break;
      case 210: real(p, g.up_direction.x); break;
      case 220: real(p, g.up_direction.y); break;
      case 230: real(p, g.up_direction.z); break;
      case 40: real(p, g.horizontal_unit_scale); break;
      case 41: real(p, g.vertical_unit_scale); break;
      case 141: real(p, g.user_scale_factor); break;
      case 142: real(p, g.sea_level_elevation); break;
      case 143: real(p, g.projection_radius); break;
      case 70:
        // The condition guarantees that int32_of has a value and that the cast to 16 bits loses
        // nothing.
        if (fits(p, -32768, 32767) || p.kind == DxfValueKind::Bool) g.coordinate_type = static_cast<std::int16_t>(*int32_of(p));
        break;
      // Has to be read before any 303, whose meaning depends on the version held at that moment.
      case 90: g.version = int32_of(p).value_or(g.version); break;
      case 91: g.horizontal_units = int32_of(p).value_or(g.horizontal_units); break;
      case 92: g.vertical_units = int32_of(p).value_or(g.vertical_units); break;
      case 95: g.scale_estimation = int32_of(p).value_or(g.scale_estimation); break;
      case 294: g.sea_level_correction = flag_of(p); break;
      case 13: source_x = optional_real(p); break;
      case 23: source_y = optional_real(p); break;
      case 14: destination_x = optional_real(p); break;
      // The destination y completes a point: 13=1, 23=2, 14=3, 24=4 adds source (1, 2) and
      // destination (3, 4). If any part is missing nothing is added, and the parts are cleared
      // either way so that they cannot leak into the next point.
      case 24: {
        const std::optional<double> y = optional_real(p);
        if (y && source_x && source_y && destination_x) {
          g.mesh_points.push_back({{*source_x, *source_y}, {*destination_x, *y}});
        }
        source_x.reset();
        source_y.reset();
        destination_x.reset();
        break;
      }
      case 97: first = int32_of(p); break;
      case 98: second = int32_of(p); break;
      // The third index closes a face in the same way: 97=0, 98=1, 99=2 adds {0, 1, 2}.
      case 99: {
        const std::optional<std::int32_t> third = int32_of(p);
        if (third && first && second) g.mesh_faces.push_back({*first, *second, *third});
        first.reset();
        second.reset();
        break;
      }
      // Never cleared: a closing "}" simply replaces the name, which ends the reactors or
      // dictionary group for the tests below.
      case 102: last_group = p.text; break;
      // The definition comes in pieces: writers put the 303 continuations before the
      // closing 301 or after an opening one, so every piece is joined in file order.
      case 301: g.coordinate_system += p.text; break;
      case 303:
        if (g.version == 1) g.legacy_tag_1 = p.text;
        else g.coordinate_system += p.text;
        break;
      case 302: g.geo_rss_tag = p.text; break;
      case 304: g.legacy_tag_2 = p.text; break;
      case 305: g.observation_from_tag = p.text; break;
      case 306: g.observation_to_tag = p.text; break;
      case 307: g.observation_coverage_tag = p.text; break;
      case 330:
        if (last_group == "{ACAD_REACTORS") {
          g.reactors.push_back(geo_handle(p));
        } else if (!owner_taken) {
          g.owner_handle = geo_handle(p);
          owner_taken = true;
        } else {
          // Outside the reactors the order decides: 330 "C", 330 "1F" gives owner C and host block
          // 1F, and a further 330 replaces the host block.
          g.host_block = geo_handle(p);
        }
        break;
      case 360:
        // A 360 outside the dictionary group is dropped.
        if (last_group == "{ACAD_XDICTIONARY") g.xdictionary_handle = geo_handle(p);
        break;
      default: break;
    }
  }
  return g;
}

}  // namespace dwgforge::io::dxf
