// The pieces of the dense panel that the views share: where the matching
// runs, the confidence filter of the shown cloud and the point renderer's
// appearance taken from the dense settings.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "app/dense/dense_appearance.h"
#include "app/dense/node_cache.h"
#include "app/dense/product_files.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace lumetra {

namespace fs = std::filesystem;

MatchingDevice::~MatchingDevice() {
  // TakeGpuProbe resets probe once it has read the answer, so one still held here was never
  // collected and may be running.
  if (probe) probe->Terminate();
}

void MatchingDevice::ProbeGpu(const fs::path& densor) {
  // The negative answer is set first and stands both when densor is missing and when it fails to
  // start; only a successful start moves the state to 1.
  state = 3;
  reason = "nobuild";
  if (!denseproducts::Exists(densor)) return;
  auto record = base::ChildProcess::Create();
  std::string error;
  if (record->Start(densor, {"--gpu-info"}, &error)) {
    probe = std::move(record);
    state = 1;
  } else {
    LogError("dense", "GPU probe: %s", error.c_str());
  }
}

void MatchingDevice::TakeGpuProbe() {
  // Returns at once while the probe runs, so this is meant to be called repeatedly; after the
  // answer is taken the state is no longer 1 and further calls do nothing.
  if (state != 1 || !probe || !probe->Finished()) return;
  const std::deque<std::string> lines = probe->TakeLines();
  probe.reset();
  // No GPU is assumed until a line says otherwise, so a probe that ends without output counts as
  // none.
  state = 3;
  for (const std::string& line : lines) {
    // rfind from position 0 tests only the start of the line.
    if (line.rfind("GPU ", 0) == 0) {
      state = 2;
      deviceName = line.substr(4);
      reason.clear();
    } else if (line.rfind("CPU ", 0) == 0) {
      const std::string rest = line.substr(4);
      const size_t blank = rest.find(' ');
      // "CPU nogpu old driver" gives the reason "nogpu" and the name "old driver"; without a blank
      // the whole rest is the reason and the name stays empty.
      reason = rest.substr(0, blank);
      deviceName = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    }
  }
  LogInfo("[dense] SGM device: %s %s", state == 2 ? "GPU" : "CPU", deviceName.c_str());
}

void PointAppearance::ApplyPointAppearance(const AppSettings& settings, bool hasConfidence, int maxConfidence,
                                           double zLow, double zHigh, cloudview::PointRenderer& renderer) {
  // Mode 3 needs confidence and falls back to 0 without it. The setting itself is not touched, so
  // the mode returns with the next layer that has confidence.
  renderer.colorMode = settings.denseColorMode == 3 && !hasConfidence ? 0 : settings.denseColorMode;
  renderer.splat = settings.denseSplat;
  renderer.confMin = settings.denseConfMin;
  renderer.confMax = settings.denseConfMax;
  // Reset on each call, because the renderer would otherwise keep the 1 set below after the
  // synthetic points are shown again.
  renderer.fillKeepFrom = 0;
  renderer.confFilterOn = hasConfidence && settings.denseConfFilter;
  if (hasConfidence && settings.denseHideSynthetic) {
    // Confidence 0 marks the synthetic points; the coarse fill (1) stays.
    renderer.confFilterOn = true;
    renderer.fillKeepFrom = 1;
    // With the filter on, a stored range of 0 to 80 becomes 1 to 80; with it off, the stored range
    // is ignored and 1 to 255 applies.
    renderer.confMin = settings.denseConfFilter && settings.denseConfMin > 0 ? settings.denseConfMin : 1;
    renderer.confMax = settings.denseConfFilter ? settings.denseConfMax : 255;
  }
  renderer.confRampLow = 3;
  // Keeps the ramp's ends apart: a largest confidence of 2 gives 3 to 4, one of 40 gives 3 to 40.
  renderer.confRampHigh = maxConfidence < 5 ? 4 : maxConfidence;
  renderer.zMin = zLow;
  renderer.zMax = zHigh;
}

PointAppearance::ConfidenceRange PointAppearance::ConfidenceRangeFor(const AppSettings& settings, int maxConfidence) {
  ConfidenceRange r;
  // The top is at least 2 so that a drag starting at 1 has room to move. With a largest confidence
  // of 40, stored limits of 60 and 255 both show as 40.
  r.top = std::max(2, maxConfidence);
  r.low = std::min(r.top, std::max(1, settings.denseConfMin));
  r.high = std::min(r.top, std::max(1, settings.denseConfMax));
  return r;
}

void PointAppearance::StoreConfidenceRange(const ConfidenceRange& range, AppSettings& settings) {
  settings.denseConfMin = range.low;
  // Storing 255 instead of the layer's top keeps the limit open: a handle left at 40 of 40 shows
  // at 90 on a cloud that reaches 90.
  settings.denseConfMax = range.high >= range.top ? 255 : range.high;
}

void MatchingDevice::DrawDeviceChoice(AppSettings& settings, const SaveSettingsFn& save) const {
  const char* items[2] = {Translate("lmtr.dense.device_auto"), Translate("lmtr.dense.device_cpu")};
  // A stored value outside 0 and 1 would index past items; only the shown choice is clamped, not
  // the setting.
  const int shown = std::clamp(settings.denseDevice, 0, 1);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Room for the longer translation, the square arrow button and the padding on both sides, but at
  // least 200.
  const float width = std::max(200.0f, std::max(ImGui::CalcTextSize(items[0]).x, ImGui::CalcTextSize(items[1]).x) +
                                           ImGui::GetFrameHeight() + 2 * style.FramePadding.x);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(Translate("lmtr.dense.device"), items[shown])) {
    for (int i = 0; i < 2; ++i)
      if (ImGui::Selectable(items[i], i == shown) && i != shown) {
        settings.denseDevice = i;
        if (save) save("dense device");
      }
    ImGui::EndCombo();
  }
  ShowKeyTooltip("lmtr.dense.device_tip");
  if (state == 1) {
    ImGui::TextUnformatted(Translate("lmtr.dense.device_probing"));
  } else if (state == 2) {
    // The device name is the driver's text: shown as it is, never read as a format.
    ImGui::TextWrapped(
        "%s", TranslateFormat(settings.denseDevice == 1 ? "lmtr.dense.device_gpu_unused" : "lmtr.dense.device_gpu",
                              deviceName.c_str()));
  } else if (state == 3) {
    // The reason becomes the last part of a translation key, as in lmtr.dense.gpu_why.nobuild.
    const std::string why = "lmtr.dense.gpu_why." + (reason.empty() ? std::string("nogpu") : reason);
    ImGui::TextWrapped("%s %s", Translate("lmtr.dense.device_cpu_only"), Translate(why.c_str()));
    if (!deviceName.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", deviceName.c_str());
  }
}

void PointAppearance::DrawConfidenceFilter(AppSettings& settings, const SaveSettingsFn& save, bool hasConfidence,
                                           const NodeCache* octree) {
  if (!hasConfidence || !octree) {
    // The disabled box is bound to a local, so it shows unticked while the stored setting keeps
    // its value.
    bool off = false;
    ImGui::BeginDisabled();
    ImGui::Checkbox(Translate("lmtr.dense.conf_filter"), &off);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", Translate(octree ? "lmtr.dense.conf_missing_tip" : "lmtr.dense.conf_filter_tip"));
    return;
  }
  if (ImGui::Checkbox(Translate("lmtr.dense.conf_filter"), &settings.denseConfFilter) && save)
    save("dense confidence filter");
  ShowKeyTooltip("lmtr.dense.conf_filter_tip");
  // A local copy, stored only after a drag: merely showing a cloud of low confidence does not
  // narrow the saved range.
  ConfidenceRange range = ConfidenceRangeFor(settings, octree->MaxConfidence());
  ImGui::BeginDisabled(!settings.denseConfFilter);
  ImGui::SetNextItemWidth(200);
  if (ImGui::DragIntRange2(Translate("lmtr.dense.conf_range"), &range.low, &range.high, 0.1f, 1, range.top, "min %d",
                           "max %d")) {
    // Low comes first because it is the lower bound for high, and std::clamp needs that bound to
    // be no greater than the upper one. With a top of 40, the pair 60 and 20 becomes 40 and 40.
    range.low = std::clamp(range.low, 1, range.top);
    range.high = std::clamp(range.high, range.low, range.top);
    StoreConfidenceRange(range, settings);
    if (save) save("dense confidence range");
  }
  ImGui::EndDisabled();
  // Without this flag ImGui reports no hover on a disabled item, and the tip would vanish while
  // the filter is off.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", Translate("lmtr.dense.conf_range_tip"));
}

}  // namespace lumetra
