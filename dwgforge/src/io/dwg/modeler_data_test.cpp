// The modeler data of the 3D solids in the example drawings against their DXF twins
// (data/dwg/SOURCES.md, item 3, and data/dxf/libredwg): R2000 keeps SAT text, 2004
// to 2010 SAB bytes, and from 2013 the data lives outside the records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "acis/acis.h"
#include "entities/entity.h"
#include "document/default_document.h"
#include "document/notification_log.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

std::vector<const ModelerBody*> bodies(const CadDocument& doc) {
  std::vector<const ModelerBody*> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (const auto* s = e.get_if<Solid3D>()) out.push_back(s);
    else if (const auto* r = e.get_if<Region>()) out.push_back(r);
    else if (const auto* b = e.get_if<Body>()) out.push_back(b);
  }
  return out;
}

// The record lines after the three header lines, each word a number where it reads
// as one.
std::vector<std::vector<std::string>> record_words(const std::string& sat) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(sat);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 3) continue;
    std::istringstream words(line);
    out.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return out;
}

bool same_word(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* ea = nullptr;
  char* eb = nullptr;
  const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
  return *ea == 0 && *eb == 0 && std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(y));
}

// One R2000 3DSOLID record made by hand, its body written by `body`.
std::optional<Solid3D> r2000_solid(const std::function<void(BitWriter&)>& body) {
  const std::optional<CadDocument> doc = testing::r2000_entity_drawing(38, body);
  if (!doc) return std::nullopt;
  const Entity* e = doc->entity(Handle{0x2A});
  if (e->get_if<Solid3D>() == nullptr) return std::nullopt;
  return *e->get_if<Solid3D>();
}

void sat_blocks(BitWriter& w, const std::vector<std::string>& blocks) {
  w.write_bit(false);  // not empty
  w.write_bit(true);
  w.write_bit_short(1);
  for (const std::string& b : blocks) {
    w.write_bit_long(static_cast<std::int32_t>(b.size()));
    for (char c : b) w.write_byte(static_cast<std::uint8_t>(c));
  }
  w.write_bit_long(0);
}

std::string stored(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<std::uint8_t>(c) >= 0x21) c = static_cast<char>(0x9F - static_cast<std::uint8_t>(c));
  }
  return out;
}

TEST(DwgModelerData, RecordLayout) {
  // SAT blocks of 5, 3 and 0 bytes, each byte above the blank stored as 0x9F - b; a
  // wireframe with its point, one wire (type 7 kept as 0, colour 257 as index 1) and
  // one silhouette.
  const std::string text = "AB C\nEnd-of-ACIS-data\n";
  const auto solid = r2000_solid([&](BitWriter& w) {
    sat_blocks(w, {stored("AB C\n"), stored("End"), stored("-of-ACIS-data\n")});
    w.write_bit(true);  // wireframe
    w.write_bit(true);
    w.write_3bit_double({1, 2, 3});
    w.write_bit_long(4);
    w.write_bit(true);
    w.write_bit_long(1);
    w.write_byte(7);
    w.write_bit_long(11);
    w.write_bit_short(257);
    w.write_bit_long(5);
    w.write_bit_long(2);
    w.write_3bit_double({0, 0, 0});
    w.write_3bit_double({1, 0, 0});
    w.write_bit(false);
    w.write_bit_long(1);  // silhouettes
    w.write_bit_long(-3);
    w.write_3bit_double({0, 0, 0});
    w.write_3bit_double({0, 0, 1});
    w.write_3bit_double({0, 1, 0});
    w.write_bit(false);
    w.write_bit(false);
    w.write_bit(false);  // empty after the wireframe
  });
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->acis_data.sat_data, "AB C\n");
  EXPECT_FALSE(solid->acis_data.is_binary);
  EXPECT_EQ(solid->point_of_reference, (Vector3{1, 2, 3}));
  EXPECT_EQ(solid->acis_data.wireframe_isolines, 4);
  ASSERT_EQ(solid->wires.size(), 1u);
  EXPECT_EQ(solid->wires[0].wire_type, WireType::Unknown);
  EXPECT_EQ(solid->wires[0].color, Color::from_index(1));
  EXPECT_EQ(solid->wires[0].points.size(), 2u);
  EXPECT_EQ(solid->wires[0].scale, (Vector3{1, 1, 1}));
  ASSERT_EQ(solid->silhouettes.size(), 1u);
  EXPECT_EQ(solid->silhouettes[0].viewport_id, -3);
  EXPECT_EQ(solid->silhouettes[0].view_direction, (Vector3{0, 0, 1}));

  // An empty body reads the wireframe bit right after its empty bit.
  const auto empty = r2000_solid([](BitWriter& w) {
    w.write_bit(true);
    w.write_bit(false);
    w.write_bit(true);
  });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->acis_data.sat_data.empty());
  EXPECT_TRUE(empty->acis_data.acis_empty_bit);

  // A block larger than the record, or a silhouette count it cannot hold, fails the
  // record rather than reading past it.
  EXPECT_FALSE(r2000_solid([](BitWriter& w) {
    w.write_bit(false);
    w.write_bit(true);
    w.write_bit_short(1);
    w.write_bit_long(1 << 30);
  }));
  EXPECT_FALSE(r2000_solid([](BitWriter& w) {
    w.write_bit(true);
    w.write_bit(true);
    w.write_bit(false);
    w.write_bit_long(0);
    w.write_bit(false);
    w.write_bit_long(1 << 28);
  }));

  // SAB that does not parse is kept byte for byte, all the record holds before the
  // handles.
  const auto raw = r2000_solid([](BitWriter& w) {
    w.write_bit(false);
    w.write_bit(true);
    w.write_bit_short(2);
    for (std::uint8_t b : {1, 2, 3, 4}) w.write_byte(b);
  });
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->acis_data.is_binary);
  ASSERT_GE(raw->acis_data.sab_data.size(), 4u);
  EXPECT_EQ(raw->acis_data.sab_data[0], 1);
}

// A solid whose record stores no reference point takes the centre of its body's points
// (with the body's transform), or without points the transform's translation; a
// stored point stays.
TEST(DwgModelerData, ReferencePointFromTheBodyWhenNoneIsStored) {
  struct Case {
    const char* what;
    std::string sat;
    std::optional<Vector3> stored;
    Vector3 want;
  };
  const std::string points = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $-1 #\n"
                             "point $-1 -1 $-1 0 0 0 #\npoint $-1 -1 $-1 2 4 6 #\nEnd-of-ACIS-data\n";
  const std::string scaled = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $1 #\n"
                             "transform $-1 -1 1 0 0 0 1 0 0 0 1 10 0 0 2 no_rotate no_reflect no_shear #\n"
                             "point $-1 -1 $-1 0 0 0 #\npoint $-1 -1 $-1 2 4 6 #\nEnd-of-ACIS-data\n";
  const std::string moved = "700 0 1 0\nbody $-1 -1 $-1 $-1 $-1 $1 #\n"
                            "transform $-1 -1 1 0 0 0 1 0 0 0 1 5 5 0 1 no_rotate no_reflect no_shear #\n"
                            "End-of-ACIS-data\n";
  const Case cases[] = {
      {"centre of the points", points, std::nullopt, {1, 2, 3}},
      {"points through the transform", scaled, std::nullopt, {12, 4, 6}},
      {"the transform alone", moved, std::nullopt, {5, 5, 0}},
      {"a stored point stays", points, Vector3{0, 0, 1}, {0, 0, 1}},
      {"no modeler data", "", std::nullopt, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto solid = r2000_solid([&](BitWriter& w) {
      if (c.sat.empty()) {
        w.write_bit(true);  // empty
      } else {
        sat_blocks(w, {stored(c.sat)});
      }
      w.write_bit(c.stored.has_value());  // wireframe
      if (c.stored) {
        w.write_bit(true);
        w.write_3bit_double(*c.stored);
        w.write_bit_long(0);
        w.write_bit(false);
        w.write_bit_long(0);
      }
      w.write_bit(false);
    });
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->point_of_reference, c.want);
  }
}

TEST(DwgModelerData, SolidsMatchTheDxfTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    const std::optional<CadDocument> read = testing::read_dwg_file(dwg);
    ASSERT_TRUE(read);
    const CadDocument& doc = *read;
    // From 2013 the twins keep the bodies in their ACDSDATA section, which is not
    // read: the 2010 twin of the same drawing stands in for them, record kind by
    // record kind (the modeler's format 218 writes one more value in its coedges).
    const bool later = std::string_view(version) >= "2013";
    const auto twin = io::dxf::testing::read_corpus_dxf(
        later ? lumetra::testing::SharedFile("data/dxf/libredwg/example_2010.dxf") : dxf);
    ASSERT_TRUE(twin);
    const auto mine = bodies(doc), theirs = bodies(*twin);
    ASSERT_EQ(mine.size(), 3u);
    ASSERT_EQ(theirs.size(), mine.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const AcisData& a = mine[i]->acis_data;
      // From 2013 the body is in the data-storage section, found there by handle.
      EXPECT_EQ(mine[i]->common.has_ds_data, later);
      std::string sat = a.sat_data;
      if (std::string_view(version) == "2000") {
        EXPECT_FALSE(a.is_binary);
      } else {
        EXPECT_TRUE(a.is_binary);
        auto parsed = acis::sab::parse_sab(a.sab_data);
        ASSERT_TRUE(std::holds_alternative<acis::sab::Parsed>(parsed));
        const auto& p = std::get<acis::sab::Parsed>(parsed);
        EXPECT_EQ(p.end_offset, a.sab_data.size());
        // Every token read from the binary form is written back as it stood; the
        // writer's magic is always "ACIS BinaryFile" (2018 has "ASM BinaryFile4"), and
        // of the fourth header number (26, 24 and 4 here) the document keeps the history
        // bit only.
        auto again = acis::sab::write_sab(p.document);
        ASSERT_GE(again.size(), 31u);
        std::copy_n(a.sab_data.begin(), 15, again.begin());
        std::copy_n(a.sab_data.begin() + 27, 4, again.begin() + 27);
        EXPECT_TRUE(again == a.sab_data);
        sat = acis::writer::write_sat(p.document);
      }
      // The twins were saved by another program, with an empty date in the second
      // header line and the record lines without trailing blanks; the records say the
      // same, numbers to the last digits the twin writes.
      const auto w = record_words(acis::normalize_sat_text(sat));
      const auto t = record_words(acis::normalize_sat_text(theirs[i]->acis_data.sat_data));
      ASSERT_EQ(w.size(), t.size()) << i;
      ASSERT_GT(w.size(), 10u);
      for (std::size_t r = 0; r < w.size(); ++r) {
        ASSERT_FALSE(w[r].empty() || t[r].empty());
        EXPECT_EQ(w[r][0], t[r][0]) << i << " " << r;
        if (later) continue;
        ASSERT_EQ(w[r].size(), t[r].size()) << i << " " << r;
        for (std::size_t k = 0; k < w[r].size(); ++k) EXPECT_TRUE(same_word(w[r][k], t[r][k])) << w[r][k] << " " << t[r][k];
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
