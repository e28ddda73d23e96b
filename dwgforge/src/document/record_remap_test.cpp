/*
 * Builds records by hand, remaps them with one small map and compares the results, setting handles
 * that must follow beside look-alikes that must not: doubles, integers, counts and handles the map
 * lacks. The earlier tests call the remap functions directly on single records or lists. The last
 * one fills a CadDocument and runs remap_moved_object_references over it, so it also covers which
 * objects that step picks. The map and the sample action are shared, so changing a handle in
 * either breaks expectations in several tests.
 */
#include "document/record_remap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/cad_document.h"
#include "entities/entity.h"

namespace dwgforge {
namespace {

// The new handles are not keys themselves, so remapping a record twice changes nothing more: 0x20
// becomes 0x1F4 and stays there. Some tests below run a second pass over the same values and need
// this.
const HandleRemap kMove = {{0x20, 0x1F4}, {0x21, 0x1F5}};

// Its own handle 0x50 is not a key of either test map, while owner, body, network, parameters and
// kept pairs name 0x20 or 0x21. Returned by value, so a test can build a second one as the
// unchanged original.
AssocObject action_object() {
  AssocObject o;
  o.handle = 0x50;
  o.owner_handle = 0x20;
  o.kind = AssocKind::Action;
  AssocAction a;
  a.owning_network_handle = 0x21;
  a.action_body_handle = 0x20;
  // One entry names a moved object and the next does not, so the list has to be looked up element
  // by element.
  a.dependencies = {{0x20, true}, {0x99, false}};
  // A long run of one handle shows that a repeated key is replaced at each place, not just the
  // first.
  a.owned_param_handles = std::vector<Handle>(200, 0x21);
  AssocValueParam p;
  AssocValueEntry number, handle;
  number.value.value = 32.0;  // the number 0x20 is not a handle
  // The entry's handle stands beside its value and follows on its own, even though the value here
  // is a number.
  number.handle = 0x21;
  handle.value.value = Handle{0x20};
  p.values = {number, handle};
  p.handle = 0x20;
  a.value_params = {p};
  o.data = a;
  // Kept pairs hold handles as hexadecimal text, so "21" names 0x21. Code 90 carries the same
  // digits as the 360 pair but is no reference code.
  o.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{330, "21"}, {360, "20"}, {90, "20"}};
  return o;
}

TEST(RecordRemap, EmptyMapOrForeignHandlesLeaveTheRecordAsItIs) {
  // Two ways to have nothing to do: no keys at all, and a key 0x77 that the record does not
  // mention. Comparing with a freshly built object catches a change in whatever its equality
  // covers.
  for (const HandleRemap& map : {HandleRemap{}, HandleRemap{{0x77, 0x300}}}) {
    AssocObject o = action_object();
    remap_handles(o, map);
    EXPECT_TRUE(o == action_object());
  }
}

TEST(RecordRemap, ActionFollowsInEveryShapeAndInItsKeptPairs) {
  AssocObject o = action_object();
  remap_handles(o, kMove);
  EXPECT_EQ(o.owner_handle, 0x1F4u);
  // The record's own handle is outside the remap; only what it refers to follows.
  EXPECT_EQ(o.handle, 0x50u);
  const auto& a = std::get<AssocAction>(o.data);
  EXPECT_EQ(a.owning_network_handle, 0x1F5u);
  EXPECT_EQ(a.action_body_handle, 0x1F4u);
  EXPECT_EQ(a.dependencies[0].handle, 0x1F4u);
  EXPECT_EQ(a.dependencies[1].handle, 0x99u);
  EXPECT_EQ(a.owned_param_handles, std::vector<Handle>(200, 0x1F5));  // same old handle, same new one
  const AssocValueParam& p = a.value_params[0];
  EXPECT_EQ(std::get<double>(p.values[0].value.value), 32.0);
  EXPECT_EQ(p.values[0].handle, 0x1F5u);
  EXPECT_EQ(std::get<Handle>(p.values[1].value.value), 0x1F4u);
  EXPECT_EQ(p.handle, 0x1F4u);
  // Reference codes take the new handle; a count of the same digits stays.
  const std::vector<std::pair<std::int32_t, std::string>> pairs = {{330, "1F5"}, {360, "1F4"}, {90, "20"}};
  // Comparing the whole list also pins the order and number of pairs, since values are replaced
  // where they stand.
  EXPECT_EQ(*o.raw_dxf_codes, pairs);
}

TEST(RecordRemap, KeptPairsOnlyAtReferenceCodes) {
  // The codes sit at both ends of the reference ranges (320 and 369, 390 and 399, 480 and 481) and
  // just outside at 310 and 370. Texts vary as well: blanks around a handle are accepted and
  // dropped on rewriting, "2G" is not hexadecimal and stays, and "22" is a valid handle without an
  // entry in the map.
  struct Case {
    std::int32_t code;
    std::string text, want;
  } cases[] = {
      {320, "20", "1F4"}, {330, "20", "1F4"}, {340, " 20 ", "1F4"}, {350, "21", "1F5"}, {360, "20", "1F4"},
      {369, "20", "1F4"}, {390, "20", "1F4"}, {399, "20", "1F4"}, {480, "20", "1F4"}, {481, "20", "1F4"},
      {5, "20", "20"},    {105, "20", "20"},  {1005, "20", "20"}, {310, "20", "20"},  {370, "20", "20"},
      {1, "20", "20"},    {340, "2G", "2G"},  {340, "", ""},      {340, "22", "22"},  {330, "0", "0"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::int32_t, std::string>> pairs = {{c.code, c.text}};
    remap_kept_pairs(pairs, kMove);
    // The code and text are printed on failure, because the loop would otherwise not tell which
    // case broke.
    EXPECT_EQ(pairs[0].second, c.want) << c.code << " " << c.text;
  }
}

TEST(RecordRemap, TaggedAndOptionalValuesOnlyWhenTheyHoldAHandle) {
  BlockVisibilityParameter v;
  // 32.0 equals 0x20, so the check fails if the number is taken for a handle instead of asking
  // which type the variant holds.
  v.eval_value = 32.0;
  v.all_blocks = {0x20, 0x5};
  v.states.push_back({});
  v.states[0].visible_blocks = {0x21};
  v.states[0].visible_params = {0x20};
  remap_handles(v, kMove);
  EXPECT_EQ(std::get<double>(v.eval_value), 32.0);
  EXPECT_EQ(v.all_blocks, (std::vector<Handle>{0x1F4, 0x5}));
  EXPECT_EQ(v.states[0].visible_blocks, std::vector<Handle>{0x1F5});
  EXPECT_EQ(v.states[0].visible_params, std::vector<Handle>{0x1F4});
  // Same field, now holding a handle. The lists were remapped by the first pass and hold 0x1F4 and
  // 0x1F5, which the second pass leaves alone.
  v.eval_value = Handle{0x21};
  remap_handles(v, kMove);
  EXPECT_EQ(std::get<Handle>(v.eval_value), 0x1F5u);

  TableStyleCellStyle s;
  s.content_format.text_style_handle = 0x20;
  // Two borders with only the second set: the first must keep kNoHandle, which is not a key.
  s.borders.resize(2);
  s.borders[1].linetype_handle = 0x21;
  remap_handles(s, kMove);
  EXPECT_EQ(s.content_format.text_style_handle, 0x1F4u);
  EXPECT_EQ(s.borders[0].linetype_handle, kNoHandle);
  EXPECT_EQ(s.borders[1].linetype_handle, 0x1F5u);

  // An absent reference must stay absent; remapping may not create one in order to look into it.
  AssocCompoundActionParam without;
  without.owned_params = {0x20};
  remap_handles(without, kMove);
  EXPECT_EQ(without.owned_params, std::vector<Handle>{0x1F4});
  EXPECT_FALSE(without.reference.has_value());
  // Copied after the first pass, so owned_params already holds 0x1F4 and only the new reference
  // has something left to follow.
  AssocCompoundActionParam with = without;
  with.reference = AssocParamReference{};
  with.reference->handle_1 = 0x20;
  with.reference->handle_3 = 0x21;
  remap_handles(with, kMove);
  EXPECT_EQ(with.reference->handle_1, 0x1F4u);
  EXPECT_EQ(with.reference->handle_3, 0x1F5u);

  // Each item fills a different one of its optional handles, so the empty one beside it shows that
  // no value is put in.
  std::vector<AssocArrayItem> items(2);
  items[0].handle_1 = 0x20;
  items[1].handle_2 = 0x21;
  remap_array_item_handles(items, kMove);
  EXPECT_EQ(items[0].handle_1, std::optional<Handle>(0x1F4));
  EXPECT_FALSE(items[0].handle_2.has_value());
  EXPECT_EQ(items[1].handle_2, std::optional<Handle>(0x1F5));
}

TEST(RecordRemap, SolidHistoryNodesAndDynamicBlockElements) {
  // A default node has no references to follow and must compare equal to its copy afterwards.
  SolidHistoryNode empty;
  const SolidHistoryNode before = empty;
  remap_handles(empty, kMove);
  EXPECT_TRUE(empty == before);

  SolidHistoryNode box;
  box.kind = SolidHistoryKind::Box;
  SolidHistoryBox record;
  // Both handles lie several levels inside the record, so the remap has to go through the variant
  // and the nested head to reach them.
  record.head.base.material = 0x20;
  record.head.base.eval.value = Handle{0x21};
  box.record = record;
  remap_handles(box, kMove);
  EXPECT_EQ(std::get<SolidHistoryBox>(box.record).head.base.material, 0x1F4u);
  EXPECT_EQ(std::get<Handle>(std::get<SolidHistoryBox>(box.record).head.base.eval.value), 0x1F5u);

  DynamicBlockData stretch;
  stretch.kind = DynamicBlockKind::StretchAction;
  BlockStretchAction s;
  // Three places in one payload: the action's dependency list, its tagged value and the action's
  // own handle list.
  s.action.dependencies = {0x20};
  s.action.element.eval.value = Handle{0x21};
  s.handles.push_back({0x20, {1, 2}});
  stretch.payload = s;
  remap_handles(stretch, kMove);
  const auto& after = std::get<BlockStretchAction>(stretch.payload);
  EXPECT_EQ(after.action.dependencies, std::vector<Handle>{0x1F4});
  EXPECT_EQ(std::get<Handle>(after.action.element.eval.value), 0x1F5u);
  EXPECT_EQ(after.handles[0].handle, 0x1F4u);

  BlockAngularConstraintParameterEntity angular;
  angular.constraint.dependency = 0x21;
  // The integer 0x20 shares the variant with handles and must come back as the same integer, while
  // the dependency next to it moves.
  angular.constraint.parameter.parameter.element.eval.value = std::int32_t{0x20};
  remap_handles(angular, kMove);
  EXPECT_EQ(angular.constraint.dependency, 0x1F5u);
  EXPECT_EQ(std::get<std::int32_t>(angular.constraint.parameter.parameter.element.eval.value), 0x20);
}

// Through the whole step: a stub, a field, a layout's kept plot pairs and viewports, a
// table content and a wrapper object kept as pairs, a registered-class object and a
// registered-class entity follow; an object of an unknown name and a group do not.
TEST(RecordRemap, DocumentStepReachesNestedReferences) {
  CadDocument d;
  StubObject sky = *StubObject::make(StubObjectKind::SkylightBackground);
  sky.handle = 0x60;
  std::get<SkylightBackground>(sky.data).sun = 0x20;
  // The 330 pair names 0xC, which has not moved; only the 340 pair changes.
  sky.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{330, "C"}, {340, "20"}};
  d.set_object(0x60, sky);
  Field f;
  f.handle = 0x61;
  f.child_handles = {0x21};
  f.value.handle_value = 0x20;
  d.set_object(0x61, f);
  UnknownObject content;
  content.handle = 0x62;
  content.dxf_name = "TABLECONTENT";
  content.owner_handle = 0x20;
  content.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{340, "21"}};
  d.set_object(0x62, content);
  // The wrapper and the object after it are copies of content, with the same owner and the same
  // 340 pair. Only handle and name differ, so the name decides whether they follow.
  UnknownObject wrapper = content;
  wrapper.handle = 0x66;
  wrapper.dxf_name = "NpoCollection";
  d.set_object(0x66, wrapper);
  UnknownObject other = content;
  other.handle = 0x63;
  other.dxf_name = "SOMETHING_ELSE";
  d.set_object(0x63, other);
  Layout layout;
  layout.handle = 0x65;
  layout.shade_plot_handle = 0x21;
  // 0x22 is not a key, so the expected list keeps it in first place and changes only the second
  // element.
  layout.viewport_handles = {0x22, 0x20};
  layout.raw_plot_codes = std::vector<std::pair<std::int32_t, std::string>>{{1, "page"}, {333, "21"}};
  d.set_object(0x65, layout);
  // A layout a DWG read kept as its pairs, its viewport list beside them.
  UnknownObject kept_layout;
  kept_layout.handle = 0x68;
  kept_layout.dxf_name = "LAYOUT";
  kept_layout.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{100, "AcDbLayout"}};
  kept_layout.dwg_only.emplace().viewports = std::vector<Handle>{0x22, 0x20};
  d.set_object(0x68, kept_layout);
  RegisteredClassObject registered;
  registered.handle = 0x67;
  registered.owner_handle = 0x20;
  SemanticProperty by_handle, by_number;
  by_handle.value.kind = SemanticValue::Kind::Handle;
  by_handle.value.handle = 0x21;
  by_number.value.kind = SemanticValue::Kind::Int64;
  // The handle field is filled although the kind is Int64: the kind decides, not whether the field
  // holds a key.
  by_number.value.handle = 0x21;
  registered.properties = {by_handle, by_number};
  registered.object_ids = {{0x20, ProxyReferenceKind::HardOwnership}};
  registered.raw_dxf_codes = std::vector<std::pair<std::int32_t, std::string>>{{360, "20"}, {90, "20"}};
  d.set_object(0x67, registered);
  Group g;
  g.handle = 0x64;
  // The owner is a key of the map, so an unchanged owner afterwards shows that this step passes
  // the group over.
  g.owner_handle = 0x20;
  d.set_object(0x64, g);
  ExtendedEntity x;
  x.common.handle = 0x70;
  RegisteredClassEntityData rc;
  SemanticProperty ph, pi;
  ph.value.kind = SemanticValue::Kind::Handle;
  ph.value.handle = 0x20;
  pi.value.kind = SemanticValue::Kind::Int32;
  pi.value.integer = 0x20;
  pi.value.handle = 0x20;
  rc.properties = {ph, pi};
  rc.object_ids = {{0x21, ProxyReferenceKind::SoftPointer}};
  x.data = rc;
  // Stored under its common handle 0x70, by which it is fetched again after the step.
  d.add_entity(Entity(x));

  remap_moved_object_references(d, kMove);
  const auto& s = *d.object(0x60)->get_if<StubObject>();
  EXPECT_EQ(std::get<SkylightBackground>(s.data).sun, 0x1F4u);
  EXPECT_EQ((*s.raw_dxf_codes)[1].second, "1F4");
  const auto& field = *d.object(0x61)->get_if<Field>();
  EXPECT_EQ(field.child_handles, std::vector<Handle>{0x1F5});
  EXPECT_EQ(field.value.handle_value, std::optional<Handle>(0x1F4));
  const auto& tc = *d.object(0x62)->get_if<UnknownObject>();
  EXPECT_EQ(tc.owner_handle, 0x1F4u);
  EXPECT_EQ((*tc.raw_dxf_codes)[0].second, "1F5");
  // Equality with the local original covers owner and kept pair together; both name moved objects
  // and both must stay.
  EXPECT_TRUE(*d.object(0x63)->get_if<UnknownObject>() == other);
  EXPECT_EQ((*d.object(0x66)->get_if<UnknownObject>()->raw_dxf_codes)[0].second, "1F5");
  EXPECT_EQ(d.object(0x64)->get_if<Group>()->owner_handle, 0x20u);
  const auto& l = *d.object(0x65)->get_if<Layout>();
  EXPECT_EQ(l.shade_plot_handle, 0x1F5u);
  EXPECT_EQ((*l.raw_plot_codes)[1].second, "1F5");
  EXPECT_EQ(l.viewport_handles, (std::vector<Handle>{0x22, 0x1F4}));
  EXPECT_EQ(d.object(0x68)->get_if<UnknownObject>()->dwg_only->viewports, (std::vector<Handle>{0x22, 0x1F4}));
  const auto& r = *d.object(0x67)->get_if<RegisteredClassObject>();
  EXPECT_EQ(r.owner_handle, 0x1F4u);
  EXPECT_EQ(r.properties[0].value.handle, 0x1F5u);
  EXPECT_EQ(r.properties[1].value.handle, 0x21u);  // not a value of the handle kind
  EXPECT_EQ(r.object_ids[0].handle, 0x1F4u);
  EXPECT_EQ(*r.raw_dxf_codes, (std::vector<std::pair<std::int32_t, std::string>>{{360, "1F4"}, {90, "20"}}));
  const auto& data = std::get<RegisteredClassEntityData>(d.entity(0x70)->get_if<ExtendedEntity>()->data);
  EXPECT_EQ(data.properties[0].value.handle, 0x1F4u);
  EXPECT_EQ(data.properties[1].value.handle, 0x20u);  // not a value of the handle kind
  EXPECT_EQ(data.object_ids[0].handle, 0x1F5u);
}

}  // namespace
}  // namespace dwgforge
