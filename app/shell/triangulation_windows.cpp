#include "app/shell/triangulation_windows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/stereo/stereo_navigation.h"
#include "app/support/desktop_open.h"
#include "app/triangulation/aerial_triangulation_dialog.h"
#include "app/triangulation/bundle_view_window.h"
#include "app/triangulation/ground_points_panel.h"
#include "pg/import/dataset_request.h"
#include "pg/photo_block.h"
#include "project/path_rules.h"

namespace lumetra {

namespace fs = std::filesystem;

TriangulationWindows::TriangulationWindows(Host host) : host_(std::move(host)) {}

TriangulationWindows::~TriangulationWindows() = default;

bool TriangulationWindows::Running() const { return dialog_ && dialog_->IsRunning(); }

bool TriangulationWindows::DialogOpen() const { return dialog_ && dialog_->IsOpen(); }

fs::path TriangulationWindows::Report() const {
  const fs::path project = host_.projectFolder();
  if (project.empty()) return {};
  const fs::path report = triangulation::ReportHtmlPath(project);
  std::error_code ec;
  return !report.empty() && fs::is_regular_file(report, ec) ? report : fs::path();
}

triangulation::AerialTriangulationDialog& TriangulationWindows::EnsureDialog() {
  if (!dialog_) dialog_ = std::make_shared<triangulation::AerialTriangulationDialog>();
  return *dialog_;
}

bool TriangulationWindows::Open(const fs::path& images) {
  triangulation::AerialTriangulationDialog& dialog = EnsureDialog();
  dialog.appSettings = host_.settings;
  dialog.saveAppSettings = host_.saveSettings;
  const fs::path project = host_.projectFolder();
  fs::path folder = images;
  if (folder.empty() && !project.empty()) {
    // The folder of the last triangulation, else the folder of the block's first image.
    folder = triangulation::ReadAtImagesFolder(project);
    const pg::PhotoBlock* block = host_.block();
    if (folder.empty() && block && !block->images.empty())
      folder = PathFromUtf8(block->images.front().sourcePath).parent_path();
  }
  if (dialog.LoadSettings(project, folder)) return true;
  if (host_.showError) host_.showError(dialog.message);
  return false;
}

void TriangulationWindows::OpenReport() {
  const fs::path report = Report();
  if (report.empty()) return;
  std::string error;
  if (!OpenWithDesktop(PathText(report), &error)) host_.showError(error);
}

void TriangulationWindows::Draw() {
  if (!dialog_) return;
  const bool wasRunning = dialog_->IsRunning();
  dialog_->Draw(host_.window());
  if (dialog_->bundleViewRequest) {
    dialog_->bundleViewRequest = false;
    SetBundleViewOpen(true, true);
  }
  if (dialog_->IsRunning()) {
    const std::string status = dialog_->StatusText();
    if (status != host_.statusText()) host_.setStatus(status);
  } else if (wasRunning) {
    host_.setStatus(Translate("lmtr.at.result_title"));
  }
  if (dialog_->projectFromRun && !host_.modalJobRunning()) {
    const triangulation::AerialTriangulationDialog::ProjectFromRun run = *dialog_->projectFromRun;
    dialog_->projectFromRun.reset();
    LogInfo("[at] a new project on the results in %s", PathText(run.resultsFolder).c_str());
    host_.newProjectOnRun(run.resultsFolder, run.images);
  }
  if (!host_.modalJobRunning()) ImportOrderStep();
}

// The block of a finished run goes into the project it was run for, and only
// while that project is the open one.
void TriangulationWindows::ImportOrderStep() {
  std::optional<triangulation::BlockImportOrder> order = dialog_->TakeImportOrder();
  if (!order) return;
  const fs::path project = host_.projectFolder();
  // The same folder however it is spelled (a trailing separator, a link).
  if (project.empty() || !project::SamePath(project, order->projectFolder)) {
    LogInfo("[at] the oriented block of %s is not imported: another project is open",
            PathText(order->projectFolder).c_str());
    host_.setStatus(TranslateFormat("lmtr.at.import_skipped", PathText(order->projectFolder).c_str(),
                                    PathText(order->colmapFolder).c_str()));
    return;
  }
  photoimport::DatasetImportRequest request;
  request.format = photoimport::kFormatColmap;
  request.primaryPath = order->colmapFolder;
  request.imagesFolder = order->imagesFolder;
  request.projectFolder = project;
  request.orientationName = order->orientationName;
  // The project says what the run made before its block arrives; a
  // description that cannot be written does not hold the import back.
  host_.writeDescription(order->description);
  LogInfo("[at] import of the oriented block into %s", PathText(project).c_str());
  host_.importIntoProject(request);
  // The block arriving is the one the bundle view shows.
  SetBundleViewOpen(true, true);
}

// File > Bundle view: the block of the project's last triangulation, while
// the setting keeps the window open. Another project (or none) opens the view
// when its active orientation holds the view's file and closes it otherwise.
void TriangulationWindows::BundleViewStep() {
  const fs::path project = host_.projectFolder();
  if (project != bundleFolder_) {
    bundleFolder_ = project;
    bundleFocus_ = false;
    SetBundleViewOpen(triangulation::BundleViewFileExists(project), false);
  }
  if (!host_.settings->bundleViewOpen) {
    bundleViewWindowOpen_ = false;
    return;
  }
  if (!bundleView_) bundleView_ = std::make_shared<triangulation::BundleView>();
  bool open = true;
  const pg::PhotoBlock* block = project.empty() ? nullptr : host_.block();
  // The view first opens where the drawing window stands.
  std::array<float, 4> drawingPlace{};
  const ImGuiWindow* drawing = ImGui::FindWindowByName("###Drawing");
  if (drawing) drawingPlace = {drawing->Pos.x, drawing->Pos.y, drawing->Size.x, drawing->Size.y};
  const bool appearing = !bundleViewWindowOpen_;
  const bool focus = bundleFocus_;
  bundleView_->Draw(project, &open, block, host_.blockGeneration(), focus, drawing ? &drawingPlace : nullptr);
  bundleFocus_ = false;
  // A view that opens by itself with the project stays behind the drawing, which
  // keeps its toolbar and canvas in reach; asked for, it comes in front.
  if (appearing && !focus && drawing) ImGui::BringWindowToDisplayFront(const_cast<ImGuiWindow*>(drawing));
  bundleViewWindowOpen_ = open;
  if (!open) SetBundleViewOpen(false, false);
}

void TriangulationWindows::SetBundleViewOpen(bool open, bool focus) {
  bundleFocus_ = focus;
  if (host_.settings->bundleViewOpen == open) return;
  host_.settings->bundleViewOpen = open;
  host_.saveSettings(open ? "bundle view opened" : "bundle view closed");
}

// The ground points follow the open project whether or not their window is
// shown; its reorient button opens the orientation settings, which take the
// project's points, and "go to the point" moves the plan and stereo there.
void TriangulationWindows::GroundPointsStep() {
  if (!groundPoints_) groundPoints_ = std::make_shared<GroundPointsPanel>();
  const fs::path project = host_.projectFolder();
  groundPoints_->SetProject(project);
  groundPoints_->Poll(ImGui::GetTime());
  const pg::PhotoBlock* block = project.empty() ? nullptr : host_.block();
  const unsigned stamp = host_.blockGeneration();
  if (groundPointsOpen_ && host_.placeToolWindow) host_.placeToolWindow(36 * ImGui::GetFontSize());
  if (groundPoints_->Draw(&groundPointsOpen_, host_.window(), block, stamp) && !host_.modalJobRunning()) Open({});
  if (groundPoints_->goThere && block) {
    const GcpPlanPoint target = *groundPoints_->goThere;
    groundPoints_->goThere.reset();
    LogInfo("[gcp] going to point %s", target.name.c_str());
    std::string message;
    if (host_.visitPoint(target.x, target.y, target.z, target.name, &message))
      host_.setStatus(TranslateFormat("lmtr.visit.reached", target.name.c_str()));
    else if (!message.empty())
      host_.setStatus(message);
  }
}

void TriangulationWindows::DrawVisitMarksOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                                const PlanRect& painted) {
  if (host_.projectFolder().empty() || painted.Empty()) return;
  std::vector<NavigationGroundPoint> marks;
  if (groundPoints_) {
    for (const GcpPlanPoint& p : groundPoints_->RefreshPlanPoints(host_.block(), host_.blockGeneration()))
      marks.push_back({p.name, {p.x, p.y, p.z}, p.isCheck, p.estimated});
  }
  float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  if (!(scale > 0)) scale = 1;
  const std::array<int, 2> canvas = host_.canvasPixels();
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  host_.drawVisitMarks(draw, marks, groundPointsOpen_, [&](pg::Vec2 world) {
    const PlanPoint d = host_.worldToDrawing(world.x, world.y);
    const PlanPoint c = DrawingToCanvas(painted, canvas[0], canvas[1], d.x, d.y);
    return ImVec2(left + float(c.x) / scale, top + float(c.y) / scale);
  });
  draw->PopClipRect();
}

void TriangulationWindows::ReleaseGl() {
  if (groundPoints_) groundPoints_->ReleaseTexture();
}

}  // namespace lumetra
