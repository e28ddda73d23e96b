/*
 * Converts between world points and the pixels of a depth map, stores maps on disk, and combines
 * them by merging several maps of the same pixel grid or filling gaps from a coarser one. Depth is
 * measured along the camera's viewing axis, not along the pixel's ray, and NaN marks a pixel
 * without depth. DepthOf, LevelPixelOf and PointAt must keep the same axis, half-pixel and
 * metric-frame rules, or a point taken from a map no longer projects back to its pixel and depth.
 * The low six bits of a support value are a count and the upper two are left for flags.
 */
#include "tools/densor/matching/depth_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "base/atomic_file.h"
#include "pg/frame_camera.h"

namespace lumetra::dense {

namespace {

// 4 signature bytes, four 32-bit integers and two doubles: 4 + 16 + 16 = 36.
constexpr int64_t kHeaderSize = 36;
// NaN is unequal even to itself, so holes must be found with isnan and not with ==.
const float kNoDepth = std::numeric_limits<float>::quiet_NaN();

// Null for an index outside the block; callers also test the block's own answer for null.
const pg::FrameCamera* CameraOf(const pg::PhotoBlock& block, int image) {
  if (image < 0 || image >= static_cast<int>(block.images.size())) return nullptr;
  return block.CameraOf(image);
}

}  // namespace

// Negative sizes become 0. One factor is widened before the product, so 50,000 x 50,000 pixels do
// not overflow an int.
DepthMap DepthMap::Blank(int32_t width, int32_t height, int32_t level, double scaleX, double scaleY) {
  DepthMap map;
  map.width = std::max(0, width);
  map.height = std::max(0, height);
  map.level = level;
  map.scaleX = scaleX;
  map.scaleY = scaleY;
  map.depth.assign(static_cast<size_t>(map.width) * map.height, kNoDepth);
  map.support.assign(map.depth.size(), 0);
  return map;
}

// The camera looks along its negative third axis, whose world direction is the third column of the
// rotation; the minus sign makes points in front positive and points behind negative.
double DepthOf(const pg::ImagePose& pose, pg::Vec3 point) {
  pg::Vec3 v;
  if (pose.HasMetricCorrections()) {
    v = pg::WorldToCameraVector(pose, point);
  } else {
    v = point - pose.center;
    // The metric frame's factor applies to x and y only. PointAt divides its ray in the same way,
    // so both agree on the depth of a point.
    if (pose.metricFrame.active && pose.metricFrame.k != 0) {
      v.x /= pose.metricFrame.k;
      v.y /= pose.metricFrame.k;
    }
  }
  const auto& R = pose.rotation.m;
  return -(R[0][2] * v.x + R[1][2] * v.y + R[2][2] * v.z);
}

std::optional<pg::Vec2> LevelPixelOf(const pg::PhotoBlock& block, int image, const DepthMap& map, pg::Vec3 point) {
  const pg::FrameCamera* camera = CameraOf(block, image);
  if (!camera) return std::nullopt;
  const std::optional<pg::Vec2> p = pg::WorldToPixel(*camera, block.images[image].pose, point, false);
  if (!p) return std::nullopt;
  // Whole numbers are pixel centres. At scale 4, image x 10 gives 10 / 4 - 0.5 = 2, and PointAt
  // turns column 2 back into 2.5 x 4 = 10. The result is not clipped to the map, so callers must
  // check it before indexing.
  return pg::Vec2{p->x / map.scaleX - 0.5, p->y / map.scaleY - 0.5};
}

std::optional<pg::Vec3> PointOnRayAtDepth(const pg::ImagePose& pose, pg::Vec3 direction, double depth) {
  const auto& R = pose.rotation.m;
  // Depth gained per unit of the direction's length. The direction need not be normalized: twice
  // the length doubles the rate and halves the factor. A ray across or against the viewing axis
  // has no point at a positive depth and is refused.
  const double rate = -(R[0][2] * direction.x + R[1][2] * direction.y + R[2][2] * direction.z);
  if (rate <= 1e-9) return std::nullopt;
  return pg::CameraVectorToWorld(pose, direction * (depth / rate));
}

std::optional<pg::Vec3> PointAt(const pg::PhotoBlock& block, int image, const DepthMap& map, double column,
                                double row, double depth) {
  const pg::FrameCamera* camera = CameraOf(block, image);
  if (!camera) return std::nullopt;
  const pg::ImagePose& pose = block.images[image].pose;
  const pg::Vec2 P{(column + 0.5) * map.scaleX, (row + 0.5) * map.scaleY};
  const auto& R = pose.rotation.m;
  if (pose.HasMetricCorrections()) {
    const std::optional<pg::Vec2> n = camera->PixelToNormalized(P, false);
    if (!n) return std::nullopt;
    // Image y runs down and camera y up, hence the sign; the third component -1 points forward.
    return PointOnRayAtDepth(pose, pose.rotation * pg::Vec3{n->x, -n->y, -1.0}, depth);
  }
  const std::optional<pg::Vec3> ray = pg::PixelToRay(*camera, pose, P, false);
  if (!ray) return std::nullopt;
  const bool metric = pose.metricFrame.active && pose.metricFrame.k != 0;
  const double k = metric ? pose.metricFrame.k : 1.0;
  // The rate is taken on the ray with the metric factor removed, but the point is built from the
  // ray as it came, which DepthOf then reduces to the requested depth.
  const double rate = -(R[0][2] * ray->x / k + R[1][2] * ray->y / k + R[2][2] * ray->z);
  if (rate <= 1e-9) return std::nullopt;
  return pose.center + *ray * (depth / rate);
}

// Expects the layout WriteDepthMap produces: header, all depths as 4-byte floats, then one support
// byte per pixel, in the host's byte order. Files with zero or negative sizes are refused.
std::optional<DepthMap> ReadDepthMap(const std::filesystem::path& path, std::string* error) {
  auto fail = [&](const char* what) -> std::optional<DepthMap> {
    if (error) *error = what + path.string();
    return std::nullopt;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read ");
  char header[kHeaderSize];
  if (!in.read(header, kHeaderSize)) return fail("not a depth map ");
  int32_t fields[4];
  double scales[2];
  std::memcpy(fields, header + 4, sizeof fields);
  std::memcpy(scales, header + 20, sizeof scales);
  if (std::memcmp(header, "LMDM", 4) != 0 || fields[0] != 1 || fields[1] <= 0 || fields[2] <= 0) {
    return fail("not a depth map ");
  }
  // The planes must be in the file before anything is allocated for them.
  // The pixel count is below 2^62, but five bytes per pixel may not fit a
  // signed 64-bit size: compare against what the file holds after its header.
  const uint64_t pixels = static_cast<uint64_t>(fields[1]) * static_cast<uint64_t>(fields[2]);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // The header test comes first because the unsigned subtraction would wrap for a shorter file. A
  // 640 x 480 map has 307,200 pixels and needs 1,536,000 bytes after the header; extra bytes at
  // the end are accepted.
  if (ec || size < static_cast<uintmax_t>(kHeaderSize) || (size - kHeaderSize) / 5 < pixels) return fail("truncated ");
  DepthMap map;
  map.width = fields[1];
  map.height = fields[2];
  map.level = fields[3];
  map.scaleX = scales[0];
  map.scaleY = scales[1];
  map.depth.resize(pixels);
  map.support.resize(pixels);
  if (!in.read(reinterpret_cast<char*>(map.depth.data()), 4 * pixels) ||
      !in.read(reinterpret_cast<char*>(map.support.data()), pixels)) {
    return fail("truncated ");
  }
  return map;
}

bool WriteDepthMap(const DepthMap& map, const std::filesystem::path& path, std::string* error) {
  const size_t pixels = static_cast<size_t>(std::max(0, map.width)) * std::max(0, map.height);
  // Both planes are written by the pixel count from the width and height, so a shorter vector
  // would be read past its end.
  if (map.depth.size() != pixels || map.support.size() != pixels) {
    if (error) *error = "depth map size mismatch " + path.string();
    return false;
  }
  char header[kHeaderSize];
  const int32_t fields[4] = {1, map.width, map.height, map.level};
  const double scales[2] = {map.scaleX, map.scaleY};
  std::memcpy(header, "LMDM", 4);
  std::memcpy(header + 4, fields, sizeof fields);
  std::memcpy(header + 20, scales, sizeof scales);
  base::AtomicFile file;
  // Each step runs only if the one before succeeded, so Commit is not reached after a failed
  // write.
  base::Status status = file.Open(path);
  if (status) status = file.Write(header, kHeaderSize);
  if (status) status = file.Write(map.depth.data(), 4 * pixels);
  if (status) status = file.Write(map.support.data(), pixels);
  if (status) status = file.Commit();
  if (!status) {
    const base::AtomicWriteError& failure = file.failure();
    file.Abandon();
    if (error) {
      // The step that failed: the temporary not created, not written whole,
      // or not moved over the final name (the system's words alone).
      switch (failure.step) {
        case base::AtomicWriteStep::kCreateTemp:
          *error = "cannot write " + failure.tempPath.string();
          break;
        case base::AtomicWriteStep::kReplace:
          *error = failure.systemMessage;
          break;
        default:
          *error = "write failed " + (failure.tempPath.empty() ? path.string() : failure.tempPath.string());
          break;
      }
    }
    return false;
  }
  return true;
}

// Merges pixel by pixel: the longest base sets the reference depth, and the depths close enough to
// it are averaged with the squared base as weight, since depth error shrinks as the base grows.
// The result keeps the size, level and scales of the first map; a single map is returned
// unchanged, support included.
DepthMap MergePairDepths(const std::vector<DepthMap>& maps, const std::vector<double>& baselines, double focal,
                         double tolerance) {
  if (maps.empty()) return {};
  if (maps.size() == 1) return maps.front();
  DepthMap out = maps.front();
  const size_t pixels = out.depth.size();
  // A map without a listed baseline counts as base 0: it can agree, but weighs nothing beside a
  // map with a positive base.
  auto baseOf = [&](size_t m) { return m < baselines.size() ? baselines[m] : 0.0; };
  // A map that holds fewer pixels than the first cannot be read pixel by pixel.
  std::vector<size_t> usable;
  double longest = 0;
  for (size_t m = 0; m < maps.size(); ++m) {
    if (maps[m].depth.size() < pixels) continue;
    usable.push_back(m);
    longest = std::max(longest, baseOf(m));
  }
  // The depth change that `tolerance` pixels of disparity make at the longest base.
  const double perDepth2 = tolerance / (std::max(longest, 1e-9) * focal);
  for (size_t i = 0; i < pixels; ++i) {
    // Reference: the map with the longest base that has a depth here (the
    // earlier map on equal bases).
    int reference = -1;
    for (size_t m : usable) {
      if (std::isnan(maps[m].depth[i])) continue;
      if (reference < 0 || baseOf(m) > baseOf(static_cast<size_t>(reference))) reference = static_cast<int>(m);
    }
    if (reference < 0) {
      out.depth[i] = kNoDepth;
      out.support[i] = 0;
      continue;
    }
    const double d = maps[static_cast<size_t>(reference)].depth[i];
    // One disparity step spans more depth the farther the point, growing with the square. With
    // tolerance 1, focal 1000 and longest base 10 the factor is 0.0001, so at depth 100 a
    // difference of 1 is allowed.
    const double allowed = d * d * perDepth2;
    double sum = 0, weights = 0;
    int agree = 0;
    for (size_t m : usable) {
      const float e = maps[m].depth[i];
      if (std::isnan(e) || !(std::abs(e - d) <= allowed)) continue;
      const double b2 = baseOf(m) * baseOf(m);
      // Depths 100 and 100.5 from bases 10 and 5 weigh 100 and 25 and give 12,512.5 / 125 = 100.1,
      // with a support of 2.
      sum += e * b2;
      weights += b2;
      ++agree;
    }
    // Zero bases weigh nothing: their agreeing depths then count alike.
    if (!(weights > 0)) {
      sum = 0;
      for (size_t m : usable) {
        const float e = maps[m].depth[i];
        if (!std::isnan(e) && std::abs(e - d) <= allowed) sum += e;
      }
      // The divisor becomes the number of agreeing maps, which makes the result their plain mean.
      weights = agree;
    }
    out.depth[i] = static_cast<float>(sum / weights);
    // 63 is the largest count six bits hold; a higher one would run into the flag bits that
    // FillFromCoarser sets.
    out.support[i] = static_cast<uint8_t>(std::min(agree, 63));
  }
  return out;
}

// Only pixels without a measurement change, each taking the coarse pixel that covers its centre,
// without interpolation. Returns the number filled, or 0 with the map untouched when a map is
// empty or the sizes or coarse scales are unusable.
int64_t FillFromCoarser(DepthMap& map, const DepthMap& coarse, uint8_t flag) {
  if (map.Empty() || coarse.Empty() || !(coarse.scaleX > 0) || !(coarse.scaleY > 0)) return 0;
  const size_t pixels = static_cast<size_t>(map.width) * map.height;
  const size_t coarsePixels = static_cast<size_t>(coarse.width) * coarse.height;
  if (map.depth.size() != pixels || map.support.size() != pixels || coarse.depth.size() != coarsePixels ||
      coarse.support.size() != coarsePixels) {
    return 0;
  }
  int64_t filled = 0;
  for (int j = 0; j < map.height; ++j) {
    const double cy = (j + 0.5) * map.scaleY / coarse.scaleY;
    // From scale 2 to scale 4, row 5 gives 5.5 x 2 / 4 = 2.75 and so coarse row 2. The clamp
    // serves the edge: row 20 of 21 gives 10.25, past a coarse map of 10 rows, and takes row 9.
    const int row = std::clamp(static_cast<int>(cy), 0, coarse.height - 1);
    for (int k = 0; k < map.width; ++k) {
      const size_t at = static_cast<size_t>(j) * map.width + k;
      if (map.Measured(at)) continue;
      const double cx = (k + 0.5) * map.scaleX / coarse.scaleX;
      const int column = std::clamp(static_cast<int>(cx), 0, coarse.width - 1);
      const size_t from = static_cast<size_t>(row) * coarse.width + column;
      if (!coarse.Measured(from)) continue;
      map.depth[at] = coarse.depth[from];
      // The mask drops the flags the coarse pixel carried and keeps its count, so 0x45 with flag
      // 0x80 becomes 0x85. A flag with any of the low six bits set would alter the count.
      map.support[at] = static_cast<uint8_t>((coarse.support[from] & 0x3F) | flag);
      ++filled;
    }
  }
  return filled;
}

}  // namespace lumetra::dense
