#pragma once
// The node files of the out-of-core build and the way their nodes reach
// octree.bin: the 17-byte temporary records, the writers that spill them, the
// split of a node file that is too large to finish in memory, and the node
// phase. With several threads, node jobs run on workers and each writes its
// blobs into a part file of its own; the build's main thread copies the
// finished part files into octree.bin in depth-first order, so the blob order
// never depends on thread timing. With one thread the same order comes from a
// plain recursion.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "tools/octor/node_tree.h"

namespace lumetra::octree {

// octree.bin and the offset at which the next blob starts.
struct BlobSink {
  base::AtomicFile file;
  uint64_t offset = 0;
  uint64_t stored = 0;  // points of the blobs written
  uint64_t writtenBehind = 0;  // bytes handed to the disk's write-back so far
  // Writes one blob and records it in the index.
  bool Write(const std::string& name, const uint8_t* bytes, size_t size, uint8_t childMask, uint8_t level,
             uint32_t pointCount, NodeIndex& index, std::string* error);
};

// Appends records to one node temporary file through a 32,768-record buffer.
class ChildWriter {
 public:
  ~ChildWriter();
  bool Append(const std::filesystem::path& path, const RawPoint& scenePoint, std::string* error);
  bool Append(const std::filesystem::path& path, const uint8_t* record, std::string* error);
  // Writes what is buffered and closes; false with "failed writing <path>".
  bool Close(std::string* error);
  bool open() const { return file_ != nullptr || !path_.empty(); }
  uint64_t count() const { return count_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool Flush(std::string* error);
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t count_ = 0;
};

// What every node task needs to know about the build.
struct NodeSettings {
  std::filesystem::path tempFolder;
  int grid = 48;
  int maxLevel = 24;
  bool hasRgb = false, hasIntensity = false, hasClass = false;
  uint64_t chunk = 3'000'000;
  uint64_t expectedTotal = 0;  // for the progress line
  // Finished blobs of several workers wait in memory up to this many bytes
  // for their turn in octree.bin, in part files beyond.
  uint64_t heldBudget = 256ull << 20;
};

struct NodeFile {
  std::string name;
  OctreeCube cube;
  int32_t level = 0;
  std::filesystem::path file;
  uint64_t count = 0;
};

// Streams a node file once: the node keeps one point per grid cell, the rest
// goes to its children's files. The input file is deleted once read.
bool SplitNodeFile(const NodeSettings& s, const NodeFile& node, NodeBlob& blob, NodeFile children[8],
                   std::string* error);

// The node phase over the root's children: one thread runs the recursion on
// the calling thread, more run the job queue on workers with the calling
// thread assembling octree.bin.
bool RunNodePhase(const NodeSettings& settings, const std::vector<NodeFile>& rootChildren, int threads,
                  BlobSink& sink, NodeIndex& index, std::string* error);

}  // namespace lumetra::octree
