/*
 * Builds a Surface or an Underlay from a stream of DXF pairs. For a surface the entity name picks
 * the kind and its defaults, then read_loop offers each pair to SurfaceRead::own, which routes it
 * by the current subclass marker and returns false for pairs it leaves to the common codes. Codes
 * whose meaning depends on what came before go through small states, while points, matrices and
 * profiles are gathered aside. Only after the loop does read_surface turn them into the kind's
 * data, since sizes, text and extended data are complete only then. Underlays need one flat switch
 * and no markers.
 */
#include "io/dxf/reader/surface_readers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "acis/acis.h"
#include "io/dwg/embedded_entity_reader.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/section_reader.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "model/angles.h"
#include "entities/entity_defaults.h"

namespace dwgforge::io::dxf {
namespace {

constexpr Matrix16 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The value conversions of the surface records: a wrongly typed value gives the
// fallback rather than leaving the field alone.
double real_or_fallback(const DxfPair& p, double fallback = 0.0) { return p.as_real().value_or(fallback); }
std::int16_t i16_of(const DxfPair& p) { return p.as_i16().value_or(0); }
std::int32_t i32_of(const DxfPair& p) { return p.as_i32().value_or(0); }
// A count below 1 becomes 0, so the sizes stored from it are never negative.
std::int32_t positive_count(const DxfPair& p) { return i32_of(p) >= 1 ? i32_of(p) : 0; }
bool numeric_flag(const DxfPair& p) { return i16_of(p) != 0; }
// Takes only a pair already typed as a boolean; an integer 1 gives false here, while numeric_flag
// goes by any nonzero number.
bool strict_flag(const DxfPair& p) { return p.kind == DxfValueKind::Bool && p.boolean; }
Handle surface_handle(const DxfPair& p) { return parse_handle_text(p.text).value_or(kNoHandle); }

// The sixteen values of a matrix given by one code: the k-th value is stored
// transposed; missing values keep the identity's.
struct MatrixBuilder {
  std::vector<double> values;
  void take(const DxfPair& p) {
    // A bad value is stored as 0.0 so that later ones keep their places. Values after the
    // sixteenth are dropped, which keeps the index in finish inside the matrix.
    if (values.size() < 16) values.push_back(real_or_fallback(p));
  }
  void finish(Matrix16& m) const {
    // With no value at all the target is left alone and keeps the default its kind was given.
    if (values.empty()) return;
    m = kIdentity;
    // Value k goes to row k % 4, column k / 4: value 3 lands in m[12] and value 12 in m[3]. With
    // fewer than sixteen values the remaining cells stay those of the identity.
    for (std::size_t k = 0; k < values.size(); ++k) m[4 * (k % 4) + k / 4] = values[k];
  }
};

// A group of SAT text: 1 starts a new line, 3 carries the current one on.
void append_text_line(std::string& buffer, std::int32_t code, std::string_view text) {
  // The break goes in front of a new line and not after the old one, so the text never ends in
  // one: 1 "AB", 3 "CD", 1 "E" gives "ABCD", a break, then "E".
  if (code == 1 && !buffer.empty()) buffer += '\n';
  buffer += text;
}

// The profile of a surface as the file gave it.
struct Profile {
  std::int32_t type_code = 0;
  // The size in bits as the file announces it, kept apart from the bytes because the two need not
  // agree.
  std::int64_t bits = 0;
  std::vector<std::uint8_t> bytes;
  std::string sat;
  std::int32_t code = 90;  // the loft entry's header code
};

// A curve's bits are read as a DWG record of the drawing's version holds them.
std::optional<EmbeddedEntity> build_profile(Profile& p, DwgVersion version) {
  // Text wins over bytes: a profile with SAT lines becomes a body, and its bit count and bytes are
  // not looked at.
  if (!p.sat.empty()) {
    EmbeddedBody body;
    body.type_code = p.type_code;
    body.acis_data.sat_data = acis::normalize_sat_text(acis::decode_dxf_sat_text(p.sat));
    return EmbeddedEntity(std::move(body));
  }
  // The decoder names none for no type, no size, or a size the bytes fall short of.
  return io::dwg::read_embedded_entity(p.type_code, static_cast<std::uint64_t>(std::max<std::int64_t>(p.bits, 0)),
                                       std::move(p.bytes), version);
}

// The loft references an application keeps in the extended data: a 1070 of 1, the
// counts of cross sections, guides and paths (0 or 1), then exactly those handles.
void apply_loft_references(const EntityCommon& c, LoftedSurfaceData& d) {
  for (const auto& record : c.extras().extended_data.records) {
    // The first record of this application decides. If it fails a check below, the function
    // returns and the surface keeps what its own pairs gave.
    if (record.application_name != "VUZIZOVE_LOFT_REFERENCES") continue;
    const auto& v = record.values;
    using K = ExtendedDataKind;
    if (v.size() < 4 || v[0].kind != K::Integer16 || v[0].integer != 1) return;
    for (std::size_t i = 1; i < 4; ++i) {
      if (v[i].kind != K::Integer32) return;
    }
    const std::int32_t a = v[1].integer, b = v[2].integer, p = v[3].integer;
    if (a < 0 || b < 0 || (p != 0 && p != 1)) return;
    // Added as size_t because the sum of two large 32-bit counts could overflow. Counts of 2, 1
    // and 1 ask for exactly four handles, eight values in all.
    const std::size_t n = static_cast<std::size_t>(a) + static_cast<std::size_t>(b) + static_cast<std::size_t>(p);
    if (v.size() - 4 != n) return;
    // Collected first and assigned only after the last check, so a record with one wrong value
    // changes nothing.
    std::vector<Handle> handles;
    for (std::size_t i = 4; i < v.size(); ++i) {
      if (v[i].kind != K::Handle) return;
      handles.push_back(v[i].handle);
    }
    // The handles are cut in the order of the counts: for 2, 1 and 1 the first two are cross
    // sections, the third a guide and the fourth the path. Each assignment replaces earlier
    // content, and a path count of 0 clears the path.
    d.cross_sections.assign(handles.begin(), handles.begin() + a);
    d.guide_curves.assign(handles.begin() + a, handles.begin() + a + b);
    d.path_curve = p == 1 ? std::optional<Handle>(handles.back()) : std::nullopt;
    return;
  }
}

}  // namespace

// Sets the kind and the matching alternative of surface_data together. The std::get calls in the
// reader rely on that pairing and would throw if a kind were given another data type.
Surface surface_with_kind(SurfaceKind kind) {
  Surface s;
  s.kind = kind;
  s.modeler_format_version = 1;
  s.u_isolines = 4;
  s.v_isolines = 4;
  // Prepared once for the two kinds with sweep options, extruded and swept. These values remain
  // wherever the file leaves the group out.
  SurfaceSweepOptions options;
  options.scale_factor = 1.0;
  options.sweep_entity_transform = kIdentity;
  options.path_entity_transform = kIdentity;
  options.reference_vector = Vector3{0, 0, 1};
  switch (kind) {
    case SurfaceKind::Generic: s.surface_data = GenericSurfaceData{}; break;
    case SurfaceKind::Plane: s.surface_data = PlaneSurfaceData{}; break;
    case SurfaceKind::Extruded: {
      ExtrudedSurfaceData d;
      d.options = options;
      d.sweep_transform = kIdentity;
      s.surface_data = std::move(d);
      break;
    }
    case SurfaceKind::Lofted: {
      LoftedSurfaceData d;
      d.loft_transform = kIdentity;
      s.surface_data = std::move(d);
      break;
    }
    case SurfaceKind::Revolved: {
      RevolvedSurfaceData d;
      d.axis_vector = Vector3{0, 0, 1};
      d.entity_transform = kIdentity;
      s.surface_data = std::move(d);
      break;
    }
    case SurfaceKind::Swept: {
      SweptSurfaceData d;
      d.options = options;
      d.sweep_transform = kIdentity;
      d.path_transform = kIdentity;
      s.surface_data = std::move(d);
      break;
    }
    case SurfaceKind::Nurb: s.surface_data = NurbSurfaceData{}; break;
  }
  return s;
}

SurfaceKind surface_kind_of_name(std::string_view name) {
  std::string upper(name);
  // The cast to unsigned char is needed because toupper is undefined for the negative values a
  // plain char may hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "PLANESURFACE") return SurfaceKind::Plane;
  if (upper == "EXTRUDEDSURFACE") return SurfaceKind::Extruded;
  if (upper == "LOFTEDSURFACE") return SurfaceKind::Lofted;
  if (upper == "REVOLVEDSURFACE") return SurfaceKind::Revolved;
  if (upper == "SWEPTSURFACE") return SurfaceKind::Swept;
  if (upper == "NURBSURFACE") return SurfaceKind::Nurb;
  return SurfaceKind::Generic;
}

std::optional<EmbeddedEntity> raw_embedded_entity(std::int32_t type_code, std::int64_t bit_count,
                                                   std::vector<std::uint8_t> bytes) {
  // Without a size or without bytes there is nothing to keep. Otherwise the bits are stored as
  // they came, undecoded, under their type code.
  if (bit_count <= 0 || bytes.empty()) return std::nullopt;
  EmbeddedUnknown u;
  u.type_code = type_code;
  u.bit_count = static_cast<std::uint64_t>(bit_count);
  u.bytes = std::move(bytes);
  return EmbeddedEntity(std::move(u));
}

namespace {

// One surface read: what the pairs read so far hold, and the readers of the pairs.
struct SurfaceRead {
  explicit SurfaceRead(std::string_view name) : s(surface_with_kind(surface_kind_of_name(name))) {}
  Surface s;
  // Decides which branch of own a pair goes to. It stays empty until the first 100, and pairs read
  // before that go to the kind's own codes.
  std::string marker;
  std::string sat;
  // Set by the first text group even when that group is empty, so an empty first line still gets
  // its line break; a test for empty text would miss it.
  bool any_sat_line = false;
  std::int16_t format_version = 1;
  std::int64_t graphic_count = 0;
  std::vector<std::uint8_t> graphic;

  // Kind state.
  PointBuilder p10, p11, p12, p13;
  MatrixBuilder m40, m41, m42, m46, m47;
  // Where the profile of an extruded or revolved surface stands: the first 90 leads to Id, another
  // 90 to Size, and a 70 directly after the first 90 to Text.
  enum class One { Start, Id, Size, Text } one = One::Start;
  Profile profile, path;
  // The same idea for a swept surface, which has two profiles: the state says whether a 90, 310,
  // 70 or text group belongs to the swept profile or to its path.
  enum class Sweep { Header, SweepData, PathId, PathSize, SweepText, PathText } sweep = Sweep::Header;
  // The first 90 values of a swept surface, held back because their meaning depends on how many
  // there are and on the group that ends them.
  std::vector<std::int32_t> header;
  std::vector<Profile> entries;
  // header_pending: the last entry has its type but no size yet. text_mode: 1 and 3 carry its SAT
  // text. options_mode: the entries are over, and 310 now holds handles instead of bytes.
  bool header_pending = false, text_mode = false, options_mode = false;

  void resolve_header(SweptSurfaceData& d) {
    std::int32_t size = 0;
    // The number of values tells their roles: one is the type, two are type and size, three start
    // with the class version. So 7, 20, 512 give version 7, type 20 and 512 bits, while 20, 512
    // leave the version alone.
    if (header.size() == 1) {
      profile.type_code = header[0];
    } else if (header.size() == 2) {
      profile.type_code = header[0];
      size = header[1];
    } else if (header.size() >= 3) {
      d.class_version = header[0];
      profile.type_code = header[1];
      size = header[2];
    }
    profile.bits = size >= 1 ? size : 0;
    header.clear();
  }

  // The sweep options extruded and swept surfaces share.
  bool sweep_option(const DxfPair& p, SurfaceSweepOptions& o) {
    switch (p.code) {
      case 11: case 21: case 31: return p11.take(p);
      case 42: o.draft_angle = real_or_fallback(p); return true;
      case 43: o.draft_start_distance = real_or_fallback(p); return true;
      case 44: o.draft_end_distance = real_or_fallback(p); return true;
      case 45: o.twist_angle = real_or_fallback(p); return true;
      case 46: m46.take(p); return true;
      case 47: m47.take(p); return true;
      // A bad value falls back to 1.0, the neutral factor, where the other reals here fall back to
      // 0.
      case 48: o.scale_factor = real_or_fallback(p, 1.0); return true;
      case 49: o.align_angle = real_or_fallback(p); return true;
      case 71: o.path_flags = i16_of(p); return true;
      case 290: o.is_solid = strict_flag(p); return true;
      case 292: o.align_start = strict_flag(p); return true;
      case 293: o.bank = strict_flag(p); return true;
      case 294: o.base_point_set = strict_flag(p); return true;
      case 295: o.sweep_entity_transform_computed = strict_flag(p); return true;
      case 296: o.path_entity_transform_computed = strict_flag(p); return true;
      default: return false;
    }
  }

  // The groups of the kind's own data; false hands the pair to the common codes.
  bool own_kind(const DxfPair& p) {
    // The kind is fixed when the read starts, so each std::get below finds the alternative that
    // surface_with_kind stored.
    switch (s.kind) {
      case SurfaceKind::Generic: return false;
      case SurfaceKind::Plane:
        if (p.code != 90) return false;
        std::get<PlaneSurfaceData>(s.surface_data).class_version = i32_of(p);
        return true;
      case SurfaceKind::Nurb: {
        auto& d = std::get<NurbSurfaceData>(s.surface_data);
        switch (p.code) {
          case 10: case 20: case 30: return p10.take(p);
          case 11: case 21: case 31: return p11.take(p);
          case 12: case 22: case 32: return p12.take(p);
          case 13: case 23: case 33: return p13.take(p);
          case 170: d.short_170 = i16_of(p); return true;
          case 290: d.cv_hull_display = numeric_flag(p); return true;
          default: return false;
        }
      }
      case SurfaceKind::Extruded:
      case SurfaceKind::Revolved: {
        const bool extruded = s.kind == SurfaceKind::Extruded;
        switch (p.code) {
          case 90:
            // The first 90 is the profile's type, the later ones its size. A revolved surface
            // without profile data has both values reinterpreted after the loop.
            if (one == One::Start) {
              profile.type_code = i32_of(p);
              one = One::Id;
            } else {
              profile.bits = positive_count(p);
              one = One::Size;
            }
            return true;
          case 70:
            // Directly after the type a 70 announces SAT text in place of a size. Anywhere else it
            // is the alignment of an extruded surface, and a revolved one passes it on.
            if (one == One::Id) {
              one = One::Text;
              return true;
            }
            if (!extruded) return false;
            std::get<ExtrudedSurfaceData>(s.surface_data).options.sweep_alignment_flags = i16_of(p);
            return true;
          case 1: case 3:
            // Text outside the profile is not claimed, so it cannot end up in the profile's SAT.
            if (one != One::Text) return false;
            append_text_line(profile.sat, p.code, p.text);
            return true;
          case 310: append_hex_bytes(p.text, profile.bytes); return true;
          default: break;
        }
        // From here on the two kinds read the same codes differently: 40 is a matrix for an
        // extruded surface and an angle for a revolved one, while 42 is an angle for the first and
        // a matrix for the second.
        if (extruded) {
          auto& d = std::get<ExtrudedSurfaceData>(s.surface_data);
          auto& o = d.options;
          switch (p.code) {
            case 10: case 20: case 30: return p10.take(p);
            case 40: m40.take(p); return true;
            default: return sweep_option(p, o);
          }
        }
        auto& d = std::get<RevolvedSurfaceData>(s.surface_data);
        switch (p.code) {
          case 10: case 20: case 30: return p10.take(p);
          case 11: case 21: case 31: return p11.take(p);
          case 40: d.revolve_angle = real_or_fallback(p); return true;
          case 41: d.start_angle = real_or_fallback(p); return true;
          case 42: m42.take(p); return true;
          case 43: d.draft_angle = real_or_fallback(p); return true;
          case 44: d.draft_start_distance = real_or_fallback(p); return true;
          case 45: d.draft_end_distance = real_or_fallback(p); return true;
          case 46: d.twist_angle = real_or_fallback(p); return true;
          case 290: d.solid = numeric_flag(p); return true;
          case 291: d.close_to_axis = numeric_flag(p); return true;
          default: return false;
        }
      }
      case SurfaceKind::Swept: {
        auto& d = std::get<SweptSurfaceData>(s.surface_data);
        auto& o = d.options;
        switch (p.code) {
          case 90:
            if (sweep == Sweep::Header && header.size() < 3) {
              header.push_back(i32_of(p));
            } else if (sweep == Sweep::SweepData) {
              path.type_code = i32_of(p);
              sweep = Sweep::PathId;
            } else {
              path.bits = positive_count(p);
              sweep = Sweep::PathSize;
            }
            return true;
          case 91:
            // A 91 starts the path, so the values held so far must be settled first; after it a 90
            // is the path's size.
            if (sweep == Sweep::Header) resolve_header(d);
            path.type_code = i32_of(p);
            sweep = Sweep::PathId;
            return true;
          case 310:
            // The first bytes end the header. Later 310 groups find the state already changed and
            // only append, to the swept profile until the path begins and to the path from then
            // on.
            if (sweep == Sweep::Header) {
              resolve_header(d);
              sweep = Sweep::SweepData;
            }
            append_hex_bytes(p.text, sweep == Sweep::SweepData ? profile.bytes : path.bytes);
            return true;
          case 70:
            // A 70 after the header means SAT text, which has no size, so the last value is the
            // type. For 1, 20 this gives version 1 and type 20, where resolve_header would read
            // type 1 and a size of 20.
            if (sweep == Sweep::Header && !header.empty()) {
              profile.type_code = header.back();
              if (header.size() >= 2) d.class_version = header.front();
              header.clear();
              sweep = Sweep::SweepText;
            } else if (sweep == Sweep::PathId) {
              sweep = Sweep::PathText;
            } else {
              o.sweep_alignment_flags = i16_of(p);
            }
            return true;
          case 1: case 3:
            if (sweep == Sweep::SweepText) append_text_line(profile.sat, p.code, p.text);
            else if (sweep == Sweep::PathText) append_text_line(path.sat, p.code, p.text);
            else return false;
            return true;
          case 40: m40.take(p); return true;
          case 41: m41.take(p); return true;
          default: return sweep_option(p, o);
        }
      }
      case SurfaceKind::Lofted: {
        auto& d = std::get<LoftedSurfaceData>(s.surface_data);
        switch (p.code) {
          case 90: case 91: case 92:
            // Only a second 90 gives the size. The entry it refers to exists, because
            // header_pending is set right after an entry is added.
            if (p.code == 90 && header_pending) {
              entries.back().bits = positive_count(p);
              header_pending = false;
              return true;
            }
            if (options_mode) return false;
            // The opening code is kept with the entry, since it decides later between cross
            // section, guide and path.
            entries.push_back(Profile{i32_of(p), 0, {}, {}, p.code});
            header_pending = true;
            options_mode = false;
            text_mode = false;
            return true;
          case 70:
            // Right after a type the 70 announces SAT text; otherwise it is the first of the loft
            // options and ends the entries for good.
            if (header_pending) {
              text_mode = true;
              header_pending = false;
            } else {
              d.plane_normal_lofting_type = i32_of(p);
              options_mode = true;
              text_mode = false;
            }
            return true;
          case 1: case 3:
            if (!text_mode) return false;
            if (!entries.empty()) append_text_line(entries.back().sat, p.code, p.text);
            return true;
          case 310:
            // Among the options a 310 is a handle whose role depends on the 350: in 310 A, 310 B,
            // 350 C, 310 D the handles A and B are cross sections, C is the path and D a guide.
            // Before the options it is a piece of the entry's bytes.
            if (options_mode) {
              (d.path_curve ? d.guide_curves : d.cross_sections).push_back(surface_handle(p));
            } else if (!entries.empty()) {
              append_hex_bytes(p.text, entries.back().bytes);
            }
            return true;
          case 350: d.path_curve = surface_handle(p); return true;
          case 40: m40.take(p); return true;
          case 41: d.start_draft_angle = real_or_fallback(p); return true;
          case 42: d.end_draft_angle = real_or_fallback(p); return true;
          case 43: d.start_draft_magnitude = real_or_fallback(p); return true;
          case 44: d.end_draft_magnitude = real_or_fallback(p); return true;
          case 290: d.arc_length_parameterization = numeric_flag(p); return true;
          case 291: d.no_twist = numeric_flag(p); return true;
          case 292: d.align_direction = numeric_flag(p); return true;
          case 293: d.simple_surfaces = numeric_flag(p); return true;
          case 294: d.closed_surfaces = numeric_flag(p); return true;
          case 295: d.solid = numeric_flag(p); return true;
          case 296: d.ruled_surface = numeric_flag(p); return true;
          case 297: d.virtual_guide = numeric_flag(p); return true;
          default: return false;
        }
      }
    }
    return false;
  }

  bool own(const DxfPair& p) {
    if (p.code == 100) {
      marker = p.text;
      return true;
    }
    // Under this marker 92, 160 and 310 belong to the entity's stored drawing. They are caught
    // here because the kinds use 92 and 310 for their own profiles.
    if (marker == "AcDbEntity") {
      if (p.code == 92 || p.code == 160) {
        graphic_count = static_cast<std::int64_t>(declared_drawing_size(p));
        return true;
      }
      if (p.code == 310) {
        append_hex_bytes(p.text, graphic);
        return true;
      }
      return false;
    }
    // Here 71 is an isoline count; under a kind's own marker the same code can be the path flags
    // of the sweep options.
    if (marker == "AcDbSurface") {
      if (p.code == 71) s.u_isolines = i16_of(p);
      else if (p.code == 72) s.v_isolines = i16_of(p);
      else return false;
      return true;
    }
    if (marker == "AcDbModelerGeometry") {
      if (p.code == 1 || p.code == 3) {
        // A 3 carries a line longer than a group on; splitting it would corrupt the body.
        if (p.code == 1 && any_sat_line) sat += '\n';
        sat += p.text;
        any_sat_line = true;
        return true;
      }
      if (p.code == 70) {
        // Only an integer or a boolean counts as a version. Another type, or a number beyond 16
        // bits, gives 1.
        format_version = p.kind == DxfValueKind::Integer || p.kind == DxfValueKind::Bool ? p.as_i16().value_or(1) : 1;
        return true;
      }
      return false;
    }
    // Every other marker ends here; its name is not compared with the kind.
    return own_kind(p);
  }
};

}  // namespace

std::variant<Surface, CadError> read_surface(DxfStreamReader& reader, std::string_view name, DwgVersion version) {
  SurfaceRead st(name);
  Surface& s = st.s;
  auto& sat = st.sat;
  auto& format_version = st.format_version;
  auto& graphic_count = st.graphic_count;
  auto& graphic = st.graphic;
  auto& p10 = st.p10;
  auto& p11 = st.p11;
  auto& p12 = st.p12;
  auto& p13 = st.p13;
  auto& m40 = st.m40;
  auto& m41 = st.m41;
  auto& m42 = st.m42;
  auto& m46 = st.m46;
  auto& m47 = st.m47;
  auto& profile = st.profile;
  auto& path = st.path;
  auto& entries = st.entries;
  auto own = [&st](const DxfPair& p) { return st.own(p); };
  // A failed read returns at once, so no half-filled surface gets out.
  if (auto failed = read_loop(reader, s.common, own)) return *failed;

  // Text of format 1 is stored encoded and has to be decoded before it is normalized; other
  // formats are normalized as read. Decoding plain text would garble it.
  s.acis_data.sat_data = acis::normalize_sat_text(format_version == 1 && !sat.empty() ? acis::decode_dxf_sat_text(sat) : std::move(sat));
  s.acis_data.version = format_version == 2 ? AcisDataVersion::Version2 : AcisDataVersion::Version1;

  switch (s.kind) {
    case SurfaceKind::Nurb: {
      auto& d = std::get<NurbSurfaceData>(s.surface_data);
      p10.finish(d.u_vector1);
      p11.finish(d.v_vector1);
      p12.finish(d.u_vector2);
      p13.finish(d.v_vector2);
      break;
    }
    case SurfaceKind::Extruded: {
      auto& d = std::get<ExtrudedSurfaceData>(s.surface_data);
      d.sweep_entity = build_profile(profile, version);
      p10.finish(d.sweep_vector);
      p11.finish(d.options.reference_vector);
      m40.finish(d.sweep_transform);
      m46.finish(d.options.sweep_entity_transform);
      m47.finish(d.options.path_entity_transform);
      break;
    }
    case SurfaceKind::Revolved: {
      auto& d = std::get<RevolvedSurfaceData>(s.surface_data);
      // Without text or bytes the two 90 values describe no profile: the first is the class
      // version and the second the entity id, so 90 1 and 90 7 give version 1 and id 7.
      if (!profile.sat.empty() || !profile.bytes.empty()) {
        d.revolve_entity = build_profile(profile, version);
      } else {
        d.class_version = profile.type_code;
        d.entity_id = static_cast<std::int32_t>(profile.bits);
      }
      p10.finish(d.axis_point);
      p11.finish(d.axis_vector);
      m42.finish(d.entity_transform);
      break;
    }
    case SurfaceKind::Swept: {
      auto& d = std::get<SweptSurfaceData>(s.surface_data);
      // Header values that neither data nor a path followed name no profile.
      d.sweep_entity = build_profile(profile, version);
      d.path_entity = build_profile(path, version);
      p11.finish(d.options.reference_vector);
      m40.finish(d.sweep_transform);
      m41.finish(d.path_transform);
      m46.finish(d.options.sweep_entity_transform);
      m47.finish(d.options.path_entity_transform);
      break;
    }
    case SurfaceKind::Lofted: {
      auto& d = std::get<LoftedSurfaceData>(s.surface_data);
      for (Profile& e : entries) {
        // A binary entry must hold all its announced bits, rounded up to bytes: 17 bits need 3
        // bytes. Text entries have no size and skip the test.
        if (e.sat.empty() && static_cast<std::int64_t>(e.bytes.size()) < (e.bits + 7) / 8) continue;
        auto built = build_profile(e, version);
        if (!built) continue;
        // The cross sections and guides keep file order. There is one path, so a later 92 entry
        // replaces an earlier one.
        if (e.code == 90) d.cross_section_entities.push_back(std::move(*built));
        else if (e.code == 91) d.guide_entities.push_back(std::move(*built));
        else d.path_entity = std::move(*built);
      }
      // Runs after the loop because the extended data is complete only then, and its handles take
      // precedence over those from 310 and 350.
      apply_loft_references(s.common, d);
      m40.finish(d.loft_transform);
      break;
    }
    default: break;
  }

  keep_declared_drawing(s.common, static_cast<std::uint64_t>(graphic_count), std::move(graphic));
  // s is a reference into the read state, so a plain return would copy the whole surface; the move
  // avoids that.
  return std::move(s);
}

std::variant<Underlay, CadError> read_underlay(DxfStreamReader& reader, std::string_view name) {
  // The name is compared exactly, in capitals, and any other name gives a PDF underlay.
  Underlay u = default_underlay(name == "DWFUNDERLAY"   ? UnderlayType::Dwf
                                : name == "DGNUNDERLAY" ? UnderlayType::Dgn
                                                        : UnderlayType::Pdf);
  PointBuilder at, normal;
  auto own = [&](const DxfPair& p) -> bool {
    switch (p.code) {
      case 8: u.common.layer = p.text; return true;
      case 62:
        // A value of the wrong type leaves the default in place but the pair still counts as
        // taken, so the common codes do not see it. The other guarded cases here follow the same
        // rule, unlike the surface codes, which store a fallback.
        if (auto v = p.as_i16()) u.common.color = Color::from_aci(*v);
        return true;
      case 370:
        if (auto v = p.as_i16()) u.common.line_weight = LineWeight::from_code(*v);
        return true;
      case 10: case 20: case 30: return at.take(p);
      case 210: case 220: case 230: return normal.take(p);
      case 11:
        // An 11 opens a new vertex with y at 0.0, and the 21 after it fills in that vertex.
        if (auto v = p.as_real()) u.clip_boundary_vertices.push_back(Vector2{*v, 0.0});
        return true;
      case 21:
        // A 21 before the first 11 has no vertex to complete and is dropped.
        if (auto v = p.as_real(); v && !u.clip_boundary_vertices.empty()) u.clip_boundary_vertices.back().y = *v;
        return true;
      case 41: if (auto v = p.as_real()) u.x_scale = *v; return true;
      case 42: if (auto v = p.as_real()) u.y_scale = *v; return true;
      case 43: if (auto v = p.as_real()) u.z_scale = *v; return true;
      // Degrees in the file, radians in the model: 90 is stored as half of pi.
      case 50: if (auto v = p.as_real()) u.rotation = *v * kRadiansPerDegree; return true;
      case 280:
        if (auto v = p.as_i16()) {
          // The low five bits are kept, and bit 16 is also copied to a flag of its own: 18 stores
          // 18 and sets clip_inverted, while 34 stores 2 and does not.
          u.flags.bits = static_cast<std::uint8_t>(*v & 0x1F);
          u.clip_inverted = (*v & 16) != 0;
        }
        return true;
      // Only the low byte is kept, so 300 is stored as 44.
      case 281: if (auto v = p.as_i16()) u.contrast = static_cast<std::uint8_t>(*v & 0xFF); return true;
      case 282: if (auto v = p.as_i16()) u.fade = static_cast<std::uint8_t>(*v & 0xFF); return true;
      case 340: if (auto h = parse_handle_exact(p.text)) u.definition_handle = *h; return true;
      default: return false;
    }
  };
  if (auto failed = read_loop(reader, u.common, own)) return *failed;
  // The points are written after the loop, since their coordinates arrive as separate pairs.
  at.finish(u.insertion_point);
  normal.finish(u.normal);
  return u;
}

}  // namespace dwgforge::io::dxf
