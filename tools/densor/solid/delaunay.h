// Three-dimensional Delaunay tetrahedralisation of a point set, built by
// incremental insertion into an enclosing tetrahedron. Coordinates are snapped
// to an integer grid so that the orientation and in-sphere tests, filtered in
// floating point, fall back to exact integer arithmetic and never fail.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/vec3.h"

namespace lumetra::dense::mesh {

using GridPoint = std::array<std::int64_t, 3>;

// neighbour[k] lies across the face opposite vertex[k]; -1 where none.
// vertex[0] == -1 marks a dead slot.
struct Tetrahedron {
  std::int32_t vertex[4] = {-1, -1, -1, -1};
  std::int32_t neighbour[4] = {-1, -1, -1, -1};
};

// Sign of det[b - a; c - a; d - a] on grid points: -1, 0 or +1.
int Orient3(const GridPoint& a, const GridPoint& b, const GridPoint& c, const GridPoint& d);

class DelaunayTetrahedra {
 public:
  using Progress = std::function<void(std::int32_t done, std::int32_t total)>;

  // Replaces the contents. False with the reason in *error ("fewer than 4
  // points", "cancelled", or an open cavity); the contents are then partial.
  bool Build(const std::vector<base::Vec3>& input, const Progress& progress = {}, std::string* error = nullptr,
             const std::atomic<bool>* cancel = nullptr);

  // +1 when grid point p lies strictly inside the circumsphere of the
  // positively oriented tetrahedron t, -1 otherwise.
  int InSphere(const Tetrahedron& t, const GridPoint& p) const;

  std::int32_t count = 0;  // input points of the last build
  double centre[3] = {0, 0, 0};
  double quantum = 0;
  std::vector<GridPoint> grid;         // count + 4: the inputs, then the enclosing corners
  std::vector<base::Vec3> points;      // count + 4
  std::vector<Tetrahedron> tetrahedra;  // live tetrahedra and dead slots
  std::vector<std::int32_t> freeSlots;
  std::vector<std::int32_t> vertexTetrahedron;  // count + 4; -1 for a point never inserted
  std::vector<std::int32_t> inserted;           // count: i, or -1 for a duplicate
  std::uint64_t duplicates = 0;

 private:
  std::int32_t Locate(std::int32_t start, const GridPoint& p) const;
  std::int32_t NewSlot();
  std::vector<std::uint8_t> mark_;
};

}  // namespace lumetra::dense::mesh
