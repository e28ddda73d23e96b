/*
 * Computes a maximum flow by keeping two search trees, one rooted at the source and one at the
 * sink, over arcs stored in pairs. Each pass of MaxFlow scans the arcs of an active node: free
 * neighbours join its tree, and an arc into the other tree closes a path. The path is filled by
 * its bottleneck, and nodes whose link to the parent ran dry wait in the orphan queue until Adopt
 * hangs them elsewhere or frees them. That queue must be empty before growth resumes, since growth
 * treats any node that is not free as hung in a tree.
 */
#include "tools/densor/matching/min_cut_graph.h"

#include <algorithm>
#include <limits>

namespace lumetra::dense {

namespace {
constexpr int32_t kFarAway = std::numeric_limits<int32_t>::max();
}

MinCutGraph::MinCutGraph(int nodes, size_t arcReserve) : nodes_(static_cast<size_t>(std::max(0, nodes))) {
  head_.reserve(arcReserve);
  nextArc_.reserve(arcReserve);
  residual_.reserve(arcReserve);
}

// Both arcs are appended together, so the first has an even index and k ^ 1 turns either into its
// partner. The first edge gets arcs 0 and 1, the second 2 and 3. Each arc goes to the front of its
// node's list, with the old first arc as its successor.
void MinCutGraph::AddEdge(int i, int j, float capacity, float reverseCapacity) {
  const int32_t a = static_cast<int32_t>(head_.size());
  Node& from = nodes_[static_cast<size_t>(i)];
  Node& to = nodes_[static_cast<size_t>(j)];
  head_.push_back(j);
  nextArc_.push_back(from.firstArc);
  residual_.push_back(capacity);
  from.firstArc = a;
  head_.push_back(i);
  nextArc_.push_back(to.firstArc);
  residual_.push_back(reverseCapacity);
  to.firstArc = a + 1;
}

double MinCutGraph::AddTerminalWeights(int i, float toSource, float toSink) {
  flow += std::min(toSource, toSink);
  nodes_[static_cast<size_t>(i)].terminalCapacity += toSource - toSink;
  return flow;
}

void MinCutGraph::Activate(int i) {
  Node& n = nodes_[static_cast<size_t>(i)];
  if (n.queued) return;
  n.queued = true;
  active_.push_back(i);
}

void MinCutGraph::MakeOrphan(int i) {
  nodes_[static_cast<size_t>(i)].parent = kOrphan;
  orphans_.push_back(i);
}

// Looks for a new parent in the orphan's own tree: a neighbour with capacity left on the
// connecting arc whose parents lead to a terminal. The nearest wins, the first among equals.
void MinCutGraph::Adopt(int i) {
  Node& n = nodes_[static_cast<size_t>(i)];
  const bool sink = n.sinkTree;
  int best = kFree;
  int32_t bestDistance = kFarAway;
  for (int a = n.firstArc; a >= 0; a = nextArc_[static_cast<size_t>(a)]) {
    if (!(Inward(a, sink) > epsilon)) continue;
    const int j = head_[static_cast<size_t>(a)];
    const Node& m = nodes_[static_cast<size_t>(j)];
    if (m.parent == kFree || m.sinkTree != sink) continue;
    // Walk towards the terminal; a node stamped in this round knows its distance.
    int32_t d = 0;
    for (int v = j;;) {
      Node& w = nodes_[static_cast<size_t>(v)];
      if (w.timestamp == time) {
        d += w.distance;
        break;
      }
      ++d;
      if (w.parent == kTerminal) {
        w.timestamp = time;
        w.distance = 1;
        break;
      }
      // The walk ended at a detached node, so this neighbour may hang below the orphan itself;
      // taking it as parent could close a loop.
      if (w.parent == kOrphan || w.parent == kFree) {
        d = kFarAway;
        break;
      }
      v = head_[static_cast<size_t>(w.parent)];
    }
    if (d == kFarAway) continue;
    if (d < bestDistance) best = a, bestDistance = d;
    // Stamp the path walked with its distances.
    for (int v = j; nodes_[static_cast<size_t>(v)].timestamp != time;
         v = head_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)]) {
      // With j two steps from the terminal, d is 2: j gets 2, and its parent, stamped during the
      // walk, ends the loop. Later walks in this round stop at these stamps.
      nodes_[static_cast<size_t>(v)].timestamp = time;
      nodes_[static_cast<size_t>(v)].distance = d--;
    }
  }
  if (best != kFree) {
    n.parent = best;
    n.timestamp = time;
    n.distance = bestDistance + 1;
    return;
  }
  // No new parent: the node becomes free; its children become orphans and
  // its neighbours in the tree may grow into it again.
  n.parent = kFree;
  for (int a = n.firstArc; a >= 0; a = nextArc_[static_cast<size_t>(a)]) {
    const int j = head_[static_cast<size_t>(a)];
    Node& m = nodes_[static_cast<size_t>(j)];
    if (m.parent == kFree || m.sinkTree != sink) continue;
    // These neighbours could take the freed node back, so they must be scanned again or growth
    // would miss it.
    if (Inward(a, sink) > epsilon) Activate(j);
    if (m.parent >= 0 && head_[static_cast<size_t>(m.parent)] == i) MakeOrphan(j);
  }
}

double MinCutGraph::MaxFlow(const std::atomic<bool>* cancel) {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (n.terminalCapacity > epsilon || n.terminalCapacity < -epsilon) {
      n.sinkTree = n.terminalCapacity < 0;
      n.parent = kTerminal;
      n.timestamp = 0;
      n.distance = 1;
      Activate(static_cast<int>(i));
    } else {
      n.parent = kFree;
    }
  }
  uint16_t steps = 0xFFFF;  // wraps to 0 on the first step: the flag is read at the start
  int current = -1;  // the node that found the last path, looked at again first
  while (true) {
    if (++steps == 0 && cancel && cancel->load()) break;
    int i = -1;
    if (current >= 0 && nodes_[static_cast<size_t>(current)].parent != kFree) {
      i = current;
    } else {
      current = -1;
      while (activeFront_ < active_.size()) {
        const int candidate = active_[activeFront_++];
        nodes_[static_cast<size_t>(candidate)].queued = false;
        if (nodes_[static_cast<size_t>(candidate)].parent != kFree) {
          i = candidate;
          break;
        }
      }
      // Entries already taken are removed only when they make up more than half of a long queue,
      // so the moving cost stays small per entry: 5000 taken of 9000 leaves 4000.
      if (activeFront_ > 4096 && activeFront_ * 2 > active_.size()) {
        active_.erase(active_.begin(), active_.begin() + static_cast<std::ptrdiff_t>(activeFront_));
        activeFront_ = 0;
      }
      if (i < 0) break;
    }
    // Growth: find an arc from the source tree to the sink tree.
    Node& n = nodes_[static_cast<size_t>(i)];
    const bool sink = n.sinkTree;
    int meet = -1;  // arc from a source-tree node to a sink-tree node
    for (int a = n.firstArc; a >= 0; a = nextArc_[static_cast<size_t>(a)]) {
      // Growth needs capacity away from the source or towards the sink, so the arc tested is the
      // opposite of the one Inward would give from the same node.
      if (!(residual_[static_cast<size_t>(sink ? a ^ 1 : a)] > epsilon)) continue;
      const int j = head_[static_cast<size_t>(a)];
      Node& m = nodes_[static_cast<size_t>(j)];
      if (m.parent == kFree) {
        m.sinkTree = sink;
        m.parent = a ^ 1;
        m.timestamp = n.timestamp;
        m.distance = n.distance + 1;
        Activate(j);
      } else if (m.sinkTree != sink) {
        meet = sink ? a ^ 1 : a;
        break;
      } else if (m.timestamp <= n.timestamp && m.distance > n.distance) {
        // The neighbour is in the same tree but farther from the terminal, by figures no newer
        // than this node's, so hanging it here keeps the paths short.
        m.parent = a ^ 1;
        m.timestamp = n.timestamp;
        m.distance = n.distance + 1;
      }
    }
    if (meet < 0) {
      current = -1;
      continue;
    }
    current = i;
    // A new round makes the distances stamped earlier count as unchecked, which they are once arcs
    // saturate.
    ++time;
    ++augmentations;
    // Augment along source terminal -> ... -> s, the meeting arc, t -> ... -> sink terminal.
    const int s = head_[static_cast<size_t>(meet ^ 1)], t = head_[static_cast<size_t>(meet)];
    float bottleneck = residual_[static_cast<size_t>(meet)];
    int v = s;
    for (; nodes_[static_cast<size_t>(v)].parent != kTerminal;
         v = head_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)]) {
      // On the source side flow runs from parent to child, the reverse of the stored arc; on the
      // sink side it runs along the stored arc itself.
      bottleneck = std::min(bottleneck, residual_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent ^ 1)]);
    }
    bottleneck = std::min(bottleneck, nodes_[static_cast<size_t>(v)].terminalCapacity);
    for (v = t; nodes_[static_cast<size_t>(v)].parent != kTerminal;
         v = head_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)]) {
      bottleneck = std::min(bottleneck, residual_[static_cast<size_t>(nodes_[static_cast<size_t>(v)].parent)]);
    }
    bottleneck = std::min(bottleneck, -nodes_[static_cast<size_t>(v)].terminalCapacity);
    residual_[static_cast<size_t>(meet)] -= bottleneck;
    residual_[static_cast<size_t>(meet ^ 1)] += bottleneck;
    for (v = s;;) {
      Node& w = nodes_[static_cast<size_t>(v)];
      if (w.parent == kTerminal) {
        w.terminalCapacity -= bottleneck;
        // A root that has used up its terminal capacity is orphaned like any other node. With the
        // rest set to 0 it can return to a tree only below a neighbour.
        if (w.terminalCapacity <= epsilon) w.terminalCapacity = 0, MakeOrphan(v);
        break;
      }
      const int a = w.parent;
      residual_[static_cast<size_t>(a ^ 1)] -= bottleneck;
      residual_[static_cast<size_t>(a)] += bottleneck;
      const int up = head_[static_cast<size_t>(a)];
      if (residual_[static_cast<size_t>(a ^ 1)] <= epsilon) residual_[static_cast<size_t>(a ^ 1)] = 0, MakeOrphan(v);
      v = up;
    }
    for (v = t;;) {
      Node& w = nodes_[static_cast<size_t>(v)];
      if (w.parent == kTerminal) {
        w.terminalCapacity += bottleneck;
        if (w.terminalCapacity >= -epsilon) w.terminalCapacity = 0, MakeOrphan(v);
        break;
      }
      const int a = w.parent;
      residual_[static_cast<size_t>(a)] -= bottleneck;
      residual_[static_cast<size_t>(a ^ 1)] += bottleneck;
      const int up = head_[static_cast<size_t>(a)];
      if (residual_[static_cast<size_t>(a)] <= epsilon) residual_[static_cast<size_t>(a)] = 0, MakeOrphan(v);
      v = up;
    }
    flow += bottleneck;
    // Adoption, first in first out.
    while (orphanFront_ < orphans_.size()) {
      const int o = orphans_[orphanFront_++];
      ++orphansProcessed;
      if (nodes_[static_cast<size_t>(o)].parent == kOrphan) Adopt(o);
    }
    orphans_.clear();
    orphanFront_ = 0;
  }
  return flow;
}

}  // namespace lumetra::dense
