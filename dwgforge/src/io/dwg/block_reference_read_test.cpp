// Block references and tolerances read from hand-made R2000 records: the block a
// reference names, its scale factors, the view representation of a class-numbered
// reference, the dimension style a tolerance is known by, and an underlay's flags and
// clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classes/class_table.h"
#include "document/default_document.h"
#include "document/notification_log.h"
#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/object_type_codes.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

// An insert body of R2000: point, the scale flags and their fields, rotation,
// extrusion and no attributes.
std::function<void(BitWriter&)> insert_body(std::uint8_t scale_flags, double x, double y) {
  return [=](BitWriter& w) {
    w.write_3bit_double({1.0, 2.0, 3.0});
    w.write_2bits(scale_flags);
    if (scale_flags == 0 || scale_flags == 2) w.write_raw_double(x);
    if (scale_flags == 0 || scale_flags == 1) {
      w.write_2bits(3);  // y: a full raw double in place of its default
      w.write_raw_double(y);
      w.write_2bits(0);  // z: the default
    }
    w.write_bit_double(0.5);
    w.write_3bit_double({0.0, 0.0, 1.0});
    w.write_bit(false);
  };
}

// The record of `type` read into a drawing whose class table numbers `class_name`
// as entity class 500.
std::optional<CadDocument> drawing_with_class(std::uint16_t type, const std::string& class_name,
                                              const std::function<void(BitWriter&)>& body,
                                              const std::vector<Handle>& handles) {
  CadDocument doc = new_default_document();
  ClassDefinition c = ClassDefinition::make(class_name, "AcDbViewRepBlockReference");
  c.class_number = 500;
  c.item_class_id = kEntityClassId;
  doc.classes.push(c);
  NotificationLog log;
  const auto outcome = build_document(testing::r2000_entity_record(type, body, handles), {{Handle{0x2A}, 0}},
                                      DwgVersion::AC1015, 0, {}, doc, log);
  if (outcome.decoded == 0 || doc.entity(Handle{0x2A}) == nullptr) return std::nullopt;
  return doc;
}

TEST(DwgBlockReferenceRead, ScalesAndUnnamedBlock) {
  struct Case {
    std::uint8_t flags;
    double x, y;
    double want_x, want_y, want_z;
  };
  const Case cases[] = {
      {3, 0.0, 0.0, 1.0, 1.0, 1.0},        // no fields at all
      {2, -2.0, 0.0, -2.0, -2.0, -2.0},    // one factor for all three, sign kept
      {1, 0.0, 4.0, 1.0, 4.0, 1.0},        // x one, y given, z its default 1
      {0, 0.0, -0.0, 1e-12, 1e-12, 1e-12}, // factors of no size become the smallest one
      {0, 1e-13, -1e-12, 1e-12, -1e-12, 1e-12},
  };
  for (const Case& k : cases) {
    const std::string what = "flags " + std::to_string(k.flags) + " x " + std::to_string(k.x);
    const auto doc = testing::r2000_entity_drawing(kInsert, insert_body(k.flags, k.x, k.y), {1234});
    ASSERT_TRUE(doc) << what;
    const auto* ins = doc->entity(Handle{0x2A})->get_if<Insert>();
    ASSERT_NE(ins, nullptr) << what;
    EXPECT_EQ(ins->x_scale, k.want_x) << what;
    EXPECT_EQ(ins->y_scale, k.want_y) << what;
    EXPECT_EQ(ins->z_scale, k.want_z) << what;
    EXPECT_FALSE(std::signbit(ins->x_scale) && k.want_x > 0) << what;
    EXPECT_EQ(ins->rotation, 0.5) << what;
    // A block header the drawing does not know is named by its handle in decimal.
    EXPECT_EQ(ins->block_name, "*U1234") << what;
    EXPECT_FALSE(ins->view_rep_handle) << what;
  }
}

TEST(DwgBlockReferenceRead, ViewRepresentationOfClassNumberedReferences) {
  // The class name in any letter case; the handle after the block header names the
  // representation, and a zero one names none.
  for (const std::string name : {"AcIdBlockReference", "ACDBVIEWREPBLOCKREFERENCE"}) {
    const auto doc = drawing_with_class(500, name, insert_body(3, 0, 0), {0x30, 0x77});
    ASSERT_TRUE(doc) << name;
    const auto* ins = doc->entity(Handle{0x2A})->get_if<Insert>();
    ASSERT_NE(ins, nullptr) << name;
    EXPECT_EQ(ins->insert_point, (Vector3{1.0, 2.0, 3.0})) << name;
    EXPECT_EQ(ins->block_name, "*U48") << name;
    ASSERT_TRUE(ins->view_rep_handle) << name;
    EXPECT_EQ(*ins->view_rep_handle, Handle{0x77}) << name;

    const auto none = drawing_with_class(500, name, insert_body(3, 0, 0), {0x30, 0});
    ASSERT_TRUE(none) << name;
    ASSERT_NE(none->entity(Handle{0x2A})->get_if<Insert>(), nullptr) << name;
    EXPECT_FALSE(none->entity(Handle{0x2A})->get_if<Insert>()->view_rep_handle) << name;
  }
  // A fixed insert reads no such handle, whatever follows its block header.
  const auto fixed = drawing_with_class(kInsert, "ACIDBLOCKREFERENCE", insert_body(3, 0, 0), {0x30, 0x77});
  ASSERT_TRUE(fixed);
  EXPECT_FALSE(fixed->entity(Handle{0x2A})->get_if<Insert>()->view_rep_handle);
}

TEST(DwgBlockReferenceRead, ToleranceIsKnownByItsStyleHandle) {
  const auto doc = testing::r2000_entity_drawing(kTolerance, [](BitWriter& w) {
    w.write_3bit_double({5.0, 6.0, 0.0});
    w.write_3bit_double({0.0, 1.0, 0.0});
    w.write_3bit_double({0.0, 0.0, 1.0});
    w.write_text("{\\Fgdt;j}%%v0.1");
  }, {0x999});
  ASSERT_TRUE(doc);
  const auto* t = doc->entity(Handle{0x2A})->get_if<Tolerance>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->insertion_point, (Vector3{5.0, 6.0, 0.0}));
  EXPECT_EQ(t->direction, (Vector3{0.0, 1.0, 0.0}));
  EXPECT_EQ(t->text, "{\\Fgdt;j}%%v0.1");
  EXPECT_EQ(t->text_height, 0.18);
  EXPECT_EQ(t->dimension_gap, 0.09);
  EXPECT_EQ(t->dwg_unknown_short, 0);
  ASSERT_TRUE(t->dimension_style_handle);
  EXPECT_EQ(*t->dimension_style_handle, Handle{0x999});
  // No style answers that handle: the drawing's default style name does not stand in.
  EXPECT_EQ(t->dimension_style_name, "");
}

TEST(DwgBlockReferenceRead, UnderlayFlagsAndClip) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::int32_t count;  // the clip vertex count the record gives
    UnderlayType type;
    std::uint8_t want_flags;
    bool want_inverted;
    std::size_t want_vertices;
  };
  const Case cases[] = {
      {"PDFUNDERLAY", 0x1A, 2, UnderlayType::Pdf, 26, true, 2},
      {"DgnUnderlay", 0xE2, 0, UnderlayType::Dgn, 2, false, 0},
      // A count the record cannot hold reads no vertices; the underlay is kept.
      {"DWFUNDERLAY", 0x02, 100000, UnderlayType::Dwf, 2, false, 0},
  };
  for (const Case& k : cases) {
    const auto doc = drawing_with_class(500, k.name, [&](BitWriter& w) {
      w.write_3bit_double({0.0, 0.0, 1.0});
      w.write_3bit_double({7.0, 8.0, 0.0});
      w.write_bit_double(0.25);
      for (double s : {2.0, 3.0, 4.0}) w.write_bit_double(s);
      w.write_byte(k.flags);
      w.write_byte(60);
      w.write_byte(10);
      w.write_bit_long(k.count);
      if (k.count == 2) {
        for (double v : {0.0, 0.0, 5.0, 5.0}) w.write_raw_double(v);
      }
    }, {0x55});
    ASSERT_TRUE(doc) << k.name;
    const auto* u = doc->entity(Handle{0x2A})->get_if<Underlay>();
    ASSERT_NE(u, nullptr) << k.name;
    EXPECT_EQ(u->underlay_type, k.type) << k.name;
    EXPECT_EQ(u->flags.bits, k.want_flags) << k.name;
    EXPECT_EQ(u->clip_inverted, k.want_inverted) << k.name;
    EXPECT_EQ(u->clip_boundary_vertices.size(), k.want_vertices) << k.name;
    EXPECT_EQ(u->insertion_point, (Vector3{7.0, 8.0, 0.0})) << k.name;
    EXPECT_EQ(u->rotation, 0.25) << k.name;
    EXPECT_EQ(u->z_scale, 4.0) << k.name;
    EXPECT_EQ(u->contrast, 60) << k.name;
    EXPECT_EQ(u->fade, 10) << k.name;
    EXPECT_EQ(u->definition_handle, Handle{0x55}) << k.name;
  }
}

// An R2000 ATTRIB record at `handle` owned by `owner`, of `tag` with that text as value;
// when not `whole` the record ends after the tag.
std::vector<std::uint8_t> attribute_record(Handle handle, Handle owner, const std::string& tag, bool whole = true) {
  return testing::r2000_entity_record_at(handle, owner, kAttrib, [&](BitWriter& w) {
    testing::write_r2000_plain_text_body(w, {1.0, 2.0}, 2.5, tag);
    w.write_text(tag);
    if (!whole) return;
    w.write_bit_short(0);  // field length
    w.write_byte(0);       // flags
  });
}

// Each ATTRIB goes to the insert its record names as owner: those the insert lists in
// the order it lists them, the others after them in the order they are read (the
// object map's); one owned by another insert stays with that one. One whose record
// ends after its tag goes there as well, with no field length or flags.
TEST(DwgBlockReferenceRead, AttributesGoToTheInsertThatOwnsThem) {
  struct Case {
    const char* what;
    bool lists;                             // the insert names its first and last attribute (0x2B)
    std::vector<std::pair<Handle, Handle>> attributes;  // handle, owner, as the records come
    std::vector<std::string> want;
    bool last_cut = false;  // the last attribute's record ends after its tag
  };
  const Case cases[] = {
      {"one listed, one not", true, {{Handle{0x2B}, Handle{0x2A}}, {Handle{0x2C}, Handle{0x2A}}}, {"A2B", "A2C"}},
      {"none listed", false, {{Handle{0x2B}, Handle{0x2A}}, {Handle{0x2C}, Handle{0x2A}}}, {"A2B", "A2C"}},
      {"another owner", false, {{Handle{0x2B}, Handle{0x2A}}, {Handle{0x2C}, Handle{0x3F}}}, {"A2B"}},
      {"one cut short", false, {{Handle{0x2B}, Handle{0x2A}}, {Handle{0x2C}, Handle{0x2A}}}, {"A2B", "A2C"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Handle> links = {Handle{0x77}};
    if (c.lists) links.insert(links.end(), {Handle{0x2B}, Handle{0x2B}, Handle{0x2D}});
    std::vector<std::pair<Handle, std::vector<std::uint8_t>>> records = {
        {Handle{0x2A}, testing::r2000_entity_record(kInsert, [&](BitWriter& w) {
           w.write_3bit_double({1.0, 2.0, 3.0});
           w.write_2bits(3);  // unit scale
           w.write_bit_double(0.0);
           w.write_3bit_double({0.0, 0.0, 1.0});
           w.write_bit(c.lists);
         }, links)}};
    for (const auto& [h, owner] : c.attributes) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "A%llX", static_cast<unsigned long long>(h));
      records.emplace_back(h, attribute_record(h, owner, tag, !(c.last_cut && h == c.attributes.back().first)));
    }
    const CadDocument doc = testing::r2000_records_drawing(records);
    const Entity* e = doc.entity(Handle{0x2A});
    ASSERT_NE(e, nullptr);
    const auto* ins = e->get_if<Insert>();
    ASSERT_NE(ins, nullptr);
    std::vector<std::string> got;
    for (const AttributeEntity& a : ins->attributes) {
      got.push_back(a.tag);
      EXPECT_EQ(a.value, a.tag);
      EXPECT_EQ(a.height, 2.5) << a.tag;
      EXPECT_EQ(a.field_length, 0) << a.tag;
      EXPECT_EQ(a.flags, AttributeFlags{}) << a.tag;
      EXPECT_EQ(a.common.owner_handle, Handle{0x2A}) << a.tag;
    }
    EXPECT_EQ(got, c.want);
    // The attributes stand in no list of the drawing's entities of their own.
    for (const auto& [h, owner] : c.attributes) EXPECT_EQ(doc.entity(h), nullptr) << handle_hex(h);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
