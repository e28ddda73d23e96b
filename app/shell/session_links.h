#pragma once
// What ties the shell to its project session: the open drawing as the session
// sees it, and the listeners that follow each open and close (the shell's own
// state and the stereo panel).
#include "app/cadhost/tools/drawing_tree.h"
#include "app/features/feature_store.h"
#include "app/shell/app_shell.h"

namespace lumetra {

class AppShell::SessionDrawingLink : public project::SessionDrawing {
 public:
  explicit SessionDrawingLink(AppShell& shell) : shell_(shell) {}
  bool Open(const project::Qv3dProject& project, const std::filesystem::path& drawing, std::string* error) override;
  void Close() override;
  bool IsOpen() const override;
  bool Save(std::string* error) override;
  bool Modified() const override;
  bool GetViewRect(project::PlanRect* rect) const override;
  void SetViewRect(const project::PlanRect& rect) override;
  bool DocumentModified() const override;
  void SetDocumentModified(bool modified) override;
  bool SaveCopy(const std::filesystem::path& path, std::string* error) override;
  bool OpenSnapshot(const project::Qv3dProject& project, const std::filesystem::path& snapshot,
                    const std::filesystem::path& saveInto, std::string* error) override;
  bool Ensure(const std::filesystem::path& folder, const std::string& relativePath, std::string* error) override;

  // The feature codes and attribute values of the drawing's entities, kept
  // beside the drawing file.
  features::FeatureStore features;
  bool featuresNotLoaded = false;  // unreadable at open: saving leaves the file alone
  std::filesystem::path featuresPath;
  // The drawing levels read at the latest open (their editable levels are
  // saved with the drawing) and a message about them for the operator, which
  // the levels panel takes once.
  alventokits::drawingstack::DrawingTree levels;
  std::string levelsNotice;
  // Why the project's drawing did not open at the latest open; empty after a good one.
  std::string openError;

 private:
  void LoadLevels();
  AppShell& shell_;
};

class AppShell::ShellSessionListener : public project::SessionListener {
 public:
  explicit ShellSessionListener(AppShell& shell) : shell_(shell) {}
  void ProjectOpened(const project::Qv3dProject& project) override;
  void ProjectClosed(const std::filesystem::path& folder) override;

 private:
  AppShell& shell_;
};

}  // namespace lumetra
