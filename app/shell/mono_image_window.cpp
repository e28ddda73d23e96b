#include "app/shell/mono_image_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/foundation/log.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

MonoImageWindow::MonoImageWindow(Host host) : host_(std::move(host)) {}

void MonoImageWindow::Draw() {
  StereoLink& stereo = host_.stereo();
  const AppSettings& settings = host_.settings;
  const std::string title = std::string(Translate("lmtr.image.title")) + "###ImageMono";
  // First use: the upper part of the right column, above the overview.
  const PanelPlace place = ImagePanelPlace(CurrentWorkArea());
  ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(place.w, place.h), ImGuiCond_FirstUseEver);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  const bool shown = ImGui::Begin(title.c_str(), &host_.open, ImGuiWindowFlags_NoCollapse);
  ImGui::PopStyleVar();
  if (!shown) {
    ImGui::End();
    return;
  }
  if (!stereo.HasPair()) {
    ImGui::TextWrapped("%s", Translate("lmtr.stereo.no_block"));
    ImGui::End();
    return;
  }
  float c = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(c > 0)) c = 1;
  ImVec2 size = ImGui::GetContentRegionAvail();
  size.x = std::max(size.x, 64.0f);
  size.y = std::max(size.y, 64.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  const unsigned texture = stereo.RenderMono(int(size.x * c), int(size.y * c));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(origin, end, IM_COL32(22, 35, 49, 255));
  // The eye is drawn into its texture the OpenGL way, the screen's top in
  // the texture's last row: the picture is taken from there downwards, so
  // that it stands as the stereo shows it and as the cursor's pixel maps to
  // the ground.
  if (texture) {
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), origin, end, ImVec2(0, 1),
                   ImVec2(1, 0));
  }
  ImGui::InvisibleButton("##imageCanvas", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  imagestereo::StereoViewGeometry* g = stereo.Geometry();
  const ImGuiIO& io = ImGui::GetIO();
  if (g && g->ready) {
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) dragging_ = true;
    if (dragging_) {
      if (ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
        if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) {
          g->PanPixels(io.MouseDelta.x * c, io.MouseDelta.y * c);
          // Placed by the operator: a later refit of the panel keeps it.
          stereo.HoldView();
        }
      } else {
        dragging_ = false;
      }
    }
    if (ImGui::IsItemHovered() && ImGui::IsMousePosValid()) {
      host_.mouseOver();
      const pg::Vec2 at{(io.MousePos.x - origin.x) * c, (io.MousePos.y - origin.y) * c};
      if (at.x != g->cursor.x || at.y != g->cursor.y) g->SetCursor(at);
      if (io.MouseWheel != 0) {
        if (io.KeyShift) {
          g->StepParallax(io.MouseWheel, io.KeyCtrl, 1.0);
          if (host_.markHeightChanged) host_.markHeightChanged();
        } else if (settings.stereoPlanSync) {
          host_.zoomStereoStep(std::pow(2.0, io.MouseWheel));
        } else {
          g->SetMagnification(g->Magnification() * std::pow(2.0, io.MouseWheel));
        }
        stereo.HoldView();
      }
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        // With a command running the click is its next point, at the ground
        // the automatic elevation finds under the mark when it measures;
        // where the images give no height there, the ground surface along
        // the ray of the clicked pixel does.
        const bool command = host_.commandRunning();
        if (!(command && stereo.MeasureAtImageClick(30))) stereo.GroundAtClick();
        if (const auto p = g->CursorWorldPoint()) {
          host_.cadMessage(TranslateFormat("lmtr.stereo.point", p->x, p->y, p->z));
          LogInfo("[stereo] point %.3f %.3f %.3f", p->x, p->y, p->z);
          if (command) host_.feedClickToCommand();
        }
      }
    }
    // The stereo cursor in the mono picture.
    const StereoMarkStyle& m = settings.stereoMarkStyle;
    const ImVec2 at(origin.x + float(g->cursor.x) / c, origin.y + float(g->cursor.y) / c);
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(m.color[0], m.color[1], m.color[2], m.color[3]));
    const float t = m.thicknessPx, arm = m.crossArmHalfPx, diagonal = 0.7071f * arm;
    draw->PushClipRect(origin, end, true);
    const bool straight = m.shape == MarkShape::PointCross || m.shape == MarkShape::PointX || m.shape == MarkShape::Cross;
    const bool slanted = m.shape == MarkShape::PointX || m.shape == MarkShape::X;
    const bool dot = m.shape == MarkShape::Point || m.shape == MarkShape::PointCross || m.shape == MarkShape::PointX;
    if (straight) {
      draw->AddLine(ImVec2(at.x - arm, at.y), ImVec2(at.x + arm, at.y), colour, t);
      draw->AddLine(ImVec2(at.x, at.y - arm), ImVec2(at.x, at.y + arm), colour, t);
    }
    if (slanted) {
      draw->AddLine(ImVec2(at.x - diagonal, at.y - diagonal), ImVec2(at.x + diagonal, at.y + diagonal), colour, t);
      draw->AddLine(ImVec2(at.x - diagonal, at.y + diagonal), ImVec2(at.x + diagonal, at.y - diagonal), colour, t);
    }
    if (dot && m.radiusPx > 0) {
      if (m.ring) {
        draw->AddCircle(at, m.radiusPx, colour, 16, t);
      } else {
        draw->AddCircleFilled(at, m.radiusPx, colour);
      }
    }
    draw->PopClipRect();
  }
  // A command started on the plan goes on here: Enter ends it, Esc leaves it.
  if (host_.drawingKeys &&
      (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::IsItemHovered()))
    host_.drawingKeys();
  ImGui::End();
}

}  // namespace lumetra
