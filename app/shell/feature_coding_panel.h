#pragma once
// The feature coding in the main window: its setup, the watcher of new
// entities, the coding panel and windows, the code keys, and the file
// dialogs of the feature-code libraries.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct GLFWwindow;

namespace lumetra::features {
class FeatureCoding;
struct CodingProject;
}

namespace lumetra {

class FeatureCodingPanel {
 public:
  // What the coding needs of the program around it.
  struct Host {
    // The open drawing's view and feature store (either null while none is open).
    std::function<features::CodingProject()> target;
    std::function<bool()> settingsPersistent;
    std::function<bool()> modalJobRunning;
    std::function<GLFWwindow*()> window;  // owner of the file dialogs
    std::function<void(int command)> runCommand;
    // A line of the CAD messages, also shown in the status line.
    std::function<void(const std::string&)> message;
    // The key bound to an application action, as the menus show it.
    std::function<std::string(const char* actionId)> keyLabel;
  };
  explicit FeatureCodingPanel(Host host);
  ~FeatureCodingPanel();

  // Once, from the shell's Init: the preferences' folder and the callbacks.
  void SetUp();
  // Once per frame: the watcher of new entities, then, without a modal job,
  // with a drawing the code keys and the panel, and the coding's windows.
  void Draw();
  features::CodingProject Target() const;
  features::FeatureCoding& Coding() const { return *coding_; }
  // A file dialog for the feature-code libraries; the callback gets the chosen file.
  void PickFile(bool save, const std::string& title, const std::string& filters,
                const std::filesystem::path& initialFolder,
                std::function<void(const std::filesystem::path&)> callback);

 private:
  Host host_;
  std::unique_ptr<features::FeatureCoding> coding_;  // never null
};

}  // namespace lumetra
