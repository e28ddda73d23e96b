// Actions on the project's data: zoom to the drawing's extent, the plan's
// cloud layer, the keyboard's modifiers and drawing imports asked for by name.
#include "app/shell/data_actions.h"

#include <imgui.h>

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/shell/app_shell.h"

namespace lumetra {

PlanRect ZoomExtentsWindow(const PlanRect& box, double aspect) {
  if (!(aspect > 0)) aspect = 1;
  const double w = std::max(1.0, box.xmax - box.xmin) * 1.05;
  const double h = std::max(1.0, box.ymax - box.ymin) * 1.05;
  double halfW = 0, halfH = 0;
  if (aspect > w / h) {
    halfW = h * aspect / 2;
    halfH = h / 2;
  } else {
    halfW = w / 2;
    halfH = w / aspect / 2;
  }
  const double cx = 0.5 * (box.xmin + box.xmax), cy = 0.5 * (box.ymin + box.ymax);
  return {cx - halfW, cy - halfH, cx + halfW, cy + halfH};
}

bool AppShell::ZoomExtents() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (api && api->CadGetExtentXmin && api->CadGetExtentYmin && api->CadGetExtentXmax && api->CadGetExtentYmax) {
    // A few entities far from the photographs would shrink them to a dot.
    std::string message;
    if (const auto nearBlock = FrameNearBlock(&message)) {
      DrawingOnAgain("zoom extents");
      ZoomPlanToBox(*nearBlock, "zoom extents near the block");
      SetStatus(message);
      CadMessage(message);
      return false;
    }
    void* d = view->Drawing();
    const PlanRect box{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                       api->CadGetExtentYmax(d)};
    if (box.xmin < box.xmax && box.ymin < box.ymax) {
      DrawingOnAgain("zoom extents");
      const double aspect = drawingPanel.canvasHeight > 0 && drawingPanel.canvasWidth > 0
                                ? double(drawingPanel.canvasWidth) / drawingPanel.canvasHeight
                                : 1.0;
      const PlanRect window = ZoomExtentsWindow(box, aspect);
      SetPlanView(window, "zoom extents");
      LogInfo("[plan] zoom extents on the drawing and the block %.3f %.3f .. %.3f %.3f", box.xmin, box.ymin, box.xmax,
              box.ymax);
      return false;
    }
  }
  drawingPanel.frameBlockRequested = true;
  drawingPanel.frameBlockForced = true;
  LogInfo("[plan] zoom extents: the drawing is empty, framed on the block");
  return false;
}

std::optional<PlanRect> AppShell::ProjectPlanExtent() const {
  // The dataset description's own extent comes with the photo import; the
  // block's image positions stand in for it.
  const pg::PhotoBlock* block = stereo->Block();
  if (!DrawingReady() || !block) return std::nullopt;
  const PlanRect extent = BlockPlanExtent(*block, std::nullopt);
  if (extent.xmin > extent.xmax) return std::nullopt;
  return extent;
}

bool AppShell::CloudLayerShown() const { return settings.denseShowPlan && planCloudHeldFor.empty(); }

int AppShell::ModifierMask() const {
  const ImGuiIO& io = ImGui::GetIO();
  return (io.KeyShift ? 1 : 0) | (io.KeyCtrl ? 2 : 0) | (io.KeyAlt ? 4 : 0);
}

void AppShell::StartDrawingImport(const std::filesystem::path& path) {
  if (!drawingTransfer.beginImport) return;
  modalJob.reset();
  modalJob = drawingTransfer.beginImport(path);
}

}  // namespace lumetra
