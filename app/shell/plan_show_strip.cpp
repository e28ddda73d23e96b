#include "app/shell/plan_show_strip.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "app/dense/dense_controller.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/shell/plan_overlay.h"
#include "app/terrain/accuracy_controller.h"
#include "pg/photo_block.h"

namespace lumetra {

namespace {

bool PlanToggleButton(const char* labelKey, const char* id, bool on, const char* tipKey) {
  const std::string label = std::string(Translate(labelKey)) + id;
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.62f, 0.56f, 1.0f));
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(0, 1.5f * ImGui::GetFontSize()));
  if (on) ImGui::PopStyleColor();
  ShowKeyTooltip(tipKey);
  return clicked;
}

bool PlanTodoButton(const char* labelKey, const char* id, const char* tipKey) {
  const std::string label = std::string(Translate(labelKey)) + id + "Todo";
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.36f, 0.27f, 0.08f, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.5f, 0.37f, 0.1f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.8f, 0.42f, 1.0f));
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(0, 1.5f * ImGui::GetFontSize()));
  ImGui::PopStyleColor(3);
  ShowKeyTooltip(tipKey);
  return clicked;
}

}  // namespace

PlanShowStrip::PlanShowStrip(Host host) : host_(std::move(host)) {}

PlanShowStrip::Offered PlanShowStrip::Now() const {
  Offered o;
  const pg::PhotoBlock* block = host_.block();
  o.blockLoaded = block != nullptr;
  o.satellite = block && block->IsSatellite();
  if (DenseCloudController* dense = host_.dense()) {
    for (const DenseLayer& layer : dense->Layers()) {
      if (layer.path != dense->ShownFolder()) continue;
      o.ortho = layer.hasOrtho;
      o.dsm = layer.hasDsm;
      o.dtm = layer.hasDtm;
    }
    o.cloud = dense->ShownOctree() != nullptr;
  }
  // The orthophotos put into the drawing are shown by the same switch.
  o.ortho = o.ortho || host_.drawingOrthophotos();
  if (const AccuracyController* accuracy = host_.accuracy()) {
    o.reference = !accuracy->references.empty();
    // The difference switch stands once a comparison's raster is loaded; before,
    // with references and products to compare, the amber entry opens the window.
    o.difference = accuracy->differenceOverlay.cols > 0;
    o.comparable = o.reference && !accuracy->products.empty();
  }
  return o;
}

void PlanShowStrip::Draw(float left, float top, float width, float height) {
  if (!host_.drawingReady() || width < 260 || height < 160) return;
  AppSettings& settings = *host_.settings;
  const bool view3dOn = host_.view3dOn();
  const std::array<float, 4> blocks = host_.blocksStrip();
  // The blocks strip is the plan's only: over the 3D view the strip keeps to the edge.
  const float anchorX = blocks[2] > 0 && !view3dOn ? blocks[0] - 6 : left + width - 8;
  if (BeginPlanOverlay("##PlanShow", ImVec2(anchorX, top + 8), ImVec2(1, 0))) {
    const Offered o = Now();
    // The buttons are 1.5 font sizes tall with their text in the middle: the
    // label sits as low as their text, whatever the frame padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, 0.25f * ImGui::GetFontSize()));
    ImGui::AlignTextToFramePadding();
    ImGui::PopStyleVar();
    ImGui::TextUnformatted(Translate("lmtr.layers.show"));
    // A layer that exists is a toggle of its switch; one that can be made is an amber button.
    auto layer = [this](bool exists, const char* label, const char* id, bool& on, const char* tip, bool makeable,
                        const char* todoTip, const std::function<void()>& make) {
      if (exists) {
        if (PlanToggleButton(label, id, on, tip)) {
          on = !on;
          host_.saveSettings("plan layers");
        }
      } else if (makeable) {
        if (PlanTodoButton(label, id, todoTip)) make();
      } else {
        return;
      }
      ImGui::SameLine();
    };
    const auto denseWindow = [this] { host_.openDensePanel(); };
    ImGui::SameLine();
    // A block flown on the diagonal: the view back looking down, turned like the stereo.
    if (host_.navRotationOffered()) {
      if (PlanToggleButton("lmtr.layers.nav_rotation", "##navRotation", host_.navViewAligned(),
                           "lmtr.layers.nav_rotation_tip"))
        host_.alignNavView();
      ImGui::SameLine();
    }
    // The 3D view has no plan layers of its own: only its cloud and the drawing.
    if (!view3dOn) {
      layer(o.ortho, "lmtr.layers.show_ortho", "##showOrtho", settings.planShowOrtho, "lmtr.layers.ortho_tip",
            o.blockLoaded && !o.satellite, "lmtr.layers.todo_ortho", denseWindow);
      layer(o.dsm, "lmtr.layers.tb_dsm", "##showDsm", settings.planShowDsm, "lmtr.layers.dsm_tip", o.blockLoaded,
            "lmtr.layers.todo_dsm", denseWindow);
      // A terrain model comes from the contour lines of the base cloud when
      // one is loaded, else from the dense products.
      const auto dtmFromBaseCloud = [this] {
        if (!host_.useBaseCloudForContours || !host_.useBaseCloudForContours()) host_.openDensePanel();
      };
      layer(o.dtm, "lmtr.layers.show_dtm", "##showDtm", settings.planShowDtm, "lmtr.layers.dtm_tip", o.blockLoaded,
            "lmtr.layers.todo_dtm", dtmFromBaseCloud);
      layer(o.reference, "lmtr.layers.reference", "##showRef", settings.planShowReference,
            "lmtr.layers.reference_tip", false, nullptr, {});
      layer(o.difference, "lmtr.layers.difference", "##showDiff", settings.planShowDifference,
            "lmtr.layers.difference_tip", o.comparable, "lmtr.layers.todo_difference", host_.openAccuracy);
    }
    if (o.cloud && view3dOn) {
      // The 3D view draws the cloud by the switch itself, whatever the plan holds back.
      if (PlanToggleButton("lmtr.layers.tb_cloud", "##showCloud", settings.denseShowPlan, "lmtr.layers.cloud_tip")) {
        settings.denseShowPlan = !settings.denseShowPlan;
        host_.saveSettings("plan layers: cloud");
      }
      ImGui::SameLine();
    } else if (o.cloud) {
      if (PlanToggleButton("lmtr.layers.tb_cloud", "##showCloud", host_.cloudLayerShown(), "lmtr.layers.cloud_tip"))
        host_.togglePlanCloud();
      ImGui::SameLine();
    } else if (o.blockLoaded) {
      if (PlanTodoButton("lmtr.layers.tb_cloud", "##showCloud", "lmtr.layers.todo_cloud")) host_.openDensePanel();
      ImGui::SameLine();
    }
    layer(true, "lmtr.layers.tb_cad", "##showCad", settings.planShowCad, "lmtr.layers.cad_tip", false, nullptr, {});
  }
  EndPlanOverlay();
}

}  // namespace lumetra
