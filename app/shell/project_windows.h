#pragma once
// The windows of the project as a whole: the welcome screen, opening a
// project in two halves with its progress and its password prompt, saving and
// saving as, the new-project wizard and the dataset described after an import,
// the drawings beside the dataset, the blocks and the georeferencing offered,
// the project tree, the triage, the sensor library and the search for photos
// that moved. The shell owns one of these; it lends the rest of the program
// through one Host of callbacks.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/assistant/project_triage_window.h"
#include "app/cadio/nearby_drawings_queue.h"
#include "app/shell/dataset_after_import.h"
#include "app/shell/georef_offer_window.h"
#include "app/shell/new_project_flow.h"
#include "app/shell/open_progress.h"
#include "app/shell/photo_relink_window.h"
#include "app/shell/preview_picture.h"
#include "app/shell/project_blocks.h"
#include "app/shell/project_opening.h"
#include "app/shell/project_protection.h"
#include "app/shell/project_tree_window.h"
#include "app/shell/save_project_as.h"
#include "app/shell/sensor_library_window.h"
#include "app/shell/welcome_screen.h"

struct GLFWwindow;
class BackgroundJob;

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class FrameActions;
class ImageStereoPanel;
class StereoLink;
struct AppSettings;
struct OpenStageInputs;

namespace project {
class ProjectSession;
struct Qv3dProject;
}

namespace features {
class FeatureStore;
}

class ProjectWindows {
 public:
  struct Host {
    // Lent for the shell's lifetime, never null.
    AppSettings* settings = nullptr;
    project::ProjectSession* session = nullptr;
    FrameActions* frameActions = nullptr;
    // The session's record while a project is open, else null.
    std::function<project::Qv3dProject*()> project;
    std::function<GLFWwindow*()> window;
    std::function<bool()> settingsPersistent;
    std::function<void(const char*)> saveSettings;
    std::function<void(const std::string&)> setStatus;
    // The status line from a key and one text value, kept in the interface language.
    std::function<void(const char*, const std::string&)> setStatusFormat;
    std::function<void(const std::string&)> showError;
    std::function<void()> closeProject;
    // The open project or its drawing has unsaved changes.
    std::function<bool()> unsaved;
    // Writes the drawing and the manifest; false with the reason.
    std::function<bool(std::string*)> saveFiles;
    // Why the open project has no drawing; empty when it has one.
    std::function<std::string()> drawingError;
    std::function<bool()> drawingReady;
    // The open drawing's view; null while no drawing is ready.
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
    std::function<int()> drawingEntities;
    std::function<features::FeatureStore*()> drawingFeatures;  // null without a drawing
    // While a tutorial plays on the operator's drawing: it puts the drawing
    // back first and runs the function after that; false when none plays.
    std::function<bool(std::function<void()>)> afterTutorial;
    // The operator asks to end the program: through the unsaved-changes question.
    std::function<void()> quit;

    std::function<bool()> modalJobRunning;
    std::function<void(std::unique_ptr<BackgroundJob>)> startModalJob;
    std::function<void(const std::function<std::unique_ptr<BackgroundJob>()>&)> replaceModalJob;

    // The stereo as the shell sees it (never null), whether it is on, and
    // the block it holds, loaded from a folder whose photographs moved (its
    // navigation surface and mosaic made again).
    std::function<StereoLink*()> stereo;
    std::function<bool()> stereoOn;
    std::function<void(const std::filesystem::path&)> loadStereoBlock;
    // The plan's finished check of the places of the block's photographs.
    std::function<std::optional<PhotoCheckSummary>()> photoCheck;
    // The stereo opens the current block's active orientation again, with
    // the navigation surface and the dense products that follow it.
    std::function<void()> reloadStereo;
    // The navigation surface's stages of the open under way.
    std::function<void(OpenStageInputs&)> surfaceStages;
    // The dense cloud's stages: a cloud shown, a mesh being read, the mesh's indices.
    std::function<void(OpenStageInputs&)> denseStages;

    std::function<void(const PlanRect&, const char* reason)> zoomPlanToBox;
    std::function<bool()> denseRunning;
    std::function<std::filesystem::path()> shownCloudFolder;
    std::function<void()> productsRemoved;
    std::function<bool()> triangulationRunning;
    std::function<void(const std::filesystem::path& images)> orientPhotographs;
    // The drawing exchange: the file last imported, whether it is joined,
    // and an import started.
    std::function<std::filesystem::path()> lastImportedFile;
    std::function<bool()> canImport;
    std::function<bool(const std::filesystem::path&)> startImport;

    // The triage window's facts and activities, all of the shell's.
    ProjectTriageWindow::Host triage;
  };
  ProjectWindows(ImageStereoPanel& stereoPanel, Host host);

  // Opens the project folder as the open project (closing the previous one).
  // The open itself happens three frames later (FinishOpenProject), so that
  // the progress of the opening can be shown first; failures go to the status
  // line and the log. Callers settle unsaved changes first.
  void OpenProject(const std::filesystem::path& folder);
  void BeginOpenProject(const std::filesystem::path& folder, const std::string& operatorName);
  void FinishOpenProject(const std::filesystem::path& folder, const std::string& operatorName);
  // Saves the open project with its drawing; the outcome goes to the status line.
  void SaveProject();
  // Queues the open-project folder dialog (after the unsaved-changes question).
  void RequestOpenProjectDialog();
  // The folder the last project was opened from or made in; empty when unknown.
  std::filesystem::path LastProjectFolder() const;
  // Forgets a recent project; with deleteFromDisk its folder first goes to the
  // desktop's trash (refused for the open project or a folder that is no project).
  void RemoveFromWelcome(const std::string& utf8Folder, bool deleteFromDisk = false);

  // The frame's steps, at their places in the frame: the relink and save-as
  // windows after the main menu; the import a finished drawing transfer
  // recorded; the current block followed, early; the blocks with the
  // georeferencing offer; the project tree; the
  // triage and what follows it down to the legacy drawing's import; the
  // welcome window while no project is open (not while an open waits for its
  // second half); the open's progress; the drawings beside the dataset.
  void DrawFirstWindows();
  void RecordImport() { nearby.RecordImport(); }
  // Early in the frame: the current block followed before the panels draw.
  void FollowCurrentBlock() { blocks.FollowCurrentBlock(); }
  void BlocksStep();
  // After the dense products are polled: the blocks' late step.
  void BlocksLateStep() { blocks.LateStep(); }
  void DrawTree() { projectTree.Draw(); }
  void ProjectStep();
  void WelcomeStep();
  // Judges the stages of the open under way and shows them (once per frame).
  void UpdateOpenProgress();
  void DrawNearby() { nearby.Draw(); }

 private:
  // Before the windows: their hosts read them.
  Host host_;
  ImageStereoPanel& stereoPanel_;

 public:
  WelcomeScreen welcome;  // the start screen while no project is open
  // The project's preview picture, rendered again when the active block is newer than it.
  PreviewPicture preview;
  // Save project as: a copy of the whole folder, then work goes on in the copy.
  SaveProjectAs saveAs;
  // The "Project" window of File > Project tree.
  ProjectTreeWindow projectTree;
  // The password prompt of a protected project and the protection panel
  // opened from a welcome card.
  ProjectProtection protection;
  // The unsaved-changes question's waiting action and the open's second
  // half, three frames after its first.
  ProjectOpening opening;
  OpenProgress openProgress;
  // The drawings beside the dataset: the File menu's window, opened by itself
  // after a project's creation, and the imports of the ticked drawings.
  cadio::NearbyDrawingsQueue nearby;
  // The new-project wizard (File > New project, the welcome window, files
  // dropped on the window) and what its Create does.
  NewProjectFlow newProjectFlow;
  // The dataset described again from the block after an import, the imports
  // into the open project, and the wizard's description kept for a new
  // project's first block.
  DatasetAfterImport datasetAfterImport;
  // The blocks of the open project: which is current, the strip of their
  // buttons, the Current block submenu and a block added through an import.
  ProjectBlocks blocks;
  // The georeferencing computed by the companion program, offered while not applied.
  GeorefOfferWindow georef;
  // The project triage window "Velmo: what this project allows": handed each
  // new project once the stereo view has its block.
  ProjectTriageWindow triageWindow;
  // The window "Satellite sensor library", opened from the Tools menu.
  SensorLibraryWindow sensorLibrary;
  // Once per block whose stereo images are not found, asks for the folder
  // that holds them; a listener of the session, added by the shell.
  PhotoRelinkWindow relink;

 private:
  PreviewPicture::Host PreviewHost();
  SaveProjectAs::Host SaveAsHost();
  ProjectTreeWindow::Host ProjectTreeHost();
  ProjectProtection::Host ProtectionHost();
  ProjectOpening::Host OpeningHost();
  cadio::NearbyDrawingsQueue::Host NearbyHost();
  NewProjectFlow::Host NewProjectFlowHost();
  DatasetAfterImport::Host DatasetAfterImportHost();
  ProjectBlocks::Host ProjectBlocksHost();
  GeorefOfferWindow::Host GeorefOfferHost();
  SensorLibraryWindow::Host SensorLibraryHost();
  PhotoRelinkWindow::Host RelinkHost();
  void DrawWelcome();
  // The open project's record's folder; empty while none is open.
  std::filesystem::path RecordFolder() const;
};

}  // namespace lumetra
