// Vertices and end markers that a DXF file gives no handle are numbered once, when the
// file is read, so that the DXF and the DWG written from one document agree on them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

struct Part {
  Handle handle;
  Vector3 location;
  bool operator==(const Part&) const = default;
};

// Each 2D and 3D polyline's vertices, then its end marker (location none).
std::vector<Part> polyline_parts(const CadDocument& doc) {
  std::vector<Part> out;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (const auto* p = e.get_if<Polyline2D>()) {
      for (const auto& v : p->vertices) out.push_back({v.handle, v.location});
      out.push_back({p->seqend_handle.value_or(kNoHandle), {}});
    } else if (const auto* p3 = e.get_if<Polyline3D>()) {
      for (const auto& v : p3->vertices) out.push_back({v.handle, v.position});
      out.push_back({p3->seqend_handle.value_or(kNoHandle), {}});
    }
  }
  return out;
}

// dxf-parser's polylines.dxf (shared/data/dxf/SOURCES.md) gives its entities and
// vertices no handles: after the read every vertex and end marker has one of its own,
// above the entities', and a DWG of each version gives them back on the same
// vertices.
TEST(SubRecordHandles, HandlelessVerticesAreNumberedOnRead) {
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/dxf-parser/polylines.dxf");
  const auto doc = io::dxf::testing::read_corpus_dxf(path);
  ASSERT_TRUE(doc);
  const std::vector<Part> parts = polyline_parts(*doc);
  ASSERT_GT(parts.size(), 100u);
  Handle highest_entity = 0;
  std::set<Handle> seen;
  for (std::size_t i = 0; i < doc->entity_count(); ++i) {
    highest_entity = std::max(highest_entity, doc->entity_at(i).handle());
    seen.insert(doc->entity_at(i).handle());
  }
  std::size_t below = 0, repeated = 0;
  for (const Part& p : parts) {
    if (p.handle <= highest_entity) ++below;
    if (!seen.insert(p.handle).second) ++repeated;
  }
  EXPECT_EQ(below, 0u) << "of " << parts.size() << " parts";
  EXPECT_EQ(repeated, 0u) << "of " << parts.size() << " parts";
  for (const DwgVersion v : {DwgVersion::AC1015, DwgVersion::AC1032}) {
    const auto back = testing::dwg_written_and_read(*doc, v);
    ASSERT_TRUE(back) << dwg_version_code(v);
    EXPECT_EQ(polyline_parts(*back), parts) << dwg_version_code(v);
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
