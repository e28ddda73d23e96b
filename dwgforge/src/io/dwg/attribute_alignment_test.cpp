// Attributes keep the alignment point their DXF gives them through a DWG, and a text's
// alignment point at the origin is left out of its record; an attribute definition's
// record gives its flags, line count and style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/default_document.h"
#include "entities/entity.h"
#include "entities/text_entities.h"

#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

// The generated R2000 drawing and ezdxf's multi_insert_with_attribs.dxf
// (shared/data/dxf/SOURCES.md) give their left-aligned attributes the insertion point
// as alignment point (11); the DWG of each version gives it back, as it gives back
// the origin where the DXF has none.
TEST(AttributeAlignment, LeftAlignedAttributesKeepTheirAlignmentPoint) {
  for (const char* file : {"data/dxf/generated/generated_R2000.dxf", "data/dxf/ezdxf/multi_insert_with_attribs.dxf"}) {
    LUMETRA_REQUIRE_SHARED(path, file);
    const auto doc = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(doc) << file;
    for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
      const std::string what = std::string(file) + " " + std::string(dwg_version_code(v));
      const auto back = testing::dwg_written_and_read(*doc, v);
      ASSERT_TRUE(back) << what;
      std::size_t placed = 0;
      for (std::size_t i = 0; i < doc->entity_count(); ++i) {
        const auto* ins = doc->entity_at(i).get_if<Insert>();
        if (ins == nullptr || ins->attributes.empty()) continue;
        const Entity* got = back->entity(doc->entity_at(i).handle());
        const auto* gins = got != nullptr ? got->get_if<Insert>() : nullptr;
        ASSERT_NE(gins, nullptr) << what;
        ASSERT_EQ(gins->attributes.size(), ins->attributes.size()) << what;
        for (std::size_t k = 0; k < ins->attributes.size(); ++k) {
          const AttributeEntity& a = ins->attributes[k];
          if (!(a.alignment_point == Vector3{})) ++placed;
          EXPECT_EQ(gins->attributes[k].alignment_point, a.alignment_point) << what << " " << a.tag;
        }
      }
      EXPECT_GT(placed, 0u) << what;
    }
  }
}

// An R2000 ATTDEF whose data flags leave out every optional text field: its flags byte
// gives all six flags (bit 4 the locked position, above 127 annotative; bits 5 and 6
// nothing), its default value's paragraph breaks its line count, and a style handle
// that names no style the standard style.
TEST(AttributeRecords, AttributeDefinitionFlagsLineCountAndStyle) {
  struct Case {
    std::uint8_t flags;
    bool all;
  };
  for (const Case c : {Case{0x9F, true}, Case{0x60, false}}) {
    const auto doc = testing::r2000_entity_drawing(
        3,
        [&](BitWriter& w) {
          testing::write_r2000_plain_text_body(w, {1.0, 2.0}, 3.5, "one\\Ptwo\\Pthree");
          w.write_text("TAG");
          w.write_bit_short(0);  // field length
          w.write_byte(c.flags);
          w.write_text("Prompt?");
        },
        {Handle{0x77}});
    ASSERT_TRUE(doc) << int(c.flags);
    const auto* d = doc->entity(Handle{0x2A})->get_if<AttributeDefinition>();
    ASSERT_NE(d, nullptr);
    const AttributeFlags& f = d->flags;
    for (const bool bit : {f.invisible, f.constant, f.verify, f.preset, f.locked_position, f.annotative}) {
      EXPECT_EQ(bit, c.all) << int(c.flags);
    }
    EXPECT_FALSE(d->lock_position);
    EXPECT_EQ(d->tag, "TAG");
    EXPECT_EQ(d->prompt, "Prompt?");
    EXPECT_EQ(d->default_value, "one\\Ptwo\\Pthree");
    EXPECT_EQ(d->line_count, 3);
    EXPECT_EQ(d->height, 3.5);
    EXPECT_EQ(d->width_factor, 1.0);
    EXPECT_EQ(d->text_style, "Standard");
  }
}

// Written, an attribute definition keeps each of its six flags, the locked position
// and the annotative mark among them, in every version.
TEST(AttributeRecords, AttributeDefinitionFlagsWritten) {
  struct Case {
    const char* what;
    AttributeFlags flags;
  };
  AttributeFlags all{true, true, true, true, true, true};
  AttributeFlags locked;
  locked.locked_position = true;
  AttributeFlags annotative;
  annotative.annotative = true;
  const Case cases[] = {{"all", all}, {"locked position", locked}, {"annotative", annotative}};
  CadDocument doc = new_default_document();
  std::vector<Handle> handles;
  for (const Case& c : cases) {
    AttributeDefinition d;
    d.common.handle = doc.allocate_handle();
    d.tag = "T";
    d.height = 2.5;
    d.flags = c.flags;
    handles.push_back(d.common.handle);
    testing::add_to_model_space(doc, Entity(d));
  }
  for (DwgVersion v : testing::kWrittenVersions) {
    auto back = testing::dwg_written_and_read(doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Entity* e = back->entity(handles[i]);
      const auto* d = e != nullptr ? e->get_if<AttributeDefinition>() : nullptr;
      ASSERT_NE(d, nullptr) << dwg_version_code(v) << " " << cases[i].what;
      EXPECT_EQ(d->flags, cases[i].flags) << dwg_version_code(v) << " " << cases[i].what;
    }
  }
}


// A centred text or attribute definition whose alignment point is the origin leaves the
// point out of its record, as one without an alignment point does (a reader takes the
// origin for both): the files are the same byte for byte in every version. One aligned
// at (0, 0, 5) does write it.
TEST(AttributeAlignment, AlignmentPointAtTheOriginIsLeftOut) {
  auto drawing = [](std::optional<Vector3> align) {
    CadDocument doc = new_default_document();
    Text t;
    t.common.handle = Handle{0x200};
    t.value = "centred";
    t.height = 2.0;
    t.horizontal_alignment = TextHorizontalAlignment::Center;
    t.alignment_point = align;
    testing::add_to_model_space(doc, Entity(t));
    AttributeDefinition d;
    d.common.handle = Handle{0x201};
    d.tag = "T";
    d.height = 2.0;
    d.horizontal_alignment = TextHorizontalAlignment::Center;
    d.alignment_point = align.value_or(Vector3{});
    testing::add_to_model_space(doc, Entity(d));
    return doc;
  };
  auto file = [](CadDocument doc, DwgVersion v) {
    doc.version = v;
    auto written = write_dwg_document(doc, nullptr);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&written);
    return bytes != nullptr ? *bytes : std::vector<std::uint8_t>{};
  };
  for (const DwgVersion v : testing::kWrittenVersions) {
    if (v == DwgVersion::AC1009) continue;
    const std::vector<std::uint8_t> none = file(drawing(std::nullopt), v);
    ASSERT_FALSE(none.empty()) << dwg_version_code(v);
    EXPECT_EQ(file(drawing(Vector3{0, 0, 0}), v), none) << dwg_version_code(v);
    EXPECT_NE(file(drawing(Vector3{0, 0, 5}), v), none) << dwg_version_code(v);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
