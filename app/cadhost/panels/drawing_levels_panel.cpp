/*
 * Shows the project's drawings as a tree of levels and carries out the edits made there. Drawing
 * never edits the tree: a click stores a closure in pendingAction, which runs once the window has
 * ended. Each edit copies the cached tree from CurrentLevels, changes the copy and hands it to
 * CommitLevels, which passes it to the host and drops the cache, so the next read loads the levels
 * again. Merging takes a longer path: the file dialog leaves a target in the panel state, and a
 * later DrawDrawingLevelsPanel call merges into it.
 */
#include "app/cadhost/panels/drawing_levels_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/cadhost/project_drawing.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "base/text.h"

namespace lumetra {

namespace fs = std::filesystem;
using alventokits::drawingstack::DrawingLevel;
using alventokits::drawingstack::DrawingTree;
using alventokits::drawingstack::LevelState;

namespace {

// The text is kept for the foot of the window and also sent to the caller's status function, if
// there is one.
void Post(DrawingLevelsPanelState& panel, const LevelsStatusFn& setStatus, const std::string& text) {
  panel.statusText = text;
  if (setStatus) setStatus(text);
}

// The more a level can be worked on, the darker its square: 0.10 for active, 0.50 for editable,
// 0.72 for reference, and white for off or any other value.
ImVec4 StateColour(LevelState state) {
  switch (state) {
    case LevelState::Active:
      return {0.10f, 0.10f, 0.10f, 1};
    case LevelState::Editable:
      return {0.50f, 0.50f, 0.50f, 1};
    case LevelState::Reference:
      return {0.72f, 0.72f, 0.72f, 1};
    default:
      return {1, 1, 1, 1};
  }
}

void DrawNode(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const DrawingTree& tree,
              const DrawingLevel& level, const LevelsStatusFn& setStatus) {
  const std::string id = level.id;
  // The button and popup names are the same on every row; the level id in the ID stack keeps them
  // apart. OpenPopup and BeginPopup must both stay inside this scope to refer to the same popup.
  ImGui::PushID(id.c_str());
  const float side = ImGui::GetFontSize();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The button takes the click and the hover; the square is painted over its area by hand
  // afterwards.
  const bool clicked = ImGui::InvisibleButton("##state", ImVec2(side, side));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + side, at.y + side), ImGui::ColorConvertFloat4ToU32(StateColour(level.state)));
  draw->AddRect(at, ImVec2(at.x + side, at.y + side), ImGui::GetColorU32(ImGuiCol_Text), 0.0f, 0, 1.0f);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate(LevelStateKey(level.state)));
  if (clicked) ImGui::OpenPopup("##statemenu");
  if (ImGui::BeginPopup("##statemenu")) {
    for (LevelState s : {LevelState::Active, LevelState::Editable, LevelState::Reference, LevelState::Off}) {
      // An active level stops being active only when another one is made active.
      const bool enabled = level.state != LevelState::Active || s == LevelState::Active;
      if (ImGui::MenuItem(Translate(LevelStateKey(s)), nullptr, level.state == s, enabled) && s != level.state) {
        // Deferred because the tree is still being drawn. The closure owns copies of the host
        // record, id and status function; the panel is held by reference and must outlive it.
        panel.pendingAction = [&panel, host, id, s, setStatus] { SetLevelState(panel, host, id, s, setStatus); };
      }
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::SameLine();

  const std::vector<const DrawingLevel*> children = tree.Children(id);
  ImGuiTreeNodeFlags flags =
      ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
  // A leaf still counts as open here, because of DefaultOpen, so the TreePop below is needed for
  // rows without children too.
  if (children.empty()) flags |= ImGuiTreeNodeFlags_Leaf;
  if (id == panel.selectedLevelId) flags |= ImGuiTreeNodeFlags_Selected;
  // ImGui takes the ID from the part after ###, so renaming a level does not lose its open or
  // closed state.
  const std::string label = level.name + "###" + id;
  const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
  // A click on the arrow folds the node without moving the selection.
  if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen()) panel.selectedLevelId = id;
  // A disabled item does not report hover, so this test also keeps the double click from acting
  // while the window is disabled.
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s\n%s", level.file.c_str(), Translate(LevelStateKey(level.state)));
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && level.state != LevelState::Active) {
      panel.pendingAction = [&panel, host, id, setStatus] {
        SetLevelState(panel, host, id, LevelState::Active, setStatus);
      };
    }
  }
  if (open) {
    for (const DrawingLevel* child : children) DrawNode(panel, host, tree, *child, setStatus);
    ImGui::TreePop();
  }
}

// Applies to the item drawn just before the call. ImGui normally reports no hover on a disabled
// item; alsoDisabled lets a greyed button still explain itself.
void Tip(const char* key, bool alsoDisabled) {
  if (ImGui::IsItemHovered(alsoDisabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) {
    ImGui::SetTooltip("%s", Translate(key));
  }
}

void RequestMerge(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host) {
  FileDialogRequest request;
  request.kind = FileDialogKind::SaveFile;
  request.title = Translate("drawlevels.merge.title");
  request.defaultExtension = "vec";
  request.filters = FileDialogFilterText({{"Drafka (*.vec)", "*.vec"}});
  request.initialFolder = host.folder / "cad";
  request.defaultFileName = "disegni-uniti.vec";
  // The callback just stores the chosen path, and a cancelled dialog stores nothing. The merge
  // waits for the next call of the panel, outside the dialog's callback.
  RequestFileDialog(std::move(request), host.window, [&panel](const Win32FileDialogDeferredResult& result) {
    if (result.path) panel.pendingMergeTarget = *result.path;
  });
}

// The level whose own file `target` is, or none: the merged file is always a
// new one, the project's drawings never change.
const DrawingLevel* LevelOfFile(const fs::path& folder, const DrawingTree& tree, const fs::path& target) {
  std::error_code ec;
  // The canonical form lets two spellings of one file match, such as cad/../cad/a.vec and
  // cad/a.vec, and accepts a target that does not exist yet. If either path cannot be resolved,
  // the comparison falls back to the normalized text of both.
  const fs::path wanted = fs::weakly_canonical(target, ec);
  for (const DrawingLevel& level : tree.levels) {
    const fs::path file = alventokits::drawingstack::LevelDrawingPath(folder, level);
    std::error_code fileEc;
    const fs::path resolved = fs::weakly_canonical(file, fileEc);
    const bool same = ec || fileEc ? file.lexically_normal() == target.lexically_normal() : resolved == wanted;
    if (same) return &level;
  }
  return nullptr;
}

void DrawWindow(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const LevelsStatusFn& setStatus,
                bool busy) {
  ImGui::SetNextWindowSize(ImVec2(420, 380), ImGuiCond_FirstUseEver);
  // The fixed part after ### keeps the window's position and size when the title changes with the
  // language.
  const std::string title = std::string(Translate("drawlevels.title")) + "###DrawingLevels";
  const bool shown = ImGui::Begin(title.c_str(), &panel.panelOpen);
  if (!shown) {
    // ImGui requires End even when Begin reports the window as collapsed.
    ImGui::End();
    return;
  }
  // A copy: an action may read the tree again while this frame still draws it.
  const DrawingTree tree = CurrentLevels(panel, host);
  // While the caller's job or an import runs, nothing of the window changes the
  // levels: neither the buttons nor the rows (their states, a double click).
  ImGui::BeginDisabled(busy || host.importRunning);
  if (tree.levels.size() < 2) ImGui::TextWrapped("%s", Translate("drawlevels.empty"));
  // Keeps 5.4 rows free under the tree for three rows of buttons, the rename field and the status
  // or progress line. With 300 pixels left and rows of 20, the tree gets 300 - 108 = 192; it never
  // gets less than 40.
  const float below = 5.4f * ImGui::GetFrameHeightWithSpacing();
  if (ImGui::BeginChild("##levels", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - below, 40.0f)), true)) {
    for (const DrawingLevel* root : tree.Children("")) DrawNode(panel, host, tree, *root, setStatus);
  }
  ImGui::EndChild();

  // The selected id can outlive its level, after a reload for instance. Find then gives null and
  // the buttons that need a selection are greyed.
  const DrawingLevel* selected = tree.Find(panel.selectedLevelId);
  const std::string selectedId = selected ? selected->id : std::string();
  const bool selectedActive = selected && selected->state == LevelState::Active;
  // Two buttons and the gap between them fill one row: a width of 408 with a gap of 8 gives 200
  // each.
  const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;

  ImGui::BeginDisabled(!host.requestImport);
  if (ImGui::Button(Translate("drawlevels.btn.import"), ImVec2(half, 0))) host.requestImport();
  ImGui::EndDisabled();
  Tip("drawlevels.btn.import.tip", false);
  ImGui::SameLine();
  ImGui::BeginDisabled(!selected);
  if (ImGui::Button(Translate("drawlevels.btn.new_above"), ImVec2(half, 0))) {
    panel.pendingAction = [&panel, host, selectedId, setStatus] { NewLevelAbove(panel, host, selectedId, setStatus); };
  }
  ImGui::EndDisabled();
  Tip("drawlevels.btn.new_above.tip", true);

  ImGui::BeginDisabled(!selected || selectedActive);
  if (ImGui::Button(Translate("drawlevels.btn.make_active"), ImVec2(half, 0))) {
    panel.pendingAction = [&panel, host, selectedId, setStatus] {
      SetLevelState(panel, host, selectedId, LevelState::Active, setStatus);
    };
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("drawlevels.btn.remove"), ImVec2(half, 0))) {
    panel.pendingAction = [&panel, host, selectedId, setStatus] { RemoveLevel(panel, host, selectedId, setStatus); };
  }
  ImGui::EndDisabled();
  // This covers Remove, the last item drawn, and not Make Active beside it.
  Tip("drawlevels.btn.remove.tip", true);

  ImGui::BeginDisabled(!selected);
  if (ImGui::Button(Translate("drawlevels.btn.rename"), ImVec2(half, 0))) {
    // The id is stored apart from the selection, so picking another row while the field is open
    // does not change which level gets the new name.
    panel.renameLevelId = selectedId;
    lumetra::base::CopyUtf8Field(panel.renameBuffer, sizeof panel.renameBuffer, selected->name);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(tree.levels.size() < 2);
  if (ImGui::Button(Translate("drawlevels.btn.merge"), ImVec2(half, 0))) RequestMerge(panel, host);
  ImGui::EndDisabled();
  Tip("drawlevels.btn.merge.tip", true);
  ImGui::EndDisabled();

  if (!panel.renameLevelId.empty()) {
    ImGui::SetNextItemWidth(220);
    const bool enter = ImGui::InputText("##rename", panel.renameBuffer, sizeof panel.renameBuffer,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even on the frame where Enter is
    // pressed. Clearing the id hides the field again.
    if (ImGui::Button(Translate("drawlevels.btn.rename_ok")) || enter) {
      const std::string id = std::exchange(panel.renameLevelId, std::string());
      const std::string name = panel.renameBuffer;
      panel.pendingAction = [&panel, host, id, name, setStatus] { RenameLevel(panel, host, id, name, setStatus); };
    }
  }
  if (host.importRunning) {
    // No count is known while the converter works: the bar runs without a measure.
    IndeterminateProgressBar(ImVec2(-1, 0), host.importProgress.c_str());
  } else if (!panel.statusText.empty()) {
    ImGui::TextWrapped("%s", panel.statusText.c_str());
  }
  ImGui::End();
  // Runs after End, when the ImGui window is complete. The slot is emptied before the call, so the
  // action cannot run twice. One slot serves the whole frame: a later request replaces an earlier
  // one.
  if (panel.pendingAction) std::exchange(panel.pendingAction, nullptr)();
}

}  // namespace

// One instance for the whole program, so the references held by pending actions and by the file
// dialog's callback stay valid.
DrawingLevelsPanelState& DrawingLevelsPanel() {
  static DrawingLevelsPanelState panel;
  return panel;
}

bool* DrawingLevelsPanelOpenFlag() { return &DrawingLevelsPanel().panelOpen; }

// Reads the levels again when the folder or the manifest's drawing differs from the last read, or
// after CommitLevels has dropped the cache. The result refers to the panel's own tree, which the
// next reload overwrites; callers that edit or hold it across an action take a copy.
const DrawingTree& CurrentLevels(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host) {
  if (panel.treeLoaded && panel.treeFolder == host.folder && panel.treeDrawing == host.manifestDrawing) {
    return panel.tree;
  }
  panel.tree = alventokits::drawingstack::LoadDrawingTree(host.folder, [](const std::string& line) {
    LogInfo("%s", line.c_str());
  });
  const std::string drawing = alventokits::drawingstack::NormalizeLevelFile(host.manifestDrawing);
  // The manifest names the current drawing, so each reload applies it on top of the stored tree.
  // An empty name leaves the tree as loaded.
  if (!drawing.empty()) panel.tree.ActivateFile(drawing, alventokits::drawingstack::DrawingStem(drawing));
  panel.treeFolder = host.folder;
  panel.treeDrawing = host.manifestDrawing;
  panel.treeLoaded = true;
  return panel.tree;
}

// The one way an edited tree reaches the host. On failure the reason goes to the log, the user
// sees a translated message and the result is false. An empty message leaves the status text as it
// was.
bool CommitLevels(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const DrawingTree& edited,
                  const LevelsStatusFn& setStatus, const std::string& message) {
  // This text stands when there is no apply function; otherwise apply can replace it with its own
  // reason.
  std::string error = "no project open";
  const bool ok = host.apply && host.apply(edited, &error);
  // Read again next time: the host may have stored it, or kept the old one.
  panel.treeLoaded = false;
  if (!ok) {
    LogError("levels", "%s", error.c_str());
    Post(panel, setStatus, Translate("drawlevels.msg.save_first_failed"));
    return false;
  }
  if (!message.empty()) Post(panel, setStatus, message);
  return true;
}

// A refused change stops before the host is asked, and the reason comes back as a translation key.
// Making a level active is the one change announced in the status line.
void SetLevelState(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& id,
                   LevelState state, const LevelsStatusFn& setStatus) {
  DrawingTree copy = CurrentLevels(panel, host);
  std::string why;
  if (!copy.SetState(id, state, &why)) {
    Post(panel, setStatus, Translate(why.c_str()));
    return;
  }
  std::string message;
  if (state == LevelState::Active) message = TranslateFormat("drawlevels.msg.now_active", copy.Find(id)->name.c_str());
  CommitLevels(panel, host, copy, setStatus, message);
}

void NewLevelAbove(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& parentId,
                   const LevelsStatusFn& setStatus) {
  DrawingTree copy = CurrentLevels(panel, host);
  if (!copy.Find(parentId)) return;
  // The same number goes into the file name and the default name: above a parent of depth 1, both
  // are asked for with 2.
  const int n = copy.Depth(parentId) + 1;
  const std::string file = copy.NewLevelFile("cad/disegni", n, host.folder);
  std::string error;
  // The file must exist before the level enters the tree; if it cannot be made, the tree stays as
  // it was.
  if (!EnsureProjectDrawing(host.folder, file, &error, host.api)) {
    LogError("levels", "nuovo livello %s: %s", file.c_str(), error.c_str());
    Post(panel, setStatus, Translate("drawlevels.msg.create_failed"));
    return;
  }
  const std::string name = TranslateFormat("drawlevels.default_name", n);
  const std::string id = copy.AddAbove(parentId, name, file);
  if (id.empty()) return;
  panel.selectedLevelId = id;
  LogInfo("[levels] nuovo livello %s %s sopra %s", id.c_str(), file.c_str(), parentId.c_str());
  CommitLevels(panel, host, copy, setStatus, TranslateFormat("drawlevels.msg.created", name.c_str()));
}

void RemoveLevel(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& id,
                 const LevelsStatusFn& setStatus) {
  DrawingTree copy = CurrentLevels(panel, host);
  const DrawingLevel* level = copy.Find(id);
  // The name is copied before Remove, since the pointer refers to an entry of the tree being
  // changed. An unknown id stands in for its own name.
  const std::string name = level ? level->name : id;
  std::string why;
  if (!copy.Remove(id, &why)) {
    Post(panel, setStatus, Translate(why.c_str()));
    return;
  }
  panel.selectedLevelId.clear();
  CommitLevels(panel, host, copy, setStatus, TranslateFormat("drawlevels.msg.removed", name.c_str()));
}

void RenameLevel(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const std::string& id,
                 const std::string& name, const LevelsStatusFn& setStatus) {
  std::string clean = name;
  // Each tab or line break becomes one space, so the name stays on one line: "A", tab, "B" is
  // stored as "A B".
  std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  DrawingTree copy = CurrentLevels(panel, host);
  // A refused rename ends quietly, with no commit and no message.
  if (copy.Rename(id, clean)) CommitLevels(panel, host, copy, setStatus, "");
}

void MergeInto(DrawingLevelsPanelState& panel, const DrawingLevelsHost& host, const fs::path& target,
               const LevelsStatusFn& setStatus) {
  std::string error;
  // Unsaved work is saved first, because the merge works from the project folder. If saving fails,
  // nothing is merged.
  if (host.saveIfUnsaved && !host.saveIfUnsaved(&error)) {
    LogError("levels", "%s", error.c_str());
    Post(panel, setStatus, Translate("drawlevels.msg.save_first_failed"));
    return;
  }
  if (!host.api) return;
  const DrawingTree& tree = CurrentLevels(panel, host);
  // The target is checked before anything is written: choosing a level's own file in the dialog
  // ends in the failure message.
  if (const DrawingLevel* level = LevelOfFile(host.folder, tree, target)) {
    LogError("levels", "unione in %s: it is the file of the drawing %s, left unchanged", PathText(target).c_str(),
             level->name.c_str());
    Post(panel, setStatus, Translate("drawlevels.msg.merge_failed"));
    return;
  }
  const int merged = alventokits::drawingstack::MergeLevels(*host.api, host.folder, tree, target,
                                                            [](const std::string& line) { LogInfo("%s", line.c_str()); });
  // The result is the count shown to the user; zero or less is reported as a failure.
  if (merged > 0) {
    Post(panel, setStatus, TranslateFormat("drawlevels.msg.merged", merged, PathText(target.filename()).c_str()));
  } else {
    Post(panel, setStatus, Translate("drawlevels.msg.merge_failed"));
  }
}

void DrawDrawingLevelsPanel(const DrawingLevelsHost& host, const LevelsStatusFn& setStatus, bool busy) {
  if (host.folder.empty() || !host.drawingOpen) return;
  DrawingLevelsPanelState& panel = DrawingLevelsPanel();
  // Handled before the window test, so a target chosen in the dialog is still merged when the
  // panel has been closed meanwhile. The slot is emptied first, so a failed merge is not tried
  // again on the next frame.
  if (panel.pendingMergeTarget) {
    const fs::path target = *std::exchange(panel.pendingMergeTarget, std::nullopt);
    MergeInto(panel, host, target, setStatus);
  }
  if (panel.panelOpen) DrawWindow(panel, host, setStatus, busy);
}

}  // namespace lumetra
