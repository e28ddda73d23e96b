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
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/worker.h"
#include "tools/octor/node_tree.h"

namespace lumetra::octree {

// A stdio stream with a buffer of its own of a megabyte: most blobs are a few
// kilobytes, and glibc keeps a stream's buffer at the block size whatever
// setvbuf is asked without a buffer. The stream is closed before the buffer
// goes.
class StreamBuffer {
 public:
  static constexpr size_t kSize = size_t{1} << 20;
  // Before any input or output on the stream.
  void Attach(std::FILE* stream) {
    bytes_.resize(kSize);
    std::setvbuf(stream, bytes_.data(), _IOFBF, bytes_.size());
  }

 private:
  std::vector<char> bytes_;
};

// A file of this phase opened with its StreamBuffer, closed when it goes.
class BufferedFile {
 public:
  BufferedFile() = default;
  ~BufferedFile() { Close(); }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  bool Open(const std::filesystem::path& path, const char* mode) {
    file_ = std::fopen(path.c_str(), mode);
    if (file_) buffer_.Attach(file_);
    return file_ != nullptr;
  }
  // False when the close found a failed write.
  bool Close() {
    if (!file_) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }
  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

 private:
  StreamBuffer buffer_;  // declared first: it outlives the stream
  std::FILE* file_ = nullptr;
};

// octree.bin and the offset at which the next blob starts.
struct BlobSink {
  StreamBuffer buffer;  // declared before the file: it outlives the stream
  base::AtomicFile file;
  uint64_t offset = 0;
  uint64_t stored = 0;  // points of the blobs written
  uint64_t writtenBehind = 0;  // bytes handed to the disk's write-back so far
  // Writes one blob and records it in the index.
  bool Write(const std::string& name, const uint8_t* bytes, size_t size, uint8_t childMask, uint8_t level,
             uint32_t pointCount, NodeIndex& index, std::string* error);
  // Appends size bytes of the open file source from offset from (blobs that
  // lie one after the other there), copied inside the kernel where it can;
  // Record then indexes each of them in the same order.
  bool CopyFrom(int source, uint64_t from, uint64_t size, const std::filesystem::path& sourcePath,
                std::vector<uint8_t>& buffer, std::string* error);
  void Record(const std::string& name, uint8_t childMask, uint8_t level, uint32_t pointCount, size_t size,
              NodeIndex& index);
};

// A thread that writes full buffers of node files for the thread filling
// them, so that the root pass's main thread only sorts points. At most a few
// buffers wait; the first failure is kept and reported by the writers.
class BackgroundWriter {
 public:
  BackgroundWriter();
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Takes the buffer over and writes its first length bytes; the vector
  // comes back as a recycled buffer of the same size, or empty. Waits while
  // too many buffers are queued.
  void Write(std::FILE* file, const std::filesystem::path& path, std::vector<uint8_t>& bytes, size_t length);
  // Waits until every queued buffer is written; the first failure, if any.
  std::string Drain();

 private:
  struct Job {
    std::FILE* file;
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
    size_t length;
  };
  void Run();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  bool busy_ = false, stop_ = false;
  bool here_ = false;  // no writer thread: each buffer is written by its caller
  std::string failure_;
  base::Worker thread_;
};

// Appends records to one node temporary file through a 32,768-record buffer,
// written on the calling thread or, when given, by a background writer.
class ChildWriter {
 public:
  ChildWriter() = default;
  explicit ChildWriter(BackgroundWriter* background) : background_(background) {}
  ChildWriter(ChildWriter&& other) noexcept
      : background_(other.background_), file_(other.file_), path_(std::move(other.path_)),
        buffer_(std::move(other.buffer_)), used_(other.used_), count_(other.count_) {
    other.file_ = nullptr;
  }
  ChildWriter& operator=(ChildWriter&&) = delete;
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
  BackgroundWriter* background_ = nullptr;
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
  uint64_t heldBudget = 64ull << 20;
  // The nodes that workers finish in memory share this many bytes of point
  // buffers, whatever the worker count: a job waits for its share before it
  // loads its points, and one larger than the whole budget runs alone.
  uint64_t workBudget = 384ull << 20;
  // A part of such a node with at least this many points is finished by a job
  // of its own, so that the workers share a large node instead of one of them
  // finishing it alone while the others wait.
  uint64_t partPoints = 131'072;
};

struct NodeFile {
  std::string name;
  OctreeCube cube;
  int32_t level = 0;
  std::filesystem::path file;
  uint64_t count = 0;
};

// A child of the root as the root pass leaves it: a node file, or a node the
// root pass finished itself with the files of its own children.
struct TopNode {
  NodeFile file;  // when not finished
  bool finished = false;
  NodeBlob blob;
  std::vector<NodeFile> children;
  uint64_t reached = 0;  // points that reached the node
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
bool RunNodePhase(const NodeSettings& settings, const std::vector<TopNode>& rootChildren, int threads,
                  BlobSink& sink, NodeIndex& index, std::string* error);

}  // namespace lumetra::octree
