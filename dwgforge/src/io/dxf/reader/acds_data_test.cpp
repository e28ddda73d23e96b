// Modeler data kept in the ACDSDATA section (R2013 and later): read into the bodies it
// belongs to, and written there again.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "acis/acis.h"
#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dxf {
namespace {

using testing::read_bytes_ok;

const AcisData* acis_of(const CadDocument& d, Handle h) {
  const Entity* e = d.entity(h);
  if (e == nullptr) return nullptr;
  if (const auto* s = e->get_if<Solid3D>()) return &s->acis_data;
  if (const auto* r = e->get_if<Region>()) return &r->acis_data;
  if (const auto* b = e->get_if<Body>()) return &b->acis_data;
  if (const auto* s = e->get_if<Boxed<Surface>>()) return &(*s)->acis_data;
  return nullptr;
}

// Two counted records, the body at handle 1A read in two chunks; a record without a
// 320, one naming a line and a thumbnail record give nothing.
TEST(DxfAcdsData, ModelerRecordsGoToTheirBodies) {
  std::string text =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1027\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\n3DSOLID\n5\n1A\n8\n0\n100\nAcDbEntity\n100\nAcDbModelerGeometry\n290\n0\n2\n{00000000-0000-0000-0000-000000000000}\n"
      "0\nREGION\n5\n1B\n8\n0\n100\nAcDbEntity\n100\nAcDbModelerGeometry\n290\n0\n2\n{00000000-0000-0000-0000-000000000000}\n"
      "0\nLINE\n5\n1C\n8\n0\n100\nAcDbLine\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n"
      "0\nENDSEC\n"
      "0\nSECTION\n2\nACDSDATA\n70\n2\n71\n2\n"
      "0\nACDSSCHEMA\n90\n1\n1\nAcDb3DSolid_ASM_Data\n2\nAcDbDs::ID\n280\n10\n91\n8\n2\nASM_Data\n280\n15\n91\n0\n"
      "101\nACDSRECORD\n95\n1\n90\n2\n2\nAcDbDs::TreatedAsObjectData\n280\n1\n291\n1\n"
      "0\nACDSRECORD\n90\n0\n2\nAcDbDs::ID\n280\n10\n320\n1B\n2\nThumbnail_Data\n280\n15\n94\n2\n310\n8950\n"
      "0\nACDSRECORD\n90\n1\n2\nAcDbDs::ID\n280\n10\n320\n1a\n2\nASM_Data\n280\n15\n94\n5\n310\nA1B2C3\n310\nD4E5F\n"
      "0\nACDSRECORD\n90\n1\n2\nAcDbDs::ID\n280\n10\n2\nASM_Data\n280\n15\n94\n1\n310\n77\n"
      "0\nACDSRECORD\n90\n1\n2\nAcDbDs::ID\n280\n10\n320\n1C\n2\nASM_Data\n280\n15\n94\n1\n310\n66\n"
      "0\nENDSEC\n0\nEOF\n";
  const CadDocument d = read_bytes_ok(text);
  const AcisData* solid = acis_of(d, 0x1A);
  ASSERT_NE(solid, nullptr);
  EXPECT_TRUE(solid->is_binary);
  // The odd last digit of the second chunk is dropped.
  EXPECT_EQ(solid->sab_data, (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xE5}));
  const AcisData* region = acis_of(d, 0x1B);
  ASSERT_NE(region, nullptr);
  EXPECT_TRUE(region->sab_data.empty());
  EXPECT_FALSE(region->is_binary);
  ASSERT_NE(d.entity(0x1C), nullptr);
  EXPECT_EQ(d.entity(0x1C)->kind(), EntityKind::Line);
}

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// The values of the section's records in the written text, code by code.
std::vector<std::pair<int, std::string>> acds_pairs(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  const auto pairs = testing::text_dxf_pairs(text);
  const auto at = std::find(pairs.begin(), pairs.end(), std::pair<std::int32_t, std::string>{2, "ACDSDATA"});
  for (auto it = at == pairs.end() ? at : at + 1; it != pairs.end(); ++it) {
    if (it->first == 0 && it->second == "ENDSEC") break;
    out.emplace_back(it->first, it->second);
  }
  return out;
}

TEST(DxfAcdsData, BodiesAreWrittenToTheSectionFromR2013AndReadBack) {
  CadDocument d = new_default_document();
  Solid3D solid;
  solid.common.layer = "0";
  solid.common.handle = 0x2E1;
  solid.acis_data.is_binary = true;
  solid.acis_data.sab_data = counting_bytes(300);
  d.add_entity(Entity(solid));
  Region small;
  small.common.layer = "0";
  small.common.handle = 0x2E2;
  small.acis_data.is_binary = true;
  small.acis_data.sab_data = counting_bytes(127);
  d.add_entity(Entity(small));

  for (const DwgVersion v : {DwgVersion::AC1027, DwgVersion::AC1032}) {
    d.version = v;
    auto bytes = write_dxf_bytes(d, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    const std::string& text = std::get<std::string>(bytes);
    const auto pairs = acds_pairs(text);
    // Six schemas; then one record per body in the order written, the 300 bytes in
    // chunks of 127, 127 and 46.
    int schemas = 0;
    std::vector<std::string> handles, chunks, sizes;
    for (const auto& [c, value] : pairs) {
      if (c == 0 && value == "ACDSSCHEMA") ++schemas;
      if (c == 320) handles.push_back(value);
      if (c == 94) sizes.push_back(value);
      if (c == 310) chunks.push_back(value);
    }
    EXPECT_EQ(schemas, 6);
    EXPECT_EQ(handles, (std::vector<std::string>{"2E1", "2E2"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"   300", "   127"}));
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].size(), 254u);
    EXPECT_EQ(chunks[1].size(), 254u);
    EXPECT_EQ(chunks[2].size(), 92u);
    EXPECT_EQ(chunks[3].size(), 254u);
    // The section follows OBJECTS; the entity records hold no modeler text.
    EXPECT_LT(text.find("\r\nOBJECTS\r\n"), text.find("\r\nACDSDATA\r\n"));
    EXPECT_EQ(text.find("AcDbModelerGeometry\r\n 70\r\n"), std::string::npos);

    for (const bool binary : {false, true}) {
      const CadDocument back = testing::write_and_read(d, v, binary);
      const AcisData* a = acis_of(back, 0x2E1);
      const AcisData* b = acis_of(back, 0x2E2);
      ASSERT_TRUE(a != nullptr && b != nullptr);
      EXPECT_EQ(a->sab_data, solid.acis_data.sab_data);
      EXPECT_EQ(b->sab_data, small.acis_data.sab_data);
    }
  }
  // Before R2013 there is no such section; a drawing without bodies never has one.
  d.version = DwgVersion::AC1024;
  auto older = write_dxf_bytes(d, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(older));
  EXPECT_EQ(std::get<std::string>(older).find("ACDSDATA"), std::string::npos);
  CadDocument plain = new_default_document();
  plain.version = DwgVersion::AC1032;
  auto none = write_dxf_bytes(plain, {false});
  ASSERT_TRUE(std::holds_alternative<std::string>(none));
  EXPECT_EQ(std::get<std::string>(none).find("ACDSDATA"), std::string::npos);
}

// example_2013.dxf (libredwg's sample drawing) keeps its three bodies in the section:
// they are read as SAB that parses to its end, written back byte for byte in the same
// version, and as the modeler's text for R2010.
TEST(DxfAcdsData, TheSampleDrawingsBodiesSurviveEachVersion) {
  const auto path = lumetra::testing::SharedFile("data/dxf/libredwg/example_2013.dxf");
  if (path.empty()) GTEST_SKIP() << "shared example drawing not found";
  const auto doc = testing::read_corpus_dxf(path);
  ASSERT_TRUE(doc);
  std::vector<Handle> bodies;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    const Entity& e = doc->entity_at(i);
    const AcisData* a = acis_of(*doc, e.handle());
    if (a == nullptr) continue;
    bodies.push_back(e.handle());
    ASSERT_TRUE(a->is_binary);
    auto parsed = acis::sab::parse_sab(a->sab_data);
    ASSERT_TRUE(std::holds_alternative<acis::sab::Parsed>(parsed)) << handle_hex(e.handle());
    EXPECT_EQ(std::get<acis::sab::Parsed>(parsed).end_offset, a->sab_data.size());
  }
  ASSERT_EQ(bodies.size(), 3u);
  const CadDocument same = testing::write_and_read(*doc, DwgVersion::AC1027, false);
  const CadDocument older = testing::write_and_read(*doc, DwgVersion::AC1024, false);
  for (Handle h : bodies) {
    const AcisData* a = acis_of(same, h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sab_data, acis_of(*doc, h)->sab_data);
    const AcisData* t = acis_of(older, h);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->is_binary);
    EXPECT_TRUE(std::holds_alternative<acis::AcisDocument>(acis::parser::parse_sat(t->sat_data))) << handle_hex(h);
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
