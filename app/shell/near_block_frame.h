#pragma once
// What of the drawing lies near the project's blocks: the frame of the blocks
// and the drawing near them when a few entities or reference drawings lie far
// away (Zoom Extents, the Overview), found again only when the drawing, its
// extent or the blocks change; and the operator told once about reference
// drawings far from the blocks, the plan brought back when they are gone.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/drawing_canvas.h"
#include "app/triangulation/plan_blocks.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

inline PlanRect ToPlanRect(const triangulation::BlockBox& b) { return {b.xmin, b.ymin, b.xmax, b.ymax}; }
inline triangulation::BlockBox ToBlockBox(const PlanRect& r) { return {r.xmin, r.ymin, r.xmax, r.ymax}; }

// The plan box of one entity of the drawing, by the kind the engine reports.
bool EntityPlanExtent(const DrafcoreApi& api, CadEnt entity, PlanRect* box);

class NearBlockFrame {
 public:
  // What the check needs of the program around it.
  struct Host {
    // The open project's drawing view while its drawing is ready, else null.
    std::function<qv3d::cadviews::MainMonoWcsView*()> readyView;
    std::function<std::filesystem::path()> projectFolder;
    std::function<std::optional<PlanRect>()> blocksExtent;
    std::function<int()> drawingEntities;
    std::function<void(const std::string&)> tell;  // the status line and the CAD messages
    std::function<bool(PlanRect*)> planView;
    std::function<void(const PlanRect&, const char* reason)> zoomPlanToBox;
  };
  // The last check's findings.
  struct Check {
    CadDwg drawing = nullptr;
    int entities = -1;
    std::array<double, 8> key{};
    std::optional<PlanRect> frame;        // the blocks and the drawing near them
    std::optional<PlanRect> nearDrawing;  // the drawing's entities near the blocks
    std::string message;                  // why the frame leaves things out
    std::string farReferences;            // names of the reference drawings far away, ", " joined
    double referenceKilometres = 0;
  };
  explicit NearBlockFrame(Host host);

  const Check& Find();
  // The box of the blocks and the drawing near them, when a few entities (or
  // reference drawings) lie far away.
  std::optional<PlanRect> Frame(std::string* message);
  // Once per frame with the Overview.
  void FarReferenceStep();
  // The far references the operator was told about.
  const std::string& WarnedFarReferences() const { return warnedFarReferences_; }

 private:
  Host host_;
  Check check_;
  std::string warnedFarReferences_;
};

}  // namespace lumetra
