// The blocks of the open project: which block is current, a block added
// through a photo import, the strip of block buttons and the submenu.
#include "app/shell/project_blocks.h"

#include <imgui.h>


#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/menu_model.h"
#include "app/shell/shell_clock.h"
#include "app/shell/near_block_frame.h"
#include "app/shell/plan_overlay.h"
#include "pg/import/dataset_summary.h"
#include "project/layout.h"

namespace lumetra {

namespace Layout = project::ProjectLayout;
using triangulation::BlockExtent;
using triangulation::ShownBlockId;

ProjectBlocks::ProjectBlocks(Host host) : host_(std::move(host)), photoImport_(std::make_unique<PhotoImportDialog>()) {
  // An import made a new active orientation: the stereo takes its block (a
  // block added for the import is taken once the addition is settled).
  photoImport_->onImported = [this] {
    if (host_.projectFolder().empty() || !awaitingImport_.empty()) return;
    LogInfo("[photo-import] the stereo takes the imported block");
    ReloadCurrentBlock();
  };
}
ProjectBlocks::~ProjectBlocks() = default;

std::vector<BlockExtent> ProjectBlocks::Extents() { return extents_.Get(host_.projectFolder(), SteadyNanoseconds()); }

std::optional<PlanRect> ProjectBlocks::PlanExtent() {
  if (const auto all = triangulation::UnionOfBlocks(Extents())) return ToPlanRect(*all);
  return ProjectExtent();
}

std::optional<PlanRect> ProjectBlocks::ProjectExtent() {
  if (!host_.drawingReady()) return std::nullopt;
  // The dataset description's extent, else the block's image positions.
  const std::filesystem::path datasetJson = Layout::ActiveDatasetJsonPath(host_.projectFolder());
  std::error_code ec;
  const std::filesystem::file_time_type time = std::filesystem::last_write_time(datasetJson, ec);
  if (datasetJson.empty() || ec) {
    datasetExtent_ = {};
  } else if (datasetJson != datasetExtent_.file || time != datasetExtent_.time) {
    // The entry is stored before the description is read, so a file without a readable extent is
    // not parsed again until its path or time changes.
    datasetExtent_ = {datasetJson, time, std::nullopt};
    if (const auto summary = photoimport::ReadDatasetSummary(datasetJson); summary && summary->hasExtent)
      datasetExtent_.extent = PlanRect{summary->minX, summary->minY, summary->maxX, summary->maxY};
  }
  if (datasetExtent_.extent) return datasetExtent_.extent;
  const pg::PhotoBlock* block = host_.stereoBlock();
  if (!block) return std::nullopt;
  const PlanRect extent = BlockPlanExtent(*block, std::nullopt);
  if (extent.xmin > extent.xmax) return std::nullopt;
  return extent;
}

void ProjectBlocks::Step() {
  // The window says it is shown by setting formOpen while it draws.
  photoImport_->formOpen = false;
  // While a modal job runs the window is not drawn and formOpen stays false, so
  // PollBlockMadeForImport has to test for the job as well as the flag.
  if (!host_.modalJobRunning() && !host_.projectFolder().empty()) {
    if (auto job = photoImport_->Draw(host_.window())) host_.startModalJob(std::move(job));
  }
}

// Runs after Step in the same frame, because the poll reads the formOpen flag that Step has just
// settled. The poll comes before the plan check so that a block it hands over in justAdded_ can be
// framed in the same pass.
void ProjectBlocks::LateStep() {
  KeepDrawingInProject();
  PollBlockMadeForImport();
  UpdateCurrentBlockFromPlan();
}

void ProjectBlocks::UpdateCurrentBlockFromPlan() {
  if (!host_.drawingReady() || host_.modalJobRunning() || !awaitingImport_.empty()) return;
  const std::int64_t now = SteadyNanoseconds();
  const std::filesystem::path folder = host_.projectFolder();
  // Until the new block is framed or given up, this branch returns before the automatic switch,
  // which could otherwise go back to the block still under the view centre.
  if (!justAdded_.empty()) {
    // Dropped at each pass, or the new box could stay hidden behind extents up to two seconds old.
    extents_.Invalidate();
    const auto records = Extents();
    std::optional<PlanRect> box;
    if (const BlockExtent* r = triangulation::FindBlock(records, justAdded_)) box = ToPlanRect(r->box);
    // Without a box of its own the block's extent is the project's, once the
    // stereo holds that block (before, it would be the previous block's).
    else if (Layout::CurrentBlockId(folder) == justAdded_ &&
             PathText(host_.stereoBlockFile()).rfind(PathText(Layout::BlockFolder(folder, justAdded_)), 0) == 0)
      box = ProjectExtent();
    if (box) {
      host_.zoomPlanToBox(*box, "block added");
      LogInfo("[blocks] the plan on the block just added, %s", justAdded_.c_str());
      justAdded_.clear();
      // Counts as a check just made, so the automatic switch leaves the newly framed plan alone
      // for half a second.
      lastCheckNs_ = now;
    } else if (now - justAddedNs_ >= 30'000'000'001LL) {
      justAdded_.clear();
    }
    return;
  }
  if (now - lastCheckNs_ < 500'000'000LL) return;
  lastCheckNs_ = now;
  const auto records = Extents();
  if (records.size() < 2) return;
  PlanRect view;
  if (!host_.drawingViewRect(&view) || !(view.xmax > view.xmin)) return;
  const std::string current = Layout::CurrentBlockId(folder);
  // The centre decides: a view from 100 to 300 in x and from 40 to 80 in y asks for the block at
  // (200, 60).
  const auto next = triangulation::BlockUnderViewCentre(records, current, 0.5 * (view.xmin + view.xmax),
                                                        0.5 * (view.ymin + view.ymax));
  // A failed switch is silent, and the next check half a second later may try again. After a
  // successful one nothing is reloaded here: FollowCurrentBlock finds the changed key in a later
  // frame and reloads.
  if (!next || !Layout::SetCurrentBlock(folder, *next)) return;
  const std::string shown = ShownBlockId(*next);
  LogInfo("[blocks] the plan is over block %s: it becomes the current one", shown.c_str());
  host_.setStatus(TranslateFormat("lmtr.blocks.switched", shown.c_str()));
}

// Switches the project's current block only; the reload follows when FollowCurrentBlock next
// compares keys.
bool ProjectBlocks::MakeCurrent(const std::string& id) {
  std::string error;
  if (Layout::SetCurrentBlock(host_.projectFolder(), id, &error)) return true;
  host_.showError(error);
  return false;
}

void ProjectBlocks::FrameOnBlock(const std::string& id) {
  const auto records = Extents();
  if (const BlockExtent* r = triangulation::FindBlock(records, id)) host_.zoomPlanToBox(ToPlanRect(r->box), "block chosen");
}

void ProjectBlocks::ChooseBlock(const std::string& id, const char* reason) {
  if (!MakeCurrent(id)) return;
  LogInfo("[blocks] block %s chosen (%s)", ShownBlockId(id).c_str(), reason);
  FrameOnBlock(id);
  // The automatic switch then waits half a second.
  lastCheckNs_ = SteadyNanoseconds();
}

std::vector<MenuEntry> ProjectBlocks::MenuEntries() {
  std::vector<MenuEntry> items;
  const bool ready = host_.drawingReady();
  if (ready) {
    const std::filesystem::path folder = host_.projectFolder();
    const std::string current = Layout::CurrentBlockId(folder);
    for (const std::string& id : Layout::ListBlocks(folder)) {
      // A block without an active orientation is listed but cannot be chosen, whereas DrawStrip
      // leaves it out.
      const bool oriented = !Layout::ActiveOrientationFolder(folder, id).empty();
      // The id is captured by value because the entry outlives this loop. The current block is
      // asked for again on the click, since it may have changed after the menu was built.
      MenuEntry e = MenuCheck("lmtr.blocks.item", id == current, !host_.modalJobRunning() && oriented, [this, id] {
        // The automatic switch keeps its own rhythm after a choice from the menu.
        if (Layout::CurrentBlockId(host_.projectFolder()) == id || !MakeCurrent(id)) return;
        LogInfo("[blocks] block %s chosen from the menu", ShownBlockId(id).c_str());
        FrameOnBlock(id);
      });
      e.label = TranslateFormat("lmtr.blocks.item", ShownBlockId(id).c_str());
      items.push_back(std::move(e));
    }
  }
  items.push_back(MenuItem("lmtr.blocks.add", ready && !host_.modalJobRunning(), [this] { AddBlock(); }, "lmtr.blocks.add_tip"));
  return items;
}

// Leaves a fresh, current block that PollBlockMadeForImport later keeps or removes.
// awaitingImport_ is set last, so a failure on the way leaves nothing for the poll to settle; a
// block that could not be made current is removed at once.
bool ProjectBlocks::MakeBlockForImport(std::string* error) {
  const std::filesystem::path folder = host_.projectFolder();
  const std::string name = triangulation::NewBlockFolderName(Layout::ListBlocks(folder).size());
  const std::string id = Layout::CreateBlock(folder, name, error);
  if (id.empty()) return false;
  // Read before the switch, since this is the block to go back to when the import is given up.
  previousCurrent_ = Layout::CurrentBlockId(folder);
  if (!Layout::SetCurrentBlock(folder, id, error)) {
    Layout::RemoveBlock(folder, id);
    return false;
  }
  awaitingImport_ = id;
  LogInfo("[blocks] block %s made for an import", id.c_str());
  return true;
}

void ProjectBlocks::AddBlock() {
  if (!host_.drawingReady() || host_.modalJobRunning()) return;
  std::string error;
  if (!MakeBlockForImport(&error)) {
    host_.showError(error);
    return;
  }
  // The block exists before the window opens; if the user closes the window without importing,
  // PollBlockMadeForImport takes the block away again.
  photoImport_->Open(host_.projectFolder());
}

bool ProjectBlocks::AddBlockAndImport(const photoimport::DatasetImportRequest& request) {
  if (!host_.drawingReady()) return false;
  // The import replaces a modal job still held, which ends first.
  if (host_.modalJobRunning()) host_.startModalJob(nullptr);
  std::string error;
  if (!MakeBlockForImport(&error)) {
    LogInfo("[smoke-shots] add block: %s", error.c_str());
    return false;
  }
  photoimport::DatasetImportRequest r = request;
  r.projectFolder = host_.projectFolder();
  std::unique_ptr<BackgroundJob> job = photoImport_->StartImport(r);
  if (!job) {
    // Nothing to import into the new block: it goes again.
    const std::string id = std::move(awaitingImport_);
    // A moved-from string has unspecified contents, and an empty awaitingImport_ is the mark for
    // no block pending, so it is cleared explicitly.
    awaitingImport_.clear();
    Layout::SetCurrentBlock(host_.projectFolder(), previousCurrent_, &error);
    Layout::RemoveBlock(host_.projectFolder(), id);
    return false;
  }
  // From here awaitingImport_ stays set until the job ends and PollBlockMadeForImport looks at the
  // outcome; true means started, not imported.
  host_.startModalJob(std::move(job));
  return true;
}

// Makes no block, unlike AddBlock. With none awaited, onImported reloads the stereo itself when
// the import is done.
void ProjectBlocks::OpenPhotoImport() {
  if (!host_.drawingReady() || host_.modalJobRunning()) return;
  LogInfo("[photo-import] window opened on %s", PathText(host_.projectFolder()).c_str());
  photoImport_->Open(host_.projectFolder());
}

void ProjectBlocks::PollBlockMadeForImport() {
  if (awaitingImport_.empty() || host_.modalJobRunning()) return;
  // An open request not yet drawn, or a window still showing, means the import may yet be started,
  // so the block is not judged.
  if (photoImport_->openPending || photoImport_->formOpen) return;
  if (!host_.drawingReady()) return;
  const std::string id = std::move(awaitingImport_);
  awaitingImport_.clear();
  const std::filesystem::path folder = host_.projectFolder();
  const std::string shown = ShownBlockId(id);
  // The outcome is read from the project rather than from the job: an active orientation means the
  // import worked, while a failed job and a window closed without an import end alike below.
  if (!Layout::ActiveOrientationFolder(folder, id).empty()) {
    LogInfo("[blocks] block %s added", id.c_str());
    host_.setStatus(TranslateFormat("lmtr.blocks.added", shown.c_str()));
    // The stereo takes the new block's orientation, which its import just made.
    if (Layout::CurrentBlockId(folder) == id) ReloadCurrentBlock();
    extents_.Invalidate();
    justAdded_ = id;
    justAddedNs_ = SteadyNanoseconds();
    return;
  }
  Layout::RemoveBlock(folder, id);
  Layout::SetCurrentBlock(folder, previousCurrent_);
  LogInfo("[blocks] block %s given up (no orientation imported)", id.c_str());
  host_.setStatus(Translate("lmtr.blocks.add_given_up"));
}

void ProjectBlocks::FollowCurrentBlock() {
  const std::filesystem::path folder = host_.projectFolder();
  const std::string current = folder.empty() ? std::string() : Layout::CurrentBlockId(folder);
  const std::string key = triangulation::CurrentBlockKey(folder, current);
  if (key == currentKey_) return;
  const std::string previous = std::move(currentKey_);
  currentKey_ = key;
  // The key is stored before this test, so a change seen during a modal job is not made up for
  // here later; after an import the reload comes from PollBlockMadeForImport or onImported. Going
  // from "p|a" to "p|b" reloads, while going from "p|a" to "q|b" is a change of project and is
  // only recorded.
  if (!triangulation::IsOtherBlockOfSameProject(previous, key, folder) || host_.modalJobRunning()) return;
  LogInfo("[blocks] current block %s: its stereo, surface and products", ShownBlockId(current).c_str());
  ReloadCurrentBlock();
}

void ProjectBlocks::ReloadCurrentBlock() {
  host_.reloadStereo();
  extents_.Invalidate();
}

void ProjectBlocks::KeepDrawingInProject() {
  if (!host_.drawingReady() || host_.modalJobRunning()) return;
  // Kept from before the move, because the log line below names the old drawing after carryDrawing
  // has run.
  const std::string drawing = host_.drawingPath();
  if (!triangulation::DrawingShouldMove(drawing, lastFailedDrawingTarget_)) return;
  const std::string target = Layout::ProjectDrawingRef();
  std::string error;
  if (host_.carryDrawing(target, &error)) {
    lastFailedDrawingTarget_.clear();
    LogInfo("[blocks] the drawing %s is now the project's %s (a copy left in the orientation)", drawing.c_str(),
            target.c_str());
    host_.setStatus(Translate("lmtr.blocks.drawing_of_project"));
    return;
  }
  // Without this memory the move would be tried, and the error shown, frame after frame.
  lastFailedDrawingTarget_ = target;
  LogError("blocks", "drawing not moved to %s: %s", target.c_str(), error.c_str());
  host_.showError(error);
}

void ProjectBlocks::DrawStrip(float left, float top, float width, float height) {
  // A frame without the strip leaves no rectangle for the Show strip to keep clear of.
  stripRect_ = {};
  if (!host_.drawingReady() || width < 260 || height < 160) return;
  const std::filesystem::path folder = host_.projectFolder();
  const std::string current = Layout::CurrentBlockId(folder);
  const float font = ImGui::GetFontSize();
  // With pivot (1, 0) the strip hangs by its top right corner, 8 pixels in from the edges: left
  // 100 and width 800 put that corner at x 892, and added buttons widen the strip to the left.
  if (BeginPlanOverlay("##PlanBlocks", ImVec2(left + width - 8, top + 8), ImVec2(1, 0))) {
    ImGui::BeginDisabled(host_.modalJobRunning());
    const auto records = Extents();
    bool first = true;
    for (const std::string& id : Layout::ListBlocks(folder)) {
      if (Layout::ActiveOrientationFolder(folder, id).empty()) continue;
      if (!first) ImGui::SameLine();
      first = false;
      const bool isCurrent = id == current;
      // ImGui hides what follows "##" but uses the whole label as the identity, so blocks with the
      // same shown name stay separate buttons.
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
            host_.zoomPlanToBox(ToPlanRect(r->box), "block button");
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
    // Read before EndPlanOverlay, while the strip is still ImGui's current window.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    stripRect_ = {pos.x, pos.y, size.x, size.y};
  }
  EndPlanOverlay();
}

}  // namespace lumetra
