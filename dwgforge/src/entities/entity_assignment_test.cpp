// Assignment of entities and objects: between records of one kind and of two
// kinds, copies deep, the moved-from value still usable, and self-assignment.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "entities/entity.h"
#include "objects/cad_object.h"

namespace dwgforge {
namespace {

// Two values of one kind and one of another, and a change that a deep copy does
// not share.
template <typename T>
struct AssignmentSamples;

template <>
struct AssignmentSamples<Entity> {
  // The two text samples differ in handle and value but share the layer "Notes", so an assignment
  // between them changes part of the record and keeps the variant alternative.
  static Entity first() { return text(0x20, "first words"); }
  static Entity same_kind() { return text(0x21, "other words"); }
  static Entity other_kind() {
    Line line;
    line.common.handle = 0x22;
    line.end = Vector3{3, 4, 0};
    return Entity(std::move(line));
  }
  // get_if yields null for another kind and the result is used unchecked, so e must hold a Text.
  // The deep-copy test calls this after the assignment that turned its Line into one.
  static void change(Entity& e) { e.get_if<Text>()->value = "changed"; }

 private:
  static Entity text(Handle handle, std::string value) {
    Text record;
    record.common.handle = handle;
    record.common.layer = "Notes";
    record.value = std::move(value);
    return Entity(std::move(record));
  }
};

template <>
struct AssignmentSamples<CadObject> {
  static CadObject first() { return dictionary(0x40, "ACAD_GROUP"); }
  static CadObject same_kind() { return dictionary(0x41, "ACAD_LAYOUT"); }
  static CadObject other_kind() {
    XRecord record;
    record.handle = 0x42;
    record.name = "kept";
    return CadObject(std::move(record));
  }
  // Clearing drops the single entry. If the copy shared its entries with the original, the
  // original would lose its own and the comparison with a fresh sample would fail.
  static void change(CadObject& o) { o.get_if<Dictionary>()->entries.clear(); }

 private:
  static CadObject dictionary(Handle handle, std::string entry) {
    Dictionary record;
    record.handle = handle;
    record.entries.emplace_back(std::move(entry), 0x40);
    return CadObject(std::move(record));
  }
};

template <typename T>
class Assignment : public ::testing::Test {};
using AssignedKinds = ::testing::Types<Entity, CadObject>;
TYPED_TEST_SUITE(Assignment, AssignedKinds);

TYPED_TEST(Assignment, CopyAndMoveBetweenKinds) {
  using Samples = AssignmentSamples<TypeParam>;
  const TypeParam first = Samples::first();
  const TypeParam same_kind = Samples::same_kind();
  const TypeParam other_kind = Samples::other_kind();
  // The cases hold references to the three const samples, which outlive the loop.
  struct Case {
    const char* name;
    const TypeParam& target;
    const TypeParam& source;
  };
  for (const Case& c : {Case{"same kind", first, same_kind}, Case{"other kind", first, other_kind},
                        Case{"back again", other_kind, first}}) {
    // The target's value is built first, so the next line replaces a live value, of another
    // alternative in two of the three cases, instead of constructing one.
    TypeParam copied = c.target;
    copied = c.source;
    EXPECT_EQ(copied, c.source) << c.name;
    EXPECT_EQ(copied.value().index(), c.source.value().index()) << c.name;
    EXPECT_EQ(copied.handle(), c.source.handle()) << c.name;

    TypeParam moved = c.target;
    TypeParam source = c.source;
    moved = std::move(source);
    EXPECT_EQ(moved, c.source) << c.name;
    // The moved-from value can still be given a new one.
    source = c.target;
    EXPECT_EQ(source, c.target) << c.name;
  }
}

TYPED_TEST(Assignment, CopiesAreDeepAndSelfAssignmentKeepsTheValue) {
  using Samples = AssignmentSamples<TypeParam>;
  const TypeParam original = Samples::first();
  // Starting from the other kind makes the assignment switch alternatives before the depth of the
  // copy is tested.
  TypeParam copy = Samples::other_kind();
  copy = original;
  Samples::change(copy);
  EXPECT_NE(copy, original);
  EXPECT_EQ(original, Samples::first());

  TypeParam self = original;
  TypeParam& alias = self;
  self = alias;
  EXPECT_EQ(self, original);
  // A self-move must keep the value here. That is more than the valid but unspecified state the
  // standard library promises for its own moved-from types.
  self = std::move(alias);
  EXPECT_EQ(self, original);
}

}  // namespace
}  // namespace dwgforge
