// The references completed before a DWG write: table styles and blocks, hatch and
// underlay reactors, the layout dictionary; a document in order is not copied.
#include "io/dwg/write_repairs.h"

#include <gtest/gtest.h>

#include "document/default_document.h"
#include "entities/entity.h"
#include "io/dwg/record_test_support.h"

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

}  // namespace
}  // namespace dwgforge::io::dwg
