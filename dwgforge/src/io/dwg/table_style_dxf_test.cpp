// Table styles, dictionaries and references of drawings read from DWG and written as
// DXF: what the DXF carries must be what the twins saved by AutoCAD carry, and must
// come back through DXF and DWG again.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "io/dwg/record_test_support.h"
#include "io/dwg/roundtrip_records.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/writer/dxf_writer.h"
#include "objects/auxiliary_object.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dwg {
namespace {

using testing::read_dwg_file;

// The DXF that dwg2dxf writes for a drawing read from DWG.
std::string dxf_of(const CadDocument& doc) {
  auto written = io::dxf::write_dxf_bytes(doc, {false, nullptr, true, nullptr});
  EXPECT_TRUE(std::holds_alternative<std::string>(written));
  return std::holds_alternative<std::string>(written) ? std::get<std::string>(written) : std::string();
}

std::optional<CadDocument> dxf_round(const CadDocument& doc) { return io::dxf::testing::read_bytes_ok(dxf_of(doc)); }

const TableStyle* standard_style(const CadDocument& doc, Handle* at = nullptr) {
  for (const auto& [h, o] : doc.objects()) {
    if (const auto* t = o.get_if<TableStyle>(); t != nullptr && t->description == "Standard") {
      if (at != nullptr) *at = h;
      return t;
    }
  }
  return nullptr;
}

// The cell styles of the map filed in the "Standard" table style's extension
// dictionary, in either form a read keeps it; none without one.
std::optional<CellStyleMapData> filed_map(const CadDocument& doc) {
  Handle h = kNoHandle;
  if (standard_style(doc, &h) == nullptr) return std::nullopt;
  const std::optional<Handle> x = doc.xdictionary_of(h);
  const CadObject* xo = x ? doc.object(*x) : nullptr;
  const Dictionary* d = xo != nullptr ? xo->get_if<Dictionary>() : nullptr;
  if (d == nullptr) return std::nullopt;
  for (const auto& [name, target] : d->entries) {
    if (name != kCellStyleMapEntry) continue;
    const CadObject* o = doc.object(target);
    if (const auto* a = o != nullptr ? o->get_if<Auxiliary>() : nullptr; a != nullptr && a->kind == AuxiliaryKind::CellStyleMap)
      return std::get<CellStyleMapData>(a->data);
    if (const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr; u != nullptr && u->raw_dxf_codes)
      return std::get<CellStyleMapData>(io::dxf::auxiliary_of_pairs(AuxiliaryKind::CellStyleMap, *u->raw_dxf_codes).data);
  }
  return std::nullopt;
}

std::vector<TableStyleCellStyle> cell_styles_of(const TableStyle& t) {
  std::vector<TableStyleCellStyle> out;
  for (const TableStyleEntry& e : t.cell_styles) out.push_back(e.style);
  return out;
}

// From 2010 on libredwg's example drawings (data/dwg/SOURCES.md, item 3) keep their
// named cell styles in the table style alone; the DXF twins carry them in a cell style
// map of the style's extension dictionary. Ours must hold the same map, give the same
// cell styles back when read, and keep them through DWG of a newer and an older
// version written from that DXF and converted again.
TEST(DwgTableStyleDxf, CellStylesOfLaterDrawingsGoToTheCellStyleMapOfTheTwins) {
  for (const char* version : {"2010", "2013", "2018"}) {
    SCOPED_TRACE(version);
    const testing::Twins twins = testing::example_twins(version);
    if (!twins.found) GTEST_SKIP() << "shared example drawings not found";
    ASSERT_TRUE(twins.dwg && twins.dxf);
    const TableStyle* source = standard_style(*twins.dwg);
    ASSERT_NE(source, nullptr);
    ASSERT_FALSE(source->cell_styles.empty());
    EXPECT_FALSE(filed_map(*twins.dwg));  // the drawing itself holds none

    const std::optional<CellStyleMapData> theirs = filed_map(*twins.dxf);
    ASSERT_TRUE(theirs);
    const std::optional<CadDocument> ours = dxf_round(*twins.dwg);
    ASSERT_TRUE(ours);
    EXPECT_EQ(filed_map(*ours), theirs);
    ASSERT_NE(standard_style(*ours), nullptr);
    EXPECT_EQ(cell_styles_of(*standard_style(*ours)), cell_styles_of(*source));

    for (DwgVersion v : {DwgVersion::AC1032, DwgVersion::AC1018}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)));
      const std::optional<CadDocument> dwg = testing::dwg_written_and_read(*ours, v);
      ASSERT_TRUE(dwg);
      const std::optional<CadDocument> again = dxf_round(*dwg);
      ASSERT_TRUE(again);
      EXPECT_EQ(filed_map(*again), theirs);
      ASSERT_NE(standard_style(*again), nullptr);
      EXPECT_EQ(cell_styles_of(*standard_style(*again)), cell_styles_of(*source));
    }
    // The document written is never changed by the writer.
    EXPECT_FALSE(filed_map(*twins.dwg));
  }
}

// The three rows of a DXF TABLESTYLE stand in the order data, title, header: in the
// twins the second row has the title's text height (6.0) and the third the header's
// (4.5), as the cell styles "_TITLE" and "_HEADER" of their cell style map say.
TEST(DwgTableStyleDxf, RowsGoInTheOrderOfTheTwins) {
  const testing::Twins twins = testing::example_twins("2018");
  if (!twins.found) GTEST_SKIP() << "shared example drawings not found";
  ASSERT_TRUE(twins.dwg && twins.dxf);
  const TableStyle* theirs = standard_style(*twins.dxf);
  const TableStyle* source = standard_style(*twins.dwg);
  ASSERT_TRUE(theirs != nullptr && source != nullptr);
  EXPECT_EQ(theirs->title_row.text_height, 6.0);
  EXPECT_EQ(theirs->header_row.text_height, 4.5);
  EXPECT_EQ(source->title_row.text_height, 6.0);
  EXPECT_EQ(source->header_row.text_height, 4.5);

  const std::optional<CadDocument> ours = dxf_round(*twins.dwg);
  ASSERT_TRUE(ours && standard_style(*ours) != nullptr);
  const TableStyle& back = *standard_style(*ours);
  for (auto row : {&TableStyle::data_row, &TableStyle::title_row, &TableStyle::header_row}) {
    EXPECT_EQ((back.*row).text_height, (source->*row).text_height);
    EXPECT_EQ((back.*row).alignment, (source->*row).alignment);
    EXPECT_EQ((back.*row).text_color, (source->*row).text_color);
  }
  EXPECT_EQ(back.title_row.text_height, 6.0);
}

// libredwg's 2018/Leader.dwg (data/dwg/SOURCES.md) has a table style whose own cell
// style carries no margins; its twin 2018/Leader.dxf, beside it, gives the style's
// margins as 0.06, AutoCAD's default, not 0.
TEST(DwgTableStyleDxf, TableCellStyleWithoutMarginsKeepsTheDefaultMargins) {
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/libredwg/2018/Leader.dwg");
  LUMETRA_REQUIRE_SHARED(dxf, "data/dwg/libredwg/2018/Leader.dxf");
  const std::optional<CadDocument> doc = read_dwg_file(dwg);
  const std::optional<CadDocument> twin = io::dxf::testing::read_corpus_dxf(dxf);
  ASSERT_TRUE(doc && twin);
  const TableStyle* ours = standard_style(*doc);
  const TableStyle* theirs = standard_style(*twin);
  ASSERT_TRUE(ours != nullptr && theirs != nullptr);
  EXPECT_EQ(theirs->horizontal_cell_margin, 0.06);
  EXPECT_EQ(ours->horizontal_cell_margin, theirs->horizontal_cell_margin);
  EXPECT_EQ(ours->vertical_cell_margin, theirs->vertical_cell_margin);
}

// Handles a written DXF refers to under the given codes that it holds no record of.
std::set<std::string> missing_references(const std::string& text, const std::set<int>& codes) {
  std::set<std::string> held, named;
  for (const auto& [code, line] : io::dxf::testing::text_dxf_pairs(text)) {
    const std::string value(io::dxf::str_trim(line));
    if (code == 5 || code == 105) held.insert(value);
    if (codes.count(code) != 0 && value != "0") named.insert(value);
  }
  std::set<std::string> out;
  for (const std::string& h : named)
    if (held.count(h) == 0) out.insert(h);
  return out;
}

// libredwg's 2013/gh109_1.dwg holds 25 entities of classes this library has no DXF form
// for (TCH_WALL and others); its sort table and one hatch's boundary name some of
// them. The DXF leaves those references out with the entities.
TEST(DwgTableStyleDxf, ReferencesToEntitiesLeftOutAreLeftOut) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2013/gh109_1.dwg");
  const std::optional<CadDocument> doc = read_dwg_file(path);
  ASSERT_TRUE(doc);
  const std::string text = dxf_of(*doc);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(missing_references(text, {330, 331, 340, 350, 360}), std::set<std::string>{});
  const std::optional<CadDocument> back = io::dxf::testing::read_bytes_ok(text);
  std::size_t sorted = 0;
  for (const auto& [h, o] : back->objects())
    if (const auto* t = o.get_if<SortEntitiesTable>()) sorted += t->entries.size();
  EXPECT_GT(sorted, 0u);
}

// GDAL's additional-entities.dxf (data/dxf/SOURCES.md) files its multiline styles in a
// dictionary that the root names but whose owner handle (C) names nothing in the file.
// Through DWG and back to DXF the dictionary and both styles stay where the root has
// them.
TEST(DwgTableStyleDxf, DictionaryWithAnOwnerNotInTheFileStaysWhereTheRootNamesIt) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/gdal/additional-entities.dxf");
  const std::optional<CadDocument> read = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(read);
  for (DwgVersion v : {DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> dwg = testing::dwg_written_and_read(*read, v);
    ASSERT_TRUE(dwg);
    const std::optional<CadDocument> back = dxf_round(*dwg);
    ASSERT_TRUE(back);
    const CadObject* root = back->object(back->header.named_objects_dictionary_handle);
    ASSERT_TRUE(root != nullptr && root->get_if<Dictionary>() != nullptr);
    Handle styles = kNoHandle;
    for (const auto& [name, h] : root->get_if<Dictionary>()->entries)
      if (name == "ACAD_MLINESTYLE") styles = h;
    const CadObject* dict = back->object(styles);
    ASSERT_TRUE(dict != nullptr && dict->get_if<Dictionary>() != nullptr);
    std::set<std::string> names;
    for (const auto& [name, h] : dict->get_if<Dictionary>()->entries)
      if (const CadObject* o = back->object(h); o != nullptr && o->get_if<MLineStyle>() != nullptr) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Standard", "TEST"}));
  }
}

// libredwg's 2007/ATMOS-DC22S.dwg (data/dwg/SOURCES.md) holds one body node of a solid
// history (ACSH_BREP_CLASS, handle 510) that its evaluation graph names. The node's
// modeler block carries a second flag before its format version, as a solid's does;
// read without it the node was lost and the graph's reference dangled.
TEST(DwgTableStyleDxf, BodyNodeOfASolidHistoryIsKept) {
  LUMETRA_REQUIRE_SHARED(path, "data/dwg/libredwg/2007/ATMOS-DC22S.dwg");
  const std::optional<CadDocument> doc = read_dwg_file(path);
  ASSERT_TRUE(doc);
  auto brep_of = [](const CadDocument& d) -> const SolidHistoryBrep* {
    const CadObject* o = d.object(0x510);
    const auto* b = o != nullptr ? o->get_if<DynamicBlockObject>() : nullptr;
    const auto* node = b != nullptr ? std::get_if<SolidHistoryNode>(&b->data.payload) : nullptr;
    return node != nullptr ? std::get_if<SolidHistoryBrep>(&node->record) : nullptr;
  };
  const SolidHistoryBrep* brep = brep_of(*doc);
  ASSERT_NE(brep, nullptr);
  ASSERT_TRUE(brep->acis_data.is_binary);
  EXPECT_GT(brep->acis_data.sab_data.size(), 1000u);
  EXPECT_EQ(missing_references(dxf_of(*doc), {330, 340, 350, 360}), std::set<std::string>{});
  // Written again in the file's version, the node reads back with the same body.
  const std::optional<CadDocument> back = testing::dwg_written_and_read(*doc, DwgVersion::AC1021);
  ASSERT_TRUE(back);
  ASSERT_NE(brep_of(*back), nullptr);
  EXPECT_EQ(brep_of(*back)->acis_data.sab_data, brep->acis_data.sab_data);
}

}  // namespace
}  // namespace dwgforge::io::dwg
