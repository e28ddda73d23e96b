#include "tools/densor/build/depth_map_cache.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

namespace lumetra::dense {

DepthMapCache::DepthMapCache(std::filesystem::path folder, size_t capacity)
    : folder_(std::move(folder)), capacity_(std::max<size_t>(capacity, 1)) {}

std::shared_ptr<const DepthMap> DepthMapCache::Get(int image) {
  std::promise<std::shared_ptr<const DepthMap>> reading;
  Shared cached;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = maps_.find(image);
    if (it != maps_.end()) {
      it->second.lastUse = ++clock_;
      cached = it->second.map;
    } else {
      maps_[image] = Entry{reading.get_future().share(), ++clock_};
      ++reads_;
      // The least recently asked for go first; the image being read stays.
      while (maps_.size() > capacity_) {
        auto oldest = maps_.end();
        for (auto e = maps_.begin(); e != maps_.end(); ++e) {
          if (e->first != image && (oldest == maps_.end() || e->second.lastUse < oldest->second.lastUse)) oldest = e;
        }
        if (oldest == maps_.end()) break;
        maps_.erase(oldest);
      }
    }
  }
  // A map read before, or the read another worker has under way.
  if (cached.valid()) return cached.get();
  // Read outside the lock, so that workers read different maps at once; a
  // worker asking for this image meanwhile waits on the same result.
  std::shared_ptr<const DepthMap> map;
  try {
    const std::filesystem::path path = folder_ / (std::to_string(image) + ".lmdm");
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      if (std::optional<DepthMap> read = ReadDepthMap(path)) map = std::make_shared<const DepthMap>(std::move(*read));
    }
  } catch (const std::exception&) {
    map.reset();  // not enough memory for the map: the image counts as without one
  }
  reading.set_value(map);
  return map;
}

int64_t DepthMapCache::Reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

}  // namespace lumetra::dense
