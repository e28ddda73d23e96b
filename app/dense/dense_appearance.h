#pragma once
// The pieces of the dense panel that the views share: where the matching
// runs (the graphics card probe of densor and the device combo), the
// confidence filter of the shown cloud and the point renderer's appearance
// taken from the dense settings.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/dense/point_renderer.h"
#include "base/child_process.h"

namespace lumetra {

struct AppSettings;
class NodeCache;

using SaveSettingsFn = std::function<void(const char* reason)>;

// The matching device: densor asked once with --gpu-info whether it finds a
// graphics card, and the panel's combo of where the matching runs.
class MatchingDevice {
 public:
  MatchingDevice() = default;
  ~MatchingDevice();
  MatchingDevice(const MatchingDevice&) = delete;
  MatchingDevice& operator=(const MatchingDevice&) = delete;

  // Starts the probe with this densor; without it there is no graphics card.
  void ProbeGpu(const std::filesystem::path& densor);
  // Takes the probe's answer once it has ended.
  void TakeGpuProbe();
  // The device combo and what the probe found.
  void DrawDeviceChoice(AppSettings& settings, const SaveSettingsFn& save) const;
  // 0 never asked, 1 running, 2 a GPU, 3 no GPU.
  int State() const { return state; }
  const std::string& DeviceName() const { return deviceName; }
  // Why there is no GPU; "nobuild" when densor is missing.
  const std::string& Reason() const { return reason; }

 private:
  std::unique_ptr<base::ChildProcess> probe;
  int state = 0;
  std::string deviceName;
  std::string reason;
};

struct PointAppearance {
  // The appearance for a layer with or without confidence (its largest
  // confidence given) and the height range of the colour ramp.
  static void ApplyPointAppearance(const AppSettings& settings, bool hasConfidence, int maxConfidence, double zLow,
                                   double zHigh, cloudview::PointRenderer& renderer);
  // The confidence range drag of a layer whose largest confidence is given:
  // its top and the two handles shown for the settings.
  struct ConfidenceRange {
    int top = 2, low = 1, high = 2;
  };
  static ConfidenceRange ConfidenceRangeFor(const AppSettings& settings, int maxConfidence);
  // Stores the handles moved: the high one at the top means no upper limit.
  static void StoreConfidenceRange(const ConfidenceRange& range, AppSettings& settings);
  // The confidence filter of the shown cloud (its octree, none when no cloud
  // is shown): on or off, and its range; disabled without confidence.
  static void DrawConfidenceFilter(AppSettings& settings, const SaveSettingsFn& save, bool hasConfidence,
                                   const NodeCache* octree);
};

}  // namespace lumetra
