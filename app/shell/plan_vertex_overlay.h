#pragma once
// The vertices of the selected line or polyline over the drawing's views: the
// markers while the vertices window is open, and the pick of a vertex by a
// click near its marker. The window's current and marked vertices are the
// ones shown here. While it lives, the CAD panels open the Vertices window
// through it, with the shell's status line.
#include <array>
#include <functional>
#include <string>

#include "app/shell/drawing_canvas.h"

struct ImDrawList;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class PlanVertexOverlay {
 public:
  // A drawing point to a screen point of one view; false when not visible there.
  using Projection = std::function<bool(const std::array<double, 3>&, float&, float&)>;
  // What the overlay needs of the program around it.
  struct Host {
    // The open drawing's view while it may be edited (no modal job), else null.
    std::function<qv3d::cadviews::MainMonoWcsView*()> editableView;
    std::function<void(const std::string&)> setStatus;
    // The oblique 3D view is shown and runs an engine tool of its own.
    std::function<bool()> view3dToolActive;
  };
  explicit PlanVertexOverlay(Host host);
  ~PlanVertexOverlay();
  PlanVertexOverlay(const PlanVertexOverlay&) = delete;
  PlanVertexOverlay& operator=(const PlanVertexOverlay&) = delete;

  // The CAD panels' Vertices opener goes through OpenEditor from now on.
  void InstallOpener();

  // Over the plan canvas at (left, top) showing `painted` at pixelWidth x pixelHeight.
  void DrawOnPlan(ImDrawList* draw, float left, float top, float width, float height, const PlanRect& painted,
                  int pixelWidth, int pixelHeight);
  // True when a vertex was picked: the click goes no further.
  bool PickOnPlan(float mouseX, float mouseY, float left, float top, const PlanRect& painted, int pixelWidth,
                  int pixelHeight);
  // The same through any projection of a drawing point to the screen (the 3D view's).
  void DrawWith(ImDrawList* draw, float left, float top, float width, float height, const Projection& projection);
  bool PickWith(float mouseX, float mouseY, const Projection& projection);
  // Opens the vertices window and says on the status line what it found.
  void OpenEditor();
  // The projection of the markers drawn in this frame or the one before, so
  // that a scenario can find a vertex on the screen; empty when no view drew
  // them then (the window closed, nothing selected, the view not painted).
  const Projection& LastProjection() const;

 private:
  Host host_;
  Projection lastProjection_;
  int lastProjectionFrame_ = -1;  // the interface's frame that drew the markers
  bool openerInstalled_ = false;
};

}  // namespace lumetra
