// The panel's background jobs as the user-interface thread sees them, and the
// first fit of the view: it waits (at most 15 s from the block load for the
// ground and the parallax, 60 s for the navigation surface) so that the mark
// starts near the ground.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/foundation/log.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/stereo_pair.h"

namespace lumetra {

// Takes over the results of background jobs once their done flags are set and turns them into the
// first placement of the view. FitView adopts the parallax estimate, holds back while IsLoading
// reports a wait, then passes ReferenceHeight to the geometry; a later call can still bring the
// mark onto a surface that came in after the fit. Heights are tried in order: surface, known
// parallax, ground estimate, unconfirmed parallax, zero. RequestFit clears viewFitted, which makes
// the next FitView start over.
void ImageStereoPanel::TakeFirstPairOpen() {
  if (!firstPairJob || !firstPairJob->done.load()) return;
  const std::shared_ptr<imagestereo::FirstPairOpen> job = std::move(firstPairJob);
  firstPairJob.reset();
  // The member is already empty here, so without a block or pairs the finished result is dropped
  // and not tried again.
  if (!block || pairs.empty()) return;
  imagestereo::TileCache& cache = Cache();
  for (const auto& source : job->sources) {
    if (source && cache.FindSource(source->Path()) < 0) {
      cacheSources_.push_back(source);
      cache.AddSource(source);
    }
  }
  // Positions are sorted, not the pairs, because ChangePair takes an index into the unsorted list.
  // Equal scores keep their list order: scores 0.4, 0.9, 0.9 are tried as 1, 2, 0.
  std::vector<int> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return pairs[static_cast<size_t>(a)].score > pairs[static_cast<size_t>(b)].score;
  });
  for (const int position : order) {
    if (ChangePair(position)) break;
  }
}

ImageStereoPanel::GroundAnswer ImageStereoPanel::EstimatedGround() const {
  if (groundJob && groundJob->done.load()) return {groundJob->ground, groundJob->valid, true};
  return {};
}

std::optional<std::pair<double, double>> ImageStereoPanel::GroundRange() const {
  if (groundJob && groundJob->done.load() && groundJob->valid) return std::pair{groundJob->min, groundJob->max};
  return std::nullopt;
}

std::optional<double> ImageStereoPanel::NavigationHeight() const {
  if (GeometrySetUp()) return geometry.MarkHeight();
  const GroundAnswer g = EstimatedGround();
  if (g.done && g.valid) return g.ground;
  return std::nullopt;
}

void ImageStereoPanel::SetSurface(std::shared_ptr<const NavigationSurface> newSurface) {
  surface = std::move(newSurface);
}

bool ImageStereoPanel::IsLoading() const {
  if (!currentPair || viewFitted || currentPair->IsSatellite()) return false;
  const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - blockLoadTime).count();
  const bool jobsRunning = (groundJob && !groundJob->done.load()) || (parallaxJob && !parallaxJob->done.load());
  if (jobsRunning && d < 15) return true;
  // Reached also when the 15 s for the jobs have run out: at 20 s, with no surface and groundKnown
  // false, the answer is still true through the 60 s limit.
  return !surface && (surfaceJobRunning || (!groundKnown && d < 60));
}

std::optional<double> ImageStereoPanel::BasePairHeight(double parallax) const {
  if (!basePair) return std::nullopt;
  const pg::EpipolarRect& r = basePair->eyeBounds[0];
  const pg::Vec2 c{(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2};
  const std::optional<pg::Vec3> p = basePair->ModelPoint(c, c.x - parallax);
  if (!p) return std::nullopt;
  return p->z;
}

double ImageStereoPanel::ReferenceHeight() const {
  const GroundAnswer g = EstimatedGround();
  if (surface && surface->heightAt && currentPair && !currentPair->IsSatellite()) {
    const double h0 = g.done && g.valid ? g.ground : surface->groundZ;
    // The provisional height h0 only serves to find where the model lies in plan. The height
    // returned comes from the surface at the mean of the area's vertices.
    const pg::Polygon area = currentPair->ModelArea(h0, 0.1);
    if (area.size() >= 3) {
      pg::Vec2 mean;
      for (const pg::Vec2& v : area) mean = mean + v;
      mean = (1.0 / static_cast<double>(area.size())) * mean;
      if (const std::optional<double> h = surface->heightAt(mean.x, mean.y)) return *h;
    }
  }
  if (parallaxKnown) {
    if (const std::optional<double> h = BasePairHeight(xParallax)) return *h;
  }
  if (g.done && g.valid) return g.ground;
  if (const std::optional<double> h = BasePairHeight(xParallax)) return *h;
  return 0;
}

void ImageStereoPanel::RequestFit() {
  heldMagnification = 0;
  viewFitted = false;
  operatorPlaced = false;
}

bool ImageStereoPanel::FitView(int width, int height) {
  if (!currentPair || width <= 0 || height <= 0) return false;
  if (parallaxJob && parallaxJob->done.load()) {
    const std::shared_ptr<imagestereo::ParallaxEstimate> job = std::move(parallaxJob);
    parallaxJob.reset();
    if (job->valid && !parallaxKnown) {
      xParallax = job->parallax;
      parallaxKnown = true;
      // Zero matches no width of 200 or more, so a view that was already fitted is fitted again
      // with the measured parallax, unless the operator has placed the mark.
      lastFitWidth = 0;
      LogInfo("[image-stereo] x-parallax from the images: %.1f px", xParallax);
    }
  }
  const pg::StereoPair& pair = *currentPair;
  if (!viewFitted && !pair.IsSatellite() && IsLoading()) return false;
  if (width >= 200 && height >= 200) {
    bool fit = true;
    if (!viewFitted) {
      const GroundAnswer g = EstimatedGround();
      if (g.done && !g.valid && !parallaxKnown) {
        LogInfo("[image-stereo] the ground could not be measured on the images: the stereo starts at the flight plan's elevation");
      }
    } else if (operatorPlaced || (width == lastFitWidth && height == lastFitHeight)) {
      fit = false;
    }
    if (fit) {
      std::optional<pg::Vec3> initial;
      if (!pair.IsSatellite() && !pair.planNavigation && parallaxKnown && basePair) {
        const pg::EpipolarRect& r = basePair->eyeBounds[0];
        const pg::Vec2 c{(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2};
        initial = basePair->ModelPoint(c, c.x - xParallax);
      }
      geometry.FitPair(currentPair.get(), width, height, ReferenceHeight(), initial);
      viewFitted = true;
      heldMagnification = 0;
      scaleTarget = 0;
      lastFitWidth = width;
      lastFitHeight = height;
      const std::optional<pg::Vec3> cursor = geometry.CursorWorldPoint();
      // The last term tests whether the surface has a height at the cursor, not its value, so a
      // height of 0.0 still counts as on the surface.
      cursorOnSurface = surface && surface->heightAt && cursor && surface->heightAt(cursor->x, cursor->y);
      lastFitMarkHeight = geometry.MarkHeight();
      if (cursor) {
        LogInfo("[image-stereo] view fitted %dx%d, zoom %.3f, cursor %.3f %.3f %.3f (%s)", width, height,
                geometry.Magnification(), cursor->x, cursor->y, cursor->z,
                cursorOnSurface ? "on the navigation surface"
                : parallaxKnown ? "the pair's measured parallax"
                                : "the block's ground");
      }
    }
  }
  if (!viewFitted) return false;
  if (!cursorOnSurface && surface && surface->heightAt && !pair.IsSatellite() && pair.planNavigation) {
    if (const std::optional<pg::Vec3> cursor = geometry.CursorWorldPoint()) {
      if (const std::optional<double> h = surface->heightAt(cursor->x, cursor->y)) {
        // Set before the test below, so a late surface is offered once, even when the mark is then
        // left where it is.
        cursorOnSurface = true;
        const double before = geometry.MarkHeight();
        // The mark is moved only if nobody has touched its height since the fit: fitted at 100.00
        // and still there, it goes to a surface at 97.50; raised to 101.00, it stays.
        if (!cursorRemembered && std::abs(before - lastFitMarkHeight) <= 1e-6) {
          geometry.SetMarkHeight(*h);
          lastFitMarkHeight = *h;
          LogInfo("[image-stereo] the navigation surface arrived: the cursor from %.2f to %.2f m", before, *h);
        }
      }
    }
  }
  if (geometry.viewportWidth != width || geometry.viewportHeight != height) geometry.Resize(width, height);
  return true;
}

}  // namespace lumetra
