#include "tools/trianor/tie_point_statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "tools/trianor/camera_model.h"

namespace lumetra::at {

namespace {

bool OrientedImage(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras, int i) {
  return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented && images[i].cameraIndex >= 0 &&
         images[i].cameraIndex < static_cast<int>(cameras.size());
}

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
  auto oriented = [&](int i) { return i >= 0 && i < static_cast<int>(images.size()) && images[i].oriented; };
  std::vector<int> candidates;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].valid) continue;
    for (const TrackObservation& o : tracks[t].observations) seen[t] += oriented(o.imageIndex);
    if (seen[t] >= 2) candidates.push_back(static_cast<int>(t));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) { return seen[a] > seen[b]; });
  std::vector<int> count(images.size(), 0);
  for (const int t : candidates) {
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

double RobustResidualSigma(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                           const std::vector<Track>& tracks) {
  const std::size_t stride = std::max<std::size_t>(1, tracks.size() / 200000);
  std::vector<double> values;
  for (std::size_t t = 0; t < tracks.size(); t += stride) {
    if (!tracks[t].valid) continue;
    for (const TrackObservation& o : tracks[t].observations) {
      if (!OrientedImage(images, cameras, o.imageIndex)) continue;
      const auto r = Residual(images, cameras, tracks[t], o);
      if (!r) continue;
      values.push_back(std::fabs(r->u));
      values.push_back(std::fabs(r->v));
    }
  }
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return 1.4826 * *middle;
}

int RemoveOutlierObservations(const std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                              std::vector<Track>& tracks, double thresholdPx) {
  int removed = 0;
  for (Track& track : tracks) {
    if (!track.valid) continue;
    std::vector<TrackObservation> kept;
    int inOriented = 0;
    for (const TrackObservation& o : track.observations) {
      if (!OrientedImage(images, cameras, o.imageIndex)) {
        kept.push_back(o);
        continue;
      }
      const auto r = Residual(images, cameras, track, o);
      if (r && std::hypot(r->u, r->v) <= thresholdPx) {
        kept.push_back(o);
        ++inOriented;
      } else {
        ++removed;
      }
    }
    track.observations = std::move(kept);
    if (track.observations.empty() || inOriented < 2) track.valid = false;
  }
  return removed;
}

}  // namespace lumetra::at
