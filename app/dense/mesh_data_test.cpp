/*
 * Checks ReadBinaryMesh against mesh files built byte by byte in memory and written to a temporary
 * folder. MeshBytes lays out header, vertices and faces, Write puts them on disk, and each test
 * reads the file back and compares the mesh or the error text. The accepting test covers the
 * origin, bounds, colours, dropped faces and carriage returns in the header. The refusing test
 * runs a table of bad files, each paired with the message expected before its path.
 */
#include "app/dense/mesh_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/byte_reader.h"
#include "tests/support/test_folder.h"

namespace lumetra::cloudview {
namespace {

struct V {
  double x, y, z;
  uint8_t r, g, b;
};
// The byte n goes out first, then that many of the indices. With n = 4 the fourth index d is
// written too, which makes the quad that the reader has to refuse.
struct F {
  uint8_t n;
  int32_t a = 0, b = 0, c = 0, d = 0;
};

// A mesh file laid out as densor writes it; `header` replaces the default
// header text, `cut` drops that many bytes from the end.
std::string MeshBytes(const std::vector<V>& vs, const std::vector<F>& fs, const std::string& header = "",
                      size_t cut = 0) {
  // The default header takes its two counts from the vectors, so it agrees with the body. A header
  // passed in can declare other counts while the body stays the same.
  std::string s = header.empty()
                      ? "ply\nformat binary_little_endian 1.0\ncomment Lumetra solid surface\nelement vertex " +
                            std::to_string(vs.size()) +
                            "\nproperty double x\nproperty double y\nproperty double z\nproperty uchar red\n"
                            "property uchar green\nproperty uchar blue\nelement face " +
                            std::to_string(fs.size()) + "\nproperty list uchar int vertex_indices\nend_header\n"
                      : header;
  unsigned char b[8];
  for (const V& v : vs) {
    for (double d : {v.x, v.y, v.z}) {
      base::StoreLE(b, d);
      s.append(reinterpret_cast<char*>(b), 8);
    }
    s += static_cast<char>(v.r), s += static_cast<char>(v.g), s += static_cast<char>(v.b);
  }
  for (const F& f : fs) {
    s += static_cast<char>(f.n);
    for (int i = 0; i < f.n && i < 4; ++i) {
      base::StoreLE(b, (&f.a)[i]);
      s.append(reinterpret_cast<char*>(b), 4);
    }
  }
  if (cut) s.erase(s.size() - cut);
  return s;
}

std::filesystem::path Write(const TestFolder& folder, const std::string& name, const std::string& bytes) {
  const auto path = folder / name;
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the path is returned. Binary mode keeps bytes of value 10 from being translated.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

const std::vector<V> kSquare = {{1000.7, 2000.2, -3.5, 10, 20, 30},
                                {1001.7, 2000.2, -3.0, 40, 50, 60},
                                {1001.7, 2001.2, 2.25, 70, 80, 90},
                                {1000.7, 2001.2, -3.5, 1, 2, 3}};

TEST(MeshData, ReadsDensorsLayoutWithOriginBoundsAndColours) {
  TestFolder folder;
  MeshData m;
  std::string error;
  // The second face uses an index outside the vertices (4 = the count) and
  // the third a negative one: both are left out, the others kept.
  const auto path = Write(folder, "mesh.ply",
                          MeshBytes(kSquare, {{3, 0, 1, 2}, {3, 0, 2, 4}, {3, -1, 1, 2}, {3, 0, 2, 3}}));
  ASSERT_TRUE(ReadBinaryMesh(path, m, &error)) << error;
  // The origin is the first vertex rounded down, not towards zero: 1000.7 gives 1000, but -3.5
  // gives -4.
  EXPECT_EQ(m.originX, 1000);
  EXPECT_EQ(m.originY, 2000);
  EXPECT_EQ(m.originZ, -4);
  ASSERT_EQ(m.VertexCount(), 4u);
  EXPECT_NEAR(m.positions[0], 0.7f, 1e-5);
  // Position 8 is the z of the third vertex: 2.25 - (-4) = 6.25.
  EXPECT_NEAR(m.positions[8], 6.25f, 1e-5);
  EXPECT_EQ(m.colours[6], 70);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_DOUBLE_EQ(m.xMin, 1000.7);
  EXPECT_DOUBLE_EQ(m.xMax, 1001.7);
  EXPECT_DOUBLE_EQ(m.zMin, -3.5);
  EXPECT_DOUBLE_EQ(m.zMax, 2.25);

  // The same file with carriage returns in the header reads alike.
  std::string crlf = MeshBytes(kSquare, {{3, 0, 1, 2}});
  // The 11 is the length of the end line with its newline, so end is the offset of the first
  // vertex byte.
  const size_t end = crlf.find("end_header\n") + 11;
  std::string head = crlf.substr(0, end), withCr;
  // Only the header may be converted. The body is binary, and the first red value, 10, is itself a
  // newline byte that the conversion would double.
  for (char c : head) withCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
  MeshData m2;
  ASSERT_TRUE(ReadBinaryMesh(Write(folder, "crlf.ply", withCr + crlf.substr(end)), m2, &error)) << error;
  // The two files differ in their faces but share their vertices, so the positions must match
  // exactly.
  EXPECT_EQ(m2.positions, MeshData{m}.positions);
  EXPECT_EQ(m2.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(MeshData, RefusesForeignTruncatedAndHostileFiles) {
  TestFolder folder;
  const std::string good = MeshBytes(kSquare, {{3, 0, 1, 2}, {3, 0, 2, 3}});
  const std::string ascii = "ply\nformat ascii 1.0\nelement vertex 1\nelement face 1\nend_header\n0 0 0 1 2 3\n3 0 0 0\n";
  const std::string noFaces = "ply\nformat binary_little_endian 1.0\nelement vertex 4\nend_header\n";
  // Counts far beyond the bytes present must be refused before anything is
  // allocated for them.
  const std::string hugeVertices =
      "ply\nformat binary_little_endian 1.0\nelement vertex 9000000000000000000\nelement face 1\nend_header\n" +
      std::string(40, '\0');
  // The four vertices are complete, so reading gets as far as the faces. The count is 2 to the
  // 62nd, and at 13 bytes a face the total no longer fits in 64 bits.
  const std::string hugeFaces = MeshBytes(kSquare, {},
                                          "ply\nformat binary_little_endian 1.0\nelement vertex 4\n"
                                          "element face 4611686018427387904\nend_header\n");
  const std::string garbageCount =
      "ply\nformat binary_little_endian 1.0\nelement vertex 4x\nelement face 1\nend_header\n";
  // A long run of text without an end line counts as a foreign file, whereas the short
  // headeronly.ply is expected to fail as truncated vertices.
  const std::string noEnd = "ply\nformat binary_little_endian 1.0\nelement vertex 1\nelement face 1\n" +
                            std::string(200000, 'a');
  // Each message names the stage that must fail. In vertices.ply 50 bytes follow the header: one
  // vertex of 27 bytes and 23 bytes of the second. In faces.ply the last index lacks one byte.
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"ascii.ply", ascii, "not a Lumetra binary mesh: "},
      {"nofaces.ply", noFaces, "not a Lumetra binary mesh: "},
      {"garbage.ply", garbageCount, "not a Lumetra binary mesh: "},
      {"noend.ply", noEnd, "not a Lumetra binary mesh: "},
      // A readable header whose file ends before its end line: nothing of the vertices is there.
      {"headeronly.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 1\nelement face 1\n",
       "mesh vertices truncated: "},
      {"empty.ply", "", "not a Lumetra binary mesh: "},
      {"vertices.ply", good.substr(0, good.find("end_header\n") + 11 + 50), "mesh vertices truncated: "},
      {"hugev.ply", hugeVertices, "mesh vertices truncated: "},
      {"faces.ply", MeshBytes(kSquare, {{3, 0, 1, 2}, {3, 0, 2, 3}}, "", 1), "mesh faces truncated: "},
      {"hugef.ply", hugeFaces, "mesh faces truncated: "},
      {"quad.ply", MeshBytes(kSquare, {{3, 0, 1, 2}, {4, 0, 1, 2, 3}}), "mesh face not a triangle: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Write(folder, c.name, c.bytes);
    MeshData m;
    // A leftover index shows that the mesh is emptied even when the read fails.
    m.indices = {7};
    std::string error;
    EXPECT_FALSE(ReadBinaryMesh(path, m, &error));
    EXPECT_EQ(error, c.message + path.string());
    if (std::string(c.name) == "quad.ply") {
      EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));  // what was read before the quad stays
    } else if (std::string(c.name) != "faces.ply") {
      EXPECT_TRUE(m.indices.empty());
    }
  }
  MeshData m;
  std::string error;
  EXPECT_FALSE(ReadBinaryMesh(folder / "missing.ply", m, &error));
  EXPECT_EQ(error, "cannot read " + (folder / "missing.ply").string());
  EXPECT_FALSE(ReadBinaryMesh(folder / "missing.ply", m));  // no error text asked for
}

}  // namespace
}  // namespace lumetra::cloudview
