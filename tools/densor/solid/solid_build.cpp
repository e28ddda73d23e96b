// The solid surface of a dense run, from its cloud and its depth maps.
//
// Sections (each opens with a "=====" line):
//   Points of the cloud: reading, core, views     ScanSolidCloud, ReadSolidPoints, ComputePointViews
//   One tile: the surface of a point set          BuildOutsideMap, BuildSolidOne
//   The scene: sizing, tiles and stitching        PlanSolidTiles, BuildSolidTiles, StitchTile, BuildSolid
//
// Sections, in order:
//   - LAS records, threads, stages and progress, memory and cancelling
//   - solid points: scan, read and their views
//   - the plan bounds and the outside map
//   - one solid built
//   - cloud header, voxel thinning and solid tiles
//   - tiles planned, built, figured and stitched; the whole solid
#include "tools/densor/solid/solid_build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel_for.h"
#include "base/resource_usage.h"
#include "pg/footprint.h"
#include "pg/frame_camera.h"
#include "tools/densor/matching/depth_map.h"
#include "tools/densor/solid/mesh_denoise.h"
#include "tools/densor/solid/ground_fill.h"
#include "tools/densor/solid/photo_refine.h"
#include "tools/densor/solid/point_cleaning.h"
#include "tools/densor/solid/smooth_surface.h"
#include "tools/densor/solid/solid_progress.h"

namespace lumetra::dense {
namespace {

using Clock = std::chrono::steady_clock;
using base::Vec3;

// Uses the steady clock, so a change of the system time during a run does not distort the seconds.
double SolidSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Copies the bytes because fields of a record need not be aligned for T. The value is taken in the
// host's byte order, which has to be little-endian to match LAS.
template <typename T>
T Le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// An explicit count is taken as it is; otherwise one core is left free, with at least one thread.
int ResolveThreads(int threads) {
  if (threads >= 1) return threads;
  return static_cast<int>(std::max(1u, base::ResolveThreadCount(0) - 1));
}

double RoundHalfAwayD(double v) { return std::round(v); }

// The header fields needed to walk the records. A stored integer becomes a coordinate as raw *
// scale + offset: 2550 at scale 0.01 and offset 1000 is 1025.5.
struct LasRecordInfo {
  std::uint32_t pointOffset = 0;
  std::uint8_t format = 0;
  std::uint16_t length = 0;
  std::uint32_t count = 0;
  double scale[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
};

// Walks the records of a LAS file chunk by chunk; body gets each record and
// its coordinates. Shared by the scan and the reading pass.
bool ForEachLasRecord(const std::filesystem::path& path, LasRecordInfo& info, std::string* error,
                      const std::atomic<bool>* cancel, const std::function<bool(const LasRecordInfo&)>& onHeader,
                      const std::function<void(const std::uint8_t*, const double*)>& body) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  std::uint8_t h[227];
  if (std::fread(h, 1, sizeof h, f) != sizeof h || std::memcmp(h, "LASF", 4) != 0) {
    std::fclose(f);
    if (error) *error = "not a LAS: " + path.string();
    return false;
  }
  info.pointOffset = Le<std::uint32_t>(h + 96);
  info.format = h[104];
  info.length = Le<std::uint16_t>(h + 105);
  info.count = Le<std::uint32_t>(h + 107);
  for (int a = 0; a < 3; ++a) {
    info.scale[a] = Le<double>(h + 131 + 8 * a);
    info.offset[a] = Le<double>(h + 155 + 8 * a);
  }
  // Runs before the checks on length and size, so the caller can refuse a format with its own
  // message. The callback has to set that error itself, since none is written here.
  if (onHeader && !onHeader(info)) {
    std::fclose(f);
    return false;
  }
  // A record must at least hold X, Y, Z and the classification byte.
  if (info.count > 0 && info.length < 20) {
    std::fclose(f);
    if (error) *error = "not a LAS: " + path.string();
    return false;
  }
  // The points the header counts must all be in the file before a buffer is sized for them.
  std::error_code sizeError;
  const std::uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
  // Dividing the remaining bytes by the record length avoids a product that could overflow. The
  // maximum with 1 covers a cloud of no points whose length is 0.
  if (sizeError || fileSize < info.pointOffset ||
      (fileSize - info.pointOffset) / std::max<std::uint16_t>(1, info.length) < info.count) {
    std::fclose(f);
    if (error) *error = "LAS read failed";
    return false;
  }
  if (std::fseek(f, static_cast<long>(info.pointOffset), SEEK_SET) != 0) {
    std::fclose(f);
    if (error) *error = "LAS read failed";
    return false;
  }
  constexpr std::uint32_t kChunk = 1u << 20;
  // Sized for one chunk or the whole cloud, whichever is smaller: 34-byte records need about 36 MB
  // at most.
  std::vector<std::uint8_t> buffer(static_cast<size_t>(info.length) * std::min(kChunk, std::max(1u, info.count)));
  std::uint32_t left = info.count;
  while (left > 0) {
    // Tested once per chunk. By then body may have seen earlier chunks, so whatever it gathered is
    // partial when the walk returns false.
    if (IsCancelled(cancel)) {
      std::fclose(f);
      if (error) *error = "cancelled";
      return false;
    }
    const std::uint32_t n = std::min(left, kChunk);
    // Asks for whole records, so a short read fails instead of passing stale bytes to body.
    if (std::fread(buffer.data(), info.length, n, f) != n) {
      std::fclose(f);
      if (error) *error = "LAS read failed";
      return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* r = buffer.data() + static_cast<size_t>(i) * info.length;
      const double xyz[3] = {Le<std::int32_t>(r) * info.scale[0] + info.offset[0],
                             Le<std::int32_t>(r + 4) * info.scale[1] + info.offset[1],
                             Le<std::int32_t>(r + 8) * info.scale[2] + info.offset[2]};
      body(r, xyz);
    }
    left -= n;
  }
  std::fclose(f);
  return true;
}

// The box holds the three minima and then the three maxima, with both limits included. A null box
// admits every point.
bool InCore(const double* box, const double* xyz) {
  if (!box) return true;
  for (int a = 0; a < 3; ++a)
    if (xyz[a] < box[a] || xyz[a] > box[3 + a]) return false;
  return true;
}

// Maps the counts of each step of a tile build onto one rising permille.
class StageProgress {
 public:
  // Keeps a reference, not a copy: the callback must outlive this object.
  explicit StageProgress(const SolidProgressFn& progress) : progress_(progress) {}
  void SetStage(int s) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = s;
  }
  // Reads two neighbouring entries of the table, so the stage must lie between 0 and 4. The
  // callback runs with the lock held: reports arrive one at a time, and a callback that reported
  // back here would block itself.
  void Report(const std::string& key, int done, int total, const std::string& text) {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    static constexpr double kTable[6] = {0, 0.05, 0.2, 0.6, 0.65, 1.0};
    const double f = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 0.0;
    double lo = kTable[stage_], hi = kTable[stage_ + 1];
    // The surface step is split further by words found in its message, so rewording those messages
    // changes the bar. Half of the tetrahedra step gives 0.2 + 0.1 * 0.5, or 250 permille; a text
    // with none of the words spans 0.2 to 0.6.
    if (stage_ == 2) {
      if (text.find("tetraedri") != std::string::npos) {
        hi = 0.3;
      } else if (text.find("linee di vista") != std::string::npos) {
        lo = 0.3;
        hi = 0.57;
      } else if (text.find("taglio") != std::string::npos) {
        lo = 0.57;
      }
    }
    // The highest value so far is repeated when a step restarts its own count, so the bar cannot
    // run backwards.
    highest_ = std::max(highest_, static_cast<int>(std::lround(((hi - lo) * f + lo) * 1000)));
    progress_(key, highest_, 1000, text);
  }

 private:
  const SolidProgressFn& progress_;
  std::mutex mutex_;
  int stage_ = 0;
  int highest_ = 0;
};

}  // namespace

// ===== Points of the cloud: reading, core, views =====

bool IsCancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Cell indices are rounded down and cut to 21 bits, x highest. Keys repeat every 2^21 cells along
// an axis, about 209 km at s = 0.1, and points that far apart would count as one voxel. s must be
// positive.
std::uint64_t VoxelKey(double x, double y, double z, double s) {
  const auto i = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(x / s)));
  const auto j = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(y / s)));
  const auto k = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(z / s)));
  return (i & 0x1FFFFF) << 42 | (j & 0x1FFFFF) << 21 | (k & 0x1FFFFF);
}

// Counts the edges crossed by a ray towards larger x; an odd number means inside. An empty polygon
// contains nothing, so callers for whom no polygon means no limit test for that first.
bool AreaContains(const Polygon2& polygon, double x, double y) {
  bool inside = false;
  const size_t n = polygon.size();
  if (n == 0) return false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const pg::Vec2& a = polygon[i];
    const pg::Vec2& b = polygon[j];
    // An edge counts when exactly one end is above y. A vertex on the ray is thus not counted
    // twice, and horizontal edges drop out before the division by their zero height.
    if ((a.y > y) != (b.y > y) && x < (y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Tries the cheap tests first: a corner of either polygon inside the other. Two shapes crossed
// like a plus sign have no such corner, so the edges are compared pair by pair afterwards. An
// empty polygon on either side gives false.
bool AreaTouchesPolygon(const Polygon2& footprint, const Polygon2& area) {
  if (footprint.empty()) return false;
  for (const pg::Vec2& v : footprint) {
    if (AreaContains(area, v.x, v.y)) return true;
  }
  for (const pg::Vec2& v : area) {
    if (pg::PolygonContains(footprint, v)) return true;
  }
  // Positive when p lies to the left of the line from a to b, negative to the right, 0 on it.
  auto side = [](const pg::Vec2& a, const pg::Vec2& b, const pg::Vec2& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  const size_t n = footprint.size(), m = area.size();
  for (size_t i = 0; i < n; ++i) {
    const pg::Vec2& a = footprint[i];
    const pg::Vec2& b = footprint[(i + 1) % n];
    for (size_t j = 0; j < m; ++j) {
      const pg::Vec2& c = area[j];
      const pg::Vec2& d = area[(j + 1) % m];
      // Edges cross when each one separates the ends of the other. The strict signs leave out
      // edges that merely touch or lie along each other.
      if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
    }
  }
  return false;
}

// Counts the points the build would consider and takes their bounds, without storing any. With no
// point accepted the minima stay at 1e300 and the maxima at -1e300, so count has to be checked
// before the bounds are used.
bool ScanSolidCloud(const std::filesystem::path& path, const Polygon2& polygon, const double* coreBox,
                    std::int64_t& count, double min[3], double max[3], std::string* error,
                    const std::atomic<bool>* cancel) {
  count = 0;
  for (int a = 0; a < 3; ++a) {
    min[a] = 1e300;
    max[a] = -1e300;
  }
  LasRecordInfo info;
  return ForEachLasRecord(path, info, error, cancel, {}, [&](const std::uint8_t* r, const double* xyz) {
    const std::uint8_t cls = r[15];
    // A synthetic point counts only with class 6. ReadSolidPoints applies the same test, and the
    // two must agree or the scene would be sized from other points than it is built from.
    if ((cls & 0x20) && (cls & 0x1F) != 6) return;
    if (!InCore(coreBox, xyz)) return;
    if (!polygon.empty() && !AreaContains(polygon, xyz[0], xyz[1])) return;
    ++count;
    for (int a = 0; a < 3; ++a) {
      min[a] = std::min(min[a], xyz[a]);
      max[a] = std::max(max[a], xyz[a]);
    }
  });
}

// Keeps one point per voxel. Without minSupport the first point met stays; with it the one of
// highest priority wins, and the result is ordered from strong to weak with the weak ones flagged.
// weak stays empty in the first case. After a failure the set may hold part of the cloud.
bool ReadSolidPoints(const std::filesystem::path& path, double voxel, const Polygon2& polygon, const double* coreBox,
                     VoxelPoints& set, std::string* error, const std::atomic<bool>* cancel, int minSupport) {
  set.positions.clear();
  set.colours.clear();
  set.synthetic.clear();
  set.weak.clear();
  int colourAt = 20;
  const bool priorities = minSupport > 0;
  std::unordered_set<std::uint64_t> seen;
  std::unordered_map<std::uint64_t, std::uint32_t> slot;
  std::vector<int> priority;
  LasRecordInfo info;
  auto onHeader = [&](const LasRecordInfo& h) {
    // Only formats whose colour position is known here pass. The length check then keeps the
    // colour reads inside the record: format 3 has its colour at byte 28 and needs 34 bytes.
    if (h.format != 2 && h.format != 3) {
      if (error) *error = "LAS point format " + std::to_string(h.format) + " not supported";
      return false;
    }
    colourAt = h.format == 2 ? 20 : 28;
    if (h.count > 0 && h.length < colourAt + 6) {
      if (error) *error = "not a LAS: " + path.string();
      return false;
    }
    return true;
  };
  const bool ok = ForEachLasRecord(path, info, error, cancel, onHeader, [&](const std::uint8_t* r, const double* xyz) {
    if (!InCore(coreBox, xyz)) return;
    if (!polygon.empty() && !AreaContains(polygon, xyz[0], xyz[1])) return;
    const std::uint8_t cls = r[15];
    const bool synthetic = (cls & 0x20) != 0;
    if (synthetic && (cls & 0x1F) != 6) return;
    // Takes the high byte of each 16-bit channel, so 0xFF00 becomes 255. Colours stored as 0 to
    // 255 in those fields would come out black.
    const Rgb8 colour{r[colourAt + 1], r[colourAt + 3], r[colourAt + 5]};
    const Vec3 p{xyz[0], xyz[1], xyz[2]};
    const std::uint64_t key = VoxelKey(xyz[0], xyz[1], xyz[2], voxel);
    if (!priorities) {
      if (!seen.insert(key).second) return;
      set.positions.push_back(p);
      set.colours.push_back(colour);
      set.synthetic.push_back(synthetic);
      return;
    }
    // Synthetic points outrank the rest with 1000. Others get byte 17 plus one, from 1 to 256,
    // except that a value of 1 in bytes 12 and 13 puts them last with 0.
    const int pr = synthetic ? 1000 : (Le<std::uint16_t>(r + 12) == 1 ? 0 : r[17] + 1);
    auto [it, fresh] = slot.try_emplace(key, static_cast<std::uint32_t>(set.positions.size()));
    if (fresh) {
      set.positions.push_back(p);
      set.colours.push_back(colour);
      set.synthetic.push_back(synthetic);
      priority.push_back(pr);
    } else if (pr > priority[it->second]) {
      set.positions[it->second] = p;
      set.colours[it->second] = colour;
      set.synthetic[it->second] = synthetic;
      priority[it->second] = pr;
    }
  });
  if (!ok) return false;
  if (priorities) {
    std::vector<std::uint32_t> order(set.positions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    // Strongest first, with equal priorities left in file order. ThinToVoxels keeps the first
    // point it meets, so this order makes a later thinning prefer strong points.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return priority[a] > priority[b]; });
    VoxelPoints sorted;
    for (std::uint32_t i : order) {
      sorted.positions.push_back(set.positions[i]);
      sorted.colours.push_back(set.colours[i]);
      sorted.synthetic.push_back(set.synthetic[i]);
      // With minSupport = 3, a byte 17 of 2 gives priority 3, below 4, and is weak; a byte of 3
      // gives 4 and is not.
      sorted.weak.push_back(priority[i] < minSupport + 1 ? 1 : 0);
    }
    set.positions = std::move(sorted.positions);
    set.colours = std::move(sorted.colours);
    set.synthetic = std::move(sorted.synthetic);
    set.weak = std::move(sorted.weak);
  }
  return true;
}

// Nearest first, the lower image position on equal depth, so the order does not depend on which
// thread stored a view first. An empty slot has to compare after a real view, or keep would not
// replace it.
bool ViewSlotLess(const PointView& a, const PointView& b) {
  return a.depth < b.depth || (a.depth == b.depth && a.image < b.image);
}

// Finds up to K nearest images for each point by comparing its depth with the depth maps;
// synthetic points that no map confirms fall back to plain projection. The images are stored as
// positions in the images list, not as ids. A return of false means cancelled, with the slots
// unsorted and viewsPerPoint not updated.
bool ComputePointViews(const pg::PhotoBlock& block, const std::vector<std::int32_t>& images,
                       const std::filesystem::path& depthFolder, VoxelPoints& set, double depthTolerance,
                       int viewsPerPoint, int threads, const std::atomic<bool>* cancel,
                       const SolidTextProgress& progress) {
  const size_t n = set.positions.size();
  const auto K = static_cast<size_t>(std::clamp(viewsPerPoint, 1, 32));
  set.views.assign(n * K, PointView{});
  // Workers go by image, so two may reach the same point. A fixed set of locks is shared among the
  // points: 5 and 4101 use the same one.
  std::vector<std::mutex> stripes(4096);
  auto keep = [&](size_t point, float depth, std::int32_t image) {
    std::lock_guard<std::mutex> lock(stripes[point & 4095]);
    PointView* slots = set.views.data() + point * K;
    // Looks for the worst of the K slots and replaces it if the new view is better. While all
    // slots are empty the first is chosen, so slot 0 is filled as soon as a point has a view.
    size_t worst = 0;
    for (size_t k = 1; k < K; ++k)
      if (ViewSlotLess(slots[worst], slots[k])) worst = k;
    if (ViewSlotLess(PointView{depth, image}, slots[worst])) slots[worst] = {depth, image};
  };
  threads = std::max(1, threads);
  std::atomic<int> done{0};
  std::mutex progressMutex;
  auto fromMaps = [&](size_t pos) {
    if (IsCancelled(cancel)) return;
    const int id = images[pos];
    // The range test comes first, so block.images is not indexed with a bad id here or in the
    // progress text.
    const bool valid = id >= 0 && static_cast<size_t>(id) < block.images.size() && block.CameraOf(id);
    std::optional<DepthMap> map;
    if (valid) map = ReadDepthMap(depthFolder / (std::to_string(id) + ".lmdm"));
    // The pixel count is compared with the stated size because the loop indexes depth by width and
    // height.
    if (map && !map->Empty() && map->depth.size() == static_cast<size_t>(map->width) * map->height) {
      const pg::ImagePose& pose = block.images[static_cast<size_t>(id)].pose;
      for (size_t i = 0; i < n; ++i) {
        const std::optional<pg::Vec2> uv = LevelPixelOf(block, id, *map, set.positions[i]);
        if (!uv) continue;
        const long c = std::lround(uv->x), r = std::lround(uv->y);
        if (c < 0 || r < 0 || c >= map->width || r >= map->height) continue;
        const float m = map->depth[static_cast<size_t>(r) * map->width + static_cast<size_t>(c)];
        const double d = DepthOf(pose, set.positions[i]);
        // The tolerance grows with distance: at 0.01, a point 50 away may differ by 0.5 from the
        // map. A larger gap means that something else is in front or that the map disagrees.
        // Pixels without a finite depth confirm nothing.
        if (std::isfinite(m) && d > 0 && std::fabs(m - d) <= d * depthTolerance)
          keep(i, static_cast<float>(d), static_cast<std::int32_t>(pos));
      }
    }
    // Images without a usable map are counted too, so the progress still reaches the total.
    const int count = done.fetch_add(1) + 1;
    if (progress) {
      std::lock_guard<std::mutex> lock(progressMutex);
      progress(count, static_cast<int>(images.size()),
               "superficie solida: chi vede i punti, " + (valid ? block.images[static_cast<size_t>(id)].label : std::to_string(id)));
    }
  };
  base::ParallelFor(images.size(), static_cast<unsigned>(threads), fromMaps);
  if (IsCancelled(cancel)) return false;
  // Must follow the pass over the maps, since it asks which synthetic points got no view there.
  // Looking at slot 0 is enough, because keep fills it first.
  std::vector<size_t> unseen;
  for (size_t i = 0; i < n; ++i)
    if (i < set.synthetic.size() && set.synthetic[i] && set.views[i * K].image < 0) unseen.push_back(i);
  auto byProjection = [&](size_t e) {
    const size_t i = unseen[e];
    const Vec3 q = set.positions[i];
    for (size_t pos = 0; pos < images.size(); ++pos) {
      const int id = images[pos];
      const pg::FrameCamera* camera = id >= 0 ? block.CameraOf(id) : nullptr;
      if (!camera) continue;
      const pg::ImagePose& pose = block.images[static_cast<size_t>(id)].pose;
      // Only cameras more than one unit above the point are considered. No depth map is consulted
      // here, so things standing in between are not noticed.
      if (!(pose.center.z > q.z + 1)) continue;
      const std::optional<pg::Vec2> uv = pg::WorldToPixel(*camera, pose, q, true);
      if (uv && uv->x >= 0 && uv->x < camera->widthPx && uv->y >= 0 && uv->y < camera->heightPx)
        keep(i, static_cast<float>(Length(pose.center - q)), static_cast<std::int32_t>(pos));
    }
  };
  base::ParallelFor(unseen.size(), static_cast<unsigned>(threads), byProjection);
  // keep leaves the slots in arbitrary order; sorting puts the nearest view first.
  for (size_t i = 0; i < n; ++i) std::sort(set.views.begin() + i * K, set.views.begin() + (i + 1) * K, ViewSlotLess);
  set.viewsPerPoint = static_cast<std::int32_t>(K);
  return true;
}

// ===== One tile: the surface of a point set =====

void PlanBounds(const std::vector<Vec3>& points, double lo[2], double hi[2]) {
  // With no points the bounds stay inverted, so callers check for an empty list beforehand.
  lo[0] = lo[1] = 1e300;
  hi[0] = hi[1] = -1e300;
  for (const Vec3& p : points) {
    lo[0] = std::min(lo[0], p.x);
    lo[1] = std::min(lo[1], p.y);
    hi[0] = std::max(hi[0], p.x);
    hi[1] = std::max(hi[1], p.y);
  }
}

// Marks cells in plan as 1 for covered, 2 for outside and 0 for a hole enclosed by covered cells.
// Holes stay distinct from the outside because the flood enters from the border and cannot pass a
// covered cell diagonally.
OutsideMap BuildOutsideMap(const std::vector<Vec3>& points, double c) {
  OutsideMap map;
  // A cell size of 0 is the mark of an empty map, returned for no points, a bad cell size or too
  // many cells.
  map.cell = 0;
  if (points.empty() || !(c > 0)) return map;
  double lo[2], hi[2];
  PlanBounds(points, lo, hi);
  // Two cells of margin give the flood a free way round the points. For x from 0 to 10 at c = 0.5
  // the origin is -1 and the width 24 + 1 = 25 cells.
  const double ox = lo[0] - 2 * c, oy = lo[1] - 2 * c;
  const double w = std::ceil((hi[0] + 2 * c - ox) / c) + 1, h = std::ceil((hi[1] + 2 * c - oy) / c) + 1;
  // Compared as doubles before the conversion to int, so a huge extent or a NaN is refused rather
  // than overflowing.
  if (!(w * h <= 400'000'000.0)) return map;
  map.originX = ox;
  map.originY = oy;
  map.cell = c;
  map.width = static_cast<int>(w);
  map.height = static_cast<int>(h);
  const size_t cells = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  // The counts stop at 255 and become the cover bytes in place.
  map.cells.assign(cells, 0);
  for (const Vec3& p : points) {
    const int col = std::clamp(static_cast<int>((p.x - ox) / c), 0, map.width - 1);
    const int row = std::clamp(static_cast<int>((p.y - oy) / c), 0, map.height - 1);
    std::uint8_t& k = map.cells[static_cast<size_t>(row) * map.width + col];
    // Without the stop, the 256th point would wrap the byte to 0 and a dense cell would look
    // empty.
    if (k < 255) ++k;
  }
  // A cell needs at least four points to count as covered, so a few stray points do not extend the
  // outline.
  for (std::uint8_t& k : map.cells) k = k > 3 ? 1 : 0;
  // The flood from the edge. A cell is marked outside when it is pushed, so
  // each enters the stack once: about half a cell index per cell at the
  // peak, where pushing every neighbour would hold two and a half. The
  // cells reached are the same whatever the order. 400,000,000 cells fit
  // 32-bit indices.
  std::vector<std::uint32_t> stack;
  const size_t W = static_cast<size_t>(map.width), H = static_cast<size_t>(map.height);
  auto reach = [&](size_t k) {
    if (map.cells[k] != 0) return;
    map.cells[k] = 2;
    stack.push_back(static_cast<std::uint32_t>(k));
  };
  // Seeds come from all four borders. The corners are offered twice, but the second offer finds
  // them already marked.
  for (size_t i = 0; i < W; ++i) {
    reach(i);
    reach((H - 1) * W + i);
  }
  for (size_t j = 0; j < H; ++j) {
    reach(j * W);
    reach(j * W + W - 1);
  }
  while (!stack.empty()) {
    const size_t k = stack.back();
    stack.pop_back();
    const size_t col = k % W, row = k / W;
    // The column and row tests keep the flood from running off one row's end onto the next row, or
    // off the grid.
    if (col > 0) reach(k - 1);
    if (col + 1 < W) reach(k + 1);
    if (row > 0) reach(k - W);
    if (row + 1 < H) reach(k + W);
  }
  return map;
}

// Builds the surface of one tile, or of the whole set when tileRect is null. Points and views are
// first brought to the tile's own origin and image list; the visibility surface is cut from them,
// cleaned, denoised, lifted out of pits, flattened and refined on the photos, as the options ask.
// The mesh comes back relative to offset. Each early return carries an error, and ok is set only
// at the very end.
SolidReport BuildSolidOne(const pg::PhotoBlock& block, const std::vector<std::int32_t>& imageIds, const double* tileRect,
                          int level, double gsd, const SolidOptions& options, SurfaceMesh& mesh, double offset[3],
                          const SolidProgressFn& progress, const SolidPreviewFn& preview, const VoxelPoints& set,
                          int tileIndex, PreviewSink* sink, const double* ownRect) {
  const Clock::time_point start = Clock::now();
  SolidReport report;
  StageProgress stage(progress);
  const int t = ResolveThreads(options.threads);
  // Without a given voxel the size follows the gsd, taken as at least 0.001 so that a missing gsd
  // cannot give a voxel of 0.
  const double v = options.voxel > 0 ? options.voxel : std::max(0.001, gsd) * options.voxelPerGsd;
  // Tile points.
  std::vector<Vec3> positions;
  std::vector<Rgb8> colours;
  std::vector<std::uint8_t> weak;
  // Remembers where each kept point stood in the set, because the views are still stored by that
  // position.
  std::vector<size_t> index;
  for (size_t i = 0; i < set.positions.size(); ++i) {
    const Vec3& p = set.positions[i];
    // The lower limits are included and the upper ones are not.
    if (tileRect && !(tileRect[0] <= p.x && p.x < tileRect[2] && tileRect[1] <= p.y && p.y < tileRect[3])) continue;
    positions.push_back(p);
    colours.push_back(i < set.colours.size() ? set.colours[i] : Rgb8{200, 200, 200});
    weak.push_back(i < set.weak.size() ? set.weak[i] : 0);
    index.push_back(i);
  }
  report.voxel = v;
  const size_t n = positions.size();
  report.points = static_cast<std::int64_t>(n);
  if (n < 100) {
    report.error = "solid surface: too few points";
    return report;
  }
  double mean[3] = {0, 0, 0};
  for (const Vec3& p : positions) {
    mean[0] += p.x;
    mean[1] += p.y;
    mean[2] += p.z;
  }
  // Whole numbers make the offset exact to add and subtract, while the coordinates stay close to
  // zero. A mean of 500123.4 gives 500123.
  for (int a = 0; a < 3; ++a) offset[a] = RoundHalfAwayD(mean[a] / static_cast<double>(n));
  const Vec3 origin{offset[0], offset[1], offset[2]};

  // Views, mapped from the set's image list to the tile's.
  const auto K = static_cast<size_t>(std::clamp(options.viewsPerPoint, 1, 32));
  const auto setK = static_cast<size_t>(std::max(0, set.viewsPerPoint));
  // Translates positions in the set's image list into positions in this tile's list; -1 marks
  // images the tile does not use.
  std::vector<std::int32_t> toTile(set.images.size(), -1);
  for (size_t s = 0; s < set.images.size(); ++s) {
    const auto it = std::find(imageIds.begin(), imageIds.end(), set.images[s]);
    if (it != imageIds.end()) toTile[s] = static_cast<std::int32_t>(it - imageIds.begin());
  }
  SurfaceInput input;
  input.points.reserve(n);
  for (const Vec3& p : positions) input.points.push_back(p - origin);
  input.colours = std::move(colours);
  // An invalid id still gets an entry, at the origin, because view indices refer to positions in
  // imageIds and would shift if one were left out.
  for (std::int32_t id : imageIds) {
    const bool valid = id >= 0 && static_cast<size_t>(id) < block.images.size();
    input.cameras.push_back((valid ? block.images[static_cast<size_t>(id)].pose.center : origin) - origin);
  }
  // The cameras of point p lie in viewCameras from viewOffsets[p] up to viewOffsets[p + 1]. Points
  // with 2, 0 and 3 views give the offsets 0, 2, 2, 5.
  input.viewOffsets.assign(n + 1, 0);
  std::vector<PointView> slots(K);
  for (size_t p = 0; p < n; ++p) {
    std::fill(slots.begin(), slots.end(), PointView{});
    const size_t si = index[p];
    for (size_t j = 0; j < K && j < setK; ++j) {
      const size_t at = si * setK + j;
      if (at >= set.views.size()) break;
      const PointView& sv = set.views[at];
      if (sv.image >= 0 && static_cast<size_t>(sv.image) < toTile.size() && toTile[static_cast<size_t>(sv.image)] >= 0)
        slots[j] = {sv.depth, toTile[static_cast<size_t>(sv.image)]};
    }
    // Leaving out images foreign to the tile can open gaps among the slots, so they are sorted
    // again. The nearest-first order is relied on when vertexViews takes the first four.
    std::sort(slots.begin(), slots.end(), ViewSlotLess);
    bool any = false;
    for (const PointView& s : slots) {
      if (s.image < 0) continue;
      input.viewCameras.push_back(static_cast<std::uint32_t>(s.image));
      any = true;
    }
    input.viewOffsets[p + 1] = static_cast<std::uint32_t>(input.viewCameras.size());
    report.pointsWithoutView += !any;
  }
  report.rays = static_cast<std::int64_t>(input.viewCameras.size());
  std::int64_t weakCount = 0;
  for (std::uint8_t w : weak) weakCount += w == 1;
  // The shifted copy in input is all that is needed from here on, so this memory is released
  // before the large surface step.
  positions.clear();
  positions.shrink_to_fit();
  if (IsCancelled(options.cancel)) {
    report.error = "cancelled";
    return report;
  }

  // Visibility surface.
  SurfaceOptions surface = options.surface;
  surface.threads = t;
  surface.cancel = options.cancel;
  // Fills in the walk distance only if the caller set none: 40 voxels of 0.1 give 4.
  if (surface.maxWalkDistance <= 0 && options.rayVoxels > 0) surface.maxWalkDistance = options.rayVoxels * v;
  // A terrain cleaned in plan is open beneath: the ground under it is solid.
  surface.earthBelow = surface.earthBelow || options.dropOutside;
  stage.SetStage(2);
  SurfaceProgress forward;
  if (progress) {
    forward = [&](const std::string& text, int done, int total) {
      stage.Report("solid", done, total, "superficie solida: " + text);
    };
  }
  // A cancelled build also returns false, so the flag is checked to replace whatever message was
  // left.
  if (!BuildVisibilitySurface(input, surface, mesh, &report.stats, forward, &report.error)) {
    if (IsCancelled(options.cancel)) report.error = "cancelled";
    return report;
  }
  const SurfaceStats& s = report.stats;
  std::printf(
      "  superficie solida, tassello %d: %d punti (%lld deboli), %d tetraedri, %d linee di vista; tetraedri %.1f s, "
      "linee di vista %.1f s, taglio %.1f s (%lld cammini, %lld orfani)\n",
      tileIndex + 1, s.points, static_cast<long long>(weakCount), s.tetrahedra, s.rays, s.tetrahedraSeconds,
      s.raysSeconds, s.cutSeconds, static_cast<long long>(s.augmentations), static_cast<long long>(s.orphans));
  std::fflush(stdout);

  // The images that see each vertex, nearest first.
  mesh.vertexViews.assign(mesh.vertices.size(), {-1, -1, -1, -1});
  // sourcePoints leads from a vertex back to its input point, whose first four cameras are copied.
  // They are stored in 16 bits, which limits the tile's image list to 32,767 entries.
  for (size_t vtx = 0; vtx < mesh.vertices.size(); ++vtx) {
    const auto p = static_cast<size_t>(mesh.sourcePoints[vtx]);
    const std::uint32_t b = input.viewOffsets[p], e = input.viewOffsets[p + 1];
    for (std::uint32_t k = b; k < e && k - b < 4; ++k)
      mesh.vertexViews[vtx][k - b] = static_cast<std::int16_t>(input.viewCameras[k]);
  }
  // Done here only when the set is built in one piece. For tiles it waits until after stitching,
  // as a map made from one tile would take the neighbouring ground for outside. Points and mesh
  // share the same origin here, hence the zero offset.
  if (options.dropOutside && !tileRect) {
    const double zero[3] = {0, 0, 0};
    report.removedTriangles = DropOutsideTriangles(mesh, BuildOutsideMap(input.points, 4 * v), zero);
  }
  // The cap limits long edges for coarse voxels, but never below maxEdgeVoxels. With 50 cap
  // voxels, a cap of 3 and 10 edge voxels, v = 0.1 gives max(min(5, 3), 1) = 3 and v = 0.5 gives
  // max(min(25, 3), 5) = 5.
  const double edge = std::max(std::min(v * options.maxEdgeCapVoxels, options.maxEdgeCap), v * options.maxEdgeVoxels);
  report.removedTriangles += CleanSurface(mesh, edge, 200, options.dropOutside);
  if (sink) sink->TilePreview(tileIndex, mesh, offset, ownRect, true);
  if (IsCancelled(options.cancel)) {
    report.error = "cancelled";
    return report;
  }

  if (options.smoothGeometry) {
    stage.SetStage(3);
    stage.Report("solid", 0, 1, "superficie solida: deformazione geometrica");
    BilateralOptions smoothing;
    smoothing.normalIterations = 15;
    smoothing.vertexIterations = 20;
    smoothing.sigmaNormal = 0.35;
    smoothing.threads = t;
    report.denoiseMm = 1000 * DenoiseSurfaceBilateral(mesh, smoothing);
  }

  // Pits: vertices sunk below the run's surface model are lifted onto it.
  if (options.dsm && options.dsmCell > 0 && options.dsmTolerance > 0 && options.dsmWidth > 0 && options.dsmHeight > 0 &&
      options.dsm->size() >= static_cast<size_t>(options.dsmWidth) * static_cast<size_t>(options.dsmHeight)) {
    // Vertices are only ever raised. With a tolerance of 0.5 and a model height of 12, one at 11
    // goes to 12 and one at 11.6 stays. Heights of -9000 or less are ignored.
    for (Vec3& p : mesh.vertices) {
      const double X = p.x + offset[0], Y = p.y + offset[1], Z = p.z + offset[2];
      const double col = std::floor((X - options.dsmOrigin[0]) / options.dsmCell);
      // Rows run from the model's origin towards smaller y, the reverse of the outside map.
      const double row = std::floor((options.dsmOrigin[1] - Y) / options.dsmCell);
      // The test is made on doubles before the casts to an index, so far-off or NaN positions are
      // skipped.
      if (!(col >= 0 && col < options.dsmWidth && row >= 0 && row < options.dsmHeight)) continue;
      const float h = (*options.dsm)[static_cast<size_t>(row) * static_cast<size_t>(options.dsmWidth) +
                                     static_cast<size_t>(col)];
      if (h > -9000 && h - options.dsmTolerance > Z) {
        p.z = h - offset[2];
        ++report.pitVertices;
      }
    }
  }
  // Comes after the lifting, so the steps left by lifted vertices take part in the smoothing.
  if (options.smoothNoise) {
    if (IsCancelled(options.cancel)) {
      report.error = "cancelled";
      return report;
    }
    stage.Report("solid", 0, 1, "superficie solida: rumore tolto dalle superfici lisce");
    SmoothSurfaceOptions flatten;
    // For v = 0.1 the neighbourhood reaches 0.6, planes fitting within 0.05 take the vertex fully,
    // and from 0.1 on it stays.
    flatten.radius = 6 * v;
    flatten.fullBelow = 0.5 * v;
    flatten.maxResidual = v;
    flatten.iterations = 2;
    flatten.threads = t;
    report.flattenMm = 1000 * FlattenSmoothSurfaces(mesh, flatten);
  }
  if (options.refine) {
    // A negative refineLevel means one level above the one the run used: level 1 gives L = 2,
    // refined at level 3 and then 2.
    const int L = options.refineLevel < 0 ? level + 1 : options.refineLevel;
    RefineOptions refine;
    refine.levels = {L + 1, L};
    // The two counts add up to 16, the total written into the step label and the progress below;
    // all three have to change together.
    refine.iterations = {10, 6};
    refine.maxPartners = 3;
    refine.window = 2;
    refine.maxStep = 0.25;
    refine.smoothing = 0.15;
    // The refinement keeps its own thread count (each thread holds scratch
    // images of a whole view, and several tiles refine at once); a smaller
    // limit of the run still holds.
    refine.threads = std::min(t, RefineThreads(0));
    refine.cancel = options.cancel;
    refine.enough = options.enough;
    refine.imagePath = options.imagePath;
    stage.SetStage(4);
    RefineReport refined;
    RefineMeshFn onStep;
    if (sink || preview) {
      onStep = [&](const SurfaceMesh& step, int pass) {
        if (preview) preview(step, pass);
        // refined is filled while the refinement runs, so a step that arrives before the first
        // score has nothing to show yet.
        if (!sink || refined.zncc.empty()) return;
        char label[64];
        std::snprintf(label, sizeof label, "deformazione, passo %d di %d", pass, 16);
        const double move = refined.moves.empty() ? 0.0 : refined.moves.back() * 1000;
        sink->TileStep(tileIndex, label, refined.zncc.back(), move, step, offset, ownRect);
      };
    }
    RefineLog text;
    if (progress) {
      text = [&](const std::string& line) {
        stage.Report("solid", static_cast<int>(refined.zncc.size()), 16,
                     "superficie solida: deformazione fotometrica, " + line);
      };
    }
    // A failure here ends the tile without ok, although the unrefined mesh is already in place.
    if (!RefineSurface(mesh, offset, block, imageIds, refine, &refined, text, &report.error, onStep)) {
      if (IsCancelled(options.cancel)) report.error = "cancelled";
      return report;
    }
    report.refineMm = 1000 * refined.meanMove;
    report.znccFirst = refined.zncc.empty() ? 0.0 : refined.zncc.front();
    report.znccLast = refined.zncc.empty() ? 0.0 : refined.zncc.back();
    if (IsCancelled(options.cancel)) {
      report.error = "cancelled";
      return report;
    }
    // Runs only after a refinement, with fewer iterations than the first denoising, as the shape
    // has already settled.
    if (options.finishSmoothing) {
      BilateralOptions finish;
      finish.normalIterations = 5;
      finish.vertexIterations = 10;
      finish.sigmaNormal = 0.35;
      finish.threads = t;
      report.finishMm = 1000 * DenoiseSurfaceBilateral(mesh, finish);
    }
  }
  // Counted last, since the cleaning above changes the number of triangles.
  report.vertices = static_cast<std::int64_t>(mesh.vertices.size());
  report.triangles = static_cast<std::int64_t>(mesh.triangles.size());
  report.seconds = SolidSince(start);
  report.ok = true;
  return report;
}

// ===== The scene: sizing, tiles and stitching =====

namespace {

// The point count and the bounding box in the header of a LAS cloud; false
// when the header cannot be read.
bool ReadCloudHeader(const std::filesystem::path& cloud, std::int64_t& n, double lo[3], double hi[3]) {
  std::FILE* f = std::fopen(cloud.c_str(), "rb");
  std::uint8_t h[227];
  // A file that did not open stops the chain before the read; one that opened is closed whether or
  // not its header was good.
  const bool read = f && std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "LASF", 4) == 0;
  if (f) std::fclose(f);
  if (!read) return false;
  n = Le<std::uint32_t>(h + 107);
  // The header stores the maximum before the minimum on each axis, so hi comes from the lower
  // address.
  hi[0] = Le<double>(h + 179);
  lo[0] = Le<double>(h + 187);
  hi[1] = Le<double>(h + 195);
  lo[1] = Le<double>(h + 203);
  hi[2] = Le<double>(h + 211);
  lo[2] = Le<double>(h + 219);
  return true;
}

// One point per voxel of side v, the first one met.
VoxelPoints ThinToVoxels(const VoxelPoints& set, double v) {
  // The views are not carried over, so thinning has to happen before ComputePointViews.
  std::unordered_set<std::uint64_t> seen;
  VoxelPoints thin;
  for (size_t i = 0; i < set.positions.size(); ++i) {
    const Vec3& p = set.positions[i];
    if (!seen.insert(VoxelKey(p.x, p.y, p.z, v)).second) continue;
    thin.positions.push_back(p);
    thin.colours.push_back(set.colours[i]);
    thin.synthetic.push_back(set.synthetic[i]);
    if (!set.weak.empty()) thin.weak.push_back(i < set.weak.size() ? set.weak[i] : 0);
  }
  return thin;
}

// A tile of the scene: its own rectangle, the rectangle widened by the ray
// margin, the images that see it, and what its build made.
struct SolidTile {
  // Both rectangles are min x, min y, max x, max y. The build uses the wide one, while the
  // stitching keeps what falls into own.
  double own[4], wide[4];
  std::vector<std::int32_t> images;
  SolidReport report;
  SurfaceMesh mesh;
  double offset[3] = {0, 0, 0};
};

// The nx by ny tiles over the scene box, each with the images that see a
// point of its widened rectangle at the box's lowest or highest height.
std::vector<SolidTile> PlanSolidTiles(const pg::PhotoBlock& block, const std::vector<std::int32_t>& imageIds,
                                      const double lo[3], const double hi[3], int nx, int ny, double margin) {
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
  std::vector<SolidTile> plan(static_cast<size_t>(nx * ny));
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      SolidTile& tile = plan[static_cast<size_t>(j * nx + i)];
      // The right edge of a tile and the left edge of the next come from the same expression, so
      // they are equal to the last bit and no centroid can fall between them.
      const double r[4] = {lo[0] + i * dx / nx, lo[1] + j * dy / ny, lo[0] + (i + 1) * dx / nx, lo[1] + (j + 1) * dy / ny};
      for (int k = 0; k < 4; ++k) {
        tile.own[k] = r[k];
        // The first two entries are the lower corner and move outwards by subtraction, the other
        // two by addition.
        tile.wide[k] = r[k] + (k < 2 ? -margin : margin);
      }
      for (std::int32_t id : imageIds) {
        const pg::FrameCamera* camera = id >= 0 ? block.CameraOf(id) : nullptr;
        if (!camera) continue;
        const pg::ImagePose& pose = block.images[static_cast<size_t>(id)].pose;
        bool sees = false;
        // Tries 3 x 3 plan positions at two heights, 18 samples in all, and stops at the first one
        // that falls inside the image.
        for (int a = 0; a < 3 && !sees; ++a)
          for (int b = 0; b < 3 && !sees; ++b)
            for (int c = 0; c < 2 && !sees; ++c) {
              const Vec3 sample{tile.wide[0] + a * (tile.wide[2] - tile.wide[0]) / 2,
                                tile.wide[1] + b * (tile.wide[3] - tile.wide[1]) / 2, c ? hi[2] : lo[2]};
              const std::optional<pg::Vec2> uv = pg::WorldToPixel(*camera, pose, sample, true);
              sees = uv && uv->x >= 0 && uv->x < camera->widthPx && uv->y >= 0 && uv->y < camera->heightPx;
            }
        if (sees) tile.images.push_back(id);
      }
    }
  }
  return plan;
}

// The tiles built by `workers` threads, a tile seen by fewer than two images
// left empty; progress sums the tiles' shares.
void BuildSolidTiles(std::vector<SolidTile>& plan, int workers, const pg::PhotoBlock& block, int level, double gsd,
                     const SolidOptions& copy, const VoxelPoints& set, PreviewSink* sink,
                     const SolidProgressFn& progress, const std::atomic<bool>* cancel) {
  const int tiles = static_cast<int>(plan.size());
  std::atomic<int> running{0}, finished{0};
  std::mutex progressMutex;
  std::vector<int> tileProgress(static_cast<size_t>(tiles), 0);
  auto worker = [&](size_t index) {
    const int k = static_cast<int>(index);
    if (IsCancelled(cancel)) return;
    SolidTile& tile = plan[static_cast<size_t>(k)];
    // A skipped tile keeps its default report and an empty mesh, but is still announced and
    // counted as finished below.
    if (tile.images.size() >= 2) {
      const int now = ++running;
      if (sink) sink->SetRunning(now);
      const std::string prefix = "tassello " + std::to_string(k + 1) + ": ";
      SolidProgressFn tileProgressFn;
      if (progress) {
        // The lock makes the tiles call the shared callback one at a time. k and the prefix are
        // copied; the rest is captured by reference and outlives the build.
        tileProgressFn = [&, k, prefix](const std::string& key, int done, int total, const std::string& text) {
          std::lock_guard<std::mutex> lock(progressMutex);
          tileProgress[static_cast<size_t>(k)] =
              total < 1 ? 0 : std::clamp(static_cast<int>(static_cast<std::int64_t>(done) * 1000 / total), 0, 1000);
          std::int64_t sum = 0;
          for (int p : tileProgress) sum += p;
          progress(key, static_cast<int>(std::min<std::int64_t>(sum, INT32_MAX)), 1000 * tiles,
                   "tasselli finiti " + std::to_string(finished.load()) + " di " + std::to_string(tiles) +
                       ", in corso " + std::to_string(running.load()) + "; " + prefix + text);
        };
      }
      // Builds on the wide rectangle for context. The preview callback is left empty, so steps of
      // concurrent tiles go through the sink, which receives the tile number.
      tile.report = BuildSolidOne(block, tile.images, tile.wide, level, gsd, copy, tile.mesh, tile.offset,
                                  tileProgressFn, {}, set, k, sink, tile.own);
      --running;
    }
    if (sink) sink->TileDone(k, tile.mesh, tile.offset, tile.own, tile.report.ok);
    std::lock_guard<std::mutex> lock(progressMutex);
    // Set to the full share whatever the outcome, so failed and skipped tiles do not hold the bar
    // below its end.
    tileProgress[static_cast<size_t>(k)] = 1000;
    ++finished;
  };
  base::ParallelFor(plan.size(), static_cast<unsigned>(std::max(1, workers)), worker);
}

// A tile's figures added to those of the scene.
void AddTileFigures(SolidReport& merged, const SolidReport& r, int tiles) {
  // Counts are summed, and points within overlapping margins count once for each tile that used
  // them. The movements take the largest value of any tile.
  merged.points += r.points;
  merged.pointsWithoutView += r.pointsWithoutView;
  merged.rays += r.rays;
  merged.stats.tetrahedra += r.stats.tetrahedra;
  merged.removedTriangles += r.removedTriangles;
  merged.pitVertices += r.pitVertices;
  merged.denoiseMm = std::max(merged.denoiseMm, r.denoiseMm);
  merged.refineMm = std::max(merged.refineMm, r.refineMm);
  merged.finishMm = std::max(merged.finishMm, r.finishMm);
  merged.flattenMm = std::max(merged.flattenMm, r.flattenMm);
  merged.znccFirst += r.znccFirst / tiles;
  merged.znccLast += r.znccLast / tiles;
}

// The triangles a tile owns (centroid inside its own rectangle and the scene
// box) added to the scene's mesh, their vertices moved to the scene's offset
// and their views renumbered to the scene's images.
void StitchTile(SurfaceMesh& mesh, const double offset[3], const SolidTile& tile,
                const std::vector<std::int32_t>& imageIds, const double lo[3], const double hi[3]) {
  // Translates positions in the tile's image list into positions in the scene's list.
  std::vector<std::int16_t> toScene(tile.images.size(), -1);
  for (size_t i = 0; i < tile.images.size(); ++i) {
    const auto it = std::find(imageIds.begin(), imageIds.end(), tile.images[i]);
    if (it != imageIds.end()) toScene[i] = static_cast<std::int16_t>(it - imageIds.begin());
  }
  const Vec3 shift{tile.offset[0] - offset[0], tile.offset[1] - offset[1], tile.offset[2] - offset[2]};
  // Filled on demand, so vertices used only by triangles outside the tile's own rectangle are not
  // copied. The map lives for one tile: vertices along a seam stay separate from those of the
  // neighbour.
  std::vector<std::int32_t> map(tile.mesh.vertices.size(), -1);
  for (const auto& tri : tile.mesh.triangles) {
    const Vec3 c = (1.0 / 3) * (tile.mesh.vertices[static_cast<size_t>(tri[0])] +
                                tile.mesh.vertices[static_cast<size_t>(tri[1])] +
                                tile.mesh.vertices[static_cast<size_t>(tri[2])]);
    const double cx = c.x + tile.offset[0], cy = c.y + tile.offset[1];
    // A centroid exactly on a shared edge belongs to the tile whose lower limit it is, so a
    // triangle there is not taken twice.
    if (!(tile.own[0] <= cx && cx < tile.own[2] && tile.own[1] <= cy && cy < tile.own[3])) continue;
    if (!(lo[0] <= cx && cx < hi[0] && lo[1] <= cy && cy < hi[1])) continue;
    std::array<std::int32_t, 3> out{};
    for (int k = 0; k < 3; ++k) {
      const auto vi = static_cast<size_t>(tri[k]);
      if (map[vi] < 0) {
        map[vi] = static_cast<std::int32_t>(mesh.vertices.size());
        mesh.vertices.push_back(tile.mesh.vertices[vi] + shift);
        mesh.colours.push_back(vi < tile.mesh.colours.size() ? tile.mesh.colours[vi] : Rgb8{200, 200, 200});
        // The source index referred to the tile's own input, which means nothing in the scene's
        // mesh.
        mesh.sourcePoints.push_back(-1);
        std::array<std::int16_t, 4> views{-1, -1, -1, -1};
        if (vi < tile.mesh.vertexViews.size())
          for (int q = 0; q < 4; ++q) {
            const std::int16_t local = tile.mesh.vertexViews[vi][q];
            views[q] =
                local >= 0 && static_cast<size_t>(local) < toScene.size() ? toScene[static_cast<size_t>(local)] : -1;
          }
        mesh.vertexViews.push_back(views);
      }
      out[k] = map[vi];
    }
    mesh.triangles.push_back(out);
  }
}

}  // namespace

// Sizes the scene before reading it, reads and thins the points, finds their views, sorts out weak
// points, vegetation and ground gaps, and then builds in one piece or in tiles that are stitched
// together. The order matters: views are stored per point, so thinning comes before them, and the
// tile count follows from the points left after cleaning.
SolidReport BuildSolid(const pg::PhotoBlock& block, const std::vector<std::int32_t>& imageIds,
                       const std::filesystem::path& depthFolder, const std::filesystem::path& cloud,
                       const Polygon2& area, int level, double gsd, const SolidOptions& options, SurfaceMesh& mesh,
                       double offset[3], const SolidProgressFn& progress, const SolidPreviewFn& preview) {
  const Clock::time_point start = Clock::now();
  SolidReport scene;
  // A scene refused or failed hands back no mesh, whatever the caller passed in.
  mesh = SurfaceMesh();
  double v = options.voxel > 0 ? options.voxel : std::max(0.001, gsd) * options.voxelPerGsd;
  std::int64_t n = 0;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  if (!ReadCloudHeader(cloud, n, lo, hi)) {
    scene.error = "cannot read the header of " + cloud.string();
    return scene;
  }
  const double* core = options.hasCore ? options.coreBox : nullptr;
  // A damaged header (bounds that are no numbers, or a minimum above its
  // maximum) cannot size the scene or plan its tiles: the points tell.
  bool headerBounds = true;
  for (int a = 0; a < 3; ++a)
    headerBounds = headerBounds && std::isfinite(lo[a]) && std::isfinite(hi[a]) && lo[a] <= hi[a];
  // The header describes the whole cloud, so its count and bounds serve only if nothing restricts
  // or ranks the points. Otherwise a full pass replaces both.
  if (options.hasCore || area.size() >= 3 || options.minSupport > 0 || !headerBounds) {
    if (progress) progress("solid", 0, 1, "superficie solida: conteggio dei punti nel nucleo della scena");
    std::string error;
    if (!ScanSolidCloud(cloud, area, core, n, lo, hi, &error, options.cancel)) {
      scene.error = error;
      return scene;
    }
    // Tested after a scan only; a cloud sized by its header meets the same limit inside
    // BuildSolidOne.
    if (n < 100) {
      scene.error = "solid surface: too few points inside the scene's core";
      return scene;
    }
  }
  // Sizing before anything large is read.
  scene.pointsInCore = n;
  // Takes the cloud as one point per gsd square on a surface, so thinning leaves the share (gsd /
  // v)^2. 80 million points at gsd 0.02 and v = 0.04 give 20 million.
  const double e = static_cast<double>(n) * (gsd / v) * (gsd / v);
  scene.estimatedPoints = static_cast<std::int64_t>(e);
  char text[400];
  if (options.maxPoints > 0 && e > static_cast<double>(options.maxPoints)) {
    // Points on a surface fall with the square of the voxel, hence the root: 40 million against a
    // limit of 10 million asks for twice the voxel.
    const double g = std::sqrt(e / static_cast<double>(options.maxPoints));
    if (g > options.maxVoxelGrowth) {
      scene.tooLarge = true;
      scene.voxel = v;
      std::snprintf(text, sizeof text,
                    "solid surface not built: the scene (%.0f x %.0f x %.0f m) needs about %.0f million points at "
                    "%.1f cm, more than %.0f million even at %.1f cm - draw an area around the object",
                    hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], e / 1e6, 100 * v, options.maxPoints / 1e6,
                    100 * v * options.maxVoxelGrowth);
      scene.error = text;
      return scene;
    }
    v *= g;
    scene.voxelGrowth = g;
  }
  SolidOptions copy = options;
  // The tiles must build with the grown voxel, so it is written into the copy of the options;
  // later changes of v have to be repeated there.
  copy.voxel = v;
  std::unique_ptr<PreviewSink> sink;
  if (!options.progressFolder.empty()) {
    sink = std::make_unique<PreviewSink>(options.progressFolder, 1, options.enough);
    const double plan[4] = {lo[0], lo[1], hi[0], hi[1]};
    sink->SetExtent(plan);
  }
  // Carries the figures gathered at scene level into whichever report is returned. A new scene
  // figure has to be added here or it is lost.
  auto finish = [&](SolidReport r) {
    r.pointsInCore = scene.pointsInCore;
    r.estimatedPoints = scene.estimatedPoints;
    r.voxelGrowth = scene.voxelGrowth;
    r.vegetation = scene.vegetation;
    r.farWeak = scene.farWeak;
    r.groundFilled = scene.groundFilled;
    r.underGround = scene.underGround;
    r.groundGrid = scene.groundGrid;
    r.seconds = SolidSince(start);
    return r;
  };

  VoxelPoints set;
  if (progress) progress("solid", 0, 1, "superficie solida: lettura dei punti");
  {
    SolidReport failed;
    if (!ReadSolidPoints(cloud, v, area, core, set, &failed.error, options.cancel, options.minSupport))
      return finish(failed);
  }
  const auto m = static_cast<std::int64_t>(set.positions.size());
  // The estimate can fall short, so the true count is checked as well.
  if (options.maxPoints > 0 && m > options.maxPoints) {
    const double g = std::sqrt(static_cast<double>(m) / static_cast<double>(options.maxPoints));
    // The limit applies to both growths together: 1.5 from the estimate and 1.2 from the count
    // make 1.8, which passes a limit of 2.
    if (g * scene.voxelGrowth <= options.maxVoxelGrowth) {
      v *= g;
      scene.voxelGrowth *= g;
      copy.voxel = v;
      set = ThinToVoxels(set, v);
    } else {
      SolidReport refused;
      refused.tooLarge = true;
      refused.voxel = v;
      std::snprintf(text, sizeof text,
                    "solid surface not built: the scene (%.0f x %.0f x %.0f m) has %.0f million points at %.1f cm, "
                    "more than %.0f million even at %.1f cm - draw an area around the object",
                    hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], static_cast<double>(m) / 1e6, 100 * v,
                    options.maxPoints / 1e6, 100 * v / scene.voxelGrowth * options.maxVoxelGrowth);
      refused.error = text;
      scene.estimatedPoints = std::max(scene.estimatedPoints, m);
      return finish(refused);
    }
  }
  // Point views are positions in this list, so it must be the same list that is handed to
  // ComputePointViews.
  set.images = imageIds;
  set.viewsPerPoint = std::clamp(options.viewsPerPoint, 1, 32);
  const int t = ResolveThreads(options.threads);
  SolidTextProgress viewsProgress;
  if (progress) viewsProgress = [&](int done, int total, const std::string& what) { progress("solid", done, total, what); };
  if (!ComputePointViews(block, imageIds, depthFolder, set, options.depthTolerance, set.viewsPerPoint, t, options.cancel,
                         viewsProgress)) {
    SolidReport cancelled;
    cancelled.error = "cancelled";
    return finish(cancelled);
  }
  if (options.weakRadius > 0) scene.farWeak = RemoveFarWeakPoints(set, v, options.weakRadius);
  VegetationPoints vegetation;
  if (options.removeVegetation) {
    // Comes after the views, because the points set aside take their own views with them as
    // positions in set.images.
    vegetation = SplitVegetation(set, options.vegetationGreenness, options.vegetationHeight);
    scene.vegetation = static_cast<std::int64_t>(vegetation.positions.size());
  }
  if (options.groundGap > 0)
    scene.groundFilled = FillGroundGaps(set, std::max(v, options.groundGapCell), options.groundGap, 6 * v, area,
                                        scene.groundGrid, scene.underGround);

  // Tile plan: by the point budget of a tile, the threads and the memory.
  const auto np = static_cast<std::int64_t>(set.positions.size());
  // Divides rounding up: 25 million points at 10 million per tile need 3. The maximum with 1
  // guards against a budget of 0.
  const std::int64_t T1 = (np + std::max<std::int64_t>(1, options.maxTilePoints) - 1) /
                          std::max<std::int64_t>(1, options.maxTilePoints);
  // Aims at one tile per million points, up to two per thread, but not below what the point budget
  // demands. 6.5 million points on 16 threads give 6.
  std::int64_t W0 = std::max<std::int64_t>(T1, std::min<std::int64_t>(np / 1'000'000, 2 * t));
  double M = std::max(3.0, 30 * v);
  if (options.rayVoxels > 0) {
    // With rays of limited length the margin has to cover just that length and two voxels: 40
    // voxels of 0.1 give 4.2. Shorter margins make small tiles cheaper, so more of them are
    // allowed.
    M = (options.rayVoxels + 2) * v;
    W0 = std::max<std::int64_t>(W0, std::min<std::int64_t>(np / 40'000 + 1, 4 * t));
  }
  const double A = static_cast<double>(lumetra::base::AvailableMemoryBytes()) * 0.7;
  if (A > 0) {
    // Reckons 1500 bytes per point with t tiles in memory at once. 22.4 GB usable and 8 threads
    // give about 1.87 million points per tile, and never fewer than a million. With no memory
    // figure this step is left out.
    const double per = std::max(1'000'000.0, A / (1500.0 * t));
    W0 = std::max<std::int64_t>(W0, std::min<std::int64_t>(8 * t, static_cast<std::int64_t>(std::ceil(np / per))));
  }
  copy.threads = t;
  // Builds the whole set as one tile. The markers go in after the surface is finished, so they are
  // neither cleaned nor smoothed, and the counts are taken again to include them.
  auto single = [&] {
    SolidReport one = BuildSolidOne(block, imageIds, nullptr, level, gsd, copy, mesh, offset, progress, preview, set,
                                    0, sink.get(), nullptr);
    if (one.ok && !vegetation.positions.empty()) {
      AddPointMarkers(mesh, offset, vegetation, copy.voxel);
      one.vertices = static_cast<std::int64_t>(mesh.vertices.size());
      one.triangles = static_cast<std::int64_t>(mesh.triangles.size());
    }
    if (sink) {
      sink->TileDone(0, mesh, offset, nullptr, one.ok);
      sink->Finish(one.ok ? "fatto" : "non fatta");
    }
    return finish(std::move(one));
  };
  if (W0 < 2) return single();
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
  // The shortest side worth a tile: twice the margin with limited rays, six times the general
  // margin otherwise, so that overlap does not outweigh the tile itself.
  const double S = options.rayVoxels > 0 ? 2 * M : 6 * std::max(3.0, 30 * v);
  // Held below 2^62 before the conversion: a header's bounds may span any double.
  const std::int64_t TA = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(dx * dy / (S * S), 4e18)));
  // The area limits the number of tiles, but the point budget overrides it: T1 tiles are allowed
  // even where they come out smaller than S.
  const std::int64_t T = std::max<std::int64_t>(1, std::min(W0, std::max(TA, T1)));
  if (T < 2) return single();
  // Columns beyond a hundred points each (the least a tile is built from)
  // come only from a header whose bounds are far from its points; they are
  // held there before a record is made for each.
  const double columnCap = static_cast<double>(std::max<std::int64_t>(T, np / 100));
  // Splits in proportion to the sides. T = 6 over 100 x 50 gives ceil(3.46) = 4 columns and ceil(6
  // / 4) = 2 rows, so the grid can hold more tiles than T. A flat dy is replaced by a tiny one to
  // avoid dividing by 0.
  const int nx = static_cast<int>(
      std::clamp(std::ceil(std::sqrt(static_cast<double>(T) * dx / std::max(dy, 0.000001))), 1.0, columnCap));
  const int ny = std::max(1, static_cast<int>(std::ceil(static_cast<double>(T) / nx)));
  const int tiles = nx * ny;
  // The scene's own offset, to which the tiles, each with an offset of its own, are shifted when
  // stitched.
  for (int a = 0; a < 3; ++a) offset[a] = std::round((lo[a] + hi[a]) / 2);
  int W = std::min(tiles, t);
  if (options.maxParallelTiles > 0) W = std::min(W, options.maxParallelTiles);
  if (A > 0) {
    const double side = std::max(1.0, std::min(dx / nx, dy / ny));
    // Expected points of a widened tile: its share times the growth in area. A margin of 5 on a
    // side of 25 gives 1.4 * 1.4 = 1.96 times the share. As many tiles run together as fit into A,
    // at least one.
    const double q = std::max(1.0, (2 * M / side + 1) * (2 * M / side + 1) * np / tiles);
    W = std::max(1, std::min(W, static_cast<int>(A / (q * 1500))));
  }
  std::vector<SolidTile> plan = PlanSolidTiles(block, imageIds, lo, hi, nx, ny, M);
  if (sink) sink->SetTiles(tiles);
  BuildSolidTiles(plan, W, block, level, gsd, copy, set, sink.get(), progress, options.cancel);
  OutsideMap outside;
  // Needs the points of the whole scene, so it is made before the set is released on the next
  // statement.
  if (options.dropOutside) outside = BuildOutsideMap(set.positions, 4 * v);
  set = VoxelPoints();
  SolidReport merged;
  merged.voxel = v;
  merged.tiles = tiles;
  if (IsCancelled(options.cancel)) {
    merged.error = "cancelled";
    return finish(merged);
  }
  // Goes in plan order, so the mesh does not depend on which tile finished first. Each tile's mesh
  // is freed once copied, which keeps two full copies from piling up.
  for (SolidTile& tile : plan) {
    if (!tile.report.ok) continue;
    AddTileFigures(merged, tile.report, tiles);
    StitchTile(mesh, offset, tile, imageIds, lo, hi);
    tile.mesh = SurfaceMesh();
  }
  // The map was made from absolute positions, so the scene offset is passed to bring the vertices
  // back to them.
  merged.removedTriangles += DropOutsideTriangles(mesh, outside, offset);
  // Added after the outside is dropped, so that step cannot remove markers.
  if (!vegetation.positions.empty()) AddPointMarkers(mesh, offset, vegetation, v);
  merged.vertices = static_cast<std::int64_t>(mesh.vertices.size());
  merged.triangles = static_cast<std::int64_t>(mesh.triangles.size());
  merged.stats.triangles = static_cast<std::int32_t>(std::min<std::int64_t>(merged.triangles, INT32_MAX));
  // One triangle is enough: tiles that failed leave gaps but do not fail the scene.
  merged.ok = merged.triangles > 0;
  if (!merged.ok) merged.error = "solid surface: no tile gave a surface";
  if (sink) sink->Finish(merged.ok ? "fatto" : "non fatta");
  return finish(merged);
}

}  // namespace lumetra::dense
