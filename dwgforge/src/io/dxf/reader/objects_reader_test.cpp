// The OBJECTS section's records: groups, scales, xrecords, image definitions and
// their companions, layouts and plot settings read into records of their own, then written as DXF (text and
// binary) and read back equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "document/default_document.h"
#include "io/dwg/table_content_pairs.h"
#include "io/dxf/reader/reader_test_support.h"
#include "tests/support/shared_data.h"

namespace dwgforge::io::dxf {
namespace {

using testing::objects_text;
using testing::Pairs;

const CadObject& object_at(const CadDocument& d, Handle h) {
  static const CadObject none{PlaceHolder{}};
  const CadObject* o = d.object(h);
  EXPECT_NE(o, nullptr) << "no object " << h;
  return o != nullptr ? *o : none;
}

// The entities of a draw-order table in the order they are drawn: by sort handle.
std::vector<Handle> draw_order(std::vector<std::pair<Handle, Handle>> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<Handle> entities;
  for (const auto& e : entries) entities.push_back(e.first);
  return entities;
}

// A drawing's objects written back in two versions, text and binary, come back equal.
void expect_round_trip(const CadDocument& d, bool also_binary = true) {
  for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      if (binary && !also_binary) continue;
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      const CadDocument back = testing::write_and_read(d, version, binary);
      for (const auto& [h, o] : d.objects()) {
        const CadObject* other = back.object(h);
        ASSERT_NE(other, nullptr) << h;
        if (o.get_if<Layout>() != nullptr || o.get_if<Dictionary>() != nullptr) continue;  // completed by the read
        // A draw-order table keeps the pairs of the file it was read from: those of the
        // file written when it is rebuilt for another version, where its entities keep
        // their order under fresh sort handles.
        if (const auto* t = o.get_if<SortEntitiesTable>(); t != nullptr && t->dwg_source_version != version) {
          const auto* u = other->get_if<SortEntitiesTable>();
          ASSERT_NE(u, nullptr) << h;
          SortEntitiesTable a = *t, b = *u;
          a.raw_dxf_codes.reset();
          b.raw_dxf_codes.reset();
          a.dwg_source_version = b.dwg_source_version;
          EXPECT_EQ(draw_order(a.entries), draw_order(b.entries)) << "object " << h;
          if (a.entries.size() == b.entries.size())
            for (std::size_t i = 0; i < a.entries.size(); ++i) b.entries[i].second = a.entries[i].second;
          EXPECT_TRUE(a == b) << "object " << h << " changed";
          continue;
        }
        EXPECT_TRUE(*other == o) << "object " << h << " changed";
        const auto x = d.extended_data.find(h);
        if (x != d.extended_data.end()) {
          ASSERT_EQ(back.extended_data.count(h), 1u) << h;
          EXPECT_TRUE(back.extended_data.at(h) == x->second);
        }
      }
    }
  }
}

TEST(DxfObjects, GroupsAndScales) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "GROUP"}, {5, "20"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"}, {100, "AcDbGroup"},
      {300, "kerbs"}, {70, "0"}, {71, "0"}, {340, "1F"}, {340, "zz"}, {340, "2A"},
      {1001, "ACAD"}, {1000, "kept"},
      {0, "GROUP"}, {5, "21"}, {330, "C"}, {70, "1"}, {70, "99999"},
      {0, "SCALE"}, {5, "22"}, {330, "C"}, {100, "AcDbScale"}, {70, "0"}, {300, "1:50"}, {140, "1.0"},
      {141, "50.0"}, {290, "0"},
      {0, "SCALE"}, {5, "23"},
      {0, "scale"}, {5, "24"},
  }));
  const Group* g = object_at(d, 0x20).get_if<Group>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->owner_handle, 0xCu);
  EXPECT_EQ(g->reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(g->description, "kerbs");
  EXPECT_EQ(g->entities, (std::vector<Handle>{0x1F, 0x2A}));
  EXPECT_FALSE(g->selectable);
  EXPECT_FALSE(g->unnamed);
  EXPECT_TRUE(g->name.empty());
  ASSERT_EQ(d.extended_data.count(0x20), 1u);
  const Group* unnamed = object_at(d, 0x21).get_if<Group>();
  ASSERT_NE(unnamed, nullptr);
  EXPECT_TRUE(unnamed->unnamed);  // 99999 does not fit 16 bits and leaves the flag set before
  EXPECT_TRUE(unnamed->selectable);

  const Scale* s = object_at(d, 0x22).get_if<Scale>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "1:50");
  EXPECT_EQ(s->paper_units, 1.0);
  EXPECT_EQ(s->drawing_units, 50.0);
  EXPECT_FALSE(s->is_unit_scale);
  const Scale* bare = object_at(d, 0x23).get_if<Scale>();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->name, "1:1");
  EXPECT_TRUE(bare->is_unit_scale);
  EXPECT_EQ(bare->paper_units, 1.0);
  // The name compares with its letter case: a lower-case "scale" is kept whole.
  const UnknownObject* lower = object_at(d, 0x24).get_if<UnknownObject>();
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->dxf_name, "scale");
  const auto& notes = d.notifications.entries();
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const auto& n) {
    return n.message == "Object not supported, read as Unknown: scale";
  }));
  expect_round_trip(d);
}

// A group's and a scale's handles are taken as they stand: the last 5 that is a
// handle names the object, and a 330 with blanks around it names no owner.
TEST(DxfObjects, GroupAndScaleHandlesAsTheyStand) {
  for (const char* name : {"GROUP", "SCALE"}) {
    SCOPED_TRACE(name);
    const CadDocument d = testing::read_bytes_ok(objects_text({
        {0, name}, {5, "30"}, {5, "31"}, {5, " 32"}, {330, "C"}, {330, " D"},
        {0, name}, {5, "33"}, {330, "E "},
    }));
    EXPECT_EQ(d.object(0x30), nullptr);
    EXPECT_EQ(d.object(0x32), nullptr);
    EXPECT_EQ(object_at(d, 0x31).owner_handle(), 0xCu);
    EXPECT_EQ(object_at(d, 0x33).owner_handle(), kNoHandle);
  }
}

// A group and a scale keep no account of the 102 groups: a reactor group that is never
// closed, or an application's group, does not hide the pairs after it.
TEST(DxfObjects, GroupAndScaleDataAfterAnUnclosedGroup) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "GROUP"}, {5, "50"}, {330, "C"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {100, "AcDbGroup"},
      {300, "kerbs"}, {70, "1"}, {71, "0"}, {340, "1F"}, {340, "2A"},
      {0, "SCALE"}, {5, "51"}, {330, "C"}, {102, "{MYAPP"}, {100, "AcDbScale"}, {300, "1:50"}, {140, "2.0"},
      {141, "100.0"}, {290, "0"}, {102, "}"},
  }));
  const Group* g = object_at(d, 0x50).get_if<Group>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->description, "kerbs");
  EXPECT_EQ(g->entities, (std::vector<Handle>{0x1F, 0x2A}));
  EXPECT_TRUE(g->unnamed);
  EXPECT_FALSE(g->selectable);
  const Scale* s = object_at(d, 0x51).get_if<Scale>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "1:50");
  EXPECT_EQ(s->paper_units, 2.0);
  EXPECT_EQ(s->drawing_units, 100.0);
  EXPECT_FALSE(s->is_unit_scale);
}

// Which 330 owns an object: most kinds take the last handle wherever it stands, so
// that reactors alone name the owner; dictionaries, underlays and visual styles take
// the last one outside the reactors (which stay reactors); an image's reactor keeps its
// first, the second naming the image; fields and field lists take the first, else their
// first reactor.
TEST(DxfObjects, OwnerIsTheLastOwnerPairOfTheObject) {
  struct Case {
    const char* name;
    Handle reactors_only;  // owner with (102 {ACAD_REACTORS, 330 1A, 330 1B, 102 })
    Handle two_owners;     // owner with 330 2A, then 330 2B outside the groups
  };
  const Case cases[] = {
      {"GROUP", 0x1B, 0x2B},           {"SCALE", 0x1B, 0x2B},         {"DBCOLOR", 0x1B, 0x2B},
      {"IMAGEDEF", 0x1B, 0x2B},        {"RASTERVARIABLES", 0x1B, 0x2B}, {"WIPEOUTVARIABLES", 0x1B, 0x2B},
      {"ACDBPLACEHOLDER", 0x1B, 0x2B}, {"MLINESTYLE", 0x1B, 0x2B},    {"MLEADERSTYLE", 0x1B, 0x2B},
      {"ACDBDICTIONARYWDFLT", 0x1B, 0x2B}, {"DICTIONARY", kNoHandle, 0x2B}, {"PDFDEFINITION", kNoHandle, 0x2B},
      {"IMAGEDEF_REACTOR", kNoHandle, 0x2A}, {"SPATIAL_FILTER", 0x1B, 0x2B}, {"VISUALSTYLE", kNoHandle, 0x2B},
      {"FIELD", 0x1A, 0x2A}, {"FIELDLIST", 0x1A, 0x2A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CadDocument d = testing::read_bytes_ok(objects_text({
        {0, c.name}, {5, "40"}, {102, "{ACAD_REACTORS"}, {330, "1A"}, {330, "1B"}, {102, "}"},
        {0, c.name}, {5, "41"}, {330, "2A"}, {330, "zz"}, {330, "2B"},
    }));
    EXPECT_EQ(object_at(d, 0x40).owner_handle(), c.reactors_only);
    EXPECT_EQ(object_at(d, 0x41).owner_handle(), c.two_owners);
    // An owner written before the reactors stays the owner.
    const CadDocument before = testing::read_bytes_ok(objects_text({
        {0, c.name}, {5, "42"}, {330, "2A"}, {102, "{ACAD_REACTORS"}, {330, "1A"}, {102, "}"},
    }));
    EXPECT_EQ(object_at(before, 0x42).owner_handle(), 0x2Au);
  }
  // An underlay opens its reactors only at a 102 of exactly "{ACAD_REACTORS": with a
  // blank before it the 330 after it is the owner.
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "PDFDEFINITION"}, {5, "42"}, {102, " {ACAD_REACTORS"}, {330, "2B"}, {102, "}"},
  }));
  const UnderlayDefinition* u = object_at(d, 0x42).get_if<UnderlayDefinition>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->owner_handle, 0x2Bu);
  EXPECT_TRUE(u->reactors.empty());
}

// A drawing with raster images saved by another program (ezdxf/viewports.dxf): each
// image's reactor is owned by that image and names it, and is one of the reactors of
// the definition; the raster variables come with their settings.
TEST(DxfObjects, ImageReactorsOfASharedDrawing) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/viewports.dxf");
  const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d.has_value());
  int images = 0;
  for (std::size_t k = 0; k < d->entity_count(); ++k) {
    const RasterImage* image = d->entity_at(k).get_if<RasterImage>();
    if (image == nullptr) continue;
    ++images;
    ASSERT_TRUE(image->definition_reactor_handle && image->definition_handle);
    const CadObject* o = d->object(*image->definition_reactor_handle);
    ASSERT_NE(o, nullptr);
    const ImageDefinitionReactor* reactor = o->get_if<ImageDefinitionReactor>();
    ASSERT_NE(reactor, nullptr);
    EXPECT_EQ(reactor->owner_handle, image->common.handle);
    EXPECT_EQ(reactor->image_handle, image->common.handle);
    EXPECT_EQ(reactor->class_version, 2);
    const ImageDefinition* def = object_at(*d, *image->definition_handle).get_if<ImageDefinition>();
    ASSERT_NE(def, nullptr);
    EXPECT_NE(std::find(def->reactors.begin(), def->reactors.end(), reactor->handle), def->reactors.end());
  }
  EXPECT_EQ(images, 5);
  int raster = 0;
  for (const auto& [h, o] : d->objects()) {
    if (const auto* v = o.get_if<RasterVariables>()) {
      ++raster;
      EXPECT_EQ(v->frame_display, 1);
      EXPECT_EQ(v->image_quality, 1);
      EXPECT_EQ(v->units, 1);  // millimetres, as the file says
      EXPECT_EQ(v->owner_handle, 0xCu);
    }
  }
  EXPECT_EQ(raster, 1);
}

TEST(DxfObjects, XRecordValuesByGroupCode) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "XRECORD"}, {5, "30"}, {102, "{ACAD_REACTORS"}, {330, "1A"}, {330, "1B"}, {102, "}"}, {330, "C"},
      {100, "AcDbXrecord"}, {280, "1"},
      {1, "ABC"}, {70, "3"}, {40, "2.5"}, {10, "1"}, {20, "2"}, {30, "3"},
      {11, "4"}, {41, "5"},
      {70, "99999"}, {290, "2"}, {310, "0A0bzz1"}, {330, "1F"}, {340, "20"}, {360, "21"},
      {102, "{MYAPP"}, {1, "in app group"}, {102, "}"}, {100, "AcDbOther"}, {280, "3"}, {1071, "70000"},
  }));
  const XRecord* x = object_at(d, 0x30).get_if<XRecord>();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->owner_handle, 0xCu);
  EXPECT_EQ(x->reactors, (std::vector<Handle>{0x1A, 0x1B}));
  EXPECT_EQ(x->cloning_flag, 1);
  using T = XRecordValue::Type;
  struct Expect {
    int code;
    T type;
    std::string text;
    double real;
    std::int64_t integer;
  };
  const std::vector<Expect> expected = {
      {1, T::Text, "ABC", 0, 0},          {70, T::Integer, "", 0, 3},       {40, T::Real, "", 2.5, 0},
      {10, T::Point, "", 1, 0},           {11, T::Point, "", 4, 0},         {41, T::Real, "", 5, 0},
      {70, T::Text, "99999", 0, 0},       {290, T::Integer, "", 0, 1},      {310, T::Bytes, "", 0, 0},
      {330, T::Handle, "", 0, 0x1F},      {340, T::Handle, "", 0, 0x20},    {360, T::Handle, "", 0, 0x21},
      {102, T::Text, "{MYAPP", 0, 0},     {1, T::Text, "in app group", 0, 0}, {102, T::Text, "}", 0, 0},
      {100, T::Text, "AcDbOther", 0, 0},  {280, T::Integer, "", 0, 3},      {1071, T::Integer, "", 0, 70000},
  };
  ASSERT_EQ(x->values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const XRecordValue& v = x->values[i];
    EXPECT_EQ(v.code, expected[i].code);
    EXPECT_EQ(v.type, expected[i].type);
    switch (v.type) {
      case T::Text: EXPECT_EQ(v.text, expected[i].text); break;
      case T::Real: EXPECT_EQ(v.real, expected[i].real); break;
      case T::Integer: EXPECT_EQ(v.integer, expected[i].integer); break;
      case T::Handle: EXPECT_EQ(v.handle, static_cast<Handle>(expected[i].integer)); break;
      case T::Point: EXPECT_EQ(v.point.x, expected[i].real); break;
      case T::Bytes: break;
    }
  }
  EXPECT_EQ(x->values[3].point, (Vector3{1, 2, 3}));
  EXPECT_EQ(x->values[4].point, (Vector3{4, 0, 0}));
  EXPECT_EQ(x->values[8].bytes, (std::vector<std::uint8_t>{0x0A, 0x0B}));
  EXPECT_TRUE(d.extended_data.count(0x30) == 0);
  using R = XRecord::Reference;
  EXPECT_EQ(x->references(), (std::vector<std::pair<Handle, R>>{
                                 {0x1F, R::SoftPointer}, {0x20, R::HardPointer}, {0x21, R::HardOwner}}));
  EXPECT_EQ(x->binary_data(), (std::vector<std::uint8_t>{0x0A, 0x0B}));
  EXPECT_TRUE(x->all_codes_recognised);
  // A code without a value type is kept as text and marks the record; binary entries
  // join in their order, and a 350 that holds no handle is no reference.
  const CadDocument odd = testing::read_bytes_ok(objects_text({
      {0, "XRECORD"}, {5, "zz"}, {5, "30"}, {1004, "FF00"}, {185, "7"}, {350, "zz"}, {310, "01"}, {350, "2A"},
      {5, "31"}, {5, "yy"},
  }));
  EXPECT_EQ(odd.object(0x30), nullptr);  // a later 5 gives the handle
  const XRecord* y = object_at(odd, 0x31).get_if<XRecord>();
  ASSERT_NE(y, nullptr);
  EXPECT_FALSE(y->all_codes_recognised);
  ASSERT_EQ(y->values.size(), 5u);
  EXPECT_EQ(y->values[1].type, T::Text);
  EXPECT_EQ(y->values[1].text, "7");
  EXPECT_EQ(y->binary_data(), (std::vector<std::uint8_t>{0xFF, 0x00, 0x01}));
  EXPECT_EQ(y->references(), (std::vector<std::pair<Handle, R>>{{0x2A, R::SoftOwner}}));
  // A text under a numeric code has a binary form only as a number: binary DXF
  // cannot carry "99999" under 70, text DXF can.
  expect_round_trip(d, false);
  CadDocument representable = d;
  auto& values = representable.object_mut(0x30)->get_if<XRecord>()->values;
  values.erase(values.begin() + 6);
  expect_round_trip(representable);
}

// A point's y and z are the pairs right after its x: a pair of the common part between
// them ends the point, and a pair taken as its z is no common part.
TEST(DxfObjects, XRecordPointTakesOnlyThePairsRightAfterIt) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "XRECORD"}, {5, "30"}, {10, "1"}, {102, "{ACAD_REACTORS"}, {330, "1A"}, {102, "}"}, {20, "2"},
      {11, "3"}, {330, "C"}, {21, "4"},
      {12, "5"}, {5, "31"}, {22, "6"},
      {260, "7"}, {270, "8"}, {280, "3"}, {280, "2"},
  }));
  const XRecord* x = object_at(d, 0x31).get_if<XRecord>();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->reactors, std::vector<Handle>{0x1A});
  EXPECT_EQ(x->owner_handle, 0xCu);
  EXPECT_EQ(x->cloning_flag, 2);  // the 280 after the point is the first one read on its own
  struct Expect {
    int code;
    Vector3 point;
  };
  const std::vector<Expect> expected = {{10, {1, 0, 0}}, {20, {2, 0, 0}}, {11, {3, 0, 0}}, {21, {4, 0, 0}},
                                        {12, {5, 0, 0}}, {22, {6, 0, 0}}, {260, {7, 8, 3}}};
  ASSERT_EQ(x->values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(x->values[i].code, expected[i].code);
    EXPECT_EQ(x->values[i].type, XRecordValue::Type::Point);
    EXPECT_EQ(x->values[i].point, expected[i].point);
  }
}

// An owner pair that names nothing still takes the owner's place, a first cloning
// flag out of range gives 0, a point whose x is no number is still a point, and a
// 1060 point takes the 1070 after it as its y.
TEST(DxfObjects, XRecordOwnerCloningAndPointEdges) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "XRECORD"}, {5, "7C0"}, {330, "zz"}, {330, "1F"}, {280, "9"}, {280, "3"},
      {10, "abc"}, {290, "yes"}, {1060, "5"}, {1070, "6"}, {1, "end"},
  }));
  const XRecord* x = object_at(d, 0x7C0).get_if<XRecord>();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->owner_handle, kNoHandle);
  EXPECT_EQ(x->cloning_flag, 0);
  using T = XRecordValue::Type;
  ASSERT_EQ(x->values.size(), 6u);
  EXPECT_EQ(std::tuple(x->values[0].code, x->values[0].type, x->values[0].handle), std::tuple(330, T::Handle, Handle{0x1F}));
  EXPECT_EQ(std::tuple(x->values[1].code, x->values[1].type, x->values[1].integer), std::tuple(280, T::Integer, std::int64_t{3}));
  EXPECT_EQ(std::tuple(x->values[2].code, x->values[2].type), std::tuple(10, T::Point));
  EXPECT_EQ(x->values[2].point, (Vector3{0, 0, 0}));
  EXPECT_EQ(std::tuple(x->values[3].code, x->values[3].type, x->values[3].text), std::tuple(290, T::Text, std::string("yes")));
  EXPECT_EQ(std::tuple(x->values[4].code, x->values[4].type), std::tuple(1060, T::Point));
  EXPECT_EQ(x->values[4].point, (Vector3{5, 6, 0}));
  EXPECT_EQ(x->values[5].text, "end");
}

// An xrecord's handle is its 5 as written: one with a blank is no handle. Only a 102
// written exactly as "{ACAD_XDICTIONARY" opens the extension-dictionary group, for the
// record and for the document's map alike; one with a blank is an entry, and so is
// the 360 after it.
TEST(DxfObjects, XRecordHandleAndExtensionDictionaryAsWritten) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "XRECORD"}, {5, "5A1"}, {5, " 5A0"}, {102, "{ACAD_XDICTIONARY"}, {360, "41"}, {102, "}"},
      {102, " {ACAD_XDICTIONARY"}, {360, "40"}, {102, "}"}, {100, "AcDbXrecord"}, {1, "data"},
  }));
  const XRecord* blank = d.object(0x5A0) != nullptr ? d.object(0x5A0)->get_if<XRecord>() : nullptr;
  EXPECT_EQ(blank, nullptr);
  const XRecord* x = object_at(d, 0x5A1).get_if<XRecord>();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->xdictionary_handle, std::optional<Handle>(0x41));
  ASSERT_EQ(d.xdictionary_map.count(0x5A1), 1u);
  EXPECT_EQ(d.xdictionary_map.at(0x5A1), 0x41u);
  ASSERT_EQ(x->values.size(), 4u);
  EXPECT_EQ(x->values[0].text, " {ACAD_XDICTIONARY");
  EXPECT_EQ(x->values[1].type, XRecordValue::Type::Handle);
  EXPECT_EQ(x->values[1].handle, 0x40u);
  EXPECT_EQ(x->values[2].text, "}");
  using R = XRecord::Reference;
  EXPECT_EQ(x->references(), (std::vector<std::pair<Handle, R>>{{0x40, R::HardOwner}}));
}

TEST(DxfObjects, ImageDefinitionsAndCompanions) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "IMAGEDEF"}, {5, "40"}, {102, "{ACAD_REACTORS"}, {330, "41"}, {102, "}"}, {330, "C"},
      {100, "AcDbRasterImageDef"}, {90, "0"}, {1, "photos/ortho tile.tif"}, {10, "640.9"}, {20, "480.0"},
      {11, "0.25"}, {21, "0.5"}, {280, "1"}, {281, "5"},
      {0, "IMAGEDEF_REACTOR"}, {5, "41"}, {330, "40"}, {100, "AcDbRasterImageDefReactor"}, {90, "2"}, {330, "3F"},
      {0, "IMAGEDEF"}, {5, "42"}, {330, "C"}, {10, "-5.0"}, {20, "1e12"}, {280, "1"}, {280, "0"},
      {0, "RASTERVARIABLES"}, {5, "43"}, {330, "C"}, {90, "0"}, {70, "0"}, {71, "0"}, {72, "5"},
      {0, "RASTERVARIABLES"}, {5, "44"}, {330, "C"}, {70, "70000"},
      {0, "WIPEOUTVARIABLES"}, {5, "1C"},
      {0, "ACDBPLACEHOLDER"}, {5, "45"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
      {1001, "ACAD"}, {1070, "7"},
  }));
  const ImageDefinition* def = object_at(d, 0x40).get_if<ImageDefinition>();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->owner_handle, 0xCu);
  EXPECT_EQ(def->reactors, std::vector<Handle>{0x41});
  EXPECT_EQ(def->file_name, "photos/ortho tile.tif");
  EXPECT_EQ(def->width_pixels, 640u);
  EXPECT_EQ(def->height_pixels, 480u);
  EXPECT_EQ(def->pixel_width, 0.25);
  EXPECT_EQ(def->pixel_height, 0.5);
  EXPECT_TRUE(def->loaded);
  EXPECT_EQ(def->resolution_units, 5);
  const ImageDefinition* clamped = object_at(d, 0x42).get_if<ImageDefinition>();
  ASSERT_NE(clamped, nullptr);
  EXPECT_EQ(clamped->width_pixels, 0u);
  EXPECT_EQ(clamped->height_pixels, 4294967295u);
  EXPECT_FALSE(clamped->loaded);

  // The reactor's owner is the definition; its second 330 names the image.
  const ImageDefinitionReactor* reactor = object_at(d, 0x41).get_if<ImageDefinitionReactor>();
  ASSERT_NE(reactor, nullptr);
  EXPECT_EQ(reactor->owner_handle, 0x40u);
  EXPECT_EQ(reactor->image_handle, 0x3Fu);
  EXPECT_EQ(reactor->class_version, 2);

  const RasterVariables* raster = object_at(d, 0x43).get_if<RasterVariables>();
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(raster->frame_display, 0);
  EXPECT_EQ(raster->image_quality, 0);
  EXPECT_EQ(raster->units, 5);
  const RasterVariables* defaults = object_at(d, 0x44).get_if<RasterVariables>();
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->frame_display, 1);  // 70000 does not fit 16 bits
  EXPECT_EQ(defaults->image_quality, 1);
  const WipeoutVariables* wipeout = object_at(d, 0x1C).get_if<WipeoutVariables>();
  ASSERT_NE(wipeout, nullptr);
  EXPECT_EQ(wipeout->frame_display, 1);
  EXPECT_EQ(wipeout->owner_handle, kNoHandle);
  ASSERT_NE(object_at(d, 0x45).get_if<PlaceHolder>(), nullptr);
  ASSERT_EQ(d.extended_data.count(0x45), 1u);
  expect_round_trip(d);
}

TEST(DxfObjects, MultilineStylesBookColoursAndVariables) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "MLINESTYLE"}, {5, "50"}, {330, "C"}, {100, "AcDbMlineStyle"}, {2, "KERB"}, {70, "1"},
      {3, "two lines"}, {62, "3"}, {51, "45.0"}, {52, "90.0"}, {71, "3"},
      {49, "0.5"}, {62, "1"}, {420, "16711935"}, {6, "DASHED"},
      {49, "x"}, {62, "5"},
      {49, "-0.5"}, {62, "256"}, {6, "BYLAYER"},
      {49, "1.0"}, {62, "4"}, {62, "abc"}, {420, "x"},
      {0, "DBCOLOR"}, {5, "51"}, {330, "C"}, {100, "AcDbColor"}, {62, "1"}, {420, "255"}, {62, "7"},
      {430, "RAL CLASSIC$RAL 1000"},
      {0, "DBCOLOR"}, {5, "52"}, {62, "2"}, {1, "PLAIN"},
      {0, "DICTIONARYVAR"}, {5, "53"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
      {100, "DictionaryVariables"}, {280, "0"}, {1, "ANNO 1:100"},
      {0, "DICTIONARYVAR"}, {5, "54"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
      {280, "300"}, {1, "a"}, {1, "b"},
      {0, "DICTIONARYVAR"}, {5, "55"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
      {280, "-1"}, {280, "70000"},
      {0, "DICTIONARYVAR"}, {5, "56"}, {102, "{ACAD_REACTORS"}, {330, "2F"}, {102, "}"}, {1, "solo"},
      {0, "DICTIONARYVAR"}, {5, "57"}, {102, "{ACAD_REACTORS"}, {330, "2F"}, {102, "}"}, {330, "C"},
  }));
  const MLineStyle* m = object_at(d, 0x50).get_if<MLineStyle>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "KERB");
  EXPECT_EQ(m->description, "two lines");
  EXPECT_EQ(m->flags, 1);
  EXPECT_EQ(m->fill_color, Color::from_index(3));
  EXPECT_NEAR(m->start_angle, 0.7853981633974483, 1e-15);
  EXPECT_NEAR(m->end_angle, 1.5707963267948966, 1e-15);
  // "x" starts no element: its colour goes to the element before.
  ASSERT_EQ(m->elements.size(), 3u);
  EXPECT_EQ(m->elements[0].offset, 0.5);
  EXPECT_EQ(m->elements[0].linetype, "DASHED");
  EXPECT_EQ(m->elements[0].color, Color::rgb(255, 0, 255));
  EXPECT_EQ(m->elements[1].offset, -0.5);
  EXPECT_EQ(m->elements[1].color, Color::by_layer());
  EXPECT_EQ(m->elements[2].color, Color::from_index(4));  // colours that are no numbers leave it

  const DbColor* book = object_at(d, 0x51).get_if<DbColor>();
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->color, Color::rgb(0, 0, 255));  // the true colour wins over any 62
  EXPECT_EQ(book->book_name, std::optional<std::string>("RAL CLASSIC"));
  EXPECT_EQ(book->color_name, std::optional<std::string>("RAL 1000"));
  const DbColor* plain = object_at(d, 0x52).get_if<DbColor>();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->color, Color::from_index(2));
  EXPECT_EQ(plain->color_name, std::optional<std::string>("PLAIN"));
  EXPECT_FALSE(plain->book_name);
  const DictionaryVariable* variable = object_at(d, 0x53).get_if<DictionaryVariable>();
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->value, "ANNO 1:100");
  // The schema is any 16-bit value; one outside 16 bits is ignored; the last text wins.
  const DictionaryVariable* wide = object_at(d, 0x54).get_if<DictionaryVariable>();
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->schema_number, 300);
  EXPECT_EQ(wide->value, "b");
  const DictionaryVariable* negative = object_at(d, 0x55).get_if<DictionaryVariable>();
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->schema_number, -1);
  EXPECT_EQ(negative->value, "");
  // Without an owner pair of its own, the last reactor names the owner; an owner after
  // the reactors is the owner.
  const DictionaryVariable* reacted = object_at(d, 0x56).get_if<DictionaryVariable>();
  ASSERT_NE(reacted, nullptr);
  EXPECT_EQ(reacted->owner_handle, Handle{0x2F});
  const DictionaryVariable* owned = object_at(d, 0x57).get_if<DictionaryVariable>();
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->owner_handle, Handle{0xC});
  expect_round_trip(d);
}

// A dictionary variable is named by its last 5 that holds a handle, and takes its value
// and schema inside a 102 group as well as outside one.
TEST(DxfObjects, DictionaryVariableLastHandleAndValuesInGroups) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "DICTIONARYVAR"}, {5, "61"}, {5, "ZZ"}, {5, "62"}, {5, "+"}, {330, "C"},
      {100, "DictionaryVariables"}, {1, "outer"}, {280, "1"},
      {102, "{SOMEAPP"}, {1, "inner"}, {280, "2"}, {102, "}"},
  }));
  EXPECT_EQ(d.object(0x61), nullptr);
  const DictionaryVariable* v = object_at(d, 0x62).get_if<DictionaryVariable>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->handle, Handle{0x62});
  EXPECT_EQ(v->owner_handle, Handle{0xC});
  EXPECT_EQ(v->value, "inner");
  EXPECT_EQ(v->schema_number, 2);
}

TEST(DxfObjects, DrawOrderTables) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "SORTENTSTABLE"}, {5, "60"}, {102, "{ACAD_REACTORS"}, {330, "AB"}, {102, "}"}, {330, "CD"},
      {100, "AcDbSortentsTable "}, {330, "EF"},
      {331, "1A"}, {5, "2B"}, {331, "1C"}, {5, "2D"}, {5, "3E"}, {331, "1A"}, {5, "3C"}, {331, "77"}, {331, "78"},
      {5, "79"}, {1001, "ACAD"}, {1000, "kept"},
  }));
  const SortEntitiesTable* t = object_at(d, 0x60).get_if<SortEntitiesTable>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->owner_handle, 0xCDu);
  EXPECT_EQ(t->reactors, std::vector<Handle>{0xAB});
  EXPECT_EQ(t->block_owner_handle, 0xEFu);
  // A 5 without a 331 before it adds nothing; a listed entity keeps its place; a
  // second 331 before its 5 replaces the first.
  EXPECT_EQ(t->entries, (std::vector<std::pair<Handle, Handle>>{{0x1A, 0x3C}, {0x1C, 0x2D}, {0x78, 0x79}}));
  expect_round_trip(d);
  // Every pair read is kept, in file order, with the drawing's version; the reactor's
  // handle is kept only there.
  const std::vector<std::pair<std::int32_t, std::string>> pairs = {
      {5, "60"}, {102, "{ACAD_REACTORS"}, {330, "AB"}, {102, "}"}, {330, "CD"}, {100, "AcDbSortentsTable "},
      {330, "EF"}, {331, "1A"}, {5, "2B"}, {331, "1C"}, {5, "2D"}, {5, "3E"}, {331, "1A"}, {5, "3C"}, {331, "77"},
      {331, "78"}, {5, "79"}, {1001, "ACAD"}, {1000, "kept"}};
  EXPECT_EQ(t->raw_dxf_codes, pairs);
  EXPECT_EQ(t->dwg_source_version, DwgVersion::AC1024);
  // Written to a drawing of that version it is the same record again, its extended
  // data once.
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1024, binary);
    const SortEntitiesTable* same = object_at(back, 0x60).get_if<SortEntitiesTable>();
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(*same, *t);
    ASSERT_EQ(back.extended_data.count(0x60), 1u);
    EXPECT_EQ(back.extended_data.at(0x60), d.extended_data.at(0x60));
  }
  // Given another handle after reading (as a repaired collision does), it is written
  // under that handle, from its fields.
  CadDocument moved = d;
  std::optional<CadObject> taken = moved.take_object(0x60);
  ASSERT_TRUE(taken.has_value());
  SortEntitiesTable renamed = *taken->get_if<SortEntitiesTable>();
  renamed.handle = 0x99;
  moved.set_object(0x99, CadObject(renamed));
  const CadDocument back = testing::write_and_read(moved, DwgVersion::AC1024, false);
  EXPECT_EQ(back.object(0x60), nullptr);
  const SortEntitiesTable* rebuilt = object_at(back, 0x99).get_if<SortEntitiesTable>();
  ASSERT_NE(rebuilt, nullptr);
  // Rebuilt from its fields, it lists the same entities and takes fresh sort handles,
  // given out in the order of the stored ones, so the drawing order stays.
  ASSERT_EQ(rebuilt->entries.size(), t->entries.size());
  EXPECT_EQ(draw_order(rebuilt->entries), draw_order(t->entries));
  for (std::size_t i = 0; i < t->entries.size(); ++i) {
    EXPECT_EQ(rebuilt->entries[i].first, t->entries[i].first);
    EXPECT_EQ(back.object(rebuilt->entries[i].second), nullptr) << "a sort handle names another record";
  }
  EXPECT_EQ(rebuilt->block_owner_handle, 0xEFu);

  // Without a handle of its own (or with 0) the table takes the first sort handle, and
  // the entity before it waits for the next 5. Handles with blanks around them are none:
  // such a 331 leaves nothing pending, such a 5 leaves the pending entity waiting.
  const CadDocument late = testing::read_bytes_ok(objects_text({
      {0, "SORTENTSTABLE"}, {5, "0"}, {330, "CD"}, {100, "AcDbSortentsTable"}, {330, "EF"},
      {331, "1A"}, {5, "2B"}, {5, "2D"}, {331, " 1C"}, {5, "3E"}, {331, "1F"}, {5, "40 "}, {5, "41"},
  }));
  const SortEntitiesTable* u = object_at(late, 0x2B).get_if<SortEntitiesTable>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->entries, (std::vector<std::pair<Handle, Handle>>{{0x1A, 0x2D}, {0x1F, 0x41}}));
  const CadDocument padded = testing::read_bytes_ok(objects_text({
      {0, "SORTENTSTABLE"}, {5, " 62"}, {330, "CD"}, {331, "1A"}, {5, "63"},
  }));
  const SortEntitiesTable* v = object_at(padded, 0x63).get_if<SortEntitiesTable>();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->entries.empty());
}

// The SORTENTSTABLE records of a DXF text, as its code and value lines stand, by the
// handle of their first 5.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> draw_order_records(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  auto code_of = [](std::string c) {
    c.erase(0, c.find_first_not_of(' '));
    return c;
  };
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    if (code_of(lines[i]) != "0" || lines[i + 1] != "SORTENTSTABLE") continue;
    std::vector<std::pair<std::string, std::string>> record;
    for (std::size_t j = i + 2; j + 1 < lines.size() && code_of(lines[j]) != "0"; j += 2)
      record.emplace_back(code_of(lines[j]), lines[j + 1]);
    if (!record.empty()) out[record.front().second] = std::move(record);
  }
  return out;
}

// A drawing saved by another program and written back in its own version keeps its
// draw-order tables as the file had them, their extended data included.
TEST(DxfObjects, DrawOrderTablesOfADrawingWrittenBackAsRead) {
  for (const char* file : {"data/dxf/ezdxf/uncommon.dxf", "data/dxf/ezdxf/colors.dxf", "data/dxf/ezdxf/text.dxf",
                           "data/dxf/ezdxf/hatches_1.dxf", "data/dxf/ezdxf/hatches_2.dxf",
                           "data/dxf/ezdxf/wipeout_door.dxf", "data/dxf/ezdxf/houses_of_parliament_georeferenced.dxf"}) {
    SCOPED_TRACE(file);
    LUMETRA_REQUIRE_SHARED(path, file);
    std::ifstream in(path, std::ios::binary);
    const std::string original(std::istreambuf_iterator<char>(in), {});
    const CadDocument d = testing::read_bytes_ok(original);
    const auto expected = draw_order_records(original);
    ASSERT_FALSE(expected.empty());
    auto written = write_dxf_bytes(d, {false});
    ASSERT_TRUE(std::holds_alternative<std::string>(written));
    EXPECT_EQ(draw_order_records(std::get<std::string>(written)), expected);
  }
}

// An underlay definition takes its handles as their texts stand: the last 5 that is a
// handle names it, a 330 with a blank names nothing, and a reactor group stays open
// across a 330 that is no handle. The file and sheet count wherever they stand; only
// "NOLOAD" of the "ACAD" data, letter for letter, marks it not loaded.
TEST(DxfObjects, UnderlayDefinitionHandlesGroupsAndNotLoadedMark) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "DWFDEFINITION"}, {5, "C0"}, {5, "C1"}, {5, " C2"}, {102, "{ACAD_REACTORS"}, {330, "zz"}, {330, "2B"},
      {330, "2C"}, {102, "}"}, {330, "1A"}, {330, " 1D"}, {1, "plan.dwf"}, {102, "{OTHERAPP"}, {2, "Sheet 2"},
      {102, "}"}, {1001, "ACAD"}, {1000, "NOLOAD "},
      {0, "PDFDEFINITION"}, {5, "C3"}, {1000, "NOLOAD"}, {1001, "MYAPP"}, {1000, "NOLOAD"},
  }));
  EXPECT_EQ(d.object(0xC0), nullptr);
  const UnderlayDefinition* dwf = object_at(d, 0xC1).get_if<UnderlayDefinition>();
  ASSERT_NE(dwf, nullptr);
  EXPECT_EQ(dwf->kind, UnderlayType::Dwf);
  EXPECT_EQ(dwf->reactors, (std::vector<Handle>{0x2B, 0x2C}));
  EXPECT_EQ(dwf->owner_handle, 0x1Au);
  EXPECT_EQ(dwf->file, "plan.dwf");
  EXPECT_EQ(dwf->name, "Sheet 2");
  EXPECT_FALSE(dwf->not_loaded);  // "NOLOAD " is seven characters
  const UnderlayDefinition* pdf = object_at(d, 0xC3).get_if<UnderlayDefinition>();
  ASSERT_NE(pdf, nullptr);
  EXPECT_FALSE(pdf->not_loaded);  // before any application, then another one's
}

TEST(DxfObjects, MultileaderStylesAndUnderlayDefinitions) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "MLEADERSTYLE"}, {5, "A0"},
      {0, "MLEADERSTYLE"}, {5, "A1"}, {330, "C"}, {100, "AcDbMLeaderStyle"}, {179, "2"}, {170, "1"}, {171, "1"},
      {90, "3"}, {40, "0.5"}, {173, "2"}, {91, "-1040187137"}, {340, "14"}, {92, "25"}, {290, "0"}, {42, "2.0"},
      {3, "Road labels"}, {341, "zz"}, {300, "km"}, {342, "11"}, {174, "9"}, {93, "-1056964608"}, {45, "2.5"},
      {343, "1F"}, {47, "2.0"}, {293, "1"}, {177, "1"}, {142, "100.0"}, {296, "1"}, {143, "3.75"}, {271, "1"},
      {272, "9"}, {273, "9"}, {298, "0"},
      {0, "MLEADERSTYLE"}, {5, "A2"}, {330, "C"}, {100, "AcDbMLeaderStyle"}, {170, "7"}, {173, "5"}, {174, "11"},
      {178, "-1"}, {175, "4"}, {176, "3"}, {304, "Kerb"}, {300, "later"}, {340, "14"},
      {91, "256"}, {93, "0"}, {94, "-5"}, {92, "65535"},
      {0, "MLEADERSTYLE"}, {5, "A3"}, {330, "C"}, {100, "AcDbMLeaderStyle"}, {340, "14"}, {91, "65537"}, {93, "-1023410171"},
      {94, "16777472"},
      {0, "PDFDEFINITION"}, {5, "B0"}, {330, "C"}, {100, "AcDbUnderlayDefinition"}, {1, "sheets/site.pdf"},
      {2, "2"}, {1001, "ACAD"}, {1000, "noload"},
      {0, "DGNDEFINITION"}, {5, "B1"}, {330, "C"}, {1, "base.dgn"}, {2, "Default"},
  }));
  const MultiLeaderStyle* plain = object_at(d, 0xA0).get_if<MultiLeaderStyle>();
  ASSERT_NE(plain, nullptr);
  MultiLeaderStyle defaults;
  defaults.handle = 0xA0;
  defaults.leader_line_weight = -1;  // ByLayer lines when the file gives no weight
  EXPECT_TRUE(*plain == defaults);
  const MultiLeaderStyle* m = object_at(d, 0xA1).get_if<MultiLeaderStyle>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->description, "Road labels");
  EXPECT_EQ(m->content_type, 1);
  EXPECT_EQ(m->max_leader_points, 3);
  EXPECT_EQ(m->first_segment_angle, 0.5);
  EXPECT_EQ(m->leader_line_type, 2);
  EXPECT_EQ(m->leader_line_color, -1040187137);  // a true colour, kept whole
  EXPECT_EQ(m->leader_linetype, std::optional<Handle>(0x14));
  EXPECT_EQ(m->leader_line_weight, 25);
  EXPECT_FALSE(m->landing_enabled);
  EXPECT_FALSE(m->arrowhead);  // zz is no handle
  EXPECT_EQ(m->default_text, "km");
  EXPECT_EQ(m->text_style, std::optional<Handle>(0x11));
  EXPECT_EQ(m->text_left_attachment, 9);
  EXPECT_EQ(m->block_content, std::optional<Handle>(0x1F));
  EXPECT_TRUE(m->block_scale_enabled);
  EXPECT_EQ(m->scale, 100.0);
  EXPECT_TRUE(m->annotative);
  EXPECT_EQ(m->text_top_attachment, std::optional<std::int16_t>(9));
  // Enumerations outside their ranges take the usual value; a 304 text is the default
  // text, and a 300 after it does not replace it.
  const MultiLeaderStyle* odd = object_at(d, 0xA2).get_if<MultiLeaderStyle>();
  ASSERT_NE(odd, nullptr);
  // content type, leader line type, left and right attachments, angle and alignment
  EXPECT_EQ((std::vector<int>{odd->content_type, odd->leader_line_type, odd->text_left_attachment,
                              odd->text_right_attachment, odd->text_angle_type, odd->text_alignment_type}),
            (std::vector<int>{2, 1, 1, 1, 1, 0}));
  EXPECT_EQ(odd->default_text, "Kerb");
  // Colour numbers become colour words (ByLayer, ByBlock, index 5); a line weight is
  // its low 16 bits.
  EXPECT_EQ(odd->leader_line_color, static_cast<std::int32_t>(0xC0000000u));
  EXPECT_EQ(odd->text_color, static_cast<std::int32_t>(0xC1000000u));
  EXPECT_EQ(odd->block_color, static_cast<std::int32_t>(0xC3000005u));
  EXPECT_EQ(odd->leader_line_weight, -1);
  // A number beyond 16 bits that is no colour word counts by its low 16 bits (index 1,
  // ByLayer); an index colour word stays as it is.
  const MultiLeaderStyle* wide = object_at(d, 0xA3).get_if<MultiLeaderStyle>();
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->leader_line_color, static_cast<std::int32_t>(0xC3000001u));
  EXPECT_EQ(wide->text_color, static_cast<std::int32_t>(0xC3000005u));
  EXPECT_EQ(wide->block_color, static_cast<std::int32_t>(0xC0000000u));

  const UnderlayDefinition* pdf = object_at(d, 0xB0).get_if<UnderlayDefinition>();
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(pdf->kind, UnderlayType::Pdf);
  EXPECT_EQ(pdf->file, "sheets/site.pdf");
  EXPECT_EQ(pdf->name, "2");
  EXPECT_TRUE(pdf->not_loaded);
  const UnderlayDefinition* dgn = object_at(d, 0xB1).get_if<UnderlayDefinition>();
  ASSERT_NE(dgn, nullptr);
  EXPECT_EQ(dgn->kind, UnderlayType::Dgn);
  EXPECT_FALSE(dgn->not_loaded);
  // A style without a leader line type is written with the drawing's ByLayer one,
  // which it then reads back with.
  CadDocument filled = d;
  const auto* by_layer = filled.line_types.get("ByLayer");
  ASSERT_NE(by_layer, nullptr);
  filled.object_mut(0xA0)->get_if<MultiLeaderStyle>()->leader_linetype = by_layer->handle;
  expect_round_trip(filled);
}

// A multileader style is named by its last 5 that holds a handle as written; its owner
// and its handles are read as they stand too, so a text with a blank names nothing.
TEST(DxfObjects, MultileaderStyleHandlesAsWritten) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "MLEADERSTYLE"}, {5, "7B0"}, {5, "7B1"}, {5, " 7B2"}, {330, "C"}, {330, " 1A"},
      {100, "AcDbMLeaderStyle"}, {340, " 1B"}, {341, "1C"},
  }));
  EXPECT_EQ(d.object(0x7B0), nullptr);
  const MultiLeaderStyle* m = object_at(d, 0x7B1).get_if<MultiLeaderStyle>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner_handle, 0xCu);
  EXPECT_EQ(m->leader_linetype, std::nullopt);
  EXPECT_EQ(m->arrowhead, std::optional<Handle>(0x1C));
}

// A multiline style and a colour-book colour are named by their last 5 whose text, as
// it stands, is a handle, and owned by their last 330 of that kind: a text with a blank
// around it names nothing.
TEST(DxfObjects, MultilineStyleAndBookColourHandlesAsWritten) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "MLINESTYLE"}, {5, "7C0"}, {5, "7C1"}, {5, " 7BF"}, {330, "C"}, {330, " 1A"},
      {100, "AcDbMlineStyle"}, {2, "TWIN"},
      {0, "DBCOLOR"}, {5, "7D0"}, {5, "7D1"}, {5, "7CF "}, {330, "C"}, {330, "1A "},
      {100, "AcDbColor"}, {62, "3"},
  }));
  for (Handle h : {Handle{0x7C0}, Handle{0x7BF}, Handle{0x7D0}, Handle{0x7CF}}) EXPECT_EQ(d.object(h), nullptr) << h;
  const MLineStyle* m = object_at(d, 0x7C1).get_if<MLineStyle>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "TWIN");
  EXPECT_EQ(m->owner_handle, 0xCu);
  const DbColor* c = object_at(d, 0x7D1).get_if<DbColor>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->color, Color::from_index(3));
  EXPECT_EQ(c->owner_handle, 0xCu);
}

// A sheet lists the viewports of its block in block order, other entities left out,
// whatever list it held before; a sheet whose block has none lists none.
TEST(DxfObjects, LayoutsListTheViewportsOfTheirBlock) {
  CadDocument doc = new_default_document();
  const std::vector<Handle> viewports = testing::add_paper_space_viewports(doc, 2, true);
  const Handle paper = doc.block_records.get("*Paper_Space")->handle;
  for (auto& [h, o] : testing::objects_of<Layout>(doc)) {
    o.viewport_handles = {0x7777};
    doc.set_object(h, o);
  }
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(doc, DwgVersion::AC1032, binary);
    int sheets = 0;
    for (const auto& [h, l] : testing::objects_of<Layout>(back)) {
      if (l.block_record_handle == paper) {
        ++sheets;
        EXPECT_EQ(l.viewport_handles, viewports) << h;
      } else {
        EXPECT_TRUE(l.viewport_handles.empty()) << h;
      }
    }
    EXPECT_EQ(sheets, 1);
  }
}

// A layout keeps its plot-settings part pair for pair and parses it from the texts;
// the sheet part is read field by field, in whichever order the parts come.
TEST(DxfObjects, LayoutsKeepTheirPlotSettings) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "LAYOUT"}, {5, "40"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {102, "{ACAD_XDICTIONARY"},
      {360, "3C"}, {102, "}"}, {330, "C"}, {330, "9"},
      {100, "AcDbPlotSettings"}, {1, " Site A3 "}, {2, "DWG To PDF.pc3"}, {4, "ISO_A3"}, {40, " 7.5 "},
      {44, "420.0"}, {70, "688"}, {74, "9"}, {77, "4"}, {333, "1F"},
      {100, "AcDbOddity"}, {142, "2.0"},
      {100, "AcDbLayout"}, {1, "Sheet 1"}, {70, "1"}, {71, "2"}, {10, "1.0"}, {21, "9.5"}, {15, "zz"},
      {16, "0.0"}, {26, "1.0"}, {76, "3"}, {146, "2.5"}, {330, "1E"}, {331, "1D"}, {346, "1C"},
      {0, "LAYOUT"}, {5, "41"},
      {0, "LAYOUT"}, {5, "42"}, {330, "zz"}, {330, "C"}, {100, "AcDbLayout"}, {1, "Back"}, {70, "5"},
      {100, "AcDbPlotSettings"}, {70, "33024"},
      {0, "LAYOUT"}, {5, "43"}, {100, "AcDbLayout "}, {1, "Blank"},  // a marker with a blank is no marker
      // The records the first layout's reactor and extension dictionary name.
      {0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {100, "AcDbDictionary"},
      {0, "DICTIONARY"}, {5, "3C"}, {330, "40"}, {100, "AcDbDictionary"},
  }));
  const Layout* l = object_at(d, 0x40).get_if<Layout>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->owner_handle, 0xCu);  // the second 330 before the parts counts for nothing
  EXPECT_EQ(l->reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(l->xdictionary_handle, std::optional<Handle>(0x3C));
  EXPECT_EQ(l->page_setup_name, " Site A3 ");
  EXPECT_EQ(l->printer_name, "DWG To PDF.pc3");
  EXPECT_EQ(l->margin_left, 7.5);
  EXPECT_EQ(l->paper_width, 420.0);
  EXPECT_EQ(l->real_world_units, 2.0);  // after an unknown marker, still the plot settings
  EXPECT_TRUE(l->flags.use_standard_scale && l->flags.plot_plot_styles && l->flags.print_lineweights &&
              l->flags.draw_viewports_first);
  EXPECT_FALSE(l->flags.plot_viewport_borders || l->flags.model_type || l->flags.plot_centered);
  EXPECT_EQ(l->plot_type, 9);  // a layout keeps the number it read
  EXPECT_EQ(l->shade_plot_resolution, 4);
  EXPECT_EQ(l->shade_plot_handle, 0x1Fu);
  ASSERT_TRUE(l->raw_plot_codes.has_value());
  EXPECT_EQ(l->raw_plot_codes->size(), 10u);
  EXPECT_EQ(l->raw_plot_codes->front(), (std::pair<std::int32_t, std::string>{1, " Site A3 "}));
  EXPECT_EQ(l->name, "Sheet 1");
  EXPECT_EQ(l->layout_flags, 1);  // the sheet's 70, not the plot flags
  EXPECT_EQ(l->tab_order, 2);
  EXPECT_EQ(l->limits_min, (Vector2{1.0, 0.0}));
  EXPECT_EQ(l->limits_max, (Vector2{0.0, 9.5}));
  EXPECT_EQ(l->extents_max, (Vector3{12, 9, 0}));  // zz is no real
  EXPECT_EQ(l->ucs_x_axis, (Vector3{0, 1, 0}));
  EXPECT_EQ(l->ucs_ortho_type, 3);
  EXPECT_EQ(l->elevation, 2.5);
  EXPECT_EQ(l->viewport_handle, 0x1Du);
  EXPECT_EQ(l->base_ucs_handle, 0x1Cu);

  const Layout* bare = object_at(d, 0x41).get_if<Layout>();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->extents_max, (Vector3{12, 9, 0}));
  EXPECT_EQ(bare->ucs_y_axis, (Vector3{0, 1, 0}));
  EXPECT_EQ(bare->plot_type, 5);
  EXPECT_EQ(bare->shade_plot_resolution, 0);
  EXPECT_EQ(bare->shade_plot_dpi, 300);
  EXPECT_EQ(bare->real_world_units, 1.0);
  EXPECT_EQ(bare->drawing_units, 1.0);
  EXPECT_EQ(bare->scale_factor, 1.0);
  EXPECT_FALSE(bare->raw_plot_codes.has_value());

  const Layout* back = object_at(d, 0x42).get_if<Layout>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->owner_handle, kNoHandle);  // the first 330 was the only candidate
  EXPECT_EQ(back->name, "Back");
  EXPECT_EQ(back->layout_flags, 5);
  EXPECT_EQ(back->flags.compose(), 33024);
  EXPECT_FALSE(back->flags.use_standard_scale || back->flags.initializing || back->flags.prev_plot_init);
  const Layout* blank = object_at(d, 0x43).get_if<Layout>();
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(blank->name.empty());

  // Written and read again, text and binary: the same layouts, their kept pairs too.
  for (bool binary : {false, true}) {
    const CadDocument again = testing::write_and_read(d, DwgVersion::AC1032, binary);
    for (Handle h : {0x40, 0x41, 0x42}) {
      const CadObject* o = again.object(h);
      ASSERT_NE(o, nullptr) << h;
      const Layout* first = object_at(d, h).get_if<Layout>();
      const Layout* second = o->get_if<Layout>();
      ASSERT_NE(second, nullptr) << h;
      // Text files keep a number's blanks; binary ones hold the number, the flags in
      // 16 bits.
      Layout a = *first, b = *second;
      if (!a.raw_plot_codes) b.raw_plot_codes.reset();  // written from the fields, read back as pairs
      if (binary) {
        for (Layout* x : {&a, &b}) {
          x->raw_plot_codes.reset();
          x->flags = PlotLayoutFlags::from_raw(static_cast<std::int16_t>(x->flags.compose()));
        }
      }
      EXPECT_TRUE(a == b) << "layout " << h << (binary ? " binary" : " text");
    }
  }
}

// A layout whose extension-dictionary group is never closed ends at the next object,
// which is still read: the group takes the layout's own pairs, not the file's.
TEST(DxfObjects, UnclosedGroupOfALayoutEndsWithTheLayout) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "LAYOUT"}, {5, "40"}, {102, "{ACAD_XDICTIONARY"}, {360, "3C"}, {100, "AcDbLayout"}, {1, "Sheet 1"},
      {0, "DICTIONARY"}, {5, "41"}, {330, "0"}, {100, "AcDbDictionary"}, {3, "Entry"}, {350, "40"},
      {0, "LAYOUT"}, {5, "42"}, {100, "AcDbLayout"}, {1, "Sheet 2"},
  }));
  const Layout* l = object_at(d, 0x40).get_if<Layout>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->xdictionary_handle, std::optional<Handle>(0x3C));
  EXPECT_TRUE(l->name.empty());  // taken by the open group
  const Dictionary* next = object_at(d, 0x41).get_if<Dictionary>();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->entries, (std::vector<std::pair<std::string, Handle>>{{"Entry", 0x40}}));
  const Layout* after = object_at(d, 0x42).get_if<Layout>();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->name, "Sheet 2");
}

// A layout's handle is the last 5 of its common part; a 5 inside a part is one of the
// part's pairs. Only the reactor and extension-dictionary groups hide pairs, each up to
// the next 102 of any text: after another 102 the pairs are the layout's own.
TEST(DxfObjects, LayoutsReadTheirHandleAndGroupsByTheirOwnRules) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "LAYOUT"}, {5, "50"}, {5, "zz"}, {5, "51"},
      {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "{ACAD_XDICTIONARY"}, {360, "3C"}, {102, "}"},
      {102, "{OTHER_APP"}, {330, "C"}, {102, "}"},
      {100, "AcDbPlotSettings"}, {5, "77"}, {1, "Setup"},
      {100, "AcDbLayout"}, {102, "{OTHER_APP"}, {1, "Inside"}, {102, "}"},
      {0, "LAYOUT"}, {100, "AcDbPlotSettings"}, {5, "60"}, {1, "Late"},
      {0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {100, "AcDbDictionary"},
  }));
  const Layout* l = object_at(d, 0x51).get_if<Layout>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->reactors, std::vector<Handle>{0xC});
  EXPECT_FALSE(l->xdictionary_handle.has_value());  // its 102 closed the reactor group
  EXPECT_EQ(l->owner_handle, 0xCu);                 // read after another application's 102
  EXPECT_EQ(l->name, "Inside");
  ASSERT_TRUE(l->raw_plot_codes.has_value());
  EXPECT_EQ(*l->raw_plot_codes, (std::vector<std::pair<std::int32_t, std::string>>{{5, "77"}, {1, "Setup"}}));
  EXPECT_FALSE(d.object(0x50) != nullptr && d.object(0x50)->get_if<Layout>() != nullptr);

  int late = 0;
  for (const auto& [h, o] : testing::objects_of<Layout>(d)) {
    if (o.page_setup_name != "Late") continue;
    ++late;
    EXPECT_NE(h, 0x60u);  // a 5 of the plot settings names nothing
    ASSERT_TRUE(o.raw_plot_codes.has_value());
    EXPECT_EQ(o.raw_plot_codes->front(), (std::pair<std::int32_t, std::string>{5, "60"}));
  }
  EXPECT_EQ(late, 1);
}

// A plot setting's real is a decimal number: the words for infinity and not-a-number
// leave the field as it was, an exponent is read.
TEST(DxfObjects, LayoutPlotSettingRealsAreDecimalNumbers) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "LAYOUT"}, {5, "53"}, {100, "AcDbPlotSettings"}, {40, "nan"}, {41, " inf "}, {42, "-2e3"},
      {147, "-Infinity"}, {142, "NaN"}, {100, "AcDbLayout"}, {1, "Sheet"},
  }));
  const Layout* l = object_at(d, 0x53).get_if<Layout>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->margin_left, 0.0);
  EXPECT_EQ(l->margin_bottom, 0.0);
  EXPECT_EQ(l->margin_right, -2000.0);
  EXPECT_EQ(l->scale_factor, 1.0);
  EXPECT_EQ(l->real_world_units, 1.0);
}

// A part marker hidden in a layout's extension-dictionary group starts no part: the 5
// after the group is still the common part's and names the layout.
TEST(DxfObjects, MarkerInsideALayoutGroupStartsNoPart) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "LAYOUT"}, {102, "{ACAD_XDICTIONARY"}, {100, "AcDbLayout"}, {360, "3C"}, {102, "}"}, {5, "52"},
      {330, "C"}, {100, "AcDbLayout"}, {1, "Sheet"},
  }));
  const Layout* l = object_at(d, 0x52).get_if<Layout>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->xdictionary_handle, std::optional<Handle>(0x3C));
  EXPECT_EQ(l->owner_handle, 0xCu);
  EXPECT_EQ(l->name, "Sheet");
}

// Plot settings bring their small enumerations into range; a layout made here (no
// pairs kept) writes its settings from the fields, the model's with its model flag.
TEST(DxfObjects, PlotSettingsAndWrittenLayouts) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "PLOTSETTINGS"}, {5, "50"}, {102, "{ACAD_REACTORS"}, {330, "1A"}, {102, "}"}, {330, "2B"},
      {360, "3C"}, {100, "AcDbPlotSettings"}, {1, "Site"}, {2, "none_device"}, {7, "mono.ctb"}, {43, "5.0"},
      {141, "297.0"}, {147, "0.5"}, {149, "3.0"}, {70, "256"}, {72, "5"}, {73, "-1"}, {74, "9"}, {75, "7"},
      {76, "2"}, {77, "-1"}, {78, "600"},
      {0, "PLOTSETTINGS"}, {5, "51"}, {102, "{ACAD_XDICTIONARY"}, {360, "3D"}, {102, "}"}, {330, "zz"},
      {330, "2B"}, {75, "20"}, {72, "2"}, {73, "3"},
      {0, "PLOTSETTINGS"}, {5, "52"},
      {0, "PLOTSETTINGS"}, {5, "53"}, {100, "AcDbPlotSettings"}, {330, "2B"}, {1, "After the marker"},
      // A 102 text without a brace opens a group as well, and the reactor and extension
      // dictionary groups open only at their exact texts; settings count inside groups.
      {0, "PLOTSETTINGS"}, {5, "54"}, {102, "MYGROUP"}, {330, "2B"}, {360, "3C"}, {41, "2.5"}, {102, "}"},
      {102, " {ACAD_REACTORS"}, {330, "1A"}, {102, "}"}, {102, "{ACAD_XDICTIONARY "}, {360, "3E"}, {102, "}"},
      {330, "2C"}, {102, "{ACAD_REACTORS"}, {330, "1B"}, {102, "}"},
  }));
  const PlotSettings* grouped = object_at(d, 0x54).get_if<PlotSettings>();
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(grouped->owner_handle, 0x2Cu);
  EXPECT_EQ(grouped->reactors, std::vector<Handle>{0x1B});
  EXPECT_FALSE(grouped->xdictionary_handle.has_value());
  EXPECT_EQ(d.xdictionary_of(0x54), std::nullopt);
  EXPECT_EQ(d.xdictionary_of(0x51), std::optional<Handle>(0x3D));
  EXPECT_EQ(grouped->margin_bottom, 2.5);
  const PlotSettings* p = object_at(d, 0x50).get_if<PlotSettings>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->reactors, std::vector<Handle>{0x1A});
  EXPECT_EQ(p->owner_handle, 0x2Bu);
  EXPECT_FALSE(p->xdictionary_handle.has_value());  // a 360 outside its group
  EXPECT_EQ(p->page_setup_name, "Site");
  EXPECT_EQ(p->style_sheet, "mono.ctb");
  EXPECT_EQ(p->margin_top, 5.0);
  EXPECT_EQ(p->window_max_y, 297.0);
  EXPECT_EQ(p->scale_factor, 0.5);
  EXPECT_EQ(p->image_origin_y, 3.0);
  EXPECT_EQ(p->flags.compose(), 256);
  struct Expect {
    const char* what;
    std::int16_t got, want;
  } cases[] = {{"paper units 5", p->paper_units, 0},   {"rotation -1", p->rotation, 0},
               {"plot type 9", p->plot_type, 4},       {"scale type 7", p->standard_scale_type, 1},
               {"shade mode 2", p->shade_plot_mode, 2}, {"level -1", p->shade_plot_resolution, 2},
               {"dpi 600", p->shade_plot_dpi, 600}};
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  const PlotSettings* q = object_at(d, 0x51).get_if<PlotSettings>();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->owner_handle, kNoHandle);
  EXPECT_EQ(q->xdictionary_handle, std::optional<Handle>(0x3D));
  EXPECT_EQ(q->standard_scale_type, 20);
  EXPECT_EQ(q->paper_units, 2);
  EXPECT_EQ(q->rotation, 3);
  const PlotSettings* late = object_at(d, 0x53).get_if<PlotSettings>();
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->owner_handle, 0x2Bu);  // the first 330 outside the groups, after the marker too
  const PlotSettings* bare = object_at(d, 0x52).get_if<PlotSettings>();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->plot_type, 4);
  EXPECT_EQ(bare->shade_plot_resolution, 2);
  EXPECT_EQ(bare->shade_plot_dpi, 300);
  EXPECT_EQ(bare->drawing_units, 1.0);
  expect_round_trip(d);

  // A model layout made in code: its flags gain the model bit on the way out, and the
  // read keeps what was written as its plot-settings pairs.
  CadDocument made = d;
  const Handle model = made.header.model_space_block_handle;
  for (const auto& [h, o] : d.objects()) {
    const Layout* l = o.get_if<Layout>();
    if (l == nullptr || l->block_record_handle != model) continue;
    Layout fresh;
    fresh.handle = l->handle;
    fresh.owner_handle = l->owner_handle;
    fresh.name = "Model";
    fresh.block_record_handle = model;
    fresh.printer_name = "plotter";
    fresh.window_max_x = 12.5;
    fresh.shade_plot_handle = 0x2C;
    made.set_object(h, CadObject(fresh));
    const CadDocument back = testing::write_and_read(made, DwgVersion::AC1027, false);
    const Layout* got = back.object(h) != nullptr ? back.object(h)->get_if<Layout>() : nullptr;
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(got->flags.model_type);
    EXPECT_FALSE(got->flags.print_lineweights);
    EXPECT_EQ(got->printer_name, "plotter");
    EXPECT_EQ(got->window_max_x, 12.5);
    EXPECT_EQ(got->shade_plot_handle, 0x2Cu);
    ASSERT_TRUE(got->raw_plot_codes.has_value());
    EXPECT_EQ(got->raw_plot_codes->back().first, 333);
    Layout expected = fresh;
    expected.flags = PlotLayoutFlags::from_raw(1024);
    expected.raw_plot_codes = got->raw_plot_codes;
    EXPECT_TRUE(*got == expected);
    return;
  }
  ADD_FAILURE() << "the read made no model layout";
}

// A page setup takes its handles as they stand: one with blanks around it is none and
// leaves the field as it was. A blank owner still takes the owner's place, and the
// shade plot handle, which a layout trims, is refused as well.
TEST(DxfObjects, PlotSettingsHandlesWithBlanksAreNone) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "PLOTSETTINGS"}, {5, "60"}, {5, " 61"}, {102, "{ACAD_REACTORS"}, {330, " 1A"}, {330, "1B"}, {102, "}"},
      {102, "{ACAD_XDICTIONARY"}, {360, "3C "}, {102, "}"}, {330, " 2B"}, {330, "2C"},
      {100, "AcDbPlotSettings"}, {1, "Blanks"}, {333, "4E"}, {333, " 4D"},
      {0, "LAYOUT"}, {5, "62"}, {100, "AcDbPlotSettings"}, {333, " 4F"}, {100, "AcDbLayout"}, {1, "Sheet"},
  }));
  const PlotSettings* p = object_at(d, 0x60).get_if<PlotSettings>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(d.object(0x61), nullptr);
  EXPECT_EQ(p->page_setup_name, "Blanks");
  EXPECT_EQ(p->reactors, std::vector<Handle>{0x1B});
  EXPECT_FALSE(p->xdictionary_handle.has_value());
  EXPECT_EQ(d.xdictionary_of(0x60), std::nullopt);
  EXPECT_EQ(p->owner_handle, kNoHandle);
  EXPECT_EQ(p->shade_plot_handle, 0x4Eu);
  const Layout* l = object_at(d, 0x62).get_if<Layout>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->shade_plot_handle, 0x4Fu);
}

// A page setup's real is the real its pair carries, the words for infinity and
// not-a-number included (a layout's plot settings take decimal numbers only).
TEST(DxfObjects, PlotSettingsRealsTakeEveryRealValue) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "PLOTSETTINGS"}, {5, "63"}, {40, "nan"}, {41, " inf "}, {42, "-2e3"}, {147, "-Infinity"}, {143, "x"},
  }));
  const PlotSettings* p = object_at(d, 0x63).get_if<PlotSettings>();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::isnan(p->margin_left));
  EXPECT_EQ(p->margin_bottom, std::numeric_limits<double>::infinity());
  EXPECT_EQ(p->margin_right, -2000.0);
  EXPECT_EQ(p->scale_factor, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(p->drawing_units, 1.0);
}

// A clip boundary: 10/20 pairs make its points, a 72 flag takes the first 40 as the
// front clip, and the other 40 values fill the upper three rows of the two matrices,
// four values a row, as the clipped inserts of real files write them.
TEST(DxfObjects, SpatialFilters) {
  testing::Pairs filter = {{0, "SPATIAL_FILTER"}, {5, "60"}, {102, "{ACAD_REACTORS"}, {330, "61"}, {102, "}"},
                           {330, "61"}, {100, "AcDbFilter"}, {100, "AcDbSpatialFilter"}, {70, "4"},
                           {10, "0.0"}, {20, "0.0"}, {10, "5.0"}, {20, "0.0"}, {10, "1.0"}, {10, "5.0"}, {20, "5.0"},
                           {20, "7.0"}, {10, "1.0"}, {20, "abc"}, {20, "4.0"},
                           {210, "0.0"}, {220, "0.0"}, {230, "1.0"}, {11, "2.0"}, {21, "3.0"}, {31, "0.0"},
                           {71, "abc"}, {72, "1"}, {40, "2.5"}, {73, "1"}, {41, "-1.5"}};
  for (const char* v : {"1", "0", "0", "10", "0", "1", "0", "20", "0", "0", "1", "30"}) filter.push_back({40, v});
  for (const char* v : {"2", "0", "0", "0", "0", "2", "0", "0", "0", "0", "2", "0"}) filter.push_back({40, v});
  // The last 5 and the last 330 that are handles as their texts stand name the filter
  // and its owner.
  filter.insert(filter.end(), {{0, "SPATIALFILTER"}, {5, "63"}, {5, "62"}, {5, " 64"}, {330, "61"}, {330, " 65"},
                               {72, "0"}, {40, "7"}});
  const CadDocument d = testing::read_bytes_ok(objects_text(filter));
  const SpatialFilter* f = object_at(d, 0x60).get_if<SpatialFilter>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->owner_handle, 0x61u);
  EXPECT_EQ(f->reactors, std::vector<Handle>{0x61});
  // (1, 5) lost its x to the next 10; 20:7 has no x; 20:abc drops the pending x.
  EXPECT_EQ(f->boundary, (std::vector<Vector2>{{0, 0}, {5, 0}, {5, 5}}));
  EXPECT_EQ(f->origin, (Vector3{2, 3, 0}));
  EXPECT_TRUE(f->display_boundary);
  EXPECT_EQ(f->front_clip, std::optional<double>(2.5));
  EXPECT_EQ(f->back_clip, std::optional<double>(-1.5));
  Matrix4 inverse;
  inverse.m[3] = 10, inverse.m[7] = 20, inverse.m[11] = 30;
  EXPECT_EQ(f->inverse_block_transform, inverse);
  Matrix4 clip;
  clip.m[0] = clip.m[5] = clip.m[10] = 2;
  EXPECT_EQ(f->clip_transform, clip);
  const SpatialFilter* short_one = object_at(d, 0x62).get_if<SpatialFilter>();
  ASSERT_NE(short_one, nullptr);
  for (Handle other : {Handle{0x63}, Handle{0x64}}) {
    const CadObject* o = d.object(other);
    EXPECT_TRUE(o == nullptr || o->get_if<SpatialFilter>() == nullptr) << other;
  }
  EXPECT_EQ(short_one->owner_handle, 0x61u);
  EXPECT_FALSE(short_one->front_clip);  // 72 is 0: the 40 is a matrix value, too few to count
  EXPECT_EQ(short_one->inverse_block_transform, Matrix4::identity());
  EXPECT_EQ(short_one->normal, (Vector3{0, 0, 1}));
  expect_round_trip(d);
}

// The clip of an insert at (5, 5): the filter's inverse block transform takes the
// insert back to the origin.
TEST(DxfObjects, SpatialFilterOfARealClipUndoesItsInsert) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/xclip.dxf");
  const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d.has_value());
  const SpatialFilter* f = object_at(*d, 0xEC).get_if<SpatialFilter>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->inverse_block_transform, Matrix4::translation({-5, -5, 0}));
  EXPECT_EQ(f->clip_transform, Matrix4::identity());
}

// The fields a list names are the 330 pairs after the owner's, up to the announced
// count.
TEST(DxfObjects, FieldLists) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "FIELDLIST"}, {5, " 2F "}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
      {100, "AcDbIdSet"}, {90, "        2"}, {290, "1"}, {330, "30"}, {330, "zz"}, {330, "31"},
      {100, "AcDbFieldList"},
      {0, "ACDBFIELDLIST"}, {5, "2E"}, {330, "C"}, {330, "30"}, {290, "x"},
      {0, "FIELDLIST"}, {5, "2D"}, {100, "AcDbIdSet"}, {90, "1"}, {330, "30"},
      {0, "FIELDLIST"}, {5, "2C"}, {330, "zz"}, {330, "C"}, {100, "AcDbIdSet"}, {90, "1"}, {330, "30"},
      {0, "FIELDLIST"}, {5, "2B"}, {330, "C"}, {100, "AcDbIdSet"}, {90, "+18446744073709551615"}, {330, "30"},
  }));
  const FieldList* l = object_at(d, 0x2F).get_if<FieldList>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->owner_handle, 0xCu);
  EXPECT_EQ(l->reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(l->fields, (std::vector<Handle>{0x30, kNoHandle}));  // the count keeps 31 out
  EXPECT_TRUE(l->flag);
  const FieldList* bare = object_at(d, 0x2E).get_if<FieldList>();
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->fields.empty());  // no count, no fields
  EXPECT_FALSE(bare->flag);
  // Without an owner before the marker the first 330 is a field, and the list is
  // written without an owner so that it reads back the same.
  const FieldList* unowned = object_at(d, 0x2D).get_if<FieldList>();
  ASSERT_NE(unowned, nullptr);
  EXPECT_EQ(unowned->owner_handle, kNoHandle);
  EXPECT_EQ(unowned->fields, std::vector<Handle>{0x30});
  // An owner text that is no handle leaves the next 330 before the marker to name it.
  const FieldList* retried = object_at(d, 0x2C).get_if<FieldList>();
  ASSERT_NE(retried, nullptr);
  EXPECT_EQ(retried->owner_handle, 0xCu);
  EXPECT_EQ(retried->fields, std::vector<Handle>{0x30});
  // Any count up to the largest unsigned 64-bit one is a count (capped), not no count.
  const FieldList* huge = object_at(d, 0x2B).get_if<FieldList>();
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->fields, std::vector<Handle>{0x30});
  expect_round_trip(d);
}

// Dictionaries with a default: a name waits for the handle after it, the default is
// taken only while none is set and no name waits; entries naming no object are not
// written.
TEST(DxfObjects, DictionariesWithADefault) {
  const std::string wdflt = "ACDBDICTIONARYWDFLT";
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, wdflt}, {5, "30"}, {330, "C"}, {100, "AcDbDictionary"}, {3, "A"}, {3, "B"}, {350, "1F"},
      {100, "AcDbDictionaryWithDefault"}, {280, "70000"},
      {0, wdflt}, {5, "31"}, {330, "C"}, {3, "A"}, {350, "ZZ"}, {350, "2F"}, {280, "2"}, {281, "5"},
      {0, wdflt}, {5, "32"}, {330, "C"}, {3, "A"}, {340, "30"}, {350, "1F"}, {340, "31"},
      {0, wdflt}, {5, "33"}, {330, "C"}, {3, "A"}, {350, "1F"}, {340, "30"}, {340, "31"}, {3, "left"},
      {0, wdflt}, {5, "40"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {102, "}"}, {330, "C"},
      {100, "AcDbDictionary"}, {281, "1"}, {3, "Normal"}, {350, "41"}, {3, "Other"}, {350, "42"},
      {3, "Normal"}, {360, "42"}, {100, "AcDbDictionaryWithDefault"}, {340, "41"},
      {0, "ACDBPLACEHOLDER"}, {5, "41"}, {330, "40"},
      {0, "ACDBPLACEHOLDER"}, {5, "42"}, {330, "40"},
  }));
  auto at = [&](Handle h) {
    const DictionaryWithDefault* w = object_at(d, h).get_if<DictionaryWithDefault>();
    EXPECT_NE(w, nullptr) << h;
    return w != nullptr ? *w : DictionaryWithDefault{};
  };
  using Entries = std::vector<std::pair<std::string, Handle>>;
  EXPECT_EQ(at(0x30).entries, (Entries{{"B", 0x1F}}));
  EXPECT_EQ(at(0x30).cloning, 1);
  EXPECT_FALSE(at(0x30).hard_owner);  // 70000 is no 16-bit value
  EXPECT_TRUE(at(0x31).entries.empty());  // ZZ drops A; 2F finds no name
  EXPECT_TRUE(at(0x31).hard_owner);
  EXPECT_EQ(at(0x31).cloning, 5);
  EXPECT_EQ(at(0x32).entries, (Entries{{"A", 0x1F}}));
  EXPECT_EQ(at(0x32).default_handle, 0x31u);  // 30 came while A waited
  EXPECT_EQ(at(0x33).default_handle, 0x30u);
  EXPECT_EQ(at(0x33).entries, (Entries{{"A", 0x1F}}));
  const DictionaryWithDefault styles = at(0x40);
  EXPECT_EQ(styles.owner_handle, 0xCu);
  EXPECT_EQ(styles.reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(styles.entries, (Entries{{"Normal", 0x41}, {"Other", 0x42}, {"Normal", 0x42}}));
  EXPECT_EQ(styles.default_handle, 0x41u);

  // Only the one whose entries all name objects comes back unchanged.
  for (bool binary : {false, true}) {
    const CadDocument back = testing::write_and_read(d, DwgVersion::AC1018, binary);
    EXPECT_TRUE(*back.object(0x40) == *d.object(0x40));
    const DictionaryWithDefault* first = back.object(0x30)->get_if<DictionaryWithDefault>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->entries.empty());  // 1F names nothing
  }
}

// A dictionary with a default reads its handles as they stand: the last 5 that is a
// handle names it, a handle with blanks around it is none (and drops the name waiting
// for it), and a name or handle inside a 102 group counts like any other.
TEST(DxfObjects, DictionaryWithADefaultTakesHandlesAsTheyStand) {
  const std::string wdflt = "ACDBDICTIONARYWDFLT";
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, wdflt}, {5, "30"}, {5, " 31"}, {5, "32"}, {330, "C"}, {100, "AcDbDictionary"},
      {3, "A"}, {350, " 1F"}, {350, "2F"}, {3, "B"}, {350, "3F"}, {340, " 40"}, {340, "41"},
      {0, wdflt}, {5, "50"}, {330, "C"}, {102, "{ACAD_XDICTIONARY"}, {360, "51"}, {102, "}"},
      {100, "AcDbDictionary"}, {102, "{OTHERAPP"}, {3, "Inner"}, {350, "52"}, {102, "}"},
  }));
  EXPECT_EQ(d.object(0x30), nullptr);
  const DictionaryWithDefault* w = object_at(d, 0x32).get_if<DictionaryWithDefault>();
  ASSERT_NE(w, nullptr);
  using Entries = std::vector<std::pair<std::string, Handle>>;
  EXPECT_EQ(w->entries, (Entries{{"B", 0x3F}}));
  EXPECT_EQ(w->default_handle, 0x41u);
  const DictionaryWithDefault* g = object_at(d, 0x50).get_if<DictionaryWithDefault>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->entries, (Entries{{"Inner", 0x52}}));
  EXPECT_EQ(g->xdictionary_handle, std::optional<Handle>(0x51));
}

// Hard-owned entries: 360, everything after a set hard-owner flag, and the field list.
TEST(DxfObjects, DictionaryHardOwnedNames) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "DICTIONARY"}, {5, "30"}, {330, "0"}, {3, "soft"}, {350, "40"}, {3, "acad_field"}, {350, "41"},
      {3, "Foo"}, {360, "42"}, {3, "FOO"}, {360, "43"}, {280, "1"}, {3, "later"}, {350, "44"},
      {3, "bad"}, {350, "zz"},
      {0, "DICTIONARY"}, {5, "31"}, {102, "{ACAD_REACTORS"}, {330, "A"}, {330, "B"}, {102, "}"},
      {102, "{ACAD_REACTORS"}, {330, "D"}, {102, "}"}, {330, "0"},
      {0, "MATERIAL"}, {5, "32"}, {102, "{ACAD_REACTORS"}, {330, "A"}, {102, "}"},
      {102, "{ACAD_REACTORS"}, {330, "D"}, {102, "}"}, {330, "C"}, {1, "Steel"},
      // Another application's group is skipped whole, its 5 too; 281 is a 16-bit value.
      {0, "DICTIONARY"}, {102, "{SOMEAPP_DATA"}, {5, "77"}, {3, "hidden"}, {350, "45"}, {102, "}"},
      {5, "33"}, {281, "300"},
      {0, "DICTIONARY"}, {5, "3F"}, {281, "-1"}, {5, "34"}, {5, "zz"},
      {0, "PLOTSETTINGS"}, {5, "3E"}, {1, "Setup"}, {5, "35"},
      // A later extension-dictionary group replaces an earlier one, an empty one too.
      {0, "DICTIONARY"}, {5, "36"}, {102, "{ACAD_XDICTIONARY"}, {360, "50"}, {102, "}"},
      {102, " {ACAD_XDICTIONARY "}, {102, "}"}, {3, "kept"}, {360, "51"},
      {0, "DICTIONARY"}, {5, "37"}, {102, "{ACAD_XDICTIONARY"}, {360, "50"}, {102, "}"},
      {102, "{ACAD_XDICTIONARY"}, {360, "52"}, {102, "}"},
  }));
  const Dictionary* emptied = object_at(d, 0x36).get_if<Dictionary>();
  ASSERT_NE(emptied, nullptr);
  EXPECT_EQ(emptied->xdictionary_handle, std::nullopt);
  EXPECT_EQ(d.xdictionary_map.count(0x36), 0u);
  EXPECT_EQ(emptied->entries, (std::vector<std::pair<std::string, Handle>>{{"kept", 0x51}}));
  const Dictionary* replaced = object_at(d, 0x37).get_if<Dictionary>();
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->xdictionary_handle, std::optional<Handle>(0x52));
  EXPECT_EQ(d.xdictionary_map.at(0x37), 0x52u);
  EXPECT_EQ(d.object(0x3F), nullptr);  // the last 5 that holds a handle names the object
  EXPECT_EQ(d.object(0x3E), nullptr);
  ASSERT_NE(object_at(d, 0x35).get_if<PlotSettings>(), nullptr);
  EXPECT_EQ(object_at(d, 0x35).get_if<PlotSettings>()->page_setup_name, "Setup");
  struct Cloning {
    Handle handle;
    std::int16_t want;
  } cloning[] = {{0x30, 1}, {0x33, 300}, {0x34, -1}};
  for (const auto& c : cloning) {
    const Dictionary* dict = object_at(d, c.handle).get_if<Dictionary>();
    ASSERT_NE(dict, nullptr) << c.handle;
    EXPECT_EQ(dict->cloning_flag, c.want) << c.handle;
  }
  EXPECT_EQ(d.object(0x77), nullptr);
  EXPECT_TRUE(object_at(d, 0x33).get_if<Dictionary>()->entries.empty());
  const Dictionary* dict = object_at(d, 0x30).get_if<Dictionary>();
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->entries.size(), 5u);
  EXPECT_EQ(dict->hard_owned_names, (std::vector<std::string>{"acad_field", "FOO", "later"}));
  // A second reactor group replaces the first, in a dictionary and in a material.
  const Dictionary* twice = object_at(d, 0x31).get_if<Dictionary>();
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->reactors, std::vector<Handle>{0xD});
  const Material* steel = object_at(d, 0x32).get_if<Material>();
  ASSERT_NE(steel, nullptr);
  EXPECT_EQ(steel->reactors, std::vector<Handle>{0xD});
  EXPECT_EQ(steel->owner_handle, 0xCu);
}

// A section that does not open with its root dictionary: the owner-less dictionary with
// the most entries is the root, the larger handle among equals.
TEST(DxfObjects, RootDictionaryWhenTheSectionDoesNotOpenWithIt) {
  std::string bytes = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  const Pairs objects = {
      {0, "XRECORD"}, {5, "20"}, {330, "D"}, {100, "AcDbXrecord"}, {1, "x"},
      {0, "DICTIONARY"}, {5, "D"}, {330, "0"}, {3, "A"}, {350, "20"}, {3, "B"}, {350, "21"},
      {0, "DICTIONARY"}, {5, "E"}, {330, "0"}, {3, "A"}, {350, "20"}, {3, "ACAD_LAYOUT"}, {350, "21"},
      {0, "DICTIONARY"}, {5, "21"}, {330, "E"}, {3, "C"}, {350, "20"}, {3, "D"}, {350, "20"}, {3, "E"}, {350, "20"},
  };
  for (const auto& [c, v] : objects) bytes += std::to_string(c) + "\n" + v + "\n";
  const CadDocument d = testing::read_bytes_ok(bytes + "0\nENDSEC\n0\nEOF\n");
  EXPECT_EQ(d.header.named_objects_dictionary_handle, 0xEu);
  EXPECT_EQ(d.header.layout_dictionary_handle, 0x21u);
}

// The section counts the objects it holds: a later object under a handle an earlier
// one took replaces it and is not counted again. Object names are taken as written.
TEST(DxfObjects, ObjectsCountedOncePerHandleAndNamesTakenAsWritten) {
  auto r = testing::read_tolerant(objects_text({
      {0, "XRECORD"}, {5, "A0"}, {330, "C"}, {100, "AcDbXrecord"}, {280, "1"}, {1, "first"},
      {0, "XRECORD"}, {5, "A0"}, {330, "C"}, {100, "AcDbXrecord"}, {280, "1"}, {1, "second"},
      {0, "scale"}, {5, "A1"}, {330, "C"},
      {0, "SCALE "}, {5, "A2"}, {330, "C"},
      {0, "SCALE"}, {5, "A3"}, {330, "C"}, {100, "AcDbScale"}, {300, "1:1"}, {140, "1"}, {141, "1"},
  }));
  ASSERT_TRUE(std::holds_alternative<DxfReadResult>(r)) << format_error(std::get<CadError>(r));
  const auto& [d, summary] = std::get<DxfReadResult>(r);
  EXPECT_EQ(summary.items_read, 5u);  // C, A0, A1, A2, A3
  const XRecord* x = object_at(d, 0xA0).get_if<XRecord>();
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->values.size(), 1u);
  EXPECT_EQ(x->values[0].text, "second");
  for (Handle h : {Handle{0xA1}, Handle{0xA2}}) EXPECT_NE(object_at(d, h).get_if<UnknownObject>(), nullptr) << h;
  EXPECT_NE(object_at(d, 0xA3).get_if<Scale>(), nullptr);
  std::vector<std::string> reported;
  for (const auto& n : d.notifications.entries()) {
    if (n.message.rfind("Object not supported, read as Unknown: ", 0) == 0) reported.push_back(n.message);
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"Object not supported, read as Unknown: scale",
                                                "Object not supported, read as Unknown: SCALE "}));
}

// A dictionary reads its handle, its owner and its entry handles as written: a text
// with a blank around it is no handle (the later 5 leaves the handle, the later 330 the
// owner, and the entry waiting for it is dropped); a leading "+" is allowed.
TEST(DxfObjects, DictionaryHandlesAsWritten) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "DICTIONARY"}, {5, "7A8"}, {5, " 7A9"}, {330, "C"}, {330, " 1A"}, {100, "AcDbDictionary"},
      {3, "kept"}, {350, "1F"}, {3, "padded"}, {350, " 20"}, {3, "owned"}, {360, "21 "}, {3, "signed"}, {350, "+22"},
  }));
  const Dictionary* dict = object_at(d, 0x7A8).get_if<Dictionary>();
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->owner_handle, 0xCu);
  EXPECT_EQ(dict->entries, (std::vector<std::pair<std::string, Handle>>{{"kept", 0x1F}, {"signed", 0x22}}));
  EXPECT_TRUE(dict->hard_owned_names.empty());
}

// The pairs of a dictionary's reactor and extension-dictionary groups are the groups'
// own: a 5 among them names nothing, and neither does an entry.
TEST(DxfObjects, DictionaryGroupsHoldOnlyTheirHandles) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "DICTIONARY"}, {5, "7EF"}, {102, "{ACAD_REACTORS"}, {330, "C"}, {5, "7E1"}, {3, "hidden"}, {350, "40"},
      {102, "}"}, {102, "{ACAD_XDICTIONARY"}, {5, "7E2"}, {360, "41"}, {102, "}"}, {330, "C"},
      {3, "seen"}, {350, "42"},
  }));
  EXPECT_EQ(d.object(0x7E1), nullptr);
  EXPECT_EQ(d.object(0x7E2), nullptr);
  const Dictionary* dict = object_at(d, 0x7EF).get_if<Dictionary>();
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->reactors, std::vector<Handle>{0xC});
  EXPECT_EQ(dict->xdictionary_handle, std::optional<Handle>(0x41));
  EXPECT_EQ(dict->entries, (std::vector<std::pair<std::string, Handle>>{{"seen", 0x42}}));
}

// The construction-history objects of a solid are known by their names as written: in
// lower case the name is no such object and is kept unknown, with its notification.
TEST(DxfObjects, SolidHistoryNamesKeepTheirLetterCase) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "ACSH_BOX_CLASS"}, {5, "B0"}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "1"}, {100, "AcDbShHistoryNode"},
      {100, "AcDbShBox"}, {40, "2"}, {41, "3"}, {42, "4"},
      {0, "acsh_box_class"}, {5, "B1"}, {330, "C"}, {100, "AcDbShBox"}, {40, "2"},
  }));
  const auto* box = object_at(d, 0xB0).get_if<DynamicBlockObject>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->data.kind, DynamicBlockKind::SolidHistoryNode);
  const auto* kept = object_at(d, 0xB1).get_if<UnknownObject>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->dxf_name, "acsh_box_class");
  bool reported = false;
  for (const auto& n : d.notifications.entries())
    reported |= n.message == "Object not supported, read as Unknown: acsh_box_class";
  EXPECT_TRUE(reported);
}

// The extended data of a solid's construction-history object is the drawing's extended
// data of that object, not among its kept pairs, and is written back once.
TEST(DxfObjects, SolidHistoryExtendedDataIsTheObjects) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "ACSH_BOX_CLASS"}, {5, "B0"}, {330, "C"}, {100, "AcDbEvalExpr"}, {90, "1"}, {100, "AcDbShHistoryNode"},
      {100, "AcDbShBox"}, {40, "2"}, {41, "3"}, {42, "4"}, {1001, "ACAD"}, {1000, "made by hand"}, {1070, "7"},
      {0, "ACSH_HISTORY_CLASS"}, {5, "B1"}, {330, "C"}, {100, "AcDbShHistory"}, {90, "1"}, {1001, "ACAD"},
      {1000, "history"},
  }));
  for (Handle h : {Handle{0xB0}, Handle{0xB1}}) {
    SCOPED_TRACE(h);
    const auto* node = object_at(d, h).get_if<DynamicBlockObject>();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(d.extended_data.count(h), 1u);
    ASSERT_EQ(d.extended_data.at(h).records.size(), 1u);
    EXPECT_EQ(d.extended_data.at(h).records[0].application_name, "ACAD");
    ASSERT_TRUE(node->raw_dxf_codes.has_value());
    for (const auto& [code, text] : *node->raw_dxf_codes) EXPECT_LT(code, 1000) << text;
  }
  EXPECT_EQ(d.extended_data.at(0xB0).records[0].values.size(), 2u);
  for (DwgVersion version : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    for (bool binary : {false, true}) {
      SCOPED_TRACE(std::string(binary ? "binary " : "text ") + std::to_string(static_cast<int>(version)));
      const CadDocument back = testing::write_and_read(d, version, binary);
      for (Handle h : {Handle{0xB0}, Handle{0xB1}}) {
        const auto* node = back.object(h) != nullptr ? back.object(h)->get_if<DynamicBlockObject>() : nullptr;
        ASSERT_NE(node, nullptr) << h;
        EXPECT_TRUE(node->data == object_at(d, h).get_if<DynamicBlockObject>()->data) << h;
        ASSERT_EQ(back.extended_data.count(h), 1u) << h;
        EXPECT_TRUE(back.extended_data.at(h) == d.extended_data.at(h)) << h;
      }
    }
  }
}

// A drawing with two OBJECTS sections keeps the objects of the second only.
TEST(DxfObjects, ASecondObjectsSectionReplacesTheFirst) {
  const std::string section_a =
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n"
      "0\nXRECORD\n5\n5A0\n330\nC\n100\nAcDbXrecord\n1\nfirst\n"
      "0\nXRECORD\n5\n5A1\n330\nC\n100\nAcDbXrecord\n1\nonly in the first\n0\nENDSEC\n";
  const std::string section_b =
      "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n"
      "0\nXRECORD\n5\n5A0\n330\nC\n100\nAcDbXrecord\n1\nsecond\n0\nENDSEC\n";
  const CadDocument d = testing::read_bytes_ok("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n" +
                                               section_a + section_b + "0\nEOF\n");
  for (const auto& [h, o] : d.objects()) {
    if (const XRecord* x = o.get_if<XRecord>()) {
      for (const XRecordValue& v : x->values) EXPECT_NE(v.text, "only in the first") << h;
    }
  }
  const XRecord* x = object_at(d, 0x5A0).get_if<XRecord>();
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->values.size(), 1u);
  EXPECT_EQ(x->values[0].text, "second");
  EXPECT_NE(object_at(d, 0xC).get_if<Dictionary>(), nullptr);
}


// The section's ends: without ENDSEC, an EOF record is one more object, kept unknown
// with the pairs up to the end of the stream; a pair the stream cannot read ends the
// section with that error, and the objects before it stay.
TEST(DxfObjects, SectionEndsAtTheStreamEndOrAtAnUnreadablePair) {
  const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n"
                           "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n"
                           "0\nXRECORD\n5\n5A0\n330\nC\n1\nfirst\n";
  auto ended = testing::read_tolerant(head + "0\nEOF\n");
  ASSERT_TRUE(std::holds_alternative<DxfReadResult>(ended)) << format_error(std::get<CadError>(ended));
  const CadDocument& d = std::get<DxfReadResult>(ended).document;
  EXPECT_NE(object_at(d, 0x5A0).get_if<XRecord>(), nullptr);
  std::size_t eof_objects = 0;
  for (const auto& [h, o] : d.objects()) {
    if (const UnknownObject* u = o.get_if<UnknownObject>(); u != nullptr && u->dxf_name == "EOF") ++eof_objects;
  }
  EXPECT_EQ(eof_objects, 1u);
  bool reported = false;
  for (const auto& n : d.notifications.entries()) reported |= n.message == "Object not supported, read as Unknown: EOF";
  EXPECT_TRUE(reported);

  auto broken = testing::read_tolerant(head + "0\nXRECORD\n5\n5A1\n330\nC\n0\nXRECORD\n5\n5A9\n1\nthird\n"
                                              "abc\nbroken\n1\nlost\n0\nENDSEC\n0\nEOF\n");
  ASSERT_TRUE(std::holds_alternative<DxfReadResult>(broken)) << format_error(std::get<CadError>(broken));
  const auto& [b, summary] = std::get<DxfReadResult>(broken);
  EXPECT_NE(object_at(b, 0x5A0).get_if<XRecord>(), nullptr);
  EXPECT_NE(object_at(b, 0x5A1).get_if<XRecord>(), nullptr);
  EXPECT_EQ(b.object(0x5A9), nullptr);
  bool failed = false;
  for (const auto& diagnostic : summary.diagnostics.entries()) failed |= diagnostic.code == "section-read-failed";
  EXPECT_TRUE(failed);
  // Not tolerant, the error is the read's.
  auto strict = open_dxf_stream(head + "abc\nbroken\n0\nENDSEC\n0\nEOF\n");
  ASSERT_TRUE(std::holds_alternative<DxfStream>(strict));
  EXPECT_TRUE(std::holds_alternative<CadError>(read_dxf_document(std::move(std::get<DxfStream>(strict)))));
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// An object of a class no reader knows takes its owner from the first 330 that names
// one and keeps every pair but its handle in file order, the owner pairs and its
// extended data among them, so that it is written back as it was; its name is
// reported once.
TEST(DxfObjects, UnknownObjectKeepsItsPairs) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "CUSTOMTHING"}, {5, "1A"}, {330, "0"}, {330, "1F"}, {330, "20"}, {100, "AcDbCustom"},
      {1001, "APP"}, {1070, "3"},
  }));
  const UnknownObject* u = object_at(d, 0x1A).get_if<UnknownObject>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dxf_name, "CUSTOMTHING");
  EXPECT_EQ(u->owner_handle, 0x1Fu);
  ASSERT_TRUE(u->raw_dxf_codes.has_value());
  EXPECT_EQ(*u->raw_dxf_codes, (std::vector<std::pair<std::int32_t, std::string>>{
                                   {330, "0"}, {330, "1F"}, {330, "20"}, {100, "AcDbCustom"}, {1001, "APP"},
                                   {1070, "3"}}));
  EXPECT_EQ(d.extended_data.count(0x1A), 0u);
  std::size_t reported = 0;
  for (const auto& n : d.notifications.entries()) {
    if (n.message != "Object not supported, read as Unknown: CUSTOMTHING") continue;
    ++reported;
    EXPECT_EQ(n.kind, 0u);
  }
  EXPECT_EQ(reported, 1u);
}

// Which reader takes a name: the associative, line style and wrapper tests ignore the
// letter case; the stub names and the proxy name are taken only as written.
TEST(DxfObjects, FallbackReadersByName) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "acad_proxy_object"}, {5, "30"}, {330, "C"},
      {0, "lsdefinition"}, {5, "31"}, {330, "C"},
      {0, "npocollection"}, {5, "32"}, {330, "C"},
      {0, "assocaction"}, {5, "33"}, {330, "C"},
      {0, "sun"}, {5, "34"}, {330, "C"},
      {0, "PERSUBENTMGR"}, {5, "35"}, {330, "C"},
  }));
  EXPECT_NE(object_at(d, 0x30).get_if<UnknownObject>(), nullptr);
  EXPECT_NE(object_at(d, 0x31).get_if<LsObject>(), nullptr);
  EXPECT_NE(object_at(d, 0x32).get_if<RegisteredClassObject>(), nullptr);
  EXPECT_NE(object_at(d, 0x33).get_if<AssocObject>(), nullptr);
  EXPECT_NE(object_at(d, 0x34).get_if<UnknownObject>(), nullptr);
  EXPECT_NE(object_at(d, 0x35).get_if<AssocObject>(), nullptr);
}

// The root dictionary: the one the section opens with when nothing owns it, else the
// owner-less dictionary with the most entries, the larger handle among equals.
TEST(DxfObjects, RootDictionaryIsTheLargestOwnerLessOne) {
  const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  auto dictionary = [](const char* handle, const char* owner, int entries) {
    Pairs p = {{0, "DICTIONARY"}, {5, handle}, {330, owner}, {100, "AcDbDictionary"}};
    for (int i = 0; i < entries; ++i) p.insert(p.end(), {{3, "E" + std::to_string(i)}, {350, "99"}});
    return p;
  };
  struct Case {
    const char* name;
    std::vector<Pairs> objects;
    Handle root;
  };
  const Case cases[] = {
      {"first owned", {dictionary("B", "7", 1), dictionary("C", "0", 5), dictionary("D", "0", 5), dictionary("E", "0", 2)}, 0xD},
      {"first owner-less", {dictionary("B", "0", 1), dictionary("C", "0", 5)}, 0xB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = head;
    for (const Pairs& o : c.objects)
      for (const auto& [code, v] : o) bytes += std::to_string(code) + "\n" + v + "\n";
    const CadDocument d = testing::read_bytes_ok(bytes + "0\nENDSEC\n0\nEOF\n");
    EXPECT_EQ(d.header.named_objects_dictionary_handle, c.root);
  }
}

// A table content of a real drawing is read whole and kept as its pairs, with its own
// handle and owner, and nothing about it is reported as unsupported: its pairs give the
// five columns and ten rows the file's COLUMN and ROW blocks hold.
TEST(DxfObjects, TableContentIsReadWithoutAnUnsupportedNote) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/ezdxf/acad_table_with_blk_ref.dxf");
  const std::optional<CadDocument> d = testing::read_corpus_dxf(path);
  ASSERT_TRUE(d.has_value());
  const UnknownObject* u = object_at(*d, 0x116).get_if<UnknownObject>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->dxf_name, "TABLECONTENT");
  EXPECT_EQ(u->owner_handle, Handle{0x119});
  ASSERT_TRUE(u->raw_dxf_codes.has_value());
  const io::dwg::TableContentData content = io::dwg::table_content_of_pairs(*u->raw_dxf_codes, d->version);
  EXPECT_EQ(content.columns.size(), 5u);
  EXPECT_EQ(content.rows.size(), 10u);
  for (const auto& n : d->notifications.entries())
    EXPECT_EQ(n.message.find("TABLECONTENT"), std::string::npos) << n.message;
}

// A table content without an owner pair before its first subclass marker has no owner:
// the 330 of its linked table data is the handle of its one field.
TEST(DxfObjects, TableContentOwnerStandsBeforeItsFirstMarker) {
  const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n"
                           "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n";
  const std::string body = "100\nAcDbLinkedData\n1\nT\n300\n\n100\nAcDbLinkedTableData\n90\n0\n91\n0\n92\n1\n330\n2A\n";
  struct Case {
    const char* what;
    std::string before;
    Handle owner;
  } cases[] = {
      {"no owner pair", "", kNoHandle},
      {"an owner pair after the reactors", "102\n{ACAD_REACTORS\n330\nC\n102\n}\n330\n0\n330\nC\n", 0xC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CadDocument d = testing::read_bytes_ok(head + "0\nTABLECONTENT\n5\nA0\n" + c.before + body +
                                                 "0\nENDSEC\n0\nEOF\n");
    const UnknownObject* u = object_at(d, 0xA0).get_if<UnknownObject>();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->owner_handle, c.owner);
    ASSERT_TRUE(u->raw_dxf_codes.has_value());
    EXPECT_EQ(io::dwg::table_content_of_pairs(*u->raw_dxf_codes, d.version).field_handles, std::vector<Handle>{0x2A});
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// An object no reader knows is named by the last of its 5 pairs that holds a handle,
// a text that is none being passed over; no 5 stays among its pairs, so that the
// object is written back under that handle alone and read back the same.
TEST(DxfObjects, UnknownObjectTakesItsLastHandle) {
  const CadDocument d = testing::read_bytes_ok(objects_text({
      {0, "CUSTOMTHING"}, {5, "1A"}, {330, "C"}, {5, "2B"}, {5, "zz"}, {100, "AcDbCustom"}, {70, "4"},
  }));
  EXPECT_EQ(d.object(0x1A), nullptr);
  const UnknownObject* u = object_at(d, 0x2B).get_if<UnknownObject>();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->handle, 0x2Bu);
  EXPECT_EQ(u->owner_handle, 0xCu);
  ASSERT_TRUE(u->raw_dxf_codes.has_value());
  EXPECT_EQ(*u->raw_dxf_codes,
            (std::vector<std::pair<std::int32_t, std::string>>{{330, "C"}, {100, "AcDbCustom"}, {70, "4"}}));
  expect_round_trip(d);
}

}  // namespace
}  // namespace dwgforge::io::dxf

namespace dwgforge::io::dxf {
namespace {

// A material, a visual style and geographic data are named by the last 5 that holds
// a handle, a text that is none being passed over: the record is stored under the
// handle it holds.
TEST(DxfObjects, MaterialVisualStyleAndGeoDataTakeTheirLastHandle) {
  for (const char* name : {"MATERIAL", "VISUALSTYLE", "GEODATA"}) {
    SCOPED_TRACE(name);
    const CadDocument d = testing::read_bytes_ok(objects_text({
        {0, name}, {5, "1A"}, {330, "C"}, {5, "zz"}, {5, "2B"}, {2, "Stone"},
    }));
    EXPECT_EQ(d.object(0x1A), nullptr);
    const CadObject* o = d.object(0x2B);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->handle(), 0x2Bu);
    EXPECT_EQ(o->owner_handle(), 0xCu);
    if (const Material* m = o->get_if<Material>()) EXPECT_EQ(m->description, "Stone");
    if (const VisualStyle* s = o->get_if<VisualStyle>()) EXPECT_EQ(s->description, "Stone");
  }
}

}  // namespace
}  // namespace dwgforge::io::dxf
