// The dense cloud panel: the products of the active orientation as a tree
// (each point cloud with its DSM, orthophoto, DTM and mesh; the options of a
// new cloud and Generate; the base cloud; the imported surface models), the
// deletion of a product folder, the status of the last job with its notes,
// and how the shown cloud is drawn.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/assistant/ask_buttons.h"
#include "app/dense/dense_controller.h"
#include "app/dense/job_progress.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "base/path_text.h"
#include "pg/terrain/dtm_raster.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

const ImVec4 kNoticeColour(0.6f, 0.9f, 0.6f, 1.0f);
const ImVec4 kErrorColour(1.0f, 0.45f, 0.45f, 1.0f);
const ImVec4 kGrey(0.62f, 0.66f, 0.71f, 1.0f);
const ImVec4 kOrange(1.0f, 0.62f, 0.15f, 1.0f);

// Puts the next buttons on the current line so that the last one ends at the
// right edge of the content region.
void RightAlignButtons(const std::vector<const char*>& labels) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = 0;
  // The true argument leaves out what follows "##" in a label, as the button's own face does; the
  // padding counts on both sides.
  for (const char* label : labels) width += ImGui::CalcTextSize(label, nullptr, true).x + 2 * style.FramePadding.x;
  // Three buttons have two gaps between them. The test for an empty list keeps size() - 1 from
  // wrapping round.
  if (!labels.empty()) width += style.ItemSpacing.x * static_cast<float>(labels.size() - 1);
  // In a narrow panel the buttons start right after what the line already holds instead of being
  // drawn over it, and run past the right edge.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

// A product row's Delete button at the right edge, greyed while busy.
bool DeleteButton(bool busy) {
  RightAlignButtons({Translate("lmtr.dense.delete")});
  ImGui::BeginDisabled(busy);
  const bool pressed = ImGui::Button(Translate("lmtr.dense.delete"));
  ImGui::EndDisabled();
  return pressed;
}

// The bytes of the regular files below a folder.
uintmax_t FolderBytes(const fs::path& folder) {
  uintmax_t total = 0;
  // With error codes nothing here throws: a folder that cannot be walked further ends the loop,
  // and the sum so far is returned.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const uintmax_t size = it->file_size(sizeError);
      // A failed file_size returns the largest uintmax_t, which would wrap the total, so such a
      // file is left out.
      if (!sizeError) total += size;
    }
  }
  return total;
}

// labelKey names the text for a product that is missing; for one that is there it is not used.
void DrawMadeLabel(bool made, const char* labelKey) {
  ImGui::SameLine();
  if (made)
    ImGui::TextColored(ImVec4(0.55f, 0.90f, 0.60f, 1.0f), "%s", Translate("lmtr.dense.state_there"));
  else
    ImGui::TextColored(kGrey, "%s", Translate(labelKey));
}

// The index picked in keys is the number stored in *value, so reordering the keys changes what
// saved settings mean. keys must hold at least one entry.
bool Combo(const char* labelKey, int32_t* value, const std::vector<const char*>& keys) {
  bool changed = false;
  // A stored value out of range is shown as the nearest entry and left as it is until one is
  // picked: 7 with three keys shows entry 2.
  const int current = std::clamp(*value, 0, static_cast<int>(keys.size()) - 1);
  if (ImGui::BeginCombo(Translate(labelKey), Translate(keys[static_cast<size_t>(current)]))) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (ImGui::Selectable(Translate(keys[i]), static_cast<int>(i) == current)) {
        *value = static_cast<int32_t>(i);
        // Picking the entry already chosen also counts as a change, so the caller saves then too.
        changed = true;
      }
    ImGui::EndCombo();
  }
  return changed;
}

// The resolution of a new cloud, the level recommended for this computer
// named as in the proposal.
bool LevelCombo(int32_t* level, int recommended) {
  bool changed = false;
  const int current = std::clamp(*level, 0, 3);
  if (ImGui::BeginCombo(Translate("lmtr.dense.level"), ProposalLevelName(current, recommended).c_str())) {
    for (int i = 0; i <= 3; ++i) {
      // The hidden "##level" suffix with the index gives the entries separate ids even if two
      // names read alike.
      const std::string label = ProposalLevelName(i, recommended) + "##level" + std::to_string(i);
      if (ImGui::Selectable(label.c_str(), i == current)) {
        *level = i;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace

// Called once a frame. The rows act at once on most clicks, but a Delete click is only noted in
// deleteClicked and panel.pendingDelete, and the popup is opened after the tree.
void DenseCloudController::DrawPanel(bool* open, AppSettings& settings, const SaveSettingsFn& save) {
  if (!open || !*open) return;
  ImGui::SetNextWindowSize(ImVec2(34 * ImGui::GetFontSize(), 520), ImGuiCond_FirstUseEver);
  const std::string title = std::string(Translate("lmtr.dense.panel")) + "##DenseCloudPanel";
  // ImGui wants End for each Begin, also when Begin returns false for a folded window.
  if (!ImGui::Begin(title.c_str(), open)) {
    ImGui::End();
    return;
  }
  RestoreStoppedRun(settings);
  // Products made meanwhile (a ground model, an export) show when the panel opens.
  if (ImGui::IsWindowAppearing() && !JobRunning()) ScanLayers();
  // Taken once, so the cloud rows, the new cloud node and the status below agree within a frame;
  // DrawImportedLayers asks for itself.
  const bool busy = JobRunning();
  exports.DrawExportRow();
  exports.DrawDtmDxfDialog();
  ::DrawAskAssistantButton(AskTopic::Dense, false, std::exchange(panel.askAssistantRequest, false));

  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.dense.products_section"));
  const bool haveProject = !projectFolder.empty() && !productsFolder.empty();
  // The rows cannot open the popup themselves: they stand inside pushed ids, and an id made there
  // would not match the one DrawDeletePopup looks for at the window's level.
  bool deleteClicked = false;
  ImGui::BeginDisabled(!haveProject);
  if (ImGui::TreeNodeEx("##images", ImGuiTreeNodeFlags_DefaultOpen, "%s", Translate("lmtr.dense.node_images"))) {
    // The base cloud has its own row under the new cloud node, and the imported layers have their
    // own tree, so both are passed over here.
    for (const DenseLayer& layer : layers)
      if (layer.name != "nuvola_base" && !layer.imported) DrawCloudRows(layer, busy, settings, save, deleteClicked);
    DrawNewCloudNode(busy, settings, save);
    for (const DenseLayer& layer : layers) {
      if (layer.name != "nuvola_base") continue;
      ImGui::PushID(layer.name.c_str());
      // With NoTreePushOnOpen the leaf pushes nothing, so it has no TreePop; the PopID below
      // answers the PushID above.
      ImGui::TreeNodeEx("##base", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen);
      ImGui::SameLine();
      const bool shown = layer.path == shownFolder;
      // During a job the name still looks clickable, but the click is dropped, so the shown layer
      // does not change under the job.
      if (ImGui::Selectable(Translate("lmtr.dense.node_base"), shown) && !shown && !busy) ShowLayer(layer.path);
      ShowKeyTooltip("lmtr.dense.node_base_tip");
      ImGui::PopID();
    }
    ImGui::TreePop();
  }
  // The imported surface models beside the oriented images' products, open
  // also while those are folded.
  DrawImportedLayers(settings, save, deleteClicked);
  ImGui::EndDisabled();

  if (octree)
    ImGui::TextColored(kGrey, "%s",
                       TranslateFormat("lmtr.dense.layer_info", static_cast<double>(octree->Reader().pointCount) / 1e6,
                                       static_cast<unsigned long long>(pointRenderer.DrawnPoints())));
  // A running job's phase and Cancel, as in the job window.
  if (mainJob) {
    if (ImGui::Button(Translate("lmtr.dense.cancel"))) CancelByOperator();
    ImGui::SameLine();
    ImGui::TextWrapped("%s", StatusText().c_str());
    // A negative fraction means the share done is unknown, so a moving bar takes the place of a
    // filled one.
    if (progress.progressFraction >= 0)
      ImGui::ProgressBar(progress.progressFraction, ImVec2(-1, 0));
    else
      IndeterminateProgressBar(ImVec2(-1, 0), progress.progressText.c_str());
    if (run.cancelRequested) ImGui::TextWrapped("%s", Translate("lmtr.dense.cancelling"));
  } else if (octreeJob) {
    ImGui::TextWrapped("%s %s", Translate("lmtr.dense.phase.octree"), progress.progressText.c_str());
    // This job shows an unknown share as an empty bar.
    ImGui::ProgressBar(progress.progressFraction >= 0 ? progress.progressFraction : 0.0f, ImVec2(-1, 0));
  }
  // The last result stays hidden while a job runs, and an empty message draws nothing, which is
  // how a successful deletion clears the line.
  if (!busy && !status.message.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, status.notice ? kNoticeColour : kErrorColour);
    ImGui::TextWrapped("%s", status.message.c_str());
    ImGui::PopStyleColor();
    // The notes belong to the one message kept in notesOf; once another message replaces it they
    // are no longer shown, even if they are still held.
    if (status.notice && !status.notes.empty() && status.notesOf == status.message) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.3f, 1.0f));
      ImGui::TextWrapped("%s", status.notes.c_str());
      ImGui::PopStyleColor();
    }
  }
  // The folder is measured once, at the click, since walking it on each frame of the open popup
  // would keep reading the disk. 3,221,225,472 bytes give 3 GiB.
  if (deleteClicked) {
    panel.pendingDeleteGiB = static_cast<double>(FolderBytes(panel.pendingDelete)) / (1024.0 * 1024.0 * 1024.0);
    ImGui::OpenPopup("##DenseDelete");
  }
  // Drawn in the same window and at the same id level as the OpenPopup above, or the popup would
  // not be found.
  DrawDeletePopup();
  DrawDisplaySection(settings, save);
  ImGui::End();
}

void DenseCloudController::DrawDeletePopup() {
  // While the popup is closed this returns at once; EndPopup is owed only after BeginPopupModal
  // returned true.
  if (!ImGui::BeginPopupModal("##DenseDelete", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(28 * ImGui::GetFontSize());
  ImGui::TextUnformatted(
      TranslateFormat("lmtr.dense.delete_confirm", base::PathText(panel.pendingDelete.filename()).c_str(),
                      panel.pendingDeleteGiB));
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  if (ImGui::Button(Translate("lmtr.dense.delete_ok"))) {
    std::string error;
    // The popup closes whether or not the deletion works: the reason for a failure goes to the
    // panel's status line, and pendingDelete is emptied in both cases.
    if (DeleteLayer(panel.pendingDelete, &error))
      SetStatus("", true);
    else
      SetStatus(std::string(Translate("lmtr.dense.delete_failed")) + " " + error, false);
    panel.pendingDelete.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // The false argument makes a held Escape key count once.
  if (ImGui::Button(Translate("lmtr.dense.delete_cancel")) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    panel.pendingDelete.clear();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// One point cloud made by a run, with what was made from it: its surface model
// with the orthophoto under it, the ground model and the solid surface.
void DenseCloudController::DrawCloudRows(const DenseLayer& layer, bool busy, AppSettings& settings,
                                         const SaveSettingsFn& save, bool& deleteClicked) {
  // The ids below ("##cloud", "##dsm", "##mesh") are the same for each cloud, and the layer's name
  // keeps them apart. Each way out of this method has to pop it.
  ImGui::PushID(layer.name.c_str());
  const std::string label = std::string(Translate("lmtr.dense.node_cloud")) + " \"" + layer.name + "\"";
  // refused holds the reason as text; when it is empty the layer is usable.
  if (!layer.refused.empty()) {
    // Products a stopped run left half written: named, never shown or used;
    // the folder can only be deleted.
    ImGui::TreeNodeEx("##cloud", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s", label.c_str());
    ImGui::SameLine();
    ImGui::TextColored(kErrorColour, "%s", Translate("lmtr.dense.state_half_published"));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", layer.refused.c_str());
    if (DeleteButton(busy)) {
      panel.pendingDelete = layer.path;
      deleteClicked = true;
    }
    ImGui::PopID();
    return;
  }
  const bool shown = layer.path == shownFolder;
  // The node carries no text of its own: its arrow folds the row, while the name beside it is a
  // separate item that shows the cloud.
  const bool open = ImGui::TreeNodeEx("##cloud", ImGuiTreeNodeFlags_DefaultOpen);
  ImGui::SameLine();
  // The item is as wide as its text. Left at zero, the width would fill the row and reach under
  // the Delete button.
  if (ImGui::Selectable(label.c_str(), shown, 0, ImVec2(ImGui::CalcTextSize(label.c_str()).x, 0)) && !shown && !busy)
    ShowLayer(layer.path);
  ShowKeyTooltip("lmtr.dense.node_cloud_tip");
  if (!layer.hasOctree) {
    ImGui::SameLine();
    ImGui::TextColored(kGrey, "%s", Translate("lmtr.dense.state_no_view"));
  }
  if (DeleteButton(busy)) {
    panel.pendingDelete = layer.path;
    deleteClicked = true;
  }
  ShowKeyTooltip("lmtr.dense.delete_tip");
  // A folded node has pushed nothing, so PopID is owed here but not TreePop.
  if (!open) {
    ImGui::PopID();
    return;
  }
  std::error_code ec;
  // The surface model, with the orthophoto made from it.
  const bool dsmOpen = ImGui::TreeNodeEx("##dsm", layer.hasDsm ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_Leaf,
                                         "%s", Translate("lmtr.dense.node_dsm"));
  DrawMadeLabel(layer.hasDsm, "lmtr.dense.state_dsm_missing");
  // Export and the orthophoto row need dsm.tif; without it the node is a bare leaf with its
  // "missing" label.
  if (layer.hasDsm) {
    const std::string exportLabel = std::string(Translate("lmtr.dense.btn_export")) + "##dsmexp";
    RightAlignButtons({exportLabel.c_str()});
    if (ImGui::Button(exportLabel.c_str()))
      exports.StartExport(layer.path / "dsm.tif", "lmtr.dense.export_dsm_title");
    ShowKeyTooltip("lmtr.dense.export_dsm_tip");
  }
  // Unlike the other leaves here, this node has no NoTreePushOnOpen, so it pushes even as a leaf
  // and needs its TreePop.
  if (dsmOpen) {
    if (layer.hasDsm) DrawOrthoRow(layer, busy);
    ImGui::TreePop();
  }
  // A cloud without a ground model gets no row for it, whereas a missing surface model or mesh is
  // named as missing.
  if (layer.hasDtm) {
    ImGui::TreeNodeEx("##dtm", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s",
                      Translate("lmtr.dense.node_dtm"));
    const std::string cad = std::string(Translate("lmtr.dense.btn_dtm_cad")) + "##dtmcad";
    const std::string exportLabel = std::string(Translate("lmtr.dense.btn_export")) + "##dtmexp";
    const std::string check = std::string(Translate("lmtr.terrain.btn_check")) + "##dtmcheck";
    // The width is taken from the labels joined in one string, four spaces standing for the
    // padding and gap between two buttons. A button added below must be added here too, or the
    // group no longer ends at the right edge.
    std::string joined = std::string(Translate("lmtr.dense.btn_dtm_cad")) + "    " + Translate("lmtr.dense.btn_export");
    if (shown) joined += std::string("    ") + Translate("lmtr.terrain.btn_check");
    const float width = ImGui::CalcTextSize(joined.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    // A second click while the CAD dialog is open does nothing, so the dialog keeps the layer it
    // was opened for.
    if (ImGui::Button(cad.c_str()) && !exports.DtmCadOpen()) exports.OpenDtmCad(layer.path);
    LogItemPlaceWhenMoved("[dense] panel: DTM to CAD of " + layer.name + " at ", panel.dtmCadButtons[layer.name]);
    ShowKeyTooltip("lmtr.dense.btn_dtm_cad_tip");
    ImGui::SameLine();
    if (ImGui::Button(exportLabel.c_str()))
      exports.StartExport(terrain::DtmTifPath(layer.path), "lmtr.dense.export_dtm_title");
    ShowKeyTooltip("lmtr.dense.export_dtm_tip");
    // The hook is given no layer, so the check is offered in the shown cloud's row alone.
    if (shown) {
      ImGui::SameLine();
      if (ImGui::Button(check.c_str()) && panel.hooks.openTerrainCheck) panel.hooks.openTerrainCheck();
      ShowKeyTooltip("lmtr.terrain.btn_check_tip");
    }
  }
  // The solid surface.
  const bool hasMesh = fs::exists(layer.path / "mesh.ply", ec);
  ImGui::TreeNodeEx("##mesh", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s",
                    Translate("lmtr.dense.node_mesh"));
  DrawMadeLabel(hasMesh, "lmtr.dense.state_mesh_missing");
  if (hasMesh) {
    // A positive solidCm brings up the warning, with that size and the one aimed for; at zero
    // there is nothing to say.
    if (layer.solidCm > 0) {
      ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.dense.solid_reduced", layer.solidCm, layer.solidTargetCm));
      ImGui::PopStyleColor();
    }
    // The mesh drawn is that of the shown folder, so the switch and the triangle count would mean
    // nothing in another cloud's row.
    if (shown) {
      if (ImGui::Checkbox(Translate("lmtr.dense.mesh_show"), &settings.denseShowMesh) && save) save("dense show mesh");
      ShowKeyTooltip("lmtr.dense.mesh_show_tip");
      if (settings.denseShowMesh) {
        // While the file is read the renderer is still empty, so reading is named first.
        // Afterwards three indices make a triangle: 4,500,000 indices read as 1.5 million
        // triangles. With no triangles uploaded neither line appears.
        if (meshLayer.Loading())
          ImGui::TextColored(kGrey, "%s", Translate("lmtr.dense.mesh_loading"));
        else if (meshLayer.Renderer().IndexCount() >= 3)
          ImGui::TextColored(kGrey, "%s",
                             TranslateFormat("lmtr.dense.mesh_triangles",
                                             static_cast<double>(meshLayer.Renderer().IndexCount() / 3) / 1e6));
      }
    }
  }
  // Closes the "##cloud" node opened at the top; the rows between have closed what they pushed.
  ImGui::TreePop();
  ImGui::PopID();
}

// The orthophoto under a surface model: into the drawing, or made; again at
// the photos' full resolution; exported.
void DenseCloudController::DrawOrthoRow(const DenseLayer& layer, bool busy) {
  ImGui::TreeNodeEx("##ortho", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, "%s",
                    Translate("lmtr.dense.node_ortho"));
  DrawMadeLabel(layer.hasOrtho, "lmtr.dense.state_missing");
  const bool shown = layer.path == shownFolder;
  // This layer gets no full resolution button, neither in the measured group nor among the drawn
  // ones.
  const bool navigation = layer.name == "densa_navigazione";
  // One button has two tasks: it puts an existing orthophoto into the drawing, or makes the one
  // that is missing.
  const char* first = Translate(layer.hasOrtho ? "lmtr.dense.btn_in_drawing" : "lmtr.dense.btn_make");
  const std::string full = std::string(Translate("lmtr.dense.btn_ortho_full")) + "##orthofull";
  const std::string exportLabel = std::string(Translate("lmtr.dense.btn_export")) + "##orthoexp";
  // The list must name the buttons drawn below, under the same conditions, as the right alignment
  // is worked out from it. It holds pointers into full and exportLabel, which therefore have to
  // outlive it.
  std::vector<const char*> group{first};
  if (!navigation) group.push_back(full.c_str());
  if (layer.hasOrtho) group.push_back(exportLabel.c_str());
  RightAlignButtons(group);
  ImGui::BeginDisabled(busy);
  if (ImGui::Button(first)) {
    if (layer.hasOrtho) {
      if (panel.hooks.insertOrthophoto) panel.hooks.insertOrthophoto(layer.path / "ortho.tif");
    } else {
      // StartOrtho is not told which layer to work on, so the row's own layer is made the shown
      // one first.
      if (!shown) ShowLayer(layer.path);
      StartOrtho(0, false);
    }
  }
  ImGui::EndDisabled();
  ShowKeyTooltip(layer.hasOrtho ? "lmtr.dense.btn_in_drawing_tip" : "lmtr.dense.btn_make_ortho_tip");
  if (!navigation) {
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button(full.c_str())) {
      if (!shown) ShowLayer(layer.path);
      // The second argument is what separates this call from the plain one above: true asks for
      // full resolution.
      StartOrtho(0, true);
    }
    ImGui::EndDisabled();
    ShowKeyTooltip("lmtr.dense.btn_ortho_full_tip");
    // Several rows may have this button; the shown cloud's place is the one recorded, so the rows
    // do not overwrite each other.
    if (shown) {
      panel.fullOrthoButtonX = ImGui::GetItemRectMin().x;
      panel.fullOrthoButtonY = ImGui::GetItemRectMin().y;
      // The request waits until this row is really drawn: if the tree is folded it stays set and
      // is met on a later frame. 1.0 brings the row to the lower edge of the view.
      if (panel.revealOrthoButtonsRequest) {
        ImGui::SetScrollHereY(1.0f);
        panel.revealOrthoButtonsRequest = false;
      }
    }
  }
  // Export stands outside the disabled blocks, so a finished orthophoto can be exported while a
  // job runs.
  if (layer.hasOrtho) {
    ImGui::SameLine();
    if (ImGui::Button(exportLabel.c_str()))
      exports.StartExport(layer.path / "ortho.tif", "lmtr.dense.export_ortho_title");
    ShowKeyTooltip("lmtr.dense.export_ortho_tip");
  }
}

// The options of a new dense cloud and Generate.
void DenseCloudController::DrawNewCloudNode(bool busy, AppSettings& settings, const SaveSettingsFn& save) {
  // The save function may be empty; the settings are then changed for this session without being
  // written by this panel.
  auto saved = [&save](const char* reason) {
    if (save) save(reason);
  };
  // The request is used up in one frame, so the operator can fold the node again afterwards.
  if (std::exchange(panel.openNewNodeRequest, false)) ImGui::SetNextItemOpen(true);
  // With no layers yet the node starts unfolded, as there is nothing else to do here; ImGui then
  // remembers how the operator left it.
  const bool open = ImGui::TreeNodeEx("##new", layers.empty() ? ImGuiTreeNodeFlags_DefaultOpen : 0, "%s",
                                      Translate("lmtr.dense.node_new"));
  LogItemPlaceWhenMoved("[dense] panel: New dense cloud at ", panel.newCloudNode);
  // Nothing has been pushed or disabled yet, so a folded node can leave here directly.
  if (!open) return;
  ImGui::BeginDisabled(busy);
  ImGui::SetNextItemWidth(200);
  // When no level can be recommended, -1 goes in, which matches none of the levels 0 to 3, so none
  // is named as recommended.
  if (LevelCombo(&settings.denseLevel, estimate.RecommendedLevel(settings).value_or(-1))) saved("dense level");
  ShowKeyTooltip("lmtr.dense.level_tip");
  device.DrawDeviceChoice(settings, save);
  if (ImGui::Checkbox(Translate("lmtr.dense.coarse_fill"), &settings.denseCoarseFill)) saved("dense coarse fill");
  ShowKeyTooltip("lmtr.dense.coarse_fill_tip");
  if (ImGui::Checkbox(Translate("lmtr.dense.stereo_network"), &settings.denseStereoNetwork))
    saved("dense stereo network");
  ShowKeyTooltip("lmtr.dense.stereo_network_tip");
  ImGui::SetNextItemWidth(200);
  // Stored by position: 0 automatic, 1 terrain, 2 an object in three dimensions.
  if (Combo("lmtr.dense.object", &settings.denseObjectMode,
            {"lmtr.dense.object_auto", "lmtr.dense.object_terrain", "lmtr.dense.object_3d"}))
    saved("dense object mode");
  ShowKeyTooltip("lmtr.dense.object_tip");
  int oblique = 0, usable = 0;
  // Worked out after the combo above, so a new choice governs the rest of the node in the same
  // frame.
  const bool object3d = ObjectIs3d(settings, &oblique, &usable);
  // The counts explain an automatic choice; with a fixed mode, or with no usable photographs,
  // there is nothing to explain.
  if (settings.denseObjectMode == 0 && usable > 0)
    ImGui::TextColored(kGrey, "%s",
                       TranslateFormat(object3d ? "lmtr.dense.object_auto_3d" : "lmtr.dense.object_auto_terrain",
                                       oblique, usable));

  // The area of the next run.
  const int areaVertices = static_cast<int>(area.vertices.size());
  // Tracing is tested first, so an outline still being drawn is shown as such with its number of
  // corners so far.
  if (area.tracing)
    ImGui::TextColored(kOrange, "%s", TranslateFormat("lmtr.dense.area_tracing", areaVertices));
  else if (area.Usable())
    ImGui::TextUnformatted(TranslateFormat("lmtr.dense.area_polygon", areaVertices));
  else
    ImGui::TextUnformatted(Translate("lmtr.dense.area_whole"));
  if (!stoppedRunMessage.empty()) ImGui::TextColored(kOrange, "%s", stoppedRunMessage.c_str());
  if (ImGui::Button(Translate("lmtr.dense.area_draw")) && panel.hooks.traceArea) panel.hooks.traceArea();
  ShowKeyTooltip("lmtr.dense.area_draw_tip");
  ImGui::SameLine();
  // There is something to clear while an outline is being traced or once it is closed.
  ImGui::BeginDisabled(!area.tracing && !area.closed);
  if (ImGui::Button(Translate("lmtr.dense.area_clear"))) area.Clear();
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.dense.area_clear_tip");

  // What only a run seen from above does: the roofs, their edges, the
  // regularised surfaces and the orthophoto after it.
  ImGui::BeginDisabled(object3d);
  if (ImGui::TreeNodeEx("##newdsm", ImGuiTreeNodeFlags_DefaultOpen, "%s", Translate("lmtr.dense.node_dsm"))) {
    // The box works on a copy. For a three-dimensional object it shows unticked while the stored
    // choice stays as it was, so a roof fill set to true is back when the next run is seen from
    // above. The edges and the chained orthophoto below do the same.
    bool roofs = settings.denseRoofFill && !object3d;
    if (ImGui::Checkbox(Translate("lmtr.dense.roof_fill"), &roofs) && !object3d) {
      settings.denseRoofFill = roofs;
      saved("dense roof fill");
    }
    ShowKeyTooltip(object3d ? "lmtr.dense.roof_fill_3d_tip" : "lmtr.dense.roof_fill_tip");
    ImGui::Indent();
    // The water option depends on the roof fill: with that off it is greyed, but keeps its own
    // value.
    ImGui::BeginDisabled(!roofs);
    if (ImGui::Checkbox(Translate("lmtr.dense.water_ai"), &settings.denseWaterAi)) saved("dense water ai");
    ImGui::EndDisabled();
    ShowKeyTooltip("lmtr.dense.water_ai_tip");
    ImGui::Unindent();
    bool edges = settings.denseSamEdges && !object3d;
    if (ImGui::Checkbox(Translate("lmtr.dense.sam_edges"), &edges) && !object3d) {
      settings.denseSamEdges = edges;
      saved("dense sam edges");
    }
    ShowKeyTooltip("lmtr.dense.sam_edges_tip");
    // Stored -1 automatic, 1 on, 0 off; shown in that order.
    int32_t regularize = settings.denseRegularize < 0 ? 0 : settings.denseRegularize > 0 ? 1 : 2;
    ImGui::SetNextItemWidth(140);
    if (Combo("lmtr.dense.regularize", &regularize,
              {"lmtr.dense.regularize_auto", "lmtr.dense.regularize_on", "lmtr.dense.regularize_off"})) {
      settings.denseRegularize = regularize == 0 ? -1 : regularize == 1 ? 1 : 0;
      saved("dense regularize");
    }
    ShowKeyTooltip("lmtr.dense.regularize_tip");
    // The pairing of the photographs by the overlap of their ground.
    float overlap = static_cast<float>(std::clamp(settings.densePairOverlap, 0.2, 1.0));
    ImGui::SetNextItemWidth(140);
    // Rounding to hundredths removes the float's tail: 0.7f is 0.69999999 as a double, and 70 /
    // 100 is stored instead.
    if (ImGui::SliderFloat(Translate("lmtr.dense.pair_overlap"), &overlap, 0.2f, 1.0f, "%.2f",
                           ImGuiSliderFlags_AlwaysClamp))
      settings.densePairOverlap = std::round(overlap * 100.0) / 100.0;
    // The setting follows the slider while it is dragged, but it is saved once, when the slider is
    // let go.
    if (ImGui::IsItemDeactivatedAfterEdit()) saved("dense pair overlap");
    ShowKeyTooltip("lmtr.dense.pair_overlap_tip");
    if (ImGui::TreeNodeEx("##newortho", ImGuiTreeNodeFlags_DefaultOpen, "%s", Translate("lmtr.dense.node_ortho"))) {
      bool chain = settings.denseChainOrtho && !object3d;
      if (ImGui::Checkbox(Translate("lmtr.dense.chain_ortho"), &chain) && !object3d) {
        settings.denseChainOrtho = chain;
        saved("dense chain ortho");
      }
      ShowKeyTooltip("lmtr.dense.chain_ortho_tip");
      ImGui::TreePop();
    }
    ImGui::TreePop();
  }
  ImGui::EndDisabled();
  if (ImGui::TreeNodeEx("##newmesh", ImGuiTreeNodeFlags_DefaultOpen, "%s", Translate("lmtr.dense.node_mesh"))) {
    // Here the rule is turned round: a three-dimensional object takes the solid surface in any
    // case, so the box shows ticked and greyed, and the stored choice is kept for other runs.
    bool solid = settings.denseSolid || object3d;
    ImGui::BeginDisabled(object3d);
    if (ImGui::Checkbox(Translate("lmtr.dense.solid"), &solid) && !object3d) {
      settings.denseSolid = solid;
      saved("dense solid surface");
    }
    ImGui::EndDisabled();
    ShowKeyTooltip(object3d ? "lmtr.dense.solid_3d_tip" : "lmtr.dense.solid_tip");
    // The extra time is told where the operator has a choice. Under a minute nothing is said; 12.6
    // minutes are shown as 13.
    if (!object3d && settings.denseSolid) {
      const double minutes = SolidExtraMinutes(settings);
      if (minutes >= 1) {
        ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
        ImGui::TextWrapped("%s", TranslateFormat("lmtr.dense.solid_aerial_warn", static_cast<int>(std::lround(minutes))));
        ImGui::PopStyleColor();
      }
    }
    ImGui::TreePop();
  }
  // Generate waits while an outline is being traced, so a run does not start on an unfinished
  // area. With no usable outline it gets a null area, the case labelled above as the whole.
  ImGui::BeginDisabled(area.tracing);
  if (ImGui::Button(Translate("lmtr.dense.generate"), ImVec2(-1, 0)))
    StartGenerate(area.Usable() ? &area : nullptr, settings);
  LogItemPlaceWhenMoved("[dense] panel: Generate at ", panel.generateButton);
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.dense.generate_tip");
  // The inner EndDisabled answered the tracing test; this one answers the busy test at the top of
  // the node.
  ImGui::EndDisabled();
  ImGui::TreePop();
}

// Estimates the levels twice, with the settings as they are and with the solid surface off in a
// copy, and returns the difference at the chosen level: 40 minutes against 25 give 15. Called on
// each frame in which the warning may be shown.
double DenseCloudController::SolidExtraMinutes(const AppSettings& settings) const {
  AppSettings without = settings;
  without.denseSolid = false;
  const std::vector<LevelEstimate> with = EstimateLevels(settings), plain = EstimateLevels(without);
  for (const LevelEstimate& a : with)
    for (const LevelEstimate& b : plain)
      if (a.level == settings.denseLevel && b.level == a.level) return a.minutes - b.minutes;
  // A level that is absent from either list gives 0, which the caller treats as nothing to warn
  // about.
  return 0;
}

// How the shown cloud is drawn: in the eyes and the plan, its colours, the
// size and shape of its points, its synthetic points, the rebuilt-roofs mask
// and the confidence filter.
void DenseCloudController::DrawDisplaySection(AppSettings& settings, const SaveSettingsFn& save) {
  auto saved = [&save](const char* reason) {
    if (save) save(reason);
  };
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.dense.display_section"));
  if (ImGui::Checkbox(Translate("lmtr.dense.show_stereo"), &settings.denseShowStereo)) saved("dense show stereo");
  ShowKeyTooltip("lmtr.dense.show_stereo_tip");
  ImGui::SameLine();
  if (ImGui::Checkbox(Translate("lmtr.dense.show_plan"), &settings.denseShowPlan)) saved("dense show plan");
  ShowKeyTooltip("lmtr.dense.show_plan_tip");
  ImGui::SetNextItemWidth(160);
  // As with the other combos the position is stored: 0 own colours, 1 height, 2 image, 3
  // confidence.
  if (Combo("lmtr.dense.color", &settings.denseColorMode,
            {"lmtr.dense.color_rgb", "lmtr.dense.color_height", "lmtr.dense.color_image", "lmtr.dense.color_conf"}))
    saved("dense colour mode");
  ShowKeyTooltip("lmtr.dense.color_tip");
  ImGui::SetNextItemWidth(160);
  if (ImGui::SliderFloat(Translate("lmtr.dense.point_size"), &settings.densePointSize, 1.0f, 8.0f, "%.0f px")) {
    // This slider has no AlwaysClamp flag, so a number typed into it can lie outside the range; it
    // is brought back before it is saved.
    settings.densePointSize = std::clamp(settings.densePointSize, 1.0f, 8.0f);
    saved("dense point size");
  }
  if (ImGui::Checkbox(Translate("lmtr.dense.splat"), &settings.denseSplat)) saved("dense splat");
  ShowKeyTooltip("lmtr.dense.splat_tip");
  // Hiding synthetic points needs a layer that carries confidence; without it the box is greyed
  // and keeps its value.
  ImGui::BeginDisabled(!LayerHasConfidence());
  if (ImGui::Checkbox(Translate("lmtr.dense.hide_synthetic"), &settings.denseHideSynthetic))
    saved("dense hide synthetic");
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.dense.hide_synthetic_tip");
  // The mask can be switched when the layer has one; a stored tick stays for the next layer that
  // does.
  ImGui::BeginDisabled(!roofMask.Has());
  if (ImGui::Checkbox(Translate("lmtr.dense.show_roof_mask"), &settings.denseShowRoofMask))
    saved("dense show roof mask");
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.dense.show_roof_mask_tip");
  PointAppearance::DrawConfidenceFilter(settings, save, LayerHasConfidence(), octree.get());
}

// The surface models brought in from files: the import button, then each
// imported layer with what it holds, shown when clicked.
void DenseCloudController::DrawImportedLayers(AppSettings& settings, const SaveSettingsFn& save, bool& deleteClicked) {
  // Starts folded, since no DefaultOpen flag is given.
  if (!ImGui::TreeNodeEx("##imported", 0, "%s", Translate("lmtr.dense.node_imported"))) return;
  const bool busy = JobRunning();
  ImGui::BeginDisabled(busy);
  if (ImGui::Button(Translate("lmtr.dense.import_dsm"))) {
    FileDialogRequest request;
    request.kind = FileDialogKind::OpenFile;
    request.title = Translate("lmtr.dense.import_dsm");
    request.filters = FileDialogFilterText({{"GeoTIFF", "*.tif;*.tiff"}, {"*.*", "*.*"}});
    // The answer may come in a later frame, so the callback holds this controller and the settings
    // by pointer, and both must still exist then. The save function is copied into it, because the
    // reference passed to this method may be gone.
    AppSettings* live = &settings;
    RequestFileDialog(std::move(request), nullptr, [this, live, save](const Win32FileDialogDeferredResult& result) {
      // JobRunning is asked again, as a job may have started while the dialog was open. A dialog
      // closed without a path ends here too.
      if (result.kind != 1 || !result.path || result.path->empty() || JobRunning()) return;
      // ImportDsm gets the settings to change and may switch the plan to the surface model;
      // comparing before and after saves them only if that happened.
      const bool dsmShown = live->planShowDsm;
      ImportDsm(*result.path, *live);
      if (save && live->planShowDsm != dsmShown) save("plan shows the imported DSM");
    });
  }
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.dense.import_dsm_tip");
  for (const DenseLayer& layer : layers) {
    // An imported layer that is the base cloud has its row in the images tree already.
    if (!layer.imported || layer.name == "nuvola_base") continue;
    ImGui::PushID(layer.name.c_str());
    ImGui::TreeNodeEx("##imp", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    ImGui::SameLine();
    const bool shown = layer.path == shownFolder;
    const std::string label =
        layer.name + (layer.hasOctree ? "  [nuvola]" : "") + (layer.hasDsm ? "  [DSM]" : "");
    // As in the cloud rows, the item is kept to its text's width so that Delete can be reached,
    // and a click during a job is dropped.
    if (ImGui::Selectable(label.c_str(), shown, 0, ImVec2(ImGui::CalcTextSize(label.c_str()).x, 0)) && !shown &&
        !busy)
      ShowLayer(layer.path);
    if (DeleteButton(busy)) {
      panel.pendingDelete = layer.path;
      deleteClicked = true;
    }
    ImGui::PopID();
  }
  ImGui::TreePop();
}

}  // namespace lumetra

namespace lumetra {

void DenseCloudController::DrawPlan(ImDrawList* draw, float x, float y, float width, float height, double xmin,
                                    double ymin, double xmax, double ymax, int targetWidth, int targetHeight,
                                    const AppSettings& settings) {
  // Written as !(xmax > xmin), the test also refuses a NaN limit, which xmax <= xmin would let
  // through.
  if (!draw || width < 1 || height < 1 || !(xmax > xmin) || !(ymax > ymin)) return;
  // Without a target size in pixels the cloud is left out, but the roof mask is still drawn.
  if (targetWidth > 0 && targetHeight > 0)
    DrawPlanPoints(draw, x, y, width, height, xmin, ymin, xmax, ymax, targetWidth, targetHeight, settings);
  // The rebuilt roofs over the points, also when the layer has no cloud.
  if (settings.denseShowRoofMask) roofMask.DrawRoofMask(draw, x, y, width, height, xmin, ymin, xmax, ymax);
}

void DenseCloudController::DrawPlanPoints(ImDrawList* draw, float x, float y, float width, float height, double xmin,
                                          double ymin, double xmax, double ymax, int targetWidth, int targetHeight,
                                          const AppSettings& settings) {
  // The picture has the plan's pixels (more than its screen units on a
  // display that scales), within 8192 a side.
  const int pixelWidth = std::clamp(targetWidth, 1, 8192);
  const int pixelHeight = std::clamp(targetHeight, 1, 8192);
  // The mesh takes the place of the points when there is one to draw. If its picture cannot be
  // made, the points are tried instead.
  if (UpdateMeshLayer(settings)) {
    const unsigned texture = meshLayer.Renderer().DrawPlan(xmin, ymin, xmax, ymax, pixelWidth, pixelHeight);
    if (texture) {
      // The texture's first row is the south edge while the screen's y runs downwards, so v goes
      // from 1 at the top to 0 at the bottom.
      draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(x, y),
                     ImVec2(x + width, y + height), ImVec2(0, 1), ImVec2(1, 0));
      return;
    }
  }
  if (!octree || !pointRenderer.Ready()) return;
  // The points of the plan go through the graphics card into a picture of
  // the canvas's pixel size, drawn under the plan's overlays: nodes down to
  // 1.5 of its pixels, within 4 million points.
  constexpr uint64_t kPlanPointBudget = 4'000'000;
  // In ground units: 200 across 1000 pixels gives 200 * 1.5 / 1000 = 0.3 between points.
  const double spacing = (xmax - xmin) * 1.5 / pixelWidth;
  const std::vector<int32_t> nodes = octree->SelectNodes(xmin, ymin, xmax, ymax, spacing, kPlanPointBudget);
  // The stereo view's nodes stay asked for while the plan asks for its own.
  stereo.RequestWithPlan(*octree, nodes);
  // Colours and filters are passed to the renderer before it draws; DrawPlan below is given no
  // settings of its own.
  SetPointAppearance(settings);
  // The base cloud is drawn with points of one pixel, whatever size the operator has set.
  const float size = IsBaseCloudShown() ? 1.0f : std::clamp(settings.densePointSize, 1.0f, 8.0f);
  const unsigned texture =
      pointRenderer.DrawPlan(*octree, nodes, xmin, ymin, xmax, ymax, pixelWidth, pixelHeight, size);
  if (texture)
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), ImVec2(x, y),
                   ImVec2(x + width, y + height), ImVec2(0, 1), ImVec2(1, 0));
}

void DenseCloudController::DrawJobWindow() {
  // The window lasts as long as a main job, an octree job or a pending water step, and goes by
  // itself when none is left.
  if (!mainJob && !octreeJob && !water.Pending()) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The pivot (1, 1) fixes the lower right corner, 16 from the right and 48 from the bottom of the
  // viewport, so the window grows up and to the left.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 16, viewport->Pos.y + viewport->Size.y - 48),
                          ImGuiCond_Always, ImVec2(1, 1));
  const bool solid = progress.phaseKey == "solid";
  // Polled before the width is chosen, since the number of tiles read here decides between 380 and
  // 520. A height of 0 fits the contents.
  if (solid) PollSolidProgress();
  ImGui::SetNextWindowSize(ImVec2(solid && run.solidProgress.tiles > 0 ? 520.0f : 380.0f, 0), ImGuiCond_Always);
  const std::string title = std::string(Translate("lmtr.dense.panel")) + "##DenseJobWindow";
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
#ifdef IMGUI_HAS_DOCK
  flags |= ImGuiWindowFlags_NoDocking;  // never docked into the panels of a docking build
#endif
  if (ImGui::Begin(title.c_str(), nullptr, flags)) {
    // The window is raised above the panels on each frame, except while a popup is open, which it
    // would otherwise cover.
    if (!ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    DrawJob();
  }
  ImGui::End();
}

void DenseCloudController::DrawJob() {
  using Seconds = std::chrono::duration<double>;
  // One reading of the clock serves all the durations below, so they agree with each other.
  const auto now = Clock::now();
  const double elapsed = Seconds(now - progress.jobStart).count(), phaseSeconds = Seconds(now - progress.phaseStart).count();
  if (run.navigationRun && !baseCloud.navigationNote.empty()) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(baseCloud.navigationNote.c_str());
    ImGui::PopTextWrapPos();
  }
  // A fixed height of three lines keeps the window from changing size as the progress text grows
  // and shrinks.
  ImGui::BeginChild("##denseJobPhase", ImVec2(0, 3 * ImGui::GetTextLineHeightWithSpacing()), false,
                    ImGuiWindowFlags_NoScrollbar);
  ImGui::TextWrapped("%s %s", Translate(DensePhaseKey(progress.phaseKey).c_str()), progress.progressText.c_str());
  ImGui::EndChild();
  // During the water phase the phase text above already reports on it, so the note waits for the
  // other phases.
  if (run.cloudRun && !water.Note().empty() && progress.phaseKey != "water") {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(water.Note().c_str());
    ImGui::PopTextWrapPos();
  }
  JobProgressState bar;
  bar.fraction = progress.progressFraction;
  bar.done = progress.doneCount;
  bar.total = progress.totalCount;
  bar.jobSeconds = elapsed;
  bar.phaseSeconds = phaseSeconds;
  bar.sinceStepSeconds = Seconds(now - progress.lastProgress).count();
  char overlay[160];
  // The elapsed seconds alone are the fallback; when the time left can be estimated, the longer
  // text below overwrites them. Either is cut to fit the buffer.
  std::snprintf(overlay, sizeof overlay, "%.0f s", elapsed);
  const std::string left = JobTimeLeft(bar);
  if (!left.empty())
    std::snprintf(overlay, sizeof overlay, "%s", TranslateFormat("lmtr.dense.overlay_eta", elapsed, left.c_str()));
  if (bar.fraction < 0)
    IndeterminateProgressBar(ImVec2(-1, 0), overlay);
  else
    ImGui::ProgressBar(JobBarValue(bar), ImVec2(-1, 0), overlay);
  if (progress.phaseKey == "solid") {
    if (run.solidProgress.tiles > 0)
      ImGui::TextUnformatted(TranslateFormat("lmtr.dense.solid_tiles", run.solidProgress.tilesDone, run.solidProgress.tiles));
    // back() needs at least one value, hence the test. The plot's scale is fixed from 0 to 1, so
    // the curve does not rescale as values arrive.
    if (!run.solidProgress.zncc.empty()) {
      char last[32];
      std::snprintf(last, sizeof last, "ZNCC %.3f", run.solidProgress.zncc.back());
      ImGui::PlotLines("##solidZncc", run.solidProgress.zncc.data(), static_cast<int>(run.solidProgress.zncc.size()), 0, last,
                       0.0f, 1.0f, ImVec2(ImGui::GetContentRegionAvail().x, 3 * ImGui::GetFontSize()));
      ShowKeyTooltip("lmtr.dense.solid_zncc_tip");
    }
    if (!run.solidProgress.label.empty()) ImGui::TextUnformatted(run.solidProgress.label.c_str());
    // The surface made so far, seen from above, north up, at the window's width.
    const ImageTexture& picture = run.solidProgress.preview;
    // Besides the texture id both sides are tested, as the width divides below.
    if (picture.id != 0 && picture.width > 0 && picture.height > 0) {
      float width = ImGui::GetContentRegionAvail().x;
      float height = width * static_cast<float>(picture.height) / static_cast<float>(picture.width);
      const float tallest = 20 * ImGui::GetFontSize();
      // A tall picture is shrunk on both sides to keep its shape: 500 by 1000 with a limit of 250
      // is scaled by a quarter, to 125 by 250.
      if (height > tallest) {
        width *= tallest / height;
        height = tallest;
      }
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture.id)), ImVec2(width, height));
    }
  }
  if (ImGui::Button(Translate("lmtr.dense.cancel"))) CancelByOperator();
  ShowKeyTooltip(run.navigationRun ? "lmtr.dense.navigation_cancel_tip" : "lmtr.dense.cancel_tip");
  // Ending the refinement early is offered when the run has a file for that signal and tiles have
  // been counted.
  if (!run.enoughFile.empty() && run.solidProgress.tiles > 0) {
    ImGui::SameLine();
    // Once sent, the button is greyed and its text changes, so the signal goes out one time.
    ImGui::BeginDisabled(run.solidProgress.enoughSent);
    if (ImGui::Button(Translate(run.solidProgress.enoughSent ? "lmtr.dense.solid_enough_sent" : "lmtr.dense.solid_enough")))
      SendSolidEnough();
    ImGui::EndDisabled();
    ShowKeyTooltip("lmtr.dense.solid_enough_tip");
  }
}

}  // namespace lumetra
