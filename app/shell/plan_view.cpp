/*
 * Changes what part of the drawing the plan shows, and draws block outlines and tie points over
 * it. Zooms that go to a new rectangle pass through SetView, which first puts the current view on
 * the history; zoom previous takes from that history. RunCommand either changes the view at once
 * or arms the zoom-window or pan tool, whose drag HandleZoomTool then follows frame by frame. The
 * drawing calls map coordinates through the engine's painted rectangle, so the overlays match the
 * picture on screen even when a newer view has been requested.
 */
#include "app/shell/plan_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/shell/data_actions.h"
#include "app/shell/near_block_frame.h"
#include "app/shell/shell_clock.h"
#include "project/layout.h"

namespace lumetra {

namespace Layout = project::ProjectLayout;
using triangulation::BlockExtent;
using triangulation::ShownBlockId;

PlanView::PlanView(Host host) : host_(std::move(host)) {}

void PlanView::DrawBlockOutlines(ImDrawList* draw, float left, float top, float width, float height) const {
  qv3d::cadviews::MainMonoWcsView* view = host_.readyView();
  if (!view) return;
  const auto records = host_.blockExtents();
  // A single block gets no outline.
  if (records.size() < 2) return;
  PlanRect painted;
  if (!view->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) || painted.Empty()) return;
  const std::string current = Layout::CurrentBlockId(host_.projectFolder());
  // Drawing y grows upwards and screen y downwards, hence ymax - y: with y painted from 0 to 100
  // on a height of 200, y = 75 lies 50 below the top.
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

void PlanView::DrawTies(ImDrawList* draw, float left, float top, float width, float height) {
  qv3d::cadviews::MainMonoWcsView* view = host_.readyView();
  std::filesystem::path path;
  if (view) {
    const std::filesystem::path at = Layout::ActiveAtFolder(host_.projectFolder());
    if (!at.empty()) path = at / "bundle_view.bin";
  }
  // Runs before the early returns, so the ties are refreshed in every call, with an empty path
  // when no drawing is ready or there is no active folder.
  ties_.Refresh(path, SteadyNanoseconds());
  if (!view || !ties_.Loaded() || !ties_.Drawn()) return;
  PlanRect painted;
  if (!view->GetPaintedRect(painted.xmin, painted.ymin, painted.xmax, painted.ymax) || painted.Empty()) return;
  ties_.Draw(draw, left, top, width, height, [&](double x, double y, float& sx, float& sy) {
    const PlanPoint d = host_.worldToDrawing(x, y);
    sx = left + float((d.x - painted.xmin) / painted.Width() * width);
    sy = top + float((painted.ymax - d.y) / painted.Height() * height);
    return std::isfinite(sx) && std::isfinite(sy);
  });
}

namespace {

// The CAD panels and toolbars that float over the plan: a click on the plan
// never sends them under it (their menu ticks mean they are seen).
bool FloatsOverPlan(const ImGuiWindow* w, const char* layerManagerTitle) {
  // Looked for anywhere in the name, since an ImGui window name can carry a visible title before
  // its ### id. The layer manager is known only by its translated title, which must match whole.
  static constexpr const char* kIds[] = {"##EntitySelection", "##EntityProperties", "###Features", "###cadTb",
                                         "###CadComboToolbar.", "##CadLayerOrder", "##qv3d_cad_cmd_dialog"};
  for (const char* id : kIds)
    if (std::strstr(w->Name, id)) return true;
  return std::strcmp(w->Name, layerManagerTitle) == 0;
}

}  // namespace

void PlanView::RaiseOverlays() {
  // ImGui keeps g.Windows in display order, back to front, so moving an entry in this list changes
  // what covers what.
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
  // The panel's index is looked up again on each pass because every erase before it shifts it
  // down, and `i` stays put after an erase. With the panel at 5 and floating windows at 1 and 3,
  // the panel ends at 3 and they return at 4 and 5.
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
    // Null until the strip has been drawn for the first time.
    if (!overlay || overlay == panel) continue;
    const int at = indexOf(overlay);
    if (at < 0) continue;
    g.Windows.erase(g.Windows.Data + at);
    int to = 0;
    // The last match wins, giving the place just above the topmost of the plan and its toolbars.
    // It is searched after the erase, so the index fits the shortened list. ##PlanShow goes in
    // second at that same place and so ends up below ##PlanBlocks.
    for (int i = 0; i < g.Windows.Size; ++i)
      if (toolbarOnPlan(g.Windows[i])) to = i + 1;
    g.Windows.insert(g.Windows.Data + to, overlay);
  }
}

// ---- the plan's view ----

bool PlanView::ViewRect(PlanRect* rect) const {
  qv3d::cadviews::MainMonoWcsView* view = host_.readyView();
  if (!view) return false;
  PlanRect r;
  // `rect` is written only on success.
  if (!view->GetViewRect(r.xmin, r.ymin, r.xmax, r.ymax) || r.Empty()) return false;
  *rect = r;
  return true;
}

void PlanView::Push() {
  PlanRect r;
  if (ViewRect(&r)) history_.Push(ToBlockBox(r));
}

void PlanView::SetView(const PlanRect& r, const char* reason) {
  qv3d::cadviews::MainMonoWcsView* view = host_.view();
  if (!view) return;
  // Must come before SetViewRect, or the history would receive the new view instead of the one
  // being left.
  Push();
  view->SetViewRect(r.xmin, r.ymin, r.xmax, r.ymax);
  view->RequestRepaint();
  LogInfo("[plan] %s: %.3f %.3f .. %.3f %.3f", reason, r.xmin, r.ymin, r.xmax, r.ymax);
}

void PlanView::ZoomToBox(const PlanRect& box, const char* reason) {
  SetView(ZoomExtentsWindow(box, host_.canvasAspect()), reason);
}

bool PlanView::RunCommand(int command) {
  switch (command) {
    case 103:
    case 104: {
      PlanRect r;
      if (ViewRect(&r))
        SetView(ToPlanRect(triangulation::ScaleView(ToBlockBox(r), command == 103 ? 0.5 : 2.0)),
                    command == 103 ? "zoom in" : "zoom out");
      return true;
    }
    case 105: {
      // Sets the view directly and not through SetView: that would push the view being left, and
      // repeating the command would swap between two views instead of going further back.
      const auto previous = history_.Pop();
      qv3d::cadviews::MainMonoWcsView* view = host_.view();
      if (!previous || !view) {
        host_.setStatus(Translate("lmtr.plan.no_previous_view"));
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
      // Arming one tool disarms the other, and a drag in progress is dropped.
      zoomWindowTool_ = command == 106;
      panTool_ = command == 112;
      dragging_ = false;
      const std::string prompt = Translate(command == 106 ? "lmtr.plan.zoom_window_prompt" : "lmtr.plan.pan_prompt");
      host_.setStatus(prompt);
      host_.cadMessage(prompt);
      return true;
    }
    case 108: {
      qv3d::cadviews::MainMonoWcsView* view = host_.readyView();
      const DrafcoreApi* api = view ? view->Api() : nullptr;
      // Starts inside out, so the first box replaces it entirely; if no entity yields an extent it
      // stays that way and the test below reports no selection.
      PlanRect all{1e300, 1e300, -1e300, -1e300};
      if (api && api->CadSelGetFirstPtr && api->CadSelGetNextPtr &&
          api->CadGetEntityByPtr && api->CadEntityGetType) {
        CadDwg drawing = view->Drawing();
        int visited = 0;
        // The cap on visited entities keeps a selection chain that never ends from freezing the
        // interface.
        for (CadNode p = api->CadSelGetFirstPtr(drawing); p && visited < 1'000'000;
             p = api->CadSelGetNextPtr(drawing, p), ++visited) {
          CadEnt e = api->CadGetEntityByPtr(p);
          PlanRect box;
          if (!e || !EntityPlanExtent(*api, e, &box)) continue;
          all.xmin = std::min(all.xmin, box.xmin), all.ymin = std::min(all.ymin, box.ymin);
          all.xmax = std::max(all.xmax, box.xmax), all.ymax = std::max(all.ymax, box.ymax);
        }
      }
      // Equality is allowed, so a selection without width or height, such as a horizontal line, is
      // still framed.
      if (all.xmax >= all.xmin && all.ymax >= all.ymin) ZoomToBox(all, "zoom selection");
      else host_.setStatus(Translate("lmtr.plan.no_selection"));
      return true;
    }
    default:
      return false;
  }
}

bool PlanView::HandleZoomTool(bool pressed, bool held, float x, float y, int imageWidth, int imageHeight,
                              ImDrawList* draw, float originX, float originY, float scaleX, float scaleY) {
  // From here on the result is true in every case, also in the call that ends a tool, so the click
  // or key that ends it is still reported as the tool's.
  if (!zoomWindowTool_ && !panTool_) return false;
  qv3d::cadviews::MainMonoWcsView* view = host_.view();
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    // A pan preview begun by the press is closed before the flags that tell of it are cleared.
    if (dragging_ && panTool_ && view) view->EndPanPreview();
    zoomWindowTool_ = panTool_ = dragging_ = false;
    host_.setStatus(Translate("lmtr.plan.tool_ended"));
    return true;
  }
  if (pressed) {
    dragging_ = true;
    dragX0_ = dragX1_ = x;
    dragY0_ = dragY1_ = y;
    if (panTool_ && view) {
      // Pushed once per drag, at the press, so zoom previous undoes the whole pan and not its last
      // step.
      Push();
      view->BeginPanPreview(x, y);
    }
  } else if (held && dragging_) {
    // The step is measured from the previous position, with x negated and y not: a move from (100,
    // 50) to (110, 56) passes -10 and 6. A pointer at rest causes no repaint.
    if (panTool_ && view && (x != dragX1_ || y != dragY1_)) {
      // Each step of the drag is a pan of its own: the drawing is painted
      // anew at the moved view, so what comes into sight is drawn at once.
      view->PanPreviewMove(x, y, -(x - dragX1_), y - dragY1_);
      view->EndPanPreview();
    }
    // Updated only after the pan step, which needs the old position. For the zoom window this is
    // the corner opposite the press.
    dragX1_ = x;
    dragY1_ = y;
    if (zoomWindowTool_ && draw && scaleX > 0 && scaleY > 0) {
      // Image pixels become screen units by dividing by the scale; sorting the corners below lets
      // the frame be drawn in any direction.
      const ImVec2 a(originX + float(dragX0_) / scaleX, originY + float(dragY0_) / scaleY);
      const ImVec2 b(originX + float(dragX1_) / scaleX, originY + float(dragY1_) / scaleY);
      draw->AddRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)),
                    IM_COL32(61, 230, 211, 255), 0, 0, 1.5f);
    }
  } else if (!held && dragging_) {
    // Only the drag ends here: the pan tool stays armed for further drags until Esc, a right click
    // or another tool command.
    dragging_ = false;
    if (panTool_ && view) {
      view->EndPanPreview();
      view->RequestRepaint();
    }
    PlanRect r;
    if (zoomWindowTool_ && ViewRect(&r)) {
      // Without a usable box the tool stays armed and the user can drag again; with one it is
      // finished after a single zoom.
      if (const auto box = triangulation::ZoomWindowBox(ToBlockBox(r), imageWidth, imageHeight, dragX0_, dragY0_,
                                                        dragX1_, dragY1_)) {
        zoomWindowTool_ = false;
        ZoomToBox(ToPlanRect(*box), "zoom window");
      }
    }
  }
  return true;
}

}  // namespace lumetra
