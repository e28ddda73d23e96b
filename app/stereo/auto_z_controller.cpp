/*
 * Measures the height under the stereo mark on a worker thread and hands it to the mark. Update
 * samples the mark, collects finished outcomes and, in continuous mode, posts requests.
 * RequestMeasure copies what the worker needs into a single pending slot, RunMeasure works it off
 * and queues an outcome, and CollectResults turns an outcome that still fits the mark into a
 * parallax for Apply. The mutex guards the slot, the queue and the busy and stop flags. The
 * generation counter makes outcomes of cancelled requests stale.
 */
#include "app/stereo/auto_z_controller.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/log.h"
#include "app/foundation/overlay_renderer.h"
#include "app/foundation/translate.h"
#include "app/stereo/image_stereo_panel.h"
#include "pg/epipolar_sampler.h"
#include "pg/frame_camera.h"
#include "pg/multi_view_height.h"
#include "pg/pair_height.h"
#include "pg/partner_images.h"
#include "pg/rpc_model.h"
#include "pg/rpc_sensor.h"

namespace lumetra {

using imagestereo::HeightMatchReason;
using imagestereo::HeightMatchResult;

namespace {

// When a ninth outcome arrives the oldest is dropped, so the queue stays bounded even if nobody
// collects.
constexpr size_t kMaxQueuedResults = 8;
// Opened images kept for reuse; one more pushes out the image unused for longest.
constexpr size_t kMaxSamplers = 10;
constexpr double kIndicatorSeconds = 1.5;

const char* TriggerWord(int trigger) {
  return trigger == 0 ? "continuous" : trigger == 1 ? "request" : "click";
}

double Distance(pg::Vec2 a, pg::Vec2 b) { return pg::Length(a - b); }

// The index must be valid in the block. An image without a camera gets a default-constructed one
// with its own pose.
pg::StereoEye EyeOf(const pg::PhotoBlock& block, int image) {
  const pg::FrameCamera* camera = block.CameraOf(image);
  return {camera ? pg::IdealCamera(*camera) : pg::FrameCamera{}, block.images[static_cast<size_t>(image)].pose};
}

}  // namespace

// Numbers without a case, 0 and 7 among them, give the read-failed text.
const char* AutoZReasonKey(int reason) {
  switch (reason) {
    case 1:
      return "lmtr.autoz.reason.outside";
    case 2:
      return "lmtr.autoz.reason.low_texture";
    case 3:
      return "lmtr.autoz.reason.low_correlation";
    case 4:
      return "lmtr.autoz.reason.ambiguous";
    case 5:
      return "lmtr.autoz.reason.left_right";
    case 6:
      return "lmtr.autoz.reason.range_limit";
    case 8:
      return "lmtr.autoz.reason.few_views";
    default:
      return "lmtr.autoz.reason.read_failed";
  }
}

// Gathers what a measurement needs to know about the mark. The sample borrows the pair and the
// block from the panel by pointer, so use it before the panel changes them. Early returns leave
// before valid is set at the end.
AutoZMarkSample SampleAutoZMark(const ImageStereoPanel& panel) {
  AutoZMarkSample s;
  if (!panel.currentPair) return s;
  // Measurements run along the base: the shown pair may be turned to the
  // screen, its base-aligned twin has the parallax along x.
  const pg::StereoPair& pair = panel.basePair ? *panel.basePair : *panel.currentPair;
  const std::optional<pg::Vec3> w = panel.geometry.CursorWorldPoint();
  if (!w) return s;
  const std::optional<pg::Vec2> p = pair.ProjectGround(0, *w);
  const pg::Vec2 axis = panel.geometry.PlanAxis();
  const double step = panel.geometry.metresPerPixel;
  // A second ground point one metresPerPixel further along the plan axis tells how many image
  // pixels such a step covers. The thresholds for "the mark has moved" are built on this length.
  const std::optional<pg::Vec2> q = pair.ProjectGround(0, {w->x + step * axis.x, w->y + step * axis.y, w->z});
  if (!p || !q) return s;
  s.point = *p;
  s.pixelStep = Distance(*p, *q);
  // Written as a negation so that a NaN length ends up as 1 too, not only zero.
  if (!(s.pixelStep > 0)) s.pixelStep = 1;
  s.pair = &pair;
  s.pairRevision = panel.pairRevision;
  s.leftPath = panel.EyeStereoPath(0);
  s.rightPath = panel.EyeStereoPath(1);
  s.z = panel.geometry.MarkHeight();
  // Height of the two projection centres' mean above the mark.
  const double flying = (pair.eyes[0].pose.center.z + pair.eyes[1].pose.center.z) / 2 - s.z;
  const ImageStereoPanel::GroundAnswer ground = panel.EstimatedGround();
  double span = 0;
  if (ground.done && ground.valid) {
    if (const auto range = panel.GroundRange()) span = range->second - range->first;
  }
  // The search reaches at least 3 % of the flying height to each side: 1500 m gives 45 m, unless
  // the ground's known span is larger.
  s.halfRange = std::max(span, flying > 0 ? 0.03 * flying : 0.0);
  if (pair.IsSatellite()) {
    // The flying height is no measure for satellite images, so the sensor model's height scale is
    // taken, held between 50 and 500 m. Without a sensor the scale is 0 and the range becomes 50
    // m.
    const double scale = pair.sensors[0] ? pair.sensors[0]->Model().heightScale : 0;
    s.halfRange = std::max(span, std::clamp(scale, 50.0, 500.0));
  }
  if (panel.surface && panel.surface->heightAt) {
    if (const std::optional<double> zs = panel.surface->heightAt(w->x, w->y)) {
      double relief = 0;
      if (panel.surface->localRelief) relief = panel.surface->localRelief(w->x, w->y).value_or(0);
      // The bounds enclose both the surface and the mark. With the surface at 100, a relief of 4
      // and the mark at 105, v is 12 and the range runs from min(102, 88) = 88 to max(108, 112) =
      // 112.
      const double v = std::max(3.0, 3 * relief);
      s.zLow = std::min(s.z - 3, *zs - v);
      s.zHigh = std::max(s.z + 3, *zs + v);
      s.bounded = true;
    }
  }
  // Further images can help only where the block is known, the flight is at least 150 m above the
  // mark and the sensor is not a satellite's. Without these, block stays unset and RequestMeasure
  // adds no extra views.
  if (panel.block && flying >= 150 && !pair.IsSatellite()) {
    const int left = panel.EyeImage(0), right = panel.EyeImage(1);
    if (left >= 0 && right >= 0) {
      s.block = &*panel.block;
      s.referenceImage = left;
      s.otherImage = right;
    }
  }
  s.valid = !s.leftPath.empty() && !s.rightPath.empty() && s.halfRange > 0;
  return s;
}

AutoZController::AutoZController() : clockOrigin_(std::chrono::steady_clock::now()) {}

AutoZController::~AutoZController() {
  {
    // The flag changes under the lock: set between the worker's check and its wait, it would
    // otherwise miss the wake-up and Join would hang.
    std::lock_guard<std::mutex> lock(mutex_);
    stopFlag_ = true;
    pending_.reset();
  }
  workCondition_.notify_all();
  if (worker_.Running()) worker_.Join();
  cloudHeight = nullptr;
}

double AutoZController::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - clockOrigin_).count();
}

// Ends the worker but leaves the controller usable: the stop flag is cleared again, so the next
// request starts a new thread. Join waits for a measurement under way, since the worker looks at
// the flag between measurements.
void AutoZController::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopFlag_ = true;
    pending_.reset();
  }
  workCondition_.notify_all();
  if (worker_.Running()) worker_.Join();
  // Cleared after the join, because the worker may still have queued its last outcome.
  std::lock_guard<std::mutex> lock(mutex_);
  stopFlag_ = false;
  results_.clear();
  busy_ = false;
}

// A change of mode cancels outstanding work and forgets the last result, so that neither status
// nor indicator shows a height of the former mode. Changing the click option alone keeps both.
void AutoZController::SetMode(int newMode, bool newAtClick) {
  if (newMode != mode) {
    LogInfo("[autoz] mode %s", newMode == kOff ? "off" : newMode == kOnRequest ? "on request" : "continuous");
    CancelPending();
    suspended = false;
    tracking_.measuredSinceStop = false;
    lastResult = {};
    cloudZ = 0;
  }
  if (newAtClick != atClick) LogInfo("[autoz] measure at click %s", newAtClick ? "on" : "off");
  mode = newMode;
  atClick = newAtClick;
}

void AutoZController::SetMultiViewRescue(bool on) {
  if (on != multiViewRescue) LogInfo("[autoz] multi-view rescue (aerial flights) %s", on ? "on" : "off");
  multiViewRescue = on;
}

// A measurement already running is not interrupted. Its outcome carries the old generation number,
// and CollectResults drops it.
void AutoZController::CancelPending() {
  ++generation;
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.reset();
}

// The disparity is left x minus right x: at left x 2000 a disparity of 12.5 looks for the right
// ray at 1987.5. If the two rays give no ground point, the mark stays as it was.
void AutoZController::Apply(ImageStereoPanel& panel, const AutoZMarkSample& sample, double disparity) {
  if (!sample.valid || !sample.pair) return;
  const std::optional<pg::Vec3> world =
      imagestereo::IntersectParallax(*sample.pair, sample.point, sample.point.x - disparity);
  if (!world) return;
  // The mark takes the measured height where it is: its plan point under the
  // cursor stays, as the point a click then puts in keeps it.
  panel.geometry.SetMarkHeight(world->z);
  panel.parallaxKnown = true;
  panel.operatorPlaced = true;
  panel.RememberCursorPoint();
  // The plan point is kept while the height changes, so the mark's pixel in the left image shifts.
  // MeasuredAt compares with this new pixel, not with the one the request was made for.
  if (const std::optional<pg::Vec3> mark = panel.geometry.CursorWorldPoint()) {
    if (const std::optional<pg::Vec2> pixel = sample.pair->ProjectGround(0, *mark)) lastResult.markPixel = *pixel;
  }
}

void AutoZController::Update(ImageStereoPanel& panel, bool heightSetByHand) {
  // Switched off, the frame goes on only while something is still pending, running or queued, so
  // that late outcomes are taken out and dropped as stale.
  if (mode == kOff) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_ && !busy_ && results_.empty()) {
      tracking_.valid = false;
      return;
    }
  }
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  std::optional<double> disparity;
  Track(sample, heightSetByHand, disparity);
  if (disparity && sample.valid) Apply(panel, sample, *disparity);
}

// Order matters here: a height set by hand cancels first, so an outcome collected just after it is
// already stale and cannot overwrite the operator's value. New requests come last, for the mark as
// it stands now.
void AutoZController::Track(const AutoZMarkSample& sample, bool heightSetByHand, std::optional<double>& disparity) {
  const double now = Now();
  if (heightSetByHand && sample.valid) {
    if (!suspended && mode != kOff) LogInfo("[autoz] suspended: elevation set by hand");
    CancelPending();
    suspended = true;
    suspendedPoint_ = sample.point;
    suspendedRevision_ = sample.pairRevision;
  }
  disparity = CollectResults(sample, now);
  if (!sample.valid) {
    tracking_.valid = false;
    return;
  }
  // Half a step, but no less than 0.3 pixels: a step of 0.4 gives 0.3, a step of 2 gives 1.
  // Smaller shifts count as standing still, measured from the last accepted place, so a slow drift
  // adds up until it counts.
  const double moveLimit = std::max(0.5 * sample.pixelStep, 0.3);
  if (!tracking_.valid || tracking_.pairRevision != sample.pairRevision ||
      Distance(sample.point, tracking_.point) > moveLimit) {
    tracking_.valid = true;
    tracking_.point = sample.point;
    tracking_.pairRevision = sample.pairRevision;
    tracking_.lastMoveTime = now;
    tracking_.measuredSinceStop = false;
  }
  // After a height set by hand, automatic measuring stays quiet until the mark is more than four
  // steps away or the pair changes.
  if (suspended && (sample.pairRevision != suspendedRevision_ ||
                    Distance(sample.point, suspendedPoint_) > 4 * sample.pixelStep)) {
    suspended = false;
    tracking_.measuredSinceStop = false;
    LogInfo("[autoz] resumed: the mark moved");
  }
  if (mode != kContinuous || suspended) return;
  // A mark at rest for 0.15 s gets one closing measurement, left out if the last request was
  // already made at this place in the same generation and pair. While it moves, requests go out at
  // most every 0.25 s.
  if (now - tracking_.lastMoveTime >= 0.15) {
    if (!tracking_.measuredSinceStop) {
      if (lastRequest_.generation != generation || lastRequest_.pairRevision != sample.pairRevision ||
          Distance(lastRequest_.point, sample.point) > moveLimit) {
        RequestMeasure(sample, 0);
        tracking_.lastContinuousTime = now;
      }
      tracking_.measuredSinceStop = true;
    }
  } else if (now - tracking_.lastContinuousTime >= 0.25) {
    RequestMeasure(sample, 0);
    tracking_.lastContinuousTime = now;
  }
}

// Accepts a request on the calling thread. The number is drawn after the checks, so an unchanged
// nextRequestId tells MeasureAtClick that the request was refused.
void AutoZController::RequestMeasure(const AutoZMarkSample& sample, int trigger) {
  if (!sample.valid || !sample.pair || sample.leftPath.empty() || sample.rightPath.empty() || !(sample.halfRange > 0)) {
    return;
  }
  AutoZRequest r;
  r.id = nextRequestId++;
  r.generation = generation;
  r.trigger = trigger;
  // A copy, because the worker goes on with it after the panel may have changed its pair.
  r.pair = *sample.pair;
  r.pairRevision = sample.pairRevision;
  r.leftPath = sample.leftPath;
  r.rightPath = sample.rightPath;
  r.point = sample.point;
  r.z = sample.z;
  r.options.useLsm = true;
  r.options.lsmRescue = lsmRescue;
  r.options.zMin = sample.bounded ? sample.zLow : sample.z - sample.halfRange;
  r.options.zMax = sample.bounded ? sample.zHigh : sample.z + sample.halfRange;
  // A known cloud height may narrow the search, never widen it. The mark at 105 and the cloud at
  // 100 give 97 to 108, which is taken if the range so far is wider than 11 m.
  if (cloudHeight) {
    if (const auto g = sample.pair->ImageToGround(0, sample.point, sample.z)) {
      if (const std::optional<double> zc = cloudHeight(g->x, g->y)) {
        const double lo = std::min(sample.z, *zc) - 3, hi = std::max(sample.z, *zc) + 3;
        if (hi - lo < r.options.zMax - r.options.zMin) {
          r.options.zMin = lo;
          r.options.zMax = hi;
        }
      }
    }
  }
  // The partner images are chosen here, on the calling thread, and copied as poses and paths, so
  // the worker never touches the block. The ray has to meet the ground at both ends of the search
  // range and at the mark's height.
  if (multiViewRescue && sample.block && sample.referenceImage >= 0 && sample.otherImage >= 0) {
    const auto low = sample.pair->ImageToGround(0, sample.point, r.options.zMin);
    const auto high = sample.pair->ImageToGround(0, sample.point, r.options.zMax);
    const auto mid = sample.pair->ImageToGround(0, sample.point, sample.z);
    if (low && high && mid) {
      pg::PartnerOptions limits;  // 6 images, |cos| > 0.7, 5 % border, base 0.05..1, scale 1.25, 35 degrees
      const pg::PartnerChoice choice =
          pg::ChoosePartnerImages(*sample.block, sample.referenceImage, *mid, sample.otherImage, true, limits);
      r.reference = EyeOf(*sample.block, sample.referenceImage);
      r.otherImage = sample.otherImage;
      for (const int position : choice.chosen) {
        const int image = choice.candidates[static_cast<size_t>(position)].image;
        // The eye already in the pair is the first view in RunMeasure and must not be counted
        // twice.
        if (image == sample.otherImage) continue;
        r.extraViews.push_back({EyeOf(*sample.block, image), sample.block->images[static_cast<size_t>(image)].stereoPath,
                                image});
      }
    }
  }
  lastRequest_ = {sample.point, sample.pairRevision, generation};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The slot holds one request: a newer one replaces a request the worker has not taken yet, so
    // measuring does not lag behind the mark.
    pending_ = std::move(r);
    // The thread starts with the first request. It may run at once, but waits in RunMeasure until
    // the lock held here is released.
    if (!worker_.Running()) {
      const lumetra::base::Status started = worker_.Start("auto z", [this] { RunMeasure(); });
      if (started) {
        refusalLogged_ = false;
      } else {
        // No measure this time: the mark keeps its height, the next request tries again.
        pending_.reset();
        if (!refusalLogged_) LogThreadRefused("autoz", "the automatic elevation's measuring", started.message());
        refusalLogged_ = true;
      }
    }
  }
  workCondition_.notify_all();
}

// Runs on the worker's thread, which is why samplers_ needs no lock. The tile count, at least 8,
// applies when the image is first opened; a cached sampler is returned as it is. Returns null if
// the image cannot be opened.
std::shared_ptr<imagestereo::EpipolarSampler> AutoZController::SamplerFor(const std::string& path, int tiles,
                                                                          std::string* error) {
  for (CachedSampler& c : samplers_) {
    if (c.path == path) {
      c.stamp = ++samplerUses_;
      return c.sampler;
    }
  }
  auto source = imagestereo::ImageTileSource::Open(path, error);
  if (!source) return nullptr;
  if (samplers_.size() >= kMaxSamplers) {
    // The smallest use stamp belongs to the image unused for longest. A sampler still held by the
    // running measurement lives on through its shared pointer.
    samplers_.erase(std::min_element(samplers_.begin(), samplers_.end(),
                                     [](const CachedSampler& a, const CachedSampler& b) { return a.stamp < b.stamp; }));
  }
  auto sampler = imagestereo::EpipolarSampler::Create(std::move(source), std::max(tiles, 8));
  samplers_.push_back({path, sampler, ++samplerUses_});
  return sampler;
}

// The worker's loop. It holds the lock while taking a request and while queuing the outcome, not
// while measuring, so the interface never waits for a correlation.
void AutoZController::RunMeasure() {
  for (;;) {
    AutoZRequest request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workCondition_.wait(lock, [this] { return pending_.has_value() || stopFlag_; });
      if (stopFlag_) break;
      request = std::move(*pending_);
      pending_.reset();
      busy_ = true;
    }
    HeightMatchResult result;
    AutoZMultiSummary multi;
    std::string error;
    const auto left = SamplerFor(request.leftPath, 96, &error);
    // Opened after the left one succeeded, so that the message keeps the reason of the first
    // failure.
    const auto right = left ? SamplerFor(request.rightPath, 96, &error) : nullptr;
    if (!left || !right || !request.pair) {
      LogError("autoz", "cannot read the images: %s", error.c_str());
    } else {
      result = imagestereo::MeasurePairHeight(*request.pair, *left, *right, request.point, request.options);
      // The further images are tried when the pair alone gave no height. Each extra view pairs the
      // reference image with one of them.
      if (!result.ok && !request.extraViews.empty()) {
        std::vector<pg::StereoPair> pairs;
        pairs.reserve(request.extraViews.size());
        std::vector<std::shared_ptr<imagestereo::EpipolarSampler>> keep;
        std::vector<int> images;
        std::vector<imagestereo::HeightView> views{{&*request.pair, left.get(), right.get(), request.otherImage}};
        for (const AutoZView& v : request.extraViews) {
          std::optional<pg::StereoPair> pair = imagestereo::BuildReferencePair(request.reference, v.eye);
          if (!pair) continue;
          // A partner that cannot be paired or opened is skipped without a message; the others may
          // still suffice.
          auto sampler = SamplerFor(v.path, 32, nullptr);
          if (!sampler) continue;
          pairs.push_back(std::move(*pair));
          keep.push_back(sampler);
          images.push_back(v.image);
        }
        // The views point into pairs, so they are built once that vector no longer grows.
        for (size_t k = 0; k < pairs.size(); ++k) views.push_back({&pairs[k], left.get(), keep[k].get(), images[k]});
        if (views.size() >= 2) {
          imagestereo::MultiViewParams params;
          // Copies the shared search options and leaves the multi-view ones at their defaults.
          static_cast<imagestereo::HeightMatchParams&>(params) = request.options;
          const imagestereo::MultiViewResult m = imagestereo::MeasureMultiViewHeight(views, request.point, params);
          multi.attempted = !m.singlePairFallback;
          multi.multiReason = static_cast<int>(m.reason);
          // All views share the reference image: three usable views mean four images.
          multi.imagesUsed = m.usableViews + 1;
          multi.supporting = m.supportingViews;
          multi.spread = m.spreadPx * m.metresPerPixel;
          if (m.ok && multi.attempted) {
            // The reported time covers both attempts, the failed pair and the rescue.
            const double elapsed = result.elapsedMs;
            result = m;
            result.elapsedMs += elapsed;
            multi.rescued = true;
          }
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An outcome is queued even when the images could not be read, so a caller in WaitForResult
      // is woken early. The request is moved away here, after the views pointing into it are gone.
      results_.push_back({std::move(request), result, multi});
      while (results_.size() > kMaxQueuedResults) results_.pop_front();
      busy_ = false;
    }
    resultCondition_.notify_all();
  }
  samplers_.clear();
}

// Continuous outcomes are logged at most every half second; the skipped ones are counted and named
// in the next line. Outcomes of requests and clicks are always logged. A failed match shows matchZ
// in place of the height.
void AutoZController::LogResult(const AutoZOutcome& o, bool applied, const char* verdict, double now) {
  if (o.request.trigger == 0 && now - lastLogTime_ < 0.5) {
    ++notLogged_;
    return;
  }
  const HeightMatchResult& r = o.result;
  std::string multi;
  if (o.multi.attempted) {
    char text[160];
    std::snprintf(text, sizeof text, " [multi %s: %d images, %d supporting, spread %.3f m]",
                  o.multi.rescued ? "rescued" : imagestereo::HeightMatchReasonName(o.multi.multiReason),
                  o.multi.imagesUsed, o.multi.supporting, o.multi.spread);
    multi = text;
  }
  std::string skipped;
  if (notLogged_ > 0) skipped = " (+" + std::to_string(notLogged_) + " not logged)";
  LogInfo("[autoz] %s z %.3f -> %.3f %s ncc %.2f conf %.2f second %.2f width %.1f texture %.1f lr %.2f window %d "
          "levels %d %.1f ms%s: %s%s",
          TriggerWord(o.request.trigger), o.request.z, r.ok ? r.z : r.matchZ,
          imagestereo::HeightMatchReasonName(r.reason), r.ncc, r.confidence, r.second, r.width, r.texture, r.lr,
          r.window, r.levels, r.elapsedMs, multi.c_str(), applied ? "applied" : verdict, skipped.c_str());
  lastLogTime_ = now;
  notLogged_ = 0;
}

// Returns the parallax to apply, or nothing. If several outcomes fit the mark, the last usable one
// wins.
std::optional<double> AutoZController::CollectResults(const AutoZMarkSample& sample, double now) {
  std::deque<AutoZOutcome> outcomes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is emptied in one swap and worked through without the lock, which RequestMeasure
    // below takes itself; std::mutex cannot be locked twice by one thread.
    outcomes.swap(results_);
  }
  std::optional<double> kept;
  for (const AutoZOutcome& o : outcomes) {
    // An outcome counts only for the same generation and pair and within 1.5 steps of the mark, at
    // least one pixel. A step of 2 allows 3 pixels.
    const bool current = sample.valid && o.request.generation == generation &&
                         o.request.pairRevision == sample.pairRevision &&
                         Distance(o.request.point, sample.point) <= std::max(1.5 * sample.pixelStep, 1.0);
    if (!current) {
      LogResult(o, false, "stale, dropped", now);
      // A measurement asked for explicitly follows a mark that has moved on, up to three times per
      // request; MeasureNow sets the count back. A cancelled one is not repeated, because its
      // generation differs.
      if (o.request.trigger == 1 && o.request.generation == generation && sample.valid && reRequests < 3) {
        ++reRequests;
        RequestMeasure(sample, 1);
        LogInfo("[autoz] request measured again at the mark's new place (%d)", reRequests);
      }
      continue;
    }
    // Stored as not applied at first; the branches below change that when a height is really used.
    // The mark's pixel starts at the request's point until Apply replaces it.
    lastResult = {true, now, false, o.result, o.multi, kNoCloud, o.request.point, o.request.point,
                  o.request.pairRevision, o.request.generation};
    const pg::StereoPair& pair = *o.request.pair;
    if (o.result.ok) {
      if (cloudHeight) {
        if (const std::optional<double> zc = cloudHeight(o.result.ground.x, o.result.ground.y)) {
          const double h = (pair.eyes[0].pose.center.z + pair.eyes[1].pose.center.z) / 2 - o.result.z;
          double tolerance = 0.1;
          if (h > 0 && pair.focalPx > 0 && pair.baseLength > 0) {
            // The height that one pixel of parallax is worth: h = 1500 m, a focal length of 12000
            // pixels and a base of 900 m give about 0.21 m. Disagreement changes the status and
            // the colour, but the images' height is still applied.
            tolerance = std::max(0.1, h * h / (pair.focalPx * pair.baseLength));
          }
          const double dz = std::abs(*zc - o.result.z);
          lastResult.cloudState = dz <= tolerance ? kCloudAgrees : kCloudDisagrees;
          cloudZ = *zc;
          LogInfo("[autoz] cloud check: images %.3f, cloud %.3f, |dz| %.3f (tol %.3f): %s", o.result.z, *zc, dz,
                  tolerance, dz <= tolerance ? "agree" : "DISAGREE");
        }
      }
      std::optional<double> disparity;
      // The measured parallax belongs to the requested pixel. Once the mark is more than 0.05
      // pixels away, the height is kept and the parallax worked out anew for the present pixel.
      if (Distance(sample.point, o.request.point) <= 0.05) {
        disparity = o.result.parallax;
      } else {
        disparity = imagestereo::ParallaxAtHeight(*sample.pair, sample.point, o.result.z);
      }
      if (!disparity) {
        LogResult(o, false, "no parallax at the mark", now);
        continue;
      }
      kept = disparity;
      lastResult.applied = true;
      LogResult(o, true, "applied", now);
      continue;
    }
    // The images refused: the dense surface's height along the ray of the
    // mark's pixel, when a few rounds from the mark's height settle on it.
    bool fromCloud = false;
    if (cloudHeight && sample.valid && sample.pair) {
      double h = sample.z;
      // Each round moves along the ray to the height the surface gave in the round before. From
      // 105 the surface may answer 101, then 100.4, then 100.402: the last change is under 5 mm
      // and is taken. If six rounds do not settle, the mark keeps its height.
      for (int round = 0; round < 6; ++round) {
        const std::optional<pg::Vec3> g = sample.pair->ImageToGround(0, sample.point, h);
        if (!g) break;
        const std::optional<double> zc = cloudHeight(g->x, g->y);
        if (!zc) break;
        if (std::abs(*zc - h) < 0.005) {
          const std::optional<double> d = imagestereo::ParallaxAtHeight(*sample.pair, sample.point, *zc);
          if (!d) break;
          kept = d;
          // The result itself stays a refusal; cloudState tells the status and the drawing that a
          // height was applied all the same.
          lastResult.applied = true;
          lastResult.cloudState = kFromCloud;
          cloudZ = *zc;
          LogResult(o, false, "images refused: the cloud's elevation applied", now);
          LogInfo("[autoz] from the cloud: z %.3f", *zc);
          fromCloud = true;
          break;
        }
        h = *zc;
      }
    }
    if (!fromCloud) LogResult(o, false, "elevation kept", now);
  }
  return kept;
}

// An explicit request also ends a suspension, so the operator need not move the mark first.
void AutoZController::MeasureNow(ImageStereoPanel& panel) {
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  if (mode == kOff || !sample.valid) return;
  if (suspended) LogInfo("[autoz] resumed: measurement requested");
  suspended = false;
  reRequests = 0;
  RequestMeasure(sample, 1);
}

// Blocks the caller until the outcome is queued or the time is up; a negative time counts as zero.
// The outcome stays in the queue for CollectResults.
bool AutoZController::WaitForResult(std::uint64_t id, double timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(static_cast<long long>(std::max(timeoutMs, 0.0) * 1000));
  std::unique_lock<std::mutex> lock(mutex_);
  return resultCondition_.wait_until(lock, deadline, [&] {
    return std::any_of(results_.begin(), results_.end(), [&](const AutoZOutcome& o) { return o.request.id == id; });
  });
}

// Measures and applies within the click. False means the mark keeps its height and the caller goes
// on with that; a late outcome is still judged by the next Update.
bool AutoZController::MeasureAtClick(ImageStereoPanel& panel, double timeoutMs) {
  if (!atClick || mode == kOff) return false;
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  if (!sample.valid || suspended) return false;
  const std::uint64_t id = nextRequestId;
  RequestMeasure(sample, 2);
  if (nextRequestId == id) return false;
  if (!WaitForResult(id, timeoutMs)) {
    LogInfo("[autoz] click: no result within %.0f ms, the vertex takes the current elevation", timeoutMs);
    return false;
  }
  // Judged against the sample the request was made from, so the mark cannot seem to have moved
  // during the wait.
  const std::optional<double> disparity = CollectResults(sample, Now());
  if (!disparity) return false;
  Apply(panel, sample, *disparity);
  return true;
}

// groundHeight takes precedence over cloudHeight. The reference points at a member, and the
// function in it may be empty, so test it before calling.
const std::function<std::optional<double>(double x, double y)>& AutoZController::GroundSurface() const {
  return groundHeight ? groundHeight : cloudHeight;
}

bool AutoZController::MeasuredAt(const AutoZMarkSample& sample) const {
  return lastResult.present && lastResult.applied && sample.valid && lastResult.generation == generation &&
         lastResult.pairRevision == sample.pairRevision &&
         Distance(lastResult.markPixel, sample.point) <= std::max(1.5 * sample.pixelStep, 1.0);
}

// A measurement already applied at this place is kept and counts as success. Otherwise the mark is
// put where its left ray meets the ground surface, which can shift its plan point, unlike Apply.
bool AutoZController::GroundAtClick(ImageStereoPanel& panel) {
  if (mode == kOff || suspended) return false;
  const AutoZMarkSample sample = SampleAutoZMark(panel);
  if (!sample.valid || !sample.pair) return false;
  if (MeasuredAt(sample)) return true;
  const std::optional<pg::Vec3> g =
      GroundSurface() ? sample.pair->RayOnSurface(0, sample.point, sample.z, GroundSurface()) : std::nullopt;
  if (!g || !panel.geometry.PlaceMarkOn(*g)) {
    LogInfo("[autoz] click: no ground surface along the mark's ray, the point keeps the elevation %.3f", sample.z);
    return false;
  }
  panel.operatorPlaced = true;
  panel.RememberCursorPoint();
  LogInfo("[autoz] click: the ground surface along the mark's ray, %.3f -> %.3f", sample.z, g->z);
  return true;
}

std::string AutoZController::StatusText() const {
  if (mode == kOff) return {};
  if (suspended) return Translate("lmtr.autoz.status_suspended");
  if (lastResult.present) {
    const HeightMatchResult& r = lastResult.result;
    // Asked before r.ok, since a height from the cloud comes with a refused result and would
    // otherwise read as a failure.
    if (lastResult.cloudState == kFromCloud) {
      return TranslateFormat("lmtr.autoz.status_from_cloud", cloudZ, Translate(AutoZReasonKey(static_cast<int>(r.reason))));
    }
    if (!r.ok) return Translate("lmtr.autoz.status_fail");
    // Disagreement with the cloud goes before the multi-view text, so the warning is not hidden
    // when both apply.
    if (lastResult.cloudState == kCloudDisagrees) {
      return TranslateFormat("lmtr.autoz.status_ok_cloud_disagree", r.z, cloudZ, std::abs(r.z - cloudZ));
    }
    if (lastResult.multi.rescued) {
      return TranslateFormat("lmtr.autoz.status_ok_multi", r.z, lastResult.multi.imagesUsed, lastResult.multi.spread,
                             r.confidence * 100);
    }
    if (lastResult.cloudState == kCloudAgrees) return TranslateFormat("lmtr.autoz.status_ok_cloud", r.z, r.confidence * 100);
    return TranslateFormat("lmtr.autoz.status_ok", r.z, r.ncc, r.confidence * 100);
  }
  return Translate(mode == kContinuous ? "lmtr.autoz.status_continuous" : "lmtr.autoz.status_request");
}

// The colour comes as 0 to 255 per channel, not 0 to 1: blue from the cloud, green for a confident
// match, amber for a weak or disputed one, red for a refusal. False means there is nothing to
// draw.
bool AutoZController::IndicatorColour(float rgba[4]) const {
  if (mode == kOff || !lastResult.present) return false;
  const double age = Now() - lastResult.time;
  if (age < 0 || age > kIndicatorSeconds) return false;
  // Full strength for the first second, then fading: at an age of 1.25 s the factor is 0.5, at 1.5
  // s it is 0.
  const float fade = static_cast<float>(std::clamp((kIndicatorSeconds - age) * 2, 0.0, 1.0));
  const HeightMatchResult& r = lastResult.result;
  float c[3] = {255, 90, 90};
  if (lastResult.cloudState == kFromCloud) {
    c[0] = 90, c[1] = 200, c[2] = 255;
  } else if (lastResult.cloudState == kCloudDisagrees) {
    c[0] = 255, c[1] = 200, c[2] = 70;
  } else if (r.ok && r.confidence >= 0.6) {
    c[0] = 90, c[1] = 220, c[2] = 120;
  } else if (r.ok) {
    c[0] = 255, c[1] = 200, c[2] = 70;
  }
  rgba[0] = c[0];
  rgba[1] = c[1];
  rgba[2] = c[2];
  rgba[3] = 0.92f * 255 * fade;
  return true;
}

void AutoZController::DrawPlanIndicator(ImDrawList* list, float x, float y, float markSize) const {
  float c[4];
  if (!list || !IndicatorColour(c)) return;
  const ImU32 colour = IM_COL32(c[0], c[1], c[2], c[3]);
  // The ring stays clear of the mark: a size of 10 gives 17, a size of 4 gives the minimum of 12.
  const float radius = std::max(markSize + 7, 12.0f);
  list->AddCircle(ImVec2(x, y), radius, colour, 32, 2.5f);
  const bool failed = !lastResult.result.ok && lastResult.cloudState != kFromCloud;
  if (failed) {
    // 0.7071 is the sine of 45 degrees, so the stroke's ends lie on the ring.
    const float d = 0.7071f * radius;
    list->AddLine(ImVec2(x - d, y + d), ImVec2(x + d, y - d), colour, 2);
    const char* reason = Translate(AutoZReasonKey(static_cast<int>(lastResult.result.reason)));
    const float h = ImGui::GetFontSize();
    const ImVec2 at(x + radius + 6, y - h / 2);
    // A dark copy one pixel off lies under the text for contrast and fades along with it.
    list->AddText(ImVec2(at.x + 1, at.y + 1), IM_COL32(0, 0, 0, static_cast<int>(c[3] / 255 * 200)), reason);
    list->AddText(at, colour, reason);
  }
}

void AutoZController::DrawEyeIndicator(int viewportWidth, int viewportHeight, float x, float y, float markSize,
                                       float scaleX, float scaleY, const std::optional<PixelRect>& eye) const {
  float c[4];
  if (viewportWidth <= 0 || viewportHeight <= 0 || !IndicatorColour(c)) return;
  const float radius = std::max(markSize + 7, 12.0f);
  // The overlay takes channels from 0 to 1, hence the division by 255.
  DrawDisc(viewportWidth, viewportHeight, x, y, radius, 2.5f, true, scaleX, scaleY, c[0] / 255, c[1] / 255, c[2] / 255,
           c[3] / 255, eye, false, true);
  if (!lastResult.result.ok && lastResult.cloudState != kFromCloud) {
    // The overlay counts y upwards: the stroke rises from the lower left, as on the plan.
    const float dx = 0.7071f * radius * (scaleX > 0 ? scaleX : 1), dy = 0.7071f * radius * (scaleY > 0 ? scaleY : 1);
    DrawThickLine(viewportWidth, viewportHeight, x - dx, y - dy, x + dx, y + dy, 2, c[0] / 255, c[1] / 255,
                  c[2] / 255, c[3] / 255, eye, true);
  }
}

}  // namespace lumetra
