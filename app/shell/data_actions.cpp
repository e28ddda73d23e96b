// Actions on the project's data: zoom to the drawing's extent, the plan's
// cloud layer, the keyboard's modifiers, drawing imports asked for by name and
// orthophotos put into the drawing.
#include "app/shell/data_actions.h"

#include <imgui.h>

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/dataset_summary.h"
#include "app/shell/app_shell.h"
#include "app/shell/shell_text.h"
#include "project/layout.h"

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
    CadDwg d = view->Drawing();
    PlanRect box{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                 api->CadGetExtentYmax(d)};
    if (box.xmin < box.xmax && box.ymin < box.ymax) {
      DrawingOnAgain("zoom extents");
      // A few entities far from the photographs would shrink them to a dot.
      std::string message;
      if (const auto near = nearBlock.Frame(&message)) {
        ZoomPlanToBox(*near, "zoom extents near the block");
        SetStatus(message);
        CadMessage(message);
        return true;
      }
      // The photographs' blocks are framed with the drawing.
      if (const std::optional<PlanRect> all = blocks.PlanExtent()) {
        box.xmin = std::min(box.xmin, all->xmin);
        box.ymin = std::min(box.ymin, all->ymin);
        box.xmax = std::max(box.xmax, all->xmax);
        box.ymax = std::max(box.ymax, all->ymax);
      }
      const double aspect = drawingPanel.State().canvasHeight > 0 && drawingPanel.State().canvasWidth > 0
                                ? double(drawingPanel.State().canvasWidth) / drawingPanel.State().canvasHeight
                                : 1.0;
      const PlanRect window = ZoomExtentsWindow(box, aspect);
      SetPlanView(window, "zoom extents");
      LogInfo("[plan] zoom extents on the drawing and the block %.3f %.3f .. %.3f %.3f", box.xmin, box.ymin, box.xmax,
              box.ymax);
      return false;
    }
  }
  drawingPanel.FrameBlock(true);
  LogInfo("[plan] zoom extents: the drawing is empty, framed on the block");
  return false;
}

std::optional<PlanRect> AppShell::ProjectPlanExtent() const {
  if (!project || !DrawingReady()) return std::nullopt;
  // The dataset description's extent, else the block's image positions.
  const std::filesystem::path datasetJson = project::ProjectLayout::ActiveDatasetJsonPath(project->folder);
  std::error_code ec;
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(datasetJson, ec);
  if (datasetJson.empty() || ec) {
    datasetExtent = {};
  } else if (datasetJson != datasetExtent.file || time != datasetExtent.time) {
    datasetExtent = {datasetJson, time, std::nullopt};
    if (const auto summary = photoimport::ReadDatasetSummary(datasetJson); summary && summary->hasExtent)
      datasetExtent.extent = PlanRect{summary->minX, summary->minY, summary->maxX, summary->maxY};
  }
  if (datasetExtent.extent) return datasetExtent.extent;
  const pg::PhotoBlock* block = stereo->Block();
  if (!block) return std::nullopt;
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

namespace {

cadio::OrthoDrawing OrthoTarget(qv3d::cadviews::MainMonoWcsView* view) {
  cadio::OrthoDrawing target;
  if (!view) return target;
  target.api = view->Api();
  target.drawing = view->Drawing();
  target.repaint = [view] { view->RequestRepaint(); };
  return target;
}

// The open project's drawing file, where its orthophoto registry lies beside.
std::filesystem::path DrawingFile(const AppShell& shell) {
  if (!shell.project || shell.project->manifest.cad.path.empty()) return {};
  return shell.project->folder / PathFromUtf8(shell.project->manifest.cad.path);
}

}  // namespace

void AppShell::InsertOrthophoto(const std::filesystem::path& path) {
  bool already = false;
  std::string reason;
  if (!drawingOrthophotos.PlaceOrthophotoInDrawing(OrthoTarget(CadView()), path, &already, &reason)) {
    SetStatus(TranslateFormat("lmtr.dense.ortho_failed", reason.c_str()));
    return;
  }
  SetStatus(already ? std::string(Translate("lmtr.dense.ortho_already"))
                    : TranslateFormat("lmtr.dense.ortho_inserted", PathText(path.filename()).c_str()));
  if (!settings.planShowOrtho) {
    settings.planShowOrtho = true;
    SaveSettings("plan layers: the new orthophoto on");
  }
}

void AppShell::DrawingOrthophotosStep() {
  const bool open = project && DrawingReady() && CadView();
  cadio::OrthoDrawing target = OrthoTarget(open ? CadView() : nullptr);
  if (open) target.file = DrawingFile(*this);
  drawingOrthophotos.OpenDrawingOrthophotos(open ? project->folder : std::filesystem::path(), target);
  // The orthophoto a dense run just made goes into the drawing.
  if (dense) {
    const std::filesystem::path made = dense->TakeMadeOrthophoto();
    if (open && !made.empty()) InsertOrthophoto(made);
  }
  if (!open || modalJob || pendingOrthophotoInserts.empty()) return;
  const std::vector<std::filesystem::path> files = std::move(pendingOrthophotoInserts);
  pendingOrthophotoInserts.clear();
  for (const std::filesystem::path& file : files) InsertOrthophoto(file);
}

std::filesystem::path AppShell::ShownLayerOrthophoto() const {
  if (!dense) return {};
  for (const DenseLayer& layer : dense->Layers())
    if (layer.hasOrtho && !dense->ShownFolder().empty() && layer.path == dense->ShownFolder())
      return layer.path / "ortho.tif";
  return {};
}

}  // namespace lumetra
