// The tetrahedralisation on inputs that stress its predicates: repeated
// points, lattices full of co-spherical groups, random clouds.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/support/shared_data.h"
#include "tools/densor/solid/delaunay.h"
#include "tools/densor/solid/solid_build.h"

namespace lumetra::dense::mesh {
namespace {

// Positive orientation, symmetric neighbours sharing their three vertices,
// and (for small sets) no vertex strictly inside any circumsphere.
void ExpectValidTetrahedralisation(const DelaunayTetrahedra& dt, bool emptySpheres) {
  int live = 0;
  for (size_t i = 0; i < dt.tetrahedra.size(); ++i) {
    const Tetrahedron& t = dt.tetrahedra[i];
    // A slot whose first vertex is negative is dead. It is skipped rather than compacted away,
    // since neighbour links are indices into this same array.
    if (t.vertex[0] < 0) continue;
    ++live;
    // The ASSERT macros return only from this helper, so a calling test carries on with its next
    // statement after a failure here.
    ASSERT_EQ(Orient3(dt.grid[t.vertex[0]], dt.grid[t.vertex[1]], dt.grid[t.vertex[2]], dt.grid[t.vertex[3]]), 1)
        << "tetrahedron " << i;
    for (int f = 0; f < 4; ++f) {
      const int q = t.neighbour[f];
      if (q < 0) {
        // Indices from dt.count upwards are the corners of the enclosing tetrahedron, not input
        // points. A face without a neighbour must therefore consist of three such corners; an
        // input point on it would mean a hole in the structure.
        for (int m = 0; m < 4; ++m)
          if (m != f) ASSERT_GE(t.vertex[m], dt.count) << "an open face inside the hull";
        continue;
      }
      const Tetrahedron& u = dt.tetrahedra[static_cast<size_t>(q)];
      ASSERT_GE(u.vertex[0], 0) << "link to a dead tetrahedron";
      // Finds the slot through which u points back at i. That slot is needed below to know which
      // vertex of u lies opposite the common face.
      int back = -1;
      for (int k = 0; k < 4; ++k)
        if (u.neighbour[k] == static_cast<int>(i)) back = k;
      ASSERT_GE(back, 0) << "one-way link " << i << " -> " << q;
      // neighbour[f] lies across the face opposite vertex[f]. With f = 0 and back = 2, vertices 1,
      // 2, 3 of t must equal vertices 0, 1, 3 of u, in whatever order.
      std::set<int> a, b;
      for (int m = 0; m < 4; ++m) {
        if (m != f) a.insert(t.vertex[m]);
        if (m != back) b.insert(u.vertex[m]);
      }
      ASSERT_EQ(a, b);
    }
    // Tests each live tetrahedron against the whole grid, so the cost grows with the product of
    // the two counts and callers ask for it on small sets only.
    if (emptySpheres) {
      for (size_t v = 0; v < dt.grid.size(); ++v) {
        // An input point that was not inserted is no vertex, so it is left out. The enclosing
        // corners past dt.count have no such test and are checked too.
        if (v < static_cast<size_t>(dt.count) && dt.inserted[v] < 0) continue;
        // The loop also reaches the four corners of t, which lie on its sphere. They must give -1
        // as well, so a tie has to count as outside.
        ASSERT_EQ(dt.InSphere(t, dt.grid[v]), -1) << "vertex " << v << " inside tetrahedron " << i;
      }
    }
  }
  // Without this, a result holding only dead slots would pass the loop above unchecked.
  EXPECT_GT(live, 0);
}

TEST(Delaunay, TooFewAndCancelled) {
  DelaunayTetrahedra dt;
  std::string error;
  EXPECT_FALSE(dt.Build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, &error));
  EXPECT_EQ(error, "fewer than 4 points");
  std::atomic<bool> cancel{true};
  // Five points get past the minimum of four, so the error has to come from the flag, which is
  // already set before the call.
  std::vector<base::Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  EXPECT_FALSE(dt.Build(points, {}, &error, &cancel));
  EXPECT_EQ(error, "cancelled");
}

TEST(Delaunay, DuplicatesAreCountedNotInserted) {
  DelaunayTetrahedra dt;
  std::string error;
  // All identical: one vertex splits the enclosing tetrahedron into four.
  ASSERT_TRUE(dt.Build(std::vector<base::Vec3>(10, {5, 5, 5}), {}, &error)) << error;
  EXPECT_EQ(dt.duplicates, 9u);
  int live = 0;
  // The comparison adds 1 for a live slot and 0 for a dead one.
  for (const Tetrahedron& t : dt.tetrahedra) live += t.vertex[0] >= 0;
  EXPECT_EQ(live, 4);
  // Identical points have no extent, yet the quantum must stay positive: 1e-6 / 1048576 is about
  // 9.5e-13.
  EXPECT_NEAR(dt.quantum, 1e-6 / 1048576.0, 1e-20);
  // A point repeated among distinct ones: exactly one copy is a vertex.
  std::vector<base::Vec3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0.5, 0.5, 0.5}};
  ASSERT_TRUE(dt.Build(points, {}, &error)) << error;
  EXPECT_EQ(dt.duplicates, 1u);
  // Both sides are booleans, so this is an exclusive or: points 1 and 4 coincide, and the test
  // leaves open which of them becomes the vertex.
  EXPECT_NE(dt.inserted[1] >= 0, dt.inserted[4] >= 0);
  ExpectValidTetrahedralisation(dt, true);
}

TEST(Delaunay, LatticeAndRandomCloudsAreValidAndRepeatable) {
  struct Case {
    const char* name;
    std::vector<base::Vec3> points;
  };
  std::vector<Case> cases;
  {
    // 343 points; the eight corners of each small cube share one sphere, so the in-sphere test
    // meets ties throughout.
    Case lattice{"lattice 7x7x7", {}};
    for (int x = 0; x < 7; ++x)
      for (int y = 0; y < 7; ++y)
        for (int z = 0; z < 7; ++z) lattice.points.push_back({x * 0.5, y * 0.5, z * 0.5});
    cases.push_back(lattice);
    // 400 coplanar points and one above make 401, just over the limit of 400 used below, so this
    // case gets the orientation and link checks without the sphere check.
    Case plane{"flat 20x20 plane with a point above", {}};
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) plane.points.push_back({double(x), double(y), 3.0});
    plane.points.push_back({10.3, 10.7, 5});
    cases.push_back(plane);
    Case sphere{"points on one sphere", {}};
    // The sphere and the cloud draw from this one generator, so changing the number of draws in
    // the first also changes the points of the second.
    std::mt19937 rng(7);
    std::normal_distribution<double> g;
    for (int i = 0; i < 300; ++i) {
      base::Vec3 d{g(rng), g(rng), g(rng)};
      // Dividing three normal deviates by their length gives an even spread of directions. The
      // large offset leaves fewer bits of a double for the shape itself.
      sphere.points.push_back(1000.0 * (1.0 / Length(d)) * d + base::Vec3{500000, 4000000, 200});
    }
    cases.push_back(sphere);
    Case cloud{"random cloud", {}};
    std::uniform_real_distribution<double> u(0, 100);
    for (int i = 0; i < 1500; ++i) cloud.points.push_back({u(rng), u(rng), u(rng) * 0.2});
    cases.push_back(cloud);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DelaunayTetrahedra a, b;
    std::string error;
    std::vector<std::pair<int, int>> calls;
    ASSERT_TRUE(a.Build(c.points, [&](int done, int total) { calls.push_back({done, total}); }, &error)) << error;
    ExpectValidTetrahedralisation(a, c.points.size() <= 400);
    EXPECT_EQ(a.duplicates, 0u);
    const int n = static_cast<int>(c.points.size());
    // These sets are far smaller than the reporting step, which leaves just the call at the start
    // and the one at the end.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(0, n));
    EXPECT_EQ(calls.back(), std::make_pair(n, n));
    // The second build runs without a progress callback and must still match slot by slot, dead
    // slots and neighbour order included.
    ASSERT_TRUE(b.Build(c.points, {}, &error));
    ASSERT_EQ(a.tetrahedra.size(), b.tetrahedra.size());
    for (size_t i = 0; i < a.tetrahedra.size(); ++i) {
      for (int m = 0; m < 4; ++m) {
        ASSERT_EQ(a.tetrahedra[i].vertex[m], b.tetrahedra[i].vertex[m]);
        ASSERT_EQ(a.tetrahedra[i].neighbour[m], b.tetrahedra[i].neighbour[m]);
      }
    }
  }
}

// A large build reports every 200,000 inserted positions and once at the end.
TEST(Delaunay, ProgressEveryTwoHundredThousandPositions) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1000);
  // One more than 400,000, so the last periodic report and the final one differ and both show up
  // in the list.
  std::vector<base::Vec3> points(400001);
  for (base::Vec3& p : points) p = {u(rng), u(rng), u(rng) * 0.1};
  DelaunayTetrahedra dt;
  std::string error;
  std::vector<std::pair<int, int>> calls;
  ASSERT_TRUE(dt.Build(points, [&](int done, int total) { calls.push_back({done, total}); }, &error)) << error;
  ASSERT_EQ(dt.duplicates, 0u);
  const int n = static_cast<int>(points.size());
  const std::vector<std::pair<int, int>> expected = {{0, n}, {200000, n}, {400000, n}, {n, n}};
  EXPECT_EQ(calls, expected);
}

// A crop of an airborne lidar survey (PDAL's las/4_6_crop.las, 23,875 points
// on a 1 cm grid: flat ground and roofs, so many co-planar and co-spherical
// groups). Every point is a vertex and every face is locally Delaunay: the
// far vertex of each neighbour lies outside the tetrahedron's circumsphere,
// which on a valid tetrahedralisation makes every sphere empty.
TEST(Delaunay, RealLidarCropIsLocallyDelaunayEverywhere) {
  LUMETRA_REQUIRE_SHARED(path, "data/las/pdal/las_4_6_crop.las");
  VoxelPoints set;
  std::string error;
  ASSERT_TRUE(ReadSolidPoints(path, 0.001, {}, nullptr, set, &error, nullptr, 0)) << error;
  ASSERT_EQ(set.positions.size(), 23875u);
  DelaunayTetrahedra dt;
  ASSERT_TRUE(dt.Build(set.positions, {}, &error)) << error;
  EXPECT_EQ(dt.duplicates, 0u);
  // Without duplicates each point must map to its own index, not merely to some vertex.
  for (size_t p = 0; p < set.positions.size(); ++p) ASSERT_EQ(dt.inserted[p], static_cast<std::int32_t>(p));
  // The full sphere check would be too slow for this many points; the loop over neighbours below
  // stands in for it.
  ExpectValidTetrahedralisation(dt, false);
  for (const Tetrahedron& t : dt.tetrahedra) {
    if (t.vertex[0] < 0) continue;
    for (int f = 0; f < 4; ++f) {
      if (t.neighbour[f] < 0) continue;
      const Tetrahedron& u = dt.tetrahedra[static_cast<size_t>(t.neighbour[f])];
      for (int m = 0; m < 4; ++m) {
        const std::int32_t w = u.vertex[m];
        // Three vertices of u lie on the shared face, so only the far one gets through this
        // condition.
        if (w != t.vertex[0] && w != t.vertex[1] && w != t.vertex[2] && w != t.vertex[3])
          ASSERT_EQ(dt.InSphere(t, dt.grid[static_cast<size_t>(w)]), -1);
      }
    }
  }
}

}  // namespace
}  // namespace lumetra::dense::mesh
