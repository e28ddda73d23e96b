/*
 * Intersects the viewing rays of tie points and ground points in least squares. The two track
 * drivers build one read-only Context, cut their tracks into batches and let the workers run
 * TriangulateTrack, which changes nothing but its own track. There the rays are summed, tested for
 * angle, solved and projected back, and an observation that fails costs the track another pass.
 * TriangulateGroundPoint uses the same ray sum but goes through it once, without tests.
 */
#include "tools/trianor/triangulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <Eigen/Dense>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/image_ray.h"
#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

// Holds references to the caller's vectors, so it must not outlive the call that made it. models
// runs parallel to cameras and is read by the same index.
struct Context {
  const std::vector<AtImage>& images;
  const std::vector<AtCamera>& cameras;
  std::vector<pg::FrameCamera> models;
  // Cosine of the smallest accepted angle: a smaller angle means a larger cosine, so the
  // comparison turns round.
  double minCos = 1;
  double maxPx = 0;
};

Context MakeContext(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, double minAngleDeg,
                    double maxPx) {
  Context c{images, cameras, {}, std::cos(minAngleDeg * kDegToRad), maxPx};
  for (const AtCamera& camera : cameras) c.models.push_back(MakeCameraModel(camera));
  return c;
}

// Must come before any use of images[image] or of its cameraIndex: both indices are checked here
// and nowhere later.
bool Usable(const Context& c, int image) {
  if (image < 0 || image >= static_cast<int>(c.images.size()) || !c.images[image].oriented) return false;
  const int cam = c.images[image].cameraIndex;
  return cam >= 0 && cam < static_cast<int>(c.cameras.size());
}

// The point nearest to all rays in the least-squares sense; empty when singular.
struct RaySum {
  Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
  Eigen::Vector3d b = Eigen::Vector3d::Zero();
  int count = 0;
  // I - d*d^T removes the part along d, which leaves the offset across the ray; this holds only
  // for a direction of unit length. The ray counts as an endless line, so a point behind the
  // camera fits as well as one in front.
  void Add(const Vec3d& origin, const Vec3d& direction) {
    const Eigen::Vector3d d(direction[0], direction[1], direction[2]);
    const Eigen::Matrix3d m = Eigen::Matrix3d::Identity() - d * d.transpose();
    a += m;
    b += m * Eigen::Vector3d(origin[0], origin[1], origin[2]);
    ++count;
  }
  std::optional<Vec3d> Solve() const {
    const Eigen::FullPivLU<Eigen::Matrix3d> lu(a);
    // One ray, or several parallel ones, leave the position along them open and the matrix
    // singular.
    if (!lu.isInvertible()) return std::nullopt;
    const Eigen::Vector3d x = lu.solve(b);
    if (!x.allFinite()) return std::nullopt;
    return Vec3d{x[0], x[1], x[2]};
  }
};

bool TriangulateTrack(Track& track, const Context& c) {
  track.valid = false;
  const std::size_t passes = track.observations.size();
  // A pass that does not return erases exactly one observation, so as many passes as observations
  // are enough. Sums and indices are built anew each time, as an erase shifts the later ones.
  for (std::size_t pass = 0; pass < passes; ++pass) {
    RaySum sum;
    std::vector<Vec3d> directions;
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < track.observations.size(); ++k) {
      const TrackObservation& o = track.observations[k];
      if (!Usable(c, o.imageIndex)) continue;
      const AtImage& image = c.images[o.imageIndex];
      const auto ray = ImageRay(c.models[image.cameraIndex], c.cameras[image.cameraIndex], image, o.x, o.y);
      if (!ray) continue;
      sum.Add(ray->origin, ray->direction);
      directions.push_back(ray->direction);
      used.push_back(k);
    }
    if (directions.size() < 2) return false;
    double minDot = 1;
    for (std::size_t i = 0; i < directions.size(); ++i)
      for (std::size_t j = i + 1; j < directions.size(); ++j) {
        const Vec3d& u = directions[i];
        const Vec3d& v = directions[j];
        minDot = std::min(minDot, u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
      }
    // The widest pair decides. With a minimum of 1.5 degrees minCos is 0.99966; rays at most 1
    // degree apart have a dot product of 0.99985 or more and are refused.
    if (c.minCos < minDot) return false;
    const std::optional<Vec3d> x = sum.Solve();
    if (!x) return false;
    track.position = *x;
    double worst = -1;
    std::size_t worstAt = 0;
    bool dropped = false;
    // Observations that gave no ray are not tested and stay in the track.
    for (const std::size_t k : used) {
      const TrackObservation& o = track.observations[k];
      const AtImage& image = c.images[o.imageIndex];
      const Pixel observed{o.x, o.y};
      const auto p = ProjectPoint(c.cameras[image.cameraIndex], image, *x, &observed);
      if (!p) {
        // The indices in used are stale after this erase, hence the break and a new pass.
        track.observations.erase(track.observations.begin() + static_cast<std::ptrdiff_t>(k));
        dropped = true;
        break;
      }
      const double e = std::hypot(p->u - o.x, p->v - o.y);
      if (e > worst) {
        worst = e;
        worstAt = k;
      }
    }
    if (dropped) continue;
    if (c.maxPx <= 0 || worst <= c.maxPx) {
      track.valid = true;
      return true;
    }
    track.observations.erase(track.observations.begin() + static_cast<std::ptrdiff_t>(worstAt));
  }
  return false;
}

int Workers(int threads) {
  return threads >= 1 ? threads : static_cast<int>(base::ResolveThreadCount(0));
}

// Runs `one(k)` for k in [0, count) in batches taken in turn by the workers;
// returns how many gave true.
template <typename Fn>
std::int32_t RunBatches(std::size_t count, std::size_t batch, int workers, const Fn& one) {
  std::atomic<std::int32_t> valid{0};
  // Rounds up: 10000 tracks in batches of 4096 make 3 batches, the last with 1808. No tracks make
  // no batch.
  base::ParallelFor((count + batch - 1) / batch, static_cast<unsigned>(std::max(1, workers)), [&](std::size_t b) {
    const std::size_t to = std::min(count, (b + 1) * batch);
    for (std::size_t k = b * batch; k < to; ++k)
      if (one(k)) ++valid;
  });
  return valid.load();
}

}  // namespace

std::int32_t TriangulateTracks(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                               std::vector<Track>& tracks, double minAngleDeg, double maxPx, int threads) {
  const Context c = MakeContext(images, cameras, minAngleDeg, maxPx);
  return RunBatches(tracks.size(), 4096, Workers(threads), [&](std::size_t k) { return TriangulateTrack(tracks[k], c); });
}

std::int32_t TriangulateTrackList(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                                  std::vector<Track>& tracks, const std::vector<std::int32_t>& list,
                                  double minAngleDeg, double maxPx, int threads) {
  const Context c = MakeContext(images, cameras, minAngleDeg, maxPx);
  const int workers = list.size() < 4096 ? 1 : Workers(threads);
  return RunBatches(list.size(), 1024, workers, [&](std::size_t k) {
    const std::int32_t t = list[k];
    // An index outside the tracks is passed over and not counted.
    return t >= 0 && static_cast<std::size_t>(t) < tracks.size() && TriangulateTrack(tracks[t], c);
  });
}

std::optional<Vec3d> TriangulateGroundPoint(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                                            const GroundPoint& point) {
  const Context c = MakeContext(images, cameras, 0, 0);
  RaySum sum;
  for (const TrackObservation& m : point.measurements) {
    if (!Usable(c, m.imageIndex)) continue;
    const AtImage& image = images[m.imageIndex];
    const auto n = PixelToNormalized(c.models[image.cameraIndex], m.x, m.y);
    if (!n) continue;
    // The transpose turns the camera direction into the block frame; the ray starts at the stored
    // centre.
    Vec3d d = Apply(Transpose(image.rotation), {(*n)[0], (*n)[1], 1});
    const double len = Length(d);
    for (double& v : d) v /= len;
    sum.Add(image.centre, d);
  }
  if (sum.count < 2) return std::nullopt;
  return sum.Solve();
}

}  // namespace lumetra::at
