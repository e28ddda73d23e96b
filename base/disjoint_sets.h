#pragma once
// Disjoint sets of the indices 0..n-1 as a vector of parent links, a root
// being its own parent. The root a set reads back depends only on how its
// sets were joined, so each caller keeps its own rule where it matters (the
// smaller root on top, or the first one's) and the finding is shared.
#include <cstddef>
#include <numeric>
#include <vector>

namespace lumetra::base {

// n sets of one index each.
template <class Index>
std::vector<Index> SingletonSets(std::size_t n) {
  std::vector<Index> parent(n);
  std::iota(parent.begin(), parent.end(), Index(0));
  return parent;
}

// The root of x's set; each link on the way is moved up to its grandparent.
template <class Index>
Index FindRoot(std::vector<Index>& parent, typename std::vector<Index>::value_type x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Joins the sets of a and b under the smaller of their two roots.
template <class Index>
void JoinUnderSmallerRoot(std::vector<Index>& parent, typename std::vector<Index>::value_type a,
                          typename std::vector<Index>::value_type b) {
  const Index ra = FindRoot(parent, a), rb = FindRoot(parent, b);
  if (ra < rb) parent[rb] = ra;
  else if (rb < ra) parent[ra] = rb;
}

}  // namespace lumetra::base
