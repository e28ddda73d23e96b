// The solid surface of a run: the dense cloud read one point per voxel, each
// point given the images that saw it, and the visibility surface built,
// cleaned and handed back with its coordinate offset and a report.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/vec3.h"
#include "pg/photo_block.h"
#include "tools/densor/solid/surface_mesh.h"
#include "tools/densor/solid/visibility_surface.h"

namespace lumetra::dense {

// One view slot: the depth of the point in an image and the image's position
// in VoxelPoints::images; free slots are (1e30, -1).
struct PointView {
  float depth = 1e30f;
  std::int32_t image = -1;
};

struct VoxelPoints {
  std::vector<base::Vec3> positions;  // LAS coordinates
  std::vector<Rgb8> colours;
  std::vector<std::uint8_t> synthetic;
  std::vector<std::uint8_t> weak;  // empty unless a minimum support is in force
  std::vector<std::int32_t> images;
  std::vector<PointView> views;  // viewsPerPoint per point
  std::int32_t viewsPerPoint = 8;
};

using Polygon2 = std::vector<pg::Vec2>;

bool IsCancelled(const std::atomic<bool>* cancel);
std::uint64_t VoxelKey(double x, double y, double z, double s);
// Whether (x, y) lies inside the polygon by the even-odd rule, so that an area
// of any shape (concave, or crossing itself) is taken as drawn; false for a
// polygon without vertices.
bool AreaContains(const Polygon2& polygon, double x, double y);
// Whether an image footprint (convex) meets the area: a footprint vertex in
// the area, an area vertex in the footprint, or two edges crossing properly
// (touching or collinear edges do not count); false for an empty footprint.
bool AreaTouchesPolygon(const Polygon2& footprint, const Polygon2& area);

// Counts the points inside the core box (min x, y, z, max x, y, z; null for
// none) and the polygon (empty for none), with their bounds.
bool ScanSolidCloud(const std::filesystem::path& path, const Polygon2& polygon, const double* coreBox,
                    std::int64_t& count, double min[3], double max[3], std::string* error,
                    const std::atomic<bool>* cancel);

// Fills positions, colours, synthetic (and weak when minSupport > 0) of the
// set with at most one point per voxel.
bool ReadSolidPoints(const std::filesystem::path& path, double voxel, const Polygon2& polygon, const double* coreBox,
                     VoxelPoints& set, std::string* error, const std::atomic<bool>* cancel, int minSupport);

bool ViewSlotLess(const PointView& a, const PointView& b);

using SolidTextProgress = std::function<void(int done, int total, const std::string& text)>;

// Up to viewsPerPoint images per point, nearest first: those whose depth map
// agrees with the point's depth (synthetic points without one: by projection).
// False only when cancelled.
bool ComputePointViews(const pg::PhotoBlock& block, const std::vector<std::int32_t>& images,
                       const std::filesystem::path& depthFolder, VoxelPoints& set, double depthTolerance,
                       int viewsPerPoint, int threads, const std::atomic<bool>* cancel,
                       const SolidTextProgress& progress);

// Smallest and largest x and y of the points.
void PlanBounds(const std::vector<base::Vec3>& points, double lo[2], double hi[2]);

// Plan-view cells: 1 covered by points, 2 empty and reachable from the edge,
// 0 empty and enclosed.
OutsideMap BuildOutsideMap(const std::vector<base::Vec3>& points, double cell);

// The ground cells filled under small gaps: rows from the origin's y, heights
// NaN except in filled cells.
struct FilledGroundGrid {
  double originX = 0, originY = 0, cell = 0;
  std::int32_t width = 0, height = 0;
  std::vector<float> heights;
};

struct SolidOptions {
  double voxel = 0;  // <= 0: max(0.001, GSD) x voxelPerGsd
  double voxelPerGsd = 1.5;
  std::int64_t maxTilePoints = 16'000'000;
  double depthTolerance = 0.01;
  std::int32_t viewsPerPoint = 8;
  SurfaceOptions surface;
  double maxEdgeVoxels = 8;
  bool dropOutside = false;
  double maxEdgeCap = 0;
  double maxEdgeCapVoxels = 100;
  bool smoothGeometry = true;
  bool smoothNoise = false;
  bool refine = false;
  std::int32_t refineLevel = -1;
  bool finishSmoothing = true;
  std::int32_t threads = 0;
  bool hasCore = false;
  double coreBox[6] = {0, 0, 0, 0, 0, 0};
  std::int64_t maxPoints = 0;
  double maxVoxelGrowth = 3.0;
  const std::atomic<bool>* cancel = nullptr;
  std::int32_t maxParallelTiles = 0;
  std::string progressFolder;
  const std::atomic<bool>* enough = nullptr;
  std::int32_t minSupport = 0;
  bool removeVegetation = false;
  double rayVoxels = 0;
  double weakRadius = 0;
  double vegetationGreenness = 0.06;
  double vegetationHeight = 1.0;
  double groundGap = 0;
  double groundGapCell = 0.5;
  const std::vector<float>* dsm = nullptr;  // north-west first, -9999 empty
  double dsmOrigin[2] = {0, 0};              // west x, north y
  double dsmCell = 0;
  std::int32_t dsmWidth = 0, dsmHeight = 0;
  double dsmTolerance = 0;
  // The image file of a block image for the photometric refinement; null or
  // empty: its prepared stereo image.
  std::function<std::string(std::int32_t)> imagePath;
  // The spacing of the cloud sampled on the finished surface; 0: the run's
  // ground sample distance.
  double cloudSpacing = 0;
};

struct SolidReport {
  bool ok = false;
  std::string error;
  double voxel = 0;
  std::int64_t points = 0;
  std::int64_t pointsWithoutView = 0;
  std::int64_t rays = 0;
  SurfaceStats stats;
  std::int32_t removedTriangles = 0;
  double denoiseMm = 0, refineMm = 0, finishMm = 0;
  double znccFirst = 0, znccLast = 0;
  double flattenMm = 0;
  std::int64_t pitVertices = 0;
  std::int64_t vertices = 0, triangles = 0;
  std::int64_t farWeak = 0, vegetation = 0;
  std::int64_t groundFilled = 0, underGround = 0;
  FilledGroundGrid groundGrid;
  double seconds = 0;
  bool tooLarge = false;
  std::int64_t pointsInCore = 0;
  std::int64_t estimatedPoints = 0;
  double voxelGrowth = 1.0;
  std::int32_t tiles = 1;
};

class PreviewSink;

using SolidProgressFn = std::function<void(const std::string& key, int done, int total, const std::string& text)>;
// The mesh after each pass of the photometric deformation, with the number of
// passes done so far.
using SolidPreviewFn = std::function<void(const SurfaceMesh& mesh, int pass)>;

// One tile (or the whole scene when tileRect is null) from the shared point set,
// whose views are already computed. The mesh is relative to *offset. With a
// sink the tile's previews go there, cut to ownRect (null: all triangles); the
// preview, when set, gets the mesh after every pass of the deformation.
SolidReport BuildSolidOne(const pg::PhotoBlock& block, const std::vector<std::int32_t>& imageIds, const double* tileRect,
                          int level, double gsd, const SolidOptions& options, SurfaceMesh& mesh, double offset[3],
                          const SolidProgressFn& progress, const SolidPreviewFn& preview, const VoxelPoints& set,
                          int tileIndex,
                          PreviewSink* sink = nullptr, const double* ownRect = nullptr);

// The whole scene from the run's LAS cloud; images are those with a depth map
// in depthFolder ("<id>.lmdm"). The mesh is relative to *offset. The preview
// follows the deformation of a scene built in one tile; tiles have none.
SolidReport BuildSolid(const pg::PhotoBlock& block, const std::vector<std::int32_t>& imageIds,
                       const std::filesystem::path& depthFolder, const std::filesystem::path& cloud,
                       const Polygon2& area, int level, double gsd, const SolidOptions& options, SurfaceMesh& mesh,
                       double offset[3], const SolidProgressFn& progress, const SolidPreviewFn& preview = {});

}  // namespace lumetra::dense
