#include "app/foundation/panel_places.h"

#include <imgui.h>

namespace lumetra {

namespace {

constexpr float kColumn = 0.22f;      // the right column's share of the width
constexpr float kImageShare = 0.45f;  // the image window's share of its height
// The project panels start a little below the overview's top, so its toolbar
// row stays in sight, and end above its last line (how to use it).
constexpr float kProjectTop = 0.5f, kProjectBottom = 0.95f;

float Bottom(const WorkArea& work) { return work.h - work.frameHeight; }

}  // namespace

WorkArea CurrentWorkArea() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  return {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y,
          ImGui::GetFrameHeight()};
}

PanelPlace ImagePanelPlace(const WorkArea& work) {
  return {work.x + work.w * (1 - kColumn), work.y, work.w * kColumn, Bottom(work) * kImageShare};
}

PanelPlace OverviewPanelPlace(const WorkArea& work) {
  const float top = Bottom(work) * kImageShare;
  return {work.x + work.w * (1 - kColumn), work.y + top, work.w * kColumn, Bottom(work) - top};
}

PanelPlace CommandLinePanelPlace(const WorkArea& work) {
  return {work.x, work.y + work.h * 0.82f, work.w * (1 - kColumn), work.h * 0.14f};
}

PanelPlace FoldedNoticePlace(const WorkArea& work, float width) {
  const PanelPlace line = CommandLinePanelPlace(work);
  const float w = width < line.w - 16 ? width : line.w - 16;
  return {line.x + line.w - w - 8, line.y, w, work.frameHeight};
}

PanelPlace ProjectTabsPlace(const WorkArea& work) {
  return {work.x + work.w * (1 - kColumn), work.y + Bottom(work) * kProjectTop, work.w * kColumn, work.frameHeight};
}

PanelPlace ProjectPanelPlace(const WorkArea& work) {
  const PanelPlace tabs = ProjectTabsPlace(work);
  const float top = tabs.y + tabs.h;
  return {tabs.x, top, tabs.w, work.y + Bottom(work) * kProjectBottom - top};
}

}  // namespace lumetra
