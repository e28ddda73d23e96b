/*
 * Builds small modeler streams in memory and checks the loops, chord counts and error texts that
 * come back. SabWriter emits single records, and Body uses it to lay out a whole one-face body
 * with computed record indices. The first two tests call ReadAsmBody directly, while the last one
 * hex-encodes bodies into a DXF and goes through ParseDxf. Records must be written in the order of
 * their planned indices, because pointers are given before their targets exist.
 */
#include "tools/cartex/acis_region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "tools/cartex/dxf_reader.h"

namespace lumetra::cartex {
namespace {

// Writes a binary modeler stream record by record.
class SabWriter {
 public:
  SabWriter() {
    const char head[] = "ASM BinaryFile4";
    bytes_.assign(head, head + 15);
    // The reader starts at byte 31, so the gap after the 15 signature characters is padded.
    bytes_.resize(31, 0);
    // The parser demands this record first. It takes index 0, so a test's own records start at 1.
    Record("asmheader", "", {});
  }
  // Adds a record and returns its index.
  int Record(const std::string& type, const std::string& sub, const std::vector<int32_t>& pointers,
             const std::vector<bool>& logicals = {}, const DxfXyz* position = nullptr) {
    // The tags are those ParseSabRecords switches on: 13 and 14 for names, 12 for a pointer, 10
    // and 11 for logicals, 19 for a position, 17 for the end.
    Name(13, type);
    if (!sub.empty()) Name(14, sub);
    for (int32_t p : pointers) {
      bytes_.push_back(12);
      uint8_t b[4];
      std::memcpy(b, &p, 4);
      bytes_.insert(bytes_.end(), b, b + 4);
    }
    for (bool l : logicals) bytes_.push_back(l ? 10 : 11);
    if (position) {
      bytes_.push_back(19);
      double v[3] = {position->x, position->y, position->z};
      uint8_t b[24];
      std::memcpy(b, v, 24);
      bytes_.insert(bytes_.end(), b, b + 24);
    }
    bytes_.push_back(7);  // a string that is not kept
    bytes_.push_back(1);
    bytes_.push_back('x');
    bytes_.push_back(17);
    return count_++;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Name(uint8_t tag, const std::string& s) {
    bytes_.push_back(tag);
    // The length is one byte, so a name can have at most 255 characters.
    bytes_.push_back(static_cast<uint8_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

// A body of one face whose loops are polygons; `curved` marks edges that are not straight.
std::vector<uint8_t> Body(const std::vector<std::vector<DxfXyz>>& polygons, int curvedEdges = 0,
                          bool breakRing = false) {
  SabWriter w;
  // Fixed layout: body 1, lump 2, shell 3, face 4, then loops and their parts.
  int firstLoop = 5;
  w.Record("body", "", {-1, -1, 2, -1, -1});
  w.Record("lump", "", {-1, -1, -1, 3});
  w.Record("shell", "", {-1, -1, -1, -1, 4});
  w.Record("face", "", {-1, -1, -1, firstLoop});
  int next = firstLoop;
  for (size_t l = 0; l < polygons.size(); ++l) {
    // For a square as the first loop, n is 4: loop 5, coedges from 6, edges from 10, vertices from
    // 14, points from 18, curves from 22, and the next loop at 26.
    int n = static_cast<int>(polygons[l].size());
    int loop = next;
    int coedges = loop + 1;              // n coedges
    int edges = coedges + n;             // n edges
    int vertices = edges + n;            // n vertices
    int points = vertices + n;           // n points
    int curves = points + n;             // n curves
    next = curves + n;
    // The last loop gets -1 as its sibling, which ends the reader's walk over the face.
    w.Record("loop", "", {-1, -1, l + 1 < polygons.size() ? next : -1, coedges});
    for (int i = 0; i < n; ++i) {
      int following = (i + 1) % n;
      // The last coedge then leads to the second one. For a square the ring runs 6, 7, 8, 9, 7 and
      // never meets 6 again, so only the reader's size limit stops it.
      if (breakRing && i == n - 1) following = 1;
      w.Record("coedge", "", {-1, -1, coedges + following, -1, -1, edges + i}, {false});
    }
    // The last edge ends at the first vertex again, as the closing check requires.
    for (int i = 0; i < n; ++i) w.Record("edge", "", {-1, -1, vertices + i, vertices + (i + 1) % n, -1, curves + i});
    for (int i = 0; i < n; ++i) w.Record("vertex", "", {-1, -1, -1, points + i});
    for (int i = 0; i < n; ++i) w.Record("point", "", {-1}, {}, &polygons[l][i]);
    // The reader looks at the sub type name to tell a straight edge, so that is the name that
    // matters here. Curved edges come first in each loop.
    for (int i = 0; i < n; ++i) w.Record(i < curvedEdges ? "ellipse" : "straight", i < curvedEdges ? "ellipse" : "straight", {-1});
  }
  return w.bytes();
}

TEST(AcisRegion, LoopsOfBodies) {
  RegionLoops out;
  std::string error;
  std::vector<DxfXyz> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  std::vector<DxfXyz> hole{{0.2, 0.2, 0}, {0.4, 0.2, 0}, {0.4, 0.4, 0}};
  ASSERT_TRUE(ReadAsmBody(Body({square}), out, error)) << error;
  ASSERT_EQ(out.loops.size(), 1u);
  EXPECT_EQ(out.loops[0].size(), 4u);
  // The third corner is (1, 1, 0), so this also checks that the order of the points is kept.
  EXPECT_EQ(out.loops[0][2].x, 1);
  EXPECT_EQ(out.chordCount, 0);
  ASSERT_TRUE(ReadAsmBody(Body({square, hole}, 1), out, error)) << error;
  EXPECT_EQ(out.loops.size(), 2u);
  EXPECT_EQ(out.chordCount, 2);  // one curved edge in each loop
}

// Each case must yield its own error text. ReadAsmBody does not clear `error`, so a failure that
// set none would show the text of the case before.
TEST(AcisRegion, Failures) {
  RegionLoops out;
  std::string error;
  std::vector<DxfXyz> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> cut = Body({square});
  cut.resize(cut.size() - 40);  // inside the last point's position or after
  std::vector<uint8_t> zeroTag = SabWriter().bytes();
  zeroTag.push_back(0);
  std::vector<uint8_t> noHeader(31, 0);
  std::memcpy(noHeader.data(), "ASM BinaryFile4", 15);
  // The signature is right and the record is complete, but record 0 is a body instead of the
  // header.
  noHeader.insert(noHeader.end(), {13, 4, 'b', 'o', 'd', 'y', 17});
  Case cases[] = {
      {{'A', 'S', 'M'}, "not ASM BinaryFile4"},
      {zeroTag, "unknown tag 0"},
      {noHeader, "no header record"},
      {SabWriter().bytes(), "no body"},
      {Body({square}, 0, true), "broken coedge ring"},
      {Body({{{0, 0, 0}}}), "no loop"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadAsmBody(c.bytes, out, error));
    EXPECT_EQ(error, c.error);
  }
  // Bodies whose topology breaks at one link each.
  const DxfXyz at[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  auto faceWithLoop = [](SabWriter& w) {  // body 1, lump 2, shell 3, face 4, loop 5, first coedge 6
    w.Record("body", "", {-1, -1, 2, -1, -1});
    w.Record("lump", "", {-1, -1, -1, 3});
    w.Record("shell", "", {-1, -1, -1, -1, 4});
    w.Record("face", "", {-1, -1, -1, 5});
    w.Record("loop", "", {-1, -1, -1, 6});
  };
  SabWriter transformed;
  // Any index from 0 up counts as a transform. The check comes before the lump is followed, so the
  // missing lump does not matter.
  transformed.Record("body", "", {-1, -1, -1, -1, 0});
  SabWriter noEdge;
  faceWithLoop(noEdge);
  // The coedge is its own successor, a ring of one, and its edge pointer is -1.
  noEdge.Record("coedge", "", {-1, -1, 6, -1, -1, -1}, {false});
  SabWriter noPoint;
  faceWithLoop(noPoint);
  noPoint.Record("coedge", "", {-1, -1, 6, -1, -1, 7}, {false});
  // Coedge 6, edge 7, vertex 8 and point 9 all link up; only the position is absent.
  noPoint.Record("edge", "", {-1, -1, 8, 8, -1, -1});
  noPoint.Record("vertex", "", {-1, -1, -1, 9});
  noPoint.Record("point", "", {-1});  // no position
  SabWriter open;  // three edges v12-v13, v13-v14, v14-v13: the last does not come back to v12
  faceWithLoop(open);
  // Coedges are 6 to 8, edges 9 to 11, vertices 12 to 14 and points 15 to 17, so every link
  // resolves and only the closing check can fail.
  for (int i = 0; i < 3; ++i) open.Record("coedge", "", {-1, -1, 6 + (i + 1) % 3, -1, -1, 9 + i}, {false});
  open.Record("edge", "", {-1, -1, 12, 13, -1, -1});
  open.Record("edge", "", {-1, -1, 13, 14, -1, -1});
  open.Record("edge", "", {-1, -1, 14, 13, -1, -1});
  for (int i = 0; i < 3; ++i) open.Record("vertex", "", {-1, -1, -1, 15 + i});
  for (const DxfXyz& p : at) open.Record("point", "", {-1}, {}, &p);
  const Case broken[] = {{transformed.bytes(), "body with a transform"},
                         {noEdge.bytes(), "coedge without edge"},
                         {noPoint.bytes(), "edge without start point"},
                         {open.bytes(), "loop does not close"}};
  for (const auto& c : broken) {
    EXPECT_FALSE(ReadAsmBody(c.bytes, out, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  std::vector<uint8_t> partial = SabWriter().bytes();
  // Tag 19 announces 24 bytes but three follow.
  partial.insert(partial.end(), {19, 0, 0, 0});
  EXPECT_FALSE(ReadAsmBody(partial, out, error));
  EXPECT_EQ(error, "stream ends inside a value");
}

// Covers the way from a REGION's handle to its polygon, with all outcomes in one drawing.
TEST(AcisRegion, RegionEntitiesFindTheirBodyByHandle) {
  std::vector<DxfXyz> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  std::string hex;
  // Two hex digits and the terminating zero.
  char buf[3];
  for (uint8_t b : Body({square})) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  auto hexOf = [](const std::vector<uint8_t>& bytes) {
    std::string text;
    char buf[3];
    for (uint8_t b : bytes) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      text += buf;
    }
    return text;
  };
  // 2f: a square; 30: no body; 31: a triangle with one arc; 32: a body that cannot be read.
  std::vector<uint8_t> unreadable = Body({square});
  // After the 31 header bytes nine remain: a tag, a length of 9 and seven letters of "asmheader".
  // The name is cut short and parsing fails.
  unreadable.resize(40);
  std::string dxf = "0\nSECTION\n2\nENTITIES\n0\nREGION\n5\n2f\n0\nREGION\n5\n30\n0\nREGION\n5\n31\n"
                    "0\nREGION\n5\n32\n0\nENDSEC\n"
                    "0\nSECTION\n2\nACDSDATA\n0\nACDSRECORD\n320\n2f\n310\n" +
                    hex + "\n0\nACDSRECORD\n320\n31\n310\n" + hexOf(Body({{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}}, 1)) +
                    "\n0\nACDSRECORD\n320\n32\n310\n" + hexOf(unreadable) + "\n0\nENDSEC\n0\nEOF\n";
  // The process id keeps test runs at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("cartex_region_" + std::to_string(::getpid()) + ".dxf");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ParseDxf opens it.
  std::ofstream(path, std::ios::binary) << dxf;
  DxfModel model;
  std::string error;
  ASSERT_EQ(ParseDxf(path, model, error, nullptr), 0) << error;
  std::filesystem::remove(path);
  // Regions 30 and 32 give no polyline, so the square is at 0 and the triangle of region 31 at 1.
  ASSERT_EQ(model.polylines.size(), 2u);
  EXPECT_TRUE(model.polylines[0].closed);
  EXPECT_EQ(model.polylines[0].vertices.size(), 4u);
  EXPECT_TRUE(model.polylines[1].closed);
  EXPECT_EQ(model.polylines[1].vertices.size(), 3u);
  EXPECT_EQ(model.polylines[1].vertices[1].x, 2);
  EXPECT_EQ(model.skipped["REGION"], 1);
  EXPECT_EQ(model.skipped["REGION_UNREADABLE"], 1);
  // Counts regions, not edges; the square adds nothing.
  EXPECT_EQ(model.approximated["REGION_CURVES_AS_CHORDS"], 1);
  EXPECT_EQ(model.approximated.size(), 1u);
}

}  // namespace
}  // namespace lumetra::cartex
