#pragma once
// The blocks of the open project: the strip of block buttons over the plan,
// the Current block submenu, the switch of the current block when the plan
// moves over another block, the addition of a block through a photo import,
// the reload of what belongs to the current block, and the drawing kept in
// the project rather than in a block's orientation.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/drawing_canvas.h"
#include "app/triangulation/plan_blocks.h"

struct GLFWwindow;
class BackgroundJob;

namespace lumetra {

class PhotoImportDialog;
struct MenuEntry;

namespace photoimport {
struct DatasetImportRequest;
}
namespace pg {
struct PhotoBlock;
}

class ProjectBlocks {
 public:
  struct Host {
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<bool()> drawingReady;                    // a project is open with its drawing
    std::function<bool()> modalJobRunning;
    std::function<void(std::unique_ptr<BackgroundJob>)> startModalJob;
    std::function<GLFWwindow*()> window;
    std::function<bool(PlanRect*)> drawingViewRect;  // the drawing view's rectangle
    std::function<void(const PlanRect&, const char* reason)> zoomPlanToBox;
    // The stereo's block, null while none is loaded.
    std::function<const pg::PhotoBlock*()> stereoBlock;
    std::function<std::filesystem::path()> stereoBlockFile;
    // The stereo, its navigation surface and the dense products of the
    // current block, made again.
    std::function<void()> reloadStereo;
    // The project's drawing as the manifest names it, and carrying it to a
    // project-relative path (a copy left behind); false with the reason.
    std::function<std::string()> drawingPath;
    std::function<bool(const std::string& target, std::string* error)> carryDrawing;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> showError;
  };
  explicit ProjectBlocks(Host host);
  ~ProjectBlocks();

  // The blocks' extents, read again at most every two seconds or after a change.
  std::vector<triangulation::BlockExtent> Extents();
  // The union of the blocks' boxes, else the project's plan extent.
  std::optional<PlanRect> PlanExtent();
  // The plan extent of the project: its active dataset description's (read
  // again only when the file changes), else its stereo block's image
  // positions; nothing without a drawing or an enabled image.
  std::optional<PlanRect> ProjectExtent();

  // Once per frame, early (before the stereo, the plan and the other panels
  // draw): a change of the current block within the project reloads the
  // block's stereo, surface, products and bundle view.
  void FollowCurrentBlock();
  // Once per frame: the photo import window; later in the frame, once the
  // dense products are polled (LateStep), the drawing kept in the project, a
  // block made for an import settled and the current block switched when the
  // plan went over another one.
  void Step();
  void LateStep();
  // The strip of block buttons in the plan canvas's top right corner.
  void DrawStrip(float left, float top, float width, float height);
  // Screen x, y, width, height of the strip as last drawn.
  const std::array<float, 4>& StripRect() const { return stripRect_; }
  void SetStripRect(const std::array<float, 4>& rect) { stripRect_ = rect; }
  // The Current block submenu: a check per oriented block and "Add block".
  std::vector<MenuEntry> MenuEntries();

  // Makes the block the current one and frames the plan on it; why it was
  // chosen goes to the log ("button on the drawing").
  void ChooseBlock(const std::string& id, const char* reason);
  // A new block made current and the photo import window opened on it.
  void AddBlock();
  // Adds a block to the open project from the request, its import as the
  // modal job in place of one still held (which is joined first); false when
  // it could not start.
  bool AddBlockAndImport(const photoimport::DatasetImportRequest& request);
  // File > Import photogrammetric dataset: the photo import window on the open project.
  void OpenPhotoImport();
  PhotoImportDialog& PhotoImport() { return *photoImport_; }
  const PhotoImportDialog& PhotoImport() const { return *photoImport_; }
  // Loads the current block's active orientation again with what belongs to it.
  void ReloadCurrentBlock();

  // Steps of Step, also called by the tests.
  void UpdateCurrentBlockFromPlan();
  void PollBlockMadeForImport();
  // The block made for an import not yet ended, empty without one.
  const std::string& AwaitingImport() const { return awaitingImport_; }
  // The next UpdateCurrentBlockFromPlan looks at the plan at once.
  void CheckPlanNow() { lastCheckNs_ = 0; }

 private:
  // The extent of the active dataset.json, read again only when the file changes.
  struct DatasetExtentCache {
    std::filesystem::path file;
    std::filesystem::file_time_type time{};
    std::optional<PlanRect> extent;
  } datasetExtent_;
  // The block made current; false (the error shown) when it could not be.
  bool MakeCurrent(const std::string& id);
  // The plan framed on the block's box, when it has one.
  void FrameOnBlock(const std::string& id);
  bool MakeBlockForImport(std::string* error);
  void KeepDrawingInProject();

  Host host_;
  triangulation::BlockExtentsCache extents_;
  std::int64_t lastCheckNs_ = 0;        // the last automatic current-block check (steady clock)
  std::string awaitingImport_;          // a block made for an import not yet ended
  std::string previousCurrent_;         // the current block before that
  std::string justAdded_;               // framed once it has a box
  std::int64_t justAddedNs_ = 0;
  std::string currentKey_;              // "<project>|<current block>" of the last frame
  std::string lastFailedDrawingTarget_;  // not tried again until it changes
  std::array<float, 4> stripRect_{};
  std::unique_ptr<PhotoImportDialog> photoImport_;
};

}  // namespace lumetra
