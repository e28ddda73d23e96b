#pragma once
// A minimum s-t cut over numbered nodes with float capacities: terminal
// capacities per node and links given as two directed capacities. After
// Solve, a node is on the sink side when it can still reach the sink through
// unsaturated arcs (the cut closest to the sink); every other node is on the
// source side.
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
  bool IsSinkSide(int i) const { return sinkSide_[static_cast<size_t>(i)] != 0; }

 private:
  struct Arc {
    int to;
    int next;  // next arc out of the same node, -1 at the end
    float capacity;
  };
  int AddArc(int from, int to, float capacity);
  bool Levels();
  double Augment();

  int nodes_;
  int source_, sink_;
  std::vector<int> first_;
  std::vector<Arc> arcs_;
  std::vector<int> level_, cursor_;
  std::vector<uint8_t> sinkSide_;
  double flow_ = 0;
};

}  // namespace lumetra::dense
