/*
 * Opens an octree folder (JSON metadata, a binary hierarchy and one blob file) and hands out the
 * decoded points of its nodes. Open has to succeed first: it range-checks the metadata, lets
 * BuildNodes turn the flat hierarchy records into nodes with cubes and child links, and holds the
 * blob ranges against the blob file's size. After that ReadNode fetches one node through the
 * reader's own stream, while ReadNodes cuts a list into batches, reads them with a stream per
 * thread and calls back in list order on the calling thread. Both routes end in DecodeNodeBlob,
 * which adds the node's cube corner to the stored offsets.
 */
#include "pg/octree_reader.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/json.h"

#include "base/byte_reader.h"
#include "base/worker.h"
#include "pg/octree_records.h"

namespace lumetra::pg {

namespace {

// The environment is read on the first call and the result kept for the life of the process, so a
// later change has no effect. The whole text must be a number from 1 to 60000: "250" gives 250,
// while "250ms", "0" and "60001" give 0, which means no delay.
int DelayMilliseconds() {
  static const int delay = [] {
    const char* text = std::getenv("QV3D_OCTREE_TEST_READ_DELAY_MS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (*end == '\0' && v >= 1 && v <= 60000) ? static_cast<int>(v) : 0;
  }();
  return delay;
}

// Returns false in every case so that a caller can report and leave in one statement; a null error
// just drops the message.
bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// A whole number of the metadata within [lo, hi] (an integral float is taken
// too); out keeps its value when the key is absent.
template <typename T>
bool MetaWhole(const nlohmann::json& meta, const char* key, T lo, T hi, T& out, std::string* error) {
  const auto found = meta.find(key);
  if (found == meta.end()) return true;
  const nlohmann::json& v = *found;
  bool inRange = false;
  T value{};
  // The JSON library keeps unsigned, signed and floating numbers apart, so each kind is read in
  // its own widest type. The std::cmp functions compare across signedness by value: with plain
  // operators a -1 could turn into a huge unsigned number and pass a lower limit of 0.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    inRange = std::cmp_greater_equal(u, lo) && std::cmp_less_equal(u, hi);
    value = static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    inRange = std::cmp_greater_equal(i, lo) && std::cmp_less_equal(i, hi);
    value = static_cast<T>(i);
  } else if (v.is_number_float()) {
    // hi + 1 is exact in double for every limit used here (up to 2^64).
    const double d = v.get<double>();
    inRange = std::isfinite(d) && d == std::trunc(d) && d >= static_cast<double>(lo) &&
              d < static_cast<double>(hi) + 1.0;
    // The cast waits for the range test because converting a double that does not fit the target
    // type is undefined. 48.0 is taken as 48; 48.5 fails the trunc test and is reported as out of
    // range.
    if (inRange) value = static_cast<T>(d);
  } else {
    return Fail(error, std::string("octree_metadata.json: ") + key + " is not a number");
  }
  if (!inRange) {
    return Fail(error, std::string("octree_metadata.json: ") + key + " " + v.dump() + " is out of range (" +
                           std::to_string(lo) + " to " + std::to_string(hi) + ")");
  }
  out = value;
  return true;
}

// A finite number of the metadata (above 0 when positive is set); out keeps its
// value when the key is absent.
bool MetaReal(const nlohmann::json& object, const std::string& name, const char* key, bool positive, double& out,
              std::string* error) {
  // key is what is looked up, name is what the messages show: for the x of the scene origin they
  // are "x" and "sceneOrigin.x".
  const auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_number()) return Fail(error, "octree_metadata.json: " + name + " is not a number");
  const double v = found->get<double>();
  if (!std::isfinite(v) || (positive && !(v > 0))) {
    return Fail(error, "octree_metadata.json: " + name + " " + found->dump() + " is out of range");
  }
  out = v;
  return true;
}

// Either zero is enough. Such a node is skipped by the reads and by Open's range check, so its
// blobOffset may hold anything.
bool Empty(const OctreeNode& node) { return node.pointCount == 0 || node.blobSize == 0; }

// Reads batch positions [p, q) of the list, coalescing neighbouring blobs
// (gaps up to 64 KiB) into one read.
bool ReadCoalescedBatch(const std::vector<OctreeNode>& nodes, const std::vector<int32_t>& list, size_t p, size_t q,
                        std::istream& stream, std::vector<TilePointData>& results, std::vector<uint8_t>& buffer,
                        std::string* error) {
  // results[k - p] belongs to list[k]. Empty nodes keep their default entry, so the caller can
  // still pair every list position with a result.
  results.assign(q - p, TilePointData{});
  size_t i = p;
  while (i < q) {
    const OctreeNode& a = nodes[list[i]];
    if (Empty(a)) {
      ++i;
      continue;
    }
    const uint64_t start = a.blobOffset;
    uint64_t end = start + a.blobSize;
    size_t j = i + 1;
    // Extends the run while the next blob starts at or after the current end and at most 65536
    // bytes behind it. With a blob at 1000 of 500 bytes the end is 1500: one at 2000 joins, one at
    // 70000 starts a new run. A list that is not in offset order, or names a node twice, still
    // reads correctly, just in more runs.
    for (; j < q; ++j) {
      const OctreeNode& b = nodes[list[j]];
      if (Empty(b)) continue;
      if (b.blobOffset < end || b.blobOffset > end + 65536) break;
      end = b.blobOffset + b.blobSize;
    }
    buffer.resize(end - start);
    // The buffer is reused between runs. Once a run has pushed it past 16 MiB, a smaller run asks
    // for the surplus to be released, so one large gap-filled read does not hold its memory for
    // the rest of the batches.
    if (buffer.capacity() > 16777216 && buffer.capacity() > buffer.size()) buffer.shrink_to_fit();
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(start));
    stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(end - start));
    if (!stream || static_cast<uint64_t>(stream.gcount()) != end - start) {
      return Fail(error, "failed reading node blob at offset " + std::to_string(start));
    }
    // Bytes from the gaps between blobs are in the buffer too; each node is found by its offset
    // relative to the start of the run.
    for (size_t k = i; k < j; ++k) {
      const OctreeNode& n = nodes[list[k]];
      if (Empty(n)) continue;
      if (!DecodeNodeBlob(buffer.data() + (n.blobOffset - start), n.blobSize, n, results[k - p], error)) return false;
    }
    i = j;
  }
  return true;
}

}  // namespace

// The point count and the attributes come from the blob's own header, not from the node, which
// supplies just the cube corner. After the header the points follow as records of equal size:
// three 32-bit floats, then the attributes whose mask bit is set, in the order colour, intensity,
// class.
bool DecodeNodeBlob(const uint8_t* bytes, uint64_t length, const OctreeNode& node, TilePointData& out,
                    std::string* error) {
  namespace of = octree_file;
  if (length < of::kBlobHeaderSize) return Fail(error, "node blob too small");
  of::BlobHeader header;
  if (!of::LoadBlobHeader(bytes, header)) return Fail(error, "bad node blob magic");
  const uint64_t c = header.pointCount;
  const bool rgb = header.mask & of::kColour, intensity = header.mask & of::kIntensity,
             cls = header.mask & of::kClass;
  const uint64_t pointSize = of::PointRecordSize(header.mask);
  // c is at most 2^32 and a record at most 17 bytes: no overflow.
  if (length < of::kBlobHeaderSize + c * pointSize) return Fail(error, "node blob payload truncated");
  // The length test comes before these allocations, so a header count larger than the blob can
  // hold does not size them. An attribute missing from the mask leaves its array as it was; the
  // callers in this file pass a fresh out, so there it stays empty.
  out.positions.assign(c * 3, 0.0);
  if (rgb) out.colours.assign(c * 3, 0);
  if (intensity) out.intensities.assign(c, 0);
  if (cls) out.classes.assign(c, 0);
  const uint8_t* p = bytes + of::kBlobHeaderSize;
  for (uint64_t j = 0; j < c; ++j) {
    float xyz[3];
    for (int a = 0; a < 3; ++a) xyz[a] = std::bit_cast<float>(base::LoadLE<uint32_t>(p + 4 * a));
    // The stored floats are offsets from the cube's minimum corner. Adding in double keeps the
    // precision that a float would lose at large coordinates.
    out.positions[3 * j] = node.minX + static_cast<double>(xyz[0]);
    out.positions[3 * j + 1] = node.minY + static_cast<double>(xyz[1]);
    out.positions[3 * j + 2] = node.minZ + static_cast<double>(xyz[2]);
    // q walks the optional bytes behind the 12 bytes of position. With all three attributes the
    // colour is at 12 to 14, the intensity at 15 and the class at 16; without colour the intensity
    // moves up to 12.
    const uint8_t* q = p + 12;
    if (rgb) {
      std::memcpy(&out.colours[3 * j], q, 3);
      q += 3;
    }
    if (intensity) out.intensities[j] = *q++;
    if (cls) out.classes[j] = *q++;
    p += pointSize;
  }
  return true;
}

// Accepts the metadata file, the octree folder itself or the folder that contains it. A failed
// lookup counts as "no such subfolder" instead of throwing, and the result is not checked to
// exist: Open reports that.
std::filesystem::path ResolveOctreeFolder(const std::filesystem::path& path) {
  std::filesystem::path folder = path.filename() == octree_file::kMetadataName ? path.parent_path() : path;
  std::error_code ec;
  if (std::filesystem::is_directory(folder / octree_file::kFolderName, ec)) folder /= octree_file::kFolderName;
  return folder;
}

bool OctreeReader::Open(const std::filesystem::path& folder, std::string* error) {
  namespace of = octree_file;
  // open turns true again only after the last check. blobFileSize_ also stays 0 until then, so
  // after a failed Open ReadNodeFrom refuses any node that has a blob.
  open = false;
  nodes.clear();
  blobFileSize_ = 0;
  blob_.close();
  blob_.clear();
  const std::filesystem::path metaPath = folder / of::kMetadataName;
  std::ifstream metaFile(metaPath);
  if (!metaFile) return Fail(error, "cannot open " + metaPath.string());
  try {
    nlohmann::json meta;
    try {
      metaFile >> meta;
    } catch (const nlohmann::json::parse_error& e) {
      return Fail(error, std::string("octree_metadata.json parse error: ") + e.what());
    }
    if (!meta.is_object()) return Fail(error, "octree_metadata.json is not a JSON object");
    // Every number is range-checked before it is narrowed to its field.
    gridResolution = 48;
    // These defaults stand when a key is absent, because MetaWhole and MetaReal then leave the
    // field alone. Setting them here also keeps values of a previously opened folder from showing
    // through.
    availableAttributeMask = 0;
    pointCount = 0;
    rootSpacing = 0;
    if (!MetaWhole<int32_t>(meta, of::key::kGridResolution, of::kMinGridResolution, of::kMaxGridResolution,
                            gridResolution, error) ||
        !MetaWhole<int32_t>(meta, of::key::kAvailableAttributeMask, 0, of::kPositions | of::kColour |
                            of::kIntensity | of::kClass, availableAttributeMask, error) ||
        !MetaWhole<uint64_t>(meta, of::key::kPointCount, 0, UINT64_MAX, pointCount, error) ||
        !MetaReal(meta, of::key::kRootSpacing, of::key::kRootSpacing, false, rootSpacing, error)) {
      return false;
    }
    std::fill(std::begin(sceneOrigin), std::end(sceneOrigin), 0.0);
    std::fill(std::begin(rootCube), std::end(rootCube), 0.0);
    if (const auto o = meta.find(of::key::kSceneOrigin); o != meta.end()) {
      if (!o->is_object()) return Fail(error, "octree_metadata.json: sceneOrigin is not an object");
      const char* names[3] = {"x", "y", "z"};
      for (int i = 0; i < 3; ++i) {
        if (!MetaReal(*o, std::string("sceneOrigin.") + names[i], names[i], false, sceneOrigin[i], error)) return false;
      }
    }
    if (const auto c = meta.find(of::key::kRootCube); c != meta.end()) {
      if (!c->is_object()) return Fail(error, "octree_metadata.json: rootCube is not an object");
      const char* names[4] = {"minX", "minY", "minZ", "size"};
      // Just the size (i == 3) has to be above 0; the corner may be negative. BuildNodes derives
      // all node cubes from this one.
      for (int i = 0; i < 4; ++i) {
        if (!MetaReal(*c, std::string("rootCube.") + names[i], names[i], i == 3, rootCube[i], error)) return false;
      }
    }
    // The blob file lies in the octree folder itself, whatever the metadata says.
    const std::filesystem::path blobName = meta.value(of::key::kBlobFile, std::string(of::kBlobName));
    // A name with a folder part differs from its own filename(): "a/b.bin" against "b.bin". "."
    // and ".." are equal to theirs, so they need their own tests.
    if (blobName.empty() || blobName != blobName.filename() || blobName == "." || blobName == "..") {
      return Fail(error, "octree_metadata.json: blobFile must name a file in the octree folder");
    }
    blobPath = folder / blobName;
  } catch (const nlohmann::json::exception& e) {
    // A key of the wrong type (a text for a number, a number for an object).
    return Fail(error, std::string("octree_metadata.json holds a value of the wrong type: ") + e.what());
  }
  const std::filesystem::path hierarchyPath = folder / of::kHierarchyName;
  std::ifstream h(hierarchyPath, std::ios::binary);
  if (!h) return Fail(error, "cannot open " + hierarchyPath.string());
  uint8_t headerBytes[of::kHierarchyHeaderSize];
  h.read(reinterpret_cast<char*>(headerBytes), sizeof headerBytes);
  of::HierarchyHeader header;
  // The byte count is tested first, so a file shorter than the header is refused before
  // headerBytes, which is not initialised, is looked at.
  if (h.gcount() != static_cast<std::streamsize>(sizeof headerBytes) || !of::LoadHierarchyHeader(headerBytes, header)) {
    return Fail(error, "bad hierarchy.bin magic");
  }
  if (header.version != of::kHierarchyVersion) {
    return Fail(error, "unsupported octree hierarchy version " + std::to_string(header.version));
  }
  if (header.gridResolution < of::kMinGridResolution) {
    return Fail(error, "hierarchy.bin: gridResolution " + std::to_string(header.gridResolution) + " is out of range");
  }
  gridResolution = header.gridResolution;  // the header's grid replaces the metadata's
  const uint32_t n = header.nodeCount;
  // The record count is checked against the file before anything is sized from it.
  std::error_code ec;
  const uintmax_t fileSize = std::filesystem::file_size(hierarchyPath, ec);
  // The size test must precede the subtraction, which would wrap around for a shorter file. The
  // remaining bytes are divided by the record size and rounded down: room for 10 records refuses a
  // count of 11, while extra bytes at the end are accepted.
  if (ec || fileSize < of::kHierarchyHeaderSize ||
      (fileSize - of::kHierarchyHeaderSize) / of::kNodeRecordSize < n) {
    return Fail(error, "hierarchy.bin truncated");
  }
  std::vector<uint8_t> records(static_cast<size_t>(n) * of::kNodeRecordSize);
  h.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(records.size()));
  if (static_cast<size_t>(h.gcount()) != records.size()) return Fail(error, "hierarchy.bin truncated");
  if (!BuildNodes(records, n, error)) {
    nodes.clear();
    return false;
  }
  // This stream stays open for ReadNode; ReadNodes opens its own from blobPath.
  blob_.open(blobPath, std::ios::binary);
  if (!blob_) return Fail(error, "cannot open " + blobPath.string());
  const uintmax_t blobSize = std::filesystem::file_size(blobPath, ec);
  if (ec) return Fail(error, "cannot open " + blobPath.string());
  // Every blob lies inside the blob file, so no read is sized beyond it.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const OctreeNode& node = nodes[i];
    // Written with a subtraction because blobOffset + blobSize could overflow, and the first test
    // keeps the subtraction from wrapping. In a file of 1000 bytes a blob at 900 may have 100
    // bytes but not 101.
    if (Empty(node) || (node.blobOffset <= blobSize && node.blobSize <= blobSize - node.blobOffset)) continue;
    nodes.clear();
    return Fail(error, "hierarchy.bin damaged: the blob of node " + std::to_string(i) + " (offset " +
                           std::to_string(node.blobOffset) + ", " + std::to_string(node.blobSize) +
                           " bytes) lies beyond the end of " + blobPath.filename().string() + " (" +
                           std::to_string(blobSize) + " bytes)");
  }
  blobFileSize_ = blobSize;
  open = true;
  return true;
}

// The records hold no child links: they lie in depth-first preorder, and the child masks alone
// tell whose child comes next. With a root mask of 5 (octants 0 and 2), record 1 is the child in
// octant 0, its whole subtree follows, and the record after that is the child in octant 2. A
// node's index in nodes equals its record's index.
bool OctreeReader::BuildNodes(const std::vector<uint8_t>& records, uint32_t n, std::string* error) {
  namespace of = octree_file;
  nodes.reserve(n);
  if (n == 0) return true;
  uint32_t consumed = 0;
  // The next record becomes a node with this cube at this level.
  auto take = [&](const double cube[4], int level) {
    const of::NodeRecord r = of::LoadNodeRecord(&records[static_cast<size_t>(consumed) * of::kNodeRecordSize]);
    // A differing level shows that the masks and the records are out of step; going on would give
    // the later nodes wrong cubes and parents.
    if (r.level != level) {
      return Fail(error, "hierarchy.bin damaged: node " + std::to_string(consumed) + " has level " +
                             std::to_string(r.level) + " where the tree puts it at level " + std::to_string(level));
    }
    ++consumed;
    OctreeNode node;
    node.minX = cube[0];
    node.minY = cube[1];
    node.minZ = cube[2];
    node.size = cube[3];
    node.childMask = r.childMask;
    node.depth = r.level;
    node.pointCount = r.pointCount;
    node.blobOffset = r.blobOffset;
    node.blobSize = r.blobSize;
    nodes.push_back(node);
    return true;
  };
  // Preorder walk with an explicit path from the root: each entry is a node
  // and the next octant to look at. Its length is bounded by the level limit.
  struct Step {
    int32_t node;
    int nextOctant;
  };
  std::vector<Step> path;
  if (!take(rootCube, 0)) return false;
  path.push_back({0, 0});
  while (!path.empty()) {
    Step& step = path.back();
    const OctreeNode& parent = nodes[step.node];
    int octant = step.nextOctant;
    while (octant < 8 && !(parent.childMask & (1 << octant))) ++octant;
    if (octant == 8) {
      path.pop_back();
      continue;
    }
    // Stored before the push_back below, which may move the entries of path and leave step
    // dangling.
    step.nextOctant = octant + 1;
    // A child bit with no record left names no node: the child stays -1.
    if (consumed >= n) continue;
    // path holds the chain from the root to the parent, so its length is the child's level: 1 for
    // a child of the root.
    const int level = static_cast<int>(path.size());
    if (level > of::kMaxLevel) {
      return Fail(error, "hierarchy.bin damaged: the tree goes deeper than level " + std::to_string(of::kMaxLevel));
    }
    const double half = parent.size * 0.5;
    // Bits 0, 1 and 2 of the octant pick the upper half in x, y and z. Octant 5 of a cube at (0,
    // 0, 0) with size 8 is the cube at (4, 0, 4) with size 4.
    const double cube[4] = {parent.minX + ((octant & 1) ? half : 0), parent.minY + ((octant & 2) ? half : 0),
                            parent.minZ + ((octant & 4) ? half : 0), half};
    const int32_t child = static_cast<int32_t>(nodes.size());
    const int32_t parentIndex = step.node;
    if (!take(cube, level)) return false;  // may move nodes; parent is not used after this
    nodes[parentIndex].children[octant] = child;
    path.push_back({child, 0});
  }
  // Records left over here were reached by no child bit, as with a root mask of 0 and two records.
  // The opposite case, more child bits than records, is accepted by the walk above.
  if (consumed != n) {
    return Fail(error, "hierarchy DFS mismatch (consumed " + std::to_string(consumed) + " of " + std::to_string(n) + ")");
  }
  return true;
}

// Moves the read position of the shared blob_, so calls on one reader must not overlap.
// ReadNodeFrom with a stream of the caller's own has no such shared state.
bool OctreeReader::ReadNode(int32_t node, TilePointData& out, std::string* error) {
  return ReadNodeFrom(node, out, error, blob_);
}

bool OctreeReader::ReadNodeFrom(int32_t node, TilePointData& out, std::string* error, std::istream& stream) const {
  // out is emptied first, so an empty node gives success with no points and no data of an earlier
  // read is left in it.
  out = TilePointData{};
  if (node < 0 || node >= static_cast<int32_t>(nodes.size())) return Fail(error, "node index out of range");
  const OctreeNode& n = nodes[node];
  if (Empty(n)) return true;
  // The delay applies to this single-node path; ReadNodes does not pass through here.
  if (const int delay = DelayMilliseconds()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  // Open checked every blob against the file; the file may have shrunk since.
  if (n.blobOffset > blobFileSize_ || n.blobSize > blobFileSize_ - n.blobOffset) {
    return Fail(error, "failed reading node blob at offset " + std::to_string(n.blobOffset));
  }
  std::vector<uint8_t> buffer(n.blobSize);
  // A failed read leaves the stream's fail bit set, and seekg does nothing while it is. Without
  // the reset one bad read through blob_ would make all later ones fail.
  stream.clear();
  stream.seekg(static_cast<std::streamoff>(n.blobOffset));
  stream.read(reinterpret_cast<char*>(buffer.data()), n.blobSize);
  if (!stream || stream.gcount() != static_cast<std::streamsize>(n.blobSize)) {
    return Fail(error, "failed reading node blob at offset " + std::to_string(n.blobOffset));
  }
  return DecodeNodeBlob(buffer.data(), n.blobSize, n, out, error);
}

// Calls back for each list position in order, empty nodes and repeats included, whatever the
// thread count. A callback that returns false ends the reading, and that counts as success. On a
// read error some nodes may already have been delivered. A threads value of 0 takes the hardware's
// count; 1 or less than 0 reads on the calling thread.
bool OctreeReader::ReadNodes(const std::vector<int32_t>& list, const OctreeNodeCallback& callback,
                             std::string* error, int32_t threads) const {
  for (int32_t i : list) {
    if (i < 0 || i >= static_cast<int32_t>(nodes.size())) return Fail(error, "node index out of range");
  }
  std::vector<std::pair<size_t, size_t>> batches;
  uint64_t total = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const uint32_t size = nodes[list[i]].blobSize;
    // A batch closes at 4096 entries or before it would pass 8 MiB of blobs; a larger blob gets a
    // batch to itself. Sizes of 5, 4 and 3 MiB give two batches, the first blob alone and the
    // other two together. The new batch's end is provisionally the end of the list, so the last
    // one needs no closing step.
    if (batches.empty() || i - batches.back().first >= 4096 || total + size > 8388608) {
      if (!batches.empty()) batches.back().second = i;
      batches.push_back({i, list.size()});
      total = 0;
    }
    total += size;
  }
  if (threads == 0) threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  // On the calling thread alone: one thread asked, one batch, or no reader
  // thread that the system would start.
  const auto readHere = [&] {
    std::ifstream stream(blobPath, std::ios::binary);
    if (!stream) return Fail(error, "cannot open " + blobPath.string());
    std::vector<TilePointData> results;
    std::vector<uint8_t> buffer;
    for (const auto& [p, q] : batches) {
      if (!ReadCoalescedBatch(nodes, list, p, q, stream, results, buffer, error)) return false;
      for (size_t k = p; k < q; ++k) {
        if (!callback(list[k], results[k - p])) return true;
      }
    }
    return true;
  };
  if (threads < 2 || batches.size() < 2) return readHere();
  // All fields are guarded by mutex. resultReady wakes the calling thread, progress wakes the
  // readers. next is the next batch to take, delivered the number already taken over by the
  // calling thread; ready is keyed by batch because the readers finish out of order.
  struct Shared {
    std::mutex mutex;
    std::condition_variable resultReady, progress;
    size_t next = 0, delivered = 0;
    bool failed = false, stop = false;
    std::string error;
    std::map<size_t, std::vector<TilePointData>> ready;
  } s;
  // Limits how far the readers run ahead of the callback, and with it the decoded points held in
  // memory. Four threads give 8, so batches 0 to 7 may be taken before batch 0 is handed over. The
  // batch being waited for always lies inside the window, so the two sides cannot block each
  // other.
  const size_t window = static_cast<size_t>(threads) + 4;
  auto worker = [&] {
    std::ifstream stream(blobPath, std::ios::binary);
    if (!stream) {
      std::lock_guard lock(s.mutex);
      if (!s.failed) {
        s.failed = true;
        s.error = "cannot open " + blobPath.string();
      }
      s.resultReady.notify_all();
      s.progress.notify_all();
      return;
    }
    std::vector<uint8_t> buffer;
    while (true) {
      size_t b;
      {
        std::unique_lock lock(s.mutex);
        s.progress.wait(lock, [&] {
          return s.stop || s.failed || s.next >= batches.size() || s.next < s.delivered + window;
        });
        if (s.stop || s.failed || s.next >= batches.size()) return;
        b = s.next++;
      }
      std::vector<TilePointData> results;
      std::string message;
      bool ok = false;
      // An exception, such as a failed allocation, is turned into the call's error here instead of
      // leaving the thread's function.
      try {
        ok = ReadCoalescedBatch(nodes, list, batches[b].first, batches[b].second, stream, results, buffer, &message);
      } catch (const std::exception& e) {
        message = e.what();
      }
      {
        std::lock_guard lock(s.mutex);
        if (!ok) {
          // The first failure keeps its message; later ones are dropped.
          if (!s.failed) {
            s.failed = true;
            s.error = message;
          }
        } else {
          s.ready.emplace(b, std::move(results));
        }
      }
      s.resultReady.notify_all();
      if (!ok) {
        // Readers waiting for the window to move must wake up to see failed, or the joins at the
        // end would not return.
        s.progress.notify_all();
        return;
      }
    }
  };
  std::vector<base::Worker> workers(std::min<size_t>(threads, batches.size()));
  // The readers the system starts share every batch; with none the batches are read here.
  if (base::StartEach(workers, "octree reader", [&worker](size_t) { worker(); }) == 0) return readHere();
  bool stopped = false;
  for (size_t b = 0; b < batches.size() && !stopped; ++b) {
    std::vector<TilePointData> results;
    {
      std::unique_lock lock(s.mutex);
      // Waits for batch b itself, not for any finished one, which is what keeps the list order. A
      // failure anywhere ends the delivery, even if b is already there.
      s.resultReady.wait(lock, [&] { return s.failed || s.ready.count(b); });
      if (s.failed) break;
      // The results are moved out under the lock and the callback runs without it, so a slow
      // callback does not hold up the readers. delivered advances first, which lets them take a
      // further batch meanwhile.
      results = std::move(s.ready[b]);
      s.ready.erase(b);
      s.delivered = b + 1;
    }
    s.progress.notify_all();
    for (size_t k = batches[b].first; k < batches[b].second; ++k) {
      if (!callback(list[k], results[k - batches[b].first])) {
        stopped = true;
        break;
      }
    }
  }
  {
    // stop is set under the mutex so that a reader between testing its condition and going to
    // sleep cannot miss the wake-up. The joins must come before the return, because the readers
    // use s, batches and list by reference.
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.progress.notify_all();
  for (base::Worker& w : workers) w.Join();
  // With the readers joined, s can be read without the lock. If the callback asked to stop, a read
  // error in a batch it no longer wanted is ignored.
  if (s.failed && !stopped) return Fail(error, s.error);
  return true;
}

bool OctreeReader::ReadAllNodes(const OctreeNodeCallback& callback, std::string* error, int32_t threads) const {
  std::vector<int32_t> list(nodes.size());
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<int32_t>(i);
  // Offset order puts neighbouring blobs side by side, so ReadCoalescedBatch can join them into
  // few reads. The callback therefore sees nodes in blob file order, not index order; nodes with
  // equal offsets keep their index order.
  std::stable_sort(list.begin(), list.end(),
                   [&](int32_t a, int32_t b) { return nodes[a].blobOffset < nodes[b].blobOffset; });
  return ReadNodes(list, callback, error, threads);
}

}  // namespace lumetra::pg
