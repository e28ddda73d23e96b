// Names and paths that a DWG keeps only in the records referring to an object reach the
// object after a DWG read: group and extended record names from their dictionary
// entries, image paths from their definitions, BLOCK entities from their records.
#include "io/dwg/referenced_names.h"

#include <gtest/gtest.h>

#include <string>

#include "entities/entity.h"
#include "io/dwg/material_records.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"

namespace dwgforge::io::dwg {
namespace {

// A group "Walls" of one line, an extended record "Notes" under the root dictionary and
// an image whose definition names its file.
std::string named_records_text() {
  std::string t = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  t += "0\nLINE\n5\n40\n100\nAcDbEntity\n8\n0\n100\nAcDbLine\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n";
  t += "0\nIMAGE\n5\n41\n100\nAcDbEntity\n8\n0\n100\nAcDbRasterImage\n90\n0\n10\n0\n20\n0\n30\n0\n11\n0.01\n21\n0\n31\n0\n"
       "12\n0\n22\n0.01\n32\n0\n13\n640\n23\n480\n340\n52\n70\n7\n280\n0\n281\n50\n282\n50\n283\n0\n";
  t += "0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  t += "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n3\nACAD_GROUP\n350\nD\n3\nNotes\n350\n51\n"
       "3\nACAD_IMAGE_DICT\n350\n53\n";
  t += "0\nDICTIONARY\n5\nD\n330\nC\n100\nAcDbDictionary\n281\n1\n3\nWalls\n350\n50\n";
  t += "0\nGROUP\n5\n50\n330\nD\n100\nAcDbGroup\n300\nouter walls\n70\n0\n71\n1\n340\n40\n";
  t += "0\nXRECORD\n5\n51\n330\nC\n100\nAcDbXrecord\n280\n1\n1\nkept note\n40\n2.5\n";
  t += "0\nDICTIONARY\n5\n53\n330\nC\n100\nAcDbDictionary\n281\n1\n3\northo\n350\n52\n";
  t += "0\nIMAGEDEF\n5\n52\n330\n53\n100\nAcDbRasterImageDef\n90\n0\n1\nphotos/ortho.tif\n10\n640\n20\n480\n"
       "11\n0.01\n21\n0.01\n280\n1\n281\n0\n";
  return t + "0\nENDSEC\n0\nEOF\n";
}

TEST(DwgReferencedNames, GroupXRecordAndImagePathAfterADwgRead) {
  const CadDocument d = io::dxf::testing::read_bytes_ok(named_records_text());
  ASSERT_NE(d.entity(0x41), nullptr);
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(dwg_version_code(v));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(d, v);
    ASSERT_TRUE(back);
    const CadObject* group = back->object(0x50);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->get_if<Group>(), nullptr);
    EXPECT_EQ(group->get_if<Group>()->name, "Walls");
    EXPECT_EQ(group->get_if<Group>()->description, "outer walls");
    EXPECT_EQ(group->get_if<Group>()->entities, std::vector<Handle>{0x40});
    // The material records' reading types the extended records it needs; typed, one
    // takes its entry's name.
    CadDocument typed = *back;
    XRecord x = typed_xrecord_of(*typed.object(0x51)->get_if<UnknownObject>());
    typed.set_object(0x51, x);
    copy_referenced_names(typed);
    EXPECT_EQ(typed.object(0x51)->get_if<XRecord>()->name, "Notes");
    const Entity* image = back->entity(0x41);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->get_if<RasterImage>(), nullptr);
    EXPECT_EQ(image->get_if<RasterImage>()->file_path, "photos/ortho.tif");
  }
}

// A drawing whose block record "Door" (base point 2,3) names the BLOCK entity 0x31,
// beside a BLOCK entity 0x35 no record names; both entities as given.
CadDocument door_record_with(Block named, Block loose) {
  CadDocument d;
  BlockRecord r;
  r.name = "Door";
  r.handle = 0x30;
  r.block_entity_handle = 0x31;
  r.base_point = {2, 3, 0};
  d.block_records.insert(r);
  named.common.handle = 0x31;
  loose.common.handle = 0x35;
  d.add_entity(Entity(std::move(named)));
  d.add_entity(Entity(std::move(loose)));
  return d;
}

// A BLOCK entity left with another name and base point than its record takes the
// record's; one no record names keeps its own.
TEST(DwgReferencedNames, BlockEntitiesTakeTheirRecordsNameAndBasePoint) {
  Block named, loose;
  named.name = "*U1";
  loose.name = "Window";
  loose.base_point = {7, 7, 0};
  CadDocument d = door_record_with(named, loose);
  take_block_entities_from_records(d);
  const Block* b = d.entity(0x31)->get_if<Block>();
  EXPECT_EQ(b->name, "Door");
  EXPECT_EQ(b->base_point, (Vector3{2, 3, 0}));
  EXPECT_EQ(d.entity(0x35)->get_if<Block>()->name, "Window");
  EXPECT_EQ(d.entity(0x35)->get_if<Block>()->base_point, (Vector3{7, 7, 0}));
}

// A BLOCK entity a record names is changed from the record even when it already
// agrees with it: its stored record goes, so the written entity is the one the
// document holds. One no record names keeps its stored record.
TEST(DwgReferencedNames, BlockEntitiesTheRecordsNameLoseTheirStoredRecords) {
  Block named, loose;
  named.name = "Door";
  named.base_point = {2, 3, 0};
  loose.name = "Window";
  for (Block* b : {&named, &loose}) b->common.set_raw_record(std::make_shared<RawRecord>(RawRecord{{1, 2}, 0, DwgVersion::AC1015}));
  CadDocument d = door_record_with(named, loose);
  take_block_entities_from_records(d);
  EXPECT_EQ(d.entity(0x31)->common().raw_record(), nullptr);
  EXPECT_EQ(d.entity(0x31)->get_if<Block>()->name, "Door");
  EXPECT_NE(d.entity(0x35)->common().raw_record(), nullptr);
}

// LibreDWG's 2018 Leader drawing and its companion DXF (data/dwg/SOURCES.md, item 3):
// the DWG read gives every image the file path the twin's read gives it.
TEST(DwgReferencedNames, LeaderImagesTakeTheirTwinsPaths) {
  const auto dwg = lumetra::testing::SharedFile("data/dwg/libredwg/2018/Leader.dwg");
  const auto dxf = lumetra::testing::SharedFile("data/dwg/libredwg/2018/Leader.dxf");
  if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared data not present";
  const std::optional<CadDocument> read = testing::read_dwg_file(dwg);
  const std::optional<CadDocument> twin = io::dxf::testing::read_corpus_dxf(dxf);
  ASSERT_TRUE(read && twin);
  std::size_t images = 0;
  for (std::size_t i = 0; i < twin->entity_count(); ++i) {
    const RasterImage* t = twin->entity_at(i).get_if<RasterImage>();
    if (t == nullptr) continue;
    ++images;
    const Entity* e = read->entity(t->common.handle);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->get_if<RasterImage>(), nullptr);
    EXPECT_FALSE(t->file_path.empty());
    EXPECT_EQ(e->get_if<RasterImage>()->file_path, t->file_path);
  }
  EXPECT_GT(images, 0u);
}

}  // namespace
}  // namespace dwgforge::io::dwg
