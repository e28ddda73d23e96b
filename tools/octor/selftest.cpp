/*
 * Checks the in-memory octree build from end to end: it generates a regular coloured cube, builds
 * it into a private temporary folder, then reads the hierarchy file back and compares its node
 * records with the source. Setup and read errors return 1 at once, while the final checks all run
 * and report before the verdict. The records follow the header in the file, so they are read in
 * sequence from the same stream.
 */
#include "tools/octor/selftest.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <system_error>

#include "base/private_folder.h"
#include "pg/octree_records.h"
#include "tools/octor/in_memory_build.h"

namespace lumetra::octree {

int RunSelfTest() {
  std::cout << "[octor] self-test: synthetic dense cube" << std::endl;
  std::vector<RawPoint> cloud;
  cloud.reserve(1'000'000);
  for (int k = 0; k < 100; ++k)
    for (int j = 0; j < 100; ++j)
      for (int i = 0; i < 100; ++i) {
        RawPoint p;
        p.x = 1'000'000 + 0.1 * i;
        p.y = 5'000'000 + 0.1 * j;
        p.z = 100 + 0.1 * k;
        // The ramp stops at 252, since 255 * 99 / 100 is 252 in integer arithmetic.
        p.red = static_cast<uint8_t>(255 * i / 100);
        p.green = static_cast<uint8_t>(255 * j / 100);
        p.blue = static_cast<uint8_t>(255 * k / 100);
        cloud.push_back(p);
      }
  std::error_code ec;
  const lumetra::base::Result<std::filesystem::path> temp = lumetra::base::PrivateTempFolder();
  if (!temp) {
    std::cerr << "SELF-TEST FAIL (build): no temporary folder: " << temp.message() << std::endl;
    return 1;
  }
  const std::filesystem::path work = *temp / "qv3d_octree_selftest";
  // Leftovers of an earlier run that stopped early would otherwise mix with this build.
  std::filesystem::remove_all(work, ec);
  std::filesystem::create_directories(work, ec);
  BuildOptions options;
  options.output = work;
  options.grid = 32;
  std::string error;
  const size_t generated = cloud.size();
  if (!BuildInMemory(cloud, options, true, false, false, &error)) {
    std::cerr << "SELF-TEST FAIL (build): " << error << std::endl;
    return 1;
  }
  namespace of = pg::octree_file;
  std::ifstream in(work / of::kFolderName / of::kHierarchyName, std::ios::binary);
  if (!in) {
    std::cerr << "SELF-TEST FAIL: cannot open hierarchy.bin" << std::endl;
    return 1;
  }
  uint8_t headerBytes[of::kHierarchyHeaderSize] = {};
  in.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes);
  of::HierarchyHeader header;
  if (!of::LoadHierarchyHeader(headerBytes, header)) {
    std::cerr << "SELF-TEST FAIL: bad hierarchy magic" << std::endl;
    return 1;
  }
  const uint32_t g = header.gridResolution;
  const uint32_t n = header.nodeCount;
  uint64_t sum = 0, largest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Zeroed for each node, so a file that ends early cannot repeat the previous record's count.
    uint8_t r[of::kNodeRecordSize] = {};
    in.read(reinterpret_cast<char*>(r), sizeof r);
    const uint64_t count = of::LoadNodeRecord(r).pointCount;
    sum += count;
    largest = std::max(largest, count);
  }
  // Widened before multiplying, as a 32-bit product overflows from g = 1626. With g = 32 the cap
  // is 32768, so a million points need at least 31 nodes.
  const uint64_t cap = static_cast<uint64_t>(g) * g * g;
  std::cout << "  nodes=" << n << " grid=" << g << " sum=" << sum << " maxNodePts=" << largest << " gridCap=" << cap
            << std::endl;
  bool ok = true;
  if (sum != generated) {
    std::cerr << "  FAIL: stored points " << sum << " != source " << generated << std::endl;
    ok = false;
  }
  if (largest > cap) {
    std::cerr << "  FAIL: a node exceeds grid cap (" << largest << " > " << cap << ")" << std::endl;
    ok = false;
  }
  if (n < 2) {
    std::cerr << "  FAIL: expected multiple nodes for a dense cube" << std::endl;
    ok = false;
  }
  // Closed first because some platforms refuse to delete an open file.
  in.close();
  std::filesystem::remove_all(work, ec);
  std::cout << (ok ? "SELF-TEST PASS" : "SELF-TEST FAIL") << std::endl;
  return ok ? 0 : 1;
}

}  // namespace lumetra::octree
