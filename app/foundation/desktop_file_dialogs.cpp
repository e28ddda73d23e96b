#include "app/foundation/desktop_file_dialogs.h"

#include <system_error>

#include "app/foundation/log.h"
#include "app/platform/file_chooser.h"

namespace fs = std::filesystem;

namespace {

// A dialog shown again on the operator's answer (a save name completed onto
// an existing file, a folder entered in the project dialog) is shown at most
// this many times in all, so a chooser that keeps answering alike cannot hold
// the interface.
constexpr int kMostShows = 4;

// Where the chooser opens: the initial folder, with the offered file name in it.
std::string StartPath(const FileDialogRequest& request, bool withFileName) {
  std::string name = withFileName ? request.defaultFileName.filename().string() : std::string();
  std::string folder = request.initialFolder.string();
  if (folder.empty()) return name;
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

// offersName: the request's file name goes into the name box (the open and the
// save dialog; the project dialog, the folder picker and the multiple choice
// offer none).
FileChooserRequest ChooserRequest(const FileDialogRequest& request, FileChooserMode mode, unsigned long owner,
                                  bool offersName) {
  FileChooserRequest chooser;
  chooser.mode = mode;
  chooser.title = request.title;
  chooser.startPath = StartPath(request, offersName);
  if (mode != FileChooserMode::Folder) {
    for (auto& [label, pattern] : ParseFileDialogFilterText(request.filters)) chooser.filters.push_back({label, pattern});
  }
  chooser.parentWindow = owner;
  return chooser;
}

// The chooser's answer; a chooser that cannot run is logged under the step name.
std::vector<std::string> Choose(const FileChooserRequest& chooser, const char* step) {
  FileChooserAnswer answer = RunFileChooser(chooser);
  if (answer.status == FileChooserAnswer::Status::Failed)
    LogInfo("[file-dialog] ERROR step=%s reason=%s", step, answer.error.c_str());
  if (answer.status != FileChooserAnswer::Status::Chosen) return {};
  return std::move(answer.paths);
}

std::optional<fs::path> ChooseOne(const FileChooserRequest& chooser, const char* step) {
  std::vector<std::string> paths = Choose(chooser, step);
  if (paths.empty()) return std::nullopt;
  return fs::path(paths.front());
}

}  // namespace

bool IsProjectFolder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "manifest.json", ec);
}

fs::path WithSaveExtension(const fs::path& path, const std::string& extension) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return path;
  if (name.find('.') != std::string::npos) return path;
  fs::path completed = path;
  completed += "." + (extension.empty() ? std::string("qv3d") : extension);
  return completed;
}

std::optional<fs::path> ShowFolderPicker(const FileDialogRequest& request, unsigned long ownerWindow) {
  return ChooseOne(ChooserRequest(request, FileChooserMode::Folder, ownerWindow, false), "create_folder_picker");
}

std::optional<fs::path> ShowOpenProjectDialog(const FileDialogRequest& request, unsigned long ownerWindow) {
  FileChooserRequest chooser = ChooserRequest(request, FileChooserMode::Open, ownerWindow, false);
  // A folder that holds no project is entered rather than taken: the dialog
  // comes back showing it.
  for (int round = 0; round < kMostShows; ++round) {
    std::optional<fs::path> chosen = ChooseOne(chooser, "create_open_project_dialog");
    if (!chosen) return chosen;
    std::error_code ec;
    if (!fs::is_directory(*chosen, ec)) return chosen;
    if (IsProjectFolder(*chosen)) {
      LogInfo("[file-dialog] project folder entered: %s", chosen->c_str());
      return chosen;
    }
    chooser.startPath = chosen->string();
    if (chooser.startPath.back() != '/') chooser.startPath += '/';
  }
  return std::nullopt;
}

std::optional<fs::path> ShowOpenFileDialog(const FileDialogRequest& request, unsigned long ownerWindow) {
  return ChooseOne(ChooserRequest(request, FileChooserMode::Open, ownerWindow, true), "create_open_dialog");
}

std::optional<fs::path> ShowSaveFileDialog(const FileDialogRequest& request, unsigned long ownerWindow) {
  FileChooserRequest chooser = ChooserRequest(request, FileChooserMode::Save, ownerWindow, true);
  // The chooser asks before replacing only the name it returns; a name we
  // complete afterwards gets the same question by showing the dialog again.
  for (int round = 0; round < kMostShows; ++round) {
    std::optional<fs::path> chosen = ChooseOne(chooser, "create_save_dialog");
    if (!chosen) return chosen;
    fs::path completed = WithSaveExtension(*chosen, request.defaultExtension);
    std::error_code ec;
    if (completed == *chosen || !fs::exists(completed, ec)) return completed;
    chooser.startPath = completed.string();
  }
  return std::nullopt;
}

std::vector<fs::path> ShowOpenMultipleFilesDialog(const FileDialogRequest& request, unsigned long ownerWindow) {
  std::vector<fs::path> paths;
  for (std::string& p : Choose(ChooserRequest(request, FileChooserMode::OpenMultiple, ownerWindow, false),
                               "create_multi_open_dialog"))
    paths.emplace_back(std::move(p));
  return paths;
}
