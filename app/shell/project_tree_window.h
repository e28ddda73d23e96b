#pragma once
// The "Project" window of File > Project tree: drawn while its setting is on
// and a project is open, given the project once its drawing is ready, the
// stereo block and the shown cloud; a deleted orientation with products has
// the dense panel list its products again.
#include <filesystem>
#include <functional>
#include <memory>

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra {

struct AppSettings;
class ProjectTreePanel;

class ProjectTreeWindow {
 public:
  // What the window needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;  // projectTreeOpen: the window is shown
    std::function<bool()> modalJobRunning;
    std::function<bool()> projectOpen;
    // The open project's folder once its drawing is ready, else empty.
    std::function<std::filesystem::path()> readyFolder;
    // The stereo's block while the project is ready, else null.
    std::function<const pg::PhotoBlock*()> block;
    std::function<std::filesystem::path()> shownCloudFolder;
    std::function<void(const char*)> saveSettings;
    // The dense products were deleted with an orientation: their list is read again.
    std::function<void()> productsRemoved;
  };
  explicit ProjectTreeWindow(Host host);
  ~ProjectTreeWindow();

  // Once per frame.
  void Draw();
  // The panel, made by the first Draw that shows it; null before.
  ProjectTreePanel* Panel() const { return panel_.get(); }

 private:
  Host host_;
  std::unique_ptr<ProjectTreePanel> panel_;
};

}  // namespace lumetra
