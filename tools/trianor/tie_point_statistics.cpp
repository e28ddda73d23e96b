/*
 * Projects track positions into the oriented images and compares them with the observed pixels, to
 * estimate the noise and to drop outliers; separately, it picks a subset of tracks by image
 * coverage alone. The residual passes run over the tracks in parallel, each run writing only to
 * its own slots or list, so the thread count does not alter the results. RemoveOutlierObservations
 * first has ComputeObservationResiduals fill the residuals for all tracks and only then edits
 * them, because the slots follow the observation lists as they stood.
 */
#include "tools/trianor/tie_point_statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "base/parallel_for.h"

namespace lumetra::at {

namespace {

// Tracks per piece of work: about a thousand projections.
constexpr std::size_t kTracksPerRun = 256;

// Must hold before Residual is called, which indexes images and cameras unchecked. The range test
// comes first so that images[i] is not read out of bounds.
bool OrientedImage(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, int i) {
  return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented && images[i].cameraIndex >= 0 &&
         images[i].cameraIndex < static_cast<int>(cameras.size());
}

// Empty when the position does not project. A projection at u = 101.5 for an observation at x =
// 100 gives +1.5.
std::optional<Pixel> Residual(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                              const Track& track, const TrackObservation& o) {
  const AtImage& image = images[o.imageIndex];
  const Pixel observed{o.x, o.y};
  const auto p = ProjectPoint(cameras[image.cameraIndex], image, track.position, &observed);
  if (!p) return std::nullopt;
  return Pixel{p->u - o.x, p->v - o.y};
}

}  // namespace

std::vector<std::uint8_t> SelectTiePoints(const std::vector<AtImage>& images, const std::vector<Track>& tracks,
                                          int perImage) {
  std::vector<std::uint8_t> taken(tracks.size(), 0);
  std::vector<int> seen(tracks.size(), 0);
  // Asks for no camera, unlike OrientedImage, since nothing is projected here.
  auto oriented = [&](int i) { return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented; };
  std::vector<int> candidates;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].valid) continue;
    for (const TrackObservation& o : tracks[t].observations) seen[t] += oriented(o.imageIndex);
    if (seen[t] >= 2) candidates.push_back(static_cast<int>(t));
  }
  // The stable sort leaves tracks with equal counts in their input order, which makes the
  // selection repeatable.
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) { return seen[a] > seen[b]; });
  std::vector<int> count(images.size(), 0);
  for (const int t : candidates) {
    // One image still short of tracks is enough, so perImage is not a cap: with perImage 1 and
    // counts {1, 0}, a track seen in both images is taken and the counts become {2, 1}.
    bool wanted = false;
    for (const TrackObservation& o : tracks[t].observations)
      wanted = wanted || (oriented(o.imageIndex) && count[o.imageIndex] < perImage);
    if (!wanted) continue;
    taken[t] = 1;
    for (const TrackObservation& o : tracks[t].observations)
      if (o.imageIndex >= 0 && o.imageIndex < static_cast<int>(images.size())) ++count[o.imageIndex];
  }
  return taken;
}

ObservationResiduals ComputeObservationResiduals(const std::vector<AtImage>& images,
                                                 const std::vector<AtCamera>& cameras,
                                                 const std::vector<Track>& tracks, int threads) {
  ObservationResiduals out;
  out.first.resize(tracks.size() + 1);
  std::size_t total = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    // Tracks with 3, 0 and 2 observations give first = {0, 3, 3, 5}. Invalid tracks get slots too,
    // and fixing the offsets beforehand lets the runs write without locking.
    out.first[t] = total;
    total += tracks[t].observations.size();
  }
  out.first[tracks.size()] = total;
  out.residuals.resize(total);
  // Clamping at 0 keeps a negative count from turning into a huge unsigned one.
  base::ParallelForRuns(tracks.size(), base::ResolveThreadCount(static_cast<unsigned>(std::max(0, threads))),
                        kTracksPerRun, [&](std::size_t begin, std::size_t end, unsigned) {
                          for (std::size_t t = begin; t < end; ++t) {
                            if (!tracks[t].valid) continue;
                            std::optional<Pixel>* r = out.residuals.data() + out.first[t];
                            for (const TrackObservation& o : tracks[t].observations) {
                              if (OrientedImage(images, cameras, o.imageIndex)) *r = Residual(images, cameras, tracks[t], o);
                              // Advances for skipped observations as well, so that slot and
                              // observation stay in step.
                              ++r;
                            }
                          }
                        });
  return out;
}

double RobustResidualSigma(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                           const std::vector<Track>& tracks, int threads) {
  // Integer division keeps every track below 400000; a million tracks give a stride of 5 and
  // 200000 samples.
  const std::size_t stride = std::max<std::size_t>(1, tracks.size() / 200000);
  // Every stride-th track, each run of them into its own list; the median is
  // the same value whatever the order of the lists.
  const std::size_t taken = (tracks.size() + stride - 1) / stride;
  const std::size_t runs = (taken + kTracksPerRun - 1) / kTracksPerRun;
  std::vector<std::vector<double>> parts(runs);
  base::ParallelForRuns(taken, base::ResolveThreadCount(static_cast<unsigned>(std::max(0, threads))), kTracksPerRun,
                        [&](std::size_t begin, std::size_t end, unsigned) {
                          // Relies on runs starting at multiples of kTracksPerRun: 600 sampled
                          // tracks start at 0, 256 and 512 and fill lists 0, 1 and 2.
                          std::vector<double>& values = parts[begin / kTracksPerRun];
                          for (std::size_t k = begin; k < end; ++k) {
                            const Track& track = tracks[k * stride];
                            if (!track.valid) continue;
                            for (const TrackObservation& o : track.observations) {
                              if (!OrientedImage(images, cameras, o.imageIndex)) continue;
                              const auto r = Residual(images, cameras, track, o);
                              if (!r) continue;
                              values.push_back(std::fabs(r->u));
                              values.push_back(std::fabs(r->v));
                            }
                          }
                        });
  std::vector<double> values;
  for (const std::vector<double>& part : parts) values.insert(values.end(), part.begin(), part.end());
  if (values.empty()) return 0;
  // For an even number of values this is the upper of the two middle ones, index 2 of 4, not their
  // mean.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  // The factor turns a median absolute deviation into a standard deviation for normally
  // distributed errors. Deviations are taken from zero, so a shift common to all observations
  // raises the result.
  return 1.4826 * *middle;
}

int RemoveOutlierObservations(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                              std::vector<Track>& tracks, double thresholdPx, int threads) {
  const ObservationResiduals found = ComputeObservationResiduals(images, cameras, tracks, threads);
  int removed = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    Track& track = tracks[t];
    if (!track.valid) continue;
    std::vector<TrackObservation> kept;
    int inOriented = 0;
    const std::optional<Pixel>* r = found.residuals.data() + found.first[t];
    for (const TrackObservation& o : track.observations) {
      // Taken before any branch, so the pointer moves once per observation, including those kept
      // without a test.
      const std::optional<Pixel>& residual = *r++;
      if (!OrientedImage(images, cameras, o.imageIndex)) {
        kept.push_back(o);
        continue;
      }
      // Tests the length of the residual, not its components: (3, 4) counts as 5 and stays at a
      // threshold of 5.
      if (residual && std::hypot(residual->u, residual->v) <= thresholdPx) {
        kept.push_back(o);
        ++inOriented;
      } else {
        ++removed;
      }
    }
    track.observations = std::move(kept);
    // Observations in images not oriented do not count: a track left with one oriented and one
    // unoriented image becomes invalid. It stays in the vector, so the indices of other tracks
    // hold.
    if (track.observations.empty() || inOriented < 2) track.valid = false;
  }
  return removed;
}

}  // namespace lumetra::at
