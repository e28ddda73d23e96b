/*
 * Gives poses to images that the first orientation left out, using the block that is already
 * oriented. RecoverLeftOutImages first lets OrientLeftOutGroups solve linked groups as blocks of
 * their own, then takes the remaining images singly, in rounds: start poses, guided matches with
 * the block's tie points, a resection, and a second matching from the best pose. Success is
 * written straight into the shared images and tracks, so each round can build on the one before.
 * BringBackFromCalibratedCopy serves runs made on a copy of the block: it carries the poses and
 * points found there into the original through rigid transforms taken from neighbouring images.
 */
#include "tools/trianor/recovery.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>
#include <numeric>

#include "tools/trianor/camera_model.h"
#include "tools/trianor/centre_matching.h"
#include "tools/trianor/guided_matching.h"
#include "tools/trianor/image_ray.h"
#include "tools/trianor/run.h"

namespace lumetra::at {

namespace {

// printf-style into 512 bytes: longer texts are cut to 511 characters.
void Say(const TextLogFn& log, const char* format, ...) {
  if (!log) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log(buffer);
}

double Distance(const Vec3d& a, const Vec3d& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }



int FindRoot(std::vector<int>& parent, int i) {
  int root = i;
  while (parent[root] != root) root = parent[root];
  // Hangs every node on the path directly under the root to shorten later lookups: with 3 -> 2 ->
  // 1, a call for 3 leaves both 3 and 2 pointing at 1.
  while (parent[i] != root) {
    const int next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

}  // namespace

// Least-squares scale, turn about Z and shift. Heights are scaled and shifted but never tilted, so
// centres along a line cannot roll the block about that line. With fewer than two points, or no
// horizontal spread in the source, the default Similarity comes back and rms is 0.
Similarity FitLevelledSimilarity(const std::vector<Vec3d>& source, const std::vector<Vec3d>& target, double& rms) {
  Similarity sim;
  rms = 0;
  const std::size_t n = std::min(source.size(), target.size());
  if (n < 2) return sim;
  Vec3d ms{}, mt{};
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      ms[k] += source[i][k] / n;
      mt[k] += target[i][k] / n;
    }
  double b = 0, c = 0, d = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = source[i][0] - ms[0], y = source[i][1] - ms[1];
    const double X = target[i][0] - mt[0], Y = target[i][1] - mt[1];
    // The sums give c/b = scale * cos and d/b = scale * sin. Offsets (1,0) and (-1,0) that map to
    // (0,2) and (0,-2) give b = 2, c = 0, d = 4: a turn of 90 degrees and a scale of 2.
    b += x * x + y * y;
    c += x * X + y * Y;
    d += x * Y - y * X;
  }
  // Points stacked above one another have no heading to fit, and b is a divisor below.
  if (b < 1e-12) return sim;
  const double theta = std::atan2(d / b, c / b), s = std::hypot(c / b, d / b);
  const double co = std::cos(theta), si = std::sin(theta);
  sim.scale = s;
  sim.rotation = {co, -si, 0, si, co, 0, 0, 0, 1};
  // Chosen so that the source mean lands on the target mean.
  sim.translation = {mt[0] - s * (co * ms[0] - si * ms[1]), mt[1] - s * (si * ms[0] + co * ms[1]), mt[2] - s * ms[2]};
  sim.valid = true;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3d r = Apply(sim.rotation, source[i]);
    for (int k = 0; k < 3; ++k) {
      const double e = s * r[k] + sim.translation[k] - target[i][k];
      sum += e * e;
    }
  }
  rms = std::sqrt(sum / n);
  return sim;
}

// Joins left-out images that share a pair into groups and orients each group on copies. The block
// itself changes only after the group's fit to its GNSS has passed. Returns the number of images
// placed.
int OrientLeftOutGroups(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                        const std::vector<PairGeometry>& pairs, std::vector<Track>& tracks, const InitOptions& init,
                        RecoveryResult& result, const TextLogFn& log, const BundleSolver& solver) {
  const int n = static_cast<int>(images.size());
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (const PairGeometry& p : pairs) {
    if (p.imageA < 0 || p.imageB < 0 || p.imageA >= n || p.imageB >= n) continue;
    // Links through an oriented image are ignored; otherwise separate groups would merge through
    // the block.
    if (images[p.imageA].oriented || images[p.imageB].oriented) continue;
    parent[FindRoot(parent, p.imageA)] = FindRoot(parent, p.imageB);
  }
  std::vector<std::vector<int>> lists(n);
  // Each list sits at its group's root and the others stay empty, to be dropped by the size test
  // below. Members are in ascending order.
  for (int i = 0; i < n; ++i)
    if (!images[i].oriented) lists[FindRoot(parent, i)].push_back(i);

  int placedTotal = 0;
  for (const std::vector<int>& group : lists) {
    const int withGnss = static_cast<int>(
        std::count_if(group.begin(), group.end(), [&](int i) { return images[i].hasGnss; }));
    // Both placements rest on at least three GNSS centres.
    if (group.size() < 3 || withGnss < 3) continue;

    // The sub-block, on copies.
    SubBlock sub = MakeSubBlock(images, pairs, tracks, group);
    std::vector<AtImage>& subImages = sub.images;
    std::vector<Track>& subTracks = sub.tracks;
    const std::vector<std::size_t>& blockTrack = sub.blockTrack;
    // The first attempt may change the tracks, so the second one starts again from this state.
    const std::vector<Track> freshTracks = subTracks;
    InitOptions options = init;
    options.mode = 2;
    std::vector<AtCamera> subCameras = cameras;
    std::vector<GroundPoint> noPoints;
    InitResult subResult;
    std::string error;
    bool placed = false;
    const char* label = "its GNSS";
    double fit = 0;
    // A group along a line goes straight to the levelled placement: its free
    // similarity on GNSS would turn it about the line as the GNSS noise says.
    if (!GnssAlongLine(images, group, init.lineFactor) &&
        IncrementalOrientation(subImages, subCameras, sub.pairs, subTracks, noPoints, options, subResult, &error, {},
                               nullptr, solver) &&
        subResult.georeference == Georeference::Gnss) {
      placed = true;
      fit = subResult.similarityRmsM;
    } else {
      // GNSS centres along a line cannot carry a free similarity: orient the
      // group without them and place it with a levelled one.
      std::vector<AtImage> free = subImages;
      // The flags are cleared in this copy alone; subImages still tells which images have a GNSS
      // position to fit to.
      for (AtImage& image : free) image.hasGnss = false;
      subCameras = cameras;
      subTracks = freshTracks;
      error.clear();
      if (IncrementalOrientation(free, subCameras, sub.pairs, subTracks, noPoints, options, subResult, &error, {},
                                 nullptr, solver)) {
        std::vector<Vec3d> from, to;
        for (std::size_t s = 0; s < free.size(); ++s)
          if (free[s].oriented && subImages[s].hasGnss) {
            from.push_back(free[s].centre);
            to.push_back(subImages[s].gnss);
          }
        double rms = 0;
        const Similarity sim = from.size() >= 3 ? FitLevelledSimilarity(from, to, rms) : Similarity{};
        if (sim.valid) {
          ApplySimilarity(sim, free, subTracks, noPoints);
          for (std::size_t s = 0; s < free.size(); ++s) {
            // The copied image has its flag cleared, so the real one is saved and put back.
            const bool gnss = subImages[s].hasGnss;
            subImages[s] = free[s];
            subImages[s].hasGnss = gnss;
          }
          placed = true;
          label = "its GNSS (a straight strip, levelled)";
          fit = rms;
        }
      }
    }
    double sigma = 0;
    for (const int i : group)
      if (images[i].hasGnss) sigma = std::max(sigma, Length(images[i].gnssSigma));
    // Allows three times the largest GNSS sigma in the group, but at least 2 m: a sigma of 0.5 m
    // gives 2 m, one of 3 m gives 9 m.
    if (placed && fit <= std::max(2.0, 3 * sigma)) {
      int count = 0;
      for (std::size_t s = 0; s < group.size(); ++s) {
        if (!subImages[s].oriented) continue;
        // Index s of the sub-block stands for group[s] in the block, so the sub-block must keep
        // the group's order.
        AtImage& image = images[group[s]];
        image.rotation = subImages[s].rotation;
        image.centre = subImages[s].centre;
        image.oriented = true;
        result.recovered.push_back({group[s], Group, 0, 0, 0});
        ++count;
      }
      // Points the block has already positioned stay put; only those without a position take the
      // group's.
      for (std::size_t s = 0; s < subTracks.size(); ++s)
        if (subTracks[s].valid && !tracks[blockTrack[s]].valid) {
          tracks[blockTrack[s]].position = subTracks[s].position;
          tracks[blockTrack[s]].valid = true;
        }
      result.tried += static_cast<std::int32_t>(group.size());
      placedTotal += count;
      Say(log, "recovered: a group of %d images left out (%s ... %s) oriented on its own and put on %s, fit %.2f m",
          count, images[group.front()].name.c_str(), images[group.back()].name.c_str(), label, fit);
    } else {
      char reason[64];
      std::snprintf(reason, sizeof reason, "fit %.2f m", fit);
      Say(log, "group of %zu images left out (%s ...): not placed on its GNSS (%s)", group.size(),
          images[group.front()].name.c_str(), placed ? reason : error.c_str());
    }
  }
  return placedTotal;
}

// Returns how many images were recovered, groups included. On cancel, the images placed so far
// stay oriented and counted. The result is cleared first, so nothing carries over from an earlier
// call.
int RecoverLeftOutImages(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                         const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs,
                         std::vector<Track>& tracks, const std::vector<GroundPoint>& groundPoints,
                         Georeference georeference, const InitOptions& init, const RecoveryOptions& options,
                         RecoveryResult& result, const TextLogFn& log, const std::function<void(int, int)>& progress,
                         const std::atomic<bool>* cancel, const BundleSolver& solver) {
  result.recovered.clear();
  result.tried = 0;
  result.onCalibratedCopy = false;
  // GNSS and ground positions can be compared with the block only when it is georeferenced, and
  // features are looked up by image index.
  if (georeference == Georeference::None || features.size() != images.size()) return 0;
  const int n = static_cast<int>(images.size());
  std::vector<int> leftOut;
  for (int i = 0; i < n; ++i)
    if (!images[i].oriented) leftOut.push_back(i);
  // If every image is left out there is no block to attach them to.
  if (leftOut.empty() || static_cast<int>(leftOut.size()) == n) return 0;
  // Runs after leftOut was listed, so the loop below has to skip images that a group has just
  // oriented.
  if (options.groups) OrientLeftOutGroups(images, cameras, pairs, tracks, init, result, log, solver);
  // Keeps result.tried at one count per image in these rounds, however many of them it takes part
  // in.
  std::vector<char> tried(n, 0);
  // The neighbours used in an image's last search at its GNSS centre; that search is repeated only
  // when they change.
  std::vector<std::vector<int>> remembered(n);
  const auto size = [&result]() { return static_cast<int>(result.recovered.size()); };
  if (options.rounds < 1) return size();

  for (int round = 1;; ++round) {
    // For each oriented image, the valid tracks it observes. Built once per round, so an image
    // recovered in this round offers its tie points from the next one on.
    std::vector<std::vector<std::int32_t>> lists(n);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      if (!tracks[t].valid) continue;
      for (const TrackObservation& o : tracks[t].observations) {
        if (o.imageIndex < 0 || o.imageIndex >= n || !images[o.imageIndex].oriented) continue;
        std::vector<std::int32_t>& list = lists[o.imageIndex];
        // Tracks come in ascending order, so a look at the last entry is enough to drop a second
        // observation in the same image.
        if (list.empty() || list.back() != static_cast<std::int32_t>(t)) list.push_back(static_cast<std::int32_t>(t));
      }
    }
    std::vector<double> offsets;
    for (const AtImage& image : images)
      if (image.oriented && image.hasGnss) offsets.push_back(Distance(image.centre, image.gnss));
    const double m = UpperMedian(offsets);
    // The block's own median distance from GNSS sets how far a new centre may lie: 0.3 m allows
    // 1.5 m, while 0.05 m would give 0.25 m and is raised to 0.5 m.
    const double gnssTolerance = std::max(5 * m, 0.5);

    int recoveredThisRound = 0;
    const int count = static_cast<int>(leftOut.size());
    for (int k = 0; k < count; ++k) {
      if (cancel && cancel->load()) return size();
      if (progress) progress(k, count);
      const int i = leftOut[k];
      AtImage& image = images[i];
      if (image.oriented || !HasCamera(images, cameras, i)) continue;
      const AtCamera& camera = cameras[image.cameraIndex];
      const pg::FrameCamera model = MakeCameraModel(camera);
      StartPose groundPose;
      int groundUsed = 0;
      double groundRms = 0;
      const bool onGround = PoseFromGroundPoints(i, images, camera, groundPoints, options, groundPose, groundUsed,
                                                 groundRms);
      std::vector<StartPose> starts;
      // A pose from ground points replaces the GNSS starts altogether.
      if (onGround) {
        starts.push_back(groundPose);
      } else if (image.hasGnss) {
        for (const int g : NearestOrientedImages(images, image.gnss, 3, i))
          for (int q = 0; q < 4; ++q) {
            // The rotations take object to camera coordinates, so a factor on the left turns the
            // image about its own z axis. Quarter turns bring one start within 45 degrees of any
            // heading about that axis. Three neighbours give up to 12 starts.
            const double theta = q * 0.5 * std::numbers::pi, c = std::cos(theta), s = std::sin(theta);
            starts.push_back({Multiply({c, -s, 0, s, c, 0, 0, 0, 1}, images[g].rotation), image.gnss});
          }
      }
      // Without a ground point pose or a GNSS start the image is passed over and does not count as
      // tried.
      if (starts.empty()) continue;
      if (!tried[i]) {
        tried[i] = 1;
        ++result.tried;
      }

      // Keeps the best pose with the start it came from, which the log compares it to. Zero
      // inliers means that no pose has been accepted yet.
      struct Best {
        StartPose pose, start;
        int inliers = 0;
      } best;
      std::string refusal;
      int centreMatches = 0;
      // The check of a pose against the image's GNSS and its pose on ground points.
      auto accepted = [&](const Vec3d& c) {
        char text[64];
        if (image.hasGnss && Distance(c, image.gnss) > gnssTolerance) {
          std::snprintf(text, sizeof text, "%.1f m from its GNSS", Distance(c, image.gnss));
        } else if (onGround && Distance(c, groundPose.centre) > 5.0) {
          std::snprintf(text, sizeof text, "%.1f m from the pose of its ground points", Distance(c, groundPose.centre));
        } else {
          return true;
        }
        // A later refusal overwrites an earlier one; the log shows the last.
        refusal = text;
        return false;
      };

      if (image.hasGnss && options.rotationAtCentre) {
        const std::vector<int> near = NearestOrientedImages(images, image.gnss, options.neighbours, i);
        if (near != remembered[i]) {
          remembered[i] = near;
          // Twice the horizontal GNSS sigma or twice the block's median offset, whichever is
          // larger: sigmas of 0.3 and 0.4 m give 1 m, and a median of 0.8 m raises it to 1.6 m.
          const double radius =
              std::max(2 * std::hypot(image.gnssSigma[0], image.gnssSigma[1]), 2 * m);
          Mat9 rotation = kIdentity9;
          const std::vector<GuidedMatch> matches = GuidedMatchesAtGnssCentre(
              i, image.gnss, radius, images, cameras, features, tracks, lists, near, rotation, init.threads);
          centreMatches = static_cast<int>(matches.size());
          StartPose pose;
          std::vector<int> inliers;
          // The first resections run at twice the pixel limit, as the matches come from a rough
          // start; the final one uses the limit itself.
          if (ResectFromMatches(model, tracks, matches, 2 * options.resectionPx, pose, inliers) &&
              accepted(pose.centre))
            best = {pose, {rotation, image.gnss}, static_cast<int>(inliers.size())};
        }
      }
      for (const StartPose& start : starts) {
        const std::vector<int> near = NearestOrientedImages(images, start.centre, options.neighbours, i);
        const std::vector<GuidedMatch> matches = GuidedMatchesByProjection(
            i, start, options.startRadiusPx, options.ratio, images, cameras, features, tracks, lists, near);
        StartPose pose;
        std::vector<int> inliers;
        // A start must beat the best inlier count so far, so a tie keeps the earlier pose. The
        // position check comes last, and only better poses can leave a refusal text.
        if (!ResectFromMatches(model, tracks, matches, 2 * options.resectionPx, pose, inliers) ||
            static_cast<int>(inliers.size()) <= best.inliers)
          continue;
        if (accepted(pose.centre)) best = {pose, start, static_cast<int>(inliers.size())};
      }

      bool done = false;
      if (best.inliers >= options.minTiePoints) {
        // Matches again from the best pose with the final radius, since the earlier matches were
        // searched around a start that may have been well off.
        const std::vector<int> near = NearestOrientedImages(images, best.pose.centre, options.neighbours, i);
        const std::vector<GuidedMatch> matches = GuidedMatchesByProjection(
            i, best.pose, options.finalRadiusPx, options.ratio, images, cameras, features, tracks, lists, near);
        StartPose pose;
        std::vector<int> inliers;
        // The pose must pass the position check again and have enough inliers both in number and
        // as a share: with a fraction of 0.5, 60 matches need 30. The share stops a small chance
        // agreement among many wrong matches.
        if (ResectFromMatches(model, tracks, matches, options.resectionPx, pose, inliers) && accepted(pose.centre) &&
            static_cast<int>(inliers.size()) >= options.minTiePoints &&
            static_cast<double>(inliers.size()) >= options.minInlierFraction * static_cast<double>(matches.size())) {
          // Set before the loop below, which projects the points through this image.
          image.rotation = pose.rotation;
          image.centre = pose.centre;
          image.oriented = true;
          double sum = 0;
          for (const int q : inliers) {
            const GuidedMatch& g = matches[q];
            // The new image joins the existing tracks; their positions stay as they are.
            tracks[g.track].observations.push_back({i, g.keypoint, g.x, g.y});
            const Pixel observed{g.x, g.y};
            const auto p = ProjectPoint(camera, image, tracks[g.track].position, &observed);
            if (p) sum += (p->u - g.x) * (p->u - g.x) + (p->v - g.y) * (p->v - g.y);
          }
          const double rms = std::sqrt(sum / static_cast<double>(inliers.size()));
          result.recovered.push_back({i, onGround ? FromGroundPoints : FromGnss,
                                      static_cast<std::int32_t>(inliers.size()), rms, round});
          const Mat9 turn = Multiply(Transpose(pose.rotation), best.start.rotation);
          // The trace of a rotation is 1 + 2 cos(angle), so a trace of 1 means 90 degrees. The
          // clamp keeps rounding from pushing the argument out of the range of acos.
          const double angle = std::acos(std::clamp((turn[0] + turn[4] + turn[8] - 1) / 2, -1.0, 1.0)) * kRadToDeg;
          Say(log,
              "recovered: %s from %s, %d guided tie points (of %zu matched), resection %.2f px, %.2f m and %.1f deg from the start, round %d",
              image.name.c_str(), onGround ? "its ground points" : "its GNSS centre", static_cast<int>(inliers.size()),
              matches.size(), rms, Distance(pose.centre, best.start.centre), angle, round);
          done = true;
        }
      }
      // The fallback when tie points fail: the ground point pose is taken as it stands if enough
      // points carry it, and recorded with zero tie points.
      if (!done && onGround && groundUsed >= options.minGroundPointsAlone) {
        image.rotation = groundPose.rotation;
        image.centre = groundPose.centre;
        image.oriented = true;
        result.recovered.push_back({i, GroundPointsAlone, 0, groundRms, round});
        Say(log, "recovered: %s on %d ground points alone (%.2f px), no tie point found", image.name.c_str(),
            groundUsed, groundRms);
        done = true;
      }
      if (done) {
        ++recoveredThisRound;
      } else if (round == 1) {
        Say(log, "not recovered: %s (%s, best start %zu guided tie points, %d at the GNSS centre%s%s)",
            image.name.c_str(), onGround ? "ground points" : "GNSS", static_cast<std::size_t>(best.inliers),
            centreMatches, refusal.empty() ? "" : "; a pose refused: ", refusal.c_str());
      }
    }
    if (progress) progress(count, count);
    // After a round without success the block is unchanged, and another round would meet the same
    // tie points.
    if (recoveredThisRound == 0 || round >= options.rounds) break;
  }
  return size();
}

// Estimates the rigid motion, without scale, from the copy's frame to the original's near image i.
// Up to eight neighbours are looked up in the original around a centre given in the copy's frame,
// so the two frames must lie close together. With no common neighbour the default transform is
// returned.
CopyTransform EstimateCopyTransform(const std::vector<AtImage>& images, const std::vector<AtImage>& copyImages,
                                    int i) {
  CopyTransform transform;
  std::vector<int> kept;
  for (const int g : NearestOrientedImages(images, copyImages[i].centre, 8, i))
    if (copyImages[g].oriented) kept.push_back(g);
  if (kept.empty()) return transform;
  Mat9 m{};
  for (const int g : kept) {
    // Copy frame to camera, then camera back to the original frame: each neighbour gives one
    // estimate of the turn between the frames. Their sum is brought back to a proper rotation
    // below, which averages them.
    const Mat9 p = Multiply(Transpose(images[g].rotation), copyImages[g].rotation);
    for (int k = 0; k < 9; ++k) m[k] += p[k];
  }
  transform.a = NearestRotation(m);
  for (const int g : kept) {
    const Vec3d moved = Apply(transform.a, copyImages[g].centre);
    // The mean of what is left between the centres once the turn has been applied.
    for (int k = 0; k < 3; ++k) transform.t[k] += (images[g].centre[k] - moved[k]) / kept.size();
  }
  return transform;
}

// Both image lists and both track lists must run in parallel; if the sizes differ, nothing is
// changed and 0 is returned.
int BringBackFromCalibratedCopy(std::vector<AtImage>& images, std::vector<Track>& tracks,
                                const std::vector<AtImage>& copyImages, const std::vector<Track>& copyTracks,
                                const RecoveryResult& result, const TextLogFn& log) {
  if (images.size() != copyImages.size() || tracks.size() != copyTracks.size()) return 0;
  const int n = static_cast<int>(images.size());
  // Marks images recovered on the copy that the original still lacks. An image listed twice is
  // marked once, and one oriented in the original keeps its pose.
  std::vector<char> marked(n, 0);
  for (const RecoveredImage& r : result.recovered)
    if (r.image >= 0 && r.image < n && !images[r.image].oriented && copyImages[r.image].oriented) marked[r.image] = 1;
  // All transforms are estimated before the first pose is written. Otherwise an image just brought
  // back would count as oriented and serve as a neighbour for the next.
  std::vector<CopyTransform> transform(n);
  for (int i = 0; i < n; ++i)
    if (marked[i]) transform[i] = EstimateCopyTransform(images, copyImages, i);
  int brought = 0;
  for (int i = 0; i < n; ++i) {
    if (!marked[i]) continue;
    // With X = a * X' + t, the camera rotation R' of the copy becomes R' * transpose(a) in the
    // original frame.
    images[i].rotation = Multiply(copyImages[i].rotation, Transpose(transform[i].a));
    const Vec3d c = Apply(transform[i].a, copyImages[i].centre);
    images[i].centre = {c[0] + transform[i].t[0], c[1] + transform[i].t[1], c[2] + transform[i].t[2]};
    images[i].oriented = true;
    ++brought;
  }
  int added = 0, own = 0;
  for (std::size_t c = 0; c < tracks.size(); ++c) {
    Track& track = tracks[c];
    const Track& copy = copyTracks[c];
    int firstMarked = -1;
    for (const TrackObservation& o : copy.observations) {
      if (o.imageIndex < 0 || o.imageIndex >= n || !marked[o.imageIndex]) continue;
      if (firstMarked < 0) firstMarked = o.imageIndex;
      // An observation the original track already has in this image is kept, and no second one is
      // added.
      const bool has = std::any_of(track.observations.begin(), track.observations.end(),
                                   [&](const TrackObservation& b) { return b.imageIndex == o.imageIndex; });
      if (!has) {
        track.observations.push_back(o);
        ++added;
      }
    }
    // Only a track without a position takes the copy's point, moved by the transform of the first
    // recovered image that sees it. Points valid in the original do not move.
    if (firstMarked >= 0 && !track.valid && copy.valid) {
      const Vec3d p = Apply(transform[firstMarked].a, copy.position);
      track.position = {p[0] + transform[firstMarked].t[0], p[1] + transform[firstMarked].t[1],
                        p[2] + transform[firstMarked].t[2]};
      track.valid = true;
      ++own;
    }
  }
  Say(log, "recovered images brought back from the calibrated copy: %d, %d observations added, %d points of their own",
      brought, added, own);
  return brought;
}

}  // namespace lumetra::at
