/*
 * Feeds short lists of pairs to the block section reader and checks what ends up in the document.
 * Each test writes its pairs as DXF text, opens that text as a stream and reads it as if the BLOCK
 * pair had just been taken. The assertions then look at the block records, the entity list and the
 * handle counters. Several tests read more than once into the same document, so later steps depend
 * on what earlier ones stored.
 */
#include <gtest/gtest.h>

#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

using testing::Pairs;

// Values are written exactly as given, so a blank or a sign in a test value reaches the reader:
// {5, " 2F"} becomes "5\n 2F\n".
std::string pairs_text(const Pairs& pairs) {
  std::string bytes;
  for (const auto& [c, v] : pairs) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes;
}

// One block definition read into `doc`, the stream placed after the BLOCK pair.
std::variant<bool, CadError> read_block(CadDocument& doc, const Pairs& after_block) {
  // EXPECT is used because GoogleTest's ASSERT macros need a function that returns void. If the
  // open failed, std::get below would throw.
  auto opened = open_dxf_stream(pairs_text(after_block));
  EXPECT_TRUE(std::holds_alternative<DxfStream>(opened));
  return read_dxf_blocks(*std::get<DxfStream>(opened).reader, doc);
}

// False both for an error and for a read that ended without a finished block; a test that must
// tell them apart inspects the variant itself.
bool stored(const std::variant<bool, CadError>& r) { return std::holds_alternative<bool>(r) && std::get<bool>(r); }

TEST(DxfBlockDefinition, HandlesBasePointAndFlags) {
  CadDocument doc;
  // The two counters start apart so that the handles given out show which one was used.
  doc.header.handseed = 0x30;
  doc.next_handle = 0x2A;
  // The pairs leave out 20, the y of the base point. The flags 13 are 1 + 4 + 8, so the bit of
  // value 2 is clear.
  ASSERT_TRUE(stored(read_block(doc, {{2, "DOOR"}, {10, "1"}, {30, "3"}, {70, "13"}, {5, " 2F"},
                                      {0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                                      {0, "ENDBLK"}, {5, "+2E"}, {0, "ENDSEC"}})));
  // Found in lower case although stored as DOOR: the lookup ignores case.
  const BlockRecord* rec = doc.block_records.get("door");
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->entity_handles.size(), 1u);
  EXPECT_EQ(rec->entity_handles[0], 0x30u) << "the larger of the two counters";
  EXPECT_EQ(rec->handle, 0x31u) << "a new record takes its handle after the entities'";
  // Two handles were given out, 0x30 and 0x31, so both counters must now stand at 0x32.
  EXPECT_EQ(doc.header.handseed, 0x32u);
  EXPECT_EQ(doc.next_handle, 0x32u);
  EXPECT_EQ(rec->base_point, (Vector3{0, 0, 0})) << "no y: the base point stays at the origin";
  EXPECT_TRUE(rec->is_anonymous);
  EXPECT_FALSE(rec->has_attributes);
  EXPECT_TRUE(rec->is_xref);
  EXPECT_TRUE(rec->is_xref_overlay);
  EXPECT_EQ(rec->block_entity_handle, kNoHandle) << "a handle with a leading blank is none";
  EXPECT_EQ(rec->block_end_handle, 0x2Eu);

  // Flag 16 sets none of the four properties checked below, and "2G" is not hexadecimal, so no
  // handle results.
  ASSERT_TRUE(stored(read_block(doc, {{2, "DOOR"}, {10, "1"}, {20, "2"}, {70, "16"}, {5, "2G"},
                                      {0, "ENDBLK"}, {0, "ENDSEC"}})));
  rec = doc.block_records.get("DOOR");
  EXPECT_TRUE(rec->entity_handles.empty()) << "the second definition's handles replace the first's";
  EXPECT_EQ(rec->base_point, (Vector3{1, 2, 0}));
  EXPECT_FALSE(rec->is_anonymous || rec->has_attributes || rec->is_xref || rec->is_xref_overlay);
  EXPECT_EQ(rec->block_entity_handle, kNoHandle);
  EXPECT_EQ(doc.entity_count(), 1u) << "the first definition's line stays in the entity list";
}

TEST(DxfBlockDefinition, EarlySpaceNamesAndSecondNames) {
  CadDocument doc;
  // The record exists beforehand under its own spelling; the reads below must fill it in and leave
  // its name alone.
  doc.block_records.insert(BlockRecord{.name = "*MODEL_SPACE", .handle = 0x1F});
  ASSERT_TRUE(stored(read_block(doc, {{2, "$MODEL_SPACE"}, {5, "20"}, {0, "ENDBLK"}, {0, "EOF"}})));
  EXPECT_EQ(doc.block_records.get("*Model_Space")->block_entity_handle, 0x20u);
  EXPECT_EQ(doc.block_records.get("*Model_Space")->name, "*MODEL_SPACE");
  ASSERT_TRUE(stored(read_block(doc, {{2, "$MODEL_SPACE"}, {3, "*model_space"}, {5, "21"}, {0, "ENDBLK"}})));
  EXPECT_EQ(doc.block_records.get("*Model_Space")->block_entity_handle, 0x21u);

  // Unlike $MODEL_SPACE above, this spelling is filed under itself.
  ASSERT_TRUE(stored(read_block(doc, {{2, "$Paper_Space"}, {0, "ENDBLK"}})));
  ASSERT_NE(doc.block_records.get("$Paper_Space"), nullptr);
  EXPECT_EQ(doc.block_records.get("$Paper_Space")->name, "$Paper_Space");
  // With no code 2 the name comes from code 3 alone.
  ASSERT_TRUE(stored(read_block(doc, {{3, "WINDOW"}, {0, "ENDBLK"}})));
  EXPECT_NE(doc.block_records.get("WINDOW"), nullptr);
}

TEST(DxfBlockDefinition, UnfinishedOrFailingBlocksLeaveTheDocument) {
  CadDocument doc;
  doc.header.handseed = 0x40;
  // No ENDBLK: the records met on the way belong to the block, and nothing is filed.
  auto open = read_block(doc, {{2, "OPEN"}, {0, "LINE"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"},
                               {0, "EOF"}});
  // The result must be a plain false, not an error.
  ASSERT_TRUE(std::holds_alternative<bool>(open));
  EXPECT_FALSE(std::get<bool>(open));
  EXPECT_EQ(doc.block_records.get("OPEN"), nullptr);
  EXPECT_EQ(doc.entity_count(), 0u);
  EXPECT_EQ(doc.header.handseed, 0x40u);
  // A malformed code inside an entity: the error comes back and nothing is filed.
  auto opened = open_dxf_stream("2\nBAD\n0\nLINE\n10\n1\n0\nCIRCLE\n10\n1.0\nxx\n0\nENDBLK\n");
  ASSERT_TRUE(std::holds_alternative<DxfStream>(opened));
  auto failed = read_dxf_blocks(*std::get<DxfStream>(opened).reader, doc);
  EXPECT_TRUE(std::holds_alternative<CadError>(failed));
  EXPECT_EQ(doc.block_records.get("BAD"), nullptr);
  // The LINE was already complete when the bad code "xx" was met, so this also shows that finished
  // entities are held back.
  EXPECT_EQ(doc.entity_count(), 0u);
  EXPECT_EQ(doc.header.handseed, 0x40u);
  // A SEQEND of no polyline is skipped with its pairs, and a stray pair between two
  // entities is dropped.
  ASSERT_TRUE(stored(read_block(doc, {{2, "SEQ"}, {8, "L"}, {62, "1"}, {0, "POINT"}, {0, "SEQEND"}, {8, "0"},
                                      {0, "POINT"}, {0, "ENDBLK"}})));
  EXPECT_EQ(doc.block_records.get("SEQ")->entity_handles.size(), 2u);
}


// Inside a block a record name picks its reader by exact spelling; a name no reader
// serves is kept whole as an unknown entity under that name, without a report.
TEST(DxfBlockDefinition, RecordNamesPickTheirKinds) {
  // The position in this list gives each entity its handle, 0x50 + i, and the checks below use the
  // same positions, so a new name belongs at the end.
  const std::vector<std::string> names = {"3DLINE", "Line", "TRACE", "SOLID", "ACIDBLOCKREFERENCE",
                                          "ACDBVIEWREPBLOCKREFERENCE", "MPOLYGON", "XLINE", "RAY", "REGION",
                                          "BODY", "", "format"};
  Pairs pairs = {{2, "KINDS"}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    pairs.push_back({0, names[i]});
    pairs.push_back({5, handle_hex(Handle(0x50 + i))});
  }
  pairs.push_back({0, "ENDBLK"});
  CadDocument doc;
  ASSERT_TRUE(stored(read_block(doc, pairs)));
  // A missing entity is reported and replaced by a Point, which none of the checks below accept,
  // so the test goes on without a null dereference.
  auto at = [&](std::size_t i) -> const Entity& {
    const Entity* e = doc.entity(Handle(0x50 + i));
    EXPECT_NE(e, nullptr) << names[i];
    static const Entity none{Point{}};
    return e != nullptr ? *e : none;
  };
  EXPECT_NE(at(0).get_if<Line>(), nullptr);
  for (std::size_t i : {1u, 11u, 12u}) {
    const auto* u = at(i).get_if<UnknownEntity>();
    ASSERT_NE(u, nullptr) << names[i];
    EXPECT_EQ(u->dxf_name, names[i]);
  }
  ASSERT_NE(at(2).get_if<Solid>(), nullptr);
  EXPECT_TRUE(at(2).get_if<Solid>()->is_trace);
  ASSERT_NE(at(3).get_if<Solid>(), nullptr);
  EXPECT_FALSE(at(3).get_if<Solid>()->is_trace);
  EXPECT_NE(at(4).get_if<Insert>(), nullptr);
  EXPECT_NE(at(5).get_if<Insert>(), nullptr);
  ASSERT_NE(at(6).get_if<Hatch>(), nullptr);
  EXPECT_TRUE(at(6).get_if<Hatch>()->is_mpolygon);
  EXPECT_NE(at(7).get_if<XLine>(), nullptr);
  EXPECT_NE(at(8).get_if<Ray>(), nullptr);
  EXPECT_NE(at(9).get_if<Region>(), nullptr);
  EXPECT_NE(at(10).get_if<Body>(), nullptr);
  EXPECT_TRUE(doc.notifications.entries().empty());
}

}  // namespace
}  // namespace dwgforge::io::dxf
