/*
 * Computes a maximum flow by growing two search trees, one from the source and one from the sink,
 * over residual arcs. Solve repeats three steps: grow until the trees touch, push flow along the
 * joined path, then let Adopt repair the branches that the push cut off. Edges and terminal
 * weights have to be added before Solve, which consumes their capacities in place. The tree labels
 * left at the end give the cut that IsSinkSide reads.
 */
#include "tools/densor/ortho/max_flow.h"

#include <algorithm>
#include <limits>

namespace lumetra::dense {

MaxFlowGraph::MaxFlowGraph(int nodes, size_t reserveLinks) : nodes_(static_cast<size_t>(std::max(0, nodes))) {
  arcs_.reserve(2 * reserveLinks);
}

// Both directions are pushed back to back, so they take indices 2k and 2k + 1 and a ^ 1 finds the
// reverse: the first edge makes arcs 0 and 1. Nothing else may be inserted into arcs_, or this
// pairing breaks. New arcs go to the front of their node's list.
void MaxFlowGraph::AddEdge(int i, int j, float capacityIJ, float capacityJI) {
  arcs_.push_back({j, nodes_[static_cast<size_t>(i)].first, capacityIJ});
  nodes_[static_cast<size_t>(i)].first = static_cast<int>(arcs_.size()) - 1;
  arcs_.push_back({i, nodes_[static_cast<size_t>(j)].first, capacityJI});
  nodes_[static_cast<size_t>(j)].first = static_cast<int>(arcs_.size()) - 1;
}

void MaxFlowGraph::AddTerminalWeights(int i, float source, float sink) {
  // The smaller weight can flow straight through the node, so only the difference stays. With
  // source 5 and sink 3, flow_ gains 3 and terminal gains +2.
  flow_ += std::min(source, sink);
  nodes_[static_cast<size_t>(i)].terminal += static_cast<double>(source) - sink;
}

void MaxFlowGraph::Activate(int i) {
  Node& n = nodes_[static_cast<size_t>(i)];
  // The flag keeps a node from being queued twice; it's cleared only when growth takes the node
  // off the queue.
  if (n.active) return;
  n.active = true;
  active_.push_back(i);
}

// Whether the chain of parents from i ends at a terminal (not at an orphan);
// depth counts the steps.
bool MaxFlowGraph::ReachesTerminal(int i, int& depth) {
  depth = 0;
  for (int v = i;;) {
    const Node& n = nodes_[static_cast<size_t>(v)];
    if (n.parent == kTerminal) {
      depth += 1;
      return true;
    }
    if (n.parent == kOrphan || n.parent == kNone) return false;
    ++depth;
    v = arcs_[static_cast<size_t>(n.parent)].head;
  }
}

// Looks for a new parent for an orphan among neighbours of the same tree, preferring the shortest
// way to the terminal. Only arcs with residual capacity in the tree's flow direction qualify.
void MaxFlowGraph::Adopt(int i) {
  Node& n = nodes_[static_cast<size_t>(i)];
  const bool source = n.tree == kSource;
  int best = kNone, bestDepth = std::numeric_limits<int>::max();
  for (int a = n.first; a >= 0; a = arcs_[static_cast<size_t>(a)].next) {
    const int j = arcs_[static_cast<size_t>(a)].head;
    const Node& m = nodes_[static_cast<size_t>(j)];
    if (m.tree != n.tree) continue;
    // Source tree: flow must come j -> i (the reverse arc); sink tree: i -> j.
    const double residual = source ? arcs_[static_cast<size_t>(a ^ 1)].capacity : arcs_[static_cast<size_t>(a)].capacity;
    if (residual <= 0) continue;
    int depth;
    // Node i is still marked kOrphan here, so a chain from one of its own descendants ends at i
    // and is refused. This prevents cycles in the tree.
    if (ReachesTerminal(j, depth) && depth < bestDepth) best = a, bestDepth = depth;
  }
  if (best != kNone) {
    n.parent = best;
    n.dist = bestDepth + 1;
    return;
  }
  // No new parent: the node becomes free; its children become orphans and
  // its neighbours in the tree may grow into it again.
  for (int a = n.first; a >= 0; a = arcs_[static_cast<size_t>(a)].next) {
    const int j = arcs_[static_cast<size_t>(a)].head;
    Node& m = nodes_[static_cast<size_t>(j)];
    if (m.tree != n.tree) continue;
    const double residual = source ? arcs_[static_cast<size_t>(a ^ 1)].capacity : arcs_[static_cast<size_t>(a)].capacity;
    if (residual > 0) Activate(j);
    if (m.parent >= 0 && arcs_[static_cast<size_t>(m.parent)].head == i) {
      m.parent = kOrphan;
      orphans_.push_back(j);
    }
  }
  // The label is cleared only after the loop, which compares neighbours against n.tree.
  n.tree = kFree;
  n.parent = kNone;
}

// Expects terminal weights to be set already: their sign decides which tree a node roots, and
// nodes at 0 start free. The result includes the flow that AddTerminalWeights counted up front.
double MaxFlowGraph::Solve(const std::atomic<bool>* cancel) {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (n.terminal > 0) {
      n.tree = kSource, n.parent = kTerminal, n.dist = 1;
      Activate(static_cast<int>(i));
    } else if (n.terminal < 0) {
      n.tree = kSink, n.parent = kTerminal, n.dist = 1;
      Activate(static_cast<int>(i));
    }
  }
  int64_t iterations = 0;
  while (true) {
    // The flag is looked at once in 65536 rounds, a round being one growth and at most one
    // augmentation. After a cancel the trees are unfinished, so the labels need not form a minimum
    // cut.
    if ((++iterations & 0xFFFF) == 0 && cancel && cancel->load()) break;
    // Growth: find an arc from the source tree to the sink tree.
    int meet = kNone;  // arc from a source-tree node to a sink-tree node
    while (activeHead_ < active_.size() && meet == kNone) {
      const int i = active_[activeHead_];
      Node& n = nodes_[static_cast<size_t>(i)];
      // Adopt may free a node that is still queued; it's discarded here instead of being searched
      // for in the queue.
      if (n.tree == kFree) {
        n.active = false;
        ++activeHead_;
        continue;
      }
      for (int a = n.first; a >= 0; a = arcs_[static_cast<size_t>(a)].next) {
        const bool source = n.tree == kSource;
        // Flow leaves the source tree along a, but enters the sink tree towards i, which is the
        // reverse arc.
        const double residual = source ? arcs_[static_cast<size_t>(a)].capacity : arcs_[static_cast<size_t>(a ^ 1)].capacity;
        if (residual <= 0) continue;
        const int j = arcs_[static_cast<size_t>(a)].head;
        Node& m = nodes_[static_cast<size_t>(j)];
        if (m.tree == kFree) {
          m.tree = n.tree;
          // A parent arc points from child to parent. Flow therefore runs along parent ^ 1 in the
          // source tree and along parent itself in the sink tree; the augmentation below relies on
          // this.
          m.parent = a ^ 1;
          m.dist = n.dist + 1;
          Activate(j);
        } else if (m.tree != n.tree) {
          // Turned so that it always runs from source tree to sink tree. The current node isn't
          // taken off the queue, so its arcs are scanned again in the next round.
          meet = source ? a : (a ^ 1);
          break;
        }
      }
      if (meet == kNone) {
        n.active = false;
        ++activeHead_;
      }
    }
    // Drops the used front of the queue only when it's large and more than half of the vector, so
    // the cost of moving the rest stays small.
    if (activeHead_ > 4096 && activeHead_ * 2 > active_.size()) {
      active_.erase(active_.begin(), active_.begin() + static_cast<std::ptrdiff_t>(activeHead_));
      activeHead_ = 0;
    }
    // The queue ran out without a meeting, so no residual path is left and the flow is at its
    // maximum.
    if (meet == kNone) break;
    // Augment along source root -> ... -> s, meet arc, t -> ... -> sink root.
    const int s = arcs_[static_cast<size_t>(meet ^ 1)].head, t = arcs_[static_cast<size_t>(meet)].head;
    double bottleneck = arcs_[static_cast<size_t>(meet)].capacity;
    int v = s;
    for (; nodes_[static_cast<size_t>(v)].parent != kTerminal; v = arcs_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)].head) {
      bottleneck = std::min(bottleneck, arcs_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent ^ 1)].capacity);
    }
    bottleneck = std::min(bottleneck, nodes_[static_cast<size_t>(v)].terminal);
    for (v = t; nodes_[static_cast<size_t>(v)].parent != kTerminal; v = arcs_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)].head) {
      bottleneck = std::min(bottleneck, arcs_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)].capacity);
    }
    // The sink root's terminal is negative, hence the sign change. Example: meeting arc 4, source
    // root 5 and sink root -3 give a bottleneck of 3, leaving 1, 2 and 0, so the sink root becomes
    // an orphan.
    bottleneck = std::min(bottleneck, -nodes_[static_cast<size_t>(v)].terminal);
    arcs_[static_cast<size_t>(meet)].capacity -= bottleneck;
    arcs_[static_cast<size_t>(meet ^ 1)].capacity += bottleneck;
    for (v = s;;) {
      Node& n = nodes_[static_cast<size_t>(v)];
      if (n.parent == kTerminal) {
        n.terminal -= bottleneck;
        if (n.terminal <= 0) n.parent = kOrphan, orphans_.push_back(v);
        break;
      }
      const int a = n.parent;
      arcs_[static_cast<size_t>(a ^ 1)].capacity -= bottleneck;
      arcs_[static_cast<size_t>(a)].capacity += bottleneck;
      // The next node is read before n.parent may be overwritten with kOrphan, otherwise the way
      // up would be lost.
      const int up = arcs_[static_cast<size_t>(a)].head;
      if (arcs_[static_cast<size_t>(a ^ 1)].capacity <= 0) n.parent = kOrphan, orphans_.push_back(v);
      v = up;
    }
    for (v = t;;) {
      Node& n = nodes_[static_cast<size_t>(v)];
      if (n.parent == kTerminal) {
        n.terminal += bottleneck;
        if (n.terminal >= 0) n.parent = kOrphan, orphans_.push_back(v);
        break;
      }
      const int a = n.parent;
      arcs_[static_cast<size_t>(a)].capacity -= bottleneck;
      arcs_[static_cast<size_t>(a ^ 1)].capacity += bottleneck;
      const int up = arcs_[static_cast<size_t>(a)].head;
      if (arcs_[static_cast<size_t>(a)].capacity <= 0) n.parent = kOrphan, orphans_.push_back(v);
      v = up;
    }
    flow_ += bottleneck;
    // Adoption.
    while (!orphans_.empty()) {
      const int o = orphans_.back();
      orphans_.pop_back();
      // All orphans must be settled before growth resumes: the path walks stop only at kTerminal
      // and would use a leftover kOrphan as an arc index.
      if (nodes_[static_cast<size_t>(o)].parent == kOrphan) Adopt(o);
    }
    // The meeting nodes may have more to give: look at them again.
    if (nodes_[static_cast<size_t>(s)].tree != kFree) Activate(s);
    if (nodes_[static_cast<size_t>(t)].tree != kFree) Activate(t);
  }
  return flow_;
}

}  // namespace lumetra::dense
