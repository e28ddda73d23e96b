// Attributes keep the alignment point their DXF gives them through a DWG.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace dwgforge::io::dwg
