/*
 * Turns the bits of an entity carried inside another record into a model entity, or hands the same
 * bits back when that cannot be done cleanly. The entry point at the end keeps a raw copy first,
 * then picks a reader by the low 16 bits of the type code. All readers work on one BitReader,
 * whose position and failure state they share, so fields must be read in exactly the stored order
 * and a failure may surface only after an entity has been filled. Regions take a separate path
 * that ends in a trial write. The spline and polyline bodies also serve ordinary records, so their
 * callers have to check the reader themselves.
 */
#include "io/dwg/embedded_entity_reader.h"

#include <cmath>
#include <utility>

#include "acis/acis.h"
#include "entities/transform/transform_rules.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/solid_history_writer.h"
#include "io/dwg/surface_records.h"

namespace dwgforge::io::dwg {

Spline read_spline_body(BitReader& r) {
  Spline s;
  // Read in every release: even where the flags overrule this word, it takes up bits that must be
  // consumed before the next field.
  std::int32_t scenario = r.read_bitlong();
  if (r.version() >= DwgVersion::AC1027) {
    // From 2013 on the flags say which form the record holds: fit points with bit 3,
    // unless the knots are parameterised by control points (15).
    s.dwg_flags1 = r.read_bitlong();
    s.knot_parameterization = r.read_bitlong();
    scenario = (s.dwg_flags1 & 8) != 0 && s.knot_parameterization != 15 ? 2 : 1;
  }
  s.dwg_scenario = scenario;
  // Before AC1027 no flags are read, so this test and the closed flag of the fit form rest on the
  // value a new Spline starts with.
  s.cv_frame_visible = (s.dwg_flags1 & 2) != 0;
  s.degree = r.read_bitlong();
  // Before AC1027 any word other than 1, not just 2, leads to the fit form.
  if (scenario == 1) {
    s.flags.rational = r.read_bit();
    s.flags.closed = r.read_bit();
    s.flags.periodic = r.read_bit();
    s.knot_tolerance = r.read_bitdouble();
    s.control_tolerance = r.read_bitdouble();
    const std::int64_t knots = checked_count(r, r.read_bitlong(), 1);
    const std::int64_t points = checked_count(r, r.read_bitlong(), 1);
    const bool weighted = r.read_bit();
    for (std::int64_t i = 0; i < knots && !r.failed(); ++i) s.knots.push_back(r.read_bitdouble());
    // Each weight follows its own point in the data, so one loop has to fill both lists. When a
    // read fails the loop ends and the lists stay partly filled.
    for (std::int64_t i = 0; i < points && !r.failed(); ++i) {
      s.control_points.push_back(r.read_3bd());
      if (weighted) s.weights.push_back(r.read_bitdouble());
    }
  } else {
    s.fit_tolerance = r.read_bitdouble();
    s.begin_tangent = r.read_3bd();
    s.end_tangent = r.read_3bd();
    const std::int64_t fits = checked_count(r, r.read_bitlong(), 1);
    s.flags.closed = (s.dwg_flags1 & 4) != 0;
    for (std::int64_t i = 0; i < fits && !r.failed(); ++i) s.fit_points.push_back(r.read_3bd());
  }
  // The body holds no normal, so both forms get the Z axis.
  s.normal = Vector3{0, 0, 1};
  return s;
}

LwPolyline read_lwpolyline_body(BitReader& r, bool embedded) {
  LwPolyline p;
  // The word says which optional fields follow. With 528 (512 + 16) the polyline is closed and has
  // bulges, so the vertex count comes next and the bulge count right after it.
  const auto flags = static_cast<std::uint16_t>(r.read_bitshort());
  // The stored order is width, elevation, thickness, normal, which is not the order of the bit
  // values; sorting these lines by bit would misread the data.
  if ((flags & 4) != 0) p.constant_width = r.read_bitdouble();
  if ((flags & 8) != 0) p.elevation = r.read_bitdouble();
  if ((flags & 2) != 0) p.thickness = r.read_bitdouble();
  p.normal = (flags & 1) != 0 ? r.read_3bd() : Vector3{0, 0, 1};
  p.is_closed = (flags & 512) != 0;
  p.plinegen = (flags & 256) != 0;
  // Records from R2000 on compress the vertices after the first; R13/R14 records and
  // embedded payloads hold raw doubles.
  const DwgVersion v = r.version();
  const bool compressed = !embedded && !(v == DwgVersion::AC1012 || v == DwgVersion::AC1014);
  // The vertices need so many main bits each; the optional lists at least one.
  const std::int64_t stated = r.read_bitlong();
  // A raw vertex is two 64-bit doubles, hence 128; a compressed one is two codes of at least two
  // bits, hence 4. A stated 1000 compressed vertices need 4000 bits and are refused when 36
  // remain. The full first vertex is accounted for further down.
  const std::int64_t n = items_fit(r, stated, compressed ? 4 : 128, r.remaining()) ? stated : 0;
  const std::int64_t bulges = (flags & 16) != 0 ? checked_count(r, r.read_bitlong(), 1) : 0;
  const std::int64_t ids = (flags & 1024) != 0 ? checked_count(r, r.read_bitlong(), 1) : 0;
  const std::int64_t widths = (flags & 32) != 0 ? checked_count(r, r.read_bitlong(), 1) : 0;
  // The least the lists need: the vertices, and a code of at least two bits per bulge
  // and id and four per width pair.
  const std::int64_t vertex_bits = n == 0 ? 0 : compressed ? 128 + 4 * (n - 1) : 128 * n;
  // The result is not used because a misfit is recorded in the reader and caught below. Two
  // compressed vertices with two bulges need 2 * 2 + 128 + 4 = 136 bits.
  items_fit(r, 2 * bulges + 2 * ids + 4 * widths + vertex_bits, 1, r.remaining());
  // The loops below index the vertices by list position, so a longer list would write past the
  // vector. A shorter one is accepted, and the vertices after its end keep their defaults.
  if (!r.failed() && (bulges > n || ids > n || widths > n)) r.fail("LWPOLYLINE optional array exceeds vertex count");
  // Leaving before the resize means that a refused count allocates nothing. Reads that fail later
  // no longer empty the polyline.
  if (r.failed()) return p;
  p.vertices.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < p.vertices.size(); ++i) {
    Vector2& at = p.vertices[i].location;
    if (!compressed || i == 0) {
      at = r.read_2rd();
    } else {
      // Each coordinate is stored against that of the vertex before, so vertices must be read in
      // order. For (1, 1) followed by (1, 2), x equals its default and y is read against 1.
      const Vector2 prev = p.vertices[i - 1].location;
      at.x = r.read_default_double(prev.x);
      at.y = r.read_default_double(prev.y);
    }
  }
  // The lists stand one after another, all bulges, then all ids, then all width pairs, so these
  // loops cannot be merged into one over the vertices.
  for (std::int64_t i = 0; i < bulges; ++i) p.vertices[static_cast<std::size_t>(i)].bulge = r.read_bitdouble();
  for (std::int64_t i = 0; i < ids; ++i) p.vertices[static_cast<std::size_t>(i)].vertex_id = r.read_bitlong();
  for (std::int64_t i = 0; i < widths; ++i) {
    LwVertex& vertex = p.vertices[static_cast<std::size_t>(i)];
    vertex.start_width = r.read_bitdouble();
    vertex.end_width = r.read_bitdouble();
  }
  return p;
}

namespace {

double squared(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Scales to length 1: (0, 3, 4) has the squared length 25 and gives (0, 0.6, 0.8). The negated
// test returns a zero vector, and one with a NaN, unchanged instead of dividing by it.
Vector3 unit_or_zero(const Vector3& v) {
  const double s = squared(v);
  if (!(s > 0.0)) return v;
  const double l = std::sqrt(s);
  return {v.x / l, v.y / l, v.z / l};
}

// The record holds an arc's or circle's centre in world coordinates.
Vector3 own_centre(const Vector3& world, const Vector3& normal) {
  // Without a usable normal there are no axes to convert to, so the centre stays in world
  // coordinates. With the normal (1, 0, 0), world (1, 2, 3) becomes (2, 3, 1).
  if (!(squared(normal) > 0.0)) return world;
  return entities::ocs_offset(normal, world);
}

// The modeler data of a region payload, read so that it must fit the payload exactly:
// none for a format word other than 1 or 2, a block or binary body that runs past
// the end, SAB that does not parse, a read past the end, or more than 7 bits (or any
// set bit) left over.
std::optional<Region> read_region_modeler_data(BitReader& r, std::uint64_t end) {
  Region region;
  AcisData& a = region.acis_data;
  const DwgVersion version = r.version();
  std::uint16_t format = 0;
  if (!r.read_bit()) {  // the data are not empty
    r.read_bit();
    format = static_cast<std::uint16_t>(r.read_bitshort());
    if (format == 1) {
      std::string bytes;
      for (;;) {
        const std::int32_t size = r.read_bitlong();
        // The position is compared with the end first, since the unsigned subtraction would wrap
        // otherwise. With 40 bits left a block may hold 5 bytes and a size of 6 is refused, before
        // any memory is taken for it.
        if (r.failed() || size < 0 || r.position() > end ||
            static_cast<std::uint64_t>(size) > (end - r.position()) / 8) {
          return std::nullopt;
        }
        // The text comes as a run of sized blocks, and a size of zero closes the run.
        if (size == 0) break;
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(size));
        r.read_bytes(reinterpret_cast<std::uint8_t*>(bytes.data() + at), static_cast<std::size_t>(size));
      }
      a.sat_data = sat_text_of_stored_bytes(std::move(bytes));
    } else if (format == 2) {
      // No length precedes the binary body, so all whole bytes up to the end are taken and the
      // parser tells how many belong to it. If it ends after 80 bytes, the reader goes back to 640
      // bits past the start, where the remaining fields begin.
      const std::uint64_t start = r.position();
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end > start ? (end - start) / 8 : 0));
      r.read_bytes(bytes.data(), bytes.size());
      const auto parsed = acis::sab::parse_sab(bytes);
      const auto* p = std::get_if<acis::sab::Parsed>(&parsed);
      if (p == nullptr || p->end_offset == 0 || p->end_offset > bytes.size()) return std::nullopt;
      bytes.resize(p->end_offset);
      a.sab_data = std::move(bytes);
      a.is_binary = true;
      r.seek_bit(start + 8 * static_cast<std::uint64_t>(a.sab_data.size()));
    } else {
      return std::nullopt;
    }
  }
  // Empty data leave the format at 0 and so count as Version1.
  a.version = format == 2 ? AcisDataVersion::Version2 : AcisDataVersion::Version1;
  a.wireframe_data_present = r.read_bit();
  if (a.wireframe_data_present) read_modeler_wireframe(r, region);
  a.acis_empty_bit = r.read_bit();
  if (!a.acis_empty_bit) {
    // A second set of modeler data that does not read is not refused here; the checks at the end
    // and the trial write decide about the region.
    if (std::optional<AcisData> next = read_profile_modeler_data(r, end)) a.extra_acis_data = std::move(*next);
  }
  if (version >= DwgVersion::AC1021) {
    if (format < 2) {
      r.read_bitlong();
    } else {
      // The material handles stand among the bits, as no handle stream goes with them.
      const std::int64_t count = checked_count(r, r.read_bitlong(), 4);
      for (std::int64_t i = 0; i < count && !r.failed(); ++i) {
        AcisMaterial m;
        m.array_index = r.read_bitlong();
        m.absolute_reference = r.read_bitlong();
        // There is no owning handle to resolve against, so the reference is taken relative to
        // none, and a null result leaves the material without a handle.
        if (const Handle h = r.read_handle().absolute(kNoHandle); h != kNoHandle) m.material_handle = h;
        a.materials.push_back(m);
      }
    }
  }
  if (version >= DwgVersion::AC1027) {
    AcisRevision& rev = a.revision;
    rev.has_guid = r.read_bit();
    rev.major = static_cast<std::uint32_t>(r.read_bitlong());
    rev.minor1 = r.read_bitshort();
    rev.minor2 = r.read_bitshort();
    // With fewer than 64 bits left these bytes are passed over without failing the read.
    if (r.remaining() >= 64) {
      for (auto& b : rev.bytes) b = r.read_byte();
    }
    rev.end_marker = static_cast<std::uint32_t>(r.read_bitlong());
  }
  // Up to 7 bits may remain as padding to a whole byte: for an end at 100, position 93 passes and
  // 92 does not. The overrun test must come before the unsigned subtraction.
  if (r.failed() || r.position() > end || end - r.position() > 7) return std::nullopt;
  while (r.position() < end) {
    if (r.read_bit()) return std::nullopt;
  }
  return region;
}

// A region is kept decoded only when writing it again gives back the payload's bits.
EmbeddedEntity decode_region(BitReader& r, const EmbeddedUnknown& kept, DwgVersion version) {
  std::optional<Region> region = read_region_modeler_data(r, kept.bit_count);
  if (!region) return EmbeddedEntity(kept);
  EmbeddedEntity decoded(std::move(*region));
  // Some values are read above and dropped, such as the bit before the format word. Comparing a
  // fresh encoding for the same release with the payload ensures that nothing the writer would not
  // reproduce is lost.
  if (!write_embedded_entity(decoded, version).matches_bits(kept.type_code, kept.bit_count, kept.bytes)) {
    return EmbeddedEntity(kept);
  }
  return decoded;
}

// Reads the fields without checking the reader, so after a failure the entity returned is
// meaningless and the caller must discard it. Only the low 16 bits choose the kind: 65555 (65536 +
// 19) is read as a line. An empty result means that the kind has no reader here.
std::optional<EmbeddedEntity> decode(std::int32_t type_code, BitReader& r, DwgVersion version) {
  switch (type_code & 0xFFFF) {
    case 17: {
      Arc a;
      // The centre is held back until the normal has been read, because its conversion depends on
      // the normal.
      const Vector3 centre = r.read_3bd();
      a.radius = r.read_bitdouble();
      a.normal = r.read_3bd();
      a.start_angle = r.read_bitdouble();
      a.end_angle = r.read_bitdouble();
      a.center = own_centre(centre, a.normal);
      return EmbeddedEntity(std::move(a));
    }
    case 18: {
      Circle c;
      const Vector3 centre = r.read_3bd();
      c.radius = r.read_bitdouble();
      c.normal = r.read_3bd();
      c.center = own_centre(centre, c.normal);
      return EmbeddedEntity(std::move(c));
    }
    case 19: {
      Line l;
      l.start = r.read_3bd();
      l.end = r.read_3bd();
      l.normal = r.read_3bd();
      return EmbeddedEntity(std::move(l));
    }
    case 27: {
      Point p;
      p.location = r.read_3bd();
      p.thickness = r.read_bitdouble();
      p.normal = r.read_3bd();
      p.x_axis_angle = r.read_bitdouble();
      return EmbeddedEntity(std::move(p));
    }
    case 35: {
      Ellipse e;
      // Unlike an arc's or circle's centre, this one is stored as read.
      e.center = r.read_3bd();
      e.normal = r.read_3bd();
      e.major_axis = r.read_3bd();
      e.minor_axis_ratio = r.read_bitdouble();
      e.start_parameter = r.read_bitdouble();
      e.end_parameter = r.read_bitdouble();
      return EmbeddedEntity(std::move(e));
    }
    case 36: return EmbeddedEntity(read_spline_body(r));
    case 77: return EmbeddedEntity(read_lwpolyline_body(r, true));
    case 40: {
      Ray x;
      x.base_point = r.read_3bd();
      x.direction = unit_or_zero(r.read_3bd());
      return EmbeddedEntity(std::move(x));
    }
    case 41: {
      XLine x;
      x.base_point = r.read_3bd();
      x.direction = unit_or_zero(r.read_3bd());
      return EmbeddedEntity(std::move(x));
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<EmbeddedEntity> read_embedded_entity(std::int32_t type_code, std::uint64_t bit_count,
                                                   std::vector<std::uint8_t> bytes, DwgVersion version) {
  if (type_code == 0 || bit_count == 0 || bit_count > static_cast<std::uint64_t>(bytes.size()) * 8) {
    return std::nullopt;
  }
  // Drops bytes past the last one in use: 16 bits keep 2 bytes, 17 bits keep 3.
  bytes.resize(static_cast<std::size_t>((bit_count + 7) / 8));
  EmbeddedUnknown kept;
  kept.type_code = type_code;
  kept.bit_count = bit_count;
  // A copy, because the reader below works on the memory of `bytes`, which must stay unchanged
  // while it is in use.
  kept.bytes = bytes;
  BitReader r(bytes.data(), bytes.size(), version);
  // Stops reads at the stated bit count, so that the unused bits of the last byte cannot pass for
  // data.
  r.set_end_bit(bit_count);
  if ((type_code & 0xFFFF) == 37) {
    // A region's modeler data takes its layout from the release; without one it is
    // kept as the bits it came in.
    if (!dwg_version_is_known(version)) return EmbeddedEntity(std::move(kept));
    return decode_region(r, kept, version);
  }
  std::optional<EmbeddedEntity> decoded = decode(type_code, r, version);
  // The failure test matters as much as the empty result: a line cut short still comes back from
  // decode as a Line, and here its original bits replace it.
  if (!decoded || r.failed()) return EmbeddedEntity(std::move(kept));
  return decoded;
}

}  // namespace dwgforge::io::dwg
