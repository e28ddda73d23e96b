/*
 * Orients a block image by image: a starting pair fixes a free frame, further images are resected
 * against tracks already intersected, and bundle adjustments run as the block grows. Datum then
 * moves the result onto GNSS positions or control points, or just levels it. The per-image track
 * lists and camera models are derived from the tracks and cameras, so they are rebuilt after an
 * adjustment has changed those. Images the main block could not reach may form groups of their
 * own, which are oriented through a nested run of the same procedure and copied back.
 */
#include "tools/trianor/incremental_orientation.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include <Eigen/Eigenvalues>

#include "base/disjoint_sets.h"
#include "base/median.h"
#include "tools/trianor/adjust/adjustment_stages.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/datum.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/resection.h"
#include "tools/trianor/run.h"
#include "tools/trianor/tie_point_statistics.h"
#include "tools/trianor/triangulation.h"

namespace lumetra::at {

namespace {

constexpr const char* kNoSolver = "the bundle adjustment is not available in this build of trianor";
// The oriented images from which the intermediate adjustments estimate k1 and k2.
constexpr int kLensFreeImages = 3;

using TrackLists = std::vector<std::vector<ImageObs>>;

// The starting pair among `candidates` (pair indices): the best score of
// common tracks and median parallax.
bool PickSeedPair(const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                  const std::vector<PairGeometry>& pairs, const std::vector<Track>& tracks, const TrackLists& lists,
                  const InitOptions& options, std::vector<int> candidates, int& chosen, double& parallax) {
  // The 60 pairs with the most matches are scored, which bounds the cost of the track walk below.
  // The stable sort keeps equal counts in their incoming order, so the choice is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](int a, int b) { return pairs[a].matches.size() > pairs[b].matches.size(); });
  if (candidates.size() > 60) candidates.resize(60);
  int bestScorePair = -1, bestMedianPair = -1;
  double bestScore = -1, bestScoreMedian = 0, bestMedian = -1;
  const int n = static_cast<int>(images.size());
  for (const int p : candidates) {
    const int a = pairs[p].imageA, b = pairs[p].imageB;
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    const int ca = images[a].cameraIndex, cb = images[b].cameraIndex;
    if (ca < 0 || cb < 0 || ca >= static_cast<int>(models.size()) || cb >= static_cast<int>(models.size())) continue;
    // The pair's rotation leads from A's camera frame to B's, so its transpose brings B's rays
    // into A's frame. The angle between two rays does not depend on the baseline, so the
    // translation is not needed.
    const Mat9 back = Transpose(pairs[p].rotation);
    std::vector<double> angles;
    const std::vector<ImageObs>& la = lists[a];
    const std::vector<ImageObs>& lb = lists[b];
    // A merge walk, which relies on both lists being sorted by track index. Lists with tracks 2,
    // 5, 9 and 5, 7, 9 meet at 5 and 9.
    for (std::size_t i = 0, j = 0; i < la.size() && j < lb.size();) {
      if (la[i].track < lb[j].track) {
        ++i;
      } else if (lb[j].track < la[i].track) {
        ++j;
      } else {
        const Track& t = tracks[la[i].track];
        const TrackObservation *oa = nullptr, *ob = nullptr;
        for (const TrackObservation& o : t.observations) {
          if (!oa && o.imageIndex == a) oa = &o;
          if (!ob && o.imageIndex == b) ob = &o;
        }
        const auto na = oa ? PixelToNormalized(models[ca], oa->x, oa->y) : std::nullopt;
        const auto nb = ob ? PixelToNormalized(models[cb], ob->x, ob->y) : std::nullopt;
        if (na && nb) {
          const Vec3d ra = {(*na)[0], (*na)[1], 1};
          const Vec3d rb = Apply(back, {(*nb)[0], (*nb)[1], 1});
          // Rounding can push the cosine of nearly parallel rays just past 1, where acos gives NaN
          // and would spoil the median; hence the clamp in the next step.
          const double c = (ra[0] * rb[0] + ra[1] * rb[1] + ra[2] * rb[2]) / (Length(ra) * Length(rb));
          angles.push_back(std::acos(std::clamp(c, -1.0, 1.0)) * kRadToDeg);
        }
        ++i;
        ++j;
      }
    }
    // Pairs with fewer than 50 measured angles drop out of the fallback choice too, so the
    // function returns false when no pair gets that far.
    if (angles.size() < 50) continue;
    const double v = base::UpperMedian(angles);
    if (v > bestMedian) {
      bestMedian = v;
      bestMedianPair = p;
    }
    // The parallax factor grows up to twice the minimum and then stays at 1. With a minimum of 2
    // degrees, 400 tracks at 3 degrees score 400 * 0.75 = 300 and beat 250 tracks at 6 degrees,
    // which score 250.
    if (v >= options.minSeedParallaxDeg) {
      const double score =
          static_cast<double>(angles.size()) * std::min(v / (2 * options.minSeedParallaxDeg), 1.0);
      if (score > bestScore) {
        bestScore = score;
        bestScorePair = p;
        bestScoreMedian = v;
      }
    }
  }
  if (bestScorePair >= 0) {
    chosen = bestScorePair;
    parallax = bestScoreMedian;
    return true;
  }
  // No pair reached the minimum parallax, so the one with the widest median is used instead of
  // giving up.
  if (bestMedianPair >= 0) {
    chosen = bestMedianPair;
    parallax = bestMedian;
    return true;
  }
  return false;
}

// Picks the best pair of the whole block, then checks which connected component of the pair graph
// it lies in. Growth starts from that pair, so a seed in a small side component could leave most
// of the block unoriented; in that case the choice is repeated among the pairs of the largest
// component.
bool ChooseSeed(const std::vector<AtImage>& images, const std::vector<pg::FrameCamera>& models,
                const std::vector<PairGeometry>& pairs, const std::vector<Track>& tracks, const TrackLists& lists,
                const InitOptions& options, int& chosen, double& parallax) {
  std::vector<int> all(pairs.size());
  std::iota(all.begin(), all.end(), 0);
  if (!PickSeedPair(images, models, pairs, tracks, lists, options, all, chosen, parallax)) return false;
  const int n = static_cast<int>(images.size());
  std::vector<int> parent = base::SingletonSets<int>(n);
  // Images without a usable pair are singletons in the sets; this flag keeps them from counting as
  // components.
  std::vector<char> paired(n, 0);
  for (const PairGeometry& p : pairs) {
    if (p.imageA < 0 || p.imageB < 0 || p.imageA >= n || p.imageB >= n) continue;
    paired[p.imageA] = paired[p.imageB] = 1;
    const int ra = base::FindRoot(parent, p.imageA), rb = base::FindRoot(parent, p.imageB);
    if (ra != rb) parent[ra] = rb;
  }
  // Sizes are kept at the root's index, and `largest` holds a root as well, so both can be
  // compared with FindRoot results directly.
  std::vector<int> size(n, 0);
  for (int i = 0; i < n; ++i)
    if (paired[i]) ++size[base::FindRoot(parent, i)];
  int largest = -1;
  for (int i = 0; i < n; ++i)
    if (paired[i] && (largest < 0 || size[base::FindRoot(parent, i)] > size[largest])) largest = base::FindRoot(parent, i);
  const int seedRoot = base::FindRoot(parent, pairs[chosen].imageA);
  // A seed component of 40 images is kept when the largest has 80, but gives way when it has 81.
  // If the second pick finds no suitable pair, the first choice stands.
  if (largest >= 0 && 2 * size[seedRoot] < size[largest]) {
    std::vector<int> inLargest;
    for (int p = 0; p < static_cast<int>(pairs.size()); ++p)
      if (pairs[p].imageA >= 0 && pairs[p].imageA < n && base::FindRoot(parent, pairs[p].imageA) == largest)
        inLargest.push_back(p);
    int again = -1;
    double againParallax = 0;
    if (PickSeedPair(images, models, pairs, tracks, lists, options, inLargest, again, againParallax)) {
      chosen = again;
      parallax = againParallax;
    }
  }
  return true;
}

// The state of one run. It keeps references to the caller's data, options, callback and solver, so
// all of these must outlive it, and it works on images, cameras and tracks in place.
class Incremental {
 public:
  Incremental(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, const std::vector<PairGeometry>& pairs,
              std::vector<Track>& tracks, std::vector<GroundPoint>& groundPoints, const InitOptions& options,
              InitResult& result, const std::function<void(int, int)>& progress, const std::atomic<bool>* cancel,
              const BundleSolver& solver)
      : images_(images), cameras_(cameras), pairs_(pairs), tracks_(tracks), groundPoints_(groundPoints),
        o_(options), result_(result), progress_(progress), cancel_(cancel), solver_(solver) {}

  bool Run(std::string& error);

 private:
  // Counts the image's observations whose track has a ground position at present. The number
  // changes with every triangulation and outlier removal, so Run asks for it afresh in each round.
  int ValidCount(int image) const {
    int count = 0;
    for (const ImageObs& obs : lists_[image]) count += tracks_[obs.track].valid;
    return count;
  }
  // Intersects the image's tracks that are still invalid and leaves valid ones untouched, so
  // existing points move in the adjustments and not here.
  void TriangulateNewTracks(int image) {
    std::vector<std::int32_t> fresh;
    for (const ImageObs& obs : lists_[image])
      if (!tracks_[obs.track].valid) fresh.push_back(obs.track);
    TriangulateTrackList(images_, cameras_, tracks_, fresh, o_.minTriangulationDeg, 2 * o_.tolerancePx, 0);
  }
  bool IntermediateAdjustment(std::string& error);
  bool Datum(std::string& error);

  std::vector<AtImage>& images_;
  std::vector<AtCamera>& cameras_;
  const std::vector<PairGeometry>& pairs_;
  std::vector<Track>& tracks_;
  std::vector<GroundPoint>& groundPoints_;
  const InitOptions& o_;
  InitResult& result_;
  const std::function<void(int, int)>& progress_;
  const std::atomic<bool>* cancel_;
  const BundleSolver& solver_;
  // Per image, its observations with their track indices; stale once observations have been
  // removed.
  TrackLists lists_;
  // Models built from cameras_, with the same indices; stale once a solve has changed the camera
  // parameters.
  std::vector<pg::FrameCamera> models_;
};

// Solves the block in its free frame, then brings the tracks in line with the new poses: points
// left out of the solve are intersected again, outliers are removed and invalid tracks get another
// try. It returns false only without a solver; a solve that fails does not stop the run.
bool Incremental::IntermediateAdjustment(std::string& error) {
  if (!solver_) {
    error = kNoSolver;
    return false;
  }
  int oriented = 0;
  for (const AtImage& image : images_) oriented += image.oriented;
  BundleSolveRequest request;
  // k1 and k2 are free as soon as the block has more than its starting pair: a
  // lens left at its guess while the first images are joined bends the strip
  // (the mismatch at the overlaps turns each image a little against the last),
  // and the later adjustments cannot take that bend out again, for along one
  // strip it trades against the focal length and the distortion almost freely.
  request.freeMask = oriented >= kLensFreeImages && o_.distortion ? (1u << 3) | (1u << 4) : 0u;
  // Without GNSS or control points, nothing outside the block fixes its position, rotation and
  // scale. The two images of the starting pair are named to hold them.
  request.useGnss = false;
  request.datumImage = result_.seedA;
  request.scaleImage = result_.seedB;
  request.maxIterations = 30;
  request.functionTolerance = 1e-6;
  request.threads = o_.threads;
  request.cancel = cancel_;
  std::vector<std::uint8_t> subset;
  if (o_.tiePointsPerImage > 0) {
    subset = SelectTiePoints(images_, tracks_, o_.tiePointsPerImage);
    // The request keeps a pointer, so `subset` is declared outside this branch and must live until
    // the solver returns.
    request.trackEnabled = &subset;
  }
  // The control points never take part in these adjustments.
  std::vector<GroundPoint> noPoints;
  std::string solveError;
  solver_(images_, cameras_, tracks_, noPoints, request, solveError);  // a failed solve leaves the block as it was
  // Tracks outside the subset still have points intersected from the poses before the solve. They
  // are renewed before sigma is estimated, or their stale residuals would inflate it.
  if (!subset.empty()) {
    std::vector<std::int32_t> outside;
    for (std::size_t t = 0; t < tracks_.size(); ++t)
      if (tracks_[t].valid && !subset[t]) outside.push_back(static_cast<std::int32_t>(t));
    TriangulateTrackList(images_, cameras_, tracks_, outside, o_.minTriangulationDeg, 0, o_.threads);
  }
  const double sigma = RobustResidualSigma(images_, cameras_, tracks_, o_.threads);
  // The tolerance is a floor, so a block that fits very well does not lose good points. With a
  // tolerance of 2 px, a sigma of 0.3 gives a limit of 2 px and a sigma of 0.8 gives 4 px.
  RemoveOutlierObservations(images_, cameras_, tracks_, std::max(5 * sigma, o_.tolerancePx), o_.threads);
  lists_ = BuildImageTrackLists(tracks_, images_.size());
  std::vector<std::int32_t> invalid;
  for (std::size_t t = 0; t < tracks_.size(); ++t)
    if (!tracks_[t].valid) invalid.push_back(static_cast<std::int32_t>(t));
  TriangulateTrackList(images_, cameras_, tracks_, invalid, o_.minTriangulationDeg, 2 * o_.tolerancePx, o_.threads);
  ++result_.intermediateAdjustments;
  models_ = BuildCameraModels(cameras_);
  return true;
}

// Tries GNSS first, then control points, and otherwise levels the free block. Collinear GNSS
// positions are an error, while a control point fit that fails falls through to the free block.
bool Incremental::Datum(std::string& error) {
  result_.georeference = Georeference::None;
  std::vector<Vec3d> from, to;
  for (const AtImage& image : images_)
    if (image.oriented && image.hasGnss) {
      from.push_back(image.centre);
      to.push_back(image.gnss);
    }
  Similarity sim;
  std::vector<bool> flags;
  double rms = 0;
  // A similarity needs three points off one line; with fewer, the rotation stays undetermined.
  if (from.size() >= 3) {
    FitSimilarity(sim, from, to, &flags, &rms);
    if (!sim.valid) {
      error = "the GNSS positions of the oriented images are collinear: the block cannot be put on them; add ground control points";
      return false;
    }
    ApplySimilarity(sim, images_, tracks_, groundPoints_);
    // This comes after the similarity because separate groups arrive in the GNSS frame, which the
    // main block must share by then. Weak images are tried once more after the groups, since those
    // may have added oriented neighbours.
    result_.weakImages = OrientWeakImages(images_, cameras_, pairs_, tracks_, o_);
    if (o_.separateGroups) {
      OrientSeparateGroups(images_, cameras_, pairs_, tracks_, o_, result_, solver_);
      result_.weakImages += OrientWeakImages(images_, cameras_, pairs_, tracks_, o_);
    }
    result_.images += result_.weakImages + result_.groupImages;
    result_.georeference = Georeference::Gnss;
  } else {
    from.clear();
    to.clear();
    for (const GroundPoint& point : groundPoints_) {
      // Check points stay out of the fit, so that they remain independent of it.
      if (point.isCheck) continue;
      const auto at = TriangulateGroundPoint(images_, cameras_, point);
      if (!at) continue;
      from.push_back(*at);
      to.push_back(point.local);
    }
    if (from.size() >= 3) {
      FitSimilarity(sim, from, to, &flags, &rms);
      if (sim.valid) {
        ApplySimilarity(sim, images_, tracks_, groundPoints_);
        result_.georeference = Georeference::GroundPoints;
      }
    }
  }
  // A free block keeps the scale of 0 that Run has set, so the similarity fields are filled for a
  // fitted block alone.
  if (result_.georeference == Georeference::None) {
    LevelFreeBlock(images_, tracks_, groundPoints_);
  } else {
    result_.similarityRmsM = rms;
    result_.similarityScale = sim.scale;
    result_.similarityPoints = static_cast<std::int32_t>(std::count(flags.begin(), flags.end(), true));
  }
  return true;
}

bool Incremental::Run(std::string& error) {
  // The note is the one field that survives the reset of the result.
  const std::string note = result_.note;
  result_ = InitResult{};
  result_.method = 2;
  result_.note = note;
  result_.similarityScale = 0;
  for (AtImage& image : images_) image.oriented = false;
  for (Track& track : tracks_) track.valid = false;
  if (pairs_.empty()) {
    error = "no image pair could be verified: no common features";
    return false;
  }
  // Growth removes observations as outliers against poses that are still provisional. The full
  // sets are saved here and put back once the poses are final.
  std::vector<std::vector<TrackObservation>> backup;
  backup.reserve(tracks_.size());
  for (const Track& track : tracks_) backup.push_back(track.observations);
  lists_ = BuildImageTrackLists(tracks_, images_.size());
  models_ = BuildCameraModels(cameras_);

  int seed = -1;
  double parallax = 0;
  if (!ChooseSeed(images_, models_, pairs_, tracks_, lists_, o_, seed, parallax)) {
    error = "no starting pair: no verified pair shares 50 tie points";
    return false;
  }
  const PairGeometry& start = pairs_[seed];
  const int a = start.imageA, b = start.imageB;
  result_.seedA = a;
  result_.seedB = b;
  // Image A's camera frame becomes the block frame. With x_b = R x_a + t, B's centre is -Rᵀt: for
  // no rotation and t = (-1, 0, 0) it lies at (1, 0, 0).
  images_[a].rotation = kIdentity9;
  images_[a].centre = {0, 0, 0};
  images_[b].rotation = start.rotation;
  const Vec3d c = Apply(Transpose(start.rotation), start.translation);
  images_[b].centre = {-c[0], -c[1], -c[2]};
  images_[a].oriented = images_[b].oriented = true;
  int n = 2;
  // One image of the pair is enough here, as a track seen by both is in A's list too.
  TriangulateNewTracks(a);
  const int startValid =
      static_cast<int>(std::count_if(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.valid; }));
  if (startValid < o_.minImagePoints) {
    error = "the starting pair intersects too few tie points (" + std::to_string(startValid) + ")";
    return false;
  }
  if (!IntermediateAdjustment(error)) return false;
  // k is the number of oriented images at the last adjustment and n the number now, so n - k
  // images have not been adjusted yet.
  int k = 2;
  const std::vector<std::vector<int>> pairLists = BuildImagePairLists(pairs_, images_.size());
  bool secondPass = false;
  int candidacyMin = o_.minImagePoints, resectionMin = o_.minImagePoints;
  double fraction = 0.2;
  // Marks images that failed since the last adjustment. Adjusting clears the marks, because new
  // poses and points can let a failed image succeed.
  std::vector<char> tried(images_.size(), 0);
  const int total = static_cast<int>(images_.size());
  // A round orients the image with the most valid tracks or marks it as tried. When no candidate
  // is left, pending images are adjusted and the search repeats; if nothing is pending, the limits
  // are relaxed once, and after that the loop ends.
  for (;;) {
    if (cancel_ && cancel_->load()) {
      error = "cancelled";
      return false;
    }
    int candidate = -1, best = -1;
    for (int i = 0; i < total; ++i) {
      if (images_[i].oriented || tried[i]) continue;
      const int count = ValidCount(i);
      if (count > best) {
        best = count;
        candidate = i;
      }
    }
    if (candidate >= 0 && best >= candidacyMin) {
      const int cam = images_[candidate].cameraIndex;
      const bool cameraOk = cam >= 0 && cam < static_cast<int>(models_.size());
      if (cameraOk)
        Resection(candidate, images_[candidate], models_[cam], tracks_, lists_[candidate], o_, resectionMin, fraction);
      // In the second pass, an image that resection could not place gets another chance through
      // its verified pairs.
      if (cameraOk && secondPass && !images_[candidate].oriented)
        OrientFromPair(candidate, images_, cameras_, models_, pairs_, pairLists[candidate], tracks_,
                       lists_[candidate], o_);
      if (!images_[candidate].oriented) {
        tried[candidate] = 1;
        continue;
      }
      ++n;
      TriangulateNewTracks(candidate);
      if (progress_) progress_(n, total);
      // With a growth factor of 1.2, a block adjusted at 10 images is adjusted again at 12. The
      // limit of 100 takes over in large blocks: after 1000 images the next comes at 1100, not
      // 1200. The weaker images of the second pass are adjusted after five at most.
      if (n >= o_.adjustGrowth * k || n - k >= 100 || (secondPass && n - k >= 5)) {
        if (!IntermediateAdjustment(error)) return false;
        k = n;
        std::fill(tried.begin(), tried.end(), 0);
      }
      continue;
    }
    if (n != k) {
      if (!IntermediateAdjustment(error)) return false;
      k = n;
      std::fill(tried.begin(), tried.end(), 0);
      continue;
    }
    // The second pass lowers the bar for candidates to 5 valid tracks, so that images with few
    // points at least reach Resection and OrientFromPair. It is skipped when the late minimum is
    // no lower than the normal one.
    if (!secondPass && o_.minImagePointsLate < o_.minImagePoints) {
      secondPass = true;
      candidacyMin = 5;
      resectionMin = o_.minImagePointsLate;
      fraction = 0.3;
      std::fill(tried.begin(), tried.end(), 0);
      continue;
    }
    break;
  }
  result_.images = n;
  if (n < 3) {
    error = "fewer than three images could be oriented";
    return false;
  }
  if (!Datum(error)) return false;
  // Restoring goes by index, so tracks_ must keep its length and order throughout the run. The
  // points are then intersected anew from the full observations and the final poses.
  for (std::size_t t = 0; t < tracks_.size(); ++t) tracks_[t].observations = std::move(backup[t]);
  result_.points = TriangulateTracks(images_, cameras_, tracks_, o_.minTriangulationDeg, 0, o_.threads);
  return true;
}

}  // namespace

BundleSolver DefaultBundleSolver() { return MakeBundleSolver(); }

// Runs the procedure on the caller's vectors in place. The error text is written on failure alone,
// and `error` may be null.
bool IncrementalOrientation(std::vector<AtImage>& images, std::vector<AtCamera>& cameras,
                            const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                            std::vector<GroundPoint>& groundPoints, const InitOptions& options, InitResult& result,
                            std::string* error, const std::function<void(int, int)>& progress,
                            const std::atomic<bool>* cancel, const BundleSolver& solver) {
  Incremental run(images, cameras, pairs, tracks, groundPoints, options, result, progress, cancel, solver);
  std::string message;
  const bool ok = run.Run(message);
  if (!ok && error) *error = message;
  return ok;
}

// Copies a group of images with its pairs and tracks into a block with its own numbering. Image s
// of the result is images[group[s]]: for the group 4, 7, 9, image 7 becomes 1. The group must hold
// valid indices without repeats. Camera indices are unchanged, so the sub-block needs the full
// camera list.
SubBlock MakeSubBlock(const std::vector<AtImage>& images, const std::vector<PairGeometry>& pairs,
                      const std::vector<Track>& tracks, const std::vector<int>& group) {
  const int n = static_cast<int>(images.size());
  SubBlock sub;
  std::vector<int> index(n, -1);
  for (const int i : group) {
    index[i] = static_cast<int>(sub.images.size());
    sub.images.push_back(images[i]);
  }
  auto inGroup = [&](int i) { return i >= 0 && i < n && index[i] >= 0; };
  for (const PairGeometry& p : pairs)
    if (inGroup(p.imageA) && inGroup(p.imageB)) {
      sub.pairs.push_back(p);
      sub.pairs.back().imageA = index[p.imageA];
      sub.pairs.back().imageB = index[p.imageB];
    }
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    Track track;
    for (const TrackObservation& o : tracks[t].observations)
      if (inGroup(o.imageIndex)) {
        track.observations.push_back(o);
        track.observations.back().imageIndex = index[o.imageIndex];
      }
    // A single view cannot be intersected. As such tracks are dropped, blockTrack records which
    // block track each remaining one came from.
    if (track.observations.size() < 2) continue;
    sub.tracks.push_back(std::move(track));
    sub.blockTrack.push_back(t);
  }
  return sub;
}

// Collects unoriented images that are linked by pairs, orients each such group as a block of its
// own and copies the poses back. The groups join the main block through their GNSS positions
// alone, so the main block must already be in that frame.
void OrientSeparateGroups(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                          const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks,
                          const InitOptions& options, InitResult& result, const BundleSolver& solver) {
  const int n = static_cast<int>(images.size());
  std::vector<std::vector<int>> links(n);
  for (const PairGeometry& p : pairs) {
    if (p.imageA < 0 || p.imageB < 0 || p.imageA >= n || p.imageB >= n) continue;
    // Pairs that touch an oriented image make no link, so two groups are not merged by way of the
    // main block.
    if (images[p.imageA].oriented || images[p.imageB].oriented) continue;
    links[p.imageA].push_back(p.imageB);
    links[p.imageB].push_back(p.imageA);
  }
  std::vector<char> visited(n, 0);
  for (int first = 0; first < n; ++first) {
    if (visited[first] || images[first].oriented || links[first].empty()) continue;
    std::vector<int> group;
    std::deque<int> queue = {first};
    visited[first] = 1;
    while (!queue.empty()) {
      const int i = queue.front();
      queue.pop_front();
      group.push_back(i);
      for (const int j : links[i])
        if (!visited[j]) {
          visited[j] = 1;
          queue.push_back(j);
        }
    }
    // Run needs three oriented images and Datum three GNSS positions, so smaller groups could not
    // succeed.
    if (group.size() < 3) continue;
    const int g = static_cast<int>(std::count_if(group.begin(), group.end(), [&](int i) { return images[i].hasGnss; }));
    if (g < 3) continue;
    // Positions along one line leave the rotation about that line open. These groups are counted
    // as left out, unlike those skipped for other reasons.
    if (GnssAlongLine(images, group, options.lineFactor)) {
      ++result.groupsLeftOut;
      result.groupImagesLeftOut += static_cast<std::int32_t>(group.size());
      continue;
    }
    SubBlock sub = MakeSubBlock(images, pairs, tracks, group);
    // The group's adjustments work on a copy of the cameras, so they cannot change the parameters
    // the main block was oriented with.
    std::vector<AtCamera> subCameras = cameras;
    std::vector<GroundPoint> noPoints;
    InitOptions subOptions = options;
    // Stops the nested run from looking for groups itself, so the recursion ends after one level.
    subOptions.separateGroups = false;
    InitResult subResult;
    if (!IncrementalOrientation(sub.images, subCameras, sub.pairs, sub.tracks, noPoints, subOptions, subResult,
                                nullptr, {}, nullptr, solver) ||
        subResult.georeference != Georeference::Gnss)
      continue;
    int placed = 0;
    // Poses alone are taken over; the ground points of these images come from the final
    // triangulation in Run.
    for (std::size_t s = 0; s < group.size(); ++s) {
      if (!sub.images[s].oriented) continue;
      AtImage& image = images[group[s]];
      image.rotation = sub.images[s].rotation;
      image.centre = sub.images[s].centre;
      image.oriented = true;
      ++placed;
    }
    if (placed > 0) {
      ++result.groups;
      result.groupImages += placed;
    }
  }
}

}  // namespace lumetra::at
