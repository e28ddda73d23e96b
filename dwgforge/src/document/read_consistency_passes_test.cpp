/*
 * Builds small documents in memory, runs one or two repair passes on them, and compares handles,
 * owners, names and colours with worked values. A collision repair takes two calls:
 * resolve_handle_collisions gives clashing objects new handles and returns the map from old to
 * new, and remap_moved_object_references then rewrites the links through that map. New handles
 * come from next_handle or header.handseed, so a test that draws them sets these, or calls
 * compute_handle_seed, before the pass. Two tests read a DXF instead, one from a string and one
 * from a shared sample, and look at what the passes give together.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "document/book_colors.h"
#include "document/cad_document.h"
#include "document/entity_owners.h"
#include "document/extension_xrecord.h"
#include "document/handle_remap.h"
#include "document/handle_repair.h"
#include "document/read_consistency.h"
#include "entities/entity.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge {
namespace {

// Leaves the rest of the line at its defaults, for tests where the handle alone matters.
Entity line_entity(Handle h) {
  Line l;
  l.common.handle = h;
  return Entity(l);
}

// An object that shares its handle with a layer moves; the references that the pass
// rewrites follow it, the entity's owner and reactors and a view's UCS keep the old
// value, and an extended-data entry is filed under the new handle unchanged.
TEST(ReadConsistencyCollisions, MovedObjectAndItsReferences) {
  CadDocument d;
  // The layer and the dictionary below both hold 0x20. The record keeps the handle and the object
  // gives way.
  d.layers.insert(LayerRecord{.name = "CLASH", .handle = 0x20});
  Dictionary moved;
  moved.handle = 0x20;
  d.set_object(0x20, moved);
  Dictionary root;
  root.handle = 0x21;
  root.entries = {{"MOVED", 0x20}, {"OTHER", 0x22}};
  d.set_object(0x21, root);
  ImageDefinition def;
  def.handle = 0x22;
  d.set_object(0x22, def);  // a kind whose references stay
  d.header.named_objects_dictionary_handle = 0x20;
  Line l;
  l.common.handle = 0x30;
  l.common.owner_handle = 0x20;
  l.common.reactors = {0x20};
  l.common.xdictionary_handle = 0x20;
  d.add_entity(l);
  RasterImage image;
  image.common.handle = 0x31;
  // Both fields begin with the same old handle, so the checks can tell them apart by result: the
  // definition follows the move, the definition reactor stays at 0x20.
  image.definition_handle = 0x20;
  image.definition_reactor_handle = 0x20;
  d.add_entity(image);
  ViewRecord view;
  view.name = "V";
  view.handle = 0x40;
  view.handle_345 = 0x20;
  view.handle_361 = 0x20;
  d.views.insert(view);
  // The reactor lists are keyed by handle and hold handles too, so the move has to change 0x20 in
  // both places: {0x20: {0x20, 0x21}} becomes {fresh: {fresh, 0x21}}.
  d.reactors[0x20] = {0x20, 0x21};
  ExtendedData x;
  d.extended_data[0x20] = x;
  // The seed has to stand above the highest handle in use, 0x40 here, before the pass draws from
  // it; otherwise a fresh handle could meet one already taken.
  d.compute_handle_seed();

  const HandleRemap map = resolve_handle_collisions(d);
  // One object moved, so the map has one entry, however many references to 0x20 the document
  // holds.
  ASSERT_EQ(map.size(), 1u);
  const Handle fresh = map.at(0x20);
  EXPECT_GT(fresh, 0x40u);
  remap_moved_object_references(d, map);

  ASSERT_NE(d.object(fresh), nullptr);
  EXPECT_EQ(d.object(fresh)->handle(), fresh);
  EXPECT_EQ(d.object(0x20), nullptr);
  EXPECT_EQ(d.layers.get("CLASH")->handle, 0x20u);
  EXPECT_EQ(d.object(0x21)->get_if<Dictionary>()->entries[0].second, fresh);
  EXPECT_EQ(d.header.named_objects_dictionary_handle, fresh);
  const EntityCommon& c = d.entity(0x30)->common();
  EXPECT_EQ(c.xdictionary_handle, std::optional<Handle>(fresh));
  // After the move 0x20 is still the layer's handle, so the links that stay behind now name the
  // layer and no longer the dictionary.
  EXPECT_EQ(c.owner_handle, 0x20u);
  EXPECT_EQ(c.reactors, std::vector<Handle>{0x20});
  const RasterImage& ri = *d.entity(0x31)->get_if<RasterImage>();
  EXPECT_EQ(ri.definition_handle, std::optional<Handle>(fresh));
  EXPECT_EQ(ri.definition_reactor_handle, std::optional<Handle>(0x20));
  EXPECT_EQ(d.views.get("V")->handle_345, 0x20u);
  EXPECT_EQ(d.views.get("V")->handle_361, fresh);
  EXPECT_EQ(d.reactors.count(0x20), 0u);
  EXPECT_EQ(d.reactors.at(fresh), (std::vector<Handle>{fresh, 0x21}));
  EXPECT_EQ(d.extended_data.count(0x20), 0u);
  EXPECT_EQ(d.extended_data.count(fresh), 1u);
}

// The line styles a DWG read listed follow their objects when those move: each under
// its new handle, naming it and the component it begins from.
TEST(ReadConsistencyCollisions, LineStyleListsFollowTheirObjects) {
  CadDocument d;
  d.line_style_definitions[0x20] = {"Fence", 0x20, 0x21};
  d.line_style_components[0x21] = {{0.5, 1.5}, "Parts", 0x21, LsComponentKind::Compound};
  d.line_style_components[0x22] = {{}, "Kept", 0x22, LsComponentKind::Point};
  // The map is written by hand, so no objects need to be filed under these handles. 0x20 becomes
  // 0x1F4 and 0x21 becomes 0x1F5, in the keys and in the fields alike; component 0x22 is not in
  // the map and stays whole.
  remap_moved_object_references(d, {{0x20, 0x1F4}, {0x21, 0x1F5}});
  // The maps are compared whole, so an entry left behind under its old key fails the test just as
  // a missing one does.
  EXPECT_EQ(d.line_style_definitions,
            (std::unordered_map<Handle, LsDefinitionSummary>{{0x1F4, {"Fence", 0x1F4, 0x1F5}}}));
  EXPECT_EQ(d.line_style_components,
            (std::unordered_map<Handle, LsComponentSummary>{
                {0x1F5, {{0.5, 1.5}, "Parts", 0x1F5, LsComponentKind::Compound}},
                {0x22, {{}, "Kept", 0x22, LsComponentKind::Point}}}));
}

// Each entity reference the step rewrites follows a moved object; an entity none of
// whose references moved is left as it is, shared with the document's copies.
TEST(ReadConsistencyCollisions, EntityReferencesThatFollow) {
  const HandleRemap map = {{0x20, 0x1F4}};
  CadDocument d;
  // Takes the entity by value because it writes the handle into it before moving it into the
  // document. It is generic since the kinds below keep their references in different fields.
  auto add = [&d](auto e, Handle h) {
    e.common.handle = h;
    d.add_entity(Entity(std::move(e)));
  };
  Line coloured;
  coloured.common.edit_extras().color_book_handle = 0x20;
  add(coloured, 0x30);
  Insert insert;
  insert.view_rep_handle = 0x20;
  add(insert, 0x31);
  Underlay underlay;
  underlay.definition_handle = 0x20;
  add(underlay, 0x32);
  SectionSymbol section;
  section.style_handle = section.view_rep_handle = 0x20;
  add(section, 0x33);
  ViewBorder border;
  border.active_viewport = border.scale_handle = 0x20;
  add(border, 0x34);
  // The owner is not among the references this step rewrites, so a line that has 0x20 as its owner
  // still counts as untouched.
  Line untouched;
  untouched.common.owner_handle = 0x20;
  add(untouched, 0x35);
  // Taken before the step, so that afterwards an entity that was rewritten can be told from one
  // the two documents still share.
  const CadDocument before = d;

  remap_moved_object_references(d, map);
  EXPECT_EQ(d.entity(0x30)->common().extras().color_book_handle, std::optional<Handle>(0x1F4));
  EXPECT_EQ(d.entity(0x31)->get_if<Insert>()->view_rep_handle, std::optional<Handle>(0x1F4));
  EXPECT_EQ(d.entity(0x32)->get_if<Underlay>()->definition_handle, 0x1F4u);
  EXPECT_EQ(d.entity(0x33)->get_if<SectionSymbol>()->style_handle, 0x1F4u);
  EXPECT_EQ(d.entity(0x33)->get_if<SectionSymbol>()->view_rep_handle, 0x1F4u);
  EXPECT_EQ(d.entity(0x34)->get_if<ViewBorder>()->active_viewport, 0x1F4u);
  EXPECT_EQ(d.entity(0x34)->get_if<ViewBorder>()->scale_handle, 0x1F4u);
  // Equal pointers mean one shared entity; a copy with the same contents would fail here.
  EXPECT_EQ(d.entity(0x35), before.entity(0x35));  // not copied
  EXPECT_EQ(d.entity(0x35)->common().owner_handle, 0x20u);
  EXPECT_EQ(before.entity(0x34)->get_if<ViewBorder>()->scale_handle, 0x20u);  // the copy keeps its own
}

// Records without a handle draw theirs above the seed, in table order (layers before
// text styles); then an object filed under no handle is filed under the next one, and
// an object whose own field is 0 takes the handle it is filed under.
TEST(ReadConsistencyMissingHandles, RecordsThenTheUnfiledObjectThenOwnFields) {
  CadDocument d;
  // The text style goes in first, yet the layer draws first, because the order is that of the
  // tables and not of insertion. From the seed 0x500 the layer gets 0x500, the text style 0x501
  // and the unfiled object 0x502.
  d.text_styles.insert(TextStyleRecord{.name = "B", .handle = 0});
  d.layers.insert(LayerRecord{.name = "A", .handle = 0});
  XRecord unfiled, own_zero;
  unfiled.values.push_back(XRecordValue{.code = 1, .type = XRecordValue::Type::Text, .text = "kept"});
  d.set_object(0, unfiled);
  // Its own field is 0 but its key is 0x2A. The key decides, so this object takes 0x2A and draws
  // nothing from the counter.
  d.set_object(0x2A, own_zero);
  d.header.handseed = 0x500;

  assign_missing_handles(d);
  EXPECT_EQ(d.layers.get("A")->handle, 0x500u);
  EXPECT_EQ(d.text_styles.get("B")->handle, 0x501u);
  EXPECT_EQ(d.object(0), nullptr) << "nothing stays filed under no handle";
  ASSERT_NE(d.object(0x502), nullptr);
  const XRecord* refiled = d.object(0x502)->get_if<XRecord>();
  ASSERT_NE(refiled, nullptr);
  EXPECT_EQ(refiled->handle, 0x502u);
  // The record has to arrive under its new key with its values, not as an empty one.
  ASSERT_EQ(refiled->values.size(), 1u);
  EXPECT_EQ(refiled->values[0].text, "kept");
  EXPECT_EQ(d.object(0x2A)->handle(), 0x2Au);
  // A lower bound: the draws checked above reach 0x502, so neither the counter nor the seed may
  // end below 0x503.
  EXPECT_GE(d.next_handle, 0x503u);
  EXPECT_GE(d.header.handseed, 0x503u);
}

// Two collisions in one pass: object 0x20 meets an entity and object 0x30 meets a layer. The lower
// old handle gets the lower new one, although object 0x30 is filed first.
TEST(ReadConsistencyCollisions, LowerHandleMovesFirstAndEmptyMapChangesNothing) {
  CadDocument d;
  d.layers.insert(LayerRecord{.name = "L", .handle = 0x30});
  d.add_entity(line_entity(0x20));
  XRecord a, b;
  a.handle = 0x30;
  b.handle = 0x20;
  // This record refers to the other one and both move, so the value can be rewritten properly only
  // from a map that holds both moves. The integer below is the same number, 0x30, but it is no
  // handle and has to stay.
  b.values.push_back(XRecordValue{.code = 340, .type = XRecordValue::Type::Handle, .handle = 0x30});
  b.values.push_back(XRecordValue{.code = 90, .type = XRecordValue::Type::Integer, .integer = 0x30});
  d.set_object(0x30, a);
  d.set_object(0x20, b);
  d.compute_handle_seed();
  const CadDocument untouched = d;
  // The collisions are still in place here. With an empty map the step has nothing to follow, and
  // the objects must equal those of the copy.
  remap_moved_object_references(d, {});
  EXPECT_EQ(d.objects(), untouched.objects());

  const HandleRemap map = resolve_handle_collisions(d);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_LT(map.at(0x20), map.at(0x30));
  remap_moved_object_references(d, map);
  const XRecord& moved_b = *d.object(map.at(0x20))->get_if<XRecord>();
  EXPECT_EQ(moved_b.values[0].handle, map.at(0x30));  // a handle value follows
  EXPECT_EQ(moved_b.values[1].integer, 0x30);          // a number does not
}

// A document whose ten tables are empty, each control object at its own handle.
CadDocument bare_document() {
  CadDocument d;
  // Assigning empty tables drops whatever records a new document starts with, so the handles
  // expected below depend on what each test adds.
  d.layers = {};
  d.line_types = {};
  d.text_styles = {};
  d.dim_styles = {};
  d.app_ids = {};
  d.views = {};
  d.vports = {};
  d.ucss = {};
  d.vx_table = {};
  d.block_records = {};
  // The control handles run from 1 for the viewport table to 10 for vx_table, below the 0x20 at
  // which the block records of the tests begin, so a control handle is met just where a test
  // arranges it.
  Handle h = 1;
  for (Handle* control : {&d.vports.handle, &d.line_types.handle, &d.layers.handle, &d.text_styles.handle,
                          &d.views.handle, &d.ucss.handle, &d.app_ids.handle, &d.dim_styles.handle,
                          &d.block_records.handle, &d.vx_table.handle})
    *control = h++;
  // The header holds the viewport table's handle a second time. The two must agree at the start
  // for the later check that the header follows to mean something.
  d.header.vport_table_handle = d.vports.handle;
  return d;
}

// Control and block boundary handles move away from what others hold, drawing from
// the counter alone; the object they met keeps its handle.
TEST(ReadConsistencyCollisions, ControlAndBoundaryHandlesMove) {
  {
    SCOPED_TRACE("viewport control object meets an object");
    CadDocument d = bare_document();
    d.layers.insert(LayerRecord{.name = "0", .handle = 0x40});
    XRecord x;
    x.handle = d.vports.handle;
    d.set_object(x.handle, x);
    // Counter and seed differ so that the source of the draw shows: the control object gets 100
    // and the counter goes on to 101, while the seed stays at 500.
    d.next_handle = 100;
    d.header.handseed = 500;
    const Handle met = d.vports.handle;

    // The map lists moved objects. Here the control handle moved and the object stayed, so the map
    // is empty although a collision was resolved.
    EXPECT_TRUE(resolve_handle_collisions(d).empty());
    EXPECT_EQ(d.vports.handle, 100u);
    EXPECT_EQ(d.header.vport_table_handle, 100u) << "the header follows the table";
    ASSERT_NE(d.object(met), nullptr);
    EXPECT_EQ(d.object(met)->handle(), met);
    EXPECT_EQ(d.next_handle, 101u);
    EXPECT_EQ(d.header.handseed, 500u);
  }
  {
    SCOPED_TRACE("a missing BLOCK handle in a document that holds nothing else");
    CadDocument d = bare_document();
    // The BLOCK handle is left at its default, which the pass treats as missing and fills with the
    // next handle. The ENDBLK handle 0x22 meets nothing and stays.
    d.block_records.insert(BlockRecord{.name = "B", .handle = 0x20, .block_end_handle = 0x22});
    d.compute_handle_seed();
    const Handle next = d.next_handle;
    resolve_handle_collisions(d);
    EXPECT_EQ(d.block_records.get("B")->block_entity_handle, next);
    EXPECT_EQ(d.block_records.get("B")->block_end_handle, 0x22u);
  }
  {
    SCOPED_TRACE("two block records with one ENDBLK handle");
    CadDocument d = bare_document();
    d.block_records.insert(
        BlockRecord{.name = "FIRST", .handle = 0x20, .block_entity_handle = 0x21, .block_end_handle = 0x22});
    d.block_records.insert(
        BlockRecord{.name = "SECOND", .handle = 0x23, .block_entity_handle = 0x24, .block_end_handle = 0x22});
    d.compute_handle_seed();
    // Noted before the call, because the pass moves the counter on. The first record in the table
    // keeps 0x22 and the second draws this handle for its ENDBLK.
    const Handle next = d.next_handle;
    resolve_handle_collisions(d);
    EXPECT_EQ(d.block_records.get("FIRST")->block_end_handle, 0x22u);
    EXPECT_EQ(d.block_records.get("SECOND")->block_entity_handle, 0x24u);
    EXPECT_EQ(d.block_records.get("SECOND")->block_end_handle, next);
  }
}

// Records without a handle draw from the larger of counter and seed; a later repair
// draws on from there.
TEST(ReadConsistencyMissingHandles, DrawsFromTheCounterOrTheSeed) {
  // The counter is 100 in both rounds. With the seed at 100 the draws begin at 100; with the seed
  // at 500 they begin at 500, so A gets 500, B gets 501, and counter and seed both end at 502.
  for (const Handle seed : {Handle{100}, Handle{500}}) {
    SCOPED_TRACE(seed);
    CadDocument d = bare_document();
    d.layers.insert(LayerRecord{.name = "A", .handle = 0});
    d.text_styles.insert(TextStyleRecord{.name = "B", .handle = 0});
    d.next_handle = 100;
    d.header.handseed = seed;
    assign_missing_handles(d);
    EXPECT_EQ(d.layers.get("A")->handle, seed);
    EXPECT_EQ(d.text_styles.get("B")->handle, seed + 1);
    EXPECT_EQ(d.next_handle, seed + 2);
    EXPECT_EQ(d.header.handseed, seed + 2);
    // The record is filed under the handle that layer "A" has just drawn. The repair must go on at
    // seed + 2: starting over at seed would meet "A" again, and seed + 1 belongs to "B".
    XRecord x;
    x.handle = seed;
    d.set_object(seed, x);  // meets layer "A"
    const HandleRemap map = resolve_handle_collisions(d);
    EXPECT_EQ(map.at(seed), seed + 2);
  }
}

// The whole prefix must be there, in whatever letter case, with nothing or digits after it.
// "*paper_space12" passes; an underscore or a blank ahead of the digit makes it an ordinary block
// name, as does a prefix one letter short.
TEST(ReadConsistencyOwners, PaperSpaceBlockNames) {
  const std::pair<const char*, bool> cases[] = {
      {"*Paper_Space", true}, {"*paper_space12", true}, {"*PAPER_SPACE", true}, {"*PAPER_SPACE_1", false},
      {"*PAPER_SPACE 1", false}, {"*PAPER_SPAC", false}, {"*Model_Space", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_paper_space_block_name(name), expected) << name;
}

// The four lines reach their owners by different routes: 0x50 gives no hint and falls to model
// space, 0x51 is marked with mode 1 and falls to paper space, 0x52 is listed by the block PART,
// and 0x53 names its owner itself. The mode then agrees with the owner: 2 in model space, 1 in a
// paper space block, 0 in PART.
TEST(ReadConsistencyOwners, OwnersAndSpaces) {
  CadDocument d;
  d.block_records = {};
  BlockRecord model, paper, paper0, block;
  model.name = "*Model_Space";
  model.handle = 0x1F;
  paper.name = "*Paper_Space";
  paper.handle = 0x1B;
  // The header names 0x1B as its paper space, so in this document nothing but the name marks 0x1C
  // as a layout block. The line it owns must still get mode 1.
  paper0.name = "*Paper_Space0";
  paper0.handle = 0x1C;
  block.name = "PART";
  block.handle = 0x1D;
  // The pass has to step over a listed handle that finds no entity and still give 0x52 its owner.
  block.entity_handles = {0x52, 0x99};  // 0x99 names no entity
  d.block_records.insert(model);
  d.block_records.insert(paper);
  d.block_records.insert(paper0);
  d.block_records.insert(block);
  d.header.model_space_block_handle = 0x1F;
  d.header.paper_space_block_handle = 0x1B;
  Line unowned, marked, listed, second_layout;
  unowned.common.handle = 0x50;
  marked.common.handle = 0x51;
  marked.common.entity_mode = 1;
  listed.common.handle = 0x52;
  second_layout.common.handle = 0x53;
  second_layout.common.owner_handle = 0x1C;
  for (const Line& l : {unowned, marked, listed, second_layout}) d.add_entity(l);
  assign_entity_owners(d);
  struct Expect {
    Handle entity, owner;
    std::uint8_t mode;
  };
  for (const Expect& e : {Expect{0x50, 0x1F, 2}, Expect{0x51, 0x1B, 1}, Expect{0x52, 0x1D, 0}, Expect{0x53, 0x1C, 1}}) {
    const EntityCommon& c = d.entity(e.entity)->common();
    EXPECT_EQ(c.owner_handle, e.owner) << e.entity;
    EXPECT_EQ(c.entity_mode, std::optional<std::uint8_t>(e.mode)) << e.entity;
  }

  // Without a model-space handle in the header the owner stays 0, the space is model.
  CadDocument bare;
  bare.block_records = {};
  bare.header.model_space_block_handle = 0;
  bare.add_entity(line_entity(0x60));
  assign_entity_owners(bare);
  EXPECT_EQ(bare.entity(0x60)->common().owner_handle, 0u);
  EXPECT_EQ(bare.entity(0x60)->common().entity_mode, std::optional<std::uint8_t>(2));
}

// A path of the image's own is kept; an empty one is filled from the definition its handle finds.
// When the definition has no file name (0x71), the handle finds nothing (0x99) or there is no
// handle, the path stays empty.
TEST(ReadConsistencyOwners, RasterImagePathsFromDefinitions) {
  CadDocument d;
  ImageDefinition named, empty;
  named.handle = 0x70;
  named.file_name = "ortho.tif";
  empty.handle = 0x71;
  d.set_object(0x70, named);
  d.set_object(0x71, empty);
  struct Case {
    Handle entity;
    std::optional<Handle> definition;
    std::string own, expected;
  };
  const Case cases[] = {{0x80, 0x70, "", "ortho.tif"}, {0x81, 0x70, "mine.png", "mine.png"},
                        {0x82, 0x71, "", ""},          {0x83, 0x99, "", ""},
                        {0x84, std::nullopt, "", ""}};
  for (const Case& c : cases) {
    RasterImage r;
    r.common.handle = c.entity;
    r.definition_handle = c.definition;
    r.file_path = c.own;
    d.add_entity(r);
  }
  fill_raster_image_paths(d);
  for (const Case& c : cases) EXPECT_EQ(d.entity(c.entity)->get_if<RasterImage>()->file_path, c.expected) << c.entity;
}

// A name is read as book, "$", colour, and compared with the colour records. A match gives the
// entity the record's handle, its spelling of the name and its colour. A name that matches no
// record, or has no "$", leaves the entity as it was.
TEST(ReadConsistencyBookColors, LinkByHandleOrByName) {
  CadDocument d;
  DbColor red, blue;
  red.handle = 0x90;
  red.book_name = "RAL CLASSIC";
  red.color_name = "RAL 3020";
  red.color = Color::rgb(204, 6, 5);
  blue.handle = 0x91;
  blue.book_name = "RAL CLASSIC";
  blue.color_name = "RAL 5005";
  blue.color = Color::rgb(30, 45, 110);
  d.set_object(0x90, red);
  d.set_object(0x91, blue);
  struct Case {
    Handle entity;
    std::optional<std::string> name;
    std::optional<Handle> book;
    std::optional<Handle> expected_book;
    std::optional<std::string> expected_name;
  };
  // In the third case the name says RAL 3020 but the handle 0x91 finds the record of RAL 5005, so
  // the name is rewritten to fit the handle and not the other way round.
  const Case cases[] = {
      {0xA0, "ral classic$ral 3020", std::nullopt, 0x90, "RAL CLASSIC$RAL 3020"},  // case-insensitive, record spelling
      {0xA1, "RAL 3020", std::nullopt, std::nullopt, "RAL 3020"},                  // no "$": nothing by name
      {0xA2, "RAL CLASSIC$RAL 3020", 0x91, 0x91, "RAL CLASSIC$RAL 5005"},          // the handle wins
      {0xA3, "OTHER$X", std::nullopt, std::nullopt, "OTHER$X"},
  };
  for (const Case& c : cases) {
    Line l;
    l.common.handle = c.entity;
    // A start value unlike either book colour, so the checks can see whether the pass replaced it:
    // 0xA0 ends with the red of its record, 0xA1 keeps index 7.
    l.common.color = Color::from_index(7);
    l.common.edit_extras().color_name = c.name;
    l.common.edit_extras().color_book_handle = c.book;
    d.add_entity(l);
  }
  Insert insert;
  insert.common.handle = 0xB0;
  // An attribute is not filed in the document by itself but lies inside its insert, so the pass
  // has to go down into the insert to link it.
  AttributeEntity attribute;
  attribute.common.edit_extras().color_name = "RAL CLASSIC$RAL 5005";
  insert.attributes.push_back(attribute);
  d.add_entity(insert);
  // The same entities in a document that holds no colour records. There is nothing to link to, so
  // the first entity must come out equal even though its name has the form of a book colour.
  CadDocument without_books;
  for (std::size_t i = 0; i < d.entity_count(); ++i) without_books.add_entity(d.entity_at(i));
  const Entity first = without_books.entity_at(0);
  link_entity_book_colors(without_books);
  EXPECT_EQ(without_books.entity_at(0), first);

  link_entity_book_colors(d);
  for (const Case& c : cases) {
    const EntityCommon& e = d.entity(c.entity)->common();
    EXPECT_EQ(e.extras().color_book_handle, c.expected_book) << c.entity;
    EXPECT_EQ(e.extras().color_name, c.expected_name) << c.entity;
  }
  EXPECT_EQ(d.entity(0xA0)->common().color, red.color);
  EXPECT_EQ(d.entity(0xA1)->common().color, Color::from_index(7));
  const AttributeEntity& a = d.entity(0xB0)->get_if<Insert>()->attributes[0];
  EXPECT_EQ(a.common.extras().color_book_handle, std::optional<Handle>(0x91));
  EXPECT_EQ(a.common.color, blue.color);
}

// A DXF read runs the passes: the XRECORD filed under the layer's handle moves and the
// dictionary entry follows; the line without owner lands in model space.
TEST(ReadConsistencyCollisions, RunAfterADxfRead) {
  // The text is made of pairs, a group code and its value, with handles in hexadecimal under code
  // 5. The layer WALLS and the XRECORD both carry 2B, and the LINE, handle 60, has no 330 to name
  // an owner.
  const std::string bytes =
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n5\n2\n70\n1\n"
      "0\nLAYER\n5\n2B\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n2\nWALLS\n70\n0\n62\n1\n6\nCONTINUOUS\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n5\n60\n100\nAcDbEntity\n8\nWALLS\n100\nAcDbLine\n"
      "10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n0\nENDSEC\n"
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n3\nMY_DATA\n350\n2B\n"
      "0\nXRECORD\n5\n2B\n330\nC\n100\nAcDbXrecord\n1\nhello\n0\nENDSEC\n0\nEOF\n";
  const CadDocument d = io::dxf::testing::read_bytes_ok(bytes);
  EXPECT_EQ(d.layers.get("WALLS")->handle, 0x2Bu);
  const Dictionary& root = *d.object(0xC)->get_if<Dictionary>();
  // The new handle depends on the seed at the time of the read, so the test gets it from the
  // dictionary entry instead of expecting a fixed number.
  const std::optional<Handle> entry = Dictionary::find_entry(root.entries, "MY_DATA");
  ASSERT_TRUE(entry);
  const Handle moved = *entry;
  EXPECT_NE(moved, 0x2Bu);
  ASSERT_NE(d.object(moved), nullptr);
  EXPECT_EQ(d.object(moved)->get_if<XRecord>()->name, "MY_DATA");
  const EntityCommon& c = d.entity(0x60)->common();
  EXPECT_EQ(c.owner_handle, d.header.model_space_block_handle);
  EXPECT_EQ(c.entity_mode, std::optional<std::uint8_t>(2));
  // A seed at or below the moved handle would let a later draw hand out a handle in use.
  EXPECT_GT(d.header.handseed, moved);
}

// CloudCompare's R12-style export (ezdxf/cc_dxflib.dxf) gives its one POLYLINE handle
// 31, which the drawing's own variable dictionary would otherwise share with the
// DICTIONARYVAR it lists as HIDETEXT; ezdxf finds that POLYLINE in the model space
// (its readfile of the original). The variable moves, its entry follows, the
// POLYLINE keeps 31 and lies in the model space.
TEST(ReadConsistencyCollisions, CloudCompareExportKeepsItsPolyline) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/cc_dxflib.dxf");
  const std::optional<CadDocument> d = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(d);
  const Entity* polyline = d->entity(0x31);
  ASSERT_NE(polyline, nullptr);
  EXPECT_EQ(polyline->common().owner_handle, d->header.model_space_block_handle);
  EXPECT_EQ(polyline->common().entity_mode, std::optional<std::uint8_t>(2));
  EXPECT_EQ(d->object(0x31), nullptr);
  // The dictionary that lists HIDETEXT is looked for by its entry, not by a fixed handle. The flag
  // makes the test fail when no dictionary has the entry, since the loop would then check nothing.
  bool hidetext = false;
  for (const auto& [h, o] : d->objects()) {
    const Dictionary* dict = o.get_if<Dictionary>();
    // An object that is no dictionary gives a null pointer here; it counts as having no entry and
    // is skipped.
    const std::optional<Handle> entry = dict != nullptr ? Dictionary::find_entry(dict->entries, "HIDETEXT") : std::nullopt;
    if (!entry) continue;
    hidetext = true;
    ASSERT_NE(d->object(*entry), nullptr);
    EXPECT_NE(d->object(*entry)->get_if<DictionaryVariable>(), nullptr);
  }
  EXPECT_TRUE(hidetext);
}

}  // namespace
}  // namespace dwgforge

namespace dwgforge {
namespace {

// The search goes from the entity to its extension dictionary 0x101 and through the entries to an
// XRECORD. Letter case does not count and the first match wins, so 0x102 is found ahead of 0x103,
// whose entry has the exact spelling.
TEST(ReadConsistencyExtensionRecord, FindByNameInTheExtensionDictionary) {
  constexpr std::string_view kName = "VUZIZOVE_SURFACE_HISTORY_V1";
  CadDocument d;
  Line l;
  l.common.handle = 0x100;
  l.common.xdictionary_handle = 0x101;
  d.add_entity(l);
  Line bare;
  bare.common.handle = 0x200;
  d.add_entity(bare);
  Dictionary xdict;
  xdict.handle = 0x101;
  xdict.owner_handle = 0x100;
  xdict.entries = {{"vuzizove_surface_history_v1", 0x102}, {std::string(kName), 0x103}, {"OTHER", 0x104}};
  d.set_object(0x101, xdict);
  XRecord first, second;
  first.handle = 0x102;
  first.values.push_back(XRecordValue{.code = 90, .type = XRecordValue::Type::Integer, .integer = 1});
  second.handle = 0x103;
  d.set_object(0x102, first);
  d.set_object(0x103, second);
  const std::vector<XRecordValue>* found = find_extension_xrecord(d, 0x100, kName);
  ASSERT_NE(found, nullptr);  // lower case, first in order
  // The result points into the document's own record and is no copy, so a caller must not hold on
  // to it across a change to that record.
  EXPECT_EQ(found, &d.object(0x102)->get_if<XRecord>()->values);
  EXPECT_EQ(find_extension_xrecord(d, 0x200, kName), nullptr);  // no dictionary
  EXPECT_EQ(find_extension_xrecord(d, 0x100, "VUZIZOVE_LOFT_REFERENCES_V1"), nullptr);

  // A matching entry that names a dictionary gives nothing.
  Dictionary& x = *d.object_mut(0x101)->get_if<Dictionary>();
  // The first matching entry now leads to a dictionary. The search ends there with null and does
  // not go on to the second match, although 0x103 is still an XRECORD.
  x.entries[0].second = 0x101;
  EXPECT_EQ(find_extension_xrecord(d, 0x100, kName), nullptr);
}

}  // namespace
}  // namespace dwgforge
