#include "app/dense/node_cache.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "app/foundation/log.h"

namespace lumetra {

NodeCache::~NodeCache() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  wake.notify_all();
  if (loader.joinable()) loader.join();
}

bool NodeCache::Open(const std::filesystem::path& folder, std::string* error) {
  if (reader.open || loader.joinable()) {
    if (error) *error = "the node cache is already open";
    return false;
  }
  std::string why;
  if (!reader.Open(folder, &why)) {
    if (error) *error = why;
    reader = pg::OctreeReader();
    return false;
  }
  originX = reader.sceneOrigin[0];
  originY = reader.sceneOrigin[1];
  originZ = reader.sceneOrigin[2];
  loader = std::thread(&NodeCache::Load, this, folder);
  return true;
}

double NodeCache::NodeSpacing(int32_t node) const {
  if (!reader.open || node < 0 || node >= static_cast<int32_t>(reader.nodes.size())) return 0;
  return reader.rootSpacing / std::ldexp(1.0, reader.nodes[static_cast<size_t>(node)].depth);
}

std::vector<int32_t> NodeCache::SelectNodes(double xmin, double ymin, double xmax, double ymax, double spacing,
                                            uint64_t pointBudget) const {
  std::vector<int32_t> chosen;
  if (!reader.open || reader.nodes.empty()) return chosen;
  xmin -= originX, xmax -= originX, ymin -= originY, ymax -= originY;
  using Entry = std::pair<double, int32_t>;  // cube size, index: the largest first
  std::priority_queue<Entry> open;
  open.push({reader.nodes[0].size, 0});
  uint64_t total = 0;
  while (!open.empty()) {
    const int32_t index = open.top().second;
    open.pop();
    const pg::OctreeNode& n = reader.nodes[static_cast<size_t>(index)];
    if (n.minX > xmax || n.minX + n.size < xmin || n.minY > ymax || n.minY + n.size < ymin) continue;
    if (total + n.pointCount > pointBudget && !chosen.empty()) break;
    chosen.push_back(index);
    total += n.pointCount;
    if (spacing < NodeSpacing(index))
      for (const int32_t child : n.children)
        if (child >= 0 && child < static_cast<int32_t>(reader.nodes.size()))
          open.push({reader.nodes[static_cast<size_t>(child)].size, child});
  }
  return chosen;
}

void NodeCache::Request(const std::vector<int32_t>& nodes) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.clear();
    queued.clear();
    for (const int32_t n : nodes)
      if (!loaded.count(n) && queued.insert(n).second) queue.push_back(n);
  }
  wake.notify_one();
}

std::shared_ptr<const NodePoints> NodeCache::Points(int32_t node) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = loaded.find(node);
  if (it == loaded.end()) return nullptr;
  recency.remove(node);
  recency.push_front(node);
  return it->second;
}

void NodeCache::Load(std::filesystem::path folder) {
  pg::OctreeReader own;
  std::string error;
  if (!own.Open(folder, &error)) {
    LogError("dense", "node cache: the octree changed since it was opened: %s", error.c_str());
    return;
  }
  bool reported = false;  // one line for a damaged file, not one per node
  for (;;) {
    int32_t index = -1;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stop || !queue.empty(); });
      if (stop) return;
      index = queue.front();
      queue.pop_front();
      queued.erase(index);
      if (loaded.count(index)) continue;
    }
    auto points = std::make_shared<NodePoints>();
    pg::TilePointData data;
    const bool read = own.ReadNode(index, data, &error);
    if (!read && !reported) {
      reported = true;
      LogError("dense", "node cache: node %d not shown: %s", static_cast<int>(index), error.c_str());
    }
    if (read) {
      const size_t count = data.positions.size() / 3;
      points->xyz.assign(data.positions.begin(), data.positions.end());
      if (data.colours.size() == 3 * count)
        points->rgb = data.colours;
      else
        points->rgb.assign(3 * count, 128);
      if (data.classes.size() == count) points->classes = data.classes;
      if ((own.availableAttributeMask & 4) && data.intensities.size() == count && count > 0) {
        points->confidence = data.intensities;
        const int top = *std::max_element(points->confidence.begin(), points->confidence.end());
        int seen = maxConfidence.load();
        while (top > seen && !maxConfidence.compare_exchange_weak(seen, top)) {
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    const auto old = loaded.find(index);
    if (old != loaded.end()) loadedPoints -= old->second->Count();
    loadedPoints += points->Count();
    loaded[index] = std::move(points);
    recency.push_front(index);
    while (loadedPoints > budget && recency.size() > 1) {
      const int32_t last = recency.back();
      recency.pop_back();
      const auto it = loaded.find(last);
      if (it != loaded.end()) {
        loadedPoints -= it->second->Count();
        loaded.erase(it);
      }
    }
  }
}

}  // namespace lumetra
