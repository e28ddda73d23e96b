// The blocks of the project on the plan: their outlines and the oblique
// block's ties, drawn by the drawing panel. Also the plan's own view
// commands: framing a box, the previous views, zoom in, out, window and
// selection, pan, and framing the drawing near the blocks.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/tools/drawing_tree.h"
#include "app/cadhost/tools/drawing_levels.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/shell/data_actions.h"
#include "app/shell/near_block_frame.h"
#include "app/shell/shell_clock.h"
#include "project/layout.h"

namespace lumetra {

namespace Layout = project::ProjectLayout;
using triangulation::BlockExtent;
using triangulation::ShownBlockId;

void AppShell::DrawPlanBlocks(float left, float top, float width, float height) {
  blocks.DrawStrip(left, top, width, height);
}

void AppShell::DrawPlanBlockOutlines(ImDrawList* draw, float left, float top, float width, float height) {
  if (!ProjectOpen() || !DrawingReady()) return;
  const auto records = blocks.Extents();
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
  planTies.Refresh(path, SteadyNanoseconds());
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
  const double aspect = drawingPanel.State().canvasWidth > 0 && drawingPanel.State().canvasHeight > 0
                            ? double(drawingPanel.State().canvasWidth) / drawingPanel.State().canvasHeight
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
        for (CadNode p = api->CadSelGetFirstPtr(drawing); p && visited < 1'000'000;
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
  host.blocksExtent = [this] { return blocks.PlanExtent(); };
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
