/*
 * Turns a triangle mesh into a coloured point cloud by scattering points over its triangles at a
 * set density and writing them as LAS. Triangles are first grouped by the photo that views them
 * best, so sampling holds one photo at a time. Before that, vertex colours read from several
 * photos yield a gain per photo and a blended colour per vertex, which later correct the photo
 * colours so that neighbouring groups match. Triangles that no photo faces come last and take a
 * single vertex colour. Mesh coordinates are relative to an offset, which is added before any
 * projection or output.
 */
#include "tools/densor/solid/cloud_from_solid.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "base/parallel_for.h"
#include "pg/frame_camera.h"
#include "tools/densor/las_writer.h"
#include "tools/densor/ortho/rgb_raster.h"

namespace lumetra::dense {
namespace {

using base::Vec3;

// One photo at a reduced level. sx and sy are full camera pixels per raster pixel: a camera 8000
// wide read at 2000 gives sx = 4. The pose points into the block, so the block must outlive this
// object.
struct LevelImage {
  RgbRaster raster;
  const pg::FrameCamera* camera = nullptr;
  const pg::ImagePose* pose = nullptr;
  double sx = 1, sy = 1;
};

// Fills out only when the id has a camera and the raster reads with a positive size. On false, out
// may be half filled and must not be used.
bool OpenLevelImage(const pg::PhotoBlock& block, std::int32_t id, const std::string& path, int level, LevelImage& out) {
  out.camera = id >= 0 ? block.CameraOf(id) : nullptr;
  if (!out.camera || path.empty()) return false;
  if (!ReadImageLevelRgb(path, level, out.raster, nullptr) || out.raster.width <= 0 || out.raster.height <= 0)
    return false;
  out.pose = &block.images[static_cast<size_t>(id)].pose;
  out.sx = static_cast<double>(out.camera->widthPx) / out.raster.width;
  out.sy = static_cast<double>(out.camera->heightPx) / out.raster.height;
  return true;
}

}  // namespace

// The expected number of points is the area divided by areaPerPoint, placed by a hash of t, so a
// triangle gives the same points on every run. Points stay in mesh coordinates. Each weights entry
// holds the shares of the second and third corner; the first corner has the rest.
void SampleTriangle(const SurfaceMesh& mesh, std::int32_t t, double areaPerPoint, std::vector<Vec3>& points,
                    std::vector<std::array<double, 2>>& weights) {
  points.clear();
  weights.clear();
  const auto& tri = mesh.triangles[static_cast<size_t>(t)];
  const Vec3 a = mesh.vertices[static_cast<size_t>(tri[0])], b = mesh.vertices[static_cast<size_t>(tri[1])],
             c = mesh.vertices[static_cast<size_t>(tri[2])];
  const double m = Length(Cross(b - a, c - a)) / 2 / areaPerPoint;
  if (!(m >= 0) || m > 1e7) return;  // a NaN or absurd triangle gives nothing
  // Mixing the index spreads neighbouring triangles over the whole 32-bit range; without it their
  // points would form patterns.
  std::uint32_t h = static_cast<std::uint32_t>(t) * 0x9E3779B1u + 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  int count = static_cast<int>(m);
  // The top 24 bits give a number in [0, 1) that rounds the count at random: m = 2.6 gives two
  // points, and a third in about 60% of triangles. Small triangles thus keep the right density on
  // average.
  if ((h >> 8) * (1.0 / 16777216.0) < m - std::floor(m)) ++count;
  for (int i = 0; i < count; ++i) {
    // Each round derives two separate values from the state, e for u1 and f for u2, and f becomes
    // the next state.
    std::uint32_t g = h ^ (h >> 16);
    g *= 0x7FEB352Du;
    g ^= g >> 15;
    std::uint32_t e = g * 0x846CA68Bu;
    e ^= e >> 16;
    double u1 = (e >> 8) * (1.0 / 16777216.0);
    std::uint32_t f = g * 0x9C2D0D6Fu;
    f ^= f >> 15;
    f *= 0x846CA68Bu;
    f ^= f >> 16;
    double u2 = (f >> 8) * (1.0 / 16777216.0);
    h = f;
    // A sum above 1 lies in the other half of the parallelogram; mirroring brings it back and
    // keeps the spread even: (0.7, 0.6) becomes (0.3, 0.4).
    if (u1 + u2 > 1) {
      u1 = 1 - u1;
      u2 = 1 - u2;
    }
    points.push_back(a + u1 * (b - a) + u2 * (c - a));
    weights.push_back({u1, u2});
  }
}

// Returns the number of points, or -1 with error set if given. The views in the mesh are positions
// in images, not photo ids; imagePaths runs parallel to images. Progress counts to twice the image
// count, the first half for vertex colours and the second for sampling, and may be called from
// worker threads.
std::int64_t BuildCloudFromSolid(const SurfaceMesh& mesh, const double offset[3], const pg::PhotoBlock& block,
                                 const std::vector<std::int32_t>& images, const std::vector<std::string>& imagePaths,
                                 int level, double spacing, const std::filesystem::path& output, std::string* error,
                                 const std::function<void(int, int)>& progress, const std::atomic<bool>* cancel,
                                 const FilledGroundGrid* ground, int threads) {
  const bool useGround = ground && ground->cell > 0 && ground->width > 0 && ground->height > 0 &&
                         ground->heights.size() >= static_cast<size_t>(ground->width) * static_cast<size_t>(ground->height);
  // Points within 0.3 of the filled ground height, above or below, get LAS class 2, ground, and
  // the synthetic flag. Empty cells are NaN and mark nothing.
  auto markGround = [&](DensePoint& p) {
    if (!useGround) return;
    const double c = std::trunc((p.x - ground->originX) / ground->cell), r = std::trunc((p.y - ground->originY) / ground->cell);
    // The test runs on doubles before the casts, so NaN or huge values never become an index.
    if (!(c >= 0 && c < ground->width && r >= 0 && r < ground->height)) return;
    const float h = ground->heights[static_cast<size_t>(r) * static_cast<size_t>(ground->width) + static_cast<size_t>(c)];
    if (!std::isnan(h) && std::fabs(p.z - h) < 0.3) {
      p.classification = 2;
      p.synthetic = 1;
    }
  };
  const Vec3 origin{offset[0], offset[1], offset[2]};
  const int imageCount = static_cast<int>(images.size());
  auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  auto pathOf = [&](int pos) { return static_cast<size_t>(pos) < imagePaths.size() ? imagePaths[static_cast<size_t>(pos)] : std::string(); };
  if (!(spacing > 0)) {
    if (error) *error = "cloud from the solid surface: no sample spacing";
    return -1;
  }
  const size_t V = mesh.vertices.size();
  // Without one view entry per vertex the colour balancing is skipped: the gains stay 0, which is
  // a factor of 1.
  const bool hasViews = mesh.vertexViews.size() == V;
  auto validVertex = [&](std::int32_t v) { return v >= 0 && static_cast<size_t>(v) < V; };

  // 1-2. The image that sees each triangle best, triangles grouped by it.
  std::vector<std::vector<std::int32_t>> groups(static_cast<size_t>(imageCount));
  std::vector<std::int32_t> orphans;
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    // Triangles dropped here enter neither groups nor orphans, so the later loops index the
    // vertices unchecked.
    if (!validVertex(tri[0]) || !validVertex(tri[1]) || !validVertex(tri[2])) continue;
    const Vec3 P = mesh.vertices[static_cast<size_t>(tri[0])], Q = mesh.vertices[static_cast<size_t>(tri[1])],
               R = mesh.vertices[static_cast<size_t>(tri[2])];
    const Vec3 n = Cross(Q - P, R - P);
    const double nl = Length(n);
    if (!(nl > 0)) continue;
    const Vec3 c = (1.0 / 3) * (P + Q + R) + origin;
    int best = -1;
    double bestScore = 0;
    for (int k = 0; k < 3; ++k) {
      const auto vi = static_cast<size_t>(tri[k]);
      if (vi >= mesh.vertexViews.size()) continue;
      for (int s = 0; s < 4; ++s) {
        const int pos = mesh.vertexViews[vi][s];
        if (pos < 0 || pos >= imageCount) continue;
        const std::int32_t id = images[static_cast<size_t>(pos)];
        if (id < 0 || static_cast<size_t>(id) >= block.images.size()) continue;
        const Vec3 d = block.images[static_cast<size_t>(id)].pose.center - c;
        const double dl = Length(d);
        if (!(dl > 0)) continue;
        // This is the cosine of the viewing angle over the squared distance. Head-on from 100
        // scores 0.0001, 60 degrees off from 50 scores 0.0002 and wins. A camera behind the face
        // scores negative and never beats the initial 0, so the winding order matters.
        const double score = Dot(d, n) / (dl * dl * dl * nl);
        if (score > bestScore) {
          bestScore = score;
          best = pos;
        }
      }
    }
    if (best >= 0) {
      groups[static_cast<size_t>(best)].push_back(static_cast<std::int32_t>(t));
    } else {
      orphans.push_back(static_cast<std::int32_t>(t));
    }
  }

  // 3. Vertex colours from every image that sees them, and the images'
  // brightness balanced in the logarithm.
  std::vector<double> gains(static_cast<size_t>(imageCount) * 3, 0.0);
  // Indexed by vertex * 4 + view slot; coloured tells a real black from a slot that was never
  // read.
  std::vector<std::array<std::uint8_t, 3>> slotColour;
  std::vector<std::uint8_t> coloured;
  std::vector<std::array<float, 3>> vertexColour;
  if (hasViews) {
    // Grouping the slots by image lets each photo be opened once in this stage. The packed index
    // fits 32 bits up to 2^30 vertices.
    std::vector<std::vector<std::uint32_t>> pairs(static_cast<size_t>(imageCount));
    for (size_t v = 0; v < V; ++v)
      for (int s = 0; s < 4; ++s) {
        const int pos = mesh.vertexViews[v][s];
        if (pos >= 0 && pos < imageCount) pairs[static_cast<size_t>(pos)].push_back(static_cast<std::uint32_t>(v * 4 + s));
      }
    slotColour.assign(V * 4, {0, 0, 0});
    coloured.assign(V * 4, 0);
    std::atomic<int> finished{0};
    std::mutex progressMutex;
    // Workers need no lock for the colours, since a slot belongs to one image and so to one
    // worker.
    auto worker = [&](size_t index) {
      const int pos = static_cast<int>(index);
      if (cancelled()) return;
      LevelImage image;
      if (!pairs[static_cast<size_t>(pos)].empty() &&
          OpenLevelImage(block, images[static_cast<size_t>(pos)], pathOf(pos), level, image)) {
        const int W = image.raster.width, H = image.raster.height;
        for (std::uint32_t pair : pairs[static_cast<size_t>(pos)]) {
          const Vec3 X = mesh.vertices[pair / 4] + origin;
          const std::optional<pg::Vec2> uv = pg::WorldToPixel(*image.camera, *image.pose, X, true);
          if (!uv) continue;
          // Raster pixel centres lie at half positions, hence the 0.5. x and y serve only the
          // bounds test; Sample takes full camera pixels.
          const double x = uv->x / image.sx - 0.5, y = uv->y / image.sy - 0.5;
          if (!(x >= 0 && y >= 0 && x <= W - 1.001 && y <= H - 1.001)) continue;
          double rgb[3];
          image.raster.Sample(image.camera->widthPx, image.camera->heightPx, uv->x, uv->y, rgb);
          for (int k = 0; k < 3; ++k) slotColour[pair][k] = static_cast<std::uint8_t>(std::clamp(std::lround(rgb[k]), 0L, 255L));
          coloured[pair] = 1;
        }
      }
      const int before = finished.fetch_add(1);
      if (progress) {
        std::lock_guard<std::mutex> lock(progressMutex);
        progress(before, 2 * imageCount);
      }
    };
    const int readers = std::min({8, imageCount,
                                  static_cast<int>(base::ResolveThreadCount(static_cast<unsigned>(std::max(0, threads))))});
    base::ParallelFor(static_cast<size_t>(imageCount), static_cast<unsigned>(readers), worker);
    if (cancelled()) {
      if (error) *error = "cancelled";
      return -1;
    }
    // Each round moves an image's log gain by its average distance from the mean of the views at
    // shared vertices. If two images read 100 and 121 throughout, each moves by about 0.095 and
    // both arrive at 110.
    for (int iteration = 0; iteration < 6; ++iteration) {
      std::vector<double> sum(gains.size(), 0.0);
      std::vector<std::int64_t> count(static_cast<size_t>(imageCount), 0);
      for (size_t v = 0; v < V; ++v) {
        double value[4][3];
        int valid[4], nValid = 0;
        for (int s = 0; s < 4; ++s) {
          const size_t slot = v * 4 + static_cast<size_t>(s);
          const int pos = mesh.vertexViews[v][s];
          if (!coloured[slot] || pos < 0 || pos >= imageCount) continue;
          bool inRange = true;
          // Nearly black or saturated values say little about brightness ratios and would pull the
          // gains off.
          for (int k = 0; k < 3; ++k) inRange = inRange && slotColour[slot][k] >= 8 && slotColour[slot][k] <= 250;
          if (!inRange) continue;
          for (int k = 0; k < 3; ++k)
            value[nValid][k] = std::log(static_cast<double>(slotColour[slot][k])) + gains[static_cast<size_t>(pos) * 3 + k];
          valid[nValid++] = pos;
        }
        if (nValid < 2) continue;
        for (int k = 0; k < 3; ++k) {
          double mean = 0;
          for (int i = 0; i < nValid; ++i) mean += value[i][k];
          mean /= nValid;
          for (int i = 0; i < nValid; ++i) sum[static_cast<size_t>(valid[i]) * 3 + k] += mean - value[i][k];
        }
        for (int i = 0; i < nValid; ++i) ++count[static_cast<size_t>(valid[i])];
      }
      double meanGain[3] = {0, 0, 0};
      int updated = 0;
      for (int j = 0; j < imageCount; ++j) {
        // Too few shared vertices give no reliable average, so the image's own gain is left, apart
        // from the common shift below.
        if (count[static_cast<size_t>(j)] < 100) continue;
        ++updated;
        for (int k = 0; k < 3; ++k) {
          gains[static_cast<size_t>(j) * 3 + k] += sum[static_cast<size_t>(j) * 3 + k] / count[static_cast<size_t>(j)];
          meanGain[k] += gains[static_cast<size_t>(j) * 3 + k];
        }
      }
      if (updated == 0) continue;
      // Only differences between images are determined, so the mean is taken out to stop a common
      // drift. The limit of 1.1 is a factor of about 3.
      for (double& g : meanGain) g /= updated;
      for (int j = 0; j < imageCount; ++j)
        for (int k = 0; k < 3; ++k) {
          double& g = gains[static_cast<size_t>(j) * 3 + k];
          g = std::clamp(g - meanGain[k], -1.1, 1.1);
        }
    }
    // Blended colour as the geometric mean of the gained views, including those left out of the
    // balancing. A negative first channel marks a vertex without colour.
    vertexColour.assign(V, {-1, -1, -1});
    for (size_t v = 0; v < V; ++v) {
      double acc[3] = {0, 0, 0};
      int n = 0;
      for (int s = 0; s < 4; ++s) {
        const size_t slot = v * 4 + static_cast<size_t>(s);
        const int pos = mesh.vertexViews[v][s];
        if (!coloured[slot] || pos < 0 || pos >= imageCount) continue;
        for (int k = 0; k < 3; ++k)
          acc[k] += std::log(std::max<double>(slotColour[slot][k], 1)) + gains[static_cast<size_t>(pos) * 3 + k];
        ++n;
      }
      if (n > 0)
        for (int k = 0; k < 3; ++k) vertexColour[v][k] = static_cast<float>(std::exp(acc[k] / n));
    }
  }

  // 4-7. Sampling, image group by image group, then the triangles no image sees.
  LasWriter writer;
  // Opened only now, so a cancel during the vertex colours leaves the output untouched.
  if (!writer.Open(output, offset[0], offset[1], offset[2], block.epsg, error)) return -1;
  const double areaPerPoint = spacing * spacing;
  std::int64_t total = 0;
  std::vector<Vec3> samples;
  std::vector<std::array<double, 2>> weights;
  std::vector<DensePoint> out;
  for (int j = 0; j < imageCount; ++j) {
    if (cancelled()) {
      writer.Close();
      if (error) *error = "cancelled";
      return -1;
    }
    if (progress) progress(j + imageCount, 2 * imageCount);
    const std::vector<std::int32_t>& group = groups[static_cast<size_t>(j)];
    if (group.empty()) continue;
    LevelImage image;
    if (!OpenLevelImage(block, images[static_cast<size_t>(j)], pathOf(j), level, image)) continue;
    const int W = image.raster.width, H = image.raster.height;
    out.clear();
    for (std::int32_t t : group) {
      SampleTriangle(mesh, t, areaPerPoint, samples, weights);
      const auto& tri = mesh.triangles[static_cast<size_t>(t)];
      double factor[3][3];
      std::vector<int> distinct;
      for (int k = 0; k < 3; ++k) {
        const auto vi = static_cast<size_t>(tri[k]);
        // The image's gain is the fallback for a corner whose colour this image did not read.
        for (int c = 0; c < 3; ++c) factor[k][c] = std::exp(gains[static_cast<size_t>(j) * 3 + c]);
        if (vi < mesh.vertexViews.size()) {
          for (int s = 0; s < 4; ++s) {
            const int pos = mesh.vertexViews[vi][s];
            if (pos >= 0 && distinct.size() < 12 && std::find(distinct.begin(), distinct.end(), pos) == distinct.end())
              distinct.push_back(pos);
          }
        }
        if (!hasViews || vertexColour[vi][0] < 0) continue;
        for (int s = 0; s < 4; ++s) {
          if (mesh.vertexViews[vi][s] != j) continue;
          // The ratio takes this image's reading to the blended colour: 120 over 100 gives 1.2.
          // Images meeting at a vertex thus agree there, within the limits.
          if (coloured[vi * 4 + static_cast<size_t>(s)]) {
            for (int c = 0; c < 3; ++c)
              factor[k][c] = std::clamp(vertexColour[vi][c] / std::max<double>(slotColour[vi * 4 + static_cast<size_t>(s)][c], 1),
                                        0.33, 3.0);
          }
          break;
        }
      }
      // At least 3 and, with distinct capped at 12, at most 13, so it fits the byte.
      const auto views = static_cast<std::uint8_t>(std::max<size_t>(3, distinct.size() + 1));
      for (size_t i = 0; i < samples.size(); ++i) {
        DensePoint p;
        const Vec3 X = samples[i] + origin;
        p.x = X.x;
        p.y = X.y;
        p.z = X.z;
        p.rays = views;
        p.image = static_cast<std::uint16_t>(std::clamp(images[static_cast<size_t>(j)], 0, 65535));
        const std::optional<pg::Vec2> uv = pg::WorldToPixel(*image.camera, *image.pose, X, true);
        if (uv) {
          // Clamps to the outer pixel centres, so points beyond the edge take the edge colour.
          // With sx = 4 and W = 2000 the range is 2 to 7997.996.
          const double u = std::clamp(uv->x, image.sx / 2, (W - 0.501) * image.sx);
          const double v = std::clamp(uv->y, image.sy / 2, (H - 0.501) * image.sy);
          double rgb[3];
          image.raster.Sample(image.camera->widthPx, image.camera->heightPx, u, v, rgb);
          // Blending the corner factors by the sample's own weights makes the correction run
          // smoothly across the triangle.
          const double wq = weights[i][0], wr = weights[i][1], wp = 1 - wq - wr;
          std::uint8_t* channel[3] = {&p.red, &p.green, &p.blue};
          for (int c = 0; c < 3; ++c) {
            const double f = wp * factor[0][c] + wq * factor[1][c] + wr * factor[2][c];
            *channel[c] = static_cast<std::uint8_t>(std::clamp(std::lround(rgb[c] * f), 0L, 255L));
          }
        }
        markGround(p);
        out.push_back(p);
      }
    }
    writer.Append(out, -1);
    total += static_cast<std::int64_t>(out.size());
  }
  // Still holds the last group's points, which would otherwise be written twice.
  out.clear();
  for (std::int32_t t : orphans) {
    SampleTriangle(mesh, t, areaPerPoint, samples, weights);
    const auto first = static_cast<size_t>(mesh.triangles[static_cast<size_t>(t)][0]);
    // One colour serves the whole triangle: the blended colour of its first corner, else that
    // corner's mesh colour, else light grey.
    Rgb8 colour = first < mesh.colours.size() ? mesh.colours[first] : Rgb8{200, 200, 200};
    if (hasViews && vertexColour[first][0] >= 0) {
      colour = {static_cast<std::uint8_t>(std::clamp(std::lround(vertexColour[first][0]), 0L, 255L)),
                static_cast<std::uint8_t>(std::clamp(std::lround(vertexColour[first][1]), 0L, 255L)),
                static_cast<std::uint8_t>(std::clamp(std::lround(vertexColour[first][2]), 0L, 255L))};
    }
    for (const Vec3& s : samples) {
      DensePoint p;
      const Vec3 X = s + origin;
      p.x = X.x;
      p.y = X.y;
      p.z = X.z;
      // A ray count of 1 sets these points apart from photo-sampled ones, which have at least 3;
      // image 0 alone would not, as it can be a real id.
      p.rays = 1;
      p.image = 0;
      p.red = colour.r;
      p.green = colour.g;
      p.blue = colour.b;
      markGround(p);
      out.push_back(p);
    }
  }
  writer.Append(out, -1);
  total += static_cast<std::int64_t>(out.size());
  // A failure on closing turns the whole result into -1, even though points were appended.
  if (!writer.Close(error)) return -1;
  return total;
}

}  // namespace lumetra::dense
