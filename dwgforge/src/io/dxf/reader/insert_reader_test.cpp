/*
 * Checks the block reader at two levels: whole ENTITIES sections read through read_dxf_file, where
 * the entity count shows which ATTRIBs were absorbed and which stand alone, and single records
 * given straight to read_insert. The cases cover attribute sequences with and without SEQEND, the
 * switching of 330 between owner and view representation handle, and input that is cut off or
 * malformed.
 */
#include "io/dxf/reader/insert_reader.h"

#include <gtest/gtest.h>

#include "entities/entity.h"
#include "io/dxf/reader/dxf_reader.h"

namespace dwgforge::io::dxf {
namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

// Wraps the pairs in an ENTITIES section and reads it as a document. With `complete` false the
// ENDSEC and EOF are left off, so the text ends right after the last given pair.
std::variant<CadDocument, CadError> read_insert_reader(const Pairs& entities, bool complete = true) {
  std::string bytes = "0\nSECTION\n2\nENTITIES\n";
  for (const auto& [c, v] : entities) bytes += std::to_string(c) + "\n" + v + "\n";
  if (complete) bytes += "0\nENDSEC\n0\nEOF\n";
  auto opened = open_dxf_stream(bytes);
  if (auto* e = std::get_if<CadError>(&opened)) return *e;
  return read_dxf_file(std::move(std::get<DxfStream>(opened)));
}

TEST(InsertReader, AttributesFollowUntilSequenceEndOrTheNextEntity) {
  auto r = read_insert_reader({{0, "INSERT"}, {2, " Door "}, {66, "1"}, {10, "1.0"}, {30, "3.0"}, {41, "0.0"}, {42, "-1e-13"},
                 {43, "-2.0"}, {70, "-3"}, {71, "4"}, {50, "90.0"}, {420, "255"}, {62, "1"}, {330, "1F"},
                 {100, "AcDbViewRepBlockReference"}, {330, "1A"},
                 {0, "ATTRIB"}, {2, "A"}, {0, " attrib "}, {2, "B"}, {0, "SEQEND"}, {5, "99"},
                 {0, "INSERT"}, {66, "1"}, {100, "AcDbViewRepBlockReference"}, {100, "AcDbBlockReference"},
                 {330, "2B"}, {0, "ATTRIB"}, {2, "C"},
                 {0, "CIRCLE"},                                        // no SEQEND
                 {0, "INSERT"}, {0, "ATTRIB"}, {2, "D"}, {0, "SEQEND"}});  // no 66: separate entities
  ASSERT_TRUE(std::holds_alternative<CadDocument>(r)) << format_error(std::get<CadError>(r));
  const CadDocument& d = std::get<CadDocument>(r);
  // Two block references with their attributes inside, the circle, the third block reference and
  // its loose ATTRIB make five; the SEQEND records count for nothing.
  ASSERT_EQ(d.entity_count(), 5u);
  const auto* a = d.entity_at(0).get_if<Insert>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->block_name, " Door ");
  EXPECT_EQ(a->insert_point, (Vector3{}));  // no 20
  EXPECT_EQ(a->x_scale, 1e-12);
  EXPECT_EQ(a->y_scale, 1e-12);
  EXPECT_EQ(a->z_scale, -2.0);
  EXPECT_EQ(a->column_count, 1);
  EXPECT_EQ(a->row_count, 4);
  EXPECT_DOUBLE_EQ(a->rotation, 1.5707963267948966);
  // 420 gives 255, that is 0x0000FF, and beats the 62 although that comes later.
  EXPECT_EQ(a->common.color, Color::rgb(0, 0, 255));
  // The 330 before the marker went to the common codes; only the 1A after it lands here.
  EXPECT_EQ(a->view_rep_handle, Handle{0x1A});
  ASSERT_EQ(a->attributes.size(), 2u);
  EXPECT_EQ(a->attributes[0].tag, "A");
  EXPECT_EQ(a->attributes[1].tag, "B");
  EXPECT_EQ(a->seqend_handle, std::optional<Handle>(0x99));  // the end marker keeps its handle
  const auto* b = d.entity_at(1).get_if<Insert>();
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->view_rep_handle.has_value());  // a later marker turned the state off
  ASSERT_EQ(b->attributes.size(), 1u);
  EXPECT_NE(d.entity_at(2).get_if<Circle>(), nullptr);
  ASSERT_NE(d.entity_at(3).get_if<Insert>(), nullptr);
  EXPECT_TRUE(d.entity_at(3).get_if<Insert>()->attributes.empty());
  ASSERT_NE(d.entity_at(4).get_if<AttributeEntity>(), nullptr);
  EXPECT_EQ(d.entity_at(4).get_if<AttributeEntity>()->tag, "D");
}

TEST(InsertReader, ViewRepresentationHandleLeavesTheOwnerAlone) {
  // The section loop gives model-space entities their owner, so read the record by itself.
  const std::string bytes = "330\n1F\n100\nAcDbViewRepBlockReference\n330\n1A\n100\n AcDbBlockReference \n"
                            "330\n2B\n100\nAcDbViewRepBlockReference\n330\nzz\n0\nLINE\n";
  auto reader = make_text_reader(bytes);
  auto r = read_insert(*reader);
  ASSERT_TRUE(std::holds_alternative<Insert>(r)) << format_error(std::get<CadError>(r));
  const Insert& e = std::get<Insert>(r);
  EXPECT_EQ(e.common.owner_handle, Handle{0x2B});  // the later 330 after a plain marker
  EXPECT_FALSE(e.view_rep_handle.has_value());     // the last view-rep 330 does not parse
  // The code 0 that ended the record must still be in the stream.
  PairRead next = reader->read_pair();
  ASSERT_TRUE(next.pair.has_value());
  EXPECT_EQ(next.pair->text, "LINE");

  const std::string first = "330\n1F\n100\nacdbviewrepblockreference\n330\n1A\n";
  auto only = make_text_reader(first);
  // Here the input ends with no code 0, which closes the record without an error; the marker also
  // matches in lower case.
  auto kept = read_insert(*only);
  ASSERT_TRUE(std::holds_alternative<Insert>(kept));
  EXPECT_EQ(std::get<Insert>(kept).common.owner_handle, Handle{0x1F});
  EXPECT_EQ(std::get<Insert>(kept).view_rep_handle, std::optional<Handle>(0x1A));
}

TEST(InsertReader, TruncatedOrHostileSequences) {
  // A malformed code inside an attribute or the SEQEND ends the read with its error.
  for (const Pairs& tail : {Pairs{{0, "ATTRIB"}, {2, "T"}}, Pairs{{0, "SEQEND"}, {5, "1"}}}) {
    Pairs pairs = {{0, "INSERT"}, {66, "1"}};
    pairs.insert(pairs.end(), tail.begin(), tail.end());
    // The bad code comes after a record that 66 tied to the block reference, so the error has to
    // travel up through read_attrib or skip_seqend.
    pairs.push_back({-99999999, "x"});
    auto r = read_insert_reader(pairs, false);
    ASSERT_TRUE(std::holds_alternative<CadError>(r));
  }
  // Huge array counts are kept as read and nothing is reserved for them.
  auto r = read_insert_reader({{0, "INSERT"}, {70, "32767"}, {71, "x"}, {66, "x"}, {0, "ATTRIB"}});
  ASSERT_TRUE(std::holds_alternative<CadDocument>(r));
  const CadDocument& d = std::get<CadDocument>(r);
  // A 66 that is no number announces no attributes, so the ATTRIB counts as an entity of its own.
  ASSERT_EQ(d.entity_count(), 2u);
  EXPECT_EQ(d.entity_at(0).get_if<Insert>()->column_count, 32767);
  // The 71 that is no number left the default.
  EXPECT_EQ(d.entity_at(0).get_if<Insert>()->row_count, 1);
}

}  // namespace
}  // namespace dwgforge::io::dxf
