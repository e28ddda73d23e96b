/*
 * Chooses octree nodes for a view and loads their points on a background thread. Open reads the
 * node table and starts Load, which opens a second reader of its own. A caller typically passes
 * the result of SelectNodes to Request and then polls Points, which returns null until the node
 * has arrived. The mutex guards the queue, the loaded nodes, their recency and the point total,
 * while the node table is read without it.
 */
#include "app/dense/node_cache.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "app/foundation/log.h"
#include "app/platform/frame_wake.h"

namespace lumetra {

NodeCache::~NodeCache() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the lock so that the loader cannot test the condition, miss the notification and
    // then sleep for good.
    stop = true;
  }
  wake.notify_all();
  // The loader uses the members, so it has to end before they are destroyed.
  if (loader.Running()) loader.Join();
}

bool NodeCache::Open(const std::filesystem::path& folder, std::string* error) {
  if (reader.open || loader.Running()) {
    if (error) *error = "the node cache is already open";
    return false;
  }
  std::string why;
  if (!reader.Open(folder, &why)) {
    if (error) *error = why;
    // A fresh reader counts as not open, so the accessors report nothing and Open may be tried
    // again.
    reader = pg::OctreeReader();
    return false;
  }
  originX = reader.sceneOrigin[0];
  originY = reader.sceneOrigin[1];
  originZ = reader.sceneOrigin[2];
  // The first three values of rootCube are its lowest corner in the local frame, the fourth its
  // edge length.
  for (int k = 0; k < 3; ++k) {
    boxMin[k] = reader.sceneOrigin[k] + reader.rootCube[k];
    boxMax[k] = boxMin[k] + reader.rootCube[3];
  }
  if (const lumetra::base::Status started = loader.Start("node loader", [this, folder] { Load(folder); }); !started) {
    // No loader: the cloud is not opened, the caller says why.
    if (error) *error = started.message();
    reader = pg::OctreeReader();
    return false;
  }
  return true;
}

double NodeCache::NodeSpacing(int32_t node) const {
  if (!reader.open || node < 0 || node >= static_cast<int32_t>(reader.nodes.size())) return 0;
  // The spacing halves with each level: a root spacing of 8 gives 1 at depth 3.
  return reader.rootSpacing / std::ldexp(1.0, reader.nodes[static_cast<size_t>(node)].depth);
}

std::array<int32_t, 8> NodeCache::ChildNodes(int32_t node) const {
  if (!reader.open || node < 0 || node >= static_cast<int32_t>(reader.nodes.size()))
    return {-1, -1, -1, -1, -1, -1, -1, -1};
  return reader.nodes[static_cast<size_t>(node)].children;
}

namespace {

// Whether a polygon and the square [x, x + size] x [y, y + size] overlap, by
// separating axes: exact for a convex polygon, conservative for a concave one.
bool PolygonTouchesSquare(const std::vector<pg::Vec2>& polygon, double x, double y, double size) {
  if (polygon.size() < 3) return true;
  double px0 = polygon[0].x, px1 = px0, py0 = polygon[0].y, py1 = py0;
  for (const pg::Vec2& p : polygon) {
    px0 = std::min(px0, p.x), px1 = std::max(px1, p.x);
    py0 = std::min(py0, p.y), py1 = std::max(py1, p.y);
  }
  // The bounding boxes test the square's own two axes; the loop below tests the normal of each
  // polygon edge.
  if (px0 > x + size || px1 < x || py0 > y + size || py1 < y) return false;
  const pg::Vec2 corners[4] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
  for (size_t i = 0; i < polygon.size(); ++i) {
    const pg::Vec2 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double nx = -(b.y - a.y), ny = b.x - a.x;
    double lo = 1e300, hi = -1e300, clo = 1e300, chi = -1e300;
    for (const pg::Vec2& p : polygon) {
      const double d = p.x * nx + p.y * ny;
      lo = std::min(lo, d), hi = std::max(hi, d);
    }
    for (const pg::Vec2& c : corners) {
      const double d = c.x * nx + c.y * ny;
      clo = std::min(clo, d), chi = std::max(chi, d);
    }
    // A gap along one normal proves them apart. For the triangle (0,0), (4,0), (0,4) and the unit
    // square at (3,3), the boxes overlap, but the slanted edge has normal (-4,-4): the triangle
    // spans -16 to 0, the square -32 to -24.
    if (chi < lo || clo > hi) return false;
  }
  return true;
}

}  // namespace

std::vector<int32_t> NodeCache::SelectNodes(const std::vector<pg::Vec2>& polygon, double spacing,
                                            uint64_t pointBudget) const {
  std::vector<int32_t> chosen;
  if (!reader.open || reader.nodes.empty()) return chosen;
  std::vector<pg::Vec2> local = polygon;
  // Node squares are in the octree's local frame, so the world polygon is moved there once.
  for (pg::Vec2& p : local) p.x -= originX, p.y -= originY;
  using Entry = std::pair<double, int32_t>;  // cube size, index: the largest first
  std::priority_queue<Entry> open;
  open.push({reader.nodes[0].size, 0});
  uint64_t total = 0;
  while (!open.empty()) {
    const int32_t index = open.top().second;
    open.pop();
    const pg::OctreeNode& n = reader.nodes[static_cast<size_t>(index)];
    // Children are pushed only for a node that passes, so a miss drops the whole branch.
    if (!PolygonTouchesSquare(local, n.minX, n.minY, n.size)) continue;
    // The first node is taken even when it alone exceeds the budget, so a view is not left empty.
    // Later, the first node that does not fit ends the selection; smaller ones behind it are not
    // tried, which keeps the order coarse to fine.
    if (total + n.pointCount > pointBudget && !chosen.empty()) break;
    chosen.push_back(index);
    total += n.pointCount;
    // With a wanted spacing of 1, a node of spacing 2 is refined and one of spacing 1 is not.
    if (spacing < NodeSpacing(index))
      for (const int32_t child : n.children)
        if (child >= 0 && child < static_cast<int32_t>(reader.nodes.size()))
          open.push({reader.nodes[static_cast<size_t>(child)].size, child});
  }
  return chosen;
}

std::vector<int32_t> NodeCache::SelectNodes(double xmin, double ymin, double xmax, double ymax, double spacing,
                                            uint64_t pointBudget) const {
  return SelectNodes({{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}}, spacing, pointBudget);
}

void NodeCache::Request(const std::vector<int32_t>& nodes) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Loads wanted by an earlier view are forgotten. A node already being read is no longer in the
    // queue, so it still completes.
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
  // The shared pointer keeps the points alive for the caller even if the loader drops the node
  // afterwards.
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
      // A node requested again while it was being read is in the queue a second time; by now it is
      // loaded.
      if (loaded.count(index)) continue;
    }
    auto points = std::make_shared<NodePoints>();
    pg::TilePointData data;
    // Read without the lock, so Request and Points do not wait for the file.
    const bool read = own.ReadNode(index, data, &error);
    if (!read && !reported) {
      reported = true;
      LogError("dense", "node cache: node %d not shown: %s", static_cast<int>(index), error.c_str());
    }
    // A node that failed to read is still stored below, without points, so Request does not queue
    // it again while it is held.
    if (read) {
      const size_t count = data.positions.size() / 3;
      points->xyz.assign(data.positions.begin(), data.positions.end());
      // Colours only where the octree declares them and the node has three
      // bytes for every point; otherwise every point is grey.
      if ((own.availableAttributeMask & 2) && data.colours.size() == 3 * count)
        points->rgb = data.colours;
      else
        points->rgb.assign(3 * count, 200);  // grey
      if (data.classes.size() == count) points->classes = data.classes;
      if ((own.availableAttributeMask & 4) && data.intensities.size() == count && count > 0) {
        points->confidence = data.intensities;
        const int top = *std::max_element(points->confidence.begin(), points->confidence.end());
        int seen = maxConfidence.load();
        // When the exchange fails, seen is refreshed with the current value, so the maximum can
        // only rise.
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
    platform::WakeFrameLoop();
    // Nodes go from the least recently used end until the total fits. The size check spares the
    // node just loaded, which sits at the front, even when it exceeds the budget by itself.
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
