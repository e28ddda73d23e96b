// The body of a subdivision mesh read from DWG: the flat face list with its faces
// kept or dropped by their corners and indices, and a face-list length that the
// record cannot hold, which leaves no face, says so, and still reads the edges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "document/notification_log.h"
#include "entities/entity.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_builder.h"
#include "io/dwg/record_test_support.h"

namespace dwgforge::io::dwg {
namespace {

struct MeshRead {
  std::optional<Mesh> mesh;
  std::optional<UnknownEntity> unknown;
  NotificationLog log;
};

// An R2000 drawing of one entity of class 500 at handle 0x2A, its class named
// `dxf_name`, whose body is written by `body`.
MeshRead read_mesh_record(const std::function<void(BitWriter&)>& body, const std::string& dxf_name = "MESH",
                          const std::string& earlier_class = "") {
  const std::vector<std::uint8_t> record = testing::r2000_entity_record(500, body);
  CadDocument doc = new_default_document();
  ClassDefinition mesh = ClassDefinition::make(dxf_name, "AcDbSubDMesh");
  mesh.class_number = 500;
  mesh.item_class_id = kEntityClassId;
  doc.classes = ClassTable{};
  if (!earlier_class.empty()) {
    ClassDefinition other = ClassDefinition::make(earlier_class, "AcDbOther");
    other.class_number = 500;
    doc.classes.add(other);
  }
  doc.classes.add(mesh);
  MeshRead out;
  build_document(record, {{Handle{0x2A}, 0}}, DwgVersion::AC1015, 0, {}, doc, out.log);
  if (const Entity* e = doc.entity(Handle{0x2A}); e != nullptr && e->get_if<Mesh>() != nullptr) out.mesh = *e->get_if<Mesh>();
  if (const Entity* e = doc.entity(Handle{0x2A}); e != nullptr && e->get_if<UnknownEntity>() != nullptr)
    out.unknown = *e->get_if<UnknownEntity>();
  return out;
}

// The head of a mesh body: its version, blend crease and level, then four vertices.
void write_four_vertices(BitWriter& w, std::int32_t declared_vertices = 4) {
  w.write_bit_short(2);  // version
  w.write_bit(false);    // blend crease
  w.write_bit_long(0);   // subdivision level
  w.write_bit_long(declared_vertices);
  for (int i = 0; i < 4; ++i) w.write_3bit_double({double(i), double(i * i), 0.0});
}

// A MESH of four vertices, the face list as given, two edges and one crease of 0.5.
MeshRead read_mesh(std::int32_t declared_length, const std::vector<std::int32_t>& faces,
                   const std::string& dxf_name = "MESH", const std::string& earlier_class = "",
                   std::int32_t declared_vertices = 4) {
  return read_mesh_record(
      [&](BitWriter& w) {
        write_four_vertices(w, declared_vertices);
        w.write_bit_long(declared_length);
        for (std::int32_t x : faces) w.write_bit_long(x);
        w.write_bit_long(2);  // edges
        for (std::int32_t x : {0, 1, 1, 2}) w.write_bit_long(x);
        w.write_bit_long(1);  // creases
        w.write_bit_double(0.5);
        w.write_bit_long(0);  // override option
      },
      dxf_name, earlier_class);
}

std::vector<std::vector<std::uint64_t>> faces_of(const Mesh& m) {
  std::vector<std::vector<std::uint64_t>> out;
  for (const MeshFace& f : m.faces) out.push_back(f.vertices);
  return out;
}

bool told(const NotificationLog& log) {
  for (const Notification& n : log.entries()) {
    if (n.message == "MESH face count exceeds remaining main data") return true;
  }
  return false;
}

TEST(DwgMeshRead, FaceListKeepsTheFacesItCanAndReadsOn) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> list;
    std::vector<std::vector<std::uint64_t>> faces;
  };
  const Case cases[] = {
      {"one quad", {4, 0, 1, 2, 3}, {{0, 1, 2, 3}}},
      {"two corners dropped", {2, 0, 1, 3, 0, 1, 2}, {{0, 1, 2}}},
      {"index at the vertex count dropped", {3, 0, 1, 4, 3, 1, 2, 3}, {{1, 2, 3}}},
      {"more corners than vertices dropped", {5, 0, 1, 2, 3, 0, 3, 0, 1, 2}, {{0, 1, 2}}},
      {"corner count past the list ends it", {3, 0, 1, 2, 9, 0, 1}, {{0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshRead r = read_mesh(static_cast<std::int32_t>(c.list.size()), c.list);
    ASSERT_TRUE(r.mesh.has_value());
    EXPECT_EQ(faces_of(*r.mesh), c.faces);
    ASSERT_EQ(r.mesh->edges.size(), 2u);
    EXPECT_EQ(r.mesh->edges[0].crease, std::optional<double>(0.5));
    EXPECT_FALSE(told(r.log));
  }
  // A length the record cannot hold: no face, the notification, and the edges read
  // from where the list would have started.
  const MeshRead r = read_mesh(1000000, {});
  ASSERT_TRUE(r.mesh.has_value());
  EXPECT_TRUE(r.mesh->faces.empty());
  ASSERT_EQ(r.mesh->edges.size(), 2u);
  EXPECT_EQ(r.mesh->edges[1].start, 1u);
  EXPECT_EQ(r.mesh->edges[1].end, 2u);
  EXPECT_TRUE(told(r.log));
}

// A vertex count the record cannot hold reads no vertex, with a note, and the mesh is
// kept: what follows the count is read as the face list, whose faces then fail the
// vertex checks.
TEST(DwgMeshRead, VertexCountPastTheRecordKeepsTheMesh) {
  const std::vector<std::int32_t> quad{4, 0, 1, 2, 3};
  const MeshRead r = read_mesh(5, quad, "MESH", "", 100000000);
  ASSERT_TRUE(r.mesh.has_value());
  EXPECT_TRUE(r.mesh->vertices.empty());
  EXPECT_TRUE(r.mesh->faces.empty());
  bool noted = false;
  for (const Notification& n : r.log.entries()) noted = noted || n.message.rfind("Invalid DWG array count 100000000", 0) == 0;
  EXPECT_TRUE(noted);
}

// A class table may spell its record names in any case: the record is read by the
// upper-cased name, and a class no reader knows keeps the name as the table spells it.
// Of two classes under one number the later one holds.
TEST(DwgMeshRead, ClassNameIsMatchedInAnyCase) {
  const std::vector<std::int32_t> quad{4, 0, 1, 2, 3};
  for (const char* name : {"mesh", "Mesh"}) {
    SCOPED_TRACE(name);
    const MeshRead r = read_mesh(5, quad, name);
    ASSERT_TRUE(r.mesh.has_value());
    EXPECT_EQ(faces_of(*r.mesh), (std::vector<std::vector<std::uint64_t>>{{0, 1, 2, 3}}));
  }
  const MeshRead other = read_mesh(5, quad, "Vendor_Shape");
  ASSERT_TRUE(other.unknown.has_value());
  EXPECT_EQ(other.unknown->dxf_name, "Vendor_Shape");
  // Of two classes under one number, the later one names the record.
  const MeshRead later = read_mesh(5, quad, "MESH", "VENDOR_OBJECT");
  EXPECT_TRUE(later.mesh.has_value());
}

// A record whose data end inside a face is still a mesh: the corners past the end read
// as 0, so the face keeps its three corners, and the cut goes to the load log.
TEST(DwgMeshRead, RecordEndingInsideAFaceKeepsTheMesh) {
  const MeshRead r = read_mesh_record([](BitWriter& w) {
    write_four_vertices(w);
    w.write_bit_long(4);  // face-list entries
    w.write_bit_long(3);  // a triangle
    w.write_bit_long(1);
    w.write_bit(false);   // the code of a whole long, and the data end
    w.write_bit(false);
  });
  ASSERT_TRUE(r.mesh.has_value());
  EXPECT_EQ(r.mesh->vertices.size(), 4u);
  EXPECT_EQ(faces_of(*r.mesh), (std::vector<std::vector<std::uint64_t>>{{1, 0, 0}}));
  EXPECT_TRUE(r.mesh->edges.empty());
  bool noted = false;
  for (const Notification& n : r.log.entries()) noted = noted || n.message.rfind("Truncated DWG stream", 0) == 0;
  EXPECT_TRUE(noted);
}

}  // namespace
}  // namespace dwgforge::io::dwg
