#pragma once
// The opened octree of the shown cloud: which nodes a view needs (coarse
// first, within a point budget) and their points, read by a loader thread of
// its own so that the user-interface thread never waits on the file. The
// least recently used nodes are dropped when the loaded points pass the budget.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/worker.h"
#include "pg/octree_reader.h"
#include "pg/photo_block.h"

namespace lumetra {

// The points of one loaded node: positions in the octree's local frame.
struct NodePoints {
  std::vector<float> xyz;     // x, y, z per point
  std::vector<uint8_t> rgb;   // red, green, blue per point (grey 200 without colours)
  std::vector<uint8_t> classes;  // one per point when the octree holds classes, else empty
  // One per point when the octree carries its intensity byte, which the
  // dense products fill with the number of agreeing rays; else empty.
  std::vector<uint8_t> confidence;
  size_t Count() const { return xyz.size() / 3; }
};

class NodeCache {
 public:
  NodeCache() = default;
  ~NodeCache();
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  // Opens the octree folder and starts the loader; once per object.
  bool Open(const std::filesystem::path& folder, std::string* error);
  // Nodes whose plan square meets the polygon (world x, y; fewer than three
  // points meet everything), coarse first, descending while the wanted
  // spacing is finer than the node's, within the point budget.
  std::vector<int32_t> SelectNodes(const std::vector<pg::Vec2>& polygon, double spacing, uint64_t budget) const;
  // The same for the rectangle of the two corners.
  std::vector<int32_t> SelectNodes(double xmin, double ymin, double xmax, double ymax, double spacing,
                                   uint64_t budget) const;
  // Replaces the pending loads with the nodes of the list not yet loaded.
  void Request(const std::vector<int32_t>& nodes);
  // The node's points when loaded (it becomes the most recently used), else none.
  std::shared_ptr<const NodePoints> Points(int32_t node);
  double NodeSpacing(int32_t node) const;
  // The node's eight children, -1 where absent (all -1 for a node out of range).
  std::array<int32_t, 8> ChildNodes(int32_t node) const;

  const pg::OctreeReader& Reader() const { return reader; }
  // The octree carries the per-point byte of the intensity attribute.
  bool HasConfidence() const { return reader.open && (reader.availableAttributeMask & 4) != 0; }
  // The octree carries colours.
  bool HasRgb() const { return reader.open && (reader.availableAttributeMask & 2) != 0; }
  uint64_t PointCount() const { return reader.open ? reader.pointCount : 0; }
  uint64_t NodeCount() const { return reader.open ? reader.nodes.size() : 0; }

  // The largest confidence byte met in the nodes loaded so far.
  int MaxConfidence() const { return maxConfidence.load(std::memory_order_relaxed); }
  double originX = 0, originY = 0, originZ = 0;  // local frame to world
  double boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};  // the world box of the root cube
  uint64_t budget = 30000000;

 private:
  void Load(std::filesystem::path folder);

  pg::OctreeReader reader;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<int32_t> queue;
  std::set<int32_t> queued;
  std::unordered_map<int32_t, std::shared_ptr<const NodePoints>> loaded;
  std::list<int32_t> recency;  // most recent first
  uint64_t loadedPoints = 0;
  std::atomic<int> maxConfidence{0};
  bool stop = false;
  lumetra::base::Worker loader;
};

}  // namespace lumetra
