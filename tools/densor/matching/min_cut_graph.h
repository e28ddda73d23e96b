#pragma once
// A minimum s-t cut over numbered nodes with float capacities: terminal
// capacities per node and links given as two directed capacities. Solved by
// growing search trees from the source and from the sink, augmenting where
// they meet and re-adopting the orphans, so long thin graphs (seam bands)
// cost no more than compact ones. Build the graph, call MaxFlow once, then
// read the sides: a node is on the sink side when it belongs to the sink's
// tree; free nodes are on the source side.
#include <atomic>
#include <cstdint>
#include <vector>

namespace lumetra::dense {

class MinCutGraph {
 public:
  MinCutGraph(int nodes, size_t arcReserve);

  // Arc i -> j with residual capacity, and its reverse j -> i with reverseCapacity.
  void AddEdge(int i, int j, float capacity, float reverseCapacity);
  // Adds min(toSource, toSink) to the flow and toSource - toSink to the
  // node's terminal capacity; returns the flow. May be called more than once per node.
  double AddTerminalWeights(int i, float toSource, float toSink);
  // The maximum flow; stops early (returning the flow so far, with the sides
  // of the unfinished trees) when cancel is set. The flag is read once every
  // 65536 steps.
  double MaxFlow(const std::atomic<bool>* cancel = nullptr);
  bool IsSinkSide(int i) const {
    const Node& n = nodes_[static_cast<size_t>(i)];
    return n.parent != kFree && n.sinkTree;
  }

  float epsilon = 0;  // residual capacities at or below it count as saturated
  double flow = 0;
  int32_t time = 0;
  int64_t augmentations = 0, orphansProcessed = 0;

 private:
  static constexpr int kFree = -1, kTerminal = -2, kOrphan = -3;
  struct Node {
    int32_t firstArc = -1;
    int32_t parent = kFree;  // arc towards the parent, or kTerminal / kOrphan / kFree
    int32_t timestamp = 0;
    int32_t distance = 0;  // steps to the terminal along the tree
    float terminalCapacity = 0;  // > 0 towards the source, < 0 towards the sink
    bool sinkTree = false;
    bool queued = false;
  };

  // The residual capacity that lets node i of its tree reach (source tree) or
  // be reached from (sink tree) its neighbour over arc a out of i.
  float Inward(int a, bool sink) const { return residual_[static_cast<size_t>(sink ? a : a ^ 1)]; }
  void Activate(int i);
  void MakeOrphan(int i);
  void Adopt(int i);

  std::vector<Node> nodes_;
  std::vector<int32_t> head_, nextArc_;  // arc k's reverse is k ^ 1
  std::vector<float> residual_;
  std::vector<int32_t> active_, orphans_;
  size_t activeFront_ = 0, orphanFront_ = 0;
};

}  // namespace lumetra::dense
