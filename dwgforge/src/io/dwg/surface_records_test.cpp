#include "io/dwg/surface_records.h"

#include <gtest/gtest.h>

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

// The construction data of every kind read back the same, with the entities the
// surface was made from kept as their bits (a size that is not whole bytes included),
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
  x.sweep_entity = profile(17, 203);
  extruded.u_isolines = 6;
  cases.push_back(extruded);
  Surface lofted = io::dxf::surface_with_kind(SurfaceKind::Lofted);
  auto& lo = std::get<LoftedSurfaceData>(lofted.surface_data);
  lo.loft_transform = shifted(1);
  lo.cross_section_entities = {profile(19, 96), profile(18, 101)};
  lo.guide_entities = {profile(36, 400)};
  lo.path_entity = profile(19, 64);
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
  sw.sweep_entity = profile(18, 77);
  sw.path_entity = profile(77, 512);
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

// Data of another kind than the class go out as the class's defaults; an absent
// entity is BL 0 BL 0; an empty embedded body reads back as one; a body with data,
// which is not decoded here, fails the stream; an entity size past the record fails.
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

  EmbeddedBody body;
  body.type_code = 16;
  body.acis_data.sat_data = "not written";
  BitWriter w(v);
  write_surface_entity(w, EmbeddedEntity(body));
  w.write_bit_long(15);
  w.write_bit(false);  // a body with its data
  w.write_bit_long(17);
  w.write_bit_long(0x7FFFFFF);
  w.flush();
  BitReader r(w.bytes().data(), w.bytes().size(), v);
  const std::optional<EmbeddedEntity> empty = read_surface_entity(r);
  ASSERT_TRUE(empty && std::holds_alternative<EmbeddedBody>(*empty));
  EXPECT_EQ(std::get<EmbeddedBody>(*empty).type_code, 16);
  EXPECT_TRUE(std::get<EmbeddedBody>(*empty).acis_data.sat_data.empty());
  EXPECT_FALSE(r.failed());
  EXPECT_FALSE(read_surface_entity(r).has_value());
  EXPECT_TRUE(r.failed());

  BitReader cut(w.bytes().data(), w.bytes().size(), v);
  read_surface_entity(cut);
  cut.read_bitlong();
  cut.read_bit();
  EXPECT_FALSE(read_surface_entity(cut).has_value());
  EXPECT_TRUE(cut.failed());
}

}  // namespace
}  // namespace dwgforge::io::dwg
