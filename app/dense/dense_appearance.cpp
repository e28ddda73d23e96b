// The pieces of the dense panel that the views share: where the matching
// runs, the confidence filter of the shown cloud and the point renderer's
// appearance taken from the dense settings.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/dense/dense_controller.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"

namespace lumetra {

namespace fs = std::filesystem;

bool DenseCloudController::LayerHasConfidence() const {
  if (!octree || !octree->HasConfidence() || octree->MaxConfidence() <= 0) return false;
  std::error_code ec;
  return fs::exists(shownFolder / "report.json", ec);
}

bool DenseCloudController::LayerHeightRange(double& low, double& high) {
  // The layer's surface model is read for its range whether or not the plan
  // shows it: the colours by height follow the ground, not the octree's cube.
  const cloudview::DsmRaster* dsm = SurfaceLayer(false);
  if (dsm != heightRangeOf) {
    heightRangeOf = dsm;
    heightRangeKnown = dsm && dsm->HeightRange(heightLow, heightHigh);
  }
  if (!heightRangeKnown) return false;
  low = heightLow;
  high = heightHigh;
  return true;
}

void DenseCloudController::ApplyPointAppearance(const AppSettings& settings, bool hasConfidence, int maxConfidence,
                                                double zLow, double zHigh, cloudview::PointRenderer& renderer) {
  renderer.colorMode = settings.denseColorMode == 3 && !hasConfidence ? 0 : settings.denseColorMode;
  renderer.splat = settings.denseSplat;
  renderer.confMin = settings.denseConfMin;
  renderer.confMax = settings.denseConfMax;
  renderer.fillKeepFrom = 0;
  renderer.confFilterOn = hasConfidence && settings.denseConfFilter;
  if (hasConfidence && settings.denseHideSynthetic) {
    // Confidence 0 marks the synthetic points; the coarse fill (1) stays.
    renderer.confFilterOn = true;
    renderer.fillKeepFrom = 1;
    renderer.confMin = settings.denseConfFilter && settings.denseConfMin > 0 ? settings.denseConfMin : 1;
    renderer.confMax = settings.denseConfFilter ? settings.denseConfMax : 255;
  }
  renderer.confRampLow = 3;
  renderer.confRampHigh = maxConfidence < 5 ? 4 : maxConfidence;
  renderer.zMin = zLow;
  renderer.zMax = zHigh;
}

void DenseCloudController::SetPointAppearance(const AppSettings& settings) {
  double low = 0, high = 1;
  if (!LayerHeightRange(low, high) && octree) {
    const pg::OctreeReader& r = octree->Reader();
    low = r.rootCube[2] + r.sceneOrigin[2];
    high = low + (r.rootCube[3] > 0 ? r.rootCube[3] : 1);
  }
  const bool confidence = LayerHasConfidence();
  ApplyPointAppearance(settings, confidence, octree ? octree->MaxConfidence() : 0, low, high, pointRenderer);
}

DenseCloudController::ConfidenceRange DenseCloudController::ConfidenceRangeFor(const AppSettings& settings,
                                                                             int maxConfidence) {
  ConfidenceRange r;
  r.top = std::max(2, maxConfidence);
  r.low = std::min(r.top, std::max(1, settings.denseConfMin));
  r.high = std::min(r.top, std::max(1, settings.denseConfMax));
  return r;
}

void DenseCloudController::StoreConfidenceRange(const ConfidenceRange& range, AppSettings& settings) {
  settings.denseConfMin = range.low;
  settings.denseConfMax = range.high >= range.top ? 255 : range.high;
}

void DenseCloudController::DrawDeviceChoice(AppSettings& settings, const SaveSettingsFn& save) {
  const char* items[2] = {Translate("lmtr.dense.device_auto"), Translate("lmtr.dense.device_cpu")};
  const int shown = std::clamp(settings.denseDevice, 0, 1);
  const ImGuiStyle& style = ImGui::GetStyle();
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
  if (probeState == 1) {
    ImGui::TextUnformatted(Translate("lmtr.dense.device_probing"));
  } else if (probeState == 2) {
    ImGui::TextWrapped(
        TranslateFormat(settings.denseDevice == 1 ? "lmtr.dense.device_gpu_unused" : "lmtr.dense.device_gpu",
                        deviceName.c_str()));
  } else if (probeState == 3) {
    const std::string why = "lmtr.dense.gpu_why." + (probeReason.empty() ? std::string("nogpu") : probeReason);
    ImGui::TextWrapped("%s %s", Translate("lmtr.dense.device_cpu_only"), Translate(why.c_str()));
    if (!deviceName.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", deviceName.c_str());
  }
}

void DenseCloudController::DrawConfidenceFilter(AppSettings& settings, const SaveSettingsFn& save) {
  if (!LayerHasConfidence()) {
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
  ConfidenceRange range = ConfidenceRangeFor(settings, octree->MaxConfidence());
  ImGui::BeginDisabled(!settings.denseConfFilter);
  ImGui::SetNextItemWidth(200);
  if (ImGui::DragIntRange2(Translate("lmtr.dense.conf_range"), &range.low, &range.high, 0.1f, 1, range.top, "min %d",
                           "max %d")) {
    range.low = std::clamp(range.low, 1, range.top);
    range.high = std::clamp(range.high, range.low, range.top);
    StoreConfidenceRange(range, settings);
    if (save) save("dense confidence range");
  }
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", Translate("lmtr.dense.conf_range_tip"));
}

}  // namespace lumetra
