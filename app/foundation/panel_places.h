#pragma once
// Where the main window's panels first stand on one monitor, in the stead of
// a dock layout (this interface library has no docking): beside the plan a
// right column of 0.22 of the work area's width, the image window in its
// upper 0.45 and the overview below it. The project panels (the Project
// window, the layer manager and the coding panel) share one place over the
// lower part of that column, under a row of tabs that brings each to the
// front, as the tabs of one dock node would. None of them covers the plan.

namespace lumetra {

struct PanelPlace {
  float x = 0, y = 0, w = 0, h = 0;
};

// The work area of the main viewport and the interface's frame height (the
// status bar's and a title row's height).
struct WorkArea {
  float x = 0, y = 0, w = 0, h = 0;
  float frameHeight = 0;
};

// The work area of the current interface frame.
WorkArea CurrentWorkArea();

// The upper part of the right column: the image window.
PanelPlace ImagePanelPlace(const WorkArea& work);
// The lower part of the right column: the overview.
PanelPlace OverviewPanelPlace(const WorkArea& work);
// The command line under the plan.
PanelPlace CommandLinePanelPlace(const WorkArea& work);
// A window folded to its title row, `width` wide, that shows itself without
// covering the plan: over the right end of the command line's title row.
PanelPlace FoldedNoticePlace(const WorkArea& work, float width);
// The row of tabs of the project panels, and the place they share below it.
PanelPlace ProjectTabsPlace(const WorkArea& work);
PanelPlace ProjectPanelPlace(const WorkArea& work);

}  // namespace lumetra
