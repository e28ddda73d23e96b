/*
 * Maps pixels between a distorted, rolling-shutter frame and its ideal image, singly or for whole
 * strips of rows. An ideal pixel becomes a ray, takes a depth from the image's coarse
 * inverse-depth grid and is projected with the motion of the row it lands on; the reverse mapping
 * iterates on this one. Strips are interpolated between exact nodes where that is accurate enough.
 * The grids come from the tie points, so they are built before mapping; without one a very large
 * depth stands in.
 */
#include "pg/rolling_shutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "pg/frame_camera.h"

namespace lumetra::pg {

namespace {

// Rotation by |w| about w / |w| (Rodrigues) applied to v.
Vec3 Rotate(Vec3 w, Vec3 v) {
  const double angle = Length(w);
  if (angle <= 1e-15) return v;
  const Vec3 k = (1 / angle) * w;
  const double c = std::cos(angle), s = std::sin(angle);
  return c * v + s * Cross(k, v) + ((1 - c) * Dot(k, v)) * k;
}

bool HasGrid(const BlockImage& image) {
  return image.gridW > 0 && image.gridH > 0 &&
         image.inverseDepth.size() == static_cast<size_t>(image.gridW) * static_cast<size_t>(image.gridH);
}

}  // namespace

std::optional<double> DepthFromGrid(const BlockImage& image, int widthPx, int heightPx, Vec2 p) {
  if (!HasGrid(image) || widthPx <= 0 || heightPx <= 0) return std::nullopt;
  const int gw = image.gridW, gh = image.gridH;
  // Grid values sit at cell centres, hence the half: with 4 columns over 400 pixels, x = 100 gives
  // u = 0.5, midway between columns 0 and 1. The clamp holds the outer half cell at the border
  // value.
  const double u = std::clamp(gw * p.x / widthPx - 0.5, 0.0, gw - 1.0);
  const double v = std::clamp(gh * p.y / heightPx - 0.5, 0.0, gh - 1.0);
  const int i0 = static_cast<int>(u), j0 = static_cast<int>(v);
  const int i1 = std::min(i0 + 1, gw - 1), j1 = std::min(j0 + 1, gh - 1);
  const double fu = u - i0, fv = v - j0;
  const auto at = [&](int i, int j) {
    return static_cast<double>(image.inverseDepth[static_cast<size_t>(j) * static_cast<size_t>(gw) + static_cast<size_t>(i)]);
  };
  const double w = (1 - fu) * (1 - fv) * at(i0, j0) + fu * (1 - fv) * at(i1, j0) +
                   (1 - fu) * fv * at(i0, j1) + fu * fv * at(i1, j1);
  // Holes are -1, so a grid without observations yields no depth instead of a negative one.
  if (!(w > 0)) return std::nullopt;
  return 1 / w;
}

// Solves for the row that sees the point and the motion at that row together: b is the readout
// fraction, -0.5 at the top edge and 0.5 at the bottom, and each projection supplies the b of the
// next. If eight do not settle it, the last result is returned.
std::optional<Vec2> ProjectRollingShutter(const FrameCamera& camera, const BlockImage& image, Vec3 p,
                                          bool withDistortion) {
  double b = 0;
  Vec2 result;
  for (int projection = 1; projection <= 8; ++projection) {
    const Vec3 q = image.hasRollingShutter ? Rotate(b * image.rsRotation, p - b * image.rsTranslation) : p;
    if (!(q.z > 0)) return std::nullopt;
    const Vec2 n{q.x / q.z, q.y / q.z};
    const Vec2 distorted = camera.NormalizedToPixel(n, true);
    result = withDistortion ? distorted : camera.NormalizedToPixel(n, false);
    if (!image.hasRollingShutter) return result;
    // The row read out is the distorted one, even when the caller asks for the undistorted
    // position. A y of 2250 in 3000 rows gives b = 0.25.
    const double next = camera.heightPx > 0 ? distorted.y / camera.heightPx - 0.5 : 0.0;
    if (std::abs(next - b) < 1e-10) break;
    b = next;
  }
  return result;
}

std::optional<Vec2> IdealToSourcePixel(const FrameCamera& camera, const BlockImage& image, Vec2 ideal) {
  // Without undistortion the ideal camera and the camera share the pixel to
  // normalised map.
  const std::optional<Vec2> n = camera.PixelToNormalized(ideal, false);
  if (!n) return std::nullopt;
  if (!image.hasRollingShutter) return camera.NormalizedToPixel(*n, true);
  // With no depth known, the point is put so far away that the translation hardly shows and the
  // rotation remains.
  const double d = DepthFromGrid(image, camera.widthPx, camera.heightPx, ideal).value_or(1e9);
  return ProjectRollingShutter(camera, image, {n->x * d, n->y * d, d}, true);
}

// Evaluates the mapping exactly at nodes and at test points in each cell, then hands the sink
// linear runs where interpolation fits and exact single pixels elsewhere. Rows given to the sink
// count from firstRow, and each pixel arrives once.
void IdealToSourceRows(const FrameCamera& camera, const BlockImage& image, int firstRow, int rows,
                       int width, IdealToSourceSink& sink) {
  if (rows <= 0 || width <= 0) return;
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  const auto exact = [&](double x, double y) {
    const std::optional<Vec2> p = IdealToSourcePixel(camera, image, Vec2{x + 0.5, y + 0.5});
    return p ? *p : Vec2{kMissing, kMissing};
  };
  const auto fillExact = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) sink.Pixel(y - firstRow, x, exact(x, y));
    }
  };
  // Nodes every kStep pixels and on the last column and row. The lens and the
  // motion bend the mapping by a few thousandths of a pixel over such a cell.
  constexpr int kStep = 16;
  const auto nodesOver = [](int first, int count) {
    std::vector<int> nodes;
    // A width of 70 gives nodes 0, 16, 32, 48, 64 and 69; a count of 1 gives a single node, which
    // leaves no cell to interpolate in.
    for (int v = first; v < first + count - 1; v += kStep) nodes.push_back(v);
    nodes.push_back(first + count - 1);
    return nodes;
  };
  const std::vector<int> xs = nodesOver(0, width);
  const std::vector<int> ys = nodesOver(firstRow, rows);
  if (xs.size() < 2 || ys.size() < 2) {
    fillExact(0, width, firstRow, firstRow + rows);
    return;
  }
  std::vector<Vec2> node(xs.size() * ys.size());
  for (std::size_t r = 0; r < ys.size(); ++r) {
    for (std::size_t c = 0; c < xs.size(); ++c) node[r * xs.size() + c] = exact(xs[c], ys[r]);
  }
  // The five test points may miss a cell's largest error, so they are held to a quarter of the
  // tolerance.
  const double limit = kIdealToSourceTolerancePx / 4;
  const std::size_t cells = xs.size() - 1;
  std::vector<char> close(cells);
  for (std::size_t r = 0; r + 1 < ys.size(); ++r) {
    const int ya = ys[r], yb = ys[r + 1];
    // A cell holds its first row and column; the last cells also their last.
    const int yEnd = r + 2 == ys.size() ? yb + 1 : yb;
    const Vec2* top = &node[r * xs.size()];
    const Vec2* bottom = top + xs.size();
    for (std::size_t c = 0; c < cells; ++c) {
      const int xa = xs[c], xb = xs[c + 1];
      const auto interpolated = [&](double u, double v) {
        return (1 - v) * ((1 - u) * top[c] + u * top[c + 1]) +
               v * ((1 - u) * bottom[c] + u * bottom[c + 1]);
      };
      close[c] = 1;
      for (const Vec2& uv : {Vec2{0.5, 0.5}, Vec2{0.5, 0}, Vec2{0, 0.5}, Vec2{1, 0.5}, Vec2{0.5, 1}}) {
        const Vec2 want = exact(xa + uv.x * (xb - xa), ya + uv.y * (yb - ya));
        // NaN anywhere fails the comparison.
        if (!(Length(interpolated(uv.x, uv.y) - want) <= limit)) {
          close[c] = 0;
          break;
        }
      }
    }
    // Row by row across the cells, so that a sink sees each row in order.
    const double dv = 1.0 / (yb - ya);
    for (int y = ya; y < yEnd; ++y) {
      const double v = (y - ya) * dv;
      for (std::size_t c = 0; c < cells; ++c) {
        const int xa = xs[c], xb = xs[c + 1];
        const int xEnd = c + 2 == xs.size() ? xb + 1 : xb;
        // Exact pixels here also keep one missing corner from blanking the whole cell.
        if (!close[c]) {
          fillExact(xa, xEnd, y, y + 1);
          continue;
        }
        const Vec2 left = (1 - v) * top[c] + v * bottom[c];
        const Vec2 right = (1 - v) * top[c + 1] + v * bottom[c + 1];
        // The step divides by the node distance, not the run length, so the extra pixel of the
        // last cell lands on the right node.
        sink.Run(y - firstRow, xa, xEnd, left, (1.0 / (xb - xa)) * (right - left));
      }
    }
  }
}

void IdealToSourceRows(const FrameCamera& camera, const BlockImage& image, int firstRow, int rows,
                       int width, double* sx, double* sy) {
  struct Arrays final : IdealToSourceSink {
    double* sx;
    double* sy;
    std::size_t width;
    Arrays(double* x, double* y, int w) : sx(x), sy(y), width(static_cast<std::size_t>(w)) {}
    void Run(int row, int x0, int x1, Vec2 start, Vec2 step) override {
      double* px = sx + static_cast<std::size_t>(row) * width;
      double* py = sy + static_cast<std::size_t>(row) * width;
      for (int x = x0; x < x1; ++x) {
        const double i = x - x0;
        px[x] = start.x + i * step.x;
        py[x] = start.y + i * step.y;
      }
    }
    void Pixel(int row, int x, Vec2 p) override {
      const std::size_t i = static_cast<std::size_t>(row) * width + static_cast<std::size_t>(x);
      sx[i] = p.x;
      sy[i] = p.y;
    }
  } arrays(sx, sy, width);
  IdealToSourceRows(camera, image, firstRow, rows, width, arrays);
}

// Starts from the lens-only answer and, with a rolling shutter, shifts it each round by the
// remaining miss, on the assumption that a step in the ideal image moves the source position about
// equally. After 20 rounds the last estimate is returned even if the miss is still above the
// threshold.
std::optional<Vec2> SourceToIdealPixel(const FrameCamera& camera, const BlockImage& image, Vec2 source) {
  const std::optional<Vec2> n = camera.PixelToNormalized(source, true);
  if (!n) return std::nullopt;
  Vec2 e = camera.NormalizedToPixel(*n, false);
  if (!image.hasRollingShutter) return e;
  for (int i = 0; i < 20; ++i) {
    const std::optional<Vec2> s = IdealToSourcePixel(camera, image, e);
    if (!s) return std::nullopt;
    const Vec2 miss = *s - source;
    e = e - miss;
    if (Length(miss) < 1e-4) break;
  }
  return e;
}

// Gives rolling-shutter images a grid of median inverse depths from their tie points and returns
// how many got one. An image with fewer than minObservations usable points loses any earlier grid.
int PhotoBlock::BuildInverseDepthGrids(int columns, int rows, int minObservations) {
  const size_t cells = columns > 0 && rows > 0 ? static_cast<size_t>(columns) * static_cast<size_t>(rows) : 0;
  std::vector<std::vector<std::vector<float>>> lists(images.size());
  for (size_t i = 0; i < images.size(); ++i)
    if (images[i].hasRollingShutter) lists[i].resize(cells);

  for (const TiePoint& point : tiePoints) {
    if (!point.triangulated) continue;
    for (const TieObservation& o : point.observations) {
      if (o.image < 0 || o.image >= static_cast<int>(images.size())) continue;
      const BlockImage& image = images[static_cast<size_t>(o.image)];
      const FrameCamera* camera = CameraOf(o.image);
      if (!image.hasRollingShutter || !camera || cells == 0) continue;
      const Vec3 c = image.pose.rotation.TransposeTimes(WorldToCameraVector(image.pose, point.position));
      // The pose frame looks along -z with y up, so depth is -z and y changes sign for the
      // camera's normalised coordinates.
      const double depth = -c.z;
      if (!(depth > 0)) continue;
      // The cell is chosen by the undistorted projection, because IdealToSourcePixel looks depths
      // up by ideal pixel.
      const Vec2 px = camera->NormalizedToPixel({c.x / depth, -c.y / depth}, false);
      const double col = std::floor(columns * px.x / camera->widthPx);
      const double row = std::floor(rows * px.y / camera->heightPx);
      // Tested as doubles before the casts, so that NaN or far-off values never become an index.
      if (!(col >= 0 && col < columns && row >= 0 && row < rows)) continue;
      lists[static_cast<size_t>(o.image)][static_cast<size_t>(row) * static_cast<size_t>(columns) +
                                          static_cast<size_t>(col)]
          .push_back(static_cast<float>(1 / depth));
    }
  }

  int built = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    BlockImage& image = images[i];
    if (!image.hasRollingShutter) continue;
    image.gridW = image.gridH = 0;
    image.inverseDepth.clear();
    size_t total = 0;
    for (const auto& cell : lists[i]) total += cell.size();
    if (cells == 0 || static_cast<long long>(total) < minObservations) continue;

    std::vector<float> grid(cells, -1.0f);
    for (size_t k = 0; k < cells; ++k) {
      std::vector<float>& cell = lists[i][k];
      if (cell.empty()) continue;
      std::sort(cell.begin(), cell.end());
      // The median, the upper one for an even count (index 2 of 4), is little moved by a few badly
      // placed points.
      grid[k] = cell[cell.size() / 2];
    }
    // Fill holes from their observed neighbours until nothing changes; each
    // pass reads the grid as it was before the pass.
    for (bool changed = true; changed;) {
      // Each pass grows the filled area by one cell, diagonals included: from one observed corner
      // of a 4 x 3 grid, three passes fill it and a fourth finds nothing to change.
      changed = false;
      const std::vector<float> before = grid;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
          const size_t k = static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c);
          if (before[k] > 0) continue;
          double sum = 0;
          int count = 0;
          for (int dr = -1; dr <= 1; ++dr) {
            for (int dc = -1; dc <= 1; ++dc) {
              const int rr = r + dr, cc = c + dc;
              if ((dr == 0 && dc == 0) || rr < 0 || rr >= rows || cc < 0 || cc >= columns) continue;
              const float v = before[static_cast<size_t>(rr) * static_cast<size_t>(columns) + static_cast<size_t>(cc)];
              if (v > 0) sum += v, ++count;
            }
          }
          if (count > 0) {
            grid[k] = static_cast<float>(sum / count);
            changed = true;
          }
        }
      }
    }
    image.gridW = columns;
    image.gridH = rows;
    image.inverseDepth = std::move(grid);
    ++built;
  }
  return built;
}

}  // namespace lumetra::pg
