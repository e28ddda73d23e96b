// Checks on triangle meshes shared by the solid-surface tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tools/densor/solid/surface_mesh.h"

namespace lumetra::dense::meshcheck {

// The midpoints of the edges that `keep` accepts the number of triangles of.
template <typename Keep>
std::vector<base::Vec3> EdgeMidpoints(const SurfaceMesh& mesh, Keep keep) {
  std::map<std::pair<int, int>, int> uses;
  for (const auto& t : mesh.triangles)
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<base::Vec3> found;
  for (const auto& [edge, count] : uses)
    if (keep(count))
      found.push_back(0.5 * (mesh.vertices[static_cast<size_t>(edge.first)] +
                             mesh.vertices[static_cast<size_t>(edge.second)]));
  return found;
}

// The midpoints of the edges used by exactly one triangle; a closed surface has none.
inline std::vector<base::Vec3> BoundaryEdgeMidpoints(const SurfaceMesh& mesh) {
  return EdgeMidpoints(mesh, [](int count) { return count == 1; });
}

// The midpoints of the edges that three or more triangles share; a surface
// that is a manifold has none.
inline std::vector<base::Vec3> SharedEdgeMidpoints(const SurfaceMesh& mesh) {
  return EdgeMidpoints(mesh, [](int count) { return count >= 3; });
}

inline std::int64_t SharedEdges(const SurfaceMesh& mesh) {
  return static_cast<std::int64_t>(SharedEdgeMidpoints(mesh).size());
}

inline std::int64_t BoundaryEdges(const SurfaceMesh& mesh) {
  return static_cast<std::int64_t>(BoundaryEdgeMidpoints(mesh).size());
}

// Volume enclosed by the triangles (positive when they face outwards).
inline double SignedVolume(const SurfaceMesh& mesh) {
  double v = 0;
  for (const auto& t : mesh.triangles) {
    const base::Vec3& a = mesh.vertices[static_cast<size_t>(t[0])];
    const base::Vec3& b = mesh.vertices[static_cast<size_t>(t[1])];
    const base::Vec3& c = mesh.vertices[static_cast<size_t>(t[2])];
    v += Dot(a, Cross(b, c)) / 6.0;
  }
  return v;
}

}  // namespace lumetra::dense::meshcheck
