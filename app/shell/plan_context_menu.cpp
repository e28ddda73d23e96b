/*
 * Draws the plan's popup menu anew on each frame that it is open. Draw opens the popup scope,
 * MenuHost gathers flags and actions through the callbacks in host_, and the CAD menu drawer takes
 * the result. The plan's own entries join through the afterView hook, which draws what Entries
 * returns. Choices go back out through the same callbacks, and some of them leave their label in
 * lastChoice_.
 */
#include "app/shell/plan_context_menu.h"

#include <imgui.h>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/cadhost/panels/vertex_editor.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra {

std::vector<MenuEntry> PlanContextMenu::Entries() {
  const bool enabled = host_.ready();
  std::vector<MenuEntry> entries;
  entries.push_back(MenuItem("lmtr.plan.frame_block", enabled && host_.hasBlock(),
                             [this] {
                               host_.frameBlock();
                               lastChoice_ = "lmtr.plan.frame_block";
                               LogInfo("[plan-menu] lmtr.plan.frame_block");
                             },
                             "lmtr.plan.frame_block_tip"));
  entries.push_back(WithShortcut(MenuItem("lmtr.menu.stereo.visit_point", enabled && host_.hasBlock(),
                                          [this] {
                                            lastChoice_ = "lmtr.menu.stereo.visit_point";
                                            host_.startVisit();
                                          },
                                          "lmtr.menu.stereo.visit_point_tip"),
                                 host_.visitShortcut()));
  return entries;
}

qv3d::ui::CadContextMenuHost PlanContextMenu::MenuHost() {
  qv3d::ui::CadContextMenuHost host;
  qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
  const bool ready = host_.ready() && view && view->Api() && view->Drawing();
  host.drawingOpen = ready;
  host.selectionMenu = host_.onSelection();
  // SelectionCount is called only when ready holds, because view may be null otherwise.
  host.selectionCount = ready ? static_cast<int>(view->SelectionCount()) : 0;
  host.hasLastCommand = host_.hasLastCommand();
  host.canUndo = ready && host_.canUndo();
  host.canRedo = ready && host_.canRedo();
  if (host.selectionMenu) {
    ::CadEntityInspectInfo info;
    if (qv3d::app::InspectSelection(ready, view, info)) {
      host.hasVertices = !info.vertices.empty();
      host.openPolyline =
          info.typeName == "Polyline" && info.vertices.size() >= 3 && !qv3d::ui::InspectIsClosed(info);
    }
  }
  // The lambda copies host as it stands here, before the callbacks below are set, so the label
  // lookup uses the same flags as the menu on screen. An id that matches no item leaves
  // lastChoice_ as it was, and the command still runs.
  host.runCommand = [this, host](int id, const char* name) {
    LogInfo("[plan-menu] command %d", id);
    for (const qv3d::ui::CadContextMenuItem& item : qv3d::ui::CadContextMenuItems(host, host.selectionMenu)) {
      if (item.command == id) lastChoice_ = item.label;
    }
    return host_.runCommand(id, name);
  };
  host.openVertexEditor = [this] { host_.openVertexEditor(); };
  host.closePolyline = [this] {
    const bool closed = host_.closeSelectedPolyline && host_.closeSelectedPolyline();
    host_.status(Translate(closed ? "status.polyline_closed" : "status.polyline_close_failed"));
  };
  host.entityProperties = [] { qv3d::app::OpenEntityProperties(); };
  host.unselectAll = [this] { host_.runCommand(911, "Reset"); };
  host.repeatLast = [this] { host_.repeatLast(); };
  host.undo = [this] { host_.runCommand(301, "Undo"); };
  host.redo = [this] { host_.runCommand(302, "Redo"); };
  host.afterView = [this] { DrawMenuEntries(Entries()); };
  return host;
}

void PlanContextMenu::Draw() {
  // Worked out afresh each frame, so a popup that ImGui closed by itself reads as closed.
  open_ = false;
  if (ImGui::BeginPopup("##PlanContext")) {
    open_ = true;
    qv3d::ui::DrawCadContextMenu(MenuHost());
    // CloseCurrentPopup acts on the popup being built, so it must come before EndPopup.
    if (closeRequested_) {
      ImGui::CloseCurrentPopup();
      open_ = false;
    }
    ImGui::EndPopup();
  }
  // Cleared even when no popup was open, so that an old request does not shut the next menu.
  closeRequested_ = false;
}

}  // namespace lumetra
