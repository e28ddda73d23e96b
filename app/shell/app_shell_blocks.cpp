// The blocks of the project on the plan: the strip of block buttons, their
// outlines, the Current block submenu, the switch of the current block when
// the plan moves over another block, the addition of a block through a photo
// import, and the reload of what belongs to the current block. Also the
// plan's own view commands: framing a box, the previous views, zoom in, out,
// window and selection, pan, and framing the drawing near the blocks.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_tree.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "app/shell/data_actions.h"
#include "app/shell/menu_model.h"
#include "app/shell/near_block_frame.h"
#include "app/stereo/image_stereo_panel.h"
#include "project/layout.h"

namespace lumetra {

namespace Layout = project::ProjectLayout;
using triangulation::BlockExtent;
using triangulation::ShownBlockId;

namespace {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AppShell::PlanBlocksState::PlanBlocksState() : photoImport(std::make_unique<PhotoImportDialog>()) {}
AppShell::PlanBlocksState::~PlanBlocksState() = default;

// ---- blocks ----

std::vector<BlockExtent> AppShell::BlockExtents() {
  return planBlocks.extents.Get(ProjectOpen() ? ProjectFolder() : std::filesystem::path(), SteadyNowNs());
}

std::optional<PlanRect> AppShell::BlocksPlanExtent() {
  if (const auto all = triangulation::UnionOfBlocks(BlockExtents())) return ToPlanRect(*all);
  return ProjectPlanExtent();
}

void AppShell::PlanBlocksStep() {
  FollowCurrentBlock();
  KeepDrawingInProject();
  if (planBlocks.photoImport) {
    // The window says it is shown by setting formOpen while it draws.
    planBlocks.photoImport->formOpen = false;
    if (!modalJob && ProjectOpen()) {
      if (auto job = planBlocks.photoImport->Draw(window)) modalJob = std::move(job);
    }
  }
  PollBlockMadeForImport();
  UpdateCurrentBlockFromPlan();
}

void AppShell::UpdateCurrentBlockFromPlan() {
  if (!ProjectOpen() || !DrawingReady() || modalJob || !planBlocks.awaitingImport.empty()) return;
  const std::int64_t now = SteadyNowNs();
  const std::filesystem::path folder = ProjectFolder();
  if (!planBlocks.justAdded.empty()) {
    planBlocks.extents.Invalidate();
    const auto records = BlockExtents();
    std::optional<PlanRect> box;
    if (const BlockExtent* r = triangulation::FindBlock(records, planBlocks.justAdded)) box = ToPlanRect(r->box);
    // Without a box of its own the block's extent is the project's, once the
    // stereo holds that block (before, it would be the previous block's).
    else if (Layout::CurrentBlockId(folder) == planBlocks.justAdded &&
             PathToUtf8(stereo->BlockFile()).rfind(PathToUtf8(Layout::BlockFolder(folder, planBlocks.justAdded)), 0) == 0)
      box = ProjectPlanExtent();
    if (box) {
      ZoomPlanToBox(*box, "block added");
      LogInfo("[blocks] the plan on the block just added, %s", planBlocks.justAdded.c_str());
      planBlocks.justAdded.clear();
      planBlocks.lastCheckNs = now;
    } else if (now - planBlocks.justAddedNs >= 30'000'000'001LL) {
      planBlocks.justAdded.clear();
    }
    return;
  }
  if (now - planBlocks.lastCheckNs < 500'000'000LL) return;
  planBlocks.lastCheckNs = now;
  const auto records = BlockExtents();
  if (records.size() < 2) return;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (!CadView()->GetViewRect(xmin, ymin, xmax, ymax) || !(xmax > xmin)) return;
  const std::string current = Layout::CurrentBlockId(folder);
  const auto next = triangulation::BlockUnderViewCentre(records, current, 0.5 * (xmin + xmax), 0.5 * (ymin + ymax));
  if (!next || !Layout::SetCurrentBlock(folder, *next)) return;
  const std::string shown = ShownBlockId(*next);
  LogInfo("[blocks] the plan is over block %s: it becomes the current one", shown.c_str());
  SetStatus(TranslateFormat("lmtr.blocks.switched", shown.c_str()));
}

void AppShell::ChooseBlock(const std::string& id, const char* reason) {
  std::string error;
  if (!Layout::SetCurrentBlock(ProjectFolder(), id, &error)) {
    ShowError(error);
    return;
  }
  LogInfo("[blocks] block %s chosen (%s)", ShownBlockId(id).c_str(), reason);
  const auto records = BlockExtents();
  if (const BlockExtent* r = triangulation::FindBlock(records, id)) ZoomPlanToBox(ToPlanRect(r->box), "block chosen");
  planBlocks.lastCheckNs = SteadyNowNs();
}

std::vector<MenuEntry> AppShell::BlocksMenuEntries() {
  std::vector<MenuEntry> items;
  const bool ready = ProjectOpen() && DrawingReady();
  if (ready) {
    const std::filesystem::path folder = ProjectFolder();
    const std::string current = Layout::CurrentBlockId(folder);
    for (const std::string& id : Layout::ListBlocks(folder)) {
      const bool oriented = !Layout::ActiveOrientationFolder(folder, id).empty();
      MenuEntry e = MenuCheck("lmtr.blocks.item", id == current, !modalJob && oriented, [this, id] {
        const std::filesystem::path project = ProjectFolder();
        if (Layout::CurrentBlockId(project) == id) return;
        std::string error;
        if (!Layout::SetCurrentBlock(project, id, &error)) {
          ShowError(error);
          return;
        }
        LogInfo("[blocks] block %s chosen from the menu", ShownBlockId(id).c_str());
        const auto records = BlockExtents();
        if (const BlockExtent* r = triangulation::FindBlock(records, id))
          ZoomPlanToBox(ToPlanRect(r->box), "block chosen");
      });
      e.label = TranslateFormat("lmtr.blocks.item", ShownBlockId(id).c_str());
      items.push_back(std::move(e));
    }
  }
  items.push_back(MenuItem("lmtr.blocks.add", ready && !modalJob, [this] { AddBlock(); }, "lmtr.blocks.add_tip"));
  return items;
}

bool AppShell::MakeBlockForImport(std::string* error) {
  const std::filesystem::path folder = ProjectFolder();
  const std::string name = triangulation::NewBlockFolderName(Layout::ListBlocks(folder).size());
  const std::string id = Layout::CreateBlock(folder, name, error);
  if (id.empty()) return false;
  planBlocks.previousCurrent = Layout::CurrentBlockId(folder);
  if (!Layout::SetCurrentBlock(folder, id, error)) {
    Layout::RemoveBlock(folder, id);
    return false;
  }
  planBlocks.awaitingImport = id;
  LogInfo("[blocks] block %s made for an import", id.c_str());
  return true;
}

void AppShell::AddBlock() {
  if (!ProjectOpen() || !DrawingReady() || modalJob) return;
  std::string error;
  if (!MakeBlockForImport(&error)) {
    ShowError(error);
    return;
  }
  planBlocks.photoImport->Open(ProjectFolder());
}

bool AppShell::AddBlockAndImport(const photoimport::DatasetImportRequest& request) {
  if (!ProjectOpen() || !DrawingReady() || modalJob) return false;
  std::string error;
  if (!MakeBlockForImport(&error)) {
    LogInfo("[smoke-shots] add block: %s", error.c_str());
    return false;
  }
  photoimport::DatasetImportRequest r = request;
  r.projectFolder = ProjectFolder();
  std::unique_ptr<BackgroundJob> job = planBlocks.photoImport->StartImport(r);
  if (!job) {
    // Nothing to import into the new block: it goes again.
    const std::string id = std::move(planBlocks.awaitingImport);
    planBlocks.awaitingImport.clear();
    Layout::SetCurrentBlock(ProjectFolder(), planBlocks.previousCurrent, &error);
    Layout::RemoveBlock(ProjectFolder(), id);
    return false;
  }
  modalJob = std::move(job);
  return true;
}

void AppShell::OpenPhotoImport() {
  if (!ProjectOpen() || !DrawingReady() || modalJob) return;
  LogInfo("[photo-import] window opened on %s", PathToUtf8(ProjectFolder()).c_str());
  planBlocks.photoImport->Open(ProjectFolder());
}

void AppShell::PollBlockMadeForImport() {
  if (planBlocks.awaitingImport.empty() || modalJob) return;
  if (planBlocks.photoImport->openPending || planBlocks.photoImport->formOpen) return;
  if (!ProjectOpen() || !DrawingReady()) return;
  const std::string id = std::move(planBlocks.awaitingImport);
  planBlocks.awaitingImport.clear();
  const std::filesystem::path folder = ProjectFolder();
  const std::string shown = ShownBlockId(id);
  if (!Layout::ActiveOrientationFolder(folder, id).empty()) {
    LogInfo("[blocks] block %s added", id.c_str());
    SetStatus(TranslateFormat("lmtr.blocks.added", shown.c_str()));
    // The stereo takes the new block's orientation, which its import just made.
    if (Layout::CurrentBlockId(folder) == id) ReloadCurrentBlock();
    planBlocks.extents.Invalidate();
    planBlocks.justAdded = id;
    planBlocks.justAddedNs = SteadyNowNs();
    return;
  }
  Layout::RemoveBlock(folder, id);
  Layout::SetCurrentBlock(folder, planBlocks.previousCurrent);
  LogInfo("[blocks] block %s given up (no orientation imported)", id.c_str());
  SetStatus(Translate("lmtr.blocks.add_given_up"));
}

void AppShell::FollowCurrentBlock() {
  const std::filesystem::path folder = ProjectOpen() ? ProjectFolder() : std::filesystem::path();
  const std::string current = folder.empty() ? std::string() : Layout::CurrentBlockId(folder);
  const std::string key = triangulation::CurrentBlockKey(folder, current);
  if (key == planBlocks.currentKey) return;
  const std::string previous = std::move(planBlocks.currentKey);
  planBlocks.currentKey = key;
  if (!triangulation::IsOtherBlockOfSameProject(previous, key, folder) || modalJob) return;
  LogInfo("[blocks] current block %s: its stereo, surface and products", ShownBlockId(current).c_str());
  ReloadCurrentBlock();
}

void AppShell::ReloadCurrentBlock() {
  // The stereo opens the current block's active orientation; its navigation
  // surface is made again for the block it loads; the dense products and the
  // bundle view follow the active orientation's folders themselves.
  surfaces.StopSurfaceJob();
  surfaces.StopTextureJob();
  imageStereo->SetSurface(nullptr);
  stereoBlockFolder = ProjectFolder();
  stereoBlockToLoad = true;
  if (dense) dense->OpenProject({}, settings);
  planBlocks.extents.Invalidate();
}

void AppShell::KeepDrawingInProject() {
  if (!ProjectOpen() || !DrawingReady() || modalJob || !project) return;
  const std::string drawing = project->manifest.cad.path;
  if (!triangulation::DrawingShouldMove(drawing, planBlocks.lastFailedDrawingTarget)) return;
  const std::string target = Layout::ProjectDrawingRef();
  std::string error;
  if (session.CarryDrawing(target, true, &error)) {
    planBlocks.lastFailedDrawingTarget.clear();
    LogInfo("[blocks] the drawing %s is now the project's %s (a copy left in the orientation)", drawing.c_str(),
            target.c_str());
    SetStatus(Translate("lmtr.blocks.drawing_of_project"));
    return;
  }
  planBlocks.lastFailedDrawingTarget = target;
  LogError("blocks", "drawing not moved to %s: %s", target.c_str(), error.c_str());
  ShowError(error);
}

void AppShell::DrawPlanBlocks(float left, float top, float width, float height) {
  if (!ProjectOpen() || !DrawingReady() || width < 260 || height < 160) return;
  const std::filesystem::path folder = ProjectFolder();
  const std::string current = Layout::CurrentBlockId(folder);
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowPos(ImVec2(left + width - 8, top + 8), ImGuiCond_Always, ImVec2(1, 0));
  ImGui::SetNextWindowBgAlpha(0.6f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("##PlanBlocks", nullptr, flags)) {
    ImGui::BeginDisabled(modalJob != nullptr);
    const auto records = BlockExtents();
    bool first = true;
    for (const std::string& id : Layout::ListBlocks(folder)) {
      if (Layout::ActiveOrientationFolder(folder, id).empty()) continue;
      if (!first) ImGui::SameLine();
      first = false;
      const bool isCurrent = id == current;
      const std::string label =
          std::string(TranslateFormat("lmtr.blocks.item", ShownBlockId(id).c_str())) + "##blk" + id;
      if (isCurrent) ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.62f, 0.56f, 1.0f));
      const bool clicked = ImGui::Button(label.c_str(), ImVec2(0, 1.5f * font));
      if (isCurrent) ImGui::PopStyleColor();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", Translate(isCurrent ? "lmtr.blocks.button_current_tip" : "lmtr.blocks.button_tip"));
      if (clicked) {
        if (isCurrent) {
          if (const BlockExtent* r = triangulation::FindBlock(records, id))
            ZoomPlanToBox(ToPlanRect(r->box), "block button");
        } else {
          ChooseBlock(id, "button on the drawing");
        }
      }
    }
    if (!first) ImGui::SameLine();
    if (ImGui::Button("+##addBlock", ImVec2(1.8f * font, 1.5f * font))) AddBlock();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(24 * font);
      ImGui::TextUnformatted(Translate("lmtr.blocks.add_tip"));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    ImGui::EndDisabled();
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    planBlocks.stripRect = {pos.x, pos.y, size.x, size.y};
  }
  ImGui::End();
}

void AppShell::DrawPlanBlockOutlines(ImDrawList* draw, float left, float top, float width, float height) {
  if (!ProjectOpen() || !DrawingReady()) return;
  const auto records = BlockExtents();
  if (records.size() < 2) return;
  PlanRect painted;
  if (!CadView()->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) || painted.Empty()) return;
  const std::string current = Layout::CurrentBlockId(ProjectFolder());
  auto screen = [&](double x, double y) {
    return ImVec2(left + float((x - painted.xmin) / painted.Width() * width),
                  top + float((painted.ymax - y) / painted.Height() * height));
  };
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  for (const BlockExtent& r : records) {
    const bool isCurrent = r.id == current;
    const ImU32 colour = isCurrent ? IM_COL32(61, 230, 211, 240) : IM_COL32(200, 210, 220, 160);
    const ImVec2 a = screen(r.box.xmin, r.box.ymax), b = screen(r.box.xmax, r.box.ymin);
    draw->AddRect(a, b, colour, 0, 0, isCurrent ? 2.5f : 1.5f);
    const std::string label = TranslateFormat("lmtr.blocks.item", ShownBlockId(r.id).c_str());
    const ImVec2 at(a.x + 6, a.y + 4);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    draw->AddRectFilled(ImVec2(at.x - 3, at.y - 1), ImVec2(at.x + size.x + 3, at.y + size.y + 1),
                        IM_COL32(16, 24, 36, 192), 3);
    draw->AddText(at, colour, label.c_str());
  }
  draw->PopClipRect();
}

void AppShell::DrawTiesPlanOverlay(ImDrawList* draw, float left, float top, float width, float height) {
  std::filesystem::path path;
  if (ProjectOpen() && DrawingReady()) {
    const std::filesystem::path at = Layout::ActiveAtFolder(ProjectFolder());
    if (!at.empty()) path = at / "bundle_view.bin";
  }
  planTies.Refresh(path, SteadyNowNs());
  if (!planTies.Loaded() || !planTies.Drawn()) return;
  PlanRect painted;
  if (!CadView()->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) || painted.Empty()) return;
  planTies.Draw(draw, left, top, width, height, [&](double x, double y, float& sx, float& sy) {
    const PlanPoint d = WorldToDrawing(x, y);
    sx = left + float((d.x - painted.xmin) / painted.Width() * width);
    sy = top + float((painted.ymax - d.y) / painted.Height() * height);
    return std::isfinite(sx) && std::isfinite(sy);
  });
}

namespace {

// The CAD panels and toolbars that float over the plan: a click on the plan
// never sends them under it (their menu ticks mean they are seen).
bool FloatsOverPlan(const ImGuiWindow* w, const char* layerManagerTitle) {
  static constexpr const char* kIds[] = {"##EntitySelection", "##EntityProperties", "###Features", "###cadTb",
                                         "###CadComboToolbar.", "##CadLayerOrder", "##qv3d_cad_cmd_dialog"};
  for (const char* id : kIds)
    if (std::strstr(w->Name, id)) return true;
  return std::strcmp(w->Name, layerManagerTitle) == 0;
}

}  // namespace

void AppShell::RaisePlanOverlays() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* panel = ImGui::GetCurrentWindow()->RootWindow;
  const char* layerManager = Translate("panel.layer_manager");
  auto indexOf = [&](const ImGuiWindow* w) {
    for (int i = 0; i < g.Windows.Size; ++i)
      if (g.Windows[i] == w) return i;
    return -1;
  };
  // The floating CAD panels that a click on the plan put under it come back
  // right over it, in their own order.
  ImVector<ImGuiWindow*> lifted;
  for (int i = 0; i < indexOf(panel);) {
    if (FloatsOverPlan(g.Windows[i], layerManager)) {
      lifted.push_back(g.Windows[i]);
      g.Windows.erase(g.Windows.Data + i);
    } else {
      ++i;
    }
  }
  int to = indexOf(panel) + 1;
  for (ImGuiWindow* w : lifted) g.Windows.insert(g.Windows.Data + to++, w);
  // The plan's own strips are part of it: over the plan and over the CAD
  // toolbars that float on it (whose places share the plan's top edge), under
  // the panels and every other window.
  auto toolbarOnPlan = [panel](const ImGuiWindow* w) {
    return w == panel || std::strstr(w->Name, "###CadComboToolbar.") || std::strstr(w->Name, "###cadTb");
  };
  for (const char* name : {"##PlanBlocks", "##PlanShow"}) {
    ImGuiWindow* overlay = ImGui::FindWindowByName(name);
    if (!overlay || overlay == panel) continue;
    const int at = indexOf(overlay);
    if (at < 0) continue;
    g.Windows.erase(g.Windows.Data + at);
    int to = 0;
    for (int i = 0; i < g.Windows.Size; ++i)
      if (toolbarOnPlan(g.Windows[i])) to = i + 1;
    g.Windows.insert(g.Windows.Data + to, overlay);
  }
}

// ---- the plan's view ----

bool AppShell::PlanViewRect(PlanRect* rect) const {
  if (!ProjectOpen() || !DrawingReady()) return false;
  PlanRect r;
  if (!CadView()->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty()) return false;
  *rect = r;
  return true;
}

void AppShell::PushPlanView() {
  PlanRect r;
  if (PlanViewRect(&r)) planBlocks.history.Push(ToBlockBox(r));
}

void AppShell::SetPlanView(const PlanRect& r, const char* reason) {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  if (!view) return;
  PushPlanView();
  view->SetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
  view->RequestRepaint();
  LogInfo("[plan] %s: %.3f %.3f .. %.3f %.3f", reason, r.xmin, r.ymin, r.xmax, r.ymax);
}

void AppShell::ZoomPlanToBox(const PlanRect& box, const char* reason) {
  const double aspect = drawingPanel.canvasWidth > 0 && drawingPanel.canvasHeight > 0
                            ? double(drawingPanel.canvasWidth) / drawingPanel.canvasHeight
                            : 1.0;
  SetPlanView(ZoomExtentsWindow(box, aspect), reason);
}

bool AppShell::RunPlanViewCommand(int command) {
  switch (command) {
    case 103:
    case 104: {
      PlanRect r;
      if (PlanViewRect(&r))
        SetPlanView(ToPlanRect(triangulation::ScaleView(ToBlockBox(r), command == 103 ? 0.5 : 2.0)),
                    command == 103 ? "zoom in" : "zoom out");
      return true;
    }
    case 105: {
      const auto previous = planBlocks.history.Pop();
      qv3d::cadviews::MainMonoWcsView* view = CadView();
      if (!previous || !view) {
        SetStatus(Translate("lmtr.plan.no_previous_view"));
        return true;
      }
      view->SetViewRect(previous->xmin, previous->ymin, previous->xmax, previous->ymax);
      view->RequestRepaint();
      LogInfo("[plan] zoom previous: %.3f %.3f .. %.3f %.3f", previous->xmin, previous->ymin, previous->xmax,
              previous->ymax);
      return true;
    }
    case 106:
    case 112: {
      planBlocks.zoomWindowTool = command == 106;
      planBlocks.panTool = command == 112;
      planBlocks.dragging = false;
      const std::string prompt = Translate(command == 106 ? "lmtr.plan.zoom_window_prompt" : "lmtr.plan.pan_prompt");
      SetStatus(prompt);
      CadMessage(prompt);
      return true;
    }
    case 108: {
      qv3d::cadviews::MainMonoWcsView* view = CadView();
      const DrafcoreApi* api = view ? view->Api() : nullptr;
      PlanRect all{1e300, 1e300, -1e300, -1e300};
      if (ProjectOpen() && DrawingReady() && api && api->CadSelGetFirstPtr && api->CadSelGetNextPtr &&
          api->CadGetEntityByPtr && api->CadEntityGetType) {
        CadDwg drawing = view->Drawing();
        int visited = 0;
        for (void* p = api->CadSelGetFirstPtr(drawing); p && visited < 1'000'000;
             p = api->CadSelGetNextPtr(drawing, p), ++visited) {
          CadEnt e = api->CadGetEntityByPtr(p);
          PlanRect box;
          if (!e || !EntityPlanExtent(*api, e, &box)) continue;
          all.xmin = std::min(all.xmin, box.xmin), all.ymin = std::min(all.ymin, box.ymin);
          all.xmax = std::max(all.xmax, box.xmax), all.ymax = std::max(all.ymax, box.ymax);
        }
      }
      if (all.xmax >= all.xmin && all.ymax >= all.ymin) ZoomPlanToBox(all, "zoom selection");
      else SetStatus(Translate("lmtr.plan.no_selection"));
      return true;
    }
    default:
      return false;
  }
}

bool AppShell::HandlePlanZoomTool(bool pressed, bool held, float x, float y, int imageWidth, int imageHeight,
                                  ImDrawList* draw, float originX, float originY, float scaleX, float scaleY) {
  PlanBlocksState& s = planBlocks;
  if (!s.zoomWindowTool && !s.panTool) return false;
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    if (s.dragging && s.panTool && view) view->EndPanPreview();
    s.zoomWindowTool = s.panTool = s.dragging = false;
    SetStatus(Translate("lmtr.plan.tool_ended"));
    return true;
  }
  if (pressed) {
    s.dragging = true;
    s.dragX0 = s.dragX1 = x;
    s.dragY0 = s.dragY1 = y;
    if (s.panTool && view) {
      PushPlanView();
      view->BeginPanPreview(x, y);
    }
  } else if (held && s.dragging) {
    if (s.panTool && view && (x != s.dragX1 || y != s.dragY1)) {
      view->PanPreviewMove(x, y, -(x - s.dragX1), y - s.dragY1);
      view->RequestRepaint();
    }
    s.dragX1 = x;
    s.dragY1 = y;
    if (s.zoomWindowTool && draw && scaleX > 0 && scaleY > 0) {
      const ImVec2 a(originX + float(s.dragX0) / scaleX, originY + float(s.dragY0) / scaleY);
      const ImVec2 b(originX + float(s.dragX1) / scaleX, originY + float(s.dragY1) / scaleY);
      draw->AddRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)),
                    IM_COL32(61, 230, 211, 255), 0, 0, 1.5f);
    }
  } else if (!held && s.dragging) {
    s.dragging = false;
    if (s.panTool && view) {
      view->EndPanPreview();
      view->RequestRepaint();
    }
    PlanRect r;
    if (s.zoomWindowTool && PlanViewRect(&r)) {
      if (const auto box = triangulation::ZoomWindowBox(ToBlockBox(r), imageWidth, imageHeight, s.dragX0, s.dragY0,
                                                        s.dragX1, s.dragY1)) {
        s.zoomWindowTool = false;
        ZoomPlanToBox(ToPlanRect(*box), "zoom window");
      }
    }
  }
  return true;
}

NearBlockFrame::Host AppShell::NearBlockHost() {
  NearBlockFrame::Host host;
  host.readyView = [this] { return CadView(); };
  host.projectFolder = [this] { return ProjectFolder(); };
  host.blocksExtent = [this] { return BlocksPlanExtent(); };
  host.drawingEntities = [this] { return DrawingEntityCount(); };
  host.tell = [this](const std::string& text) {
    SetStatus(text);
    CadMessage(text);
  };
  host.planView = [this](PlanRect* rect) { return PlanViewRect(rect); };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { ZoomPlanToBox(box, reason); };
  return host;
}

int AppShell::DrawingEntityCount() {
  qv3d::cadviews::MainMonoWcsView* view = CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (!api || !api->CadGetNumEntities || !view->Drawing()) return 0;
  const int n = api->CadGetNumEntities(view->Drawing());
  return n > 0 ? n : 0;
}

}  // namespace lumetra
