#pragma once
// The plan's own view: the previous views, zoom in and out, zoom window and
// selection, the pan tool, framing a box at the canvas's aspect, and what the
// plan draws of the blocks: their outlines and the oblique block's ties.
//
// User-interface thread only; the drawing calls inside the plan's window.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/drawing_canvas.h"
#include "app/triangulation/plan_blocks.h"
#include "app/triangulation/plan_ties.h"

struct ImDrawList;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class PlanView {
 public:
  struct Host {
    // The drawing's view; null before the first drawing open.
    std::function<qv3d::cadviews::MainMonoWcsView*()> view;
    // The same while a project is open and its drawing ready, else null.
    std::function<qv3d::cadviews::MainMonoWcsView*()> readyView;
    // The plan canvas's width / height (1 before it was laid out).
    std::function<double()> canvasAspect;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> cadMessage;
    // The open project's folder.
    std::function<std::filesystem::path()> projectFolder;
    // The blocks of the open project with their plan boxes.
    std::function<std::vector<triangulation::BlockExtent>()> blockExtents;
    std::function<PlanPoint(double x, double y)> worldToDrawing;
  };
  explicit PlanView(Host host);

  // The plan's view rectangle while a drawing is ready; false otherwise.
  bool ViewRect(PlanRect* rect) const;
  // The current view onto the previous views.
  void Push();
  // The plan shows that rectangle (the current one remembered); logged with the reason.
  void SetView(const PlanRect& rect, const char* reason);
  // The box framed at the canvas's aspect.
  void ZoomToBox(const PlanRect& box, const char* reason);
  // True for the plan's own view commands 103..106, 108 and 112.
  bool RunCommand(int command);
  // True while the zoom-window or pan tool owns the plan's mouse (x, y in
  // image pixels of the canvas, which is drawn at origin with that scale).
  bool HandleZoomTool(bool pressed, bool held, float x, float y, int imageWidth, int imageHeight, ImDrawList* draw,
                      float originX, float originY, float scaleX, float scaleY);
  // The outlines of the blocks (two or more) and the active orientation's
  // tie points and cameras over the canvas at (left, top).
  void DrawBlockOutlines(ImDrawList* draw, float left, float top, float width, float height) const;
  void DrawTies(ImDrawList* draw, float left, float top, float width, float height);
  // Keeps the plan's strips just in front of the plan's window (below any
  // window above it), and the floating CAD panels a click on the plan put
  // under it right over it. Called inside the plan's window.
  static void RaiseOverlays();

  size_t HistorySize() const { return history_.Size(); }
  bool ZoomWindowTool() const { return zoomWindowTool_; }
  bool PanTool() const { return panTool_; }
  bool Dragging() const { return dragging_; }

 private:
  Host host_;
  triangulation::PlanViewHistory history_;
  bool zoomWindowTool_ = false, panTool_ = false, dragging_ = false;
  double dragX0_ = 0, dragY0_ = 0, dragX1_ = 0, dragY1_ = 0;  // plan image pixels
  triangulation::PlanTies ties_;
};

}  // namespace lumetra
