/*
 * Cuts a flight into strips by walking the GNSS images in time or path order, and turns a finished
 * run into the block view record. FindStrips writes stripIndex and stripTau back into the images
 * it is given, so both refer to its latest call. AssembleBlockView leaves the run unchanged: it
 * fills the images by index first, then lays the projected poses over them, and collects depths
 * while walking the tie points. The image GSDs therefore have to wait until that walk is done.
 */
#include "tools/trianor/strips.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "tools/trianor/camera_model.h"

namespace lumetra::at {

namespace {


double PlanDistance(const AtImage& a, const AtImage& b) {
  return std::hypot(a.gnss[0] - b.gnss[0], a.gnss[1] - b.gnss[1]);
}

}  // namespace

std::vector<Strip> FindStrips(std::vector<AtImage>& images, const StripOptions& options) {
  std::vector<int> candidates;
  for (size_t i = 0; i < images.size(); ++i) {
    // Cleared before the early return below, so a block with fewer than two positions keeps no
    // strips from an earlier call.
    images[i].stripIndex = -1;
    images[i].stripTau = 0;
    if (images[i].hasGnss) candidates.push_back(static_cast<int>(i));
  }
  std::vector<Strip> strips;
  const size_t n = candidates.size();
  if (n < 2) return strips;

  bool useTimes = true;
  std::set<double> distinct;
  for (int c : candidates) {
    useTimes &= images[c].hasTime;
    distinct.insert(images[c].time);
  }
  // The floor makes this lenient for small blocks: ten images need nine distinct times, two images
  // need just one. A single candidate without a time sends the whole block to path order.
  useTimes = useTimes && distinct.size() >= static_cast<size_t>(std::floor(0.9 * n));
  // Equal keys keep their input order. Paths compare as text, so "img10" comes before "img2"
  // unless the numbers are zero padded.
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
    return useTimes ? images[a].time < images[b].time : images[a].sourcePath < images[b].sourcePath;
  });

  std::vector<double> distances, times;
  for (size_t i = 1; i < n; ++i) {
    distances.push_back(PlanDistance(images[candidates[i]], images[candidates[i - 1]]));
    if (useTimes) times.push_back(images[candidates[i]].time - images[candidates[i - 1]].time);
  }
  const double K = UpperMedian(distances);
  // The lower bound matters when most steps are zero: with a median of 0, any positive time step
  // would count as a gap.
  const double L = useTimes ? std::max(0.001, UpperMedian(times)) : 0;
  const double cosTurn = std::cos(options.maxTurnDeg * kDegToRad);

  std::vector<std::vector<int>> groups = {{candidates[0]}};
  for (size_t i = 1; i < n; ++i) {
    const AtImage& next = images[candidates[i]];
    std::vector<int>& group = groups.back();
    const AtImage& prev = images[group.back()];
    // With a median spacing of 10 and a factor of 4, a step longer than 40 cuts the strip. The
    // medians come from the whole block, turns included, not from the current group.
    bool split = (useTimes && next.time - prev.time > L * options.timeGapFactor) ||
                 PlanDistance(next, prev) > std::max(K, 0.001) * options.gapFactor;
    // The heading is the chord from the group's first image to its last, so one jittery step
    // hardly turns it. It takes two images to have a heading, and a zero length has none, hence
    // the guards on la and lb.
    if (!split && group.size() >= 2) {
      const AtImage& first = images[group.front()];
      const double ax = prev.gnss[0] - first.gnss[0], ay = prev.gnss[1] - first.gnss[1];
      const double bx = next.gnss[0] - prev.gnss[0], by = next.gnss[1] - prev.gnss[1];
      const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
      if (la > 0 && lb > 0 && (ax * bx + ay * by) / (la * lb) < cosTurn) split = true;
    }
    // The image after the turn opens the new group, and the one at the corner stays with the old
    // strip.
    if (split) groups.push_back({candidates[i]});
    else group.push_back(candidates[i]);
  }

  for (const std::vector<int>& group : groups) {
    if (static_cast<int>(group.size()) < options.minImages) continue;
    Strip strip;
    strip.images = group;
    const AtImage& first = images[group.front()];
    const AtImage& last = images[group.back()];
    double dx = last.gnss[0] - first.gnss[0], dy = last.gnss[1] - first.gnss[1];
    // Keeps the division defined when a group ends where it began; the direction is then zero and
    // the projected values are all 0.
    const double len = std::max(1e-9, std::hypot(dx, dy));
    dx /= len;
    dy /= len;
    std::vector<double> values;
    for (int i : group) {
      const AtImage& im = images[i];
      values.push_back(useTimes ? im.time
                                : (im.gnss[0] - first.gnss[0]) * dx + (im.gnss[1] - first.gnss[1]) * dy);
    }
    // The extremes need not be the first and last images, because positions projected on the chord
    // can overshoot its ends.
    const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
    const double vmin = *mn, vmax = *mx;
    const int index = static_cast<int>(strips.size());
    for (size_t k = 0; k < group.size(); ++k) {
      // Times 0, 2, 4, 6, 8 have middle 4 and range 8, giving -0.5, -0.25, 0, 0.25, 0.5. Equal
      // values would divide by zero, so they get 0.
      const double tau = vmax == vmin ? 0 : (values[k] - (vmin + vmax) / 2) / (vmax - vmin);
      strip.tau.push_back(tau);
      images[group[k]].stripIndex = index;
      images[group[k]].stripTau = tau;
    }
    strips.push_back(std::move(strip));
  }
  return strips;
}

pg::BundleView AssembleBlockView(const AtRun& run, const ToOutputFn& toOutput) {
  pg::BundleView view;
  view.crs = run.output.crsName.empty() ? run.crs : run.output.crsName;
  view.gsd = run.verdict.gsdM;
  view.verdict = run.verdict.level;
  if (!run.adjustStages.empty()) {
    view.sigma0 = run.adjustStages.back().sigma0;
    view.rmsPx = run.adjustStages.back().rmsPx;
  }
  const int cameraCount = static_cast<int>(run.cameras.size());
  // Null for an index outside the camera list; such an image keeps its default intrinsics and adds
  // no rays below.
  auto cameraOf = [&](const AtImage& image) -> const AtCamera* {
    return image.cameraIndex >= 0 && image.cameraIndex < cameraCount ? &run.cameras[image.cameraIndex] : nullptr;
  };
  view.images.resize(run.images.size());
  for (size_t i = 0; i < run.images.size(); ++i) {
    const AtImage& image = run.images[i];
    pg::BundleViewImage& e = view.images[i];
    e.name = image.name;
    e.observations = image.tieObservations;
    e.rmsPx = image.rmsPx;
    if (const AtCamera* c = cameraOf(image)) {
      e.widthPx = c->widthPx;
      e.heightPx = c->heightPx;
      e.fxPx = c->params.f;
      e.fyPx = c->params.f * (1 + c->params.b1);
      e.cxPx = c->params.cx;
      e.cyPx = c->params.cy;
    }
    // An unoriented image is placed by its GNSS position, provided a mapping was passed and
    // succeeds. Oriented ones get their centre from the output block in the next loop.
    if (!image.oriented && image.hasGnss && toOutput)
      if (const auto p = toOutput(image.gnss)) e.centre = {(*p)[0], (*p)[1], (*p)[2]};
  }
  for (const ProjectedImage& p : run.output.images) {
    if (p.imageIndex < 0 || p.imageIndex >= static_cast<int>(view.images.size())) continue;
    pg::BundleViewImage& e = view.images[p.imageIndex];
    e.oriented = true;
    e.centre = {p.centre[0], p.centre[1], p.centre[2]};
    // The nine values are row-major: k = 5 lands in row 1, column 2.
    for (int k = 0; k < 9; ++k) e.rotation.m[k / 3][k % 3] = p.rotation[k];
    e.hasSigma = p.hasSigmas;
    e.sigmaCentre = {p.sigmas[0], p.sigmas[1], p.sigmas[2]};
    e.sigmaOpk = {p.sigmas[3], p.sigmas[4], p.sigmas[5]};
    e.hasGnss = p.hasGnssResidual;
    e.gnssResidual = {p.gnssResidual[0], p.gnssResidual[1], p.gnssResidual[2]};
  }
  std::vector<std::vector<double>> depths(run.images.size());
  // One tie point per output point, in that order, so that the k-th of the
  // view is POINT3D_ID k + 1 of points3D.txt; a point without its track has
  // no rays.
  static const Track kNoTrack;
  for (const ProjectedTiePoint& tp : run.output.tiePoints) {
    const bool known = tp.trackIndex >= 0 && tp.trackIndex < static_cast<int>(run.tracks.size());
    const Track& track = known ? run.tracks[tp.trackIndex] : kNoTrack;
    double sum = 0;
    long rays = 0;
    for (const TrackObservation& o : track.observations) {
      if (o.imageIndex < 0 || o.imageIndex >= static_cast<int>(run.images.size())) continue;
      const AtImage& image = run.images[o.imageIndex];
      const AtCamera* camera = cameraOf(image);
      if (!image.oriented || !camera) continue;
      const Pixel observed{o.x, o.y};
      const auto px = ProjectPoint(*camera, image, track.position, &observed);
      if (!px) continue;
      ++rays;
      sum += (px->u - o.x) * (px->u - o.x) + (px->v - o.y) * (px->v - o.y);
      std::vector<double>& d = depths[o.imageIndex];
      // Caps the memory per image: the median depth rests on the first 4000 rays in tie point
      // order, while the residual sum and ray count still take every ray.
      if (d.size() < 4000) {
        double depth = 0;
        // The third row of the rotation times the vector from the centre to the point, both in the
        // run's own frame rather than in output coordinates.
        for (int k = 0; k < 3; ++k) depth += image.rotation[6 + k] * (track.position[k] - image.centre[k]);
        d.push_back(static_cast<float>(depth));  // the depths of the GSD are single precision
      }
    }
    pg::BundleViewTiePoint e;
    e.x = tp.position[0];
    e.y = tp.position[1];
    e.z = tp.position[2];
    e.rmsPx = rays ? static_cast<float>(std::sqrt(sum / rays)) : 0.f;
    // Saturates, since a larger count would wrap around in 16 bits.
    e.rays = static_cast<std::uint16_t>(std::min<long>(rays, 65535));
    view.tiePoints.push_back(e);
  }
  for (size_t i = 0; i < view.images.size(); ++i) {
    pg::BundleViewImage& e = view.images[i];
    // A depth of 200 over a focal length of 1000 px gives 0.2 per pixel. Without a focal length or
    // any ray the GSD is 0.
    e.gsd = e.fxPx > 0 && !depths[i].empty() ? UpperMedian(depths[i]) / e.fxPx : 0;
  }
  for (const GroundPoint& g : run.groundPoints) {
    pg::BundleViewGroundPoint e;
    e.name = g.name;
    e.checkPoint = g.isCheck;
    e.position = {g.surveyed[0], g.surveyed[1], g.surveyed[2]};
    e.sigmaPrior = {g.sigma[0], g.sigma[1], g.sigma[2]};
    e.estimated = g.solved;
    e.residual = {g.residual[0], g.residual[1], g.residual[2]};
    e.rmsPx = g.imageRmsPx;
    for (const TrackObservation& m : g.measurements)
      if (m.imageIndex >= 0 && m.imageIndex < static_cast<int>(run.images.size()) && run.images[m.imageIndex].oriented)
        ++e.imageCount;
    view.groundPoints.push_back(e);
  }
  return view;
}

}  // namespace lumetra::at
