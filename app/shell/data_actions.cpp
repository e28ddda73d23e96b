// Actions on the project's data: zoom to the drawing's extent, the plan's
// cloud layer and the keyboard's modifiers.
#include "app/shell/data_actions.h"

#include <imgui.h>

#include <algorithm>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/dense/dense_controller.h"
#include "app/foundation/background_job.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/dataset_summary.h"
#include "app/shell/app_shell.h"
#include "app/shell/shell_text.h"
#include "project/layout.h"

namespace lumetra {

// Widens the box by 5 percent and then extends one side around the same centre until the window
// has the canvas's aspect, so the whole box stays visible. A box of 100 by 50 becomes 105 by 52.5;
// with aspect 1 the window is 105 by 105, with aspect 4 it is 210 by 52.5.
PlanRect ZoomExtentsWindow(const PlanRect& box, double aspect) {
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(aspect > 0)) aspect = 1;
  // The minimum of 1 keeps a flat box from giving a zero size, by which the ratio below would
  // divide.
  const double w = std::max(1.0, box.xmax - box.xmin) * 1.05;
  const double h = std::max(1.0, box.ymax - box.ymin) * 1.05;
  double halfW = 0, halfH = 0;
  if (aspect > w / h) {
    halfW = h * aspect / 2;
    halfH = h / 2;
  } else {
    halfW = w / 2;
    halfH = w / aspect / 2;
  }
  const double cx = 0.5 * (box.xmin + box.xmax), cy = 0.5 * (box.ymin + box.ymax);
  return {cx - halfW, cy - halfH, cx + halfW, cy + halfH};
}

// True only when the view was framed near the block; the other paths also move the view but return
// false.
bool ZoomExtents(AppShell& shell) {
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  const DrafcoreApi* api = view ? view->Api() : nullptr;
  if (api && api->CadGetExtentXmin && api->CadGetExtentYmin && api->CadGetExtentXmax && api->CadGetExtentYmax) {
    CadDwg d = view->Drawing();
    PlanRect box{api->CadGetExtentXmin(d), api->CadGetExtentYmin(d), api->CadGetExtentXmax(d),
                 api->CadGetExtentYmax(d)};
    // A box without width or height counts as an empty drawing and goes to the block framing at
    // the end.
    if (box.xmin < box.xmax && box.ymin < box.ymax) {
      shell.plan.DrawingOnAgain("zoom extents");
      // A few entities far from the photographs would shrink them to a dot.
      std::string message;
      if (const auto near = shell.plan.nearBlock.Frame(&message)) {
        shell.plan.view.ZoomToBox(*near, "zoom extents near the block");
        shell.SetStatus(message);
        shell.drawingWindows.CadMessage(message);
        return true;
      }
      // The photographs' blocks are framed with the drawing.
      if (const std::optional<PlanRect> all = shell.projectWindows.blocks.PlanExtent()) {
        box.xmin = std::min(box.xmin, all->xmin);
        box.ymin = std::min(box.ymin, all->ymin);
        box.xmax = std::max(box.xmax, all->xmax);
        box.ymax = std::max(box.ymax, all->ymax);
      }
      // A canvas without a size yet gets aspect 1, which avoids a division by zero.
      const double aspect = shell.plan.panel.State().canvasHeight > 0 && shell.plan.panel.State().canvasWidth > 0
                                ? double(shell.plan.panel.State().canvasWidth) / shell.plan.panel.State().canvasHeight
                                : 1.0;
      const PlanRect window = ZoomExtentsWindow(box, aspect);
      shell.plan.view.SetView(window, "zoom extents");
      LogInfo("[plan] zoom extents on the drawing and the block %.3f %.3f .. %.3f %.3f", box.xmin, box.ymin, box.xmax,
              box.ymax);
      return false;
    }
  }
  // Also reached without an open drawing view or when an extent function is absent.
  shell.plan.panel.FrameBlock(true);
  LogInfo("[plan] zoom extents: the drawing is empty, framed on the block");
  return false;
}

bool CloudLayerShown(const AppShell& shell) { return shell.plan.CloudLayerShown(); }

}  // namespace lumetra
