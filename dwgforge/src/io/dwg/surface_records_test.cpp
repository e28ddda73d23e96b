#include "io/dwg/surface_records.h"

#include <gtest/gtest.h>

#include "acis/acis.h"
#include "io/dxf/reader/surface_readers.h"

namespace dwgforge::io::dwg {
namespace {

Surface read_back(const Surface& s, DwgVersion v, std::uint64_t* consumed = nullptr, std::uint64_t* written = nullptr) {
  BitWriter d(v);
  write_surface_data(d, s);
  if (written != nullptr) *written = d.position_in_bits();
  d.flush();
  BitReader r(d.bytes().data(), d.bytes().size(), v);
  Surface back;
  back.kind = s.kind;
  read_surface_data(r, back);
  EXPECT_FALSE(r.failed()) << r.first_error().value_or("");
  if (consumed != nullptr) *consumed = r.position();
  return back;
}

EmbeddedEntity profile(std::int32_t type, std::uint64_t bits) {
  EmbeddedUnknown u;
  u.type_code = type;
  u.bit_count = bits;
  u.bytes.resize((bits + 7) / 8);
  for (std::size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = static_cast<std::uint8_t>(0x5A + 17 * i);
  if (bits % 8 != 0) u.bytes.back() &= static_cast<std::uint8_t>(0xFF00u >> (bits % 8));  // unused bits clear
  return u;
}

Matrix16 shifted(double x) {
  Matrix16 m{};
  for (std::size_t k = 0; k < 16; ++k) m[k] = k % 5 == 0 ? 1.0 : 0.0;
  m[3] = x;
  m[7] = -x;
  return m;
}

// The construction data of a surface of that kind read from what `d` holds, with the
// notes of the read; `end` receives where the read stopped, or none when it failed.
Surface read_kind(BitWriter& d, SurfaceKind kind, std::vector<std::string>& notes, std::optional<std::uint64_t>& end) {
  d.flush();
  BitReader r(d.bytes().data(), d.bytes().size(), d.version());
  Surface back;
  back.kind = kind;
  read_surface_data(r, back, 0, &notes);
  if (r.failed()) {
    ADD_FAILURE() << r.first_error().value_or("");
    end.reset();
  } else {
    end = r.position();
  }
  return back;
}

// The construction data of every kind read back the same, with the entities the
// surface was made from, of kinds not decoded, kept as their bits (a size that is not
// whole bytes included),
// in a version before and from R2013.
TEST(DwgSurfaceRecords, ConstructionDataReadsBack) {
  std::vector<Surface> cases;
  Surface extruded = io::dxf::surface_with_kind(SurfaceKind::Extruded);
  auto& x = std::get<ExtrudedSurfaceData>(extruded.surface_data);
  x.sweep_vector = {0, 0, 12};
  x.sweep_transform = shifted(4);
  x.options.draft_angle = 0.1;
  x.options.sweep_alignment_flags = 2;
  x.options.bank = true;
  x.options.path_entity_transform = shifted(-2);
  x.sweep_entity = profile(20, 203);
  extruded.u_isolines = 6;
  cases.push_back(extruded);
  Surface lofted = io::dxf::surface_with_kind(SurfaceKind::Lofted);
  auto& lo = std::get<LoftedSurfaceData>(lofted.surface_data);
  lo.loft_transform = shifted(1);
  lo.cross_section_entities = {profile(21, 96), profile(22, 101)};
  lo.guide_entities = {profile(23, 400)};
  lo.path_entity = profile(21, 64);
  lo.start_draft_angle = 0.5;
  lo.no_twist = true;
  lo.ruled_surface = true;
  lo.plane_normal_lofting_type = 2;
  cases.push_back(lofted);
  Surface revolved = io::dxf::surface_with_kind(SurfaceKind::Revolved);
  auto& rv = std::get<RevolvedSurfaceData>(revolved.surface_data);
  rv.axis_point = {1, 2, 3};
  rv.revolve_angle = 3.0;
  rv.close_to_axis = true;
  rv.entity_transform = shifted(7);
  cases.push_back(revolved);  // no revolve entity
  Surface swept = io::dxf::surface_with_kind(SurfaceKind::Swept);
  auto& sw = std::get<SweptSurfaceData>(swept.surface_data);
  sw.sweep_entity = profile(22, 77);
  sw.path_entity = profile(24, 512);
  sw.options.twist_angle = 0.25;
  sw.path_transform = shifted(3);
  cases.push_back(swept);
  Surface nurb = io::dxf::surface_with_kind(SurfaceKind::Nurb);
  auto& nb = std::get<NurbSurfaceData>(nurb.surface_data);
  nb.short_170 = 3;
  nb.cv_hull_display = true;
  nb.u_vector2 = {0, 1, 0};
  cases.push_back(nurb);
  cases.push_back(io::dxf::surface_with_kind(SurfaceKind::Plane));
  for (DwgVersion v : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    for (const Surface& s : cases) {
      std::uint64_t consumed = 0, written = 0;
      const Surface back = read_back(s, v, &consumed, &written);
      EXPECT_EQ(consumed, written) << surface_class_name(s.kind);
      Surface want = s;
      // Before R2013 a NURBS surface ends after its isoline counts.
      if (s.kind == SurfaceKind::Nurb && v < DwgVersion::AC1027) want.surface_data = NurbSurfaceData{};
      EXPECT_EQ(back.surface_data, want.surface_data) << surface_class_name(s.kind) << " " << dwg_version_code(v);
      EXPECT_EQ(back.u_isolines, s.u_isolines);
    }
  }
}

// A transform goes out column by column: the identity as 16 BD codes of one and zero,
// a translation stored in m3, m7 and m11 as the 13th to 15th values. The sweep options
// keep their field order with both transforms last, after the reference vector.
TEST(DwgSurfaceRecords, TransformsGoOutByColumnAndSweepOptionsInOrder) {
  const DwgVersion v = DwgVersion::AC1024;
  BitWriter d(v);
  write_transform_matrix(d, shifted(0.0));
  Matrix16 moved = shifted(0.0);
  moved[3] = 7.5;
  moved[7] = -2.0;
  moved[11] = 0.25;
  write_transform_matrix(d, moved);
  SurfaceSweepOptions o;
  o.draft_angle = 0.5;
  o.draft_start_distance = 2.5;
  o.draft_end_distance = 3.5;
  o.twist_angle = 4.5;
  o.scale_factor = 5.5;
  o.align_angle = 6.5;
  o.is_solid = true;
  o.sweep_alignment_flags = 2;
  o.path_flags = 3;
  o.bank = true;
  o.path_entity_transform_computed = true;
  o.reference_vector = {8.5, 9.5, 10.5};
  o.sweep_entity_transform = moved;
  o.path_entity_transform = shifted(11.0);
  write_sweep_options(d, o);
  d.flush();
  BitReader r(d.bytes().data(), d.bytes().size(), v);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.read_2bits(), i % 5 == 0 ? 1 : 2) << i;
  std::vector<double> values;
  for (int i = 0; i < 16; ++i) values.push_back(r.read_bitdouble());
  EXPECT_EQ(values, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7.5, -2.0, 0.25, 1}));
  for (double want : {0.5, 2.5, 3.5, 4.5, 5.5, 6.5}) EXPECT_EQ(r.read_bitdouble(), want);
  EXPECT_TRUE(r.read_bit());
  EXPECT_EQ(r.read_bitshort(), 2);
  EXPECT_EQ(r.read_bitshort(), 3);
  std::vector<bool> flags;
  for (int i = 0; i < 5; ++i) flags.push_back(r.read_bit());
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false, false, true}));
  EXPECT_EQ(r.read_3bd(), (Vector3{8.5, 9.5, 10.5}));
  values.clear();
  for (int i = 0; i < 32; ++i) values.push_back(r.read_bitdouble());
  EXPECT_EQ(values[12], 7.5);
  EXPECT_EQ(values[13], -2.0);
  EXPECT_EQ(values[14], 0.25);
  EXPECT_EQ(values[16 + 12], 11.0);
  EXPECT_EQ(values[16 + 13], -11.0);
  EXPECT_FALSE(r.failed());
}

// Data of another kind than the class go out as the class's defaults; an absent
// entity is BL 0 BL 0; a body profile keeps its modeler data (text that parses goes
// as binary data, other text as text blocks); a body in a format of no known kind
// reads as an empty body with the stream just after its bit; an entity size past the
// record fails.
// A count the record cannot hold, a loft's section count or a profile's bit count,
// reads as none with a note, and the read goes on after it: the loft reads its guide
// from the bits after the counts, the sweep its path profile from the bits after the
// sweep profile's count.
TEST(DwgSurfaceRecords, CountTheRecordCannotHoldReadsOn) {
  struct Case {
    const char* what;
    SurfaceKind kind;
    DwgVersion version;
    void (*write)(BitWriter&);
    const char* note;
    void (*check)(const Surface&);
  };
  const Case cases[] = {
      {"loft sections", SurfaceKind::Lofted, DwgVersion::AC1024,
       [](BitWriter& d) {
         write_transform_matrix(d, shifted(0.0));
         d.write_bit_short(30000);  // sections
         d.write_bit_short(1);      // guides
         d.write_bit(false);        // no path
         for (int i = 0; i < 4; ++i) d.write_bit_double(0.25);
         for (int i = 0; i < 8; ++i) d.write_bit(i == 1);
         d.write_bit_long(2);
         write_surface_entity(d, profile(17, 16));
       },
       "Invalid DWG array count 30000: ",
       [](const Surface& back) {
         const auto& lo = std::get<LoftedSurfaceData>(back.surface_data);
         EXPECT_TRUE(lo.cross_section_entities.empty());
         ASSERT_EQ(lo.guide_entities.size(), 1u);
         EXPECT_EQ(lo.guide_entities[0], profile(17, 16));
         EXPECT_TRUE(lo.no_twist);
         EXPECT_EQ(lo.plane_normal_lofting_type, 2);
       }},
      {"sweep profile bits", SurfaceKind::Swept, DwgVersion::AC1027,
       [](BitWriter& d) {
         write_sweep_options(d, SurfaceSweepOptions{});
         write_transform_matrix(d, shifted(1.0));
         write_transform_matrix(d, shifted(2.0));
         d.write_bit_long(17);         // the sweep profile: a line ...
         d.write_bit_long(0x7FFFFFF);  // ... of more bits than the record holds
         write_surface_entity(d, profile(17, 16));
       },
       "Invalid DWG array count 134217727: ",
       [](const Surface& back) {
         const auto& sw = std::get<SweptSurfaceData>(back.surface_data);
         EXPECT_FALSE(sw.sweep_entity.has_value());
         ASSERT_TRUE(sw.path_entity.has_value());
         EXPECT_EQ(*sw.path_entity, profile(17, 16));
         EXPECT_EQ(sw.path_transform, shifted(2.0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter d(c.version);
    d.write_bit_short(4);
    d.write_bit_short(5);
    c.write(d);
    const std::uint64_t written = d.position_in_bits();
    std::vector<std::string> notes;
    std::optional<std::uint64_t> end;
    const Surface back = read_kind(d, c.kind, notes, end);
    EXPECT_EQ(end, written);
    EXPECT_EQ(back.u_isolines, 4);
    c.check(back);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(c.note)) << notes[0];
  }
}

TEST(DwgSurfaceRecords, MismatchAbsentAndBodies) {
  const DwgVersion v = DwgVersion::AC1018;
  Surface lofted = io::dxf::surface_with_kind(SurfaceKind::Lofted);
  lofted.surface_data = GenericSurfaceData{};
  EXPECT_EQ(read_back(lofted, v).surface_data, io::dxf::surface_with_kind(SurfaceKind::Lofted).surface_data);

  BitWriter absent(v);
  write_surface_entity(absent, std::nullopt);
  EXPECT_EQ(absent.position_in_bits(), 4u);
  absent.flush();
  EXPECT_EQ(absent.bytes()[0] >> 4, 0xA);  // 10 10

  const std::string sat =
      "700 0 1 0\n@7 unknown @11 ACIS 7.0 NT @24 Mon Apr 09 16:44:18 2001\n25.4 9.9999999999999995e-007 1e-010\n"
      "body $-1 -1 $-1 $1 $-1 $-1 #\nlump $-1 -1 $-1 $-1 $-1 $0 #\nEnd-of-ACIS-data\n";
  const auto document = acis::parser::parse_sat(sat);
  ASSERT_TRUE(std::holds_alternative<acis::AcisDocument>(document));
  EmbeddedBody parsed, text, none;
  parsed.type_code = 16;
  parsed.acis_data.sat_data = sat;
  text.type_code = 15;
  text.acis_data.sat_data = "no modeler text\nEnd-of-ACIS-data\n";
  none.type_code = 16;
  BitWriter w(v);
  for (const EmbeddedBody& b : {parsed, text, none}) write_surface_entity(w, EmbeddedEntity(b));
  const std::uint64_t bodies_end = w.position_in_bits();
  w.write_bit_long(15);
  w.write_bit(false);
  w.write_bit(false);
  w.write_bit_short(7);  // no modeler format of that number
  w.flush();
  BitReader r(w.bytes().data(), w.bytes().size(), v);
  std::vector<EmbeddedBody> back;
  for (int i = 0; i < 4; ++i) {
    const std::optional<EmbeddedEntity> e = read_surface_entity(r);
    ASSERT_TRUE(e && std::holds_alternative<EmbeddedBody>(*e)) << i;
    back.push_back(std::get<EmbeddedBody>(*e));
    if (i == 2) EXPECT_EQ(r.position(), bodies_end);
  }
  EXPECT_FALSE(r.failed());
  EXPECT_TRUE(back[0].acis_data.is_binary);
  EXPECT_EQ(back[0].acis_data.sab_data, acis::sab::write_sab(std::get<acis::AcisDocument>(document)));
  EXPECT_FALSE(back[1].acis_data.is_binary);
  EXPECT_EQ(back[1].acis_data.sat_data, acis::normalize_sat_text(text.acis_data.sat_data));
  EXPECT_EQ(back[2], none);
  EXPECT_EQ(back[3].type_code, 15);
  EXPECT_TRUE(back[3].acis_data.sab_data.empty() && back[3].acis_data.sat_data.empty());
  EXPECT_EQ(r.position(), bodies_end + 10 + 1);  // BL 15 (a code and a byte) and the bit

  BitWriter past(v);
  past.write_bit_long(17);
  past.write_bit_long(0x7FFFFFF);
  past.flush();
  BitReader cut(past.bytes().data(), past.bytes().size(), v);
  EXPECT_FALSE(read_surface_entity(cut).has_value());
  EXPECT_TRUE(cut.failed());
}

// A text body whose block size is negative or runs past the bytes left is no body of
// that form: the body stays empty, the stream stands where the payload began and the
// record reads on without a failure.
TEST(DwgSurfaceRecords, TextBodyWithImpossibleBlockSize) {
  const DwgVersion v = DwgVersion::AC1018;
  for (const std::int32_t size : {-3, 1000}) {
    SCOPED_TRACE(size);
    BitWriter w(v);
    w.write_bit_long(15);
    w.write_bit(false);  // modeler data follow
    const std::uint64_t payload = w.position_in_bits();
    w.write_bit(false);
    w.write_bit_short(1);  // text blocks
    w.write_bit_long(size);
    for (int i = 0; i < 8; ++i) w.write_byte(0x41);
    w.flush();
    BitReader r(w.bytes().data(), w.bytes().size(), v);
    const std::optional<EmbeddedEntity> e = read_surface_entity(r);
    EXPECT_FALSE(r.failed()) << r.first_error().value_or("");
    ASSERT_TRUE(e && std::holds_alternative<EmbeddedBody>(*e));
    const EmbeddedBody& body = std::get<EmbeddedBody>(*e);
    EXPECT_EQ(body.type_code, 15);
    EXPECT_TRUE(body.acis_data.sat_data.empty());
    EXPECT_EQ(r.position(), payload);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
