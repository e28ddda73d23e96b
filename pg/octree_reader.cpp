#include "pg/octree_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "pg/little_endian.h"

namespace lumetra::pg {

namespace {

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

bool Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

int32_t BuildNodesDepthFirst(const std::vector<uint8_t>& records, uint32_t n, uint32_t& k, const double cube[4],
                             std::vector<OctreeNode>& nodes) {
  if (k >= n) return -1;
  const uint8_t* r = &records[static_cast<size_t>(k) * 24];
  ++k;
  OctreeNode node;
  node.minX = cube[0];
  node.minY = cube[1];
  node.minZ = cube[2];
  node.size = cube[3];
  node.childMask = r[0];
  node.depth = r[1];
  node.pointCount = GetLe32(r + 4);
  node.blobOffset = GetLe64(r + 8);
  node.blobSize = GetLe32(r + 16);
  const int32_t index = static_cast<int32_t>(nodes.size());
  nodes.push_back(node);
  for (int i = 0; i < 8; ++i) {
    if (!(node.childMask & (1 << i))) continue;
    const double h = cube[3] * 0.5;
    const double child[4] = {cube[0] + ((i & 1) ? h : 0), cube[1] + ((i & 2) ? h : 0), cube[2] + ((i & 4) ? h : 0), h};
    const int32_t c = BuildNodesDepthFirst(records, n, k, child, nodes);
    nodes[index].children[i] = c;
  }
  return index;
}

bool Empty(const OctreeNode& node) { return node.pointCount == 0 || node.blobSize == 0; }

// Reads batch positions [p, q) of the list, coalescing neighbouring blobs
// (gaps up to 64 KiB) into one read.
bool ReadCoalescedBatch(const std::vector<OctreeNode>& nodes, const std::vector<int32_t>& list, size_t p, size_t q,
                        std::istream& stream, std::vector<TilePointData>& results, std::vector<uint8_t>& buffer,
                        std::string* error) {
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
    for (; j < q; ++j) {
      const OctreeNode& b = nodes[list[j]];
      if (Empty(b)) continue;
      if (b.blobOffset < end || b.blobOffset > end + 65536) break;
      end = b.blobOffset + b.blobSize;
    }
    buffer.resize(end - start);
    if (buffer.capacity() > 16777216 && buffer.capacity() > buffer.size()) buffer.shrink_to_fit();
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(start));
    stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(end - start));
    if (!stream || static_cast<uint64_t>(stream.gcount()) != end - start) {
      return Fail(error, "failed reading node blob at offset " + std::to_string(start));
    }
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

bool DecodeNodeBlob(const uint8_t* bytes, uint64_t length, const OctreeNode& node, TilePointData& out,
                    std::string* error) {
  if (length < 32) return Fail(error, "node blob too small");
  if (std::memcmp(bytes, "QT1", 4) != 0) return Fail(error, "bad node blob magic");
  const uint64_t c = GetLe32(bytes + 8);
  const uint32_t flags = GetLe32(bytes + 12);
  const bool rgb = flags & 2, intensity = flags & 4, cls = flags & 8;
  const uint64_t pointSize = 12 + (rgb ? 3 : 0) + (intensity ? 1 : 0) + (cls ? 1 : 0);
  if (length < 32 + c * pointSize) return Fail(error, "node blob payload truncated");
  out.positions.assign(c * 3, 0.0);
  if (rgb) out.colours.assign(c * 3, 0);
  if (intensity) out.intensities.assign(c, 0);
  if (cls) out.classes.assign(c, 0);
  const uint8_t* p = bytes + 32;
  for (uint64_t j = 0; j < c; ++j) {
    float xyz[3];
    for (int a = 0; a < 3; ++a) {
      const uint32_t bits = GetLe32(p + 4 * a);
      std::memcpy(&xyz[a], &bits, 4);
    }
    out.positions[3 * j] = node.minX + static_cast<double>(xyz[0]);
    out.positions[3 * j + 1] = node.minY + static_cast<double>(xyz[1]);
    out.positions[3 * j + 2] = node.minZ + static_cast<double>(xyz[2]);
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

bool OctreeReader::Open(const std::filesystem::path& folder, std::string* error) {
  open = false;
  nodes.clear();
  const std::filesystem::path metaPath = folder / "octree_metadata.json";
  std::ifstream metaFile(metaPath);
  if (!metaFile) return Fail(error, "cannot open " + metaPath.string());
  try {
    nlohmann::json meta;
    try {
      metaFile >> meta;
    } catch (const nlohmann::json::parse_error& e) {
      return Fail(error, std::string("octree_metadata.json parse error: ") + e.what());
    }
    gridResolution = meta.value("gridResolution", 48);
    availableAttributeMask = meta.value("availableAttributeMask", 0);
    pointCount = meta.value("pointCount", uint64_t{0});
    rootSpacing = meta.value("rootSpacing", 0.0);
    if (meta.is_object() && meta.contains("sceneOrigin")) {
      const auto& o = meta["sceneOrigin"];
      sceneOrigin[0] = o.value("x", 0.0);
      sceneOrigin[1] = o.value("y", 0.0);
      sceneOrigin[2] = o.value("z", 0.0);
    }
    if (meta.is_object() && meta.contains("rootCube")) {
      const auto& c = meta["rootCube"];
      rootCube[0] = c.value("minX", 0.0);
      rootCube[1] = c.value("minY", 0.0);
      rootCube[2] = c.value("minZ", 0.0);
      rootCube[3] = c.value("size", 0.0);
    }
    blobPath = folder / meta.value("blobFile", std::string("octree.bin"));
  } catch (const nlohmann::json::exception& e) {
    // A key of the wrong type (a text for a number, a number for an object).
    return Fail(error, std::string("octree_metadata.json holds a value of the wrong type: ") + e.what());
  }
  const std::filesystem::path hierarchyPath = folder / "hierarchy.bin";
  std::ifstream h(hierarchyPath, std::ios::binary);
  if (!h) return Fail(error, "cannot open " + hierarchyPath.string());
  uint8_t header[24];
  h.read(reinterpret_cast<char*>(header), 24);
  if (h.gcount() != 24 || std::memcmp(header, "QO1", 4) != 0) return Fail(error, "bad hierarchy.bin magic");
  const uint16_t version = GetLe16(header + 4);
  if (version != 1) return Fail(error, "unsupported octree hierarchy version " + std::to_string(version));
  gridResolution = GetLe16(header + 6);
  const uint32_t n = GetLe32(header + 8);
  // The record count is checked against the file before anything is sized from it.
  std::error_code ec;
  const uintmax_t fileSize = std::filesystem::file_size(hierarchyPath, ec);
  if (ec || fileSize < 24 + static_cast<uintmax_t>(n) * 24) return Fail(error, "hierarchy.bin truncated");
  std::vector<uint8_t> records(static_cast<size_t>(n) * 24);
  h.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(records.size()));
  if (static_cast<size_t>(h.gcount()) != records.size()) return Fail(error, "hierarchy.bin truncated");
  nodes.reserve(n);
  uint32_t consumed = 0;
  // An explicit depth-first walk would avoid deep recursion; the tree has at
  // most 25 levels, so the recursion depth is bounded.
  BuildNodesDepthFirst(records, n, consumed, rootCube, nodes);
  if (consumed != n) {
    return Fail(error, "hierarchy DFS mismatch (consumed " + std::to_string(consumed) + " of " + std::to_string(n) + ")");
  }
  blob_.close();
  blob_.clear();
  blob_.open(blobPath, std::ios::binary);
  if (!blob_) return Fail(error, "cannot open " + blobPath.string());
  open = true;
  return true;
}

bool OctreeReader::ReadNode(int32_t node, TilePointData& out, std::string* error) {
  return ReadNodeFrom(node, out, error, blob_);
}

bool OctreeReader::ReadNodeFrom(int32_t node, TilePointData& out, std::string* error, std::istream& stream) const {
  out = TilePointData{};
  if (node < 0 || node >= static_cast<int32_t>(nodes.size())) return Fail(error, "node index out of range");
  const OctreeNode& n = nodes[node];
  if (Empty(n)) return true;
  if (const int delay = DelayMilliseconds()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  std::vector<uint8_t> buffer(n.blobSize);
  stream.clear();
  stream.seekg(static_cast<std::streamoff>(n.blobOffset));
  stream.read(reinterpret_cast<char*>(buffer.data()), n.blobSize);
  if (!stream || stream.gcount() != static_cast<std::streamsize>(n.blobSize)) {
    return Fail(error, "failed reading node blob at offset " + std::to_string(n.blobOffset));
  }
  return DecodeNodeBlob(buffer.data(), n.blobSize, n, out, error);
}

bool OctreeReader::ReadNodes(const std::vector<int32_t>& list, const OctreeNodeCallback& callback,
                             std::string* error, int32_t threads) const {
  for (int32_t i : list) {
    if (i < 0 || i >= static_cast<int32_t>(nodes.size())) return Fail(error, "node index out of range");
  }
  std::vector<std::pair<size_t, size_t>> batches;
  uint64_t total = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const uint32_t size = nodes[list[i]].blobSize;
    if (batches.empty() || i - batches.back().first >= 4096 || total + size > 8388608) {
      if (!batches.empty()) batches.back().second = i;
      batches.push_back({i, list.size()});
      total = 0;
    }
    total += size;
  }
  if (threads <= 0) threads = std::max(1u, std::thread::hardware_concurrency());
  if (threads < 2 || batches.size() < 2) {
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
  }
  struct Shared {
    std::mutex mutex;
    std::condition_variable resultReady, progress;
    size_t next = 0, delivered = 0;
    bool failed = false, stop = false;
    std::string error;
    std::map<size_t, std::vector<TilePointData>> ready;
  } s;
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
      try {
        ok = ReadCoalescedBatch(nodes, list, batches[b].first, batches[b].second, stream, results, buffer, &message);
      } catch (const std::exception& e) {
        message = e.what();
      }
      {
        std::lock_guard lock(s.mutex);
        if (!ok) {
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
        s.progress.notify_all();
        return;
      }
    }
  };
  std::vector<std::thread> workers;
  for (size_t t = 0; t < std::min<size_t>(threads, batches.size()); ++t) workers.emplace_back(worker);
  bool stopped = false;
  for (size_t b = 0; b < batches.size() && !stopped; ++b) {
    std::vector<TilePointData> results;
    {
      std::unique_lock lock(s.mutex);
      s.resultReady.wait(lock, [&] { return s.failed || s.ready.count(b); });
      if (s.failed) break;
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
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.progress.notify_all();
  for (std::thread& w : workers) w.join();
  if (s.failed && !stopped) return Fail(error, s.error);
  return true;
}

bool OctreeReader::ReadAllNodes(const OctreeNodeCallback& callback, std::string* error, int32_t threads) const {
  std::vector<int32_t> list(nodes.size());
  for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<int32_t>(i);
  std::stable_sort(list.begin(), list.end(),
                   [&](int32_t a, int32_t b) { return nodes[a].blobOffset < nodes[b].blobOffset; });
  return ReadNodes(list, callback, error, threads);
}

}  // namespace lumetra::pg
