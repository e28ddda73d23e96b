/*
 * Rewrites the class bytes of an octree's points through a callback that chooses each point's
 * class. PatchClassBytes does the file work: it sorts the nodes by file offset, loads a run of
 * blobs, checks and edits them in memory and writes the run back. PatchOctreeClasses supplies a
 * callback that compares a point's height with the terrain model and counts the outcomes in its
 * context. A batch that fails a check is not written, but earlier batches stay written, so a false
 * return can leave the file partly patched.
 */
#include "pg/ground/class_patch.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <vector>

#include "pg/octree_records.h"

namespace lumetra::pg {

namespace fs = std::filesystem;

// The reader must have been opened on the same folder, since its nodes supply the offsets and
// sizes used on the file.
bool PatchClassBytes(const fs::path& folder, const OctreeReader& reader, const ClassOfPoint& classOf,
                     const std::function<void(float)>& progress, const std::atomic<bool>* cancel,
                     std::string& error) {
  namespace of = octree_file;
  const fs::path path = folder / of::kBlobName;
  // Opening with in and out together keeps the contents and fails if the file does not exist; out
  // alone would empty it.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) {
    error = "cannot open " + path.string() + " for writing";
    return false;
  }
  const auto& nodes = reader.nodes;
  if (nodes.empty()) return true;
  std::vector<size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorts indices, because the reader is const and its nodes need not be in file order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return nodes[a].blobOffset < nodes[b].blobOffset; });
  constexpr uint64_t kBatch = 33554432ull;
  std::vector<uint8_t> buffer;
  size_t done = 0;
  // A node without points has nothing to patch: its blob takes no room in a
  // batch (the reader does not check where such a blob lies, so its size may
  // be anything).
  const auto blobEnd = [&](size_t k) {
    const OctreeNode& n = nodes[order[k]];
    return n.blobOffset + (n.pointCount == 0 ? 0 : n.blobSize);
  };
  for (size_t s = 0; s < order.size();) {
    const uint64_t start = nodes[order[s]].blobOffset;
    uint64_t end = blobEnd(s);
    size_t e = s + 1;
    // The first blob is taken without this test, so one larger than 32 MiB forms its own batch and
    // the loop still advances. Sorting by offset keeps the unsigned subtraction from wrapping.
    while (e < order.size() && blobEnd(e) - start <= kBatch) {
      // An empty node ends where it starts, which can be before the end of an earlier blob, hence
      // the maximum.
      end = std::max(end, blobEnd(e));
      ++e;
    }
    if (cancel && cancel->load()) {
      error = "cancelled: the cloud is partially classified, run it again";
      return false;
    }
    if (end == start) {  // only empty nodes
      // Skipped nodes count as done, so progress still reaches 1.
      done += e - s;
      if (progress) progress(static_cast<float>(done) / static_cast<float>(order.size()));
      s = e;
      continue;
    }
    buffer.resize(static_cast<size_t>(end - start));
    file.seekg(static_cast<std::streamoff>(start));
    file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (static_cast<uint64_t>(file.gcount()) != buffer.size()) {
      error = "short read from octree.bin";
      return false;
    }
    for (size_t k = s; k < e; ++k) {
      const OctreeNode& node = nodes[order[k]];
      // An empty node's offset may lie anywhere, so this must come before a pointer is formed from
      // it.
      if (node.pointCount == 0 || node.blobSize == 0) continue;
      uint8_t* blob = buffer.data() + (node.blobOffset - start);
      of::BlobHeader header;
      // The size test comes first so that the header is read only if it fits. The version is
      // little-endian: bytes 1, 0 mean 1.
      if (node.blobSize < of::kBlobHeaderSize || !of::LoadBlobHeader(blob, header) ||
          static_cast<uint16_t>(blob[4] | (blob[5] << 8)) != of::kBlobVersion) {
        error = "unexpected blob header while patching";
        return false;
      }
      // Each blob's records are laid out by its own mask; the class byte is
      // the last of a record, and a blob without one has none to patch.
      if (!(header.mask & of::kClass)) {
        error = "a node of octree.bin stores no classes (node at offset " + std::to_string(node.blobOffset) + ")";
        return false;
      }
      const uint32_t c = header.pointCount;
      const uint32_t stride = of::PointRecordSize(header.mask);
      // Computed in 64 bits: 2^28 records of 16 bytes would wrap to 0 in 32 bits and pass.
      if (of::kBlobHeaderSize + static_cast<uint64_t>(c) * stride > node.blobSize) {
        error = "unexpected blob header while patching";
        return false;
      }
      for (uint32_t j = 0; j < c; ++j) {
        uint8_t* rec = blob + of::kBlobHeaderSize + static_cast<size_t>(j) * stride;
        float xyz[3];
        // Copied because a record need not be aligned for floats.
        std::memcpy(xyz, rec, 12);
        const int cls = classOf(node, xyz, rec[stride - 1]);
        // The callback must stay within 255: 258 would be stored as 2.
        if (cls >= 0 && rec[stride - 1] != cls) rec[stride - 1] = static_cast<uint8_t>(cls);
      }
    }
    // Also needed because a file stream must be repositioned between reading and writing.
    file.seekp(static_cast<std::streamoff>(start));
    file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (!file.good()) {
      error = "failed writing octree.bin";
      return false;
    }
    done += e - s;
    if (progress) progress(static_cast<float>(done) / static_cast<float>(order.size()));
    s = e;
  }
  // Buffered bytes may reach the disk only now; the destructor would hide a failure.
  file.flush();
  if (!file.good()) {
    error = "failed writing octree.bin";
    return false;
  }
  return true;
}

// The counters are added to, not reset, and count points as they are decided, so after a failure
// they can include points of a batch that was not written.
bool PatchOctreeClasses(const fs::path& folder, const OctreeReader& octree, ClassPatchContext& ctx,
                        const std::function<void(float)>& progress, const std::atomic<bool>* cancel,
                        std::string& error) {
  if (!ctx.dtm) {
    error = "no terrain model to classify against";
    return false;
  }
  const terrain::GroundDtmRaster& dtm = *ctx.dtm;
  const ClassOfPoint classOf = [&](const OctreeNode& node, const float xyz[3], uint8_t current) {
    // Comes before the terrain lookup, so kept points appear in none of the counters.
    if (ctx.keepClasses && current > 1) return -1;
    // Widened before adding: near 500000 a float resolves only about 0.03 m.
    const double x = static_cast<double>(xyz[0]) + node.minX + ctx.origin[0];
    const double y = static_cast<double>(xyz[1]) + node.minY + ctx.origin[1];
    double terrainZ = 0;
    if (!dtm.HeightAt(x, y, terrainZ)) {
      ++ctx.outsidePoints;
      return -1;
    }
    // With groundHeight 0.25 over terrain at 100, a point at 100.25 is still ground and one at
    // 100.26 is not.
    const double above = static_cast<double>(xyz[2]) + node.minZ + ctx.origin[2] - terrainZ;
    const bool ground = above <= ctx.groundHeight;
    ++(ground ? ctx.groundPoints : ctx.otherPoints);
    return ground ? 2 : 1;
  };
  return PatchClassBytes(folder, octree, classOf, progress, cancel, error);
}

}  // namespace lumetra::pg
