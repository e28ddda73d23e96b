/*
 * Checks the attribute readers through the whole DXF reader: pairs are turned into the text of an
 * ENTITIES section, opened as a stream and read into a document whose entities are then inspected.
 * The tests cover codes whose meaning depends on their place in the record, the defaults that
 * differ between the two kinds, embedded texts, and errors that must come back out of nested
 * readers.
 */
#include "io/dxf/reader/attribute_readers.h"

#include <gtest/gtest.h>

#include "entities/entity.h"
#include "io/dxf/reader/dxf_reader.h"

namespace dwgforge::io::dxf {
namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

// Writes the section's opening only, so the caller's pairs must bring the closing ENDSEC and EOF.
std::string entities_text(const Pairs& entities) {
  std::string bytes = "0\nSECTION\n2\nENTITIES\n";
  for (const auto& [c, v] : entities) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes;
}

// A failure to open the stream and a failure to read it come back as the same CadError
// alternative.
std::variant<CadDocument, CadError> read(const std::string& bytes) {
  auto opened = open_dxf_stream(bytes);
  if (auto* e = std::get_if<CadError>(&opened)) return *e;
  return read_dxf_file(std::move(std::get<DxfStream>(opened)));
}

TEST(AttributeReaders, AttribCodesBeforeAndAfterTheMarker) {
  // The first record repeats 11/21, 72 and 280 so that the place of each decides which one counts;
  // the second has no height or tag and ends in an embedded text.
  auto r = read(entities_text({
      {0, "ATTRIB"}, {100, "AcDbText"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"}, {40, "0.5"}, {1, "a\\Pb\\Pc"},
      {11, "5.0"}, {21, "6.0"}, {71, "4"}, {72, "7"}, {280, "1"}, {420, "255"}, {62, "3"},
      {100, "AcDbAttribute"}, {2, "TAG"}, {70, "9"}, {74, "2"}, {11, "8.0"}, {21, "9.0"}, {72, "2"}, {280, "1"},
      {0, "ATTRIB"}, {100, "AcDbAttribute"}, {71, "4"}, {70, "144"}, {74, "4"}, {1, "kept"},
      {101, "Embedded Object"}, {11, "0.0"}, {21, "1.0"}, {71, "12"}, {62, "5"}, {1001, "APP"}, {1000, "x"},
      {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(r)) << format_error(std::get<CadError>(r));
  const CadDocument& d = std::get<CadDocument>(r);
  ASSERT_EQ(d.entity_count(), 2u);
  const auto* a = d.entity_at(0).get_if<AttributeEntity>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->tag, "TAG");
  EXPECT_EQ(a->insertion_point, (Vector3{1, 2, 3}));
  EXPECT_EQ(a->alignment_point, (Vector3{5, 6, 0}));  // the later 11/21 came after the marker
  EXPECT_EQ(a->height, 0.5);
  EXPECT_EQ(a->text_generation_flags, 4);
  // The 72 of 7 is out of range and gives 0; the valid 2 after the marker is not looked at.
  EXPECT_EQ(a->horizontal_alignment, TextHorizontalAlignment::Left);
  EXPECT_EQ(a->vertical_alignment, TextVerticalAlignment::Middle);
  EXPECT_EQ(a->flags, (AttributeFlags{true, false, false, true, false, false}));
  EXPECT_TRUE(a->lock_position);
  // Two paragraph breaks in the value make three lines.
  EXPECT_EQ(a->line_count, 3);
  EXPECT_EQ(a->common.color, Color::from_index(3));  // 62 after 420 wins on ATTRIB
  const auto* b = d.entity_at(1).get_if<AttributeEntity>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mtext_flag, AttributeMTextFlag::ConstantMultiLine);
  EXPECT_TRUE(b->is_multiline);
  EXPECT_EQ(b->text_generation_flags, 0);
  // 144 is 128 + 16, the last two flags.
  EXPECT_EQ(b->flags, (AttributeFlags{false, false, false, false, true, true}));
  EXPECT_EQ(b->vertical_alignment, TextVerticalAlignment::Baseline);
  EXPECT_EQ(b->value, "kept");  // the embedded text was empty
  // With no code 40 the entity's own default height stands.
  EXPECT_DOUBLE_EQ(b->height, 2.5);
  ASSERT_TRUE(b->embedded_mtext.has_value());
  // The embedded text's direction (0, 1) points straight up, a quarter turn in radians.
  EXPECT_DOUBLE_EQ(b->embedded_mtext->rotation, 1.5707963267948966);
  EXPECT_EQ(b->embedded_mtext->attachment_point, AttachmentPoint::TopLeft);
  EXPECT_DOUBLE_EQ(b->embedded_mtext->rectangle_width, 0.0);
  EXPECT_EQ(b->embedded_mtext->common.color, Color::by_layer());  // the run takes no colour
}

TEST(AttributeReaders, AttdefDefaultsNormalAndColour) {
  // The first definition leaves out height, width factor and style; the second has no subclass
  // marker and takes its value from the embedded text.
  auto r = read(entities_text({
      {0, "ATTDEF"}, {100, "AcDbAttributeDefinition"}, {2, "T"}, {3, "Prompt?"}, {1, "dflt"}, {73, "12"},
      {210, "0.0"}, {220, "0.0"}, {230, "-1.0"}, {420, "255"}, {62, "3"}, {71, "2"},
      {0, "ATTDEF"}, {230, "-1.0"}, {40, "3.0"}, {7, "Notes"}, {73, "-3"}, {101, "Embedded Object"}, {3, "Hello "},
      {1, "World"}, {50, "0.0"}, {230, "-1.0"}, {210, "0.0"}, {220, "0.0"},
      {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(r)) << format_error(std::get<CadError>(r));
  const CadDocument& d = std::get<CadDocument>(r);
  ASSERT_EQ(d.entity_count(), 2u);
  const auto* a = d.entity_at(0).get_if<AttributeDefinition>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->prompt, "Prompt?");
  EXPECT_EQ(a->default_value, "dflt");
  EXPECT_EQ(a->field_length, 12);
  EXPECT_EQ(a->normal, (Vector3{0, 0, -1}));
  // A definition without a 40 gets 0.0, where an attribute would keep 2.5.
  EXPECT_EQ(a->height, 0.0);
  EXPECT_EQ(a->width_factor, 1.0);
  EXPECT_EQ(a->text_style, "Standard");
  EXPECT_EQ(a->common.color, Color::rgb(0, 0, 255));  // 420 stays on ATTDEF
  EXPECT_TRUE(a->is_multiline);
  EXPECT_EQ(a->line_count, 1);
  const auto* b = d.entity_at(1).get_if<AttributeDefinition>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->normal, (Vector3{0, 0, 1}));  // 230 alone
  EXPECT_EQ(b->text_style, "Notes");
  EXPECT_EQ(b->field_length, -3);  // signed, as an attribute's
  // The embedded chunk of code 3 comes before the closing code 1, and its trailing space is kept.
  EXPECT_EQ(b->default_value, "Hello World");
  EXPECT_TRUE(b->is_multiline);
  ASSERT_TRUE(b->embedded_mtext.has_value());
  // With the normal (0, 0, -1) the text plane's own x axis is the world's -x, so a rotation of 0
  // there is half a turn in the world.
  EXPECT_NEAR(b->embedded_mtext->dwg_x_direction->x, -1.0, 1e-12);
  EXPECT_NEAR(b->embedded_mtext->rotation, 3.141592653589793, 1e-12);
}

TEST(AttributeReaders, TruncatedOrHostileRecordsEndWithTheirError) {
  // "xx" stands where a group code is due: once in the attribute's own loop, once inside the
  // embedded text, whose error must pass through both readers.
  for (const std::string body : {"0\nATTRIB\n2\nT\nxx\n", "0\nATTDEF\n101\nEmbedded Object\n1\nA\nxx\n"}) {
    SCOPED_TRACE(body);
    auto r = read("0\nSECTION\n2\nENTITIES\n" + body);
    ASSERT_TRUE(std::holds_alternative<CadError>(r));
    EXPECT_NE(std::get<CadError>(r).text.find("Invalid DXF code"), std::string::npos);
  }
  // A huge count of paragraph breaks saturates the line count.
  std::string many;
  // 40000 breaks would make 40001 lines, more than the 16-bit maximum of 32767.
  for (int i = 0; i < 40000; ++i) many += "\\P";
  auto r = read(entities_text({{0, "ATTRIB"}, {1, many}, {0, "ENDSEC"}, {0, "EOF"}}));
  ASSERT_TRUE(std::holds_alternative<CadDocument>(r));
  EXPECT_EQ(std::get<CadDocument>(r).entity_at(0).get_if<AttributeEntity>()->line_count, 32767);
}

}  // namespace
}  // namespace dwgforge::io::dxf
