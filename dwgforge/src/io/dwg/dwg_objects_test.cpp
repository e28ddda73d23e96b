// The non-graphical objects of a DWG (dictionaries, xrecords) against the same
// drawings saved as DXF, and through a DXF written from the DWG.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/dwg/dwg_reader.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/writer/dxf_writer.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dwg {
namespace {

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<CadDocument> read_dxf_text(std::string text) {
  auto opened = io::dxf::open_dxf_stream(std::move(text));
  if (!std::holds_alternative<io::dxf::DxfStream>(opened)) return std::nullopt;
  auto doc = io::dxf::read_dxf_file(std::move(std::get<io::dxf::DxfStream>(opened)));
  if (!std::holds_alternative<CadDocument>(doc)) return std::nullopt;
  return std::move(std::get<CadDocument>(doc));
}

std::string kind_of(const CadObject& o) {
  if (o.get_if<Dictionary>() != nullptr) return "DICTIONARY";
  if (o.get_if<XRecord>() != nullptr) return "XRECORD";
  if (const auto* u = o.get_if<UnknownObject>()) return u->dxf_name;
  if (o.get_if<MLineStyle>() != nullptr) return "MLINESTYLE";
  // Kinds the DXF side reads into records of their own, under their record name.
  if (const auto names = o.dxf_names(); !names.empty()) return std::string(names.front());
  return "other";
}

// Names of the root dictionary's entries, and the count of dictionaries and xrecords.
struct Objects {
  std::set<std::string> root_names;
  std::size_t dictionaries = 0, xrecords = 0;
};

Objects objects_of(const CadDocument& doc) {
  Objects out;
  if (const CadObject* root = doc.object(doc.header.named_objects_dictionary_handle)) {
    if (const auto* d = root->get_if<Dictionary>()) {
      for (const auto& [name, h] : d->entries) out.root_names.insert(name);
    }
  }
  for (const auto& [h, o] : doc.objects()) {
    const std::string k = kind_of(o);
    out.dictionaries += k == "DICTIONARY";
    out.xrecords += k == "XRECORD";
  }
  return out;
}

// The example drawings of R13 to 2018 and their DXF twins (see data/dwg/SOURCES.md,
// item 3): the DWG keeps the twin's root dictionary entries; a DXF written from the
// DWG reads back with the dictionaries and xrecords whose objects it holds.
TEST(DwgObjects, DictionariesAndXrecordsMatchTheDxfTwins) {
  for (const char* version : {"r13", "r14", "2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    const std::string bytes = file_text(dwg);
    DwgReader reader;
    reader.data.assign(bytes.begin(), bytes.end());
    auto read = read_dwg_document(reader);
    ASSERT_TRUE((std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read))) << version;
    const CadDocument& doc = std::get<0>(read).first;
    auto twin = read_dxf_text(file_text(dxf));
    ASSERT_TRUE(twin) << version;
    const Objects a = objects_of(doc), b = objects_of(*twin);
    EXPECT_FALSE(a.root_names.empty()) << version;
    // The twins were saved by another program, which leaves out some standard
    // entries (ACAD_PLOTSTYLENAME, ACAD_TABLESTYLE, ...) and objects: every name of
    // the twin's root dictionary is in the DWG's.
    for (const std::string& name : b.root_names) EXPECT_EQ(a.root_names.count(name), 1u) << version << " " << name;
    EXPECT_GT(a.xrecords, 0u) << version;

    io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto written = io::dxf::write_dxf_bytes(doc, options);
    ASSERT_TRUE(std::holds_alternative<std::string>(written)) << version;
    auto back = read_dxf_text(std::get<std::string>(written));
    ASSERT_TRUE(back) << version;
    // Entries whose object is not decoded (layouts, groups, styles, ...) are left out of
    // the written file, and so are objects owned by such objects; the rest reads back,
    // and no dictionary entry names an object the file does not hold.
    const Objects c = objects_of(*back);
    for (const std::string& name : c.root_names) EXPECT_EQ(a.root_names.count(name), 1u) << version << " " << name;
    for (const char* kept : {"ACAD_CIP_PREVIOUS_PRODUCT_INFO", "DWGPROPS", "ACDB_RECOMPOSE_DATA"})
      EXPECT_EQ(c.root_names.count(kept), a.root_names.count(kept)) << version << " " << kept;
    EXPECT_GT(c.dictionaries, 0u) << version;
    EXPECT_LE(c.dictionaries, a.dictionaries) << version;
    EXPECT_GT(c.xrecords, 0u) << version;
    EXPECT_LE(c.xrecords, a.xrecords) << version;
    for (const auto& [h, o] : back->objects()) {
      if (const auto* d = o.get_if<Dictionary>()) {
        for (const auto& [name, target] : d->entries)
          EXPECT_NE(back->object(target), nullptr) << version << " " << name << " in dictionary " << h;
      }
    }
  }
}

std::optional<CadDocument> read_dwg_file(const std::filesystem::path& path,
                                         std::function<void(std::uint16_t)> progress = {}) {
  const std::string bytes = file_text(path);
  DwgReader reader;
  reader.data.assign(bytes.begin(), bytes.end());
  reader.progress = std::move(progress);
  auto read = read_dwg_document(reader);
  if (!std::holds_alternative<std::pair<CadDocument, DwgReadSummary>>(read)) return std::nullopt;
  return std::move(std::get<0>(read).first);
}

std::map<std::string, std::size_t> kinds_of(const CadDocument& doc) {
  std::map<std::string, std::size_t> out;
  for (const auto& [h, o] : doc.objects()) ++out[kind_of(o)];
  return out;
}

// The first object of a kind whose pairs hold `code` with `text`; its pairs.
std::vector<std::pair<std::int32_t, std::string>> pairs_with(const CadDocument& doc, const std::string& kind,
                                                             std::int32_t code, const std::string& text) {
  for (const auto& [h, o] : doc.objects()) {
    const auto* u = o.get_if<UnknownObject>();
    if (u == nullptr || u->dxf_name != kind || !u->raw_dxf_codes) continue;
    for (const auto& p : *u->raw_dxf_codes)
      if (p.first == code && p.second == text) return *u->raw_dxf_codes;
  }
  return {};
}

std::string first_value(const std::vector<std::pair<std::int32_t, std::string>>& pairs, std::int32_t code) {
  for (const auto& p : pairs)
    if (p.first == code) return p.second;
  return {};
}

// Layouts, groups, multiline styles, scales, visual styles, multileader styles and
// the other kinds decoded from the DWG come in the numbers the DXF twins hold (data/
// dwg/SOURCES.md, item 3), with the twins' values.
TEST(DwgObjects, ObjectKindsMatchTheDxfTwins) {
  for (const char* version : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
    const auto dwg = lumetra::testing::SharedFile(std::string("data/dwg/libredwg/example_") + version + ".dwg");
    const auto dxf = lumetra::testing::SharedFile(std::string("data/dxf/libredwg/example_") + version + ".dxf");
    if (dwg.empty() || dxf.empty()) GTEST_SKIP() << "shared example drawings not found";
    const auto doc = read_dwg_file(dwg);
    ASSERT_TRUE(doc) << version;
    const auto twin = read_dxf_text(file_text(dxf));
    ASSERT_TRUE(twin) << version;
    const auto mine = kinds_of(*doc), theirs = kinds_of(*twin);
    for (const char* kind : {"LAYOUT", "GROUP", "MLINESTYLE", "SCALE", "WIPEOUTVARIABLES", "ACDBPLACEHOLDER",
                             "VISUALSTYLE", "MLEADERSTYLE", "MATERIAL", "ACDBDETAILVIEWSTYLE"}) {
      EXPECT_EQ(mine.count(kind) ? mine.at(kind) : 0, theirs.count(kind) ? theirs.at(kind) : 0) << version << " " << kind;
    }
    for (const std::string name : {"Model", "Layout1", "Layout2"})
      EXPECT_FALSE(pairs_with(*doc, "LAYOUT", 1, name).empty()) << version << " " << name;
    const auto standard = pairs_with(*doc, "MLINESTYLE", 2, "STANDARD");
    EXPECT_EQ(first_value(standard, 51), "90") << version;
    const auto scale = pairs_with(*doc, "SCALE", 300, "1:100");
    EXPECT_EQ(first_value(scale, 141), "100") << version;
    const auto material = pairs_with(*doc, "MATERIAL", 1, "Golden Sand");
    EXPECT_EQ(first_value(material, 2), "Has a beige tint") << version;
    EXPECT_NEAR(std::stod(first_value(material, 140).empty() ? "0" : first_value(material, 140)), 1.0, 1e-9);
    const auto style = pairs_with(*doc, "VISUALSTYLE", 2, "Conceptual");
    EXPECT_FALSE(style.empty()) << version;
    // The twins of 2000 and 2004 were saved without the sun; the others hold this one.
    const auto sun = pairs_with(*doc, "SUN", 100, "AcDbSun");
    EXPECT_EQ(first_value(sun, 91), "2458383") << version;
    EXPECT_EQ(first_value(sun, 92), "54000000") << version;
    EXPECT_EQ(first_value(sun, 71), "256") << version;
    const auto detail = pairs_with(*doc, "ACDBDETAILVIEWSTYLE", 3, "Metric50");
    EXPECT_EQ(first_value(detail, 280), "1") << version;  // identifier placement
    EXPECT_NE(std::find(detail.begin(), detail.end(),
                        std::pair<std::int32_t, std::string>(300, "%<\\AcVar ViewDetailId>% (%<\\AcVar ViewScale \\f \"%sn\">%)")),
              detail.end())
        << version;
  }
}

// The read reports its progress in thousandths from 0 to 1000, never going back, with
// the object phase in between.
TEST(DwgObjects, ReadReportsProgress) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/example_2018.dwg");
  std::vector<std::uint16_t> seen;
  ASSERT_TRUE(read_dwg_file(dwg, [&](std::uint16_t v) { seen.push_back(v); }));
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 1000);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_NE(std::find(seen.begin(), seen.end(), 870), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), 925), seen.end());
}

}  // namespace
}  // namespace dwgforge::io::dwg
