#pragma once
// The photo relink window: offered once per block key (the project folder and
// the time of its block.json) whose background check found stereo images that
// are not where the block says, it asks for the folder that holds them, searches it on
// a thread of its own, rewrites the block's paths and has the stereo load the
// block again. Closing the project closes its window and forgets its last
// message; the block it asked about stays asked until an open of a project
// begins (ForgetAsked), so that the project opened is asked again.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/photo_relink.h"
#include "project/session.h"

struct GLFWwindow;

namespace lumetra {

class ImageStereoPanel;
struct PhotoRelinkJob;

class PhotoRelinkWindow : public project::SessionListener {
 public:
  // What the window needs of the program around it.
  struct Host {
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
    std::function<bool()> modalJobRunning;
    std::function<GLFWwindow*()> window;  // the parent of the folder dialog
    std::function<void(const std::string&)> setStatus;
    // The stereo, its mosaic and surface start again from the project's block on disk.
    std::function<void(const std::filesystem::path&)> reloadBlock;
    // The finished check of the photographs of the block shown, nothing while
    // none has finished for it.
    std::function<std::optional<PhotoCheckSummary>()> photoCheck;
  };
  PhotoRelinkWindow(ImageStereoPanel& stereo, Host host);
  ~PhotoRelinkWindow() override;

  // Once per frame: takes a chosen folder, the end of a search, the check of
  // a newly shown block and draws the window while it has something to say.
  void Draw();

  void ProjectClosed(const std::filesystem::path& folder) override;
  // An open of a project begins: the block asked about before may be asked again.
  void ForgetAsked() { askedKey_.clear(); }

  // The folder as the folder dialog answers it; the next Draw searches it.
  void FolderChosen(const std::filesystem::path& folder) { *pickedFolder_ = folder; }
  bool IsOpen() const { return open_; }
  // "Later": the window closes and the same block is not asked again while
  // the project stays open.
  void Close() { open_ = false; }
  bool Searching() const { return job_ != nullptr; }
  const std::string& Message() const { return message_; }
  // The photographs of the checked block not found; -1 before the block
  // shown was checked and asked about.
  int MissingAsked() const;
  int Missing() const { return missing_; }
  // What the question says of the photographs not found, from the check of
  // the block shown in the last frame; empty while that check has not finished.
  std::string Question() const;

 private:
  void StartSearch(const std::filesystem::path& folder);
  void FinishSearch();

  ImageStereoPanel& stereo_;
  Host host_;
  bool open_ = false;
  std::string askedKey_;
  std::shared_ptr<PhotoRelinkJob> job_;
  std::string message_;
  std::shared_ptr<std::filesystem::path> pickedFolder_ = std::make_shared<std::filesystem::path>();
  // The last finished check of the photographs: its block key and summary.
  std::string checkKey_;
  bool checked_ = false;  // the check of the block shown had finished in the last frame
  int missing_ = 0, total_ = 0;
  std::filesystem::path firstMissingFolder_;
};

}  // namespace lumetra
