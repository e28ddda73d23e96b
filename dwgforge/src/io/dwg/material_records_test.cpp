// Material settings that a DWG keeps in the extended records of a material's extension
// dictionary reach the MATERIAL object after a DWG read as they do after a DXF read.
#include "io/dwg/material_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

using T = XRecordValue::Type;

TEST(DwgMaterialRecords, KeptXRecordPairsTypedByGroupCode) {
  UnknownObject u;
  u.handle = 0x71;
  u.owner_handle = 0x70;
  u.dxf_name = "XRECORD";
  u.raw_dxf_codes = {{330, "70"}, {100, "AcDbXrecord"}, {280, "1"}, {460, "50.0"}, {270, "2"}, {420, "16711680"},
                     {290, "1"},  {300, "map1"},        {330, "1A"}, {310, "0AFF"},  {10, "1.0"}, {20, "2.0"},
                     {30, "3.0"}, {70, "abc"},          {160, "-7"}};
  const XRecord x = typed_xrecord_of(u);
  EXPECT_EQ(x.handle, 0x71u);
  EXPECT_EQ(x.owner_handle, 0x70u);
  EXPECT_EQ(x.cloning_flag, 1);
  struct Case {
    std::int16_t code;
    T type;
  };
  const Case cases[] = {{460, T::Real},  {270, T::Integer}, {420, T::Integer}, {290, T::Integer}, {300, T::Text},
                        {330, T::Handle}, {310, T::Bytes},  {10, T::Point},    {70, T::Text},     {160, T::Integer}};
  ASSERT_EQ(x.values.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(x.values[i].code, cases[i].code) << i;
    EXPECT_EQ(x.values[i].type, cases[i].type) << cases[i].code;
  }
  EXPECT_DOUBLE_EQ(x.values[0].real, 50.0);
  EXPECT_EQ(x.values[2].integer, 16711680);
  EXPECT_EQ(x.values[3].integer, 1);
  EXPECT_EQ(x.values[4].text, "map1");
  EXPECT_EQ(x.values[5].handle, 0x1Au);
  EXPECT_EQ(x.values[6].bytes, (std::vector<std::uint8_t>{0x0A, 0xFF}));
  EXPECT_DOUBLE_EQ(x.values[7].point.z, 3.0);
  EXPECT_EQ(x.values[8].text, "abc");  // not a number: kept as its text
  EXPECT_EQ(x.values[9].integer, -7);
}

// Material 60 keeps advanced values and a checker map for its diffuse channel, material
// 64 a checker with the first colour only, material 68 no dictionary.
const io::dxf::testing::Pairs kMaterials = {
    {0, "MATERIAL"}, {5, "60"}, {102, "{ACAD_XDICTIONARY"}, {360, "61"}, {102, "}"}, {330, "C"},
    {100, "AcDbMaterial"}, {1, "Sand"},
    {0, "DICTIONARY"}, {5, "61"}, {330, "60"}, {100, "AcDbDictionary"}, {281, "1"}, {3, "AdvMaterial"},
    {350, "62"}, {3, "DIFFUSE"}, {350, "63"},
    {0, "XRECORD"}, {5, "62"}, {330, "61"}, {100, "AcDbXrecord"}, {280, "1"}, {460, "50.0"}, {464, "50.0"},
    {270, "2"}, {272, "3"}, {290, "1"},
    {0, "XRECORD"}, {5, "63"}, {330, "61"}, {100, "AcDbXrecord"}, {280, "1"}, {301, "Checker"}, {300, "map1"},
    {420, "16711680"}, {300, "MAP2"}, {420, "255"},
    {0, "MATERIAL"}, {5, "64"}, {102, "{ACAD_XDICTIONARY"}, {360, "65"}, {102, "}"}, {330, "C"},
    {100, "AcDbMaterial"}, {1, "Half"},
    {0, "DICTIONARY"}, {5, "65"}, {330, "64"}, {100, "AcDbDictionary"}, {281, "1"}, {3, "DIFFUSE"}, {350, "66"},
    {0, "XRECORD"}, {5, "66"}, {330, "65"}, {100, "AcDbXrecord"}, {280, "1"}, {301, "checker"}, {300, "map1"},
    {420, "65280"},
    {0, "MATERIAL"}, {5, "68"}, {330, "C"}, {100, "AcDbMaterial"}, {1, "Plain"},
};

TEST(DwgMaterialRecords, AdvancedValuesAndCheckerMapsAfterADwgRead) {
  CadDocument d = io::dxf::testing::read_bytes_ok(io::dxf::testing::objects_text(kMaterials));
  ASSERT_NE(d.object(0x60)->get_if<Material>(), nullptr);
  // The DWG record holds neither: drop the checker so that only the records can bring it.
  d.object_mut(0x60)->get_if<Material>()->diffuse_map = MaterialMap{};
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(d, v);
    ASSERT_TRUE(back);
    const Material* m = back->object(0x60)->get_if<Material>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "Sand");
    EXPECT_EQ(m->xdictionary_handle, std::optional<Handle>(0x61));
    EXPECT_TRUE(m->advanced_present);
    EXPECT_DOUBLE_EQ(m->color_bleed_scale, 0.5);  // 460 in percent
    EXPECT_DOUBLE_EQ(m->luminance, 50.0);         // 464 as it stands
    EXPECT_EQ(m->luminance_mode, 2);
    EXPECT_EQ(m->global_illumination_mode, 3);
    EXPECT_TRUE(m->two_sided);
    EXPECT_EQ(m->diffuse_map.source, 2);
    ASSERT_TRUE(m->diffuse_map.procedure);
    EXPECT_EQ(m->diffuse_map.procedure->first_color.color, std::optional<std::uint32_t>(16711680));
    EXPECT_EQ(m->diffuse_map.procedure->second_color.color, std::optional<std::uint32_t>(255));
    const XRecord* adv = back->object(0x62)->get_if<XRecord>();
    ASSERT_NE(adv, nullptr);
    EXPECT_EQ(adv->name, "AdvMaterial");

    // One colour only: the channel stays as it was.
    const Material* half = back->object(0x64)->get_if<Material>();
    ASSERT_NE(half, nullptr);
    EXPECT_FALSE(half->advanced_present);
    EXPECT_NE(half->diffuse_map.source, 2);
    // Without a dictionary the material stays as the read kept it.
    EXPECT_NE(back->object(0x68)->get_if<UnknownObject>(), nullptr);

    // Written as DXF, the values are the material's own pairs, as from the DXF read.
    auto text = io::dxf::write_dxf_bytes(*back, {});
    ASSERT_EQ(text.index(), 0u);
    const CadDocument again = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
    const Material* a = again.object(0x60)->get_if<Material>();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->advanced_present);
    EXPECT_DOUBLE_EQ(a->color_bleed_scale, 0.5);
    EXPECT_EQ(a->diffuse_map.procedure, m->diffuse_map.procedure);
  }
}

// LibreDWG's example drawing (data/dwg/SOURCES.md, item 3): material 765 keeps its
// advanced values in the ADVMATERIAL record 767, as its DXF twin spells them (460 to
// 463 at 100.0, 290 1, 270 1, 272 3, 273 3); the DWG read gives the twin's values.
TEST(DwgMaterialRecords, LibreDwgExampleMaterialAsItsTwin) {
  for (const char* version : {"2000", "2018"}) {
    SCOPED_TRACE(version);
    const testing::Twins twins = testing::example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared data not present";
    ASSERT_TRUE(twins.dwg && twins.dxf);
    const Material* m = twins.dwg->object(0x765) ? twins.dwg->object(0x765)->get_if<Material>() : nullptr;
    const Material* t = twins.dxf->object(0x765) ? twins.dxf->object(0x765)->get_if<Material>() : nullptr;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->advanced_present);
    EXPECT_EQ(m->advanced_present, t->advanced_present);
    EXPECT_EQ(std::tie(m->two_sided, m->anonymous, m->luminance_mode, m->global_illumination_mode, m->final_gather_mode),
              std::tie(t->two_sided, t->anonymous, t->luminance_mode, t->global_illumination_mode, t->final_gather_mode));
    EXPECT_DOUBLE_EQ(m->color_bleed_scale, t->color_bleed_scale);
    EXPECT_DOUBLE_EQ(m->indirect_bump_scale, t->indirect_bump_scale);
    EXPECT_DOUBLE_EQ(m->reflectance_scale, t->reflectance_scale);
    EXPECT_DOUBLE_EQ(m->transmittance_scale, t->transmittance_scale);
    EXPECT_DOUBLE_EQ(m->luminance, t->luminance);
    EXPECT_EQ(m->name, t->name);
    const XRecord* x = twins.dwg->object(0x767) ? twins.dwg->object(0x767)->get_if<XRecord>() : nullptr;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, "ADVMATERIAL");
  }
}

// libredwg's 2018/Leader.dwg (data/dwg/SOURCES.md) and its DXF twin: the material
// "Global" (98) scales its diffuse, reflection, opacity and bump maps by 0.0208, which
// the twin writes as its 43, 49, 142 and 144 groups. DWG to DXF keeps those matrices,
// and leaves out the identity ones, as the twin does.
TEST(DwgMaterialRecords, GlobalMaterialKeepsItsMapTransforms) {
  LUMETRA_REQUIRE_SHARED(dwg_file, "data/dwg/libredwg/2018/Leader.dwg");
  LUMETRA_REQUIRE_SHARED(dxf_file, "data/dwg/libredwg/2018/Leader.dxf");
  const std::optional<CadDocument> dwg = testing::read_dwg_file(dwg_file);
  ASSERT_TRUE(dwg.has_value());
  auto text = io::dxf::write_dxf_bytes(*dwg, {});
  ASSERT_EQ(text.index(), 0u);
  const CadDocument ours = io::dxf::testing::read_bytes_ok(std::get<std::string>(text));
  std::ifstream in(dxf_file, std::ios::binary);
  const CadDocument twin = io::dxf::testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
  const CadObject* a = ours.object(0x98);
  const CadObject* b = twin.object(0x98);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  const Material* m = a->get_if<Material>();
  const Material* t = b->get_if<Material>();
  ASSERT_TRUE(m != nullptr && t != nullptr);
  EXPECT_EQ(m->name, "Global");
  EXPECT_NEAR(t->diffuse_map.matrix[0], 0.0208, 1e-9);
  for (const auto& [mine, theirs] : {std::pair{&m->diffuse_map, &t->diffuse_map}, {&m->specular_map, &t->specular_map},
                                     {&m->reflection_map, &t->reflection_map}, {&m->opacity_map, &t->opacity_map},
                                     {&m->bump_map, &t->bump_map}, {&m->refraction_map, &t->refraction_map}}) {
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(mine->matrix[i], theirs->matrix[i]) << i;
  }
  EXPECT_EQ(m->channel_flags, t->channel_flags);
}

}  // namespace
}  // namespace dwgforge::io::dwg
