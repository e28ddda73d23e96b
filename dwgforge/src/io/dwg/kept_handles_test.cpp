// Handles a DWG written from a DXF keeps: vertices and end markers that the DXF gives
// no handle are numbered once, when the file is read, so that the DXF and the DWG
// written from one document agree on them; the records a DWG must have and the DXF
// lacks take fresh handles that no record of the document asks for.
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
TEST(KeptHandles, HandlelessVerticesAreNumberedOnRead) {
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

// ezdxf's clockwise_arcs_hatch.dxf, mtext_columns_R2007.dxf and text_alignments.dxf
// (shared/data/dxf/SOURCES.md) name layers their tables lack; the DWG makes them, and
// every table record keeps its handle and every entity its owner.
TEST(KeptHandles, MadeLayersTakeNoRecordsHandle) {
  for (const char* file : {"data/dxf/ezdxf/clockwise_arcs_hatch.dxf", "data/dxf/ezdxf/mtext_columns_R2007.dxf",
                           "data/dxf/ezdxf/text_alignments.dxf"}) {
    LUMETRA_REQUIRE_SHARED(path, file);
    const auto doc = io::dxf::testing::read_corpus_dxf(path);
    ASSERT_TRUE(doc) << file;
    const auto back = testing::dwg_written_and_read(*doc, DwgVersion::AC1018);
    ASSERT_TRUE(back) << file;
    for (const auto& e : doc->block_records) {
      const BlockRecord* got = back->block_records.get(e.record.name);
      ASSERT_NE(got, nullptr) << file << " " << e.record.name;
      EXPECT_EQ(got->handle, e.record.handle) << file << " " << e.record.name;
    }
    for (const auto& e : doc->layers) {
      const LayerRecord* got = back->layers.get(e.record.name);
      ASSERT_NE(got, nullptr) << file << " " << e.record.name;
      EXPECT_EQ(got->handle, e.record.handle) << file << " " << e.record.name;
    }
    for (std::size_t i = 0; i < doc->entity_count(); ++i) {
      const Entity& e = doc->entity_at(i);
      const Entity* got = back->entity(e.handle());
      ASSERT_NE(got, nullptr) << file << " entity " << e.handle();
      EXPECT_EQ(got->common().owner_handle, e.common().owner_handle) << file << " entity " << e.handle();
    }
  }
}

}  // namespace
}  // namespace dwgforge::io::dwg
