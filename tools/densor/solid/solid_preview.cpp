/*
 * Turns a surface mesh into a north-up grey picture with transparent gaps. A plan rectangle
 * becomes a grid of square cells, the mesh is rasterized into heights on that grid, and the
 * heights are shaded and encoded only when the picture is written. The picture object keeps its
 * heights between draws, so a surface can arrive in pieces, while the one-shot function measures
 * the mesh and then takes the same path. Cells without surface carry one marker height from
 * rasterizing through to shading.
 */
#include "tools/densor/solid/solid_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/atomic_file.h"
#include "pg/mapupdate/report_charts.h"

namespace lumetra::dense {

namespace {

// A finite marker equals itself, so shading can find empty cells with ==; NaN could not be found
// that way.
constexpr float kNoHeight = -std::numeric_limits<float>::max();

// The plan box of the vertices that triangles use, in scene coordinates.
bool MeshPlanBox(const SurfaceMesh& mesh, const double offset[3], double box[4]) {
  // The box starts inside out, so the first usable vertex sets all four sides. If there is none it
  // stays inside out and the final test returns false. With the running value as first argument,
  // std::min and std::max also pass over a NaN coordinate.
  box[0] = box[1] = std::numeric_limits<double>::infinity();
  box[2] = box[3] = -std::numeric_limits<double>::infinity();
  for (const auto& t : mesh.triangles) {
    for (const std::int32_t v : t) {
      if (v < 0 || static_cast<size_t>(v) >= mesh.vertices.size()) continue;
      const base::Vec3& p = mesh.vertices[static_cast<size_t>(v)];
      box[0] = std::min(box[0], p.x + offset[0]);
      box[1] = std::min(box[1], p.y + offset[1]);
      box[2] = std::max(box[2], p.x + offset[0]);
      box[3] = std::max(box[3], p.y + offset[1]);
    }
  }
  // Extent along one axis is enough: a wall seen from above with x = 5 and y from 5 to 9 is drawn
  // one cell wide. A single point is refused.
  return box[0] < box[2] || box[1] < box[3];
}

// The triangles whose three vertex indices are valid: the rasterizer reads
// them without checks.
SurfaceMesh ValidTriangles(const SurfaceMesh& mesh) {
  SurfaceMesh valid;
  valid.vertices = mesh.vertices;
  valid.triangles.reserve(mesh.triangles.size());
  for (const auto& t : mesh.triangles) {
    bool ok = true;
    for (const std::int32_t v : t) ok = ok && v >= 0 && static_cast<size_t>(v) < mesh.vertices.size();
    if (ok) valid.triangles.push_back(t);
  }
  return valid;
}

bool AllValid(const SurfaceMesh& mesh) {
  for (const auto& t : mesh.triangles)
    for (const std::int32_t v : t)
      if (v < 0 || static_cast<size_t>(v) >= mesh.vertices.size()) return false;
  return true;
}

void Rasterize(const SurfaceMesh& mesh, const double offset[3], double west, double north, double cell, int width,
               int height, std::vector<float>& heights) {
  // The filtered copy duplicates all vertices, so it is made only when some index is out of range.
  if (AllValid(mesh)) {
    RasterizeSolidMesh(mesh, offset, west, north, cell, width, height, heights, kNoHeight);
  } else {
    RasterizeSolidMesh(ValidTriangles(mesh), offset, west, north, cell, width, height, heights, kNoHeight);
  }
}

}  // namespace

PreviewGrid PreviewGridFor(const double rect[4], int maxSide) {
  PreviewGrid grid;
  const double dx = rect[2] - rect[0], dy = rect[3] - rect[1];
  // NaN fails every comparison, so the finite checks are needed beside dx < 0. The grid returned
  // here has zero width and height, which empty() reports.
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(rect[0]) || !std::isfinite(rect[3]) ||
      dx < 0 || dy < 0 || (dx == 0 && dy == 0) || maxSide < 1) {
    return grid;
  }
  // For 100 by 50 and maxSide 512 the cell is 0.1953125, giving 512 by 256 cells. For 10 by 1000
  // it is 1.953125, and 5.12 columns round up to 6.
  grid.cell = std::max(dx, dy) / maxSide;
  grid.west = rect[0];
  grid.north = rect[3];
  // The small subtraction keeps a rounding error just above a whole number from adding a cell. The
  // clamp raises a side of zero length to one cell.
  grid.width = std::clamp(static_cast<int>(std::ceil(dx / grid.cell - 1e-9)), 1, maxSide);
  grid.height = std::clamp(static_cast<int>(std::ceil(dy / grid.cell - 1e-9)), 1, maxSide);
  return grid;
}

std::vector<std::uint8_t> ShadedHeightsRgba(const std::vector<float>& heights, int width, int height, double cell,
                                            float emptyValue) {
  std::vector<std::uint8_t> rgba(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4, 0);
  // Heights that do not match the size, or a cell that is zero, negative or NaN, give a fully
  // transparent picture.
  if (heights.size() * 4 != rgba.size() || !(cell > 0)) return rgba;
  // Light from the north-west, 45 degrees above the horizon.
  const double lx = -0.5, ly = 0.5, lz = std::sqrt(0.5);
  // A neighbour off the grid or without height is replaced by the centre's own height, so the
  // marker value never enters a slope.
  auto at = [&](int i, int j, float centre) {
    if (i < 0 || j < 0 || i >= height || j >= width) return centre;
    const float z = heights[static_cast<size_t>(i) * width + j];
    return z == emptyValue || !std::isfinite(z) ? centre : z;
  };
  // Real light values are at least 0, so -1 can mark the cells without surface.
  std::vector<float> lit(heights.size(), -1);
  std::vector<float> sample;
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const size_t k = static_cast<size_t>(i) * width + j;
      const float z = heights[k];
      if (z == emptyValue || !std::isfinite(z)) continue;  // a vertex of no number draws nothing
      // Rows run southwards: the northward slope is the row above minus the row below.
      const double dzdx = (at(i, j + 1, z) - at(i, j - 1, z)) / (2 * cell);
      const double dzdy = (at(i - 1, j, z) - at(i + 1, j, z)) / (2 * cell);
      const double norm = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1);
      // This is the surface normal (-dzdx, -dzdy, 1) / norm times the light direction, with 0 for
      // slopes turned away. Flat ground gives 0.707, a 45 degree slope facing north 0.854 and one
      // facing south 0.146.
      lit[k] = static_cast<float>(std::max(0.0, (-dzdx * lx - dzdy * ly + lz) / norm));
      sample.push_back(lit[k]);
    }
  }
  if (sample.empty()) return rgba;
  // The light's range of this surface spread over the greys, so that the
  // gentle relief of open ground shows; never more than five times steeper
  // than the light itself, so a flat surface stays an even grey.
  const size_t low = sample.size() / 50, high = sample.size() - 1 - sample.size() / 50;
  // About two percent of the cells are cut off at each end so that a few extreme slopes do not set
  // the range: 1000 samples use ranks 20 and 979. Under 50 samples these are the minimum and
  // maximum. The second call reorders the samples, so the first value is read before it.
  std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(low), sample.end());
  float from = sample[low];
  std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(high), sample.end());
  float to = sample[high];
  // The minimum width also keeps the division below from being by zero. On flat ground each cell
  // lies mid-range, at a grey of about 147.
  if (to - from < 0.2f) {
    const float middle = (from + to) / 2;
    from = middle - 0.1f;
    to = middle + 0.1f;
  }
  for (size_t k = 0; k < lit.size(); ++k) {
    if (lit[k] < 0) continue;
    const double t = std::clamp((lit[k] - from) / (to - from), 0.0f, 1.0f);
    std::uint8_t* p = &rgba[k * 4];
    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(40 + 215 * t));
    p[3] = 255;
  }
  return rgba;
}

bool WritePreviewPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, int width, int height,
                     std::string* error) {
  // A picture without cells ends here with an error, before the file is touched.
  if (width < 1 || height < 1 || rgba.size() != static_cast<size_t>(width) * height * 4) {
    if (error) *error = "no picture to write in " + path.string();
    return false;
  }
  mapupdate::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels = rgba;
  const std::vector<std::uint8_t> png = mapupdate::EncodePngRgba(image);
  const base::Status written =
      base::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  if (!written.ok()) {
    if (error) *error = written.message();
    return false;
  }
  return true;
}

bool WriteSolidPreview(const std::filesystem::path& path, const SurfaceMesh& mesh, const double offset[3],
                       std::string* error) {
  double box[4];
  if (!MeshPlanBox(mesh, offset, box)) {
    if (error) *error = "the surface has no extent to draw";
    return false;
  }
  SolidPreviewPicture picture(box);
  picture.Draw(mesh, offset, nullptr);
  return picture.Write(path, error);
}

SolidPreviewPicture::SolidPreviewPicture(const double rect[4], int maxSide) : grid_(PreviewGridFor(rect, maxSide)) {
  heights_.assign(static_cast<size_t>(grid_.width) * grid_.height, kNoHeight);
}

void SolidPreviewPicture::Draw(const SurfaceMesh& mesh, const double offset[3], const double* rect) {
  if (empty()) return;
  // The cells whose centres lie in the rectangle (min inclusive, max exclusive).
  int j0 = 0, j1 = grid_.width, i0 = 0, i1 = grid_.height;
  if (rect) {
    // Column j holds x = west + (j + 0.5) cell, row i holds y = north - (i + 0.5) cell.
    const double c0 = std::ceil((rect[0] - grid_.west) / grid_.cell - 0.5);
    // With a cell of 0.1953125 and west = 0, an edge at x = 50 gives ceil(255.5) = 256: the tile
    // to its left ends before column 256 and the one to its right starts there, with no gap or
    // overlap.
    const double c1 = std::ceil((rect[2] - grid_.west) / grid_.cell - 0.5);
    // Rows count down from the north, so the excluded max y is now at the start. With north 10,
    // cell 1 and max y 8.5, row 1 has its centre exactly on the edge and the first row drawn is 2.
    const double r0 = std::floor((grid_.north - rect[3]) / grid_.cell - 0.5) + 1;
    const double r1 = std::floor((grid_.north - rect[1]) / grid_.cell - 0.5) + 1;
    // Limits are checked and clamped as doubles, because converting a non-finite or too large
    // double to int is undefined.
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(r0) || !std::isfinite(r1)) return;
    auto clamp = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit))); };
    j0 = clamp(c0, grid_.width);
    j1 = clamp(c1, grid_.width);
    i0 = clamp(r0, grid_.height);
    i1 = clamp(r1, grid_.height);
  }
  if (j0 >= j1 || i0 >= i1) return;
  std::vector<float> part;
  // The origin is moved by whole cells, so the part's cells coincide with those of the full grid.
  Rasterize(mesh, offset, grid_.west + j0 * grid_.cell, grid_.north - i0 * grid_.cell, grid_.cell, j1 - j0, i1 - i0,
            part);
  for (int i = i0; i < i1; ++i) {
    // Empty cells are copied too, so redrawing a tile clears what its earlier version left there.
    std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(i - i0) * (j1 - j0), j1 - j0,
                heights_.begin() + static_cast<std::ptrdiff_t>(i) * grid_.width + j0);
  }
}

bool SolidPreviewPicture::Write(const std::filesystem::path& path, std::string* error) const {
  // The whole grid is shaded at each write, so the grey range follows all pieces drawn so far and
  // earlier tiles can change tone.
  return WritePreviewPng(path, ShadedHeightsRgba(heights_, grid_.width, grid_.height, grid_.cell, kNoHeight),
                         grid_.width, grid_.height, error);
}

}  // namespace lumetra::dense
