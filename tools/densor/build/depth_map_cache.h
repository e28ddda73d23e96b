#pragma once
// The depth maps the fusion reads, shared by its workers: each map file is
// read once while it is cached (a worker asking for a map another worker is
// reading waits for that read), an image without a readable map is
// remembered as such, and at most `capacity` images are kept, the least
// recently asked for going first. A worker that still holds an evicted map
// keeps it alive until it lets it go.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "tools/densor/matching/depth_map.h"

namespace lumetra::dense {

class DepthMapCache {
 public:
  DepthMapCache(std::filesystem::path folder, size_t capacity);

  // The map of the image (the folder's "<image>.lmdm"), empty when the image
  // has no readable map; safe to call from any thread.
  std::shared_ptr<const DepthMap> Get(int image);

  // Images whose map file was looked for in the folder so far.
  int64_t Reads() const;

 private:
  using Shared = std::shared_future<std::shared_ptr<const DepthMap>>;
  struct Entry {
    Shared map;
    int64_t lastUse = 0;
  };
  std::filesystem::path folder_;
  size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<int, Entry> maps_;
  int64_t clock_ = 0;
  int64_t reads_ = 0;
};

}  // namespace lumetra::dense
