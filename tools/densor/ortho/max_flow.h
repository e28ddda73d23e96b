#pragma once
// A minimum s-t cut over numbered nodes with float capacities: terminal
// capacities per node and links given as two directed capacities. Solved by
// growing search trees from the source and from the sink, augmenting where
// they meet and re-adopting the orphans, so long thin graphs (seam bands)
// cost no more than compact ones. After Solve, a node is on the sink side when
// it belongs to the sink's tree; free nodes are on the source side.
#include <atomic>
#include <cstdint>
#include <vector>

namespace lumetra::dense {

class MaxFlowGraph {
 public:
  MaxFlowGraph(int nodes, size_t reserveLinks);

  void AddEdge(int i, int j, float capacityIJ, float capacityJI);
  // Adds min(source, sink) to the flow and source - sink to the node's terminal capacity.
  void AddTerminalWeights(int i, float source, float sink);
  // The maximum flow; stops early (returning the flow so far) when cancel is set.
  double Solve(const std::atomic<bool>* cancel = nullptr);
  bool IsSinkSide(int i) const { return nodes_[static_cast<size_t>(i)].tree == kSink; }

 private:
  static constexpr int kNone = -1, kTerminal = -2, kOrphan = -3;
  static constexpr uint8_t kFree = 0, kSource = 1, kSink = 2;
  struct Node {
    int first = -1;       // first arc out
    int parent = kNone;   // arc to the parent in the tree, or kTerminal / kOrphan / kNone
    double terminal = 0;  // > 0: residual from the source; < 0: residual to the sink
    uint8_t tree = kFree;
    bool active = false;
    int dist = 0;  // steps to the terminal when the node joined its tree
  };
  struct Arc {
    int head;
    int next;
    double capacity;  // residual
  };

  void Activate(int i);
  bool ReachesTerminal(int i, int& depth);
  void Adopt(int i);

  std::vector<Node> nodes_;
  std::vector<Arc> arcs_;  // arc k's reverse is k ^ 1
  std::vector<int> active_;
  size_t activeHead_ = 0;
  std::vector<int> orphans_;
  double flow_ = 0;
};

}  // namespace lumetra::dense
