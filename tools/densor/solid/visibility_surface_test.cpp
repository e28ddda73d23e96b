// The visibility surface of small scenes whose shape is known: a box seen
// from all round must come back closed, facing out, and on the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "tools/densor/solid/mesh_test_support.h"
#include "tools/densor/solid/visibility_surface.h"

namespace lumetra::dense {
namespace {

using base::Vec3;
using meshcheck::BoxScene;

double DistanceToBox(const Vec3& p) {
  // Distance to the nearest face of the box [0,2]^2 x [0,1], for points in or on it.
  return std::min({std::fabs(p.x), std::fabs(p.x - 2), std::fabs(p.y), std::fabs(p.y - 2), std::fabs(p.z),
                   std::fabs(p.z - 1)});
}

TEST(VisibilitySurface, BoxSeenFromAllRoundIsClosedAndOnTheBox) {
  const SurfaceInput in = BoxScene(0.1);
  SurfaceMesh mesh;
  SurfaceStats stats;
  std::string error;
  std::vector<std::string> labels;
  std::mutex mutex;
  SurfaceOptions options;
  options.threads = 2;
  ASSERT_TRUE(BuildVisibilitySurface(
      in, options, mesh, &stats,
      [&](const std::string& label, int, int) {
        std::lock_guard<std::mutex> lock(mutex);
        if (labels.empty() || labels.back() != label) labels.push_back(label);
      },
      &error))
      << error;
  EXPECT_EQ(labels, (std::vector<std::string>{"tetraedri", "taglio"}));
  EXPECT_EQ(stats.points, static_cast<int>(in.points.size()));
  EXPECT_EQ(stats.rays, static_cast<int>(in.viewCameras.size()));
  // Star searches may miss on rays grazing a face of a flat point set.
  EXPECT_LT(stats.failedRays, stats.rays / 100);
  EXPECT_GT(stats.insideTetrahedra, 0);
  EXPECT_EQ(stats.triangles, static_cast<int>(mesh.triangles.size()));
  ASSERT_GT(mesh.triangles.size(), 1000u);
  EXPECT_EQ(meshcheck::BoundaryEdges(mesh), 0);
  // Facing out and enclosing the box less what its corners lose to the
  // half-step inset of the samples.
  const double volume = meshcheck::SignedVolume(mesh);
  EXPECT_GT(volume, 3.5);
  EXPECT_LE(volume, 4.0);
  // No facet bridges the inside: every centroid lies on the box's skin.
  double worst = 0;
  for (const auto& t : mesh.triangles) {
    const Vec3 c = (1.0 / 3) * (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]);
    worst = std::max(worst, DistanceToBox(c));
  }
  EXPECT_LT(worst, 0.06);
  ASSERT_EQ(mesh.sourcePoints.size(), mesh.vertices.size());
  ASSERT_EQ(mesh.colours.size(), mesh.vertices.size());
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const size_t source = static_cast<size_t>(mesh.sourcePoints[v]);
    EXPECT_EQ(mesh.vertices[v], in.points[source]);
    EXPECT_EQ(mesh.colours[v].b, in.colours[source].b);
  }
}

// A terrain with a valley and a hill, seen by cameras above it: the points'
// lower hull lies on the valley floor and spans under the hill.
SurfaceInput TerrainScene() {
  SurfaceInput in;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j) in.cameras.push_back({-5 + 10.0 * i, 2 + 8.0 * j, 40});
  auto height = [](double x, double y) {
    const double valley = -2.0 * std::exp(-(x - 8) * (x - 8) / 20);
    const double hill = 4.0 * std::exp(-((x - 26) * (x - 26) + (y - 10) * (y - 10)) / 40);
    return valley + hill + 0.05 * std::sin(3.1 * x + 1.7 * y);
  };
  in.viewOffsets.push_back(0);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 20; ++j) {
      const double x = i + 0.3 * ((j * 7) % 3), y = j + 0.25 * ((i * 5) % 3);
      const Vec3 p{x, y, height(x, y)};
      in.points.push_back(p);
      for (size_t k = 0; k < in.cameras.size(); ++k) {
        const Vec3 d = in.cameras[k] - p;
        if (std::hypot(d.x, d.y) < 0.8 * d.z) in.viewCameras.push_back(static_cast<std::uint32_t>(k));
      }
      in.viewOffsets.push_back(static_cast<std::uint32_t>(in.viewCameras.size()));
    }
  return in;
}

TEST(VisibilitySurface, TerrainWithTheEarthBelowIsItsTopAlone) {
  const SurfaceInput in = TerrainScene();
  auto facingDown = [](const SurfaceMesh& mesh) {
    return std::count_if(mesh.triangles.begin(), mesh.triangles.end(), [&](const auto& t) {
      const Vec3 a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c = mesh.vertices[t[2]];
      return Cross(b - a, c - a).z < 0;
    });
  };
  std::string error;
  // As a solid, the ground is closed beneath by its lower hull: facets facing
  // down, glued to the valley floor where the hull touches it.
  SurfaceMesh solid;
  SurfaceOptions options;
  options.threads = 2;
  ASSERT_TRUE(BuildVisibilitySurface(in, options, solid, nullptr, {}, &error)) << error;
  EXPECT_GT(facingDown(solid), 20);

  // With the earth below, only the ground's top: away from the rim (where
  // the scene build's footprint cut and cleaning act) every facet faces up
  // and every edge is shared by at most two of them; only the rim is open.
  SurfaceMesh top;
  options.earthBelow = true;
  ASSERT_TRUE(BuildVisibilitySurface(in, options, top, nullptr, {}, &error)) << error;
  auto inner = [](const Vec3& p) { return p.x > 1.5 && p.x < 38.5 && p.y > 1.5 && p.y < 18.5; };
  SurfaceMesh middle = top;
  std::erase_if(middle.triangles, [&](const auto& t) {
    return !inner(top.vertices[t[0]]) || !inner(top.vertices[t[1]]) || !inner(top.vertices[t[2]]);
  });
  EXPECT_GT(middle.triangles.size(), 2u * 34 * 14);
  EXPECT_EQ(facingDown(middle), 0);
  EXPECT_EQ(meshcheck::SharedEdges(middle), 0);
  EXPECT_GT(meshcheck::SharedEdges(solid), 0);
  for (const Vec3& m : meshcheck::BoundaryEdgeMidpoints(top)) EXPECT_FALSE(inner(m)) << m.x << " " << m.y;
}

TEST(VisibilitySurface, NoViewsNoSurfaceAndBadInput) {
  SurfaceInput in = BoxScene(0.25);
  in.viewCameras.clear();
  std::fill(in.viewOffsets.begin(), in.viewOffsets.end(), 0u);
  SurfaceMesh mesh;
  mesh.triangles.push_back({0, 0, 0});
  SurfaceStats stats;
  std::string error;
  ASSERT_TRUE(BuildVisibilitySurface(in, {}, mesh, &stats, {}, &error)) << error;
  EXPECT_TRUE(mesh.triangles.empty());
  EXPECT_EQ(stats.triangles, 0);
  EXPECT_EQ(stats.insideTetrahedra, 0);

  SurfaceInput three;
  three.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  three.viewOffsets = {0, 0, 0, 0};
  EXPECT_FALSE(BuildVisibilitySurface(three, {}, mesh, nullptr, {}, &error));
  EXPECT_EQ(error, "fewer than 4 points");

  SurfaceInput bad = BoxScene(0.25);
  bad.viewCameras[0] = 999;
  EXPECT_FALSE(BuildVisibilitySurface(bad, {}, mesh, nullptr, {}, &error));
  bad = BoxScene(0.25);
  bad.viewOffsets.pop_back();
  EXPECT_FALSE(BuildVisibilitySurface(bad, {}, mesh, nullptr, {}, &error));
  bad = BoxScene(0.25);
  bad.viewOffsets[5] = 1u << 30;  // a count that runs past the views in the middle
  EXPECT_FALSE(BuildVisibilitySurface(bad, {}, mesh, nullptr, {}, &error));
  EXPECT_EQ(error, "visibility surface: view offsets beyond the views");
}

}  // namespace
}  // namespace lumetra::dense
