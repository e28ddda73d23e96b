// References to objects that the DXF read had to move off a handle an entity holds:
// they follow the object in the records and in the kept pairs, so that writing the
// drawing again does not bring the old handle back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "entities/entity.h"
#include "io/dxf/writer/reference_remap_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

constexpr Handle kClash = 0x30;  // a line's handle, and the dependency's as written

// A drawing whose associative dependency shares its handle with a line; an action,
// a stub, a proxy object, a field and a proxy entity refer to the dependency.
CadDocument clashing_drawing() {
  CadDocument d = testing::read_bytes_ok(testing::objects_text({}));
  Line line;
  line.common.handle = kClash;
  line.common.layer = "0";
  line.end = {1, 1, 0};
  d.add_entity(Entity(line));

  AssocObject dep;
  dep.handle = kClash;
  dep.owner_handle = 0x42;
  dep.dxf_name = "ACDBASSOCDEPENDENCY";
  dep.kind = AssocKind::Dependency;
  AssocDependency dep_data;
  dep_data.class_version = 2;
  dep_data.dependent_on_handle = kClash;  // the line it depends on: not a moved object's reference
  dep_data.body_handle = 0x43;
  dep.data = dep_data;
  d.set_object(dep.handle, dep);

  AssocObject action;
  action.handle = 0x42;
  action.owner_handle = 0xC;
  action.dxf_name = "ACDBASSOCACTION";
  action.kind = AssocKind::Action;
  AssocAction a;
  a.class_version = 2;
  a.dependencies = {{kClash, true}, {0x44, false}};
  a.owned_param_handles = {kClash};
  action.data = a;
  d.set_object(action.handle, action);

  StubObject sky = *StubObject::make(StubObjectKind::SkylightBackground);
  sky.handle = 0x45;
  sky.owner_handle = 0xC;
  std::get<SkylightBackground>(sky.data).sun = kClash;
  d.set_object(sky.handle, sky);

  ProxyObject proxy;
  proxy.handle = 0x46;
  proxy.owner_handle = 0xC;
  proxy.proxy_id = 499;
  proxy.class_id = 500;
  proxy.object_ids = {{kClash, ProxyReferenceKind::SoftPointer}};
  d.set_object(proxy.handle, proxy);

  Field field;
  field.handle = 0x47;
  field.owner_handle = 0xC;
  field.evaluator_id = "_text";
  field.object_handles = {kClash};
  d.set_object(field.handle, field);

  ExtendedEntity proxy_entity;
  proxy_entity.common.handle = 0x48;
  proxy_entity.common.layer = "0";
  ProxyEntityData pe;
  pe.proxy_id = 498;
  pe.class_id = 500;
  pe.object_ids = {{kClash, ProxyReferenceKind::HardPointer}};
  proxy_entity.data = pe;
  d.add_entity(Entity(proxy_entity));
  return d;
}

// Whether a kept pair of a reference code still names the handle.
bool names(const std::optional<std::vector<std::pair<std::int32_t, std::string>>>& pairs, Handle h) {
  if (!pairs) return false;
  for (const auto& [code, text] : *pairs) {
    if (is_reference_group_code(code) && pair_handle(text) == h) return true;
  }
  return false;
}

Handle moved_dependency(const CadDocument& d) {
  for (const auto& [h, o] : d.objects()) {
    if (const auto* a = o.get_if<AssocObject>(); a != nullptr && a->dxf_name == "ACDBASSOCDEPENDENCY") return h;
  }
  return kNoHandle;
}

TEST(DxfReferenceRemap, ReferencesToAMovedObjectFollowItThroughTwoWrites) {
  for (const auto& [version, binary] : {std::pair{DwgVersion::AC1018, false}, std::pair{DwgVersion::AC1032, false},
                                        std::pair{DwgVersion::AC1032, true}}) {
    const std::string where = std::string(dwg_version_code(version)) + (binary ? " binary" : " text");
    CadDocument read = testing::write_and_read(clashing_drawing(), version, binary);
    const Handle fresh = moved_dependency(read);
    ASSERT_NE(fresh, kNoHandle) << where;
    ASSERT_NE(fresh, kClash) << where << ": the dependency kept the line's handle";
    ASSERT_NE(read.entity(kClash), nullptr) << where;

    for (int pass = 0; pass < 2; ++pass) {
      const std::string at = where + (pass == 0 ? " first read" : " second read");
      const auto& action = *read.object(0x42)->get_if<AssocObject>();
      const auto& a = std::get<AssocAction>(action.data);
      ASSERT_EQ(a.dependencies.size(), 2u) << at;
      EXPECT_EQ(a.dependencies[0].handle, fresh) << at;
      EXPECT_EQ(a.dependencies[1].handle, 0x44u) << at;
      EXPECT_EQ(a.owned_param_handles, std::vector<Handle>{fresh}) << at;
      EXPECT_TRUE(names(action.raw_dxf_codes, fresh)) << at;
      EXPECT_FALSE(names(action.raw_dxf_codes, kClash)) << at << ": a kept pair holds the old handle";
      EXPECT_TRUE(assoc_kept_pairs_current(action)) << at;
      // The moved dependency itself: its reference to the line is the line's.
      const auto& dep = *read.object(fresh)->get_if<AssocObject>();
      EXPECT_EQ(std::get<AssocDependency>(dep.data).dependent_on_handle, fresh)
          << at << ": a listed reference with the shared value means the object";

      const auto& sky = *read.object(0x45)->get_if<StubObject>();
      EXPECT_EQ(std::get<SkylightBackground>(sky.data).sun, fresh) << at;
      EXPECT_FALSE(names(sky.raw_dxf_codes, kClash)) << at;
      const auto& proxy = *read.object(0x46)->get_if<ProxyObject>();
      ASSERT_EQ(proxy.object_ids.size(), 1u) << at;
      EXPECT_EQ(proxy.object_ids[0].handle, fresh) << at;
      EXPECT_TRUE(proxy_object_kept_pairs_current(proxy)) << at;
      EXPECT_EQ(read.object(0x47)->get_if<Field>()->object_handles, std::vector<Handle>{fresh}) << at;
      const auto* pe = std::get_if<ProxyEntityData>(&read.entity(0x48)->get_if<ExtendedEntity>()->data);
      ASSERT_NE(pe, nullptr) << at;
      ASSERT_EQ(pe->object_ids.size(), 1u) << at;
      EXPECT_EQ(pe->object_ids[0].handle, fresh) << at;

      read = testing::write_and_read(read, version, binary);
      EXPECT_EQ(moved_dependency(read), fresh) << at << ": nothing collides any more";
    }
  }
}

// The objects that keep their pairs in the drawings that hold them (associative
// managers, evaluation graphs, solid-history nodes, proxies, stubs): with every handle
// that their pairs name moved, each still reads back from its pairs as its record.
TEST(DxfReferenceRemap, SharedDrawingsObjectsStayTheirPairsAfterAMove) {
  int files = 0, moved = 0;
  for (const char* name : {"data/dxf/libredwg/example_r13.dxf", "data/dxf/libredwg/example_r14.dxf",
                           "data/dxf/libredwg/example_2000.dxf", "data/dxf/libredwg/example_2004.dxf",
                           "data/dxf/libredwg/example_2007.dxf", "data/dxf/libredwg/example_2010.dxf",
                           "data/dxf/libredwg/example_2013.dxf", "data/dxf/libredwg/example_2018.dxf",
                           "data/dxf/libredwg/example_2018.dxfb", "data/dxf/ezdxf/uncommon.dxf"}) {
    const std::filesystem::path path = lumetra::testing::SharedFile(name);
    if (path.empty()) continue;
    std::ifstream in(path, std::ios::binary);
    const CadDocument doc = testing::read_bytes_ok(std::string(std::istreambuf_iterator<char>(in), {}));
    ++files;
    moved += testing::expect_remapped_objects_match_their_pairs(doc, name);
  }
  if (files == 0) GTEST_SKIP() << "shared files not found: data/dxf/libredwg";
  EXPECT_GT(moved, 100);
}

}  // namespace
}  // namespace dwgforge::io::dxf
