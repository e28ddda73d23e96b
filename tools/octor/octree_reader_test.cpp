/*
 * Checks pg::OctreeReader and pg::DecodeNodeBlob against octree folders on disk, some made by the
 * in-memory builder and others laid out record by record with the store functions of
 * pg::octree_file. The damage tests change bytes of hierarchy.bin, values of the metadata or the
 * length of the blob file, and compare the message the reader gives. Open already checks the blob
 * ranges against the file, so damage that is to show up while reading has to be done after Open.
 * Inputs that could use up time or memory are read in a limited child process, which the test
 * outlives.
 */
#include "pg/octree_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <tuple>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

#include "base/json.h"

#include "pg/octree_records.h"
#include "tests/support/limited_child.h"
#include "tests/support/octree_fuzz_input.h"
#include "tests/support/shared_data.h"
#include "tools/octor/in_memory_build.h"
#include "tools/octor/test_las.h"

namespace lumetra::octree {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;

// Builds 20 * 20 * 20 = 8000 points at a spacing of 0.25 and returns the folder that holds
// "octree". With grid 4 a node has 4 * 4 * 4 = 64 cells of one point each, so the root cannot hold
// the cloud and the tree has to branch. The points argument receives the cloud's size, for
// comparison with what is read back.
fs::path BuildCube(const std::string& name, size_t& points) {
  const fs::path out = Scratch(name);
  std::vector<RawPoint> cloud;
  for (int k = 0; k < 20; ++k)
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 20; ++i) {
        RawPoint p;
        p.x = 500 + 0.25 * i;
        p.y = 800 + 0.25 * j;
        p.z = 10 + 0.25 * k;
        p.red = static_cast<uint8_t>(i);
        cloud.push_back(p);
      }
  points = cloud.size();
  BuildOptions options;
  options.output = out;
  options.grid = 4;
  // These flags lead to the attribute mask 1 | 2 | 8 = 11: positions, colour and class without
  // intensity. The read-back test relies on that when it wants the intensities empty.
  EXPECT_TRUE(BuildInMemory(cloud, options, true, false, true, nullptr));
  return out;
}

TEST(OctreeReader, ReadsBackWhatTheBuilderWrote) {
  size_t generated = 0;
  const fs::path out = BuildCube("octree_reader_cube", generated);
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
  EXPECT_EQ(reader.gridResolution, 4);
  EXPECT_EQ(reader.availableAttributeMask, 1 | 2 | 8);
  EXPECT_EQ(reader.pointCount, generated);
  EXPECT_GT(reader.nodes.size(), 2u);
  // Coordinates are multiples of 0.25, so four times a coordinate is a whole number and lround
  // removes the error of the float offsets: 500.25 becomes 2001. The set merges equal points while
  // total counts them, so 8000 in both means that none was lost or delivered twice.
  std::set<std::tuple<long, long, long>> seen;
  uint64_t total = 0;
  auto collect = [&](int32_t, const pg::TilePointData& d) {
    EXPECT_EQ(d.colours.size(), d.positions.size());
    EXPECT_TRUE(d.intensities.empty());
    for (size_t i = 0; i < d.positions.size(); i += 3) {
      seen.insert({std::lround((reader.sceneOrigin[0] + d.positions[i]) * 4),
                   std::lround((reader.sceneOrigin[1] + d.positions[i + 1]) * 4),
                   std::lround((reader.sceneOrigin[2] + d.positions[i + 2]) * 4)});
    }
    total += d.positions.size() / 3;
    return true;
  };
  ASSERT_TRUE(reader.ReadAllNodes(collect, &error, 1)) << error;
  EXPECT_EQ(total, generated);
  EXPECT_EQ(seen.size(), generated);  // every point back at its place
  // The parallel read delivers the same nodes in the same order.
  std::vector<int32_t> serial, parallel;
  std::vector<int32_t> list;
  // The list runs backwards, against the order of the records, so an equal result shows that
  // delivery follows the caller's list and not the file or the order in which threads finish.
  for (int32_t i = static_cast<int32_t>(reader.nodes.size()) - 1; i >= 0; --i) list.push_back(i);
  ASSERT_TRUE(reader.ReadNodes(list, [&](int32_t n, const pg::TilePointData&) { serial.push_back(n); return true; },
                               &error, 1));
  // The callback pushes into a plain vector without a lock although eight threads are asked for,
  // so it relies on deliveries coming one at a time.
  ASSERT_TRUE(reader.ReadNodes(list, [&](int32_t n, const pg::TilePointData&) { parallel.push_back(n); return true; },
                               &error, 8));
  EXPECT_EQ(serial, list);
  EXPECT_EQ(parallel, list);
  int calls = 0;
  // The first call sets calls to 1 and returns 1 < 1, which is false and ends the reading. A stop
  // asked for by the callback still counts as success, so the result is true.
  EXPECT_TRUE(reader.ReadAllNodes([&](int32_t, const pg::TilePointData&) { return ++calls < 1; }, &error, 0));
  EXPECT_EQ(calls, 1);
  // The bad index comes after a good one, and the call as a whole must still fail.
  EXPECT_FALSE(reader.ReadNodes({0, -1}, [](int32_t, const pg::TilePointData&) { return true; }, &error, 1));
  EXPECT_EQ(error, "node index out of range");
  pg::TilePointData one;
  ASSERT_TRUE(reader.ReadNode(0, one, &error));
  EXPECT_EQ(one.positions.size() / 3, reader.nodes[0].pointCount);
  fs::remove_all(out);
}

// Each case damages a copy of the builder's hierarchy.bin at fixed offsets. The header takes 24
// bytes, with the version at 4, the grid at 6 and the node count at 8; each record takes 24 more,
// with the child mask at 0 and the level at 1. A change to that layout has to be followed here.
TEST(OctreeReader, HostileFiles) {
  size_t generated = 0;
  const fs::path out = BuildCube("octree_reader_hostile", generated);
  const fs::path h = out / "octree" / "hierarchy.bin";
  std::vector<char> good;
  {
    std::ifstream in(h, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto write = [&](const std::vector<char>& bytes) {
    std::ofstream(h, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    std::function<std::vector<char>()> make;
    std::string error;
  };
  // Two bytes of the count are enough below 65536 nodes. The casts to uint8_t are needed because
  // char may be signed, and a byte of 0x80 or more would then fill the upper bits with its sign.
  const uint32_t n = static_cast<uint8_t>(good[8]) | static_cast<uint8_t>(good[9]) << 8;
  // The case with one node too many also adds 24 bytes, so the file is long enough and the failure
  // is the record no walk reaches. With all count bytes 0xFF, 24 + 24 * 4294967295 would wrap to 0
  // in 32 bits and fit any file, so this case holds the length check to wider arithmetic.
  const std::vector<Case> cases = {
      {[&] { auto b = good; b[4] = 2; return b; }, "unsupported octree hierarchy version 2"},
      {[&] { return std::vector<char>(good.begin(), good.begin() + 20); }, "bad hierarchy.bin magic"},
      {[&] { auto b = good; b.resize(b.size() - 10); return b; }, "hierarchy.bin truncated"},
      {[&] { auto b = good; b[8] = static_cast<char>(n + 1); b.resize(b.size() + 24, 0); return b; },
       "hierarchy DFS mismatch (consumed " + std::to_string(n) + " of " + std::to_string(n + 1) + ")"},
      {[&] { auto b = good; b[8] = b[9] = b[10] = b[11] = static_cast<char>(0xFF); return b; }, "hierarchy.bin truncated"},
      {[&] { auto b = good; b[6] = 1; b[7] = 0; return b; }, "hierarchy.bin: gridResolution 1 is out of range"},
      // The second record is the root's first child, at level 1.
      {[&] { auto b = good; b[24 + 24 + 1] = 7; return b; },
       "hierarchy.bin damaged: node 1 has level 7 where the tree puts it at level 1"},
      // The root's blob is said to run far past the end of octree.bin.
      {[&] { auto b = good; b[24 + 16 + 3] = 0x7F; return b; }, "hierarchy.bin damaged: the blob of node 0"},
  };
  for (const Case& c : cases) {
    write(c.make());
    pg::OctreeReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(out / "octree", &error));
    // Only the start of the message is compared, so a case can leave out what depends on the built
    // file, such as the offset and size of the root's blob.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    // A refused folder must not leave the caller a partly filled tree.
    EXPECT_TRUE(reader.nodes.empty());
  }
  {
    // The last record gains a child that no record follows: that child is
    // absent and the octree opens with every record.
    auto b = good;
    // The last record in preorder is a leaf and its mask is the first of its 24 bytes, so 1
    // announces octant 0 when no record is left to be that child.
    b[b.size() - 24] = 1;
    write(b);
    pg::OctreeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
    ASSERT_EQ(reader.nodes.size(), n);
    EXPECT_EQ(reader.nodes.back().childMask, 1);
    EXPECT_EQ(reader.nodes.back().children[0], -1);
    write(good);
  }
  // Blob decoding: the header, its magic and its payload length.
  pg::OctreeNode node;
  pg::TilePointData d;
  std::string error;
  // Three points of 12 position bytes after a 32-byte header end at byte 68. So 31 cuts the
  // header, 67 is one byte short of the payload, and 80 leaves spare bytes, which the decoder
  // accepts.
  std::vector<uint8_t> blob(80, 0);
  // The fourth byte copied is the literal's terminating zero, which belongs to the magic.
  std::memcpy(blob.data(), "QT1", 4);
  // The point count starts at byte 8 and the attribute mask at byte 12. With the mask still 0 the
  // positions are decoded all the same: 3 points give 9 floats.
  blob[8] = 3;
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 31, node, d, &error));
  EXPECT_EQ(error, "node blob too small");
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 67, node, d, &error));
  EXPECT_EQ(error, "node blob payload truncated");
  EXPECT_TRUE(pg::DecodeNodeBlob(blob.data(), 80, node, d, &error));
  EXPECT_EQ(d.positions.size(), 9u);
  // The payload now ends at 32 + 3 * 17 = 83, beyond the 80 bytes given.
  blob[12] = 14;  // colour, intensity and class: 17 bytes a point
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 80, node, d, &error));
  // The mask still asks for more bytes than there are, so getting the magic message also shows
  // that the magic is tested before the length.
  blob[0] = 'X';
  EXPECT_FALSE(pg::DecodeNodeBlob(blob.data(), 80, node, d, &error));
  EXPECT_EQ(error, "bad node blob magic");
  fs::remove_all(out);
}


TEST(OctreeReader, MetadataNumbersAreCheckedBeforeUse) {
  size_t generated = 0;
  const fs::path out = BuildCube("octree_reader_meta", generated);
  const fs::path metaPath = out / "octree" / "octree_metadata.json";
  const nlohmann::json good = nlohmann::json::parse(std::ifstream(metaPath));
  struct Case {
    const char* key;  // "a/b" for a nested key
    nlohmann::json value;
    std::string error;  // the start of the message
  };
  // The first blobFile path leads back to the very file the reader would use and is refused all
  // the same: the form of the name decides, not where it ends up.
  const std::vector<Case> cases = {
      {"gridResolution", 5.55556e+41, "octree_metadata.json: gridResolution 5.55556e+41 is out of range (2 to 65535)"},
      {"gridResolution", -48, "octree_metadata.json: gridResolution -48 is out of range"},
      {"gridResolution", 48.5, "octree_metadata.json: gridResolution 48.5 is out of range"},
      {"gridResolution", "48", "octree_metadata.json: gridResolution is not a number"},
      {"pointCount", -1, "octree_metadata.json: pointCount -1 is out of range"},
      {"pointCount", 1e30, "octree_metadata.json: pointCount 1e+30 is out of range"},
      {"availableAttributeMask", 1u << 31, "octree_metadata.json: availableAttributeMask 2147483648 is out of range"},
      {"rootSpacing", true, "octree_metadata.json: rootSpacing is not a number"},
      {"rootCube/size", 0, "octree_metadata.json: rootCube.size 0 is out of range"},
      {"rootCube", 3, "octree_metadata.json: rootCube is not an object"},
      {"sceneOrigin/x", "east", "octree_metadata.json: sceneOrigin.x is not a number"},
      {"blobFile", "../octree/octree.bin", "octree_metadata.json: blobFile must name a file in the octree folder"},
      {"blobFile", "/etc/hostname", "octree_metadata.json: blobFile must name a file in the octree folder"},
      {"blobFile", 7, "octree_metadata.json holds a value of the wrong type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
    nlohmann::json meta = good;
    // The key becomes a JSON pointer, rootCube/size turning into /rootCube/size, so the same line
    // replaces top-level and nested values. All else stays as the builder wrote it, which ties the
    // message to this one value.
    meta[nlohmann::json::json_pointer(std::string("/") + c.key)] = c.value;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Open reads it.
    std::ofstream(metaPath, std::ios::trunc) << meta.dump();
    pg::OctreeReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(out / "octree", &error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
  }
  std::ofstream(metaPath, std::ios::trunc) << "[48]";
  pg::OctreeReader reader;
  std::string error;
  EXPECT_FALSE(reader.Open(out / "octree", &error));
  EXPECT_EQ(error, "octree_metadata.json is not a JSON object");
  // A whole number written as a float is still a whole number.
  nlohmann::json meta = good;
  // The count is dumped as 8000.0, which parses as a float and not as an integer.
  meta["pointCount"] = static_cast<double>(generated);
  std::ofstream(metaPath, std::ios::trunc) << meta.dump();
  // This reader has just refused a file, so a failed Open must not spoil the next one on the same
  // object.
  ASSERT_TRUE(reader.Open(out / "octree", &error)) << error;
  EXPECT_EQ(reader.pointCount, generated);
  fs::remove_all(out);
}

// An octree folder of a chain: each node the only child (octant 0) of the
// previous, with the given level in each record.
fs::path WriteChain(const std::string& name, uint32_t count, bool truthfulLevels) {
  namespace of = pg::octree_file;
  const fs::path folder = Scratch(name);
  fs::create_directories(folder);
  std::vector<uint8_t> bytes(of::kHierarchyHeaderSize + of::kNodeRecordSize * count, 0);
  of::StoreHierarchyHeader(bytes.data(), {of::kHierarchyVersion, 48, count});
  for (uint32_t i = 0; i < count; ++i) {
    of::NodeRecord r;
    // Mask 1 names octant 0 as the only child. The last record gets 0, so the tree ends exactly
    // where the records do.
    r.childMask = i + 1 < count ? 1 : 0;
    // The level is one byte, and the cap at 255 keeps a long chain from starting again at 0 at
    // node 256. An untruthful chain stores 0 throughout, which is right for the root alone.
    r.level = truthfulLevels ? static_cast<uint8_t>(std::min<uint32_t>(i, 255)) : 0;
    of::StoreNodeRecord(&bytes[of::kHierarchyHeaderSize + of::kNodeRecordSize * i], r);
  }
  std::ofstream(folder / "hierarchy.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The records are given neither points nor a blob, so an empty blob file is enough.
  std::ofstream(folder / "octree.bin", std::ios::binary);
  std::ofstream(folder / "octree_metadata.json") << R"({"gridResolution":48,"rootCube":{"minX":0,"minY":0,"minZ":0,"size":1}})";
  return folder;
}

TEST(OctreeReader, DepthIsBounded) {
  struct Case {
    uint32_t count;
    bool truthfulLevels;
    std::string error;  // empty: opens
  };
  // The limit is on the level, not on the number of nodes: a chain of 25 ends at level 24 and
  // opens, one of 26 reaches level 25. The chain of 100000 gets the same message as that of 26,
  // and with false levels it is refused at its second record.
  const Case cases[] = {
      {25, true, ""},  // levels 0..24: the deepest the builders go
      {26, true, "hierarchy.bin damaged: the tree goes deeper than level 24"},
      {100000, true, "hierarchy.bin damaged: the tree goes deeper than level 24"},
      {100000, false, "hierarchy.bin damaged: node 1 has level 0 where the tree puts it at level 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const fs::path folder = WriteChain("octree_chain", c.count, c.truthfulLevels);
    pg::OctreeReader reader;
    std::string error;
    EXPECT_EQ(reader.Open(folder, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(reader.nodes.size(), c.count);
      EXPECT_EQ(reader.nodes[23].children[0], 24);
      // Each level halves the edge, so the unit cube measures 2^-24 at level 24. Powers of two are
      // exact in floating point, which is why plain equality is used.
      EXPECT_EQ(reader.nodes[24].size, std::ldexp(1.0, -24));
    }
    fs::remove_all(folder);
  }
}

// An octree folder of the given records (in preorder) and blobs (each at its
// offset, one point of positions only), the metadata as given.
struct HandNode {
  uint8_t childMask = 0, level = 0;
  uint64_t blobOffset = 0;  // a blob of one point is written here
};
fs::path WriteHandOctree(const std::string& name, const std::vector<HandNode>& nodes, uint16_t grid,
                         const std::string& metadata) {
  namespace of = pg::octree_file;
  const fs::path folder = Scratch(name);
  // Files left by a run that was cut short must not mix with the ones written here.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // One point of positions only takes three floats, so each blob has 32 + 12 = 44 bytes.
  const uint32_t blobSize = of::kBlobHeaderSize + 12;
  std::vector<uint8_t> hierarchy(of::kHierarchyHeaderSize + of::kNodeRecordSize * nodes.size(), 0);
  of::StoreHierarchyHeader(hierarchy.data(), {of::kHierarchyVersion, grid, static_cast<uint32_t>(nodes.size())});
  std::vector<uint8_t> blobs;
  for (size_t i = 0; i < nodes.size(); ++i) {
    of::NodeRecord r;
    r.childMask = nodes[i].childMask;
    r.level = nodes[i].level;
    r.pointCount = 1;
    r.blobOffset = nodes[i].blobOffset;
    r.blobSize = blobSize;
    of::StoreNodeRecord(&hierarchy[of::kHierarchyHeaderSize + of::kNodeRecordSize * i], r);
    // The buffer only ever grows, so nodes may give their offsets in any order. Gaps and positions
    // stay zero, which puts each point at offset 0 from its node's corner.
    if (blobs.size() < r.blobOffset + blobSize) blobs.resize(r.blobOffset + blobSize, 0);
    of::StoreBlobHeader(&blobs[r.blobOffset], {1, of::kPositions});
  }
  std::ofstream(folder / "hierarchy.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(hierarchy.data()), static_cast<std::streamsize>(hierarchy.size()));
  std::ofstream(folder / "octree.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(blobs.data()), static_cast<std::streamsize>(blobs.size()));
  std::ofstream(folder / "octree_metadata.json") << metadata;
  return folder;
}

// What the reader takes from a folder without blobFile and sceneOrigin, whose
// hierarchy says another grid than the metadata and holds no node.
TEST(OctreeReader, EmptyHierarchyAndMetadataDefaults) {
  const fs::path folder =
      WriteHandOctree("octree_reader_empty", {}, 32, R"({"gridResolution":64,"pointCount":0,"rootSpacing":0.5})");
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(folder, &error)) << error;
  EXPECT_EQ(reader.gridResolution, 32);  // the hierarchy's grid
  EXPECT_EQ(reader.blobPath, folder / "octree.bin");
  EXPECT_TRUE(reader.nodes.empty());
  EXPECT_EQ(reader.sceneOrigin[0], 0);
  EXPECT_EQ(reader.sceneOrigin[2], 0);
  int calls = 0;
  // The callback's result is true on every call, so a delivery would be counted without ending the
  // read.
  EXPECT_TRUE(reader.ReadAllNodes([&](int32_t, const pg::TilePointData&) { return ++calls > 0; }, &error, 0));
  EXPECT_EQ(calls, 0);
  fs::remove_all(folder);
}

// Blobs up to 64 KiB apart are read as one run, further apart in reads of
// their own: the blob file cut inside a blob after the opening shows which
// run failed by the offset it names.
TEST(OctreeReader, NeighbouringBlobsAreReadInOneRun) {
  namespace of = pg::octree_file;
  const uint64_t blob = of::kBlobHeaderSize + 12;
  // With blobs of 44 bytes, second is 65580 and third is 131161. The gap before the second blob is
  // exactly 65536 bytes, the widest still joined, and the gap before the third is one byte wider,
  // so the two sit on either side of the limit.
  const uint64_t second = blob + 65536, third = second + blob + 65537;
  const fs::path folder = WriteHandOctree("octree_reader_runs", {{3, 0, 0}, {0, 1, second}, {0, 1, third}}, 8,
                                          R"({"rootCube":{"minX":0,"minY":0,"minZ":0,"size":1}})");
  const fs::path blobFile = folder / "octree.bin";
  const uint64_t full = fs::file_size(blobFile);
  struct Case {
    uint64_t cutAt;
    std::string error;
  };
  // A cut at 65600 lies inside the second blob, yet the message names offset 0, because the run
  // began at the root's blob. Read on its own, the second blob would have been named by 65580.
  const Case cases[] = {
      {full, ""},
      {second + 20, "failed reading node blob at offset 0"},  // the first two blobs are one run
      {third + 20, "failed reading node blob at offset " + std::to_string(third)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutAt);
    pg::OctreeReader reader;
    std::string error;
    // Open refuses blobs beyond the end of the file, so the full length comes back first. Growing
    // the file fills the cut part with zeros and does not restore it, so the order of the cases
    // matters: the uncut one needs the third blob's header and goes first, and the cut at second +
    // 20 spares the second blob's magic, count and mask for the last case.
    fs::resize_file(blobFile, full);
    ASSERT_TRUE(reader.Open(folder, &error)) << error;
    ASSERT_EQ(reader.nodes.size(), 3u);
    fs::resize_file(blobFile, c.cutAt);
    std::vector<int32_t> seen;
    const bool read = reader.ReadAllNodes(
        [&](int32_t node, const pg::TilePointData& points) {
          EXPECT_EQ(points.positions.size(), 3u);
          seen.push_back(node);
          return true;
        },
        &error, 1);
    EXPECT_EQ(read, c.error.empty());
    if (c.error.empty()) EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
    else EXPECT_EQ(error, c.error);
  }
  fs::remove_all(folder);
}

// The threads of this process.
size_t ThreadCount() {
  // Linux lists one entry per thread in this folder. If it cannot be opened, ec is set and the
  // count is 0.
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// A thread count of 2 or more reads ahead on worker threads; 1 and below read
// on the calling thread alone, and 0 stands for the hardware's threads.
TEST(OctreeReader, ThreadCountChoosesTheCallingThreadOrWorkers) {
  // With a single hardware thread, a thread count of 0 would not have to start a worker, and the
  // table below would not hold.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread";
  const fs::path folder = WriteHandOctree("octree_reader_threads", {{0, 0, 0}}, 8, "{}");
  pg::OctreeReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(folder, &error)) << error;
  // 4096 positions a batch: the same node 20 batches long, more than the
  // workers read ahead, so they wait while the first batch is delivered.
  const std::vector<int32_t> list(4096 * 20, 0);
  const size_t before = ThreadCount();
  for (const auto& [threads, workers] : {std::pair{-1, false}, std::pair{1, false}, std::pair{0, true}, std::pair{2, true}}) {
    SCOPED_TRACE(threads);
    size_t during = 0;
    ASSERT_TRUE(reader.ReadNodes(list, [&](int32_t, const pg::TilePointData&) {
      // Counted once, at the first delivery, while the workers still have batches ahead of them.
      // Near the end of the list they may already have finished.
      if (!during) during = ThreadCount();
      return true;
    }, &error, threads)) << error;
    EXPECT_EQ(during > before, workers) << during << " threads while reading, " << before << " before";
  }
  fs::remove_all(folder);
}

// Opens the folder and reads every node in a child limited to 1 GiB and 20 s.
::lumetra::testing::ChildOutcome OpenAndReadLimited(const fs::path& folder) {
  // Returning false with the message in error is the normal way to fail and gives exit code 1.
  // When Open fails, the && skips the reading, so the message stays Open's own.
  return ::lumetra::testing::RunReaderInChild(
      [&](std::string& error) {
        pg::OctreeReader reader;
        return reader.Open(folder, &error) &&
               reader.ReadAllNodes([](int32_t, const pg::TilePointData&) { return true; }, &error, 2);
      },
      {.addressSpace = uint64_t{1} << 30, .seconds = 20});
}

TEST(OctreeReader, ReproducersEndWithAMessage) {
  struct Case {
    const char* folder;
    const char* message;
  };
  const Case cases[] = {
      // 40,000 nodes, each the only child of the previous: refused at the first level that does not fit.
      {"repro/octree_reader/chain40000-octree",
       "hierarchy.bin damaged: node 1 has level 0 where the tree puts it at level 1"},
      {"repro/octree_reader/blobsize-4GiB-octree",
       "hierarchy.bin damaged: the blob of node 0 (offset 0, 4294967280 bytes) lies beyond the end of octree.bin "
       "(64 bytes)"},
      {"repro/octree_reader/ubsan-gridResolution-octree",
       "octree_metadata.json: gridResolution 5.55556e+41 is out of range (2 to 65535)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    LUMETRA_REQUIRE_SHARED(folder, c.folder);
    const auto r = OpenAndReadLimited(folder);
    // A crash or an exceeded limit would end the child by a signal. A proper refusal exits by
    // itself with code 1 and prints the message and nothing more.
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, c.message);
  }
}

// The inputs of the earlier fuzzing: u32 length + metadata, u32 length +
// hierarchy, then the blob file, each written as its file. Each ends, with
// or without a failure, in bounded time and memory.
TEST(OctreeReader, FuzzInputsEndQuickly) {
  LUMETRA_REQUIRE_SHARED(repro, "repro/octree_reader");
  std::vector<fs::path> inputs{repro / "ubsan-gridResolution-libfuzzer-input.bin"};
  for (const auto& entry : fs::directory_iterator(repro / "timeouts-libfuzzer")) inputs.push_back(entry.path());
  const fs::path folder = Scratch("octree_fuzz_input");
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input, std::ios::binary);
    const auto split = ::lumetra::testing::SplitOctreeFuzzInput(
        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    // Starting from an empty folder keeps one input's files from reaching the next.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "octree_metadata.json", std::ios::binary) << split.metadata;
    std::ofstream(folder / "hierarchy.bin", std::ios::binary) << split.hierarchy;
    std::ofstream(folder / "octree.bin", std::ios::binary) << split.blob;
    const auto r = OpenAndReadLimited(folder);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    // Fuzz inputs may be valid or damaged, so 0 and 1 are both accepted; a higher code means the
    // child ended in some way other than the reader's own result.
    EXPECT_LE(r.code, 1) << r.output;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace lumetra::octree
