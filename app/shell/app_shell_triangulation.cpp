// The image orientation in the shell: the File menu opens its settings on the
// project's photographs, the dialog is driven once per frame, its progress
// goes to the status bar, and the block of a finished project run is imported
// as the project's active orientation, ready for the stereo panel.
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/dataset_request.h"
#include "app/shell/app_shell.h"
#include "app/support/desktop_open.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/bundle_view_window.h"
#include "app/triangulation/ground_points_panel.h"
#include "app/shell/drawing_canvas.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_navigation.h"
#include <imgui.h>

namespace lumetra {

namespace fs = std::filesystem;

// The dialog is made only when OpenTriangulation first runs, so until then this answers false
// rather than touching a null pointer.
bool AppShell::TriangulationRunning() const { return triangulation && triangulation->IsRunning(); }

// An empty path stands for every case without a report: no open project, no path for it, or no
// regular file there. The error_code overload turns a file system error into that same answer
// instead of an exception.
fs::path AppShell::TriangulationReport() const {
  if (!ProjectOpen()) return {};
  const fs::path report = triangulation::ReportHtmlPath(ProjectFolder());
  std::error_code ec;
  return !report.empty() && fs::is_regular_file(report, ec) ? report : fs::path();
}

void AppShell::OpenTriangulation(const fs::path& images) {
  // The dialog is made once and reused by later openings. It holds a pointer to the shell's
  // settings and a callback on the shell, so neither may be used after the shell is gone.
  if (!triangulation) triangulation = std::make_shared<triangulation::AerialTriangulationDialog>();
  triangulation->appSettings = &settings;
  triangulation->saveAppSettings = [this](const char* reason) { SaveSettings(reason); };
  fs::path folder = images;
  // A folder given by the caller wins; an empty one falls back to the images folder read for the
  // open project. Without a project it stays empty.
  if (folder.empty() && ProjectOpen()) folder = triangulation::ReadAtImagesFolder(ProjectFolder());
  triangulation->LoadSettings(ProjectOpen() ? ProjectFolder() : fs::path(), folder);
}

void AppShell::OpenTriangulationReport() {
  const fs::path report = TriangulationReport();
  if (report.empty()) return;
  std::string error;
  if (!OpenWithDesktop(PathToUtf8(report), &error)) ShowError(error);
}

void AppShell::TriangulationStep() {
  if (!triangulation) return;
  // Taken before Draw so that a run ending between the two IsRunning calls is noticed: true here
  // and false below puts the result title in the status bar once, as the next frame starts with
  // false.
  const bool wasRunning = triangulation->IsRunning();
  triangulation->Draw(window);
  if (triangulation->bundleViewRequest) {
    triangulation->bundleViewRequest = false;
    SetBundleViewOpen(true, true);
  }
  if (triangulation->IsRunning()) {
    const std::string status = triangulation->StatusText();
    if (status != statusText) SetStatus(status);
  } else if (wasRunning) {
    SetStatus(Translate("lmtr.at.result_title"));
  }
  // While a modal job runs the request stays set and is looked at again next frame. It is copied
  // before reset destroys it, and the lambda holds its own copy because the guard may call it
  // after this step has returned.
  if (triangulation->projectFromRun && !modalJob) {
    const triangulation::AerialTriangulationDialog::ProjectFromRun run = *triangulation->projectFromRun;
    triangulation->projectFromRun.reset();
    LogInfo("[at] a new project on the results in %s", PathToUtf8(run.resultsFolder).c_str());
    GuardUnsaved([this, run] { newProjectFlow.Dialog().OpenWithInputs({}, {run.resultsFolder, run.images}, false); });
  }
  // This check must come before TakeImportOrder: an order taken here is not put back, so returning
  // after it would lose the import.
  if (modalJob) return;
  std::optional<triangulation::BlockImportOrder> order = triangulation->TakeImportOrder();
  if (!order) return;
  // Another project may have been opened since the run began, and its orientation must not be
  // replaced by this block. The order is then dropped, and the message names the project and the
  // folder that holds the result.
  if (!ProjectOpen() || ProjectFolder() != order->projectFolder) {
    LogInfo("[at] the oriented block of %s is not imported: another project is open",
            PathToUtf8(order->projectFolder).c_str());
    ShowError(TranslateFormat("lmtr.at.import_skipped", PathToUtf8(order->projectFolder).c_str(),
                              PathToUtf8(order->colmapFolder).c_str()));
    return;
  }
  photoimport::DatasetImportRequest request;
  request.format = photoimport::kFormatColmap;
  request.primaryPath = order->colmapFolder;
  request.imagesFolder = order->imagesFolder;
  request.projectFolder = order->projectFolder;
  request.orientationName = order->orientationName;
  LogInfo("[at] importing the oriented block from %s", PathToUtf8(order->colmapFolder).c_str());
  ImportIntoProject(request, order->description, Translate("lmtr.at.imported_note"), "at",
                    "the oriented block was not imported: ");
}

// File > Bundle view: the block of the project's last triangulation, while
// the setting keeps the window open.
void AppShell::BundleViewStep() {
  if (!settings.bundleViewOpen) {
    bundleViewWindowOpen = false;
    return;
  }
  if (!bundleView) bundleView = std::make_shared<triangulation::BundleView>();
  // Starts true because the setting was just tested; Draw can clear it through the pointer, and
  // SetBundleViewOpen below carries the answer back.
  bool open = true;
  // The block pointer is fetched anew each frame and not kept here. The generation number goes
  // with it because the address alone need not change when the block is replaced.
  const pg::PhotoBlock* block = ProjectOpen() && imageStereo->block ? &*imageStereo->block : nullptr;
  bundleView->Draw(ProjectOpen() ? ProjectFolder() : fs::path(), &open, block,
                   static_cast<unsigned>(imageStereo->blockGeneration));
  SetBundleViewOpen(open, open);
}

// The ground points follow the open project whether or not their window is
// shown; its reorient button opens the orientation settings, which take the
// project's points, and "go to the point" moves the plan and stereo there.
void AppShell::GroundPointsStep() {
  if (!groundPoints) groundPoints = std::make_shared<GroundPointsPanel>();
  groundPoints->SetProject(ProjectOpen() ? ProjectFolder() : fs::path());
  groundPoints->Poll(ImGui::GetTime());
  const pg::PhotoBlock* block = ProjectOpen() && imageStereo->block ? &*imageStereo->block : nullptr;
  const unsigned stamp = static_cast<unsigned>(imageStereo->blockGeneration);
  // Draw stands left of the && so the window is still drawn during a modal job; only the
  // reorientation is held back. The empty path makes OpenTriangulation look up the project's
  // images folder.
  if (groundPoints->Draw(&groundPointsOpen, window, block, stamp) && !modalJob) OpenTriangulation({});
  if (groundPoints->goThere && block) {
    // The target is copied and the request cleared before the visit, so a failed visit is not
    // tried again on the next frame.
    const GcpPlanPoint target = *groundPoints->goThere;
    groundPoints->goThere.reset();
    LogInfo("[gcp] going to point %s", target.name.c_str());
    std::string message;
    if (navigator->VisitPoint(target.x, target.y, target.z, true, target.name, &message))
      SetStatus(TranslateFormat("lmtr.visit.reached", target.name.c_str()));
    else if (!message.empty())
      SetStatus(message);
  }
}

void AppShell::DrawGroundPointsOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                      const PlanRect& painted) {
  if (!groundPoints || !groundPointsOpen || !ProjectOpen() || painted.Empty()) return;
  const pg::PhotoBlock* block = imageStereo->block ? &*imageStereo->block : nullptr;
  const std::vector<GcpPlanPoint>& plan =
      groundPoints->RefreshPlanPoints(block, static_cast<unsigned>(imageStereo->blockGeneration));
  if (plan.empty()) return;
  std::vector<NavigationGroundPoint> marks;
  for (const GcpPlanPoint& p : plan) marks.push_back({p.name, {p.x, p.y, p.z}, p.isCheck, p.estimated});
  // Canvas positions are in framebuffer pixels, ImGui's in logical units: at scale 2, canvas x 300
  // lands 150 units right of left. The negated test also catches NaN, not just zero.
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  const int W = drawingPanel.canvasWidth, H = drawingPanel.canvasHeight;
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  // Each mark goes from world to drawing to canvas to screen coordinates. The lambda captures
  // locals by reference, so it must not be kept beyond this call.
  navigator->DrawVisitMarks(draw, marks, true, [&](pg::Vec2 world) {
    const PlanPoint d = WorldToDrawing(world.x, world.y);
    const PlanPoint c = DrawingToCanvas(painted, W, H, d.x, d.y);
    return ImVec2(left + float(c.x) / scale, top + float(c.y) / scale);
  });
  draw->PopClipRect();
}

}  // namespace lumetra
