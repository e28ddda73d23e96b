// The references completed before a DWG write: table styles and blocks, hatch and
// underlay reactors, the layout dictionary; a document in order is not copied.
#include "io/dwg/write_repairs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dwg/objects_writer.h"
#include "io/dwg/record_test_support.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

Line line_at(Handle h) {
  Line l;
  l.common.handle = h;
  return l;
}

Table table_at(Handle h) {
  Table t;
  t.common.handle = h;
  return t;
}

Hatch associative_hatch(Handle h, std::vector<std::vector<Handle>> boundaries) {
  Hatch hatch;
  hatch.common.handle = h;
  hatch.is_associative = true;
  hatch.paths.resize(boundaries.size());
  for (std::size_t i = 0; i < boundaries.size(); ++i) hatch.paths[i].boundary_handles = boundaries[i];
  return hatch;
}

CadDocument drawing() {
  CadDocument doc;
  doc.header.handseed = 0x100;
  return doc;
}

TEST(WriteRepairs, ADocumentInOrderIsNotCopied) {
  CadDocument doc = drawing();
  doc.add_entity(Entity(line_at(0x20)));
  doc.add_entity(Entity(associative_hatch(0x21, {{0x20}})));
  // The line already names the hatch among its reactors.
  doc.entity_mut(0x20)->common().reactors = {0x21};
  EXPECT_FALSE(repair_references_for_write(doc).has_value());
}

TEST(WriteRepairs, AssociativeHatchesGainReactorsOrLoseTheirBoundary) {
  CadDocument doc = drawing();
  doc.add_entity(Entity(line_at(0x20)));
  doc.add_entity(Entity(line_at(0x22)));
  doc.add_entity(Entity(associative_hatch(0x21, {{0x20}})));
  // One boundary names no entity: the hatch is released and the line it also names
  // gains no reactor.
  doc.add_entity(Entity(associative_hatch(0x23, {{0x22}, {0x99}})));
  const auto fixed = repair_references_for_write(doc);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->entity(0x20)->common().reactors, std::vector<Handle>{0x21});
  EXPECT_TRUE(fixed->entity(0x22)->common().reactors.empty());
  const Hatch* released = fixed->entity(0x23)->get_if<Hatch>();
  EXPECT_FALSE(released->is_associative);
  for (const auto& path : released->paths) EXPECT_TRUE(path.boundary_handles.empty());
  EXPECT_TRUE(doc.entity(0x20)->common().reactors.empty());  // the caller's document stays
  EXPECT_TRUE(doc.entity(0x23)->get_if<Hatch>()->is_associative);
}

// A copy an earlier preparation step made is repaired in place: what that step
// changed stays, and the caller's document is still not touched.
TEST(WriteRepairs, ACopyMadeBeforeIsRepairedInPlace) {
  CadDocument doc = drawing();
  doc.add_entity(Entity(line_at(0x20)));
  doc.add_entity(Entity(associative_hatch(0x21, {{0x20}})));
  std::optional<CadDocument> own = doc;
  own->header.elevation = 7.5;  // the earlier step's change
  repair_references_for_write(doc, own);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->header.elevation, 7.5);
  EXPECT_EQ(own->entity(0x20)->common().reactors, std::vector<Handle>{0x21});
  EXPECT_TRUE(doc.entity(0x20)->common().reactors.empty());

  // Nothing to repair and no copy before: none is made.
  std::optional<CadDocument> none;
  CadDocument in_order = drawing();
  in_order.add_entity(Entity(line_at(0x20)));
  repair_references_for_write(in_order, none);
  EXPECT_FALSE(none.has_value());
}

TEST(WriteRepairs, TablesReceiveTheirBlockRecords) {
  CadDocument doc = drawing();
  BlockRecord taken;
  taken.name = "*t1";  // the key of "*T1" in another letter case
  taken.handle = 0x30;
  taken.block_entity_handle = 0x31;
  taken.block_end_handle = 0x32;
  doc.block_records.insert(taken);
  BlockRecord bare;
  bare.name = "*T7";
  bare.handle = 0x40;
  doc.block_records.insert(bare);
  doc.add_entity(Entity(table_at(0x50)));
  doc.add_entity(Entity(table_at(0x51)));
  Table named = table_at(0x52);
  named.block_name = "*T7";
  doc.add_entity(Entity(named));
  Table missing = table_at(0x53);
  missing.block_name = "*T9";
  doc.add_entity(Entity(missing));
  const auto fixed = repair_references_for_write(doc);
  ASSERT_TRUE(fixed.has_value());
  auto table = [&](Handle h) { return fixed->entity(h)->get_if<Table>(); };
  EXPECT_EQ(table(0x50)->block_name, "*T2");
  EXPECT_EQ(table(0x51)->block_name, "*T3");
  const BlockRecord* t2 = fixed->block_records.get("*T2");
  ASSERT_NE(t2, nullptr);
  EXPECT_TRUE(t2->is_anonymous);
  EXPECT_EQ(table(0x50)->block_record_handle, t2->handle);
  EXPECT_EQ(t2->block_entity_handle, t2->handle + 1);
  EXPECT_EQ(t2->block_end_handle, t2->handle + 2);
  // The existing record keeps its handle and gains the two it lacked.
  const BlockRecord* t7 = fixed->block_records.get("*T7");
  EXPECT_EQ(t7->handle, 0x40u);
  EXPECT_NE(t7->block_entity_handle, kNoHandle);
  EXPECT_NE(t7->block_end_handle, kNoHandle);
  EXPECT_EQ(table(0x52)->block_record_handle, Handle{0x40});
  // A name with no record gets a new record of that name.
  ASSERT_NE(fixed->block_records.get("*T9"), nullptr);
  EXPECT_EQ(table(0x53)->block_record_handle, fixed->block_records.get("*T9")->handle);
  // New handles start at the seed, above every handle held.
  EXPECT_GE(t2->handle, 0x100u);
}

TEST(WriteRepairs, TablesWithoutStyleTakeTheCurrentOrStandardStyle) {
  for (bool standard_is_style : {true, false}) {
    CadDocument doc = drawing();
    doc.header.named_objects_dictionary_handle = 0xC;
    doc.header.ctablestyle = "Survey";  // no entry of that name
    Dictionary nod;
    nod.handle = 0xC;
    nod.entries = {{"acad_tablestyle", 0x60}};
    doc.set_object(0xC, CadObject(nod));
    Dictionary styles;
    styles.handle = 0x60;
    styles.entries = {{"STANDARD", 0x61}};
    doc.set_object(0x60, CadObject(styles));
    if (standard_is_style) {
      TableStyle s;
      s.handle = 0x61;
      doc.set_object(0x61, CadObject(s));
    } else {
      doc.set_object(0x61, CadObject(styles));
    }
    BlockRecord block;
    block.name = "*T1";
    block.handle = 0x70;
    block.block_entity_handle = 0x71;
    block.block_end_handle = 0x72;
    doc.block_records.insert(block);
    Table t = table_at(0x50);
    t.block_name = "*T1";
    t.block_record_handle = 0x70;
    doc.add_entity(Entity(t));
    const auto fixed = repair_references_for_write(doc);
    ASSERT_EQ(fixed.has_value(), standard_is_style);
    if (fixed) EXPECT_EQ(fixed->entity(0x50)->get_if<Table>()->table_style_handle, Handle{0x61});
  }
}

TEST(WriteRepairs, TheLayoutDictionaryListsEachLayoutOnce) {
  CadDocument doc = drawing();
  doc.header.layout_dictionary_handle = 0x1A;
  Dictionary layouts;
  layouts.handle = 0x1A;
  layouts.entries = {{"Model", 0x22}, {"Model", 0x22}, {"Other", 0x23}};
  doc.set_object(0x1A, CadObject(layouts));
  for (const auto& [h, name] : {std::pair<Handle, const char*>{0x23, "Layout1"}, {0x22, "Model"}}) {
    Layout l;
    l.handle = h;
    l.name = name;
    l.owner_handle = 0x99;
    doc.set_object(h, CadObject(l));
  }
  const auto fixed = repair_references_for_write(doc);
  ASSERT_TRUE(fixed.has_value());
  const Dictionary* d = fixed->object(0x1A)->get_if<Dictionary>();
  EXPECT_EQ(d->entries, (std::vector<std::pair<std::string, Handle>>{{"Model", 0x22}, {"Layout1", 0x23}}));
  EXPECT_EQ(fixed->object(0x22)->get_if<Layout>()->owner_handle, Handle{0x1A});
  EXPECT_EQ(fixed->object(0x23)->get_if<Layout>()->owner_handle, Handle{0x1A});
  // Rebuilt, it is in order.
  EXPECT_FALSE(repair_references_for_write(*fixed).has_value());
}

// The drawing's elevation goes to the active viewport records that have none, on the
// writer's copy only; nothing else changes, and nothing is copied when no record takes it.
TEST(WriteRepairs, ActiveViewportTakesTheDrawingsElevation) {
  struct Case {
    const char* what;
    double elevation;
    std::vector<std::pair<std::string, double>> vports;  // (name, elevation) under distinct keys
    std::vector<double> expected;                        // none: no copy is made
  };
  const std::vector<Case> cases = {
      {"zero elevation", 0.0, {{"*Active", 0.0}}, {}},
      {"negative zero", -0.0, {{"*Active", 0.0}}, {}},
      {"taken", 12.5, {{"*Active", 0.0}}, {12.5}},
      {"its own elevation kept", 12.5, {{"*Active", 3.0}}, {}},
      {"capitals and lower case", 12.5, {{"*ACTIVE", 0.0}, {"*active", 0.0}}, {12.5, 12.5}},
      {"other names", 12.5, {{"*Active1", 0.0}, {" *Active", 0.0}, {"Active", 0.0}, {"*Active", 0.0}},
       {0.0, 0.0, 0.0, 12.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CadDocument doc = drawing();
    doc.header.elevation = c.elevation;
    int key = 0;
    for (const auto& [name, elevation] : c.vports) {
      VPortRecord r;
      r.name = name;
      r.elevation = elevation;
      doc.vports.insert_with_key("K" + std::to_string(key++), r);
    }
    std::optional<CadDocument> own;
    apply_active_viewport_elevation(doc, own);
    for (const auto& entry : doc.vports) EXPECT_NE(entry.record.elevation, 12.5) << entry.record.name;
    ASSERT_EQ(own.has_value(), !c.expected.empty());
    if (!own) continue;
    std::vector<double> got;
    for (const auto& entry : own->vports) got.push_back(entry.record.elevation);
    EXPECT_EQ(got, c.expected);
  }
  // A copy already made takes the change itself.
  CadDocument doc = drawing();
  doc.header.elevation = 2.0;
  VPortRecord active;
  active.name = "*Active";
  doc.vports.insert(active);
  std::optional<CadDocument> own = doc;
  own->header.elevation = 4.0;
  apply_active_viewport_elevation(doc, own);
  EXPECT_EQ(own->vports.get("*Active")->elevation, 4.0);
  EXPECT_EQ(doc.vports.get("*Active")->elevation, 0.0);
}

// Through a written file: the drawing read back has the elevation on its active
// viewport, in every version the writer writes.
TEST(WriteRepairs, ActiveViewportElevationInTheWrittenFile) {
  CadDocument doc = new_default_document();
  doc.header.elevation = 12.5;
  ASSERT_NE(doc.vports.get("*Active"), nullptr);
  ASSERT_EQ(doc.vports.get("*Active")->elevation, 0.0);
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1024, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back.has_value());
    ASSERT_NE(back->vports.get("*Active"), nullptr);
    EXPECT_EQ(back->vports.get("*Active")->elevation, 12.5);
  }
  EXPECT_EQ(doc.vports.get("*Active")->elevation, 0.0);
}

// A multiline without style takes the style of its name, else the current one by
// the header's handle, else by the header's name.
TEST(WriteRepairs, MultilinesWithoutStyleTakeTheirsOrTheCurrentOne) {
  CadDocument doc = drawing();
  for (auto [handle, name] : {std::pair<Handle, const char*>{0x40, "Walls"}, {0x41, "Current"}, {0x42, "Standard"}}) {
    MLineStyle s;
    s.name = name;
    doc.set_object(handle, CadObject(s));
  }
  auto mline = [&doc](Handle h, const char* style) {
    MLine m;
    m.common.handle = h;
    m.style_name = style;
    doc.add_entity(Entity(m));
  };
  mline(0x50, "WALLS");
  mline(0x51, "Unknown");
  doc.header.current_mlstyle_handle = 0x41;
  doc.header.cmlstyle = "Standard";
  auto fixed = repair_references_for_write(doc);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->entity(0x50)->get_if<MLine>()->style_handle, Handle{0x40});
  EXPECT_EQ(fixed->entity(0x51)->get_if<MLine>()->style_handle, Handle{0x41});
  doc.header.current_mlstyle_handle = kNoHandle;
  fixed = repair_references_for_write(doc);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->entity(0x51)->get_if<MLine>()->style_handle, Handle{0x42});
}

LayerRecord layer(const char* name, Handle h, const char* linetype = "Continuous") {
  LayerRecord r;
  r.name = name;
  r.handle = h;
  r.linetype = linetype;
  return r;
}

std::vector<std::string> keys_of(const SymbolTable<LayerRecord>& t) {
  std::vector<std::string> out;
  for (const auto& e : t) out.push_back(e.key);
  return out;
}

TEST(WriteRepairs, RecordsRenamedInPlaceTakeFittingKeysInPlace) {
  using namespace std::string_literals;
  SymbolTable<LayerRecord> t;
  t.insert_with_key("Walls", layer("Walls", 0x10));        // not upper-cased
  t.insert_with_key("X1", layer("door", 0x2A1));            // stale, first: the plain key
  t.insert_with_key("X2", layer("Door", 0x2A1));            // stale: the handle
  t.insert_with_key("X3", layer("DOOR", 0x2A1));            // and the counter
  t.insert_with_key("KEPT\0" "7"s, layer("kept", 0x7));     // a private key fits
  t.insert_with_key("ROOF", layer("Roof", 0x11));           // current
  t.insert_with_key("X4", layer("roof", 0x12));             // collides with a current key
  t.insert_with_key("X5", layer("straße", 0x13));           // expanded upper case
  const auto pairs = t.rekey_stale();
  EXPECT_EQ(keys_of(t), (std::vector<std::string>{"WALLS", "DOOR", "DOOR\0" "2A1"s, "DOOR\0" "2A1-1"s, "KEPT\0" "7"s,
                                                    "ROOF", "ROOF\0" "12"s, "STRASSE"}));
  EXPECT_EQ(pairs.size(), 6u);
  EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"Walls", "Walls"}));
  EXPECT_EQ(t.get("straße")->handle, 0x13u);
  EXPECT_FALSE(t.has_stale_keys());
  EXPECT_TRUE(t.rekey_stale().empty());
}

TEST(WriteRepairs, NewNamesOfLayersAndLineTypesAreCarriedToWhatNamesThem) {
  using namespace std::string_literals;
  CadDocument doc = drawing();
  doc.layers.insert_with_key("OLD", layer("New", 0x10, "dashed"));
  doc.layers.insert_with_key("GONE", layer("Taken", 0x11));
  doc.layers.insert_with_key("TAKEN", layer("TAKEN", 0x12));  // the old name is held again below
  doc.layers.insert_with_key("X", layer("GONE", 0x13));
  LineTypeRecord lt;
  lt.name = "Dots";
  lt.handle = 0x20;
  doc.line_types.insert_with_key("DASHED", lt);
  TextStyleRecord st;
  st.name = "Notes";
  st.handle = 0x30;
  doc.text_styles.insert_with_key("SMALL", st);
  DimStyleRecord ds;
  ds.name = "Metric";
  doc.dim_styles.insert_with_key("OLDDIM", ds);
  doc.header.clayer = "old";
  doc.header.celtype = "Dashed";
  doc.header.textstyle = "small";
  auto on = [&doc](Handle h, const char* layer_name, const char* ltype) {
    Text t;
    t.common.handle = h;
    t.common.layer = layer_name;
    t.common.linetype = ltype;
    t.style = "SMALL";
    doc.add_entity(Entity(t));
  };
  on(0x50, "Old", "ByLayer");
  on(0x51, "OLD", "DASHED");
  on(0x52, "gone", "ByLayer");
  on(0x53, "Other", "ByLayer");
  // An entity read from a file keeps the record it was read as: it names the layer
  // by handle, and the handle did not change.
  doc.entity_mut(0x50)->common().set_raw_record(std::make_shared<RawRecord>(RawRecord{{1, 2, 3}, 24, DwgVersion::AC1018}));
  ASSERT_TRUE(has_mismatched_table_keys(doc));
  CadDocument copy = doc;
  const Entity* untouched = &copy.entity_at(3);
  prepare_document_for_write(copy);
  EXPECT_FALSE(has_mismatched_table_keys(copy));
  EXPECT_EQ(copy.header.clayer, "New");
  EXPECT_EQ(copy.header.celtype, "Dots");
  EXPECT_EQ(copy.header.textstyle, "Notes");
  EXPECT_EQ(copy.entity(0x50)->common().layer, "New");
  ASSERT_NE(copy.entity(0x50)->common().raw_record(), nullptr);
  EXPECT_EQ(copy.entity(0x50)->common().raw_record()->data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(copy.entity(0x51)->common().layer, "New");
  EXPECT_EQ(copy.entity(0x51)->common().linetype, "Dots");
  EXPECT_EQ(copy.entity(0x52)->common().layer, "gone");  // GONE names a layer again
  EXPECT_EQ(copy.entity(0x51)->get_if<Text>()->style, "SMALL");  // entities keep style names
  EXPECT_EQ(&copy.entity_at(3), untouched);                         // not copied
  EXPECT_EQ(copy.layers.get("New")->linetype, "Dots");
  EXPECT_NE(copy.dim_styles.get("Metric"), nullptr);
  // The caller's entities, shared with the copy, stay as they were.
  EXPECT_EQ(doc.entity(0x50)->common().layer, "Old");
  EXPECT_EQ(doc.layers.get_by_key("OLD")->linetype, "dashed");
}

// A renamed record whose former key was a private one (a name held twice) is found
// the former way by the name before the zero character. Records of the seven tables
// nothing here follows take fitting keys in place, and what names them keeps its text.
TEST(WriteRepairs, FormerPrivateKeysAndTheOtherTablesRenamedInPlace) {
  using namespace std::string_literals;
  CadDocument doc = drawing();
  doc.layers.insert_with_key("PLAN", layer("Plan", 0x10));
  doc.layers.insert_with_key("OLD\0" "11"s, layer("Site", 0x11));
  auto renamed = [](auto record, const char* name, Handle h) {
    record.name = name;
    record.handle = h;
    return record;
  };
  doc.app_ids.insert_with_key("OLDAPP", renamed(AppIdRecord{}, "NewApp", 0x20));
  doc.views.insert_with_key("OLDVIEW", renamed(ViewRecord{}, "North", 0x21));
  doc.vports.insert_with_key("OLDPORT", renamed(VPortRecord{}, "Main", 0x22));
  doc.ucss.insert_with_key("OLDUCS", renamed(UcsRecord{}, "Site", 0x23));
  doc.vx_table.insert_with_key("OLDVX", renamed(VxRecord{}, "Vx", 0x24));
  doc.block_records.insert_with_key("OLDBLOCK", renamed(BlockRecord{}, "Frame", 0x25));
  doc.header.clayer = "old";
  Insert insert;
  insert.common.handle = 0x50;
  insert.common.layer = "Old";
  insert.block_name = "OldBlock";
  doc.add_entity(Entity(insert));
  ASSERT_TRUE(has_mismatched_table_keys(doc));
  prepare_document_for_write(doc);
  EXPECT_FALSE(has_mismatched_table_keys(doc));
  EXPECT_EQ(keys_of(doc.layers), (std::vector<std::string>{"PLAN", "SITE"}));
  EXPECT_EQ(doc.header.clayer, "Site");
  EXPECT_EQ(doc.entity(0x50)->common().layer, "Site");
  EXPECT_EQ(doc.entity(0x50)->get_if<Insert>()->block_name, "OldBlock");
  auto only_key = [](const auto& table) { return table.size() == 1 ? table.begin()->key : std::string(); };
  EXPECT_EQ(only_key(doc.app_ids), "NEWAPP");
  EXPECT_EQ(only_key(doc.views), "NORTH");
  EXPECT_EQ(only_key(doc.vports), "MAIN");
  EXPECT_EQ(only_key(doc.ucss), "SITE");
  EXPECT_EQ(only_key(doc.vx_table), "VX");
  EXPECT_EQ(only_key(doc.block_records), "FRAME");
}

// A layer renamed in place reaches an R12 file with its colour, and its entities with
// it.
TEST(WriteRepairs, R12FileOfALayerRenamedInPlace) {
  CadDocument doc = new_default_document();
  LayerRecord l = layer("New", 0, "Continuous");
  l.color = Color::from_aci(3);
  doc.layers.insert_with_key("OLD", l);
  Line line;
  line.common.layer = "OLD";
  line.end = {10, 0, 0};
  doc.add_entity(Entity(line));
  const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, DwgVersion::AC1009);
  ASSERT_TRUE(back.has_value());
  ASSERT_NE(back->layers.get("New"), nullptr);
  EXPECT_EQ(back->layers.get("New")->color.to_aci(), 3);
  bool found = false;
  for (std::size_t i = 0; i < back->entity_count(); ++i) {
    if (back->entity_at(i).get_if<Line>() != nullptr) found = ascii_upper(back->entity_at(i).common().layer) == "NEW";
  }
  EXPECT_TRUE(found);
}

// From AC1015 on, an entity naming a layer renamed in place by its former name, in
// any case (the full upper case: "straße" is "STRASSE"), lands on the renamed layer.
TEST(WriteRepairs, EntitiesFollowALayerRenamedInPlace) {
  CadDocument doc = new_default_document();
  LayerRecord l = layer("Road", 0, "Continuous");
  l.color = Color::from_aci(5);
  doc.layers.insert_with_key("STRASSE", l);
  Handle h = 0x400;
  for (const char* name : {"straße", "STRASSE"}) {
    Line line;
    line.common.handle = h;
    line.common.layer = name;
    line.end = {10, 0, 0};
    doc.add_entity(Entity(line));
    doc.block_records.get("*Model_Space")->entity_handles.push_back(h++);
  }
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back.has_value());
    std::size_t on_road = 0;
    for (std::size_t i = 0; i < back->entity_count(); ++i) {
      if (back->entity_at(i).get_if<Line>() != nullptr && back->entity_at(i).common().layer == "Road") ++on_road;
    }
    EXPECT_EQ(on_road, 2u);
    EXPECT_EQ(back->layers.get("straße"), nullptr);
  }
}

// A layer renamed in place away from a name another layer now holds (its former key
// "OLD" or "old", the other layer "Old", itself renamed in place from "X" or keyed by
// its name) leaves the entities and the current layer that name "Old" on that other
// layer.
TEST(WriteRepairs, FormerNameOfARenamedLayerThatAnotherLayerHoldsStaysWithIt) {
  for (const auto& [former, others_key] : {std::pair{"OLD", "X"}, std::pair{"old", "OLD"}}) {
    CadDocument doc = new_default_document();
    doc.layers.insert_with_key(former, layer("New", 0x300, "Continuous"));
    LayerRecord other = layer("Old", 0x301, "Continuous");
    other.color = Color::from_aci(4);
    doc.layers.insert_with_key(others_key, other);
    Line line;
    line.common.handle = 0x400;
    line.common.layer = "Old";
    line.end = {10, 0, 0};
    doc.add_entity(Entity(line));
    doc.block_records.get("*Model_Space")->entity_handles.push_back(0x400);
    doc.header.clayer = "old";
    for (DwgVersion v : {DwgVersion::AC1009, DwgVersion::AC1015, DwgVersion::AC1032}) {
      SCOPED_TRACE(std::string(former) + " " + std::string(dwg_version_code(v)));
      const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
      ASSERT_TRUE(back.has_value());
      bool on_old = false;
      for (std::size_t i = 0; i < back->entity_count(); ++i) {
        if (back->entity_at(i).get_if<Line>() != nullptr) on_old = back->entity_at(i).common().layer == "Old";
      }
      EXPECT_TRUE(on_old);
      // (An R12 file read here names no current layer.)
      if (v != DwgVersion::AC1009) EXPECT_EQ(ascii_upper(back->header.clayer), "OLD");
      ASSERT_NE(back->layers.get("New"), nullptr);
      ASSERT_NE(back->layers.get("Old"), nullptr);
      EXPECT_EQ(back->layers.get("Old")->color.to_aci(), 4);
    }
  }
}

// A standard record kept under a key that is not its name upper-cased (its name
// written in place, or keyed by an older model) is still the drawing's own: the file
// holds it once, with what it owns, in every version, and no second one is made.
TEST(WriteRepairs, StandardRecordsUnderStaleKeysAreWrittenOnce) {
  auto rekeyed = [](auto& table, const char* name) {
    auto record = table.take_entry_by_name(name);
    ASSERT_TRUE(record.has_value()) << name;
    table.insert_with_key(name, *record);  // the key as written, not upper-cased
  };
  auto count = [](const auto& table, const char* name) {
    std::size_t n = 0;
    for (const auto& e : table) n += ascii_upper(e.record.name) == ascii_upper(name) ? 1 : 0;
    return n;
  };
  CadDocument doc = new_default_document();
  Line line;
  line.common.handle = 0x400;
  line.common.linetype = "ByLayer";
  line.end = {10, 0, 0};
  testing::add_to_model_space(doc, Entity(line));
  rekeyed(doc.block_records, "*Model_Space");
  rekeyed(doc.text_styles, "Standard");
  rekeyed(doc.line_types, "ByLayer");
  rekeyed(doc.dim_styles, "Standard");
  rekeyed(doc.app_ids, "ACAD");
  ASSERT_TRUE(has_mismatched_table_keys(doc));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(count(back->block_records, "*Model_Space"), 1u);
    EXPECT_EQ(count(back->text_styles, "Standard"), 1u);
    EXPECT_EQ(count(back->line_types, "ByLayer"), 1u);
    EXPECT_EQ(count(back->dim_styles, "Standard"), 1u);
    EXPECT_EQ(count(back->app_ids, "ACAD"), 1u);
    const BlockRecord* model = back->block_records.get("*Model_Space");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(std::find(model->entity_handles.begin(), model->entity_handles.end(), Handle{0x400}),
              model->entity_handles.end());
  }
  // The caller's document keeps its keys.
  EXPECT_TRUE(doc.text_styles.contains_key("Standard"));
}

// From AC1015 on, a text naming a text style renamed in place by its former name keeps
// that style (the file names it by handle); the current text style follows it too.
TEST(WriteRepairs, TextsFollowATextStyleRenamedInPlace) {
  CadDocument doc = new_default_document();
  TextStyleRecord notes;
  notes.name = "Notes";
  notes.font_file = "romans.shx";
  doc.text_styles.insert_with_key("SMALL", notes);
  doc.header.textstyle = "small";
  Text text;
  text.common.handle = 0x400;
  text.style = "small";
  text.value = "North";
  testing::add_to_model_space(doc, Entity(text));
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back.has_value());
    ASSERT_NE(back->entity(0x400), nullptr);
    ASSERT_NE(back->entity(0x400)->get_if<Text>(), nullptr);
    EXPECT_EQ(back->entity(0x400)->get_if<Text>()->style, "Notes");
    EXPECT_EQ(back->header.textstyle, "Notes");
    EXPECT_EQ(back->text_styles.get("small"), nullptr);
  }
}

// Application ids: "ACAD" first in any letter case, the others in table order; names
// are written without the characters a name may not hold.
TEST(WriteRepairs, ApplicationIdsAcadFirstAndNamesTheFileCanHold) {
  CadDocument doc;
  for (const char* name : {"Mine", "acad", "Odd:Name*\x01"}) doc.app_ids.insert(AppIdRecord{name, 0, 0});
  EXPECT_EQ(dwg_out::application_name_for_file("a\"b*c,d/e:f;g<h=i>j?k\\l`m|n\x7F\xC2\x85o\xC3\xA9"), "abcdefghijklmno\xC3\xA9");
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    SCOPED_TRACE(std::string(dwg_version_code(v)));
    const std::optional<CadDocument> back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back.has_value());
    std::vector<std::string> names;
    for (const auto& e : back->app_ids) names.push_back(e.record.name);
    // (The writer adds the applications its own extended data names, after the first.)
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "acad");
    const auto mine = std::find(names.begin(), names.end(), "Mine");
    const auto odd = std::find(names.begin(), names.end(), "OddName");
    EXPECT_TRUE(mine != names.end() && odd != names.end() && mine < odd);
  }
}

// MEASUREMENT is 0 or 1; any other value, a negative one too, fails the write with
// its value, in every version with a template section.
TEST(WriteRepairs, MeasurementOutsideZeroAndOneFailsTheWrite) {
  for (DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1018, DwgVersion::AC1021, DwgVersion::AC1032}) {
    for (std::int16_t m : {std::int16_t{2}, std::int16_t{-1}}) {
      SCOPED_TRACE(std::string(dwg_version_code(v)) + " " + std::to_string(m));
      CadDocument doc = new_default_document();
      doc.version = v;
      doc.header.measurement = m;
      const auto written = write_dwg_document(doc, nullptr);
      const auto* error = std::get_if<CadError>(&written);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->text, "Invalid MEASUREMENT value: " + std::to_string(m));
    }
    // The objects are encoded (and timed) before the template section refuses it.
    CadDocument odd = new_default_document();
    odd.version = v;
    odd.header.measurement = 3;
    setenv("PERF", "", 1);
    ::testing::internal::CaptureStderr();
    const auto refused = write_dwg_document(odd, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("PERF");
    EXPECT_NE(std::get_if<CadError>(&refused), nullptr);
    EXPECT_NE(err.find("[perf] dwg-write objects="), std::string::npos) << err;
    if (v == DwgVersion::AC1021) {
      // Each section goes to the container as it is built: those before the template
      // section are paged, the template section and those after it never are.
      EXPECT_NE(err.find("name=AcDb:ObjFreeSpace format=ac21"), std::string::npos) << err;
      EXPECT_EQ(err.find("name=AcDb:Template format=ac21"), std::string::npos) << err;
      EXPECT_EQ(err.find("name=AcDb:Header format=ac21"), std::string::npos) << err;
    }
    CadDocument metric = new_default_document();
    metric.version = v;
    metric.header.measurement = 1;
    EXPECT_TRUE(testing::dwg_written_and_read(metric, v).has_value());
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
