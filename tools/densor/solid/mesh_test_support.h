// Checks on triangle meshes shared by the solid-surface tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "tools/densor/solid/surface_mesh.h"
#include "tools/densor/solid/visibility_surface.h"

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

// Points on the faces of the box [0,2] x [0,2] x [0,1] (cell centres of a
// grid of step h on each face, so no point sits on an edge), each seen by
// the cameras on its outer side.
inline SurfaceInput BoxScene(double h) {
  SurfaceInput in;
  for (int ring = 0; ring < 8; ++ring) {
    const double a = ring * M_PI / 4;
    in.cameras.push_back({1 + 6 * std::cos(a), 1 + 6 * std::sin(a), 3});
    in.cameras.push_back({1 + 6 * std::cos(a + 0.3), 1 + 6 * std::sin(a + 0.3), -2});
  }
  in.cameras.push_back({1, 1, 8});
  in.cameras.push_back({1.2, 0.9, -6});
  const base::Vec3 size{2, 2, 1};
  in.viewOffsets.push_back(0);
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const double su[3] = {size.x, size.y, size.z};
      const int nu = static_cast<int>(std::lround(su[u] / h)), nv = static_cast<int>(std::lround(su[v] / h));
      for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
          double c[3];
          c[axis] = side * su[axis];
          c[u] = (i + 0.5) * h;
          c[v] = (j + 0.5) * h;
          const base::Vec3 p{c[0], c[1], c[2]};
          double nc[3] = {0, 0, 0};
          nc[axis] = side ? 1 : -1;
          const base::Vec3 normal{nc[0], nc[1], nc[2]};
          in.points.push_back(p);
          in.colours.push_back({static_cast<std::uint8_t>(40 * axis), 100, static_cast<std::uint8_t>(side * 200)});
          for (size_t k = 0; k < in.cameras.size(); ++k) {
            const base::Vec3 d = in.cameras[k] - p;
            if (Dot(d, normal) > 0.3 * Length(d)) in.viewCameras.push_back(static_cast<std::uint32_t>(k));
          }
          in.viewOffsets.push_back(static_cast<std::uint32_t>(in.viewCameras.size()));
        }
    }
  }
  return in;
}

}  // namespace lumetra::dense::meshcheck
