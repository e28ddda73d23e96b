#include "tools/octor/octree_files.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "pg/little_endian.h"
#include "tools/octor/build_options.h"

namespace lumetra::octree {

using pg::PutLe16;
using pg::PutLe32;
using pg::PutLe64;

std::atomic<uint64_t>& DroppedPointCounter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

OctreeCube ChildCube(const OctreeCube& c, int octant) {
  const double half = c.size / 2;
  return {c.minX + ((octant & 1) ? half : 0), c.minY + ((octant & 2) ? half : 0), c.minZ + ((octant & 4) ? half : 0),
          half};
}

uint32_t GridCellKey(const OctreeCube& c, int g, double x, double y, double z) {
  const double scale = g / c.size;
  auto index = [&](double v, double min) -> uint32_t {
    const double t = std::trunc((v - min) * scale);
    if (!(t > 0)) return 0;  // negative (and NaN) become 0
    if (t > g - 1) return static_cast<uint32_t>(g - 1);
    return static_cast<uint32_t>(t);
  };
  const uint32_t gu = static_cast<uint32_t>(g);
  return index(x, c.minX) + gu * (index(y, c.minY) + gu * index(z, c.minZ));
}

std::vector<uint8_t> EncodeNodeBlob(const std::vector<float>& positions, const std::vector<uint8_t>& rgb,
                                    const std::vector<uint8_t>& intensity, const std::vector<uint8_t>& cls,
                                    bool hasRgb, bool hasIntensity, bool hasClass) {
  const uint32_t mask = AttributeMask(hasRgb, hasIntensity, hasClass);
  const uint32_t r = RecordSize(mask);
  const size_t n = positions.size() / 3;
  std::vector<uint8_t> blob(32 + n * r, 0);
  std::memcpy(blob.data(), "QT1", 4);
  PutLe16(&blob[4], 2);
  PutLe32(&blob[8], static_cast<uint32_t>(n));
  PutLe32(&blob[12], mask);
  uint8_t* p = &blob[32];
  for (size_t i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) pg::PutLeFloat(p + 4 * a, positions[3 * i + a]);
    uint8_t* q = p + 12;
    if (hasRgb) {
      std::memcpy(q, &rgb[3 * i], 3);
      q += 3;
    }
    if (hasIntensity) *q++ = intensity[i];
    if (hasClass) *q++ = cls[i];
    p += r;
  }
  return blob;
}

bool WriteHierarchyFiles(const std::filesystem::path& folder, const std::vector<GlobRec>& preorder,
                         const OctreeSummary& s, const BuildOptions& options, std::string* error) {
  auto fail = [&](const char* message) {
    if (error) *error = message;
    return false;
  };
  uint64_t stored = 0;
  std::vector<uint8_t> bytes(24 + 24 * preorder.size(), 0);
  std::memcpy(bytes.data(), "QO1", 4);
  PutLe16(&bytes[4], 1);
  PutLe16(&bytes[6], static_cast<uint16_t>(s.grid));
  PutLe32(&bytes[8], static_cast<uint32_t>(preorder.size()));
  for (size_t i = 0; i < preorder.size(); ++i) {
    const GlobRec& g = preorder[i];
    uint8_t* r = &bytes[24 + 24 * i];
    r[0] = g.childMask;
    r[1] = g.level;
    PutLe32(r + 4, g.pointCount);
    PutLe64(r + 8, g.offset);
    PutLe32(r + 16, g.size);
    stored += g.pointCount;
  }
  {
    std::ofstream out(folder / "hierarchy.bin", std::ios::binary | std::ios::trunc);
    if (!out) return fail("failed to open hierarchy.bin");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail("failed writing hierarchy.bin");
  }
  const uint64_t dropped = DroppedPointCounter().load();
  nlohmann::json meta;
  meta["availableAttributeMask"] = s.attributeMask;
  meta["blobFile"] = "octree.bin";
  meta["droppedPointCount"] = dropped;
  meta["engine"] = "Nuvora3D-Octree";
  meta["formatVersion"] = 1;
  meta["gridResolution"] = s.grid;
  meta["minSpacing"] = s.minSpacing;
  meta["nodeCount"] = preorder.size();
  meta["originBoundsRecovered"] = s.outOfCore && s.boundsRecovered;
  if (s.outOfCore) meta["outlierPointCount"] = s.outlierPointCount;
  meta["pointCount"] = stored;
  meta["rootCube"] = {{"minX", s.rootCube.minX}, {"minY", s.rootCube.minY}, {"minZ", s.rootCube.minZ},
                      {"size", s.rootCube.size}};
  meta["rootSpacing"] = s.rootCube.size / s.grid;
  meta["sceneOrigin"] = {{"x", s.origin.x}, {"y", s.origin.y}, {"z", s.origin.z}};
  nlohmann::json files = nlohmann::json::array();
  for (const auto& input : options.inputs) files.push_back(input.filename().string());
  meta["sourceFiles"] = files;
  meta["sourcePointCount"] = s.sourcePointCount;
  {
    std::ofstream out(folder / "octree_metadata.json", std::ios::trunc);
    if (!out) return fail("failed to open octree_metadata.json");
    // A file name that is not valid UTF-8 is written with replacement characters.
    out << meta.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!out) return fail("failed writing octree_metadata.json");
  }
  std::cout << "  octree nodes=" << preorder.size() << " storedPoints=" << stored
            << " sourcePoints=" << s.sourcePointCount;
  if (s.outOfCore) {
    std::cout << " dropped=" << dropped;
    if (s.sourcePointCount && dropped) {
      std::cout << " (" << dropped * 100.0 / s.sourcePointCount << "% overlap surplus removed)";
    }
  }
  std::cout << std::endl;
  return true;
}

bool WriteHierarchyAndMetadata(const std::filesystem::path& folder, const NodeIndex& index,
                               const OctreeSummary& summary, const BuildOptions& options, std::string* error) {
  std::vector<GlobRec> preorder;
  std::vector<std::string> stack{"r"};
  while (!stack.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    const auto found = index.find(name);
    if (found == index.end()) {
      if (error) *error = "hierarchy gap: missing node " + name;
      return false;
    }
    preorder.push_back(found->second);
    for (int i = 7; i >= 0; --i) {
      if (found->second.childMask & (1 << i)) stack.push_back(name + static_cast<char>('0' + i));
    }
  }
  return WriteHierarchyFiles(folder, preorder, summary, options, error);
}

}  // namespace lumetra::octree
