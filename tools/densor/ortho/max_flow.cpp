#include "tools/densor/ortho/max_flow.h"

#include <algorithm>
#include <limits>

namespace lumetra::dense {

MaxFlowGraph::MaxFlowGraph(int nodes, size_t reserveLinks)
    : nodes_(nodes), source_(nodes), sink_(nodes + 1), first_(static_cast<size_t>(nodes) + 2, -1),
      sinkSide_(static_cast<size_t>(nodes), 0) {
  arcs_.reserve(2 * reserveLinks + 2 * static_cast<size_t>(nodes));
}

int MaxFlowGraph::AddArc(int from, int to, float capacity) {
  arcs_.push_back({to, first_[static_cast<size_t>(from)], capacity});
  first_[static_cast<size_t>(from)] = static_cast<int>(arcs_.size()) - 1;
  return static_cast<int>(arcs_.size()) - 1;
}

// Arcs come in pairs: arc k and its reverse k ^ 1.
void MaxFlowGraph::AddEdge(int i, int j, float capacityIJ, float capacityJI) {
  AddArc(i, j, capacityIJ);
  AddArc(j, i, capacityJI);
}

void MaxFlowGraph::AddTerminalWeights(int i, float source, float sink) {
  flow_ += std::min(source, sink);
  const float net = source - sink;
  if (net > 0) {
    AddArc(source_, i, net);
    AddArc(i, source_, 0);
  } else if (net < 0) {
    AddArc(i, sink_, -net);
    AddArc(sink_, i, 0);
  }
}

bool MaxFlowGraph::Levels() {
  level_.assign(first_.size(), -1);
  std::vector<int> queue{source_};
  level_[static_cast<size_t>(source_)] = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    const int v = queue[head];
    for (int a = first_[static_cast<size_t>(v)]; a >= 0; a = arcs_[static_cast<size_t>(a)].next) {
      const Arc& arc = arcs_[static_cast<size_t>(a)];
      if (arc.capacity > 0 && level_[static_cast<size_t>(arc.to)] < 0) {
        level_[static_cast<size_t>(arc.to)] = level_[static_cast<size_t>(v)] + 1;
        queue.push_back(arc.to);
      }
    }
  }
  return level_[static_cast<size_t>(sink_)] >= 0;
}

// Blocking flow on the level graph, by an explicit path stack (no recursion
// however long the paths).
double MaxFlowGraph::Augment() {
  double total = 0;
  std::vector<int> path;
  int v = source_;
  while (true) {
    if (v == sink_) {
      float bottleneck = std::numeric_limits<float>::infinity();
      for (int a : path) bottleneck = std::min(bottleneck, arcs_[static_cast<size_t>(a)].capacity);
      for (int a : path) {
        arcs_[static_cast<size_t>(a)].capacity -= bottleneck;
        arcs_[static_cast<size_t>(a ^ 1)].capacity += bottleneck;
      }
      total += bottleneck;
      path.clear();
      v = source_;
      continue;
    }
    int& a = cursor_[static_cast<size_t>(v)];
    while (a >= 0) {
      const Arc& arc = arcs_[static_cast<size_t>(a)];
      if (arc.capacity > 0 && level_[static_cast<size_t>(arc.to)] == level_[static_cast<size_t>(v)] + 1) break;
      a = arc.next;
    }
    if (a >= 0) {
      path.push_back(a);
      v = arcs_[static_cast<size_t>(a)].to;
      continue;
    }
    if (v == source_) break;
    level_[static_cast<size_t>(v)] = -1;  // a dead end for this phase
    const int back = path.back();
    path.pop_back();
    v = arcs_[static_cast<size_t>(back ^ 1)].to;
  }
  return total;
}

double MaxFlowGraph::Solve(const std::atomic<bool>* cancel) {
  while (Levels()) {
    if (cancel && cancel->load()) break;
    cursor_ = first_;
    flow_ += Augment();
  }
  // Sink side: the nodes that still reach the sink through unsaturated arcs.
  std::vector<uint8_t> reach(first_.size(), 0);
  std::vector<int> stack{sink_};
  reach[static_cast<size_t>(sink_)] = 1;
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    for (int a = first_[static_cast<size_t>(v)]; a >= 0; a = arcs_[static_cast<size_t>(a)].next) {
      const int u = arcs_[static_cast<size_t>(a)].to;
      // The arc u -> v is the pair of a (a ^ 1); it carries more when unsaturated.
      if (!reach[static_cast<size_t>(u)] && arcs_[static_cast<size_t>(a ^ 1)].capacity > 0) {
        reach[static_cast<size_t>(u)] = 1;
        stack.push_back(u);
      }
    }
  }
  for (int i = 0; i < nodes_; ++i) sinkSide_[static_cast<size_t>(i)] = reach[static_cast<size_t>(i)];
  return flow_;
}

}  // namespace lumetra::dense
