#include "tools/trianor/mat_pool.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#include <opencv2/core.hpp>

namespace lumetra::at {

namespace {

// Pooled buffers are whole pages, mapped from the system on their own: one
// given back is gone from the process at once. Taken from the C heap, a
// freed buffer set the heap's own mapping threshold above the pyramids'
// sizes, the next buffers came from the threads' heaps, and those buffers
// once freed stayed there: on three threads the feature stage held 1.9 GB for
// 1.1 GB of pyramids.
constexpr std::size_t kPage = 4096;

std::size_t Rounded(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

void* MapBlock(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void UnmapBlock(void* block, std::size_t size) { ::munmap(block, size); }

class PoolAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    std::size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) total *= static_cast<std::size_t>(sizes[i]);
    if (data || total < kPooledMatBytes)
      return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    if (step) {
      std::size_t s = CV_ELEM_SIZE(type);
      for (int i = dims - 1; i >= 0; --i) {
        step[i] = s;
        s *= static_cast<std::size_t>(sizes[i]);
      }
    }
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = static_cast<uchar*>(Take(total));
    u->size = total;
    return u;
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      Give(u->origdata);
      u->origdata = nullptr;
    }
    delete u;
  }

  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (scopes_++ == 0) {
      previous_ = cv::Mat::getDefaultAllocator();
      cv::Mat::setDefaultAllocator(this);
    }
  }
  void Close() {
    std::vector<std::pair<void*, std::size_t>> release;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--scopes_ > 0) return;
      cv::Mat::setDefaultAllocator(previous_);
      for (auto& [size, free] : free_) release.emplace_back(free.block, size);
      free_.clear();
      state_.freeBytes = 0;
    }
    for (const auto& [block, size] : release) UnmapBlock(block, size);
  }
  MatPoolState State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

 private:
  // A free buffer of the size asked for or the smallest larger one up to a
  // quarter larger; else new memory, for which free buffers go, those given
  // back longest ago first, once keeping them would take the pool past an
  // eighth over the most it has had in use. A much larger buffer is not
  // handed out for a small matrix: the scale pyramid of a slightly larger
  // raster then found its large levels taken by the small levels of its
  // coarser octaves (a quarter of the size and less) and took new memory for
  // all of them (2.1 GB instead of 1.5 GB for two tiles of one photograph).
  // The tiles of one photograph differ by up to a quarter (a margin on one
  // side or two): within an eighth, each image mapped about a gigabyte afresh.
  void* Take(std::size_t bytes) const {
    const std::size_t size = Rounded(bytes);
    std::vector<std::pair<void*, std::size_t>> release;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (const auto it = free_.lower_bound(size); it != free_.end() && it->first <= size + size / 4) {
        void* block = it->second.block;
        const std::size_t capacity = it->first;
        free_.erase(it);
        state_.freeBytes -= capacity;
        Count(block, capacity);
        ++state_.reused;
        return block;
      }
      const std::size_t peak = std::max(state_.peakInUseBytes, state_.inUseBytes + size);
      const std::size_t ceiling = peak + peak / 8;
      while (!free_.empty() && state_.inUseBytes + state_.freeBytes + size > ceiling) {
        auto oldest = free_.begin();
        for (auto it = free_.begin(); it != free_.end(); ++it)
          if (it->second.returned < oldest->second.returned) oldest = it;
        release.emplace_back(oldest->second.block, oldest->first);
        state_.freeBytes -= oldest->first;
        free_.erase(oldest);
      }
      ++state_.fresh;
    }
    for (const auto& [old, oldSize] : release) UnmapBlock(old, oldSize);
    void* block = MapBlock(size);
    std::lock_guard<std::mutex> lock(mutex_);
    Count(block, size);
    return block;
  }
  void Give(void* block) const {
    std::size_t capacity = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = inUse_.find(block);
      capacity = it->second;
      inUse_.erase(it);
      state_.inUseBytes -= capacity;
      if (scopes_ > 0) {
        free_.emplace(capacity, Returned{block, ++returns_});
        state_.freeBytes += capacity;
        return;
      }
    }
    UnmapBlock(block, capacity);
  }
  void Count(void* block, std::size_t capacity) const {
    inUse_.emplace(block, capacity);
    state_.inUseBytes += capacity;
    state_.peakInUseBytes = std::max(state_.peakInUseBytes, state_.inUseBytes);
  }

  struct Returned {
    void* block;
    long long returned;  // order of the returns
  };
  mutable std::mutex mutex_;
  mutable std::multimap<std::size_t, Returned> free_;  // by capacity
  mutable std::unordered_map<void*, std::size_t> inUse_;  // capacity of the buffers handed out
  mutable long long returns_ = 0;
  mutable MatPoolState state_;
  int scopes_ = 0;
  cv::MatAllocator* previous_ = nullptr;
};

// Never destroyed: matrices it handed out may outlive every scope and come
// back to it at any time, also during the program's exit.
PoolAllocator& Pool() {
  static auto* pool = new PoolAllocator();
  return *pool;
}

}  // namespace

MatPoolState CurrentMatPoolState() { return Pool().State(); }

MatPoolScope::MatPoolScope() { Pool().Open(); }

MatPoolScope::~MatPoolScope() { Pool().Close(); }

}  // namespace lumetra::at
