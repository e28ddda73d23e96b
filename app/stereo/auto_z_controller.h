// Automatic elevation of the floating mark: the ground height under the mark
// is measured by correlating the images of the current stereo pair on one
// worker thread and the mark is moved to it. Modes: 0 off, 1 on request, 2
// continuous (measures when the mark comes to rest, and at most every 0.25 s
// while it moves). Options: a measurement before each digitized vertex, a
// rescue by further images of the block on aerial flights, a least-squares
// rescue, and a check against the dense surface model when one is installed.
//
// Every operation runs on the user-interface thread; the worker meets the
// controller only under its mutex (the one pending request, latest wins; the
// queue of at most 8 outcomes). A request carries copies of all it needs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/foundation/pixel_rect.h"
#include "base/worker.h"
#include "pg/height_match.h"
#include "pg/photo_block.h"
#include "pg/stereo_pair.h"

struct ImDrawList;

namespace lumetra {

class ImageStereoPanel;

namespace imagestereo {
class EpipolarSampler;
}

// What the matcher needs to know of the mark, taken from the panel.
struct AutoZMarkSample {
  bool valid = false;
  const pg::StereoPair* pair = nullptr;  // the panel's base-aligned pair (else the shown one)
  int pairRevision = 0;
  std::string leftPath, rightPath;
  pg::Vec2 point;         // left epipolar pixels
  double z = 0;
  double halfRange = 0;   // metres
  bool bounded = false;
  double zLow = 0, zHigh = 0;
  double pixelStep = 1;   // left-image pixels per screen pixel at the mark
  const pg::PhotoBlock* block = nullptr;
  int referenceImage = -1, otherImage = -1;
};

AutoZMarkSample SampleAutoZMark(const ImageStereoPanel& panel);

struct AutoZView {
  pg::StereoEye eye;
  std::string path;
  int image = -1;
};

struct AutoZRequest {
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
  int trigger = 0;  // 0 continuous, 1 request, 2 click
  std::optional<pg::StereoPair> pair;
  int pairRevision = 0;
  std::string leftPath, rightPath;
  pg::Vec2 point;
  double z = 0;
  imagestereo::HeightMatchParams options;
  pg::StereoEye reference;
  int otherImage = -1;
  std::vector<AutoZView> extraViews;
};

struct AutoZMultiSummary {
  bool attempted = false;
  bool rescued = false;
  int imagesUsed = 0;
  int supporting = 0;
  double spread = 0;  // metres
  int multiReason = 0;
};

struct AutoZOutcome {
  AutoZRequest request;
  imagestereo::HeightMatchResult result;
  AutoZMultiSummary multi;
};

// "lmtr.autoz.reason.*" of a reason code; the "read_failed" key for 7 and
// any unknown code.
const char* AutoZReasonKey(int reason);

class AutoZController {
 public:
  enum Mode { kOff = 0, kOnRequest = 1, kContinuous = 2 };
  enum CloudState { kNoCloud = 0, kCloudAgrees = 1, kCloudDisagrees = 2, kFromCloud = 3 };

  AutoZController();
  ~AutoZController();
  AutoZController(const AutoZController&) = delete;
  AutoZController& operator=(const AutoZController&) = delete;

  void SetMode(int mode, bool atClick);
  void SetMultiViewRescue(bool on);
  void MeasureNow(ImageStereoPanel& panel);
  // Measures before a vertex; waits at most timeoutMs for the result.
  bool MeasureAtClick(ImageStereoPanel& panel, double timeoutMs);
  // A click in the image takes the ground along the ray of the mark's
  // left-image pixel: unless the mode is off, the height was set by hand or
  // the images' height was applied to the mark where it is, the mark goes
  // where that ray meets the ground surface (groundHeight, else cloudHeight).
  // True when the mark's point is then the ground's.
  bool GroundAtClick(ImageStereoPanel& panel);
  void Update(ImageStereoPanel& panel, bool heightSetByHand);
  std::string StatusText() const;
  // Colour of the result ring (RGBA 0..255 with the fade applied); false when
  // nothing is to be drawn.
  bool IndicatorColour(float rgba[4]) const;
  void DrawPlanIndicator(ImDrawList* drawList, float x, float y, float markSize) const;
  // Through the eye overlay (x, y from the bottom left), blended by the
  // indicator's fading alpha and kept inside the eye's rectangle: a ring and,
  // for a failure, a stroke across it.
  void DrawEyeIndicator(int viewportWidth, int viewportHeight, float x, float y, float markSize, float scaleX,
                        float scaleY, const std::optional<PixelRect>& eye) const;
  void StopWorker();

  int mode = kOff;
  bool atClick = false;
  bool multiViewRescue = false;
  bool lsmRescue = false;
  std::function<std::optional<double>(double x, double y)> cloudHeight;
  // The ground a click in the image follows along its pixel's ray where the
  // images give no height: the dense surface model where there is one, else
  // the block's navigation surface; when not installed, cloudHeight serves.
  std::function<std::optional<double>(double x, double y)> groundHeight;

  // The most recent current result (drives the status text and indicator).
  struct LastResult {
    bool present = false;
    double time = 0;
    bool applied = false;
    imagestereo::HeightMatchResult result;
    AutoZMultiSummary multi;
    int cloudState = kNoCloud;
    // Where it was measured: the left-image point, the pair and the generation.
    pg::Vec2 point;
    // The left-image point of the mark once an image height was applied.
    pg::Vec2 markPixel;
    int pairRevision = 0;
    std::uint64_t generation = 0;
  } lastResult;
  double cloudZ = 0;
  bool suspended = false;
  int reRequests = 0;
  std::uint64_t generation = 1;
  std::uint64_t nextRequestId = 1;

  // For tests and the self-test scenarios: seconds on the controller's clock.
  double Now() const;

 private:
  void Track(const AutoZMarkSample& sample, bool heightSetByHand, std::optional<double>& disparity);
  void RequestMeasure(const AutoZMarkSample& sample, int trigger);
  void RunMeasure();
  std::optional<double> CollectResults(const AutoZMarkSample& sample, double now);
  void CancelPending();
  void LogResult(const AutoZOutcome& outcome, bool applied, const char* verdict, double now);
  bool WaitForResult(std::uint64_t id, double timeoutMs);
  void Apply(ImageStereoPanel& panel, const AutoZMarkSample& sample, double disparity);
  // The height the mark has came from a measurement at the sample's place.
  bool MeasuredAt(const AutoZMarkSample& sample) const;
  const std::function<std::optional<double>(double x, double y)>& GroundSurface() const;
  std::shared_ptr<imagestereo::EpipolarSampler> SamplerFor(const std::string& path, int tiles, std::string* error);

  struct Tracking {
    bool valid = false;
    pg::Vec2 point;
    int pairRevision = 0;
    double lastMoveTime = -1e9;
    double lastContinuousTime = -1e9;
    bool measuredSinceStop = false;
  } tracking_;
  struct LastRequest {
    pg::Vec2 point;
    int pairRevision = 0;
    std::uint64_t generation = 0;
  } lastRequest_;
  pg::Vec2 suspendedPoint_;
  int suspendedRevision_ = 0;
  double lastLogTime_ = -1e9;
  int notLogged_ = 0;
  std::chrono::steady_clock::time_point clockOrigin_;

  std::mutex mutex_;
  std::condition_variable workCondition_;
  std::condition_variable resultCondition_;
  std::optional<AutoZRequest> pending_;  // mutex
  bool busy_ = false;                    // mutex
  std::deque<AutoZOutcome> results_;     // mutex
  bool stopFlag_ = false;                // mutex
  lumetra::base::Worker worker_;
  bool refusalLogged_ = false;  // a refused start of the worker was said, until one starts

  struct CachedSampler {
    std::string path;
    std::shared_ptr<imagestereo::EpipolarSampler> sampler;
    std::uint64_t stamp = 0;
  };
  std::vector<CachedSampler> samplers_;  // worker only
  std::uint64_t samplerUses_ = 0;        // worker only
};

}  // namespace lumetra
