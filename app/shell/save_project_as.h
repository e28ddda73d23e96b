#pragma once
// Save project as: the open project folder is copied whole into a new folder
// by a modal job; then the drawing with its unsaved changes is written into
// the copy, the original is closed without saving and the copy is opened,
// with a note in the status line once its open has ended.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct GLFWwindow;
class BackgroundJob;

namespace lumetra {

namespace project {
class ProjectSession;
}
namespace features {
class FeatureStore;
}

class SaveProjectAs {
 public:
  // What the copy needs of the program around it.
  struct Host {
    project::ProjectSession* session = nullptr;
    std::function<bool()> drawingReady;  // the open project's drawing is open in its view
    std::function<bool()> modalJobRunning;
    // A CAD tutorial plays on the drawing (its examples are not the operator's work).
    std::function<bool()> tutorialRunning;
    // A dense run (or the orthophoto that follows a navigation cloud) or an
    // orientation writes into the project now.
    std::function<bool()> denseRunning;
    std::function<bool()> triangulationRunning;
    // The drawing's path inside the project folder, as the manifest gives it.
    std::function<std::string()> drawingPath;
    std::function<GLFWwindow*()> window;  // the parent of the folder dialog
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string&)> showError;
    std::function<features::FeatureStore*()> drawingFeatures;  // null without a drawing
    std::function<void()> closeProject;
    std::function<void(const std::filesystem::path&)> openProject;
    // Replaces any modal job by the one made (the old one goes first).
    std::function<void(const std::function<std::unique_ptr<BackgroundJob>()>&)> replaceModalJob;
  };
  explicit SaveProjectAs(Host host);

  // The translated reason the copy cannot run now, or empty.
  std::string Blocker() const;
  // File > Save project as: the folder dialog; its answer is taken by the next Draw.
  void Request();
  // Once per frame after the main menu: starts the copy for the chosen folder.
  void Draw();
  // The copy into target as the modal job, after the checks of the target.
  void Start(const std::filesystem::path& target);
  // The folder as the folder dialog answers it.
  void FolderChosen(const std::filesystem::path& folder) { *choice_ = folder; }
  // The note for the status line at the end of the open of that folder (the
  // copy's); empty for another folder. The note is given once.
  std::string TakeStatusAfterOpen(const std::filesystem::path& folder);

 private:
  struct Copy;
  void Discard(const Copy& copy, const std::string& reason);
  void Finish(const Copy& copy, bool ok, const std::string& message);

  Host host_;
  // The folder chosen in the dialog, shared with the dialog's answer.
  std::shared_ptr<std::filesystem::path> choice_ = std::make_shared<std::filesystem::path>();
  std::filesystem::path statusAfterOpenFolder_;
  std::string statusAfterOpen_;
};

}  // namespace lumetra
