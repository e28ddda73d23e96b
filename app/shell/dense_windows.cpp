#include "app/shell/dense_windows.h"

#include <imgui.h>

#include <cmath>

#include "app/assistant/assistant_transport.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/stereo/stereo_view_geometry.h"
#include "app/terrain/terrain_check_tool.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_texture.h"

namespace lumetra {

DenseWindows::DenseWindows(Host host) : host_(std::move(host)) {}

DenseWindows::~DenseWindows() = default;

void DenseWindows::MakeController() {
  auto dense = std::make_unique<DenseCloudController>();
  // The drawing's orthophotos in a folder densor rewrites stay closed until its jobs end.
  dense->releaseFolder = host_.releaseOrthophotos;
  // The water zones look at the photo mosaic of the navigation surface.
  dense->Water().hooks.mosaic = [this]() -> std::shared_ptr<const PhotoMosaic> {
    const std::shared_ptr<const surface::SurfaceTexture> texture = host_.surfaceTexture();
    if (!texture || texture->Empty()) return nullptr;
    auto mosaic = std::make_shared<PhotoMosaic>();
    mosaic->originX = texture->x0, mosaic->originY = texture->top, mosaic->metresPerPixel = texture->texel;
    mosaic->width = texture->width, mosaic->height = texture->height;
    mosaic->pixels = texture->rgba;
    mosaic->stamp = texture->stamp;
    return mosaic;
  };
  dense->Water().hooks.route = host_.assistantRoute;
  dense->Water().hooks.transport = [] {
    return std::shared_ptr<IAssistantTransport>(MakeWinHttpTransport("Lumetra"));
  };
  dense->Water().hooks.language = [] { return ActiveLanguage(); };
  // The panel's and the proposal's buttons that act on the plan, the drawing or the terrain check.
  dense->Panel().hooks.traceArea = [this] { ArmArea(); };
  dense->Panel().hooks.openTerrainCheck = host_.openTerrainCheck;
  dense->Panel().hooks.insertOrthophoto = host_.insertOrthophoto;
  controller_ = std::move(dense);
}

void DenseWindows::Step() {
  if (!controller_) MakeController();
  DenseCloudController& dense = *controller_;
  AppSettings& settings = *host_.settings;
  const std::filesystem::path folder = host_.readyFolder();
  const bool withDrawing = !folder.empty();
  dense.OpenProject(folder, settings);
  const SaveSettingsFn save = host_.saveSettings;
  dense.Poll(settings, save);
  if (!dense.JobRunning()) host_.unblockOrthophotos();
  const pg::PhotoBlock* block = host_.block();
  dense.SetBlock(withDrawing ? block : nullptr);
  // The ground steps of the proposal and the panel stand on the block's ground
  // as the stereo estimated it, never on another project's.
  dense.Estimate().groundHeight = withDrawing && host_.groundEstimate ? host_.groundEstimate() : std::nullopt;
  if (withDrawing && !host_.modalJobRunning() && dense.ProposalDecided()) {
    // The light clouds the project gets by itself, once the navigation surface
    // is there and the dense cloud proposal has looked at the bare project.
    const surface::CoarseSurface* surface = host_.navigationSurface();
    if (surface) dense.Estimate().groundHeight = surface->groundZ;
    dense.UpdateBaseCloud(block, surface);
    dense.UpdateNavigationCloud(surface, settings);
  }
  if (panelOpen_ && host_.placeToolWindow) host_.placeToolWindow(520);
  dense.DrawPanel(&panelOpen_, settings, save);
  dense.DrawJobWindow();
}

void DenseWindows::DrawProposal() {
  DenseCloudController* dense = controller_.get();
  if (!dense || host_.readyFolder().empty() || host_.modalJobRunning()) return;
  dense->DrawProposal(dense->area, *host_.settings, host_.saveSettings);
}

void DenseWindows::ArmArea() {
  DenseCloudController* dense = controller_.get();
  if (!dense || host_.readyFolder().empty()) return;
  // The area is traced on the plan: it is shown, and the panel with it.
  if (host_.showPlan) host_.showPlan();
  panelOpen_ = true;
  dense->area.BeginTrace();
  host_.setStatus(Translate("lmtr.dense.area_armed"));
}

bool DenseWindows::AreaClick(bool left, bool right, double worldX, double worldY) {
  // A vertex takes the floating mark's height, so that it lies on the ground
  // in both eyes; in fine pointing the mark's own position.
  auto vertexAtClick = [&] {
    base::Vec3 v{worldX, worldY, 0};
    const imagestereo::StereoViewGeometry* g = host_.stereoGeometry();
    if (!g || !g->ready) return v;
    v.z = g->MarkHeight();
    if (host_.finePointing()) {
      if (const auto mark = g->CursorWorldPoint()) v = {mark->x, mark->y, mark->z};
    }
    return v;
  };
  // The terrain check's correction fence is traced on the plan the same way.
  TerrainCheckTool* terrainCheck = host_.terrainCheck();
  if (terrainCheck && terrainCheck->fenceTrace.tracing) {
    AreaPolygonTool& fence = terrainCheck->fenceTrace;
    if (right) {
      if (fence.vertices.size() < 3) host_.setStatus(Translate("dtmfence.need_three"));
      return fence.Close();
    }
    if (!left || !fence.AddVertex(vertexAtClick())) return false;
    host_.setStatus(TranslateFormat("dtmfence.vertices_fmt", static_cast<int>(fence.vertices.size())));
    return true;
  }
  DenseCloudController* dense = controller_.get();
  if (!dense || !dense->area.tracing) return false;
  if (right) return dense->area.Close();
  if (!left) return false;
  return dense->area.AddVertex(vertexAtClick());
}

namespace {

// Esc takes the last vertex back (and stops on none, when given), Backspace
// takes it back, Enter closes the polygon; true when a key was used.
bool TraceKeys(AreaPolygonTool& trace, const std::function<bool()>& escapeOnEmpty) {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return escapeOnEmpty();
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), true)) {
    trace.RemoveLastVertex();
    return true;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) {
    trace.Close();
    return true;
  }
  return false;
}

}  // namespace

bool DenseWindows::AreaKeys() {
  TerrainCheckTool* terrainCheck = host_.terrainCheck();
  if (terrainCheck && terrainCheck->fenceTrace.tracing && !ImGui::GetIO().WantTextInput) {
    AreaPolygonTool& fence = terrainCheck->fenceTrace;
    return TraceKeys(fence, [&] {
      if (!fence.RemoveLastVertex()) {
        fence.Cancel();
        host_.setStatus(Translate("dtmfence.stopped"));
      }
      return true;
    });
  }
  DenseCloudController* dense = controller_.get();
  if (!dense || !dense->area.tracing || ImGui::GetIO().WantTextInput) return false;
  return TraceKeys(dense->area, [&] {
    dense->area.Cancel();
    return true;
  });
}

void DenseWindows::DrawAreaOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                  const PlanRect& painted) {
  const TerrainCheckTool* terrainCheck = host_.terrainCheck();
  const AreaPolygonTool* fence =
      terrainCheck && !terrainCheck->fenceTrace.vertices.empty() ? &terrainCheck->fenceTrace : nullptr;
  const DenseCloudController* dense = controller_.get();
  if (!dense || (dense->area.vertices.empty() && !fence) || painted.Empty()) return;
  const auto project = [&](double x, double y, float& sx, float& sy) {
    return host_.worldToPlanScreen(left, top, painted, x, y, sx, sy);
  };
  std::optional<base::Vec3> cursor;
  if (const std::optional<PlanPoint> w = host_.planMouseWorld()) cursor = base::Vec3{w->x, w->y, 0};
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  if (!dense->area.vertices.empty()) dense->area.DrawPlan(draw, project, cursor ? &*cursor : nullptr);
  if (fence) fence->DrawPlan(draw, project, cursor ? &*cursor : nullptr);
  draw->PopClipRect();
}

}  // namespace lumetra
