// The modeler data of the 3D solids in the example drawings against their DXF twins
// (data/dwg/SOURCES.md, item 3, and data/dxf/libredwg): R2000 keeps SAT text, 2004
// to 2010 SAB bytes, and from 2013 the data lives outside the records.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "acis/acis.h"
#include "entities/entity.h"
#include "io/dwg/dwg_reader.h"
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

TEST(DwgModelerData, SolidsMatchTheDxfTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    std::ifstream in(dwg, std::ios::binary);
    DwgReader reader;
    reader.data.assign(std::istreambuf_iterator<char>(in), {});
    auto read = read_dwg_document(reader);
    ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read)));
    const CadDocument& doc = std::get<0>(read).first;
    const auto twin = io::dxf::testing::read_corpus_dxf(dxf);
    ASSERT_TRUE(twin);
    const auto mine = bodies(doc), theirs = bodies(*twin);
    ASSERT_EQ(mine.size(), 3u);
    ASSERT_EQ(theirs.size(), mine.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const AcisData& a = mine[i]->acis_data;
      if (std::string_view(version) >= "2013") {
        // The body is in the data-storage section: the record holds none.
        EXPECT_TRUE(mine[i]->common.has_ds_data);
        EXPECT_TRUE(a.is_binary);
        EXPECT_TRUE(a.sat_data.empty() && a.sab_data.empty());
        continue;
      }
      std::string sat = a.sat_data;
      if (std::string_view(version) == "2000") {
        EXPECT_FALSE(a.is_binary);
      } else {
        EXPECT_TRUE(a.is_binary);
        auto parsed = acis::sab::parse_sab(a.sab_data);
        ASSERT_TRUE(std::holds_alternative<acis::sab::Parsed>(parsed));
        const auto& p = std::get<acis::sab::Parsed>(parsed);
        EXPECT_EQ(p.end_offset, a.sab_data.size());
        // Every token read from the binary form is written back as it stood.
        // Every token read from the binary form is written back as it stood; of the
        // fourth header number (26 and 24 here) the document keeps the history bit only.
        auto again = acis::sab::write_sab(p.document);
        ASSERT_GE(again.size(), 31u);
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
        ASSERT_EQ(w[r].size(), t[r].size()) << i << " " << r;
        for (std::size_t k = 0; k < w[r].size(); ++k) EXPECT_TRUE(same_word(w[r][k], t[r][k])) << w[r][k] << " " << t[r][k];
      }
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
