/*
 * Trims a triangle surface, writes it to disk and relates it to grids, through free functions over
 * one SurfaceMesh. Both filters pick triangles with KeptTriangles, but CleanSurface also renumbers
 * the vertices, which voids indices taken earlier, while DropOutsideTriangles shortens only the
 * triangle list and can leave vertices unused. The writer, the footprint test and the rasteriser
 * add the offset themselves, so they agree only when given the same one. Triangle corners index
 * the vertices without a bounds check.
 */
#include "tools/densor/solid/surface_mesh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/disjoint_sets.h"
#include "pg/output_stamp.h"

namespace lumetra::dense {

namespace {

// Compares squares, so no root is taken: for a maxEdge of 2 the caller passes limit2 = 4, and an
// edge of exactly 2 still fits. With planOnly a vertical edge from z 0 to z 50 has length 0.
bool EdgeFits(const base::Vec3& p, const base::Vec3& q, double limit2, bool planOnly) {
  const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  const double d2 = planOnly ? dx * dx + dy * dy : dx * dx + dy * dy + dz * dz;
  return d2 <= limit2;  // false for NaN
}

// The triangles of the mesh, in order, whose corners a, b, c pass `keep`.
template <class Keep>
std::vector<std::array<std::int32_t, 3>> KeptTriangles(const SurfaceMesh& mesh, const Keep& keep) {
  std::vector<std::array<std::int32_t, 3>> kept;
  kept.reserve(mesh.triangles.size());
  for (const auto& t : mesh.triangles)
    if (keep(mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]])) kept.push_back(t);
  return kept;
}

void PutLe(std::string& out, const void* value, std::size_t size) {
  // The suite runs on little-endian machines only; the bytes go out as they are.
  out.append(static_cast<const char*>(value), size);
}

}  // namespace

// Pieces are joined only through triangles that passed the edge filter, so a long sliver between
// two patches does not make them one piece.
std::int32_t CleanSurface(SurfaceMesh& mesh, double maxEdge, std::int32_t minTriangles,
                          bool planOnly) {
  const auto before = static_cast<std::int32_t>(mesh.triangles.size());
  const std::size_t n = mesh.vertices.size();
  const double limit2 = maxEdge * maxEdge;

  const std::vector<std::array<std::int32_t, 3>> kept =
      KeptTriangles(mesh, [&](const base::Vec3& a, const base::Vec3& b, const base::Vec3& c) {
        return EdgeFits(a, b, limit2, planOnly) && EdgeFits(b, c, limit2, planOnly) &&
               EdgeFits(c, a, limit2, planOnly);
      });

  // Joining goes by vertex index: triangles sharing a single vertex form one piece, while equal
  // positions under different indices do not connect.
  std::vector<std::int32_t> parent = base::SingletonSets<std::int32_t>(n);
  for (const auto& t : kept) {
    // r stays a root through both joins, since only other roots are hung under it; a corner that
    // already has root r changes nothing.
    const std::int32_t r = base::FindRoot(parent, t[0]);
    parent[base::FindRoot(parent, t[1])] = r;
    parent[base::FindRoot(parent, t[2])] = r;
  }
  // Counted at the root alone. One corner is enough to find it, because the loop above joined all
  // three.
  std::vector<std::int32_t> pieceSize(n, 0);
  for (const auto& t : kept) ++pieceSize[base::FindRoot(parent, t[0])];

  std::vector<std::array<std::int32_t, 3>> triangles;
  triangles.reserve(kept.size());
  for (const auto& t : kept)
    if (pieceSize[base::FindRoot(parent, t[0])] >= minTriangles) triangles.push_back(t);

  // -1 marks a vertex not met yet. Triangles {4, 3, 2} and {1, 2, 3} become {0, 1, 2} and {3, 2,
  // 1}, and an unused vertex 0 drops out.
  std::vector<std::int32_t> newIndex(n, -1);
  std::vector<base::Vec3> vertices;
  std::vector<Rgb8> colours;
  std::vector<std::int32_t> sourcePoints;
  std::vector<std::array<std::int16_t, 4>> vertexViews;
  for (auto& t : triangles) {
    for (auto& corner : t) {
      const std::int32_t v = corner;
      if (newIndex[v] < 0) {
        newIndex[v] = static_cast<std::int32_t>(vertices.size());
        vertices.push_back(mesh.vertices[v]);
        // A missing colour becomes black, which keeps one colour per vertex. The two arrays below
        // get no filler, so an empty one stays empty.
        colours.push_back(static_cast<std::size_t>(v) < mesh.colours.size() ? mesh.colours[v]
                                                                             : Rgb8{});
        if (static_cast<std::size_t>(v) < mesh.sourcePoints.size())
          sourcePoints.push_back(mesh.sourcePoints[v]);
        if (static_cast<std::size_t>(v) < mesh.vertexViews.size())
          vertexViews.push_back(mesh.vertexViews[v]);
      }
      corner = newIndex[v];
    }
  }
  // Replaced only after the loop, which still reads the old arrays by old index.
  mesh.vertices = std::move(vertices);
  mesh.colours = std::move(colours);
  mesh.sourcePoints = std::move(sourcePoints);
  mesh.vertexViews = std::move(vertexViews);
  mesh.triangles = std::move(triangles);
  return before - static_cast<std::int32_t>(mesh.triangles.size());
}

// Returns false when the file cannot be opened or a write fails; error may be null. The stream
// keeps its failed state, so one test at the end covers the writes before it.
bool WriteSurfacePly(const std::string& path, const SurfaceMesh& mesh, const double offset[3],
                     std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string stamp = ::pg::MakeProvenanceStamp("mesh");  // one line, percent-encoded
  char offsetLine[160];
  std::snprintf(offsetLine, sizeof offsetLine, "comment offset %.3f %.3f %.3f", offset[0],
                offset[1], offset[2]);
  std::string header;
  header += "ply\nformat binary_little_endian 1.0\ncomment Lumetra solid surface\n";
  header += "comment " + stamp + "\n";
  header += std::string(offsetLine) + "\n";
  // Readers find the records by these counts and the property sizes alone: 3 * 8 + 3 = 27 bytes
  // per vertex and 1 + 3 * 4 = 13 per face.
  header += "element vertex " + std::to_string(mesh.vertices.size()) + "\n";
  header += "property double x\nproperty double y\nproperty double z\n";
  header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  header += "element face " + std::to_string(mesh.triangles.size()) + "\n";
  header += "property list uchar int vertex_indices\nend_header\n";
  out.write(header.data(), static_cast<std::streamsize>(header.size()));

  std::string chunk;
  chunk.reserve(1 << 20);
  auto flush = [&]() {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.clear();
  };
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const auto& v = mesh.vertices[i];
    const double xyz[3] = {v.x + offset[0], v.y + offset[1], v.z + offset[2]};
    PutLe(chunk, xyz, sizeof xyz);
    const Rgb8 c = i < mesh.colours.size() ? mesh.colours[i] : Rgb8{};
    const std::uint8_t rgb[3] = {c.r, c.g, c.b};
    PutLe(chunk, rgb, 3);
    if (chunk.size() >= (1u << 20)) flush();
  }
  for (const auto& t : mesh.triangles) {
    const std::uint8_t three = 3;
    PutLe(chunk, &three, 1);
    PutLe(chunk, t.data(), 12);
    if (chunk.size() >= (1u << 20)) flush();
  }
  flush();
  // Pushes out what the stream still buffers, so that a full disk shows in the test below.
  out.flush();
  if (!out) {
    if (error) *error = "write failed " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Row 0 of the map lies at originY and rows grow with y, the reverse of the grid in
// RasterizeSolidMesh. A centroid beyond the map takes the nearest border cell.
std::int32_t DropOutsideTriangles(SurfaceMesh& mesh, const OutsideMap& map,
                                  const double offset[3]) {
  if (map.width <= 0 || map.height <= 0 || mesh.triangles.empty() ||
      map.cells.size() < static_cast<std::size_t>(map.width) * map.height)
    return 0;
  std::vector<std::array<std::int32_t, 3>> kept =
      KeptTriangles(mesh, [&](const base::Vec3& a, const base::Vec3& b, const base::Vec3& c) {
        const double x = a.x / 3 + b.x / 3 + c.x / 3 + offset[0];
        const double y = a.y / 3 + b.y / 3 + c.y / 3 + offset[1];
        // With cell 2 and a centroid (1.33, 2.67) from the origin, fc is 0.67 and fr 1.33, giving
        // column 0, row 1.
        const double fc = (x - map.originX) / map.cell;
        const double fr = (y - map.originY) / map.cell;
        // Clamp in floating point first so a far or NaN centroid cannot overflow the cast.
        const int col = static_cast<int>(std::clamp(std::isnan(fc) ? 0.0 : fc, 0.0,
                                                    static_cast<double>(map.width - 1)));
        const int row = static_cast<int>(std::clamp(std::isnan(fr) ? 0.0 : fr, 0.0,
                                                    static_cast<double>(map.height - 1)));
        return map.cells[static_cast<std::size_t>(row) * map.width + col] != 2;
      });
  // Taken before the move below, which gives up the contents of kept.
  const auto dropped = static_cast<std::int32_t>(mesh.triangles.size() - kept.size());
  mesh.triangles = std::move(kept);
  return dropped;
}

void RasterizeSolidMesh(const SurfaceMesh& mesh, const double offset[3], double westX,
                        double northY, double cell, int width, int height,
                        std::vector<float>& heights, float emptyValue) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  heights.assign(static_cast<std::size_t>(width) * height, emptyValue);
  // The grid is already sized and filled here, so these cases return it empty; the negated test
  // also catches a NaN cell.
  if (width == 0 || height == 0 || !(cell > 0)) return;
  for (const auto& t : mesh.triangles) {
    double c[3], r[3], z[3];
    for (int k = 0; k < 3; ++k) {
      const auto& p = mesh.vertices[t[k]];
      // The half cell puts cell centres on whole numbers: with westX 100 and cell 1, x = 100.5
      // gives 0. Rows count southwards from northY.
      c[k] = (p.x + offset[0] - westX) / cell - 0.5;
      r[k] = (northY - (p.y + offset[1])) / cell - 0.5;
      z[k] = p.z + offset[2];
    }
    // Twice the signed plan area in cells. Its sign cancels in the weights below, so either
    // winding works; the negated test skips vertical, degenerate and NaN triangles.
    const double d = (r[0] - r[2]) * (c[2] - c[1]) + (c[0] - c[2]) * (r[1] - r[2]);
    if (!(std::fabs(d) >= 1e-12)) continue;
    // Whole-numbered centres within the triangle's bounds and the grid, clamped as doubles before
    // the casts. Columns 1.5 to 5.5 in a grid 4 wide give 2 to 3.
    const double rMin = std::max(0.0, std::ceil(std::min({r[0], r[1], r[2]})));
    const double rMax = std::min(height - 1.0, std::floor(std::max({r[0], r[1], r[2]})));
    const double cMin = std::max(0.0, std::ceil(std::min({c[0], c[1], c[2]})));
    const double cMax = std::min(width - 1.0, std::floor(std::max({c[0], c[1], c[2]})));
    if (!(rMin <= rMax) || !(cMin <= cMax)) continue;
    for (int i = static_cast<int>(rMin); i <= static_cast<int>(rMax); ++i) {
      for (int j = static_cast<int>(cMin); j <= static_cast<int>(cMax); ++j) {
        const double w0 = ((i - r[2]) * (c[2] - c[1]) + (j - c[2]) * (r[1] - r[2])) / d;
        const double w1 = ((r[2] - r[0]) * (j - c[2]) + (i - r[2]) * (c[0] - c[2])) / d;
        const double w2 = 1.0 - w0 - w1;
        // The small tolerance lets a centre on a shared edge count for both triangles, so rounding
        // leaves no gap there; the higher one wins below.
        if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
        const auto h = static_cast<float>(w0 * z[0] + w1 * z[1] + w2 * z[2]);
        float& cellValue = heights[static_cast<std::size_t>(i) * width + j];
        // The test for emptyValue lets a surface lower than that value still fill an empty cell.
        if (cellValue == emptyValue || cellValue < h) cellValue = h;
      }
    }
  }
}

}  // namespace lumetra::dense
