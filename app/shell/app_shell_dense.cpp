// The dense products in the shell: the controller follows the project with its
// drawing, its jobs are polled every frame and the dense panel is drawn while
// open (Cloud > Dense cloud...).
#include <imgui.h>

#include <cmath>
#include <optional>

#include "app/assistant/assistant_session.h"
#include "app/assistant/assistant_transport.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "app/shell/drawing_canvas.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/terrain/terrain_check_tool.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_texture.h"

namespace lumetra {

void AppShell::DenseStep() {
  if (!dense) {
    dense = std::make_shared<DenseCloudController>();
    // The drawing's orthophotos in a folder densor rewrites stay closed until its jobs end.
    dense->releaseFolder = [this](const std::filesystem::path& folder, bool block) {
      drawingOrthophotos.ReleaseOrthophotosUnder(folder, block);
    };
    // The water zones look at the photo mosaic of the navigation surface.
    dense->Water().hooks.mosaic = [this]() -> std::shared_ptr<const PhotoMosaic> {
      const std::shared_ptr<const surface::SurfaceTexture> texture = surfaces.CurrentSurfaceTexture();
      if (!texture || texture->Empty()) return nullptr;
      auto mosaic = std::make_shared<PhotoMosaic>();
      mosaic->originX = texture->x0, mosaic->originY = texture->top, mosaic->metresPerPixel = texture->texel;
      mosaic->width = texture->width, mosaic->height = texture->height;
      mosaic->pixels = texture->rgba;
      mosaic->stamp = texture->stamp;
      return mosaic;
    };
    dense->Water().hooks.route = [this](AssistantRoute& route) {
      assistant->Ensure();
      if (!assistant->session || assistant->session->Route().kind == 0) return false;
      route = assistant->session->Route();
      return true;
    };
    dense->Water().hooks.transport = [] {
      return std::shared_ptr<IAssistantTransport>(MakeWinHttpTransport("Lumetra"));
    };
    dense->Water().hooks.language = [] { return ActiveLanguage(); };
    // The panel's and the proposal's buttons that act on the plan, the drawing or the terrain check.
    dense->Panel().hooks.traceArea = [this] { ArmDenseArea(); };
    dense->Panel().hooks.openTerrainCheck = [this] { terrainWindows.OpenTerrainCheck(); };
    dense->Panel().hooks.insertOrthophoto = [this](const std::filesystem::path& ortho) { InsertOrthophoto(ortho); };
  }
  const bool withDrawing = ProjectOpen() && DrawingReady();
  dense->OpenProject(withDrawing ? ProjectFolder() : std::filesystem::path(), settings);
  const SaveSettingsFn save = [this](const char* reason) { SaveSettings(reason); };
  dense->Poll(settings, save);
  if (!dense->JobRunning()) drawingOrthophotos.UnblockOrthophotos();
  dense->SetBlock(withDrawing && imageStereo->block ? &*imageStereo->block : nullptr);
  if (withDrawing && !modalJob && dense->ProposalDecided()) {
    // The light clouds the project gets by itself, once the navigation surface
    // is there and the dense cloud proposal has looked at the bare project.
    const surface::CoarseSurface* surface = surfaces.NavigationCoarseSurface();
    dense->Estimate().groundHeight = surface ? std::optional<double>(surface->groundZ) : std::nullopt;
    dense->UpdateBaseCloud(imageStereo->block ? &*imageStereo->block : nullptr, surface);
    dense->UpdateNavigationCloud(surface, settings);
  }
  dense->DrawPanel(&densePanelOpen, settings, save);
  dense->DrawJobWindow();
}

// The dense cloud proposal opens by itself as a project opens, so it is drawn
// after every other window of the frame (see DrawFrame).
void AppShell::DenseProposalStep() {
  if (!dense || !ProjectOpen() || !DrawingReady() || modalJob) return;
  dense->DrawProposal(dense->area, settings, [this](const char* reason) { SaveSettings(reason); });
}

void AppShell::ArmDenseArea() {
  if (!dense || !ProjectOpen() || !DrawingReady()) return;
  densePanelOpen = true;
  dense->area.BeginTrace();
  SetStatus(Translate("lmtr.dense.area_armed"));
}

bool AppShell::DenseAreaClick(bool left, bool right, double worldX, double worldY) {
  // The terrain check's correction fence is traced on the plan the same way.
  TerrainCheckTool* terrainCheck = terrainWindows.Check();
  if (terrainCheck && terrainCheck->fenceTrace.tracing) {
    AreaPolygonTool& fence = terrainCheck->fenceTrace;
    if (right) {
      if (fence.vertices.size() < 3) SetStatus(Translate("dtmfence.need_three"));
      return fence.Close();
    }
    if (!left || !fence.AddVertex({worldX, worldY, 0})) return false;
    SetStatus(TranslateFormat("dtmfence.vertices_fmt", static_cast<int>(fence.vertices.size())));
    return true;
  }
  if (!dense || !dense->area.tracing) return false;
  if (right) return dense->area.Close();
  if (!left) return false;
  // The vertex takes the floating mark's height, so that it lies on the
  // ground in both eyes; in fine pointing the mark's own position.
  double z = 0;
  const imagestereo::StereoViewGeometry* g = stereo->Geometry();
  if (g && g->ready) {
    z = g->MarkHeight();
    if (finePointing) {
      if (const auto mark = g->CursorWorldPoint()) {
        worldX = mark->x;
        worldY = mark->y;
        z = mark->z;
      }
    }
  }
  return dense->area.AddVertex({worldX, worldY, z});
}

bool AppShell::DenseAreaKeys() {
  TerrainCheckTool* terrainCheck = terrainWindows.Check();
  if (terrainCheck && terrainCheck->fenceTrace.tracing && !ImGui::GetIO().WantTextInput) {
    AreaPolygonTool& fence = terrainCheck->fenceTrace;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      if (!fence.RemoveLastVertex()) {
        fence.Cancel();
        SetStatus(Translate("dtmfence.stopped"));
      }
      return true;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), true)) {
      fence.RemoveLastVertex();
      return true;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) {
      fence.Close();
      return true;
    }
    return false;
  }
  if (!dense || !dense->area.tracing || ImGui::GetIO().WantTextInput) return false;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    dense->area.Cancel();
    return true;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), true)) {
    dense->area.RemoveLastVertex();
    return true;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) {
    dense->area.Close();
    return true;
  }
  return false;
}

void AppShell::DrawDenseAreaOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                   const PlanRect& painted) {
  const TerrainCheckTool* terrainCheck = terrainWindows.Check();
  const AreaPolygonTool* fence =
      terrainCheck && !terrainCheck->fenceTrace.vertices.empty() ? &terrainCheck->fenceTrace : nullptr;
  if (!dense || (dense->area.vertices.empty() && !fence) || painted.Empty()) return;
  const auto project = [&](double x, double y, float& sx, float& sy) {
    return WorldToPlanScreen(left, top, painted, x, y, sx, sy);
  };
  std::optional<base::Vec3> cursor;
  if (drawingPanel.planMouseValid) {
    const PlanPoint w = DrawingToWorldXY(drawingPanel.planMouseX, drawingPanel.planMouseY);
    cursor = base::Vec3{w.x, w.y, 0};
  }
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  if (!dense->area.vertices.empty()) dense->area.DrawPlan(draw, project, cursor ? &*cursor : nullptr);
  if (fence) fence->DrawPlan(draw, project, cursor ? &*cursor : nullptr);
  draw->PopClipRect();
}

}  // namespace lumetra
