#pragma once
// The image orientation in the shell: the File menu opens its settings on the
// project's photographs, the dialog is driven once per frame, its progress
// goes to the status bar, and the block of a finished project run is imported
// as the project's active orientation, ready for the stereo panel. Beside it
// the bundle view (File > Bundle view) and the ground points window (File >
// Ground control points), which follows the open project every frame.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/drawing_canvas.h"

struct GLFWwindow;
struct ImDrawList;
struct ImVec2;

namespace lumetra::pg {
struct PhotoBlock;
struct Vec2;
}

namespace lumetra::photoimport {
struct DatasetImportRequest;
}

namespace lumetra::triangulation {
class AerialTriangulationDialog;
class BundleView;
}

namespace lumetra {

struct AppSettings;
class GroundPointsPanel;
struct NavigationGroundPoint;

class TriangulationWindows {
 public:
  // What the windows need of the program around them.
  struct Host {
    AppSettings* settings = nullptr;  // bundleViewOpen, and the dialog's own settings
    std::function<void(const char*)> saveSettings;
    // The open project's folder, empty while none is open.
    std::function<std::filesystem::path()> projectFolder;
    std::function<bool()> modalJobRunning;
    std::function<GLFWwindow*()> window;
    std::function<const std::string&()> statusText;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> showError;
    // The stereo panel's block (null without one) and its generation.
    std::function<const pg::PhotoBlock*()> block;
    std::function<unsigned()> blockGeneration;
    // A new project on a finished run's results, once unsaved changes are settled.
    std::function<void(const std::filesystem::path& results, const std::filesystem::path& images)> newProjectOnRun;
    // The run's description into the open project's manifest (a failure is
    // logged under "at" and shown), and the oriented block imported into the
    // project as the modal job through the photo import's own job.
    std::function<void(const std::string& description)> writeDescription;
    std::function<void(const photoimport::DatasetImportRequest&)> importIntoProject;
    // The plan and the stereo to a ground point; false with a message when refused.
    std::function<bool(double x, double y, double z, const std::string& name, std::string* message)> visitPoint;
    // The visit's marks over the plan: the block's ground points (while
    // their window or the visit window is open) and the visited point.
    std::function<void(ImDrawList*, const std::vector<NavigationGroundPoint>&, bool groundPointsWindowOpen,
                       const std::function<ImVec2(pg::Vec2)>& toScreen)>
        drawVisitMarks;
    std::function<PlanPoint(double x, double y)> worldToDrawing;
    // The plan canvas in framebuffer pixels (width, height).
    std::function<std::array<int, 2>()> canvasPixels;
    // The next window, a tool over the plan that tall, first appears over the plan.
    std::function<void(float height)> placeToolWindow;
  };
  explicit TriangulationWindows(Host host);
  ~TriangulationWindows();

  // Opens the orientation settings on the images folder (empty: the one the
  // project last oriented, else the folder of the block's first image).
  // False, the reason shown, when the settings cannot name the folders.
  bool Open(const std::filesystem::path& images);
  // report.html of the active orientation in the desktop's program.
  void OpenReport();
  bool Running() const;
  // The triangulation dialog shows one of its windows or runs.
  bool DialogOpen() const;
  // report.html of the active orientation; empty when there is none.
  std::filesystem::path Report() const;

  // Once per frame, each in its place of the frame.
  void Draw();
  void BundleViewStep();
  void GroundPointsStep();
  // The visit's marks on the plan: the ground points while their window or
  // the visit window is open, and the point last visited.
  void DrawVisitMarksOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                            const PlanRect& painted);
  // Opens or closes the bundle view (the stored setting, saved when it
  // changes); focus: the next frame that draws it brings it in front.
  void SetBundleViewOpen(bool open, bool focus);
  bool BundleViewFocusRequested() const { return bundleFocus_; }
  // The ground points window's texture, while the graphics context is current.
  void ReleaseGl();

  // The orientation dialog, made by the first Open (or EnsureDialog); null before.
  triangulation::AerialTriangulationDialog* Dialog() const { return dialog_.get(); }
  triangulation::AerialTriangulationDialog& EnsureDialog();
  triangulation::BundleView* Bundle() const { return bundleView_.get(); }
  bool BundleViewWindowOpen() const { return bundleViewWindowOpen_; }
  // The ground points panel, made by the first GroundPointsStep; null before.
  GroundPointsPanel* GroundPoints() const { return groundPoints_.get(); }
  bool GroundPointsOpen() const { return groundPointsOpen_; }
  void SetGroundPointsOpen(bool open) { groundPointsOpen_ = open; }

 private:
  void ImportOrderStep();
  Host host_;
  std::shared_ptr<triangulation::AerialTriangulationDialog> dialog_;
  std::shared_ptr<triangulation::BundleView> bundleView_;
  bool bundleViewWindowOpen_ = false;
  bool bundleFocus_ = false;  // one-shot, taken by the next drawing of the view
  std::filesystem::path bundleFolder_;  // the project folder the view last followed
  std::shared_ptr<GroundPointsPanel> groundPoints_;
  bool groundPointsOpen_ = false;
};

}  // namespace lumetra
