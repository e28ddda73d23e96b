/*
 * Lays an octree out as bytes: one function packs a node's points into a blob, and others write
 * the node table and a JSON metadata file into the octree folder. WriteHierarchyAndMetadata first
 * proves that the node index is in the order its child masks imply, then hands the records to
 * WriteHierarchyFiles, which writes the table before the metadata. The dropped point counter is
 * shared by the whole process and read while the metadata is built, so counting must be finished
 * by then.
 */
#include "tools/octor/octree_files.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/byte_reader.h"
#include "tools/octor/build_options.h"

namespace lumetra::octree {

namespace of = pg::octree_file;

std::atomic<uint64_t>& DroppedPointCounter() {
  static std::atomic<uint64_t> counter{0};
  return counter;
}

// Bit 0 of octant selects the upper half in x, bit 1 in y and bit 2 in z. Octant 5 of a cube at
// the origin with size 8 has its minimum at (4, 0, 4) and size 4.
OctreeCube ChildCube(const OctreeCube& c, int octant) {
  const double half = c.size / 2;
  return {c.minX + ((octant & 1) ? half : 0), c.minY + ((octant & 2) ? half : 0), c.minZ + ((octant & 4) ? half : 0),
          half};
}

// Numbers cells with x running fastest, then y, then z. With g = 4 and a cube at the origin of
// size 8, the point (3, 5, 7) falls in cell (1, 2, 3), giving 1 + 4 * (2 + 4 * 3) = 57. Keys stay
// below g cubed, which fits 32 bits up to g = 1625.
uint32_t GridCellKey(const OctreeCube& c, int g, double x, double y, double z) {
  const double scale = g / c.size;
  auto index = [&](double v, double min) -> uint32_t {
    const double t = std::trunc((v - min) * scale);
    if (!(t > 0)) return 0;  // negative (and NaN) become 0
    // A point on the cube's upper face gives t = g and belongs to the last cell. Clamping before
    // the cast matters because converting an out-of-range double to an integer is undefined.
    if (t > g - 1) return static_cast<uint32_t>(g - 1);
    return static_cast<uint32_t>(t);
  };
  const uint32_t gu = static_cast<uint32_t>(g);
  return index(x, c.minX) + gu * (index(y, c.minY) + gu * index(z, c.minZ));
}

// Records are interleaved per point: position, then colour, intensity and class, where a disabled
// attribute takes no space. An enabled attribute's array must cover all n points, three bytes each
// for rgb, since lengths are not checked.
std::vector<uint8_t> EncodeNodeBlob(const std::vector<float>& positions, const std::vector<uint8_t>& rgb,
                                    const std::vector<uint8_t>& intensity, const std::vector<uint8_t>& cls,
                                    bool hasRgb, bool hasIntensity, bool hasClass) {
  const uint32_t mask = AttributeMask(hasRgb, hasIntensity, hasClass);
  const uint32_t r = of::PointRecordSize(mask);
  const size_t n = positions.size() / 3;
  std::vector<uint8_t> blob(of::kBlobHeaderSize + n * r, 0);
  of::StoreBlobHeader(blob.data(), {static_cast<uint32_t>(n), mask});
  uint8_t* p = &blob[of::kBlobHeaderSize];
  for (size_t i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) base::StoreLE(p + 4 * a, std::bit_cast<uint32_t>(positions[3 * i + a]));
    uint8_t* q = p + 12;
    if (hasRgb) {
      std::memcpy(q, &rgb[3 * i], 3);
      q += 3;
    }
    if (hasIntensity) *q++ = intensity[i];
    if (hasClass) *q++ = cls[i];
    // Steps by the record size, not to q, so record bytes left unwritten keep the zero they were
    // created with.
    p += r;
  }
  return blob;
}

namespace {

// Writes one file of the octree folder whole: "failed to open <name>" when
// it cannot be created, "failed writing <name>" when its bytes do not reach
// the disk, each with the system's reason.
bool WriteOctreeFile(const std::filesystem::path& folder, const char* name, std::string_view bytes,
                     std::string* error) {
  base::AtomicWriteError detail;
  const base::Status written = base::WriteFileAtomic(folder / name, bytes, &detail);
  if (written) return true;
  if (error) {
    const bool opening = detail.step == base::AtomicWriteStep::kCreateTemp;
    *error = (opening ? "failed to open " : "failed writing ") + std::string(name) + ": " + written.message();
  }
  return false;
}

}  // namespace

// Expects records already in preorder and does not check it.
bool WriteHierarchyFiles(const std::filesystem::path& folder, const std::vector<GlobRec>& preorder,
                         const OctreeSummary& s, const BuildOptions& options, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Both limits are tested before the header narrows the node count to 32 bits and the grid to 16.
  if (preorder.size() > UINT32_MAX) return fail("too many octree nodes for hierarchy.bin");
  if (s.grid < of::kMinGridResolution || s.grid > of::kMaxGridResolution) {
    return fail("grid " + std::to_string(s.grid) + " cannot be stored in hierarchy.bin (" +
                std::to_string(of::kMinGridResolution) + " to " + std::to_string(of::kMaxGridResolution) + ")");
  }
  uint64_t stored = 0;
  std::string bytes(of::kHierarchyHeaderSize + of::kNodeRecordSize * preorder.size(), '\0');
  uint8_t* b = reinterpret_cast<uint8_t*>(bytes.data());
  of::StoreHierarchyHeader(b, {of::kHierarchyVersion, static_cast<uint16_t>(s.grid),
                               static_cast<uint32_t>(preorder.size())});
  for (size_t i = 0; i < preorder.size(); ++i) {
    of::StoreNodeRecord(b + of::kHierarchyHeaderSize + of::kNodeRecordSize * i, preorder[i]);
    stored += preorder[i].pointCount;
  }
  if (!WriteOctreeFile(folder, of::kHierarchyName, bytes, error)) return false;
  // Read once so that the metadata and the console line report the same number.
  const uint64_t dropped = DroppedPointCounter().load();
  namespace key = of::key;
  nlohmann::json meta;
  meta[key::kAvailableAttributeMask] = s.attributeMask;
  meta[key::kBlobFile] = of::kBlobName;
  meta[key::kDroppedPointCount] = dropped;
  meta[key::kEngine] = of::kEngineName;
  meta[key::kFormatVersion] = of::kMetadataFormatVersion;
  meta[key::kGridResolution] = s.grid;
  meta[key::kMinSpacing] = s.minSpacing;
  meta[key::kNodeCount] = preorder.size();
  meta[key::kOriginBoundsRecovered] = s.outOfCore && s.boundsRecovered;
  // In-core builds omit this key entirely, so a reader must accept its absence.
  if (s.outOfCore) meta[key::kOutlierPointCount] = s.outlierPointCount;
  meta[key::kPointCount] = stored;
  meta[key::kRootCube] = {{"minX", s.rootCube.minX}, {"minY", s.rootCube.minY}, {"minZ", s.rootCube.minZ},
                          {"size", s.rootCube.size}};
  meta[key::kRootSpacing] = s.rootCube.size / s.grid;
  meta[key::kSceneOrigin] = {{"x", s.origin.x}, {"y", s.origin.y}, {"z", s.origin.z}};
  nlohmann::json files = nlohmann::json::array();
  for (const auto& input : options.inputs) files.push_back(input.filename().string());
  meta[key::kSourceFiles] = files;
  meta[key::kSourcePointCount] = s.sourcePointCount;
  // A file name that is not valid UTF-8 is written with replacement characters.
  const std::string text = meta.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!WriteOctreeFile(folder, of::kMetadataName, text, error)) return false;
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

// Replays a preorder walk from the root "r", where a child's name is its parent's plus the octant
// digit, and requires each record to match the next expected name.
bool WriteHierarchyAndMetadata(const std::filesystem::path& folder, const NodeIndex& index,
                               const OctreeSummary& summary, const BuildOptions& options, std::string* error) {
  std::vector<std::string> stack{"r"};
  size_t at = 0;
  while (!stack.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    // The bounds test comes first, so an empty index reports "r" as missing.
    if (at >= index.size() || index.names[at] != name) {
      if (error) *error = "hierarchy gap: missing node " + name;
      return false;
    }
    const uint8_t mask = index.records[at++].childMask;
    // Pushed from high to low so the lowest octant pops first. Mask 5 at the root pushes r2 then
    // r0, and r0's whole subtree is visited before r2.
    for (int i = 7; i >= 0; --i) {
      if (mask & (1 << i)) stack.push_back(name + static_cast<char>('0' + i));
    }
  }
  // Records left over have no parent mask leading to them: with r and r3 but a root mask of 0, the
  // walk ends at 1 and names r3.
  if (at != index.size()) {
    if (error) *error = "hierarchy gap: node " + index.names[at] + " is not reached from the root";
    return false;
  }
  return WriteHierarchyFiles(folder, index.records, summary, options, error);
}

}  // namespace lumetra::octree
