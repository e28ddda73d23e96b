#include "tools/octor/node_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>

#include "tools/octor/build_options.h"

namespace lumetra::octree {

namespace {

constexpr size_t kBufferRecords = 32'768;

// Where a finished node goes: octree.bin directly, or a job's part file.
using EmitFn = std::function<bool(const std::string& name, const std::vector<uint8_t>& bytes, uint8_t childMask,
                                  uint8_t level, uint32_t pointCount, std::string* error)>;

bool EmitBlob(const NodeBlob& b, const EmitFn& emit, std::string* error) {
  return emit(b.name, b.bytes, b.childMask, b.level, b.pointCount, error);
}

// A node small enough to finish in memory. Its points are sorted down the
// subtree node by node rather than point by point: a node takes the points
// that reach it in file order, keeps the first of each cell and hands the
// others to its children in the same order, which gives every node the same
// points as inserting them one after the other from the top, while only the
// node at hand (its cells, its points) is in use. A node is written as soon as
// it is done, so blobs come out in preorder and the finished columns never
// pile up. The points live in two buffers: a node reads its range of one and
// lays its children's ranges, inside its own, into the other. A point takes
// 17 bytes there, without padding: sorting a node down is mostly moving points.
struct __attribute__((packed)) SubtreeRec {
  float x, y, z;
  uint8_t attributes[5];
};
static_assert(sizeof(SubtreeRec) == 17);

// The two buffers of a subtree and where each point of a node goes. Parts of
// the subtree finished by other jobs share them: their ranges never overlap.
// The memory goes with the last of them, and with it `hold` (the share of
// the node phase's budget it was counted against).
struct SubtreePoints {
  std::vector<SubtreeRec> first;
  std::unique_ptr<SubtreeRec[]> second;
  std::unique_ptr<uint8_t[]> destination;
  std::shared_ptr<void> hold;
  ~SubtreePoints() {
    std::vector<SubtreeRec>().swap(first);
    second.reset();
    destination.reset();
  }
};

// A node of a subtree and its points: [begin, end) of buffer `buffer`.
struct SubtreePart {
  std::string name;
  OctreeCube cube;
  int32_t level = 0;
  size_t begin = 0, end = 0;
  int buffer = 0;
};

// How the large parts of a subtree become jobs of their own: start queues the
// job of a part and names the slot its blobs go to; place puts that slot
// where the part's blobs belong in the preorder of the job at hand.
struct PartHandOff {
  size_t minPoints = 0;
  std::shared_ptr<void> hold;  // what the subtree's points keep while they live
  std::function<size_t(const std::shared_ptr<SubtreePoints>&, const SubtreePart&)> start;
  std::function<void(size_t slot)> place;
};

// The node file's points in file order, with room to sort them down.
std::shared_ptr<SubtreePoints> LoadSubtree(const NodeFile& n, std::string* error) {
  auto points = std::make_shared<SubtreePoints>();
  std::vector<SubtreeRec>& first = points->first;
  first.reserve(static_cast<size_t>(n.count));
  const bool read = ForEachTempRecord(n.file, [&](const RawPoint& p) {
    SubtreeRec r;
    r.x = static_cast<float>(p.x);
    r.y = static_cast<float>(p.y);
    r.z = static_cast<float>(p.z);
    r.attributes[0] = p.red;
    r.attributes[1] = p.green;
    r.attributes[2] = p.blue;
    r.attributes[3] = p.intensity;
    r.attributes[4] = p.classification;
    first.push_back(r);
  });
  if (!read) {
    if (error) *error = SystemFailure("cannot reopen temp file:", n.file);
    return nullptr;
  }
  points->second.reset(new SubtreeRec[first.size()]);
  points->destination.reset(new uint8_t[first.size()]);
  return points;
}

// Finishes the part and the nodes below it; a child with at least
// handOff->minPoints points becomes a job of its own when handOff is given.
bool EmitSubtreePart(const NodeSettings& s, const std::shared_ptr<SubtreePoints>& points, const SubtreePart& top,
                     const EmitFn& emit, const PartHandOff* handOff, std::string* error) {
  // A part, or the slot of a part handed off (placed where it comes in preorder).
  struct Work {
    SubtreePart part;
    int64_t handedTo = -1;
  };
  SubtreeRec* const buffers[2] = {points->first.data(), points->second.get()};
  uint8_t* const destination = points->destination.get();
  const bool dropDuplicates = s.maxLevel < 24;
  const uint32_t g = static_cast<uint32_t>(s.grid);
  const uint32_t cells = CellCount(s.grid);
  // One bitmap of the grid reused by every node, cleared through the keys it took.
  std::vector<uint64_t> bits(cells > 0 && cells <= (1u << 26) ? cells / 64 + 1 : 0, 0);
  std::vector<uint32_t> taken;
  std::vector<Work> stack;
  stack.push_back({top});
  while (!stack.empty()) {
    const Work item = std::move(stack.back());
    stack.pop_back();
    if (item.handedTo >= 0) {
      handOff->place(static_cast<size_t>(item.handedTo));
      continue;
    }
    const SubtreePart& w = item.part;
    const SubtreeRec* in = buffers[w.buffer];
    SubtreeRec* out = buffers[1 - w.buffer];
    TreeNode node;
    node.cube = w.cube;
    node.level = w.level;
    // First where each point goes (kept, dropped or an octant), then the
    // columns at their final size and the children's ranges.
    constexpr uint8_t kKept = 8, kDropped = 9;
    size_t perOctant[8] = {0, 0, 0, 0, 0, 0, 0, 0}, kept = 0;
    const double scale = s.grid / w.cube.size;
    const double half = w.cube.size / 2;
    for (size_t k = w.begin; k < w.end; ++k) {
      const SubtreeRec& r = in[k];
      const double x = r.x, y = r.y, z = r.z;
      const uint32_t key = GridCellKeyScaled(w.cube, g, scale, x, y, z);
      bool fresh;
      if (!bits.empty()) {
        uint64_t& word = bits[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        fresh = !(word & bit);
        if (fresh) {
          word |= bit;
          taken.push_back(key);
        }
      } else {
        fresh = node.cells.Insert(key);
      }
      if (!fresh && w.level >= s.maxLevel && dropDuplicates) {
        DroppedPointCounter().fetch_add(1, std::memory_order_relaxed);
        destination[k] = kDropped;
      } else if (fresh || w.level >= s.maxLevel) {
        destination[k] = kKept;
        ++kept;
      } else {
        const int octant = (x >= w.cube.minX + half ? 1 : 0) | (y >= w.cube.minY + half ? 2 : 0) |
                           (z >= w.cube.minZ + half ? 4 : 0);
        destination[k] = static_cast<uint8_t>(octant);
        ++perOctant[octant];
      }
    }
    for (const uint32_t key : taken) bits[key >> 6] = 0;
    taken.clear();
    node.positions.reserve(3 * kept);
    if (s.hasRgb) node.rgb.reserve(3 * kept);
    if (s.hasIntensity) node.intensity.reserve(kept);
    if (s.hasClass) node.classification.reserve(kept);
    size_t next[8], at = w.begin;
    for (int i = 0; i < 8; ++i) {
      next[i] = at;
      at += perOctant[i];
      if (perOctant[i] > 0) node.childMask |= static_cast<uint8_t>(1 << i);
    }
    for (size_t k = w.begin; k < w.end; ++k) {
      const SubtreeRec& r = in[k];
      const uint8_t d = destination[k];
      if (d < 8) {
        out[next[d]++] = r;
      } else if (d == kKept) {
        RawPoint p;
        p.x = r.x;
        p.y = r.y;
        p.z = r.z;
        p.red = r.attributes[0];
        p.green = r.attributes[1];
        p.blue = r.attributes[2];
        p.intensity = r.attributes[3];
        p.classification = r.attributes[4];
        AppendPoint(node, p, s.hasRgb, s.hasIntensity, s.hasClass);
      }
    }
    const NodeBlob blob = MakeNodeBlob(w.name, node, s.hasRgb, s.hasIntensity, s.hasClass);
    node = TreeNode{};
    if (!EmitBlob(blob, emit, error)) return false;
    at = w.begin;
    size_t begins[8];
    for (int i = 0; i < 8; ++i) {
      begins[i] = at;
      at += perOctant[i];
    }
    // A large child starts on another worker at once; its blobs still come
    // where its subtree belongs.
    for (int i = 7; i >= 0; --i) {
      if (perOctant[i] == 0) continue;
      const SubtreePart child{w.name + static_cast<char>('0' + i), ChildCube(w.cube, i), w.level + 1, begins[i],
                              begins[i] + perOctant[i], 1 - w.buffer};
      if (handOff && perOctant[i] >= handOff->minPoints) {
        stack.push_back({{}, static_cast<int64_t>(handOff->start(points, child))});
      } else {
        stack.push_back({child});
      }
    }
  }
  return true;
}

bool EmitSubtree(const NodeSettings& s, const NodeFile& n, const EmitFn& emit, const PartHandOff* handOff,
                 std::string* error) {
  std::shared_ptr<SubtreePoints> points = LoadSubtree(n, error);
  if (!points) return false;
  if (handOff) points->hold = handOff->hold;
  const SubtreePart top{n.name, n.cube, n.level, 0, points->first.size(), 0};
  return EmitSubtreePart(s, points, top, emit, handOff, error);
}

// One node file: finished in memory (leaf or subtree), or split, in which case
// the children that received points are returned for the caller to process.
bool ProcessNode(const NodeSettings& s, const NodeFile& n, const EmitFn& emit, std::vector<NodeFile>& children,
                 std::string* error, const PartHandOff* handOff = nullptr) {
  children.clear();
  if (n.count == 0) {
    std::error_code ec;
    std::filesystem::remove(n.file, ec);
    return true;
  }
  if (n.level >= s.maxLevel) {
    const NodeBatch batch = BuildLeafFromFile(n.name, n.cube, n.level, n.file, s.grid, s.hasRgb, s.hasIntensity,
                                              s.hasClass);
    if (!batch.error.empty()) {
      if (error) *error = batch.error;
      return false;
    }
    for (const NodeBlob& b : batch.blobs)
      if (!EmitBlob(b, emit, error)) return false;
    return true;
  }
  if (n.count > s.chunk && n.level < 24) {
    NodeBlob blob;
    NodeFile kids[8];
    if (!SplitNodeFile(s, n, blob, kids, error)) return false;
    if (!EmitBlob(blob, emit, error)) return false;
    for (const NodeFile& k : kids)
      if (k.count > 0) children.push_back(k);
    return true;
  }
  return EmitSubtree(s, n, emit, handOff, error);
}

bool ProcessRecursively(const NodeSettings& s, const NodeFile& n, const EmitFn& emit, std::string* error) {
  std::vector<NodeFile> children;
  if (!ProcessNode(s, n, emit, children, error)) return false;
  for (const NodeFile& c : children)
    if (!ProcessRecursively(s, c, emit, error)) return false;
  return true;
}

// ---- the parallel node phase --------------------------------------------------

struct SlotEntry {
  int64_t childSlot = -1;  // a reference to a child job's slot, or a blob:
  std::string name;
  uint8_t childMask = 0, level = 0;
  uint32_t pointCount = 0, size = 0;
};

// A job's finished blobs: held in memory while the phase's budget for waiting
// blobs allows, in its part file beyond (the memory part comes first).
struct NodeSlot {
  std::filesystem::path part;  // empty: everything is in memory
  std::vector<uint8_t> held;
  uint64_t counted = 0;  // bytes of the phase's budget that `held` takes: its capacity
  std::vector<SlotEntry> entries;
  bool done = false;
};


// Bytes of a subtree finished in memory, per point: its points twice (read
// and sorted down) and where each goes.
constexpr uint64_t kInMemoryBytesPerPoint = 2 * sizeof(SubtreeRec) + 1;
// And what a node of the subtree takes beside them: its columns and its blob,
// at most one point per cell of the grid each.
uint64_t InMemoryNodeBytes(int grid) { return 2 * uint64_t{CellCount(grid)} * 17; }

// The budget that the workers' in-memory nodes share.
class WorkBudget {
 public:
  explicit WorkBudget(uint64_t limit) : limit_(std::max<uint64_t>(limit, 1)) {}
  // Waits until the bytes fit beside the ones in use; returns what was taken
  // (the whole budget at most).
  uint64_t Take(uint64_t bytes) {
    bytes = std::min(bytes, limit_);
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return used_ + bytes <= limit_; });
    used_ += bytes;
    return bytes;
  }
  void Give(uint64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      used_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  const uint64_t limit_;
  uint64_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// A share of the work budget, given back when its last holder lets it go.
class BudgetShare {
 public:
  BudgetShare(WorkBudget& budget, uint64_t bytes) : budget_(budget), bytes_(budget.Take(bytes)) {}
  ~BudgetShare() { budget_.Give(bytes_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  WorkBudget& budget_;
  const uint64_t bytes_;
};

// A node file, or a part of a subtree whose points another job loaded.
struct NodeJob {
  NodeFile node;  // of a part: its name, cube, level and point count only
  size_t slot = 0;
  std::shared_ptr<SubtreePoints> points;
  SubtreePart part;
};

struct NodePhase {
  NodeSettings settings;
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<WorkBudget> work;  // before the jobs: queued parts hold shares of it
  std::map<std::string, NodeJob> jobs;   // node files, by node name
  std::map<std::string, NodeJob> parts;  // parts of subtrees in memory, by node name
  size_t outstanding = 0;
  std::deque<NodeSlot> slots;  // references stay valid while slots are added
  std::string firstError;
  std::atomic<uint64_t> indexed{0};
  std::atomic<uint64_t> held{0};
  std::mutex progress;

  size_t AddSlot() {
    std::lock_guard lock(mutex);
    slots.emplace_back();
    return slots.size() - 1;
  }
  // Jobs are taken in the order octree.bin wants them (a node's name sorts
  // before its descendants' and after its earlier siblings' subtrees), so the
  // assembler writes while the workers go on and finished blobs do not pile
  // up waiting for an earlier subtree. Parts come before node files: their
  // points are loaded and counted in the work budget already, and a worker
  // that waits for a share of the budget never keeps them waiting.
  void Push(NodeJob job) {
    std::lock_guard lock(mutex);
    std::map<std::string, NodeJob>& queue = job.points ? parts : jobs;
    queue.emplace(job.node.name, std::move(job));
    ++outstanding;
    changed.notify_all();
  }
  void Fail(const std::string& message) {
    std::lock_guard lock(mutex);
    if (firstError.empty()) firstError = message;
    changed.notify_all();
  }
};

// Makes room for `size` bytes in the slot's memory when the phase's budget
// for waiting blobs has it; the budget counts what the memory takes, its
// capacity, not only the bytes in it.
bool HoldRoom(NodePhase& phase, NodeSlot& slot, size_t size) {
  if (size <= slot.held.capacity()) return true;
  const uint64_t capacity = std::max<uint64_t>(size, 2 * slot.held.capacity());
  const uint64_t more = capacity - slot.counted;
  if (phase.held.fetch_add(more) + more > phase.settings.heldBudget) {
    phase.held.fetch_sub(more);
    return false;
  }
  slot.held.reserve(static_cast<size_t>(capacity));
  const uint64_t taken = slot.held.capacity();
  if (taken != capacity) phase.held.fetch_add(taken - capacity);  // the library may round up
  slot.counted = taken;
  return true;
}

bool RunNodeJob(NodePhase& phase, const NodeJob& job, std::string* error) {
  NodeSlot* slot;
  {
    std::lock_guard lock(phase.mutex);
    slot = &phase.slots[job.slot];
  }
  const std::filesystem::path part = phase.settings.tempFolder / (job.node.name + ".part");
  BufferedFile out;
  uint64_t sum = 0;
  const EmitFn emit = [&](const std::string& name, const std::vector<uint8_t>& bytes, uint8_t mask, uint8_t level,
                          uint32_t count, std::string* e) {
    if (!out && HoldRoom(phase, *slot, slot->held.size() + bytes.size())) {
      slot->held.insert(slot->held.end(), bytes.begin(), bytes.end());
    } else {
      if (!out) {
        if (!out.Open(part, "wb")) {
          if (e) *e = SystemFailure("cannot open", part);
          return false;
        }
        slot->part = part;
      }
      if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) {
        if (e) *e = SystemFailure("failed writing", part);
        return false;
      }
    }
    slot->entries.push_back({-1, name, mask, level, count, static_cast<uint32_t>(bytes.size())});
    sum += count;
    return true;
  };
  // Room for the job's blobs at once (a split keeps at most one point per cell).
  const uint32_t mask = AttributeMask(phase.settings.hasRgb, phase.settings.hasIntensity, phase.settings.hasClass);
  const bool splits = !job.points && job.node.count > phase.settings.chunk && job.node.level < 24 &&
                      job.node.level < phase.settings.maxLevel;
  const uint64_t points = splits ? std::min<uint64_t>(job.node.count, CellCount(phase.settings.grid)) : job.node.count;
  const uint64_t expected = points * pg::octree_file::PointRecordSize(mask) + (uint64_t{1} << 16);
  if (expected <= phase.settings.heldBudget / 4) HoldRoom(phase, *slot, expected);
  std::vector<NodeFile> children;
  // A split streams its file; a node file finished in memory loads its points
  // and holds its share of the budget until the last part of its subtree is
  // done; a part uses the points its subtree loaded.
  PartHandOff handOff;
  if (!splits && !job.points) {
    handOff.hold = std::make_shared<BudgetShare>(
        *phase.work, job.node.count * kInMemoryBytesPerPoint + InMemoryNodeBytes(phase.settings.grid));
  }
  handOff.minPoints = static_cast<size_t>(std::max<uint64_t>(phase.settings.partPoints, 1));
  handOff.start = [&phase](const std::shared_ptr<SubtreePoints>& subtree, const SubtreePart& part) {
    NodeJob child;
    child.node.name = part.name;
    child.node.cube = part.cube;
    child.node.level = part.level;
    child.node.count = part.end - part.begin;
    child.slot = phase.AddSlot();
    child.points = subtree;
    child.part = part;
    const size_t at = child.slot;
    phase.Push(std::move(child));
    return at;
  };
  handOff.place = [slot](size_t child) { slot->entries.push_back({static_cast<int64_t>(child), {}, 0, 0, 0, 0}); };
  bool ok = job.points ? EmitSubtreePart(phase.settings, job.points, job.part, emit, &handOff, error)
                       : ProcessNode(phase.settings, job.node, emit, children, error, &handOff);
  handOff.hold.reset();
  if (!out.Close() && ok) {
    if (error) *error = SystemFailure("failed writing", part);
    ok = false;
  }
  if (!ok) return false;
  for (const NodeFile& c : children) {
    const size_t child = phase.AddSlot();
    slot->entries.push_back({static_cast<int64_t>(child), {}, 0, 0, 0, 0});
    phase.Push({c, child, {}, {}});
  }
  const uint64_t old = phase.indexed.fetch_add(sum);
  std::lock_guard lock(phase.progress);
  PrintProgress("indexing", old + sum + DroppedPointCounter().load(), phase.settings.expectedTotal);
  return true;
}

void NodeWorker(NodePhase& phase) {
  std::unique_lock lock(phase.mutex);
  while (true) {
    phase.changed.wait(lock, [&] { return !phase.parts.empty() || !phase.jobs.empty() || phase.outstanding == 0; });
    std::map<std::string, NodeJob>& queue = phase.parts.empty() ? phase.jobs : phase.parts;
    if (queue.empty()) return;
    NodeJob job = std::move(queue.begin()->second);
    queue.erase(queue.begin());
    const bool skip = !phase.firstError.empty();
    lock.unlock();
    if (!skip) {
      std::string error;
      bool ok = false;
      try {
        ok = RunNodeJob(phase, job, &error);
      } catch (const std::exception& e) {
        error = std::string("indexing task failed: ") + e.what();
      }
      if (!ok) phase.Fail(error);
    }
    job.points.reset();  // the subtree's memory goes with its last part, outside the lock
    lock.lock();
    phase.slots[job.slot].done = true;
    --phase.outstanding;
    phase.changed.notify_all();
  }
}

bool WriteSlot(NodePhase& phase, size_t index, BlobSink& sink, NodeIndex& nodeIndex, std::vector<uint8_t>& buffer,
               std::string* error) {
  NodeSlot* slot;
  {
    std::unique_lock lock(phase.mutex);
    phase.changed.wait(lock, [&] { return phase.slots[index].done || !phase.firstError.empty(); });
    if (!phase.firstError.empty()) {
      if (error) *error = phase.firstError;
      return false;
    }
    slot = &phase.slots[index];
  }
  int in = -1;
  if (!slot->part.empty()) {
    in = ::open(slot->part.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      if (error) *error = SystemFailure("cannot reopen", slot->part);
      return false;
    }
  }
  bool ok = true;
  size_t heldAt = 0;
  uint64_t partAt = 0;
  const std::vector<SlotEntry>& entries = slot->entries;
  for (size_t i = 0; i < entries.size() && ok;) {
    const SlotEntry& e = entries[i];
    if (e.childSlot >= 0) {
      ok = WriteSlot(phase, static_cast<size_t>(e.childSlot), sink, nodeIndex, buffer, error);
      ++i;
    } else if (heldAt + e.size <= slot->held.size()) {
      ok = sink.Write(e.name, slot->held.data() + heldAt, e.size, e.childMask, e.level, e.pointCount, nodeIndex, error);
      heldAt += e.size;
      ++i;
    } else {
      // The blobs of the part file lie in it one after the other as they do
      // in octree.bin: copied in one go, their records after.
      size_t end = i;
      uint64_t run = 0;
      while (end < entries.size() && entries[end].childSlot < 0) run += entries[end++].size;
      ok = in >= 0 && sink.CopyFrom(in, partAt, run, slot->part, buffer, error);
      if (in < 0 && error) *error = "short read from " + slot->part.string();
      partAt += run;
      for (; ok && i < end; ++i) {
        sink.Record(entries[i].name, entries[i].childMask, entries[i].level, entries[i].pointCount, entries[i].size,
                    nodeIndex);
      }
    }
  }
  if (in >= 0) ::close(in);
  std::error_code ec;
  if (ok && !slot->part.empty()) std::filesystem::remove(slot->part, ec);
  phase.held.fetch_sub(slot->counted);
  slot->counted = 0;
  std::vector<uint8_t>().swap(slot->held);
  slot->entries.clear();
  slot->entries.shrink_to_fit();
  return ok;
}

}  // namespace

bool BlobSink::Write(const std::string& name, const uint8_t* bytes, size_t size, uint8_t childMask, uint8_t level,
                     uint32_t pointCount, NodeIndex& index, std::string* error) {
  if (base::Status s = file.Write(bytes, size); !s) {
    if (error) *error = "failed writing node blob into octree.bin for " + name + ": " + s.message();
    return false;
  }
  Record(name, childMask, level, pointCount, size, index);
  return true;
}

bool BlobSink::CopyFrom(int source, uint64_t from, uint64_t size, const std::filesystem::path& sourcePath,
                        std::vector<uint8_t>& buffer, std::string* error) {
  std::FILE* out = file.stream();
  if (!out || std::fflush(out) != 0) {
    if (error) *error = out ? SystemFailure("failed writing node blobs into", "octree.bin") : "octree.bin is not open";
    return false;
  }
  const int target = ::fileno(out);
  off_t at = static_cast<off_t>(from);
  uint64_t left = size;
  bool inKernel = true;
  while (left > 0) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(left, uint64_t{1} << 30));
    ssize_t n;
    if (inKernel) {
      n = ::copy_file_range(source, &at, target, nullptr, step, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        inKernel = false;  // a file system or kernel without it: through memory
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
    } else {
      buffer.resize(std::min<size_t>(step, size_t{8} << 20));
      n = ::pread(source, buffer.data(), buffer.size(), at);
      if (n < 0 && errno == EINTR) continue;
      for (ssize_t put = 0; n > 0 && put < n;) {
        const ssize_t w = ::write(target, buffer.data() + put, static_cast<size_t>(n - put));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          if (error) *error = SystemFailure("failed writing node blobs into octree.bin from", sourcePath);
          return false;
        }
        put += w;
      }
      if (n > 0) at += n;
    }
    if (n <= 0) {
      if (error) *error = n == 0 ? "short read from " + sourcePath.string()
                                 : SystemFailure("failed copying node blobs from", sourcePath);
      return false;
    }
    left -= static_cast<uint64_t>(n);
  }
  // The stream goes on where the copy ended.
  if (::fseeko(out, static_cast<off_t>(offset + size), SEEK_SET) != 0) {
    if (error) *error = SystemFailure("failed writing node blobs into", "octree.bin");
    return false;
  }
  return true;
}

void BlobSink::Record(const std::string& name, uint8_t childMask, uint8_t level, uint32_t pointCount, size_t size,
                      NodeIndex& index) {
  index.Add(name, GlobRec{childMask, level, pointCount, offset, static_cast<uint32_t>(size)});
  offset += size;
  stored += pointCount;
  // The disk starts on what is written while the build goes on, so the sync
  // of the finished file at the end has little left to do.
  constexpr uint64_t kWriteBehind = 64ull << 20;
  if (offset - writtenBehind >= kWriteBehind && file.stream() && std::fflush(file.stream()) == 0) {
    ::sync_file_range(::fileno(file.stream()), static_cast<off_t>(writtenBehind),
                      static_cast<off_t>(offset - writtenBehind), SYNC_FILE_RANGE_WRITE);
    writtenBehind = offset;
  }
}

// Without its thread (the system refused it) every buffer is written at once by its caller.
BackgroundWriter::BackgroundWriter() { here_ = !thread_.Start("file writer", [this] { Run(); }); }

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.Join();
}

void BackgroundWriter::Write(std::FILE* file, const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                             size_t length) {
  constexpr size_t kMaxQueued = 16;
  std::unique_lock lock(mutex_);
  if (here_) {
    if (failure_.empty() && std::fwrite(bytes.data(), 1, length, file) != length)
      failure_ = "failed writing " + path.string();
    return;
  }
  changed_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
  const size_t size = bytes.size();
  queue_.push_back({file, path, std::move(bytes), length});
  bytes = std::vector<uint8_t>();
  for (size_t i = 0; i < spare_.size(); ++i) {
    if (spare_[i].size() != size) continue;
    bytes = std::move(spare_[i]);
    spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  changed_.notify_all();
}

std::string BackgroundWriter::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  return failure_;
}

void BackgroundWriter::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const bool skip = !failure_.empty();
    lock.unlock();
    const bool ok = skip || std::fwrite(job.bytes.data(), 1, job.length, job.file) == job.length;
    const std::string why = ok ? std::string() : SystemFailure("failed writing", job.path);
    lock.lock();
    if (!ok && failure_.empty()) failure_ = why;
    if (spare_.size() < 4) spare_.push_back(std::move(job.bytes));
    busy_ = false;
    changed_.notify_all();
  }
}

ChildWriter::~ChildWriter() {
  if (file_ && background_) background_->Drain();  // nothing may still write into it
  if (file_) std::fclose(file_);
}

bool ChildWriter::Append(const std::filesystem::path& path, const uint8_t* record, std::string* error) {
  if (!file_) {
    if (!path_.empty()) {
      if (error) *error = "failed writing " + path_.string();
      return false;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      if (error) *error = SystemFailure("cannot open temp child:", path);
      return false;
    }
    path_ = path;
    buffer_.resize(kBufferRecords * kTempRecordSize);
    used_ = 0;
  }
  std::memcpy(buffer_.data() + used_, record, kTempRecordSize);
  used_ += kTempRecordSize;
  ++count_;
  if (used_ == buffer_.size()) return Flush(error);
  return true;
}

bool ChildWriter::Append(const std::filesystem::path& path, const RawPoint& p, std::string* error) {
  uint8_t r[kTempRecordSize];
  const float xyz[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
  std::memcpy(r, xyz, 12);  // read back by this program on this machine
  r[12] = p.red;
  r[13] = p.green;
  r[14] = p.blue;
  r[15] = p.intensity;
  r[16] = p.classification;
  return Append(path, r, error);
}

bool ChildWriter::Flush(std::string* error) {
  if (background_ && used_ > 0) {
    const size_t size = buffer_.size();
    background_->Write(file_, path_, buffer_, used_);
    if (buffer_.size() != size) buffer_.resize(size);
    used_ = 0;
    return true;
  }
  if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
    if (error) *error = SystemFailure("failed writing", path_);
    return false;
  }
  used_ = 0;
  return true;
}

bool ChildWriter::Close(std::string* error) {
  if (!file_) return true;
  bool ok = Flush(error);
  if (ok && background_) {
    if (const std::string failure = background_->Drain(); !failure.empty()) {
      if (error) *error = failure;
      ok = false;
    }
  }
  if (std::fclose(file_) != 0 && ok) {
    if (error) *error = SystemFailure("failed writing", path_);
    ok = false;
  }
  file_ = nullptr;
  std::vector<uint8_t>().swap(buffer_);
  return ok;
}

bool SplitNodeFile(const NodeSettings& s, const NodeFile& n, NodeBlob& blob, NodeFile children[8],
                   std::string* error) {
  TreeNode node;
  node.cube = n.cube;
  node.level = n.level;
  ChildWriter writers[8];
  std::string failure;
  const double half = n.cube.size / 2;
  const uint32_t cells = CellCount(s.grid);
  const uint32_t g = static_cast<uint32_t>(s.grid);
  const double scale = s.grid / n.cube.size;
  std::filesystem::path paths[8];
  for (int i = 0; i < 8; ++i) paths[i] = s.tempFolder / (n.name + static_cast<char>('0' + i) + ".tmp");
  // A child file that cannot be written ends the split and leaves the node's
  // file in place.
  const bool read = ForEachTempRecord(n.file, [&](const RawPoint& p) {
    if (node.cells.Insert(GridCellKeyScaled(n.cube, g, scale, p.x, p.y, p.z), cells)) {
      AppendPoint(node, p, s.hasRgb, s.hasIntensity, s.hasClass);
      return true;
    }
    const int octant = (p.x >= n.cube.minX + half ? 1 : 0) | (p.y >= n.cube.minY + half ? 2 : 0) |
                       (p.z >= n.cube.minZ + half ? 4 : 0);
    node.childMask |= static_cast<uint8_t>(1 << octant);
    return writers[octant].Append(paths[octant], p, &failure);
  });
  if (!read) {
    if (error) *error = SystemFailure("cannot reopen temp file:", n.file);
    return false;
  }
  if (!failure.empty()) {
    if (error) *error = failure;
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    children[i] = NodeFile{};
    if (!writers[i].open()) continue;
    if (!writers[i].Close(error)) return false;
    children[i] = {n.name + static_cast<char>('0' + i), ChildCube(n.cube, i), n.level + 1, writers[i].path(),
                   writers[i].count()};
  }
  blob = MakeNodeBlob(n.name, node, s.hasRgb, s.hasIntensity, s.hasClass);
  return true;
}

bool RunNodePhase(const NodeSettings& settings, const std::vector<NodeFile>& rootChildren, int threads,
                  BlobSink& sink, NodeIndex& index, std::string* error) {
  std::vector<TopNode> top;
  for (const NodeFile& c : rootChildren) {
    top.emplace_back();
    top.back().file = c;
    top.back().reached = c.count;
  }
  return RunNodePhase(settings, top, threads, sink, index, error);
}

bool RunNodePhase(const NodeSettings& settings, const std::vector<TopNode>& rootChildren, int threads,
                  BlobSink& sink, NodeIndex& index, std::string* error) {
  if (threads < 2) {
    const EmitFn emit = [&](const std::string& name, const std::vector<uint8_t>& bytes, uint8_t mask, uint8_t level,
                            uint32_t count, std::string* e) {
      if (!sink.Write(name, bytes.data(), bytes.size(), mask, level, count, index, e)) return false;
      PrintProgress("indexing", sink.stored + DroppedPointCounter().load(), settings.expectedTotal);
      return true;
    };
    for (const TopNode& c : rootChildren) {
      try {
        if (!c.finished) {
          if (!ProcessRecursively(settings, c.file, emit, error)) return false;
          continue;
        }
        if (!EmitBlob(c.blob, emit, error)) return false;
        for (const NodeFile& k : c.children)
          if (!ProcessRecursively(settings, k, emit, error)) return false;
      } catch (const std::exception& e) {
        if (error) *error = std::string("indexing task failed: ") + e.what();
        return false;
      }
    }
    return true;
  }
  NodePhase phase;
  phase.settings = settings;
  phase.work = std::make_unique<WorkBudget>(settings.workBudget);
  std::vector<size_t> top;
  for (const TopNode& c : rootChildren) {
    if (!c.finished) {
      if (c.file.count == 0) continue;
      const size_t slot = phase.AddSlot();
      top.push_back(slot);
      phase.Push({c.file, slot, {}, {}});
      continue;
    }
    // A node the root pass finished: its slot holds its blob and refers to
    // its children's jobs; it is done from the start.
    const size_t slot = phase.AddSlot();
    top.push_back(slot);
    NodeSlot& s = phase.slots[slot];  // no worker runs yet
    s.held = c.blob.bytes;
    s.counted = s.held.capacity();
    phase.held += s.counted;
    s.entries.push_back({-1, c.blob.name, c.blob.childMask, c.blob.level, c.blob.pointCount,
                         static_cast<uint32_t>(c.blob.bytes.size())});
    phase.indexed += c.blob.pointCount;
    for (const NodeFile& k : c.children) {
      const size_t child = phase.AddSlot();
      phase.slots[slot].entries.push_back({static_cast<int64_t>(child), {}, 0, 0, 0, 0});
      phase.Push({k, child, {}, {}});
    }
    phase.slots[slot].done = true;
  }
  std::vector<base::Worker> workers(static_cast<size_t>(std::max(0, threads)));
  if (base::StartEach(workers, "node writer", [&phase](size_t) { NodeWorker(phase); }) == 0 && !workers.empty())
    phase.Fail(base::kNoWorkerThread);
  std::vector<uint8_t> buffer;
  for (const size_t slot : top) {
    std::string failure;
    if (!WriteSlot(phase, slot, sink, index, buffer, &failure)) {
      phase.Fail(failure);
      break;
    }
  }
  for (base::Worker& w : workers) w.Join();
  if (!phase.firstError.empty()) {
    if (error) *error = phase.firstError;
    return false;
  }
  PrintProgress("indexing", sink.stored + DroppedPointCounter().load(), settings.expectedTotal);
  return true;
}

}  // namespace lumetra::octree
