/*
 * Checks the document's handle counters, its entity sharing, its extension dictionaries and its
 * table style summaries, each on a small document built by hand. Most cases set the seed or the
 * handles explicitly, so the expected numbers follow from the lines above them. The dictionary
 * cases build on the counters, since a dictionary or XRecord created on demand draws its handle
 * from them, and an entity must then refer back to it.
 */
#include "document/cad_document.h"
#include "entities/entity.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

// Sets the handle and nothing else, so start and end keep their defaults; the sharing tests
// compare against those as (0, 0, 0). Passing kNoHandle gives an entity that add_entity has to
// number itself.
Line line(Handle h) {
  Line l;
  l.common.handle = h;
  return l;
}

// Raises the highest held handle step by step and recomputes the seed after each, ending at the
// top of the 64-bit range.
TEST(CadDocumentHandles, SeedFromEveryHandle) {
  CadDocument doc;
  EXPECT_EQ(doc.compute_handle_seed(), 1u);  // a table handle of 0 still counts as 0 + 1
  CadDocument numbered;
  Handle h = 1;
  // The ten tables take handles 1 to 10, so the highest is 10 and the seed becomes 11. A table
  // left out of the scan would only show here if it held the highest number, which is vx_table.
  numbered.layers.handle = h++;
  numbered.line_types.handle = h++;
  numbered.text_styles.handle = h++;
  numbered.block_records.handle = h++;
  numbered.dim_styles.handle = h++;
  numbered.app_ids.handle = h++;
  numbered.views.handle = h++;
  numbered.vports.handle = h++;
  numbered.ucss.handle = h++;
  numbered.vx_table.handle = h++;
  EXPECT_EQ(numbered.compute_handle_seed(), 11u);

  BlockRecord block{"*Model_Space", 0x1F};
  // The end marker's handle is the highest of those added: 0x500 against 0x1F for the block, 0x40
  // for the line and 0x300 for the dictionary. The expected 0x501 therefore fails if the scan
  // stops at the block record's own handle.
  block.block_end_handle = 0x500;
  numbered.block_records.insert(block);
  numbered.add_entity(line(0x40));
  numbered.set_object(0x300, Dictionary{});
  EXPECT_EQ(numbered.compute_handle_seed(), 0x501u);
  EXPECT_EQ(numbered.next_handle, 0x501u);

  numbered.header.handseed = 0x9000;
  EXPECT_EQ(numbered.compute_handle_seed(), 0x9000u);  // a higher seed stays
  EXPECT_EQ(numbered.next_handle, 0x501u);

  // One above this handle would wrap to 0, and a seed of 0 would start handing out numbers already
  // held.
  numbered.add_entity(line(UINT64_MAX));
  EXPECT_EQ(numbered.compute_handle_seed(), UINT64_MAX);  // saturates
}

TEST(CadDocumentHandles, AllocateTakesTheLargerCounter) {
  CadDocument doc;
  // The seed of 100 beats the counter of 40, so the counter jumps from 40 to 101 with the first
  // call and both advance together from there.
  doc.header.handseed = 100;
  doc.next_handle = 40;
  EXPECT_EQ(doc.allocate_handle(), 100u);
  EXPECT_EQ(doc.allocate_handle(), 101u);
  EXPECT_EQ(doc.header.handseed, 102u);
  EXPECT_EQ(doc.next_handle, 102u);
}

TEST(CadDocumentEntities, AddEntityKeepsTheCountersAheadAndNumbersEntitiesWithoutHandle) {
  CadDocument doc;
  // Both counters start at zero so that the values below come from the added entities alone.
  doc.header.handseed = 0;
  doc.next_handle = 0;
  doc.add_entity(line(0x20));
  doc.add_entity(line(0x10));  // below the counter: nothing moves
  EXPECT_EQ(doc.next_handle, 0x21u);
  EXPECT_EQ(doc.header.handseed, 0x21u);
  doc.add_entity(line(kNoHandle));
  EXPECT_EQ(doc.entity_at(2).handle(), 0x21u);
  EXPECT_EQ(doc.next_handle, 0x22u);
  EXPECT_EQ(doc.header.handseed, 0x22u);
  // A larger seed gives the handle; both counters move past it.
  doc.header.handseed = 0x400;
  // The seed of 0x400 now beats the counter of 0x22; numbering from the counter alone would give
  // 0x22 here.
  doc.add_entity(line(kNoHandle));
  EXPECT_EQ(doc.entity_at(3).handle(), 0x400u);
  EXPECT_EQ(doc.next_handle, 0x401u);
  EXPECT_EQ(doc.header.handseed, 0x401u);
  // Two entities under one handle: both are listed, the index names the later one.
  Line second = line(0x20);
  second.start = {1, 2, 3};
  doc.add_entity(second);
  // The five are 0x20, 0x10, 0x21, 0x400 and the second 0x20; the first 0x20 stays at position 0
  // and can still be reached by position.
  EXPECT_EQ(doc.entity_count(), 5u);
  EXPECT_EQ(doc.entity(0x20)->get_if<Line>()->start, (Vector3{1, 2, 3}));
  // A shared entity is numbered on a copy of its own.
  auto shared = std::make_shared<Entity>(line(kNoHandle));
  const auto held = shared;
  // The move hands over one reference while held keeps another, so the record has two holders when
  // add_entity must give it a number.
  doc.add_entity(std::move(shared));
  EXPECT_EQ(held->handle(), kNoHandle);
  EXPECT_EQ(doc.entity_at(5).handle(), 0x401u);
}

TEST(CadDocumentEntities, EntityMutCopiesSharedRecordsAndDropsRawRecord) {
  CadDocument doc;
  Line l = line(0x10);
  l.common.set_raw_record(std::make_shared<RawRecord>(RawRecord{{1, 2, 3}, 7, DwgVersion::AC1015}));
  doc.add_entity(l);
  ASSERT_NE(doc.entity(0x10)->common().raw_record(), nullptr);

  // This second reference is what forces entity_mut to copy; the old record must keep both its
  // geometry and its raw bytes.
  std::shared_ptr<const Entity> held = doc.shared_entity(0x10);
  Entity* changed = doc.entity_mut(0x10);
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed, held.get());
  changed->get_if<Line>()->end = {5, 0, 0};
  EXPECT_EQ(held->get_if<Line>()->end, (Vector3{0, 0, 0}));
  EXPECT_NE(held->common().raw_record(), nullptr);
  EXPECT_EQ(doc.entity(0x10)->get_if<Line>()->end, (Vector3{5, 0, 0}));
  EXPECT_EQ(doc.entity(0x10)->common().raw_record(), nullptr);

  held.reset();
  // held pointed at the record from before the copy, so the document alone holds the present one
  // and its address must not change.
  const Entity* before = doc.entity(0x10);
  EXPECT_EQ(doc.entity_mut(0x10), before);  // sole holder: changed in place
  EXPECT_EQ(doc.entity_mut(0x99), nullptr);
}

TEST(CadDocumentEntities, DocumentCopySharesEntitiesUntilChanged) {
  CadDocument doc;
  doc.add_entity(line(0x10));
  doc.layers.insert(LayerRecord{"Walls", 0x20});
  CadDocument copy = doc;
  // Compares addresses, not contents: right after the copy both documents point at one record.
  EXPECT_EQ(copy.entity(0x10), doc.entity(0x10));
  copy.entity_mut(0x10)->get_if<Line>()->start = {1, 1, 1};
  // Layers are copied with the document, so no separate step is needed before changing one. The
  // lookup also ignores case, finding "Walls" under "walls".
  copy.layers.get("walls")->color = Color::from_index(1);
  EXPECT_EQ(doc.entity(0x10)->get_if<Line>()->start, (Vector3{0, 0, 0}));
  EXPECT_EQ(doc.layers.get("walls")->color, Color::from_index(7));
}

TEST(CadDocumentXdictionary, LookupRules) {
  CadDocument doc;
  Line with_zero = line(0x10);
  // A stored 0 differs from an unset reference: it ends the lookup with no dictionary, so the 0x77
  // in the map is not reached.
  with_zero.common.xdictionary_handle = 0;
  doc.add_entity(with_zero);
  doc.xdictionary_map[0x10] = 0x77;
  EXPECT_FALSE(doc.xdictionary_of(0x10));  // the entity's own 0 wins

  // The XRecord has no reference of its own and no map entry, so the lookup falls through to the
  // dictionary that names 0x30 as its owner.
  XRecord owner;
  owner.handle = 0x30;
  doc.set_object(0x30, owner);
  Dictionary owned;
  owned.handle = 0x31;
  owned.owner_handle = 0x30;
  doc.set_object(0x31, owned);
  EXPECT_EQ(doc.xdictionary_of(0x30), Handle{0x31});  // found by its owner

  Dictionary parent;
  parent.handle = 0x40;
  doc.set_object(0x40, parent);
  Dictionary child;
  child.handle = 0x41;
  child.owner_handle = 0x40;
  doc.set_object(0x41, child);
  EXPECT_FALSE(doc.xdictionary_of(0x40));  // a dictionary's children are not its xdictionary
}

TEST(CadDocumentXdictionary, EnsureCreatesOnceAndLinksEntities) {
  CadDocument doc;
  // The line's handle 0x10 leaves this higher seed alone, so the new dictionary gets exactly
  // 0x100.
  doc.header.handseed = 0x100;
  doc.add_entity(line(0x10));
  const Handle d = doc.ensure_xdictionary(0x10);
  EXPECT_EQ(d, 0x100u);
  EXPECT_EQ(doc.ensure_xdictionary(0x10), d);
  // The seed has moved by one after two calls, which shows that the second call took no handle.
  EXPECT_EQ(doc.header.handseed, 0x101u);
  EXPECT_EQ(doc.entity(0x10)->common().xdictionary_handle, d);
  const Dictionary* dict = doc.object(d)->get_if<Dictionary>();
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->owner_handle, 0x10u);
  EXPECT_EQ(dict->hard_owner_flag, 1);
}

TEST(CadDocumentXdictionary, RoundtripXRecord) {
  CadDocument doc;
  doc.header.handseed = 0x100;
  doc.add_entity(line(0x10));
  const Handle r = doc.ensure_roundtrip_xrecord(0x10);
  EXPECT_EQ(doc.ensure_roundtrip_xrecord(0x10), r);
  const Handle d = *doc.xdictionary_of(0x10);
  Dictionary* dict = doc.object_mut(d)->get_if<Dictionary>();
  ASSERT_EQ(dict->entries.size(), 1u);

  // An entry in lower case that names an XRecord is found.
  dict->entries[0].first = "acad_xrec_roundtrip";
  EXPECT_EQ(doc.ensure_roundtrip_xrecord(0x10), r);

  // A stale entry is re-pointed to a fresh XRecord; the dictionary keeps one entry.
  doc.object_mut(d)->get_if<Dictionary>()->entries[0].second = 0xDEAD;
  const Handle fresh = doc.ensure_roundtrip_xrecord(0x10);
  EXPECT_NE(fresh, r);
  dict = doc.object_mut(d)->get_if<Dictionary>();
  ASSERT_EQ(dict->entries.size(), 1u);
  EXPECT_EQ(dict->entries[0].second, fresh);
  // The replacement is owned by the dictionary that lists it, not by the line at 0x10.
  EXPECT_EQ(doc.object(fresh)->get_if<XRecord>()->owner_handle, d);
}

TEST(CadDocumentTableStyles, SummariesCopyCellStylesAndRowTextStyles) {
  CadDocument doc;
  TableStyle t;
  t.handle = 0x70;
  t.cell_styles.push_back({5, TableStyleCellStyle{}});
  t.cell_styles.back().style.name = "_TITLE";
  t.header_row.text_style_name = "Bold";
  t.header_row.text_style_handle = 0x11;
  doc.set_object(0x70, CadObject(t));
  // An object of another kind, which must not yield a summary.
  doc.set_object(0x71, CadObject(Scale{}));
  const std::vector<TableStyleSummary> got = doc.table_style_summaries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].handle, 0x70u);
  EXPECT_EQ(got[0].cell_styles, t.cell_styles);
  // Rows are stored in the order data, header, title. Position 0 is the untouched data row with
  // its default name, and position 1 is the header row changed above.
  EXPECT_EQ(got[0].row_text_styles[0].first, "Standard");
  EXPECT_EQ(got[0].row_text_styles[1], (std::pair<std::string, std::optional<Handle>>{"Bold", 0x11}));
  // A copy: changing the document leaves the summary as it was.
  doc.object_mut(0x70)->get_if<TableStyle>()->cell_styles.clear();
  EXPECT_EQ(got[0].cell_styles.size(), 1u);
}

}  // namespace
}  // namespace dwgforge
