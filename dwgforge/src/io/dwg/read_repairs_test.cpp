// The repairs a DWG read makes before it hands the drawing on: the seed above the
// file's handles, BLOCK and ENDBLK handles of their own, underlay definitions marked
// not loaded, numbered layer copies named by their base; and the lookups they use.
#include "io/dwg/read_repairs.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dwg/builder_lookups.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/reader/layout_completion.h"
#include "io/dxf/writer/dxf_writer.h"
#include "io/dxf/writer/writer_test_support.h"

namespace dwgforge::io::dwg {
namespace {

TEST(DwgBuilderLookups, NumberedLayerSuffix) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Walls @ 12", "Walls"}, {"Walls @ 1a", std::nullopt}, {"Walls @ ", std::nullopt},
      {" @ 3", std::nullopt},  {"A @ B @ 7", "A @ B"},        {"Walls@12", std::nullopt},
      {"Walls", std::nullopt},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(names::strip_numbered_suffix(name), base) << name;
}

TEST(DwgBuilderLookups, MostFrequentKeyAndKeysListing) {
  EXPECT_EQ(counts::most_frequent_key(std::map<Handle, std::size_t>{}), std::nullopt);
  EXPECT_EQ(counts::most_frequent_key(std::map<Handle, std::size_t>{{5, 1}}), (std::pair<Handle, std::size_t>{5, 1}));
  // Equal counts: the one visited last wins.
  EXPECT_EQ(counts::most_frequent_key(std::map<Handle, std::size_t>{{3, 3}, {4, 1}, {9, 3}}),
            (std::pair<Handle, std::size_t>{9, 3}));
  const std::map<Handle, std::vector<Handle>> lists = {{0x10, {0xC, 0xD}}, {0x11, {0xD}}, {0x12, {0xC, 0xC}}};
  EXPECT_EQ(handles::keys_listing(lists, 0xC), (std::vector<Handle>{0x10, 0x12}));
  EXPECT_TRUE(handles::keys_listing(lists, 0x99).empty());
}

UnderlayDefinition definition(Handle h) {
  UnderlayDefinition d;
  d.handle = h;
  d.kind = UnderlayType::Pdf;
  d.file = "plan.pdf";
  return d;
}

ExtendedDataRecord acad(std::vector<std::string> texts) {
  ExtendedDataRecord r{"ACAD", {}};
  for (auto& t : texts) r.values.push_back(ExtendedDataValue::string(ExtendedDataKind::String, std::move(t)));
  return r;
}

TEST(DwgReadRepairs, UnderlayDefinitionsMarkedNotLoaded) {
  CadDocument doc;
  doc.set_object(0x40, CadObject(definition(0x40)));
  doc.set_object(0x41, CadObject(definition(0x41)));
  doc.set_object(0x42, CadObject(definition(0x42)));
  ExtendedDataRecord other{"OTHERAPP", {ExtendedDataValue::string(ExtendedDataKind::String, "noload")}};
  doc.extended_data[0x40].records = {other, acad({"NoLoad"})};
  doc.extended_data[0x41].records = {acad({"noload", "x"})};
  doc.extended_data[0x42].records = {acad({"noload"})};
  EXPECT_EQ(underlays::unloaded_definitions(doc).size(), 2u);
  EXPECT_EQ(mark_unloaded_underlay_definitions(doc), 2u);
  EXPECT_TRUE(doc.object(0x40)->get_if<UnderlayDefinition>()->not_loaded);
  EXPECT_EQ(doc.extended_data.at(0x40).records, std::vector<ExtendedDataRecord>{other});
  EXPECT_FALSE(doc.object(0x41)->get_if<UnderlayDefinition>()->not_loaded);
  EXPECT_EQ(doc.extended_data.at(0x41).records.size(), 1u);
  EXPECT_TRUE(doc.object(0x42)->get_if<UnderlayDefinition>()->not_loaded);
  EXPECT_EQ(doc.extended_data.count(0x42), 0u);
  EXPECT_TRUE(underlays::unloaded_definitions(doc).empty());
}

// A definition whose mark lives in its flag alone writes it again in DXF, once.
TEST(DwgReadRepairs, DxfWriterSaysNotLoadedFromTheFlag) {
  for (bool marked_in_data : {false, true}) {
    CadDocument doc = new_default_document();
    UnderlayDefinition d = definition(0x94);
    d.owner_handle = doc.header.named_objects_dictionary_handle;
    d.not_loaded = true;
    doc.set_object(d.handle, CadObject(d));
    if (marked_in_data) doc.extended_data[0x94].records = {acad({"NOLOAD"})};
    auto out = io::dxf::write_dxf_bytes(doc);
    ASSERT_EQ(out.index(), 0u);
    const std::string& text = std::get<std::string>(out);
    const std::size_t start = text.find("PDFDEFINITION\r\n  5\r\n94");
    ASSERT_NE(start, std::string::npos);
    const std::string record = text.substr(start, text.find("\r\n  0\r\n", start) - start);
    std::size_t marks = 0;
    for (std::size_t p = record.find("NOLOAD"); p != std::string::npos; p = record.find("NOLOAD", p + 1)) ++marks;
    EXPECT_EQ(marks, 1u) << marked_in_data;
    const CadDocument back = io::dxf::testing::read_bytes_ok(text);
    ASSERT_NE(back.object(0x94), nullptr);
    EXPECT_TRUE(back.object(0x94)->get_if<UnderlayDefinition>()->not_loaded);
  }
}

TEST(DwgReadRepairs, SeedAboveTheObjectMap) {
  CadDocument doc;
  doc.header.handseed = 0x100;
  raise_seed_above(doc, 0x2FF);
  EXPECT_EQ(doc.header.handseed, 0x300u);
  raise_seed_above(doc, 0x20);
  EXPECT_EQ(doc.header.handseed, 0x300u);
}

BlockRecord block_record(std::string name, Handle h, Handle begin, Handle end) {
  BlockRecord r;
  r.name = std::move(name);
  r.handle = h;
  r.block_entity_handle = begin;
  r.block_end_handle = end;
  return r;
}

TEST(DwgReadRepairs, BlockRecordsGetBoundariesOfTheirOwn) {
  CadDocument doc;
  doc.header.handseed = 0x50;
  doc.block_records.handle = 0x1;
  doc.block_records.insert(block_record("A", 0x20, 0x1F, 0x21));
  doc.block_records.insert(block_record("B", 0x22, 0x1F, 0x23));  // BLOCK taken by A
  doc.block_records.insert(block_record("C", 0x24, 0x25, 0x25));  // ENDBLK repeats BLOCK
  doc.block_records.insert(block_record("D", 0x26, 0x0, 0x30));   // no BLOCK; ENDBLK on an object
  doc.set_object(0x30, CadObject(definition(0x30)));
  doc.set_object(0x50, CadObject(definition(0x50)));  // the seed itself is taken
  Line line;
  line.common.handle = 0x52;
  doc.add_entity(Entity(line));
  doc.header.handseed = 0x50;  // a seed below the entity's handle, as a damaged file has it
  give_block_records_own_boundaries(doc);
  auto boundaries = [&](const char* name) {
    const BlockRecord* r = doc.block_records.get(name);
    return std::pair<Handle, Handle>{r->block_entity_handle, r->block_end_handle};
  };
  EXPECT_EQ(boundaries("A"), (std::pair<Handle, Handle>{0x1F, 0x21}));
  EXPECT_EQ(boundaries("B"), (std::pair<Handle, Handle>{0x51, 0x23}));
  EXPECT_EQ(boundaries("C"), (std::pair<Handle, Handle>{0x25, 0x53}));
  EXPECT_EQ(boundaries("D"), (std::pair<Handle, Handle>{0x54, 0x55}));
  EXPECT_EQ(doc.header.handseed, 0x56u);
}

// Dimension styles on a block record's handle take fresh handles, in table order, and
// the current dimension style follows; the block record keeps its handle.
TEST(DwgReadRepairs, DimStylesLeaveBlockRecordHandles) {
  CadDocument doc;
  doc.header.handseed = 0x2F1;
  doc.next_handle = 0x2F1;
  doc.block_records.insert(block_record("*MODEL_SPACE", 0x1F, 0x20, 0x21));
  doc.block_records.insert(block_record("DOOR", 0x40, 0x41, 0x42));
  for (const auto& [name, h] : {std::pair<const char*, Handle>{"Standard", 0x40}, {"Plain", 0x43}, {"Arch", 0x1F}}) {
    DimStyleRecord d;
    d.name = name;
    d.handle = h;
    doc.dim_styles.insert(d);
  }
  doc.header.current_dim_style_handle = 0x1F;
  EXPECT_EQ(separate_dim_styles_from_block_records(doc), 2u);
  EXPECT_EQ(doc.dim_styles.get("Standard")->handle, 0x2F1u);
  EXPECT_EQ(doc.dim_styles.get("Plain")->handle, 0x43u);
  EXPECT_EQ(doc.dim_styles.get("Arch")->handle, 0x2F2u);
  EXPECT_EQ(doc.header.current_dim_style_handle, 0x2F2u);
  EXPECT_EQ(doc.header.handseed, 0x2F3u);
  EXPECT_EQ(doc.next_handle, 0x2F3u);
  EXPECT_EQ(doc.block_records.get("DOOR")->handle, 0x40u);
}

// The standard records a read starts with on handles the file gives to other records
// move, table by table, and the header follows; what the file gave, or does not list,
// stays. Seed and counter both at 0x2F1, as in a drawing whose map ends at 0x2F0.
TEST(DwgReadRepairs, RecordsMoveOffHandlesTheFileGivesOthers) {
  CadDocument doc;
  doc.header.handseed = 0x2F1;
  doc.next_handle = 0x2F1;
  auto put = [](auto& table, auto record, const char* name, Handle h) {
    record.name = name;
    record.handle = h;
    table.insert(std::move(record));
  };
  // Layer "0" stands on the file's dictionary 0x10; "Kept" is the file's own layer on
  // a handle a dictionary of the file names too; "Unlisted" is on no handle of the map.
  put(doc.layers, LayerRecord{}, "0", 0x10);
  put(doc.layers, LayerRecord{}, "Kept", 0x20);
  put(doc.layers, LayerRecord{}, "Unlisted", 0x500);
  put(doc.layers, LayerRecord{}, "None", kNoHandle);
  // Two line types share the colliding 0x14: one handle for both, and the second
  // listing of 0x14 still takes one.
  put(doc.line_types, LineTypeRecord{}, "ByLayer", 0x14);
  put(doc.line_types, LineTypeRecord{}, "Dash", 0x14);
  put(doc.text_styles, TextStyleRecord{}, "Standard", 0x11);
  put(doc.app_ids, AppIdRecord{}, "ACAD", 0x12);
  HeaderVariables& hv = doc.header;
  // Each header reference, where it starts and where it ends: a dimension style
  // reference does not follow a text style.
  const std::pair<Handle*, std::pair<Handle, Handle>> references[] = {
      {&hv.current_layer_handle, {0x10, 0x2F1}},      {&hv.bylayer_linetype_handle, {0x14, 0x2F2}},
      {&hv.dim_ext2_linetype_handle, {0x14, 0x2F2}},  {&hv.current_text_style_handle, {0x11, 0x2F4}},
      {&hv.dim_text_style_handle, {0x11, 0x2F4}},     {&hv.current_dim_style_handle, {0x11, 0x11}},
  };
  for (const auto& [reference, moves] : references) *reference = moves.first;
  FileRecordHandles file;
  file.listed = {0x10, 0x11, 0x12, 0x14, 0x20};
  file.layers = {0x20};
  file.app_ids = {0x12};
  EXPECT_EQ(move_records_off_file_handles(doc, file), 4u);
  EXPECT_EQ(doc.layers.get("0")->handle, 0x2F1u);
  EXPECT_EQ(doc.layers.get("Kept")->handle, 0x20u);
  EXPECT_EQ(doc.layers.get("Unlisted")->handle, 0x500u);
  EXPECT_EQ(doc.layers.get("None")->handle, kNoHandle);
  EXPECT_EQ(doc.line_types.get("ByLayer")->handle, 0x2F2u);
  EXPECT_EQ(doc.line_types.get("Dash")->handle, 0x2F2u);
  EXPECT_EQ(doc.text_styles.get("Standard")->handle, 0x2F4u);
  EXPECT_EQ(doc.app_ids.get("ACAD")->handle, 0x12u);
  for (const auto& [reference, moves] : references) EXPECT_EQ(*reference, moves.second) << std::hex << moves.first;
  EXPECT_EQ(hv.handseed, 0x2F5u);
  EXPECT_EQ(doc.next_handle, 0x2F5u);

  // The current layer name is the layer's on the header's handle, empty on none.
  hv.clayer = "old";
  name_current_layer(doc);
  EXPECT_EQ(hv.clayer, "0");
  hv.current_layer_handle = 0x99;
  name_current_layer(doc);
  EXPECT_EQ(hv.clayer, "");
}

// Through a DWG written and read: what stands on a numbered copy of a layer names the
// base layer when the drawing has one; a copy without its base keeps its own name.
TEST(DwgReadRepairs, NumberedLayerCopiesNameTheirBase) {
  CadDocument doc = new_default_document();
  for (const char* name : {"WALLS", "WALLS @ 12", "SITE @ 3"}) {
    LayerRecord l;
    l.name = name;
    l.handle = doc.allocate_handle();
    doc.layers.insert(l);
  }
  const Handle model = doc.block_records.get("*Model_Space")->handle;
  std::vector<Handle> lines;
  for (const char* layer : {"WALLS @ 12", "SITE @ 3", "WALLS"}) {
    Line line;
    line.common.handle = doc.allocate_handle();
    line.common.layer = layer;
    line.common.owner_handle = model;
    line.end = {1, 2, 0};
    lines.push_back(line.common.handle);
    doc.block_records.get("*Model_Space")->entity_handles.push_back(line.common.handle);
    doc.add_entity(Entity(line));
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back.has_value());
    EXPECT_NE(back->layers.get("WALLS @ 12"), nullptr);  // the record keeps its name
    const char* want[] = {"WALLS", "SITE @ 3", "WALLS"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_NE(back->entity(lines[i]), nullptr);
      EXPECT_EQ(back->entity(lines[i])->common().layer, want[i]);
    }
  }
}

UnknownObject kept(Handle h, const char* name, std::vector<std::pair<std::int32_t, std::string>> body) {
  UnknownObject u;
  u.handle = h;
  u.dxf_name = name;
  u.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{330, "5E"}, {100, "AcDb"}};
  u.raw_dxf_codes->insert(u.raw_dxf_codes->end(), body.begin(), body.end());
  return u;
}

// The current annotation scale from the CANNOSCALE variable, as a DWG read keeps the
// variable and the scales (their pairs) or as records.
TEST(DwgReadRepairs, CurrentAnnotationScaleFromTheVariable) {
  struct Case {
    std::string value;
    bool as_records;
    std::string name;
    double scale;
  };
  const Case cases[] = {{"1:50", false, "1:50", 0.02}, {"1:50", true, "1:50", 0.02}, {"   ", false, "1:1", 1.0}};
  for (const Case& c : cases) {
    CadDocument doc;
    Dictionary variables;
    variables.handle = 0x5E;
    variables.entries = {{"CMLEADERSTYLE", 0x2CB}, {"CannoScale", 0x2CC}};
    doc.set_object(0x5E, CadObject(variables));
    if (c.as_records) {
      DictionaryVariable v;
      v.handle = 0x2CC;
      v.value = c.value;
      doc.set_object(0x2CC, CadObject(v));
      doc.set_object(0x70, CadObject(Scale::make("1:50", 1, 0)));  // no drawing units: passed over
      doc.set_object(0x71, CadObject(Scale::make("1:50", 1, 50)));
    } else {
      doc.set_object(0x2CC, CadObject(kept(0x2CC, "DICTIONARYVAR", {{280, "0"}, {1, c.value}})));
      doc.set_object(0x70, CadObject(kept(0x70, "SCALE", {{300, "1:50"}, {140, "1.0"}, {141, "0.0"}})));
      doc.set_object(0x71, CadObject(kept(0x71, "SCALE", {{300, "1:50"}, {140, "1.0"}, {141, "50.0"}})));
    }
    take_current_annotation_scale(doc);
    EXPECT_EQ(doc.header.cannoscale, c.name) << c.value;
    EXPECT_DOUBLE_EQ(doc.header.cannoscalevalue, c.scale) << c.value;
  }
}

Line owned_line(Handle h, Handle owner) {
  Line line;
  line.common.handle = h;
  line.common.owner_handle = owner;
  return line;
}

// A space the header names without its block record gets one again, with what it owns.
TEST(DwgReadRepairs, SpaceBlockRecordsRestored) {
  {  // the header's handle is free: the record takes it
    CadDocument doc;
    doc.header.handseed = 0x300;
    doc.next_handle = 0x2F0;
    doc.header.model_space_block_handle = 0x1F;
    Layout layout;
    layout.handle = 0x22;
    layout.name = "Model";
    layout.block_record_handle = 0x1F;
    doc.set_object(0x22, CadObject(layout));
    doc.add_entity(Entity(owned_line(0x40, 0x1F)));
    doc.add_entity(Entity(owned_line(0x41, 0x99)));
    EXPECT_EQ(restore_space_block_records(doc), 1u);
    const BlockRecord* model = doc.block_records.get("*Model_Space");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->name, "*Model_Space");
    EXPECT_EQ(model->handle, 0x1Fu);
    EXPECT_EQ(model->block_entity_handle, 0x300u);
    EXPECT_EQ(model->block_end_handle, 0x301u);
    EXPECT_EQ(doc.header.handseed, 0x302u);
    EXPECT_EQ(model->layout_handle, 0x22u);
    EXPECT_EQ(model->entity_handles, std::vector<Handle>{0x40});
  }
  {  // the handle is an entity's: the record, the header, the layout and the owned move
    CadDocument doc;
    doc.header.handseed = 0x300;
    doc.header.paper_space_block_handle = 0x1F;
    doc.set_object(0x22, CadObject(kept(0x22, "LAYOUT", {{1, "Layout1"}, {100, "AcDbLayout"}, {330, "1F"}})));
    doc.add_entity(Entity(owned_line(0x1F, 0x99)));
    doc.add_entity(Entity(owned_line(0x40, 0x1F)));
    EXPECT_EQ(restore_space_block_records(doc), 1u);
    const BlockRecord* paper = doc.block_records.get("*Paper_Space");
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->handle, 0x300u);
    EXPECT_EQ(doc.header.paper_space_block_handle, 0x300u);
    EXPECT_EQ(io::dxf::layout_block_record(*doc.object(0x22)), std::optional<Handle>(0x300));
    EXPECT_EQ(doc.entity(0x40)->common().owner_handle, 0x300u);
    EXPECT_EQ(doc.entity(0x1F)->common().owner_handle, 0x99u);
    EXPECT_EQ(paper->entity_handles, std::vector<Handle>{0x40});
  }
  {  // no handle in the header, or a record of that name under another handle
    CadDocument doc;
    doc.header.handseed = 0x300;
    doc.header.paper_space_block_handle = 0x1F;
    doc.block_records.insert(block_record("*PAPER_SPACE", 0x20, 0x21, 0x23));
    EXPECT_EQ(restore_space_block_records(doc), 0u);
    EXPECT_EQ(doc.block_records.size(), 1u);
    EXPECT_EQ(doc.header.handseed, 0x302u);  // the handles taken stay taken
  }
}

// The drawing written as a DWG whose record of `cut` is two bytes long, too short
// for any record.
std::vector<std::uint8_t> written_with_record_cut(const CadDocument& doc, Handle cut) {
  auto written = write_dwg_document(doc, nullptr);
  EXPECT_EQ(written.index(), 0u);
  if (written.index() != 0) return {};
  std::vector<std::uint8_t> file = std::get<0>(written);
  DwgReader probe;
  probe.data = file;
  DwgFileHeader header;
  EXPECT_FALSE(read_r2000_file_header(probe, header).has_value());
  auto handles = read_section_bytes(probe, "AcDb:Handles", header);
  EXPECT_EQ(handles.index(), 0u);
  if (handles.index() != 0) return {};
  const auto map = read_handle_map(std::get<0>(handles), nullptr);
  EXPECT_EQ(map.count(cut), 1u);
  if (map.count(cut) == 0) return {};
  const auto at = static_cast<std::size_t>(map.at(cut));
  EXPECT_LT(at + 2, file.size());
  if (at + 2 >= file.size()) return {};
  file[at] = 2;
  file[at + 1] = 0;
  return file;
}

// Through a DWG written and read: a strict read refuses the file whose model space
// record does not decode, naming the record; a fail-safe read leaves its entities to a
// record made again under the header's handle.
TEST(DwgReadRepairs, ModelSpaceRecordLostInTheFile) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  BlockRecord* model = doc.block_records.get("*Model_Space");
  const Handle model_handle = model->handle;
  std::vector<Handle> lines;
  for (int i = 0; i < 3; ++i) {
    Line line = owned_line(doc.allocate_handle(), model_handle);
    line.end = {1.0 + i, 2, 0};
    lines.push_back(line.common.handle);
    model->entity_handles.push_back(line.common.handle);
    doc.add_entity(Entity(line));
  }
  std::vector<std::uint8_t> file;
  ASSERT_NO_FATAL_FAILURE(file = written_with_record_cut(doc, model_handle));
  DwgReader strict;
  strict.data = file;
  auto refused = read_dwg_document(strict);
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_EQ(std::get<1>(refused).kind, CadErrorKind::Parse);
  EXPECT_NE(std::get<1>(refused).text.find("at handle 0x" + handle_hex(model_handle)), std::string::npos)
      << std::get<1>(refused).text;
  DwgReader reader;
  reader.data = std::move(file);
  reader.failsafe = true;
  auto read = read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  EXPECT_EQ(std::get<0>(read).second.records_failed, 1u);
  const CadDocument& back = std::get<0>(read).first;
  const BlockRecord* again = back.block_records.get("*Model_Space");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->handle, back.header.model_space_block_handle);
  EXPECT_EQ(again->entity_handles, lines);
  EXPECT_NE(again->layout_handle, kNoHandle);
  auto dxf = io::dxf::write_dxf_bytes(back);
  ASSERT_EQ(dxf.index(), 0u);
  const CadDocument twice = io::dxf::testing::read_bytes_ok(std::get<0>(dxf));
  for (Handle h : lines) EXPECT_NE(twice.entity(h), nullptr) << h;
}

// The same with the paper space's record lost: the viewports it owned come back in
// its record, numbered from 1 as every paper space's viewports are.
TEST(DwgReadRepairs, PaperSpaceRecordLostKeepsItsViewportsNumbered) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  BlockRecord* paper = doc.block_records.get("*Paper_Space");
  ASSERT_NE(paper, nullptr);
  const Handle paper_handle = paper->handle;
  std::vector<Handle> viewports;
  for (int i = 0; i < 2; ++i) {
    Viewport vp;
    vp.common.handle = doc.allocate_handle();
    vp.common.owner_handle = paper_handle;
    vp.center = {5.0 + 20 * i, 4, 0};
    vp.width = 10;
    vp.height = 8;
    vp.view_direction = {0, 0, 1};
    viewports.push_back(vp.common.handle);
    paper->entity_handles.push_back(vp.common.handle);
    doc.add_entity(Entity(vp));
  }
  std::vector<std::uint8_t> file;
  ASSERT_NO_FATAL_FAILURE(file = written_with_record_cut(doc, paper_handle));
  DwgReader reader;
  reader.data = std::move(file);
  reader.failsafe = true;
  auto read = read_dwg_document(reader);
  ASSERT_EQ(read.index(), 0u);
  const CadDocument& back = std::get<0>(read).first;
  const BlockRecord* again = back.block_records.get("*Paper_Space");
  ASSERT_NE(again, nullptr);
  std::vector<std::uint16_t> ids;
  for (Handle h : viewports) {
    const Entity* e = back.entity(h);
    ASSERT_TRUE(e != nullptr && e->get_if<Viewport>() != nullptr) << h;
    ids.push_back(e->get_if<Viewport>()->id);
  }
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1, 2}));
}

// Viewports without an id in a paper space block (of any letter case and number) take
// the lowest ids their block leaves free, in list order; negative ids and the model
// space stay; every entity a paper space lists is taken for change, so it is written
// from the model and not as the record read.
TEST(DwgReadRepairs, PaperSpaceViewportsNumberedInTheirBlock) {
  struct Case {
    const char* block;
    std::vector<std::uint16_t> ids, expected;
  };
  const Case cases[] = {
      {"*Paper_Space0", {1, 0, 3, 0, 0}, {1, 2, 3, 4, 5}},
      {"*PAPER_SPACE12", {0, 2, 0xFFFF, 0}, {1, 2, 0xFFFF, 3}},
      {"*paper_space", {4, 0, 0}, {4, 1, 2}},
      {"*Model_Space", {0, 0}, {0, 0}},
      {"*Paper_Spac", {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    CadDocument doc;
    BlockRecord record = block_record(c.block, 0x20, 0x21, 0x22);
    const auto raw = std::make_shared<const RawRecord>(RawRecord{{1, 2, 3}, 8, DwgVersion::AC1032});
    Handle h = 0x40;
    std::vector<Handle> viewports;
    for (const std::uint16_t id : c.ids) {
      Viewport vp;
      vp.common.handle = h;
      vp.common.owner_handle = 0x20;
      vp.common.set_raw_record(raw);
      vp.id = id;
      doc.add_entity(Entity(vp));
      viewports.push_back(h);
      record.entity_handles.push_back(h++);
    }
    Line line = owned_line(h, 0x20);
    line.common.set_raw_record(raw);
    doc.add_entity(Entity(line));
    record.entity_handles.push_back(h);
    record.entity_handles.push_back(0x99);  // no entity: passed over
    doc.block_records.insert(record);
    number_paper_space_viewports(doc);
    std::vector<std::uint16_t> ids;
    for (Handle v : viewports) ids.push_back(doc.entity(v)->get_if<Viewport>()->id);
    EXPECT_EQ(ids, c.expected);
    const bool paper = c.block != std::string("*Model_Space") && c.block != std::string("*Paper_Spac");
    EXPECT_EQ(doc.entity(h)->common().raw_record() == nullptr, paper);
    EXPECT_EQ(doc.entity(viewports.front())->common().raw_record() == nullptr, paper);
  }
}

// Ids stop below 32768: once the count reaches 32767 that id is given when free, and
// every viewport without an id after it keeps 0.
TEST(DwgReadRepairs, PaperSpaceViewportIdsRunOutAt32767) {
  for (const bool last_used : {false, true}) {
    SCOPED_TRACE(last_used);
    CadDocument doc;
    BlockRecord record = block_record("*Paper_Space", 0x20, 0x21, 0x22);
    Handle h = 0x40;
    auto add = [&](std::uint16_t id) {
      Viewport vp;
      vp.common.handle = h;
      vp.common.owner_handle = 0x20;
      vp.id = id;
      doc.add_entity(Entity(vp));
      record.entity_handles.push_back(h);
      return h++;
    };
    for (std::uint16_t id = 1; id < 32767; ++id) add(id);
    if (last_used) add(32767);
    const Handle first = add(0), second = add(0);
    doc.block_records.insert(record);
    number_paper_space_viewports(doc);
    EXPECT_EQ(doc.entity(first)->get_if<Viewport>()->id, last_used ? 0 : 32767);
    EXPECT_EQ(doc.entity(second)->get_if<Viewport>()->id, 0);
  }
}

// A real drawing (data/dwg/SOURCES.md, the libredwg examples): after the read every
// space block record names the LAYOUT that names it, the current annotation scale is
// the drawing's variable (1:1 in its DXF twin's DICTIONARYVAR 2CC) and the multiline
// names its style as the twin does (STANDARD, style 18).
TEST(DwgReadRepairs, CorpusBlockRecordsNameTheirLayouts) {
  const auto path = lumetra::testing::SharedFile("data/dwg/libredwg/example_2018.dwg");
  if (path.empty()) GTEST_SKIP() << "shared data not present";
  const std::optional<CadDocument> doc = testing::read_dwg_file(path);
  ASSERT_TRUE(doc.has_value());
  std::size_t linked = 0;
  for (const auto& entry : doc->block_records) {
    const BlockRecord& r = entry.record;
    if (r.name.rfind("*Model_Space", 0) != 0 && r.name.rfind("*Paper_Space", 0) != 0) continue;
    ASSERT_NE(r.layout_handle, kNoHandle) << r.name;
    const CadObject* layout = doc->object(r.layout_handle);
    ASSERT_NE(layout, nullptr) << r.name;
    EXPECT_EQ(io::dxf::layout_block_record(*layout), std::optional<Handle>(r.handle)) << r.name;
    ++linked;
  }
  EXPECT_GE(linked, 2u);
  EXPECT_EQ(doc->header.cannoscale, "1:1");
  std::size_t mlines = 0;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    if (const MLine* m = doc->entity_at(i).get_if<MLine>()) {
      EXPECT_EQ(m->style_name, "STANDARD");
      EXPECT_EQ(m->style_handle, std::optional<Handle>(0x18));
      ++mlines;
    }
  }
  EXPECT_EQ(mlines, 1u);
  // The seed stands above every handle the file holds.
  for (const auto& [h, o] : doc->objects()) EXPECT_LT(h, doc->header.handseed);
}

// The baseline copies are made afresh at the end of a read: an object with a raw
// record is copied as it stands after the repairs, and a copy held before (of an
// earlier state, or of an object without a raw record) does not survive.
TEST(DwgReadRepairs, BaselineCopiesAreTheObjectsAsTheyStandNow) {
  CadDocument doc;
  Dictionary now;
  now.handle = 0x41;
  now.entries.emplace_back("ACAD_GROUP", 0x42);
  doc.set_object(0x41, CadObject(now));
  Dictionary loose;
  loose.handle = 0x40;
  doc.set_object(0x40, CadObject(loose));
  doc.raw_records[0x41] = {42, std::make_shared<RawRecord>(RawRecord{{1, 2}, 0, DwgVersion::AC1032})};
  Dictionary before;
  before.handle = 0x41;
  doc.baseline_objects.emplace(0x41, CadObject(before));
  doc.baseline_objects.emplace(0x40, CadObject(loose));
  keep_baseline_objects(doc);
  ASSERT_EQ(doc.baseline_objects.size(), 1u);
  const Dictionary* copy = doc.baseline_objects.at(0x41).get_if<Dictionary>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->entries, now.entries);
}

// A text style's ACAD block that did not decode whole (an item of code 7 after the
// font) still gives the family and flags read before it, old and UTF-16 texts alike,
// and leaves the data; one that holds no text before the stop, or opens with it,
// changes nothing and stays.
TEST(DwgReadRepairs, TrueTypeFontFromAnAcadBlockCutShort) {
  auto text = [](bool wide) {
    std::vector<std::uint8_t> b = {0};
    if (wide) {
      b.insert(b.end(), {5, 0});
      for (char c : std::string("Arial")) b.insert(b.end(), {static_cast<std::uint8_t>(c), 0});
    } else {
      b.insert(b.end(), {5, 0x1E, 0x00, 'A', 'r', 'i', 'a', 'l'});
    }
    return b;
  };
  const std::vector<std::uint8_t> flags = {71, 2, 0, 0, 0};
  const struct {
    const char* what;
    bool wide;
    std::vector<std::uint8_t> block;
    std::string family;
    std::int32_t flags;
  } cases[] = {
      {"old text, flags, then code 7", false, {}, "Arial", 2},
      {"UTF-16 text, flags, then code 7", true, {}, "Arial", 2},
      {"flags alone, then code 7", false, {71, 2, 0, 0, 0, 7}, "", 34},
      {"code 7 first", false, {7, 0, 'A'}, "", 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> block = c.block;
    if (block.empty()) {
      block = text(c.wide);
      block.insert(block.end(), flags.begin(), flags.end());
      block.push_back(7);
    }
    const Handle acad = 0x12;
    std::vector<RawEedBlock> blocks = {{acad, block}};
    const StyleFields got = take_style_fields(blocks, acad, 0x13, true, c.wide);
    EXPECT_FALSE(got.annotative);
    EXPECT_EQ(got.font.has_value(), !c.family.empty());
    if (got.font) {
      EXPECT_EQ(got.font->family, c.family);
      EXPECT_EQ(got.font->flags, c.flags);
      EXPECT_TRUE(blocks.empty());
    } else {
      EXPECT_EQ(blocks.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
