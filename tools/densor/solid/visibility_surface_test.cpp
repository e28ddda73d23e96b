// The visibility surface of small scenes whose shape is known: a box seen
// from all round must come back closed, facing out, and on the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "pg/image_test_rasters.h"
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

// The graph handed to the cut, as LUMETRA_CUT_DUMP writes it: T, the edge
// and terminal counts, then (i, l, i->l, l->i) and (i, source, sink) records.
struct CutDump {
  std::int32_t nodes = 0;
  struct Edge {
    std::int32_t i, l;
    float forward, backward;
  };
  struct Terminal {
    std::int32_t i;
    float source, sink;
  };
  std::vector<Edge> edges;
  std::vector<Terminal> terminals;
};

// Builds the surface with the dump switched on and reads the one file it wrote.
CutDump BuildAndReadDump(const SurfaceInput& in, const SurfaceOptions& options, SurfaceStats* stats = nullptr) {
  pg::testfx::TempFolder folder;
  ::setenv("LUMETRA_CUT_DUMP", folder.path().c_str(), 1);
  SurfaceMesh mesh;
  std::string error;
  const bool built = BuildVisibilitySurface(in, options, mesh, stats, {}, &error);
  ::unsetenv("LUMETRA_CUT_DUMP");
  CutDump dump;
  EXPECT_TRUE(built) << error;
  std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(folder.path()), {});
  if (files.size() != 1) {
    ADD_FAILURE() << files.size() << " dump files";
    return dump;
  }
  std::ifstream file(files[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::uint64_t edgeCount = 0, terminalCount = 0;
  if (bytes.size() < 20) {
    ADD_FAILURE() << "dump of " << bytes.size() << " bytes";
    return dump;
  }
  std::memcpy(&dump.nodes, bytes.data(), 4);
  std::memcpy(&edgeCount, bytes.data() + 4, 8);
  std::memcpy(&terminalCount, bytes.data() + 12, 8);
  EXPECT_EQ(files[0].filename().string(), "cut_" + std::to_string(dump.nodes) + ".bin");
  if (bytes.size() != 20 + 16 * edgeCount + 12 * terminalCount) {
    ADD_FAILURE() << "dump of " << bytes.size() << " bytes for " << edgeCount << " edges and " << terminalCount
                  << " terminals";
    return dump;
  }
  const char* at = bytes.data() + 20;
  dump.edges.resize(edgeCount);
  for (CutDump::Edge& e : dump.edges) {
    std::memcpy(&e.i, at, 4);
    std::memcpy(&e.l, at + 4, 4);
    std::memcpy(&e.forward, at + 8, 4);
    std::memcpy(&e.backward, at + 12, 4);
    at += 16;
  }
  dump.terminals.resize(terminalCount);
  for (CutDump::Terminal& t : dump.terminals) {
    std::memcpy(&t.i, at, 4);
    std::memcpy(&t.source, at + 4, 4);
    std::memcpy(&t.sink, at + 8, 4);
    at += 12;
  }
  return dump;
}

// The evidence of the terminals that is not the hull weight: empty space left
// inside the hull, and the number of tetrahedra holding it.
struct Evidence {
  double freeSpace = 0, solid = 0;
  int freeTetrahedra = 0;
  bool solidOnHull = false;
};

Evidence InnerEvidence(const CutDump& dump, const SurfaceOptions& options) {
  Evidence e;
  for (const CutDump::Terminal& t : dump.terminals) {
    EXPECT_GE(t.i, 0);
    EXPECT_LT(t.i, dump.nodes);
    const bool hull = t.source >= options.hullWeight;
    if (!hull && t.source > 0) {
      e.freeSpace += t.source;
      ++e.freeTetrahedra;
    }
    e.solid += t.sink;
    e.solidOnHull = e.solidOnHull || (hull && t.sink > 0);
  }
  return e;
}

// Every camera of the box scene stands outside the points' hull, so each
// line of sight leaves its empty-space evidence on a tetrahedron of the
// enclosing vertices; the points seen from one camera inside the box send it
// all to the tetrahedron holding that camera, or, with the walk cut short at
// 0.3 m (every point is further away), to the many tetrahedra where the walks
// stopped. A point on the hull seen from inside leaves no solid evidence.
TEST(VisibilitySurface, CutDumpAndTheEndsOfTheLinesOfSight) {
  SurfaceOptions options;
  options.threads = 2;
  const SurfaceInput outside = BoxScene(0.25);
  const CutDump open = BuildAndReadDump(outside, options);
  ASSERT_GT(open.nodes, 0);
  ASSERT_FALSE(open.edges.empty());
  for (const CutDump::Edge& e : open.edges) {
    EXPECT_LT(e.i, e.l);
    EXPECT_LT(e.l, open.nodes);
    EXPECT_GE(e.forward, options.facetWeight);
    EXPECT_GE(e.backward, options.facetWeight);
  }
  const Evidence seenFromOutside = InnerEvidence(open, options);
  EXPECT_EQ(seenFromOutside.freeSpace, 0);
  EXPECT_GT(seenFromOutside.solid, 0);
  EXPECT_FALSE(seenFromOutside.solidOnHull);

  SurfaceInput inside = outside;
  inside.cameras = {{0.93, 1.07, 0.41}};
  inside.viewCameras.assign(inside.points.size(), 0);
  for (size_t p = 0; p < inside.viewOffsets.size(); ++p) inside.viewOffsets[p] = static_cast<std::uint32_t>(p);
  SurfaceStats stats;
  const Evidence unlimited = InnerEvidence(BuildAndReadDump(inside, options, &stats), options);
  const double reached = stats.rays - stats.failedRays;
  EXPECT_GT(reached, 0.9 * static_cast<double>(inside.points.size()));
  EXPECT_EQ(unlimited.freeSpace, reached);
  EXPECT_EQ(unlimited.freeTetrahedra, 1);
  EXPECT_EQ(unlimited.solid, 0);

  options.maxWalkDistance = 0.3;
  const Evidence limited = InnerEvidence(BuildAndReadDump(inside, options, &stats), options);
  EXPECT_EQ(limited.freeSpace, stats.rays - stats.failedRays);
  EXPECT_GT(limited.freeTetrahedra, 20);

  // A dump folder that does not exist: no file, and the surface is built.
  pg::testfx::TempFolder folder;
  ::setenv("LUMETRA_CUT_DUMP", (folder.path() / "missing").c_str(), 1);
  SurfaceMesh mesh;
  std::string error;
  EXPECT_TRUE(BuildVisibilitySurface(outside, {}, mesh, nullptr, {}, &error)) << error;
  ::unsetenv("LUMETRA_CUT_DUMP");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
  EXPECT_FALSE(mesh.triangles.empty());
}

}  // namespace
}  // namespace lumetra::dense
