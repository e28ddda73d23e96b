#pragma once
// The new project: the new-project wizard (File > New project, the welcome
// window, files dropped on the main window) and what its Create does: the
// project made and opened through the session, then the dataset the wizard
// recognised imported into it, the drawings beside the dataset offered once the
// project is idle, and the drawing of a Lumetra64 project imported once the
// dataset's import has ended. A Lumetra64 project file opens in the wizard
// (File > Open Lumetra64 project, the welcome window, a folder holding one).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/import/new_project_dialog.h"

struct GLFWwindow;

namespace lumetra {

class NewProjectFlow {
 public:
  struct Host {
    // Runs the action once the open project's unsaved changes are settled.
    std::function<void(std::function<void()>)> guardUnsaved;
    std::function<bool()> modalJobRunning;
    std::function<GLFWwindow*()> window;
    // The folder the last project was made or opened in; empty when unknown.
    std::function<std::filesystem::path()> lastProjectFolder;
    std::function<void()> closeProject;
    // Makes and opens the project folder; false with the reason.
    std::function<bool(const std::filesystem::path&, const std::string&, std::string*)> createProject;
    // The open project's folder; empty while none is open.
    std::function<std::filesystem::path()> projectFolder;
    // The new project is open: recent projects, the last folder and the status line follow.
    std::function<void()> created;
    std::function<void(const std::string&)> showError;
    std::function<void(const std::string&)> setStatus;
    // The wizard's description of the new project in folder, for its first block.
    std::function<void(const photoimport::DatasetSummary*, const std::filesystem::path&)> keepSummary;
    // The project's description in the manifest (nothing when empty).
    std::function<void(const std::string&)> writeDescription;
    // The aerial triangulation of a folder of photographs, started as soon as it is ready.
    std::function<void(const std::filesystem::path&)> orientPhotographs;
    // Drawings beside the dataset (folders searched, files found) offered once the project is idle.
    std::function<void(const std::filesystem::path&, std::vector<std::filesystem::path>,
                       std::vector<std::filesystem::path>)>
        offerNearbyDrawings;
    // The dataset's import into the open project as the modal job, with the project's description.
    std::function<void(const photoimport::DatasetImportRequest&, const std::string&)> importDataset;
    std::function<bool()> drawingReady;
    std::function<void(const std::filesystem::path&)> importDrawing;
  };
  explicit NewProjectFlow(Host host);

  NewProjectDialog& Dialog() { return dialog_; }
  const NewProjectDialog& Dialog() const { return dialog_; }

  // The wizard in the last project folder, once unsaved changes are settled;
  // the open project is closed first.
  void Request();
  // The wizard on a triangulation run's block made outside a project (its
  // results folder and its photographs), the open project settled and closed.
  void OpenOnRun(const std::filesystem::path& results, const std::filesystem::path& images);
  // The wizard on these dataset folders, recognised at once.
  void OpenOnDatasets(const std::vector<std::filesystem::path>& datasets);
  // The same in the folder "lumetra_smoke_projects" of this user's private
  // temporary folder (base::PrivateTempFolder), the wizard creating the
  // project and starting its import by itself.
  void StartOnDatasets(const std::vector<std::filesystem::path>& datasets);
  // The choice of a Lumetra64 project file (after the unsaved-changes
  // question); the chosen file opens in the wizard, the open project closed.
  void RequestLegacyProject();
  void OpenLegacy(const std::filesystem::path& file);
  // The wizard on the Lumetra64 project file, in the last project folder.
  void OpenLegacyInWizard(const std::filesystem::path& file);
  // Once per frame: paths dropped on the window, the wizard's workers and window.
  void Step();
  // What the wizard's Create does; false when the project could not be made.
  bool Create(const NewProjectDialog::CreateOrder& order);
  // Once per frame: the Lumetra64 drawing waiting for the import's end goes
  // into the project's drawing. It crosses frames (the import is a modal job)
  // and is forgotten when the project goes first.
  void ImportLegacyDrawingStep();
  const std::filesystem::path& LegacyDrawing() const { return legacyDrawing_; }
  void KeepLegacyDrawing(const std::filesystem::path& drawing) { legacyDrawing_ = drawing; }

 private:
  Host host_;
  NewProjectDialog dialog_;
  std::filesystem::path legacyDrawing_;
};

}  // namespace lumetra
