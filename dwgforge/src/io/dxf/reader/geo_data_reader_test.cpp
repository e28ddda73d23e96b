// Geographic data read from DXF (mesh points and faces only when complete, the
// definition joined from its pieces, the further block), written back at each
// version, and through DWG.
#include <gtest/gtest.h>

#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/writer_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

// Gives the object handle "30", which is hexadecimal, so the tests look it up as 0x30. The body
// pairs follow in the order given, which matters because repeated codes are read by position.
CadDocument read_geo_document(const Pairs& body) {
  Pairs objects = {{0, "GEODATA"}, {5, "30"}};
  objects.insert(objects.end(), body.begin(), body.end());
  return testing::read_bytes_ok(testing::objects_text(objects));
}

// A missing object or one of another type records a failure and yields a default GeoData, so the
// caller's later checks still run and no null pointer is followed.
GeoData read_geo(const Pairs& body) {
  const CadDocument d = read_geo_document(body);
  const CadObject* o = d.object(0x30);
  const GeoData* g = o != nullptr ? o->get_if<GeoData>() : nullptr;
  EXPECT_NE(g, nullptr);
  return g != nullptr ? *g : GeoData{};
}

TEST(DxfGeoData, DefaultsAndHandles) {
  // With no pairs in the body the record shows its defaults. A missing 90 therefore means version
  // 2.
  GeoData g = read_geo({});
  EXPECT_EQ(g.version, 2);
  EXPECT_EQ(g.horizontal_unit_scale, 1.0);
  EXPECT_EQ(g.user_scale_factor, 1.0);
  EXPECT_EQ(g.up_direction, (Vector3{0, 0, 0}));
  EXPECT_TRUE(g.mesh_points.empty());

  // The 330 between the reactor braces is a reactor. Of the two after the closing brace, the first
  // is the owner and the second the host block. The 360 stands outside any dictionary group and
  // sets nothing there.
  g = read_geo({{102, "{ACAD_REACTORS"}, {330, "1A"}, {102, "}"}, {330, "1B"}, {330, "1C"}, {360, "2A"}});
  EXPECT_EQ(g.reactors, std::vector<Handle>{0x1A});
  EXPECT_EQ(g.owner_handle, 0x1Bu);
  EXPECT_EQ(g.host_block, 0x1Cu);
  EXPECT_FALSE(g.xdictionary_handle.has_value());  // no extension-dictionary group before it
  // "zz" is not a hexadecimal number, yet it still uses up the owner's turn: the owner stays 0 and
  // the following "1C" does not move up to take its place.
  EXPECT_EQ(read_geo({{330, "zz"}, {330, "1C"}}).owner_handle, 0u);
  // The flag is set by a 5, so a reader that accepted only 1 would fail here.
  EXPECT_TRUE(read_geo({{294, "5"}}).sea_level_correction);
}

TEST(DxfGeoData, MeshPointsAndFacesNeedAllTheirPairs) {
  // The first four pairs make one point, (1,2) to (3,4). The second run goes from 13 straight to
  // 14, and the 23 that comes late does not repair it. Likewise 97, 98, 99 make a face, while the
  // closing 97, 99 lacks its 98 and adds none.
  GeoData g = read_geo({{13, "1.0"}, {23, "2.0"}, {14, "3.0"}, {24, "4.0"}, {13, "1.0"}, {14, "3.0"}, {24, "4.0"},
                        {23, "2.0"}, {24, "5.0"}, {97, "0"}, {98, "1"}, {99, "2"}, {97, "0"}, {99, "2"}});
  ASSERT_EQ(g.mesh_points.size(), 1u);
  EXPECT_EQ(g.mesh_points[0], (GeoMeshPoint{{1, 2}, {3, 4}}));
  ASSERT_EQ(g.mesh_faces.size(), 1u);
  EXPECT_EQ(g.mesh_faces[0], (std::array<std::int32_t, 3>{0, 1, 2}));

  // Inside the further block a 14 is its value, not a mesh value; outside, a 15 is dropped.
  g = read_geo({{15, "9.0"}, {3, "CIVIL3D_DATA_BEGIN"}, {14, "7.5"}, {93, "4"}, {292, "1"}, {4, "CIVIL3D_DATA_END"},
                {13, "1.0"}, {23, "2.0"}, {14, "3.0"}, {24, "4.0"}});
  ASSERT_TRUE(g.civil_block.has_value());
  EXPECT_EQ(g.civil_block->reals[0], 7.5);
  // No pair supplies this real, so it keeps zero. The single 14 in the block fills only the first
  // slot.
  EXPECT_EQ(g.civil_block->reals[2], 0.0);
  EXPECT_EQ(g.civil_block->integers[0], 4);
  EXPECT_TRUE(g.civil_block->flags[0]);
  // The four pairs after the end marker still form a point, so the end of the block returns the
  // codes 13, 23, 14 and 24 to the mesh.
  EXPECT_EQ(g.mesh_points.size(), 1u);
}

TEST(DxfGeoData, DefinitionJoinsItsPieces) {
  // The 301 and 303 texts are joined in file order, whichever code comes first.
  EXPECT_EQ(read_geo({{90, "2"}, {301, "A"}, {303, "B"}, {303, "C"}}).coordinate_system, "ABC");
  // Drawing programs write the continuations first and close with the 301.
  EXPECT_EQ(read_geo({{303, "<a>"}, {303, "<b>"}, {301, "</a>"}}).coordinate_system, "<a><b></a>");
  // At version 1 a 303 after the 301 is a separate legacy text and must not be appended to the
  // definition.
  const GeoData v1 = read_geo({{90, "1"}, {301, "A"}, {303, "B"}});
  EXPECT_EQ(v1.coordinate_system, "A");
  EXPECT_EQ(v1.legacy_tag_1, "B");
}

// The oldest layout ends with its civil block, which repeats the scale estimation and
// sea level groups, and has its second legacy text; a later layout has neither.
TEST(DxfGeoData, CivilBlockAndLegacyTextsByLayout) {
  for (const char* version : {"1", "2"}) {
    SCOPED_TRACE(version);
    const bool oldest = std::string(version) == "1";
    // Each of these values is given once and the body holds no civil block, so a second copy in
    // the output can only come from the block the writer adds.
    const CadDocument d = read_geo_document({{90, version}, {95, "2"}, {141, "0.5"}, {143, "7.0"}});
    auto bytes = write_dxf_bytes(d, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::vector<std::string> all = testing::groups_of(std::get<std::string>(bytes));
    const auto from = std::find(all.begin(), all.end(), "0 GEODATA");
    ASSERT_NE(from, all.end());
    // The search starts one past the object's own "0 GEODATA", which would otherwise match at
    // once. The slice ends at the next code 0, so groups of other objects cannot change the
    // counts.
    const auto to = std::find_if(from + 1, all.end(), [](const std::string& g) { return g.rfind("0 ", 0) == 0; });
    const std::vector<std::string> g(from, to);
    auto count = [&](const std::string& s) { return std::count(g.begin(), g.end(), s); };
    EXPECT_EQ(count("3 CIVIL3D_DATA_BEGIN"), oldest ? 1 : 0);
    EXPECT_EQ(count("95 2"), oldest ? 2 : 1);
    EXPECT_EQ(count("141 0.5"), oldest ? 2 : 1);
    EXPECT_EQ(count("143 7.0"), oldest ? 2 : 1);
    // The 304 text may be empty, so a bare "304" counts as well as "304 " followed by text.
    EXPECT_EQ(std::count_if(g.begin(), g.end(), [](const std::string& x) { return x.rfind("304 ", 0) == 0 || x == "304"; }),
              oldest ? 1 : 0);
    const CadDocument back = testing::read_bytes_ok(std::get<std::string>(bytes));
    const GeoData* again = back.object(0x30) != nullptr ? back.object(0x30)->get_if<GeoData>() : nullptr;
    ASSERT_NE(again, nullptr);
    // For the oldest layout these groups now stand in the file twice, and reading both copies must
    // still give the single values that were written.
    EXPECT_EQ(again->scale_estimation, 2);
    EXPECT_EQ(again->user_scale_factor, 0.5);
    EXPECT_EQ(again->projection_radius, 7.0);
    EXPECT_EQ(again->civil_block.has_value(), oldest);
  }
}

TEST(DxfGeoData, WrittenAtEachVersionComesBackTheSame) {
  const std::string long_definition(700, 'x');
  // This number is the layout of the record (its 90), separate from the drawing version chosen
  // below. Each layout is written six times, for three drawing versions in text and binary, which
  // makes twelve round trips.
  for (const char* version_text : {"1", "3"}) {
    const Pairs body = {{90, version_text},  {330, "C"},       {330, "1F"},   {70, "1"},     {10, "23448.1"},
                        {20, "4967.09"},     {11, "530207.5"}, {21, "179366.7"}, {40, "0.0254"}, {91, "1"},
                        {230, "1.0"},        {12, "-0.53"},    {22, "0.848"}, {95, "1"},     {143, "6392485.3"},
                        {303, long_definition}, {301, "end"}, {303, "v1"}, {302, "<georss/>"}, {305, "from"},
                        {13, "1.0"},         {23, "2.0"},      {14, "3.0"},   {24, "4.0"},   {97, "0"},
                        {98, "0"},           {99, "0"},        {3, "CIVIL3D_DATA_BEGIN"}, {140, "2.5"},
                        {293, "1"},          {4, "CIVIL3D_DATA_END"}};
    const CadDocument d = read_geo_document(body);
    // The pointer refers into the document declared just above, so it is valid only within this
    // pass of the loop.
    const GeoData* g = d.object(0x30) != nullptr ? d.object(0x30)->get_if<GeoData>() : nullptr;
    ASSERT_NE(g, nullptr);
    for (DwgVersion version : {DwgVersion::AC1021, DwgVersion::AC1024, DwgVersion::AC1032}) {
      for (bool binary : {false, true}) {
        SCOPED_TRACE(std::string(version_text) + " " + std::to_string(static_cast<int>(version)) +
                     (binary ? " binary" : " text"));
        const CadDocument once = testing::write_and_read(d, version, binary);
        const GeoData* a = once.object(0x30) != nullptr ? once.object(0x30)->get_if<GeoData>() : nullptr;
        ASSERT_NE(a, nullptr);
        // The whole record is compared, so a field lost in writing or reading fails here without
        // being named.
        EXPECT_TRUE(*a == *g);
      }
    }
  }
}

// The georeferenced drawing to DWG and back: the same place, definition and mesh.
TEST(DxfGeoData, GeoDataReadFromDxfComesBackThroughDwg) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/houses_of_parliament_georeferenced.dxf");
  const std::optional<CadDocument> source = testing::read_corpus_dxf(path);
  ASSERT_TRUE(source.has_value());
  const GeoData* g = nullptr;
  // If the drawing held several such objects, the last one visited would be used. The pointer
  // stays good because the source document lives to the end of the test.
  for (const auto& [h, o] : source->objects()) {
    if (const auto* x = o.get_if<GeoData>()) g = x;
  }
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->coordinate_system.size(), 5000u);
  // A definition that begins with the XML declaration shows that its first piece was put first
  // when the pieces were joined.
  EXPECT_EQ(g->coordinate_system.rfind("<?xml", 0), 0u);
  EXPECT_FALSE(g->mesh_points.empty());
  for (DwgVersion version : {DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::optional<CadDocument> through_dwg = dwg::testing::dwg_written_and_read(*source, version);
    ASSERT_TRUE(through_dwg.has_value());
    // The document read from DWG is written as DXF and read once more, so a loss in either format
    // shows up in the checks below.
    const CadDocument back = testing::write_and_read(*through_dwg, version, false);
    // The lookup uses the handle from the source document, so the handle itself must survive both
    // trips.
    const CadObject* o = back.object(g->handle);
    const GeoData* a = o != nullptr ? o->get_if<GeoData>() : nullptr;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->coordinate_system, g->coordinate_system);
    EXPECT_EQ(a->design_point, g->design_point);
    EXPECT_EQ(a->reference_point, g->reference_point);
    EXPECT_EQ(a->north_direction, g->north_direction);
    EXPECT_EQ(a->host_block, g->host_block);
    EXPECT_EQ(a->geo_rss_tag, g->geo_rss_tag);
    EXPECT_EQ(a->mesh_points, g->mesh_points);
    EXPECT_EQ(a->mesh_faces, g->mesh_faces);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
