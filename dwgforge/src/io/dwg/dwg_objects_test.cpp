// The non-graphical objects of a DWG (dictionaries, xrecords) against the same
// drawings saved as DXF, and through a DXF written from the DWG.
#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace
}  // namespace dwgforge::io::dwg
