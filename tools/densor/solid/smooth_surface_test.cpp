// Flattening of smooth surfaces: outliers on a tight plane are pulled onto it,
// spikes, sparse neighbourhoods and perfect planes stay, bad options do nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/densor/solid/smooth_surface.h"

namespace lumetra::dense {
namespace {

// A flat square of (2k + 1)^2 vertices at spacing s around the origin, z = 0.
SurfaceMesh FlatPatch(int k, double s) {
  SurfaceMesh mesh;
  for (int j = -k; j <= k; ++j)
    for (int i = -k; i <= k; ++i) mesh.vertices.push_back({i * s, j * s, 0});
  return mesh;
}

size_t Centre(int k) { return static_cast<size_t>((2 * k + 1) * k + k); }

TEST(FlattenSmoothSurfaces, BadOptionsChangeNothing) {
  const SmoothSurfaceOptions bad[] = {{0, 0.05, 0.1, 2, 1}, {0.6, -0.01, 0.1, 2, 1}, {0.6, 0.1, 0.1, 2, 1}};
  for (const auto& o : bad) {
    SurfaceMesh mesh = FlatPatch(3, 0.1);
    mesh.vertices[Centre(3)].z = 0.05;
    EXPECT_EQ(FlattenSmoothSurfaces(mesh, o), 0);
    EXPECT_EQ(mesh.vertices[Centre(3)].z, 0.05);
  }
  SurfaceMesh empty;
  EXPECT_EQ(FlattenSmoothSurfaces(empty, {1, 0.1, 0.2, 1, 1}), 0);
}

TEST(FlattenSmoothSurfaces, PullsOutliersOntoTightPlanesAndLeavesSpikes) {
  // The solid build's settings for a voxel v = 0.1: radius 6v, full below 0.5v, none above v.
  const double v = 0.1;
  const SmoothSurfaceOptions solid{6 * v, 0.5 * v, v, 2, 2};
  struct Case {
    const char* what;
    double lift;
    double expectZ;
  } cases[] = {
      {"a vertex 2 maxResidual above the plane drops onto it", 2 * v, 0},
      {"a spike more than 6 maxResidual away stays", 7 * v, 7 * v},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfaceMesh mesh = FlatPatch(4, 0.1);  // about 110 vertices within the radius
    mesh.vertices[Centre(4)].z = c.lift;
    FlattenSmoothSurfaces(mesh, solid);
    EXPECT_NEAR(mesh.vertices[Centre(4)].z, c.expectZ, 1e-9);
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
      if (i != Centre(4)) EXPECT_NEAR(mesh.vertices[i].z, 0, 1e-9);
  }
  SurfaceMesh plane = FlatPatch(4, 0.1);
  EXPECT_EQ(FlattenSmoothSurfaces(plane, solid), 0);
}

TEST(FlattenSmoothSurfaces, NeedsTwelveNeighboursIncludingItself) {
  for (int others : {11, 10}) {
    SCOPED_TRACE(others);
    SurfaceMesh mesh;
    mesh.vertices.push_back({0, 0, 0.02});
    for (int k = 0; k < others; ++k) {
      const double a = 2 * M_PI * k / others;
      mesh.vertices.push_back({0.5 * std::cos(a), 0.5 * std::sin(a), 0});
    }
    FlattenSmoothSurfaces(mesh, {1.0, 0.05, 0.1, 1, 1});
    if (others == 11)
      EXPECT_LT(mesh.vertices[0].z, 0.01);
    else
      EXPECT_EQ(mesh.vertices[0].z, 0.02);
  }
}

TEST(FlattenSmoothSurfaces, SharpEdgeStays) {
  // A roof ridge: two planes at 90 degrees meeting along x = 0.
  SurfaceMesh mesh;
  for (int j = -8; j <= 8; ++j)
    for (int i = -8; i <= 8; ++i) mesh.vertices.push_back({i * 0.05, j * 0.05, -std::fabs(i * 0.05)});
  const auto before = mesh.vertices;
  FlattenSmoothSurfaces(mesh, {0.3, 0.01, 0.02, 1, 1});
  for (int j = -8; j <= 8; ++j) {
    const size_t ridge = static_cast<size_t>((j + 8) * 17 + 8);
    EXPECT_EQ(mesh.vertices[ridge].z, before[ridge].z);
  }
}

TEST(SmallestEigenvector3, FindsTheSmallestAxis) {
  auto [l, n] = SmallestEigenvector3({{{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}});
  EXPECT_NEAR(l, 1, 1e-12);
  EXPECT_NEAR(std::fabs(n.y), 1, 1e-12);
  // Rotated 45 degrees about z: eigenvalues 2 and 4 in the xy plane, 5 along z.
  auto [l2, n2] = SmallestEigenvector3({{{3, 1, 0}, {1, 3, 0}, {0, 0, 5}}});
  EXPECT_NEAR(l2, 2, 1e-12);
  EXPECT_NEAR(std::fabs(n2.x), std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(n2.x, -n2.y, 1e-9);
  auto [l3, n3] = SmallestEigenvector3({{{1, 0, 0}, {0, -1e-18, 0}, {0, 0, 1}}});
  EXPECT_EQ(l3, 0);
  EXPECT_NEAR(std::fabs(n3.y), 1, 1e-12);
}

}  // namespace
}  // namespace lumetra::dense
