#include "io/dwg/view_style_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "io/dwg/record_test_support.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dwg {
namespace {

// The view styles of a drawing by handle, as typed records: those a DWG read keeps as
// pairs, and those a DXF read makes.
std::map<Handle, StubObject> view_styles(const CadDocument& doc) {
  std::map<Handle, StubObject> out;
  for (const auto& [h, o] : doc.objects()) {
    if (const auto* u = o.get_if<UnknownObject>()) {
      if (std::optional<StubObject> st = view_style_of_pairs(*u)) out[h] = std::move(*st);
    }
    if (const auto* st = o.get_if<StubObject>()) {
      if (std::holds_alternative<DetailViewStyle>(st->data) || std::holds_alternative<SectionViewStyle>(st->data)) {
        out[h] = *st;
      }
    }
  }
  return out;
}

// The pairs a DWG read keeps for a detail view style read as the DXF reader reads the
// same pairs; a value with a line break and another record's pairs give nothing.
TEST(DwgViewStyleRecords, KeptPairsReadAsTheDxfRecord) {
  UnknownObject u = testing::object_of_pairs(
      0x247, 0x246, "ACDBDETAILVIEWSTYLE",
      {{100, "AcDbModelDocViewStyle"}, {70, "0"}, {3, "Imperial24"}, {290, "0"}, {300, "Imperial24"}, {90, "0"},
       {100, "AcDbDetailViewStyle"}, {70, "0"}, {71, "0"}, {90, "3"}, {71, "1"}, {340, "11"}, {62, "256"},
       {40, "0.24"}, {340, "0"}, {62, "1"}, {40, "0.5"}, {300, "IOQ"}, {40, "0.36"}, {280, "3"}});
  u.reactors = {0x246};
  u.xdictionary_handle = 0x3EA;
  const std::optional<StubObject> st = view_style_of_pairs(u);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->handle, 0x247u);
  EXPECT_EQ(st->owner_handle, 0x246u);
  EXPECT_EQ(st->reactors, std::vector<Handle>{0x246});
  EXPECT_EQ(st->xdictionary_handle, Handle{0x3EA});
  const auto* d = std::get_if<DetailViewStyle>(&st->data);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->base.description, "Imperial24");
  EXPECT_EQ(d->flags, 3u);
  EXPECT_EQ(d->identifier_style, 0x11u);
  EXPECT_DOUBLE_EQ(d->identifier_height, 0.24);
  EXPECT_EQ(d->arrow_symbol_color, Color::from_aci(1));
  EXPECT_EQ(d->identifier_exclude_characters, "IOQ");
  EXPECT_EQ(d->identifier_placement, 3u);

  UnknownObject broken = u;
  (*broken.raw_dxf_codes)[4].second = "Imperial\n24";
  EXPECT_FALSE(view_style_of_pairs(broken));
  UnknownObject other = u;
  other.dxf_name = "ACDBSECTIONVIEWSTYLEX";
  EXPECT_FALSE(view_style_of_pairs(other));
}

// The drawings other programs wrote (shared/data/dwg; libredwg's examples and test
// drawings, LibreCAD's, ezdxf's and GDAL's hold one style of each kind): both styles
// come back with every value from a DWG of the drawing's own version, and from a DWG
// written from the drawing's DXF form.
TEST(DwgViewStyleRecords, CorpusStylesSurviveDwgToDwgAndDxf) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t files = 0, styles = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg" || file.file_size() > 4'000'000) continue;
    std::optional<CadDocument> doc = testing::read_dwg_file(file.path());
    if (!doc || !dwg_version_written(doc->version)) continue;
    const std::map<Handle, StubObject> before = view_styles(*doc);
    if (before.empty()) continue;
    const std::string what = file.path().filename().string();
    ++files;
    styles += before.size();
    std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, doc->version);
    ASSERT_TRUE(back) << what;
    const std::map<Handle, StubObject> after = view_styles(*back);
    for (const auto& [h, st] : before) {
      auto it = after.find(h);
      ASSERT_NE(it, after.end()) << what << ": view style " << handle_hex(h);
      EXPECT_EQ(it->second.data, st.data) << what << ": view style " << handle_hex(h);
      EXPECT_EQ(it->second.owner_handle, st.owner_handle) << what;
    }
    io::dxf::DxfWriteOptions options;
    options.leave_out_unwritten = true;
    auto dxf = io::dxf::write_dxf_bytes(*doc, options);
    ASSERT_EQ(dxf.index(), 0u) << what;
    CadDocument from_dxf = io::dxf::testing::read_bytes_ok(std::get<std::string>(dxf));
    std::optional<CadDocument> again = testing::dwg_written_and_read(from_dxf, doc->version);
    ASSERT_TRUE(again) << what;
    const std::map<Handle, StubObject> through_dxf = view_styles(*again);
    for (const auto& [h, st] : before) {
      auto it = through_dxf.find(h);
      ASSERT_NE(it, through_dxf.end()) << what << ": view style " << handle_hex(h) << " through DXF";
      EXPECT_EQ(it->second.data, st.data) << what << ": view style " << handle_hex(h) << " through DXF";
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_EQ(styles, 2 * files);
}

}  // namespace
}  // namespace dwgforge::io::dwg
