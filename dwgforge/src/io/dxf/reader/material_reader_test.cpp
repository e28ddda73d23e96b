// Materials read from DXF with their reused codes resolved, written back at each
// version, and through DWG, to come back with the same fields.
#include <gtest/gtest.h>

#include <map>

#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

CadDocument read_material_document(const Pairs& body) {
  Pairs objects = {{0, "MATERIAL"}, {5, "30"}, {330, "C"}, {100, "AcDbMaterial"}, {1, "Brick"}};
  objects.insert(objects.end(), body.begin(), body.end());
  return testing::read_bytes_ok(testing::objects_text(objects));
}

Material read_material(const Pairs& body) {
  const CadDocument d = read_material_document(body);
  const CadObject* o = d.object(0x30);
  const Material* m = o != nullptr ? o->get_if<Material>() : nullptr;
  EXPECT_NE(m, nullptr);
  return m != nullptr ? *m : Material{};
}

Pairs repeated(std::int32_t code, const std::string& value, int times) {
  return Pairs(static_cast<std::size_t>(times), {code, value});
}

TEST(DxfMaterial, OnlyAHandleGivesTheDefaults) {
  const Material m = read_material({});
  EXPECT_EQ(m.name, "Brick");
  EXPECT_EQ(m.owner_handle, 0xCu);
  EXPECT_EQ(m.specular_gloss, 0.5);
  EXPECT_EQ(m.channel_flags, 127);
  for (double f : {m.ambient_factor, m.diffuse_factor, m.specular_factor, m.opacity, m.refraction_index,
                   m.color_bleed_scale, m.indirect_bump_scale, m.reflectance_scale, m.transmittance_scale,
                   m.normal_map_strength}) {
    EXPECT_EQ(f, 1.0);
  }
  for (const MaterialMap* map : {&m.diffuse_map, &m.specular_map, &m.reflection_map, &m.opacity_map, &m.bump_map,
                                 &m.refraction_map, &m.normal_map}) {
    EXPECT_EQ(*map, MaterialMap{});
    EXPECT_EQ(map->projection, 2);
    EXPECT_EQ(map->matrix[0] + map->matrix[5] + map->matrix[10] + map->matrix[15], 4.0);
  }
  EXPECT_FALSE(m.advanced_present);
}

TEST(DxfMaterial, ReusedCodesFollowTheAdvancedMark) {
  // Matrices fill from the front and drop what comes after the sixteenth.
  Material m = read_material(repeated(43, "2.0", 4));
  EXPECT_EQ(m.diffuse_map.matrix[3], 2.0);
  EXPECT_EQ(m.diffuse_map.matrix[4], 0.0);
  EXPECT_EQ(m.diffuse_map.matrix[5], 1.0);
  Pairs seventeen = repeated(43, "3.0", 16);
  seventeen.emplace_back(43, "9.0");
  m = read_material(seventeen);
  for (double v : m.diffuse_map.matrix) EXPECT_EQ(v, 3.0);

  m = read_material({{42, "0.3"}, {290, "1"}, {42, "0.7"}});
  EXPECT_EQ(m.diffuse_map.blend_factor, 0.3);
  EXPECT_EQ(m.normal_map.blend_factor, 0.7);
  EXPECT_TRUE(m.two_sided);
  EXPECT_TRUE(m.advanced_present);

  m = read_material({{270, "3"}, {273, "1"}, {465, "0.5"}, {460, "1.0"}, {270, "2"}, {273, "4"}, {465, "0.25"}});
  EXPECT_EQ(m.bump_map.projection, 3);
  EXPECT_EQ(m.refraction_map.source, 1);
  EXPECT_EQ(m.luminance_mode, 2);
  EXPECT_EQ(m.final_gather_mode, 4);
  EXPECT_EQ(m.normal_map_strength, 0.25);  // the first, before the mark, is dropped
}

TEST(DxfMaterial, ValuesOfTheWrongKindStoreTheirFallback) {
  Material m = read_material({{70, "1"}, {90, "255"}, {90, "3"}, {40, "dull"}, {91, "-1023410177"}, {92, "x"}});
  EXPECT_TRUE(m.ambient_value.present);
  EXPECT_EQ(m.ambient_value.value, 255u);
  EXPECT_EQ(m.self_illumination, 3.0);
  EXPECT_EQ(m.ambient_factor, 0.0);
  EXPECT_TRUE(m.diffuse_value.present);
  EXPECT_EQ(m.diffuse_value.value, static_cast<std::uint32_t>(-1023410177));
  EXPECT_FALSE(m.specular_value.present);

  m = read_material({{90, "3"}});
  EXPECT_FALSE(m.ambient_value.present);
  EXPECT_EQ(m.self_illumination, 3.0);

  // An application's own group is no group of the material: its pairs are the material's.
  m = read_material({{102, "{MYGROUP"}, {2, "inside"}, {102, "}"}, {94, "63"}});
  EXPECT_EQ(m.description, "inside");
  EXPECT_EQ(m.channel_flags, 63);
}

// Procedural maps: the texture right after its source (or, as a DWG's maps hold it,
// after the map's other fields), its colour slots, values and nested tables.
TEST(DxfMaterial, ProceduralTextures) {
  using Slot = MaterialProcedureColor;
  // A real kind reads as kind 0; a missing factor is 1.0; under method 0 the colour
  // pair is not taken.
  Material m = read_material({{72, "2"}, {277, "1.5"}, {278, "1"}, {460, "0.5"}, {95, "255"}, {279, "0"}, {96, "9"}});
  ASSERT_TRUE(m.diffuse_map.procedure.has_value());
  EXPECT_EQ(m.diffuse_map.source, 2);
  EXPECT_EQ(m.diffuse_map.procedure->kind, 0);
  EXPECT_EQ(m.diffuse_map.procedure->first_color, (Slot{1, 0.5, 255u}));
  EXPECT_EQ(m.diffuse_map.procedure->second_color, (Slot{0, 1.0, std::nullopt}));
  EXPECT_FALSE(m.advanced_present);  // the 460 was the texture's
  // 258 has the low byte 2; source 1 starts no texture.
  m = read_material({{77, "258"}, {277, "1"}, {280, "1"}, {465, "0.25"}, {97, "7"}});
  ASSERT_TRUE(m.specular_map.procedure.has_value());
  EXPECT_EQ(m.specular_map.procedure->first_color, (Slot{1, 0.25, 7u}));
  EXPECT_FALSE(read_material({{72, "1"}, {277, "0"}}).diffuse_map.procedure.has_value());
  // Generic values: an index colour then its true colour; an index alone leaves the
  // next pair to the material.
  m = read_material({{171, "2"}, {277, "2"}, {62, "1"}, {420, "16711680"}, {175, "2"}, {277, "2"}, {62, "1"},
                     {300, "x"}, {179, "2"}, {277, "2"}, {469, "0.75"}});
  ASSERT_TRUE(m.reflection_map.procedure && m.opacity_map.procedure && m.bump_map.procedure);
  EXPECT_EQ(m.reflection_map.procedure->value, MaterialProcedureValue(Color::rgb(255, 0, 0)));
  EXPECT_EQ(m.opacity_map.procedure->value, MaterialProcedureValue(Color::from_index(1)));
  EXPECT_EQ(m.bump_map.procedure->value, MaterialProcedureValue(0.75));
  // A table of two named textures closed by 292; one whose first name has no texture
  // after it has no entries.
  m = read_material({{72, "2"}, {277, "2"}, {300, "A"}, {277, "2"}, {271, "4"}, {300, "B"}, {277, "2"}, {301, "wood"},
                     {292, "1"}, {77, "2"}, {277, "2"}, {300, "lone"}, {44, "0.3"}});
  ASSERT_TRUE(m.diffuse_map.procedure && m.specular_map.procedure);
  const auto& table = std::get<MaterialProcedureTable>(*m.diffuse_map.procedure->value);
  ASSERT_EQ(table.entries.size(), 2u);
  EXPECT_EQ(table.entries[0].name, "A");
  EXPECT_EQ(table.entries[0].procedure.value, MaterialProcedureValue(std::int16_t{4}));
  EXPECT_EQ(table.entries[1].procedure.value, MaterialProcedureValue(std::string("wood")));
  EXPECT_TRUE(m.diffuse_map.procedure->table_end_flag);
  EXPECT_TRUE(std::get<MaterialProcedureTable>(*m.specular_map.procedure->value).entries.empty());
  EXPECT_EQ(m.specular_gloss, 0.3);
  // Forty nested tables: the nesting stops at depth 32.
  Pairs nested = {{72, "2"}};
  for (int k = 0; k < 40; ++k) {
    nested.push_back({277, "2"});
    nested.push_back({300, "n" + std::to_string(k)});
  }
  nested.push_back({277, "0"});
  m = read_material(nested);
  int depth = 0;
  for (const MaterialProcedure* t = m.diffuse_map.procedure ? &*m.diffuse_map.procedure : nullptr; t != nullptr;) {
    ++depth;
    const auto* inner = t->value ? std::get_if<MaterialProcedureTable>(&*t->value) : nullptr;
    t = inner != nullptr && !inner->entries.empty() ? &inner->entries[0].procedure : nullptr;
  }
  EXPECT_EQ(depth, 33);
  // The texture after the map's matrix, as a DWG read gives it.
  Pairs dwg_order = {{42, "1.0"}, {72, "2"}, {73, "1"}, {74, "1"}, {75, "1"}};
  const Pairs identity = repeated(43, "1.0", 16);
  dwg_order.insert(dwg_order.end(), identity.begin(), identity.end());
  dwg_order.insert(dwg_order.end(), {{277, "0"}, {278, "1"}, {460, "0.5"}, {95, "3"}, {279, "0"}, {461, "1.0"}, {44, "0.4"}});
  m = read_material(dwg_order);
  ASSERT_TRUE(m.diffuse_map.procedure.has_value());
  EXPECT_EQ(m.diffuse_map.procedure->first_color, (Slot{1, 0.5, 3u}));
  EXPECT_FALSE(m.advanced_present);
  EXPECT_EQ(m.specular_gloss, 0.4);

  // Written at each version (the texture after the matrix) and read again: the same.
  const CadDocument d = read_material_document(
      {{72, "2"}, {277, "2"}, {300, "A"}, {277, "2"}, {62, "3"}, {420, "65280"}, {300, "B"}, {277, "1"}, {280, "1"},
       {465, "0.5"}, {97, "9"}, {292, "1"}, {77, "2"}, {290, "1"}, {72, "2"}, {277, "2"}, {291, "1"}});
  const Material read = read_material(
      {{72, "2"}, {277, "2"}, {300, "A"}, {277, "2"}, {62, "3"}, {420, "65280"}, {300, "B"}, {277, "1"}, {280, "1"},
       {465, "0.5"}, {97, "9"}, {292, "1"}, {77, "2"}, {290, "1"}, {72, "2"}, {277, "2"}, {291, "1"}});
  ASSERT_TRUE(read.normal_map.procedure.has_value());
  EXPECT_FALSE(read.specular_map.procedure.has_value());  // no texture given
  for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(version)) + (binary ? " binary" : " text"));
      const CadDocument once = testing::write_and_read(d, version, binary);
      const Material* a = once.object(0x30) != nullptr ? once.object(0x30)->get_if<Material>() : nullptr;
      ASSERT_NE(a, nullptr);
      Material expected = read;
      expected.specular_map.procedure = MaterialProcedure{};  // written as the empty colour procedure
      EXPECT_TRUE(*a == expected);
    }
  }
}

// A colour slot's pairs count only in their order: a factor only after its method,
// a colour only after its factor; the colour is a signed 32-bit value (its bits kept).
TEST(DxfMaterial, ProcedureColourSlotTakesItsPairsInOrder) {
  using Slot = MaterialProcedureColor;
  struct Case {
    Pairs slot;
    Slot expected;
    double color_bleed_scale;  // a 460 the slot left goes to the material
  };
  const Case cases[] = {
      {{{278, "1"}, {460, "0.5"}, {95, "255"}}, {1, 0.5, 255u}, 1.0},
      {{{278, "1"}, {95, "255"}}, {1, 1.0, std::nullopt}, 1.0},
      {{{460, "0.5"}, {95, "255"}}, {0, 1.0, std::nullopt}, 0.5},
      {{{278, "1"}, {460, "0.5"}, {95, "-1"}}, {1, 0.5, 0xFFFFFFFFu}, 1.0},
      {{{278, "1"}, {460, "0.5"}, {95, "4294967295"}}, {1, 0.5, std::nullopt}, 1.0},
  };
  for (const Case& c : cases) {
    Pairs body = {{72, "2"}, {277, "0"}};
    body.insert(body.end(), c.slot.begin(), c.slot.end());
    const Material m = read_material(body);
    ASSERT_TRUE(m.diffuse_map.procedure.has_value());
    EXPECT_EQ(m.diffuse_map.procedure->first_color, c.expected) << c.slot.size();
    EXPECT_EQ(m.color_bleed_scale, c.color_bleed_scale) << c.slot.size();
  }
  // A colour left by its slot stands in front of the second slot, which then reads
  // nothing.
  const Material m = read_material({{72, "2"}, {277, "0"}, {278, "1"}, {95, "255"}, {279, "1"}, {461, "0.25"}, {96, "3"}});
  ASSERT_TRUE(m.diffuse_map.procedure.has_value());
  EXPECT_EQ(m.diffuse_map.procedure->second_color, (Slot{0, 1.0, std::nullopt}));
}

TEST(DxfMaterial, WrittenAtEachVersionComesBackTheSame) {
  Pairs body = {{2, "fired clay"}, {70, "1"}, {40, "0.8"}, {90, "-16711936"}, {71, "1"}, {91, "255"},
                {72, "1"},         {3, "brick.png"}, {73, "1"}, {42, "0.4"},      {44, "0.2"}, {76, "1"},
                {92, "65280"},     {179, "1"},       {8, "bump.png"}, {270, "4"}, {148, "0.1"}, {149, "0.3"},
                {468, "0.6"},      {93, "2"},        {94, "63"},      {282, "1"}};
  const Pairs matrix = repeated(47, "0.5", 16);
  body.insert(body.end(), matrix.begin(), matrix.end());
  const Pairs advanced = {{461, "0.9"}, {293, "1"}, {465, "2.5"}, {72, "1"}, {3, "normal.png"}, {271, "2"}};
  for (bool with_advanced : {false, true}) {
    Pairs all = body;
    if (with_advanced) all.insert(all.end(), advanced.begin(), advanced.end());
    const Material m = read_material(all);
    ASSERT_EQ(m.advanced_present, with_advanced);
    if (with_advanced) {
      EXPECT_EQ(m.normal_map.file_name, "normal.png");
      EXPECT_EQ(m.normal_map_method, 2);
    }
    const CadDocument d = read_material_document(all);
    for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1021, DwgVersion::AC1032}) {
      for (bool binary : {false, true}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(version)) + (binary ? " binary" : " text"));
        const CadDocument once = testing::write_and_read(d, version, binary);
        const Material* a = once.object(0x30) != nullptr ? once.object(0x30)->get_if<Material>() : nullptr;
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(*a == m);
      }
    }
  }
}

std::map<Handle, Material> materials_of(const CadDocument& d) {
  std::map<Handle, Material> out;
  for (const auto& [h, o] : d.objects()) {
    if (const auto* m = o.get_if<Material>()) out[h] = *m;
  }
  return out;
}

// Shared drawings go to DWG and back to DXF: the same materials with every field a
// DWG holds. The built-in materials (ByLayer, ByBlock, Global) keep only their name,
// diffuse source and channel flags there.
TEST(DxfMaterial, MaterialsReadFromDxfComeBackThroughDwg) {
  for (const char* name : {"data/dxf/generated/generated_R2018.dxf", "data/dxf/libredwg/example_2018.dxf",
                           "data/dxf/librecad/screw2012ascii.DXF"}) {
    LUMETRA_REQUIRE_SHARED(path, name);
    SCOPED_TRACE(name);
    const std::optional<CadDocument> source = testing::read_corpus_dxf(path);
    ASSERT_TRUE(source.has_value());
    const std::map<Handle, Material> materials = materials_of(*source);
    ASSERT_GE(materials.size(), 3u);
    for (DwgVersion version : {DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
      SCOPED_TRACE(static_cast<int>(version));
      const std::optional<CadDocument> through_dwg = dwg::testing::dwg_written_and_read(*source, version);
      ASSERT_TRUE(through_dwg.has_value());
      const CadDocument back = testing::write_and_read(*through_dwg, version, false);
      const std::map<Handle, Material> again = materials_of(back);
      ASSERT_EQ(again.size(), materials.size());
      for (const auto& [h, m] : materials) {
        ASSERT_EQ(again.count(h), 1u) << h;
        const Material& a = again.at(h);
        EXPECT_EQ(a.name, m.name);
        EXPECT_EQ(a.owner_handle, m.owner_handle);
        EXPECT_EQ(a.reactors, m.reactors);
        // The channel flags and the later reals are DWG fields from AC1021 on.
        if (version >= DwgVersion::AC1021) EXPECT_EQ(a.channel_flags, m.channel_flags);
        EXPECT_EQ(a.diffuse_map.source, m.diffuse_map.source);
        std::string upper = m.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "BYLAYER" || upper == "BYBLOCK" || upper == "GLOBAL") continue;
        EXPECT_EQ(a.description, m.description);
        EXPECT_EQ(a.ambient_factor, m.ambient_factor);
        EXPECT_EQ(a.diffuse_method, m.diffuse_method);
        EXPECT_EQ(a.specular_gloss, m.specular_gloss);
        EXPECT_EQ(a.opacity, m.opacity);
        if (version >= DwgVersion::AC1021) EXPECT_EQ(a.reflectivity, m.reflectivity);
        for (auto map : {&Material::diffuse_map, &Material::specular_map, &Material::reflection_map,
                         &Material::opacity_map, &Material::bump_map, &Material::refraction_map}) {
          EXPECT_EQ(a.*map, m.*map);
        }
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
